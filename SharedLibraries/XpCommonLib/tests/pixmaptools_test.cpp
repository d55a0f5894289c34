/*
 * Exercises rotation, clipping, blitting, sharpening and YCbCr conversion on small pixmaps whose
 * component values are computed from their coordinates. A misplaced pixel therefore shows up as a
 * wrong value, and most tests read the result back with at or componentsList and compare it with
 * the same formula. Operations that change a pixmap return 0 or 0x8000, and after a refusal the
 * tests that took a copy beforehand expect the pixels unchanged. Operations that create a pixmap
 * return a raw pointer, null for unusable input, which the tests put into a unique_ptr. Colour
 * results are compared both with exact values and with a floating-point reference.
 */
#include "XpPixmapTools.h"

#include "pixmap_testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace
{

// Every pixel of an RGBA pixmap tells where it stood: R = x, G = y, B and A fixed.
void makeLabelled(XpPixmapCache& pixmap, long width, long height)
{
    // B becomes 42 and A 43. Coordinates must stay below 256 to survive the conversion to a
    // component.
    make(pixmap, width, height, [](long x, long y, long c) { return c == 0 ? x : c == 1 ? y : 40 + c; });
}

// Rotations -------------------------------------------------------------------------------------------

using Tools = XpPixmapTools;

// Wraps one combination of direction and copy policy as a plain function, so that its address fits
// in the turns table, and takes ownership of the new pixmap.
template <template <class> class Direction, class Copy>
std::unique_ptr<XpPixmapCache> rotate(const XpPixmapCache& source)
{
    return std::unique_ptr<XpPixmapCache>(Tools::RotatePixmap<Direction<XpPixmapCache>, Copy>(&source));
}

// One table row: how to turn a pixmap, and the code that makes RotatePoint perform the same turn
// on a point.
struct Turn
{
    const char* name;
    std::unique_ptr<XpPixmapCache> (*turn)(const XpPixmapCache&);
    long code; // xpRotateDirection
};

// Each direction appears with both copy policies, which must give identical results.
const Turn turns[] = {
    {"left/word", rotate<Tools::RotateLeft90, Tools::CopyXpint32u>, xpRotateLeft},
    {"left/bytes", rotate<Tools::RotateLeft90, Tools::CopyRGBA>, xpRotateLeft},
    {"half/word", rotate<Tools::RotateLeft180, Tools::CopyXpint32u>, xpRotateHalf},
    {"half/bytes", rotate<Tools::RotateLeft180, Tools::CopyRGBA>, xpRotateHalf},
    {"right/word", rotate<Tools::RotateRight90, Tools::CopyXpint32u>, xpRotateRight},
    {"right/bytes", rotate<Tools::RotateRight90, Tools::CopyRGBA>, xpRotateRight},
};

TEST(PixmapRotate, EveryPixelLandsWhereTheTurnPutsIt)
{
    // Unequal sides reveal swapped dimensions; the single pixel, column and row exercise loops
    // that run only once in a direction.
    struct Size
    {
        long w, h;
    } sizes[] = {{3, 2}, {1, 1}, {1, 5}, {6, 1}, {7, 4}};
    for (const Turn& turn : turns)
        for (const Size& size : sizes)
        {
            SCOPED_TRACE(testing::Message() << turn.name << " " << size.w << "x" << size.h);
            XpPixmapCache source;
            makeLabelled(source, size.w, size.h);
            const auto turned = turn.turn(source);
            ASSERT_TRUE(turned);
            // A quarter turn swaps width and height, while a half turn keeps them. The sizes are
            // asserted first because the loops below index the result by them.
            const bool quarter = turn.code != xpRotateHalf;
            ASSERT_EQ(turned->Width(), quarter ? size.h : size.w);
            ASSERT_EQ(turned->Height(), quarter ? size.w : size.h);
            for (long y = 0; y < size.h; ++y)
                for (long x = 0; x < size.w; ++x)
                {
                    // RotatePoint takes the source size and turns the source position into the
                    // target position, so pixmap and point rotation must agree. In a 3 x 2 image a
                    // left turn takes (2, 0) to (0, 0).
                    XpPointTemplate<long> p(x, y);
                    p.RotatePoint(turn.code, size.w, size.h);
                    ASSERT_EQ(at(*turned, p.x, p.y, 0), x);
                    ASSERT_EQ(at(*turned, p.x, p.y, 1), y);
                    ASSERT_EQ(at(*turned, p.x, p.y, 3), 43);
                }
        }
}

TEST(PixmapRotate, ThreeByTwoCorners)
{
    XpPixmapCache source;
    makeLabelled(source, 3, 2);
    // Spells out a few corners by hand, independently of RotatePoint. A left turn brings the top
    // right corner to the top left, a right turn brings the bottom left one there, and a half turn
    // sends (0, 0) to (2, 1).
    const auto left = rotate<Tools::RotateLeft90, Tools::CopyRGBA>(source);
    const auto right = rotate<Tools::RotateRight90, Tools::CopyXpint32u>(source);
    const auto half = rotate<Tools::RotateLeft180, Tools::CopyRGBA>(source);
    ASSERT_TRUE(left && right && half);
    EXPECT_EQ(left->Width(), 2);
    EXPECT_EQ(left->Height(), 3);
    EXPECT_EQ(at(*left, 0, 0, 0), 2); // source (2, 0)
    EXPECT_EQ(at(*left, 0, 0, 1), 0);
    EXPECT_EQ(at(*right, 0, 0, 0), 0); // source (0, 1)
    EXPECT_EQ(at(*right, 0, 0, 1), 1);
    EXPECT_EQ(at(*half, 2, 1, 0), 0); // source (0, 0)
    EXPECT_EQ(at(*half, 2, 1, 1), 0);
}

TEST(PixmapRotate, FourTurnsAreTheIdentity)
{
    XpPixmapCache source;
    // The pattern varies with x, y and c, so a mirrored image or swapped components would not pass
    // as the original.
    make(source, 5, 3, [](long x, long y, long c) { return (31 * x + 17 * y + 59 * c) % 256; });
    for (const Turn& turn : turns)
    {
        SCOPED_TRACE(turn.name);
        auto a = turn.turn(source);
        auto b = turn.turn(*a);
        auto c = turn.turn(*b);
        auto d = turn.turn(*c);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->Width(), 5);
        // Equal lists also mean equal pixel counts, so together with the width of 5 this fixes the
        // height at 3.
        EXPECT_EQ(componentsList(*d), componentsList(source));
    }
    // A left turn undoes a right one.
    auto right = rotate<Tools::RotateRight90, Tools::CopyRGBA>(source);
    // The way back uses the other copy policy, so the two must also be compatible with each other.
    auto back = rotate<Tools::RotateLeft90, Tools::CopyXpint32u>(*right);
    EXPECT_EQ(componentsList(*back), componentsList(source));
}

TEST(PixmapRotate, NoPixelsGiveNull)
{
    XpPixmapCache empty;
    // The extra parentheses keep the preprocessor from splitting the macro argument at the commas
    // of the template argument list.
    EXPECT_EQ((Tools::RotatePixmap<Tools::RotateLeft90<XpPixmapCache>, Tools::CopyRGBA>(&empty)), nullptr);
    EXPECT_EQ((Tools::RotatePixmap<Tools::RotateLeft180<XpPixmapCache>, Tools::CopyRGBA>(nullptr)), nullptr);
}

// Clipping ----------------------------------------------------------------------------------------------

template <class P>
void checkClipByRect()
{
    P pixmap;
    // Within a component 10 * y + x is different for each pixel, since x stays below 10. With four
    // components the last one exceeds 255 and wraps in 8 bits: 10 * 3 + 4 + 300 = 334 becomes 78.
    make(pixmap, 5, 4, [](long x, long y, long c) { return 10 * y + x + 100 * c; });
    const std::vector<long> before = componentsList(pixmap);
    struct Case
    {
        // The order is left, top, right, bottom, with right and bottom exclusive. The cases pass
        // each of the four edges in turn, then try an empty width, a reversed width, and a right
        // edge at the limit of long.
        XpRectTemplate<long> rect;
    } refused[] = {
        {{0, 0, 6, 4}}, {{0, 0, 5, 5}}, {{-1, 0, 3, 3}},       {{0, -1, 3, 3}},
        {{2, 2, 2, 3}}, {{3, 1, 1, 2}}, {{0, 0, LONG_MAX, 1}},
    };
    for (const Case& c : refused)
    {
        EXPECT_EQ(Tools::ClipByRect(pixmap, c.rect), 0x8000);
        EXPECT_EQ(componentsList(pixmap), before);
    }
    // To exactly the right and bottom edges.
    ASSERT_EQ(Tools::ClipByRect(pixmap, XpRectTemplate<long>(2, 1, 5, 4)), 0);
    ASSERT_EQ(pixmap.Width(), 3);
    ASSERT_EQ(pixmap.Height(), 3);
    // The display kind's clip skips the white fill: its block must hold nothing but the copied pixels.
    if constexpr (std::is_same_v<P, XpPixmapCache>)
    {
        EXPECT_EQ(static_cast<long>(pixmap.m_length), 3 * 3 * 4);
    }
    // The expected value goes through the same conversion to Component as the fill did, so values
    // that wrapped there compare equal here.
    for (long y = 0; y < 3; ++y)
        for (long x = 0; x < 3; ++x)
            for (long c = 0; c < componentsOf<P>; ++c)
                ASSERT_EQ(at(pixmap, x, y, c), Component<P>(10 * (y + 1) + x + 2 + 100 * c));
}

TEST(PixmapClip, ClipByRectOnEveryType)
{
    checkClipByRect<XpPixmapCache>();
    checkClipByRect<XpPixmapRGB8>();
    checkClipByRect<XpPixmapRGB16>();
    checkClipByRect<XpPixmapYCbCr444>();
}

TEST(PixmapClip, ClippedPixmapKeepsOnlyTheInsidePart)
{
    XpPixmapYCbCr444 pixmap;
    make(pixmap, 4, 3, [](long x, long y, long c) { return 10 * y + x + 50 * c; });
    const std::vector<long> before = componentsList(pixmap);
    // ClippedPixmap clamps the rectangle where ClipByRect refuses it. From the 4 x 3 source,
    // columns 2 and 3 of rows 0 and 1 remain, and the source itself must not change.
    std::unique_ptr<XpPixmapYCbCr444> part(Tools::ClippedPixmap(pixmap, XpRectTemplate<long>(2, -5, 10, 2)));
    ASSERT_TRUE(part);
    EXPECT_EQ(part->Width(), 2);
    EXPECT_EQ(part->Height(), 2);
    EXPECT_EQ(componentsList(*part), (std::vector<long>{2, 52, 102, 3, 53, 103, 12, 62, 112, 13, 63, 113}));
    EXPECT_EQ(componentsList(pixmap), before);

    XpPixmapCache cache;
    makeLabelled(cache, 4, 3);
    // Column 4 is one past the last, so nothing lies inside. In the next case right minus left
    // would not even fit in a long, yet the answer must still be null.
    EXPECT_EQ(Tools::ClippedPixmap(cache, XpRectTemplate<long>(4, 0, 9, 3)), nullptr);
    EXPECT_EQ(Tools::ClippedPixmap(cache, XpRectTemplate<long>(5, 1, LONG_MIN, LONG_MIN)), nullptr);
    // A rectangle that reaches beyond all four edges clamps to the full image, which gives a
    // complete copy.
    std::unique_ptr<XpPixmapCache> whole(
        Tools::ClippedPixmap(cache, XpRectTemplate<long>(LONG_MIN, -1, LONG_MAX, 99)));
    ASSERT_TRUE(whole);
    EXPECT_EQ(componentsList(*whole), componentsList(cache));
    XpPixmapCache empty;
    EXPECT_EQ(Tools::ClippedPixmap(empty, XpRectTemplate<long>(0, 0, 4, 4)), nullptr);
}

// Blitting ----------------------------------------------------------------------------------------------

TEST(PixmapBitBlt, CopiesAtTheOffsetClippedToTheTarget)
{
    XpPixmapCache target;
    make(target, 5, 4, [](long, long, long) { return 0; });
    XpPixmapCache source;
    makeLabelled(source, 3, 3);
    // Only the top left 2 x 2 pixels of the 3 x 3 source fit at (3, 2) in the 5 x 4 target. The
    // rest is cut off without an error, and the target outside that corner must stay 0.
    ASSERT_EQ(Tools::BitBlt(target, source, 3, 2), 0);
    for (long y = 0; y < 4; ++y)
        for (long x = 0; x < 5; ++x)
        {
            const bool inside = x >= 3 && y >= 2;
            EXPECT_EQ(at(target, x, y, 0), inside ? x - 3 : 0) << x << "," << y;
            EXPECT_EQ(at(target, x, y, 1), inside ? y - 2 : 0) << x << "," << y;
            EXPECT_EQ(at(target, x, y, 3), inside ? 43 : 0) << x << "," << y;
        }
}

TEST(PixmapBitBlt, RefusalsAndOffsetsBeyondTheTarget)
{
    XpPixmapCache target;
    make(target, 4, 4, [](long, long, long) { return 9; });
    const std::vector<long> before = componentsList(target);
    XpPixmapCache source;
    makeLabelled(source, 2, 2);
    XpPixmapCache empty;
    XpPixmapCache otherEmpty;
    // Starting at or beyond the right or bottom edge is a success that copies nothing, and so is
    // an empty source. A negative offset, a pixmap copied onto itself, and an empty target with a
    // source that has pixels give 0x8000. The last row needs two separate empty pixmaps, because
    // the same object twice is one of the refusals.
    struct Case
    {
        XpPixmapCache* target;
        XpPixmapCache* source;
        long x, y, expected;
    } cases[] = {
        {&target, &source, 4, 0, 0},        {&target, &source, 0, 4, 0},
        {&target, &source, LONG_MAX, 0, 0}, {&target, &source, -1, 0, 0x8000},
        {&target, &source, 0, -1, 0x8000},  {&target, &target, 0, 0, 0x8000},
        {&empty, &source, 0, 0, 0x8000},    {&target, &empty, 0, 0, 0},
        {&empty, &otherEmpty, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Tools::BitBlt(*c.target, *c.source, c.x, c.y), c.expected) << c.x << "," << c.y;
        // The filled target is compared after each case, including those that blit into the empty
        // one.
        EXPECT_EQ(componentsList(target), before);
    }
}

// Sharpening --------------------------------------------------------------------------------------------

TEST(PixmapSharpness, UniformImagesAreKept)
{
    XpPixmapCache pixmap;
    // The weights add up to 320 - 8 * 8 = 256, which the shift by 8 divides out. A neighbourhood
    // of one value therefore yields that value: for 197, (320 * 197 - 64 * 197) >> 8 = 197.
    make(pixmap, 6, 5, [](long, long, long c) { return 60 * c + 17; });
    const std::vector<long> before = componentsList(pixmap);
    ASSERT_EQ(Tools::SharpnessFixed(pixmap), 0);
    EXPECT_EQ(componentsList(pixmap), before);
}

TEST(PixmapSharpness, CentreWeighsOneAndAQuarterAndNeighboursMinusOneThirtySecond)
{
    // A 255 dot on 0 in a 5 x 5 image; one pixel of 100 beside it in the same row.
    XpPixmapCache source;
    // The L suffixes give all three returns the type long; a lambda without a declared return type
    // may not mix types.
    make(source, 5, 5,
         [](long x, long y, long c)
         {
             if (x == 2 && y == 2)
                 return 255L;
             if (x == 3 && y == 2 && c == 0)
                 return 100L;
             return 0L;
         });
    // The result goes to a second pixmap of the same size, which must exist beforehand because the
    // filter does not create it.
    XpPixmapCache target;
    ASSERT_EQ(target.Create(5, 5), 0);
    ASSERT_EQ(Tools::SharpnessFixed(target, source), 0);
    // The dot: (320 * 255 - 8 * 100) >> 8 = 315 -> 255 (red); 318 -> 255 (others).
    EXPECT_EQ(at(target, 2, 2, 0), 255);
    EXPECT_EQ(at(target, 2, 2, 1), 255);
    // Red of (3, 2): (320 * 100 - 8 * 255) >> 8 = 117.
    EXPECT_EQ(at(target, 3, 2, 0), 117);
    // Neighbours of the dot: (0 - 8 * 255) >> 8 is negative.
    EXPECT_EQ(at(target, 1, 1, 1), 0);
    EXPECT_EQ(at(target, 2, 3, 3), 0);
    XpPixmapCache bordered;
    // In a 3 x 3 image only the centre has eight neighbours, so it is the only pixel the filter
    // may change.
    make(bordered, 3, 3, [](long x, long y, long) { return x == 1 && y == 1 ? 0 : 200; });
    ASSERT_EQ(Tools::SharpnessFixed(bordered), 0);
    // Centre: (0 - 8 * 1600) >> 8 -> 0; all eight border pixels keep 200.
    EXPECT_EQ(componentsList(bordered),
              (std::vector<long>{200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200,
                                 200, 200, 200, 200, 0,   0,   0,   0,   200, 200, 200, 200,
                                 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200}));
}

TEST(PixmapSharpness, TheTwoArgumentFormWantsTheSameSizeAndSameObjectMeansInPlace)
{
    XpPixmapCache source;
    make(source, 4, 4, [](long x, long y, long) { return (x * 50 + y * 30) % 256; });
    XpPixmapCache smaller;
    ASSERT_EQ(smaller.Create(3, 4), 0);
    EXPECT_EQ(Tools::SharpnessFixed(smaller, source), 0x8000);
    XpPixmapCache empty;
    EXPECT_EQ(Tools::SharpnessFixed(empty, source), 0x8000);
    EXPECT_EQ(Tools::SharpnessFixed(source, empty), 0x8000);
    EXPECT_EQ(Tools::SharpnessFixed(empty), 0x8000);

    XpPixmapCache target;
    ASSERT_EQ(target.Create(4, 4), 0);
    // The separate result must be made first, while source still holds the original pixels. The
    // in-place run then has to match it, which fails if it reads neighbours it has already
    // overwritten.
    ASSERT_EQ(Tools::SharpnessFixed(target, source), 0);
    ASSERT_EQ(Tools::SharpnessFixed(source, source), 0);
    EXPECT_EQ(componentsList(source), componentsList(target));
}

// YCbCr conversions ---------------------------------------------------------------------------------------

std::unique_ptr<XpPixmapCache> toRgba(long y, long cb, long cr)
{
    // Converts a single pixel; the setters can be chained because each returns the pixel again.
    XpPixmapYCbCr444 ycc;
    EXPECT_EQ(ycc.Create(1, 1), 0);
    ycc.GetPlane0()->GetLine(0)->SetY(uint8_t(y)).SetCb(uint8_t(cb)).SetCr(uint8_t(cr));
    return std::unique_ptr<XpPixmapCache>(Tools::GetPixmapCache_From_YCbCr444_8(&ycc));
}

TEST(PixmapYCbCr, FixedPointColoursOfKnownValues)
{
    // These are the exact fixed-point results, not the ideal colours: mid grey 128 comes out as
    // 129, 127, 129. The other rows include results that would leave 0 to 255. For 100, 50, 200
    // the ideal blue is 100 - 1.772 * 78, about -38, so 0 is expected.
    struct Case
    {
        long y, cb, cr, r, g, b;
    } cases[] = {
        {128, 128, 128, 129, 127, 129}, {255, 128, 128, 255, 255, 255}, {0, 128, 128, 0, 0, 0},
        {100, 50, 200, 202, 75, 0},     {0, 0, 255, 179, 0, 0},         {255, 255, 0, 76, 255, 255},
    };
    for (const Case& c : cases)
    {
        const auto rgba = toRgba(c.y, c.cb, c.cr);
        ASSERT_TRUE(rgba);
        EXPECT_EQ(componentsList(*rgba), (std::vector<long>{c.r, c.g, c.b, 255}))
            << c.y << "," << c.cb << "," << c.cr;
    }
}

// Full-range BT.601 in floating point, rounded and clamped.
std::vector<long> referenceRgb(double y, double cb, double cr)
{
    // Clamping makes the reference saturate as the conversion does; otherwise strong colours would
    // differ by far more than the tolerance.
    auto clamp = [](double v) { return long(std::lround(std::min(255.0, std::max(0.0, v)))); };
    return {clamp(y + 1.402 * (cr - 128)), clamp(y - 0.344136 * (cb - 128) - 0.714136 * (cr - 128)),
            clamp(y + 1.772 * (cb - 128))};
}

TEST(PixmapYCbCr, YUV420ToRgbaAgainstFloatingPointReference)
{
    // 7 x 5 with chroma planes of 3 x 2: the last column and row reuse the last chroma sample.
    const long width = 7;
    const long height = 5;
    XpPixmapYUV420 yuv;
    ASSERT_EQ(yuv.Create(width, height), 0);
    // Luma is addressed by column and row, chroma by row i and column j of its smaller plane. Cb
    // and Cr follow different formulas, so exchanged planes are noticed.
    auto lumaOf = [](long x, long y) { return (x * 37 + y * 53) % 256; };
    auto cbOf = [](long i, long j) { return (i * 90 + j * 70 + 10) % 256; };
    auto crOf = [](long i, long j) { return 255 - (i * 110 + j * 45) % 256; };
    for (long y = 0; y < height; ++y)
        for (long x = 0; x < width; ++x)
            yuv.GetPlane0()->GetLine(y)[x].y = uint8_t(lumaOf(x, y));
    // The plane sizes are asserted before the loops below write into the planes.
    ASSERT_EQ(yuv.GetPlane1()->m_width, 3);
    ASSERT_EQ(yuv.GetPlane1()->m_height, 2);
    for (long i = 0; i < 2; ++i)
        for (long j = 0; j < 3; ++j)
        {
            yuv.GetPlane1()->GetLine(i)[j].cb = uint8_t(cbOf(i, j));
            yuv.GetPlane2()->GetLine(i)[j].cr = uint8_t(crOf(i, j));
        }

    std::unique_ptr<XpPixmapYCbCr444> ycc(Tools::GetPixmapYCbCr444_8_From_YUV420_8(&yuv));
    ASSERT_TRUE(ycc);
    std::unique_ptr<XpPixmapCache> rgba(Tools::GetPixmapCache_From_YCbCr444_8(ycc.get()));
    ASSERT_TRUE(rgba);
    ASSERT_EQ(rgba->Width(), width);
    ASSERT_EQ(rgba->Height(), height);
    for (long y = 0; y < height; ++y)
        for (long x = 0; x < width; ++x)
        {
            // Each chroma sample covers 2 x 2 pixels, and the limits repeat the last one: row 4
            // gives 4 / 2 = 2, limited to 1, and column 6 gives 3, limited to 2.
            const long i = std::min(y / 2, 1L);
            const long j = std::min(x / 2, 2L);
            // Checking the chroma of the intermediate pixmap first separates an upsampling error
            // from a colour conversion error.
            EXPECT_EQ(at(*ycc, x, y, 1), cbOf(i, j)) << x << "," << y;
            EXPECT_EQ(at(*ycc, x, y, 2), crOf(i, j)) << x << "," << y;
            const std::vector<long> expected = referenceRgb(lumaOf(x, y), cbOf(i, j), crOf(i, j));
            // The fixed point widens by 257/256 and truncates: at most two units off.
            for (long c = 0; c < 3; ++c)
                EXPECT_NEAR(at(*rgba, x, y, c), expected[size_t(c)], 2)
                    << x << "," << y << " component " << c;
            EXPECT_EQ(at(*rgba, x, y, 3), 255);
        }
}

TEST(PixmapYCbCr, WholeRangeStaysNearTheReference)
{
    XpPixmapYCbCr444 ycc;
    // 52 steps of 5 reach from 0 to 51 * 5 = 255 in each component. Y and Cb share the row number
    // as y * 52 + cb, and Cr runs along the columns, so one pixmap holds all combinations.
    ASSERT_EQ(ycc.Create(52, 52 * 52), 0);
    for (long y = 0; y < 52; ++y)
        for (long cb = 0; cb < 52; ++cb)
            for (long cr = 0; cr < 52; ++cr)
                ycc.GetPlane0()
                    ->GetLine(y * 52 + cb)[cr]
                    .SetY(uint8_t(y * 5))
                    .SetCb(uint8_t(cb * 5))
                    .SetCr(uint8_t(cr * 5));
    std::unique_ptr<XpPixmapCache> rgba(Tools::GetPixmapCache_From_YCbCr444_8(&ycc));
    ASSERT_TRUE(rgba);
    for (long row = 0; row < 52 * 52; ++row)
        for (long x = 0; x < 52; ++x)
        {
            // Integer division recovers the steps before the conversion to double: row 107 is 2 *
            // 52 + 3, so Y is 10 and Cb is 15.
            const std::vector<long> expected =
                referenceRgb(double(row / 52 * 5), double(row % 52 * 5), double(x * 5));
            for (long c = 0; c < 3; ++c)
                ASSERT_NEAR(at(*rgba, x, row, c), expected[size_t(c)], 2)
                    << row << "," << x << " component " << c;
        }
}

TEST(PixmapYCbCr, PackedYUV422ToPlanar420TakesChromaRowsAlternately)
{
    // 5 x 3 pixels, rows padded to 12 bytes. Byte (row r, offset k) = 16 * r + k.
    std::vector<unsigned char> packed(12 * 3);
    for (long r = 0; r < 3; ++r)
        for (long k = 0; k < 12; ++k)
            packed[size_t(12 * r + k)] = uint8_t(16 * r + k);
    std::unique_ptr<XpPixmapYUV420> yuv(Tools::GetPixmapYUV420_From_YUV422(packed.data(), 5, 3, 12));
    ASSERT_TRUE(yuv);
    // Luma sits in the even bytes, two bytes per pixel. The width of 5 leaves the padding after
    // byte 9 unread, and each new row must start 12 bytes further on.
    for (long y = 0; y < 3; ++y)
        for (long x = 0; x < 5; ++x)
            EXPECT_EQ(yuv->GetPlane0()->GetLine(y)[x].y, 16 * y + 2 * x);
    // Both chroma dimensions are halved and rounded down, so the fifth column and the third row
    // contribute luma only.
    ASSERT_EQ(yuv->GetPlane1()->m_width, 2);
    ASSERT_EQ(yuv->GetPlane1()->m_height, 1);
    // Cb from row 0 (bytes 1, 5), Cr from row 1 (bytes 3, 7).
    EXPECT_EQ(yuv->GetPlane1()->GetLine(0)[0].cb, 1);
    EXPECT_EQ(yuv->GetPlane1()->GetLine(0)[1].cb, 5);
    // Row 1 starts at value 16, so bytes 3 and 7 hold 19 and 23.
    EXPECT_EQ(yuv->GetPlane2()->GetLine(0)[0].cr, 19);
    EXPECT_EQ(yuv->GetPlane2()->GetLine(0)[1].cr, 23);

    // rowBytes 0: rows of exactly 2 x width bytes.
    std::unique_ptr<XpPixmapYUV420> tight(Tools::GetPixmapYUV420_From_YUV422(packed.data(), 6, 2, 0));
    ASSERT_TRUE(tight);
    EXPECT_EQ(tight->GetPlane0()->GetLine(1)[0].y, packed[12]);
    EXPECT_EQ(tight->GetPlane2()->GetLine(0)[2].cr, packed[12 + 11]);
}

TEST(PixmapYCbCr, BadArgumentsGiveNull)
{
    const unsigned char bytes[16] = {};
    EXPECT_EQ(Tools::GetPixmapYUV420_From_YUV422(nullptr, 2, 2, 0), nullptr);
    EXPECT_EQ(Tools::GetPixmapYUV420_From_YUV422(bytes, 0, 2, 0), nullptr);
    EXPECT_EQ(Tools::GetPixmapYUV420_From_YUV422(bytes, 2, -1, 0), nullptr);
    // The product 2 to the power of 80 wraps to 0 in 64 bits, so a size computed without an
    // overflow check would look tiny. The call must give up before reading the 16-byte buffer.
    EXPECT_EQ(Tools::GetPixmapYUV420_From_YUV422(bytes, 1L << 40, 1L << 40, 0), nullptr);
    EXPECT_EQ(Tools::GetPixmapYCbCr444_8_From_YUV420_8(nullptr), nullptr);
    XpPixmapYUV420 emptyYuv;
    EXPECT_EQ(Tools::GetPixmapYCbCr444_8_From_YUV420_8(&emptyYuv), nullptr);
    EXPECT_EQ(Tools::GetPixmapCache_From_YCbCr444_8(nullptr), nullptr);
    XpPixmapYCbCr444 emptyYcc;
    EXPECT_EQ(Tools::GetPixmapCache_From_YCbCr444_8(&emptyYcc), nullptr);
}

TEST(PixmapYCbCr, WithoutChromaSamplesPixelsAreNeutral)
{
    // One pixel wide: the chroma planes have no columns.
    XpPixmapYUV420 yuv;
    // A width of 1 halves to 0 chroma columns, so there is no last sample to repeat as in the 7 x
    // 5 case. Cb and Cr must then be 128, the value that adds no colour, while luma passes through
    // unchanged.
    ASSERT_EQ(yuv.Create(1, 3), 0);
    for (long y = 0; y < 3; ++y)
        yuv.GetPlane0()->GetLine(y)[0].y = uint8_t(90 + y);
    std::unique_ptr<XpPixmapYCbCr444> ycc(Tools::GetPixmapYCbCr444_8_From_YUV420_8(&yuv));
    ASSERT_TRUE(ycc);
    EXPECT_EQ(componentsList(*ycc), (std::vector<long>{90, 128, 128, 91, 128, 128, 92, 128, 128}));
}

} // namespace
