/*
 * Turns the user's noise reduction settings and the camera's parameters into per-channel sigmas,
 * thresholds, gains, limits and level-indexed tables. Init supplies the source of the parameters,
 * Refer takes over the user settings, and Prepare derives everything from both, so they must run
 * in that order. Prepare treats the settings as percentages around 0, where 0 keeps the camera's
 * defaults.
 */
#include "NoiseReductionAdj.h"

#include "Adjuster.h"
#include "BossAdj.h"
#include "NoiseReductionKernels.h"
#include "Parameter.h"

#include <algorithm>
#include <cstring>

namespace tavu_morvane
{

namespace
{

// Blend ramp from 0 below ll to 1024 above l, in 1/1024. When l == ll the band is one index wide: the
// reciprocal would divide by zero and is not needed, since that index has offset 0.
void FillBlendTable(int* table, int l, int ll)
{
    // With ll 100 and l 164 the band is 64 and divBand 1024; index 132 gives 32 * 1024 >> 6 = 512,
    // and index 164 reaches 1024. If l is below ll, the table becomes a hard step from 0 to 1024
    // at ll.
    const int64_t band = int64_t(l) - ll;
    const int divBand = band != 0 ? nrkernels::TruncToInt(65536.0 / double(band)) : 0;
    int64_t ramp = (0 - int64_t(ll)) * divBand; // (index - ll) * divBand, carried as a running sum
    for (int index = 0; index < 32768; ++index, ramp += divBand)
    {
        if (index < ll)
            table[index] = 0;
        else if (index > l)
            table[index] = 1024;
        else
            table[index] = int(ramp >> 6);
    }
}

// Threshold by low-band level: th0 up to level p0, rising with gain / 4096 per level up to p1, flat
// above; 0..16383. Products are wide so that extreme camera values cannot overflow.
void FillLowThreshTable(int* table, Parameter const& p, int sigma)
{
    // sigma is in 1/32 and the thresholds in 1/256. Th0 256 with sigma 32 gives 96; a gain of 4096
    // gives 1536, which adds 1536 * 100 >> 12 = 37 at 100 levels above p0.
    const __int128 th0 = (__int128(p.bsnrThreshTh0) * sigma * 3) >> 8;
    const __int128 gain = (__int128(p.bsnrThreshGain) * sigma * 3) >> 8;
    for (int i = 0; i < 32768; ++i)
    {
        const int64_t y1 = int64_t(std::min(std::max(i, p.bsnrThreshP0), p.bsnrThreshP1)) - p.bsnrThreshP0;
        const __int128 t = th0 + ((gain * y1) >> 12);
        table[i] = t < 0 ? 0 : (t > 16383 ? 16383 : int(t));
    }
}

} // namespace

// A high gain of 256 stands for 1.0. With no adjuster set, Prepare changes nothing until Init has
// run.
NoiseReductionAdj::NoiseReductionAdj()
    : univBsnrLowThreshTableR{}, univBsnrLowThreshTableG{}, univBsnrLowThreshTableB{}, brend_tableR{},
      brend_tableG{}, brend_tableB{}, enableNR(false), univBsnrHighGainR(256), univBsnrHighGainG(256),
      univBsnrHighGainB(256), univBsnrHighLimitR(0), univBsnrHighLimitG(0), univBsnrHighLimitB(0),
      univOmegaSigmaEpR(0), univOmegaSigmaEpG(0), univOmegaSigmaEpB(0), univCnrThreshCr(0),
      univCnrThreshCb(0), univCnrThreshGMask(0), adjuster(nullptr), lastUserEnableNR(0), lastUserNRAmount(0),
      lastUserNRChroma(0), lastUserNREdge(0)
{
}

// Runs the default constructor first, because the assignment covers only some members and the rest
// would otherwise be uninitialised.
NoiseReductionAdj::NoiseReductionAdj(NoiseReductionAdj const& obj) : NoiseReductionAdj()
{
    *this = obj;
}

NoiseReductionAdj::~NoiseReductionAdj()
{
}

// The pointer is kept but not owned, so adj must outlive its use in Prepare.
error_t NoiseReductionAdj::Init(BossAdj* adj)
{
    adjuster = adj;
    return ErrorNone;
}

// Only records the settings; the derived values stay as they were until Prepare runs.
int NoiseReductionAdj::Refer(Adjuster const& obj)
{
    enableNR = obj.userEnableNR != 0;
    lastUserNRAmount = obj.userNRAmount;
    lastUserNRChroma = obj.userNRChroma;
    lastUserNREdge = obj.userNREdge;
    return 0;
}

int NoiseReductionAdj::Prepare()
{
    // Without a parameter source all earlier values stay in place, and this is not reported as an
    // error.
    if (adjuster == nullptr || adjuster->sourceAdj == nullptr)
        return 0;
    Parameter const& p = *adjuster->sourceAdj;
    using nrkernels::TruncToInt;

    // Sigmas in 1/32.
    const double defaultSigma[3] = {p.bsnrSigmaEpR * 0.03125, p.bsnrSigmaEpG * 0.03125,
                                    p.bsnrSigmaEpB * 0.03125};
    int* const sigma[3] = {&univOmegaSigmaEpR, &univOmegaSigmaEpG, &univOmegaSigmaEpB};
    // Order: L Gr, R, B, then LL Gr, R, B.
    int thresh[6] = {p.bsnrBrendLThreshGr,  p.bsnrBrendLThreshR,  p.bsnrBrendLThreshB,
                     p.bsnrBrendLLThreshGr, p.bsnrBrendLLThreshR, p.bsnrBrendLLThreshB};
    const double xam = lastUserNRAmount;
    for (int c = 0; c < 3; ++c)
    {
        // Positive amounts move sigma towards 6.0, negative ones towards 0. For s = 2, amount 50
        // gives 4.0, stored as 128, and -50 gives 1.0, stored as 32.
        const double s = defaultSigma[c];
        *sigma[c] = xam >= 0 ? TruncToInt((s + (6.0 - s) * xam * 0.01) * 32.0)
                             : TruncToInt((s + s * xam * 0.01) * 32.0);
    }
    if (xam < 0)
    {
        // Only negative amounts shrink the blend thresholds: -25 keeps 75 percent, and -100 makes
        // them 0, so every level above 0 gets the full 1024.
        const double rate = (xam + 100.0) * 0.01;
        for (int& t : thresh)
            t = TruncToInt(t * rate);
    }
    // Level-threshold tables: filled here, once per apply, so that rendering only reads them.
    FillLowThreshTable(univBsnrLowThreshTableR, p, univOmegaSigmaEpR);
    // These tables depend on the sigmas computed above, so they have to be filled after that loop.
    FillLowThreshTable(univBsnrLowThreshTableG, p, univOmegaSigmaEpG);
    FillLowThreshTable(univBsnrLowThreshTableB, p, univOmegaSigmaEpB);
    FillBlendTable(brend_tableR, thresh[1], thresh[4]);
    FillBlendTable(brend_tableG, thresh[0], thresh[3]);
    FillBlendTable(brend_tableB, thresh[2], thresh[5]);

    const double cr = p.cnrThreshCr;
    const double cb = p.cnrThreshCb;
    const double gmask = p.cnrThreshMask;
    const double xcnr = lastUserNRChroma;
    if (xcnr < 0)
    {
        univCnrThreshCr = TruncToInt(cr + cr * xcnr * 0.01);
        univCnrThreshCb = TruncToInt(cb + cb * xcnr * 0.01);
        univCnrThreshGMask = TruncToInt(gmask + gmask * xcnr * 0.01);
    }
    else
    {
        // The mask threshold moves towards 1500 over the full 0..100 range, whereas Cr and Cb
        // reach 2500 at 50 and stay there. With cr 500 and gmask 500, a setting of 25 gives 1500
        // and 750.
        univCnrThreshGMask = TruncToInt(gmask + (1500.0 - gmask) * xcnr * 0.01);
        if (xcnr >= 50)
        {
            univCnrThreshCr = 2500;
            univCnrThreshCb = 2500;
        }
        else
        {
            univCnrThreshCr = TruncToInt(cr + (2500.0 - cr) * 0.02 * xcnr);
            univCnrThreshCb = TruncToInt(cb + (2500.0 - cb) * 0.02 * xcnr);
        }
    }

    const double defaultGain[3] = {p.bsnrHighGainR * 0.00390625, p.bsnrHighGainG * 0.00390625,
                                   p.bsnrHighGainB * 0.00390625};
    int* const gain[3] = {&univBsnrHighGainR, &univBsnrHighGainG, &univBsnrHighGainB};
    const double limit = std::min(double(p.bsnrHighLimitR), 8184.0);
    const double xhp = lastUserNREdge;
    // Negative settings move the gain towards 1.0, positive ones towards 0. For g = 0.5, -50 gives
    // 0.75, stored as 192, and 50 gives 0.25, stored as 64.
    for (int c = 0; c < 3; ++c)
    {
        const double g = defaultGain[c];
        *gain[c] = xhp < 0 ? TruncToInt((g + (1.0 - g) * xhp * -0.01) * 256.0)
                           : TruncToInt((g + g * xhp * -0.01) * 256.0);
    }
    // Negative settings also raise the limit towards 8184: 1000 at -50 becomes 4592. Positive ones
    // leave it alone. All channels share the value derived from the R parameter.
    univBsnrHighLimitR = xhp < 0 ? TruncToInt(limit + xhp * (8184.0 - limit) * -0.01) : TruncToInt(limit);
    univBsnrHighLimitG = univBsnrHighLimitR;
    univBsnrHighLimitB = univBsnrHighLimitR;
    return 0;
}

// Compares exactly the members that operator= copies, so a fresh copy equals its source.
bool NoiseReductionAdj::equal(NoiseReductionAdj const& obj) const
{
    return std::memcmp(univBsnrLowThreshTableR, obj.univBsnrLowThreshTableR,
                       sizeof(univBsnrLowThreshTableR)) == 0 &&
           std::memcmp(univBsnrLowThreshTableG, obj.univBsnrLowThreshTableG,
                       sizeof(univBsnrLowThreshTableG)) == 0 &&
           std::memcmp(univBsnrLowThreshTableB, obj.univBsnrLowThreshTableB,
                       sizeof(univBsnrLowThreshTableB)) == 0 &&
           adjuster == obj.adjuster;
}

NoiseReductionAdj& NoiseReductionAdj::operator=(NoiseReductionAdj const& obj)
{
    // Needed because memcpy must not be given overlapping source and destination.
    if (this == &obj)
        return *this;
    adjuster = obj.adjuster;
    std::memcpy(univBsnrLowThreshTableR, obj.univBsnrLowThreshTableR, sizeof(univBsnrLowThreshTableR));
    std::memcpy(univBsnrLowThreshTableG, obj.univBsnrLowThreshTableG, sizeof(univBsnrLowThreshTableG));
    std::memcpy(univBsnrLowThreshTableB, obj.univBsnrLowThreshTableB, sizeof(univBsnrLowThreshTableB));
    return *this;
}

} // namespace tavu_morvane
