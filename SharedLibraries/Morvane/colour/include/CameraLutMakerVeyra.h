/*
 * Builds a two-axis chroma table from settings kept in the object, one group for the matrix and
 * one for the memory-colour pull. Setters load the groups, setCmParameters works without arguments
 * from what is held, and the const effect methods each turn one ry/by pair into a RyByDy.
 */
#ifndef MORVANE_CAMERALUTMAKERVEYRA_H
#define MORVANE_CAMERALUTMAKERVEYRA_H

#include "Lut2D.h"
#include "MorvaneTypes.h"

namespace tavu_morvane
{

// Fills the camera 2-D table with a sign-dependent 2x2 chroma matrix chosen by white balance, then an
// optional memory-colour pull toward per-quadrant targets. Matrix entries are in 1/1024.
class CameraLutMakerVeyra
{
public:
    CameraLutMakerVeyra();
    virtual ~CameraLutMakerVeyra();

    int setSize(int newRySize, int newBySize);
    int SetWhiteBalanceMode(white_balance_t newUserWhiteBalanceMode);
    int SetCmMaterials(short* newAbsCaptureChromaDefMtx, short* newAbsChromaDefMtxBase,
                       short* newAbsChromaDefMtxDeltaA, short* newAbsChromaDefMtxDeltaD,
                       short* newAbsChromaDefMtxDeltaF, short* newAbsChromaDefMtxDeltaSt,
                       short* newAbsAutoChromaMtxBlendRatio, short* newAbsCaptureChromaMtxBlendRatio,
                       bool newIsAsShot);
    int SetMemoryColorMaterials(short newAbsDrawThrough, short* newAbsDrawCenter,
                                short newAbsDrawLevelHalfRadius, short newAbsDrawLevelQuarterRadius,
                                short newAbsDrawLevelZeroDistance, short* newAbsDrawGain,
                                short* newAbsSaturationDrawGain, short* newAbsDrawCbCrOffset);
    int setCmParameters();
    // The hue-turn flag comes with the call and has no field here, so equal() cannot see it: two
    // equal makers may still give different tables.
    RyByDy cmEffect(short ry, short by, int userFlagHueTurnBlock) const;
    RyByDy memoryEffect(short ry, short by) const;
    int makeCameraLut(Lut2D* cameraLut, int userFlagHueTurnBlock);

    bool equal(CameraLutMakerVeyra const& obj) const;
    // Both operators rest on equal(), so a new setting that shapes the table needs its comparison
    // added only there.
    bool operator==(CameraLutMakerVeyra const& obj) const { return equal(obj); }
    bool operator!=(CameraLutMakerVeyra const& obj) const { return !equal(obj); }

    int rySize;
    int bySize;
    white_balance_t absUserWhiteBalanceMode;
    // An implicit copy of the object copies the pointers, not the arrays, so both objects then
    // refer to the same entries.
    short* absCaptureChromaDefMtx;
    short* absChromaDefMtxBase;
    short* absChromaDefMtxDeltaA;
    short* absChromaDefMtxDeltaD;
    short* absChromaDefMtxDeltaF;
    short* absChromaDefMtxDeltaSt;
    short* absAutoChromaMtxBlendRatio;
    short* absCaptureChromaMtxBlendRatio;
    bool isAsShot;
    short absDrawThrough;
    short* absDrawCenter;
    short absDrawLevelHalfRadius;
    short absDrawLevelQuarterRadius;
    short absDrawLevelZeroDistance;
    short* absDrawGain;
    short* absSaturationDrawGain;
    short* absDrawCbCrOffset;
    // Four matrix entries for two signs make eight values; in 1/1024 steps, 1024 is 1.0 and -512
    // is -0.5.
    short bgph_s;
    short rgph_s;
    short bgmh_s;
    short rgmh_s;
    short bypg_s;
    short rypg_s;
    short bymg_s;
    short rymg_s;
};

} // namespace tavu_morvane

#endif
