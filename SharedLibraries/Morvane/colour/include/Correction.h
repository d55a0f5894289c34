#ifndef MORVANE_CORRECTION_H
#define MORVANE_CORRECTION_H

namespace tavu_morvane
{
class Parameter;
class Plane;
} // namespace tavu_morvane

namespace venlow
{

// Stateless integer colour-correction functions; the object itself is never needed. YC scale of the gamut
// functions: Y 0..16320 (255 x 64), signed Cb, Cr, chroma C = max(|Cb|, |Cr|), hue 512 per turn from +Cb
// toward +Cr.
class correction
{
public:
    correction() {}
    virtual ~correction() {}

    // Table of dTSize + 1 entries over inputs 0..Din_Max, held at its last entry beyond.
    static void F_Ref1DT_int(int Din_org, int const* dTable, int dTSize, int Din_Max, int& Ans, int wwwMax);
    static void F_Ref1DT_int_Comp_MRCKX(int Din_org, int const* dTable, int dTSize, int Din_Max, int& Ans,
                                        int wwwMax);
    static void F_RefCuspYC_int(int H, int k_noComp, int const* tYCuspT, int const* tCCuspT, int tCTSize,
                                int& Ycp, int& Ccp, int H_Max, int wwwMax);
    // 29 entries in four segments: 16 intervals up to MaxA, then 4 each up to MaxB, MaxC and MaxD.
    static void F_RefBlendFunc_int(int Din_org, int const* tMix, int MaxA, int MaxB, int MaxC, int MaxD,
                                   int MaxB_A, int MaxC_B, int MaxD_C, int& Ans, int wwwMax);
    static void F_CalSpCH_int(int Cb, int Cr, int const* tAtan, int tATSize, int& C, int& H, int tanVMax,
                              int HueLimit0, int HueLimit1, int HueLimit2, int HueLimit3, int wwwMax);
    static void F_YCComp_CBW_int_MRCKX(int& Y, int& Cb, int& Cr, int C, int Ycp, int Ccp, int k_Comp,
                                       int k_noComp, int const* tComp, int tCSize, int Max_tComp,
                                       int const* tMixU, int const* tMixL, int MaxA, int MaxB, int MaxC,
                                       int MaxD, int MaxB_A, int MaxC_B, int MaxD_C, int One_YC, int wwwMax,
                                       int wwwMaxBld);
    // Pulls one YC point inside the output gamut, then holds max(|Cb|, |Cr|) to 8160.
    static void HDCM_CBW_MRCKX_Ostrel(int inY, int inCb, int inCr, int& outY, int& outCb, int& outCr,
                                      int tTCSRate, int const* CompFunc, int const* BlendFunc_bright,
                                      int const* BlendFunc_dark, int const* org_CCuspT, int const* tYCuspT,
                                      int const* tLST, int const* tAtan);
    // userEV in 1/300 EV.
    static void F_InterLockingEV(int userEV, unsigned short startComp, unsigned short endComp,
                                 unsigned short startComp_m1EV, unsigned short endComp_m1EV,
                                 unsigned short startComp_m2EV, unsigned short endComp_m2EV,
                                 unsigned short& univStartComp, unsigned short& univEndComp);

    static void readCCuspTable_sRGB(int* table);
    static void readYCuspTable_sRGB(int* table);
    static void readLSTable_sRGB(int* table);
    static void readATangentTable_sRGB(int* table);
    static void readCCuspTable_Adobe(int* table);
    static void readYCuspTable_Adobe(int* table);
    static void readLSTable_Adobe(int* table);
    static void readATangentTable_Adobe(int* table);

    // In place over the tile: samples whose three components all lie above the camera's thresholds are
    // pulled toward a weighted grey. cancel is not read.
    static void delete_CCDExtraColor_SSCS(bool const& cancel, int bx, int by, int ex, int ey,
                                          tavu_morvane::Plane* planeR, tavu_morvane::Plane* planeG,
                                          tavu_morvane::Plane* planeB, tavu_morvane::Parameter const* param);
};

} // namespace venlow

#endif
