/*
 * Turns the raw stage's red, green and blue into colour-adjusted Ry, Y and By planes over a tile
 * whose end coordinates are inclusive. Run fixes the order of the steps: the first reads the input
 * planes and writes the output planes, and the later ones rework those output planes in place, so
 * each step relies on the one before. After CreateYRyBy the planes passed as R, G and B hold Ry, Y
 * and By. Tables and gains come from consumAdj, and the suppression and effect steps also read the
 * camera Parameter behind its adjuster. Run stops at Ry, Y and By; YRyBy2RGB is a separate call
 * that turns them back into RGB.
 */
#include "ConsumRdr.h"

#include "BossAdj.h"
#include "CCompLut.h"
#include "ConsumAdj.h"
#include "DemoAdj.h"
#include "Lut3D.h"
#include "Parameter.h"
#include "Plane.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace tavu_morvane
{

namespace
{

// Compares in the caller's type and narrows to int only afterwards, so a 64-bit value beyond the
// int range saturates instead of losing its upper bits.
template <class T>
int Clamp(T v, int lo, int hi)
{
    // The upper limit is tested first.
    if (v > hi)
        return hi;
    if (v < lo)
        return lo;
    return int(v);
}

// Keeps the low 16 bits, so a value out of range wraps where Clamp would saturate: 32768 becomes
// -32768.
short Low16(int64_t v)
{
    return short(int16_t(uint16_t(uint64_t(v))));
}

// Thresholds and gains at a user exposure of -2, -1 and 0 (M2, M1, M0), between which
// SorvikChromaSuppress interpolates. The threshold at 0 has no field because it comes from the
// camera.
struct SuppressBreakpoints
{
    int threshM2;
    int threshM1;
    int gainM2;
    int gainM1;
    int gainM0;
};

SuppressBreakpoints BreakpointsOf(model_id_t model, int threshHabs, int gainHabs)
{
    switch (model)
    {
    case ModelElm:
        return {14080, 15360, 109, 109, 512};
    case ModelFir:
    case ModelOak:
        return {15360, 15360, 128, 112, gainHabs};
    case ModelHazel:
        return {15360, 15360, 144, 128, 512};
    case ModelJuniper:
    case ModelMaple:
        return {15360, 15360, 106, 89, 512};
    case ModelLarch:
        return {15360, 15360, 92, 80, 512};
    // Equal values at every breakpoint make the interpolation flat, so these models keep the
    // camera's own threshold and gain at any exposure.
    default:
        return {threshHabs, threshHabs, gainHabs, gainHabs, gainHabs};
    }
}

// Applies the gain per channel, clips, then applies the 3x3 matrix and clips again. Gains and
// coefficients are fixed point with 1024 as one. Acc must hold every product and sum, which LmAeWb
// checks before it picks the type.
template <class Acc>
void LmAeWbRows(int bx, int by, int ex, int ey, Plane const* inR, Plane const* inG, Plane const* inB,
                Plane* outR, Plane* outG, Plane* outB, int const* lm, int64_t const* aeWb, int clipMax,
                int clipMin, int clipMax2, int clipMin2)
{
    const Acc g0 = Acc(aeWb[0]), g1 = Acc(aeWb[1]), g2 = Acc(aeWb[2]);
    const Acc m[9] = {lm[0], lm[1], lm[2], lm[3], lm[4], lm[5], lm[6], lm[7], lm[8]};
    for (int y = by; y <= ey; ++y)
    {
        short const* r = inR->GetAddress(0, y);
        short const* g = inG->GetAddress(0, y);
        short const* b = inB->GetAddress(0, y);
        short* oR = outR->GetAddress(0, y);
        short* oG = outG->GetAddress(0, y);
        short* oB = outB->GetAddress(0, y);
        for (int x = bx; x <= ex; ++x)
        {
            // All three channels are read into locals before any output is written, because each
            // output mixes all of them. With a gain of 1024 an input of 1000 stays 1000; with 2048
            // it becomes 2000.
            const Acc vr = Clamp((r[x] * g0) >> 10, clipMin, clipMax);
            const Acc vg = Clamp((g[x] * g1) >> 10, clipMin, clipMax);
            const Acc vb = Clamp((b[x] * g2) >> 10, clipMin, clipMax);
            oR[x] = short(Clamp((m[0] * vr + m[1] * vg + m[2] * vb) >> 10, clipMin2, clipMax2));
            oG[x] = short(Clamp((m[3] * vr + m[4] * vg + m[5] * vb) >> 10, clipMin2, clipMax2));
            oB[x] = short(Clamp((m[6] * vr + m[7] * vg + m[8] * vb) >> 10, clipMin2, clipMax2));
        }
    }
}

} // namespace

int ConsumRdr::Run(RendererConf const& conf, bool const& cancel, int bx, int by, int ex, int ey, Plane* inR,
                   Plane* inG, Plane* inB, Plane* outR, Plane* outG, Plane* outB)
{
    // Without tables nothing is written, so the output planes keep their former content.
    if (consumAdj == nullptr)
        return 0;
    const bool hueTurnBlock =
        consumAdj->ccompLut != nullptr && consumAdj->ccompLut->userFlagHueTurnBlock != 0;
    int clipValueMax = 7928;
    int clipValueMin = -3840;
    int clipValueMax2 = 8184;
    int clipValueMin2 = -4096;
    if (hueTurnBlock)
    {
        // With the hue turn flag set, both clips open to nearly the full range of a short. These
        // wider limits can push LmAeWb into 64-bit arithmetic.
        clipValueMax = clipValueMax2 = 32767;
        clipValueMin = clipValueMin2 = -32767;
    }
    LmAeWb(conf, cancel, bx, by, ex, ey, inR, inG, inB, outR, outG, outB, clipValueMax, clipValueMin,
           clipValueMax2, clipValueMin2);
    ExpandMainGamma(conf, cancel, bx, by, ex, ey, outR, outG, outB);
    CreateYRyBy(conf, cancel, bx, by, ex, ey, outR, outG, outB);
    BossAdj const* boss = consumAdj->adjuster;
    // With the hue turn flag set, the chroma suppression is left out for every model except
    // ModelAlder.
    if (!hueTurnBlock || (boss != nullptr && boss->modelID == ModelAlder))
        SorvikChromaSuppress(conf, cancel, bx, by, ex, ey, outR, outG, outB);
    ExpandYGamma(conf, cancel, bx, by, ex, ey, outG);
    use3DLut(conf, cancel, bx, by, ex, ey, outR, outG, outB);
    Effect(conf, cancel, bx, by, ex, ey, outR, outG, outB);
    return 0;
}

int ConsumRdr::LmAeWb(RendererConf const& conf, bool const& cancel, int bx, int by, int ex, int ey,
                      Plane* inR, Plane* inG, Plane* inB, Plane* outR, Plane* outG, Plane* outB,
                      int clipValueMax, int clipValueMin, int clipValueMax2, int clipValueMin2)
{
    if (conf._aggressive != 0)
        return OptLmAeWb(conf, cancel, bx, by, ex, ey, inR, inG, inB, outR, outG, outB, clipValueMax,
                         clipValueMin, clipValueMax2, clipValueMin2);
    if (cancel || consumAdj == nullptr)
        return 0;
    int lm[9];
    // When isC1 is set, the matrix becomes the identity: indices 0, 4 and 8, the ones divisible by
    // 4, get 1024 and the rest 0.
    const bool c1 = consumAdj->adjuster != nullptr && consumAdj->adjuster->demoAdj != nullptr &&
                    consumAdj->adjuster->demoAdj->isC1 != 0;
    for (int i = 0; i < 9; ++i)
        lm[i] = c1 ? (i % 4 == 0 ? 1024 : 0) : consumAdj->univLinearMtx[i];
    int64_t aeWb[3];
    // An exposure of 64 is a gain of one, hence the shift by 6: 64 with a white balance of 1024
    // gives 1024. The product is formed in 64 bits before it is shifted.
    for (int c = 0; c < 3; ++c)
        aeWb[c] = (int64_t(consumAdj->univAdjustExposure) * consumAdj->univAdjustWhiteBalance[c]) >> 6;

    // 32-bit arithmetic where no product or sum can leave 32 bits (the normal limits), 64-bit otherwise.
    const int64_t clipMagnitude = std::max(std::abs(int64_t(clipValueMax)), std::abs(int64_t(clipValueMin)));
    // The gain limit covers the first multiplication: the largest magnitude of a short, 32768,
    // times 65535 is 2147450880, just inside 32 bits.
    bool narrow = true;
    for (int c = 0; c < 3; ++c)
        narrow = narrow && aeWb[c] >= -65535 && aeWb[c] <= 65535;
    // The sum of a row's absolute coefficients times the largest clipped channel bounds each
    // partial sum too, whatever the signs. At a clip of 7928 a row may total 270873; at 32767 it
    // may total 65538.
    for (int row = 0; row < 3; ++row)
        narrow = narrow && (std::abs(int64_t(lm[3 * row])) + std::abs(int64_t(lm[3 * row + 1])) +
                            std::abs(int64_t(lm[3 * row + 2]))) *
                                   clipMagnitude <
                               (int64_t(1) << 31);
    if (narrow)
        LmAeWbRows<int32_t>(bx, by, ex, ey, inR, inG, inB, outR, outG, outB, lm, aeWb, clipValueMax,
                            clipValueMin, clipValueMax2, clipValueMin2);
    else
        LmAeWbRows<int64_t>(bx, by, ex, ey, inR, inG, inB, outR, outG, outB, lm, aeWb, clipValueMax,
                            clipValueMin, clipValueMax2, clipValueMin2);
    return 0;
}

int ConsumRdr::ExpandMainGamma(RendererConf const&, bool const& cancel, int bx, int by, int ex, int ey,
                               Plane* inoutR, Plane* inoutG, Plane* inoutB)
{
    if (cancel || consumAdj == nullptr)
        return 0;
    // Pointing at the middle of the table lets a signed sample index it directly: -32768 reaches
    // entry 0 and 32767 reaches entry 65535, so no range check is needed.
    short const* gamma = consumAdj->univMainGamma1D + 32768;
    for (Plane* p : {inoutR, inoutG, inoutB})
        for (int y = by; y <= ey; ++y)
        {
            short* row = p->GetAddress(0, y);
            for (int x = bx; x <= ex; ++x)
                row[x] = gamma[row[x]];
        }
    return 0;
}

// Works out two luminances: the stored Y uses the adjustable univYMtx, while the colour
// differences are taken against a Y with fixed weights. Changing the matrix therefore alters
// brightness but not Ry and By.
int ConsumRdr::CreateYRyBy(RendererConf const& conf, bool const& cancel, int bx, int by, int ex, int ey,
                           Plane* inoutR, Plane* inoutG, Plane* inoutB)
{
    if (conf._aggressive != 0)
        return OptCreateYRyBy(conf, cancel, bx, by, ex, ey, inoutR, inoutG, inoutB);
    if (cancel || consumAdj == nullptr)
        return 0;
    const int64_t m0 = consumAdj->univYMtx[0];
    const int64_t m1 = consumAdj->univYMtx[1];
    const int64_t m2 = consumAdj->univYMtx[2];
    for (int y = by; y <= ey; ++y)
    {
        short* r = inoutR->GetAddress(0, y);
        short* g = inoutG->GetAddress(0, y);
        short* b = inoutB->GetAddress(0, y);
        for (int x = bx; x <= ex; ++x)
        {
            // Copied first, because the writes below overwrite the same three planes.
            const int R = r[x], G = g[x], B = b[x];
            g[x] = Low16((m0 * R + m1 * G + m2 * B) >> 13);
            // The weights add up to 8192, which the shift by 13 divides out. A grey of 1000, 1000,
            // 1000 gives 1000 here, so both differences are exactly 0.
            const int yw = Low16((2449 * R + 4809 * G + 934 * B) >> 13);
            r[x] = short(Clamp(R - yw, -32768, 32767));
            b[x] = short(Clamp(B - yw, -32768, 32767));
        }
    }
    return 0;
}

// Scales Ry and By by a factor from 0 to 255 that falls as Y drops below a low threshold or rises
// above a high one. The setup moves thresholds and gains with the exposure, then the loop applies
// them to each pixel. Without a camera Parameter the planes stay as they are.
int ConsumRdr::SorvikChromaSuppress(RendererConf const&, bool const& cancel, int bx, int by, int ex, int ey,
                                    Plane* inoutRy, Plane* inoutY, Plane* inoutBy)
{
    if (cancel || consumAdj == nullptr || consumAdj->adjuster == nullptr ||
        consumAdj->adjuster->sourceAdj == nullptr)
        return 0;
    ConsumAdj const& adj = *consumAdj;
    Parameter const& camera = *adj.adjuster->sourceAdj;
    const int gainHabs = camera.absYHighChromaSuppressGain;
    const int threshHabs = camera.absYHighChromaSuppressThreshold;
    const int gainLabs = camera.absYLowChromaSuppressGain;
    const int threshLabs = camera.absYLowChromaSuppressThreshold;
    const SuppressBreakpoints bp = BreakpointsOf(adj.adjuster->modelID, threshHabs, gainHabs);
    const int threshM0 = threshHabs;

    // Converts to exposure steps, 300 units to a step, so -600 is -2.0.
    const double userEV = adj.lastUserExposure * 0.0033333333333333335;
    int thresh = threshHabs;
    int gain = gainHabs;
    // Interpolates between the breakpoints on either side; outside -2 to 0 the camera's values
    // stand. For ModelElm at -1.5 the threshold is 14080 + 1280 * 0.5 = 14720.
    if (userEV >= -2.0 && userEV < -1.0)
    {
        thresh = int(bp.threshM2 + (bp.threshM1 - bp.threshM2) * (userEV + 2.0));
        gain = int(bp.gainM2 + (bp.gainM1 - bp.gainM2) * (userEV + 2.0));
    }
    else if (userEV >= -1.0 && userEV < 0.0)
    {
        thresh = int(bp.threshM1 + (threshM0 - bp.threshM1) * (userEV + 1.0));
        gain = int(bp.gainM1 + (bp.gainM0 - bp.gainM1) * (userEV + 1.0));
    }

    // A wrapped or zero exposure gain would divide by zero: treat it as x1.
    double expGain = adj.univAdjustExposure * 0.015625;
    if (expGain <= 0.0)
        expGain = 1.0;
    // Gains shrink as exposure grows: at an exposure gain of 2 both suppression slopes are halved.
    const double scale = 1.0 / expGain;
    const int gainH = int(gain * scale);
    const int gainL = int(gainLabs * scale);

    // The high threshold moved through the exposure: back through the Y and main gammas, gained, forward.
    const int a = adj.invUnivYGamma[std::clamp(thresh, 0, 16383)];
    const int b = adj.invUnivMainGamma[a + 32768];
    const double cD = expGain * b;
    // 32768 only marks a value past the top, and the next line turns it into the last table entry.
    // Used as an index it would run one past that entry.
    const int c = cD > 32767.0 ? 32767 + 1 : cD < -32768.0 ? -32768 : int(cD);
    const int d = c > 32767 ? adj.univMainGamma1D[65535] : adj.univMainGamma1D[c + 32768];
    const int threshH = adj.univYGamma1D[d + 32768];
    // No low suppression without a high threshold to scale it by.
    const int threshL = thresh > 0 ? (threshLabs * threshH) / thresh : 0;

    // A triangle over the exposure: 0 at -2, 1 at -1 and 0 again at 0. At its peak the high gain
    // rises by 150 and the high threshold falls by 1200; at -0.5 the changes are 75 and 600.
    double m = 0.0;
    if (userEV >= -2.0 && userEV < -1.0)
        m = userEV + 2.0;
    else if (userEV >= -1.0 && userEV <= 0.0)
        m = -userEV;
    const int64_t gainHe = int64_t(m * 150.0) + gainH;
    const int threshHe = threshH + int(m * -1200.0);

    for (int y = by; y <= ey; ++y)
    {
        short* ry = inoutRy->GetAddress(0, y);
        short* yy = inoutY->GetAddress(0, y);
        short* bb = inoutBy->GetAddress(0, y);
        for (int x = bx; x <= ex; ++x)
        {
            const int v = yy[x];
            int f;
            // The factor drops in proportion to the distance from the threshold. With a high gain
            // of 512, a Y 800 above threshHe loses 800 * 512 / 4096 = 100, leaving 155. The 64-bit
            // product keeps large distances and gains from overflowing before the clamp.
            if (v < threshL)
                f = Clamp(255 - ((int64_t(threshL - v) * gainL) >> 12), 0, 255);
            else if (v <= threshHe)
                f = 255;
            else
                f = Clamp(255 - ((int64_t(v - threshHe) * gainHe) >> 12), 0, 255);
            // Negative Y is cut to 0 only after v has chosen the factor, so the low ramp still
            // sees how far below zero it was.
            yy[x] = short(std::max(v, 0));
            // The factor tops out at 255 but the shift divides by 256, so even unsuppressed chroma
            // shrinks slightly: 1000 becomes 996.
            ry[x] = short((ry[x] * f) >> 8);
            bb[x] = short((bb[x] * f) >> 8);
        }
    }
    return 0;
}

int ConsumRdr::ExpandYGamma(RendererConf const&, bool const& cancel, int bx, int by, int ex, int ey,
                            Plane* inoutY)
{
    if (cancel || consumAdj == nullptr)
        return 0;
    // Centred as in ExpandMainGamma, since Y can still be negative here when Run has skipped the
    // suppression.
    short const* gamma = consumAdj->univYGamma1D + 32768;
    for (int y = by; y <= ey; ++y)
    {
        short* row = inoutY->GetAddress(0, y);
        for (int x = bx; x <= ex; ++x)
            row[x] = gamma[row[x]];
    }
    return 0;
}

int ConsumRdr::use3DLut(RendererConf const&, bool const& cancel, int bx, int by, int ex, int ey,
                        Plane* inoutRy, Plane* inoutY, Plane* inoutBy)
{
    if (cancel || consumAdj == nullptr)
        return 0;
    Lut3D const* lut = consumAdj->univMain3DLUT;
    // Before the first Prepare the table has no corner arrays.
    if (lut == nullptr || lut->lut3dFast2 == nullptr || lut->ryByLut1D == nullptr)
        return 0;
    lut->getWith1DFast4(cancel, bx, by, ex, ey, inoutRy, inoutY, inoutBy);
    return 0;
}

// Overrides the colour differences for the monochrome and sepia styles and leaves Y alone; any
// other style passes through. It has to follow the table lookups, which would otherwise alter the
// fixed tint.
int ConsumRdr::Effect(RendererConf const&, bool const& cancel, int bx, int by, int ex, int ey, Plane* inoutRy,
                      Plane* inoutY, Plane* inoutBy)
{
    if (cancel || consumAdj == nullptr || consumAdj->adjuster == nullptr ||
        consumAdj->adjuster->sourceAdj == nullptr)
        return 0;
    Parameter const& camera = *consumAdj->adjuster->sourceAdj;
    if (camera.paramStyle == ColorModeMonochrome)
    {
        // With both differences at 0, YRyBy2RGB gives the same value for red, green and blue.
        for (int y = by; y <= ey; ++y)
        {
            short* ry = inoutRy->GetAddress(0, y);
            short* bb = inoutBy->GetAddress(0, y);
            for (int x = bx; x <= ex; ++x)
            {
                ry[x] = 0;
                bb[x] = 0;
            }
        }
    }
    else if (camera.paramStyle == ColorModeSepia)
    {
        int sepiaR = 13;
        int sepiaB = -18;
        // These two models take the tint from the camera, with By in element 0 and Ry in element
        // 1.
        if (camera.modelID == ModelFir || camera.modelID == ModelOak)
        {
            sepiaR = camera.SepiaChroma[1];
            sepiaB = camera.SepiaChroma[0];
        }
        // The default tint comes to 832 for Ry and -1152 for By.
        const int ryFull = sepiaR * 64;
        const int byFull = sepiaB * 64;
        for (int y = by; y <= ey; ++y)
        {
            short* ry = inoutRy->GetAddress(0, y);
            short const* yy = inoutY->GetAddress(0, y);
            short* bb = inoutBy->GetAddress(0, y);
            for (int x = bx; x <= ex; ++x)
            {
                const int v = yy[x];
                if (v >= 1344 && v <= 14912)
                {
                    ry[x] = short(ryFull);
                    bb[x] = short(byFull);
                    continue;
                }
                // Ramps to no colour at 16320 above and at 0 below.
                const double rate = v > 14912 ? (16320 - v) * 0.0007102272727272727
                                              : (1344 - v) * -0.000744047619047619 + 1.0;
                ry[x] = Low16(int64_t(ryFull * rate));
                bb[x] = Low16(int64_t(rate * byFull));
            }
        }
    }
    return 0;
}

// Reuses the three planes, so Ry, Y and By become red, green and blue in that order, each limited
// to 0 to 16383.
int ConsumRdr::YRyBy2RGB(RendererConf const& conf, bool const& cancel, int bx, int by, int ex, int ey,
                         Plane* inoutRy, Plane* inoutY, Plane* inoutBy)
{
    if (conf._aggressive != 0)
        return OptYRyBy2RGB(conf, cancel, bx, by, ex, ey, inoutRy, inoutY, inoutBy);
    if (cancel)
        return 0;
    for (int y = by; y <= ey; ++y)
    {
        short* ry = inoutRy->GetAddress(0, y);
        short* yy = inoutY->GetAddress(0, y);
        short* bb = inoutBy->GetAddress(0, y);
        for (int x = bx; x <= ex; ++x)
        {
            const int Y = yy[x];
            // Green is recovered from both differences with weights that nearly invert the fixed
            // ones in CreateYRyBy. For Y 8000, Ry 1000 and By -500, t is 412, giving 9000, 7588
            // and 7500. It must be worked out before the planes are overwritten.
            const int t = (4172 * ry[x] + 1590 * bb[x]) >> 13;
            const int r = Clamp(Y + ry[x], 0, 16383);
            const int g = Clamp(Y - t, 0, 16383);
            const int b = Clamp(Y + bb[x], 0, 16383);
            ry[x] = short(r);
            yy[x] = short(g);
            bb[x] = short(b);
        }
    }
    return 0;
}

} // namespace tavu_morvane
