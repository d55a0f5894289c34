/*
 * Checks the file operations and folder queries of plat on real files in a temporary folder. Copy,
 * move and sync return 0 or an errno value, so the tests compare exact codes and then look at
 * contents, permissions and names to see what was really done. Tests that change permissions undo
 * this at the end, so that the folder can be removed.
 */
#include "plat/FileManager.h"
#include "plat/StandardFolders.h"

#include "XpTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace
{

using xptest::ReadFile;
using xptest::WriteFile;

class FileManagerTest : public ::testing::Test
{
protected:
    std::string P(const std::string& name) const { return m_folder.Path(name); }

    xptest::TempFolder m_folder{"platfm"};
};

TEST_F(FileManagerTest, ReplaceOnlyWhenAsked)
{
    WriteFile(P("a"), "new");
    WriteFile(P("b"), "old");
    EXPECT_EQ(plat::CopyItem(P("a"), P("b")), EEXIST);
    EXPECT_EQ(ReadFile(P("b")), "old");
    EXPECT_EQ(plat::CopyItem(P("a"), P("b"), true), 0);
    EXPECT_EQ(ReadFile(P("b")), "new");
    EXPECT_EQ(plat::CopyItem(P("a"), P("a"), true), EINVAL) << "a copy onto itself would empty it";
    EXPECT_EQ(ReadFile(P("a")), "new");

    WriteFile(P("c"), "moved");
    EXPECT_EQ(plat::MoveItem(P("c"), P("b")), EEXIST);
    EXPECT_EQ(plat::MoveItem(P("c"), P("b"), true), 0);
    EXPECT_EQ(ReadFile(P("b")), "moved");
    // The exact set of names shows that the moved source is gone and that no helper file was left
    // by any of the calls.
    EXPECT_EQ(m_folder.Names(), (std::set<std::string>{"a", "b"}));
}

TEST_F(FileManagerTest, ErrorsOfTheSystem)
{
    EXPECT_EQ(plat::CopyItem(P("none"), P("x")), ENOENT);
    EXPECT_EQ(plat::MoveItem(P("none"), P("x")), ENOENT);
    WriteFile(P("a"), "a");
    EXPECT_EQ(plat::CopyItem(P("a"), P("no/x")), ENOENT);
    ASSERT_EQ(::mkfifo(P("pipe").c_str(), 0600), 0);
    // A plain open of a pipe without a writer would block, so this also shows that the copy does
    // not wait on one.
    EXPECT_EQ(plat::CopyItem(P("pipe"), P("x")), ENOTSUP);
    fs::create_directory(P("d"));
    // A folder copied into itself would keep finding its own copy to copy.
    EXPECT_EQ(plat::CopyItem(P("d"), P("d/inside")), EINVAL);
    EXPECT_EQ(plat::SyncFile(P("none")), ENOENT);
    EXPECT_EQ(plat::SyncFile(P("a")), 0);
    // None of the failed calls may leave a partial "x" behind.
    EXPECT_EQ(m_folder.Names(), (std::set<std::string>{"a", "pipe", "d"}));
}

TEST_F(FileManagerTest, ExtendedAttributesGoWithTheCopy)
{
    WriteFile(P("a"), "a");
    if (::setxattr(P("a").c_str(), "user.origin", "camera", 6, 0) != 0)
    {
        GTEST_SKIP() << "no user attributes on this file system";
    }
    ASSERT_EQ(plat::CopyItem(P("a"), P("b")), 0);
    char value[16] = {};
    // The value was stored without a terminating zero, so its size is exactly 6 and the string
    // below is built with that length.
    ASSERT_EQ(::getxattr(P("b").c_str(), "user.origin", value, sizeof value), 6);
    EXPECT_EQ(std::string(value, 6), "camera");
}

TEST_F(FileManagerTest, FolderCopyKeepsPermissionsOfReadOnlyFolders)
{
    fs::create_directories(P("src/locked"));
    WriteFile(P("src/locked/f"), "f");
    // Without write permission nothing can be created in a folder, so the copy can give the new
    // one its final mode only after "f" is in it.
    ASSERT_EQ(::chmod(P("src/locked").c_str(), 0555), 0);
    ASSERT_EQ(plat::CopyItem(P("src"), P("dst")), 0);
    struct stat st;
    ASSERT_EQ(::stat(P("dst/locked").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0555u);
    EXPECT_EQ(ReadFile(P("dst/locked/f")), "f");
    // Write permission comes back on both folders, or a user other than root could not delete the
    // files in them during cleanup.
    ASSERT_EQ(::chmod(P("src/locked").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(P("dst/locked").c_str(), 0755), 0);
}

TEST(StateHomeTest, FollowsTheVariableOrTheDefaultAndMakesThePrivateFolder)
{
    xptest::TempFolder folder("state");
    {
        xptest::ScopedEnv env{{"XDG_STATE_HOME", folder.Path("state")}, {"HOME", folder.Path("home")}};
        EXPECT_EQ(plat::StateHome(false), folder.Path("state"));
        // Asking with false only computes the path. The folder appears with the call that passes
        // true, and with access for its owner alone.
        EXPECT_FALSE(std::filesystem::exists(folder.Path("state")));
        EXPECT_EQ(plat::StateHome(true), folder.Path("state"));
        struct stat st;
        ASSERT_EQ(::stat(folder.Path("state").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    // A relative value is ignored as if the variable were not set, and the path is built from
    // HOME.
    xptest::ScopedEnv env{{"XDG_STATE_HOME", std::string("relative")}, {"HOME", folder.Path("home")}};
    EXPECT_EQ(plat::StateHome(false), folder.Path("home") + "/.local/state");
}

TEST(FreeBytesOfVolumeTest, AsksTheVolumeUnlessReplaced)
{
    xptest::TempFolder folder("free");
    EXPECT_GT(plat::FreeBytesOfVolume(folder.Path("")), 0);
    EXPECT_EQ(plat::FreeBytesOfVolume(folder.Path("missing/deeper")), -1);
    plat::SetFreeBytesOfVolumeForTesting([](const std::string&) { return 12345LL; });
    // The replacement answers for a path that does not exist, so the real volume is not consulted
    // while it is set.
    EXPECT_EQ(plat::FreeBytesOfVolume(folder.Path("missing")), 12345);
    // The replacement outlives a single call, so it is cleared here to keep it from reaching other
    // tests.
    plat::SetFreeBytesOfVolumeForTesting(nullptr);
    EXPECT_EQ(plat::FreeBytesOfVolume(folder.Path("missing")), -1);
}

} // namespace
