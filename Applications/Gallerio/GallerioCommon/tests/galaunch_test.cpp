// The sibling programs: where they are looked for, the converter started with an image or with the link
// file that names the image's version, and the remote program started bare.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BrowserViewManager.h"
#include "GaPreferenceFolders.h"
#include "GaTestSupport.h"
#include "WorkspaceManager.h"
#include "plat/StandardFolders.h"

namespace
{

using gatest::S;

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class LaunchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(folder.Path("tmp"));
        std::filesystem::create_directories(folder.Path("images"));
        GaPreferenceFolders::SetProgram(GaPreferenceFolders::kBrowserName,
                                        GaPreferenceFolders::kBrowserSettingsVersion);
        WorkspaceManager::ConstructGlobalManager();
        WorkspaceManager::GetInstance()->initializeConfiguration();
    }
    void TearDown() override { WorkspaceManager::ReleaseGlobalManager(); }

    GfConfiguration& Settings() { return *WorkspaceManager::GetInstance()->getConfiguration(); }

    // The recording program as converter and remote program; each start writes its arguments to a new
    // record file.
    void UseProbe()
    {
        Settings().m_converterAppPath.edit(S(XP_LAUNCH_PROBE));
        Settings().m_remoteAppPath.edit(S(XP_LAUNCH_PROBE));
    }
    // The arguments after the program of the next start, or "<none>" when nothing started within 10 s.
    std::vector<std::string> Started()
    {
        const std::string record = folder.Path("record" + std::to_string(++m_starts));
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::vector<std::string> args;
        std::istringstream lines(Read(record));
        for (std::string line; std::getline(lines, line);)
        {
            if (line.rfind("arg ", 0) == 0)
                args.push_back(line.substr(4));
        }
        if (args.empty())
            return {"<none>"};
        EXPECT_EQ(args.front(), XP_LAUNCH_PROBE);
        return std::vector<std::string>(args.begin() + 1, args.end());
    }
    void NextRecord()
    {
        probeRecord.reset();
        probeRecord.emplace("LAUNCH_PROBE_RECORD", folder.Path("record" + std::to_string(m_starts + 1)));
    }

    xptest::TempFolder folder{"galaunch"};
    xptest::ScopedEnv env{{"TMPDIR", folder.Path("tmp")},
                          {"XDG_CONFIG_HOME", folder.Path("config")},
                          {"XDG_CACHE_HOME", folder.Path("cache")}};
    std::optional<xptest::ScopedEnv> probeRecord;

private:
    int m_starts = 0;
};

TEST_F(LaunchTest, SiblingProgramsAreLookedForBesideTheBrowser)
{
    EXPECT_EQ(gatest::Text(WorkspaceManager::getAppPath()), plat::ProgramFolder() + "/");
    // Nothing of the kind beside the test program: the commands then do nothing.
    EXPECT_TRUE(WorkspaceManager::getMRCKXPath().IsEmpty());
    EXPECT_TRUE(WorkspaceManager::getRemotePath().IsEmpty());
    EXPECT_TRUE(Settings().m_converterAppPath.get().IsEmpty());

    const std::string image = folder.Path("images/a.ZRW");
    gatest::WriteJpeg(image);
    NextRecord();
    BrowserViewManager::execMRCKX(S(image), 2);
    BrowserViewManager::execRemote();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(std::filesystem::exists(folder.Path("images/a.gax")));
    EXPECT_FALSE(std::filesystem::exists(folder.Path("record1")));
}

TEST_F(LaunchTest, ConverterGetsTheImageOrALinkFileNamingItsVersion)
{
    UseProbe();
    struct Case
    {
        std::string name;
        long version;
        std::string linkName; // empty: no link file, the image itself is opened
        std::string number;
    };
    const std::vector<Case> cases = {
        {"a.ZRW", -1, "", ""},
        {"a.ZRW", 0, "a.gax", "000"},
        {"a.ZRW", 12, "a.gax", "012"},
        {"a.JPG", 1234, "a.gax", "1234"}, // same name, another extension: the same link file, replaced
        {"odd?%25 name.ZRW", 7, "odd?%25 name.gax", "007"},
        {"big.ZRW", 1L << 40, "big.gax", "2147483647"},
    };
    for (const Case& c : cases)
    {
        const std::string image = folder.Path("images/" + c.name);
        std::filesystem::remove(folder.Path("images/a.gax"));
        NextRecord();
        BrowserViewManager::execMRCKX(S(image), c.version);
        if (c.linkName.empty())
        {
            EXPECT_EQ(Started(), std::vector<std::string>{image});
            EXPECT_FALSE(std::filesystem::exists(folder.Path("images/a.gax")));
            continue;
        }
        const std::string link = folder.Path("images/" + c.linkName);
        EXPECT_EQ(Started(), std::vector<std::string>{link}) << c.name;
        // The path as it is, the number with at least three digits, nothing after it.
        EXPECT_EQ(Read(link), "MRCGA:" + image + "?Version=" + c.number) << c.name;
    }
}

TEST_F(LaunchTest, LinkFileReplacesWhatIsThereWithoutWritingThroughIt)
{
    UseProbe();
    const std::string target = folder.Path("elsewhere.txt");
    {
        std::ofstream(target) << "keep";
    }
    ::chmod(target.c_str(), 0644);
    std::filesystem::create_symlink(target, folder.Path("images/a.gax"));
    NextRecord();
    BrowserViewManager::execMRCKX(S(folder.Path("images/a.ZRW")), 3);
    EXPECT_EQ(Started().size(), 1u);
    EXPECT_FALSE(std::filesystem::is_symlink(folder.Path("images/a.gax")));
    EXPECT_EQ(Read(folder.Path("images/a.gax")), "MRCGA:" + folder.Path("images/a.ZRW") + "?Version=003");
    EXPECT_EQ(Read(target), "keep");

    // A folder that cannot be written to: no link file, the converter is still asked.
    std::filesystem::create_directories(folder.Path("locked"));
    ::chmod(folder.Path("locked").c_str(), 0500);
    NextRecord();
    BrowserViewManager::execMRCKX(S(folder.Path("locked/b.ZRW")), 1);
    EXPECT_EQ(Started(), std::vector<std::string>{folder.Path("locked/b.gax")});
    ::chmod(folder.Path("locked").c_str(), 0700);
}

TEST_F(LaunchTest, RemoteProgramStartsWithoutArguments)
{
    UseProbe();
    NextRecord();
    BrowserViewManager::execRemote();
    EXPECT_EQ(Started(), std::vector<std::string>{});
}

} // namespace
