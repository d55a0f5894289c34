/*
 * Checks that a PlaneSet sizes, fills, shares, reduces and clears its planes as asked, and that a
 * TileState keeps bounds and statuses within its grid. The PlaneSet tests build a raw plane of
 * their own, hand it to Init and read the result back through GetPlane. Where a call may fail,
 * Take records the set beforehand and Same compares it afterwards, so a replaced plane or a
 * changed size shows. The TileState tests need no planes: Init lays out the grid, then statuses
 * are set, lowered, discarded or printed.
 */
#include "Plane.h"
#include "PlaneSet.h"
#include "TileState.h"

#include "AddressSpaceLimit.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace tavu_morvane;

namespace
{

short Pattern(int x, int y)
{
    // On a 64 x 48 plane the largest value is 37 * 63 + 101 * 47 = 7078, so the modulo does not
    // wrap, and no two samples are equal because x would have to differ by 101. A shifted or
    // wrongly mirrored sample therefore cannot pass by coincidence.
    return short((37 * x + 101 * y) % 16000);
}

void FillPattern(Plane& p)
{
    // Writes the interior and leaves the margins alone, so mirrored margins found later were not
    // put there by this helper.
    for (int y = 0; y < p.Height(); ++y)
        for (int x = 0; x < p.Width(); ++x)
            p.SetPixel(x, y, Pattern(x, y));
}

int ReflectOnce(int v, int n)
{
    // Reflects about the edge sample without repeating it: for n = 64, -1 gives 1, 64 gives 62 and
    // 85 gives 41. A single reflection is enough only while the distance past the edge is below n,
    // which a margin of 22 satisfies for the sizes used here.
    return v < 0 ? -v : (v >= n ? 2 * n - 2 - v : v);
}

// Identity of a set's planes rather than their contents: a plane rewritten in place still compares
// equal, so tests that care about the samples check one separately.
struct Snapshot
{
    Plane const* planes[PlaneNumDefs];
    int width, height;
    bool cache;
};

Snapshot Take(PlaneSet const& set)
{
    Snapshot s{{}, set.Width(), set.Height(), set.UsingCache()};
    // Tags of cache planes that do not exist are recorded as null, so a cache plane that appears
    // or disappears also counts as a change.
    for (int t = 0; t < PlaneNumDefs; ++t)
        s.planes[t] = set.GetPlane(plane_tag(t));
    return s;
}

::testing::AssertionResult Same(Snapshot const& a, Snapshot const& b)
{
    for (int t = 0; t < PlaneNumDefs; ++t)
        if (a.planes[t] != b.planes[t])
            return ::testing::AssertionFailure() << "plane " << t << " replaced";
    if (a.width != b.width || a.height != b.height || a.cache != b.cache)
        return ::testing::AssertionFailure() << "size or cache flag changed";
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(PlaneSetTest, PlanesWithAndWithoutCache)
{
    Plane raw;
    ASSERT_EQ(raw.Init(64, 48, 0), ErrorNone);
    FillPattern(raw);
    for (bool cache : {false, true})
    {
        SCOPED_TRACE(cache);
        PlaneSet set;
        // Before Init the lookup gives null rather than an empty plane.
        EXPECT_EQ(set.GetPlane(PlaneRaw), nullptr);
        ASSERT_EQ(set.Init(&raw, 64, 48, cache), ErrorNone);
        EXPECT_EQ(set.Width(), 64);
        EXPECT_EQ(set.Height(), 48);
        EXPECT_EQ(set.UsingCache(), cache);
        for (int t = 0; t < PlaneNumDefs; ++t)
        {
            Plane const* p = set.GetPlane(plane_tag(t));
            // The cache planes have the highest tags, so every tag below PlaneCacheR must exist in
            // both passes and the rest only with the cache on.
            const bool present = t < PlaneCacheR || cache;
            ASSERT_EQ(p != nullptr, present) << t;
            if (!present)
                continue;
            EXPECT_TRUE(p->IsValid());
            EXPECT_EQ(p->Width(), 64);
            EXPECT_EQ(p->Height(), 48);
            // The raw plane needs a wider margin than the others; the source here has none, so the
            // set has to supply all 22 samples itself.
            EXPECT_EQ(p->Margin(), t == PlaneRaw ? 22 : 8);
        }
        // One below the first tag and one past the last: both must give null instead of indexing
        // outside the set's planes.
        EXPECT_EQ(set.GetPlane(plane_tag(-1)), nullptr);
        EXPECT_EQ(set.GetPlane(PlaneNumDefs), nullptr);

        // Full size: the raw plane is a copy of the source, its margins mirrored.
        Plane const& setRaw = *set.GetPlane(PlaneRaw);
        for (int y = -22; y < 48 + 22; ++y)
            for (int x = -22; x < 64 + 22; ++x)
                ASSERT_EQ(setRaw.GetPixel(x, y), Pattern(ReflectOnce(x, 64), ReflectOnce(y, 48)))
                    << x << "," << y;
    }
}

// A set of the mosaic's own size and margin reads the mosaic's samples, mirroring its margins, and a
// discard leaves them to their owner; another size or margin gets a copy as before.
TEST(PlaneSetTest, FullSizeSetReadsTheMosaicItself)
{
    Plane raw;
    ASSERT_EQ(raw.Init(64, 48, 22), ErrorNone);
    FillPattern(raw);
    {
        PlaneSet set;
        ASSERT_EQ(set.Init(&raw, 64, 48, false), ErrorNone);
        EXPECT_TRUE(set.BorrowsRaw());
        // Equal start addresses prove that the samples are shared and not merely equal.
        EXPECT_EQ(set.GetPlane(PlaneRaw)->MemoryTop(), raw.MemoryTop());
        // This reads the caller's plane, not the set's: FillPattern left its margins unset, so
        // Init must have mirrored them in the borrowed memory. A caller lending a plane has to
        // expect its margins to be written.
        for (int y = -22; y < 48 + 22; ++y)
            for (int x = -22; x < 64 + 22; ++x)
                ASSERT_EQ(raw.GetPixel(x, y), Pattern(ReflectOnce(x, 64), ReflectOnce(y, 48))) << x << "," << y;
        // GetPlane returns a pointer to const. The cast puts a non-zero value into a plane the set
        // owns, so that the discard has something to clear while the borrowed raw samples must
        // survive.
        const_cast<Plane*>(set.GetPlane(PlaneFinalG))->Fill(short(7));
        set.Discard();
        EXPECT_EQ(set.GetPlane(PlaneFinalG)->GetPixel(5, 5), 0);
        EXPECT_EQ(raw.GetPixel(5, 5), Pattern(5, 5));
    }
    EXPECT_EQ(raw.GetPixel(63, 47), Pattern(63, 47)); // the set's end leaves the samples
    // Same size as the set but a margin other than 22, so the samples cannot be shared and the
    // addresses must differ.
    for (int margin : {0, 8})
    {
        Plane other;
        ASSERT_EQ(other.Init(64, 48, margin), ErrorNone);
        FillPattern(other);
        PlaneSet set;
        ASSERT_EQ(set.Init(&other, 64, 48, false), ErrorNone);
        EXPECT_FALSE(set.BorrowsRaw()) << margin;
        EXPECT_NE(set.GetPlane(PlaneRaw)->MemoryTop(), other.MemoryTop()) << margin;
    }
    PlaneSet reduced;
    ASSERT_EQ(reduced.Init(&raw, 32, 24, false), ErrorNone);
    EXPECT_FALSE(reduced.BorrowsRaw());
}

TEST(PlaneSetTest, ReducedSetKeepsPhasesAndMirrors)
{
    Plane raw;
    ASSERT_EQ(raw.Init(96, 64, 22), ErrorNone);
    raw.Fill(1000, 5000, 9000, 16000);
    PlaneSet set;
    ASSERT_EQ(set.Init(&raw, 48, 32, false), ErrorNone);
    Plane const& reduced = *set.GetPlane(PlaneRaw);
    // Indexed by row parity, then column parity: 5000 belongs to odd x on even y, 9000 to even x
    // on odd y.
    const int expected[2][2] = {{1000, 5000}, {9000, 16000}};
    // The parity test also holds in the margins, since reflecting about an edge sample keeps
    // parity: -1 reads 1 and 48 reads 46. The tolerance of 3 allows for truncated filter weights;
    // weights summing to 32767 instead of 32768 turn 16000 into 15999 in one pass.
    for (int y = -22; y < 32 + 22; ++y)
        for (int x = -22; x < 48 + 22; ++x)
            EXPECT_NEAR(reduced.GetPixel(x, y), expected[y & 1][x & 1], 3) << x << "," << y;
}

TEST(PlaneSetTest, CacheSwitch)
{
    Plane raw;
    ASSERT_EQ(raw.Init(32, 32, 0), ErrorNone);
    raw.Fill(short(100));
    PlaneSet set;
    ASSERT_EQ(set.Init(&raw, 32, 32, false), ErrorNone);

    // Asking for the state the set is already in is refused with ErrorInit and changes nothing;
    // the same holds below once the cache is on.
    EXPECT_EQ(set.UseCache(false), ErrorInit);
    EXPECT_FALSE(set.UsingCache());
    EXPECT_EQ(set.GetPlane(PlaneCacheG), nullptr);
    EXPECT_EQ(set.GetPlane(PlaneCacheA), nullptr);

    ASSERT_EQ(set.UseCache(true), ErrorNone);
    EXPECT_TRUE(set.UsingCache());
    for (plane_tag t : {PlaneCacheR, PlaneCacheG, PlaneCacheB, PlaneCacheA})
    {
        ASSERT_NE(set.GetPlane(t), nullptr);
        EXPECT_EQ(set.GetPlane(t)->Width(), 32);
        EXPECT_EQ(set.GetPlane(t)->Margin(), 8);
    }
    EXPECT_EQ(set.UseCache(true), ErrorInit);

    // Switching off drops the cache planes, so pointers to them obtained earlier must not be used
    // after this.
    ASSERT_EQ(set.UseCache(false), ErrorNone);
    EXPECT_FALSE(set.UsingCache());
    EXPECT_EQ(set.GetPlane(PlaneCacheR), nullptr);
    EXPECT_EQ(set.GetPlane(PlaneCacheB), nullptr);
    EXPECT_EQ(set.GetPlane(PlaneCacheA), nullptr);
}

TEST(PlaneSetTest, SampleAndDiscard)
{
    Plane raw;
    ASSERT_EQ(raw.Init(16, 16, 0), ErrorNone);
    raw.Fill(short(0));
    for (bool cache : {false, true})
    {
        SCOPED_TRACE(cache);
        PlaneSet set;
        ASSERT_EQ(set.Init(&raw, 16, 16, cache), ErrorNone);
        // Plane t holds 10 * (t + 1), which is never 0, so a sample taken from the wrong plane or
        // from an absent one is told apart.
        for (int t = 0; t < PlaneNumDefs; ++t)
            if (Plane const* p = set.GetPlane(plane_tag(t)))
                const_cast<Plane*>(p)->Fill(short(10 * (t + 1)));
        // Starting at -1 shows that Sample writes an explicit 0 for each absent cache plane
        // instead of skipping its entry.
        short pixel[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
        // Row -2 lies in the margin, so Sample has to accept positions outside the image as long
        // as the planes' margins cover them.
        set.Sample(3, -2, pixel);
        for (int t = 0; t < PlaneNumDefs; ++t)
        {
            const bool present = t < PlaneCacheR || cache;
            EXPECT_EQ(pixel[t], present ? 10 * (t + 1) : 0) << t;
        }

        // Every sample of every plane, margins and slack included, becomes 0; the planes stay.
        Plane const* const before = set.GetPlane(PlaneFinalG);
        set.Discard();
        EXPECT_EQ(set.GetPlane(PlaneFinalG), before);
        for (int t = 0; t < PlaneNumDefs; ++t)
            if (Plane const* p = set.GetPlane(plane_tag(t)))
            {
                // The 32 extra samples are the slack behind the last row; the loop walks the
                // memory linearly from its start, so the order of rows and margins does not
                // matter.
                const long length = long(p->HeightWithMargin()) * p->WidthWithMargin() + 32;
                for (long i = 0; i < length; ++i)
                    ASSERT_EQ(p->MemoryTop()[i], 0) << t << ": " << i;
            }
    }
}

// A reduction that fails leaves the set as it was and reports why; a null source still builds the set.
TEST(PlaneSetTest, FailedReductionLeavesTheSet)
{
    Plane raw;
    ASSERT_EQ(raw.Init(64, 48, 22), ErrorNone);
    FillPattern(raw);
    PlaneSet set;
    // Built with the cache on, while the failing calls below ask for it off: a flag or plane
    // changed too early would show in Same.
    ASSERT_EQ(set.Init(&raw, 32, 24, true), ErrorNone);
    const Snapshot built = Take(set);
    const short sample = set.GetPlane(PlaneRaw)->GetPixel(5, 5);

    struct Case
    {
        int width, height;
    };
    // The first two exceed the 64 x 48 source in one dimension. The last two give a half plane of
    // a single sample, as 2 / 2 and 3 / 2 are both 1, and two are needed.
    const Case refused[] = {{128, 24}, {32, 50}, {2, 24}, {32, 3}};
    for (const Case& c : refused)
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        EXPECT_EQ(set.Init(&raw, c.width, c.height, false), ErrorInit);
        EXPECT_TRUE(Same(Take(set), built));
        EXPECT_EQ(set.GetPlane(PlaneRaw)->GetPixel(5, 5), sample);
    }
    // A negative width is reported as ErrorMemory, unlike the sizes above, which are refused with
    // ErrorInit.
    EXPECT_EQ(set.Init(&raw, -4, 24, false), ErrorMemory);
    EXPECT_TRUE(Same(Take(set), built));

    // This call succeeds, so it does replace the set: new size, no cache planes, and a raw plane
    // that exists although there was nothing to fill it from.
    ASSERT_EQ(set.Init(nullptr, 16, 12, false), ErrorNone);
    EXPECT_EQ(set.Width(), 16);
    EXPECT_FALSE(set.UsingCache());
    ASSERT_NE(set.GetPlane(PlaneRaw), nullptr);
    EXPECT_EQ(set.GetPlane(PlaneCacheR), nullptr);
}

TEST(PlaneSetTest, OutOfMemoryLeavesTheSet)
{
    if (!MORVANE_ADDRESS_LIMIT_USABLE)
        GTEST_SKIP() << "the address sanitizer aborts on a failed allocation";
    Plane raw;
    ASSERT_EQ(raw.Init(4000, 4000, 22), ErrorNone);
    raw.Fill(short(2000));
    PlaneSet set;
    // Built before the limit applies, so that there is a valid set to preserve when the later
    // calls run short of memory.
    ASSERT_EQ(set.Init(&raw, 40, 40, false), ErrorNone);
    const Snapshot built = Take(set);
    // The eight planes of a 4000 x 8 set need about 2 MB, while the reduction keeps the 2000 rows of
    // each phase at 2000 samples: with 8 MB to spare the planes are made and the reduction fails.
    const int result = RunWithAddressSpaceLimit(
        8u << 20,
        [&]
        {
            // The intermediate rows alone take 4 * 2000 * 2000 samples of two bytes, 32 MB against
            // the 8 MB allowed. Each step returns its own number, so the final check tells which
            // one went wrong.
            if (set.Init(&raw, 4000, 8, true) != ErrorMemory)
                return 1;
            if (!Same(Take(set), built))
                return 2;
            // Planes that cannot be made at all.
            if (set.Init(&raw, 4000, 4000, true) != ErrorMemory || !Same(Take(set), built))
                return 3;
            // Four cache planes for 40 x 40 are small enough to fit, provided the failed attempts
            // gave their memory back. Switching them off again must restore the recorded state
            // exactly.
            if (set.UseCache(true) != ErrorNone || set.UseCache(false) != ErrorNone)
                return 4;
            return Same(Take(set), built) ? 0 : 5;
        });
    EXPECT_EQ(result, 0);
}

TEST(TileStateTest, GridsAndCutEdgeTiles)
{
    struct Case
    {
        int width, height;
        int xnum, ynum;
        int tile;
        int bx, by, ex, ey;
    };
    // Bounds are inclusive and tiles are numbered row by row. For 6000 x 4000, tile 383 is column
    // 23 of row 15, starting at 5888, 3840 and cut to end at 5999, 3999. The 257 x 1 grid has a
    // second tile one sample wide, and an empty image gives no tiles and zero bounds.
    const Case cases[] = {
        {6000, 4000, 24, 16, 23, 5888, 0, 5999, 255}, {6000, 4000, 24, 16, 383, 5888, 3840, 5999, 3999},
        {6000, 4000, 24, 16, 24, 0, 256, 255, 511},   {6000, 4000, 24, 16, 0, 0, 0, 255, 255},
        {256, 256, 1, 1, 0, 0, 0, 255, 255},          {257, 1, 2, 1, 1, 256, 0, 256, 0},
        {750, 500, 3, 2, 5, 512, 256, 749, 499},      {0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " tile " << c.tile);
        TileState grid;
        // A requested tile size of 128 comes out as 256, which the expected grids rely on.
        ASSERT_EQ(grid.Init(c.width, c.height, 128), ErrorNone);
        EXPECT_EQ(grid.TileSize(), 256);
        EXPECT_EQ(grid.XNum(), c.xnum);
        EXPECT_EQ(grid.YNum(), c.ynum);
        EXPECT_EQ(grid.NumTiles(), c.xnum * c.ynum);
        int b[4] = {-1, -1, -1, -1};
        grid.Bounds(c.tile, &b[0], &b[1], &b[2], &b[3]);
        EXPECT_EQ(b[0], c.bx);
        EXPECT_EQ(b[1], c.by);
        EXPECT_EQ(b[2], c.ex);
        EXPECT_EQ(b[3], c.ey);
        for (int i = 0; i < grid.NumTiles(); ++i)
            ASSERT_EQ(grid.Status(i), 100);
    }
}

TEST(TileStateTest, IndexesOutsideTheGrid)
{
    TileState grid;
    ASSERT_EQ(grid.Init(6000, 4000, 256), ErrorNone);
    // The grid has 24 * 16 = 384 tiles, so 384 is the first index past the end.
    for (int id : {-1, 384, 385, -1000000})
    {
        SCOPED_TRACE(id);
        EXPECT_EQ(grid.Status(id), 0);
        // SetStatus takes the status first and the tile second. With a bad index it must do
        // nothing, which the loop over all tiles below confirms.
        grid.SetStatus(10000, id);
        int b[4] = {-1, -1, -1, -1};
        grid.Bounds(id, &b[0], &b[1], &b[2], &b[3]);
        // The bitwise or is 0 only if all four values are, and they started at -1, so Bounds has
        // to write each of them even for a bad index.
        EXPECT_EQ(b[0] | b[1] | b[2] | b[3], 0);
    }
    for (int i = 0; i < 384; ++i)
        ASSERT_EQ(grid.Status(i), 100);
    // Without Init there are no tiles, so even index 0 counts as outside.
    TileState empty;
    EXPECT_EQ(empty.Status(0), 0);
    int b[4] = {-1, -1, -1, -1};
    empty.Bounds(0, &b[0], &b[1], &b[2], &b[3]);
    EXPECT_EQ(b[0] | b[1] | b[2] | b[3], 0);
}

TEST(TileStateTest, RequireOnlyLowers)
{
    TileState grid;
    ASSERT_EQ(grid.Init(768, 256, 256), ErrorNone);
    // New tiles stand at 100, and requiring 200 must not raise them: the result is the smaller of
    // the two values.
    grid.Require(200);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(grid.Status(i), 100);
    grid.SetStatus(10000, 0);
    grid.SetStatus(200, 1);
    grid.SetStatus(100, 2);
    grid.Require(200);
    EXPECT_EQ(grid.Status(0), 200);
    EXPECT_EQ(grid.Status(1), 200);
    EXPECT_EQ(grid.Status(2), 100);
    grid.SetStatus(10000, 2);
    // Discard returns every tile to 100, whatever it had reached.
    grid.Discard();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(grid.Status(i), 100);
    // A new Init replaces the grid.
    ASSERT_EQ(grid.Init(300, 600, 256), ErrorNone);
    // 300 x 600 needs two columns and three rows of 256.
    EXPECT_EQ(grid.NumTiles(), 6);
}

TEST(TileStateTest, Print)
{
    TileState grid;
    ASSERT_EQ(grid.Init(600, 300, 256), ErrorNone);
    // Tile 1 is row 0, column 1 and tile 5 is row 1, column 2. The value 10000 is one character
    // wider than its column allows, so the rest of row 0 sits one place further right than in row
    // 1.
    grid.SetStatus(10000, 1);
    grid.SetStatus(200, 5);
    testing::internal::CaptureStdout();
    grid.Print();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nTileState::PrintStatus\n"
                                                      "         0    1    2\n"
                                                      "   0:   100 10000  100\n"
                                                      "   1:   100  100  200\n");
}
