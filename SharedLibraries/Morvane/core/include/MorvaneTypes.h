/*
 * Defines the enumerations, the per-tile settings record and the build identifiers shared across
 * the engine. The enumerators have fixed numbers, and the adjusters, camera parameters and
 * renderers pass them around as plain values. A new entry therefore needs an unused number, and
 * existing ones must not be renumbered.
 */
#ifndef MORVANE_MORVANETYPES_H
#define MORVANE_MORVANETYPES_H

#include <cstdint>

// The engine's vocabulary. The values are stored in files and user records: gaps and terminators that
// do not follow the largest value are deliberate.

namespace tavu_morvane
{

// Zero is the only success value, so callers compare with ErrorNone rather than test for one
// particular failure.
enum error
{
    ErrorNone = 0,
    ErrorUnknown = 1,
    ErrorBug = 2,
    ErrorMemory = 3,
    ErrorFormat = 4,
    ErrorModelInfo = 5,
    ErrorInit = 6,
    ErrorSave = 7,
    ErrorTooNew = 8,
    ErrorElmZRW = 9,
    ErrorNumDef = 10
};
typedef error error_t;

enum plane_tag
{
    PlaneRaw = 0,
    PlaneFinalR = 1,
    PlaneFinalG = 2,
    PlaneFinalB = 3,
    PlaneCacheR = 4,
    PlaneCacheG = 5,
    PlaneCacheB = 6,
    PlaneCacheA = 7,
    PlaneNumDefs = 8
};
typedef plane_tag plane_t;

// The values run from 0 to 17 without gaps, so here ColorModeNum is also a valid array size.
enum color_mode
{
    ColorModeUnknown = 0,
    ColorModeAsShot = 1,
    ColorModeStandard = 2,
    ColorModeReal = 3,
    ColorModeVivid = 4,
    ColorModeAdobe = 5,
    ColorModeNone = 6,
    ColorModeNeutral = 7,
    ColorModePortrait = 8,
    ColorModeLandscape = 9,
    ColorModeClear = 10,
    ColorModeDeep = 11,
    ColorModeLight = 12,
    ColorModeSunset = 13,
    ColorModeNightView = 14,
    ColorModeAutumn = 15,
    ColorModeMonochrome = 16,
    ColorModeSepia = 17,
    ColorModeNum = 18
};
typedef color_mode color_mode_t;

// Zero is sRGB, not unknown, so a field that is merely zeroed reads as a real colour space; set
// ColorSpaceUnknown explicitly.
enum color_space
{
    ColorSpaceUnknown = -1,
    ColorSpaceSRGB = 0,
    ColorSpaceAdobe = 1,
    ColorSpaceNTSC_RGB = 2,
    ColorSpaceWideGammutRGB = 3,
    // Counts the entries, including the unknown one, and is not one past the largest value.
    ColorSpaceNum = 5
};
typedef color_space color_space_t;

// As with colour spaces, zero names a real model, and the unknown value is -1.
enum model_id
{
    ModelUnknown = -1,
    ModelAlder = 0,
    ModelBirch = 1,
    ModelCedar = 2,
    ModelElm = 256,
    ModelFir = 257,
    ModelHazel = 258,
    ModelJuniper = 259,
    ModelLarch = 260,
    ModelMaple = 261,
    ModelOak = 262,
    // Eleven entries including ModelUnknown, while the values reach 262. A test such as value <
    // ModelNum would reject the models from 256 up, and an array of this size cannot be indexed by
    // model.
    ModelNum = 11
};
typedef model_id model_id_t;

enum chip_id
{
    ChipUnknown = 0,
    ChipSorvik = 1,
    ChipTelmo = 2,
    ChipQuarn = 3,
    ChipVeyra = 4,
    ChipPilo1 = 5,
    ChipPilo2 = 6,
    ChipBrenn = 257,
    ChipDwyle = 258,
    // Also a count of entries: ChipBrenn and ChipDwyle lie far above it.
    ChipNum = 9
};
typedef chip_id chip_id_t;

enum effect_mode
{
    EffectUnknown = 0,
    EffectAsShot = 1,
    EffectNormal = 2,
    EffectSepia = 3,
    EffectMonochrome = 4,
    EffectSolari = 5,
    EffectNegaArt = 6,
    EffectSoftFocus = 7,
    EffectNum = 8
};
typedef effect_mode effect_mode_t;

// In WhiteBalanceFactory, 4 to 12 read stored preset gains, Auto reads measured ones, and the
// three modes before them compute theirs. Unknown leaves the caller's gains in place apart from
// the colour rendering.
enum white_balance
{
    WhiteBalanceUnknown = 0,
    WhiteBalanceAsShot = 1,
    WhiteBalanceColorTemp = 2,
    WhiteBalanceGrayPoint = 3,
    WhiteBalanceDaylight = 4,
    WhiteBalanceCloudy = 5,
    WhiteBalanceShade = 6,
    WhiteBalanceFlu = 7,
    WhiteBalanceFluH = 8,
    WhiteBalanceFluM = 9,
    WhiteBalanceFluL = 10,
    WhiteBalanceBulb = 11,
    WhiteBalanceFlash = 12,
    WhiteBalanceAuto = 13,
    WhiteBalanceNum = 14
};
typedef white_balance white_balance_t;

// Per-tile configuration handed to every stage. The reserved fields keep their places: callers and
// stages share this layout.
struct RendererConf
{
    int64_t _info0;
    int64_t _info1;
    int64_t _info2;
    int _planeSet;
    int _sharpness;
    int _aggressive; // non-zero: packed (8 x 16-bit) kernels
    int _debugDemosaic;
    int _probe;
    int _probeDemoRdr;
    int _ignoreWhiteBalance;
    int _corrGain;
    int _corrThresh;
    int _chromaBalanceR;
    int _chromaBalanceB;
    int _chromaIPGainR;
    int _chromaIPGainB;
    int _enableDezipper;
    int _apKneeGain;
    int _apKneeThresh;
    int _corrCom;
    int _attenuation;
    int _midDiagGain;
    int _midDiagThre;
    int _midApComGain;
    int _midApComThre;
    int _yApGain;
    int _yApThre;
    int _antiArtefact;
    int _tentative;
    int _NROnOffDebug;
    int _enableSSCS;
    int _probeTRE;
    int _reserve;

    // Everything starts at zero except _enableSSCS, which is on by default. Clearing the structure
    // with zero bytes instead would switch it off.
    RendererConf()
        : _info0(0), _info1(0), _info2(0), _planeSet(0), _sharpness(0), _aggressive(0), _debugDemosaic(0),
          _probe(0), _probeDemoRdr(0), _ignoreWhiteBalance(0), _corrGain(0), _corrThresh(0), _chromaBalanceR(0),
          _chromaBalanceB(0), _chromaIPGainR(0), _chromaIPGainB(0), _enableDezipper(0), _apKneeGain(0),
          _apKneeThresh(0), _corrCom(0), _attenuation(0), _midDiagGain(0), _midDiagThre(0), _midApComGain(0),
          _midApComThre(0), _yApGain(0), _yApThre(0), _antiArtefact(0), _tentative(0), _NROnOffDebug(0),
          _enableSSCS(1), _probeTRE(0), _reserve(0)
    {
    }
};

class BuildID
{
public:
    // Only declared here; each of the two needs one definition in a source file.
    static char const* const releaseID;
    static char const* const latestID;

    virtual ~BuildID() {}
};

} // namespace tavu_morvane

#endif
