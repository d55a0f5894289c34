/*
 * Prepares the data of the chroma-compression stage and fills its 3-D table. Separate steps invert
 * the tone curves, carry the chroma-suppression thresholds through them, pick the colour matrix
 * for the white balance and invert the combined linear matrix; makeCCompLut then computes each
 * node from its grid position. Arrays passed in are kept as bare pointers, so they must outlive
 * this object or be replaced. Both inverse curves have to be created before
 * SetChromaSuppressInformation, and the colour matrix has to be set before makeCCompLut when
 * chipID is above 256.
 */
#include "CCompLut.h"

#include "LutGrid.h"
#include "Parameter.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace tavu_morvane
{

namespace
{

short limitTrunc(double v)
{
    // NaN fails both comparisons below and would reach the cast, whose result is then undefined.
    if (std::isnan(v))
        return 0;
    if (v >= 32767.0)
        return 32767;
    if (v <= -32768.0)
        return -32768;
    return short(v);
}

// Truncation to the low 16 bits of the integer part, defined for any double.
short wrapTrunc(double v)
{
    // A double outside the int range cannot be cast to int with a defined result, so such values
    // become 0.
    if (std::isnan(v) || v >= 2147483647.0 || v <= -2147483648.0)
        return 0;
    // The narrowing keeps the low 16 bits: 40000.0 becomes -25536.
    return short(int(v));
}

} // namespace

// The defaults are neutral where that is possible: exposure 64 stands for 1.0. The matrix
// coefficients start at zero, so ColorMatrixBrenn returns zeros until a matrix has been set.
CCompLut::CCompLut()
    : sourceAdj(nullptr), cacheMgr(nullptr), userFlagHueTurnBlock(1), univAdjustExposure(64),
      univYMtx(nullptr), invUnivLmAeWb(nullptr), invUnivMainGamma(nullptr), invUnivYGamma(nullptr),
      chromaCompression1D(nullptr), univYHighChromaSuppressThreshold(0), univYLowChromaSuppressThreshold(0),
      univMainGamma(nullptr), univYGamma(nullptr), inverseG(0), chipID(ChipUnknown),
      lastUserWhiteBalanceMode(WhiteBalanceUnknown), absYCbCrMtx(nullptr), a00(0), a01(0), a02(0), a10(0),
      a11(0), a12(0), a20(0), a21(0), a22(0)
{
}

// Frees nothing, since the pointers belong to the callers.
CCompLut::~CCompLut()
{
}

int CCompLut::setSourceAdj(Parameter* newSourceAdj)
{
    // With a source set, its thresholds take precedence over the arguments of
    // SetChromaSuppressInformation; without one, SetColorMatrixInformation computes no matrix.
    sourceAdj = newSourceAdj;
    return 0;
}

int CCompLut::setManager(Manager* newManager)
{
    cacheMgr = newManager;
    return 0;
}

int CCompLut::SetUserFlagHueTurnBlock(int newUserFlagHueTurnBlock)
{
    userFlagHueTurnBlock = newUserFlagHueTurnBlock;
    return 0;
}

int CCompLut::setChromaCompression1D(short* newChromaCompressioon1D)
{
    // equal reads 16384 entries from this pointer, so the curve must be at least that long.
    chromaCompression1D = newChromaCompressioon1D;
    return 0;
}

int CCompLut::setUnivYMtx(short* newUnivYMtx)
{
    // The inverse is worked out only here, so a later change inside the array needs another call.
    // A weight of 4096, which is 0.5, gives 2.0 or 16384.
    univYMtx = newUnivYMtx;
    // 1 / green weight in 1/8192; a zero weight (the camera default) has no inverse.
    if (newUnivYMtx == nullptr || newUnivYMtx[1] == 0)
        inverseG = 0;
    else
        inverseG = wrapTrunc((1.0 / (newUnivYMtx[1] * 0.0001220703125)) * 8192.0);
    return 0;
}

int CCompLut::setUnivAdjustExposure(short newUnivAdjustExposure)
{
    // Values below 1.0 are raised to 64. The methods that take an exposure argument use that
    // argument and not this field.
    univAdjustExposure = newUnivAdjustExposure < 64 ? short(64) : newUnivAdjustExposure;
    return 0;
}

// Inverts the curve with one walk: i only moves forward while j rises, so the curve must not fall.
// The result is the last index before the curve reaches j. With curve values 0, 10, 20 an input of
// 10 gives 0 and an input of 11 gives 1.
int CCompLut::createInvUnivMainGamma(short* univMainGamma1D, short* newInvUnivMainGamma)
{
    univMainGamma = univMainGamma1D;
    invUnivMainGamma = newInvUnivMainGamma;
    short const* table = univMainGamma1D + 32768;
    int i = 0;
    for (int j = 0; j <= 32767; ++j)
    {
        // The limit on i keeps table[i + 1] within the 65536 entries when the curve ends below j.
        while (i < 32767 && table[i + 1] < j)
            ++i;
        // The negative half mirrors the positive one around index 32768. Index 0 is not written,
        // because j stops at 32767.
        newInvUnivMainGamma[32768 + j] = short(i);
        newInvUnivMainGamma[32768 - j] = short(-i);
    }
    return 0;
}

int CCompLut::createInvUnivYGamma(short* univYGamma1D, short* newInvUnivYGamma)
{
    univYGamma = univYGamma1D;
    invUnivYGamma = newInvUnivYGamma;
    short const* table = univYGamma1D + 32768;
    int i = 0;
    // Only 0 to 16383 is inverted, and the result is indexed by j without the 32768 offset that
    // the main inverse uses.
    for (int j = 0; j <= 16383; ++j)
    {
        while (i < 32767 && table[i + 1] < j)
            ++i;
        newInvUnivYGamma[j] = short(i);
    }
    return 0;
}

int CCompLut::SetChromaSuppressInformation(short /*newAbsYHighChromaSuppressGain*/,
                                           short newAbsYHighChromaSuppressThreshold,
                                           short /*newAbsYLowChromaSuppressGain*/,
                                           short newAbsYLowChromaSuppressThreshold,
                                           short newUnivAdjustExposure)
{
    // Needs both create calls to have run; otherwise the thresholds keep their earlier values.
    if (!invUnivMainGamma || !invUnivYGamma || !univMainGamma || !univYGamma)
        return 0;
    const int high =
        sourceAdj ? sourceAdj->absYHighChromaSuppressThreshold : newAbsYHighChromaSuppressThreshold;
    const int low = sourceAdj ? sourceAdj->absYLowChromaSuppressThreshold : newAbsYLowChromaSuppressThreshold;
    // Camera thresholds are not checked by the camera: keep the index inside the inverse Y table.
    const int t = high < 0 ? 0 : (high > 16383 ? 16383 : high);
    // Undoes the Y curve and then the main curve, so that exposure can be applied to the value in
    // front of both.
    const int v = invUnivMainGamma[invUnivYGamma[t] + 32768];
    // Exposure counts in 1/64: a value of 1000 with exposure 128 becomes 2000.
    int w = (v * int(newUnivAdjustExposure)) >> 6;
    // The value indexes a table of 65536 entries after the offset, so it has to stay within 16
    // bits.
    w = w > 32767 ? 32767 : (w < -32768 ? -32768 : w);
    // The curves are applied again in forward order. The low threshold then keeps its ratio to the
    // high one: 8000 and 2000 with a new high of 10000 give 2500.
    univYHighChromaSuppressThreshold = univYGamma[univMainGamma[w + 32768] + 32768];
    // A high threshold of 0 (the camera default) gives no low threshold instead of a division by zero.
    univYLowChromaSuppressThreshold =
        high == 0 ? short(0) : short(univYHighChromaSuppressThreshold * low / high);
    return 0;
}

int CCompLut::SetColorMatrixInformation(chip_id_t newChipID, white_balance_t newLastUserWhiteBalanceMode,
                                        short* newAbsYCbCrMtx)
{
    chipID = newChipID;
    lastUserWhiteBalanceMode = newLastUserWhiteBalanceMode;
    absYCbCrMtx = newAbsYCbCrMtx;
    // The mode, chip and pointer are recorded even so, but the coefficients stay as they were.
    if (sourceAdj == nullptr || newAbsYCbCrMtx == nullptr)
        return 0;
    Parameter const& p = *sourceAdj;
    short* m = newAbsYCbCrMtx;
    for (int i = 0; i < 9; ++i)
    {
        int v;
        switch (newLastUserWhiteBalanceMode)
        {
        case WhiteBalanceAsShot:
            v = p.absCaptureYCbCrMtx[i];
            break;
        case WhiteBalanceFlu:
        case WhiteBalanceFluH:
        case WhiteBalanceFluM:
        case WhiteBalanceFluL:
            v = p.absYCbCrMtxBase[i] + p.absYCbCrMtxDeltaF[i];
            break;
        case WhiteBalanceBulb:
            v = p.absYCbCrMtxBase[i] + p.absYCbCrMtxDeltaA[i];
            break;
        case WhiteBalanceFlash:
            v = p.absYCbCrMtxBase[i] + p.absYCbCrMtxDeltaSt[i];
            break;
        case WhiteBalanceAuto:
        {
            // The ratios count in 1/1024. With 512 for A and 512 for F, deltas of 100 and 60 add
            // (51200 + 30720) >> 10 = 80.
            short const* r = p.absAutoYCbCrMtxBlendRatio;
            v = p.absYCbCrMtxBase[i] + ((r[0] * p.absYCbCrMtxDeltaA[i] + r[1] * p.absYCbCrMtxDeltaD[i] +
                                         r[2] * p.absYCbCrMtxDeltaF[i] + r[3] * p.absYCbCrMtxDeltaSt[i]) >>
                                        10);
            break;
        }
        // Modes without a case of their own, the unknown one included, take delta D.
        default:
            v = p.absYCbCrMtxBase[i] + p.absYCbCrMtxDeltaD[i];
            break;
        }
        m[i] = short(v);
    }
    // 1024 stands for 1.0. The rows yield Y, Cb and Cr in that order, as ColorMatrixBrenn uses
    // them.
    a00 = m[0] / 1024.0;
    a01 = m[1] / 1024.0;
    a02 = m[2] / 1024.0;
    a10 = m[3] / 1024.0;
    a11 = m[4] / 1024.0;
    a12 = m[5] / 1024.0;
    a20 = m[6] / 1024.0;
    a21 = m[7] / 1024.0;
    a22 = m[8] / 1024.0;
    return 0;
}

int CCompLut::readyLmAeWb(short* univLinearMtx, short univAdjustExposure1, short* univAdjustWhiteBalance,
                          short* newInvUnivLmAeWb)
{
    short m[9];
    for (int c = 0; c < 3; ++c)
    {
        // Column c is scaled by its own gain (1024 = 1.0) and by the exposure (64 = 1.0): gain
        // 2048 and exposure 96 give 3072, which turns an entry of 1024 into 3072.
        const int64_t s = (univAdjustWhiteBalance[c] * univAdjustExposure1) >> 6;
        for (int r = 0; r < 3; ++r)
            m[3 * r + c] = short((univLinearMtx[3 * r + c] * s) >> 10); // 64 bits: extreme gains overflow 32
    }
    inverseMatrix(m, newInvUnivLmAeWb);
    invUnivLmAeWb = newInvUnivLmAeWb;
    return 0;
}

// Adjugate over determinant in 1/1024 units. A diagonal of 2048 gives k = 8192 and 2048 * 2048 /
// 8192 = 512, which is 0.5. The entries are copied first, so source and result may be the same
// array.
int CCompLut::inverseMatrix(short const* matrix, short* inversed)
{
    // Products of 16-bit entries fit 32 bits, their sums and the determinant not always: 64 bits, with
    // the same results wherever 32 bits would have held them.
    const int64_t m00 = matrix[0], m01 = matrix[1], m02 = matrix[2];
    const int64_t m10 = matrix[3], m11 = matrix[4], m12 = matrix[5];
    const int64_t m20 = matrix[6], m21 = matrix[7], m22 = matrix[8];
    const int64_t det = m00 * (((m11 * m22) >> 10) - ((m12 * m21) >> 10)) +
                        m20 * (((m01 * m12) >> 10) - ((m02 * m11) >> 10)) +
                        m10 * (((m02 * m21) >> 10) - ((m01 * m22) >> 10));
    const int64_t k = det >> 10;
    // A zero divisor yields the identity matrix; i % 4 picks the diagonal entries 0, 4 and 8.
    if (k == 0)
    {
        for (int i = 0; i < 9; ++i)
            inversed[i] = short(i % 4 == 0 ? 1024 : 0);
        return 0;
    }
    inversed[0] = short((m11 * m22 - m12 * m21) / k);
    inversed[1] = short((m02 * m21 - m01 * m22) / k);
    inversed[2] = short((m01 * m12 - m02 * m11) / k);
    inversed[3] = short((m12 * m20 - m10 * m22) / k);
    inversed[4] = short((m00 * m22 - m02 * m20) / k);
    inversed[5] = short((m02 * m10 - m00 * m12) / k);
    inversed[6] = short((m10 * m21 - m11 * m20) / k);
    inversed[7] = short((m01 * m20 - m00 * m21) / k);
    inversed[8] = short((m00 * m11 - m01 * m10) / k);
    return 0;
}

YRyBy CCompLut::ColorMatrixBrenn(YRyBy colour) const
{
    // 64 steps make one 8-bit level. R and B follow by adding Y to the differences, and G from
    // solving the luminance sum, 1.7035 being about 1 / 0.587.
    const double yd = colour.y / 64.0;
    const double r = colour.ry / 64.0 + yd;
    const double b = colour.by / 64.0 + yd;
    const double g = (r * -0.299 + yd + b * -0.11399) * 1.703519471227556;
    const double cb = r * a10 + g * a11 + b * a12;
    const double cr = r * a20 + g * a21 + b * a22;
    // Cr and Cb are scaled back to R-Y and B-Y. The result wraps on overflow, unlike the limited
    // values in makeCCompLut.
    return YRyBy{wrapTrunc((r * a00 + g * a01 + b * a02) * 64.0),
                 wrapTrunc((cb * 0.000037 + cr * 1.401988) * 64.0),
                 wrapTrunc((cb * 1.771978 + cr * 0.000135) * 64.0)};
}

int CCompLut::makeCCompLut(Lut3D* ccompLut)
{
    // The compression curve is required only when the hue-turn flag selects it below. A refusal
    // leaves the table untouched.
    if (ccompLut == nullptr || ccompLut->lut3d == nullptr || ccompLut->invRyByLut1d == nullptr ||
        (userFlagHueTurnBlock != 0 && chromaCompression1D == nullptr))
        return -1;
    Lut3D& t = *ccompLut;
    const int ny = t.GetYGridSize(), nry = t.GetRyGridSize(), nby = t.GetByGridSize();
    for (int yi = 0; yi < ny; ++yi)
        for (int ri = 0; ri < nry; ++ri)
            for (int bi = 0; bi < nby; ++bi)
            {
                const short y = LutNodeY(yi, ny);
                // The grid is even in the companded domain, so the node position goes through the
                // inverse curve to get a linear difference; 32768 shifts the signed value to an
                // index.
                const int ryL = t.invRyByLut1d[LutNodeRyBy(ri, nry) + 32768];
                const int byL = t.invRyByLut1d[LutNodeRyBy(bi, nby) + 32768];
                YRyBy v;
                v.y = y;
                if (userFlagHueTurnBlock != 0)
                {
                    // The factor depends on the node's Y and counts in 1/1024: 512 halves both
                    // differences, so hue is kept.
                    const int r = chromaCompression1D[y];
                    v.ry = short((ryL * r) >> 10);
                    v.by = short((byL * r) >> 10);
                }
                else
                {
                    // Goes to R-G and B-G and back, so the colour stays as it is apart from
                    // truncation: ryL 6400 with byL 0 gives 150.93 and 50.93, then 6400 and 0
                    // again.
                    const double m = ryL * 0.0235833125 + byL * 0.00303415625;
                    const double h = ryL * 0.0079583125 + byL * 0.01865915625;
                    v.ry = limitTrunc((m * 0.701012 + h * -0.113991) * 64.0);
                    v.by = limitTrunc((m * -0.298988 + h * 0.886009) * 64.0);
                }
                // This step can change the node's Y too, as the matrix mixes all three channels.
                if (chipID > 256)
                    v = ColorMatrixBrenn(v);
                t.setGridPoint(yi, ri, bi, v);
            }
    return t.prepareFast2();
}

bool CCompLut::equal(CCompLut const& obj) const
{
    // Only the contents of the compression curve are compared; matrix, chip and flag play no part.
    // A missing curve equals only another missing one.
    if (chromaCompression1D == nullptr || obj.chromaCompression1D == nullptr)
        return chromaCompression1D == obj.chromaCompression1D;
    return std::memcmp(chromaCompression1D, obj.chromaCompression1D, 16384 * sizeof(short)) == 0;
}

} // namespace tavu_morvane
