#include "Plane.h"

#include "AddressSpaceLimit.h"
#include "PlaneChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

using namespace tavu_morvane;

namespace
{

short const kSentinel = -7777;

struct Taps
{
    int first;
    std::vector<int> taps;
};

// Taps of output t of a pass from n to m samples with phase offset o: the window of two output units
// each side, sinc(d) sinc(d / 2) weights, normalised to 32768 and truncated.
Taps ReferenceTaps(int n, int m, double o, int t)
{
    const double mag = double(n) / m;
    const double c = t + o;
    const int a = int((c - 2) * mag);
    const int b = int((c + 2) * mag);
    Taps result{a + 1, {}};
    std::vector<double> w;
    double sum = 0;
    for (int i = result.first; i < b; ++i)
    {
        const double d = (i + o) / mag - c;
        double v = 1.0;
        if (std::fabs(d) > 0.005)
        {
            const double p = std::numbers::pi * d;
            const double q = std::numbers::pi / 2 * d;
            v = std::sin(q) * std::sin(p) / (p * q);
        }
        w.push_back(v);
        sum += v;
    }
    for (double v : w)
        result.taps.push_back(int(v * 32768 * (1 / sum)));
    return result;
}

// Reflection about the edge samples with period 2n - 2, for any distance.
int Mirrored(int i, int n)
{
    const int period = 2 * n - 2;
    int j = ((i % period) + period) % period;
    return j < n ? j : period - j;
}

short Resample(std::vector<short> const& line, Taps const& taps)
{
    if (taps.taps.empty())
        return 0;
    int64_t acc = 0;
    for (size_t l = 0; l < taps.taps.size(); ++l)
        acc += int64_t(line[size_t(Mirrored(taps.first + int(l), int(line.size())))]) * taps.taps[l];
    return short(std::clamp<int64_t>(acc >> 15, 0, 16383));
}

// Expected target samples, phase by phase: rows of the half plane first, then its columns. Positions
// outside the even part of the target are left at kSentinel.
std::vector<short> ReferenceReduce(Plane const& src, int w, int h)
{
    const int hw = src.Width() / 2;
    const int hh = src.Height() / 2;
    std::vector<short> out(size_t(w) * h, kSentinel);
    for (int phase = 0; phase < 4; ++phase)
    {
        const int cx = phase / 2;
        const int cy = phase % 2;
        std::vector<std::vector<short>> rows(size_t(hh), std::vector<short>(size_t(w / 2)));
        for (int j = 0; j < hh; ++j)
        {
            std::vector<short> line;
            for (int i = 0; i < hw; ++i)
                line.push_back(src.GetPixel(2 * i + cx, 2 * j + cy));
            for (int t = 0; t < w / 2; ++t)
                rows[size_t(j)][size_t(t)] = Resample(line, ReferenceTaps(hw, w / 2, 0.25 + 0.5 * cx, t));
        }
        for (int t = 0; t < w / 2; ++t)
        {
            std::vector<short> column;
            for (int j = 0; j < hh; ++j)
                column.push_back(rows[size_t(j)][size_t(t)]);
            for (int u = 0; u < h / 2; ++u)
                out[size_t(2 * u + cy) * w + size_t(2 * t + cx)] =
                    Resample(column, ReferenceTaps(hh, h / 2, 0.25 + 0.5 * cy, u));
        }
    }
    return out;
}

} // namespace

TEST(PlaneReduceTest, ReferenceTapsMatchWorkedValues)
{
    const Taps t5 = ReferenceTaps(40, 20, 0.25, 5);
    EXPECT_EQ(t5.first, 7);
    EXPECT_EQ(t5.taps, (std::vector<int>{-637, -972, 6451, 15676, 11975, 1608, -1333}));
    const Taps t5odd = ReferenceTaps(40, 20, 0.75, 5);
    EXPECT_EQ(t5odd.first, 8);
    EXPECT_EQ(t5odd.taps, (std::vector<int>{-1333, 1608, 11975, 15676, 6451, -972, -637}));
    const Taps t0 = ReferenceTaps(40, 20, 0.25, 0);
    EXPECT_EQ(t0.first, -2);
    EXPECT_EQ(t0.taps, (std::vector<int>{-954, 6328, 15377, 11746, 1577, -1307}));
    EXPECT_EQ(Mirrored(-2, 20), 2);
    EXPECT_EQ(Mirrored(-1, 20), 1);
    EXPECT_EQ(Mirrored(20, 20), 18);
}

// Each phase is resampled on its own and clamped to 0..16383. The cases include an axis of equal length
// (mag 1), strong reductions, half planes of two samples (the reflection runs past the far edge), odd
// sizes (the last column and row stay as they were) and sources without margin.
TEST(PlaneReduceTest, PhaseWiseReductionMatchesReference)
{
    struct Case
    {
        int W, H, srcMargin, w, h, dstMargin;
        int lo, hi; // source sample range
    };
    const Case cases[] = {
        {40, 24, 22, 20, 12, 22, -3000, 20000},  {40, 24, 0, 12, 8, 0, -3000, 20000},
        {40, 24, 4, 40, 12, 0, -3000, 20000},    {36, 30, 8, 10, 30, 8, -3000, 20000},
        {16, 16, 0, 16, 4, 0, -3000, 20000},     {41, 25, 0, 21, 13, 0, -3000, 20000},
        {64, 64, 3, 4, 4, 1, -3000, 20000},      {96, 80, 22, 12, 10, 22, -3000, 20000},
        {96, 80, 22, 12, 10, 22, -32768, 32767}, {200, 60, 22, 24, 30, 8, -32768, 32767},
        // Tall enough for the rows to be filtered in several bands at once.
        {64, 600, 22, 16, 150, 22, -3000, 20000},
    };
    uint32_t seed = 12345;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " -> " << c.w << "x" << c.h);
        Plane src;
        ASSERT_EQ(src.Init(c.W, c.H, c.srcMargin), ErrorNone);
        src.Fill(short(-20000));
        FillRandom(src, seed++, c.lo, c.hi);
        Plane dst;
        ASSERT_EQ(dst.Init(c.w, c.h, c.dstMargin), ErrorNone);
        dst.Fill(kSentinel);

        const std::vector<short> expected = ReferenceReduce(src, c.w, c.h);
        ASSERT_EQ(Plane::ThumbnailRaw(&src, &dst), ErrorNone);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                ASSERT_EQ(dst.GetPixel(x, y), expected[size_t(y) * c.w + x]) << x << "," << y;
        EXPECT_TRUE(OnlyRegionWritten(dst, 0, 0, c.w - 1, c.h - 1, kSentinel));
    }
}

TEST(PlaneReduceTest, ConstantPhasesStayConstant)
{
    Plane src;
    ASSERT_EQ(src.Init(48, 32, 22), ErrorNone);
    src.Fill(1000, 5000, 9000, 16000);
    Plane dst;
    ASSERT_EQ(dst.Init(12, 8, 22), ErrorNone);
    ASSERT_EQ(Plane::ThumbnailRaw(&src, &dst), ErrorNone);
    const int expected[2][2] = {{1000, 5000}, {9000, 16000}};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x)
            EXPECT_NEAR(dst.GetPixel(x, y), expected[y & 1][x & 1], 3) << x << "," << y;
}

TEST(PlaneReduceTest, EqualSizeCopiesUnclamped)
{
    // The tall plane is copied in several bands at once.
    for (auto [w, h] : {std::pair{30, 20}, std::pair{40, 700}})
    {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        Plane src;
        ASSERT_EQ(src.Init(w, h, 0), ErrorNone);
        FillRandom(src, 99, -32768, 32767);
        Plane dst;
        ASSERT_EQ(dst.Init(w, h, 22), ErrorNone);
        dst.Fill(kSentinel);
        ASSERT_EQ(Plane::ThumbnailRaw(&src, &dst), ErrorNone);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(dst.GetPixel(x, y), src.GetPixel(x, y)) << x << "," << y;
        EXPECT_TRUE(OnlyRegionWritten(dst, 0, 0, w - 1, h - 1, kSentinel));
    }
}

// Null planes, targets larger than the source in either dimension and half planes under two samples are
// refused without touching the target.
TEST(PlaneReduceTest, RefusedTargets)
{
    Plane src;
    ASSERT_EQ(src.Init(40, 24, 22), ErrorNone);
    FillRandom(src, 7, 0, 16383);
    Plane dst;
    ASSERT_EQ(dst.Init(20, 12, 0), ErrorNone);
    EXPECT_EQ(Plane::ThumbnailRaw(nullptr, &dst), ErrorInit);
    EXPECT_EQ(Plane::ThumbnailRaw(&src, nullptr), ErrorInit);

    struct Case
    {
        int w, h;
    };
    const Case cases[] = {{42, 12}, {20, 26}, {80, 48}, {3, 12}, {2, 24}, {20, 3}, {40, 2}, {1, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        Plane target;
        ASSERT_EQ(target.Init(c.w, c.h, 2), ErrorNone);
        target.Fill(kSentinel);
        EXPECT_EQ(Plane::ThumbnailRaw(&src, &target), ErrorInit);
        EXPECT_TRUE(OnlyRegionWritten(target, 0, 0, -1, -1, kSentinel));
    }
    Plane never;
    EXPECT_EQ(Plane::ThumbnailRaw(&never, &dst), ErrorInit);
    // An equal-size copy from a plane without samples does nothing and succeeds.
    Plane emptySrc;
    Plane emptyDst;
    EXPECT_EQ(Plane::ThumbnailRaw(&emptySrc, &emptyDst), ErrorNone);
}

TEST(PlaneReduceTest, FailedAllocationGivesErrorMemory)
{
    if (!MORVANE_ADDRESS_LIMIT_USABLE)
        GTEST_SKIP() << "the address sanitizer aborts on a failed allocation";
    Plane src;
    ASSERT_EQ(src.Init(4000, 4000, 22), ErrorNone);
    src.Fill(short(1000));
    Plane dst;
    ASSERT_EQ(dst.Init(2000, 8, 22), ErrorNone);
    dst.Fill(kSentinel);
    // Both planes exist before the limit; the reduction's half-size rows (four phases of 2000 rows of
    // 1000 samples) do not fit.
    const int capped = RunWithAddressSpaceLimit(
        4u << 20,
        [&]
        {
            if (Plane::ThumbnailRaw(&src, &dst) != ErrorMemory)
                return 1;
            return dst.GetPixel(0, 0) == kSentinel && dst.GetPixel(1999, 7) == kSentinel ? 0 : 2;
        });
    EXPECT_EQ(capped, 0);
}
