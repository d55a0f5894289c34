// The headless browser core end to end: a folder enumerated by the test accessor, the reads on the decode
// thread, notifications on the notification thread; the file-system accessor's reading rules; prompts
// and shutdown; the application, core and badge objects.

#include "FolderAccessor.h"
#include "HbApplication.h"
#include "HbCommandContents.h"
#include "HbContentsNotification.h"
#include "HbCore.h"
#include "HbDatabaseAccessorOnFileSystem.h"
#include "HbTestSupport.h"
#include "XfNotification.h"
#include "XfNotificationManager.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <list>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PropertyFixture.h"
#include "XpFormatChecker.h"
#include "XpTestSupport.h"
#include "ZrwFixture.h"

namespace
{

using hbtest::PromptCommand;
using hbtest::S;
using hbtest::Text;
using hbtest::WaitFor;

using propfixture::Bytes;
using Clock = std::chrono::steady_clock;

// The layout is that of an Exif date, so the result can be compared directly with the strings
// MakeFolder writes. June 7th 2025, 8:09:10 gives "2025:06:07 08:09:10". A default-constructed
// date also goes through here, to give the text expected for files without a shot date.
std::string DateText(const XpDateTime& date)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04ld:%02ld:%02ld %02ld:%02ld:%02ld", date.GetYear(), date.GetMonth(),
                  date.GetDay(), date.GetHour(), date.GetMinute(), date.GetSecond());
    return text;
}

using TestApplication = FolderApplication;

// Records every contents notice.
class Observer : public HbContentsObserver
{
public:
    // Holds plain copies taken while the notice is delivered, so a test can look at them later
    // without keeping the notification or its contents alive.
    struct Seen
    {
        long type, state, detail;
        std::string file;
    };
    long Update(HbContentsNotification* n) override
    {
        // Notices arrive on the notification thread while the test thread counts them, so both
        // sides take this lock.
        std::lock_guard<std::mutex> hold(m_lock);
        const XpSharedPtr<HbContents> item = n->GetParent();
        // A notice without a parent item is recorded with an empty file name instead of being
        // dropped.
        m_seen.push_back({n->GetType(), n->GetState(), n->GetDetailInfo(), item ? Text(item->GetFilePath(0)) : ""});
        return 0;
    }
    // Returns a copy made under the lock, so the caller can walk it while further notices are
    // still being appended.
    std::vector<Seen> Seen_()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_seen;
    }
    // Cheap enough to be polled: the WaitFor conditions in the tests call this again and again
    // until the wanted number is reached.
    size_t Count(long type, long state)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        size_t n = 0;
        for (const Seen& s : m_seen)
            n += s.type == type && s.state == state;
        return n;
    }

private:
    std::mutex m_lock;
    std::vector<Seen> m_seen;
};

// Answers the warnings posted through the application's notifications with a fixed button, or never.
class PromptObserver : public IXfNotificationObserver
{
public:
    void Update(XpSharedPtr<XfNotification> notification) override
    {
        // Other kinds of notification come through the same observer; the cast gives null for them
        // and they are not counted.
        auto* warning = dynamic_cast<XfNotificationWarning*>(notification.get());
        if (warning == nullptr)
            return;
        // The count and the type are stored before Complete, because Complete ends the asker's
        // wait and the test reads both as soon as its call returns.
        prompts.fetch_add(1);
        promptType.store(long(warning->GetPromptType() & xfPromptButtonMask));
        // Runs on the dispatch thread while the prompt is still open, which lets a test ask a
        // second question from there.
        if (inside)
            inside();
        // Zero leaves the prompt unanswered, so the asker stays blocked until something else ends
        // the wait.
        if (button.load() != 0)
            warning->Complete(button.load());
    }
    std::atomic<long> button{0};
    std::atomic<int> prompts{0};
    std::atomic<long> promptType{0};
    // Unlike the fields above this is not atomic, so set or clear it only while no prompt is being
    // delivered.
    std::function<void()> inside;
};

// ---- a generated folder --------------------------------------------------------------------------

struct Row
{
    // One file as the browser table should show it. MakeFolder builds the expected rows and RowOf
    // the actual ones; the defaulted comparison covers every field, so a field added here must be
    // filled in both places.
    std::string name;
    long type;
    unsigned long versions;
    // Zero-based: one to five stars are held as 0 to 4, and -3 stands for unrated.
    long rating;
    std::string model, lens, date;
    long thumbnailState;
    long long size;
    bool operator==(const Row&) const = default;
};

// GoogleTest prints a row through this operator when a comparison fails. The switch back to
// decimal after the type matters, since the hex flag would otherwise stick to the numbers that
// follow.
std::ostream& operator<<(std::ostream& out, const Row& r)
{
    return out << r.name << " type " << std::hex << r.type << std::dec << " v" << r.versions << " r" << r.rating
               << " '" << r.model << "' '" << r.lens << "' " << r.date << " t" << r.thumbnailState << " "
               << r.size;
}

const Bytes kLensSpec = {0x01, 0x00, 0x18, 0x00, 0x70, 0x35, 0x56, 0x00};

// Writes the folder and answers the rows the core must build for its readable files.
std::vector<Row> MakeFolder(const xptest::TempFolder& folder, int jpegs)
{
    std::vector<Row> rows;
    XpStringT<char> lensName;
    // The expected lens name comes from the library's own conversion of the same bytes that go
    // into the files. The test therefore checks that the name reaches the contents, not how it is
    // spelled.
    XpTiffTagManager::ConvertNewLensIdToLensName(lensName, kLensSpec.data(), kLensSpec.size());
    for (int i = 0; i < jpegs; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
        propfixture::Exif e;
        e.model = "TV-" + std::to_string(10 + i % 3);
        // The digits are kept in ranges that give a valid date for any index: months 01 to 09,
        // days 10 to 19, seconds 00 to 09. Index 13 gives "2023:05:13 12:00:03".
        e.dateTimeOriginal = "2023:0" + std::to_string(1 + i % 9) + ":1" + std::to_string(i % 10) + " 12:00:0" +
                             std::to_string(i % 10);
        e.rating = i % 7; // 6: out of range, unrated
        e.orientation = 1;
        if (i % 2 == 0)
            e.lensSpec = kLensSpec;
        // Indexes 3, 7, 11 and so on get no embedded thumbnail. Their rows still expect thumbnail
        // state 1, so the read has to succeed for them without one.
        const bool withThumbnail = i % 4 != 3;
        if (withThumbnail)
            e.thumbnail = rawfixture::SolidJpeg(160, 120, rawfixture::Rgb{uint8_t(i), 100, 50});
        Bytes jpeg = propfixture::StoredJpeg(320, 240, uint32_t(i));
        // The writer's own APP1 goes; ours carries the values.
        const Bytes bare = propfixture::WithoutApp1(jpeg);
        const Bytes file = propfixture::WithApp1(bare, propfixture::ExifTiff(e));
        propfixture::WriteBytes(folder.Path(name), file);
        // A rating of 3 is expected as 2, while 0 and 6 lie outside 1 to 5 and are expected as -3.
        // Only even indexes carry a lens specification, so the odd ones expect an empty lens name.
        rows.push_back({name, xpFileTypeJpegByExtension, 1, e.rating >= 1 && e.rating <= 5 ? e.rating - 1 : -3,
                        e.model, i % 2 == 0 ? Text(lensName) : "", e.dateTimeOriginal, 1, (long long)file.size()});
    }
    // The side also serves as the seconds of the date below, so it has to stay under 60 as well as
    // be a usable image size.
    for (int side : {32, 48})
    {
        const std::string name = "tiff" + std::to_string(side) + ".tif";
        propfixture::Exif e;
        e.model = "TV-T" + std::to_string(side);
        e.dateTimeOriginal = "2022:11:12 13:14:" + std::to_string(side);
        e.rating = 5;
        e.width = uint32_t(side);
        e.height = uint32_t(side);
        // The strip has to hold exactly the width and height declared just above; change the three
        // together.
        e.strip = propfixture::RgbStrip(side, side);
        const Bytes file = propfixture::ExifTiff(e);
        propfixture::WriteBytes(folder.Path(name), file);
        rows.push_back({name, xpFileTypeTiff, 1, 4, e.model, "", e.dateTimeOriginal, 1, (long long)file.size()});
    }
    // The number of versions goes into the history block and comes back as the expected version
    // count. The date is left empty here, and the table test replaces it with the empty date's
    // text before comparing.
    for (int versions : {2, 3})
    {
        const std::string name = "RAW_" + std::to_string(versions) + ".ZRW";
        rawfixture::ZrwFile desc = rawfixture::Model257Zrw(64, 48);
        desc.history = rawfixture::MakeHistoryBlock(propfixture::Versions(versions, 96, 64));
        const Bytes file = rawfixture::MakeZrwFile(desc);
        propfixture::WriteBytes(folder.Path(name), file);
        rows.push_back({name, xpFileTypeZrw, (unsigned long)versions, -3, "VX-Z257", "", "", 1, (long long)file.size()});
    }
    return rows;
}

// Files that must neither hang nor crash the core: each gets one read that fails.
void MakeHostileFiles(const xptest::TempFolder& folder)
{
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // A failed ASSERT leaves only this helper, so the caller has to check for a fatal failure
    // itself.
    ASSERT_EQ(0, ::mkfifo(folder.Path("fifo.jpg").c_str(), 0600));
    // The device delivers bytes without end, so a reader that waits for the end of the file would
    // not finish.
    ASSERT_EQ(0, ::symlink("/dev/zero", folder.Path("zero.jpg").c_str()));
    // The two links point at each other, so resolving either one fails without reaching a file.
    ASSERT_EQ(0, ::symlink("loop2.jpg", folder.Path("loop1.jpg").c_str()));
    ASSERT_EQ(0, ::symlink("loop1.jpg", folder.Path("loop2.jpg").c_str()));
    propfixture::WriteBytes(folder.Path("empty.jpg"), Bytes());
    Bytes truncated = propfixture::StoredJpeg(64, 48, 1);
    // Keeping the first third leaves a proper JPEG start whose data breaks off.
    truncated.resize(truncated.size() / 3);
    propfixture::WriteBytes(folder.Path("truncated.jpg"), truncated);
    {
        propfixture::WriteBytes(folder.Path("sparse.tif"), propfixture::StoredTiff(8, 8, 8));
        // Extends a valid 8 by 8 TIFF to 4 GiB, which is 4294967296 bytes, one more than 32 bits
        // can hold. The added part is a hole and takes up hardly any disk space.
        ASSERT_EQ(0, ::truncate(folder.Path("sparse.tif").c_str(), 4LL << 30));
    }
    // The image inside the subfolder must not be listed; it would raise the item count that the
    // table test checks.
    std::filesystem::create_directory(folder.Path("sub"));
    propfixture::WriteBytes(folder.Path("sub/inside.jpg"), propfixture::StoredJpeg(32, 24, 2));
    // A link to a folder is never entered, even with an image's name.
    ASSERT_EQ(0, ::symlink("sub", folder.Path("folderlink.jpg").c_str()));
    propfixture::WriteBytes(folder.Path("notes.txt"), Bytes(10, 'x'));
}

// The hostile files that enumeration is expected to list. The subfolder with its image, the folder
// link and the text file are left out on purpose, because they must not appear at all.
const std::vector<std::string> kHostile = {"empty.jpg", "fifo.jpg", "loop1.jpg", "loop2.jpg",
                                           "sparse.tif", "truncated.jpg", "zero.jpg"};

std::string BaseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Builds the actual counterpart of a MakeFolder row. The values are matched by position, so their
// order has to follow the declaration of Row.
Row RowOf(const XpSharedPtr<HbContents>& item)
{
    return {BaseName(Text(item->GetFilePath(0))),
            long(item->GetFileType(0)),
            item->GetVersionCount(),
            item->GetRanking(),
            Text(item->GetModel()),
            Text(item->GetLensName()),
            DateText(item->GetDateTimeOriginal()),
            item->GetThumbnailState(-1),
            (long long)item->GetSize()};
}

class BrowserCoreTest : public ::testing::Test
{
protected:
    // Called by each test rather than from SetUp, so that a test can first fill the folder or, as
    // the trash test does, change the environment.
    void Start()
    {
        app.reset(new TestApplication(folder.Root()));
        app->initialize();
        app->Core()->AttachObserver(&observer);
    }
    void TearDown() override
    {
        // The observer is detached while the core still exists. Tests that destroy the application
        // themselves detach it first, which leaves app null and skips this step.
        if (app)
            app->Core()->DetachObserver(&observer);
        app.reset();
    }
    // Enumerates the folder and waits for its end; the folder's files.
    XpSharedPtr<HbContentsVector> Enumerate()
    {
        FolderAccessor* accessor = app->Accessor();
        // The count is taken before the request because the end may be reported before the wait
        // begins. Observers live as long as the fixture: in the second round of the two-round
        // shutdown test this is already 1, and the wait is for 2.
        const size_t before = observer.Count(CNTypeEnum, CNStateFinished);
        EXPECT_EQ(0, accessor->EnumContents(accessor->GetFolderCTP(), 0));
        EXPECT_TRUE(WaitFor([&] { return observer.Count(CNTypeEnum, CNStateFinished) == before + 1; }));
        return accessor->ContentsGetAll();
    }

    // Members are destroyed in reverse order, so the application goes before the observer it
    // reports to and before the folder it reads from.
    xptest::TempFolder folder{"hbcore"};
    Observer observer;
    std::unique_ptr<TestApplication> app;
};

// ---- the milestone -------------------------------------------------------------------------------

TEST_F(BrowserCoreTest, BuildsTheTableOfAFolderThroughTheDecodeThread)
{
    std::vector<Row> expected = MakeFolder(folder, 24);
    MakeHostileFiles(folder);
    // Assertions that fail inside the helper do not end the test, so it is stopped here if the
    // folder could not be set up.
    ASSERT_FALSE(HasFatalFailure());
    Start();

    const XpSharedPtr<HbContentsVector> items = Enumerate();
    ASSERT_TRUE(items);
    // 24 JPEGs, 2 TIFFs and 2 raw files make 28 rows; with the 7 hostile files the folder has to
    // list 35 items.
    EXPECT_EQ(expected.size() + kHostile.size(), items->size());
    for (const XpSharedPtr<HbContents>& item : *items)
        EXPECT_EQ(0, app->Accessor()->EnumContentsProperty(item, HbCommand::ReadThumbnail, false, false, -1));
    // Failed reads count as well as finished ones. Waiting for successes alone would time out,
    // since most of the hostile files can end only in an error.
    ASSERT_TRUE(WaitFor([&] {
        return observer.Count(CNTypeUpdate, CNStateDone) + observer.Count(CNTypeUpdate, CNStateError) >= items->size();
    }));

    // Started, one finished, then one update per file.
    const auto seen = observer.Seen_();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(CNTypeEnum, seen[0].type);
    EXPECT_EQ(CNStateStarted, seen[0].state);
    EXPECT_EQ(1u, observer.Count(CNTypeEnum, CNStateFinished));
    std::map<std::string, std::vector<long>> updates;
    for (const auto& s : seen)
    {
        // Grouping by file name shows a missing update as an empty list and a repeated one as a
        // second entry, both of which the total count alone could hide.
        if (s.type == CNTypeUpdate)
            updates[BaseName(s.file)].push_back(s.state);
    }
    std::vector<Row> actual;
    for (const XpSharedPtr<HbContents>& item : *items)
    {
        const std::string name = BaseName(Text(item->GetFilePath(0)));
        EXPECT_EQ(1u, updates[name].size()) << name;
        const bool hostile = std::find(kHostile.begin(), kHostile.end(), name) != kHostile.end();
        if (hostile)
        {
            // The sparse TIFF is a readable image with a hole behind it.
            EXPECT_EQ(std::vector<long>{name == "sparse.tif" ? CNStateDone : CNStateError}, updates[name]) << name;
            // Whatever the outcome, the state must have moved on from not loaded, so a failed read
            // stays distinguishable from one that was never made.
            EXPECT_NE(ThumbnailNotLoaded, item->GetThumbnailState(-1)) << name;
        }
        else
        {
            EXPECT_EQ(std::vector<long>{CNStateDone}, updates[name]) << name;
            actual.push_back(RowOf(item));
        }
    }
    // Files without a shot date read as the empty date's text.
    for (Row& row : expected)
    {
        if (row.date.empty())
            row.date = DateText(XpDateTime());
    }
    // The order of enumeration is not under test, so both lists are sorted by name; names are
    // unique within the folder, which makes the pairing exact.
    std::sort(actual.begin(), actual.end(), [](const Row& a, const Row& b) { return a.name < b.name; });
    std::sort(expected.begin(), expected.end(), [](const Row& a, const Row& b) { return a.name < b.name; });
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(expected[i], actual[i]);
}

TEST_F(BrowserCoreTest, HurriedThumbnailsOvertakeWaitingLargeImages)
{
    MakeFolder(folder, 50);
    Start();
    const XpSharedPtr<HbContentsVector> items = Enumerate();
    // 50 JPEGs plus the 2 TIFFs and 2 raw files that MakeFolder adds regardless of its argument.
    ASSERT_EQ(54u, items->size());
    FolderAccessor* accessor = app->Accessor();
    HbCommandScheduler* scheduler = app->Core()->GetCommandScheduler();
    // Empties the log of reads, so that the wait below is satisfied only by reads made from here
    // on.
    accessor->TakeReads();

    // The gate is only closed, never waited for: a closed gate holds the thread with its next command
    // already taken, and a waiting Suspend would then wait for someone else's Resume.
    scheduler->Suspend(false);
    for (int i = 0; i < 300; ++i)
    {
        // Distinct items, so that none of the large reads counts as a repeat of another.
        XpSharedPtr<HbContents> item(new HbContents(S("big" + std::to_string(i)), XpSharedPtr<HbContents>(),
                                                    (*items)[size_t(i) % items->size()]->GetFilePath(0)));
        item->SetPixmapKeeper(app->Core()->GetPixmapKeeper());
        item->SetContentID(1000 + i);
        accessor->EnumContentsProperty(item, HbCommand::ReadLargeImage, false, false, -1);
    }
    scheduler->Resume();
    // Waits until the decode thread has really begun on the large images, so the gate closes on a
    // working thread. The reads seen by this wait are thrown away and do not enter the list below.
    ASSERT_TRUE(WaitFor([&] { return !accessor->TakeReads().empty(); }));
    scheduler->Suspend(false);
    std::vector<std::string> reads = accessor->TakeReads();
    for (int i = 0; i < 50; ++i)
        accessor->EnumContentsProperty((*items)[size_t(i)], HbCommand::ReadThumbnail, false, false, -1);
    // The 50 thumbnail reads were queued behind hundreds of large ones; this call is what must
    // bring them to the front before the gate opens again.
    app->Core()->GetCommandQueue()->HurryUpByType(HbCommand::ReadThumbnail);
    scheduler->Resume();

    // 53 entries cover the longest case allowed below: 2 large reads, the 50 thumbnails, and 1
    // large read to show that the waiting ones resume afterwards.
    ASSERT_TRUE(WaitFor([&] {
        for (const std::string& r : accessor->TakeReads())
            reads.push_back(r);
        return reads.size() >= 53;
    }));
    // Before the thumbnails only the large reads already running or taken when the gate closed.
    size_t first = 0;
    // Counts the large reads that came before the first thumbnail. If there are 2, entries 2 to 51
    // must be thumbnails and entry 52 a large read again.
    while (first < reads.size() && reads[first][0] == 'L')
        ++first;
    EXPECT_LE(first, 2u);
    ASSERT_GE(reads.size(), first + 51);
    for (size_t i = first; i < first + 50; ++i)
        EXPECT_EQ('T', reads[i][0]) << i;
    EXPECT_EQ('L', reads[first + 50][0]);
}

// ---- the accessor's reading rules ------------------------------------------------------------------

TEST_F(BrowserCoreTest, ReadsThumbnailsImagesAndVersionsByTheFilesRules)
{
    // The .thm file is red and the .jpg files are blue, so the colour of the resulting thumbnail
    // tells which file it was made from.
    const Bytes red = rawfixture::SolidJpeg(160, 120, rawfixture::Rgb{250, 0, 0});
    const Bytes blue = rawfixture::SolidJpeg(160, 120, rawfixture::Rgb{0, 0, 250});
    propfixture::WriteBytes(folder.Path("shot.jpg"), blue);
    propfixture::WriteBytes(folder.Path("shot.thm"), red);
    propfixture::WriteBytes(folder.Path("broken.thm"), Bytes(100, 1));
    propfixture::WriteBytes(folder.Path("raw.ZRW"), Bytes(100, 2));
    propfixture::WriteBytes(folder.Path("gone.jpg"), blue);
    // Fitting 1536 by 1025 into 1024 by 1024 scales by two thirds: the width becomes 1024 and the
    // height 683.33, expected below as 683.
    propfixture::WriteBytes(folder.Path("wide.jpg"), propfixture::StoredJpeg(1536, 1025, 4));
    {
        rawfixture::ZrwFile desc = rawfixture::Model257Zrw(64, 48);
        rawfixture::HistoryDesc history = propfixture::Versions(3, 96, 64);
        // Names a current version beyond the 3 that exist; the check further down expects it to be
        // read as version 0.
        history.current = 5;
        desc.history = rawfixture::MakeHistoryBlock(history);
        propfixture::WriteBytes(folder.Path("v3.ZRW"), rawfixture::MakeZrwFile(desc));
    }
    Start();
    FolderAccessor& accessor = *app->Accessor();
    // Makes an item outside the enumerated folder. The first name is its main file and the others
    // are added as companions, which is how the table below describes its cases.
    auto item = [&](std::vector<std::string> names)
    {
        XpSharedPtr<HbContents> it(new HbContents(S(names[0]), XpSharedPtr<HbContents>(), S(folder.Path(names[0]))));
        it->SetPixmapKeeper(app->Core()->GetPixmapKeeper());
        // The keeper keys images by content id.
        it->SetContentID(app->Core()->GetContentsFlat().AllocNewContentID());
        it->SetFilePathAndType(S(folder.Path(names[0])), XpFormatChecker::GetFileTypeQuickly(S(names[0])), 0);
        for (size_t i = 1; i < names.size(); ++i)
            it->AddFilePathAndType(S(folder.Path(names[i])), XpFormatChecker::GetFileTypeQuickly(S(names[i])));
        // Called directly on the test's thread rather than through the queue, so the file's
        // information is complete when the item is returned.
        accessor.CommandReadFileInfo(it);
        return it;
    };
    auto colour = [](const XpSharedPtr<XpPixmapBase>& pixmap)
    {
        if (!pixmap || !XpPixmapHoldsPixels(*pixmap))
            return std::string("none");
        // Picks the first pixel of the middle row, at 4 bytes per pixel with no gap between rows.
        // For 160 by 120 that is pixel 9600, row 60, at byte 38400.
        const auto* p = static_cast<const uint8_t*>(pixmap->m_data) + 4 * (pixmap->Width() * pixmap->Height() / 2);
        // The wide margin around 128 allows for the small colour shifts of JPEG coding; the source
        // colours use 250 and 0.
        return std::string(p[0] > 128 && p[2] < 128 ? "red" : p[2] > 128 && p[0] < 128 ? "blue" : "other");
    };

    const struct
    {
        const char* what;
        std::vector<std::string> files;
        long code;
        long state;
        const char* colour;
    } reads[] = {
        {"a .thm, then the .jpg", {"shot.jpg", "shot.thm"}, 0, ThumbnailLoaded, "blue"},
        {"an unreadable .thm, then the .jpg", {"shot.jpg", "broken.thm"}, 0, ThumbnailLoaded, "blue"},
        {"the .jpg before the raw file", {"raw.ZRW", "shot.jpg"}, 0, ThumbnailLoaded, "blue"},
        {"nothing readable", {"raw.ZRW"}, 0xC401, ThumbnailUnreadable, "none"},
    };
    for (const auto& r : reads)
    {
        SCOPED_TRACE(r.what);
        XpSharedPtr<HbContents> it = item(r.files);
        // Set beforehand so that clearing it can be observed. The two cases with a .thm must lose
        // the flag, and the two without one must keep it.
        it->SetFineThumbnail(true);
        EXPECT_EQ(r.code, accessor.CommandReadThumbnail(it, false));
        // The .thm attempt clears the flag whatever it gives.
        EXPECT_EQ(r.files.size() < 2 || r.files[1].find(".thm") == std::string::npos, it->IsFineThumbnail());
        EXPECT_EQ(r.state, it->GetThumbnailState(-1));
        EXPECT_EQ(r.colour, colour(it->GetThumbnail(-1)));
        if (r.code == 0)
        {
            // The same code is returned here as for an unreadable file, so a caller has to look at
            // the thumbnail state to tell the two apart.
            EXPECT_EQ(0xC401, accessor.CommandReadThumbnail(it, false)) << "a second read reads nothing";
        }
    }

    // The item is made while the file still exists, and the file is removed afterwards. The read
    // then has to report a missing file, a state separate from unreadable even though the code is
    // the same.
    XpSharedPtr<HbContents> gone = item({"gone.jpg"});
    ::unlink(folder.Path("gone.jpg").c_str());
    EXPECT_EQ(0xC401, accessor.CommandReadThumbnail(gone, false));
    EXPECT_EQ(ThumbnailFileMissing, gone->GetThumbnailState(-1));
    EXPECT_EQ(0xC306, accessor.checkContentsState(gone));

    XpSharedPtr<HbContents> wide = item({"wide.jpg"});
    EXPECT_EQ(0, accessor.CommandReadLargeImage(wide, XpSizeTemplate<long>(1024, 1024), false));
    ASSERT_TRUE(wide->GetLargeImage());
    EXPECT_EQ(1024, wide->GetLargeImage()->Width());
    EXPECT_EQ(683, wide->GetLargeImage()->Height());
    EXPECT_EQ(ThumbnailLoaded, wide->GetThumbnailState(-1)) << "a thumbnail made from the large image";
    EXPECT_TRUE(wide->IsFineThumbnail());
    EXPECT_EQ(160, wide->GetThumbnail(-1)->Width());
    // A repeated request while the large image is present has its own code, different from the one
    // for thumbnails.
    EXPECT_EQ(0xC002, accessor.CommandReadLargeImage(wide, XpSizeTemplate<long>(1024, 1024), false));

    XpSharedPtr<HbContents> v3 = item({"v3.ZRW"});
    EXPECT_EQ(3u, v3->GetVersionCount());
    EXPECT_EQ(0u, v3->GetVersionCurrent());

    // A copy for comparison: the first mask has to leave the list as it was, and the second has to
    // empty it.
    const std::list<XpFileType> all(accessor.GetVisibleTypesForTesting());
    accessor.SetVisibleFileTypeMask(static_cast<XpFileType>(0x30000000));
    EXPECT_EQ(all, accessor.GetVisibleTypesForTesting());
    accessor.SetVisibleFileTypeMask(static_cast<XpFileType>(0x20000000));
    EXPECT_TRUE(accessor.GetVisibleTypesForTesting().empty());
    // The middle type is not accepted and has to drop out, while the remaining two keep the order
    // in which they were asked for.
    std::list<XpFileType> asked = {xpFileTypeTiff, xpFileTypeMrw, xpFileTypeJpegByExtension};
    accessor.SetVisibleFileType(asked);
    EXPECT_EQ((std::list<XpFileType>{xpFileTypeTiff, xpFileTypeJpegByExtension}), accessor.GetVisibleTypesForTesting());
}

// ---- in-place edits and deletion ---------------------------------------------------------------

std::string Tool(const std::string& command)
{
    // Error output is merged in, so warnings a tool prints there become part of the text being
    // compared.
    return xptest::CommandOutput(command + " 2>&1");
}

// One line per file and tag of exiv2's listing, for the tags the edits touch.
std::map<std::string, std::string> Exiv2Values(const std::string& folder, const std::vector<std::string>& names)
{
    // Keyed by file name, the first six characters of the line and the tag, so the same tag on a
    // repeated line replaces the earlier value instead of adding an entry.
    std::map<std::string, std::string> values;
    for (const std::string& name : names)
    {
        const std::string out = Tool("exiv2 -pv '" + folder + "/" + name + "'");
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
        {
            for (const char* tag : {"Orientation", "DateTimeOriginal"})
            {
                // The spaces around the tag keep longer names that merely contain it from
                // matching. The value is whatever follows the last double space, which keeps a
                // date whole because it has just a single space inside.
                if (line.find(std::string(" ") + tag + " ") != std::string::npos)
                    values[name + " " + line.substr(0, 6) + " " + tag] = line.substr(line.rfind("  ") + 2);
            }
        }
    }
    return values;
}

TEST_F(BrowserCoreTest, EditsInPlaceWhileTheDecodeThreadReads)
{
    MakeFolder(folder, 24);
    Start();
    const XpSharedPtr<HbContentsVector> items = Enumerate();
    FolderAccessor& accessor = *app->Accessor();
    std::vector<XpSharedPtr<HbContents>> jpegs;
    std::vector<std::string> names;
    std::map<std::string, long> sizes;
    for (const XpSharedPtr<HbContents>& item : *items)
    {
        const std::string path = Text(item->GetFilePath(0));
        if (item->GetFileType(0) != xpFileTypeJpegByExtension)
            continue;
        jpegs.push_back(item);
        names.push_back(BaseName(path));
        // Sizes are noted before any edit, keyed by full path, for the check that the edits leave
        // the file length unchanged.
        sizes[path] = long(item->GetSize());
    }
    ASSERT_EQ(24u, jpegs.size());
    // Both tools are optional. Without them the sizes and the decoding are still checked, but not
    // the written values.
    const bool tools = xptest::HaveTool("exiv2") && xptest::HaveTool("exiftool");
    const std::string validate = "cd '" + folder.Root() + "' && exiftool -validate -warning -a IMG_*.jpg";
    // The generated files may already give warnings, so the text from before the edits is the
    // baseline rather than an empty result.
    const std::string warningsBefore = tools ? Tool(validate) : "";

    const XpDateTime date(2025, 6, 7, 8, 9, 10);
    std::atomic<bool> editing{true};
    // Keeps asking for thumbnails of the files being edited, so that reads on the decode thread
    // overlap the writes made on this one. The short sleep keeps the queue from growing without
    // pause.
    std::thread reader([&] {
        while (editing.load())
        {
            for (const XpSharedPtr<HbContents>& item : jpegs)
                accessor.EnumContentsProperty(item, HbCommand::ReadThumbnail, false, true, -1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    for (const XpSharedPtr<HbContents>& item : jpegs)
    {
        // The files start with orientation 1, and one turn to the right makes it 6, the value
        // looked for in the tool's listing below.
        EXPECT_EQ(0, accessor.CommandRotateImage(item, xpRotateRight));
        // 36867 is the Exif number of DateTimeOriginal, the second tag read back below.
        EXPECT_EQ(0, accessor.CommandModifyDateTimeTag(item, date, 36867));
    }
    // The reader is stopped and joined before the queue is emptied; otherwise it could go on
    // adding reads after the cancel.
    editing = false;
    reader.join();
    // The edits queued a forced read of each edited file: wait until the decode thread is idle.
    app->Core()->GetCommandScheduler()->Suspend(true);
    // Done while the decode thread is held, so the reads still waiting are dropped before it can
    // take one of them.
    app->Core()->GetCommandQueue()->CancelAllNormalCommands();
    app->Core()->GetCommandScheduler()->Resume();

    for (const auto& [path, size] : sizes)
    {
        SCOPED_TRACE(path);
        struct stat st{};
        ASSERT_EQ(0, ::stat(path.c_str(), &st));
        EXPECT_EQ(size, long(st.st_size));
        EXPECT_TRUE(accessor.GetFileIo().ReadResizedImage(S(path), XpSizeTemplate<long>(64, 64)));
    }
    if (tools)
    {
        EXPECT_EQ(warningsBefore, Tool(validate));
        for (const auto& [key, value] : Exiv2Values(folder.Root(), names))
        {
            if (key.find("Orientation") != std::string::npos)
                EXPECT_EQ("6", value) << key;
            else
                EXPECT_EQ("2025:06:07 08:09:10", value) << key;
        }
        // Two tags for each of 24 files make 48 entries. Without this check the loop above would
        // also pass on an empty listing.
        EXPECT_EQ(2 * names.size(), Exiv2Values(folder.Root(), names).size());
    }
}

// A process killed at any point of its edits leaves files that decode, each value the old or the new one.
TEST(BrowserCoreEdits, SurviveAKillAtAnyPoint)
{
    xptest::TempFolder folder("hbkill");
    std::vector<std::string> paths;
    for (int i = 0; i < 8; ++i)
    {
        propfixture::Exif e;
        e.orientation = 1;
        e.dateTimeOriginal = "2001:01:01 01:01:01";
        e.thumbnail = rawfixture::SolidJpeg(160, 120, rawfixture::Rgb{10, 20, 30});
        const std::string path = folder.Path("k" + std::to_string(i) + ".jpg");
        Bytes jpeg = propfixture::StoredJpeg(64, 48, uint32_t(i));
        propfixture::WriteBytes(path, propfixture::WithApp1(jpeg, propfixture::ExifTiff(e)));
        paths.push_back(path);
    }
    // The fixed seed repeats the sequence of delays from run to run, though the exact point of
    // each kill still depends on timing.
    std::srand(12345);
    for (int round = 0; round < 6; ++round)
    {
        // This test starts no application, so no decode or notification thread is running when the
        // process forks. The files are not rewritten between rounds: each round continues from
        // what the last kill left.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            HbFileIo io;
            for (int edit = 0; edit < 200; ++edit)
            {
                // With 8 files, even edits land on even files and odd edits on odd ones: edit 0
                // rotates k0, edit 1 dates k1, edit 8 rotates k0 again. A full run would touch
                // each file 25 times.
                const std::string& path = paths[size_t(edit) % paths.size()];
                if (edit % 2 == 0)
                    io.RotateRelativeByPathname(S(path), xpRotateRight);
                else
                    io.SetTiffDateTimeOriginalByPathname(S(path), XpDateTime(2002, 2, 2, 2, 2, 2));
            }
            ::_exit(0);
        }
        // A delay of 0 to 39 ms. The child may not have started editing or may already be done;
        // its process number stays reserved until waitpid collects it, so the signal cannot hit
        // another process.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::rand() % 40));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        HbFileIo io;
        for (const std::string& path : paths)
        {
            SCOPED_TRACE(path);
            EXPECT_TRUE(io.ReadResizedImage(S(path), XpSizeTemplate<long>(32, 32)));
            XpDateTime date;
            XpSharedPtr<HbContents> item(new HbContents(S("k"), XpSharedPtr<HbContents>(), S(path)));
            item->SetFileType(xpFileTypeJpegByExtension, 0);
            // Every file still has to yield a date. The text check after it rejects a mixture of
            // old and new digits, which a half-finished write would leave.
            ASSERT_TRUE(io.GetDateTimeOriginal(item, date));
            const std::string text = DateText(date);
            EXPECT_TRUE(text == "2001:01:01 01:01:01" || text == "2002:02:02 02:02:02") << text;
            XpSharedPtr<XpTiffTagManager> tags = io.ReadTiffTag(S(path));
            ASSERT_TRUE(tags);
            const XpTiffTagDataBase* orientation = tags->FindTagData(274, false);
            ASSERT_NE(nullptr, orientation);
            const uint16_t value = *static_cast<const uint16_t*>(orientation->GetRawData());
            // Turning right moves the orientation from 1 to 6, 3, 8 and back to 1. A file may have
            // been turned any number of times, but a value outside this cycle cannot come from a
            // completed edit.
            EXPECT_TRUE(value == 1 || value == 6 || value == 3 || value == 8) << value;
        }
    }
}

TEST_F(BrowserCoreTest, DeletesToTheTrash)
{
    MakeFolder(folder, 2);
    xptest::TempFolder data("hbtrash");
    // Points the trash at a temporary folder before the application starts, so the test does not
    // touch the user's own trash.
    xptest::ScopedEnv env{{"XDG_DATA_HOME", data.Root()}};
    Start();
    const XpSharedPtr<HbContentsVector> items = Enumerate();
    const XpSharedPtr<HbContents> victim = (*items)[0];
    const std::string name = BaseName(Text(victim->GetFilePath(0)));
    // Read before the deletion, to show that the file was moved with its content intact.
    const std::string bytes = xptest::ReadFile(folder.Path(name));
    FolderAccessor& accessor = *app->Accessor();
    // An empty pointer has to be refused with a code of its own, before the real deletion is
    // tried.
    EXPECT_EQ(0xC000, accessor.CommandDeleteContents(XpSharedPtr<HbContents>()));
    EXPECT_EQ(0, accessor.CommandDeleteContents(victim));
    EXPECT_FALSE(std::filesystem::exists(folder.Path(name)));
    // The trash keeps the file under files and a description of the same name plus .trashinfo
    // under info; both have to exist for a desktop to restore it.
    EXPECT_EQ(bytes, xptest::ReadFile(data.Path("Trash/files/" + name)));
    const std::string info = xptest::ReadFile(data.Path("Trash/info/" + name + ".trashinfo"));
    EXPECT_NE(std::string::npos, info.find("[Trash Info]")) << info;
    EXPECT_NE(std::string::npos, info.find("Path=")) << info;
    EXPECT_EQ(items->size() - 1, accessor.ContentsGetAll()->size()) << "taken out of its folder";
}

// ---- prompts and shutdown --------------------------------------------------------------------------

TEST_F(BrowserCoreTest, ConfirmationWaitsBoundedly)
{
    Start();
    PromptObserver prompts;
    app->GetNotificationManager()->AddObserver(&prompts);
    FolderAccessor& accessor = *app->Accessor();

    // The answer is passed in as well as out: a 32 from an earlier question settles this one
    // without a prompt. That is why it is set back to 0 before each of the later calls.
    long answer = 32;
    EXPECT_EQ(0, accessor.showConfirmMessageReadOnly(answer, "Messages/ReadOnly", S("a.jpg"), true));
    EXPECT_EQ(32, answer);
    EXPECT_EQ(0, prompts.prompts.load()) << "always: nothing asked";

    prompts.button = 4;
    answer = 0;
    EXPECT_EQ(0, accessor.showConfirmMessageReadOnly(answer, "Messages/ReadOnly", S("a.jpg"), true));
    EXPECT_EQ(4, answer);
    // With the last argument true the prompt offers 12, which is 4 + 8. With false it offers 124,
    // which also contains the 32 that stands for always.
    EXPECT_EQ(12, prompts.promptType.load());
    answer = 0;
    EXPECT_EQ(0, accessor.showConfirmMessageReadOnly(answer, "Messages/ReadOnly", S("a.jpg"), false));
    EXPECT_EQ(124 & 0xFF, prompts.promptType.load());

    // Asked on a dispatch thread: refused at once, the answer untouched.
    std::atomic<long> inner{-1};
    long innerAnswer = 0;
    // Runs inside the observer, on the thread that delivers prompts. Waiting there would block the
    // delivery of the very prompt being waited for. The -1 check lets the inner question be asked
    // just once.
    prompts.inside = [&]
    {
        if (inner.load() == -1)
            inner = accessor.showConfirmMessageReadOnly(innerAnswer, "Messages/ReadOnly", S("b.jpg"), true);
    };
    answer = 0;
    accessor.showConfirmMessageReadOnly(answer, "Messages/ReadOnly", S("a.jpg"), true);
    prompts.inside = nullptr;
    EXPECT_EQ(0x8201, inner.load());
    EXPECT_EQ(0, innerAnswer);

    // Nobody answers: the accessor's shutdown ends the wait with No.
    prompts.button = 0;
    // The 150 ms give the call below time to post its prompt and start waiting, so the shutdown
    // meets a wait in progress.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        accessor.Shutdown();
    });
    answer = 0;
    const auto start = Clock::now();
    EXPECT_EQ(0, accessor.showConfirmMessageReadOnly(answer, "Messages/ReadOnly", S("a.jpg"), true));
    stopper.join();
    // The limit of one second covers the 150 ms delay too, so the wait has to end soon after the
    // shutdown and not by a long timeout.
    EXPECT_EQ(8, answer);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
    app->GetNotificationManager()->RemoveObserver(&prompts);
}

TEST_F(BrowserCoreTest, ShutsDownWithAQueueAndAWaitingPrompt)
{
    MakeFolder(folder, 4);
    // The second round shows that a new application can be started and shut down after the first
    // one is gone.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        Start();
        PromptObserver prompts; // never answers
        app->GetNotificationManager()->AddObserver(&prompts);
        const XpSharedPtr<HbContentsVector> items = Enumerate();
        // The command holds pointers to these two, so they have to outlive the application, which
        // is destroyed further down in the same round.
        std::atomic<bool> started{false};
        std::atomic<long> answer{0};
        app->Core()->GetCommandScheduler()->GiveCommand(new PromptCommand(app->Accessor(), &started, &answer),
                                                         false);
        // Once the command has started, the decode thread is held by the unanswered prompt, and
        // the 10000 reads given next pile up behind it.
        ASSERT_TRUE(WaitFor([&] { return started.load(); }));
        for (int i = 0; i < 10000; ++i)
        {
            XpSharedPtr<HbContents> item(new HbContents(S("q" + std::to_string(i)), XpSharedPtr<HbContents>(),
                                                        (*items)[size_t(i) % items->size()]->GetFilePath(0)));
            item->SetContentID(1000 + i);
            app->Accessor()->EnumContentsProperty(item, HbCommand::ReadLargeImage, false, false, -1);
        }
        app->GetNotificationManager()->RemoveObserver(&prompts);
        app->Core()->DetachObserver(&observer);
        const auto start = Clock::now();
        // Destroying the application has to end the prompt's wait and get rid of the queue within
        // a second. The command then finds 8, the No answer.
        app.reset();
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
        EXPECT_EQ(8, answer.load());
    }
}

// A read of a FIFO or a device already taken by the decode thread, more queued behind it: the reads fail
// at once, so the queue drains and quitting ends, instead of the thread waiting for a writer for ever.
TEST_F(BrowserCoreTest, QuitsWithReadsOfAFifoOrADeviceQueued)
{
    ASSERT_EQ(0, ::mkfifo(folder.Path("fifo.jpg").c_str(), 0600));
    ASSERT_EQ(0, ::mkfifo(folder.Path("fifo.ZRW").c_str(), 0600));
    ASSERT_EQ(0, ::symlink("/dev/zero", folder.Path("zero.jpg").c_str()));
    Start();
    FolderAccessor* accessor = app->Accessor();
    accessor->TakeReads();
    std::vector<XpSharedPtr<HbContents>> items;
    // Three names with 20 items each make 60 items, and two reads per item make 120 requests.
    for (const char* name : {"fifo.jpg", "fifo.ZRW", "zero.jpg"})
    {
        for (int i = 0; i < 20; ++i)
        {
            XpSharedPtr<HbContents> item(
                new HbContents(S(name), XpSharedPtr<HbContents>(), S(folder.Path(name))));
            item->SetFilePathAndType(S(folder.Path(name)), XpFormatChecker::GetFileTypeQuickly(S(name)), 0);
            item->SetPixmapKeeper(app->Core()->GetPixmapKeeper());
            // A fresh id per item keeps the images apart in the pixmap keeper, although twenty
            // items share one path.
            item->SetContentID(app->Core()->GetContentsFlat().AllocNewContentID());
            items.push_back(item);
        }
    }
    for (const XpSharedPtr<HbContents>& item : items)
    {
        accessor->EnumContentsProperty(item, HbCommand::ReadLargeImage, false, false, -1);
        accessor->EnumContentsProperty(item, HbCommand::ReadThumbnail, false, false, -1);
    }
    // Makes sure that the decode thread has already taken a read when quitting begins, instead of
    // finding it idle.
    ASSERT_TRUE(WaitFor([&] { return !accessor->TakeReads().empty(); }));
    app->Core()->DetachObserver(&observer);
    // Destroying the application waits for the decode thread, so a read stuck on the FIFO would
    // hang right here; the guard limits that to 10 seconds.
    xptest::HangGuard guard("quitting with reads of a FIFO queued", 10);
    app.reset();
}

// ---- application, core and badges -----------------------------------------------------------------

TEST_F(BrowserCoreTest, WiresTheApplicationCoreAndBadges)
{
    Start();
    EXPECT_EQ(HbGetApplication(), app.get());
    EXPECT_EQ(XfGetApplication(), static_cast<XfApplication*>(app.get()));
    EXPECT_EQ(nullptr, app->GetTextManager());
    HbCore* core = app->GetBrowserCore();
    FolderAccessor* first = app->Accessor();
    EXPECT_EQ(first, core->GetGlobalDatabaseAccessor());

    // A second accessor becomes the global one; the manager keeps (and deletes) only the first.
    auto* second = new FolderAccessor(core->GetCommandScheduler(), core->GetContentsNotificationSender(),
                                      core->GetPixmapKeeper(), folder.Root());
    EXPECT_EQ(0xC302, core->registerAccessor(second));
    EXPECT_EQ(second, core->GetGlobalDatabaseAccessor());
    HbDatabaseAccessorManager manager;
    EXPECT_EQ(nullptr, manager.GetDatabaseAccessor(S("any")));

    HbBadgeManager& badges = *app->GetBadgeManager();
    // The two indexes out of range come first on purpose: they must be turned away without
    // initializing the manager. Index 0 then triggers the initialization, even though it yields no
    // picture.
    EXPECT_FALSE(badges.GetPixmap(8));
    EXPECT_FALSE(badges.GetPixmap(-1));
    EXPECT_FALSE(badges.IsInitialized());
    EXPECT_FALSE(badges.GetPixmap(0));
    EXPECT_TRUE(badges.IsInitialized());
    XpSharedPtr<HbContents> item(new HbContents(S("a"), XpSharedPtr<HbContents>(), S("/a.jpg")));
    item->SetVersionCount(1);
    // None of the four states, the two failed ones included, gives a badge picture here.
    for (long state : {ThumbnailNotLoaded, ThumbnailLoaded, ThumbnailUnreadable, ThumbnailFileMissing})
    {
        item->SetThumbnailState(state, -1);
        EXPECT_FALSE(badges.GetPixmapIfBroken(item)) << state;
    }
    // Destroyed by hand so that the accessor created above outlives the application; TearDown then
    // finds app null and does nothing more.
    app->Core()->DetachObserver(&observer);
    app.reset();
    // Without an application nobody could answer: No at once.
    long answer = 0;
    EXPECT_EQ(0, second->showConfirmMessageReadOnly(answer, "Messages/ReadOnly", S("a.jpg"), true));
    EXPECT_EQ(8, answer);
    delete second;
}

} // namespace
