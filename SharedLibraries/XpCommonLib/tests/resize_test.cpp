#include "XpPixmapTools.h"

#include "../src/XpPixmapRows.h"
#include "pixmap_testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace
{

// The components of one row (or column) of a one-row (one-column) pixmap, component c.
template <class P>
std::vector<long> line(const P& pixmap, long c)
{
    std::vector<long> values;
    const long n = pixmap.Width() > 1 ? pixmap.Width() : pixmap.Height();
    for (long i = 0; i < n; ++i)
        values.push_back(pixmap.Width() > 1 ? at(pixmap, i, 0, c) : at(pixmap, 0, i, c));
    return values;
}

template <class P>
long resizeInto(P& target, P& source, long width, long height)
{
    const long created = target.Create(width, height);
    EXPECT_EQ(created, 0);
    return XpPixmapTools::Resize(target, source);
}

// The box kernels ---------------------------------------------------------------------------------

TEST(ResizeBox, HalvesBothAxesWithTruncatedMeansIncludingAlpha)
{
    XpPixmapCache source;
    // 4 x 2: pixel (x, y) component c = 10 * x + 3 * y + c, alpha varying too.
    make(source, 4, 2, [](long x, long y, long c) { return c == 3 ? 100 + 50 * x + y : 10 * x + 3 * y + c; });
    XpPixmapCache target;
    ASSERT_EQ(resizeInto(target, source, 2, 1), 0);
    // Output (0, 0) red: (0 + 10 + 3 + 13) >> 2 = 6; alpha: (100 + 150 + 101 + 151) >> 2 = 125.
    // Output (1, 0) red: (20 + 30 + 23 + 33) >> 2 = 26; alpha (200 + 250 + 201 + 251) >> 2 = 225.
    EXPECT_EQ(componentsList(target), (std::vector<long>{6, 7, 8, 125, 26, 27, 28, 225}));
}

TEST(ResizeBox, ThirdsBothAxesByIntegerDivision)
{
    XpPixmapRGB16 source;
    // The nine values 1000, 2000, ... 9000 plus c: sum 45000 + 9c, / 9 = 5000 + c.
    make(source, 3, 3,
         [](long x, long y, long c) { return 1000 * (3 * y + x + 1) + c + (x == 0 && y == 0 ? 8 : 0); });
    XpPixmapRGB16 target;
    ASSERT_EQ(resizeInto(target, source, 1, 1), 0);
    // The extra 8 on one pixel is lost to the integer division only as far as it is < 9.
    EXPECT_EQ(componentsList(target), (std::vector<long>{5000, 5001, 5002}));
}

TEST(ResizeBox, HalvingOneAxisUsesPairsAndAreaAveragingSetsAlphaOpaque)
{
    // 200 x 100 to 100 x 40: pairs across, area average down (f = 5 / 2 of a row: r not exact).
    XpPixmapCache source;
    make(source, 200, 100, [](long x, long, long c) { return c == 3 ? 40 : (x % 2 ? 100 : 50); });
    XpPixmapCache target;
    ASSERT_EQ(resizeInto(target, source, 100, 40), 0);
    // Pairs give 75; the area average of a uniform 75 with f = 5 reads 74; alpha is 255.
    for (long y = 0; y < 40; ++y)
        for (long x = 0; x < 100; ++x)
        {
            ASSERT_EQ(at(target, x, y, 0), 74) << x << "," << y;
            ASSERT_EQ(at(target, x, y, 3), 255) << x << "," << y;
        }
}

TEST(ResizeBox, SameSizeCopiesAndInPlaceLeavesThePixmapAlone)
{
    XpPixmapRGB8 source;
    make(source, 5, 3, [](long x, long y, long c) { return 7 * x + 11 * y + c; });
    XpPixmapRGB8 target;
    ASSERT_EQ(resizeInto(target, source, 5, 3), 0);
    EXPECT_EQ(componentsList(target), componentsList(source));

    void* block = source.m_data;
    EXPECT_EQ(XpPixmapTools::Resize(source, 5, 3), 0);
    EXPECT_EQ(source.m_data, block);
    EXPECT_EQ(XpPixmapTools::Resize(source, source), 0);
    EXPECT_EQ(componentsList(source), componentsList(target));
}

// The area average ----------------------------------------------------------------------------------

TEST(ResizeArea, HandComputedThreeOntoTwo)
{
    // N = 3, M = 2: b = 2, f = 3. Output 0 = 2 s0 + 1 s1, output 1 = 1 s1 + 2 s2, each
    // times floor(2^32 / 3) >> 32: (2*30 + 60) -> 39, (60 + 2*90) -> 79.
    XpPixmapRGB8 source;
    make(source, 3, 1, [](long x, long, long c) { return 30 * (x + 1) + c; });
    XpPixmapRGB8 target;
    ASSERT_EQ(resizeInto(target, source, 2, 1), 0);
    EXPECT_EQ(componentsList(target), (std::vector<long>{39, 40, 41, 79, 80, 81}));

    // The same along the other axis, with alpha replaced.
    XpPixmapCache column;
    make(column, 1, 3, [](long, long y, long c) { return c == 3 ? 7 : 30 * (y + 1) + c; });
    XpPixmapCache shrunk;
    ASSERT_EQ(resizeInto(shrunk, column, 1, 2), 0);
    EXPECT_EQ(componentsList(shrunk), (std::vector<long>{39, 40, 41, 255, 79, 80, 81, 255}));
}

TEST(ResizeArea, UniformWhiteLosesOneUnlessTheSpanIsAPowerOfTwo)
{
    struct Case
    {
        long from, to;
        long expected;
    } cases[] = {{300, 200, 254}, {400, 100, 255},  {5, 3, 254},
                 {7, 1, 254},     {6000, 160, 254}, {6000, 1500, 255}};
    for (const Case& c : cases)
    {
        XpPixmapRGB8 source;
        make(source, c.from, 1, [](long, long, long) { return 255; });
        XpPixmapRGB8 target;
        ASSERT_EQ(resizeInto(target, source, c.to, 1), 0);
        for (long v : componentsList(target))
            ASSERT_EQ(v, c.expected) << c.from << " -> " << c.to;
    }
}

TEST(ResizeArea, LongSixteenBitRowsDoNotOverflowTheSums)
{
    // 70000 samples of 65535 onto one: a span of 70000 times 65535 exceeds 32 bits.
    XpPixmapRGB16 source;
    make(source, 70000, 1, [](long, long, long) { return 65535; });
    XpPixmapRGB16 target;
    ASSERT_EQ(resizeInto(target, source, 1, 1), 0);
    EXPECT_EQ(componentsList(target), (std::vector<long>{65534, 65534, 65534}));

    XpPixmapCrCbY16 column;
    make(column, 1, 70000, [](long, long, long c) { return 30000 + c; });
    ASSERT_EQ(XpPixmapTools::Resize(column, 1, 3), 0);
    for (long y = 0; y < 3; ++y)
        EXPECT_EQ(at(column, 0, y, 2), 30001) << y; // 30002 less the documented unit
}

// The cubic zoom -------------------------------------------------------------------------------------

TEST(ResizeZoom, FourOntoSevenRunsLinearCubicLinearThenCopies)
{
    // Positions 0, 0.5, 1, 1.5, 2, 2.5, 3 over samples 0, 60, 120, 240. Output 3 (position 1.5)
    // is cubic: (-4095 * 0 + 36864 * 60 + 36864 * 120 - 4095 * 240 + 0x8000) >> 16 = 86.
    const std::vector<long> expected{0, 30, 60, 86, 120, 180, 240};
    const long samples[] = {0, 60, 120, 240};

    XpPixmapRGB8 row;
    make(row, 4, 1, [&](long x, long, long) { return samples[x]; });
    XpPixmapRGB8 wide;
    ASSERT_EQ(resizeInto(wide, row, 7, 1), 0);
    EXPECT_EQ(line(wide, 1), expected);

    // Vertically, alpha included.
    XpPixmapCache column;
    make(column, 1, 4, [&](long, long y, long) { return samples[y]; });
    ASSERT_EQ(XpPixmapTools::Resize(column, 1, 7), 0);
    EXPECT_EQ(line(column, 0), expected);
    EXPECT_EQ(line(column, 3), expected);
}

TEST(ResizeZoom, OvershootClampsToTheComponentRange)
{
    // Samples 0, max, max, 0: the cubic at 1.5 is 9/8 of max.
    XpPixmapRGB8 row8;
    make(row8, 4, 1, [](long x, long, long) { return x == 1 || x == 2 ? 255 : 0; });
    XpPixmapRGB8 wide8;
    ASSERT_EQ(resizeInto(wide8, row8, 7, 1), 0);
    EXPECT_EQ(line(wide8, 0), (std::vector<long>{0, 128, 255, 255, 255, 128, 0}));

    XpPixmapRGB16 row16;
    make(row16, 4, 1, [](long x, long, long) { return x == 1 || x == 2 ? 65535 : 0; });
    XpPixmapRGB16 wide16;
    ASSERT_EQ(resizeInto(wide16, row16, 7, 1), 0);
    EXPECT_EQ(line(wide16, 2), (std::vector<long>{0, 32768, 65535, 65535, 65535, 32768, 0}));
}

TEST(ResizeZoom, SixteenBitValuesAboveEightBitsSurvive)
{
    XpPixmapRGB16 source;
    make(source, 2, 1, [](long x, long, long) { return x ? 60000 : 1000; });
    ASSERT_EQ(XpPixmapTools::Resize(source, 5, 1), 0);
    EXPECT_EQ(line(source, 0), (std::vector<long>{1000, 15750, 30500, 45250, 60000}));
}

TEST(ResizeZoom, OnePixelWideOrHighSourcesAreReplicated)
{
    XpPixmapCache column;
    make(column, 1, 3, [](long, long y, long c) { return 10 * y + c; });
    XpPixmapCache wide;
    ASSERT_EQ(resizeInto(wide, column, 5, 3), 0);
    for (long y = 0; y < 3; ++y)
        for (long x = 0; x < 5; ++x)
            for (long c = 0; c < 4; ++c)
                ASSERT_EQ(at(wide, x, y, c), 10 * y + c);

    XpPixmapRGB8 row;
    make(row, 3, 1, [](long x, long, long c) { return 10 * x + c; });
    XpPixmapRGB8 tall;
    ASSERT_EQ(resizeInto(tall, row, 3, 4), 0);
    for (long y = 0; y < 4; ++y)
        for (long x = 0; x < 3; ++x)
            ASSERT_EQ(at(tall, x, y, 2), 10 * x + 2);
}

// Sizes up and down ------------------------------------------------------------------------------------

// For every pair of sizes: the target and in-place forms agree, a uniform image stays uniform (within
// the unit each area-averaged axis may lose and the cubic weights' rounding), and a horizontal ramp stays
// non-decreasing.
template <class P>
void checkSizes(long maxValue)
{
    struct Size
    {
        long w, h;
    };
    const Size sizes[] = {{1, 1},   {2, 2},   {3, 1},    {1, 3},    {5, 7},   {7, 5},
                          {13, 11}, {64, 48}, {1000, 1}, {1, 1000}, {3, 997}, {999, 2}};
    // The cubic weights are rounded one by one: their sum may miss 65536 by a few units.
    const long tolerance = 2 + maxValue / 16384;
    for (const Size& from : sizes)
        for (const Size& to : sizes)
        {
            SCOPED_TRACE(testing::Message() << from.w << "x" << from.h << " -> " << to.w << "x" << to.h);
            P uniform;
            make(uniform, from.w, from.h, [&](long, long, long) { return maxValue - 5; });
            P target;
            ASSERT_EQ(resizeInto(target, uniform, to.w, to.h), 0);
            for (long v : componentsList(target))
                ASSERT_TRUE(std::abs(v - (maxValue - 5)) <= tolerance || (componentsOf<P> == 4 && v == 255))
                    << v;

            P ramp;
            make(ramp, from.w, from.h,
                 [&](long x, long, long) { return from.w > 1 ? x * maxValue / (from.w - 1) : 9; });
            P rampTarget;
            ASSERT_EQ(resizeInto(rampTarget, ramp, to.w, to.h), 0);
            for (long y = 0; y < to.h; ++y)
                for (long x = 1; x < to.w; ++x)
                    ASSERT_LE(at(rampTarget, x - 1, y, 0), at(rampTarget, x, y, 0)) << x << "," << y;

            ASSERT_EQ(XpPixmapTools::Resize(ramp, to.w, to.h), 0);
            ASSERT_EQ(ramp.Width(), to.w);
            ASSERT_EQ(ramp.Height(), to.h);
            ASSERT_EQ(componentsList(ramp), componentsList(rampTarget));
        }
}

TEST(ResizeSizes, UpAndDownTable)
{
    checkSizes<XpPixmapCache>(255);
    checkSizes<XpPixmapRGB8>(255);
    checkSizes<XpPixmapRGB16>(65535);
}

TEST(ResizeSizes, LargeImagesEqualOneAxisAtATime)
{
    // Large enough for the vertical pass to run in many strips of intermediate rows; the
    // reference resizes one axis at a time through a whole intermediate pixmap.
    struct Case
    {
        long w, h, W, H;
    } cases[] = {
        {2001, 601, 1000, 233}, {1500, 120, 1501, 300}, {1200, 500, 1500, 77}, {1999, 150, 1200, 700}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " -> " << c.W << "x" << c.H);
        auto value = [](long x, long y, long k)
        { return long((uint32_t(x * 7919 + y * 104729 + k * 31) * 2654435761u) >> 24); };
        XpPixmapCache source;
        make(source, c.w, c.h, value);
        XpPixmapCache target;
        ASSERT_EQ(resizeInto(target, source, c.W, c.H), 0);
        XpPixmapCache across;
        ASSERT_EQ(resizeInto(across, source, c.W, c.h), 0);
        XpPixmapCache reference;
        ASSERT_EQ(resizeInto(reference, across, c.W, c.H), 0);
        ASSERT_EQ(componentsList(target), componentsList(reference));
        XpPixmapCache lanczos;
        ASSERT_EQ(lanczos.Create(c.W, c.H), 0);
        ASSERT_EQ(XpPixmapTools::ResizeLanczos3(lanczos, source), 0);
        XpPixmapCache lanczosAcross;
        ASSERT_EQ(lanczosAcross.Create(c.W, c.h), 0);
        ASSERT_EQ(XpPixmapTools::ResizeLanczos3(lanczosAcross, source), 0);
        XpPixmapCache lanczosReference;
        ASSERT_EQ(lanczosReference.Create(c.W, c.H), 0);
        ASSERT_EQ(XpPixmapTools::ResizeLanczos3(lanczosReference, lanczosAcross), 0);
        ASSERT_EQ(componentsList(lanczos), componentsList(lanczosReference));

        // In place, one axis at a time takes the same tables as both at once.
        XpPixmapCache inPlace;
        make(inPlace, c.w, c.h, value);
        ASSERT_EQ(XpPixmapTools::ResizeLanczos3(inPlace, c.W, c.H), 0);
        XpPixmapCache stepwise;
        make(stepwise, c.w, c.h, value);
        ASSERT_EQ(XpPixmapTools::ResizeLanczos3(stepwise, c.W, c.h), 0);
        ASSERT_EQ(XpPixmapTools::ResizeLanczos3(stepwise, c.W, c.H), 0);
        ASSERT_EQ(componentsList(inPlace), componentsList(stepwise));

        ASSERT_EQ(XpPixmapTools::Resize(source, c.W, c.H), 0);
        ASSERT_EQ(componentsList(source), componentsList(reference));

        XpPixmapRGB16 wide;
        make(wide, c.w, c.h, [&](long x, long y, long k) { return value(x, y, k) * 257; });
        XpPixmapRGB16 wideTarget;
        ASSERT_EQ(resizeInto(wideTarget, wide, c.W, c.H), 0);
        XpPixmapRGB16 wideAcross;
        ASSERT_EQ(resizeInto(wideAcross, wide, c.W, c.h), 0);
        XpPixmapRGB16 wideReference;
        ASSERT_EQ(resizeInto(wideReference, wideAcross, c.W, c.H), 0);
        ASSERT_EQ(componentsList(wideTarget), componentsList(wideReference));
    }
}

// From 4 MP on, a shrink runs in bands of output rows on threads of their own: every band gives exactly
// the rows of the one resize, as one axis at a time does (a thumbnail's few rows, a screennail's many,
// fewer rows than bands).
template <class P>
void checkBandedShrink(long W, long H)
{
    constexpr long w = 2600, h = 1700;
    SCOPED_TRACE(testing::Message() << W << "x" << H);
    auto value = [](long x, long y, long k)
    { return long((uint32_t(x * 7919 + y * 104729 + k * 31) * 2654435761u) >> 24); };
    P source;
    make(source, w, h, value);
    P target;
    ASSERT_EQ(resizeInto(target, source, W, H), 0);
    P across;
    ASSERT_EQ(resizeInto(across, source, W, h), 0);
    P reference;
    ASSERT_EQ(resizeInto(reference, across, W, H), 0);
    EXPECT_TRUE(componentsList(target) == componentsList(reference));
}

TEST(ResizeSizes, BandsOfALargeShrinkEqualOneAxisAtATime)
{
    const long sizes[][2] = {{160, 105}, {1616, 1057}, {7, 3}};
    for (const auto& size : sizes)
    {
        checkBandedShrink<XpPixmapRGB8>(size[0], size[1]);
        checkBandedShrink<XpPixmapCache>(size[0], size[1]);
    }
}

// A source filled from the top while it is resized (an export's picture as its tiles are developed):
// its rows hold noise until the filling is asked for them, so a row read too early shows in the result.
// The separable shrink, in one band or in several on their own threads, and every other kind give the
// pixels of the filled source; a code from the filling ends the resize with that code.
TEST(ResizeSizes, ASourceFilledWhileItIsResizedIsReadOnlyWhereReady)
{
    struct Case
    {
        const char* name;
        long w, h, W, H;
        long failAbove;
        long code;
    };
    const Case cases[] = {
        {"banded shrink", 2600, 1700, 1616, 1057, LONG_MAX, 0},
        {"thumbnail", 2600, 1700, 160, 105, LONG_MAX, 0},
        {"one band", 300, 200, 160, 107, LONG_MAX, 0},
        {"box half", 600, 400, 300, 200, LONG_MAX, 0},
        {"one axis", 300, 200, 300, 77, LONG_MAX, 0},
        {"enlarged", 300, 200, 500, 333, LONG_MAX, 0},
        {"stopped", 2600, 1700, 1616, 1057, 900, 0x77},
    };
    auto value = [](long x, long y, long k)
    { return long((uint32_t(x * 7919 + y * 104729 + k * 31) * 2654435761u) >> 24); };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        XpPixmapRGB8 filled;
        make(filled, c.w, c.h, value);
        XpPixmapRGB8 expected;
        ASSERT_EQ(resizeInto(expected, filled, c.W, c.H), 0);

        XpPixmapRGB8 source;
        make(source, c.w, c.h, [](long x, long y, long k) { return (x * 13 + y * 7 + k) & 0xFF; });
        std::mutex lock;
        long rows = 0;
        long asked = 0;
        XpResizeSourceFilling filling(
            [&](long end) -> long
            {
                std::lock_guard<std::mutex> hold(lock);
                asked = std::max(asked, end);
                if (end > c.failAbove)
                    return c.code;
                const std::size_t rowBytes = std::size_t(c.w) * 3;
                for (; rows < end; ++rows)
                    std::memcpy(source.GetPlane0()->GetLine(rows), filled.GetPlane0()->GetLine(rows), rowBytes);
                return 0;
            });
        XpPixmapRGB8 target;
        EXPECT_EQ(resizeInto(target, source, c.W, c.H), c.code);
        EXPECT_LE(asked, c.h);
        if (c.code == 0)
        {
            EXPECT_TRUE(componentsList(target) == componentsList(expected));
        }
    }
    // Only while the filling lives.
    EXPECT_EQ(XpResizeSourceFilling::Current(), nullptr);
}

TEST(ResizeSizes, EightBitKernelsMatchSixteenBitOnesOfTheSameValues)
{
    // The 8-bit kernels run on packed lanes where the processor has them, the 16-bit ones do not.
    // On values 0 to 255 both form the same sums; one pass of 8 bits gives the 16-bit result
    // clamped to 255 (only a cubic overshoot exceeds it). Each axis is checked on its own, and
    // both together where nothing is enlarged (then no pass clamps).
    struct Case
    {
        long w, h, W, H;
    } cases[] = {{6000, 7, 1500, 3}, {641, 479, 160, 120}, {37, 29, 5, 4},     {500, 33, 499, 7},
                 {19, 1, 18, 1},     {5, 1000, 3, 999},    {70000, 2, 3, 1},   {129, 9000, 1, 2},
                 {4, 9, 1, 4},       {202, 6, 101, 3},     {99, 9, 33, 3},     {37, 29, 101, 64},
                 {5, 3, 300, 40},    {640, 2, 1000, 9},    {3, 500, 17, 1001}, {300, 20, 120, 77}};
    auto value = [](long x, long y, long k)
    { return long((uint32_t(x * 7919 + y * 104729 + k * 31) * 2654435761u) >> 24); };
    auto check = [&](long w, long h, long W, long H)
    {
        SCOPED_TRACE(testing::Message() << w << "x" << h << " -> " << W << "x" << H);
        XpPixmapCache rgba;
        make(rgba, w, h, value);
        XpPixmapRGB8 rgb;
        make(rgb, w, h, value);
        XpPixmapRGB16 wide;
        make(wide, w, h, value);
        XpPixmapCache rgbaTarget;
        XpPixmapRGB8 rgbTarget;
        XpPixmapRGB16 wideTarget;
        ASSERT_EQ(resizeInto(rgbaTarget, rgba, W, H), 0);
        ASSERT_EQ(resizeInto(rgbTarget, rgb, W, H), 0);
        ASSERT_EQ(resizeInto(wideTarget, wide, W, H), 0);
        for (long y = 0; y < H; ++y)
            for (long x = 0; x < W; ++x)
                for (long k = 0; k < 3; ++k)
                {
                    const long expected = std::min(255L, long(at(wideTarget, x, y, k)));
                    ASSERT_EQ(at(rgbaTarget, x, y, k), expected) << x << "," << y << "," << k;
                    ASSERT_EQ(at(rgbTarget, x, y, k), expected) << x << "," << y << "," << k;
                }
    };
    for (const Case& c : cases)
    {
        check(c.w, c.h, c.W, c.h);
        check(c.w, c.h, c.w, c.H);
        if (c.W <= c.w && c.H <= c.h)
            check(c.w, c.h, c.W, c.H);
    }
}

TEST(ResizeSizes, YCbCrTypesResizeExactlyAsRgb)
{
    struct Case
    {
        long w, h, W, H;
    } cases[] = {{7, 5, 3, 4}, {3, 2, 8, 5}, {6, 6, 3, 3}, {9, 9, 3, 3}, {4, 9, 2, 5}};
    for (const Case& c : cases)
    {
        auto fill = [](long x, long y, long k) { return (37 * x + 91 * y + 53 * k) % 256; };
        XpPixmapRGB8 rgb;
        XpPixmapYCbCr444 ycc;
        make(rgb, c.w, c.h, fill);
        make(ycc, c.w, c.h, fill);
        XpPixmapRGB8 rgbTarget;
        XpPixmapYCbCr444 yccTarget;
        ASSERT_EQ(resizeInto(rgbTarget, rgb, c.W, c.H), 0);
        ASSERT_EQ(resizeInto(yccTarget, ycc, c.W, c.H), 0);
        EXPECT_EQ(componentsList(yccTarget), componentsList(rgbTarget));

        auto fill16 = [&](long x, long y, long k) { return fill(x, y, k) * 251; };
        XpPixmapRGB16 rgb16;
        XpPixmapCrCbY16 ccy16;
        make(rgb16, c.w, c.h, fill16);
        make(ccy16, c.w, c.h, fill16);
        ASSERT_EQ(XpPixmapTools::Resize(rgb16, c.W, c.H), 0);
        ASSERT_EQ(XpPixmapTools::Resize(ccy16, c.W, c.H), 0);
        EXPECT_EQ(componentsList(ccy16), componentsList(rgb16));
    }
}

// Bad arguments --------------------------------------------------------------------------------------

TEST(ResizeErrors, BadSizesReturnCodesAndLeaveThePixmapAsItWas)
{
    struct Case
    {
        long w, h;
        long expected;
    } cases[] = {
        {0, 5, 0x8000},         {5, 0, 0x8000},        {-1, 5, 0x8000},
        {5, -7, 0x8000},        {LONG_MIN, 1, 0x8000}, {65536, 65536, 0x8401}, // 2^32 pixels
        {1L << 40, 1, 0x8401},  {1, LONG_MAX, 0x8401}, {INT32_MAX, 2, 0x8401},
        {30000, 30000, 0x8401}, // 3.6 GB of RGBA: beyond a 32-bit block
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        XpPixmapCache pixmap;
        make(pixmap, 3, 2, [](long x, long y, long k) { return x + y + k; });
        const std::vector<long> before = componentsList(pixmap);
        EXPECT_EQ(XpPixmapTools::Resize(pixmap, c.w, c.h), c.expected);
        EXPECT_EQ(XpPixmapTools::ResizeLanczos3(pixmap, c.w, c.h), c.expected);
        ASSERT_EQ(pixmap.Width(), 3);
        ASSERT_EQ(pixmap.Height(), 2);
        EXPECT_EQ(componentsList(pixmap), before);

        XpPixmapRGB16 wide;
        make(wide, 2, 3, [](long, long, long) { return 1; });
        EXPECT_EQ(XpPixmapTools::Resize(wide, c.w, c.h), c.expected);
        EXPECT_EQ(wide.Width(), 2);
    }
}

TEST(ResizeErrors, MissingPixelsOnEitherSide)
{
    XpPixmapCache empty;
    XpPixmapCache target;
    ASSERT_EQ(target.Create(4, 4), 0);
    EXPECT_EQ(XpPixmapTools::Resize(target, empty), 0x8000);
    EXPECT_EQ(XpPixmapTools::Resize(empty, 4, 4), 0x8000);
    EXPECT_EQ(XpPixmapTools::ResizeLanczos3(target, empty), 0x8000);
    EXPECT_EQ(XpPixmapTools::ResizeLanczos3(empty, 4, 4), 0x8000);

    // A target never created has no size to resize to.
    XpPixmapCache source;
    make(source, 4, 4, [](long, long, long) { return 1; });
    XpPixmapCache none;
    EXPECT_EQ(XpPixmapTools::Resize(none, source), 0x8000);
    EXPECT_EQ(XpPixmapTools::ResizeLanczos3(none, source), 0x8000);
    EXPECT_EQ(none.m_data, nullptr);
}

// Lanczos ---------------------------------------------------------------------------------------------

TEST(ResizeLanczos, InterpolationTablesOfEqualCountsPickTheSampleItself)
{
    // Output i sits on source i: the kernel is 1 there and (numerically) 0 at the other integers.
    Lanczos3::Parameter parameter;
    ASSERT_EQ(Lanczos3::setupInterpolationParameter(5, 5, parameter), 0);
    ASSERT_EQ(parameter.m_count, 5);
    ASSERT_EQ(parameter.m_taps, 6);
    for (long i = 0; i < 5; ++i)
        for (long k = 0; k < 6; ++k)
        {
            EXPECT_EQ(parameter.m_indices[i][k], std::clamp(i - 2 + k, 0L, 4L)) << i << "," << k;
            EXPECT_EQ(parameter.m_weights[i][k], k == 2 ? 65536 : 0) << i << "," << k;
        }
    Lanczos3::clearParameter(parameter);
    EXPECT_EQ(parameter.m_weights, nullptr);
    EXPECT_EQ(parameter.m_count, 0);
}

TEST(ResizeLanczos, TableTapCountsAndNormalisedWeights)
{
    struct Case
    {
        bool decimation;
        long n, m, taps;
    } cases[] = {
        {false, 4, 9, 6}, {true, 20, 10, 12}, {true, 6000, 160, 225}, {true, 10, 20, 3}, {true, 10, 80, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.n << " -> " << c.m);
        Lanczos3::Parameter parameter;
        ASSERT_EQ(c.decimation ? Lanczos3::setupDecimationParameter(c.n, c.m, parameter)
                               : Lanczos3::setupInterpolationParameter(c.n, c.m, parameter),
                  0);
        ASSERT_EQ(parameter.m_taps, c.taps);
        for (long i = 0; i < c.m; ++i)
        {
            long sum = 0;
            for (long k = 0; k < c.taps; ++k)
            {
                sum += parameter.m_weights[i][k];
                ASSERT_GE(parameter.m_indices[i][k], 0);
                ASSERT_LT(parameter.m_indices[i][k], c.n);
            }
            // Each weight is truncated on its own.
            ASSERT_NEAR(sum, 65536, c.taps) << i;
        }
    }
    Lanczos3::Parameter bad;
    EXPECT_EQ(Lanczos3::setupDecimationParameter(0, 3, bad), 0x8000);
    EXPECT_EQ(Lanczos3::setupInterpolationParameter(3, -1, bad), 0x8000);
}

TEST(ResizeLanczos, FiltersSumTheTapsOfTheirTables)
{
    // Reference: every output component is (0x8000 + sum of weight x source) >> 16, clamped.
    auto value = [](long x, long y, long k)
    { return long((uint32_t(x * 7919 + y * 104729 + k * 31) * 2654435761u) >> 24); };
    auto clamp = [](long sum) { return std::clamp(sum >> 16, 0L, 255L); };
    struct Case
    {
        bool decimation;
        long n, m;
    } cases[] = {{true, 97, 31},  {true, 40, 1}, {false, 7, 23},
                 {false, 33, 34}, {true, 9, 40}, {true, 300, 299}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.n << " -> " << c.m);
        auto setup = [&](Lanczos3::Parameter& p)
        {
            return c.decimation ? Lanczos3::setupDecimationParameter(c.n, c.m, p)
                                : Lanczos3::setupInterpolationParameter(c.n, c.m, p);
        };
        // Horizontally: 3 rows of n pixels onto m.
        std::vector<unsigned char> source(size_t(4 * c.n * 3));
        for (long y = 0; y < 3; ++y)
            for (long e = 0; e < 4 * c.n; ++e)
                source[size_t(y * 4 * c.n + e)] = (unsigned char)value(e, y, 0);
        Lanczos3::Parameter across;
        ASSERT_EQ(setup(across), 0);
        std::vector<unsigned char> target(size_t(4 * c.m * 3));
        Lanczos3::horizontalFilter(source.data(), 4 * c.n, target.data(), 4 * c.m, 3, across);
        for (long y = 0; y < 3; ++y)
            for (long i = 0; i < c.m; ++i)
                for (long k = 0; k < 4; ++k)
                {
                    long sum = 0x8000;
                    for (long t = 0; t < across.m_taps; ++t)
                        sum += long(across.m_weights[i][t]) *
                               source[size_t(y * 4 * c.n + 4 * across.m_indices[i][t] + k)];
                    ASSERT_EQ(target[size_t(y * 4 * c.m + 4 * i + k)], clamp(sum))
                        << y << "," << i << "," << k;
                }

        // Vertically: n rows of 9 pixels onto m rows.
        const long width = 9;
        std::vector<unsigned char> rows(size_t(4 * width * c.n));
        for (size_t e = 0; e < rows.size(); ++e)
            rows[e] = (unsigned char)value(long(e), 5, 1);
        Lanczos3::Parameter down;
        ASSERT_EQ(setup(down), 0);
        std::vector<std::vector<int32_t>> indices(size_t(c.m));
        for (long i = 0; i < c.m; ++i)
            indices[size_t(i)].assign(down.m_indices[i], down.m_indices[i] + down.m_taps);
        std::vector<unsigned char> out(size_t(4 * width * c.m));
        Lanczos3::verticalFilter(rows.data(), 4 * width, out.data(), 4 * width, width, down);
        for (long i = 0; i < c.m; ++i)
            for (long e = 0; e < 4 * width; ++e)
            {
                long sum = 0x8000;
                for (long t = 0; t < down.m_taps; ++t)
                    sum += long(down.m_weights[i][t]) *
                           rows[size_t(indices[size_t(i)][size_t(t)] * 4 * width + e)];
                ASSERT_EQ(out[size_t(i * 4 * width + e)], clamp(sum)) << i << "," << e;
            }
        // The stored indices have become byte offsets of rows.
        EXPECT_EQ(down.m_indices[0][0], indices[0][0] * 4 * width);
    }
}

TEST(ResizeLanczos, TwoOntoOneAveragesAndUniformImagesStayUniform)
{
    XpPixmapCache pair;
    make(pair, 2, 1, [](long x, long, long c) { return c == 3 ? 255 : 200 * x; });
    XpPixmapCache one;
    ASSERT_EQ(one.Create(1, 1), 0);
    ASSERT_EQ(XpPixmapTools::ResizeLanczos3(one, pair), 0);
    EXPECT_NEAR(at(one, 0, 0, 0), 100, 1);
    EXPECT_NEAR(at(one, 0, 0, 3), 255, 1);

    // Both forms, shrinking and enlarging; the target form enlarges by 8 through decimation tables
    // whose single tap often falls outside the kernel.
    struct Case
    {
        long w, h, W, H;
    } cases[] = {{40, 30, 13, 7}, {5, 4, 40, 32}, {7, 3, 7, 20}, {9, 1, 3, 1}, {1, 1, 6, 6}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " -> " << c.W << "x" << c.H);
        XpPixmapCache uniform;
        make(uniform, c.w, c.h, [](long, long, long k) { return 100 + k; });
        XpPixmapCache target;
        ASSERT_EQ(target.Create(c.W, c.H), 0);
        ASSERT_EQ(XpPixmapTools::ResizeLanczos3(target, uniform), 0);
        for (long y = 0; y < c.H; ++y)
            for (long x = 0; x < c.W; ++x)
                for (long k = 0; k < 4; ++k)
                    ASSERT_NEAR(at(target, x, y, k), 100 + k, 1) << x << "," << y;
        ASSERT_EQ(XpPixmapTools::ResizeLanczos3(uniform, c.W, c.H), 0);
        ASSERT_EQ(uniform.Width(), c.W);
        for (long v : componentsList(uniform))
            ASSERT_GE(v, 99);
    }
}

} // namespace
