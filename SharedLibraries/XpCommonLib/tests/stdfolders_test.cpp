#include "XpPathUtil.h"
#include "XpTestSupport.h"
#include "plat/StandardFolders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

std::string S(const XpStringT<char>& s)
{
    return s.GetBuffer();
}

// Points HOME, the XDG variables and TMPDIR at a fresh folder, and puts them back afterwards,
// so nothing here reads or writes the real home folder.
class StandardFolders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::create_directories(m_root + "/home");
        fs::create_directories(m_root + "/tmp");
    }

    std::string Home() const { return m_root + "/home"; }

    xptest::TempFolder m_folder{"xpfolders"};
    const std::string m_root = m_folder.Root();
    xptest::ScopedEnv m_env{{"HOME", m_root + "/home"},
                            {"XDG_CONFIG_HOME", m_root + "/config"},
                            {"XDG_DATA_HOME", m_root + "/data"},
                            {"XDG_CACHE_HOME", m_root + "/cache"},
                            {"TMPDIR", m_root + "/tmp"},
                            {"XDG_RUNTIME_DIR", std::nullopt}};
};

TEST_F(StandardFolders, EveryKindResolves)
{
    const std::string tmp = m_root + "/tmp/tavu-mireal-" + std::to_string(::getuid());
    struct Case
    {
        int kind;
        std::string expected;
    };
    const Case cases[] = {
        {0, tmp},
        {1, Home() + "/Pictures"},
        {2, Home() + "/Movies"},
        {3, Home() + "/Music"},
        {4, Home()},
        {5, Home() + "/Desktop"},
        {6, Home()},
        {7, Home()},
        {9, Home()},
        {10, m_root + "/config"},
        {13, Home()},
        {99, Home()},
    };
    for (const Case& c : cases)
    {
        const auto kind = static_cast<XpPathUtil::pathtype>(c.kind);
        EXPECT_EQ(S(XpPathUtil::GetPath(kind, false)), c.expected) << "kind " << c.kind;
        EXPECT_EQ(S(XpPathUtil::GetPathForDisplay(kind)), c.expected) << "kind " << c.kind;
    }
    // Only the temporary folder exists without being asked for.
    EXPECT_TRUE(fs::is_directory(tmp));
    EXPECT_FALSE(fs::exists(Home() + "/Pictures"));
    EXPECT_FALSE(fs::exists(m_root + "/config"));

    // The program's own folders follow the executable.
    const std::string exe = plat::ExecutablePath();
    EXPECT_EQ(S(XpPathUtil::GetPath(XpPathUtil::PathBundle, false)), exe.substr(0, exe.rfind('/')));
    EXPECT_EQ(S(XpPathUtil::GetPath(XpPathUtil::PathResources, false)), plat::ResourceFolderFor(exe));
}

TEST_F(StandardFolders, CreateMakesMissingFolders)
{
    EXPECT_EQ(S(XpPathUtil::GetPath(XpPathUtil::PathPictures, true)), Home() + "/Pictures");
    EXPECT_TRUE(fs::is_directory(Home() + "/Pictures"));
    EXPECT_EQ(S(XpPathUtil::GetPath(XpPathUtil::PathPreferences, true)), m_root + "/config");
    EXPECT_TRUE(fs::is_directory(m_root + "/config"));

    // A file in the way of the folder: nothing can be made, so nothing is answered.
    xptest::WriteFile(Home() + "/Music", "not a folder");
    EXPECT_EQ(S(XpPathUtil::GetPath(XpPathUtil::PathMusic, true)), "");
}

TEST_F(StandardFolders, BaseDirectoryDefaultsAndRelativeValues)
{
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(S(XpPathUtil::GetPath(XpPathUtil::PathPreferences, false)), Home() + "/.config");
    // Relative values are not valid XDG values and are ignored.
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ(S(XpPathUtil::GetPath(XpPathUtil::PathPreferences, false)), Home() + "/.config");
    ::setenv("XDG_DATA_HOME", "", 1);
    EXPECT_EQ(plat::DataHome(false), Home() + "/.local/share");
    ::unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(plat::CacheHome(false), Home() + "/.cache");
    ::setenv("HOME", (Home() + "//").c_str(), 1);
    EXPECT_EQ(S(XpPathUtil::GetPath(XpPathUtil::PathHome, false)), Home());
}

TEST_F(StandardFolders, UserDirectoriesFile)
{
    fs::create_directories(m_root + "/config");
    xptest::WriteFile(m_root + "/config/user-dirs.dirs", "# written by xdg-user-dirs-update\n"
                                                         "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                                                         "XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n"
                                                         "XDG_PICTURES_DIR=\"/media/photos/\"\n"
                                                         "XDG_MUSIC_DIR=\"relative/music\"\n"
                                                         "  XDG_VIDEOS_DIR=\"$HOMEX/videos\"\n"
                                                         "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");

    EXPECT_EQ(S(XpPathUtil::GetPath(XpPathUtil::PathDesktop, false)), Home() + "/Schreibtisch");
    EXPECT_EQ(plat::DocumentsFolder(), Home() + "/My \"Docs\"");
    // The later line wins, as when the shell reads the file.
    EXPECT_EQ(S(XpPathUtil::GetPath(XpPathUtil::PathPictures, false)), Home() + "/Bilder");
    // Values that are not absolute and not under $HOME fall back to the home folder's subfolder.
    EXPECT_EQ(S(XpPathUtil::GetPath(XpPathUtil::PathMusic, false)), Home() + "/Music");
    EXPECT_EQ(S(XpPathUtil::GetPath(XpPathUtil::PathMovies, false)), Home() + "/Movies");
}

TEST_F(StandardFolders, DocumentsWithoutUserDirectories)
{
    EXPECT_EQ(plat::DocumentsFolder(), Home() + "/Documents");
}

// A fresh private folder beside `refused`, as taken in its place.
void ExpectFreshFolderFor(const std::string& refused, const std::string& taken)
{
    EXPECT_EQ(taken.substr(0, refused.size() + 1), refused + "-") << taken;
    EXPECT_EQ(taken.size(), refused.size() + 7) << taken;
    struct stat st;
    ASSERT_EQ(::lstat(taken.c_str(), &st), 0) << taken;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(StandardFolders, TemporaryFolderBelongsToUserAlone)
{
    const std::string tmp = m_root + "/tmp/tavu-mireal-" + std::to_string(::getuid());

    // Made owner-only.
    EXPECT_EQ(S(XpPathUtil::GetPath(XpPathUtil::PathTemporary, false)), tmp);
    struct stat st;
    ASSERT_EQ(::stat(tmp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Whatever else stands under the name is refused, left as it is, and a fresh private folder taken:
    // a folder open to others, a link, a file, a folder of another user's.
    const uid_t other = 65534;
    struct Case
    {
        const char* what;
        std::function<bool()> plant;
    } const cases[] = {
        {"open to others", [&] { return ::chmod(tmp.c_str(), 0777) == 0; }},
        {"a link", [&] {
             fs::remove_all(tmp);
             fs::create_directories(m_root + "/elsewhere");
             fs::create_directory_symlink(m_root + "/elsewhere", tmp);
             return true;
         }},
        {"a file", [&] { fs::remove_all(tmp); return xptest::WriteFile(tmp, "x"); }},
        {"another user's", [&] {
             fs::remove_all(tmp);
             fs::create_directory(tmp);
             return ::chmod(tmp.c_str(), 0700) == 0 && ::chown(tmp.c_str(), other, other) == 0;
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (!c.plant())
            GTEST_SKIP() << "cannot plant " << c.what << " here";
        struct stat planted;
        ASSERT_EQ(::lstat(tmp.c_str(), &planted), 0);
        const std::string taken = plat::TemporaryFolder();
        ExpectFreshFolderFor(tmp, taken);
        // The same folder for the rest of the process, and the planted name untouched.
        EXPECT_EQ(S(XpPathUtil::GetPath(XpPathUtil::PathTemporary, false)), taken);
        struct stat after;
        ASSERT_EQ(::lstat(tmp.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, planted.st_mode);
        EXPECT_EQ(after.st_uid, planted.st_uid);
        fs::remove_all(taken);
    }
    EXPECT_TRUE(fs::is_directory(m_root + "/elsewhere"));
}

// The session's runtime folder is preferred when it is the user's own; one open to others is passed
// over for the temporary folder.
TEST_F(StandardFolders, TemporaryFolderPrefersThePrivateRuntimeFolder)
{
    const std::string runtime = m_root + "/run";
    fs::create_directories(runtime);
    ASSERT_EQ(::chmod(runtime.c_str(), 0700), 0);
    m_env.Set("XDG_RUNTIME_DIR", runtime);
    EXPECT_EQ(plat::TemporaryFolder(), runtime + "/tavu-mireal");
    struct stat st;
    ASSERT_EQ(::lstat((runtime + "/tavu-mireal").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    ASSERT_EQ(::chmod(runtime.c_str(), 0755), 0);
    EXPECT_EQ(plat::TemporaryFolder(), m_root + "/tmp/tavu-mireal-" + std::to_string(::getuid()));
    m_env.Set("XDG_RUNTIME_DIR", "relative/run");
    EXPECT_EQ(plat::TemporaryFolder(), m_root + "/tmp/tavu-mireal-" + std::to_string(::getuid()));
}

// Where others may write to the parent folder without the sticky bit, they could swap the folder
// for their own: refused.
TEST_F(StandardFolders, TemporaryFolderNeedsAParentOthersCannotReplaceItIn)
{
    struct Case
    {
        mode_t mode;
        bool accepted;
    };
    const Case cases[] = {{0755, true},  {0700, true},  {01777, true},
                          {0777, false}, {0775, false}, {0757, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        const std::string parent = m_root + "/parent";
        fs::create_directories(parent);
        ASSERT_EQ(::chmod(parent.c_str(), c.mode), 0);
        m_env.Set("TMPDIR", parent);
        EXPECT_EQ(plat::TemporaryFolder(),
                  c.accepted ? parent + "/tavu-mireal-" + std::to_string(::getuid()) : "");
        ::chmod(parent.c_str(), 0700);
        fs::remove_all(parent);
    }
}

TEST_F(StandardFolders, AppPreferencePath)
{
    EXPECT_EQ(S(XpPathUtil::GetAppPreferencePath("", "Mireal Gallerio KX", "1.0", false)),
              m_root + "/config/Mireal Gallerio KX/1.0");
    EXPECT_FALSE(fs::exists(m_root + "/config"));

    EXPECT_EQ(S(XpPathUtil::GetAppPreferencePath("ignored", "Mireal Gallerio KX", "1.0", true)),
              m_root + "/config/Mireal Gallerio KX/1.0");
    EXPECT_TRUE(fs::is_directory(m_root + "/config/Mireal Gallerio KX/1.0"));

    EXPECT_EQ(S(XpPathUtil::GetAppPreferencePath("", "Tetherdesk", "", true)), m_root + "/config/Tetherdesk");
    EXPECT_TRUE(fs::is_directory(m_root + "/config/Tetherdesk"));
}

TEST_F(StandardFolders, DisplayPaths)
{
    const std::string file = Home() + "/12:30 notes.txt";
    xptest::WriteFile(file, "x");
    const std::string folder = Home() + "/a/b";
    fs::create_directories(folder);
    const std::string missing = Home() + "/missing.jpg";

    EXPECT_EQ(S(XpPathUtil::ConvertSystemPathToDisplayPath(file.c_str())), file);
    EXPECT_EQ(S(XpPathUtil::ConvertSystemPathToDisplayPath(folder.c_str())), folder);
    EXPECT_EQ(S(XpPathUtil::ConvertSystemPathToDisplayPath(missing.c_str())), "");
    EXPECT_EQ(S(XpPathUtil::ConvertSystemPathToDisplayPath("")), "");

    EXPECT_EQ(S(XpPathUtil::ConvertDisplayPathToSystemPath(file.c_str())), file);
    EXPECT_EQ(S(XpPathUtil::ConvertDisplayPathToSystemPath(missing.c_str())), missing);

    // Names alone still show a ":" as "/", and the round trip gives the name back.
    XpStringT<char> shown = XpPathUtil::GetFileFullNameForDisplay(file.c_str());
    EXPECT_EQ(S(shown), "12/30 notes.txt");
    EXPECT_EQ(S(XpPathUtil::ConvertDisplayNameToSystemName(shown)), "12:30 notes.txt");
    EXPECT_EQ(S(XpPathUtil::GetFileFullNameForDisplay(folder.c_str())), "b");
    EXPECT_EQ(S(XpPathUtil::GetFileFullNameForDisplay(missing.c_str())), "");
}

TEST_F(StandardFolders, EllipsisDisplayPath)
{
    const std::string home = Home();
    std::string upperHome = home;
    for (char& c : upperHome)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    struct Case
    {
        std::string path;
        std::string expected;
    };
    const Case cases[] = {
        // Pictures is tried before the home folder; the folder's own spelling replaces the match.
        {upperHome + "/PICTURES/2008/a.jpg", home + "/Pictures/2008/a.jpg"},
        {upperHome + "/docs/a.jpg", home + "/docs/a.jpg"},
        {upperHome, home},
        {home + "/Desktop/x", home + "/Desktop/x"},
        // A longer name that merely begins like the folder is not inside it.
        {home + "x/a.jpg", home + "x/a.jpg"},
        {"/elsewhere/a.jpg", "/elsewhere/a.jpg"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(S(XpPathUtil::GetEllipsisDisplayPath(c.path.c_str())), c.expected) << c.path;
}

TEST_F(StandardFolders, ResourceFolderBesideOrInstalled)
{
    const std::string build = m_root + "/build";
    fs::create_directories(build + "/Resources");
    EXPECT_EQ(plat::ResourceFolderFor(build + "/gallerio"), build + "/Resources");

    const std::string prefix = m_root + "/usr";
    fs::create_directories(prefix + "/bin");
    EXPECT_EQ(plat::ResourceFolderFor(prefix + "/bin/gallerio"), "");
    fs::create_directories(prefix + "/share/tavu-mireal");
    EXPECT_EQ(plat::ResourceFolderFor(prefix + "/bin/gallerio"), prefix + "/share/tavu-mireal");
    EXPECT_EQ(plat::ResourceFolderFor(prefix + "/bin/hfexport"), prefix + "/share/tavu-mireal");
    EXPECT_EQ(plat::ResourceFolderFor(prefix + "/libexec/gallerio"), "");

    EXPECT_EQ(plat::ResourceFolderFor(m_root + "/loose/gallerio"), "");
    EXPECT_EQ(plat::ResourceFolderFor("relative/gallerio"), "");

    // Resource names are matched without regard to case; an exact spelling wins.
    xptest::WriteFile(build + "/Resources/Strings.xml", "<plist/>");
    xptest::WriteFile(build + "/Resources/LensTable.xml", "<plist/>");
    xptest::WriteFile(build + "/Resources/lenstable.xml", "<plist/>");
    EXPECT_EQ(plat::FindEntryNoCase(build + "/Resources", "strings.XML"), build + "/Resources/Strings.xml");
    EXPECT_EQ(plat::FindEntryNoCase(build + "/Resources", "lenstable.xml"),
              build + "/Resources/lenstable.xml");
    EXPECT_EQ(plat::FindEntryNoCase(build + "/Resources", "LENSTABLE.xml"),
              build + "/Resources/LensTable.xml");
    EXPECT_EQ(plat::FindEntryNoCase(build + "/Resources", "missing.xml"), "");
    EXPECT_EQ(plat::FindEntryNoCase(build + "/Resources", "../Resources/Strings.xml"), "");
}

} // namespace
