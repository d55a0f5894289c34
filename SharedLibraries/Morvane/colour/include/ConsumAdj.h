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
class Parameter;
class YcCompLut;
class YcLUT;

// Colour-stage adjuster: turns the camera record and the user's settings into the matrices, 1-D tables and
// look-up tables that the colour stage applies. Refer raises one flag per table a change invalidates,
// Prepare rebuilds the flagged ones. About 600 KB: always made on the heap.
class ConsumAdj
{
public:
    static constexpr int NEEDLESS_TO_USE = -1;
    static constexpr int NOT_UPDATED = 0;
    static constexpr int UPDATED = 1;
    static constexpr int THREED_LUTSIZE = 33;
    static constexpr double THREED_1DGAMMA = 1.5;

    ConsumAdj();
    virtual ~ConsumAdj();

    // Makes its own tables and makers, then takes obj's contents as operator= does; without memory for
    // them it stays empty (no tables).
    ConsumAdj(ConsumAdj const& obj);
    // Takes the last-seen settings, the user flags, the tables' contents and the makers' fields; the YC
    // tables stay this adjuster's own.
    ConsumAdj& operator=(ConsumAdj const& obj);
    bool operator==(ConsumAdj const& obj) const;
    bool operator!=(ConsumAdj const& obj) const;
    bool equal(ConsumAdj const& obj) const;

    // Builds the makers and tables; a failure is thrown as the error value and nothing is stored.
    error_t Init(BossAdj* adj);
    // Raises the flag of every table that the change from the last-seen settings invalidates.
    int Refer(Adjuster const& adj);
    // Rebuilds the tables whose flags are raised, in dependency order.
    int Prepare();
    int PrepareYc3DLut();

    int ReferColorMode(Adjuster const& adj);
    int ReferExposure(Adjuster const& adj);
    int ReferWhiteBalance(Adjuster const& adj);
    int ReferContrast(Adjuster const& adj);
    int ReferSaturation(Adjuster const& adj);
    int ReferBrightness(Adjuster const& adj);
    int ReferHue(Adjuster const& adj);
    int ReferHueTurnBlock(Adjuster const& adj);
    int ReferEffectMode(Adjuster const& adj);

    int PrepareAdjustExposure();
    int PrepareAjustWhiteBlance();
    int PrepareLinearMtx();
    int PrepareMainGamma1D();
    int PrepareYMtx();
    int PrepareYGamma1D();
    int PrepareYC3D();
    int PrepareStoWide();
    int PrepareAdobeToWide();
    int PrepareAdjustContrast1D();
    int PrepareBeginningLut3D();
    int PrepareCameraColor2D();
    int PrepareMain3DLUT();
    // Chroma-compression factor per Y from univhdcmStartComp, univhdcmEndComp and invUnivYGamma.
    int SetChromaConpression1D();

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

private:
    // The YC-compression table of yclut for sRGB or Adobe RGB output; null while yclut has none.
    Lut3D* YcTable(bool srgb) const;
    error_t BuildYcTables(Parameter const& camera);
};

} // namespace tavu_morvane

#endif
