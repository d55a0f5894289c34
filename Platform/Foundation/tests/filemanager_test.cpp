#include "plat/FileManager.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

class FileManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/platfm-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        ASSERT_NE(::mkdtemp(buffer.data()), nullptr);
        m_root = buffer.data();
    }
    void TearDown() override { fs::remove_all(m_root); }

    std::string P(const std::string& name) const { return m_root + "/" + name; }
    static void Write(const std::string& path, const std::string& bytes)
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::set<std::string> Names() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_root))
        {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    std::string m_root;
};

TEST_F(FileManagerTest, ReplaceOnlyWhenAsked)
{
    Write(P("a"), "new");
    Write(P("b"), "old");
    EXPECT_EQ(plat::CopyItem(P("a"), P("b")), EEXIST);
    EXPECT_EQ(Read(P("b")), "old");
    EXPECT_EQ(plat::CopyItem(P("a"), P("b"), true), 0);
    EXPECT_EQ(Read(P("b")), "new");
    EXPECT_EQ(plat::CopyItem(P("a"), P("a"), true), EINVAL) << "a copy onto itself would empty it";
    EXPECT_EQ(Read(P("a")), "new");

    Write(P("c"), "moved");
    EXPECT_EQ(plat::MoveItem(P("c"), P("b")), EEXIST);
    EXPECT_EQ(plat::MoveItem(P("c"), P("b"), true), 0);
    EXPECT_EQ(Read(P("b")), "moved");
    EXPECT_EQ(Names(), (std::set<std::string>{"a", "b"}));
}

TEST_F(FileManagerTest, ErrorsOfTheSystem)
{
    EXPECT_EQ(plat::CopyItem(P("none"), P("x")), ENOENT);
    EXPECT_EQ(plat::MoveItem(P("none"), P("x")), ENOENT);
    Write(P("a"), "a");
    EXPECT_EQ(plat::CopyItem(P("a"), P("no/x")), ENOENT);
    ASSERT_EQ(::mkfifo(P("pipe").c_str(), 0600), 0);
    EXPECT_EQ(plat::CopyItem(P("pipe"), P("x")), ENOTSUP);
    fs::create_directory(P("d"));
    EXPECT_EQ(plat::CopyItem(P("d"), P("d/inside")), EINVAL);
    EXPECT_EQ(plat::SyncFile(P("none")), ENOENT);
    EXPECT_EQ(plat::SyncFile(P("a")), 0);
    EXPECT_EQ(Names(), (std::set<std::string>{"a", "pipe", "d"}));
}

TEST_F(FileManagerTest, ExtendedAttributesGoWithTheCopy)
{
    Write(P("a"), "a");
    if (::setxattr(P("a").c_str(), "user.origin", "camera", 6, 0) != 0)
    {
        GTEST_SKIP() << "no user attributes on this file system";
    }
    ASSERT_EQ(plat::CopyItem(P("a"), P("b")), 0);
    char value[16] = {};
    ASSERT_EQ(::getxattr(P("b").c_str(), "user.origin", value, sizeof value), 6);
    EXPECT_EQ(std::string(value, 6), "camera");
}

TEST_F(FileManagerTest, FolderCopyKeepsPermissionsOfReadOnlyFolders)
{
    fs::create_directories(P("src/locked"));
    Write(P("src/locked/f"), "f");
    ASSERT_EQ(::chmod(P("src/locked").c_str(), 0555), 0);
    ASSERT_EQ(plat::CopyItem(P("src"), P("dst")), 0);
    struct stat st;
    ASSERT_EQ(::stat(P("dst/locked").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0555u);
    EXPECT_EQ(Read(P("dst/locked/f")), "f");
    ASSERT_EQ(::chmod(P("src/locked").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(P("dst/locked").c_str(), 0755), 0);
}

} // namespace
