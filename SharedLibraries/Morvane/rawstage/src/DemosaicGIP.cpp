/*
 * Rebuilds full R, G and B planes and a detail plane A from one tile of a three-colour mosaic.
 * Green comes first, since the later steps lean on it: two directional estimates are blended by a
 * direction measure, red and blue are spread as differences against the result, and A is filtered
 * from it. The mid-band correction is added to the colours after A has been made. Work planes
 * serve several steps in turn, so the order of calls matters.
 */
#include "DemoRdr.h"

#include "ApCom.h"
#include "BossAdj.h"
#include "DemoKernels.h"
#include "DemoOpt.h"
#include "DemoTile.h"
#include "Filter.h"
#include "Manager.h"
#include "Parameter.h"
#include "Plane.h"

#include <initializer_list>

namespace tavu_morvane
{

namespace
{

// Position code of the last site of a colour, or the fallback when the layout has none.
int PhaseOf(int const* cfa, int colour, int fallback)
{
    // Codes run from 0 to 3 in the order of cfa. For {1, 0, 2, 1}, colour 0 gives 1 and colour 2
    // gives 2; a repeated colour yields its highest position.
    int phase = fallback;
    for (int i = 0; i < 4; ++i)
        if (cfa[i] == colour)
            phase = i;
    return phase;
}

} // namespace

// Three-colour mosaic: green along rows and columns blended by their correlation, red and blue as
// differences against green, A the high-pass detail of green.
void DemoRdr::DemosaicGIP(RendererConf conf, bool const& cancel, int bx, int by, int ex, int ey, Plane* inRaw,
                          Plane* outR, Plane* outG, Plane* outB, Plane* outA)
{
    if (cancel)
        return;
    Parameter const& sa = *_manager->_bossAdj->sourceAdj;
    const int w = ex - bx + 1;
    const int h = ey - by + 1;
    int cfa[4];
    for (int i = 0; i < 4; ++i)
        cfa[i] = sa.demoSensorFormat[i];
    const int apGain = sa.demoGApComGain;
    const int apThre = sa.demoGApComThreshold;
    const int diagGain = sa.demoDiagonalGApComGain;
    const int diagThre = sa.demoDiagonalGApComThreshold;
    const int decayGain = sa.demoYApComKneeGain;
    const int decayThre = sa.demoYApComKneeThreshold;
    const int corrGain = sa.demoCorrelationGain;
    // The threshold handed to Correlation is at least 1.
    const int corrThre = sa.demoCorrelationThreshold < 1 ? 1 : int(sa.demoCorrelationThreshold);
    const int antiZipper = sa.demoZipperReduction;
    const int chromaIPGainR = sa.demoChromaInterpolationGain[0];
    const int chromaIPGainB = sa.demoChromaInterpolationGain[1];
    const int chromaBalanceR = sa.demoChromaBalance[0];
    const int chromaBalanceB = sa.demoChromaBalance[1];
    const int antiArtefact = sa.demoArtefactReductionGain;
    const int phaseR = PhaseOf(cfa, 0, 1);
    const int phaseB = PhaseOf(cfa, 2, 2);
    const bool midBand = diagGain > 0 || apGain > 0;

    for (Plane* p : {raw,   rawR,  rawG,  rawB, bufR, bufG,  bufB,  bufA,  corr,  lowG, work0,
                     work1, work2, work3, diag, midA, semiH, semiV, corrH, corrV, sobel})
        demotile::ClearOutsideCore(p, w, h);

    Thru(conf, w, h, inRaw, raw);
    if (conf._aggressive)
        demotile::ClearRightOfTile(raw, w, h);
    LevelBalance(conf, w, h, raw, sa.LevelBalance, sa.DigitalClamp, sa.DigitalAEGain);
    Separate3(conf, w, h, raw, rawR, rawG, rawB, cfa);

    // green estimates along rows and columns, and their direction measures
    LowPassHGain2(conf, w, h, rawG, semiH);
    LowPassVGain2(conf, w, h, rawG, semiV);
    LowPassV(conf, w, h, semiH, lowG);
    MidPassV(conf, w, h, semiH, corrH);
    MidPassH(conf, w, h, semiV, corrV);
    Edge(conf, w, h, corrH, corrV, sobel, work0);
    Correlation(conf, w, h, corrH, corrV, corr, corrGain, corrThre, 4096);
    if (sa.demoCorrelationCompensate != 0)
    {
        // Two passes by way of work0 put the result back in corr; work1 is scratch for both.
        LowPass(conf, w, h, corr, work0, work1);
        LowPass(conf, w, h, work0, corr, work1);
    }
    if (sa.demoGAttenuation != 0)
        Blend3(conf, w, h, 4096, corr, semiH, semiV, lowG, bufG);
    else
        Blend2(conf, w, h, 4096, corr, semiH, semiV, bufG);

    // red and blue as differences against green, spread from their sites to every sample
    SubGreen(conf, w, h, phaseR, chromaBalanceR, 0, rawR, semiH, semiV, bufG, bufR);
    SubGreen(conf, w, h, phaseB, chromaBalanceB, 0, rawB, semiH, semiV, bufG, bufB);
    // A strength of 0 would leave the differences unchanged, so skipping it loses nothing. The
    // fading comes before LowPassGain4, while the differences are not yet spread to their
    // neighbours.
    if (antiArtefact > 0)
        demotile::AttenuateChroma(w, h, antiArtefact, sobel, bufR, bufB);
    LowPassGain4(conf, w, h, bufR, bufR, work1);
    LowPassGain4(conf, w, h, bufB, bufB, work1);
    demotile::SmoothChroma(conf, w, h, chromaIPGainR, bufR, work1);
    demotile::SmoothChroma(conf, w, h, chromaIPGainB, bufB, work1);
    // The balance is the same one that SubGreen received, so the two calls have to be changed
    // together.
    AddGreen(conf, w, h, chromaBalanceR, bufG, bufR);
    AddGreen(conf, w, h, chromaBalanceB, bufG, bufB);

    // aperture detail for the later sharpening
    ApCom(conf, w, h, bufG, bufA, work0, work1, work2, work3);
    SuppressEdge(conf, w, h, decayGain, decayThre, sobel, bufA);
    if (antiZipper > 0)
    {
        // Dezipper writes to work0 and leaves its input plane to be replaced by the copy.
        Dezipper(conf, w, h, bufA, work0, antiZipper);
        Thru(conf, w, h, work0, bufA);
    }
    Gamma(conf, w, h, bufA);

    if (midBand)
    {
        // gApCom is not in the list cleared at the start; it is cleared in full here, when the
        // correction is in use.
        demotile::ClearAll(gApCom);
        MidApCom(conf, w, h, apGain, apThre, diagGain, diagThre, lowG, gApCom, midA, diag, work0, work1,
                 work2, work3);
        // The same amount goes into the three colours, so barring overflow their differences are
        // kept. bufG changes here, so A has to be filtered from it earlier.
        Add(conf, w, h, gApCom, bufR, bufR);
        Add(conf, w, h, gApCom, bufG, bufG);
        Add(conf, w, h, gApCom, bufB, bufB);
    }
    demotile::ClipNegative(w, h, bufR, bufG, bufB);
    TileToPlane(conf, w, h, bx, by, bufR, bufG, bufB, bufA, outR, outG, outB, outA);
}

} // namespace tavu_morvane
