// Images: levels and their geometry, conversions of rectangles and points between levels (truncation
// toward zero, sides no wider than their margins, products beyond 32 bits), the end of a conversion
// chain, chain validation, linking and unlinking with a private chain; the image information and the
// selection; the transaction records and histograms that conversion workers reach from other threads.

#include "HfImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace
{

// Edges are given as left, top, right, bottom. Right and bottom lie one past the last pixel, so a
// 320 by 200 pixmap covers Rect(0, 0, 320, 200) and width is right minus left.
typedef XpRectTemplate<long> Rect;
typedef XpPointTemplate<long> Point;

const hfImageResolution kFull = hfImageResolutionBrowserFull;
const hfImageResolution kThumb = hfImageResolutionThumbnail;

// Takes ownership of the raw pointer and lays 64 by 64 tiles over the pixmap. Left without a
// source, the pixmap counts as an original when it is handed to SetPixmap; with one it counts as
// derived, so the source has to be set before that call. The checks are EXPECT because a fatal
// ASSERT cannot be used in a function that returns a value.
XpSharedPtr<HfPixmap> Made(HfPixmap* pixmap, long width, long height, XpSharedPtr<HfPixmap> source = {})
{
    XpSharedPtr<HfPixmap> shared(pixmap);
    EXPECT_EQ(shared->Create(width, height), 0);
    EXPECT_EQ(HfTileManager::CreateTileArray(shared, XpSizeTemplate<long>(64, 64), shared->GetTileArray(), 0), 0);
    shared->SetConvertSource(source);
    return shared;
}

// A raw level: the raw pixmap, the engine output converted from it, a display cache from that.
struct Chain
{
    // Each one is the convert source of the next. The test keeps its own references, so it can
    // compare them with what the image hands out later, even after a link or a copy.
    XpSharedPtr<HfPixmap> raw, engine, cache;
};

// Fills one level in conversion order. The raw pixmap has no source, so it goes in as the original
// and gives the level its geometry; the other two are derived and leave that geometry alone.
Chain AddChain(HfImage& image, hfImageResolution level, long width, long height)
{
    Chain chain;
    chain.raw = Made(new HfPixmapKXF, width, height);
    chain.engine = Made(new HfPixmapOstrel, width, height, chain.raw);
    chain.cache = Made(new HfPixmapCache(hfPixmapTypeCache7), width, height, chain.engine);
    image.SetPixmap(chain.raw, level);
    image.SetPixmap(chain.engine, level);
    image.SetPixmap(chain.cache, level);
    return chain;
}

} // namespace

TEST(HfImage, AnOriginalResetsItsLevelsGeometryButNotTheHighDefinitionRectangle)
{
    // An image without levels answers every query here with a default, an empty rectangle, a
    // margin of 0 or an empty pointer, so callers need not test for the level first.
    HfImage image;
    EXPECT_FALSE(image.HasImageResolution(kFull));
    EXPECT_EQ(image.GetValidImageRectNoRotate(kFull), Rect());
    EXPECT_EQ(image.GetEdgeMargin(kFull), 0);
    EXPECT_FALSE(image.GetPixmap(hfPixmapTypeKXF, kFull));

    // Geometry may arrive before any pixmap, and setting it is enough to make the level exist. The
    // three values differ from what the original will bring, which shows below which of them are
    // replaced.
    image.SetHDImageRect(kFull, Rect(0, 10, 320, 190));
    image.SetEdgeMargin(kFull, 4);
    image.SetValidImageRect(kFull, Rect(1, 1, 2, 2));
    EXPECT_TRUE(image.HasImageResolution(kFull));

    XpSharedPtr<HfPixmap> raw = Made(new HfPixmapKXF, 320, 200);
    // Deliberately the wrong level: SetPixmap overwrites the pixmap's own resolution with the
    // level it is stored under.
    raw->SetResolution(kThumb);
    image.SetPixmap(raw, kFull);
    EXPECT_EQ(raw->GetResolution(), kFull);
    EXPECT_TRUE(image.hasPixmap(hfPixmapTypeKXF, kFull));
    EXPECT_EQ(image.GetValidImageRectNoRotate(kFull), Rect(0, 0, 320, 200));
    EXPECT_EQ(image.GetEdgeMargin(kFull), 0);
    EXPECT_EQ(image.GetHDImageRectNoRotate(kFull), Rect(0, 10, 320, 190));

    // New values after the reset, so that a derived pixmap wrongly resetting the geometry would
    // show. The cache below is 100 by 100 for the same reason: its size must not become the valid
    // rectangle.
    image.SetValidImageRect(kFull, Rect(10, 20, 300, 180));
    image.SetEdgeMargin(kFull, 2);
    image.SetPixmap(Made(new HfPixmapCache(hfPixmapTypeCache7), 100, 100, raw), kFull); // derived
    EXPECT_EQ(image.GetValidImageRectNoRotate(kFull), Rect(10, 20, 300, 180));
    EXPECT_EQ(image.GetEdgeMargin(kFull), 2);

    // Turned by the direction of the pixmap of the type asked, within the level's size.
    image.GetPixmap(hfPixmapTypeCache7, kFull)->SetRotateDirection(hfRotateQuarterLeft);
    // A quarter turn left maps x to y and y to width minus x. With the level's width of 320,
    // Rect(10, 20, 300, 180) gives top 320 - 300 = 20 and bottom 320 - 10 = 310, while left and
    // right take over 20 and 180. Using the cache's own width of 100 would give a negative top.
    EXPECT_EQ(image.GetValidImageRect(hfPixmapTypeCache7, kFull), Rect(20, 20, 180, 310));
    EXPECT_EQ(image.GetHDImageRect(hfPixmapTypeCache7, kFull), Rect(10, 0, 190, 320));
    // The raw pixmap is not turned, so the same stored rectangle comes back as it is. The
    // direction belongs to the pixmap and the rectangle to the level.
    EXPECT_EQ(image.GetValidImageRect(hfPixmapTypeKXF, kFull), Rect(10, 20, 300, 180));
    EXPECT_EQ(image.GetValidImageRect(hfPixmapTypeRGB8, kFull), Rect(10, 20, 300, 180)); // no such pixmap
    EXPECT_EQ(image.GetValidImageRect(hfPixmapTypeKXF, kThumb), Rect());

    // Removing a derived pixmap leaves the level and its original in place; the level goes when
    // its pixmaps are removed by resolution.
    image.RemovePixmap(hfPixmapTypeCache7, kFull);
    EXPECT_TRUE(image.HasImageResolution(kFull));
    EXPECT_EQ(image.GetOriginalPixmap(kFull), raw);
    image.RemovePixmapsByResolution(kFull);
    EXPECT_FALSE(image.HasImageResolution(kFull));
}

// The original is the pixmap without a convert source, and the renderer pixmap is the end of a
// chain, one that no other pixmap in the level is converted from. Both answers follow from the
// convert sources, so they change as pixmaps come and go.
TEST(HfImage, OriginalsAndTheEndOfTheChainByLevel)
{
    HfImage image;
    XpSharedPtr<HfPixmap> engine = Made(new HfPixmapOstrel, 60, 40);
    image.SetPixmap(engine, kThumb);
    EXPECT_EQ(image.GetOriginalPixmap(kThumb), engine);
    // An original with nothing converted from it does not count as the end of a chain, so the
    // renderer gets an empty pointer until the cache below is added.
    EXPECT_FALSE(image.GetRendererPixmap(kThumb));

    XpSharedPtr<HfPixmap> cache = Made(new HfPixmapCache(hfPixmapTypeCache7), 60, 40, engine);
    image.SetPixmap(cache, kThumb);
    EXPECT_EQ(image.GetRendererPixmap(kThumb), cache);
    EXPECT_EQ(image.GetOriginalPixmap(kThumb), engine);
    // A second branch from the same engine pixmap gives the level two chain ends.
    XpSharedPtr<HfPixmap> print = Made(new HfPixmapCache(hfPixmapTypeCache9), 60, 40, engine);
    image.SetPixmap(print, kThumb);
    EXPECT_EQ(image.GetRendererPixmap(kThumb), cache); // the first end in type order

    // Reaches the pixmap of the given type and leaves its sibling of another type at sRGB.
    image.SetColorSpaceByType(hfPixmapTypeCache9, hfColorSpaceAdobeRGB);
    EXPECT_EQ(print->GetColorSpace(), hfColorSpaceAdobeRGB);
    EXPECT_EQ(cache->GetColorSpace(), hfColorSpaceSRGB);

    // With the first end gone, the remaining branch becomes the renderer pixmap without being set
    // again.
    image.RemovePixmapsByType(hfPixmapTypeCache7);
    EXPECT_EQ(image.GetRendererPixmap(kThumb), print);
    image.RemovePixmaps();
    EXPECT_FALSE(image.HasImageResolution(kThumb));
    EXPECT_FALSE(image.GetRendererPixmap(kFull));
}

TEST(HfImage, InvalidTilesSpreadDownEveryChain)
{
    HfImage image;
    Chain full = AddChain(image, kFull, 200, 100);
    Chain thumb = AddChain(image, kThumb, 50, 25);
    // Starts from valid tiles throughout, so an invalid array further down can come only from the
    // call under test.
    for (const Chain* chain : {&full, &thumb})
        for (const XpSharedPtr<HfPixmap>& pixmap : {chain->raw, chain->engine, chain->cache})
            pixmap->GetTileArray().Validate();

    // Invalidation by type works across levels: both engine pixmaps are hit, and the caches follow
    // because they are converted from them. The raw pixmaps lie upstream and stay valid.
    image.InvalidateByType(hfPixmapTypeOstrel);
    for (const Chain* chain : {&full, &thumb})
    {
        EXPECT_TRUE(chain->raw->GetTileArray().IsValid());
        EXPECT_FALSE(chain->engine->GetTileArray().IsValid());
        EXPECT_FALSE(chain->cache->GetTileArray().IsValid()); // converted from an invalid pixmap
    }

    for (const Chain* chain : {&full, &thumb})
        for (const XpSharedPtr<HfPixmap>& pixmap : {chain->raw, chain->engine, chain->cache})
            pixmap->GetTileArray().Validate();
    // One invalid tile of the raw pixmap is enough. checkValidation carries it through the engine
    // to the cache, two conversions away, and does not cross into the thumbnail level, whose chain
    // is separate.
    full.raw->GetTileArray()[0]->Invalidate();
    image.checkValidation();
    EXPECT_FALSE(full.engine->GetTileArray().IsValid());
    EXPECT_FALSE(full.cache->GetTileArray().IsValid());
    EXPECT_TRUE(thumb.cache->GetTileArray().IsValid());

    thumb.raw->GetTileArray().Validate();
    // Despite its name the call spares the raw pixmap, which has no source it could be converted
    // from again; the pixmaps derived from it become invalid.
    image.InvalidateAllTypes();
    EXPECT_TRUE(thumb.raw->GetTileArray().IsValid());
    EXPECT_FALSE(thumb.engine->GetTileArray().IsValid());
    EXPECT_FALSE(thumb.cache->GetTileArray().IsValid());
}

TEST(HfImage, RectanglesAndPointsScaleBetweenLevelsTruncatingTowardZero)
{
    HfImage image;
    // The two sizes are exactly 4 to 1 on both axes, so the expected values can be checked by
    // dividing or multiplying by 4.
    image.SetPixmap(Made(new HfPixmapRGB_8, 6000, 4000), kFull);
    image.SetPixmap(Made(new HfPixmapRGB_8, 1500, 1000), kThumb);

    struct Case
    {
        hfImageResolution from, to;
        Rect rect, want;
    };
    // In the second case 7 / 4 gives 1 and 9 / 4 gives 2. In the third, -1 / 4 gives 0 and -7 / 4
    // gives -1, because integer division drops the fraction on either side of zero; rounding down
    // would move negative edges one further out.
    const Case cases[] = {
        {kFull, kThumb, Rect(0, 0, 6000, 4000), Rect(0, 0, 1500, 1000)},
        {kFull, kThumb, Rect(1, 1, 7, 9), Rect(0, 0, 1, 2)},
        {kFull, kThumb, Rect(-1, -7, 3, 4), Rect(0, -1, 0, 1)}, // not −1 and −2
        {kThumb, kFull, Rect(1, 1, 1500, 1000), Rect(4, 4, 6000, 4000)},
        // 600000 × 6000 leaves 32 bits; the product is formed in 64.
        {kThumb, kFull, Rect(-600000, 0, 600000, 600000), Rect(-2400000, 0, 2400000, 2400000)},
    };
    for (const Case& c : cases)
    {
        // The conversion writes into its argument, so each case works on a copy and the table
        // stays usable for the failure message.
        Rect rect = c.rect;
        EXPECT_TRUE(image.ConvertRectBetweenResolutions(rect, hfPixmapTypeRGB8, c.from, c.to));
        EXPECT_EQ(rect, c.want) << c.rect.left << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom;
    }

    Point point(1, 1);
    EXPECT_TRUE(image.ConvertPointBetweenResolutions(point, hfPixmapTypeRGB8, kFull, kThumb));
    EXPECT_EQ(point.x, 0);
    EXPECT_EQ(point.y, 0);
    // Points follow the same rule as rectangle edges: -5 / 4 gives -1 and 5999 / 4 gives 1499.
    point = Point(-5, 5999);
    EXPECT_TRUE(image.ConvertPointBetweenResolutions(point, hfPixmapTypeRGB8, kFull, kThumb));
    EXPECT_EQ(point.x, -1);
    EXPECT_EQ(point.y, 1499);

    // With margins the border is kept out of the scaling: (x − 8) × (1500 − 2·2) / (6000 − 2·8) + 2.
    image.SetEdgeMargin(kFull, 8);
    image.SetEdgeMargin(kThumb, 2);
    // The area inside the source margin lands exactly inside the target margin: right is (5992 -
    // 8) × 1496 / 5984 + 2 = 1498 and bottom is (3992 - 8) × 996 / 3984 + 2 = 998.
    Rect margined(8, 8, 5992, 3992);
    EXPECT_TRUE(image.ConvertRectBetweenResolutions(margined, hfPixmapTypeRGB8, kFull, kThumb));
    EXPECT_EQ(margined, Rect(2, 2, 1498, 998));

    // Equal levels need no pixmap at all; a missing one on either side fails.
    HfImage empty;
    // One rectangle goes through a successful call between equal levels and two failing ones; the
    // last check shows that none of them wrote to it.
    Rect untouched(1, 2, 3, 4);
    EXPECT_TRUE(empty.ConvertRectBetweenResolutions(untouched, hfPixmapTypeRGB8, kFull, kFull));
    EXPECT_FALSE(empty.ConvertRectBetweenResolutions(untouched, hfPixmapTypeRGB8, kFull, kThumb));
    EXPECT_FALSE(image.ConvertRectBetweenResolutions(untouched, hfPixmapTypeRGB16, kFull, kThumb));
    EXPECT_FALSE(image.ConvertPointBetweenResolutions(point, hfPixmapTypeRGB8, kFull, hfImageResolutionIcon));
    EXPECT_EQ(untouched, Rect(1, 2, 3, 4));
}

// A source side no wider than twice its margin leaves nothing to scale by: no division by zero or by a
// negative, and the argument stays as it was; nor does a product past 64 bits wrap.
TEST(HfImage, ConversionsRefuseSidesNoWiderThanTheirMargins)
{
    struct Case
    {
        long width, height, margin;
        Rect rect;
    };
    const Case cases[] = {
        {16, 400, 8, Rect(0, 0, 10, 10)},           // width − 2·margin = 0
        {400, 16, 8, Rect(0, 0, 10, 10)},           // height − 2·margin = 0
        {10, 10, 8, Rect(0, 0, 10, 10)},            // negative
        {1000000000, 1, 0, Rect(0, 0, 0x7FFFFFFFFFFFFFFF, 1)}, // a product past 64 bits
    };
    for (const Case& c : cases)
    {
        HfImage image;
        // Built without Made, which would also lay tiles over it: at 64 pixels a tile, the widest
        // case would need 15,625,000 of them. A conversion needs just the size and the margin.
        XpSharedPtr<HfPixmap> source(new HfPixmapKXF);
        ASSERT_EQ(source->Create(c.width, c.height), 0);
        image.SetPixmap(source, kFull);
        // The margin has to follow SetPixmap, since storing an original sets it back to 0.
        image.SetEdgeMargin(kFull, c.margin);
        image.SetPixmap(Made(new HfPixmapKXF, 300, 200), kThumb);
        Rect rect = c.rect;
        EXPECT_FALSE(image.ConvertRectBetweenResolutions(rect, hfPixmapTypeKXF, kFull, kThumb)) << c.width;
        EXPECT_EQ(rect, c.rect);
        Point point(5, 5);
        // The case without a margin is refused for the size of its right edge alone. A point at
        // (5, 5) converts there without trouble, so it is left out.
        if (c.margin != 0)
        {
            EXPECT_FALSE(image.ConvertPointBetweenResolutions(point, hfPixmapTypeKXF, kFull, kThumb));
            EXPECT_EQ(point.x, 5);
        }
        // The other way the margined level is the destination, which divides by nothing of its own.
        Rect back(0, 0, 300, 200);
        EXPECT_TRUE(image.ConvertRectBetweenResolutions(back, hfPixmapTypeKXF, kThumb, kFull));
    }
}

TEST(HfImage, LinkedImagesShareUntilUnlinked)
{
    HfImage main;
    Chain full = AddChain(main, kFull, 130, 70);
    AddChain(main, kThumb, 20, 10);
    auto* cache = static_cast<HfPixmapCache*>(full.cache.get());
    // Marks one cache pixel, to tell later whether a copied chain carries its contents along or
    // merely has the same size.
    cache->GetPixmap()->GetPlane0()->GetLine(3)[5].r = 9;
    main.GetHistogram(xpHistogramType2).Increment(17);
    HfDevelopmentParameters parameters;
    main.SetDevelopmentParameters(parameters);

    HfImage dual;
    // The argument receives the pixmaps and histograms of the image it is called on, and both then
    // report being linked. A link joins two images, so a further call on a linked one leaves its
    // argument alone.
    main.LinkedImage(dual);
    EXPECT_TRUE(main.IsLinked());
    EXPECT_TRUE(dual.IsLinked());
    EXPECT_EQ(dual.GetPixmap(hfPixmapTypeCache7, kFull), full.cache);
    EXPECT_EQ(dual.GetHistogram(xpHistogramType2).GetFrequency(17, 18), 1u);
    HfImage third;
    main.LinkedImage(third); // already linked
    EXPECT_FALSE(third.IsLinked());

    // Kept shared: both still hold the same objects.
    dual.UnlinkedImage(true);
    EXPECT_FALSE(main.IsLinked());
    EXPECT_FALSE(dual.IsLinked());
    EXPECT_EQ(dual.GetPixmap(hfPixmapTypeCache7, kFull), full.cache);
    EXPECT_EQ(dual.GetPixmap(hfPixmapTypeOstrel, kThumb), main.GetPixmap(hfPixmapTypeOstrel, kThumb));

    // Not kept: the unlinking image gets its own copy of each chain down to the shared original.
    main.LinkedImage(dual);
    // Valid tiles on the shared cache separate the two sides afterwards: the copy must come out
    // invalid, while the main image's cache stays valid.
    full.cache->GetTileArray().Validate();
    dual.UnlinkedImage(false);
    EXPECT_FALSE(main.IsLinked());
    for (hfImageResolution level : {kFull, kThumb})
    {
        const XpSharedPtr<HfPixmap> cacheCopy = dual.GetPixmap(hfPixmapTypeCache7, level);
        const XpSharedPtr<HfPixmap> engineCopy = dual.GetPixmap(hfPixmapTypeOstrel, level);
        const XpSharedPtr<HfPixmap> raw = dual.GetPixmap(hfPixmapTypeKXF, level);
        ASSERT_TRUE(cacheCopy && engineCopy && raw);
        EXPECT_NE(cacheCopy, main.GetPixmap(hfPixmapTypeCache7, level));
        EXPECT_NE(engineCopy, main.GetPixmap(hfPixmapTypeOstrel, level));
        EXPECT_EQ(raw, main.GetPixmap(hfPixmapTypeKXF, level));
        // The copies must be joined to each other. A cache copy still converting from the main
        // image's engine pixmap would pick up that image's later changes. The raw pixmap stays
        // common to both as the source.
        EXPECT_EQ(cacheCopy->GetConvertSource(), engineCopy);
        EXPECT_EQ(engineCopy->GetConvertSource(), raw);
        EXPECT_EQ(dual.GetRendererPixmap(level), cacheCopy);
        EXPECT_EQ(cacheCopy->GetResolution(), level);
        EXPECT_FALSE(cacheCopy->GetTileArray().IsValid());
    }
    // The cast holds because AddChain stores an HfPixmapCache under this type. The pixel is there
    // although the tiles are invalid: contents are copied, but still count as needing conversion.
    const auto* copied = static_cast<HfPixmapCache*>(dual.GetPixmap(hfPixmapTypeCache7, kFull).get());
    EXPECT_EQ(copied->GetPixmap()->GetPlane0()->GetLine(3)[5].r, 9);
    // The main image's chain is untouched.
    EXPECT_EQ(main.GetPixmap(hfPixmapTypeCache7, kFull), full.cache);
    EXPECT_EQ(full.cache->GetConvertSource(), full.engine);
    EXPECT_TRUE(full.cache->GetTileArray().IsValid());
}

TEST(HfImageInformation, StartsAsANewDocumentsFile)
{
    HfImageInformation info;
    EXPECT_EQ(info.GetOriginalColorSpace(), hfColorSpaceNone);
    EXPECT_EQ(info.GetWorkingColorSpace(), hfColorSpaceSRGB);
    EXPECT_EQ(info.GetRotateDirection(), hfRotateNone);
    EXPECT_EQ(info.GetTileSize(), XpSizeTemplate<long>(256, 256));
    EXPECT_EQ(info.GetOriginalValidImageRect(), Rect());
    EXPECT_EQ(info.GetOriginalImageAspectMode(), 0);
    EXPECT_EQ(info.GetImageAspectMode(), 0);
    EXPECT_FALSE(info.GetTiffTagManager());
}

TEST(HfImageSelection, ClearingKeepsTheRectangleButNotTheImage)
{
    HfImageSelection selection;
    EXPECT_FALSE(selection.IsSelected());
    EXPECT_EQ(selection.GetSelectedImageType(), hfImageTypeNone);

    selection.SetSelection(hfImageTypeMain, Rect(10, 20, 30, 40));
    EXPECT_TRUE(selection.IsSelected());
    EXPECT_TRUE(selection.IsSelected(hfImageTypeMain));
    EXPECT_FALSE(selection.IsSelected(hfImageTypeDualPreview));

    // The image type alone decides whether something is selected. The old rectangle remains
    // readable, so callers must ask IsSelected before they use it.
    selection.ClearSelection();
    EXPECT_FALSE(selection.IsSelected());
    EXPECT_FALSE(selection.IsSelected(hfImageTypeMain));
    EXPECT_EQ(selection.GetSelectedImageType(), hfImageTypeNone);
    EXPECT_EQ(selection.GetSelection(), Rect(10, 20, 30, 40));
}

// Conversion workers replace and read the transaction records and add their counts while the main
// thread does the same: the thread sanitizer fails an unguarded record, and lost counts show here.
TEST(HfImage, TransactionRecordsAndHistogramsAreSharedSafely)
{
    HfImage image;
    const int workers = 4;
    const int rounds = 500;
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w)
    {
        // Only the image is captured, by reference, so it has to outlive the threads. The constant
        // round count needs no capture.
        threads.emplace_back([&image] {
            // Each thread has its own counts, with a single entry at i × 10 for type i, so a count
            // added to the wrong histogram would turn up at the wrong index.
            XpHistogram counts[xpHistogramTypeCount];
            for (int i = 0; i < xpHistogramTypeCount; ++i)
                counts[i].Increment(static_cast<unsigned long>(i * 10));
            for (int r = 0; r < rounds; ++r)
            {
                // The records stay empty throughout. What the threads contend for is the shared
                // pointer itself, which is replaced and copied at the same time.
                image.SetConvertTransaction(XpSharedPtr<HfTransaction>());
                const XpSharedPtr<HfTransaction> held = image.GetHistogramTransaction();
                image.SetHistogramTransaction(held);
                (void)image.GetConvertTransaction();
                image.AddHistograms(counts);
                image.AddSelectedAreaHistograms(counts);
                (void)image.CopyHistogram(xpHistogramType1);
            }
        });
    }
    // Joining comes before the totals are read, and a thread object destroyed while still joinable
    // would end the program.
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < xpHistogramTypeCount; ++i)
    {
        const auto type = static_cast<xpHistogramType>(i);
        const unsigned long index = static_cast<unsigned long>(i * 10);
        // GetFrequency counts from the first index up to, but not including, the second. Four
        // workers with 500 rounds each must leave exactly 2000; a single lost update would show as
        // 1999.
        EXPECT_EQ(image.CopyHistogram(type).GetFrequency(index, index + 1), unsigned(workers * rounds));
        EXPECT_EQ(image.CopySelectedAreaHistogram(type).GetFrequency(0, 256), unsigned(workers * rounds));
    }
    // The whole-image and selected-area histograms are cleared separately, so the second set must
    // still hold its 2000. The Get calls hand out the histogram itself rather than a copy, and are
    // used here only after the workers have ended.
    image.ClearHistogram();
    EXPECT_EQ(image.GetHistogram(xpHistogramType0).GetFrequency(0, 256), 0u);
    EXPECT_EQ(image.GetSelectedAreaHistogram(xpHistogramType0).GetFrequency(0, 256), unsigned(workers * rounds));
    image.ClearSelectedAreaHistogram();
    EXPECT_EQ(image.GetSelectedAreaHistogram(xpHistogramType3).GetFrequency(0, 256), 0u);
}
