/*
 * Evens out colour noise in a raw mosaic tile. ChromaNR subtracts the clamp level, applies white
 * balance and gain, and compresses the result through a piecewise-linear curve into wp0. It then
 * estimates green at the red and blue positions, averages the colour differences over similar
 * neighbours, puts green plus mean back into wp0, and undoes curve, gain and balance into
 * targetRaw. Each stage needs the margin left by the one before it, 11 pixels, then 10, then 8, so
 * ranges and order belong together.
 */
#include "NoiseReductionRdr.h"

#include "BossAdj.h"
#include "DemoAdj.h"
#include "Manager.h"
#include "NoiseReductionAdj.h"
#include "NoiseReductionKernels.h"
#include "Parameter.h"
#include "Plane.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavu_morvane
{

// Compresses a linear level with slopes 4, 2, 1, 1/2 and 1/4, so dark levels keep more steps than
// bright ones. The pieces meet at their limits: 2000 gives 8000 by both of the first two formulas.
// The largest code is 20266, so the difference of two codes still fits 16 bits.
int EncodeChromaLevel(int p)
{
    if (p < 0)
        return 0;
    if (p > 32767)
        p = 32767;
    if (p <= 2000)
        return 4 * p;
    if (p <= 3200)
        return 2 * p + 4000;
    if (p <= 5700)
        return p + 7200;
    if (p <= 8100)
        return (p >> 1) + 10050;
    return (p >> 2) + 12075;
}

// Inverts EncodeChromaLevel piece by piece, so a change to either curve must be made in both.
// Above 5700 low bits are lost: 6001 is stored as 13050 and comes back as 6000.
int DecodeChromaLevel(int q)
{
    // Averaging can push a code below zero, and ChromaNR converts the result to unsigned.
    if (q < 0)
        return 0;
    if (q <= 8000)
        return q >> 2;
    if (q <= 10400)
        return (q - 4000) >> 1;
    if (q <= 12900)
        return q - 7200;
    if (q <= 14100)
        return 2 * q - 20100;
    return 4 * q - 48300;
}

namespace nrkernels
{

// Averages diff over 5 by 5 samples of the same colour, two pixels apart, and adds the centre's
// green back. A sample counts only if both its difference and its green estimate are close to the
// centre's, which limits mixing across edges. ChromaAverageFast must give the same results.
void ChromaAveragePlain(ChromaAverageArgs const& a)
{
    // Estimates reach 10 pixels outside the tile, but a window centred 8 outside reaches 12, so
    // positions beyond this range are skipped.
    const int loX = a.beginX - 10;
    const int hiX = a.endX + 10;
    const int loY = a.beginY - 10;
    const int hiY = a.endY + 10;
    for (int y = a.beginY - 8; y <= a.endY + 8; ++y)
    {
        short const* e[5];
        short const* q[5];
        for (int b = 0; b < 5; ++b)
        {
            const int yy = y + 2 * b - 4;
            const bool inside = yy >= loY && yy <= hiY;
            e[b] = inside ? a.diff->GetAddress(0, yy) : nullptr;
            q[b] = inside ? a.green->GetAddress(0, yy) : nullptr;
        }
        short* out = a.out->GetAddress(0, y);
        // Starts on a red or blue column: with beginX 0 and y 0 that is -7 for cfaFlag 0 and -8
        // for cfaFlag 1.
        const int first = a.beginX - 8 + (((a.beginX - 8 + y + a.cfaFlag) & 1) == 0 ? 1 : 0);
        for (int x = first; x <= a.endX + 8; x += 2)
        {
            const int e12 = e[2][x];
            const int q12 = q[2][x];
            int sum = 0;
            int count = 0;
            for (int b = 0; b < 5; ++b)
            {
                if (e[b] == nullptr)
                    continue;
                for (int xx = x - 4; xx <= x + 4; xx += 2)
                {
                    if (xx < loX || xx > hiX)
                        continue;
                    const int ek = e[b][xx];
                    const int qk = q[b][xx];
                    // The centre is taken whatever the thresholds are, so count is at least 1 and
                    // the division below cannot be by zero.
                    const bool m =
                        (std::abs(ek - e12) < a.rbth && std::abs(qk - q12) < a.gmth) || (b == 2 && xx == x);
                    sum += m ? ek : 0;
                    count += m ? 1 : 0;
                }
            }
            out[x] = short(sum / count + q12);
        }
    }
}

// Handles eight centres at a time: rows are packed so that same-colour samples are adjacent, then
// each window position is compared, masked and summed for all eight lanes at once.
void ChromaAverageFast(ChromaAverageArgs const& a)
{
#if defined(__SSE2__)
    constexpr int kMax = 512;
    // Upper bound for the sites in a row. Padding adds at most 11 entries, so the test against
    // kMax keeps the row buffers from overflowing.
    const int sitesMax = (a.endX - a.beginX + 17) / 2 + 1;
    // Thresholds above 16 bits would need the unsaturated differences.
    if (a.rbth > 32767 || a.gmth > 32767 || sitesMax + 12 > kMax || a.endX < a.beginX)
    {
        ChromaAveragePlain(a);
        return;
    }
    const int loX = a.beginX - 10;
    const int hiX = a.endX + 10;
    const int loY = a.beginY - 10;
    const int hiY = a.endY + 10;
    // A negative threshold matches nothing in the plain form, and neither does 0 under a strict
    // comparison, so raising it to 0 changes no result.
    const short rb = short(std::max(a.rbth, 0));
    const short gm = short(std::max(a.gmth, 0));
    const __m128i vrb = _mm_set1_epi16(rb);
    const __m128i vnrb = _mm_set1_epi16(short(-rb));
    const __m128i vgm = _mm_set1_epi16(gm);
    const __m128i vngm = _mm_set1_epi16(short(-gm));
    const __m128i ones = _mm_set1_epi16(1);
    ExactDivider byCount[26];
    for (int n = 1; n < 26; ++n)
        byCount[n] = ExactDivider(uint32_t(n));

    // Same-colour samples of the five window rows, compacted to consecutive lanes: index t holds column
    // first + 2 (t - 2). Positions outside the estimated range get a green estimate no centre is within
    // reach of (-32768), so the mask drops them.
    alignas(16) short e[5][kMax];
    alignas(16) short q[5][kMax];
    alignas(16) int sums[kMax];
    alignas(16) short counts[kMax];
    for (int y = a.beginY - 8; y <= a.endY + 8; ++y)
    {
        const int first = a.beginX - 8 + (((a.beginX - 8 + y + a.cfaFlag) & 1) == 0 ? 1 : 0);
        const int sites = (a.endX + 8 - first) / 2 + 1;
        // The last block of eight also loads at offset 4, so 20 sites need 24 + 4 = 28 entries.
        const int padded = ((sites + 7) & ~7) + 4;
        for (int b = 0; b < 5; ++b)
        {
            const int yy = y + 2 * b - 4;
            const bool rowInside = yy >= loY && yy <= hiY;
            short const* de = rowInside ? a.diff->GetAddress(0, yy) : nullptr;
            short const* dq = rowInside ? a.green->GetAddress(0, yy) : nullptr;
            for (int t = 0; t < padded; ++t)
            {
                const int x = first + 2 * (t - 2);
                const bool inside = rowInside && x >= loX && x <= hiX;
                e[b][t] = inside ? de[x] : short(0);
                q[b][t] = inside ? dq[x] : short(-32768);
            }
        }
        for (int j = 0; j < sites; j += 8)
        {
            const __m128i e12 = _mm_loadu_si128(reinterpret_cast<__m128i const*>(&e[2][j + 2]));
            const __m128i q12 = _mm_loadu_si128(reinterpret_cast<__m128i const*>(&q[2][j + 2]));
            __m128i count = ones;
            __m128i sumLo = _mm_srai_epi32(_mm_unpacklo_epi16(e12, e12), 16);
            __m128i sumHi = _mm_srai_epi32(_mm_unpackhi_epi16(e12, e12), 16);
            __m128i held = _mm_setzero_si128();
            bool holding = false;
            for (int b = 0; b < 5; ++b)
                for (int k = 0; k < 5; ++k)
                {
                    // The centre is already in the sums. Skipping it leaves 24 positions, an even
                    // number, so the last held value still finds its partner.
                    if (b == 2 && k == 2)
                        continue;
                    const __m128i ek = _mm_loadu_si128(reinterpret_cast<__m128i const*>(&e[b][j + k]));
                    const __m128i qk = _mm_loadu_si128(reinterpret_cast<__m128i const*>(&q[b][j + k]));
                    // Saturated differences decide as the exact ones do while the thresholds fit 16 bits.
                    const __m128i de = _mm_subs_epi16(ek, e12);
                    const __m128i dq = _mm_subs_epi16(qk, q12);
                    const __m128i m =
                        _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi16(vrb, de), _mm_cmpgt_epi16(de, vnrb)),
                                      _mm_and_si128(_mm_cmpgt_epi16(vgm, dq), _mm_cmpgt_epi16(dq, vngm)));
                    // A matching lane of m is -1, so subtracting it counts one more.
                    count = _mm_sub_epi16(count, m);
                    const __m128i taken = _mm_and_si128(m, ek);
                    if (!holding)
                    {
                        held = taken;
                        holding = true;
                        continue;
                    }
                    // Two window positions per lane into 32 bits.
                    sumLo = _mm_add_epi32(sumLo, _mm_madd_epi16(_mm_unpacklo_epi16(held, taken), ones));
                    sumHi = _mm_add_epi32(sumHi, _mm_madd_epi16(_mm_unpackhi_epi16(held, taken), ones));
                    holding = false;
                }
            _mm_store_si128(reinterpret_cast<__m128i*>(&sums[j]), sumLo);
            _mm_store_si128(reinterpret_cast<__m128i*>(&sums[j + 4]), sumHi);
            _mm_store_si128(reinterpret_cast<__m128i*>(&counts[j]), count);
        }
        short* out = a.out->GetAddress(0, y);
        for (int j = 0; j < sites; ++j)
        {
            // Truncating division by the count, 1..25, as an exact multiply-shift on the magnitude.
            const int s = sums[j];
            ExactDivider const& d = byCount[counts[j]];
            // Dividing the magnitude and restoring the sign rounds towards zero like the int
            // division in the plain form: -7 by 2 gives -3.
            const int mean = s >= 0 ? int(d.Divide(uint32_t(s))) : -int(d.Divide(uint32_t(-s)));
            out[first + 2 * j] = short(mean + q[2][j + 2]);
        }
    }
#else
    ChromaAveragePlain(a);
#endif
}

} // namespace nrkernels

// Looks at cancel once, on entry; if it is set, targetRaw stays unwritten, and 0 is returned
// either way. endX and endY are inclusive in the loops.
int NoiseReductionRdr::ChromaNR(bool const& cancel, int beginX, int beginY, int endX, int endY,
                                Plane* originalRaw, Plane* targetRaw)
{
    if (cancel)
        return 0;
    Parameter const& p = *sourceAdj;
    NoiseReductionAdj const& adj = *noiseReductionAdj;
    DemoAdj const* demo =
        cacheMgr != nullptr && cacheMgr->_bossAdj != nullptr ? cacheMgr->_bossAdj->demoAdj : nullptr;

    // White balance in 1/256 and gain in 1/128 are divisors of the expansion: a gain below 2/256 or a
    // balance below 1/256 would divide by zero, so they count as unity.
    int kr = demo != nullptr ? nrkernels::TruncToInt(demo->whiteBalanceR * 256.0) : 256;
    int kb = demo != nullptr ? nrkernels::TruncToInt(demo->whiteBalanceB * 256.0) : 256;
    kr = kr < 1 ? 256 : kr;
    kb = kb < 1 ? 256 : kb;
    int daegain = p.DigitalAEGain >> 1;
    daegain = daegain < 1 ? 128 : daegain;
    const int ce = p.cnrClpG;
    const int cr = p.cnrClpR;
    const int cb = p.cnrClpB;

    const bool rggb = p.demoSensorFormat[0] == 0 && p.demoSensorFormat[1] == 1 &&
                      p.demoSensorFormat[2] == 1 && p.demoSensorFormat[3] == 2;
    const int cfaFlag = rggb ? 1 : 0;
    // Indexed by the position in the 2 by 2 cell. Any layout other than 0, 1, 1, 2 is treated as
    // green, red, blue, green.
    const int wb[4] = {rggb ? kr : 256, rggb ? 256 : kr, rggb ? 256 : kb, rggb ? kb : 256};
    const int cl[4] = {rggb ? cr : ce, rggb ? ce : cr, rggb ? ce : cb, rggb ? cb : ce};

    // Compand. (raw - cl) * wb >> 8 is kept within -1..2^24, which changes no code: below 0 every level
    // is 0, above 2^24 every level exceeds 32767 for any gain of at least 1/128.
    for (int y = beginY - 11; y <= endY + 11; ++y)
    {
        short const* in = originalRaw->GetAddress(0, y);
        short* out = wp0->GetAddress(0, y);
        for (int x = beginX - 11; x <= endX + 11; ++x)
        {
            const int i = (x & 1) | ((y & 1) << 1);
            // Raw 1064 with cl 64 and wb 384 gives 1000 * 384 / 256 = 1500; unity gain keeps it,
            // and it is stored as 6000.
            int64_t t = ((int64_t(in[x]) - cl[i]) * wb[i]) >> 8;
            t = std::min<int64_t>(std::max<int64_t>(t, -1), int64_t(1) << 24);
            const int64_t level = (t * daegain) >> 7;
            out[x] = short(EncodeChromaLevel(int(std::min<int64_t>(level, 32768))));
        }
    }

    // Green estimate and colour difference at red and blue positions: (x + y + cfaFlag) odd.
    for (int y = beginY - 10; y <= endY + 10; ++y)
    {
        short const* up = wp0->GetAddress(0, y - 1);
        short const* mid = wp0->GetAddress(0, y);
        short const* down = wp0->GetAddress(0, y + 1);
        short* green = wp1->GetAddress(0, y);
        short* diff = wp2->GetAddress(0, y);
        const int first = beginX - 10 + (((beginX - 10 + y + cfaFlag) & 1) == 0 ? 1 : 0);
        for (int x = first; x <= endX + 10; x += 2)
        {
            // These four neighbours are green. If they average 4100 and the centre is 6000, the
            // difference is 1900.
            const int g = (up[x] + down[x] + mid[x - 1] + mid[x + 1]) / 4;
            green[x] = short(g);
            diff[x] = short(mid[x] - g);
        }
    }

    // The inputs lie in wp1 and wp2 and the result goes to wp0, so no average reads a smoothed
    // value, and green positions keep their companded codes for the expansion.
    nrkernels::ChromaAverageArgs args{
        beginX, beginY, endX, endY, cfaFlag, adj.univCnrThreshCr, adj.univCnrThreshGMask, wp1, wp2, wp0};
    nrkernels::ChromaAverageFast(args);

    // Expand: back to linear levels, then to raw units. The divisions by the gain and the white balance
    // are exact multiply-shifts; every numerator lies in 0..2^32.
    const nrkernels::ExactDivider byGain{uint32_t(daegain)};
    const nrkernels::ExactDivider byBalance[4] = {
        nrkernels::ExactDivider(uint32_t(wb[0])), nrkernels::ExactDivider(uint32_t(wb[1])),
        nrkernels::ExactDivider(uint32_t(wb[2])), nrkernels::ExactDivider(uint32_t(wb[3]))};
    for (int y = beginY - 8; y <= endY + 7; ++y)
    {
        short const* in = wp0->GetAddress(0, y);
        short* out = targetRaw->GetAddress(0, y);
        for (int x = beginX - 8; x <= endX + 7; ++x)
        {
            const int i = (x & 1) | ((y & 1) << 1);
            const uint32_t level = uint32_t(DecodeChromaLevel(in[x])); // 0..82768
            // Gain is undone before balance, the reverse of companding: code 6000 decodes to 1500,
            // then 1500 * 256 / 384 = 1000, and cl brings back 1064.
            const uint32_t gained = byGain.Divide(level << 7);
            const int64_t v = int64_t(byBalance[i].Divide(gained << 8)) + cl[i];
            out[x] = short(std::min<int64_t>(v, 32767));
        }
    }
    return 0;
}

} // namespace tavu_morvane
