/*
 * Checks the plane enlargement against a slow, independent reference. For one destination sample
 * the reference builds filter weights per axis, weights source samples along the rows, then
 * weights those results down the column, cutting each pass to a non-negative short. The tests
 * prefill the destination with a marker value, enlarge a source rectangle, and compare the samples
 * expected to change with the reference or the source and the rest with the marker. Empty
 * rectangles, unusable planes and a failed allocation must leave the marker everywhere.
 */
#include "Plane.h"

#include "AddressSpaceLimit.h"
#include "PlaneChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

using namespace tavu_morvane;

namespace
{

// Negative on purpose: enlarged samples are cut off at 0, so a written sample can never pass for
// an untouched one.
short const kSentinel = -7777;

struct Taps
{
    // Source index that taps[0] applies to; it can be negative near the left or top edge.
    int first;
    std::vector<int> taps;
};

// Two-lobe taps in 1/65536 around the centre fc (source units), rounded half up, zeros trimmed.
Taps EnlargeTaps(double fc)
{
    const int ob = int(std::floor(fc - 2.0));
    const int oe = int(std::ceil(fc + 2.0));
    std::vector<int> all;
    for (int s = ob; s <= oe; ++s)
    {
        const double d = std::fabs(s + 0.5 - fc);
        double w = 0.0;
        // Avoids 0/0 at the centre. The threshold also affects results: just below 0.005 the
        // formula would give 65533 instead of 65536.
        if (d < 0.005)
            w = 1.0;
        else if (d < 2.0)
            w = std::sin(std::numbers::pi / 2 * d) / (std::numbers::pi / 2 * d) *
                std::sin(std::numbers::pi * d) / (std::numbers::pi * d);
        all.push_back(int(std::floor(w * 65536.0 + 0.5)));
    }
    // Only the ends are trimmed, and first moves along with begin. For a centre of 2.25 the loop
    // covers 0..5, the weights at 4 and 5 are 0, and columns 0..3 remain.
    size_t begin = 0;
    size_t end = all.size();
    while (begin < end && all[begin] == 0)
        ++begin;
    while (end > begin && all[end - 1] == 0)
        --end;
    return {ob + int(begin), std::vector<int>(all.begin() + long(begin), all.begin() + long(end))};
}

// Expects one sample per tap, in tap order. The sum is truncated, not rounded: a single tap of
// 65536 on 1000 gives 65536000 >> 16 = 1000. There is no upper clamp, so the result must stay
// below 32768 to survive the narrowing.
short Output(Taps const& taps, std::vector<int64_t> const& samples)
{
    if (taps.taps.empty())
        return 0;
    int64_t acc = 0;
    for (size_t l = 0; l < taps.taps.size(); ++l)
        acc += samples[l] * taps.taps[l];
    return acc < 0 ? short(0) : short(acc >> 16);
}

// The enlarged sample (x, y): rows first into an intermediate of the destination's width, then columns.
// Reads are limited to the allocated area of the source, and of the intermediate (margin 8).
short ReferenceEnlarge(Plane const& src, Plane const& dst, int x, int y)
{
    const int m = src.Margin();
    // The two scales are computed in different ways and may differ in the last bit, which can
    // shift a weight that lies on a rounding boundary, so the forms are not interchangeable.
    const double magX = (1.0 / src.Width()) * dst.Width();
    const double magY = double(dst.Height()) / src.Height();
    const Taps across = EnlargeTaps((0.5 + x) / magX);
    const Taps down = EnlargeTaps((0.5 + y) / magY);
    std::vector<int64_t> column;
    for (size_t l = 0; l < down.taps.size(); ++l)
    {
        // The inner clamp is the intermediate's margin of 8, the outer one the source's own
        // margin. A source margin of 3 would turn row -5 into -3; a margin of 22 would still stop
        // row -10 at -8.
        const int row =
            std::clamp(std::clamp(down.first + int(l), -8, src.Height() + 7), -m, src.Height() + m - 1);
        std::vector<int64_t> line;
        for (size_t k = 0; k < across.taps.size(); ++k)
            line.push_back(src.GetPixel(std::clamp(across.first + int(k), -m, src.Width() + m - 1), row));
        // Each row result is already truncated and cut at 0 before the column pass, so swapping
        // the passes would change the values.
        column.push_back(Output(across, line));
    }
    return Output(down, column);
}

} // namespace

TEST(PlaneEnlargeTest, ReferenceTapsAtScaleOneAndTwo)
{
    // At scale 1 every centre falls on a sample: the one tap 65536.
    const Taps one = EnlargeTaps(3.5);
    EXPECT_EQ(one.first, 3);
    EXPECT_EQ(one.taps, std::vector<int>{65536});
    // At scale 2 output 4 is centred at 2.25: distances 1.75, 0.75, 0.25, 1.25, 2.25 from columns 0..4.
    const Taps two = EnlargeTaps(2.25);
    EXPECT_EQ(two.first, 0);
    ASSERT_EQ(two.taps.size(), 4u);
    auto weight = [](double d)
    {
        return std::sin(std::numbers::pi / 2 * d) / (std::numbers::pi / 2 * d) *
               std::sin(std::numbers::pi * d) / (std::numbers::pi * d);
    };
    const double distances[] = {1.75, 0.75, 0.25, 1.25};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(two.taps[size_t(i)], int(std::floor(weight(distances[i]) * 65536 + 0.5)));
}

// Destination samples inside the covered rectangle match the two passes computed here; every other
// sample keeps its value. The rectangle's cover stays inside the destination's image and margin, and
// the source is read only inside its allocated area.
TEST(PlaneEnlargeTest, MatchesReferenceAndWritesOnlyTheCover)
{
    struct Case
    {
        int W, H, srcMargin;
        int w, h, dstMargin;
        int bx0, by0, ex0, ey0;
        // Both ends are inclusive. Starts are scaled and rounded down, ends rounded up, then
        // clipped to image plus margin. At 16 to 40 the scale is 2.5, so columns 4..9 give 10..23;
        // at 7 to 29, end 7 gives 29, clipped to 28 when the margin is 0.
        int bx, by, ex, ey; // written rectangle
    };
    const Case cases[] = {
        {7, 5, 3, 29, 23, 8, 0, 0, 6, 4, 0, 0, 25, 19}, {16, 12, 3, 40, 30, 8, 4, 3, 9, 7, 10, 7, 23, 18},
        {7, 5, 0, 29, 23, 0, 0, 0, 7, 5, 0, 0, 28, 22}, {7, 5, 0, 29, 23, 1, 0, 0, 7, 5, 0, 0, 29, 23},
        {8, 6, 1, 24, 18, 0, 0, 0, 8, 6, 0, 0, 23, 17}, {12, 10, 22, 30, 25, 22, 0, 0, 11, 9, 0, 0, 28, 23},
        {10, 8, 3, 10, 8, 2, 0, 0, 9, 7, 0, 0, 9, 7},
    };
    uint32_t seed = 7;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " m" << c.srcMargin << " -> " << c.w << "x"
                                        << c.h << " m" << c.dstMargin);
        Plane src;
        ASSERT_EQ(src.Init(c.W, c.H, c.srcMargin), ErrorNone);
        FillRandom(src, seed++, 0, 16383);
        // Gives the margins defined values, since taps near an edge read them.
        src.Mirror();
        Plane dst;
        ASSERT_EQ(dst.Init(c.w, c.h, c.dstMargin), ErrorNone);
        dst.Fill(kSentinel);

        ASSERT_EQ(Plane::Enlarge(&src, &dst, c.bx0, c.by0, c.ex0, c.ey0), ErrorNone);
        for (int y = c.by; y <= c.ey; ++y)
            for (int x = c.bx; x <= c.ex; ++x)
                ASSERT_EQ(dst.GetPixel(x, y), ReferenceEnlarge(src, dst, x, y)) << x << "," << y;
        EXPECT_TRUE(OnlyRegionWritten(dst, c.bx, c.by, c.ex, c.ey, kSentinel));
    }
}

// With equal sizes each centre falls on a sample, so one tap of 65536 remains and only the cut at
// 0 alters the data: -2000 becomes 0 and 30000 stays.
TEST(PlaneEnlargeTest, ScaleOneCopiesNonNegativeSamples)
{
    Plane src;
    ASSERT_EQ(src.Init(10, 8, 3), ErrorNone);
    FillRandom(src, 3, -2000, 30000);
    src.Mirror();
    Plane dst;
    ASSERT_EQ(dst.Init(10, 8, 2), ErrorNone);
    dst.Fill(kSentinel);
    ASSERT_EQ(Plane::Enlarge(&src, &dst, 0, 0, 9, 7), ErrorNone);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(dst.GetPixel(x, y), std::max<short>(src.GetPixel(x, y), 0)) << x << "," << y;
}

TEST(PlaneEnlargeTest, EmptyRectangleAndInvalidPlanes)
{
    Plane src;
    ASSERT_EQ(src.Init(8, 8, 3), ErrorNone);
    src.Fill(short(1000));
    Plane dst;
    ASSERT_EQ(dst.Init(16, 16, 2), ErrorNone);
    dst.Fill(kSentinel);
    EXPECT_EQ(Plane::Enlarge(&src, &dst, 5, 0, 2, 7), ErrorNone);
    EXPECT_EQ(Plane::Enlarge(&src, &dst, 0, 6, 7, 1), ErrorNone);
    // At scale 2 this starts at column 200, past the last margin column 17, so nothing is left to
    // write and the call still succeeds.
    EXPECT_EQ(Plane::Enlarge(&src, &dst, 100, 0, 200, 7), ErrorNone);
    EXPECT_TRUE(OnlyRegionWritten(dst, 0, 0, -1, -1, kSentinel));

    Plane never;
    EXPECT_EQ(Plane::Enlarge(&never, &dst, 0, 0, 7, 7), ErrorInit);
    EXPECT_EQ(Plane::Enlarge(&src, &never, 0, 0, 7, 7), ErrorInit);
    EXPECT_EQ(Plane::Enlarge(nullptr, &dst, 0, 0, 7, 7), ErrorInit);
    EXPECT_TRUE(OnlyRegionWritten(dst, 0, 0, -1, -1, kSentinel));
}

TEST(PlaneEnlargeTest, FailedIntermediateGivesErrorMemory)
{
    if (!MORVANE_ADDRESS_LIMIT_USABLE)
        GTEST_SKIP() << "the address sanitizer aborts on a failed allocation";
    Plane src;
    ASSERT_EQ(src.Init(16, 4000, 3), ErrorNone);
    src.Fill(short(500));
    Plane dst;
    ASSERT_EQ(dst.Init(4000, 8, 0), ErrorNone);
    dst.Fill(kSentinel);
    // The intermediate plane, 4000 x 4000 samples, does not fit.
    const int result =
        RunWithAddressSpaceLimit(4u << 20,
                                 [&]
                                 {
                                     if (Plane::Enlarge(&src, &dst, 0, 0, 15, 3999) != ErrorMemory)
                                         return 1;
                                     return OnlyRegionWritten(dst, 0, 0, -1, -1, kSentinel) ? 0 : 2;
                                 });
    EXPECT_EQ(result, 0);
}
