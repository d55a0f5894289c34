#include "Plane.h"

#include "AddressSpaceLimit.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace tavu_morvane;

namespace
{

// Samples of the whole array, margins, row slack and spare samples included.
long ArrayLength(Plane const& p)
{
    return long(p.HeightWithMargin()) * p.WidthWithMargin() + 32;
}

// A value per position that differs everywhere, so a misplaced copy shows.
short Pattern(int x, int y)
{
    return short(100 * y + x);
}

void FillPattern(Plane& p)
{
    for (int y = 0; y < p.Height(); ++y)
        for (int x = 0; x < p.Width(); ++x)
            p.SetPixel(x, y, Pattern(x, y));
}

int ReflectOnce(int v, int n)
{
    if (v < 0)
        return -v;
    if (v >= n)
        return 2 * n - 2 - v;
    return v;
}

} // namespace

TEST(PlaneTest, PitchPlacementAndAlignment)
{
    struct Case
    {
        int width, height, margin;
        int realWidth, realHeight, realLength;
    };
    const Case cases[] = {
        {256, 256, 8, 288, 272, 78368},
        {256, 256, 12, 296, 280, 82912},
        {256, 256, 22, 312, 300, 93632},
        {100, 50, 0, 112, 50, 5632},
        {7, 3, 0, 16, 3, 80},
        {1, 1, 3, 16, 7, 144},
        {300, 20, 5, 8 * 37 + 8 + 16, 30, 30 * 320 + 32},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " m" << c.margin);
        Plane p;
        ASSERT_EQ(p.Init(c.width, c.height, c.margin), ErrorNone);
        EXPECT_TRUE(p.IsValid());
        EXPECT_EQ(p.WidthWithMargin(), c.realWidth);
        EXPECT_EQ(p.HeightWithMargin(), c.realHeight);
        EXPECT_EQ(ArrayLength(p), c.realLength);
        EXPECT_EQ(p.Width(), c.width);
        EXPECT_EQ(p.Height(), c.height);
        EXPECT_EQ(p.Margin(), c.margin);
        EXPECT_GE(p.WidthWithMargin(), c.width + 2 * c.margin + 3);

        // _top: the byte address of the margin corner plus 32, rounded down to 16.
        const uintptr_t memory = reinterpret_cast<uintptr_t>(p.MemoryTop());
        const uintptr_t top =
            (memory + 2 * (uintptr_t(c.margin) * c.realWidth + c.margin) + 32) & ~uintptr_t(15);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p.ImageTop()), top);
        EXPECT_EQ(top % 16, 0u);
        EXPECT_EQ(p.GetAddress(0, 1) - p.GetAddress(0, 0), c.realWidth);
        // The whole margin rectangle lies inside the array.
        EXPECT_GE(p.GetAddress(-c.margin, -c.margin), p.MemoryTop());
        EXPECT_LT(p.GetAddress(c.width + c.margin - 1, c.height + c.margin - 1),
                  p.MemoryTop() + c.realLength);
        if (memory % 16 == 0)
        {
            EXPECT_EQ(p.GetAddress(-c.margin, -c.margin) - p.MemoryTop(), 16 - c.margin % 8);
        }
    }
}

TEST(PlaneTest, ConstructionAndEmptySizes)
{
    Plane fresh("wp0");
    EXPECT_FALSE(fresh.IsValid());
    EXPECT_EQ(fresh.MemoryTop(), nullptr);
    EXPECT_EQ(fresh.ImageTop(), nullptr);
    // Operations on a plane that was never initialised do nothing.
    fresh.Clear();
    fresh.Fill(short(3));
    fresh.Fill(1, 2, 3, 4);
    fresh.CZP();
    fresh.Mirror();

    // Zero sizes are legal: an allocated but invalid plane.
    Plane empty;
    EXPECT_EQ(empty.Init(0, 0, 0), ErrorNone);
    EXPECT_NE(empty.MemoryTop(), nullptr);
    EXPECT_FALSE(empty.IsValid());
    Plane flat;
    EXPECT_EQ(flat.Init(16, 0, 8), ErrorNone);
    EXPECT_FALSE(flat.IsValid());
}

// Sizes that cannot be laid out are refused before anything is allocated or changed. The 65520 x 65536
// case has a pitch of 65536: its sample count wraps to 32 in 32 bits.
TEST(PlaneTest, UnaddressableSizesFailAndKeepThePlane)
{
    struct Case
    {
        int width, height, margin;
    };
    const Case cases[] = {
        {-1, 10, 0},     {10, -1, 0},     {10, 10, -1},      {INT_MIN, 4, 0},     {65520, 65536, 0},
        {INT_MAX, 1, 0}, {1, INT_MAX, 0}, {46341, 46341, 0}, {8, 8, INT_MAX / 2},
    };
    Plane p;
    ASSERT_EQ(p.Init(12, 10, 2), ErrorNone);
    FillPattern(p);
    short* const memory = p.MemoryTop();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " m" << c.margin);
        EXPECT_EQ(p.Init(c.width, c.height, c.margin), ErrorMemory);
        EXPECT_EQ(p.MemoryTop(), memory);
        EXPECT_EQ(p.Width(), 12);
        EXPECT_EQ(p.Height(), 10);
        EXPECT_EQ(p.Margin(), 2);
        EXPECT_EQ(p.WidthWithMargin(), 24);
        EXPECT_EQ(p.HeightWithMargin(), 14);
        EXPECT_EQ(p.GetPixel(11, 9), Pattern(11, 9));
    }
    Plane fresh;
    EXPECT_EQ(fresh.Init(-5, 5, 0), ErrorMemory);
    EXPECT_FALSE(fresh.IsValid());
}

TEST(PlaneTest, FailedAllocationUnderAddressLimitKeepsOldPlane)
{
    if (!MORVANE_ADDRESS_LIMIT_USABLE)
        GTEST_SKIP() << "the address sanitizer aborts on a failed allocation";
    const int result =
        RunWithAddressSpaceLimit(32u << 20,
                                 []
                                 {
                                     Plane p;
                                     if (p.Init(64, 48, 8) != ErrorNone)
                                         return 1;
                                     FillPattern(p);
                                     short* const memory = p.MemoryTop();
                                     // 20000 x 20000 samples need about 800 MB.
                                     if (p.Init(20000, 20000, 8) != ErrorMemory)
                                         return 2;
                                     if (p.MemoryTop() != memory || p.Width() != 64 || p.Height() != 48 ||
                                         p.Margin() != 8 || p.WidthWithMargin() != 96)
                                         return 3;
                                     for (int y = 0; y < 48; ++y)
                                         for (int x = 0; x < 64; ++x)
                                             if (p.GetPixel(x, y) != Pattern(x, y))
                                                 return 4;
                                     Plane fresh;
                                     if (fresh.Init(20000, 20000, 0) != ErrorMemory || fresh.IsValid())
                                         return 5;
                                     return 0;
                                 });
    EXPECT_EQ(result, 0);
}

TEST(PlaneTest, FillAndClearCoverTheWholeArray)
{
    const int sizes[][3] = {{3, 2, 0}, {7, 3, 0}, {17, 5, 8}, {33, 9, 22}};
    for (auto const& s : sizes)
    {
        SCOPED_TRACE(testing::Message() << s[0] << "x" << s[1] << " m" << s[2]);
        Plane p;
        ASSERT_EQ(p.Init(s[0], s[1], s[2]), ErrorNone);
        p.Fill(short(7));
        for (long i = 0; i < ArrayLength(p); ++i)
            ASSERT_EQ(p.MemoryTop()[i], 7) << i;
        p.Clear();
        for (long i = 0; i < ArrayLength(p); ++i)
            ASSERT_EQ(p.MemoryTop()[i], 0) << i;
    }
}

// A plane on samples it does not own has the layout Init gives, never frees them, and takes ownership
// of its own samples again on Init or through Swap (the sanitizer build sees a double or missing free).
TEST(PlaneTest, BorrowedSamplesStayTheCallers)
{
    const int64_t length = Plane::PlaneLength(17, 5, 8);
    ASSERT_GT(length, 0);
    EXPECT_EQ(Plane::PlaneLength(-1, 5, 8), -1);
    EXPECT_EQ(Plane::PlaneLength(INT_MAX, INT_MAX, 0), -1);
    std::vector<int16_t> block(size_t(length) * 2, int16_t(3));
    {
        Plane owned;
        ASSERT_EQ(owned.Init(17, 5, 8), ErrorNone);
        EXPECT_EQ(ArrayLength(owned), length);
        Plane borrowed;
        EXPECT_EQ(borrowed.InitOn(17, 5, 8, nullptr), ErrorMemory);
        ASSERT_EQ(borrowed.InitOn(17, 5, 8, block.data() + length), ErrorNone);
        EXPECT_EQ(borrowed.MemoryTop(), block.data() + length);
        EXPECT_EQ(borrowed.WidthWithMargin(), owned.WidthWithMargin());
        EXPECT_EQ(borrowed.ImageTop() - borrowed.MemoryTop(), owned.ImageTop() - owned.MemoryTop());
        borrowed.Fill(short(9));
        owned.Swap(borrowed); // owned now borrows, borrowed owns
        EXPECT_EQ(owned.MemoryTop(), block.data() + length);
        ASSERT_EQ(owned.Init(4, 4, 0), ErrorNone); // lets go of the borrowed samples without freeing them
    }
    for (int64_t i = 0; i < length; ++i)
        ASSERT_EQ(block[size_t(i)], 3) << i;
    for (int64_t i = length; i < 2 * length; ++i)
        ASSERT_EQ(block[size_t(i)], 9) << i;
}

// A spare block serves the first large plane it can hold, cleared whole like fresh memory; a plane too
// large for it or too small to be worth it is allocated anew, and DropSpare lets go of what was not taken.
TEST(PlaneTest, SpareBlockServesOneLargePlaneCleared)
{
    constexpr size_t kHuge = size_t(2) << 20;
    const size_t bytes = 3 * kHuge;
    auto spare = [&]
    {
        void* block = nullptr;
        EXPECT_EQ(posix_memalign(&block, kHuge, bytes), 0);
        std::memset(block, 0x5A, bytes);
        Plane::KeepSpare(block, bytes);
        return block;
    };
    const int64_t fits = Plane::PlaneLength(1500, 1200, 8); // about 3.5 MiB
    ASSERT_LE(size_t(fits) * 2, bytes);
    ASSERT_GT(size_t(fits) * 2, bytes / 2);

    void* block = spare();
    {
        Plane tooLarge;
        ASSERT_EQ(tooLarge.Init(2000, 1600, 8), ErrorNone);
        EXPECT_NE(static_cast<void*>(tooLarge.MemoryTop()), block);
        Plane tooSmall;
        ASSERT_EQ(tooSmall.Init(1000, 1100, 8), ErrorNone);
        EXPECT_NE(static_cast<void*>(tooSmall.MemoryTop()), block);
        Plane plane;
        ASSERT_EQ(plane.Init(1500, 1200, 8), ErrorNone);
        ASSERT_EQ(static_cast<void*>(plane.MemoryTop()), block);
        for (int64_t i = 0; i < fits; ++i)
            ASSERT_EQ(plane.MemoryTop()[i], 0) << i;
        Plane next;
        ASSERT_EQ(next.Init(1500, 1200, 8), ErrorNone);
        EXPECT_NE(static_cast<void*>(next.MemoryTop()), block);
    }
    // Left unused, a spare is freed by DropSpare or by the next spare (a leak checker sees either).
    spare();
    spare();
    Plane::DropSpare();
    // A block too small or off a huge-page boundary is freed at once.
    Plane::KeepSpare(std::malloc(4096), 4096);
    Plane::DropSpare();
}

TEST(PlaneTest, FourValueFillWritesTheImageOnly)
{
    Plane p;
    ASSERT_EQ(p.Init(3, 2, 2), ErrorNone);
    p.Fill(short(-9));
    p.Fill(1, 2, 3, 4);
    const short expected[2][3] = {{1, 2, 1}, {3, 4, 3}};
    for (int y = -2; y < 4; ++y)
        for (int x = -2; x < 5; ++x)
        {
            const bool image = x >= 0 && x < 3 && y >= 0 && y < 2;
            EXPECT_EQ(p.GetPixel(x, y), image ? expected[y][x] : -9) << x << "," << y;
        }
}

TEST(PlaneTest, ZonePlateWorkedValues)
{
    Plane p;
    ASSERT_EQ(p.Init(4, 4, 1), ErrorNone);
    p.Fill(short(-1));
    p.CZP();
    const short expected[4][4] = {
        {512, 512, 3354, 512}, {2416, 512, 512, 3354}, {512, 3933, 7635, 1877}, {512, 512, 2416, 1580}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(p.GetPixel(x, y), expected[y][x]) << x << "," << y;
    EXPECT_EQ(p.GetPixel(-1, -1), -1);
    EXPECT_EQ(p.GetPixel(4, 3), -1);
}

TEST(PlaneTest, MirrorReflectsAboutTheEdgeSample)
{
    // One row a..e with margin 2: c b | a b c d e | d c.
    Plane row;
    ASSERT_EQ(row.Init(5, 3, 2), ErrorNone);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            row.SetPixel(x, y, short(10 * (x + 1) + y));
    row.Mirror();
    const short expected[] = {30, 20, 10, 20, 30, 40, 50, 40, 30};
    for (int x = -2; x < 7; ++x)
        EXPECT_EQ(row.GetPixel(x, 0), expected[x + 2]) << x;
    EXPECT_EQ(row.GetPixel(-1, -1), row.GetPixel(1, 1));

    // Every margin sample is the image sample reached by reflecting each coordinate once, so the 2 x 2
    // mosaic phase is the same in the margins.
    struct Case
    {
        int width, height, margin;
    };
    const Case cases[] = {{6, 5, 3}, {9, 9, 8}, {23, 12, 8}, {40, 30, 22}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " m" << c.margin);
        Plane p;
        ASSERT_EQ(p.Init(c.width, c.height, c.margin), ErrorNone);
        p.Fill(short(-1));
        FillPattern(p);
        p.Mirror();
        for (int y = -c.margin; y < c.height + c.margin; ++y)
            for (int x = -c.margin; x < c.width + c.margin; ++x)
            {
                const int rx = ReflectOnce(x, c.width);
                const int ry = ReflectOnce(y, c.height);
                ASSERT_EQ(p.GetPixel(x, y), Pattern(rx, ry)) << x << "," << y;
                ASSERT_EQ(rx & 1, x & 1);
                ASSERT_EQ(ry & 1, y & 1);
            }
    }

    Plane flat;
    ASSERT_EQ(flat.Init(4, 4, 0), ErrorNone);
    flat.Fill(short(5));
    FillPattern(flat);
    flat.Mirror();
    for (long i = 0; i < ArrayLength(flat); ++i)
    {
        const long offset = flat.MemoryTop() + i - flat.ImageTop();
        const bool image =
            offset >= 0 && offset % flat.WidthWithMargin() < 4 && offset / flat.WidthWithMargin() < 4;
        if (!image)
        {
            ASSERT_EQ(flat.MemoryTop()[i], 5) << i;
        }
    }
}

TEST(PlaneTest, AssignmentCopiesImageSamples)
{
    Plane source;
    ASSERT_EQ(source.Init(100, 50, 0), ErrorNone);
    FillPattern(source);

    // Same size: the target keeps its margin and pitch; its margins are not written.
    Plane wide("raw");
    ASSERT_EQ(wide.Init(100, 50, 22), ErrorNone);
    wide.Fill(short(-3));
    wide = source;
    EXPECT_EQ(wide.Margin(), 22);
    EXPECT_EQ(wide.WidthWithMargin(), 8 * 12 + 8 * 5 + 16);
    for (int y = -22; y < 72; ++y)
        for (int x = -22; x < 122; ++x)
        {
            const bool image = x >= 0 && x < 100 && y >= 0 && y < 50;
            ASSERT_EQ(wide.GetPixel(x, y), image ? Pattern(x, y) : -3) << x << "," << y;
        }

    // Different size: re-initialised to the source's size and margin first.
    Plane narrow;
    ASSERT_EQ(narrow.Init(90, 50, 8), ErrorNone);
    narrow = source;
    EXPECT_EQ(narrow.Width(), 100);
    EXPECT_EQ(narrow.Height(), 50);
    EXPECT_EQ(narrow.Margin(), 0);
    EXPECT_EQ(narrow.WidthWithMargin(), 112);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ(narrow.GetPixel(x, y), Pattern(x, y));

    // From an invalid plane: re-initialised to 0 x 0, nothing copied; self-assignment changes nothing.
    Plane none;
    Plane target;
    ASSERT_EQ(target.Init(4, 4, 0), ErrorNone);
    target = none;
    EXPECT_FALSE(target.IsValid());
    narrow = narrow;
    EXPECT_EQ(narrow.GetPixel(99, 49), Pattern(99, 49));
}
