/*
 * Checks how the pixmap keeper sets its limits and which pixmaps it lets go. Thumbnails, large
 * images and huge images are counted and limited separately, with limits worked out from physical
 * memory and the large image size. The tests replace the memory figure with a fixed one, so the
 * expected numbers do not depend on the machine. Ownership is observed through weak pointers: the
 * test drops its own strong reference, and lock() then tells whether the keeper still holds the
 * pixmap.
 */
#include <gtest/gtest.h>

#include <vector>

#include "HbPixmapKeeper.h"
#include "XpPixmap.h"

namespace
{
constexpr uint64_t kMiB = 1024 * 1024;

XpSharedPtr<XpPixmapBase> NewPixmap()
{
    return XpSharedPtr<XpPixmapBase>(new XpPixmapCache);
}

// The memory figure is static and outlives any keeper, so it is set before each test and reset to
// 0 afterwards. A test that needs other limits overrides it before creating its keeper or setting
// the large size.
class PixmapKeeperTest : public testing::Test
{
protected:
    void SetUp() override { HbPixmapKeeper::SetPhysicalBytesForTesting(1024 * kMiB); }
    void TearDown() override { HbPixmapKeeper::SetPhysicalBytesForTesting(0); }
};

TEST_F(PixmapKeeperTest, LimitsFollowMemoryAndLargeImageSize)
{
    struct Case
    {
        uint64_t memory;
        long largeWidth, largeHeight;
        unsigned long thumbnails, large, huge;
    };
    // The figures fit a third of memory split by the two weights, with 76,800 bytes per thumbnail
    // and width x height x 4 per large image. At 1024 MiB and weights 3 and 1, a quarter of memory
    // gives 3495 thumbnails and a twelfth gives 873 large images. The ratio is the large area
    // divided by 640 x 480. Doubling follows the rounding down: 16 MiB gives 13.65 large images,
    // cut to 13 and doubled to 26.
    const Case cases[] = {
        // Default 160 x 160: weights 3 and 1.
        {1024 * kMiB, 160, 160, 3495, 873, 477},
        // Below 200 MiB: twice the first two limits, half the third.
        {100 * kMiB, 160, 160, 682, 170, 23},
        {200 * kMiB, 160, 160, 682, 170, 93},
        {200 * kMiB - 1, 160, 160, 1364, 340, 46},
        // The thumbnail limit never drops below 550.
        {16 * kMiB, 160, 160, 550, 26, 3},
        // 640 x 480 is ratio 1: weights 1 and 3.
        {1024 * kMiB, 640, 480, 1165, 218, 477},
        // 500 x 400 is ratio 0.65: weights 2 and 2.
        {1024 * kMiB, 500, 400, 2330, 223, 477},
        // Exactly 0.8 and 0.4 stay in the lower band.
        {1024 * kMiB, 640, 384, 2330, 182, 477},
        {1024 * kMiB, 320, 384, 3495, 182, 477},
        // An empty large size divides by zero: the limit saturates rather than failing.
        {1024 * kMiB, 0, 0, 3495, 4294967295UL, 477},
    };
    for (const Case& c : cases)
    {
        // Set before the keeper is created and sized, because a later change of memory is not
        // noticed until the large size is set again.
        HbPixmapKeeper::SetPhysicalBytesForTesting(c.memory);
        HbPixmapKeeper keeper;
        keeper.SetLargeImageSize(XpSizeTemplate<long>(c.largeWidth, c.largeHeight));
        EXPECT_EQ(c.thumbnails, keeper.GetMaxThumbnailNum()) << c.memory << " " << c.largeWidth;
        EXPECT_EQ(c.large, keeper.GetMaxLargeImageNum()) << c.memory << " " << c.largeWidth;
        EXPECT_EQ(c.huge, keeper.GetMaxHugeImageNum()) << c.memory << " " << c.largeWidth;
    }
}

TEST_F(PixmapKeeperTest, OnlyTheLargeImageSizeChangesTheLimits)
{
    HbPixmapKeeper keeper;
    EXPECT_EQ(160, keeper.GetLargeImageSize().w);
    EXPECT_EQ(0, keeper.GetHugeImageSize().w);

    keeper.SetHugeImageSize(XpSizeTemplate<long>(1920, 1080));
    EXPECT_EQ(1920, keeper.GetHugeImageSize().w);
    EXPECT_EQ(3495u, keeper.GetMaxThumbnailNum());
    EXPECT_EQ(873u, keeper.GetMaxLargeImageNum());
    EXPECT_EQ(477u, keeper.GetMaxHugeImageNum());

    // The memory is asked again only when the large size is set.
    HbPixmapKeeper::SetPhysicalBytesForTesting(100 * kMiB);
    // Memory is now 100 MiB, yet the limits stay as they were: setting the huge size does not
    // recompute them.
    keeper.SetHugeImageSize(XpSizeTemplate<long>(100, 100));
    EXPECT_EQ(3495u, keeper.GetMaxThumbnailNum());
    // This is the size the keeper already has, and the limits still change. Setting an equal size
    // must therefore not be skipped as a no-op.
    keeper.SetLargeImageSize(XpSizeTemplate<long>(160, 160));
    EXPECT_EQ(682u, keeper.GetMaxThumbnailNum());
    EXPECT_EQ(170u, keeper.GetMaxLargeImageNum());
    EXPECT_EQ(23u, keeper.GetMaxHugeImageNum());
}

TEST_F(PixmapKeeperTest, OverTheLimitTheLeastRecentlyUsedGoes)
{
    // Memory this small brings the thumbnail limit down to its floor of 550, which keeps the
    // number of pixmaps to create low.
    HbPixmapKeeper::SetPhysicalBytesForTesting(16 * kMiB);
    HbPixmapKeeper keeper;
    ASSERT_EQ(550u, keeper.GetMaxThumbnailNum());

    // Weak pointers, so that watching the pixmaps does not keep them alive.
    std::vector<XpWeakPtr<XpPixmapBase>> kept;
    for (long id = 0; id < 550; ++id)
    {
        // The strong reference ends with each pass, leaving the keeper as the only owner.
        const XpSharedPtr<XpPixmapBase> pixmap = NewPixmap();
        keeper.RegistThumbnail(0, id, pixmap);
        kept.push_back(pixmap);
    }
    EXPECT_EQ(550u, keeper.GetThumbnailCount());
    for (const auto& weak : kept)
    {
        EXPECT_TRUE(weak.lock());
    }

    // Picked up, the oldest becomes the newest; the second oldest goes instead.
    keeper.PickUpThumbnail(0, 0);
    // After the pick-up, the order from oldest to newest is 1, 2, ... 549, 0. This 551st entry
    // pushes out id 1.
    keeper.RegistThumbnail(0, 550, NewPixmap());
    EXPECT_EQ(550u, keeper.GetThumbnailCount());
    EXPECT_TRUE(kept[0].lock());
    EXPECT_FALSE(kept[1].lock());
    EXPECT_TRUE(kept[2].lock());

    // A pixmap someone still holds outlives its eviction.
    const XpSharedPtr<XpPixmapBase> held = kept[2].lock();
    // Id 2 is the oldest now and leaves the keeper, as the unchanged count shows, but held keeps
    // the pixmap itself alive.
    keeper.RegistThumbnail(0, 551, NewPixmap());
    EXPECT_TRUE(kept[2].lock());
    EXPECT_EQ(550u, keeper.GetThumbnailCount());
}

TEST_F(PixmapKeeperTest, RegisteringAKeyAgainReplacesAndRefreshesIt)
{
    HbPixmapKeeper::SetPhysicalBytesForTesting(16 * kMiB);
    HbPixmapKeeper keeper;
    const unsigned long maximum = keeper.GetMaxLargeImageNum();
    ASSERT_EQ(26u, maximum);

    XpWeakPtr<XpPixmapBase> first;
    {
        const XpSharedPtr<XpPixmapBase> pixmap = NewPixmap();
        first = pixmap;
        keeper.RegistLargeImage(7, pixmap);
    }
    XpWeakPtr<XpPixmapBase> oldest;
    // Adds ids 100 to 124, which is 25 entries. Together with key 7 they fill the limit of 26
    // exactly.
    for (long id = 100; id < 100 + static_cast<long>(maximum) - 1; ++id)
    {
        const XpSharedPtr<XpPixmapBase> pixmap = NewPixmap();
        if (id == 100)
        {
            oldest = pixmap;
        }
        keeper.RegistLargeImage(id, pixmap);
    }
    XpWeakPtr<XpPixmapBase> replacement;
    {
        const XpSharedPtr<XpPixmapBase> pixmap = NewPixmap();
        replacement = pixmap;
        // The keeper is full, but a known key takes no extra place: the old pixmap is released,
        // nothing else is evicted and the count stays at 26.
        keeper.RegistLargeImage(7, pixmap);
    }
    EXPECT_FALSE(first.lock());
    EXPECT_TRUE(replacement.lock());
    EXPECT_EQ(maximum, keeper.GetLargeImageCount());

    // Key 7 is now the newest: the next registration drops id 100, not 7.
    keeper.RegistLargeImage(1000, NewPixmap());
    EXPECT_EQ(maximum, keeper.GetLargeImageCount());
    EXPECT_TRUE(replacement.lock());
    EXPECT_FALSE(oldest.lock());
}

TEST_F(PixmapKeeperTest, AbsentKeysChangeNothing)
{
    HbPixmapKeeper keeper;
    XpWeakPtr<XpPixmapBase> thumbnail, large, huge;
    {
        const XpSharedPtr<XpPixmapBase> t = NewPixmap(), l = NewPixmap(), h = NewPixmap();
        thumbnail = t;
        large = l;
        huge = h;
        keeper.RegistThumbnail(2, 9, t);
        keeper.RegistLargeImage(9, l);
        keeper.RegistHugeImage(9, h);
    }
    // Near misses: these calls match the stored thumbnail key (2, 9) in one part only, so both
    // parts have to be compared.
    keeper.PickUpThumbnail(1, 9);
    keeper.PickUpThumbnail(2, 8);
    keeper.UnRegistThumbnail(0, 9);
    keeper.UnRegistThumbnail(2, 10);
    keeper.PickUpLargeImage(8);
    keeper.UnRegistLargeImage(8);
    keeper.PickUpHugeImage(8);
    keeper.UnRegistHugeImage(8);
    EXPECT_EQ(1u, keeper.GetThumbnailCount());
    EXPECT_EQ(1u, keeper.GetLargeImageCount());
    EXPECT_EQ(1u, keeper.GetHugeImageCount());
    EXPECT_TRUE(thumbnail.lock());
    EXPECT_TRUE(large.lock());
    EXPECT_TRUE(huge.lock());

    // Clears one kind only; the large image with the same id 9 stays.
    keeper.ClearAllHugeImages();
    EXPECT_FALSE(huge.lock());
    EXPECT_TRUE(large.lock());
    keeper.UnRegistThumbnail(2, 9);
    EXPECT_FALSE(thumbnail.lock());
}

TEST_F(PixmapKeeperTest, ThumbnailKeysOfHighContentIdsStayApart)
{
    // Content id 2^24 + 5 at version 0 and content id 5 at version 1 are different thumbnails.
    HbPixmapKeeper keeper;
    // Equals 16777221. A key that packed the version in above 24 bits of id would give the same
    // number for version 1 and id 5, and the second registration would replace the first.
    const long highID = (1L << 24) + 5;
    XpWeakPtr<XpPixmapBase> high, low;
    {
        const XpSharedPtr<XpPixmapBase> a = NewPixmap(), b = NewPixmap();
        high = a;
        low = b;
        keeper.RegistThumbnail(0, highID, a);
        keeper.RegistThumbnail(1, 5, b);
    }
    EXPECT_TRUE(high.lock());
    EXPECT_TRUE(low.lock());
    EXPECT_EQ(2u, keeper.GetThumbnailCount());
    // Removing one must leave the other, which shows that lookup keeps the two apart as well as
    // registration does.
    keeper.UnRegistThumbnail(1, 5);
    EXPECT_EQ(1u, keeper.GetThumbnailCount());
    keeper.UnRegistThumbnail(0, highID);
    EXPECT_EQ(0u, keeper.GetThumbnailCount());
}

TEST_F(PixmapKeeperTest, DestructionReleasesEverything)
{
    XpWeakPtr<XpPixmapBase> thumbnail, large, huge;
    {
        // The strong references are local to this scope too, so after the closing brace only a
        // pixmap leaked by the keeper could still be locked.
        HbPixmapKeeper keeper;
        const XpSharedPtr<XpPixmapBase> t = NewPixmap(), l = NewPixmap(), h = NewPixmap();
        thumbnail = t;
        large = l;
        huge = h;
        keeper.RegistThumbnail(0, 1, t);
        keeper.RegistLargeImage(1, l);
        keeper.RegistHugeImage(1, h);
    }
    EXPECT_FALSE(thumbnail.lock());
    EXPECT_FALSE(large.lock());
    EXPECT_FALSE(huge.lock());
}
} // namespace
