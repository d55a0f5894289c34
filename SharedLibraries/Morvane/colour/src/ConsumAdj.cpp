/*
 * Turns user settings and camera data into the matrices, curves and lookup tables of the colour
 * stage, rebuilding those that a change touches. Init has to succeed first, as it allocates the
 * tables and their makers. Refer compares new settings with the stored ones, raises flags and
 * stores the settings; Prepare then rebuilds what is flagged, from the stored settings and the
 * data behind adjuster. Many flags are cleared by the next Refer, so Prepare belongs after each
 * Refer, or changes are lost. The contents of the YC tables are built apart, through
 * PrepareYc3DLut.
 */
#include "ConsumAdj.h"

#include "Adjuster.h"
#include "BossAdj.h"
#include "CCompLut.h"
#include "CameraLutMakerBrenn.h"
#include "CameraLutMakerVeyra.h"
#include "Correction.h"
#include "DemoAdj.h"
#include "ExpandGammaMaker.h"
#include "Lut2D.h"
#include "Lut3D.h"
#include "MainLutMaker.h"
#include "Parameter.h"
#include "WhiteBalanceFactory.h"
#include "YcCompLut.h"
#include "YcLUT.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace tavu_morvane
{

namespace
{

// Tone curves of the lowest and highest contrast, 80 points each.
const uint16_t kLowestContrast[80] = {
    96,   135,  166,  192,  214,  235,  253,  271,  288,  303,  317,  331,  345,  358,  371,  383,
    395,  406,  418,  429,  439,  450,  460,  470,  479,  489,  498,  507,  516,  525,  534,  542,
    551,  559,  566,  571,  576,  579,  582,  586,  591,  597,  605,  614,  623,  634,  646,  660,
    674,  690,  706,  724,  743,  763,  785,  807,  831,  856,  882,  909,  937,  966,  993,  1017,
    1038, 1056, 1072, 1088, 1104, 1120, 1136, 1152, 1168, 1184, 1200, 1216, 1232, 1248, 1264, 1280};
// Both curves end at 1280, which BuildContrastTable turns into 16 x 1280 = 20480. That equals 64 x
// 320, the first entry of the linear part, so the join has no step. A changed last point would
// break this.
const uint16_t kHighestContrast[80] = {
    0,    1,    3,    7,    11,   15,   21,   28,   35,   45,   54,   64,   75,   87,   100,  113,
    128,  143,  160,  177,  195,  214,  234,  255,  276,  299,  322,  346,  372,  398,  425,  452,
    480,  511,  551,  593,  635,  675,  713,  736,  760,  779,  796,  812,  827,  841,  854,  867,
    879,  890,  901,  912,  923,  933,  943,  952,  961,  971,  980,  988,  998,  1006, 1016, 1027,
    1041, 1056, 1072, 1088, 1104, 1120, 1136, 1152, 1168, 1184, 1200, 1216, 1232, 1248, 1264, 1280};

// 80 points, four entries each, in steps of a quarter of the difference; linear 64 x index above.
void BuildContrastTable(uint16_t const* points, int16_t* table)
{
    // Group i runs from the point before it up to points[i], with 0 before the first. For the
    // lowest curve, points[0] = 96 gives d = 384 and the entries 0, 384, 768 and 1152; the next
    // group starts at 16 x 96 = 1536.
    for (int i = 0; i < 80; ++i)
    {
        const int previous = i == 0 ? 0 : points[i - 1];
        const int16_t d = int16_t((points[i] - previous) * 4);
        for (int m = 0; m < 4; ++m)
            table[4 * i + m] = int16_t(16 * previous + m * d);
    }
    // The largest value is 64 x 511 = 32704, which still fits int16_t.
    for (int i = 320; i < 512; ++i)
        table[i] = int16_t(64 * i);
}

// Keeps the low 16 bits and so wraps instead of saturating: 32768 becomes -32768 and 65536 becomes
// 0.
short Low16(int64_t v)
{
    return short(int16_t(uint16_t(uint64_t(v))));
}

// Prepare tests flags with == UPDATED, so the OR takes effect only on a flag that holds no bits
// outside UPDATED.
void Raise(int32_t& flag)
{
    flag |= ConsumAdj::UPDATED;
}

// Takes ownership of made and frees the old object, which may be null. Passing the pointer that
// the field already holds would leave it dangling.
template <class T>
void Replace(T*& field, T* made)
{
    delete field;
    field = made;
}

} // namespace

// The terminator as the last colour mode: no settings carry it, so the first Refer rebuilds everything.
ConsumAdj::ConsumAdj()
    : adjuster(nullptr), yclut(nullptr), lastUserSelectColorMode(ColorModeNum), lastUserExposure(0),
      lastUserWhiteBalanceMode(WhiteBalanceUnknown), lastUserColorTemp(0), lastUserTempAdjust(0),
      lastUserColorRendering(0), lastUserGrayPointX0(0), lastUserGrayPointY0(0), lastUserGrayPointX1(0),
      lastUserGrayPointY1(0), lastUserSaturation(0), lastUserContrast(0), lastUserHue(0),
      lastUserEffectMode(0), lastUserFlagHueTurnBlock(0), lastUserTREMode(0), lastUserTREShadow(0),
      lastUserTREHilite(0), lastUserTREShadowDetail(0), flagUserExposure(NEEDLESS_TO_USE),
      flagUserWhiteBalance(NEEDLESS_TO_USE), flagUserLinearMatrix(NEEDLESS_TO_USE),
      flagUserYMatrix(NEEDLESS_TO_USE), flagUserYC3D(NEEDLESS_TO_USE), flagUserSWide(NEEDLESS_TO_USE),
      flagUserAdobeWide(NEEDLESS_TO_USE), flagUserCamera2D(NEEDLESS_TO_USE),
      flagUserMainGamma(NEEDLESS_TO_USE), flagUserYGamma(NEEDLESS_TO_USE), flagUserContrast(NEEDLESS_TO_USE),
      flagUserFlagHueTurnBlock(NEEDLESS_TO_USE), flagUserSaturation(NEEDLESS_TO_USE),
      flagUserBrightness(NEEDLESS_TO_USE), flagUserHue(NEEDLESS_TO_USE),
      flagUserPicturemood3D(NEEDLESS_TO_USE), flagUserEffectMode(NEEDLESS_TO_USE),
      flagUserBeginnig3D(NEEDLESS_TO_USE), flagMain3D(NEEDLESS_TO_USE),
      absPicturemood3D(nullptr), absFinalContrast{}, absYLowestContrast{}, absYHighestContrast{},
      absChromaDefMtx{}, absYCbCrMtx{}, univLinearMtx{}, univColorConvert{},
      univAdjustExposure(64), univAdjustWhiteBalance{1024, 1024, 1024}, univMainGamma1D{}, univYMtx{},
      univYGamma1D{}, univChromaConpression1D{}, univBeggining3D(nullptr), univPicturemood3D(nullptr),
      univCamera2D(nullptr), univYC3D(nullptr),
      univMain3DLUT(nullptr), univStoWide{}, univAdobeToWide{}, univAdjustContrast1D{}, univhdcmStartComp(0),
      univhdcmEndComp(0), invUnivLmAeWb{}, invUnivMainGamma{}, invUnivYGamma{}, ccompLut(nullptr),
      cameraLutMakerVeyra(nullptr), cameraLutMakerBrenn(nullptr), ycCompLut(nullptr), mainLutMaker(nullptr),
      expandGammaMaker(nullptr)
{
}

// The default constructor runs first, so the members are valid whatever happens next. If Init
// fails, the error is swallowed and the copy stays in its default state with null tables, which
// the Prepare methods skip. After success the tables are the copy's own, only adjuster is shared,
// and the last colour mode is still ColorModeNum, so the first Refer flags a rebuild.
ConsumAdj::ConsumAdj(ConsumAdj const& obj) : ConsumAdj()
{
    try
    {
        if (Init(obj.adjuster) != ErrorNone)
            return;
    }
    catch (...)
    {
        return;
    }
    *this = obj;
}

// Frees what Init allocated. adjuster is borrowed and left alone.
ConsumAdj::~ConsumAdj()
{
    Replace(absPicturemood3D, static_cast<Lut3D*>(nullptr));
    Replace(univBeggining3D, static_cast<Lut3D*>(nullptr));
    Replace(univPicturemood3D, static_cast<Lut3D*>(nullptr));
    Replace(univCamera2D, static_cast<Lut2D*>(nullptr));
    Replace(univMain3DLUT, static_cast<Lut3D*>(nullptr));
    Replace(yclut, static_cast<YcLUT*>(nullptr));
    Replace(ccompLut, static_cast<CCompLut*>(nullptr));
    Replace(cameraLutMakerVeyra, static_cast<CameraLutMakerVeyra*>(nullptr));
    Replace(cameraLutMakerBrenn, static_cast<CameraLutMakerBrenn*>(nullptr));
    Replace(ycCompLut, static_cast<YcCompLut*>(nullptr));
    Replace(mainLutMaker, static_cast<MainLutMaker*>(nullptr));
    Replace(expandGammaMaker, static_cast<ExpandGammaMaker*>(nullptr));
    // Points into yclut, which is already deleted, so it must not be deleted itself.
    univYC3D = nullptr;
}

// Builds everything in locals and moves it into the members only when nothing can fail any more,
// so a failed Init leaves the object as it was. Failures come out as a thrown error code, not as a
// return value; the only value returned is ErrorNone. It can be called again, since Replace frees
// the earlier objects.
error_t ConsumAdj::Init(BossAdj* adj)
{
    std::unique_ptr<CCompLut> newCComp;
    std::unique_ptr<CameraLutMakerVeyra> newVeyra;
    std::unique_ptr<CameraLutMakerBrenn> newBrenn;
    std::unique_ptr<YcCompLut> newYcComp;
    std::unique_ptr<YcLUT> newYcLut;
    std::unique_ptr<MainLutMaker> newMainMaker;
    std::unique_ptr<ExpandGammaMaker> newGammaMaker;
    std::unique_ptr<Lut3D> newAbsMood, newBeginning, newMood, newMain;
    std::unique_ptr<Lut2D> newCamera;
    try
    {
        newCComp = std::make_unique<CCompLut>();
        newVeyra = std::make_unique<CameraLutMakerVeyra>();
        newBrenn = std::make_unique<CameraLutMakerBrenn>();
        newYcComp = std::make_unique<YcCompLut>();
        newMainMaker = std::make_unique<MainLutMaker>(adj);
        newGammaMaker = std::make_unique<ExpandGammaMaker>();
        newAbsMood = std::make_unique<Lut3D>("abstract creative 3D-LUT", 's', 's');
        newBeginning = std::make_unique<Lut3D>("beggining 3D-LUT", 's', 's');
        newMood = std::make_unique<Lut3D>("creative 3D-LUT", 's', 's');
        newCamera = std::make_unique<Lut2D>();
        newMain = std::make_unique<Lut3D>("main 3D-LUT", 's', 'w');
        newYcLut = std::make_unique<YcLUT>();
    }
    catch (std::bad_alloc const&)
    {
        throw ErrorMemory;
    }
    error_t code = ErrorNone;
    // The sizes set here must match those that PrepareCameraColor2D and PrepareMain3DLUT later
    // give to their makers.
    for (Lut3D* t : {newAbsMood.get(), newBeginning.get(), newMood.get()})
        if ((code = t->initialize(THREED_LUTSIZE, THREED_LUTSIZE, THREED_LUTSIZE)) != ErrorNone)
            throw code;
    if ((code = newCamera->initialize(129, 129)) != ErrorNone)
        throw code;
    if ((code = newMain->initialize(THREED_LUTSIZE, THREED_LUTSIZE, THREED_LUTSIZE)) != ErrorNone)
        throw code;
    if ((code = newGammaMaker->Init()) != ErrorNone)
        throw code;

    // From here on nothing is meant to fail: the locals give up their objects one by one, and a
    // throw in between would leave a mix of old and new ones.
    adjuster = adj;
    BuildContrastTable(kLowestContrast, absYLowestContrast);
    BuildContrastTable(kHighestContrast, absYHighestContrast);
    // Cleared before yclut is replaced below, as it may point into the old one.
    univYC3D = nullptr;
    Replace(ccompLut, newCComp.release());
    Replace(cameraLutMakerVeyra, newVeyra.release());
    Replace(cameraLutMakerBrenn, newBrenn.release());
    Replace(ycCompLut, newYcComp.release());
    Replace(mainLutMaker, newMainMaker.release());
    Replace(expandGammaMaker, newGammaMaker.release());
    Replace(absPicturemood3D, newAbsMood.release());
    Replace(univBeggining3D, newBeginning.release());
    Replace(univPicturemood3D, newMood.release());
    Replace(univCamera2D, newCamera.release());
    Replace(univMain3DLUT, newMain.release());
    Replace(yclut, newYcLut.release());

    // Values that ordinary settings differ from, so that the next Refer raises the matching flags.
    // The stored saturation, hue, effect mode and colour mode are not reset here.
    lastUserExposure = -1;
    lastUserWhiteBalanceMode = WhiteBalanceUnknown;
    lastUserColorTemp = lastUserTempAdjust = lastUserColorRendering = -1;
    lastUserGrayPointX0 = lastUserGrayPointY0 = lastUserGrayPointX1 = lastUserGrayPointY1 = -1;
    lastUserFlagHueTurnBlock = -1;
    lastUserContrast = -1;
    // Refer does not clear these six, so they last until the first Prepare has done the work.
    flagUserLinearMatrix = flagUserYMatrix = flagUserYC3D = UPDATED;
    flagUserSWide = flagUserAdobeWide = flagUserCamera2D = UPDATED;
    return ErrorNone;
}

// A new colour mode flags nearly every stage, whatever the single settings say. Only the
// brightness and picture mood flags are left out.
int ConsumAdj::ReferColorMode(Adjuster const& adj)
{
    if (adj.userSelectColorMode == lastUserSelectColorMode)
        return 0;
    flagUserExposure = flagUserWhiteBalance = UPDATED;
    for (int32_t* f : {&flagUserLinearMatrix, &flagUserYMatrix, &flagUserYC3D, &flagUserSWide,
                       &flagUserAdobeWide, &flagUserCamera2D})
        Raise(*f);
    for (int32_t* f :
         {&flagUserMainGamma, &flagUserYGamma, &flagUserContrast, &flagUserFlagHueTurnBlock,
          &flagUserSaturation, &flagUserHue, &flagUserEffectMode, &flagUserBeginnig3D, &flagMain3D})
        *f = UPDATED;
    return 0;
}

// Exposure goes into the beginning table, and the main table samples that one, so both are flagged
// along with the gain itself.
int ConsumAdj::ReferExposure(Adjuster const& adj)
{
    if (adj.userExposure != lastUserExposure)
    {
        Raise(flagUserExposure);
        Raise(flagUserBeginnig3D);
        Raise(flagMain3D);
    }
    return 0;
}

int ConsumAdj::ReferWhiteBalance(Adjuster const& adj)
{
    // The grey point counts only in grey point mode. Refer stores its coordinates in the other
    // modes too, and a later switch to grey point mode is caught by the mode comparison.
    const bool greyPointMoved =
        adj.userWhiteBalanceMode == WhiteBalanceGrayPoint &&
        (adj.userGrayPointX0 != lastUserGrayPointX0 || adj.userGrayPointY0 != lastUserGrayPointY0 ||
         adj.userGrayPointX1 != lastUserGrayPointX1 || adj.userGrayPointY1 != lastUserGrayPointY1);
    if (adj.userWhiteBalanceMode != lastUserWhiteBalanceMode || adj.userColorTemp != lastUserColorTemp ||
        adj.userTempAdjust != lastUserTempAdjust || adj.userColorRendering != lastUserColorRendering ||
        greyPointMoved)
    {
        Raise(flagUserWhiteBalance);
        Raise(flagUserBeginnig3D);
        Raise(flagMain3D);
    }
    return 0;
}

// Contrast is worked into the Y gamma, which the beginning table inverts, so a change runs on
// through to the main table.
int ConsumAdj::ReferContrast(Adjuster const& adj)
{
    if (adj.userContrast != lastUserContrast)
    {
        Raise(flagUserContrast);
        Raise(flagUserBeginnig3D);
        Raise(flagMain3D);
    }
    return 0;
}

// Saturation enters at the main table only, so the beginning and camera tables are kept. Hue works
// the same way.
int ConsumAdj::ReferSaturation(Adjuster const& adj)
{
    if (adj.userSaturation != lastUserSaturation)
    {
        Raise(flagUserSaturation);
        Raise(flagMain3D);
    }
    return 0;
}

// Compares nothing, so flagUserBrightness is NOT_UPDATED after each Refer.
int ConsumAdj::ReferBrightness(Adjuster const&)
{
    return 0;
}

int ConsumAdj::ReferHue(Adjuster const& adj)
{
    if (adj.userHue != lastUserHue)
    {
        Raise(flagUserHue);
        Raise(flagMain3D);
    }
    return 0;
}

// This setting picks between two kinds of main and Y gamma and two ways of building the beginning
// table, and it is passed to the camera table too. That is why so many stages are flagged
// together.
int ConsumAdj::ReferHueTurnBlock(Adjuster const& adj)
{
    if (adj.userFlagHueTurnBlock != lastUserFlagHueTurnBlock)
    {
        for (int32_t* f : {&flagUserFlagHueTurnBlock, &flagUserLinearMatrix, &flagUserMainGamma,
                           &flagUserYGamma, &flagUserCamera2D, &flagUserBeginnig3D, &flagMain3D})
            Raise(*f);
    }
    return 0;
}

// Only a change to an effect raises the flag; going back to EffectNormal does not.
int ConsumAdj::ReferEffectMode(Adjuster const& adj)
{
    if (adj.userEffectMode != EffectNormal && adj.userEffectMode != lastUserEffectMode)
        Raise(flagUserEffectMode);
    return 0;
}

// Starts from clean per-call flags, lets each check raise its own and then stores the settings.
// Two calls in a row without Prepare lose the first call's changes: its flags are cleared, and its
// settings already count as the last ones.
int ConsumAdj::Refer(Adjuster const& adj)
{
    // The linear matrix, Y matrix, YC, S-wide, Adobe-wide and camera flags are left out on purpose
    // of this reset: they carry over from call to call until Prepare clears them.
    for (int32_t* f :
         {&flagUserExposure, &flagUserWhiteBalance, &flagUserMainGamma, &flagUserYGamma, &flagUserContrast,
          &flagUserFlagHueTurnBlock, &flagUserSaturation, &flagUserBrightness, &flagUserHue,
          &flagUserPicturemood3D, &flagUserEffectMode, &flagUserBeginnig3D, &flagMain3D})
        *f = NOT_UPDATED;
    ReferColorMode(adj);
    ReferExposure(adj);
    ReferWhiteBalance(adj);
    ReferContrast(adj);
    ReferSaturation(adj);
    ReferBrightness(adj);
    ReferHue(adj);
    ReferHueTurnBlock(adj);
    ReferEffectMode(adj);

    // Has to follow all the checks, which compare with the old values. The Prepare methods read
    // these copies, so this is also how new settings reach them.
    lastUserSelectColorMode = adj.userSelectColorMode;
    lastUserExposure = adj.userExposure;
    lastUserWhiteBalanceMode = adj.userWhiteBalanceMode;
    lastUserColorTemp = adj.userColorTemp;
    lastUserTempAdjust = adj.userTempAdjust;
    lastUserColorRendering = adj.userColorRendering;
    lastUserGrayPointX0 = adj.userGrayPointX0;
    lastUserGrayPointY0 = adj.userGrayPointY0;
    lastUserGrayPointX1 = adj.userGrayPointX1;
    lastUserGrayPointY1 = adj.userGrayPointY1;
    lastUserSaturation = adj.userSaturation;
    lastUserContrast = adj.userContrast;
    lastUserHue = adj.userHue;
    lastUserEffectMode = adj.userEffectMode;
    lastUserFlagHueTurnBlock = adj.userFlagHueTurnBlock;
    lastUserTREMode = adj.userTREMode;
    lastUserTREShadow = adj.userTREShadow;
    lastUserTREHilite = adj.userTREHilite;
    lastUserTREShadowDetail = adj.userTREShadowDetail;
    return 0;
}

int ConsumAdj::PrepareAdjustExposure()
{
    // 2^(e/300) x 64, kept as 16 bits: from 3000 (10 EV) on it wraps.
    const double gain = std::pow(2.0, double(float(lastUserExposure)) * (1.0 / 300.0)) * 64.0;
    // Converting a double beyond the int64_t range is undefined, so huge gains, from an exposure
    // of about 17100, are capped first. In the normal range the fraction is dropped: exposure 0
    // gives 64, and 150 gives 90 from 90.5.
    const int64_t whole = gain >= 9.2e18 ? INT64_MAX : int64_t(gain);
    univAdjustExposure = Low16(whole);
    return 0;
}

// Hands the as-shot and grey point gains, both with green fixed at 1, and the stored user settings
// to the factory, which writes the result. Without demoAdj the earlier gains stay in force.
int ConsumAdj::PrepareAjustWhiteBlance()
{
    DemoAdj const* demo = adjuster != nullptr ? adjuster->demoAdj : nullptr;
    if (demo == nullptr)
        return 0;
    WhiteBalanceFactory factory;
    factory.SetWhiteBalanceAsShot(this, demo->whiteBalanceR, 1.0f, demo->whiteBalanceB);
    factory.SetWhiteBalanceMode(lastUserWhiteBalanceMode);
    factory.SetUserColorTemp(lastUserColorTemp);
    factory.SetUserTempAdjust(lastUserTempAdjust);
    factory.SetUserColorRendering(lastUserColorRendering);
    factory.SetUserWBGray(demo->grayPointWhiteBalanceR, 1.0f, demo->grayPointWhiteBalanceB);
    factory.GetWhiteBalance(univAdjustWhiteBalance);
    return 0;
}

// Elements 0 to 8 hold the matrix and 9 to 11 the three optional values, so univLinearMtx needs
// room for 12.
int ConsumAdj::PrepareLinearMtx()
{
    Parameter const* camera = adjuster != nullptr ? adjuster->sourceAdj : nullptr;
    if (camera == nullptr)
        return 0;
    std::copy(camera->absLinearMtx, camera->absLinearMtx + 9, univLinearMtx);
    std::copy(camera->absOptionalLinearMtx, camera->absOptionalLinearMtx + 3, univLinearMtx + 9);
    return 0;
}

// The camera's curve has to be set before either getter is called. The hue turn block chooses the
// expanded form over the normal one.
int ConsumAdj::PrepareMainGamma1D()
{
    Parameter* camera = adjuster != nullptr ? adjuster->sourceAdj : nullptr;
    if (camera == nullptr || expandGammaMaker == nullptr)
        return 0;
    expandGammaMaker->SetMainGamma(camera->absMainGamma);
    if (lastUserFlagHueTurnBlock != 0)
        expandGammaMaker->GetExpandMainGamma(univMainGamma1D);
    else
        expandGammaMaker->GetNormalMainGamma(univMainGamma1D);
    return 0;
}

int ConsumAdj::PrepareYMtx()
{
    Parameter const* camera = adjuster != nullptr ? adjuster->sourceAdj : nullptr;
    if (camera == nullptr)
        return 0;
    // The product is formed in 64 bits and then cut to 16. A coefficient of 100 gives 12800, while
    // one outside -256 to 255 wraps.
    for (int k = 0; k < 3; ++k)
        univYMtx[k] = Low16(int64_t(camera->absYMtx[k]) * 128);
    return 0;
}

// Builds the Y gamma from the camera's curve, the two contrast tables made by Init and the stored
// contrast. With the hue turn block on, the camera's bend and end points are used as well.
int ConsumAdj::PrepareYGamma1D()
{
    Parameter* camera = adjuster != nullptr ? adjuster->sourceAdj : nullptr;
    if (camera == nullptr || expandGammaMaker == nullptr)
        return 0;
    expandGammaMaker->SetYGamma(camera->absYGamma);
    if (lastUserFlagHueTurnBlock != 0)
        expandGammaMaker->GetDynamicYGamma(univYGamma1D, absFinalContrast, absYLowestContrast,
                                           absYHighestContrast, lastUserContrast, camera->hdcmYBend,
                                           camera->hdcmYEnd, camera->hdcmYEndFinal);
    else
        expandGammaMaker->GetNormalYGamma(univYGamma1D, absFinalContrast, absYLowestContrast,
                                          absYHighestContrast, lastUserContrast);
    return 0;
}

// Only picks which of yclut's tables univYC3D points to; the contents come from BuildYcTables. An
// unknown colour space counts as sRGB here.
int ConsumAdj::PrepareYC3D()
{
    Parameter const* camera = adjuster != nullptr ? adjuster->sourceAdj : nullptr;
    if (camera == nullptr)
        return 0;
    const bool srgb = camera->colorSpace == ColorSpaceUnknown || camera->colorSpace == ColorSpaceSRGB;
    univYC3D = YcTable(srgb);
    return 0;
}

int ConsumAdj::PrepareStoWide()
{
    return 0;
}

int ConsumAdj::PrepareAdobeToWide()
{
    return 0;
}

// There is no separate contrast curve to build: contrast is part of the Y gamma, so that is made
// again. If both flags are up, Prepare runs it twice.
int ConsumAdj::PrepareAdjustContrast1D()
{
    return PrepareYGamma1D();
}

// Fills the chroma gain per entry: 1024 up to the start point, 0 from the end point on and a
// straight line between. With start 100 and end 356, a y of 164 gives -4 x 64 + 1024 = 768. The
// division never meets e equal to s, as one of the first two tests is then true. invUnivYGamma and
// both points must be set beforehand.
int ConsumAdj::SetChromaConpression1D()
{
    const int s = univhdcmStartComp;
    const int e = univhdcmEndComp;
    for (int i = 0; i < 16384; ++i)
    {
        const int y = invUnivYGamma[i];
        if (y <= s)
            univChromaConpression1D[i] = 1024;
        else if (y >= e)
            univChromaConpression1D[i] = 0;
        else
            univChromaConpression1D[i] = short(-1024.0 / (e - s) * (y - s) + 1024.0);
    }
    return 0;
}

// Sets up ccompLut and has it fill the beginning table. It relies on the gammas, Y matrix,
// exposure, white balance and linear matrix that Prepare makes earlier. Without camera data or
// tables it leaves everything as it was.
int ConsumAdj::PrepareBeginningLut3D()
{
    Parameter* camera = adjuster != nullptr ? adjuster->sourceAdj : nullptr;
    if (camera == nullptr || ccompLut == nullptr || univBeggining3D == nullptr)
        return 0;
    ccompLut->setSourceAdj(camera);
    ccompLut->setManager(adjuster->cacheMgr);
    ccompLut->SetUserFlagHueTurnBlock(lastUserFlagHueTurnBlock);
    // Both inverses come before the branch, since SetChromaConpression1D reads invUnivYGamma.
    ccompLut->createInvUnivMainGamma(univMainGamma1D, invUnivMainGamma);
    ccompLut->createInvUnivYGamma(univYGamma1D, invUnivYGamma);
    if (lastUserFlagHueTurnBlock != 0)
    {
        // Works out the start and end of the chroma compression for the stored exposure from three
        // pairs of camera points, and puts them into the last two arguments.
        // SetChromaConpression1D reads them, so the order of the two calls is fixed.
        venlow::correction::F_InterLockingEV(
            lastUserExposure, uint16_t(camera->hdcmStartComp), uint16_t(camera->hdcmEndComp),
            uint16_t(camera->hdcmStartCompM1EV), uint16_t(camera->hdcmEndCompM1EV),
            uint16_t(camera->hdcmStartCompM2EV), uint16_t(camera->hdcmEndCompM2EV), univhdcmStartComp,
            univhdcmEndComp);
        SetChromaConpression1D();
        ccompLut->setUnivYMtx(univYMtx);
        ccompLut->setUnivAdjustExposure(univAdjustExposure);
        ccompLut->readyLmAeWb(univLinearMtx, univAdjustExposure, univAdjustWhiteBalance, invUnivLmAeWb);
        ccompLut->setChromaCompression1D(univChromaConpression1D);
    }
    else
    {
        // Without the hue turn block, chroma is limited by the camera's gains and thresholds for
        // high and low Y, and no compression curve is made.
        ccompLut->SetChromaSuppressInformation(
            camera->absYHighChromaSuppressGain, camera->absYHighChromaSuppressThreshold,
            camera->absYLowChromaSuppressGain, camera->absYLowChromaSuppressThreshold, univAdjustExposure);
    }
    ccompLut->SetColorMatrixInformation(adjuster->chipID, lastUserWhiteBalanceMode, absYCbCrMtx);
    univBeggining3D->setRyBy1dGamma(THREED_1DGAMMA);
    // Comes last, after all the setters, as it builds from what they have stored.
    ccompLut->makeCCompLut(univBeggining3D);
    return 0;
}

// Fills the 129 x 129 camera table with one of two makers, chosen by the chip.
int ConsumAdj::PrepareCameraColor2D()
{
    Parameter* camera = adjuster != nullptr ? adjuster->sourceAdj : nullptr;
    if (camera == nullptr || univCamera2D == nullptr || cameraLutMakerBrenn == nullptr ||
        cameraLutMakerVeyra == nullptr)
        return 0;
    // Chip numbers above 255 go to the Brenn maker, which gets only a size and no camera matrices.
    // absChromaDefMtx is not refreshed on this path.
    if (adjuster->chipID > 255)
    {
        cameraLutMakerBrenn->setSize(129, 129);
        cameraLutMakerBrenn->makeCameraLut(univCamera2D);
        return 0;
    }
    std::copy(camera->absCaptureChromaDefMtx, camera->absCaptureChromaDefMtx + 8, absChromaDefMtx);
    CameraLutMakerVeyra& maker = *cameraLutMakerVeyra;
    maker.setSize(129, 129);
    maker.SetCmMaterials(
        camera->absCaptureChromaDefMtx, camera->absChromaDefMtxBase, camera->absChromaDefMtxDeltaA,
        camera->absChromaDefMtxDeltaD, camera->absChromaDefMtxDeltaF, camera->absChromaDefMtxDeltaSt,
        camera->absAutoChromaMtxBlendRatio, camera->absCaptureChromaMtxBlendRatio, adjuster->isAsShot);
    maker.SetMemoryColorMaterials(camera->absDrawThrough, camera->absDrawCenter,
                                  camera->absDrawLevelHalfRadius, camera->absDrawLevelQuarterRadius,
                                  camera->absDrawLevelZeroDistance, camera->absDrawGain,
                                  camera->absSaturationDrawGain, camera->absDrawCbCrOffset);
    maker.SetWhiteBalanceMode(lastUserWhiteBalanceMode);
    // Taken from the adjuster's current user settings, or 0 when there are none, and not from the
    // copy that Refer stored.
    const int block = adjuster->userAdj != nullptr ? adjuster->userAdj->userFlagHueTurnBlock : 0;
    maker.makeCameraLut(univCamera2D, block);
    return 0;
}

// Passes on the stored saturation and hue and the adjuster's chip and colour space, then builds
// the final table. Saturation and hue are cut to their low 16 bits, so values outside the int16_t
// range wrap.
int ConsumAdj::PrepareMain3DLUT()
{
    if (mainLutMaker == nullptr || univMain3DLUT == nullptr || adjuster == nullptr)
        return 0;
    mainLutMaker->setSize(THREED_LUTSIZE, THREED_LUTSIZE, THREED_LUTSIZE);
    mainLutMaker->setUserSaturation(int16_t(uint16_t(uint32_t(lastUserSaturation))));
    mainLutMaker->setUserHue(int16_t(uint16_t(uint32_t(lastUserHue))));
    mainLutMaker->setUserFlagHueTurnBlock(lastUserFlagHueTurnBlock);
    mainLutMaker->setChipID(adjuster->chipID);
    mainLutMaker->setColorSpace(adjuster->colorSpace);
    univMain3DLUT->setRyBy1dGamma(THREED_1DGAMMA);
    mainLutMaker->makeMainLut(univMain3DLUT);
    return 0;
}

// Rebuilds the flagged stages from the values Refer stored. Six flags are cleared as their work is
// done; the others stay up until the next Refer, so a second Prepare without one repeats those
// stages.
int ConsumAdj::Prepare()
{
    // Order matters: the beginning table inverts the gammas and uses exposure and white balance; the main
    // table samples the beginning, camera and YC tables.
    if (flagUserExposure == UPDATED)
        PrepareAdjustExposure();
    if (flagUserWhiteBalance == UPDATED)
        PrepareAjustWhiteBlance();
    if (flagUserLinearMatrix == UPDATED)
    {
        PrepareLinearMtx();
        flagUserLinearMatrix = NOT_UPDATED;
    }
    if (flagUserMainGamma == UPDATED)
        PrepareMainGamma1D();
    if (flagUserYMatrix == UPDATED)
    {
        PrepareYMtx();
        flagUserYMatrix = NOT_UPDATED;
    }
    if (flagUserYGamma == UPDATED)
        PrepareYGamma1D();
    if (flagUserYC3D == UPDATED)
    {
        PrepareYC3D();
        flagUserYC3D = NOT_UPDATED;
    }
    if (flagUserSWide == UPDATED)
    {
        PrepareStoWide();
        flagUserSWide = NOT_UPDATED;
    }
    if (flagUserAdobeWide == UPDATED)
    {
        PrepareAdobeToWide();
        flagUserAdobeWide = NOT_UPDATED;
    }
    // Must stay ahead of the beginning table, which inverts the Y gamma that this makes again.
    if (flagUserContrast == UPDATED)
        PrepareAdjustContrast1D();
    if (flagUserBeginnig3D == UPDATED)
        PrepareBeginningLut3D();
    if (flagUserCamera2D == UPDATED)
    {
        PrepareCameraColor2D();
        flagUserCamera2D = NOT_UPDATED;
    }
    // Stays last, because the tables it samples are made above.
    if (flagMain3D == UPDATED)
        PrepareMain3DLUT();
    return 0;
}

// Builds the contents of the YC tables and then selects one. Prepare never calls this, it only
// sets the pointer. Here only ColorSpaceSRGB selects the sRGB table, and an unknown colour space
// gets the Adobe one.
int ConsumAdj::PrepareYc3DLut()
{
    // Cleared first, so missing camera data or a failed build leaves null and not a pointer to a
    // half-built table.
    univYC3D = nullptr;
    Parameter const* camera = adjuster != nullptr ? adjuster->sourceAdj : nullptr;
    if (camera == nullptr)
        return 0;
    if (BuildYcTables(*camera) != ErrorNone)
        return 0;
    univYC3D = YcTable(camera->colorSpace == ColorSpaceSRGB);
    return 0;
}

// Copies settings, tables and makers by value into the objects this one already owns. adjuster,
// the last colour mode and effect mode, the flags not listed here, the chroma compression curve,
// ycCompLut and yclut stay the target's own.
ConsumAdj& ConsumAdj::operator=(ConsumAdj const& obj)
{
    if (this == &obj)
        return *this;
    lastUserExposure = obj.lastUserExposure;
    lastUserWhiteBalanceMode = obj.lastUserWhiteBalanceMode;
    lastUserColorTemp = obj.lastUserColorTemp;
    lastUserTempAdjust = obj.lastUserTempAdjust;
    lastUserColorRendering = obj.lastUserColorRendering;
    lastUserGrayPointX0 = obj.lastUserGrayPointX0;
    lastUserGrayPointY0 = obj.lastUserGrayPointY0;
    lastUserGrayPointX1 = obj.lastUserGrayPointX1;
    lastUserGrayPointY1 = obj.lastUserGrayPointY1;
    lastUserSaturation = obj.lastUserSaturation;
    lastUserContrast = obj.lastUserContrast;
    lastUserHue = obj.lastUserHue;
    lastUserFlagHueTurnBlock = obj.lastUserFlagHueTurnBlock;
    flagUserExposure = obj.flagUserExposure;
    flagUserWhiteBalance = obj.flagUserWhiteBalance;
    flagUserSaturation = obj.flagUserSaturation;
    flagUserBrightness = obj.flagUserBrightness;
    flagUserHue = obj.flagUserHue;
    flagUserContrast = obj.flagUserContrast;
    flagUserPicturemood3D = obj.flagUserPicturemood3D;

    // Copies only when both sides have the object. Nothing is allocated here, so a target without
    // a successful Init keeps its null tables.
    auto assign = [](auto* dst, auto const* src)
    {
        if (dst != nullptr && src != nullptr)
            *dst = *src;
    };
    assign(absPicturemood3D, obj.absPicturemood3D);
    assign(univBeggining3D, obj.univBeggining3D);
    assign(univPicturemood3D, obj.univPicturemood3D);
    assign(univCamera2D, obj.univCamera2D);
    assign(univMain3DLUT, obj.univMain3DLUT);

    // Each sizeof covers the whole table only while the member is an array; if one became a
    // pointer, just the pointer would be copied.
    std::memcpy(absFinalContrast, obj.absFinalContrast, sizeof absFinalContrast);
    std::memcpy(absYLowestContrast, obj.absYLowestContrast, sizeof absYLowestContrast);
    std::memcpy(absYHighestContrast, obj.absYHighestContrast, sizeof absYHighestContrast);
    std::memcpy(absChromaDefMtx, obj.absChromaDefMtx, sizeof absChromaDefMtx);
    std::memcpy(absYCbCrMtx, obj.absYCbCrMtx, sizeof absYCbCrMtx);
    std::memcpy(univLinearMtx, obj.univLinearMtx, sizeof univLinearMtx);
    std::memcpy(univColorConvert, obj.univColorConvert, sizeof univColorConvert);
    univAdjustExposure = obj.univAdjustExposure;
    std::memcpy(univAdjustWhiteBalance, obj.univAdjustWhiteBalance, sizeof univAdjustWhiteBalance);
    std::memcpy(univMainGamma1D, obj.univMainGamma1D, sizeof univMainGamma1D);
    std::memcpy(univYMtx, obj.univYMtx, sizeof univYMtx);
    std::memcpy(univYGamma1D, obj.univYGamma1D, sizeof univYGamma1D);
    std::memcpy(univStoWide, obj.univStoWide, sizeof univStoWide);
    std::memcpy(univAdobeToWide, obj.univAdobeToWide, sizeof univAdobeToWide);
    std::memcpy(univAdjustContrast1D, obj.univAdjustContrast1D, sizeof univAdjustContrast1D);
    univhdcmStartComp = obj.univhdcmStartComp;
    univhdcmEndComp = obj.univhdcmEndComp;
    std::memcpy(invUnivLmAeWb, obj.invUnivLmAeWb, sizeof invUnivLmAeWb);
    std::memcpy(invUnivMainGamma, obj.invUnivMainGamma, sizeof invUnivMainGamma);
    std::memcpy(invUnivYGamma, obj.invUnivYGamma, sizeof invUnivYGamma);

    assign(ccompLut, obj.ccompLut);
    assign(cameraLutMakerVeyra, obj.cameraLutMakerVeyra);
    assign(cameraLutMakerBrenn, obj.cameraLutMakerBrenn);
    assign(mainLutMaker, obj.mainLutMaker);
    assign(expandGammaMaker, obj.expandGammaMaker);

    Parameter const* camera = obj.adjuster != nullptr ? obj.adjuster->sourceAdj : nullptr;
    // Points into this object's own yclut, chosen by the source's colour space. Copying
    // obj.univYC3D instead would leave a dangling pointer once obj is gone.
    univYC3D = YcTable(camera != nullptr && camera->colorSpace == ColorSpaceSRGB);
    return *this;
}

// Compares seven flags and the contents of the tables and makers. The stored settings, the
// matrices, the one-dimensional curves, adjuster and the YC tables play no part, so two equal
// objects may still differ in those.
bool ConsumAdj::equal(ConsumAdj const& obj) const
{
    if (flagUserExposure != obj.flagUserExposure || flagUserWhiteBalance != obj.flagUserWhiteBalance ||
        flagUserSaturation != obj.flagUserSaturation || flagUserBrightness != obj.flagUserBrightness ||
        flagUserHue != obj.flagUserHue || flagUserContrast != obj.flagUserContrast ||
        flagUserPicturemood3D != obj.flagUserPicturemood3D)
        return false;
    // An object missing on one side only differs.
    auto differs = [](auto const* a, auto const* b)
    {
        // Two nulls count as the same, and the early return keeps the comparison below from
        // reading through a null.
        if (a == nullptr || b == nullptr)
            return a != b;
        return *a != *b;
    };
    return !differs(absPicturemood3D, obj.absPicturemood3D) &&
           !differs(univBeggining3D, obj.univBeggining3D) &&
           !differs(univPicturemood3D, obj.univPicturemood3D) && !differs(univCamera2D, obj.univCamera2D) &&
           !differs(univMain3DLUT, obj.univMain3DLUT) && !differs(ccompLut, obj.ccompLut) &&
           !differs(cameraLutMakerVeyra, obj.cameraLutMakerVeyra) &&
           !differs(cameraLutMakerBrenn, obj.cameraLutMakerBrenn) &&
           !differs(mainLutMaker, obj.mainLutMaker) && !differs(expandGammaMaker, obj.expandGammaMaker);
}

bool ConsumAdj::operator==(ConsumAdj const& obj) const
{
    return equal(obj);
}

bool ConsumAdj::operator!=(ConsumAdj const& obj) const
{
    return !equal(obj);
}

// The result belongs to yclut: callers must not delete it, and it is no longer valid once yclut is
// replaced. Before Init it is null.
Lut3D* ConsumAdj::YcTable(bool srgb) const
{
    if (yclut == nullptr)
        return nullptr;
    return srgb ? yclut->YcLut_sRGB : yclut->YcLut_Adobe;
}

// Gives ErrorInit if Init has not made yclut yet.
error_t ConsumAdj::BuildYcTables(Parameter const& camera)
{
    if (yclut == nullptr)
        return ErrorInit;
    // YcLUT::Init works on these local copies, so the camera's own values can't be changed through
    // the arrays.
    int compFunc[8];
    int blendBright[29];
    int blendDark[29];
    std::copy(camera.hdcmCompFunc, camera.hdcmCompFunc + 8, compFunc);
    std::copy(camera.hdcmBlendFunc_bright, camera.hdcmBlendFunc_bright + 29, blendBright);
    std::copy(camera.hdcmBlendFunc_dark, camera.hdcmBlendFunc_dark + 29, blendDark);
    try
    {
        return yclut->Init(camera.hdcmTCSRate, compFunc, blendBright, blendDark);
    }
    catch (...)
    {
        // Whatever is thrown is reported as ErrorMemory, so that code does not prove a lack of
        // memory.
        return ErrorMemory;
    }
}

} // namespace tavu_morvane
