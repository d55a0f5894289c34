#include "Correction.h"

#include "Parameter.h"
#include "Plane.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace venlow
{

namespace
{

// clang-format off
const int kCCuspSRGB[33] = {7737, 7248, 6783, 6306, 5782, 7158, 7534, 7786, 8036, 8305, 7970, 6621, 5482, 6406,
                            7396, 8469, 8200, 7682, 7190, 6685, 6132, 7655, 8584, 8897, 9186, 9494, 8937, 7063,
                            5611, 6346, 7130, 8001, 7737};
const int kYCusp[33] = {2653, 3513, 4330, 5168, 6102, 6567, 6189, 5846, 5507, 5145, 5608, 7472, 9111, 10676, 12291,
                        14100, 13666, 12806, 11989, 11151, 10217, 9752, 10130, 10473, 10812, 11174, 10711, 8847,
                        7208, 5643, 4028, 2219, 2653};
const int kLSSRGB[7] = {160, 160, 160, 160, 160, 192, 160};
const int kATangent[33] = {0, 2, 5, 7, 10, 12, 15, 17, 19, 22, 24, 26, 29, 31, 33, 35, 37, 39, 41, 43, 45, 47, 49,
                           50, 52, 54, 55, 57, 58, 59, 61, 62, 64};
const int kCCuspAdobe[33] = {7745, 7508, 7148, 6685, 6190, 7627, 7858, 8091, 8340, 8504, 7907, 6525, 5358, 6230,
                             7177, 8232, 8055, 7556, 7078, 6583, 6039, 7432, 7895, 8159, 8405, 8647, 8085, 6563,
                             5315, 6090, 6904, 7925, 7745};
const int kLSAdobe[7] = {160, 160, 160, 160, 160, 179, 160};
// clang-format on

constexpr int kOneYC = 16320;
constexpr int kChromaLimit = 8160;
constexpr int kCompFuncSize = 8;

template <size_t N>
void copyTable(int const (&src)[N], int* dst)
{
    std::memcpy(dst, src, sizeof(src));
}

// Interpolated entry of a table of `size` intervals over 0..dinMax, with 8-bit fractions (wwwMax 256).
// Formed in 64 bits: equal to the 32-bit form wherever that does not overflow. Negative inputs read the
// first entry; inputs at or past the end read the last one without touching the entry beyond it.
int referTable(int64_t din, int const* table, int size, int dinMax, int wwwMax)
{
    if (dinMax <= 0 || size <= 0)
        return table[0];
    din = std::max<int64_t>(din, 0);
    const int64_t real = (din << 11) / dinMax;
    const int64_t q = (real * (int64_t(size) << 8)) >> 11;
    const int64_t index = q >> 8;
    const int64_t www = q - (index << 8);
    if (index >= size)
        return table[size];
    return int(((wwwMax - www) * table[index] + www * table[index + 1]) >> 8);
}

int16_t store16(int64_t v)
{
    return int16_t(v);
}

} // namespace

void correction::F_Ref1DT_int(int Din_org, int const* dTable, int dTSize, int Din_Max, int& Ans, int wwwMax)
{
    Ans = referTable(Din_org, dTable, dTSize, Din_Max, wwwMax);
}

void correction::F_Ref1DT_int_Comp_MRCKX(int Din_org, int const* dTable, int dTSize, int Din_Max, int& Ans,
                                         int wwwMax)
{
    Ans = referTable(Din_org, dTable, dTSize, Din_Max, wwwMax);
}

void correction::F_RefCuspYC_int(int H, int k_noComp, int const* tYCuspT, int const* tCCuspT, int tCTSize,
                                 int& Ycp, int& Ccp, int H_Max, int wwwMax)
{
    // At H = H_Max the index is tCTSize with fraction 0: the last entry, its neighbour never read.
    Ycp = referTable(H, tYCuspT, tCTSize, H_Max, wwwMax);
    const int64_t chroma = referTable(H, tCCuspT, tCTSize, H_Max, wwwMax);
    Ccp = int((int64_t(k_noComp) * chroma) >> 7);
}

void correction::F_RefBlendFunc_int(int Din_org, int const* tMix, int MaxA, int MaxB, int MaxC, int /*MaxD*/,
                                    int MaxB_A, int MaxC_B, int MaxD_C, int& Ans, int wwwMax)
{
    constexpr int last = 28;
    int64_t offset, span, rate, base;
    if (Din_org <= MaxA)
        offset = 0, span = MaxA, rate = 16 << 8, base = 0;
    else if (Din_org <= MaxB)
        offset = MaxA, span = MaxB_A, rate = 4 << 8, base = 16;
    else if (Din_org <= MaxC)
        offset = MaxB, span = MaxC_B, rate = 4 << 8, base = 20;
    else
        offset = MaxC, span = MaxD_C, rate = 4 << 8, base = 24;
    if (span <= 0)
    {
        Ans = tMix[base];
        return;
    }
    const int64_t p = ((std::max<int64_t>(Din_org - offset, 0) << 11) / span) * rate;
    const int64_t index = p >> 19;
    const int64_t fraction = (p >> 11) - (index << 8);
    // At MaxD the index reaches the last entry with fraction 0: the entry past it is not read.
    const int64_t lo = std::min<int64_t>(base + index, last);
    const int64_t hi = std::min<int64_t>(base + index + 1, last);
    Ans = int(((wwwMax - fraction) * tMix[lo] + fraction * tMix[hi]) >> 8);
}

void correction::F_CalSpCH_int(int Cb, int Cr, int const* tAtan, int tATSize, int& C, int& H, int tanVMax,
                               int HueLimit0, int HueLimit1, int HueLimit2, int HueLimit3, int wwwMax)
{
    if (std::abs(Cb) >= std::abs(Cr))
    {
        C = std::abs(Cb);
        const int64_t ratio = Cb == 0 ? 0 : (int64_t(Cr) << 9) / Cb;
        const int a = referTable(ratio < 0 ? -ratio : ratio, tAtan, tATSize, tanVMax, wwwMax);
        const int s = ratio >= 0 ? a : -a;
        if (Cb < 0)
            H = s + HueLimit2;
        else if (Cr < 0)
            H = s + HueLimit0;
        else
            H = s;
    }
    else
    {
        C = std::abs(Cr);
        const int64_t ratio = (int64_t(Cb) << 9) / Cr;
        const int a = referTable(ratio < 0 ? -ratio : ratio, tAtan, tATSize, tanVMax, wwwMax);
        const int s = ratio >= 0 ? a : -a;
        H = Cr >= 0 ? HueLimit1 - s : HueLimit3 - s;
    }
}

void correction::F_YCComp_CBW_int_MRCKX(int& Y, int& Cb, int& Cr, int C, int Ycp, int Ccp, int k_Comp,
                                        int k_noComp, int const* tComp, int tCSize, int Max_tComp,
                                        int const* tMixU, int const* tMixL, int MaxA, int MaxB, int MaxC,
                                        int MaxD, int MaxB_A, int MaxC_B, int MaxD_C, int One_YC, int wwwMax,
                                        int wwwMaxBld)
{
    // 1. Below the cusp the problem is mirrored in Y.
    const bool upper = Y >= Ycp;
    const int64_t y1 = upper ? Y : One_YC - Y;
    const int64_t ycp1 = upper ? Ycp : One_YC - Ycp;
    int const* tMix = upper ? tMixU : tMixL;

    // 2. The boundary through the cusp at this luminance.
    const int64_t dY = One_YC - y1;
    const int64_t dYcp = One_YC - ycp1;
    if (dYcp <= 0 || ycp1 <= 0 || k_noComp == 0)
        return; // a cusp on the black or white point has no boundary to compress toward
    const int64_t ccU = (((dY << 9) / dYcp) * Ccp) >> 9;

    // 3.
    if (C <= ccU)
        return;

    // 4., 5. How far C lies beyond the boundary, 512 = at the widened one.
    const int64_t u2v = (int64_t(k_Comp) << 9) / k_noComp;
    const int64_t ccV = (ccU * u2v) >> 9;
    const int64_t d = (ccU == 0 || ccV == ccU) ? 0 : ((C - ccU) << 9) / (ccV - ccU);
    const int64_t cmp = referTable(d, tComp, tCSize, Max_tComp, wwwMax);

    // 6., 7. Widened cusp chroma and the grey level to move toward.
    const int64_t ccpV = (Ccp * (128 + ((cmp * (u2v - 512)) >> 9))) >> 7;
    const int64_t ccL = (((y1 << 9) / ycp1) * ccpV) >> 9;
    int64_t ybw;
    if (C > ccL)
        ybw = ycp1;
    else
    {
        const int64_t den = ccpV * y1 + dYcp * C;
        const int64_t q = den == 0 ? 0 : ((ccpV * y1) << 9) / den;
        ybw = (q * One_YC) >> 9;
    }

    // 8., 9.
    int useBW;
    F_RefBlendFunc_int(int((dY << 11) / dYcp), tMix, MaxA, MaxB, MaxC, MaxD, MaxB_A, MaxC_B, MaxD_C, useBW,
                       wwwMax);
    const int64_t yz = (y1 * (wwwMaxBld - useBW) + ybw * useBW) >> 7;

    // 10., 11.
    const int64_t alpha = ((ccpV * (One_YC - yz)) << 9) / (int64_t(C) * dYcp);
    Cb = int((alpha * Cb) >> 9);
    Cr = int((alpha * Cr) >> 9);
    Y = int(upper ? yz : One_YC - yz);
}

void correction::HDCM_CBW_MRCKX_Ostrel(int inY, int inCb, int inCr, int& outY, int& outCb, int& outCr,
                                       int tTCSRate, int const* CompFunc, int const* BlendFunc_bright,
                                       int const* BlendFunc_dark, int const* org_CCuspT, int const* tYCuspT,
                                       int const* tLST, int const* tAtan)
{
    int tCCuspT[33];
    for (int i = 0; i < 33; ++i)
        tCCuspT[i] = int((int64_t(tTCSRate) * org_CCuspT[i]) >> 7);

    int C, H;
    F_CalSpCH_int(inCb, inCr, tAtan, 32, C, H, 512, 512, 128, 256, 384, 256);
    int kComp;
    F_Ref1DT_int(H, tLST, 6, 512, kComp, 256);

    // Camera values: the last compression point must stay below 128 (else 1/0), and the cusp must keep
    // some chroma (else 1/0 further on).
    const int64_t comp7 = std::min(CompFunc[kCompFuncSize - 1], 127);
    const int64_t k = (comp7 << 9) / (128 - comp7);
    const int64_t noComp = 128 - ((k * (kComp - 128)) >> 9);
    const int kNoComp = int(std::max<int64_t>(noComp, 1));

    int ycp, ccp;
    F_RefCuspYC_int(H, kNoComp, tYCuspT, tCCuspT, 32, ycp, ccp, 512, 256);

    int y = inY, cb = inCb, cr = inCr;
    F_YCComp_CBW_int_MRCKX(y, cb, cr, C, ycp, ccp, kComp, kNoComp, CompFunc, 7, 512, BlendFunc_bright,
                           BlendFunc_dark, 256, 512, 1024, 2048, 256, 512, 1024, kOneYC, 256, 128);

    // Held to the chroma limit whether or not the point was compressed.
    const int m = std::max(std::abs(cb), std::abs(cr));
    if (m > kChromaLimit)
    {
        const int64_t s = (int64_t(kChromaLimit) * 128) / m;
        cb = int((cb * s) >> 7);
        cr = int((cr * s) >> 7);
    }
    outY = y;
    outCb = cb;
    outCr = cr;
}

namespace
{

unsigned short roundToLevel(double v)
{
    // trunc(v + 0.5) kept to 16 bits; far extrapolations stay defined.
    const double t = std::trunc(v + 0.5);
    if (!(t > -2147483648.0 && t < 2147483647.0))
        return 0;
    return (unsigned short)int(t);
}

} // namespace

void correction::F_InterLockingEV(int userEV, unsigned short startComp, unsigned short endComp,
                                  unsigned short startComp_m1EV, unsigned short endComp_m1EV,
                                  unsigned short startComp_m2EV, unsigned short endComp_m2EV,
                                  unsigned short& univStartComp, unsigned short& univEndComp)
{
    const double e = userEV / 300.0;
    if (e >= 0)
    {
        univStartComp = startComp;
        univEndComp = endComp;
    }
    else if (e >= -1)
    {
        univStartComp = roundToLevel(startComp * (e + 1) - startComp_m1EV * e);
        univEndComp = roundToLevel(endComp * (e + 1) - endComp_m1EV * e);
    }
    else
    {
        univStartComp = roundToLevel(startComp_m1EV * (e + 2) + startComp_m2EV * (-1 - e));
        univEndComp = roundToLevel(endComp_m1EV * (e + 2) + endComp_m2EV * (-1 - e));
    }
}

void correction::readCCuspTable_sRGB(int* table)
{
    copyTable(kCCuspSRGB, table);
}

void correction::readYCuspTable_sRGB(int* table)
{
    copyTable(kYCusp, table);
}

void correction::readLSTable_sRGB(int* table)
{
    copyTable(kLSSRGB, table);
}

void correction::readATangentTable_sRGB(int* table)
{
    copyTable(kATangent, table);
}

void correction::readCCuspTable_Adobe(int* table)
{
    copyTable(kCCuspAdobe, table);
}

void correction::readYCuspTable_Adobe(int* table)
{
    copyTable(kYCusp, table);
}

void correction::readLSTable_Adobe(int* table)
{
    copyTable(kLSAdobe, table);
}

void correction::readATangentTable_Adobe(int* table)
{
    copyTable(kATangent, table);
}

void correction::delete_CCDExtraColor_SSCS(bool const& /*cancel*/, int bx, int by, int ex, int ey,
                                           tavu_morvane::Plane* planeR, tavu_morvane::Plane* planeG,
                                           tavu_morvane::Plane* planeB, tavu_morvane::Parameter const* param)
{
    if (param == nullptr || planeR == nullptr || planeG == nullptr || planeB == nullptr)
        return;
    // Luminance weights per mosaic colour, 1/128.
    int64_t kR = 0, kG = 0, kB = 0;
    for (int i = 0; i < 4; ++i)
    {
        const int format = param->demoSensorFormat[i];
        (format == 0 ? kR : format == 1 ? kG : kB) += param->wdrYGain[i];
    }
    const int erase = param->hdcmEraseLevel;
    const int thR = param->hdcmThR, thG = param->hdcmThG, thB = param->hdcmThB;

    for (int y = by; y <= ey; ++y)
    {
        short* rowR = planeR->GetAddress(0, y);
        short* rowG = planeG->GetAddress(0, y);
        short* rowB = planeB->GetAddress(0, y);
        for (int x = bx; x <= ex; ++x)
        {
            const int64_t R = rowR[x], G = rowG[x], B = rowB[x];
            if (!(R > thR && G > thG && B > thB))
                continue;
            // An erase level at or below a threshold (camera data) neutralises fully instead of dividing by
            // 0.
            int64_t kg = erase > thG ? std::min<int64_t>(((G - thG) << 7) / (erase - thG), 128) : 128;
            const bool blueSmaller = B < R;
            const int64_t v = blueSmaller ? B : R;
            const int th = blueSmaller ? thB : thR;
            int64_t km;
            if (v > erase || erase <= th)
                km = 128;
            else
                km = ((v - th) << 7) / (erase - th);
            const int64_t krb = 128 - ((kg * km) >> 7);
            const int64_t f = (R - G) * krb;
            const int64_t e = (B - G) * krb;
            const int64_t yy = (((kR * R + kG * G + kB * B) << 7) - kR * f - kB * e) >> 14;
            rowG[x] = store16(yy);
            rowR[x] = store16((f + (yy << 7)) >> 7);
            rowB[x] = store16((e + (yy << 7)) >> 7);
        }
    }
}

} // namespace venlow
