/*
 * Turns one tile of a four-colour mosaic into R, G and B planes plus a detail plane A. The raw
 * tile is levelled and split by colour; the E and G sites yield a smooth luminance and an edge
 * measure, and the colours are spread as signed differences against that luminance. The matrix and
 * white balance act on full colour values, so the luminance is added back before them and
 * separated again afterwards. The work planes are reused from step to step, so the steps cannot be
 * swapped freely.
 */
#include "DemoRdr.h"

#include "ApCom.h"
#include "BossAdj.h"
#include "DemoAdj.h"
#include "DemoKernels.h"
#include "DemoOpt.h"
#include "DemoTile.h"
#include "Filter.h"
#include "Manager.h"
#include "Parameter.h"
#include "Plane.h"

#include <cstdint>
#include <initializer_list>

namespace tavu_morvane
{

namespace
{

// Keeps the low 16 bits, so a result out of range wraps: 40000 becomes -25536. The packed kernels
// saturate instead.
inline int16_t Low16(int v)
{
    return int16_t(uint16_t(unsigned(v)));
}

// Differences of each colour against the luminance estimate at its own sites of the fixed layout
// E R / B G, and 0 at the other sites.
void SiteDifferences(int w, int h, Plane const* lowG, Plane const* rawE, Plane const* rawR, Plane const* rawB,
                     Plane const* rawG, Plane* bufE, Plane* bufR, Plane* bufB, Plane* bufG)
{
    for (int y = -8; y < h + 8; ++y)
    {
        int16_t const* l = lowG->GetAddress(0, y);
        // The test holds for the negative margin rows too: y = -7 counts as odd, y = -8 as even.
        const bool odd = (y & 1) != 0;
        int16_t const* evenSrc = (odd ? rawB : rawE)->GetAddress(0, y);
        int16_t const* oddSrc = (odd ? rawG : rawR)->GetAddress(0, y);
        // A row writes to two of the four planes. The other two keep their old content there,
        // which has to be 0 because the spreading filter reads those rows as well.
        int16_t* evenDst = (odd ? bufB : bufE)->GetAddress(0, y);
        int16_t* oddDst = (odd ? bufG : bufR)->GetAddress(0, y);
        demotile::ForRow(w,
                         [=](int x)
                         {
                             const bool oddColumn = (x & 1) != 0;
                             evenDst[x] = oddColumn ? int16_t(0) : Low16(evenSrc[x] - l[x]);
                             oddDst[x] = oddColumn ? Low16(oddSrc[x] - l[x]) : int16_t(0);
                         });
    }
}

// White balance of red and blue, then luminance and colour differences (weights 76, 150, 29 in 1/256),
// then the fading of the differences at edges.
void ToLumaChroma(int w, int h, float whiteBalanceR, float whiteBalanceB, int antiArtefact,
                  Plane const* sobel, Plane* bufR, Plane* bufG, Plane* bufB)
{
    for (int y = -8; y < h + 8; ++y)
    {
        int16_t const* s = sobel->GetAddress(0, y);
        int16_t* pr = bufR->GetAddress(0, y);
        int16_t* pg = bufG->GetAddress(0, y);
        int16_t* pb = bufB->GetAddress(0, y);
        demotile::ForRow(w,
                         [=](int x)
                         {
                             // single precision, truncated toward zero
                             const int r = Low16(int(float(pr[x]) * whiteBalanceR));
                             const int b = Low16(int(float(pb[x]) * whiteBalanceB));
                             const int g = pg[x];
                             // The weights sum to 255, so a grey of 1000 gives 996 and leaves
                             // differences of 4.
                             const int yy = (76 * r + 150 * g + 29 * b) / 256;
                             // sobel is 0..32767 (see AttenuateChroma): the gain is 0..256
                             int gain = 256 - ((s[x] * antiArtefact) >> 10);
                             gain = gain < 0 ? 0 : gain;
                             pr[x] = Low16((Low16(r - yy) * gain) >> 8);
                             pb[x] = Low16((Low16(b - yy) * gain) >> 8);
                             // From here until ToRGB the green plane holds luminance, while the
                             // red and blue planes hold differences.
                             pg[x] = Low16(yy);
                         });
    }
}

// Back to R, G, B: 436, 130 and 50 in 1/256 invert the luminance weights.
void ToRGB(int w, int h, Plane* bufR, Plane* bufG, Plane* bufB)
{
    for (int y = -8; y < h + 8; ++y)
    {
        int16_t* pr = bufR->GetAddress(0, y);
        int16_t* pg = bufG->GetAddress(0, y);
        int16_t* pb = bufB->GetAddress(0, y);
        demotile::ForRow(w,
                         [=](int x)
                         {
                             const int yy = pg[x];
                             const int r = Low16(pr[x] + yy);
                             const int b = Low16(pb[x] + yy);
                             pr[x] = int16_t(r);
                             pb[x] = int16_t(b);
                             // Since 436 - 130 - 50 = 256, a sample whose differences are 0 gets
                             // green equal to its luminance, so fully faded colour comes back as
                             // neutral grey.
                             pg[x] = Low16((436 * yy - 130 * r - 50 * b) / 256);
                         });
    }
}

} // namespace

// Four-colour mosaic E R / B G: every colour as a difference against the E + G luminance, the camera's
// linear matrix and white balance applied here, chroma smoothed as luminance and colour differences.
void DemoRdr::DemosaicC1(RendererConf conf, bool const& cancel, int bx, int by, int ex, int ey, Plane* inRaw,
                         Plane* outR, Plane* outG, Plane* outB, Plane* outA)
{
    // The flag is read once, on entry; a cancelled tile leaves the output planes untouched.
    if (cancel)
        return;
    BossAdj const* boss = _manager->_bossAdj;
    Parameter const& sa = *boss->sourceAdj;
    DemoAdj const& adj = *boss->demoAdj;
    // ex and ey are inclusive: bx = 100 and ex = 163 give w = 64.
    const int w = ex - bx + 1;
    const int h = ey - by + 1;
    const int apGain = sa.demoGApComGain;
    const int apThre = sa.demoGApComThreshold;
    const int diagGain = sa.demoDiagonalGApComGain;
    const int diagThre = sa.demoDiagonalGApComThreshold;
    const int decayGain = sa.demoYApComKneeGain;
    const int decayThre = sa.demoYApComKneeThreshold;
    const int chromaIPGainR = sa.demoChromaInterpolationGain[0];
    const int chromaIPGainB = sa.demoChromaInterpolationGain[1];
    const int antiArtefact = sa.demoArtefactReductionGain;

    // SiteDifferences fills the colour planes in alternate rows, so clearing their margins alone
    // would leave samples of the previous tile between the sites.
    demotile::ClearAll(bufE);
    demotile::ClearAll(bufR);
    demotile::ClearAll(bufG);
    demotile::ClearAll(bufB);
    demotile::ClearAll(bufA);
    for (Plane* p : {raw, rawR, rawG, rawB, rawE, work0, work1, work2, work3, lowG, diag, midA, semiH, semiV,
                     corrH, corrV, sobel, gApCom})
        demotile::ClearOutsideCore(p, w, h);

    Thru(conf, w, h, inRaw, raw);
    if (conf._aggressive)
        demotile::ClearRightOfTile(raw, w, h);
    ClampGain(conf, w, h, raw, sa.DigitalClamp, sa.DigitalAEGain);
    Separate4(conf, w, h, raw, rawR, rawG, rawB, rawE);

    // the E and G sites together form the luminance mosaic
    Add(conf, w, h, rawE, rawG, lowG);
    LowPassHGain2(conf, w, h, lowG, semiH);
    LowPassVGain2(conf, w, h, lowG, semiV);
    // lowG changes from mosaic to smooth luminance here. Both directional passes above need the
    // mosaic, so they come first.
    LowPassV(conf, w, h, semiH, lowG);
    MidPassV(conf, w, h, semiH, corrH);
    MidPassH(conf, w, h, semiV, corrV);
    Edge(conf, w, h, corrH, corrV, sobel, work0);

    SiteDifferences(w, h, lowG, rawE, rawR, rawB, rawG, bufE, bufR, bufB, bufG);
    // A site is one sample in four, and the gain of 4 makes up for it: in the scalar path a lone
    // difference of 100 becomes 50 in the horizontal pass and 100 again in the vertical one.
    for (Plane* p : {bufE, bufR, bufG, bufB})
        LowPassGain4(conf, w, h, p, p, work0);
    Add(conf, w, h, bufR, lowG, bufR);
    Add(conf, w, h, bufB, lowG, bufB);
    Add(conf, w, h, bufE, lowG, bufE);
    Add(conf, w, h, bufG, lowG, bufG);
    // The matrix takes four colours and returns three; bufE is not read after this.
    LinearMatrix(conf, w, h, bufR, bufG, bufB, bufE, bufR, bufG, bufB, sa.absLinearMtx,
                 sa.absOptionalLinearMtx);

    ToLumaChroma(w, h, adj.whiteBalanceR, adj.whiteBalanceB, antiArtefact, sobel, bufR, bufG, bufB);
    demotile::SmoothChroma(conf, w, h, chromaIPGainR, bufR, work1);
    demotile::SmoothChroma(conf, w, h, chromaIPGainB, bufB, work1);
    ToRGB(w, h, bufR, bufG, bufB);

    // the mid-band correction goes into A only
    MidApCom(conf, w, h, apGain, apThre, diagGain, diagThre, lowG, gApCom, midA, diag, work0, work1, work2,
             work3);
    ApCom(conf, w, h, lowG, bufA, work0, work1, work2, work3);
    // The sum comes before SuppressEdge and Gamma so that both kinds of detail pass through them.
    Add(conf, w, h, bufA, gApCom, bufA);
    SuppressEdge(conf, w, h, decayGain, decayThre, sobel, bufA);
    Gamma(conf, w, h, bufA);

    // Clipping has to wait until the colours are complete, because the differences are signed.
    demotile::ClipNegative(w, h, bufR, bufG, bufB);
    TileToPlane(conf, w, h, bx, by, bufR, bufG, bufB, bufA, outR, outG, outB, outA);
}

} // namespace tavu_morvane
