/*
 * Checks the white balance factory and the colour table maker against expectations worked out in
 * the tests. The fixture fills the source record from the synthetic camera and hands the factory
 * as-shot and grey-point gains; the tests then set a mode, temperature, shift or rendering and
 * read three gains back. Settings stay in the factory from call to call inside one test, so the
 * order of steps matters, while the next test gets a fresh fixture. Many comparisons are exact, so
 * the expected values repeat the same float or double steps and the same truncation.
 */
#include "BossAdj.h"
#include "ConsumAdj.h"
#include "DemoAdj.h"
#include "MainLutMaker.h"
#include "Parameter.h"
#include "SyntheticCamera.h"
#include "WhiteBalanceFactory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

using namespace tavu_morvane;

namespace
{

// The synthetic camera's anchors (red, blue; green 1024): 2500 K (1050, 3300), 3200 K (1280, 2700),
// 4500 K (1700, 1900), 6000 K (2010, 1480), 8500 K (2400, 1250).
class WhiteBalance : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Init has to come first because the lines below reach through the adjusters it sets up. A
        // failed ASSERT here ends SetUp, and gtest then skips the test body.
        ASSERT_EQ(ErrorNone, boss.Init(nullptr, nullptr));
        synthetic::FillRecord(*boss.sourceAdj, synthetic::CameraSpec{}, ColorModeStandard, 64, 64);
        boss.demoAdj->whiteBalanceR = 1.9f;
        boss.demoAdj->whiteBalanceB = 1.5f;
        boss.demoAdj->autoWhiteBalanceR = 1.8f;
        boss.demoAdj->autoWhiteBalanceB = 1.6f;
        // These as-shot gains are the divisors in most expectations below: a preset red is divided
        // by 1.9 and a preset blue by 1.5.
        factory.SetWhiteBalanceAsShot(boss.consumAdj, 1.9f, 1.0f, 1.5f);
        factory.SetUserWBGray(1.25f, 1.0f, 2.0f);
    }

    Parameter const& Cam() const { return *boss.sourceAdj; }

    BossAdj boss;
    WhiteBalanceFactory factory;
};

TEST_F(WhiteBalance, ColourTemperatureOfARedGain)
{
    struct Case
    {
        int red;
        int kelvin;
    };
    // Linear interpolation inside one segment, truncated to whole kelvin. The reciprocal is taken
    // first, since another order could round differently and move the truncated result by one. Red
    // 1900 gives 4500 + int(1500 x 200 / 310) = 5467.
    auto seg = [](float lo, float hi, int k0, int span, float red)
    { return k0 + int((1.0f / (hi - lo)) * float(span) * (red - lo)); };
    // The last two rows lie outside the anchors and extend the nearest segment's slope. Red 980
    // gives 2500 - int(700 x 70 / 230) = 2287.
    const Case cases[] = {
        {1050, 2500},
        {1280, 3200}, // exactly r3200: the 3200-4500 K branch
        {1700, 4500},
        {1165, seg(1050, 1280, 2500, 700, 1165)},
        {1490, seg(1280, 1700, 3200, 1300, 1490)},
        {1900, seg(1700, 2010, 4500, 1500, 1900)},
        {2205, seg(2010, 2400, 6000, 2500, 2205)},
        {2478, 8500 + int((1.0f / (2400.0f - 2010.0f)) * 2500.0f * (2478.0f - 2400.0f))},
        {980, 2500 - int((1.0f / (1280.0f - 1050.0f)) * 700.0f * (1050.0f - 980.0f))},
    };
    for (Case const& c : cases)
    {
        // Blue stays at 1024 in these cases although the anchors' blue runs from 3300 to 1250, so
        // the expected temperature depends on red alone.
        const short wb[3] = {short(c.red), 1024, 1024};
        EXPECT_EQ(c.kelvin, factory.GetColorTemp(wb)) << c.red;
    }
    // Plausibility of the formula: halfway along 3200-4500 K is about 3850 K; past 8500 K the last slope.
    const short mid[3] = {1490, 1024, 1024};
    EXPECT_NEAR(3850, factory.GetColorTemp(mid), 1);
    const short hot[3] = {2478, 1024, 1024};
    EXPECT_NEAR(9000, factory.GetColorTemp(hot), 1);
}

TEST_F(WhiteBalance, GainsAtAColourTemperature)
{
    Parameter const& p = Cam();
    struct Case
    {
        int kelvin;
        int16_t const* base;
        int16_t const* lo;
        int16_t const* hi;
        int from;
        float slope;
    };
    // The slope is one over the segment's width in kelvin, for example 1/1300 for 3200 to 4500 K.
    // An anchor temperature uses its own gains as base with a zero offset, and 5999 K must still
    // fall in the segment below 6000 K.
    const Case cases[] = {
        {3200, p.absPresetWhiteBalance3200K, p.absPresetWhiteBalance3200K, p.absPresetWhiteBalance4500K, 3200,
         0.00076923077f},
        {8500, p.absPresetWhiteBalance8500K, p.absPresetWhiteBalance6000K, p.absPresetWhiteBalance8500K, 8500,
         0.0004f},
        {10000, p.absPresetWhiteBalance8500K, p.absPresetWhiteBalance6000K, p.absPresetWhiteBalance8500K,
         8500, 0.0004f},
        {2000, p.absPresetWhiteBalance2500K, p.absPresetWhiteBalance2500K, p.absPresetWhiteBalance3200K, 2500,
         0.0014285714f},
        {5999, p.absPresetWhiteBalance4500K, p.absPresetWhiteBalance4500K, p.absPresetWhiteBalance6000K, 4500,
         0.00066666666f},
        {7000, p.absPresetWhiteBalance6000K, p.absPresetWhiteBalance6000K, p.absPresetWhiteBalance8500K, 6000,
         0.0004f},
    };
    factory.SetWhiteBalanceMode(WhiteBalanceColorTemp);
    for (Case const& c : cases)
    {
        factory.SetUserColorTemp(c.kelvin);
        short wb[3] = {0, 0, 0};
        factory.GetWhiteBalance(wb);
        float v[3];
        // Below 2500 K the offset is negative, which extends the first segment downwards: 2000 K
        // gives red 1050 + 230 x (-500 / 700), about 885.7, and 466 after the division by 1.9.
        for (int i = 0; i < 3; ++i)
            v[i] = float(c.base[i]) + float(c.hi[i] - c.lo[i]) * c.slope * float(c.kelvin - c.from);
        // Red is divided, while green and blue are multiplied by a reciprocal. The two forms can
        // round differently next to a whole number, and the truncation would then show it.
        EXPECT_EQ(int(v[0] / 1.9f), wb[0]) << c.kelvin;
        EXPECT_EQ(int(v[1] * (1.0f / 1.0f)), wb[1]) << c.kelvin;
        EXPECT_EQ(int(v[2] * (1.0f / 1.5f)), wb[2]) << c.kelvin;
    }
    // 3200 K is the anchor over the as-shot gains; 10000 K lies 1500 K along the 6000-8500 K slope.
    factory.SetUserColorTemp(3200);
    short wb[3];
    factory.GetWhiteBalance(wb);
    EXPECT_NEAR(1280 / 1.9, wb[0], 1.0);
    EXPECT_NEAR(2700 / 1.5, wb[2], 1.0);
    factory.SetUserColorTemp(10000);
    factory.GetWhiteBalance(wb);
    EXPECT_NEAR((2400 + 390 * 0.6) / 1.9, wb[0], 1.0);
    EXPECT_NEAR((1250 - 230 * 0.6) / 1.5, wb[2], 1.0);
}

TEST_F(WhiteBalance, AsShotTemperatureShiftAndRendering)
{
    factory.SetWhiteBalanceMode(WhiteBalanceAsShot);
    // The odd starting values prove that 1024 is written to all three entries and not merely left
    // there.
    short wb[3] = {1, 2, 3};
    factory.GetWhiteBalance(wb);
    EXPECT_EQ(1024, wb[0]);
    EXPECT_EQ(1024, wb[1]);
    EXPECT_EQ(1024, wb[2]);

    // As shot red 1.9 x 1024 = 1945 lies in the 4500-6000 K segment: +300 K moves by 300/1500 of it.
    factory.SetUserTempAdjust(300);
    // The shift is added to the finished 1024 and is not divided by the as-shot gains: about +62
    // on red and -84 on blue.
    factory.GetWhiteBalance(wb);
    EXPECT_EQ(1024 + int(float(2010 - 1700) * 0.00066666666f * 300.0f), wb[0]);
    EXPECT_EQ(1024 + int(float(1480 - 1900) * 0.00066666666f * 300.0f), wb[2]);
    EXPECT_EQ(1024, wb[1]);
    // The shift has to go back to zero, or the rendering cases below would not start from 1024.
    factory.SetUserTempAdjust(0);

    struct Case
    {
        int rendering;
        double factor;
    };
    // A positive setting raises 1.6 to setting/100; a negative one mirrors that power around 1. So
    // 100 gives 1.6, and -100 gives 2 - 1.6 = 0.4. Red and blue share the factor, and green stays
    // at 1024.
    const Case cases[] = {{-50, 2.0 - std::pow(double(1.6f), 0.5)},
                          {100, std::pow(double(1.6f), 1.0)},
                          {-100, 2.0 - std::pow(double(1.6f), 1.0)},
                          {0, 1.0}};
    for (Case const& c : cases)
    {
        factory.SetUserColorRendering(c.rendering);
        factory.GetWhiteBalance(wb);
        EXPECT_EQ(int(1024.0f * float(c.factor)), wb[0]) << c.rendering;
        EXPECT_EQ(1024, wb[1]);
        EXPECT_EQ(int(1024.0f * float(c.factor)), wb[2]) << c.rendering;
    }
    factory.SetUserColorRendering(-50);
    factory.GetWhiteBalance(wb);
    EXPECT_NEAR(0.735, wb[0] / 1024.0, 0.001);
}

TEST_F(WhiteBalance, PresetsAutoAndGreyPoint)
{
    Parameter const& p = Cam();
    struct Case
    {
        white_balance mode;
        int16_t const* preset;
    };
    const Case cases[] = {
        {WhiteBalanceDaylight, p.absPresetWhiteBalanceD55},
        {WhiteBalanceCloudy, p.absPresetWhiteBalanceCloud},
        {WhiteBalanceShade, p.absPresetWhiteBalanceShade},
        {WhiteBalanceFlu, p.absPresetWhiteBalanceF6},
        {WhiteBalanceFluH, p.absPresetWhiteBalanceF10},
        {WhiteBalanceFluM, p.absPresetWhiteBalanceF8},
        {WhiteBalanceFluL, p.absPresetWhiteBalanceFA},
        {WhiteBalanceBulb, p.absPresetWhiteBalanceA},
        {WhiteBalanceFlash, p.absPresetWhiteBalanceSt},
    };
    for (Case const& c : cases)
    {
        factory.SetWhiteBalanceMode(c.mode);
        short wb[3];
        factory.GetWhiteBalance(wb);
        // Presets are worked out in double here, whereas the colour temperature test uses float;
        // the choice can decide the truncated digit.
        EXPECT_EQ(int(double(c.preset[0]) / double(1.9f)), wb[0]) << c.mode;
        EXPECT_EQ(int(double(c.preset[1]) * (1.0 / 1.0)), wb[1]) << c.mode;
        EXPECT_EQ(int(double(c.preset[2]) * (1.0 / double(1.5f))), wb[2]) << c.mode;
    }

    // Auto: the raw stage's automatic gains, then like a preset (here with a temperature shift).
    factory.SetWhiteBalanceMode(WhiteBalanceAuto);
    factory.SetUserTempAdjust(-200);
    short wb[3];
    factory.GetWhiteBalance(wb);
    const int autoR = int(1.8f * 1024.0f); // 1843: 4500-6000 K segment
    const int autoB = int(1.6f * 1024.0f);
    // The automatic red picks the segment, and the shift is added before the division by the
    // as-shot gain: 1843 - 41 = 1802, and 1802 / 1.9 gives 948.
    const int shiftR = int(float(2010 - 1700) * 0.00066666666f * -200.0f);
    const int shiftB = int(float(1480 - 1900) * 0.00066666666f * -200.0f);
    EXPECT_EQ(int(double(autoR + shiftR) / double(1.9f)), wb[0]);
    EXPECT_EQ(1024, wb[1]);
    EXPECT_EQ(int(double(autoB + shiftB) * (1.0 / double(1.5f))), wb[2]);

    // Grey point: the measured gains over the as-shot ones, no temperature shift.
    factory.SetWhiteBalanceMode(WhiteBalanceGrayPoint);
    // The -200 K shift is still set at this point, so the exact match shows that this mode ignores
    // it. Red is 1.25 / 1.9 x 1024, truncated to 673.
    factory.GetWhiteBalance(wb);
    EXPECT_EQ(int((1.0f / 1.9f) * 1.25f * 1024.0f), wb[0]);
    EXPECT_EQ(1024, wb[1]);
    EXPECT_EQ(int((1.0f / 1.5f) * 2.0f * 1024.0f), wb[2]);

    // Unknown mode: the gains stay as they were.
    factory.SetWhiteBalanceMode(WhiteBalanceUnknown);
    short keep[3] = {111, 222, 333};
    factory.GetWhiteBalance(keep);
    EXPECT_EQ(111, keep[0]);
    EXPECT_EQ(222, keep[1]);
    EXPECT_EQ(333, keep[2]);
}

TEST(MainLutMakerHue, TurnsByTheSetting)
{
    MainLutMaker maker(nullptr);
    struct Case
    {
        int hue;
        int ry, by;
    };
    const Case cases[] = {{1, 8192, 0}, {-1, 8192, 0}, {10, 3000, 4000}, {-37, -5000, -2000}, {1, -8192, 0}};
    for (Case const& c : cases)
    {
        maker.setUserHue(c.hue);
        // Angles count in 1/1024 of a turn. A positive setting counts double and turns backwards,
        // a negative one counts once and turns forwards: +10 becomes -20 and -37 becomes +37.
        const int shift = c.hue > 0 ? -2 * c.hue : -c.hue;
        const double ryD = c.ry / 64.0, byD = c.by / 64.0;
        double radian = std::atan2(byD, ryD);
        if (radian < 0)
            radian += 6.283185307179589;
        // With Ry 3000 and By 4000 the angle is 151 steps; setting +10 makes it 131, and the
        // chroma of 5000 lands near (3470, 3600).
        int hue = 0;
        if (std::fabs(byD) >= 0.0001)
            hue = int(radian * 162.97466172610075);
        else
            radian = 0;
        double t = (shift + hue) / 1024.0;
        t += t < 0 ? 1 : t > 1 ? -1 : 0;
        const double chroma = std::hypot(c.ry / 16384.0, c.by / 16384.0);
        // On the Ry axis the angle is forced to 0, which loses the sign of Ry; this factor puts it
        // back.
        const double sRy = radian == 0 && ryD < 0 ? -1 : 1;
        const double sBy = radian == 0 && byD < 0 ? -1 : 1;
        const RyByDy out = maker.applyHue(RyByDy{short(c.ry), short(c.by), 77});
        EXPECT_EQ(int(sRy * chroma * std::cos(t * 6.283185307179589) * 16384), out.ry) << c.hue;
        EXPECT_EQ(int(sBy * chroma * std::sin(t * 6.283185307179589) * 16384), out.by) << c.hue;
        EXPECT_EQ(77, out.dy);
    }
    // Hue +1 turns by -2/1024 of a turn: +Ry moves slightly towards -By; the negative Ry axis stays negative.
    maker.setUserHue(1);
    const RyByDy plus = maker.applyHue(RyByDy{8192, 0, 0});
    EXPECT_NEAR(-8192 * std::sin(2 * 6.283185307179589 / 1024), plus.by, 1);
    EXPECT_LT(maker.applyHue(RyByDy{-8192, 0, 0}).ry, -8000);
}

TEST(MainLutMakerConversion, DirectFormAgreesWithTheTableRoute)
{
    MainLutMaker maker(nullptr);
    // sRGB white comes out as (16383, 1, 0) through the tables.
    const YRyBy white = maker.toWideD65a(YRyBy{16384, 0, 0});
    EXPECT_EQ(16383, white.y);
    EXPECT_EQ(1, white.ry);
    EXPECT_EQ(0, white.by);
    for (color_space space : {ColorSpaceSRGB, ColorSpaceAdobe})
    {
        maker.setColorSpace(space);
        for (YRyBy c : {YRyBy{16384, 0, 0}, YRyBy{8192, 0, 0}, YRyBy{2000, 0, 0}, YRyBy{8000, 2000, -1500},
                        YRyBy{6000, -1500, 3000}, YRyBy{12000, 1000, 1000}})
        {
            const YRyBy a = maker.toWideD65a(c);
            const YRyBy d = maker.toWideD65(c);
            // The two routes need not match exactly: 164 is about one hundredth of the 16384 full
            // scale.
            EXPECT_NEAR(a.y, d.y, 164) << space << " " << c.y;
            EXPECT_NEAR(a.ry, d.ry, 164) << space << " " << c.ry;
            EXPECT_NEAR(a.by, d.by, 164) << space << " " << c.by;
        }
    }
}

} // namespace
