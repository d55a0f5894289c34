// Replacing a user's file whole: the name always holds the old file or the complete new one.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "XpFileErrors.h"
#include "XpFileReplace.h"
#include "XpTestSupport.h"

namespace
{

// The two texts differ, so one read of a name tells whether the old or the new file is there. They
// are 24 and 40 bytes long, both above the 8-byte limit used in the last test.
const std::string kOld = "the user's original file";
const std::string kNew = "the new content, longer than the old one";

XpStringT<char> Xp(const std::string& text)
{
    return XpStringT<char>(text.c_str());
}

// The mask drops the file-type bits, so the result compares directly with the value given to
// chmod. A failed stat gives 0, which matches none of the modes expected below.
mode_t ModeOf(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A rename keeps the inode number, while a copy into a newly created file gets another one. That
// makes this the way to tell the two apart when the content is the same.
ino_t InodeOf(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// FailOneStep receives just the step being run, so the step that has to fail reaches it through
// this global. There is one slot, so two FaultScope objects must not overlap: the second would
// change the step of the first, and its end would remove the hook for both.
XpFileReplaceStep g_failStep;
int FailOneStep(XpFileReplaceStep step)
{
    // A nonzero errno value makes the chosen step fail; 0 lets the other steps go ahead.
    return step == g_failStep ? EIO : 0;
}

// The destructor removes the hook even when an ASSERT returns early from a test, so an injected
// fault can't leak into the next one.
struct FaultScope
{
    explicit FaultScope(XpFileReplaceStep step)
    {
        // The step is stored before the hook is installed, so the hook can't run with the step of
        // an earlier scope.
        g_failStep = step;
        SetFileReplaceFaultForTesting(&FailOneStep);
    }
    ~FaultScope() { SetFileReplaceFaultForTesting(nullptr); }
};

// This has the shape of a writer callback: it takes the temporary's path and returns 0 or an error
// code. The braces turn the code into a long so that both arms of the conditional have one type.
long WriteNew(const XpStringT<char>& temporary)
{
    return xptest::WriteFile(temporary.GetBuffer(), kNew) ? 0L : long{xperrFileWriteFailed};
}

} // namespace

TEST(ReplaceFileWithSibling, RenamesOverTheTargetKeepingItsPermissionBits)
{
    xptest::TempFolder folder("replace");
    const std::string target = folder.Path("photo.ZRW");
    const std::string sibling = folder.Path("tmp_0.ZRWtmp");
    ASSERT_TRUE(xptest::WriteFile(target, kOld));
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ASSERT_TRUE(xptest::WriteFile(sibling, kNew));
    // The sibling's bits differ from the target's 0640, so the mode check after the call shows
    // whose bits were kept.
    ASSERT_EQ(::chmod(sibling.c_str(), 0600), 0);
    // The number has to be taken now, because the sibling's name is gone after the rename.
    const ino_t siblingInode = InodeOf(sibling);

    // Starting with the opposite of the expected value proves that the call really sets the flag.
    // The failure cases below do the same.
    bool kept = true;
    EXPECT_EQ(ReplaceFileWithSibling(Xp(sibling), Xp(target), &kept), 0);
    EXPECT_FALSE(kept);
    EXPECT_EQ(xptest::ReadFile(target), kNew);
    // The very file written, not a copy: a rename.
    EXPECT_EQ(InodeOf(target), siblingInode);
    EXPECT_EQ(ModeOf(target), 0640u);
    EXPECT_EQ(folder.Names(), std::set<std::string>{"photo.ZRW"});

    // A new target: made by the rename, with the sibling's bits.
    const std::string fresh = folder.Path("fresh.ZRW");
    ASSERT_TRUE(xptest::WriteFile(sibling, kNew));
    EXPECT_EQ(ReplaceFileWithSibling(Xp(sibling), Xp(fresh)), 0);
    EXPECT_EQ(xptest::ReadFile(fresh), kNew);
}

TEST(ReplaceFileWithSibling, Failures)
{
    xptest::TempFolder folder("replace");
    const std::string target = folder.Path("photo.ZRW");
    const std::string sibling = folder.Path("tmp_0.ZRWtmp");
    ASSERT_TRUE(xptest::WriteFile(target, kOld));

    // Before the rename: the sibling goes, the target stays.
    {
        ASSERT_TRUE(xptest::WriteFile(sibling, kNew));
        FaultScope fault(xpFileReplaceSyncFile);
        bool kept = true;
        EXPECT_NE(ReplaceFileWithSibling(Xp(sibling), Xp(target), &kept), 0);
        EXPECT_FALSE(kept);
        EXPECT_EQ(xptest::ReadFile(target), kOld);
        EXPECT_EQ(folder.Names(), std::set<std::string>{"photo.ZRW"});
    }
    // The rename itself: the sibling is the only copy of the new data and stays.
    {
        ASSERT_TRUE(xptest::WriteFile(sibling, kNew));
        FaultScope fault(xpFileReplaceRename);
        bool kept = false;
        EXPECT_NE(ReplaceFileWithSibling(Xp(sibling), Xp(target), &kept), 0);
        EXPECT_TRUE(kept);
        EXPECT_EQ(xptest::ReadFile(target), kOld);
        EXPECT_EQ(xptest::ReadFile(sibling), kNew);
    }
    // A folder at the target's name is never replaced.
    const std::string dir = folder.Path("dir.ZRW");
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    ASSERT_TRUE(xptest::WriteFile(dir + "/inside", "x"));
    // The sibling left by the failed rename above is still there, so the refusal is caused by the
    // folder at the target's name and not by a missing source.
    EXPECT_EQ(ReplaceFileWithSibling(Xp(sibling), Xp(dir)), xperrFileBadPath);
    EXPECT_EQ(xptest::ReadFile(dir + "/inside"), "x");
    // Nor a FIFO, directly or through a link: the sibling goes.
    const std::string fifo = folder.Path("fifo.ZRW");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::symlink("fifo.ZRW", folder.Path("link.ZRW").c_str()), 0);
    // The second pass reaches the FIFO through the symlink, whose relative text resolves inside
    // the temporary folder. Each pass writes the sibling anew because the refused call removes it.
    for (const std::string& node : {fifo, folder.Path("link.ZRW")})
    {
        ASSERT_TRUE(xptest::WriteFile(sibling, kNew));
        bool kept = true;
        EXPECT_EQ(ReplaceFileWithSibling(Xp(sibling), Xp(node), &kept), xperrFileNotRegular);
        EXPECT_FALSE(kept);
        EXPECT_FALSE(std::filesystem::exists(sibling));
    }
    struct stat st;
    // lstat looks at the name itself without opening it; reading a FIFO that has no writer would
    // block. The type check shows that no regular file has taken its place.
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // With one path in both roles, the cleanup that removes a sibling on other refusals would
    // delete the user's own file. The content check that follows guards against that.
    EXPECT_EQ(ReplaceFileWithSibling(Xp(target), Xp(target)), xperrFileInvalidArgument);
    EXPECT_EQ(xptest::ReadFile(target), kOld);
    EXPECT_NE(ReplaceFileWithSibling(Xp(folder.Path("missing")), Xp(target)), 0);
    EXPECT_EQ(xptest::ReadFile(target), kOld);
}

TEST(ReplaceFileKeepingBackup, NewContentUnderTheNameAndNoSideFileLeft)
{
    xptest::TempFolder folder("backup");
    const std::string path = folder.Path("photo.ZRW");
    ASSERT_TRUE(xptest::WriteFile(path, kOld));
    // The mode 0604 is unlike what a usual umask yields (0644 with 022), so finding it afterwards
    // means the bits were carried over from the old file.
    ASSERT_EQ(::chmod(path.c_str(), 0604), 0);

    std::string seenTemporary;
    const long result = ReplaceFileKeepingBackup(Xp(path),
                                                 [&](const XpStringT<char>& temporary)
                                                 {
                                                     seenTemporary = temporary.GetBuffer();
                                                     return WriteNew(temporary);
                                                 });
    EXPECT_EQ(result, 0);
    // The temporary is the full target name plus a suffix, here photo.ZRW.$$$, so it lies in the
    // same folder and the final rename stays within one file system.
    EXPECT_EQ(seenTemporary, path + ".$$$");
    EXPECT_EQ(xptest::ReadFile(path), kNew);
    EXPECT_EQ(ModeOf(path), 0604u);
    EXPECT_EQ(folder.Names(), std::set<std::string>{"photo.ZRW"});

    // A stale ".$$$" from a crash is only garbage; it is replaced.
    ASSERT_TRUE(xptest::WriteFile(path + ".$$$", "stale"));
    EXPECT_EQ(ReplaceFileKeepingBackup(Xp(path), [](const XpStringT<char>& t)
                                       { return xptest::WriteFile(t.GetBuffer(), "third") ? 0L : 1L; }),
              0);
    EXPECT_EQ(xptest::ReadFile(path), "third");
    EXPECT_EQ(folder.Names(), std::set<std::string>{"photo.ZRW"});
}

TEST(ReplaceFileKeepingBackup, EveryFailureLeavesTheOriginal)
{
    struct Case
    {
        const char* what;
        bool useFault;
        // Read just when useFault is set; the value in the first row has no effect.
        XpFileReplaceStep step;
        long writeResult;
    };
    const Case cases[] = {
        {"writer fails", false, xpFileReplaceSyncFile, xperrFileNoSpace},
        {"fsync fails", true, xpFileReplaceSyncFile, 0},
        {"link fails", true, xpFileReplaceLinkBackup, 0},
        {"rename fails", true, xpFileReplaceRename, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        xptest::TempFolder folder("backup");
        const std::string path = folder.Path("photo.ZRW");
        ASSERT_TRUE(xptest::WriteFile(path, kOld));
        long result = 0;
        {
            // The optional lets the fault be installed for some rows and still live through the
            // call. The enclosing block ends it before the results are checked.
            std::optional<FaultScope> fault;
            if (c.useFault)
            {
                fault.emplace(c.step);
            }
            result = ReplaceFileKeepingBackup(Xp(path),
                                              [&](const XpStringT<char>& temporary)
                                              {
                                                  // The result is dropped on purpose, since the row
                                                  // decides what the writer reports. In the first row
                                                  // the temporary is completely written and the writer
                                                  // still returns xperrFileNoSpace, so a full-length
                                                  // temporary has to be cleaned up too.
                                                  WriteNew(temporary);
                                                  return c.writeResult;
                                              });
        }
        EXPECT_NE(result, 0);
        // The writer's own code must come back unchanged. For an injected fault the test asks just
        // for some nonzero result.
        if (!c.useFault)
        {
            EXPECT_EQ(result, c.writeResult);
        }
        EXPECT_EQ(xptest::ReadFile(path), kOld);
        EXPECT_EQ(folder.Names(), std::set<std::string>{"photo.ZRW"});
    }

    // Only the last step failing: the new file is in place, ".$" stays and the code says so.
    xptest::TempFolder folder("backup");
    const std::string path = folder.Path("photo.ZRW");
    ASSERT_TRUE(xptest::WriteFile(path, kOld));
    {
        FaultScope fault(xpFileReplaceRemoveBackup);
        // A nonzero result here does not mean that the original is still under its name: the
        // replacement is done and the old content sits in the backup. A caller has to tell this
        // code from the other failures.
        EXPECT_EQ(ReplaceFileKeepingBackup(Xp(path), &WriteNew), xperrFileDeleteFailed);
    }
    EXPECT_EQ(xptest::ReadFile(path), kNew);
    EXPECT_EQ(xptest::ReadFile(path + ".$"), kOld);
}

TEST(ReplaceFileKeepingBackup, AnExistingBackupIsReportedNotOverwritten)
{
    xptest::TempFolder folder("backup");
    const std::string path = folder.Path("photo.ZRW");
    ASSERT_TRUE(xptest::WriteFile(path, kOld));
    ASSERT_TRUE(xptest::WriteFile(path + ".$", "backup of a crashed apply"));
    bool called = false;
    EXPECT_EQ(ReplaceFileKeepingBackup(Xp(path),
                                       [&](const XpStringT<char>& temporary)
                                       {
                                           called = true;
                                           return WriteNew(temporary);
                                       }),
              xperrFileExists);
    // The refusal comes before the writer runs, so no new content is produced for a replacement
    // that can't go ahead.
    EXPECT_FALSE(called);
    EXPECT_EQ(xptest::ReadFile(path), kOld);
    EXPECT_EQ(xptest::ReadFile(path + ".$"), "backup of a crashed apply");

    EXPECT_EQ(ReplaceFileKeepingBackup(Xp(folder.Path("missing.ZRW")), &WriteNew), xperrFileNotFound);
    EXPECT_EQ(ReplaceFileKeepingBackup(Xp(folder.Root()), &WriteNew), xperrFileBadPath);
    // The ".$" file from above still exists, yet the answer is xperrFileInvalidArgument and not
    // xperrFileExists, so the missing writer is noticed before the backup is.
    EXPECT_EQ(ReplaceFileKeepingBackup(Xp(path), nullptr), xperrFileInvalidArgument);
}

// A full disk while the new file is written, in a child under a file-size limit: the writer's
// error is returned, and the original and the folder are as before.
TEST(ReplaceFileKeepingBackup, FileSizeLimitWhileWriting)
{
    xptest::TempFolder folder("backup");
    const std::string path = folder.Path("photo.ZRW");
    ASSERT_TRUE(xptest::WriteFile(path, kOld));
    // The size limit holds for a whole process, so it is set in a child and leaves the other tests
    // in this process alone.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // The default action of SIGXFSZ ends the process. With the signal ignored, a write beyond
        // the limit fails with an error that the writer can report.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{8, 8};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const long result =
            ReplaceFileKeepingBackup(Xp(path),
                                     [](const XpStringT<char>& temporary)
                                     {
                                         FILE* out = std::fopen(temporary.GetBuffer(), "wb");
                                         if (out == nullptr)
                                         {
                                             return long{xperrFileWriteFailed};
                                         }
                                         const bool written =
                                             std::fwrite(kNew.data(), 1, kNew.size(), out) == kNew.size();
                                         // The 40 bytes may fit in the stdio buffer, so fwrite can
                                         // report success and the limit is first met when fclose
                                         // flushes. Both results are therefore needed, and the
                                         // file is closed even after a short write.
                                         const bool closed = std::fclose(out) == 0;
                                         return written && closed ? 0L : long{xperrFileNoSpace};
                                     });
        ::_exit(result == xperrFileNoSpace ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // This separates a normal exit from death by a signal, for which the exit status would mean
    // nothing. The child leaves through _exit, so its copy of folder runs no destructor and the
    // parent can still examine the files.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(xptest::ReadFile(path), kOld);
    EXPECT_EQ(folder.Names(), std::set<std::string>{"photo.ZRW"});
}
