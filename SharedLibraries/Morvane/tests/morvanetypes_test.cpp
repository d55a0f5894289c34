/*
 * Pins the numeric values of the enumerators, the type aliases, the memory layout and defaults of
 * RendererConf, and the build texts. Facts about types are static_asserts and stop the build,
 * while values that need an object or a loop are checked at run time. The tests share no state and
 * can run in any order.
 */
#include "MorvaneTypes.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <type_traits>

using namespace tavu_morvane;

TEST(MorvaneTypesTest, ValuesGapsAndTerminators)
{
    // Stored in files and records: gaps and terminators that do not follow the largest value count.
    struct Case
    {
        int value, expected;
    };
    // A terminator is no upper bound for the values of its enum: ModelNum is 11 while ModelOak is
    // 262, and ChipNum is 9 while ChipDwyle is 258.
    const Case cases[] = {
        {ErrorMemory, 3},
        {ErrorInit, 6},
        {ErrorNumDef, 10},
        {PlaneCacheA, 7},
        {PlaneNumDefs, 8},
        {ColorModeSepia, 17},
        {ColorModeNum, 18},
        {ColorSpaceUnknown, -1},
        {ColorSpaceWideGammutRGB, 3},
        {ColorSpaceNum, 5},
        {ModelUnknown, -1},
        {ModelCedar, 2},
        {ModelElm, 256},
        {ModelOak, 262},
        {ModelNum, 11},
        {ChipPilo2, 6},
        {ChipBrenn, 257},
        {ChipDwyle, 258},
        {ChipNum, 9},
        {EffectSoftFocus, 7},
        {EffectNum, 8},
        {WhiteBalanceGrayPoint, 3},
        {WhiteBalanceAuto, 13},
        {WhiteBalanceNum, 14},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value, c.expected);

    // error_t is qualified because some C libraries declare a global one, which the using
    // directive would make ambiguous.
    static_assert(std::is_same_v<tavu_morvane::error_t, error> && std::is_same_v<plane_t, plane_tag> &&
                  std::is_same_v<color_mode_t, color_mode> && std::is_same_v<color_space_t, color_space> &&
                  std::is_same_v<model_id_t, model_id> && std::is_same_v<chip_id_t, chip_id> &&
                  std::is_same_v<effect_mode_t, effect_mode> &&
                  std::is_same_v<white_balance_t, white_balance>);
    // The signed underlying type lets ColorSpaceUnknown hold -1.
    static_assert(sizeof(tavu_morvane::error_t) == 4 && sizeof(model_id_t) == 4 &&
                  std::is_signed_v<std::underlying_type_t<color_space>>);
}

TEST(MorvaneTypesTest, RendererConfLayoutAndDefaults)
{
    // Three 64-bit fields, then 30 ints in this order; all 0 but _enableSSCS.
    using IntField = int RendererConf::*;
    // The order of this list is the expected memory order. _enableSSCS has index 27, so its offset
    // must be 24 + 4 x 27 = 132.
    const IntField ints[] = {
        &RendererConf::_planeSet,           &RendererConf::_sharpness,      &RendererConf::_aggressive,
        &RendererConf::_debugDemosaic,      &RendererConf::_probe,          &RendererConf::_probeDemoRdr,
        &RendererConf::_ignoreWhiteBalance, &RendererConf::_corrGain,       &RendererConf::_corrThresh,
        &RendererConf::_chromaBalanceR,     &RendererConf::_chromaBalanceB, &RendererConf::_chromaIPGainR,
        &RendererConf::_chromaIPGainB,      &RendererConf::_enableDezipper, &RendererConf::_apKneeGain,
        &RendererConf::_apKneeThresh,       &RendererConf::_corrCom,        &RendererConf::_attenuation,
        &RendererConf::_midDiagGain,        &RendererConf::_midDiagThre,    &RendererConf::_midApComGain,
        &RendererConf::_midApComThre,       &RendererConf::_yApGain,        &RendererConf::_yApThre,
        &RendererConf::_antiArtefact,       &RendererConf::_tentative,      &RendererConf::_NROnOffDebug,
        &RendererConf::_enableSSCS,         &RendererConf::_probeTRE,       &RendererConf::_reserve,
    };
    // offsetof is only guaranteed for standard-layout types.
    static_assert(std::is_standard_layout_v<RendererConf>);
    // The exact total of 144 bytes leaves no room for padding or a further member.
    static_assert(sizeof(RendererConf) == 3 * 8 + 30 * 4);
    static_assert(offsetof(RendererConf, _info0) == 0 && offsetof(RendererConf, _info1) == 8 &&
                  offsetof(RendererConf, _info2) == 16 && sizeof(RendererConf::_info0) == 8);

    // A const object without an initializer compiles only if the class itself sets its members.
    const RendererConf conf;
    EXPECT_EQ(conf._info0, 0);
    EXPECT_EQ(conf._info1, 0);
    EXPECT_EQ(conf._info2, 0);
    char const* const base = reinterpret_cast<char const*>(&conf);
    for (size_t i = 0; i < std::size(ints); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(reinterpret_cast<char const*>(&(conf.*ints[i])) - base, long(24 + 4 * i));
        EXPECT_EQ(conf.*ints[i], ints[i] == &RendererConf::_enableSSCS ? 1 : 0);
    }
}

TEST(MorvaneTypesTest, BuildIdTexts)
{
    EXPECT_STREQ(BuildID::releaseID, "MorvaneRelease.2008.06.02");
    EXPECT_STREQ(BuildID::latestID, "MorvaneLatest.2008.06.02");
    // Lets a derived object be deleted through a BuildID pointer.
    static_assert(std::has_virtual_destructor_v<BuildID>);
}
