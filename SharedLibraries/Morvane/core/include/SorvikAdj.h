#ifndef MORVANE_SORVIKADJ_H
#define MORVANE_SORVIKADJ_H

#include "AsicReg.h"
#include "MorvaneTypes.h"

#include <cstdint>

namespace tavu_morvane
{

// What the camera's image processor contributes to one colour mode: an initial and a working pair of
// register and gamma records (owned), the automatic gains, the colour-matrix blend ratios and deltas, and
// the preset white-balance gains. Gains are in 1/256. Copies never carry the identity fields (modelID,
// colorMode, colorSpace); allocation failure propagates as std::bad_alloc.
class SorvikAdj
{
public:
    AsicGam* gamma0;
    AsicReg* treg0;
    AsicGam* gamma;
    AsicReg* treg;
    model_id_t modelID;
    color_mode_t colorMode;
    color_space_t colorSpace;
    int32_t autoLevelBalance[4];
    int32_t autoWhiteBalanceGain[3];
    int32_t autoCMBlendRatio[4];
    int32_t CMBlendRatio[4];
    // Each element holds an 8-bit two's-complement code in its low byte.
    int32_t chromaDeferenceMatrixBase[8];
    int32_t chromaDeferenceMatrixDeltaA[8];
    int32_t chromaDeferenceMatrixDeltaD[8];
    int32_t chromaDeferenceMatrixDeltaF[8];
    int32_t chromaDeferenceMatrixDeltaSt[8];
    bool disableCS;
    int32_t rCloudy, gCloudy, bCloudy;
    int32_t rDaylight, gDaylight, bDaylight;
    int32_t rBulb, gBulb, bBulb;
    int32_t r8500, g8500, b8500;
    int32_t r6500, g6500, b6500;
    int32_t r6000, g6000, b6000;
    int32_t r5500, g5500, b5500;
    int32_t r4500, g4500, b4500;
    int32_t r3200, g3200, b3200;
    int32_t r2500, g2500, b2500;
    int32_t rFlash, gFlash, bFlash;
    int32_t rShade, gShade, bShade;
    int32_t rFlu, gFlu, bFlu;
    int32_t rFlu8, gFlu8, bFlu8;
    int32_t rFlu10, gFlu10, bFlu10;
    int32_t rFluA, gFluA, bFluA;
    bool isFakeAutoWhiteBalance;
    bool isCaptureWBAuto;

    SorvikAdj();
    SorvikAdj(AsicGam const* aGamma, AsicReg const* aReg, model_id_t aModelID, color_mode_t mode,
              color_space_t space);
    SorvikAdj(SorvikAdj const& obj);
    virtual ~SorvikAdj();

    // Leaves the identity fields Unknown. On allocation failure the record is left with defaults and
    // four null pointers.
    SorvikAdj& operator=(SorvikAdj const& obj);

    // dst must own no records: its pointers are replaced, not freed. On failure dst is unchanged.
    static void Copy(SorvikAdj const& src, SorvikAdj& dst);
    // Every field to its default and the four pointers to null; frees nothing.
    static void Clear(SorvikAdj& obj);

private:
    void FreeRecords();
};

} // namespace tavu_morvane

#endif
