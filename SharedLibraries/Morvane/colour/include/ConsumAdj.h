#ifndef MORVANE_CONSUMADJ_H
#define MORVANE_CONSUMADJ_H

#include "MorvaneTypes.h"

#include <cstdint>

namespace tavu_morvane
{

class Adjuster;
class BossAdj;
class CameraLutMakerBrenn;
class CameraLutMakerVeyra;
class CCompLut;
class ExpandGammaMaker;
class Lut2D;
class Lut3D;
class MainLutMaker;
class YcCompLut;
class YcLUT;

// Colour-stage adjuster: turns the camera record and the user's settings into the matrices, 1-D tables and
// look-up tables that the colour stage applies. Refer raises one flag per table a change invalidates,
// Prepare rebuilds the flagged ones. About 600 KB: always made on the heap.
class ConsumAdj
{
public:
    static const int NEEDLESS_TO_USE = -1;
    static const int NOT_UPDATED = 0;
    static const int UPDATED = 1;
    static const int THREED_LUTSIZE = 33;
    static constexpr double THREED_1DGAMMA = 1.5;

    ConsumAdj();
    virtual ~ConsumAdj();

    ConsumAdj(ConsumAdj const&) = delete;
    ConsumAdj& operator=(ConsumAdj const& obj);

    error_t Init(BossAdj* adj);
    int Refer(Adjuster const& adj);
    int Prepare();
    int PrepareYc3DLut();

    BossAdj* adjuster;
    YcLUT* yclut;
    color_mode lastUserSelectColorMode;
    int32_t lastUserExposure; // 1/300 EV
    white_balance lastUserWhiteBalanceMode;
    int32_t lastUserColorTemp;
    int32_t lastUserTempAdjust;
    int32_t lastUserColorRendering;
    int32_t lastUserGrayPointX0;
    int32_t lastUserGrayPointY0;
    int32_t lastUserGrayPointX1;
    int32_t lastUserGrayPointY1;
    int32_t lastUserSaturation;
    int32_t lastUserContrast;
    int32_t lastUserHue;
    int32_t lastUserEffectMode;
    int32_t lastUserFlagHueTurnBlock;
    int32_t lastUserTREMode;
    int32_t lastUserTREShadow;
    int32_t lastUserTREHilite;
    int32_t lastUserTREShadowDetail;
    int32_t flagUserExposure;
    int32_t flagUserWhiteBalance;
    int32_t flagUserLinearMatrix;
    int32_t flagUserYMatrix;
    int32_t flagUserYC3D;
    int32_t flagUserSWide;
    int32_t flagUserAdobeWide;
    int32_t flagUserCamera2D;
    int32_t flagUserMainGamma;
    int32_t flagUserYGamma;
    int32_t flagUserContrast;
    int32_t flagUserFlagHueTurnBlock;
    int32_t flagUserSaturation;
    int32_t flagUserBrightness;
    int32_t flagUserHue;
    int32_t flagUserPicturemood3D;
    int32_t flagUserEffectMode;
    int32_t flagUserBeginnig3D;
    int32_t flagMain3D;
    Lut3D* absPicturemood3D;
    int16_t absFinalContrast[2049];
    int16_t absYLowestContrast[512];
    int16_t absYHighestContrast[512];
    int16_t absChromaDefMtx[8];
    int16_t absYCbCrMtx[9];    // 1/1024
    int16_t univLinearMtx[12]; // 3 x 3 in 1/1024, row-major, then the three optional entries
    int16_t univColorConvert[9];
    int16_t univAdjustExposure;        // 64 = x1
    int16_t univAdjustWhiteBalance[3]; // 1024 = x1
    int16_t univMainGamma1D[65536];    // entry v + 32768 for sample v
    int16_t univYMtx[3];               // 1/8192
    int16_t univYGamma1D[65536];       // entry v + 32768 for sample v
    int16_t univChromaConpression1D[16384];
    Lut3D* univBeggining3D;
    Lut3D* univPicturemood3D;
    Lut2D* univCamera2D;
    Lut3D* univYC3D; // points into yclut; not owned
    Lut3D* univMain3DLUT;
    int16_t univStoWide[9];
    int16_t univAdobeToWide[9];
    int16_t univAdjustContrast1D[65536];
    uint16_t univhdcmStartComp;
    uint16_t univhdcmEndComp;
    int16_t invUnivLmAeWb[9];
    int16_t invUnivMainGamma[65536]; // entry v + 32768
    int16_t invUnivYGamma[16384];
    CCompLut* ccompLut;
    CameraLutMakerVeyra* cameraLutMakerVeyra;
    CameraLutMakerBrenn* cameraLutMakerBrenn;
    YcCompLut* ycCompLut;
    MainLutMaker* mainLutMaker;
    ExpandGammaMaker* expandGammaMaker;
};

} // namespace tavu_morvane

#endif
