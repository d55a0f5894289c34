/*
 * Exercises trash sends and the removal, copying and moving of files, singly and in groups,
 * against real files in a temporary folder. The fixture points the environment at that folder. A
 * typical test then writes files under work, calls XpFileOperation or AskFinder, and reads back
 * what landed in the trash or in dest. A trashed item has two halves that must agree: the item
 * under files and a .trashinfo of the same stored name under info, which records where it came
 * from. Failure tests compare exact codes and check that the files involved are still intact.
 */
#include "AskFinder.h"
#include "XpFileErrors.h"
#include "XpFileOperation.h"
#include "XpIniDict.h"
#include "XpTestSupport.h"
#include "plat/Trash.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using Paths = std::vector<XpStringT<char>>;

using xptest::Names;
using xptest::ReadFile;
using xptest::WriteFile;

// Uses the same layout as the DeletionDate line. With fixed widths and the largest unit first,
// comparing two such strings as text also orders them in time. The result is 19 characters, so it
// fits the buffer with its terminator.
std::string LocalNow()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// Records each percentage in the order it arrives, so that a test can compare the whole sequence.
// The item count and current path that GroupRemoval reads come from the base class.
class Counting : public IXpFileOpProgressObserver
{
public:
    bool NotifyProgress(double percent) override
    {
        m_seen.push_back(percent);
        // GroupRemoval gets past its first file with this answer, so false lets the request go on.
        return false;
    }
    std::vector<double> m_seen;
};

// HOME and XDG_DATA_HOME point at a fresh folder, so the Trash used here is a
// private one.
class TrashAndGroups : public ::testing::Test
{
protected:
    // Makes no data folder. The trash below it has to come from the code under test or from the
    // test itself.
    void SetUp() override
    {
        fs::create_directories(m_root + "/home");
        fs::create_directories(m_root + "/work");
        fs::create_directories(m_root + "/dest");
    }

    std::string Work(const std::string& name) const { return m_root + "/work/" + name; }
    // Without a name this is the folder itself, with no trailing slash.
    std::string Dest(const std::string& name = "") const
    {
        return m_root + "/dest" + (name.empty() ? "" : "/" + name);
    }
    // The form without a name is compared as exact text with getTrashPath, so a trailing slash
    // here would break that test.
    std::string Files(const std::string& name = "") const
    {
        return m_root + "/data/Trash/files" + (name.empty() ? "" : "/" + name);
    }
    // Takes the name as stored in the trash, number included: "a(1).jpg" gives
    // "a(1).jpg.trashinfo".
    std::string Info(const std::string& name) const
    {
        return m_root + "/data/Trash/info/" + name + ".trashinfo";
    }

    // The order of these three members matters. Members are initialised as declared, so m_root can
    // read m_folder and m_env can read m_root. Destruction runs backwards, which ends m_env while
    // the folder object still exists.
    xptest::TempFolder m_folder{"xptrash"};
    const std::string m_root = m_folder.Root();
    xptest::ScopedEnv m_env{{"HOME", m_root + "/home"}, {"XDG_DATA_HOME", m_root + "/data"}};
};

TEST_F(TrashAndGroups, TrashPathFollowsDataHome)
{
    // HOME is set as well, so this also shows that XDG_DATA_HOME takes precedence.
    EXPECT_STREQ(getTrashPath().GetBuffer(), Files().c_str());
    ::unsetenv("XDG_DATA_HOME");
    // The second call must read the environment afresh. A path remembered from the first call
    // would still point into data.
    EXPECT_EQ(std::string(getTrashPath().GetBuffer()), m_root + "/home/.local/share/Trash/files");
    // Asking for the path makes nothing.
    EXPECT_FALSE(fs::exists(m_root + "/home/.local"));
}

TEST_F(TrashAndGroups, FileGoesToTrashWithItsInfo)
{
    // Bytes outside the plain set are percent-encoded in the recorded path.
    const std::string name = "my photo%\xC3\xA9.jpg";
    WriteFile(Work(name), "pixels");
    // Taken just before and just after the send, the two times bracket the recorded date without
    // needing a fixed clock.
    const std::string before = LocalNow();
    ASSERT_EQ(XpFileOperation::removeFileToRecycleBin(Work(name).c_str()), 0);
    const std::string after = LocalNow();

    EXPECT_FALSE(fs::exists(Work(name)));
    EXPECT_EQ(ReadFile(Files(name)), "pixels");

    const std::string info = ReadFile(Info(name));
    // "[Trash Info]", "Path=<percent-encoded path>", "DeletionDate=YYYY-MM-DDThh:mm:ss" in local time.
    const std::string pathKey = "[Trash Info]\nPath=";
    // The checks on layout are ASSERTs because each later offset is counted from the part before
    // it.
    ASSERT_EQ(info.compare(0, pathKey.size(), pathKey), 0) << info;
    const size_t pathEnd = info.find('\n', pathKey.size());
    ASSERT_NE(pathEnd, std::string::npos) << info;
    const std::string dateKey = "DeletionDate=";
    // pathEnd + 1 is at most info.size(), so compare stays in range even if the Path line is the
    // last one. It then sees an empty piece and the check fails.
    ASSERT_EQ(info.compare(pathEnd + 1, dateKey.size(), dateKey), 0) << info;
    // Keeps everything to the end of the text, final newline included, so the size check below
    // also rules out extra lines.
    const std::string date = info.substr(pathEnd + 1 + dateKey.size());
    // Each 'd' stands for one digit; every other character must match itself.
    const std::string shape = "dddd-dd-ddTdd:dd:dd\n";
    // Must come before the loop, which indexes both strings with the same i.
    ASSERT_EQ(date.size(), shape.size()) << info;
    for (size_t i = 0; i < shape.size(); ++i)
    {
        if (shape[i] == 'd')
            ASSERT_TRUE(std::isdigit(static_cast<unsigned char>(date[i]))) << info;
        else
            ASSERT_EQ(date[i], shape[i]) << info;
    }
    // Drops the newline: 20 characters become the 19 that LocalNow produces.
    const std::string stamp = date.substr(0, shape.size() - 1);
    // The space becomes %20 and the two bytes of the accented letter become %C3%A9. The percent
    // sign itself becomes %25, without which decoding would be ambiguous. Slashes stay as they
    // are.
    EXPECT_EQ(info.substr(pathKey.size(), pathEnd - pathKey.size()),
              m_root + "/work/my%20photo%25%C3%A9.jpg");
    // Equality is allowed on both sides because the stamps hold whole seconds, and a send usually
    // starts and ends within one.
    EXPECT_LE(before, stamp);
    EXPECT_GE(after, stamp);

    // The trash folders are the user's alone.
    for (const std::string& folder : {m_root + "/data/Trash", Files(), m_root + "/data/Trash/info"})
    {
        struct stat st;
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        // The mask drops the file type bits and leaves the permissions.
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
}

// The number goes before the last extension only, so "archive.tar.gz" becomes "archive.tar(1).gz".
// A name without a dot gets it at the end. Counting starts at 1 on the first clash.
TEST_F(TrashAndGroups, ClashesGetFreshNames)
{
    struct Case
    {
        std::string name;
        std::vector<std::string> expected; // names under files/ after each of three sends
    };
    const Case cases[] = {
        {"photo.jpg", {"photo.jpg", "photo(1).jpg", "photo(2).jpg"}},
        {"notes", {"notes", "notes(1)", "notes(2)"}},
        {"archive.tar.gz", {"archive.tar.gz", "archive.tar(1).gz", "archive.tar(2).gz"}},
    };
    for (const Case& c : cases)
    {
        for (size_t i = 0; i < c.expected.size(); ++i)
        {
            // Different on each round, so finding it under the expected name proves that this
            // send, not an earlier one, put it there.
            const std::string content = c.name + " #" + std::to_string(i);
            WriteFile(Work(c.name), content);
            ASSERT_EQ(XpFileOperation::removeFileToRecycleBin(Work(c.name).c_str()), 0) << content;
            EXPECT_FALSE(fs::exists(Work(c.name)));
            EXPECT_EQ(ReadFile(Files(c.expected[i])), content);
            // The info of "photo(1).jpg" still records ".../photo.jpg", since the number belongs
            // to the trash and not to the original. m_root is put in unencoded, so the check
            // relies on a temporary path with no bytes that need encoding.
            EXPECT_NE(ReadFile(Info(c.expected[i])).find("Path=" + m_root + "/work/" + c.name + "\n"),
                      std::string::npos);
        }
    }
}

// Threads sending items of one name at once each get a name of their own.
TEST_F(TrashAndGroups, ConcurrentSendsNeverShareAName)
{
    // Each source sits in a folder of its own and holds that folder's number, so the items share a
    // name but can be told apart by content.
    constexpr int count = 8;
    for (int i = 0; i < count; ++i)
    {
        fs::create_directories(Work(std::to_string(i)));
        WriteFile(Work(std::to_string(i) + "/same.jpg"), std::to_string(i));
    }
    // Starting at -1 makes a slot that was not written fail the check for 0. Each thread writes
    // just its own element, so no lock is needed.
    std::vector<long> results(count, -1);
    xptest::RunThreads(count,
                       [&](int i) {
                           results[i] = XpFileOperation::removeFileToRecycleBin(
                               Work(std::to_string(i) + "/same.jpg").c_str());
                       });

    std::set<std::string> contents;
    for (int i = 0; i < count; ++i)
    {
        EXPECT_EQ(results[i], 0);
        // The names must run from same.jpg through same(7).jpg without a gap. Which thread gets
        // which name is left open, so i here is not the index of the source.
        const std::string name = i == 0 ? "same.jpg" : "same(" + std::to_string(i) + ").jpg";
        contents.insert(ReadFile(Files(name)));
        // Each item's info names the folder it came from.
        const std::string info = ReadFile(Info(name));
        // The content links the two halves: an item holding "3" must have an info that records
        // /work/3/same.jpg. A swapped pair would fail here.
        EXPECT_NE(info.find("Path=" + m_root + "/work/" + ReadFile(Files(name)) + "/same.jpg\n"),
                  std::string::npos)
            << info;
    }
    // An item lost or stored twice would make the set smaller than the count.
    EXPECT_EQ(contents.size(), static_cast<size_t>(count));
}

TEST_F(TrashAndGroups, ClashWithNameKnownOnlyToInfo)
{
    // A .trashinfo without its item still holds the name.
    ASSERT_TRUE(plat::PrepareTrash());
    // Just the info half of a.jpg exists; there is no a.jpg under files. Looking for a free name
    // under files alone would miss the clash.
    WriteFile(Info("a.jpg"), "[Trash "
                             "Info]\nPath=/elsewhere/a.jpg\nDeletionDate=2008-01-01T00:00:00\n");
    WriteFile(Work("a.jpg"), "new");
    ASSERT_EQ(XpFileOperation::removeFileToRecycleBin(Work("a.jpg").c_str()), 0);
    EXPECT_EQ(ReadFile(Files("a(1).jpg")), "new");
    // The older record must survive, not be overwritten by the new item's.
    EXPECT_NE(ReadFile(Info("a.jpg")).find("/elsewhere/a.jpg"), std::string::npos);
}

TEST_F(TrashAndGroups, FolderGoesToTrashWhole)
{
    fs::create_directories(Work("album/sub"));
    WriteFile(Work("album/sub/x.jpg"), "x");
    // The trailing slash leaves nothing after the last separator, yet the item must still be
    // stored as "album".
    ASSERT_EQ(XpFileOperation::removeFileToRecycleBin((Work("album") + "/").c_str()), 0);
    EXPECT_FALSE(fs::exists(Work("album")));
    EXPECT_EQ(ReadFile(Files("album/sub/x.jpg")), "x");
    EXPECT_TRUE(fs::exists(Info("album")));
}

TEST_F(TrashAndGroups, TrashFailuresKeepTheOriginal)
{
    // A missing file and an empty path give the same code.
    EXPECT_EQ(XpFileOperation::removeFileToRecycleBin(Work("missing.jpg").c_str()), 0x810F);
    EXPECT_EQ(XpFileOperation::removeFileToRecycleBin(""), 0x810F);

    // A name whose .trashinfo cannot be written cannot be claimed: the file stays
    // where it was.
    fs::create_directories(Files());
    // With a plain file in place of the folder, creating anything below it fails even for root,
    // which removing permission bits would not ensure.
    WriteFile(m_root + "/data/Trash/info", "not a folder");
    WriteFile(Work("keep.jpg"), "keep");
    EXPECT_EQ(XpFileOperation::removeFileToRecycleBin(Work("keep.jpg").c_str()), 0x810F);
    EXPECT_EQ(ReadFile(Work("keep.jpg")), "keep");

    // Nothing half-done is left in the trash.
    EXPECT_TRUE(Names(Files()).empty());
    EXPECT_EQ(ReadFile(m_root + "/data/Trash/info"), "not a folder");
}

// The original path as a .trashinfo records it, decoded.
std::string OriginalPath(const std::string& info)
{
    // The leading newline ties the match to the start of a line.
    const std::string key = "\nPath=";
    const size_t start = info.find(key);
    if (start == std::string::npos)
        return std::string();
    // The search for the end starts at start + 1 to step over the newline that belongs to the key.
    // For "[Trash Info]\nPath=/a\n" start is 12 and the end is 20, so the length is 20 - 12 - 6 =
    // 2. With no final newline the length becomes huge and substr stops at the end of the text.
    const std::string encoded =
        info.substr(start + key.size(), info.find('\n', start + 1) - start - key.size());
    std::string decoded;
    for (size_t i = 0; i < encoded.size(); ++i)
    {
        // A percent sign without two characters after it is copied as it stands.
        if (encoded[i] == '%' && i + 2 < encoded.size())
        {
            // "%C3" gives 195, stored as the single byte C3. Decoded bytes go to a separate
            // string, so a percent sign made from %25 is not decoded again.
            decoded.push_back(static_cast<char>(std::stoi(encoded.substr(i + 1, 2), nullptr, 16)));
            // Skips the two digits; the loop's own step passes the percent sign.
            i += 2;
        }
        else
        {
            decoded.push_back(encoded[i]);
        }
    }
    return decoded;
}

// Names up to the file system's limit of 255 bytes save, go to the Trash and come back. In the
// Trash a name too long for its "<name>.trashinfo" is shortened, keeping its extension and whole
// characters; the .trashinfo keeps the full original path.
TEST_F(TrashAndGroups, LongNamesSaveGoToTheTrashAndComeBack)
{
    // Repeats a text of several bytes, which the count-and-character constructor of std::string
    // cannot do.
    auto repeat = [](const std::string& text, int count)
    {
        std::string all;
        for (int i = 0; i < count; ++i)
        {
            all += text;
        }
        return all;
    };
    const std::string e = "\xC3\xA9"; // two bytes
    struct Case
    {
        std::string name;
        std::string stored;    // the name under files/ on the first send
        std::string extension; // what every stored name ends with
    };
    // ".trashinfo" takes 10 of the 255 bytes, so a stored name may have 245. Then 241 + 4 just
    // fits, 242 + 4 loses one letter, and 255 letters without an extension drop to 245. In the
    // two-byte row, 1 + 2 * 120 + 4 is again exactly 245.
    const Case cases[] = {
        {std::string(236, 'n') + ".jpg", std::string(236, 'n') + ".jpg", ".jpg"},
        {std::string(241, 'n') + ".jpg", std::string(241, 'n') + ".jpg", ".jpg"},
        {std::string(242, 'n') + ".jpg", std::string(241, 'n') + ".jpg", ".jpg"},
        {std::string(251, 'n') + ".jpg", std::string(241, 'n') + ".jpg", ".jpg"},
        {std::string(255, 'n'), std::string(245, 'n'), ""},
        {"a" + repeat(e, 125) + ".jpg", "a" + repeat(e, 120) + ".jpg", ".jpg"},
        // An extension that leaves no room for the name is cut with it.
        {"x." + std::string(253, 'e'), "x." + std::string(243, 'e'), ""},
    };
    ASSERT_TRUE(plat::PrepareTrash());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name.size());
        // Guards the table itself: a longer name could not be created at all.
        ASSERT_LE(c.name.size(), 255u);
        const std::string path = Work(c.name);
        XpIniDict dict;
        ASSERT_EQ(dict.AddElement(XpStringT<char>("name"), XpIniNodeString, 0), 0);
        ASSERT_EQ(dict["name"]->SetValue(c.name.c_str()), 0);
        ASSERT_EQ(dict.SaveToFile(path.c_str()), 0);
        // The second save finds the file made by the first, so both creating and replacing are
        // tried with a name of this length.
        ASSERT_EQ(dict.SaveToFile(path.c_str()), 0);
        // Kept because each send takes the file away, and the next one needs the same content
        // again.
        const std::string saved = ReadFile(path);

        // Sent twice: the second one's name makes room for its number.
        std::vector<std::string> stored;
        for (int send = 0; send < 2; ++send)
        {
            ASSERT_TRUE(WriteFile(path, saved));
            // Comparing the listings before and after finds the new name without predicting it,
            // which matters for the second send, where the table gives no exact name.
            const std::set<std::string> before = Names(Files());
            ASSERT_EQ(XpFileOperation::removeFileToRecycleBin(path.c_str()), 0);
            EXPECT_FALSE(fs::exists(path));
            std::set<std::string> after = Names(Files());
            for (const std::string& name : before)
            {
                after.erase(name);
            }
            ASSERT_EQ(after.size(), 1u);
            stored.push_back(*after.begin());
            // On the second send "(1)" takes 3 more bytes. The two-byte row then has 245 - 4 - 3 =
            // 238 for the stem, and "a" with 118 whole characters uses 237 of them.
            EXPECT_LE(stored.back().size(), 245u);
            // With an empty extension this takes an empty piece at the very end, which is valid
            // and matches.
            EXPECT_EQ(stored.back().substr(stored.back().size() - c.extension.size()), c.extension);
            EXPECT_EQ(OriginalPath(ReadFile(Info(stored.back()))), path);
        }
        // This can be exact because each case leaves the trash empty for the next, so the first
        // send meets no clash.
        EXPECT_EQ(stored[0], c.stored);

        // Restored to what the .trashinfo records, each loads as it was saved.
        for (const std::string& name : stored)
        {
            // Both items record the same path, so they are restored one at a time, each loaded and
            // removed before the next.
            ASSERT_EQ(::rename(Files(name).c_str(), OriginalPath(ReadFile(Info(name))).c_str()), 0);
            // Must go as well, since a .trashinfo on its own still holds its name. Several rows
            // expect the same stored name, 241 letters and ".jpg", and a leftover would push the
            // next one to a number.
            fs::remove(Info(name));
            XpIniDict loaded;
            ASSERT_EQ(loaded.LoadFromFile(path.c_str()), 0);
            XpStringT<char> value;
            ASSERT_EQ(loaded["name"]->GetValue(&value), 0);
            EXPECT_EQ(std::string(value.GetBuffer()), c.name);
            ASSERT_EQ(XpFileOperation::removeFile(path.c_str()), 0);
        }
    }
    EXPECT_TRUE(Names(m_root + "/work").empty());
}

TEST_F(TrashAndGroups, GroupRemoval)
{
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        WriteFile(Work(name), name);

    // The first flag chooses the trash over deleting in place. A null observer is accepted.
    EXPECT_EQ(XpFileOperation::RemoveFiles(Paths{Work("a.jpg").c_str(), Work("b.jpg").c_str()}, true, true,
                                           nullptr),
              0);
    EXPECT_EQ(Names(Files()), (std::set<std::string>{"a.jpg", "b.jpg"}));
    EXPECT_FALSE(fs::exists(Work("a.jpg")));

    // Deleting in place stops at the first file that cannot go; those after it
    // stay.
    WriteFile(Work("d.jpg"), "d");
    Counting observer;
    EXPECT_EQ(XpFileOperation::RemoveFiles(
                  Paths{Work("c.jpg").c_str(), Work("missing.jpg").c_str(), Work("d.jpg").c_str()}, false,
                  false, &observer),
              0x8105);
    // The failure does not undo the removals before it.
    EXPECT_FALSE(fs::exists(Work("c.jpg")));
    EXPECT_TRUE(fs::exists(Work("d.jpg")));
    // Counts all the paths handed in, including d.jpg, which is not reached.
    EXPECT_EQ(observer.m_count, 3);
    // Progress runs from 0 to 100 for each item, not across the group. The two items reached give
    // four values, the failing one included, and d.jpg adds none.
    EXPECT_EQ(observer.m_seen, (std::vector<double>{0, 100, 0, 100}));
    EXPECT_STREQ(observer.m_currentPath.GetBuffer(), Work("missing.jpg").c_str());

    EXPECT_EQ(XpFileOperation::removeFiles(Paths{Work("d.jpg").c_str()}, false), 0);
    EXPECT_FALSE(fs::exists(Work("d.jpg")));
    // A missing file here gives the trash's 0x810F, not the 0x8105 of deleting in place.
    EXPECT_EQ(XpFileOperation::removeFiles(Paths{Work("gone.jpg").c_str()}, true), 0x810F);
}

TEST_F(TrashAndGroups, GroupCopyReplacesItemsOfTheSameName)
{
    WriteFile(Work("a.jpg"), "new a");
    WriteFile(Work("b.jpg"), "new b");
    fs::create_directories(Work("album"));
    WriteFile(Work("album/new.jpg"), "n");
    WriteFile(Dest("a.jpg"), "old a");
    fs::create_directories(Dest("album"));
    // The old and new album hold different names, so a merge of the two would show up as both
    // files.
    WriteFile(Dest("album/old.jpg"), "o");
    WriteFile(Dest("keep.jpg"), "k");

    EXPECT_EQ(
        XpFileOperation::CopyFiles(Paths{Work("a.jpg").c_str(), Work("b.jpg").c_str(), Work("album").c_str()},
                                   Dest().c_str(), true, nullptr),
        0);
    EXPECT_EQ(ReadFile(Dest("a.jpg")), "new a");
    EXPECT_EQ(ReadFile(Dest("b.jpg")), "new b");
    // The folder is replaced as a whole, not merged.
    EXPECT_EQ(Names(Dest("album")), std::set<std::string>{"new.jpg"});
    EXPECT_EQ(ReadFile(Dest("keep.jpg")), "k");
    // Sources stay; nothing is left over beside the replaced items.
    EXPECT_EQ(ReadFile(Work("a.jpg")), "new a");
    EXPECT_TRUE(fs::exists(Work("album/new.jpg")));
    EXPECT_EQ(Names(Dest()), (std::set<std::string>{"a.jpg", "b.jpg", "album", "keep.jpg"}));
}

TEST_F(TrashAndGroups, GroupMoveReplacesItemsOfTheSameName)
{
    WriteFile(Work("a.jpg"), "new a");
    WriteFile(Work("album"), "a file where a folder was");
    WriteFile(Dest("a.jpg"), "old a");
    // The folder has content, so replacing it with the file needs a recursive removal; a plain
    // rename over it would fail.
    fs::create_directories(Dest("album/sub"));

    EXPECT_EQ(XpFileOperation::MoveFiles(Paths{Work("a.jpg").c_str(), Work("album").c_str()}, Dest().c_str(),
                                         true, nullptr),
              0);
    EXPECT_EQ(ReadFile(Dest("a.jpg")), "new a");
    EXPECT_EQ(ReadFile(Dest("album")), "a file where a folder was");
    EXPECT_TRUE(Names(m_root + "/work").empty());
    EXPECT_EQ(Names(Dest()), (std::set<std::string>{"a.jpg", "album"}));

    // Items already in the folder stay; they are never taken for leftovers and
    // deleted.
    EXPECT_EQ(XpFileOperation::moveFiles(Paths{Dest("a.jpg").c_str()}, Dest().c_str()), 0);
    // Source and target are the same item here. Clearing the target first would destroy the one
    // copy there is.
    EXPECT_EQ(ReadFile(Dest("a.jpg")), "new a");
    EXPECT_EQ(XpFileOperation::copyFiles(Paths{Dest("a.jpg").c_str()}, Dest().c_str()), 0);
    EXPECT_EQ(ReadFile(Dest("a.jpg")), "new a");
}

TEST_F(TrashAndGroups, GroupRequestFailures)
{
    WriteFile(Work("a.jpg"), "a");
    WriteFile(Dest("file.txt"), "not a folder");

    // A folder that is a file: refused before anything moves.
    EXPECT_EQ(XpFileOperation::copyFiles(Paths{Work("a.jpg").c_str()}, Dest("file.txt").c_str()), 0x8113);
    // Copy requests fail with 0x8113 and move requests with 0x8114, whether the target folder or
    // the source is at fault.
    EXPECT_EQ(XpFileOperation::moveFiles(Paths{Work("a.jpg").c_str()}, Dest("file.txt").c_str()), 0x8114);
    // The AskFinder calls report success or failure as a bool, without a code.
    EXPECT_FALSE(AskFinder::MoveItem({Work("a.jpg").c_str()}, Dest("file.txt").c_str(), true));
    EXPECT_EQ(ReadFile(Work("a.jpg")), "a");
    EXPECT_EQ(ReadFile(Dest("file.txt")), "not a folder");

    EXPECT_EQ(XpFileOperation::copyFiles(Paths{Work("missing.jpg").c_str()}, Dest().c_str()), 0x8113);
    EXPECT_EQ(XpFileOperation::moveFiles(Paths{Work("missing.jpg").c_str()}, Dest().c_str()), 0x8114);

    // Without `replacing` an item of the same name ends the request and stays as
    // it was.
    WriteFile(Dest("a.jpg"), "old");
    EXPECT_FALSE(AskFinder::DuplicateItem({Work("a.jpg").c_str()}, Dest().c_str(), false));
    EXPECT_EQ(ReadFile(Dest("a.jpg")), "old");
    EXPECT_TRUE(AskFinder::DuplicateItem({Work("a.jpg").c_str()}, Dest().c_str(), true));
    EXPECT_EQ(ReadFile(Dest("a.jpg")), "a");

    // A folder cannot be copied into itself; the item it would replace comes
    // back.
    fs::create_directories(Work("album/album"));
    // Copying album into itself aims at album/album, which already exists, so replacing has
    // something to lose.
    WriteFile(Work("album/album/x.jpg"), "inner");
    EXPECT_FALSE(AskFinder::DuplicateItem({Work("album").c_str()}, Work("album").c_str(), true));
    EXPECT_EQ(ReadFile(Work("album/album/x.jpg")), "inner");
    // One entry means that neither a partial copy nor an item set aside for the replacement is
    // left behind.
    EXPECT_EQ(Names(Work("album")), std::set<std::string>{"album"});
}

TEST_F(TrashAndGroups, SingleCopyAndMoveWithUserInterface)
{
    WriteFile(Work("a.jpg"), "a");
    // Copying into dest under the source's own name and renaming afterwards would overwrite this
    // file, so it must come through the next copy unchanged.
    WriteFile(Dest("a.jpg"), "unrelated file of the same name");
    WriteFile(Dest("b.jpg"), "old b");

    // Under another name only the target is replaced.
    EXPECT_EQ(XpFileOperation::copyFileWithUI(Work("a.jpg").c_str(), Dest("b.jpg").c_str()), 0);
    EXPECT_EQ(ReadFile(Dest("b.jpg")), "a");
    EXPECT_EQ(ReadFile(Dest("a.jpg")), "unrelated file of the same name");
    EXPECT_EQ(ReadFile(Work("a.jpg")), "a");

    // A copy beside the source keeps the source.
    EXPECT_EQ(XpFileOperation::copyFileWithUI(Work("a.jpg").c_str(), Work("a copy.jpg").c_str()), 0);
    EXPECT_EQ(ReadFile(Work("a.jpg")), "a");
    EXPECT_EQ(ReadFile(Work("a copy.jpg")), "a");

    // Under its own name it replaces the item there.
    EXPECT_EQ(XpFileOperation::moveFileWithUI(Work("a.jpg").c_str(), Dest("a.jpg").c_str()), 0);
    EXPECT_EQ(ReadFile(Dest("a.jpg")), "a");
    EXPECT_FALSE(fs::exists(Work("a.jpg")));

    // The target does not exist yet, so this is the move with nothing to replace.
    EXPECT_EQ(XpFileOperation::moveFileWithUI(Work("a copy.jpg").c_str(), Dest("c.jpg").c_str()), 0);
    EXPECT_EQ(ReadFile(Dest("c.jpg")), "a");
    EXPECT_FALSE(fs::exists(Work("a copy.jpg")));

    EXPECT_EQ(XpFileOperation::copyFileWithUI(Work("missing").c_str(), Dest("x").c_str()), 0x8113);
    EXPECT_EQ(XpFileOperation::moveFileWithUI(Work("missing").c_str(), Dest("x").c_str()), 0x8114);
    // The nowhere folder is not created on demand: the move fails and the source stays in dest.
    EXPECT_EQ(XpFileOperation::moveFileWithUI(Dest("c.jpg").c_str(), (m_root + "/nowhere/c.jpg").c_str()),
              0x8114);
    EXPECT_EQ(ReadFile(Dest("c.jpg")), "a");
}

// The file operations route their Trash and user-interface forms here.
TEST_F(TrashAndGroups, FileOperationFormsReachTheTrashAndTheGroupRequests)
{
    WriteFile(Work("a.jpg"), "a");
    WriteFile(Work("b.jpg"), "b");
    EXPECT_EQ(XpFileOperation::RemoveFile(Work("a.jpg").c_str(), true, false, nullptr), 0);
    // Differs from the call above in its second flag; both must end in the trash.
    EXPECT_EQ(XpFileOperation::RemoveFile(Work("b.jpg").c_str(), true, true, nullptr), 0);
    EXPECT_EQ(Names(Files()), (std::set<std::string>{"a.jpg", "b.jpg"}));

    WriteFile(Work("c.jpg"), "c");
    // The trash already holds an a.jpg from the single removal, so the group request has to number
    // this one as a(1).jpg.
    WriteFile(Work("a.jpg"), "a again");
    EXPECT_EQ(XpFileOperation::RemoveFiles(Paths{Work("c.jpg").c_str(), Work("a.jpg").c_str()}, true, false,
                                           nullptr),
              0);
    EXPECT_EQ(Names(Files()), (std::set<std::string>{"a.jpg", "a(1).jpg", "b.jpg", "c.jpg"}));

    WriteFile(Work("d.jpg"), "d");
    WriteFile(Dest("e.jpg"), "old e");
    // The copy must leave d.jpg in place, because the move below uses it as its source.
    EXPECT_EQ(XpFileOperation::CopyFile(Work("d.jpg").c_str(), Dest("e.jpg").c_str(), true, nullptr), 0);
    EXPECT_EQ(ReadFile(Dest("e.jpg")), "d");
    EXPECT_EQ(XpFileOperation::MoveFile(Work("d.jpg").c_str(), Dest("d.jpg").c_str(), true, nullptr), 0);
    EXPECT_FALSE(fs::exists(Work("d.jpg")));
    EXPECT_EQ(ReadFile(Dest("d.jpg")), "d");
}

} // namespace
