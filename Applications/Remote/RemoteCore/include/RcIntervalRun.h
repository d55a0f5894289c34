#pragma once

// The interval run's pacing: the shared state of a run and the loop that releases the shutter when a
// shot is due. Planned times are on the monotonic clock (RcClock): shot k is due at start + k × interval
// whatever the wall clock does; a shot that could not be released is retried every pass, and passed
// shots then follow one another at the pass's pace until the schedule is caught up.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "RcWorkerThreads.h"

enum
{
    kIntervalModeSetting = 0,
    kIntervalModeShooting = 1,
    kIntervalModeFinished = 2,
    kIntervalModeClosed = 3,
    kIntervalModeAborted = 4,
};

extern std::atomic<int> g_nMode;
extern std::atomic<int> g_nLayout;
extern std::atomic<int> g_pos;
extern std::atomic<int> g_count;
// RcClock nanoseconds.
extern std::atomic<std::int64_t> g_timeStart;
extern std::atomic<std::int64_t> g_timeFinish;
extern std::atomic<std::int64_t> g_timeNext;
extern std::atomic<std::int64_t> g_spanInterval;

// The wall-clock time shown for an instant of the RcClock.
std::chrono::system_clock::time_point WallTimeOf(std::int64_t monotonicTicks);

// The one-shot release through the process's link: true when it failed.
bool shoot();

// What the loop posts to the sheet's controller (main thread).
class RcIntervalHost
{
public:
    virtual ~RcIntervalHost() = default;
    virtual void updateStartTime() {}
    virtual void checkDriveMode(int shotTaken) { (void)shotTaken; }
    virtual void updateShootingInfo() {}
    virtual void onFinished() {}
    virtual void onError() {}
};

class RcIntervalLoop
{
public:
    using Shooter = std::function<bool()>;    // true when the release failed
    using Connected = std::function<bool()>;
    static constexpr std::chrono::milliseconds kPass{250};

    RcIntervalLoop(RcIntervalHost& host, Shooter shooter = shoot, Connected connected = nullptr);
    // Ends the run (mode 3 unless it ended already) and joins the thread.
    ~RcIntervalLoop();
    RcIntervalLoop(const RcIntervalLoop&) = delete;
    RcIntervalLoop& operator=(const RcIntervalLoop&) = delete;

    // A run from `start` (RcClock ticks): count shots, `interval` apart; mode 1.
    static void Plan(std::int64_t start, std::chrono::seconds interval, int count);

    void Start();
    // Sets the mode (3 or 4) first, then wakes and joins the thread; never joins itself.
    void Stop(int mode = kIntervalModeClosed);
    bool IsRunning() const { return m_thread.joinable(); }
    // Ends the thread's current wait at once (a run just planned: its first shot is not a pass late).
    void Wake();

    // One pass of the loop: false when the loop ends; `wait` is the time to the next pass, at most
    // kPass and no later than the next due shot.
    bool LoopPass(std::chrono::nanoseconds& wait);

private:
    void Post(std::function<void()> call);

    RcIntervalHost& m_host;
    Shooter m_shoot;
    Connected m_connected;
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_wakeUp = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
