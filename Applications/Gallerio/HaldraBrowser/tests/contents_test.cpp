/*
 * Exercises a gallery item, HbContents, together with the HbPixmapKeeper that holds its pictures.
 * Tests build items, hand them the fixture's keeper where pictures matter, store tagged pixmaps
 * through the item and read them back, so a picture can be matched to the id and version it was
 * stored under. The keeper's memory figure and the file info reader are set for the whole process,
 * so the fixture sets or clears them around each test, and the figure goes in before a keeper is
 * built. The last two tests put two threads on the same items and look for mixed values and lost
 * updates.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "HbContents.h"
#include "HbPixmapKeeper.h"
#include "XpPathUtil.h"

namespace
{
using Str = XpStringT<char>;

// A thumbnail that knows whose it is, so a reader can tell a wrong one.
class TaggedPixmap : public XpPixmapCache
{
public:
    TaggedPixmap(long owner, long version) : owner(owner), version(version) {}
    // Both tags are const, so a reader on another thread needs no lock for them once it holds the
    // pixmap.
    const long owner;
    const long version;
};

// Returns the base pointer the setters take, so a reader needs a dynamic_cast to reach the tags.
// Large and huge pictures have no version of their own and are tagged -1 and -2.
XpSharedPtr<XpPixmapBase> Tagged(long owner, long version)
{
    return XpSharedPtr<XpPixmapBase>(new TaggedPixmap(owner, version));
}

// The path serves as both name and first file. Count and current version are set because a new
// item has both at ~0UL, meaning not known yet. With versions = 2 the valid versions are 0 and 1,
// and -1 means version 0, the current one.
XpSharedPtr<HbContents> NewItem(const char* path, long contentID, unsigned long versions)
{
    XpSharedPtr<HbContents> item(new HbContents(Str(path), XpSharedPtr<HbContents>(), Str(path)));
    // The id has to be in place before a picture is stored, because the keeper files pictures
    // under it and a new item's id is -1.
    item->SetContentID(contentID);
    item->SetVersionCount(versions);
    item->SetVersionCurrent(0);
    return item;
}

class ContentsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fixed 1 GiB keeps the keeper's limits independent of the machine the test runs on. It
        // must come before the keeper is constructed.
        HbPixmapKeeper::SetPhysicalBytesForTesting(1024ULL * 1024 * 1024);
        m_keeper = XpSharedPtr<HbPixmapKeeper>(new HbPixmapKeeper);
    }
    void TearDown() override
    {
        HbPixmapKeeper::SetPhysicalBytesForTesting(0);
        // A reader left installed would be called for items of later tests whose version count is
        // still unknown.
        HbContents::SetFileInfoReader(nullptr);
    }

    // The thread test replaces this with a smaller keeper before it builds its items.
    XpSharedPtr<HbPixmapKeeper> m_keeper;
};

TEST_F(ContentsTest, NewItemDefaults)
{
    // Without a path the item still counts one file, with an empty path and type 0, so a count of
    // 1 does not prove that there is a file.
    HbContents bare(Str("name"), XpSharedPtr<HbContents>());
    EXPECT_EQ(1, bare.GetFileCount());
    EXPECT_TRUE(bare.GetFilePath().IsEmpty());
    EXPECT_EQ(0u, static_cast<uint32_t>(bare.GetFileType()));
    // Starts at 7 by 7 so that the width check shows a failed GetImageSize leaves the caller's
    // value alone.
    XpSizeTemplate<long> size(7, 7);
    EXPECT_FALSE(bare.GetImageSize(size));
    EXPECT_EQ(7, size.w);
    // There is no common value for "not set": ranking uses -3, the label mask 0 and the content id
    // -1.
    EXPECT_EQ(-3, bare.GetRanking());
    EXPECT_EQ(0, bare.GetLabel());
    EXPECT_EQ(-1, bare.GetContentID());
    EXPECT_EQ(~0UL, bare.GetVersionCount());
    EXPECT_EQ(~0UL, bare.GetVersionCurrent());
    EXPECT_EQ(0, bare.GetThumbnailState(-1));
    EXPECT_EQ(0, bare.GetThumbnailState(0));
    EXPECT_FALSE(bare.GetThumbnail(0));
    EXPECT_FALSE(bare.GetLargeImage());
    EXPECT_FALSE(bare.GetHugeImage());
    EXPECT_FALSE(bare.IsFineThumbnail());
    EXPECT_FALSE(bare.GetDateTimeOriginal().IsValid());
    EXPECT_FALSE(bare.GetGlobalPosition().IsValid());
    EXPECT_EQ(HbCTP(Str("name")), bare.GetCTP());
    EXPECT_FALSE(bare.GetReadOnlyPicVersionMgr());

    const long numbers[] = {bare.GetISO(), bare.GetFlash(), bare.GetColorSpace(), bare.GetExposureProgram(),
                            bare.GetMeteringMode(), bare.GetLightSource(), bare.GetWhiteBalance(),
                            bare.GetSceneCaptureType(), bare.GetContrast(), bare.GetSaturation(),
                            bare.GetSharpness(), bare.GetColorTemperature(), bare.GetEnhanceLevel(),
                            bare.GetImageStabilizer(), bare.GetImageFinish()};
    for (long value : numbers)
    {
        EXPECT_EQ(-1, value);
    }
    EXPECT_EQ(-1.0, bare.GetFocalLength());
    EXPECT_EQ(-1.0, bare.GetFNumber());
    EXPECT_EQ(-1.0, bare.GetMaxApertureValue());
    // Exposure bias starts at 0.0, not -1.0, so an unset bias reads the same as a bias of zero.
    EXPECT_EQ(0.0, bare.GetExposureBias());
    EXPECT_TRUE(bare.GetFocalLengthString().IsEmpty());
    EXPECT_TRUE(bare.GetFNumberString().IsEmpty());
    EXPECT_TRUE(bare.GetMaxApertureValueString().IsEmpty());

    // With a file the image size is unknown rather than empty; it is still no size.
    HbContents file(Str("/p/IMG_0001.JPG"), XpSharedPtr<HbContents>(), Str("/p/IMG_0001.JPG"));
    EXPECT_EQ(Str("/p/IMG_0001.JPG"), file.GetFilePath(0));
    EXPECT_FALSE(file.GetImageSize(size));
    // A width of 640 with a height of 0 is still no size; one real side is not enough.
    file.SetImageSize(XpSizeTemplate<long>(640, 0));
    EXPECT_FALSE(file.GetImageSize(size));
    file.SetImageSize(XpSizeTemplate<long>(640, 480));
    EXPECT_TRUE(file.GetImageSize(size));
    EXPECT_EQ(480, size.h);
}

TEST_F(ContentsTest, ThumbnailStateBeforeVersionsAreKnownReadsTheFileFirst)
{
    // Static because the reader below is a lambda without captures, which cannot reach an
    // automatic local.
    static int calls;
    // The static keeps its value if the test is repeated in one process, so the count is cleared
    // by hand.
    calls = 0;
    // The reader calls setters on the item while SetThumbnailState is still running on it, so that
    // call must tolerate being re-entered.
    HbContents::SetFileInfoReader([](HbContents& item) {
        ++calls;
        item.SetVersionCount(3);
        item.SetVersionCurrent(2);
    });
    HbContents item(Str("/p/a.ZRW"), XpSharedPtr<HbContents>(), Str("/p/a.ZRW"));
    item.SetThumbnailState(ThumbnailUnreadable, 0);
    EXPECT_EQ(1, calls);
    EXPECT_EQ(3u, item.GetVersionCount());
    // The state lands on the current version, whatever version was asked for.
    EXPECT_EQ(ThumbnailUnreadable, item.GetThumbnailState(2));
    EXPECT_EQ(ThumbnailNotLoaded, item.GetThumbnailState(0));

    // The count is now known to be 3, so the reader is not run again and the version asked for, 0,
    // is the one written.
    item.SetThumbnailState(ThumbnailFileMissing, 0);
    EXPECT_EQ(1, calls);
    EXPECT_EQ(ThumbnailFileMissing, item.GetThumbnailState(0));

    // Without a reader the write has nowhere to go.
    HbContents::SetFileInfoReader(nullptr);
    HbContents other(Str("/p/b.ZRW"), XpSharedPtr<HbContents>(), Str("/p/b.ZRW"));
    other.SetThumbnailState(ThumbnailLoaded, -1);
    EXPECT_EQ(ThumbnailNotLoaded, other.GetThumbnailState(-1));
}

TEST_F(ContentsTest, ThumbnailGivenUpByTheKeeperReadsNotLoaded)
{
    XpSharedPtr<HbContents> item = NewItem("/p/a.ZRW", 3, 2);
    item->SetPixmapKeeper(m_keeper);
    // Picture and state are two separate writes. A loaded state alone is not enough: it only reads
    // back as loaded while the keeper still has the picture.
    item->SetThumbnail(Tagged(3, 1), 1);
    item->SetThumbnailState(ThumbnailLoaded, 1);
    // -1 resolves to the current version, 0, so this adds a second entry instead of replacing
    // version 1.
    item->SetThumbnail(Tagged(3, 0), -1);
    item->SetThumbnailState(ThumbnailLoaded, -1);
    EXPECT_EQ(2u, m_keeper->GetThumbnailCount());
    EXPECT_EQ(ThumbnailLoaded, item->GetThumbnailState(1));
    ASSERT_TRUE(item->GetThumbnail(0));
    EXPECT_EQ(0, dynamic_cast<TaggedPixmap*>(item->GetThumbnail(0).get())->version);

    // The version comes first, then the content id. The item's state was last written as loaded,
    // but it must read as not loaded once the picture is gone, so that a caller can tell it has to
    // be loaded again.
    m_keeper->UnRegistThumbnail(1, 3);
    EXPECT_EQ(ThumbnailNotLoaded, item->GetThumbnailState(1));
    m_keeper->UnRegistThumbnail(0, 3);
    EXPECT_FALSE(item->GetThumbnail(-1));
    EXPECT_EQ(ThumbnailNotLoaded, item->GetThumbnailState(0));

    // Failed reads stay failed until every image is invalidated.
    item->SetThumbnailState(ThumbnailUnreadable, 0);
    item->SetThumbnailState(ThumbnailFileMissing, 1);
    EXPECT_FALSE(item->GetThumbnail(0));
    EXPECT_EQ(ThumbnailUnreadable, item->GetThumbnailState(0));
    EXPECT_EQ(ThumbnailFileMissing, item->GetThumbnailState(1));

    // Version 1 now has a picture while its state still says the file is missing, so the
    // invalidation has to clear both kinds of leftover.
    item->SetThumbnail(Tagged(3, 1), 1);
    item->SetLargeImage(Tagged(3, -1));
    item->SetHugeImage(Tagged(3, -2));
    item->SetFineThumbnail(true);
    EXPECT_TRUE(item->GetLargeImage());
    EXPECT_TRUE(item->GetHugeImage());
    item->InvalidateAllImages();
    EXPECT_EQ(ThumbnailNotLoaded, item->GetThumbnailState(0));
    EXPECT_EQ(ThumbnailNotLoaded, item->GetThumbnailState(1));
    EXPECT_FALSE(item->GetThumbnail(1));
    EXPECT_FALSE(item->GetLargeImage());
    EXPECT_FALSE(item->GetHugeImage());
    EXPECT_FALSE(item->IsFineThumbnail());
    // The zero counts show that the pictures left the keeper too and were not merely forgotten by
    // the item.
    EXPECT_EQ(0u, m_keeper->GetThumbnailCount());
    EXPECT_EQ(0u, m_keeper->GetLargeImageCount());
    EXPECT_EQ(0u, m_keeper->GetHugeImageCount());
}

TEST_F(ContentsTest, VersionsPastTheTableReadAsAnEmptyTable)
{
    // Two versions make 0 and 1 valid; 2 is the first one past the end.
    XpSharedPtr<HbContents> item = NewItem("/p/a.ZRW", 4, 2);
    item->SetPixmapKeeper(m_keeper);
    item->SetThumbnail(Tagged(4, 2), 2);
    item->SetThumbnail(Tagged(4, 9), 9);
    EXPECT_EQ(0u, m_keeper->GetThumbnailCount());
    EXPECT_FALSE(item->GetThumbnail(2));
    // With a known count a state for version 5 is dropped. It is not redirected to the current
    // version, as happens when the count has to be read first; versions 0 and 1 stay untouched.
    item->SetThumbnailState(ThumbnailLoaded, 5);
    EXPECT_EQ(ThumbnailNotLoaded, item->GetThumbnailState(5));
    EXPECT_EQ(ThumbnailNotLoaded, item->GetThumbnailState(0));
    EXPECT_EQ(ThumbnailNotLoaded, item->GetThumbnailState(1));

    // A current version not read yet lies past every table.
    item->SetVersionCurrent(~0UL);
    // -1 resolves to ~0UL, which is not below the count of 2, so neither the picture nor the state
    // is stored.
    item->SetThumbnail(Tagged(4, -1), -1);
    item->SetThumbnailState(ThumbnailLoaded, -1);
    EXPECT_EQ(0u, m_keeper->GetThumbnailCount());
    EXPECT_FALSE(item->GetThumbnail(-1));
    EXPECT_EQ(ThumbnailNotLoaded, item->GetThumbnailState(-1));

    // A shrunk table drops the entries past its end.
    item->SetVersionCurrent(1);
    item->SetThumbnailState(ThumbnailUnreadable, 1);
    // Only version 0 remains. The current version is still 1 and so lies past the end itself,
    // which is why -1 also reads as not loaded.
    item->SetVersionCount(1);
    EXPECT_EQ(ThumbnailNotLoaded, item->GetThumbnailState(1));
    EXPECT_EQ(ThumbnailNotLoaded, item->GetThumbnailState(-1));
}

TEST_F(ContentsTest, HighContentIdsKeepTheirOwnThumbnails)
{
    // Version 1 of id 5 and version 0 of id 2^24 + 5 once shared one key in the keeper.
    XpSharedPtr<HbContents> high = NewItem("/p/high.ZRW", (1L << 24) + 5, 2);
    // As id plus version times 2^24, version 1 of id 5 is 16777216 + 5 = 16777221, the same number
    // as version 0 of the other id.
    XpSharedPtr<HbContents> low = NewItem("/p/low.ZRW", 5, 2);
    high->SetPixmapKeeper(m_keeper);
    low->SetPixmapKeeper(m_keeper);
    // The low item writes second in each round, so under a shared key its version 1 would replace
    // the high item's version 0, and the owner check below would see id 5.
    for (long version = 0; version < 2; ++version)
    {
        high->SetThumbnail(Tagged(high->GetContentID(), version), version);
        high->SetThumbnailState(ThumbnailLoaded, version);
        low->SetThumbnail(Tagged(low->GetContentID(), version), version);
        low->SetThumbnailState(ThumbnailLoaded, version);
    }
    // Two items with two versions each give four entries; one shared key would leave three.
    EXPECT_EQ(4u, m_keeper->GetThumbnailCount());
    for (const auto& item : {high, low})
    {
        for (long version = 0; version < 2; ++version)
        {
            const XpSharedPtr<XpPixmapBase> thumbnail = item->GetThumbnail(version);
            // Fatal, because the tag is dereferenced right after.
            ASSERT_TRUE(thumbnail) << item->GetContentID() << " v" << version;
            const auto* tagged = dynamic_cast<TaggedPixmap*>(thumbnail.get());
            EXPECT_EQ(item->GetContentID(), tagged->owner);
            EXPECT_EQ(version, tagged->version);
            EXPECT_EQ(ThumbnailLoaded, item->GetThumbnailState(version));
        }
    }

    // Large images are keyed by the content id alone.
    high->SetLargeImage(Tagged(high->GetContentID(), -1));
    low->SetLargeImage(Tagged(low->GetContentID(), -1));
    EXPECT_EQ(2u, m_keeper->GetLargeImageCount());
    // Setting an empty pointer removes the entry; it does not store an empty picture, so the count
    // drops to 1.
    low->SetLargeImage(XpSharedPtr<XpPixmapBase>());
    EXPECT_EQ(1u, m_keeper->GetLargeImageCount());
    EXPECT_TRUE(high->GetLargeImage());
}

TEST_F(ContentsTest, LabelsAndCameraValues)
{
    HbContents item(Str("/p/a.JPG"), XpSharedPtr<HbContents>(), Str("/p/a.JPG"));
    item.SetLabel(hbLabelRed | hbLabelBlue);
    // Toggling flips one bit and leaves the others: green joins red and blue, and the second
    // toggle takes only green out again.
    item.ToggleLabel(hbLabelGreen);
    EXPECT_EQ(hbLabelRed | hbLabelGreen | hbLabelBlue, item.GetLabel());
    item.ToggleLabel(hbLabelGreen);
    EXPECT_EQ(hbLabelRed | hbLabelBlue, item.GetLabel());

    // A negative part makes the whole speed unknown: -1 over 250 reads as -1.0, not as -0.004.
    item.SetShutterSpeed(-1, 250);
    EXPECT_EQ(-1.0, item.GetShutterSpeed());
    item.SetShutterSpeed(1, -1);
    EXPECT_TRUE(item.GetShutterSpeedString().IsEmpty());
    item.SetShutterSpeed(1, 250);
    EXPECT_DOUBLE_EQ(0.004, item.GetShutterSpeed());
    long numerator = 0, denominator = 0;
    // Numerator and denominator come back as they were set, not worked out again from 0.004.
    item.GetShutterSpeed(numerator, denominator);
    EXPECT_EQ(1, numerator);
    EXPECT_EQ(250, denominator);
    const Str quarter = item.GetShutterSpeedString();
    EXPECT_FALSE(quarter.IsEmpty());
    item.SetShutterSpeed(1, 100);
    EXPECT_NE(quarter, item.GetShutterSpeedString());

    // Each setter forgets the cached text of the old number.
    item.SetFNumber(2.8);
    // The text must be read before the number changes. That gives the item a chance to cache it,
    // so a setter that kept the old text would fail the comparison.
    const Str f28 = item.GetFNumberString();
    EXPECT_FALSE(f28.IsEmpty());
    item.SetFNumber(4.0);
    EXPECT_NE(f28, item.GetFNumberString());
    item.SetFocalLength(50.0);
    const Str f50 = item.GetFocalLengthString();
    EXPECT_FALSE(f50.IsEmpty());
    item.SetFocalLength(35.0);
    EXPECT_NE(f50, item.GetFocalLengthString());
    item.SetMaxApertureValue(2.8);
    // The maximum aperture is written in the same format as the F number, so 2.8 gives equal text
    // for both.
    EXPECT_EQ(f28, item.GetMaxApertureValueString());

    // Until a display name is set, it is derived from the file path.
    EXPECT_EQ(XpPathUtil::GetFileFullNameForDisplay(Str("/p/a.JPG")), item.GetDisplayName());
    item.SetDisplayName(Str("shown"));
    EXPECT_EQ(Str("shown"), item.GetDisplayName());
}

TEST_F(ContentsTest, FilesTypesAndRawClass)
{
    HbContents item(Str("/p/a.ZRW"), XpSharedPtr<HbContents>(), Str("/p/a.ZRW"));
    item.SetFileType(static_cast<XpFileType>(0x10030402), 0);
    EXPECT_TRUE(item.IsRawFile());
    item.AddFilePathAndType(Str("/p/a.JPG"), static_cast<XpFileType>(0x10000101));
    EXPECT_EQ(2, item.GetFileCount());
    EXPECT_EQ(Str("/p/a.JPG"), item.GetFilePath(1));
    EXPECT_EQ(0x10000101u, static_cast<uint32_t>(item.GetFileType(1)));

    // Indexes outside the list read as empty and write nothing.
    item.SetFilePathAndType(Str("/p/x"), static_cast<XpFileType>(0x10000201), 2);
    // With two files, 2 is the first index past the end and -1 lies before the start. Setting
    // never grows the list; adding does.
    item.SetFilePath(Str("/p/y"), -1);
    EXPECT_EQ(2, item.GetFileCount());
    EXPECT_TRUE(item.GetFilePath(2).IsEmpty());
    EXPECT_EQ(0u, static_cast<uint32_t>(item.GetFileType(-1)));

    // Replacing entry 0 changes its type as well, and the raw class has to follow the new type.
    item.SetFilePathAndType(Str("/p/b.JPG"), static_cast<XpFileType>(0x10000101), 0);
    EXPECT_EQ(Str("/p/b.JPG"), item.GetFilePath());
    EXPECT_FALSE(item.IsRawFile());
}

TEST_F(ContentsTest, PathFollowsNameAndAncestors)
{
    XpSharedPtr<HbContents> root(new HbContents(Str("root"), XpSharedPtr<HbContents>()));
    XpSharedPtr<HbContents> folder(new HbContents(Str("folder"), root));
    XpSharedPtr<HbContents> item(new HbContents(Str("a.JPG"), folder));
    EXPECT_EQ(Str("root::folder::a.JPG"), item->GetCTP().ToString());
    EXPECT_EQ(folder, item->GetParent());

    item->SetName(Str("b.JPG"));
    EXPECT_EQ(Str("b.JPG"), item->GetName());
    EXPECT_EQ(Str("root::folder::b.JPG"), item->GetCTP().ToString());
    // The path follows the move: the folder step drops out and the item's own name stays.
    item->SetParent(root);
    EXPECT_EQ(Str("root::b.JPG"), item->GetCTP().ToString());

    // No children in this tree.
    EXPECT_EQ(0xC000, root->AddChild(item));
    // The item hangs under root through SetParent, yet root refuses it as a child, so the link
    // runs upwards only.
    EXPECT_EQ(0xC000, root->AddChildNoSort(item));
    EXPECT_EQ(0xC000, root->RemoveChild(item));
    EXPECT_EQ(0xC000, root->ClearChildren());
    EXPECT_FALSE(root->GetChild(Str("b.JPG")));
    EXPECT_FALSE(root->GetChildren());
    EXPECT_FALSE(item->GetThisPtr());

    // A parent that is gone leaves the item a top item.
    folder.reset();
    // Root is the item's parent by now. The item does not keep its parent alive, so GetParent
    // comes back empty once the test lets go of its own pointer.
    root.reset();
    EXPECT_FALSE(item->GetParent());
    item->SetName(Str("c.JPG"));
    EXPECT_EQ(HbCTP(Str("c.JPG")), item->GetCTP());
}

TEST_F(ContentsTest, VectorFindsByName)
{
    // The number reserves room and creates no entries, unlike std::vector's constructor with a
    // count, which would start with 8 empty pointers.
    HbContentsVector items(8);
    EXPECT_EQ(0u, items.size());
    EXPECT_LE(8u, items.capacity());
    items.push_back(NewItem("/p/a.JPG", 1, 1));
    items.push_back(NewItem("/p/b.JPG", 2, 1));
    items.push_back(NewItem("/p/c.JPG", 3, 1));

    // Another object with another id but the same name; the search must return the stored item
    // with id 2, not depend on the pointer or on id 99.
    const XpSharedPtr<HbContents> sameName = NewItem("/p/b.JPG", 99, 1);
    const auto found = items.find(sameName);
    ASSERT_NE(items.end(), found);
    EXPECT_EQ(2, (*found)->GetContentID());
    EXPECT_EQ(items.end(), items.find(NewItem("/p/d.JPG", 4, 1)));
    EXPECT_EQ(items.end(), items.find(XpSharedPtr<HbContents>()));

    const HbContentsVector tail(items.begin() + 1, items.end());
    ASSERT_EQ(2u, tail.size());
    EXPECT_EQ(tail.begin(), tail.find(sameName));
}

TEST_F(ContentsTest, CopyDataKeepsIdentityAndImages)
{
    XpSharedPtr<HbContents> source = NewItem("/p/src.JPG", 10, 3);
    source->SetRanking(4);
    source->SetLabel(hbLabelGreen);
    source->SetMake(Str("Maker"));
    source->SetModel(Str("Model"));
    source->SetLensName(Str("Lens"));
    source->SetDateTimeOriginal(XpDateTime(2021, 5, 6, 7, 8, 9));
    source->SetGlobalPostion(XpGlobalPosition(35.5, 139.5));
    source->SetImageSize(XpSizeTemplate<long>(6000, 4000));
    source->SetSize(123456789);
    source->SetISO(200);
    source->SetShutterSpeed(1, 60);
    source->SetWhiteBalance(1);
    // Set on the source only, so that the check after the copy shows the flag stays behind with
    // the images it describes.
    source->SetFineThumbnail(true);
    // The value is an empty pointer, but the property still counts as existing, and so it must
    // after the copy.
    source->SetProperty(0x10008, XpSharedPtr<HbPropertyBase>());
    // Gives the source two files. The target has one, so a count of 2 afterwards shows that the
    // list is replaced, not appended to.
    source->AddFilePathAndType(Str("/p/src.thm"), static_cast<XpFileType>(0x10000101));

    XpSharedPtr<HbContents> target = NewItem("/p/dst.JPG", 20, 1);
    target->SetPixmapKeeper(m_keeper);
    target->SetVersionCurrent(0);
    // Stored before the copy, under id 20. The copy must leave that id alone, or the target could
    // no longer find its pictures.
    target->SetThumbnail(Tagged(20, 0), 0);
    target->SetLargeImage(Tagged(20, -1));
    target->CopyData(*source);

    EXPECT_EQ(HbCTP(Str("/p/dst.JPG")), target->GetCTP());
    EXPECT_EQ(Str("/p/dst.JPG"), target->GetName());
    EXPECT_EQ(20, target->GetContentID());
    EXPECT_EQ(0u, target->GetVersionCurrent());
    EXPECT_FALSE(target->IsFineThumbnail());
    ASSERT_TRUE(target->GetThumbnail(0));
    EXPECT_EQ(20, dynamic_cast<TaggedPixmap*>(target->GetThumbnail(0).get())->owner);
    EXPECT_TRUE(target->GetLargeImage());

    // The version count is copied, so the target grows from 1 to 3 versions and must keep version
    // 0's thumbnail while doing so.
    EXPECT_EQ(3u, target->GetVersionCount());
    EXPECT_EQ(4, target->GetRanking());
    EXPECT_EQ(hbLabelGreen, target->GetLabel());
    EXPECT_EQ(Str("Model"), target->GetModel());
    EXPECT_EQ(Str("Lens"), target->GetLensName());
    EXPECT_EQ(XpDateTime(2021, 5, 6, 7, 8, 9), target->GetDateTimeOriginal());
    EXPECT_EQ(XpGlobalPosition(35.5, 139.5), target->GetGlobalPosition());
    XpSizeTemplate<long> size;
    EXPECT_TRUE(target->GetImageSize(size));
    EXPECT_EQ(6000, size.w);
    EXPECT_EQ(123456789, target->GetSize());
    EXPECT_EQ(200, target->GetISO());
    EXPECT_DOUBLE_EQ(1.0 / 60.0, target->GetShutterSpeed());
    EXPECT_EQ(1, target->GetWhiteBalance());
    EXPECT_TRUE(target->IsExistProperty(0x10008));
    EXPECT_EQ(2, target->GetFileCount());
    // The file path comes from the source while the name stays, so the two can differ after a
    // copy.
    EXPECT_EQ(Str("/p/src.JPG"), target->GetFilePath());
}

// The decode thread registers thumbnails and writes values while a drawing thread picks them up and
// reads; the keeper evicts all the while. Every read must be whole and belong to its item.
TEST_F(ContentsTest, DecodeAndDrawingThreadsShareItems)
{
    HbPixmapKeeper::SetPhysicalBytesForTesting(16ULL * 1024 * 1024);
    m_keeper = XpSharedPtr<HbPixmapKeeper>(new HbPixmapKeeper);
    // 400 items with 2 versions ask for 800 thumbnails, well over 550, so the keeper has to evict.
    // A limit of 800 or more would leave that untested.
    ASSERT_EQ(550u, m_keeper->GetMaxThumbnailNum());

    std::vector<XpSharedPtr<HbContents>> items;
    // The ids come in pairs: i = 0 gives 0 and i = 1 gives 2^24, i = 2 gives 2 and i = 3 gives
    // 2^24 + 2.
    for (long i = 0; i < 400; ++i)
    {
        // Ids on both sides of 2^24, so that the high ones meet the low ones' versions.
        const long id = (i % 2 == 0) ? i : (1L << 24) + i - 1;
        XpSharedPtr<HbContents> item = NewItem("/p/x.ZRW", id, 2);
        item->SetPixmapKeeper(m_keeper);
        // The list is complete before the threads start and is not changed afterwards, so both may
        // walk it without a lock.
        items.push_back(item);
    }

    std::atomic<bool> stop{false};
    std::atomic<long> wrong{0};
    std::atomic<long> drawn{0};
    std::thread decode([&] {
        for (long round = 0; !stop.load(); ++round)
        {
            for (const auto& item : items)
            {
                const long id = item->GetContentID();
                const long version = round % 2;
                // Rounds 3, 10, 17 and so on clear the picture. They alternate between odd and
                // even, so both versions get their turn.
                if (round % 7 == 3)
                {
                    item->SetThumbnail(XpSharedPtr<XpPixmapBase>(), version);
                    item->SetThumbnailState(ThumbnailNotLoaded, version);
                }
                else
                {
                    // The other thread can run between these two calls, so it checks picture and
                    // state separately and does not expect them to agree.
                    item->SetThumbnail(Tagged(id, version), version);
                    item->SetThumbnailState(ThumbnailLoaded, version);
                }
                item->SetLargeImage(Tagged(id, -1));
                item->SetRanking(round % 5);
                item->SetDateTimeOriginal(XpDateTime(2000 + round % 20, 1 + round % 12, 1, 0, 0, 0));
                // Longitude is always the negated latitude, so a reader can spot a pair made of
                // two different writes. The size below uses equal sides for the same purpose,
                // starting at 1 because a zero side is no size.
                item->SetGlobalPostion(XpGlobalPosition(round % 90, -(round % 90)));
                item->SetImageSize(XpSizeTemplate<long>(1 + round, 1 + round));
                item->SetFineThumbnail(round % 2 == 0);
                item->SetMake(Str(round % 2 ? "A" : "B"));
            }
        }
    });
    std::thread draw([&] {
        while (!stop.load())
        {
            for (const auto& item : items)
            {
                const long id = item->GetContentID();
                for (long version = -1; version < 2; ++version)
                {
                    // The local pointer keeps the picture alive through the checks, even if the
                    // keeper evicts it meanwhile.
                    const XpSharedPtr<XpPixmapBase> thumbnail = item->GetThumbnail(version);
                    const long state = item->GetThumbnailState(version);
                    if (state != ThumbnailLoaded && state != ThumbnailNotLoaded)
                    {
                        ++wrong;
                    }
                    if (thumbnail)
                    {
                        const auto* tagged = dynamic_cast<const TaggedPixmap*>(thumbnail.get());
                        // -1 means the current version, which NewItem set to 0 and which neither
                        // thread changes.
                        const long expected = version < 0 ? 0 : version;
                        if (tagged == nullptr || tagged->owner != id || tagged->version != expected)
                        {
                            ++wrong;
                        }
                        ++drawn;
                    }
                }
                if (const XpSharedPtr<XpPixmapBase> large = item->GetLargeImage())
                {
                    if (dynamic_cast<const TaggedPixmap*>(large.get())->owner != id)
                    {
                        ++wrong;
                    }
                }
                const XpGlobalPosition position = item->GetGlobalPosition();
                XpSizeTemplate<long> size;
                // Values not written yet pass: an invalid position and a refused size are skipped,
                // and the initial ranking of -3 is below the limit of 4.
                if ((position.IsValid() && position.latitude != -position.longitude) ||
                    (item->GetImageSize(size) && size.w != size.h) || item->GetRanking() > 4)
                {
                    ++wrong;
                }
                (void)item->GetDateTimeOriginal();
                (void)item->IsFineThumbnail();
                (void)item->GetMake();
            }
        }
    });
    // The race detector sees more interleavings the longer the two run; a normal build needs less.
#if defined(__SANITIZE_THREAD__)
    std::this_thread::sleep_for(std::chrono::seconds(10));
#else
    std::this_thread::sleep_for(std::chrono::seconds(3));
#endif
    // Must come before the joins, since both loops run until they see it.
    stop = true;
    decode.join();
    draw.join();

    EXPECT_EQ(0, wrong.load());
    // No wrong reads would prove nothing if the drawing thread had never met a picture.
    EXPECT_LT(0, drawn.load());
    EXPECT_LE(m_keeper->GetThumbnailCount(), 550u);
    EXPECT_LE(m_keeper->GetLargeImageCount(), m_keeper->GetMaxLargeImageNum());
}

TEST_F(ContentsTest, LabelTogglesFromTwoThreadsAreNeverLost)
{
    HbContents item(Str("/p/a.JPG"), XpSharedPtr<HbContents>(), Str("/p/a.JPG"));
    // Odd, so each bit must end up set. A toggle that wrote back a stale mask would undo the other
    // thread's flip, and one lost flip leaves that bit clear.
    constexpr int kToggles = 200001;
    std::thread red([&] {
        for (int i = 0; i < kToggles; ++i)
        {
            item.ToggleLabel(hbLabelRed);
        }
    });
    std::thread blue([&] {
        for (int i = 0; i < kToggles; ++i)
        {
            item.ToggleLabel(hbLabelBlue);
        }
    });
    red.join();
    blue.join();
    EXPECT_EQ(hbLabelRed | hbLabelBlue, item.GetLabel());
}
} // namespace
