// The interval run's pacing on manual clocks: shots at start + k × interval over a long series and
// through wall-clock steps, the catch-up after failed releases, and the loop's thread ending on a stop or
// a lost camera.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "RcIntervalRun.h"
#include "plat/MainThreadQueue.h"

namespace
{

using namespace std::chrono_literals;

struct CountingHost : RcIntervalHost
{
    // Adds up the argument instead of counting calls, so a call that reports no shot leaves the
    // total unchanged.
    void checkDriveMode(int shotTaken) override { shotsSeen += shotTaken; }
    void onFinished() override { ++finished; }
    void onError() override { ++errors; }
    void updateStartTime() override { ++startTimes; }
    int shotsSeen = 0, finished = 0, errors = 0, startTimes = 0;
};

class IntervalRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The test thread plays the main thread: the loop's posts to the host wait in the queue
        // until Drain or DispatchOne runs them here.
        plat::MainThreadQueue::Instance().SetMainThread();
        SetRcClockForTesting(&m_clock);
    }
    void TearDown() override
    {
        plat::MainThreadQueue::Instance().Clear();
        SetRcClockForTesting(nullptr);
        g_nMode = kIntervalModeSetting;
    }
    std::int64_t Now() { return m_clock.Now().time_since_epoch().count(); }
    void Drain()
    {
        while (plat::MainThreadQueue::Instance().DispatchOne())
        {
        }
    }

    // Runs the passes as the thread would, the clock moving by each pass's wait; the times of the
    // releases that worked, relative to the start.
    std::vector<std::chrono::nanoseconds> Run(RcIntervalLoop& loop, int maxPasses)
    {
        std::vector<std::chrono::nanoseconds> shots;
        const std::int64_t start = Now();
        // Shoot writes through this pointer to a local vector, so it is cleared before Run
        // returns.
        m_shotTimes = &shots;
        m_start = start;
        std::chrono::nanoseconds wait{0};
        // The pass limit ends the run if g_pos never reaches g_count; callers then see too few
        // shots instead of a hang.
        for (int pass = 0; pass < maxPasses && g_pos < g_count; ++pass)
        {
            EXPECT_TRUE(loop.LoopPass(wait));
            // A wait of zero would leave the manual clock standing still.
            EXPECT_GT(wait.count(), 0);
            m_clock.Advance(wait);
            Drain();
        }
        m_shotTimes = nullptr;
        return shots;
    }
    // Returns its argument unchanged, true standing for a failed release, and notes the time only
    // of a release that worked.
    bool Shoot(bool fail)
    {
        if (!fail && m_shotTimes != nullptr)
            m_shotTimes->push_back(std::chrono::nanoseconds(Now() - m_start));
        return fail;
    }

    RcManualClock m_clock;
    CountingHost m_host;
    std::vector<std::chrono::nanoseconds>* m_shotTimes = nullptr;
    std::int64_t m_start = 0;
};

} // namespace

TEST_F(IntervalRunTest, AThousandShotsFallExactlyOnTheirPlannedTimes)
{
    RcIntervalLoop loop(m_host, [this] { return Shoot(false); }, [] { return true; });
    RcIntervalLoop::Plan(Now(), 10s, 1000);
    // A thousand shots have 999 intervals between them, so the last falls 9990 s after the first.
    EXPECT_EQ(g_timeFinish - g_timeStart, std::chrono::nanoseconds(9990s).count());
    // Passes are at most 250 ms apart, so a 10 s interval takes about 40 of them; 42 per shot
    // leaves some room.
    const auto shots = Run(loop, 1000 * 42);
    ASSERT_EQ(shots.size(), 1000u);
    for (std::size_t k = 0; k < shots.size(); ++k)
        ASSERT_EQ(shots[k], k * 10s) << k;
    EXPECT_EQ(m_host.shotsSeen, 1000);

    // Run stops as soon as the last shot is counted, so the end of the series needs one more pass
    // to be reported.
    std::chrono::nanoseconds wait{0};
    EXPECT_TRUE(loop.LoopPass(wait));
    Drain();
    EXPECT_EQ(m_host.finished, 1);
}

TEST_F(IntervalRunTest, WallClockStepsNeitherBurstNorPauseTheSeriesAndMoveOnlyTheShownTimes)
{
    RcIntervalLoop loop(
        m_host,
        [this]
        {
            Shoot(false);
            // The steps come with the shots at 30 s and 70 s, so planned times on both sides of
            // each step are checked.
            if (m_shotTimes->size() == 4)
                m_clock.StepWall(1h); // a time sync forward
            if (m_shotTimes->size() == 8)
                m_clock.StepWall(-2h); // then back past where it was
            return false;
        },
        [] { return true; });
    RcIntervalLoop::Plan(Now(), 10s, 12);
    const auto shownFinish = WallTimeOf(g_timeFinish);
    const auto shots = Run(loop, 12 * 42);
    ASSERT_EQ(shots.size(), 12u);
    for (std::size_t k = 0; k < shots.size(); ++k)
        EXPECT_EQ(shots[k], k * 10s) << k;
    // One hour forward and two back leave the wall clock an hour behind, and the shown finish
    // moves with it although g_timeFinish is the same instant.
    EXPECT_EQ(WallTimeOf(g_timeFinish) - shownFinish, -1h);
}

TEST_F(IntervalRunTest, FailedReleasesAreRetriedAndPassedShotsCatchUpAPassApart)
{
    // Releases fail from the second shot's time until 30 s.
    RcIntervalLoop loop(m_host, [this] { return Shoot(Now() - m_start >= std::chrono::nanoseconds(10s).count() &&
                                                      Now() - m_start < std::chrono::nanoseconds(30s).count()); },
                        [] { return true; });
    RcIntervalLoop::Plan(Now(), 10s, 5);
    const auto shots = Run(loop, 1000);
    // The shots planned for 10 s and 20 s are overdue at 30 s, as the one for 30 s falls due. The
    // three go out at 30, 30.25 and 30.5 s, one per pass, and the fifth is back on its planned 40
    // s.
    const std::vector<std::chrono::nanoseconds> expected{0s, 30s, 30250ms, 30500ms, 40s};
    EXPECT_EQ(shots, expected);
    EXPECT_EQ(m_host.shotsSeen, 5); // no shot counted while the releases failed
}

TEST_F(IntervalRunTest, TheThreadEndsOnAStopOrALostCamera)
{
    // The loop runs on its own thread here, so it needs the real clock; nobody would advance the
    // manual one.
    SetRcClockForTesting(nullptr);
    std::atomic<int> releases{0};
    std::atomic<bool> connected{true};
    {
        RcIntervalLoop loop(m_host, [&] { ++releases; return false; }, [&] { return connected.load(); });
        // The second shot is 10 s away, so the stop arrives between the two and exactly one
        // release is expected.
        RcIntervalLoop::Plan(GetRcClock().Now().time_since_epoch().count(), 10s, 2);
        loop.Start();
        while (releases == 0)
            std::this_thread::sleep_for(1ms);
        loop.Stop(kIntervalModeClosed);
        EXPECT_FALSE(loop.IsRunning());
        EXPECT_EQ(releases, 1);
        // Has to run inside this scope, while the loop still exists, or the shot it posted would
        // never reach the host.
        Drain(); // the loop's posts are dropped once it is gone
        EXPECT_EQ(m_host.shotsSeen, 1);
    }

    RcIntervalLoop lost(m_host, [] { return false; }, [&] { return connected.load(); });
    // The mode is a global shared by both loops, so it is set again before the second one starts.
    g_nMode = kIntervalModeSetting;
    lost.Start();
    // Dispatches on the test thread and sleeps only when the queue is empty. It has no time limit,
    // so a callback that never comes hangs the test.
    auto pumpUntil = [](const std::function<bool()>& done) {
        while (!done())
            if (!plat::MainThreadQueue::Instance().DispatchOne())
                std::this_thread::sleep_for(1ms);
    };
    // The camera is lost only after the host has been given a start time.
    pumpUntil([this] { return m_host.startTimes > 0; });
    connected = false;
    pumpUntil([this] { return m_host.errors > 0; });
    lost.Stop(kIntervalModeAborted);
    EXPECT_EQ(m_host.errors, 1);
}
