#ifndef RAWFILE_TESTS_CHARTEXPECTATIONS_H
#define RAWFILE_TESTS_CHARTEXPECTATIONS_H

// What a developed ColourChart must look like in 8-bit RGB, whoever developed and stored it: greys
// neutral and in order, each colour patch dominated by its own hue, a ramp that rises smoothly and an edge
// that stays sharp. Coordinates are the chart's (the sensor's); the caller maps them to its picture.

#include "RawFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>

namespace rawfixture
{

using ChartPixel = std::function<std::array<int, 3>(int x, int y)>;

// Mean red, green and blue over [x0, x1) x [y0, y1), every `step`-th pixel each way.
inline std::array<double, 3> ChartMean(ChartPixel const& pixel, int x0, int y0, int x1, int y1, int step = 1)
{
    std::array<double, 3> sum{};
    long count = 0;
    for (int y = y0; y < y1; y += step)
    {
        for (int x = x0; x < x1; x += step)
        {
            const std::array<int, 3> p = pixel(x, y);
            for (size_t c = 0; c < 3; ++c)
                sum[c] += p[c];
            ++count;
        }
    }
    for (double& s : sum)
        s /= double(std::max(1L, count));
    return sum;
}

inline void ExpectChartDeveloped(ChartPixel const& pixel, int width, int height)
{
    // Patch interiors keep clear of every border by a fortieth of the width and a thirtieth of the height.
    const int mx = std::max(4, width / 40), my = std::max(4, height / 30);
    const int step = std::max(1, width / 512);
    const int patch = width / 6, band = height / 3;

    double previous = -1;
    for (int k = 0; k < 6; ++k)
    {
        const auto m = ChartMean(pixel, k * patch + mx, my, (k + 1) * patch - mx, band - my, step);
        SCOPED_TRACE(testing::Message() << "grey " << k << ": " << m[0] << " " << m[1] << " " << m[2]);
        EXPECT_NEAR(m[0], m[1], 8.0);
        EXPECT_NEAR(m[2], m[1], 8.0);
        EXPECT_GT(m[1], previous + 4.0);
        previous = m[1];
    }
    EXPECT_GT(previous, 150.0); // the lightest grey is light, not a flat mid-grey

    // Red, yellow, green, cyan, blue, magenta: every channel of the hue above every other by a clear
    // margin, and the two of a mixed hue near each other.
    const bool high[6][3] = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}, {1, 0, 1}};
    for (int k = 0; k < 6; ++k)
    {
        const auto m = ChartMean(pixel, k * patch + mx, band + my, (k + 1) * patch - mx, 2 * band - my, step);
        SCOPED_TRACE(testing::Message() << "colour " << k << ": " << m[0] << " " << m[1] << " " << m[2]);
        double lowest = 255, highest = 0;
        for (size_t c = 0; c < 3; ++c)
        {
            if (high[k][c])
                lowest = std::min(lowest, m[c]), highest = std::max(highest, m[c]);
        }
        for (size_t c = 0; c < 3; ++c)
        {
            if (!high[k][c])
            {
                EXPECT_GT(lowest, m[c] + 40.0) << "channel " << c;
            }
        }
        EXPECT_GT(lowest, highest * 0.6);
    }

    // The ramp rises from column block to column block and stays near neutral.
    const int rampTop = 2 * band + my, rampBottom = 5 * height / 6 - my;
    const int blocks = 8, block = width / blocks;
    previous = -1;
    for (int k = 0; k < blocks; ++k)
    {
        const auto m = ChartMean(pixel, k * block + mx, rampTop, (k + 1) * block - mx, rampBottom, step);
        SCOPED_TRACE(testing::Message() << "ramp " << k << ": " << m[0] << " " << m[1] << " " << m[2]);
        EXPECT_GT(m[1], previous + 2.0);
        EXPECT_NEAR(m[0], m[1], 12.0);
        EXPECT_NEAR(m[2], m[1], 12.0);
        previous = m[1];
    }

    // Along each row of the bottom strip the step from dark to light happens within a few pixels of the
    // edge: no pixel more than 3 columns off it lies between the two levels' quarter points.
    const int stripTop = 5 * height / 6 + my, stripBottom = height - my;
    const int edge = width / 2, reach = std::min(40, width / 8);
    const auto dark = ChartMean(pixel, width / 4 + mx, stripTop, edge - reach, stripBottom, step);
    const auto light = ChartMean(pixel, edge + reach, stripTop, width - mx, stripBottom, step);
    ASSERT_GT(light[1], dark[1] + 60.0);
    const double low = dark[1] + (light[1] - dark[1]) / 4, upper = light[1] - (light[1] - dark[1]) / 4;
    for (int y = stripTop; y < stripBottom; y += std::max(1, (stripBottom - stripTop) / 8))
    {
        int outside = 0;
        for (int x = edge - reach; x < edge + reach; ++x)
        {
            const int g = pixel(x, y)[1];
            const bool between = g > low && g < upper;
            const bool wrongSide = (x < edge - 3 && g >= upper) || (x >= edge + 3 && g <= low);
            outside += (std::abs(x - edge) > 3 && between) || wrongSide;
        }
        EXPECT_EQ(outside, 0) << "row " << y;
    }
}

// The chart as the export program writes it by default (sRGB, the document framework's development of
// the settings as shot), at the centres of its patches: the six greys, then red, yellow, green, cyan,
// blue and magenta. The browser's preview and batch develop the same file to the same picture.
inline void ExpectChartAsExported(ChartPixel const& pixel, int width, int height, double tolerance = 4.0)
{
    static const int kExported[2][6][3] = {
        {{35, 36, 34}, {65, 66, 65}, {103, 103, 102}, {145, 147, 146}, {191, 191, 191}, {229, 229, 228}},
        {{182, 0, 59}, {186, 184, 1}, {0, 181, 0}, {0, 152, 150}, {40, 0, 188}, {164, 0, 178}}};
    const int patch = width / 6, band = height / 3;
    for (int row = 0; row < 2; ++row)
    {
        for (int k = 0; k < 6; ++k)
        {
            const int cx = k * patch + patch / 2, cy = row * band + band / 2;
            const auto m = ChartMean(pixel, cx - patch / 8, cy - band / 8, cx + patch / 8, cy + band / 8,
                                     std::max(1, width / 512));
            for (size_t c = 0; c < 3; ++c)
            {
                EXPECT_NEAR(m[c], kExported[row][k][c], tolerance)
                    << (row == 0 ? "grey " : "colour ") << k << " channel " << c;
            }
        }
    }
}

} // namespace rawfixture

#endif
