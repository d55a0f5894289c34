/*
 * Tests folder enumeration, counts, sizes, names and dates against a small tree built afresh for
 * each test. The List helper runs a whole cycle of StartEnum, EnumNext until it gives nothing, and
 * FinishEnum, and returns the names for comparison. An enumeration is state held by the XpDir
 * object, so counting or changing the path in the middle ends it, and a later FinishEnum then
 * gives 0x8101.
 */
#include "XpDir.h"
#include "XpFile.h"
#include "XpFileErrors.h"
#include "XpTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

namespace
{

// A folder holding a.jpg (3 bytes), .hidden (5 bytes) and sub/ with b.jpg (7 bytes).
class DirectoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        xptest::WriteFile(m_folder.Path("a.jpg"), "abc");
        xptest::WriteFile(m_folder.Path(".hidden"), "12345");
        std::filesystem::create_directory(m_folder.Path("sub"));
        xptest::WriteFile(m_folder.Path("sub/b.jpg"), "bbbbbbb");
    }

    XpStringT<char> Root() const { return XpStringT<char>(m_root.c_str()); }

    // Names of the entries, with "/" after those handed out as folders.
    static std::multiset<std::string> List(const XpDir& dir, long type, const char* pattern)
    {
        // A multiset ignores the order in which the file system lists entries, yet an entry handed
        // out twice still shows.
        std::multiset<std::string> names;
        // EXPECT is needed here, because the ASSERT macros return without a value and this
        // function returns a set.
        EXPECT_EQ(dir.StartEnum(type, XpStringT<char>(pattern)), 0);
        while (XpSharedPtr<XpAbstractFSObj> entry = dir.EnumNext())
        {
            const std::string path = entry->GetIdentifier().GetBuffer();
            // For /tmp/x/a.jpg this leaves a.jpg; a path without a slash is kept whole, as npos +
            // 1 wraps to 0.
            std::string name = path.substr(path.rfind('/') + 1);
            EXPECT_EQ(entry->IsDir(), dynamic_cast<XpDir*>(entry.operator->()) != nullptr);
            EXPECT_EQ(entry->IsFile(), dynamic_cast<XpFile*>(entry.operator->()) != nullptr);
            names.insert(entry->IsDir() ? name + "/" : name);
        }
        EXPECT_EQ(dir.FinishEnum(), 0);
        return names;
    }

    xptest::TempFolder m_folder{"xpdir"};
    // Has to stay below m_folder, because members are initialised in the order they are declared.
    const std::string m_root = m_folder.Root();
};

using Names = std::multiset<std::string>;

TEST_F(DirectoryTest, EnumeratesOneLevelByKind)
{
    XpDir dir(Root());
    EXPECT_EQ(List(dir, 3, ""), (Names{"a.jpg", ".hidden", "sub/"}));
    EXPECT_EQ(List(dir, 2, ""), (Names{"a.jpg", ".hidden"}));
    EXPECT_EQ(List(dir, 1, ""), (Names{"sub/"}));
    EXPECT_EQ(List(dir, 0, ""), Names{});
}

TEST_F(DirectoryTest, NameConditions)
{
    struct Case
    {
        long type;
        const char* pattern;
        Names expected;
    };
    // The low digit picks the kinds as in the test above, and the hundreds digit the comparison:
    // 0x100 the whole name, 0x200 its beginning, 0x400 its end. An empty beginning fits every
    // name, so 0x203 lists all three entries.
    const Case cases[] = {
        {0x202, "a.", {"a.jpg"}},
        {0x402, ".jpg", {"a.jpg"}},
        {0x102, "A.JPG", {}}, // byte for byte, case counts
        {0x102, "a.jpg", {"a.jpg"}},
        {0x203, "", {"a.jpg", ".hidden", "sub/"}},
        {0x201, "s", {"sub/"}},
        {0x402, "much-longer-than-any-name", {}},
        {0x1003, "zzz", {"a.jpg", ".hidden", "sub/"}}, // no condition
        {0x302, "a", {}},                              // equality wins over the prefix
    };
    XpDir dir(Root());
    for (const Case& c : cases)
    {
        EXPECT_EQ(List(dir, c.type, c.pattern), c.expected) << std::hex << c.type << " " << c.pattern;
    }
}

TEST_F(DirectoryTest, CountsAndSizes)
{
    XpDir dir(Root());
    EXPECT_EQ(dir.GetCountOfObjects(false), 3);
    // Three entries at the top plus sub/b.jpg; the size below takes in that nested file too,
    // giving 15.
    EXPECT_EQ(dir.GetCountOfObjects(true), 4);
    EXPECT_EQ(dir.GetSize(), 3 + 5 + 7);

    // A link to a folder is an entry, listed as a file and never followed.
    ASSERT_EQ(::symlink((m_root + "/sub").c_str(), (m_root + "/link").c_str()), 0);
    EXPECT_EQ(List(dir, 3, ""), (Names{"a.jpg", ".hidden", "sub/", "link"}));
    // One more than before and not two, since b.jpg is not counted again through the link.
    EXPECT_EQ(dir.GetCountOfObjects(true), 5);

    // Counting ends an enumeration of the same folder.
    ASSERT_EQ(dir.StartEnum(3, XpStringT<char>("")), 0);
    EXPECT_EQ(dir.GetCountOfObjects(false), 4);
    EXPECT_EQ(dir.FinishEnum(), 0x8101);
}

TEST_F(DirectoryTest, FolderThatCannotBeListed)
{
    for (const std::string& path : {m_root + "/missing", m_root + "/a.jpg"})
    {
        XpDir dir(XpStringT<char>(path.c_str()));
        EXPECT_EQ(dir.StartEnum(3, XpStringT<char>("")), 0x8401);
        EXPECT_EQ(dir.FinishEnum(), 0x8101);
        EXPECT_FALSE(dir.EnumNext());
        EXPECT_EQ(dir.GetSize(), -1);
        EXPECT_EQ(dir.GetCountOfObjects(true), 0);
    }
    XpDir missing(XpStringT<char>((m_root + "/missing").c_str()));
    XpDateTime date;
    EXPECT_EQ(missing.GetDateTime(&date, nullptr, nullptr), 0x8105);
}

TEST_F(DirectoryTest, EntriesOutliveTheEnumerationAndSetPathEndsIt)
{
    XpDir dir(Root());
    ASSERT_EQ(dir.StartEnum(1, XpStringT<char>("")), 0);
    XpSharedPtr<XpAbstractFSObj> sub = dir.EnumNext();
    ASSERT_TRUE(sub);
    EXPECT_FALSE(dir.EnumNext());
    EXPECT_FALSE(dir.EnumNext());
    EXPECT_EQ(dir.SetPath(XpStringT<char>("/")), 0);
    EXPECT_EQ(dir.FinishEnum(), 0x8101);

    // sub was handed out before dir moved to another path, and still measures its own folder: the
    // 7 bytes of b.jpg.
    EXPECT_EQ(sub->GetSize(), 7);
    EXPECT_STREQ(sub->GetVisibleName().GetBuffer(), "sub");
}

TEST_F(DirectoryTest, NamesHiddenAndDates)
{
    std::filesystem::create_directory(m_root + "/photos.2008");
    XpDir photos(XpStringT<char>((m_root + "/photos.2008").c_str()));
    EXPECT_STREQ(photos.GetVisibleName().GetBuffer(), "photos");
    EXPECT_FALSE(photos.IsHidden());
    EXPECT_FALSE(photos.IsReadOnly());
    EXPECT_TRUE(photos.IsDir());
    EXPECT_FALSE(photos.IsFile());
    // No .cache folder is made here, so the leading dot of the name alone decides.
    EXPECT_TRUE(XpDir(XpStringT<char>((m_root + "/.cache").c_str())).IsHidden());

    struct stat st;
    ASSERT_EQ(::stat((m_root + "/photos.2008").c_str(), &st), 0);
    EXPECT_EQ(static_cast<long>(photos.GetLastModifiedDateTime()), static_cast<long>(st.st_mtime));
    EXPECT_EQ(photos.SetDateTime(nullptr, nullptr, nullptr), 0x8116);
}

} // namespace
