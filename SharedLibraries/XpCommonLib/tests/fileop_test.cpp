/*
 * Runs the static functions of XpFileOperation on real files in a temporary folder and checks both
 * the code they answer, 0 for success, and what is left on disk. Failure cases matter most here: a
 * refused, cancelled or killed operation must leave the user's files as they were, which many
 * tests prove by listing the whole folder, so that a forgotten temporary file shows up as well.
 * Progress and cancelling are tested through an observer that records its calls, and interrupted
 * writes through a child process with a file-size limit. Within a test the steps build on each
 * other, since later ones use files left by earlier ones.
 */
#include "XpFile.h"
#include "XpFileErrors.h"
#include "XpFileOperation.h"
#include "XpIniDict.h"
#include "XpMemoryFile.h"
#include "XpTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

XpStringT<char> X(const std::string& text)
{
    return XpStringT<char>(text.c_str());
}

using xptest::Names;
using xptest::ReadFile;
using xptest::WriteFile;

// Gives each test its own folder, so a listing of m_root holds nothing but what that test made.
class FileOpTest : public ::testing::Test
{
protected:
    std::string P(const std::string& name) const { return m_folder.Path(name); }

    xptest::TempFolder m_folder{"xpfileop"};
    // Declared after m_folder because its initialiser calls Root() on it.
    const std::string m_root = m_folder.Root();
};

// Keeps every percentage it is told and can ask for a stop. Answering true from NotifyProgress
// cancels the operation, which then answers 0x8115.
class RecordingObserver : public IXpFileOpProgressObserver
{
public:
    explicit RecordingObserver(int stopAt = -1) : m_stopAt(stopAt) {}
    bool NotifyProgress(double percent) override
    {
        m_seen.push_back(percent);
        // The count is taken after the push, so stopAt 1 stops at the very first call. The default
        // of -1 never equals a count, so such an observer never stops anything.
        return static_cast<int>(m_seen.size()) == m_stopAt;
    }
    std::vector<double> m_seen;

private:
    int m_stopAt;
};

// A source that fails after its first block.
class FailingSource : public XpMemoryFile
{
public:
    long Read(void* buffer, long long size, long long* done) override
    {
        // The counter goes up on every call: the first Read sees 0 and passes through to the
        // memory file, later ones see 1 or more and fail. The data must therefore need more than
        // one read for the failure to happen.
        if (m_reads++ > 0)
        {
            return 0x8110;
        }
        return XpMemoryFile::Read(buffer, size, done);
    }

private:
    int m_reads = 0;
};

// Runs `body` in a child process whose writes may not pass `limit` bytes, and answers its wait
// status (the child's exit code is what `body` answers). With `killAtLimit` the child is killed
// with SIGKILL as soon as a write crosses the limit: a session ended in the middle of a save.
int RunUnderFileSizeLimit(rlim_t limit, bool killAtLimit, const std::function<int()>& body)
{
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        // SIGKILL cannot be caught, so no destructor or cleanup code gets to run in the child.
        // Without this handler the signal stays ignored, as the library sets it, and the write
        // fails with an error instead.
        if (killAtLimit)
        {
            ::signal(
                SIGXFSZ, +[](int) { ::kill(::getpid(), SIGKILL); });
        }
        // The current limits are read first so that the hard limit is passed back unchanged; only
        // the soft one is lowered. The child leaves through _exit, which skips the exit handlers
        // and buffered output it inherited from the test program.
        struct rlimit size;
        ::getrlimit(RLIMIT_FSIZE, &size);
        size.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &size);
        ::_exit(body());
    }
    // If waitpid fails, this value is what the caller gets and prints.
    int status = -1;
    ::waitpid(pid, &status, 0);
    return status;
}

// Leaves out names that begin with a dot, which is how an interrupted copy may name its leftovers.
std::set<std::string> VisibleNames(const std::string& folder)
{
    std::set<std::string> names = Names(folder);
    std::erase_if(names, [](const std::string& name) { return name[0] == '.'; });
    return names;
}

// Builds a source that exists only in memory. The identifier plays the part of its path: when the
// target is a folder, the last part of it becomes the name of the copy.
XpSharedPtr<XpAbstractFile> MemorySource(const std::string& bytes, const std::string& identifier)
{
    auto* file = new XpMemoryFile;
    file->Write(bytes.data(), static_cast<long long>(bytes.size()), nullptr);
    // Puts the position back to the first byte, so that the copy starts reading there and not
    // behind the data just written.
    file->Seek(0, XpAbstractFile::seekBegin);
    file->SetIdentifier(X(identifier));
    return XpSharedPtr<XpAbstractFile>(file);
}

// ---------------------------------------------------------------------------------------------
// Tests and folders

TEST_F(FileOpTest, AvailabilityAndAttributes)
{
    WriteFile(P("f"), "x");
    fs::create_directory(P("d"));
    // One link to a file and one to a folder: the checks below judge a link by what it points to,
    // so ld counts as a folder and not as a file.
    ASSERT_EQ(::symlink(P("f").c_str(), P("lf").c_str()), 0);
    ASSERT_EQ(::symlink(P("d").c_str(), P("ld").c_str()), 0);

    EXPECT_TRUE(XpFileOperation::IsFileAvailable(X(P("f"))));
    EXPECT_TRUE(XpFileOperation::IsFileAvailable(X(P("lf"))));
    EXPECT_FALSE(XpFileOperation::IsFileAvailable(X(P("d"))));
    EXPECT_FALSE(XpFileOperation::IsFileAvailable(X(P("ld"))));
    EXPECT_FALSE(XpFileOperation::IsFileAvailable(X(P("none"))));
    EXPECT_TRUE(XpFileOperation::IsDirAvailable(X(P("ld"))));
    EXPECT_FALSE(XpFileOperation::IsDirAvailable(X(P("f"))));

    // Only the last part of the path decides. A hidden parent does not hide c, and a slash at the
    // end is passed over, so "/a/.b/" is judged by ".b".
    EXPECT_TRUE(XpFileOperation::IsHidden(X("/a/b/.DS_Store")));
    EXPECT_FALSE(XpFileOperation::IsHidden(X("/a/.b/c")));
    EXPECT_TRUE(XpFileOperation::IsHidden(X("/a/.b/")));
    EXPECT_FALSE(XpFileOperation::IsReadOnly(X(P("f"))));
    EXPECT_EQ(XpFileOperation::SetReadOnly(X(P("f")), true), 0x8001);
    EXPECT_EQ(XpFileOperation::SetHidden(X(P("f")), true), 0x8116);

    EXPECT_TRUE(XpFileOperation::IsEnableReadWrite(X(P("f"))));
    EXPECT_FALSE(XpFileOperation::IsEnableReadWrite(X(P("none"))));
    // Asking whether a missing file can be written must not create it.
    EXPECT_FALSE(fs::exists(P("none")));
    EXPECT_FALSE(XpFileOperation::IsEnableReadWrite(X(P("d"))));

    EXPECT_TRUE(XpFileOperation::IsDirWritable(X(m_root)));
    EXPECT_FALSE(XpFileOperation::IsDirWritable(X(P("none"))));
    EXPECT_EQ(Names(m_root), (std::set<std::string>{"f", "d", "lf", "ld"})) << "the probe is removed";

    // The same one-byte file listed twice counts twice. One missing file makes the whole sum 0,
    // not the 1 byte that could be found.
    EXPECT_EQ(XpFileOperation::getTotalSize({X(P("f")), X(P("f"))}), 2);
    EXPECT_EQ(XpFileOperation::getTotalSize({X(P("f")), X(P("none"))}), 0);
}

TEST_F(FileOpTest, MakeFolders)
{
    EXPECT_EQ(XpFileOperation::MakeDir(X(P("one"))), 0);
    // An existing folder and a missing parent have codes of their own, so a caller can tell
    // "already there" from "cannot be made here".
    EXPECT_EQ(XpFileOperation::MakeDir(X(P("one"))), 0x810A);
    EXPECT_EQ(XpFileOperation::MakeDir(X(P("no/parent"))), 0x8106);

    EXPECT_EQ(XpFileOperation::MakeDirRecursively(X(P("one/b/c"))), 0);
    EXPECT_TRUE(fs::is_directory(P("one/b/c")));
    EXPECT_EQ(XpFileOperation::MakeDirRecursively(X(P("one/b/c"))), 0x810A);
    // The slash at the end matters: y is created as one of the parents, and the final step then
    // finds it in place. So 0x810A from this function does not mean that nothing was created.
    EXPECT_EQ(XpFileOperation::MakeDirRecursively(X(P("one/x/y/"))),
              0x810A); // the last one was made on the way
    EXPECT_TRUE(fs::is_directory(P("one/x/y")));

    // A relative path is refused before anything is made; the next line looks in the working
    // directory to prove it.
    EXPECT_EQ(XpFileOperation::MakeDirRecursively(X("relative/path")), 0x8112);
    EXPECT_FALSE(fs::exists("relative"));

    WriteFile(P("file"), "x");
    EXPECT_EQ(XpFileOperation::MakeDirRecursively(X(P("file/sub"))), 0x8106);
    EXPECT_EQ(ReadFile(P("file")), "x");
}

TEST_F(FileOpTest, RemoveFilesAndFolders)
{
    EXPECT_EQ(XpFileOperation::removeFile(X(P("none"))), 0x8105);
    fs::create_directories(P("tree/a/b"));
    WriteFile(P("tree/a/b/f1"), "1");
    WriteFile(P("tree/f2"), "2");
    WriteFile(P("outside"), "keep");
    ASSERT_EQ(::symlink(P("outside").c_str(), P("tree/a/link").c_str()), 0);
    // This link leads back to the test's own root. A removal that followed it would delete
    // everything here, "outside" included.
    ASSERT_EQ(::symlink(m_root.c_str(), P("tree/a/up").c_str()), 0);

    // The plain removeDir and removeFile refuse what does not suit them, a folder with content and
    // a folder given as a file. RemoveDir below takes the whole tree.
    EXPECT_EQ(XpFileOperation::removeDir(X(P("tree"))), 0x8117);
    EXPECT_EQ(XpFileOperation::removeFile(X(P("tree"))), 0x810F);
    EXPECT_EQ(XpFileOperation::removeDir(X(P("none"))), 0x810F);

    RecordingObserver observer;
    EXPECT_EQ(XpFileOperation::RemoveDir(X(P("tree")), true, &observer), 0);
    EXPECT_FALSE(fs::exists(P("tree")));
    EXPECT_EQ(ReadFile(P("outside")), "keep") << "links are removed, never followed";
    // The tree holds a, a/b, a/b/f1, a/link, a/up and f2. Each link counts as one entry, whatever
    // it points to.
    EXPECT_EQ(observer.m_count, 7); // 6 entries below and the folder itself
    EXPECT_EQ(observer.m_index, 7);

    fs::create_directories(P("plain/sub"));
    WriteFile(P("plain/sub/f"), "x");
    EXPECT_EQ(XpFileOperation::RemoveDir(X(P("plain")), true, nullptr), 0);
    // The second call finds the folder gone and answers 0x8401, a different code from the 0x810F
    // that removeDir gives for a missing folder.
    EXPECT_EQ(XpFileOperation::RemoveDir(X(P("plain")), true, nullptr), 0x8401);

    fs::create_directory(P("empty"));
    EXPECT_EQ(XpFileOperation::RemoveDir(X(P("empty")), false, nullptr), 0);

    WriteFile(P("f"), "x");
    RecordingObserver fileObserver;
    EXPECT_EQ(XpFileOperation::RemoveFile(X(P("f")), false, false, &fileObserver), 0);
    // A single file gives two notices, one before and one after the work.
    EXPECT_EQ(fileObserver.m_seen, (std::vector<double>{0, 100}));
    EXPECT_EQ(fileObserver.m_index, 1);
}

TEST_F(FileOpTest, NewAndTemporaryFiles)
{
    EXPECT_EQ(XpFileOperation::CreateNewFile(X(P("new"))), 0);
    EXPECT_EQ(XpFileOperation::CreateNewFile(X(P("new"))), 0x810A);
    EXPECT_EQ(XpFileOperation::CreateNewFile(X(P("no/new"))), 0x8100);

    fs::create_directory(P("t"));
    // The name is put together from the prefix, a number padded to the given width, the suffix and
    // the extension. The first free number is taken, so a second call with the same parts moves
    // from x000_.dat to x001_.dat.
    EXPECT_STREQ(XpFileOperation::CreateTempFile(X(P("t")), "x", 3, "_", ".dat").GetBuffer(),
                 P("t/x000_.dat").c_str());
    EXPECT_STREQ(XpFileOperation::CreateTempFile(X(P("t")), "x", 3, "_", ".dat").GetBuffer(),
                 P("t/x001_.dat").c_str());
    // A null prefix or suffix simply adds nothing to the name.
    EXPECT_STREQ(XpFileOperation::CreateTempFile(X(P("t")), nullptr, 8, nullptr, ".tmp").GetBuffer(),
                 P("t/00000000.tmp").c_str());
    // Percent signs must come out as they went in; if these parts were used as a printf format, %n
    // would write to memory.
    EXPECT_STREQ(XpFileOperation::CreateTempFile(X(P("t")), "%s%n", 1, "%d", nullptr).GetBuffer(),
                 P("t/%s%n0%d").c_str());
    // An empty path is how failure is reported, here for a width of 0 and below for a missing
    // folder.
    EXPECT_TRUE(XpFileOperation::CreateTempFile(X(P("t")), "x", 0, "", ".dat").IsEmpty());
    EXPECT_TRUE(XpFileOperation::CreateTempFile(X(P("none")), "x", 3, "", ".dat").IsEmpty());
    EXPECT_EQ(Names(P("t")), (std::set<std::string>{"x000_.dat", "x001_.dat", "00000000.tmp", "%s%n0%d"}));
    EXPECT_EQ(fs::file_size(P("t/x000_.dat")), 0u);
}

TEST_F(FileOpTest, FolderWithoutWritePermission)
{
    // Permission bits do not hold back root, so every refusal expected below would turn into a
    // success.
    if (::geteuid() == 0)
    {
        GTEST_SKIP() << "runs as root, who is never refused";
    }
    fs::create_directory(P("ro"));
    WriteFile(P("ro/f"), "x");
    // Mode 0555 still allows listing and reading, so the refusals come from the missing write
    // permission on the folder. Removing a file needs that permission on its folder, not on the
    // file.
    ASSERT_EQ(::chmod(P("ro").c_str(), 0555), 0);
    EXPECT_EQ(XpFileOperation::MakeDir(X(P("ro/sub"))), 0x8108);
    EXPECT_EQ(XpFileOperation::CreateNewFile(X(P("ro/new"))), 0x8108);
    EXPECT_EQ(XpFileOperation::removeFile(X(P("ro/f"))), 0x810F);
    EXPECT_EQ(XpFileOperation::RemoveDir(X(P("ro")), true, nullptr), 0x810F);
    EXPECT_FALSE(XpFileOperation::IsDirWritable(X(P("ro"))));
    EXPECT_TRUE(XpFileOperation::CreateTempFile(X(P("ro")), "t", 4, "", ".tmp").IsEmpty());
    EXPECT_EQ(XpFileOperation::copyFileWithoutUI(X(P("ro/f")), X(P("ro/g")), nullptr), 0x8113);
    EXPECT_EQ(Names(P("ro")), (std::set<std::string>{"f"}));
    // Has to be undone, because ro/f cannot be deleted while its folder is read-only.
    ASSERT_EQ(::chmod(P("ro").c_str(), 0755), 0);
}

// ---------------------------------------------------------------------------------------------
// Copying and moving through the file manager

TEST_F(FileOpTest, CopyFilesAndFoldersWithTheirMetadata)
{
    WriteFile(P("src.txt"), "hello");
    ASSERT_EQ(::chmod(P("src.txt").c_str(), 0640), 0);
    // The first entry is the access time, the second the modification time. Both lie far in the
    // past, so a copy that merely got the current time would fail the check below.
    const struct timespec times[2] = {{1000000000, 0}, {1200000000, 500}};
    ASSERT_EQ(::utimensat(AT_FDCWD, P("src.txt").c_str(), times, 0), 0);

    EXPECT_EQ(XpFileOperation::CopyFile(X(P("src.txt")), X(P("copy.txt")), false, nullptr), 0);
    EXPECT_EQ(ReadFile(P("copy.txt")), "hello");
    struct stat st;
    ASSERT_EQ(::stat(P("copy.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);

    fs::create_directories(P("folder/inner"));
    WriteFile(P("folder/inner/a"), "A");
    WriteFile(P("folder/.b"), "B");
    // The link text is relative. Copied as it is, it leads to inner/a inside folder2 and not back
    // into the source.
    ASSERT_EQ(::symlink("inner/a", P("folder/link").c_str()), 0);
    EXPECT_EQ(XpFileOperation::copyFileWithoutUI(X(P("folder")), X(P("folder2")), nullptr), 0);
    EXPECT_EQ(ReadFile(P("folder2/inner/a")), "A");
    EXPECT_EQ(ReadFile(P("folder2/.b")), "B");
    EXPECT_EQ(fs::read_symlink(P("folder2/link")), "inner/a");
    EXPECT_EQ(ReadFile(P("folder/inner/a")), "A") << "the source stays";

    // Refused: an existing target (left as it was), a missing source, a folder into itself.
    WriteFile(P("taken"), "mine");
    EXPECT_EQ(XpFileOperation::CopyFile(X(P("src.txt")), X(P("taken")), false, nullptr), 0x8113);
    EXPECT_EQ(ReadFile(P("taken")), "mine");
    EXPECT_EQ(XpFileOperation::CopyFile(X(P("none")), X(P("x")), false, nullptr), 0x8113);
    // Copying a folder into its own subfolder could go on without end, as each copy would add more
    // to copy.
    EXPECT_EQ(XpFileOperation::CopyFile(X(P("folder")), X(P("folder/inner/again")), false, nullptr), 0x8113);
    EXPECT_EQ(XpFileOperation::CopyFile(X(P("src.txt")), X(P("no/such/target")), false, nullptr), 0x8113);
    EXPECT_FALSE(fs::exists(P("x")));
    EXPECT_FALSE(fs::exists(P("folder/inner/again")));
}

TEST_F(FileOpTest, FailedFolderCopyLeavesNothingBehind)
{
    fs::create_directories(P("src/deep"));
    WriteFile(P("src/deep/file"), "data");
    // A named pipe has no content to copy, and opening one to read can block until a writer
    // appears. Placed deep in the tree, it makes the copy fail after the work on the outer folders
    // has begun.
    ASSERT_EQ(::mkfifo(P("src/deep/pipe").c_str(), 0600), 0);

    EXPECT_EQ(XpFileOperation::copyFileWithoutUI(X(P("src")), X(P("dst")), nullptr), 0x8113);
    EXPECT_EQ(Names(m_root), (std::set<std::string>{"src"})) << "no target and no temporary";
}

TEST_F(FileOpTest, MoveFilesAndFolders)
{
    WriteFile(P("a"), "A");
    EXPECT_EQ(XpFileOperation::MoveFile(X(P("a")), X(P("b")), false, nullptr), 0);
    EXPECT_FALSE(fs::exists(P("a")));
    EXPECT_EQ(ReadFile(P("b")), "A");

    WriteFile(P("c"), "C");
    // A bare rename would silently replace b. The move has to refuse instead and leave both files
    // as they were.
    EXPECT_EQ(XpFileOperation::moveFileWithoutUI(X(P("c")), X(P("b")), nullptr), 0x8113);
    EXPECT_EQ(ReadFile(P("b")), "A");
    EXPECT_EQ(ReadFile(P("c")), "C");
    EXPECT_EQ(XpFileOperation::moveFileWithoutUI(X(P("none")), X(P("d")), nullptr), 0x8113);

    fs::create_directories(P("dir/sub"));
    WriteFile(P("dir/sub/f"), "F");
    EXPECT_EQ(XpFileOperation::moveFileWithoutUI(X(P("dir")), X(P("moved")), nullptr), 0);
    EXPECT_EQ(ReadFile(P("moved/sub/f")), "F");
    // A folder cannot be moved below itself; the check that follows makes sure the failed attempt
    // did not lose its content.
    EXPECT_EQ(XpFileOperation::moveFileWithoutUI(X(P("moved")), X(P("moved/sub/into")), nullptr), 0x8113);
    EXPECT_TRUE(fs::exists(P("moved/sub/f")));
}

TEST_F(FileOpTest, MoveAcrossFileSystemsCopiesThenDeletes)
{
    // Stays empty if no folder can be made in /dev/shm, in which case the test is skipped instead
    // of failing.
    std::optional<xptest::TempFolder> shm;
    try
    {
        shm.emplace("xpfileop", "/dev/shm");
    }
    catch (const std::runtime_error&)
    {
    }
    struct stat here, there;
    // Different device numbers prove that the two folders lie on different file systems. On the
    // same one a simple rename would do, and the copy-and-delete path would go untested.
    if (!shm || ::stat(m_root.c_str(), &here) != 0 || ::stat(shm->Root().c_str(), &there) != 0 ||
        here.st_dev == there.st_dev)
    {
        GTEST_SKIP() << "no second file system to move to";
    }
    const std::string other = shm->Root();
    WriteFile(P("file"), "payload");
    fs::create_directories(P("tree/sub"));
    WriteFile(P("tree/sub/x"), "X");
    ASSERT_EQ(::chmod(P("tree/sub").c_str(), 0750), 0);

    EXPECT_EQ(XpFileOperation::moveFileWithoutUI(X(P("file")), X(other + "/file"), nullptr), 0);
    EXPECT_EQ(XpFileOperation::moveFileWithoutUI(X(P("tree")), X(other + "/tree"), nullptr), 0);
    EXPECT_EQ(ReadFile(other + "/file"), "payload");
    EXPECT_EQ(ReadFile(other + "/tree/sub/x"), "X");
    struct stat st;
    ASSERT_EQ(::stat((other + "/tree/sub").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    // An empty source root shows that the originals were deleted; the listing after it shows that
    // no temporary was left on the other side.
    EXPECT_TRUE(Names(m_root).empty());
    EXPECT_EQ(Names(other), (std::set<std::string>{"file", "tree"}));

    // An existing target is refused across file systems too, and the source must not be deleted
    // after the refusal.
    WriteFile(P("clash"), "new");
    WriteFile(other + "/clash", "old");
    EXPECT_EQ(XpFileOperation::moveFileWithoutUI(X(P("clash")), X(other + "/clash"), nullptr), 0x8113);
    EXPECT_EQ(ReadFile(other + "/clash"), "old");
    EXPECT_EQ(ReadFile(P("clash")), "new");
}

// ---------------------------------------------------------------------------------------------
// Copying from abstract files

TEST_F(FileOpTest, CopyFromAnAbstractFile)
{
    // 600000 bytes need two full blocks of 262144 and a last one of 75712, so both full and
    // partial blocks are written.
    std::string bytes(600000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        bytes[i] = static_cast<char>(i * 7);
    }
    RecordingObserver observer;
    EXPECT_EQ(XpFileOperation::CopyFile(MemorySource(bytes, "/mem/photo.jpg"), X(P("out.bin")), &observer),
              0);
    EXPECT_EQ(ReadFile(P("out.bin")), bytes);
    EXPECT_EQ(observer.m_seen.size(), 4u); // the start and three blocks of 256 KiB
    EXPECT_DOUBLE_EQ(observer.m_seen.back(), 100.0);
    EXPECT_STREQ(observer.m_targetPath.GetBuffer(), P("out.bin").c_str());
    EXPECT_EQ(Names(m_root), (std::set<std::string>{"out.bin"}));

    // An existing target is replaced only by a complete copy.
    EXPECT_EQ(XpFileOperation::CopyFile(MemorySource("short", "/mem/a"), X(P("out.bin")), nullptr), 0);
    EXPECT_EQ(ReadFile(P("out.bin")), "short");

    EXPECT_EQ(XpFileOperation::CopyFile(XpSharedPtr<XpAbstractFile>(), X(P("x")), nullptr), 0x8102);
    EXPECT_EQ(XpFileOperation::CopyFile(MemorySource("x", "/mem/a"), X(P("no/such")), nullptr), 0x8111);
    // This form wants the full path of the new file, so a folder as the target is an error. The
    // form with the rename flag takes a folder and adds the name itself.
    EXPECT_EQ(XpFileOperation::CopyFile(MemorySource("x", "/mem/a"), X(m_root), nullptr), 0x8101);
}

TEST_F(FileOpTest, FailedOrCancelledCopyKeepsTheTarget)
{
    WriteFile(P("target"), "original");
    auto* failing = new FailingSource;
    // 300000 bytes are more than one block of 262144, so the copy has to read again and meets the
    // failure with part of the data already written.
    std::string bytes(300000, 'z');
    failing->Write(bytes.data(), static_cast<long long>(bytes.size()), nullptr);
    failing->Seek(0, XpAbstractFile::seekBegin);
    EXPECT_EQ(XpFileOperation::CopyFile(XpSharedPtr<XpAbstractFile>(failing), X(P("target")), nullptr),
              0x8110);
    EXPECT_EQ(ReadFile(P("target")), "original");

    // Stops at the first notice, once with a target that exists and once with a new one: the old
    // content must survive, and no file may appear under the new name.
    RecordingObserver stopAtOnce(1);
    EXPECT_EQ(XpFileOperation::CopyFile(MemorySource("data", "/mem/a"), X(P("target")), &stopAtOnce), 0x8115);
    EXPECT_EQ(ReadFile(P("target")), "original");
    RecordingObserver stopAtOnceNew(1);
    EXPECT_EQ(XpFileOperation::CopyFile(MemorySource("data", "/mem/a"), X(P("new")), &stopAtOnceNew), 0x8115);
    EXPECT_EQ(Names(m_root), (std::set<std::string>{"target"}));
}

TEST_F(FileOpTest, CopyIntoAFolderRenamesOnClash)
{
    WriteFile(P("photo.jpg"), "1");
    WriteFile(P("photo (2).jpg"), "2");
    XpStringT<char> copied;
    // Without the rename flag a clash is an error. With it, the number goes before the extension
    // and counts up past names in use: photo.jpg and photo (2).jpg exist, so the copy becomes
    // photo (3).jpg.
    EXPECT_EQ(
        XpFileOperation::CopyFile(MemorySource("3", "/cam/photo.jpg"), X(m_root), false, nullptr, &copied),
        0x810A);
    EXPECT_EQ(
        XpFileOperation::CopyFile(MemorySource("3", "/cam/photo.jpg"), X(m_root), true, nullptr, &copied), 0);
    EXPECT_STREQ(copied.GetBuffer(), P("photo (3).jpg").c_str());
    EXPECT_EQ(ReadFile(P("photo (3).jpg")), "3");
    EXPECT_EQ(ReadFile(P("photo.jpg")), "1");

    // Names are joined, never used as a format.
    EXPECT_EQ(
        XpFileOperation::CopyFile(MemorySource("p", "/cam/%s%n.jpg"), X(m_root), true, nullptr, &copied), 0);
    EXPECT_EQ(
        XpFileOperation::CopyFile(MemorySource("q", "/cam/%s%n.jpg"), X(m_root), true, nullptr, &copied), 0);
    EXPECT_STREQ(copied.GetBuffer(), P("%s%n (2).jpg").c_str());

    // The last argument may be null when the caller does not need the resulting path.
    EXPECT_EQ(
        XpFileOperation::CopyFile(MemorySource("n", "/cam/new.jpg"), X(m_root), false, nullptr, nullptr), 0);
    EXPECT_EQ(ReadFile(P("new.jpg")), "n");

    RecordingObserver stop(1);
    EXPECT_EQ(XpFileOperation::CopyFile(MemorySource("s", "/cam/stop.jpg"), X(m_root), false, &stop, nullptr),
              0x8115);
    EXPECT_FALSE(fs::exists(P("stop.jpg")));
    EXPECT_EQ(XpFileOperation::CopyFile(MemorySource("m", ""), X(m_root), true, nullptr, nullptr), 0x8102);
}

TEST_F(FileOpTest, CopySafelyReplacesTheTargetThroughATemporaryFile)
{
    WriteFile(P("src"), "fresh");
    for (bool withUI : {false, true})
    {
        SCOPED_TRACE(withUI ? "with user interface" : "without user interface");
        WriteFile(P("target"), "stale");
        EXPECT_EQ(XpFileOperation::CopyFileSafely(X(P("src")), X(P("target")), withUI, nullptr), 0);
        EXPECT_EQ(ReadFile(P("target")), "fresh");
        // In the first round there is nothing to remove, which fs::remove reports without
        // throwing. In the second it clears the first round's copy, so that the target is new
        // again.
        fs::remove(P("new"));
        EXPECT_EQ(XpFileOperation::CopyFileSafely(X(P("src")), X(P("new")), withUI, nullptr), 0);
        EXPECT_EQ(ReadFile(P("new")), "fresh");
        EXPECT_EQ(Names(m_root), (std::set<std::string>{"src", "target", "new"}));
    }

    // A missing source is noticed without harm to the target, and no empty file appears under a
    // name that was not there.
    EXPECT_EQ(XpFileOperation::CopyFileSafely(X(P("none")), X(P("target")), false, nullptr), 0x8113);
    EXPECT_EQ(ReadFile(P("target")), "fresh");
    EXPECT_EQ(XpFileOperation::CopyFileSafely(X(P("none")), X(P("other")), false, nullptr), 0x8113);
    EXPECT_EQ(Names(m_root), (std::set<std::string>{"src", "target", "new"}));
    EXPECT_EQ(XpFileOperation::CopyFileSafely(X(P("src")), X(P("no/target")), false, nullptr), 0x8100);
}

// A copy killed part-way never leaves a file under a name the user did not have, nor changes one
// the user had; what it leaves is hidden, and the next copy into the folder removes it.
TEST_F(FileOpTest, KilledCopyLeavesNothingUnderANewName)
{
    // Four times the limit of 1 MiB used below, so a copy can never finish in the child. The files
    // are written here in the parent, which has no such limit.
    WriteFile(P("src.jpg"), std::string(4 << 20, 's'));
    WriteFile(P("old.jpg"), "old");
    struct Case
    {
        const char* target;
        bool withUI;
    };
    for (const Case& c : {Case{"new.jpg", false}, Case{"old.jpg", false}, Case{"new.jpg", true}})
    {
        SCOPED_TRACE(std::string(c.target) + (c.withUI ? " with user interface" : ""));
        const int status = RunUnderFileSizeLimit(1 << 20, true,
                                                 [&]
                                                 {
                                                     return static_cast<int>(XpFileOperation::CopyFileSafely(
                                                         X(P("src.jpg")), X(P(c.target)), c.withUI, nullptr));
                                                 });
        // Proves that the child was killed while writing. Had it ended normally, the checks below
        // would say nothing about interrupted copies.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        EXPECT_EQ(VisibleNames(m_root), (std::set<std::string>{"src.jpg", "old.jpg"}));
        EXPECT_EQ(ReadFile(P("old.jpg")), "old");
    }
    // More than the two visible files means that hidden leftovers are there, which gives the next
    // copy something to clear away.
    EXPECT_GT(Names(m_root).size(), 2u);

    EXPECT_EQ(XpFileOperation::CopyFileSafely(X(P("src.jpg")), X(P("new.jpg")), false, nullptr), 0);
    EXPECT_EQ(fs::file_size(P("new.jpg")), 4u << 20);
    EXPECT_EQ(Names(m_root), (std::set<std::string>{"src.jpg", "old.jpg", "new.jpg"}));
}

// The library ignores SIGXFSZ, so a save past the file-size limit answers an error code instead
// of ending the program, and the old file stays.
TEST_F(FileOpTest, SavesPastTheFileSizeLimitAnswerAnErrorCode)
{
    struct sigaction current;
    // With a null new action, sigaction only reports the current one and changes nothing.
    ASSERT_EQ(::sigaction(SIGXFSZ, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_IGN);

    const std::string big(1 << 20, 'b');
    WriteFile(P("part"), big);
    struct Case
    {
        const char* name;
        std::function<long()> save;
    };
    // Three different ways to save, each with at least 1 MiB to write against a limit of 65536
    // bytes, so none can succeed.
    const Case cases[] = {
        {"settings.xml",
         [&]
         {
             XpIniDict dict;
             dict.AddElement(X("key"), XpIniNodeString, 0);
             dict["key"]->SetValue(big.c_str());
             return dict.SaveToFile(P("settings.xml").c_str());
         }},
        {"copy.bin",
         [&] { return XpFileOperation::CopyFile(MemorySource(big, "/mem/big"), X(P("copy.bin")), nullptr); }},
        {"joined.bin",
         [&] { return XpFileOperation::ConcatenateFiles({X(P("part"))}, X(P("joined.bin")), nullptr); }},
    };
    for (const Case& c : cases)
    {
        WriteFile(P(c.name), "old");
        // The child answers 0 when the save reported an error and 1 when it claimed success. The
        // code itself cannot be passed on, because an exit status keeps only the low 8 bits:
        // 0x8100 would arrive as 0.
        const int status = RunUnderFileSizeLimit(65536, false, [&] { return c.save() != 0 ? 0 : 1; });
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << ": " << status;
        EXPECT_EQ(ReadFile(P(c.name)), "old") << c.name;
    }
    // The list is exact, so a save that failed but left its temporary file behind is caught here.
    EXPECT_EQ(Names(m_root), (std::set<std::string>{"part", "settings.xml", "copy.bin", "joined.bin"}));
}

TEST_F(FileOpTest, ConcatenateFiles)
{
    WriteFile(P("one"), "first-");
    WriteFile(P("two"), "second");
    WriteFile(P("empty"), "");
    RecordingObserver observer;
    EXPECT_EQ(
        XpFileOperation::ConcatenateFiles({X(P("one")), X(P("empty")), X(P("two"))}, X(P("all")), &observer),
        0);
    EXPECT_EQ(ReadFile(P("all")), "first-second");
    // The empty source counts as one of the three, though it adds no bytes.
    EXPECT_EQ(observer.m_count, 3);
    EXPECT_DOUBLE_EQ(observer.m_seen.back(), 100.0);

    // Into one of its own sources: the source is read whole before it is replaced.
    EXPECT_EQ(XpFileOperation::ConcatenateFiles({X(P("one")), X(P("one"))}, X(P("one")), nullptr), 0);
    EXPECT_EQ(ReadFile(P("one")), "first-first-");

    // The first source can be read, but the missing second one makes the whole call fail, and the
    // target keeps the content of the earlier success.
    EXPECT_EQ(XpFileOperation::ConcatenateFiles({X(P("two")), X(P("none"))}, X(P("all")), nullptr), 0x8105);
    EXPECT_EQ(ReadFile(P("all")), "first-second");
    RecordingObserver stop(1);
    EXPECT_EQ(XpFileOperation::ConcatenateFiles({X(P("two"))}, X(P("all")), &stop), 0x8115);
    EXPECT_EQ(ReadFile(P("all")), "first-second");
    EXPECT_EQ(Names(m_root), (std::set<std::string>{"one", "two", "empty", "all"}));
}

} // namespace
