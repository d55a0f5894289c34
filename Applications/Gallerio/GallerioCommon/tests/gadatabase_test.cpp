// The browser's contents database: inserting files and folders under the image limit, restoring items
// of a workspace, look-ups, removing and clearing with their notices, and the rating, label and rotate
// commands.

#include "GaTestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "HbPixmapKeeper.h"
#include "XpImageIo.h"
#include "XpImageIoKXF_RAW.h"
#include "XpPixmap.h"
#include "ZrwFixture.h"

namespace
{

using namespace gatest;

class DatabaseTest : public StoreTest<GaDatabaseAccessor>
{
protected:
    // A set, so the order of the table does not matter to the tests; how often a file was counted
    // is checked through the counters instead.
    std::set<std::string> Paths()
    {
        std::set<std::string> paths;
        // The shared pointer keeps the returned list alive while the loop runs over it.
        const XpSharedPtr<HbContentsVector> items = Database().ContentsGetAll();
        for (const XpSharedPtr<HbContents>& item : *items)
            paths.insert(Text(item->GetFilePath(0)));
        return paths;
    }
};

TEST_F(DatabaseTest, TheImageLimitFollowsMemoryAndRefusesForGoodWithOneMessage)
{
    struct Case
    {
        // In bytes: 512 MiB allows 1000 images and twice the memory allows 2000.
        std::uint64_t memory;
        long limit;
    };
    for (const Case c : {Case{512ull << 20, 1000}, Case{1024ull << 20, 2000}})
    {
        SCOPED_TRACE(c.limit);
        // A fresh database per case: the limit never comes back once reached.
        TearDown();
        // Has to follow each TearDown in a test body, because GoogleTest calls TearDown once more
        // when the test ends.
        SetUp();
        GaDatabaseAccessor& db = Database();
        db.SetPhysicalMemoryForTesting(c.memory);
        const std::string a = folder.Path("a.jpg"), b = folder.Path("b.jpg");
        WriteJpeg(a);
        WriteJpeg(b);
        // The same file inserted again is counted again.
        for (long i = 0; i < c.limit; ++i)
            ASSERT_TRUE(db.InsertContent(S(a))) << i;
        EXPECT_EQ(c.limit, db.GetAccumulatedCount());
        // Each insert of this JPEG adds one, so the loop has used up the limit exactly and the
        // next file is the first to be refused.
        EXPECT_FALSE(db.InsertContent(S(b)));
        // After a refusal the count reads -1 and no longer gives a number of images.
        EXPECT_EQ(-1, db.GetAccumulatedCount());
        EXPECT_FALSE(db.InsertContent(S(b)));
        // Emptying the table does not lift the refusal, neither for a plain insert nor for one
        // that restores a stored item.
        db.ClearContents();
        EXPECT_FALSE(db.InsertContent(S(b)));
        EXPECT_FALSE(db.InsertContent(S(a), XpSharedPtr<HbContents>(new HbContents(S(a), {}, S(a)))));
        // Four refusals, one message.
        EXPECT_EQ(std::vector<long>{0x2001}, MessagesAfter(1));
    }
}

TEST_F(DatabaseTest, EachFileAddsItsVersionCount)
{
    GaDatabaseAccessor& db = Database();
    WriteJpeg(folder.Path("one.jpg"));
    WriteRaw(folder.Path("three.ZRW"), 3);
    EXPECT_EQ(1, GetVersionCount(S(folder.Path("one.jpg"))));
    // An unsupported type has no versions; this file is not even created here.
    EXPECT_EQ(0, GetVersionCount(S(folder.Path("notes.txt"))));
    ASSERT_TRUE(db.InsertContent(S(folder.Path("three.ZRW"))));
    EXPECT_EQ(3, db.GetAccumulatedCount());
    ASSERT_TRUE(db.InsertContent(S(folder.Path("one.jpg"))));
    EXPECT_EQ(4, db.GetAccumulatedCount());
    // Two counters with different units: this one counts inserted files, the accumulated count
    // adds up their versions, 3 + 1 = 4.
    EXPECT_EQ(2, db.GetInsertContentsCount());
    // Returns the value after the decrement, so 2 goes to 1, then to 0.
    EXPECT_EQ(1, db.decrementInsertContentsCount());
    EXPECT_EQ(0, db.decrementInsertContentsCount());
    EXPECT_EQ(0, db.decrementInsertContentsCount()); // held at 0
}

TEST_F(DatabaseTest, RefusesWhatIsNoSupportedRegularFile)
{
    GaDatabaseAccessor& db = Database();
    ASSERT_TRUE(xptest::WriteFile(folder.Path("notes.txt"), "text"));
    ASSERT_TRUE(xptest::WriteFile(folder.Path("broken.jpg"), "not a picture"));
    // Opening a FIFO for reading normally blocks until a writer appears, so the file type has to
    // be checked before anything opens it.
    ASSERT_EQ(0, ::mkfifo(folder.Path("fifo.jpg").c_str(), 0600));
    // The supported extension is not enough: a folder named like a picture is refused too.
    ASSERT_EQ(0, ::mkdir(folder.Path("folder.jpg").c_str(), 0700));
    for (const char* name : {"notes.txt", "fifo.jpg", "folder.jpg", "missing.jpg"})
        EXPECT_FALSE(db.InsertContent(S(folder.Path(name)))) << name;
    EXPECT_TRUE(Paths().empty());
    // A refused file does not use up any of the image limit.
    EXPECT_EQ(0, db.GetAccumulatedCount());
}

TEST_F(DatabaseTest, FoldersSkipDotFilesAndWarnOnceForFilesTheyCannotAdd)
{
    struct Case
    {
        // Relative to the imported folder; a name with a slash creates the folders on its way.
        std::vector<std::string> files;
        bool recursive;
        // True when at least one file was added, even if others could not be.
        bool result;
        std::set<std::string> inserted;
        std::vector<long> messages;
    };
    // A dot file is passed over without a warning, but a recursive walk does enter a dot folder
    // and takes the pictures in it. Two text files in one import give a single 0x2004. Without
    // recursion a picture in a subfolder is left out, also without a warning, and an empty folder
    // returns false with no message.
    const Case cases[] = {
        {{".dot.jpg", "a.jpg", "b.jpg"}, false, true, {"a.jpg", "b.jpg"}, {}},
        {{"notes.txt", "a.jpg", "more.txt"}, false, true, {"a.jpg"}, {0x2004}},
        {{"notes.txt"}, false, false, {}, {0x2004}},
        {{"a.jpg", "sub/b.jpg", ".hidden/c.jpg", "sub/deeper/d.jpg"}, true, true,
         {"a.jpg", "sub/b.jpg", ".hidden/c.jpg", "sub/deeper/d.jpg"}, {}},
        {{"a.jpg", "sub/b.jpg"}, false, true, {"a.jpg"}, {}},
        {{}, true, false, {}, {}},
    };
    int round = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(round);
        TearDown();
        SetUp();
        // A new folder name for each round, so files from an earlier case cannot turn up in a
        // later one.
        const std::string root = folder.Path("import" + std::to_string(round++));
        std::filesystem::create_directories(root);
        for (const std::string& file : c.files)
        {
            std::filesystem::create_directories(std::filesystem::path(root + "/" + file).parent_path());
            if (file.ends_with(".jpg"))
                WriteJpeg(root + "/" + file);
            else
                ASSERT_TRUE(xptest::WriteFile(root + "/" + file, "text"));
        }
        // Passed by reference and set by the import, so it has to be reset for each case.
        bool warned = false;
        EXPECT_EQ(c.result, Database().InsertContentInDirectory(S(root), c.recursive, warned));
        EXPECT_EQ(!c.messages.empty(), warned);
        std::set<std::string> expected;
        for (const std::string& name : c.inserted)
            expected.insert(root + "/" + name);
        EXPECT_EQ(expected, Paths());
        EXPECT_EQ(c.messages, MessagesAfter(c.messages.size()));
    }
    bool warned = false;
    // A folder that does not exist returns false, like one with nothing to add.
    EXPECT_FALSE(Database().InsertContentInDirectory(S(folder.Path("absent")), true, warned));
}

TEST_F(DatabaseTest, LinkLoopsAndDeepChainsEndWithEachFileOnce)
{
    const std::string root = folder.Path("loop");
    std::filesystem::create_directories(root + "/sub");
    WriteJpeg(root + "/a.jpg");
    WriteJpeg(root + "/sub/b.jpg");
    // All three links lead back to the imported folder: one by its absolute path, one through the
    // parent, one to the folder itself.
    ASSERT_EQ(0, ::symlink(root.c_str(), (root + "/sub/up").c_str()));
    ASSERT_EQ(0, ::symlink("..", (root + "/sub/parent").c_str()));
    ASSERT_EQ(0, ::symlink(".", (root + "/self").c_str()));
    bool warned = false;
    EXPECT_TRUE(Database().InsertContentInDirectory(S(root), true, warned));
    EXPECT_FALSE(warned);
    // The files appear under their direct paths and not under a route through one of the links.
    EXPECT_EQ((std::set<std::string>{root + "/a.jpg", root + "/sub/b.jpg"}), Paths());
    EXPECT_EQ(2, Database().GetAccumulatedCount());

    // A chain of 10 000 nested folders, made and removed through descriptors: the walk goes as deep as
    // paths reach and comes back, whatever the depth.
    // In memory where the system offers it: a disk takes seconds to make and remove such a chain.
    const xptest::TempFolder chain("gadeep", ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "");
    const std::string deep = chain.Path("deep");
    ASSERT_EQ(0, ::mkdir(deep.c_str(), 0700));
    WriteJpeg(deep + "/top.jpg");
    // The full path would have 20000 characters for the nested folders alone, past the usual Linux
    // path limit of 4096, so each level is made relative to an open descriptor.
    int fd = ::open(deep.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int level = 0; level < 10000; ++level)
    {
        ASSERT_EQ(0, ::mkdirat(fd, "d", 0700));
        // The child folder is opened before its parent's descriptor is closed, as the name is
        // resolved relative to it.
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
        // Level 99 is the hundredth nested folder. Its path adds just 200 characters, so it can
        // still be written by name, and it exists because mkdirat has just made it.
        if (level == 99)
        {
            std::string path = deep;
            for (int i = 0; i <= level; ++i)
                path += "/d";
            WriteJpeg(path + "/mid.jpg");
        }
    }
    // Starts with an empty database, so the two files of the loop test do not count below.
    TearDown();
    SetUp();
    warned = false;
    EXPECT_TRUE(Database().InsertContentInDirectory(S(deep), true, warned));
    // The picture at the top and the one a hundred folders down.
    EXPECT_EQ(2u, Paths().size());
    // Back up the chain, removing it.
    for (int level = 0; level < 10000; ++level)
    {
        ::unlinkat(fd, "mid.jpg", 0);
        // The descriptor starts at the deepest folder and climbs one level a turn. A folder can be
        // removed only when empty, which this order ensures; the unlink before it fails harmlessly
        // at each level without the picture.
        const int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(up, 0);
        ASSERT_EQ(0, ::unlinkat(up, "d", AT_REMOVEDIR));
        fd = up;
    }
    ::close(fd);
}

TEST_F(DatabaseTest, ConcurrentInsertsLoseNoCount)
{
    GaDatabaseAccessor& db = Database();
    WriteJpeg(folder.Path("a.jpg"));
    std::vector<std::thread> threads;
    // The threads use the database and the fixture by reference, so they must be joined before the
    // test returns.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i)
                db.InsertContent(S(folder.Path("a.jpg")));
        });
    for (std::thread& thread : threads)
        thread.join();
    // Four threads with 100 inserts each. Both counters rise for every insert of the same path,
    // while the table keeps a single entry for it.
    EXPECT_EQ(400, db.GetAccumulatedCount());
    EXPECT_EQ(400, db.GetInsertContentsCount());
    EXPECT_EQ(1u, Paths().size());
}

TEST_F(DatabaseTest, RestoredItemsKeepTheirIdAndStoredValuesWithTheFilesCamera)
{
    GaDatabaseAccessor& db = Database();
    const std::string path = folder.Path("shot.jpg");
    WriteExifJpeg(path, "TV-11", -1);
    XpSharedPtr<HbContents> stored(new HbContents(S(path), {}, S(path)));
    // A fresh database would hardly reach this number with two files, so finding it below shows
    // that the stored id was kept.
    stored->SetContentID(70000);
    stored->SetRanking(3);
    stored->SetLabel(hbLabelBlue);
    stored->SetModel(S("stored model"));
    stored->SetISO(400);
    ASSERT_TRUE(db.InsertContent(S(path), stored));
    const XpSharedPtr<HbContents> item = db.FindContentsByID(70000);
    ASSERT_TRUE(item);
    EXPECT_EQ(path, Text(item->GetFilePath(0)));
    EXPECT_EQ(3, item->GetRanking());
    EXPECT_EQ(hbLabelBlue, item->GetLabel());
    // The model comes from the file and replaces the stored one, while ranking and label keep
    // their stored values.
    EXPECT_EQ("TV-11", Text(item->GetModel()));
    EXPECT_FALSE(db.FindContentsByID(1));
    // Once in the table it is not restored twice; new ids come after the stored one.
    EXPECT_FALSE(db.InsertContent(S(path), stored));
    EXPECT_FALSE(db.InsertContent(S(path), XpSharedPtr<HbContents>()));
    WriteJpeg(folder.Path("next.jpg"));
    ASSERT_TRUE(db.InsertContent(S(folder.Path("next.jpg"))));
    // Numbering continues above the highest restored id, so a new item cannot share an id with a
    // restored one.
    EXPECT_GT(db.ContentsGet(GaDatabaseAccessor::constructCTPFromPath(S(folder.Path("next.jpg"))))->GetContentID(),
              70000);
}

TEST_F(DatabaseTest, LookUpsRemoveAndClearPostTheirNotices)
{
    GaDatabaseAccessor& db = Database();
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
    {
        WriteJpeg(folder.Path(name));
        ASSERT_TRUE(db.InsertContent(S(folder.Path(name))));
    }
    const HbCTP a = GaDatabaseAccessor::constructCTPFromPath(S(folder.Path("a.jpg")));
    EXPECT_TRUE(db.IsFilePathCTP(a));
    EXPECT_EQ(folder.Path("a.jpg"), Text(db.FilePathFromCTP(a)));
    // A CTP with two elements does not stand for a file path, and asking for its path gives an
    // empty text.
    const HbCTP two(std::vector<XpStringT<char>>{S("x"), S("y")});
    EXPECT_FALSE(db.IsFilePathCTP(two));
    EXPECT_TRUE(db.FilePathFromCTP(two).IsEmpty());
    EXPECT_TRUE(db.ContentsContains(a));
    EXPECT_EQ(3, db.CreateViewOnAllContents()->GetVisibleCTPCount());

    EXPECT_EQ(0, db.RemoveContents(a));
    // Removing the same item again is reported with a code and posts no delete notice.
    EXPECT_EQ(0xC306, db.RemoveContents(a));
    EXPECT_FALSE(db.ContentsContains(a));
    db.ClearContents();
    db.ClearContents(); // nothing left: no notice
    EXPECT_TRUE(Paths().empty());
    using Seen = NoticeRecorder::Seen;
    // Notices arrive after the call has returned, so the test waits for the two it expects.
    ASSERT_TRUE(WaitFor([&] { return notices.Of(CNTypeDelete).size() >= 2; }));
    // Leaves time for a wrong third notice from the second clear to arrive; without the pause the
    // comparison could pass too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The last two numbers are the detail and the item count: the single removal gives 0 and 1,
    // the clear gives 1 and the two items that were left.
    EXPECT_EQ((std::vector<Seen>{{CNTypeDelete, CNStateDone, 0, 1}, {CNTypeDelete, CNStateDone, 1, 2}}),
              notices.Of(CNTypeDelete));
}

// With the raw reader in the image lookup, as the programs start, a raw file's rating reaches the file in
// place and the file still reads.
TEST_F(DatabaseTest, RatingsReachARawFile)
{
    XpImageIoKXF_RAW::Register();
    GaDatabaseAccessor& db = Database();
    const std::string path = folder.Path("rated.ZRW");
    {
        rawfixture::ZrwFile desc = rawfixture::Model257Zrw(64, 48);
        // The file starts at 0, so the 4 read back below can come only from the command.
        desc.rating = 0;
        const rawfixture::Bytes bytes = rawfixture::MakeZrwFile(desc);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Taken before the change, to show that the rating is written over existing bytes and the file
    // does not grow.
    const auto size = std::filesystem::file_size(path);
    ASSERT_TRUE(db.InsertContent(S(path)));
    const XpSharedPtr<HbContents> item = db.ContentsGet(GaDatabaseAccessor::constructCTPFromPath(S(path)));
    ASSERT_TRUE(item);
    const XpSharedPtr<XpImageIo> io = XpImageIoUtil::GetImageIoByType(item->GetFileType(0));
    ASSERT_TRUE(io);
    EXPECT_EQ(0, db.CommandChangeRanking(item, 3));
    unsigned long rating = 99;
    EXPECT_EQ(0, io->GetRating(S(path), &rating));
    // The file holds the ranking plus one: 3 is written as 4.
    EXPECT_EQ(4u, rating);
    EXPECT_EQ(size, std::filesystem::file_size(path));
    EXPECT_TRUE(io->GetTiffTagManagerByPathname(S(path)));
}

TEST_F(DatabaseTest, RatingsReachTheFileLabelsStayInMemory)
{
    GaDatabaseAccessor& db = Database();
    const std::string path = folder.Path("rated.jpg");
    WriteExifJpeg(path, "TV-10", 1);
    ASSERT_TRUE(db.InsertContent(S(path)));
    const XpSharedPtr<HbContents> item = db.ContentsGet(GaDatabaseAccessor::constructCTPFromPath(S(path)));
    ASSERT_TRUE(item);
    const XpSharedPtr<XpImageIo> io = XpImageIoUtil::GetImageIoByType(item->GetFileType(0));
    ASSERT_TRUE(io);
    struct Case
    {
        HbRanking ranking;
        unsigned long file;
    };
    // Rankings 0 and 4 are written as 1 and 5. Those outside the range, -3 and 7, are written as
    // 0, though the item in memory keeps the number it was given.
    for (const Case c : {Case{4, 5}, Case{0, 1}, Case{-3, 0}, Case{7, 0}})
    {
        EXPECT_EQ(0, db.CommandChangeRanking(item, c.ranking));
        EXPECT_EQ(c.ranking, item->GetRanking());
        unsigned long rating = 99;
        EXPECT_EQ(0, io->GetRating(S(path), &rating));
        EXPECT_EQ(c.file, rating) << c.ranking;
    }
    // The last case left 0 in the file; the check below needs the 5 that ranking 4 gives.
    EXPECT_EQ(0, db.CommandChangeRanking(item, 4));
    // Another program reads the same value from the maker note.
    if (::access("/usr/bin/exiftool", X_OK) == 0)
    {
        const std::string command = "/usr/bin/exiftool -s3 -U -MakerUnknown:Unknown_0x2002 '" + path + "'";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(nullptr, pipe);
        char line[64] = {};
        const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
        ::pclose(pipe);
        EXPECT_TRUE(read);
        // fgets keeps the line end, so it belongs to the expected text.
        EXPECT_STREQ("5\n", line);
    }

    // Labels are bits that combine: red and green are set together, then toggling green leaves red
    // alone.
    EXPECT_EQ(0, db.CommandChangeLabel(item, hbLabelRed | hbLabelGreen));
    EXPECT_EQ(0, db.CommandToggleLabel(item, hbLabelGreen));
    EXPECT_EQ(hbLabelRed, item->GetLabel());
    EXPECT_EQ(hbResultNotSupported, db.CommandReadVersionThumbnails(item, true));
    // Seven updates: four rankings from the cases, the repeated ranking of 4, the label change and
    // the toggle. The thumbnail request that is not supported adds none to the number needed.
    ASSERT_TRUE(WaitFor([&] {
        const auto updates = notices.Of(CNTypeUpdate);
        return std::count_if(updates.begin(), updates.end(), [](const auto& s) { return s.detail == 0 && s.items == 0; }) >=
               7;
    }));
}

TEST_F(DatabaseTest, RotatingDropsOnlyTheItemsOwnImagesWhateverItsId)
{
    GaDatabaseAccessor& db = Database();
    const std::string path = folder.Path("turn.jpg");
    WriteExifJpeg(path, "TV-10", -1);
    ASSERT_TRUE(db.InsertContent(S(path)));
    const XpSharedPtr<HbContents> item = db.ContentsGet(GaDatabaseAccessor::constructCTPFromPath(S(path)));
    ASSERT_TRUE(item);
    // With a key of version × 2^24 + id, the turned item's version 0 at id 2^24 would be version 1 of
    // item 0.
    item->SetContentID(1L << 24);
    const XpSharedPtr<HbPixmapKeeper> keeper = item->GetPixmapKeeper();
    ASSERT_TRUE(keeper);
    const XpSharedPtr<XpPixmapBase> own(new XpPixmapCache), other(new XpPixmapCache);
    // The arguments are the version and the item id, so the two entries differ in both.
    keeper->RegistThumbnail(0, 1L << 24, own);
    keeper->RegistThumbnail(1, 0, other);
    ASSERT_EQ(2u, keeper->GetThumbnailCount());

    EXPECT_EQ(0, db.CommandRotateImage(item, xpRotateRight));
    EXPECT_EQ(1u, keeper->GetThumbnailCount());
    // Removing version 1 of item 0 by its own key brings the count to 0, which proves that the
    // entry left by the rotation was the other item's.
    keeper->UnRegistThumbnail(1, 0);
    EXPECT_EQ(0u, keeper->GetThumbnailCount());
    // The rotation's update is recognised by its detail, 1025; the rating and label updates carry
    // 0.
    ASSERT_TRUE(WaitFor([&] {
        const auto updates = notices.Of(CNTypeUpdate);
        return std::any_of(updates.begin(), updates.end(), [](const auto& s) { return s.detail == 1025; });
    }));
    // A file that cannot be turned returns the error and posts nothing more.
    ::unlink(path.c_str());
    EXPECT_NE(0, db.CommandRotateImage(item, xpRotateRight));
}

} // namespace
