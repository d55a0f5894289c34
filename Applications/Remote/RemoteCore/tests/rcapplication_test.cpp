// The remote program's application object: settings, string lookups, the operation log and the
// notification centre, each with a fresh configuration, state and temporary folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RcApplication.h"
#include "RcNotificationCenter.h"
#include "XfNotification.h"
#include "XpDateTime.h"
#include "XpTestSupport.h"
#include "plat/StandardFolders.h"

namespace
{

// Collects the id and text of error notifications and ignores other kinds, which fail the cast.
// The lock is needed because a test polls Errors() on its own thread while Update may be called on
// another.
class ErrorRecorder : public IXfNotificationObserver
{
public:
    void Update(XpSharedPtr<XfNotification> notification) override
    {
        if (auto* error = dynamic_cast<XfNotificationError*>(notification.get()))
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // The text is copied into a string of its own, so the record does not depend on the
            // notification staying alive.
            m_errors.emplace_back(error->GetId(), std::string(static_cast<const char*>(error->GetMessage())));
        }
    }
    std::vector<std::pair<long, std::string>> Errors()
    {
        // Returns a copy made under the lock, so the caller can compare it while further errors
        // arrive.
        std::lock_guard<std::mutex> lock(m_lock);
        return m_errors;
    }

private:
    std::mutex m_lock;
    std::vector<std::pair<long, std::string>> m_errors;
};

// The codes are keys of four hexadecimal digits, so a lookup of the number 4 has to find "0004".
const char kStrings[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>Remote</key><dict><key>MainWindow</key><dict><key>WhiteBalance</key><dict>
<key>8012</key><string>Shade</string><key>0004</key><string>Flash</string></dict></dict></dict></dict></plist>
)";

// Gives each test its own folders and environment. Tests call Start themselves, because some must
// first prepare files, a link or the creation hook.
class RcApplicationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The config and state folders are deliberately not made here; the log test expects its
        // file under the state folder although nothing in the test creates that folder.
        std::filesystem::create_directories(m_folder.Path("home"));
        std::filesystem::create_directories(m_folder.Path("resources"));
        std::filesystem::create_directories(m_folder.Path("tmp"));
        plat::SetResourceFolderOverride(m_folder.Path("resources"));
    }
    void TearDown() override
    {
        // Runs even after a failed ASSERT. The application ends first, while the environment and
        // the temporary folder, which are members, still exist.
        ExitApplication();
        SetApplicationCreatedHookForTesting(nullptr);
        plat::SetResourceFolderOverride("");
    }
    // Can be called again after ExitApplication to play a second run over the same stored files.
    // The string table must be in place before InitApplication, since its absence is reported as
    // an error of the start.
    void Start(bool withStrings = true)
    {
        if (withStrings)
            xptest::WriteFile(m_folder.Path("resources/Strings.xml"), kStrings);
        InitApplication();
    }
    std::string Log() { return xptest::ReadFile(RemoteLogFile::GetPath()); }

    // Must stay declared before m_env, whose initializer asks it for paths; members are built in
    // order of declaration.
    xptest::TempFolder m_folder{"rcapp"};
    xptest::ScopedEnv m_env{{"HOME", m_folder.Path("home")},
                            {"XDG_CONFIG_HOME", m_folder.Path("config")},
                            {"XDG_STATE_HOME", m_folder.Path("state")},
                            {"TMPDIR", m_folder.Path("tmp")}};
};

TEST_F(RcApplicationTest, SettingsStartAtTheirDefaultsAndKeepWhatIsStored)
{
    Start();
    RcApplication* application = GetApplication();
    ASSERT_NE(application, nullptr);
    EXPECT_EQ(application->m_fileIndex, 0);
    const std::vector<XpStringT<char>> home{XpStringT<char>(m_folder.Path("home").c_str())};
    EXPECT_EQ(application->LoadPathHistory(), home);
    EXPECT_FALSE(application->LoadGallerioStatus());
    EXPECT_EQ(application->LoadIntervalVersionControl(), 0);
    bool startNow = false;
    // The nines, like startNow being false, differ from every default, so an output the load
    // forgot to set would show.
    unsigned long values[5] = {9, 9, 9, 9, 9};
    application->LoadIntervalSettings(startNow, values[0], values[1], values[2], values[3], values[4]);
    EXPECT_TRUE(startNow);
    EXPECT_EQ(std::vector<unsigned long>(values, values + 5), (std::vector<unsigned long>{0, 0, 1, 0, 2}));

    const std::vector<XpStringT<char>> history{"/a", "/b b"};
    application->SavePathHistory(history);
    application->SaveGallerioStatus(true);
    // Each value differs from its default and from the others, so two swapped fields would be
    // noticed.
    application->SaveIntervalSettings(false, 7, 30, 5, 15, 40);
    EXPECT_EQ(application->LoadPathHistory(), history);
    EXPECT_TRUE(application->LoadGallerioStatus());
    application->LoadIntervalSettings(startNow, values[0], values[1], values[2], values[3], values[4]);
    EXPECT_FALSE(startNow);
    EXPECT_EQ(std::vector<unsigned long>(values, values + 5), (std::vector<unsigned long>{7, 30, 5, 15, 40}));
    application->SavePathHistory({});
    EXPECT_EQ(application->LoadPathHistory(), home) << "an empty history shows the home folder";

    // The compatibility switch is read but never written by the program.
    XpRegistry* settings = XfOpenSubRegistry("Settings");
    ASSERT_NE(settings, nullptr);
    // Checked after the saves above, so it also shows that storing the interval settings does not
    // create this key.
    EXPECT_FALSE(settings->IsExists("IntervalVersionControl"));
    XpDestroyRegistry(settings);
    settings = XfCreateSubRegistry("Settings");
    ASSERT_NE(settings, nullptr);
    settings->AddInt32("IntervalVersionControl", 1);
    // Releases the handle only; the stored value remains, as the load that follows reads it back
    // as 1.
    XpDestroyRegistry(settings);
    EXPECT_EQ(application->LoadIntervalVersionControl(), 1);
}

TEST_F(RcApplicationTest, LooksUpTextsAndFolders)
{
    Start();
    RcApplication* application = GetApplication();
    const XpStringT<char> prefix("Remote/MainWindow/WhiteBalance/");
    EXPECT_STREQ(application->GetStringFromXML(prefix, 0x8012), "Shade");
    EXPECT_STREQ(application->GetStringFromXML(prefix, 4), "Flash");
    // An unknown code gives an empty string, not null, which EXPECT_STREQ would tell apart.
    EXPECT_STREQ(application->GetStringFromXML(prefix, 0x8013), "");

    xptest::WriteFile(m_folder.Path("file"), "x");
    EXPECT_FALSE(application->IsNotExistDir(m_folder.Path("home").c_str()));
    // A path that exists but is a plain file counts as a missing folder.
    EXPECT_TRUE(application->IsNotExistDir(m_folder.Path("file").c_str()));
    EXPECT_TRUE(application->IsNotExistDir(m_folder.Path("missing").c_str()));

    // The second argument is how many leading characters to read: four of "20240131" give 2024.
    // Leading zeros do not switch to octal, so "00012" is 12, and a length of 0 gives 0.
    EXPECT_EQ(GetIntFromString("20240131", 4), 2024);
    EXPECT_EQ(GetIntFromString("00012", 5), 12);
    EXPECT_EQ(GetIntFromString("9", 0), 0);
}

TEST_F(RcApplicationTest, AMissingStringTablePostsOneErrorAndTheProgramGoesOn)
{
    ErrorRecorder recorder;
    // Set before Start, because the error is posted during the start and the observer has to be
    // registered by then.
    SetApplicationCreatedHookForTesting(
        [&](RcApplication* application) { application->GetNotificationManager()->AddObserver(&recorder); });
    Start(false);
    // The notification may arrive after Start has returned, so the test polls for up to ten
    // seconds and stops at the first error.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (recorder.Errors().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(recorder.Errors(), (std::vector<std::pair<long, std::string>>{{0, "Can't load Strings.xml"}}));
    EXPECT_STREQ(GetApplication()->GetStringFromXML("Remote/MainWindow/WhiteBalance/", 0x8012), "");
    GetApplication()->SaveGallerioStatus(true);
    EXPECT_TRUE(GetApplication()->LoadGallerioStatus());
    // The recorder is a local of this test, while the application lives on until TearDown, so it
    // must be unregistered before it goes out of scope.
    GetApplication()->GetNotificationManager()->RemoveObserver(&recorder);
}

// The log lives in the state folder, private, started afresh by each start; the working folder's file of the
// same name is never touched.
TEST_F(RcApplicationTest, LogLinesGoToAPrivateFileStartedAfreshEachRun)
{
    // The working folder belongs to the whole process, so the old one is kept and restored at the
    // end.
    const std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(m_folder.Path("home"));
    xptest::WriteFile(m_folder.Path("home/RemoteLog.txt"), "the user's own");

    Start();
    // This line must be gone after the second Start; the search for "first run" below checks that.
    WriteLog(0, "Earlier", 1, "from the first run");
    ExitApplication();
    Start();
    // The times taken before and after the writes bracket the stamps in the log, which the test
    // cannot know exactly.
    const XpDateTime before = XpDateTime::GetNow();
    WriteLog(0, "SaveData", 321, "Saved image file:/p/DSC00001.JPG");
    WriteLog(-9904, "ReceiveData", 77, "Failed to get object");
    const XpDateTime after = XpDateTime::GetNow();

    EXPECT_EQ(RemoteLogFile::GetPath(), m_folder.Path("state/Tetherdesk/RemoteLog.txt"));
    std::string expected;
    // A line is date, time, status, name, number in brackets and message, ended by a space and CR
    // LF. Status 0 is written as PTP_OK and -9904 as PTP_FALSE.
    for (const char* tail : {" PTP_OK -> SaveData[321]: Saved image file:/p/DSC00001.JPG \r\n",
                             " PTP_FALSE -> ReceiveData[77]: Failed to get object \r\n"})
    {
        expected += std::string(static_cast<const char*>(before.GetLocalizedDateString(XpDateTime::DateFormatShort))) +
                    " " +
                    static_cast<const char*>(before.GetLocalizedTimeString(XpDateTime::TimeFormatLong, true)) + tail;
    }
    const std::string log = Log();
    // If the clock text changed between the two readings, a line may carry either time, so the
    // exact comparison is made only when both agree.
    if (before.GetLocalizedTimeString(XpDateTime::TimeFormatLong, true) ==
        after.GetLocalizedTimeString(XpDateTime::TimeFormatLong, true))
    {
        EXPECT_EQ(log, expected);
    }
    EXPECT_EQ(log.find("first run"), std::string::npos);
    EXPECT_EQ(xptest::ReadFile(m_folder.Path("home/RemoteLog.txt")), "the user's own");
    struct stat st;
    ASSERT_EQ(::stat(RemoteLogFile::GetPath().c_str(), &st), 0);
    // Of the permission bits only read and write for the owner may be set.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A long message is cut, and the line still ends as every line does.
    ExitApplication();
    Start();
    WriteLog(0, "Long", 1, XpStringT<char>(std::string(20000, 'x').c_str()));
    const std::string longLine = Log();
    // Stamp, name and message together are cut to 16383 characters, then the three characters of
    // the ending are added. The file size equals the line length because the restart emptied the
    // log.
    EXPECT_EQ(longLine.size(), 16383u + 3u);
    EXPECT_EQ(longLine.substr(longLine.size() - 4), "x \r\n");
    std::filesystem::current_path(cwd);
}

TEST_F(RcApplicationTest, LogFollowsNoLinkAndLinesOfManyThreadsStayWhole)
{
    std::filesystem::create_directories(m_folder.Path("state/Tetherdesk"));
    xptest::WriteFile(m_folder.Path("target"), "kept");
    // The link stands where the log will be opened, so a start that followed it would empty or
    // overwrite the target.
    ASSERT_EQ(::symlink(m_folder.Path("target").c_str(), m_folder.Path("state/Tetherdesk/RemoteLog.txt").c_str()), 0);
    Start();
    EXPECT_EQ(xptest::ReadFile(m_folder.Path("target")), "kept");

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                WriteLog(0, "Poll", t, XpStringT<char>(std::string(300, char('a' + t)).c_str()));
        });
    // All writers have to finish before the file is read, or the count could fall short of 4 * 200
    // lines.
    for (auto& thread : threads)
        thread.join();
    std::istringstream lines(Log());
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count)
    {
        // Guards the substr below: with a shorter line the unsigned subtraction would wrap round.
        // getline removes the LF, leaving 300 letters, a space and the CR, 302 characters in all.
        ASSERT_GE(line.size(), 302u);
        // The character third from the end is the last letter of the message, and the whole tail
        // must repeat it.
        EXPECT_EQ(line.substr(line.size() - 302), std::string(300, line[line.size() - 3]) + " \r") << count;
    }
    EXPECT_EQ(count, 800);
    // The 800 lines were read back through the log's path while the target stayed as it was, so
    // they went to a separate file.
    EXPECT_EQ(xptest::ReadFile(m_folder.Path("target")), "kept");
}

// Post calls observers directly, before it returns. Holding a plain lock during those calls would
// deadlock as soon as an observer posts or unregisters.
TEST(RcNotificationCenterTest, CallsObserversOfTheNameInOrderWithoutItsLock)
{
    RcNotificationCenter center;
    std::vector<std::string> calls;
    // Only the addresses of these two variables matter; they identify the observers for removal.
    int first = 0;
    int second = 0;
    center.AddObserver(&first, "updateStatus", [&](const std::string& name) {
        calls.push_back("first " + name);
        // Observers may post and unregister from inside a call.
        center.Post("lowMemory");
        center.RemoveObserver(&second);
    });
    center.AddObserver(&second, "updateStatus", [&](const std::string& name) { calls.push_back("second " + name); });
    center.AddObserver(&second, "lowMemory", [&](const std::string& name) { calls.push_back("second " + name); });
    center.Post("updateStatus");
    // The nested post is delivered in full before the outer one goes on. The second observer still
    // gets "updateStatus" although it was removed meanwhile, so a removal does not affect a post
    // already under way.
    EXPECT_EQ(calls, (std::vector<std::string>{"first updateStatus", "second lowMemory", "second updateStatus"}));
    calls.clear();
    center.Post("updateStatus");
    // The removal dropped the second observer under both names: neither this post nor the nested
    // "lowMemory" reaches it.
    EXPECT_EQ(calls, (std::vector<std::string>{"first updateStatus"}));
    // A name nobody registered for calls no one, so the count stays at 1.
    center.Post("shutterDown");
    EXPECT_EQ(calls.size(), 1u);
}

} // namespace
