/*
 * Takes a planned number of shots at a fixed interval on a worker thread and reports progress to a
 * host through the main thread queue. Plan fills the shared atomics, Start runs LoopPass
 * repeatedly, and Stop sets a final mode and ends the thread. Times are monotonic nanosecond
 * ticks, turned into wall time only by WallTimeOf.
 */
#include "RcIntervalRun.h"

#include <algorithm>

#include "PTPControlMac.h"
#include "plat/MainThreadQueue.h"

std::atomic<int> g_nMode{kIntervalModeSetting};
std::atomic<int> g_nLayout{0};
std::atomic<int> g_pos{0};
std::atomic<int> g_count{0};
std::atomic<std::int64_t> g_timeStart{0};
std::atomic<std::int64_t> g_timeFinish{0};
std::atomic<std::int64_t> g_timeNext{0};
std::atomic<std::int64_t> g_spanInterval{0};

namespace
{

std::int64_t NowTicks()
{
    return GetRcClock().Now().time_since_epoch().count();
}

} // namespace

std::chrono::system_clock::time_point WallTimeOf(std::int64_t monotonicTicks)
{
    // Only the distance from now is carried over: a tick 5 s ahead becomes the wall time 5 s from
    // now.
    const auto fromNow = std::chrono::nanoseconds(monotonicTicks - NowTicks());
    return GetRcClock().WallNow() + std::chrono::duration_cast<std::chrono::system_clock::duration>(fromNow);
}

// True means failure, either no link or a non-zero result; LoopPass relies on this sense to retry.
bool shoot()
{
    PTPControlMac* link = GetPTPCtrl();
    return link == nullptr || link->SetControlDevice(0xD2C7, PTP_DTC_UINT16, 2) != 0;
}

RcIntervalLoop::RcIntervalLoop(RcIntervalHost& host, Shooter shooter, Connected connected)
    : m_host(host), m_shoot(std::move(shooter)), m_connected(std::move(connected))
{
    if (!m_connected)
        m_connected = [] {
            PTPControlMac* link = GetPTPCtrl();
            return link != nullptr && link->IsConnect();
        };
}

RcIntervalLoop::~RcIntervalLoop()
{
    // An aborted mode survives destruction; other modes become closed.
    Stop(g_nMode == kIntervalModeAborted ? kIntervalModeAborted : kIntervalModeClosed);
}

void RcIntervalLoop::Plan(std::int64_t start, std::chrono::seconds interval, int count)
{
    g_spanInterval = std::chrono::nanoseconds(interval).count();
    g_timeStart = start;
    g_timeNext = start;
    // The first shot is at the start itself, so 5 shots 10 s apart finish 40 s after it. A count
    // of 0 finishes at the start.
    g_timeFinish = start + std::chrono::nanoseconds(interval).count() * std::max(count - 1, 0);
    g_count = count;
    g_pos = 0;
    // Stored last, so a pass that sees this switch to shooting also sees the new plan.
    g_nMode = kIntervalModeShooting;
}

void RcIntervalLoop::Start()
{
    // A thread whose loop has ended by itself is still joinable, so Stop must run before another
    // Start takes effect.
    if (m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = false;
    }
    m_thread = std::thread([this] {
        std::chrono::nanoseconds wait{0};
        while (LoopPass(wait))
        {
            std::unique_lock<std::mutex> lock(m_lock);
            // The flags are tested before sleeping, so a Wake or Stop that came during the pass is
            // not missed.
            m_wake.wait_for(lock, wait, [this] { return m_stop || m_wakeUp; });
            m_wakeUp = false;
            if (m_stop)
                break;
        }
    });
}

void RcIntervalLoop::Stop(int mode)
{
    g_nMode = mode;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    // A thread cannot join itself, so a Stop made on the loop thread only signals.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void RcIntervalLoop::Wake()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_wakeUp = true;
    }
    m_wake.notify_all();
}

void RcIntervalLoop::Post(std::function<void()> call)
{
    // Holds no ownership, so a call still queued once m_alive's object is gone is dropped instead
    // of using this loop.
    std::weak_ptr<int> alive = m_alive;
    plat::MainThreadQueue::Instance().Post([alive, call = std::move(call)] {
        if (alive.lock())
            call();
    });
}

bool RcIntervalLoop::LoopPass(std::chrono::nanoseconds& wait)
{
    wait = kPass;
    // Read once so that the whole pass acts on one mode even if another thread changes it.
    const int mode = g_nMode;
    if (mode == kIntervalModeClosed || mode == kIntervalModeAborted)
        return false;
    if (!m_connected())
    {
        Post([this] { m_host.onError(); });
        return false;
    }
    if (mode == kIntervalModeShooting && g_pos < g_count)
    {
        int shotTaken = 0;
        if (NowTicks() >= g_timeNext.load())
        {
            if (m_shoot())
                return true; // retried on the next pass
            ++g_pos;
            // Counted from the due time and not from now, so delays do not add up: a shot due at
            // 20 s but taken at 20.3 s is still followed by one due at 30 s.
            g_timeNext += g_spanInterval.load();
            shotTaken = 1;
        }
        Post([this, shotTaken] { m_host.checkDriveMode(shotTaken); });
        Post([this] { m_host.updateShootingInfo(); });
        // Woken at the due time rather than up to a pass late.
        if (g_pos < g_count)
        {
            // A shot already overdue waits the whole pass: passed shots follow one another at its pace.
            const std::int64_t untilDue = g_timeNext.load() - NowTicks();
            if (untilDue > 0)
                wait = std::min<std::chrono::nanoseconds>(kPass, std::chrono::nanoseconds(untilDue));
        }
    }
    else if (mode == kIntervalModeShooting)
        Post([this] { m_host.onFinished(); });
    else if (mode != kIntervalModeFinished)
        Post([this] { m_host.updateStartTime(); });
    return true;
}
