/*
 * Checks the Umbel records, their plane class and the non-linearity tables in isolation, without a
 * camera or a manager. The tests build objects on the stack, compare their fields with literal
 * values and let scope end run the destructors. Expected numbers are written out by hand, so a
 * changed default shows up here as a failure. The tests share no state and can run in any order.
 */
#include "NonLinearities.h"
#include "UmbelParam.h"
#include "UmbelPlane.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace tavu_morvane
{
namespace
{

// Old and tag names must denote the very same type; a lookalike struct stops the build here,
// before a test runs.
static_assert(std::is_same_v<RAW_DATA, tag_RawData> && std::is_same_v<D_RANGE_CONFIG, tag_DRangeConfig> &&
              std::is_same_v<MAKE_Y_CONFIG, tag_MakeYConfig> &&
              std::is_same_v<ESTIMATION_CONFIG, tag_EstimationConfig> &&
              std::is_same_v<SCALER_CONFIG, tag_ScalerConfig> &&
              std::is_same_v<COMPGAIN_CONFIG, tag_CompressionGainConfig> &&
              std::is_same_v<DETAILGAIN_CONFIG, tag_DetailGainConfig> &&
              std::is_same_v<Umbel_CONFIG, tag_UmbelConfigure> && std::is_same_v<Umbel_INFO, tag_UmbelInfo> &&
              std::is_same_v<Umbel_PARAM, tag_UmbelParam>);

TEST(UmbelRecords, DefaultsOfAFreshRecord)
{
    tag_UmbelParam p;
    EXPECT_FALSE(p.varid || p.readyDetectData || p.readyLut || p.hasToneCurve);
    EXPECT_EQ(p.info, nullptr);
    EXPECT_EQ(p.nl, nullptr);
    EXPECT_EQ(p.raw_data.WhiteLevel_in, 4094u);
    EXPECT_EQ(p.raw_data.WhiteLevel_out, 2048u);
    EXPECT_EQ(p.raw_data.FlashInfo, 0);
    EXPECT_EQ(p.config.d_range_conf.capture_d_range, 8u);
    EXPECT_EQ(p.config.estimation_conf.Y_est_loop, 10);
    EXPECT_EQ(p.config.estimation_conf.scale, 0);
    EXPECT_EQ(p.config.scaler_conf.scale, 0);
    EXPECT_TRUE(p.config.compgain_conf.hold_Gh);
    EXPECT_EQ(p.config.detailgain_conf.detail_gain, 0.0);
    for (double g : p.config.make_Y_conf.Ygain)
        EXPECT_EQ(g, 0.25);
    EXPECT_EQ(p.config.make_Y_conf.k_max, 0);
    EXPECT_EQ(p.config.make_Y_conf.gammaYgain[1], 0.587);
    EXPECT_EQ(p.config.KneeInputLv, 2048);
    EXPECT_EQ(p.config.SaturationLevel, 4096);
    EXPECT_EQ(p.config.BlackAdjustLevel, 3);
    EXPECT_EQ(p.config.BlackAdjustCorrection, 0.6);
    EXPECT_EQ(p.config.GainLimit, 8.0);
    EXPECT_TRUE(p.config.backward_compatible_mode);
    EXPECT_EQ(p.wdrInternalGamma, 2.2);
    EXPECT_EQ(p.wdrLinearRAWMax, 8191.0);
    EXPECT_EQ(p.wdrIlLPFSzX, 9);
    EXPECT_EQ(p.wdrIlLPFEpLPFA, 76);
    EXPECT_EQ(p.wdrIlYH, 0xFFFF);
    EXPECT_EQ(p.wdrIlYD, 0xFFFF);
    EXPECT_EQ(p.wdrTcBendH, 0.25);
    // ASSERT ends the test at the first wrong coefficient, where EXPECT would print a line for
    // each of them.
    for (unsigned short k : p.blt_kernel)
        ASSERT_EQ(k, 256);

    tag_UmbelInfo info;
    EXPECT_EQ(info.GlobalContrast, 1.0);
    EXPECT_EQ(info.KeyControl, 0.5);
    EXPECT_EQ(info.Yh, 0.0);
    EXPECT_EQ(info.sht_inv_white_lut, 0);
    EXPECT_EQ(info.shCompToneCurveLUT, nullptr);
    EXPECT_EQ(info.pMiniLPImage[1], nullptr);
}

// The record owns what hangs from it: the sanitizer build reports anything not released.
TEST(UmbelRecords, DestroysItsImagesTablesAndNonLinearities)
{
    tag_UmbelParam p;
    p.nl = new NonLinearities;
    p.info = new tag_UmbelInfo;
    // The tables come from new[], so the record's destructor has to release them with delete[].
    p.info->shCompToneCurveLUT = new unsigned short[256];
    p.info->shDetailGainLUT = new unsigned short[256];
    p.info->sht_k_diff_lut = new int[2048];
    UmbelPlane** images[7] = {&p.info->pOpdImage,       &p.info->pMiniImage[0],   &p.info->pMiniImage[1],
                              &p.info->pMiniLPImage[0], &p.info->pMiniLPImage[1], &p.info->pDiffpix,
                              &p.info->pDiffpix_q};
    for (UmbelPlane** image : images)
    {
        *image = new UmbelPlane;
        // The plane already hangs in its slot when ASSERT may return early, so the record still
        // releases it.
        ASSERT_EQ((*image)->Init(5, 3), ErrorNone);
    }
}

TEST(UmbelRecords, MemClearWritesExactlyCountBytes)
{
    unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    Umbelmem_clear(bytes, 0);
    EXPECT_EQ(bytes[0], 1);
    // Clears indices 2 to 4; the 2 before them and the 6 after them show a write that runs over at
    // either end.
    Umbelmem_clear(bytes + 2, 3);
    const unsigned char expected[8] = {1, 2, 0, 0, 0, 6, 7, 8};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(bytes[i], expected[i]) << i;
}

TEST(UmbelRecords, PlaneIsContiguousAndZeroed)
{
    UmbelPlane plane;
    EXPECT_FALSE(plane.IsValid());
    ASSERT_EQ(plane.Init(7, 3), ErrorNone);
    EXPECT_EQ(plane.Top(), plane.memory());
    EXPECT_EQ(plane.FullW(), 7);
    EXPECT_EQ(plane.FullH(), 3);
    EXPECT_EQ(plane.Margin(), 0);
    // Row 2 starts 2 x 7 = 14 samples in, so rows follow each other without padding.
    EXPECT_EQ(plane.GetAddress(0, 2), plane.Top() + 14);
    for (int i = 0; i < 21; ++i)
        EXPECT_EQ(plane.Top()[i], 0);
    plane.Top()[20] = 9;
    ASSERT_EQ(plane.Init(2, 2), ErrorNone);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(plane.Top()[i], 0);
    // A failed Init must leave the earlier 2 x 2 geometry in place, which the width below
    // confirms.
    EXPECT_EQ(plane.Init(-1, 4), ErrorMemory);
    EXPECT_EQ(plane.FullW(), 2);
}

TEST(UmbelRecords, NonLinearitiesConstructionAndAssignment)
{
    NonLinearities a;
    EXPECT_EQ(a.lut_max, 8190);
    EXPECT_EQ(a.lut_max_gamma, 16383);
    EXPECT_EQ(a.norm_simple, 1.0f / 512.0f);
    EXPECT_EQ(a.white_level_linear, 0u);
    EXPECT_EQ(a.lut_scale_linear, 0.0);
    for (int i = 0; i < 8192; ++i)
    {
        // The three tables get different patterns (3i, -i, 7i), so a copy that mixes them up
        // cannot pass.
        a.lut_linear_to_gamma22[i] = i * 3;
        a.lut_gamma22_to_linear[i] = -i;
    }
    // The cast wraps: 16383 x 7 = 114681 is stored as 49145, and the check at the end repeats the
    // same cast.
    for (int i = 0; i < 16384; ++i)
        a.sht_lut_simple_gamma22i[i] = (unsigned short)(i * 7);
    a.white_level_linear = 4095;
    a.white_inv_linear = 1.0 / 4095;
    a.white_level_gamma = 2048;
    NonLinearities b;
    // b is declared on its own line so that operator= runs here, not the copy constructor.
    b = a;
    EXPECT_EQ(b.white_level_linear, 4095u);
    EXPECT_EQ(b.white_inv_linear, 1.0 / 4095);
    EXPECT_EQ(b.white_level_gamma, 2048u);
    EXPECT_EQ(b.lut_linear_to_gamma22[8191], 8191 * 3);
    EXPECT_EQ(b.lut_gamma22_to_linear[100], -100);
    EXPECT_EQ(b.sht_lut_simple_gamma22i[16383], (unsigned short)(16383 * 7));
}

} // namespace
} // namespace tavu_morvane
