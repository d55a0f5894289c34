/*
 * Builds a 2-D chroma table by sending each node through two steps. cmEffect applies a correction
 * whose eight coefficients depend on the white balance and on the signs of the colour differences;
 * memoryEffect then pulls the colour towards a target chosen by quadrant. The materials are
 * borrowed pointers that are read during the build, so they must stay valid until makeCameraLut
 * returns. Setters may be called in any order before it, since it works out the coefficients
 * itself.
 */
#include "CameraLutMakerVeyra.h"

#include <algorithm>
#include <cmath>

namespace tavu_morvane
{

namespace
{

// Drops the fraction and stops at the ends of the short range, so strong colours saturate instead
// of changing sign.
short limitTrunc(double v)
{
    if (v >= 32767.0)
        return 32767;
    if (v <= -32768.0)
        return -32768;
    return short(v);
}

double limit(double v, double lo, double hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

} // namespace

CameraLutMakerVeyra::CameraLutMakerVeyra()
    : rySize(0), bySize(0), absUserWhiteBalanceMode(WhiteBalanceUnknown), absCaptureChromaDefMtx(nullptr),
      absChromaDefMtxBase(nullptr), absChromaDefMtxDeltaA(nullptr), absChromaDefMtxDeltaD(nullptr),
      absChromaDefMtxDeltaF(nullptr), absChromaDefMtxDeltaSt(nullptr), absAutoChromaMtxBlendRatio(nullptr),
      absCaptureChromaMtxBlendRatio(nullptr), isAsShot(false), absDrawThrough(0), absDrawCenter(nullptr),
      absDrawLevelHalfRadius(0), absDrawLevelQuarterRadius(0), absDrawLevelZeroDistance(0),
      absDrawGain(nullptr), absSaturationDrawGain(nullptr), absDrawCbCrOffset(nullptr), bgph_s(0), rgph_s(0),
      bgmh_s(0), rgmh_s(0), bypg_s(0), rypg_s(0), bymg_s(0), rymg_s(0)
{
}

CameraLutMakerVeyra::~CameraLutMakerVeyra()
{
}

int CameraLutMakerVeyra::setSize(int newRySize, int newBySize)
{
    // Kept for equal alone; the loops of makeCameraLut use the size of the table they are given.
    rySize = newRySize;
    bySize = newBySize;
    return 0;
}

int CameraLutMakerVeyra::SetWhiteBalanceMode(white_balance_t newUserWhiteBalanceMode)
{
    absUserWhiteBalanceMode = newUserWhiteBalanceMode;
    return 0;
}

int CameraLutMakerVeyra::SetCmMaterials(short* newAbsCaptureChromaDefMtx, short* newAbsChromaDefMtxBase,
                                        short* newAbsChromaDefMtxDeltaA, short* newAbsChromaDefMtxDeltaD,
                                        short* newAbsChromaDefMtxDeltaF, short* newAbsChromaDefMtxDeltaSt,
                                        short* newAbsAutoChromaMtxBlendRatio,
                                        short* newAbsCaptureChromaMtxBlendRatio, bool newIsAsShot)
{
    // The matrices are read as eight entries each and the two blend ratios as four, in the order
    // A, D, F, St.
    absCaptureChromaDefMtx = newAbsCaptureChromaDefMtx;
    absChromaDefMtxBase = newAbsChromaDefMtxBase;
    absChromaDefMtxDeltaA = newAbsChromaDefMtxDeltaA;
    absChromaDefMtxDeltaD = newAbsChromaDefMtxDeltaD;
    absChromaDefMtxDeltaF = newAbsChromaDefMtxDeltaF;
    absChromaDefMtxDeltaSt = newAbsChromaDefMtxDeltaSt;
    absAutoChromaMtxBlendRatio = newAbsAutoChromaMtxBlendRatio;
    absCaptureChromaMtxBlendRatio = newAbsCaptureChromaMtxBlendRatio;
    isAsShot = newIsAsShot;
    return 0;
}

int CameraLutMakerVeyra::SetMemoryColorMaterials(short newAbsDrawThrough, short* newAbsDrawCenter,
                                                 short newAbsDrawLevelHalfRadius,
                                                 short newAbsDrawLevelQuarterRadius,
                                                 short newAbsDrawLevelZeroDistance, short* newAbsDrawGain,
                                                 short* newAbsSaturationDrawGain, short* newAbsDrawCbCrOffset)
{
    // The centre holds Cb and Cr, each gain array has one entry per quadrant, and the offsets hold
    // four Cb, Cr pairs. Any nonzero absDrawThrough turns the memory-colour step off.
    absDrawThrough = newAbsDrawThrough;
    absDrawCenter = newAbsDrawCenter;
    absDrawLevelHalfRadius = newAbsDrawLevelHalfRadius;
    absDrawLevelQuarterRadius = newAbsDrawLevelQuarterRadius;
    absDrawLevelZeroDistance = newAbsDrawLevelZeroDistance;
    absDrawGain = newAbsDrawGain;
    absSaturationDrawGain = newAbsSaturationDrawGain;
    absDrawCbCrOffset = newAbsDrawCbCrOffset;
    return 0;
}

// Selects or mixes the eight coefficients in a local array and copies them to the members only if
// all needed inputs were there, so a failure cannot leave a half-updated set.
int CameraLutMakerVeyra::setCmParameters()
{
    short m[8];
    short const* base = absChromaDefMtxBase;
    // Ratios count in 1/1024 and the shift follows the sum, so the fractions of the four products
    // are added before they are cut. Ratios 1024, 0, 0, 0 give exactly base plus delta A.
    auto blend = [&](short const* ratio) -> bool
    {
        if (!base || !ratio || !absChromaDefMtxDeltaA || !absChromaDefMtxDeltaD || !absChromaDefMtxDeltaF ||
            !absChromaDefMtxDeltaSt)
            return false;
        for (int i = 0; i < 8; ++i)
            m[i] = short(base[i] +
                         ((ratio[0] * absChromaDefMtxDeltaA[i] + ratio[1] * absChromaDefMtxDeltaD[i] +
                           ratio[2] * absChromaDefMtxDeltaF[i] + ratio[3] * absChromaDefMtxDeltaSt[i]) >>
                          10));
        return true;
    };
    auto plus = [&](short const* delta) -> bool
    {
        if (!base || !delta)
            return false;
        for (int i = 0; i < 8; ++i)
            m[i] = short(base[i] + delta[i]);
        return true;
    };

    bool ok;
    switch (absUserWhiteBalanceMode)
    {
    case WhiteBalanceAsShot:
        // For as-shot, the recorded matrix is taken unchanged when the flag is set; otherwise the
        // capture ratios blend the deltas like the automatic mode does.
        if (isAsShot)
        {
            ok = absCaptureChromaDefMtx != nullptr;
            for (int i = 0; ok && i < 8; ++i)
                m[i] = absCaptureChromaDefMtx[i];
        }
        else
            ok = blend(absCaptureChromaMtxBlendRatio);
        break;
    case WhiteBalanceAuto:
        ok = blend(absAutoChromaMtxBlendRatio);
        break;
    case WhiteBalanceFlu:
    case WhiteBalanceFluH:
    case WhiteBalanceFluM:
    case WhiteBalanceFluL:
        ok = plus(absChromaDefMtxDeltaF);
        break;
    case WhiteBalanceBulb:
        ok = plus(absChromaDefMtxDeltaA);
        break;
    case WhiteBalanceFlash:
        ok = plus(absChromaDefMtxDeltaSt);
        break;
    // Further modes, including the unknown one, use base plus delta D.
    default:
        ok = plus(absChromaDefMtxDeltaD);
        break;
    }
    if (!ok)
        return 0; // no matrices recorded: the coefficients stay
    // Within each pair the b coefficient comes before the r one; the first four serve the first
    // stage of cmEffect and the last four its second stage.
    bgph_s = m[0];
    rgph_s = m[1];
    bgmh_s = m[2];
    rgmh_s = m[3];
    bypg_s = m[4];
    rypg_s = m[5];
    bymg_s = m[6];
    rymg_s = m[7];
    return 0;
}

RyByDy CameraLutMakerVeyra::cmEffect(short ry, short by, int userFlagHueTurnBlock) const
{
    // R - G and B - G on the 8-bit scale.
    const double rg = ry * 0.0235833125 + by * 0.00303415625;
    const double bg = ry * 0.0079583125 + by * 0.01865915625;
    // Each difference is bent by a coefficient picked by its sign and added to the other one. With
    // rg 100, bg 40 and rgph_s -512, p is -50 + 40 = -10.
    const double p = (rg >= 0 ? rgph_s : rgmh_s) / 1024.0 * rg + bg;
    const double q = (bg >= 0 ? bgph_s : bgmh_s) / 1024.0 * bg + rg;
    // The sign of the mixed value picks the second coefficient, so p = -10 takes bymg_s; at 512
    // that gives Cb -5. Since p and q are zero where the choice flips, the result has no jump
    // there.
    double cb2 = (p >= 0 ? bypg_s : bymg_s) / 1024.0 * p;
    double cr2 = (q >= 0 ? rypg_s : rymg_s) / 1024.0 * q;
    // With the hue-turn flag at 0 the chroma is held to the signed 8-bit range; otherwise only the
    // 16-bit limit below applies.
    if (userFlagHueTurnBlock == 0)
    {
        cb2 = limit(cb2, -128.0, 127.0);
        cr2 = limit(cr2, -128.0, 127.0);
    }
    // The first member is Ry, which comes from Cr, and the second is By, from Cb; 64 restores the
    // scale of the input.
    return RyByDy{limitTrunc((cr2 * 1.401988 + cb2 * 0.000037) * 64.0),
                  limitTrunc((cb2 * 1.771978 + cr2 * 0.000135) * 64.0), 0};
}

RyByDy CameraLutMakerVeyra::memoryEffect(short ry, short by) const
{
    if (absDrawThrough != 0 || !absDrawCenter || !absDrawGain || !absSaturationDrawGain || !absDrawCbCrOffset)
        return RyByDy{ry, by, 0};
    // Ry and By become Cb and Cr on the 8-bit scale, the scale on which centre and offsets are
    // used after their division by 64.
    const double cb0 = ry * (-8.4375e-7) + by * 0.008817828125;
    const double cr0 = ry * 0.011144890625 + by * (-2.34375e-7);
    // Bit 0 is set for Cb below the centre and bit 1 for Cr below it. Cb below and Cr above give q
    // = 1, whose target sits in offsets 2 and 3.
    const int q = (cb0 < absDrawCenter[0] / 64.0 ? 1 : 0) + (cr0 < absDrawCenter[1] / 64.0 ? 2 : 0);
    const double tCb = absDrawCbCrOffset[2 * q] / 64.0;
    const double tCr = absDrawCbCrOffset[2 * q + 1] / 64.0;
    // Distance to the quadrant's target, stretched or shrunk by its saturation gain; a larger gain
    // narrows the area that is affected.
    const double x =
        absSaturationDrawGain[q] / 1024.0 * std::sqrt((cb0 - tCb) * (cb0 - tCb) + (cr0 - tCr) * (cr0 - tCr));
    const double g = absDrawGain[q] / 1024.0;
    const double zero = absDrawLevelZeroDistance / 1024.0;
    const double quarter = absDrawLevelQuarterRadius / 1024.0;
    const double half = absDrawLevelHalfRadius / 1024.0;
    double c;
    // The pull is linear between fixed points: zero at distance 0, quarter at 16, half at 32 and
    // nothing from 64 on. Distance 24 gives the mean of quarter and half. Neighbouring pieces meet
    // at the same value, so the strength has no steps.
    if (x < 16)
        c = ((16 - x) / 16 * (zero - quarter) + quarter) * g;
    else if (x < 32)
        c = ((32 - x) / 16 * (quarter - half) + half) * g;
    else if (x < 64)
        c = ((64 - x) / 32 * half) * g;
    else
        c = 0;
    // Strength is capped at 1, so a colour can reach its target but not pass it; a negative
    // strength has no effect.
    const double keep = c >= 0 ? 1 - std::min(c, 1.0) : 1;
    // With strength 0.25 a Cb of 40 and a target of 20 give 0.75 * 20 + 20 = 35.
    const double cb1 = keep * (cb0 - tCb) + tCb;
    const double cr1 = keep * (cr0 - tCr) + tCr;
    return RyByDy{limitTrunc((cb1 * 0.000037 + cr1 * 1.401988) * 64.0),
                  limitTrunc((cb1 * 1.771978 + cr1 * 0.000135) * 64.0), 0};
}

int CameraLutMakerVeyra::makeCameraLut(Lut2D* cameraLut, int userFlagHueTurnBlock)
{
    if (cameraLut == nullptr || cameraLut->lut2d == nullptr)
        return 0;
    // The nodes are read back below as input colours, so the table is reset first; otherwise a
    // second build would start from the results of the previous one.
    cameraLut->setThroughLut();
    // Done on each build, so changes to mode or materials take effect here.
    setCmParameters();
    for (int i = 0; i < cameraLut->rySize; ++i)
        for (int j = 0; j < cameraLut->bySize; ++j)
        {
            const RyByDy node = cameraLut->getGridPoint(i, j);
            // The memory step gets the corrected colour, not the node's own, so its quadrant and
            // distance depend on the matrix result.
            RyByDy v = cmEffect(node.ry, node.by, userFlagHueTurnBlock);
            if (absDrawThrough == 0)
                v = memoryEffect(v.ry, v.by);
            cameraLut->setGridPoint(i, j, RyByDy{v.ry, v.by, 0});
        }
    return 0;
}

bool CameraLutMakerVeyra::equal(CameraLutMakerVeyra const& obj) const
{
    // Only the sizes are compared, so makers with different materials or modes still count as
    // equal.
    return rySize == obj.rySize && bySize == obj.bySize;
}

} // namespace tavu_morvane
