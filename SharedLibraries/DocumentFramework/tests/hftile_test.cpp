// Tiles and tile arrays: the grid cut from a pixmap (margins, cells outside the margin, a tile size
// of 0 from an empty pixmap), the valid-rectangle queries, point and rectangle look-ups, turns of the
// rectangles, and a labelled display cache turned in every direction whose tile i still covers the
// same picture pixels.

#include "HfPixmap.h"
#include "HfTile.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

namespace
{

typedef XpRectTemplate<long> Rect;

// Later code casts the result to HfPixmapCache, so the kind made here matters. The size check is
// an EXPECT because a fatal ASSERT cannot be used in a function that returns a value.
XpSharedPtr<HfPixmap> Cache(long width, long height)
{
    XpSharedPtr<HfPixmap> pixmap(new HfPixmapCache(hfPixmapTypeCache7));
    EXPECT_EQ(pixmap->Create(width, height), 0);
    return pixmap;
}

// Copies the rectangles, so a list taken before a turn or a refused cut still shows the old state
// afterwards.
std::vector<Rect> Rects(const HfTileArray& array)
{
    std::vector<Rect> rects;
    for (const XpSharedPtr<HfTile>& tile : array)
        rects.push_back(tile->GetRect());
    return rects;
}

std::vector<bool> Flags(const HfTileArray& array)
{
    std::vector<bool> flags;
    for (const XpSharedPtr<HfTile>& tile : array)
        flags.push_back(tile->IsValid());
    return flags;
}

} // namespace

TEST(HfTileManager, CutsTheGridRowByRowInsideTheMargin)
{
    struct Case
    {
        long width, height, tile, margin;
        std::vector<Rect> tiles;
    };
    // Cells are cut at multiples of the tile size, and the last column and row take what is left:
    // 600 x 300 at 256 gives three columns by two rows, ending at 600 and 300. A margin trims only
    // the outer edges, so the inner seams stay at 256 and 512. For width 260 and margin 8 the
    // usable area ends at 252, before the second cell begins at 256.
    const Case cases[] = {
        {256, 256, 256, 0, {Rect(0, 0, 256, 256)}},
        {257, 256, 256, 0, {Rect(0, 0, 256, 256), Rect(256, 0, 257, 256)}},
        {600, 300, 256, 0,
         {Rect(0, 0, 256, 256), Rect(256, 0, 512, 256), Rect(512, 0, 600, 256), Rect(0, 256, 256, 300),
          Rect(256, 256, 512, 300), Rect(512, 256, 600, 300)}},
        {600, 300, 256, 8,
         {Rect(8, 8, 256, 256), Rect(256, 8, 512, 256), Rect(512, 8, 592, 256), Rect(8, 256, 256, 292),
          Rect(256, 256, 512, 292), Rect(512, 256, 592, 292)}},
        // The second cell lies wholly in the margin: it still gets a tile, an empty one.
        {260, 256, 256, 8, {Rect(8, 8, 252, 248), Rect(0, 0, 0, 0)}},
        {5, 3, 1000, 0, {Rect(0, 0, 5, 3)}},
    };
    for (const Case& c : cases)
    {
        XpSharedPtr<HfPixmap> pixmap = Cache(c.width, c.height);
        HfTileArray array;
        ASSERT_EQ(HfTileManager::CreateTileArray(pixmap, XpSizeTemplate<long>(c.tile, c.tile), array, c.margin), 0);
        EXPECT_EQ(Rects(array), c.tiles) << c.width << "x" << c.height << " margin " << c.margin;
        EXPECT_EQ(Flags(array), std::vector<bool>(c.tiles.size(), false));
        for (const XpSharedPtr<HfTile>& tile : array)
            EXPECT_EQ(tile->GetPixmap().lock(), pixmap);
    }
}

TEST(HfTileManager, RefusesWhatCannotBeCutAndKeepsTheArray)
{
    XpSharedPtr<HfPixmap> pixmap = Cache(600, 300);
    HfTileArray array;
    ASSERT_EQ(HfTileManager::CreateTileArray(pixmap, XpSizeTemplate<long>(256, 256), array, 0), 0);
    const std::vector<Rect> before = Rects(array);

    // A JPEG level is one tile of the original's size: 0 x 0 for a pixmap that has no pixels yet.
    XpSharedPtr<HfPixmap> empty(new HfPixmapRGB_8);
    const XpSizeTemplate<long> emptySize(empty->Width(), empty->Height());
    struct Case
    {
        XpSharedPtr<HfPixmap> pixmap;
        XpSizeTemplate<long> tile;
    };
    // One row for each refusal: no pixmap, a 0 x 0 tile from a pixmap without pixels, a zero in
    // either direction alone, and negative sizes. The array filled above is passed each time, so a
    // refusal that cleared it first would show.
    const Case cases[] = {
        {XpSharedPtr<HfPixmap>(), XpSizeTemplate<long>(256, 256)},
        {empty, emptySize},
        {pixmap, XpSizeTemplate<long>(0, 256)},
        {pixmap, XpSizeTemplate<long>(256, 0)},
        {pixmap, XpSizeTemplate<long>(-256, -256)},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(HfTileManager::CreateTileArray(c.pixmap, c.tile, array, 0), 0x8402) << c.tile.w << "x" << c.tile.h;
        EXPECT_EQ(Rects(array), before);
    }
}

TEST(HfTileArray, ValidRectanglesFollowIntersectionAndContainment)
{
    XpSharedPtr<HfPixmap> pixmap = Cache(260, 256);
    HfTileArray array;
    ASSERT_EQ(HfTileManager::CreateTileArray(pixmap, XpSizeTemplate<long>(256, 256), array, 8), 0);
    array.ValidateRect(Rect(0, 0, 260, 256));
    EXPECT_EQ(Flags(array), (std::vector<bool>{true, false})); // an empty rectangle is inside nothing
    // Unlike ValidateRect, this marks each tile whatever its rectangle, including the empty one.
    array.Validate();
    EXPECT_EQ(Flags(array), (std::vector<bool>{true, true}));

    // With no tiles there is none that is invalid, so an empty array counts as valid.
    EXPECT_TRUE(HfTileArray().IsValid());

    XpSharedPtr<HfPixmap> wide = Cache(600, 300);
    HfTileArray grid;
    ASSERT_EQ(HfTileManager::CreateTileArray(wide, XpSizeTemplate<long>(256, 256), grid, 0), 0);
    grid.Validate();
    grid[1]->Invalidate(); // (256, 0, 512, 256)
    EXPECT_FALSE(grid.IsValid());
    EXPECT_TRUE(grid.IsValidRect(Rect(0, 0, 256, 300)));    // touches the invalid tile only
    EXPECT_TRUE(grid.IsValidRect(Rect(100, 256, 400, 300))); // below it
    // Overlaps tile 1 in a single pixel, (256, 255), which is enough to make the answer false.
    EXPECT_FALSE(grid.IsValidRect(Rect(255, 255, 257, 257)));
    EXPECT_TRUE(grid.IsValidRect(Rect(300, 100, 300, 200))); // empty

    // Validating needs the whole tile inside the rectangle: this one stops one column short of
    // tile 1's right edge at 512. Invalidating, further down, needs only an overlap. A partly
    // redrawn tile thus stays invalid, and a partly damaged one becomes invalid.
    grid.ValidateRect(Rect(200, 0, 511, 256)); // not wholly inside
    EXPECT_FALSE(grid[1]->IsValid());
    grid.ValidateRect(Rect(256, 0, 512, 256));
    EXPECT_TRUE(grid.IsValid());

    grid.InvalidateRect(Rect(500, 250, 520, 260)); // four tiles meet inside it
    EXPECT_EQ(Flags(grid), (std::vector<bool>{true, false, false, true, false, false}));
    grid.Validate();
    grid.InvalidateRect(Rect(512, 0, 600, 256)); // its neighbours only touch it
    EXPECT_EQ(Flags(grid), (std::vector<bool>{true, true, false, true, true, true}));
}

TEST(HfTileArray, PointAndRectangleLookUpsKeepArrayOrder)
{
    XpSharedPtr<HfPixmap> pixmap = Cache(600, 300);
    HfTileArray array;
    ASSERT_EQ(HfTileManager::CreateTileArray(pixmap, XpSizeTemplate<long>(256, 256), array, 0), 0);
    struct Case
    {
        long x, y;
        int tile; // -1: none
    };
    // Left and top edges belong to a tile, right and bottom edges do not: x = 255 is in tile 0 and
    // x = 256 in tile 1. So 599,299 is the last pixel covered, and x = 600 finds nothing.
    const Case cases[] = {{0, 0, 0}, {255, 0, 0}, {256, 0, 1}, {599, 299, 5}, {600, 0, -1}, {-1, 10, -1}};
    for (const Case& c : cases)
    {
        const XpSharedPtr<HfTile> tile = array.PointTile(XpPointTemplate<long>(c.x, c.y));
        if (c.tile < 0)
        {
            EXPECT_FALSE(tile) << c.x << "," << c.y;
        }
        else
        {
            EXPECT_EQ(tile, array[static_cast<size_t>(c.tile)]) << c.x << "," << c.y;
        }
    }

    // Spans columns 1 and 2 (300 to 520 crosses 512) and both rows (200 to 280 crosses 256), which
    // in row order are tiles 1, 2, 4 and 5.
    const HfTileArray part = array.IntersectTile(Rect(300, 200, 520, 280));
    ASSERT_EQ(part.size(), 4u);
    EXPECT_EQ(part[0], array[1]);
    EXPECT_EQ(part[1], array[2]);
    EXPECT_EQ(part[2], array[4]);
    EXPECT_EQ(part[3], array[5]);
    part[0]->Validate(); // the same tile objects
    EXPECT_TRUE(array[1]->IsValid());
    EXPECT_EQ(array.IntersectTile(Rect(0, 0, 0, 0)).size(), 0u);
}

TEST(HfTileManager, ClonesAreFreshInvalidTilesOfTheNewPixmap)
{
    XpSharedPtr<HfPixmap> source = Cache(600, 300);
    HfTileArray from;
    ASSERT_EQ(HfTileManager::CreateTileArray(source, XpSizeTemplate<long>(256, 256), from, 8), 0);
    from.Validate();
    XpSharedPtr<HfPixmap> target = Cache(600, 300);
    HfTileArray to;
    // The target starts with a different grid of 6 x 3 = 18 tiles, so the comparison below shows
    // that cloning replaces the old tiles and does not append to them.
    ASSERT_EQ(HfTileManager::CreateTileArray(target, XpSizeTemplate<long>(100, 100), to, 0), 0);
    HfTileManager::CloneTileArray(target, from, to);
    EXPECT_EQ(Rects(to), Rects(from));
    EXPECT_EQ(Flags(to), std::vector<bool>(from.size(), false));
    for (size_t i = 0; i < to.size(); ++i)
    {
        EXPECT_NE(to[i], from[i]);
        EXPECT_EQ(to[i]->GetPixmap().lock(), target);
    }
}

TEST(HfTileManager, TurnsAreUndoneByTheOppositeTurn)
{
    XpSharedPtr<HfPixmap> pixmap = Cache(600, 300);
    HfTileArray array;
    ASSERT_EQ(HfTileManager::CreateTileArray(pixmap, XpSizeTemplate<long>(256, 256), array, 8), 0);
    array[2]->Validate();
    const std::vector<Rect> original = Rects(array);

    // The width and height are those before the turn, which is why the turn back passes 300 x 600.
    // Tiles keep their index and their valid flag; only the rectangles change. Tile 0 goes from
    // (8, 8, 256, 256) to (8, 344, 256, 592).
    HfTileManager::RotateTileArray(array, 600, 300, hfRotateQuarterLeft);
    EXPECT_EQ(array[0]->GetRect(), Rect(8, 600 - 256, 256, 600 - 8)); // (t, W - r, b, W - l)
    EXPECT_TRUE(array[2]->IsValid());
    HfTileManager::RotateTileArray(array, 300, 600, hfRotateQuarterRight);
    EXPECT_EQ(Rects(array), original);

    HfTileManager::RotateTileArray(array, 600, 300, hfRotateHalf);
    EXPECT_EQ(array[0]->GetRect(), Rect(600 - 256, 300 - 256, 600 - 8, 300 - 8));
    HfTileManager::RotateTileArray(array, 600, 300, hfRotateHalf);
    EXPECT_EQ(Rects(array), original);

    HfTileManager::RotateTileArray(array, 600, 300, hfRotateNone);
    HfTileManager::RotateTileArray(array, 600, 300, static_cast<hfRotateDirection>(4)); // modulo 4
    EXPECT_EQ(Rects(array), original);
    // Tile 2 was the only one validated, and its flag has come through all the turns at the same
    // index.
    EXPECT_EQ(Flags(array), (std::vector<bool>{false, false, true, false, false, false}));
}

TEST(HfTile, APixmapThatIsGoneLocksEmpty)
{
    // Declared outside the block so that the tiles outlive the pixmap. Were a tile to own its
    // pixmap, the pixmap, its array and the tile would keep one another alive, and the lock at the
    // end would still succeed.
    HfTileArray array;
    {
        XpSharedPtr<HfPixmap> pixmap = Cache(10, 10);
        ASSERT_EQ(HfTileManager::CreateTileArray(pixmap, XpSizeTemplate<long>(4, 4), array, 0), 0);
        // The pixmap's own tiles hold it weakly: no cycle keeps it.
        pixmap->GetTileArray() = array;
        EXPECT_EQ(array[0]->GetPixmap().lock(), pixmap);
    }
    ASSERT_EQ(array.size(), 9u);
    EXPECT_FALSE(array[0]->GetPixmap().lock());
}

// Each pixel of a 7 x 5 display cache carries its own coordinates; cut into 3 x 2 tiles, cloned and
// turned to each direction, every tile i of the turned cache holds exactly the pixels of tile i of the
// unturned one.
TEST(HfPixmapCache, TurnedTileIStillCoversTheSamePicturePixels)
{
    // The sides differ and neither divides evenly by the tile size: columns are 3, 3 and 1 wide,
    // rows 2, 2 and 1 high. Swapped sides or a mirrored tile order would therefore give tiles of
    // the wrong shape or content.
    const long width = 7;
    const long height = 5;
    XpSharedPtr<HfPixmap> original = Cache(width, height);
    XpPixmapCache* pixels = static_cast<HfPixmapCache*>(original.get())->GetPixmap();
    for (long y = 0; y < height; ++y)
        for (long x = 0; x < width; ++x)
        {
            XpPixelRGBA<unsigned char>& p = pixels->GetPlane0()->GetLine(y)[x];
            p.r = static_cast<unsigned char>(x);
            p.g = static_cast<unsigned char>(y);
            p.b = 0;
            p.a = 255;
        }
    ASSERT_EQ(HfTileManager::CreateTileArray(original, XpSizeTemplate<long>(3, 2), original->GetTileArray(), 0), 0);

    typedef std::set<std::pair<int, int>> Labels;
    // Collects the coordinates stored in red and green under a rectangle. A set is used because a
    // turn changes the order of the pixels within a tile, and only membership should count.
    const auto labelsOf = [](const HfPixmap& pixmap, const Rect& rect) {
        const auto* cache = static_cast<const HfPixmapCache&>(pixmap).GetPixmap();
        Labels labels;
        for (long y = rect.top; y < rect.bottom; ++y)
            for (long x = rect.left; x < rect.right; ++x)
            {
                const XpPixelRGBA<unsigned char>& p = cache->GetPlane0()->GetLine(y)[x];
                labels.insert({p.r, p.g});
            }
        return labels;
    };

    const HfTileArray& tiles = original->GetTileArray();
    ASSERT_EQ(tiles.size(), 9u);
    for (int direction = 0; direction < 4; ++direction)
    {
        // Each direction starts from a new clone, so the original stays unturned as the reference
        // and no turn builds on the one before.
        XpSharedPtr<HfPixmap> turned = original->Clone();
        ASSERT_TRUE(turned);
        turned->Rotate(static_cast<hfRotateDirection>(direction));
        EXPECT_EQ(turned->GetRotateDirection(), direction);
        // Odd directions are quarter turns and swap the sides, giving a width of 5 where the
        // others keep 7.
        EXPECT_EQ(turned->Width(), direction % 2 ? height : width);
        const HfTileArray& turnedTiles = turned->GetTileArray();
        ASSERT_EQ(turnedTiles.size(), tiles.size());
        for (size_t i = 0; i < tiles.size(); ++i)
        {
            const Labels want = labelsOf(*original, tiles[i]->GetRect());
            // As many labels as pixels means that no two pixels share one, for example 3 x 2 = 6
            // in tile 0. Without this, repeated labels would collapse in the set and the
            // comparison below would prove less.
            EXPECT_EQ(want.size(), static_cast<size_t>(tiles[i]->GetRect().Width() * tiles[i]->GetRect().Height()));
            EXPECT_EQ(labelsOf(*turned, turnedTiles[i]->GetRect()), want) << "direction " << direction << " tile " << i;
        }
    }
}
