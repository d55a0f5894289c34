/*
 * Pins the lens shading profile to numbers: a rate that depends on the distance from the picture's
 * centre, 0 there and 1 at a corner. The tests set radius, strength and peripheral through
 * SetParam, then read the rate back by distance, by pixel and by row. Distances between tenths are
 * interpolated, and the row form must agree with the pixel form to the last bit.
 */
#include "XpShadingCorrection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

double CosFourth(double a)
{
    return std::pow(std::cos(a), 4);
}

} // namespace

TEST(ShadingCorrection, DefaultsAndUncorrectedAreExactlyOne)
{
    XpShadingCorrection s;
    long r = 0, st = 0, p = 0;
    s.GetParam(r, st, p);
    EXPECT_EQ(r, 80);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(p, 0);
    // With strength and peripheral both 0 the radius alone must have no effect, so the rates are
    // compared exactly, without a tolerance.
    for (int radius : {80, 0, 100, 37})
    {
        s.SetParam(radius, 0, 0);
        EXPECT_EQ(s.GetShadingRate(0.0), 1.0);
        EXPECT_EQ(s.GetShadingRate(1.0), 1.0);
        EXPECT_EQ(s.GetShadingRate(640, 480, 0, 0), 1.0);
        EXPECT_EQ(s.GetShadingRate(640, 480, 17, 400), 1.0);
    }
}

TEST(ShadingCorrection, Profiles)
{
    struct Case
    {
        long radius, strength, peripheral;
        // Tenths of the way from centre to corner, so 10 is the corner itself.
        int index;
        double want;
        double tolerance;
    };
    // The angle is about 0.7854, an eighth of a turn, whose cosine to the fourth is about 0.25.
    const double g100 = CosFourth(100 * 100 * 0.000078539816345);
    const Case cases[] = {
        {100, 100, 0, 0, 1.0, 0.0},      {100, 100, 0, 5, CosFourth(0.5 * 100 * 0.0078539816345), 1e-15},
        {100, 100, 0, 5, 0.72855, 1e-5}, {100, 100, 0, 9, 0.33434, 1e-5},
        {100, 100, 0, 10, g100, 1e-15},  {100, 100, 0, 10, 0.2499999999474, 1e-12},
        {80, 0, 50, 7, 1.0, 0.0},        {80, 0, 50, 8, 1.0, 1e-15},
        {80, 0, 50, 9, 0.75, 1e-12},     {80, 0, 50, 10, 0.5, 1e-12},
        {0, 0, 100, 0, 1.0, 1e-15},      {0, 0, 100, 3, 0.7, 1e-12},
        {0, 0, 100, 10, 0.0, 1e-15},
    };
    for (auto const& c : cases)
    {
        XpShadingCorrection s;
        s.SetParam(c.radius, c.strength, c.peripheral);
        // The 1e-13 keeps rounding in index * 0.1 from landing just below the intended tenth; the
        // added 1e-11 absorbs the tiny interpolation step this causes.
        EXPECT_NEAR(s.GetShadingRate(c.index * 0.1 + 1e-13), c.want, c.tolerance + 1e-11)
            << c.radius << "," << c.strength << "," << c.peripheral << " [" << c.index << "]";
    }
}

TEST(ShadingCorrection, InterpolationAndPixelForm)
{
    XpShadingCorrection s;
    s.SetParam(80, 0, 50); // rate[9] 0.75, rate[10] 0.5
    // Halfway between the last two entries: (0.75 + 0.5) / 2 = 0.625.
    EXPECT_NEAR(s.GetShadingRate(0.95), 0.625, 1e-12);
    EXPECT_NEAR(s.GetShadingRate(1.0), 0.5, 1e-12);
    EXPECT_NEAR(s.GetShadingRate(7.0), 0.5, 1e-12);
    EXPECT_EQ(s.GetShadingRate(640, 480, 320, 240), 1.0); // centre
    // The corner lies sqrt(320² + 240²) = 400 pixels from the centre, the full half-diagonal,
    // hence distance 1.
    EXPECT_NEAR(s.GetShadingRate(640, 480, 0, 0), 0.5, 1e-12);
    EXPECT_NEAR(s.GetShadingRate(640, 480, 640, 480), 0.5, 1e-12);
    // Along the half-diagonal at 0.9 of the way: rate[9].
    EXPECT_NEAR(s.GetShadingRate(1000, 1000, 500 + 450, 500 + 450), 0.75, 1e-9);

    // Values that make no sense still answer inside the profile.
    EXPECT_NEAR(s.GetShadingRate(-0.5), 1.0, 1e-12);
    EXPECT_NEAR(s.GetShadingRate(std::nan("")), 0.5, 1e-12);
    // An area without size has no half-diagonal to divide by; the outermost rate is expected.
    EXPECT_NEAR(s.GetShadingRate(0, 0, 0, 0), 0.5, 1e-12);

    XpShadingCorrection copy;
    // Assigned after construction so that operator= is exercised; the rate check below shows the
    // profile travels with the parameters.
    copy = s;
    long r = 0, st = 0, p = 0;
    copy.GetParam(r, st, p);
    EXPECT_EQ(r, 80);
    EXPECT_EQ(p, 50);
    EXPECT_NEAR(copy.GetShadingRate(0.95), 0.625, 1e-12);
}

TEST(ShadingCorrection, RowFormEqualsPixelForm)
{
    XpShadingCorrection s;
    s.SetParam(30, 60, 40);
    struct Case
    {
        int width, height, y, x0, x1;
    };
    // Odd and even widths, ranges past the area, and ranges that start right of the centre (no mirror inside).
    const Case cases[] = {{640, 480, 17, 0, 639}, {641, 481, 240, 0, 700}, {7, 3, 0, 0, 9},
                          {641, 480, 479, 300, 641}, {640, 480, 5, 500, 639}, {1, 1, 0, 0, 3}};
    for (const Case& c : cases)
    {
        // Both ends of the range are included, hence the + 1. The -1.0 fill exposes any entry the
        // call leaves unwritten.
        std::vector<double> rates(size_t(c.x1 - c.x0 + 1), -1.0);
        s.GetShadingRateRow(c.width, c.height, c.y, c.x0, c.x1, rates.data());
        for (int x = c.x0; x <= c.x1; ++x)
            ASSERT_EQ(rates[size_t(x - c.x0)], s.GetShadingRate(c.width, c.height, x, c.y))
                << c.width << "x" << c.height << " at " << x << ", " << c.y;
    }
    XpShadingCorrection off;
    std::vector<double> rates(4, -1.0);
    off.GetShadingRateRow(640, 480, 3, 10, 13, rates.data());
    EXPECT_EQ(rates, std::vector<double>(4, 1.0));
}
