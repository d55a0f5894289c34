/*
 * Checks colour arithmetic and geographic position rules through small worked values. Colour
 * results go through one helper that reads the four integer components, so a case also shows what
 * happens to alpha. Components are plain signed integers, not bytes: sums may leave 0 to 255, and
 * float results are cut toward zero and pinned to the 32-bit limits. Position cases cover the
 * coordinate limits, an inclusive box test and equality.
 */
#include "XpColor.h"
#include "XpGlobalPosition.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{

void ExpectColor(const XpColor& c, long r, long g, long b, long a)
{
    EXPECT_EQ(c.GetIntRed(), r);
    EXPECT_EQ(c.GetIntGreen(), g);
    EXPECT_EQ(c.GetIntBlue(), b);
    EXPECT_EQ(c.GetIntAlpha(), a);
}

TEST(ColorTest, ArithmeticNeverClampsAndIncludesAlpha)
{
    ExpectColor(XpColor(), 0, 0, 0, 255);
    ExpectColor(XpColor(250, 10, 10, 255) + XpColor(10, 10, 10, 10), 260, 20, 20, 265);
    ExpectColor(XpColor(10, 20, 30, 255) - XpColor(20, 20, 20, 20), -10, 0, 10, 235);
    // Shifts act on alpha too, and a shift drops the low bit: 255 >> 1 is 127, and 1 >> 1 is 0.
    ExpectColor(XpColor(255, 128, 1, 255) >> 1, 127, 64, 0, 127);
    ExpectColor(XpColor(-8, 1, 0, 255) >> 2, -2, 0, 0, 63);
    ExpectColor(XpColor(255, 1, -1, 3) << 4, 4080, 16, -16, 48);
    ExpectColor(XpColor(-7, 7, 0, 255) / 2, -3, 3, 0, 127);
    ExpectColor(XpColor(-7, 7, 0, 255) * 3, -21, 21, 0, 765);
    ExpectColor(XpColor(100, 200, 50, 255) * 0.5f, 50, 100, 25, 127);
    ExpectColor(XpColor(-3, 3, 1, 255) * 0.5f, -1, 1, 0, 127); // truncation toward zero

    // The blend the thumbnail cells use: B + ((C - B) * alpha >> 8).
    const XpColor back(40, 40, 40, 255);
    // Per colour component: (255 - 40) * 128 = 27520, shifted right by 8 gives 107, and 40 + 107 =
    // 147. Alpha stays 255 because its difference is 0.
    ExpectColor(back + ((XpColor(255, 255, 255, 255) - back) * 128L >> 8), 147, 147, 147, 255);
}

TEST(ColorTest, FloatDivisionMultipliesByTheReciprocal)
{
    ExpectColor(XpColor(255, 100, 0, 255) / 3.0f, 85, 33, 0, 85);
    ExpectColor(XpColor(255, 100, 0, 255) / -2.0f, -127, -50, 0, -127);
}

TEST(ColorTest, DivisionByZeroLeavesTheColourUnchanged)
{
    const XpColor c(12, -34, 56, 255);
    ExpectColor(c / 0, 12, -34, 56, 255);
    ExpectColor(c / 0L, 12, -34, 56, 255);
    ExpectColor(c / 0.0f, 12, -34, 56, 255);
    // Negative zero compares equal to zero, so it takes the same path as the other zero divisors.
    ExpectColor(c / -0.0f, 12, -34, 56, 255);
    XpColor d = c;
    d /= 0;
    ExpectColor(d, 12, -34, 56, 255);
}

TEST(ColorTest, FloatResultsOutsideTheComponentRangeAreDefined)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Zero times infinity is NaN, which converts to 0; the nonzero components saturate by sign.
    ExpectColor(XpColor(1, -1, 0, 255) * inf, INT32_MAX, INT32_MIN, 0, INT32_MAX);
    ExpectColor(XpColor(1, -1, 0, 255) * nan, 0, 0, 0, 0);
    ExpectColor(XpColor(1, -1, 0, 255) / 1e-30f, INT32_MAX, INT32_MIN, 0, INT32_MAX);
    ExpectColor(XpColor().SetFloatRed(nan).SetFloatGreen(1e20f), 0, INT32_MAX, 0, 255);
}

TEST(ColorTest, FloatComponentsRoundTripAndTruncate)
{
    for (long v = 0; v <= 255; ++v)
    {
        // Truncation makes this strict: if v / 255 * 255 came out even slightly below v, the
        // component would read back as v - 1.
        XpColor c(v, v, v, v);
        const XpColor back = XpColor()
                                 .SetFloatRed(c.GetFloatRed())
                                 .SetFloatGreen(c.GetFloatGreen())
                                 .SetFloatBlue(c.GetFloatBlue())
                                 .SetFloatAlpha(c.GetFloatAlpha());
        ExpectColor(back, v, v, v, v);
    }
    EXPECT_EQ(XpColor(255, 0, 0, 255).GetFloatRed(), 1.0f);
    EXPECT_FLOAT_EQ(XpColor(128, 0, 0, 255).GetFloatRed(), 0.50196081f);
    // Each float is scaled by 255 and cut toward zero: 0.5 gives 127.5 and then 127, while 2.0
    // gives 510 without clamping.
    ExpectColor(XpColor().SetFloatRed(0.5f).SetFloatGreen(2.0f).SetFloatBlue(-0.5f).SetFloatAlpha(0.0f), 127,
                510, -127, 0);
    ExpectColor(XpColor(1, 2, 3, 4).SetIntRed(200).SetIntAlpha(0), 200, 2, 3, 0);
}

TEST(GlobalPositionTest, ValidityAndBoxes)
{
    const XpGlobalPosition missing;
    EXPECT_EQ(missing.latitude, 1000.0);
    EXPECT_EQ(missing.longitude, 1000.0);

    struct Case
    {
        double lat, lon;
        bool valid;
    };
    const Case cases[] = {
        {1000.0, 1000.0, false},
        {90.0, 180.0, true},
        {-90.0, -180.0, true},
        {90.000001, 0.0, false},
        {0.0, -180.000001, false},
        {std::numeric_limits<double>::quiet_NaN(), 0.0, false},
        {0.0, std::numeric_limits<double>::quiet_NaN(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XpGlobalPosition(c.lat, c.lon).IsValid(), c.valid) << c.lat << ", " << c.lon;
    EXPECT_FALSE(missing.IsValid());

    const XpGlobalPosition p(35.5, 139.0);
    // The limits come as highest latitude, lowest latitude, highest longitude, lowest longitude.
    EXPECT_TRUE(p.IsInsideRect(40.0, 30.0, 140.0, 130.0));
    EXPECT_TRUE(p.IsInsideRect(35.5, 35.5, 139.0, 139.0)); // on every edge
    EXPECT_FALSE(p.IsInsideRect(35.0, 30.0, 140.0, 130.0));
    // A box across the 180th meridian has its high longitude below its low one, so 179 fails
    // against the limit of -170.
    EXPECT_FALSE(XpGlobalPosition(0.0, 179.0).IsInsideRect(10.0, -10.0, -170.0, 170.0)); // no wrap

    XpGlobalPosition q;
    EXPECT_NE(q, p);
    q = p;
    EXPECT_EQ(q, p);
    q = q;
    EXPECT_EQ(q, p);
}

} // namespace
