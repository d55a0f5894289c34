// Captures handed to the browser: a stand-in named like the browser records how it was started and what
// it read from the pipe. The warm-up runs on a test clock; only the stand-in's own start is waited for.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "PTPControlMac.h"
#include "RcHandOff.h"
#include "XpTestSupport.h"

namespace
{

using namespace std::chrono_literals;

std::vector<std::string> Lines(const std::string& path, const std::string& prefix)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line.substr(prefix.size()));
    return lines;
}

bool WaitUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!done())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Takes the hand-off lock itself, so a caller must not already hold it: std::mutex is not
// recursive.
std::size_t Queued()
{
    std::lock_guard<std::mutex> lock(GAHandOffLock());
    return s_fileBuffer.size();
}

class HandOffTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(m_folder.Path("programs"));
        std::filesystem::create_directories(m_folder.Path("tmp"));
        SetGAProgramPathForTesting(m_browser);
        // The clock reads m_elapsed through this fixture, so TearDown has to take it out before
        // the fixture is destroyed.
        SetGAClockForTesting([this] { return m_base + std::chrono::milliseconds(m_elapsed.load()); });
        std::lock_guard<std::mutex> lock(GAHandOffLock());
        s_fileBuffer.clear();
        timeStartGA = m_base; // the program's start
        g_bExecuteGA = true;
    }
    void TearDown() override
    {
        for (const std::string& pid : Lines(m_record, "pid "))
            ::kill(std::stoi(pid), SIGKILL);
        SetGAProgramPathForTesting("");
        SetGAClockForTesting(nullptr);
        g_bExecuteGA = false;
        std::lock_guard<std::mutex> lock(GAHandOffLock());
        s_fileBuffer.clear();
    }
    void InstallBrowser(bool executable = true)
    {
        // Without an overwrite option copy_file fails on an existing target, so a test installs
        // the browser once.
        std::filesystem::copy_file(XP_BROWSER_STANDIN, m_browser);
        if (!executable)
        {
            // Without its execute bits the file is still found but cannot be run, which gives a
            // start that is attempted and fails.
            ASSERT_EQ(::chmod(m_browser.c_str(), 0644), 0);
        }
    }
    void At(std::chrono::milliseconds elapsed) { m_elapsed = elapsed.count(); }

    // Must stay ahead of the members below, whose initializers build their paths from it.
    xptest::TempFolder m_folder{"handoff"};
    const std::string m_browser = m_folder.Path("programs/MirealGallerioKX");
    const std::string m_record = m_folder.Path("record");
    xptest::ScopedEnv m_env{{"TMPDIR", m_folder.Path("tmp")}, {"STANDIN_RECORD", m_record}};
    const GAClock::time_point m_base = GAClock::now();
    // Atomic because a link's own thread can read the clock while the test moves it.
    std::atomic<long long> m_elapsed{0};
    PTPControlMac m_link{false};
};

TEST_F(HandOffTest, StartsTheBrowserOnceAfterTheWarmUpAndSendsThePathsInSaveOrder)
{
    InstallBrowser();
    const std::vector<std::string> paths{"/p/first shot/DSC00001.JPG", "/p/DSC00002.ZRW", "/p/DSC00003.JPG"};

    // Within the program's first 3 s nothing is started nor sent.
    At(2900ms);
    HandOffSavedFile(&m_link, paths[0].c_str());
    RunGACycle(&m_link);
    EXPECT_FALSE(std::filesystem::exists(m_record));
    EXPECT_EQ(Queued(), 1u);

    At(3100ms);
    HandOffSavedFile(&m_link, paths[1].c_str());
    ASSERT_TRUE(WaitUntil([&] { return !Lines(m_record, "fds ").empty(); }));
    // Later saves within the browser's warm-up start nothing more.
    At(3600ms);
    HandOffSavedFile(&m_link, paths[2].c_str());
    RunGACycle(&m_link);
    EXPECT_EQ(Lines(m_record, "arg "), (std::vector<std::string>{m_browser, "/remote"}));
    EXPECT_EQ(Lines(m_record, "fds "), (std::vector<std::string>{"0,1,2"})) << "no descriptor of ours";
    EXPECT_EQ(Queued(), 3u);

    // After the warm-up, one path per cycle once the browser reads its pipe.
    At(6200ms);
    ASSERT_TRUE(WaitUntil([&] {
        const std::size_t before = Queued();
        RunGACycle(&m_link);
        // The subtraction is unsigned, so a queue that grew would wrap to a huge number and fail
        // here too.
        EXPECT_LE(before - Queued(), 1u);
        return Queued() == 0;
    }));
    ASSERT_TRUE(WaitUntil([&] { return Lines(m_record, "msg ").size() == 3; }));
    EXPECT_EQ(Lines(m_record, "msg "),
              (std::vector<std::string>{"%2Fp%2Ffirst%20shot%2FDSC00001.JPG?Command=1&Version=0",
                                        "%2Fp%2FDSC00002.ZRW?Command=1&Version=0",
                                        "%2Fp%2FDSC00003.JPG?Command=1&Version=0"}));
    EXPECT_EQ(Lines(m_record, "pid ").size(), 1u);
}

TEST_F(HandOffTest, NothingStartsWithoutABrowserFile)
{
    InstallBrowser();
    // Well past the first 3 s, so the absent file is the one thing left to prevent a start.
    At(10s);
    std::filesystem::remove(m_browser);
    HandOffSavedFile(&m_link, "/p/DSC00001.JPG");
    RunGACycle(&m_link);
    EXPECT_EQ(Queued(), 1u) << "kept for a later attempt";
    EXPECT_EQ(m_link.ExecuteGA(), 0);
    std::lock_guard<std::mutex> lock(GAHandOffLock());
    EXPECT_EQ(timeStartGA, m_base) << "no start recorded";
    EXPECT_FALSE(std::filesystem::exists(m_record));
}

// A browser that fails to start counts as started for the warm-up: tried again only after it.
TEST_F(HandOffTest, AFailedStartIsRetriedAfterTheWarmUp)
{
    InstallBrowser(false);
    At(4s);
    EXPECT_EQ(m_link.ExecuteGA(), 1);
    // Two seconds after the attempt at 4 s, so still within the warm-up; 7100 ms below is 3.1 s
    // after it.
    At(6s);
    EXPECT_EQ(m_link.ExecuteGA(), 0);
    {
        std::lock_guard<std::mutex> lock(GAHandOffLock());
        EXPECT_EQ(timeStartGA, m_base + 4s);
    }
    At(7100ms);
    EXPECT_EQ(m_link.ExecuteGA(), 1);
}

// Two savers that both find the browser missing start it once.
TEST_F(HandOffTest, ConcurrentStartsStartOnce)
{
    InstallBrowser(false);
    for (int round = 0; round < 1000; ++round)
    {
        // Rounds are 4 s apart, the first at 4 s, so each one lies beyond the warm-up left by the
        // round before and exactly one of its two threads may start the browser.
        At(std::chrono::milliseconds((round + 1) * 4000));
        std::atomic<int> starts{0};
        auto attempt = [&] { starts += m_link.ExecuteGA(); };
        std::thread a(attempt);
        std::thread b(attempt);
        a.join();
        b.join();
        ASSERT_EQ(starts.load(), 1) << round;
    }
}

TEST_F(HandOffTest, TheThreadStopsAtOnce)
{
    // With no link the thread function has to return, or the test would hang here.
    GAThread(nullptr);
    InstallBrowser();
    At(10s);
    auto link = std::make_unique<PTPControlMac>(true);
    HandOffSavedFile(link.get(), "/p/DSC00001.JPG");
    // Four seconds after the save, past the warm-up. The test runs no cycle itself, so only the
    // link's thread can empty the queue.
    At(14s);
    ASSERT_TRUE(WaitUntil([&] { return Queued() == 0; })) << "the thread's cycles send the path";
    link->stopGAThread();
    link.reset();
}

} // namespace
