/*
 * Keeps a camera session going with a set of background threads: one looks for the camera, and
 * once it is connected others poll it, fetch its pictures, watch for a timeout, report progress,
 * refresh the window and check the disk. Control runs in a circle: detection, DoConnect, the
 * workers, a timeout, onDisconnect, then detection again. Workers hand window changes to the main
 * thread through PostMain, which does not wait, or SendMain, which does. They share g_appState,
 * the atomics below and the stop flag m_stop, which has to be raised before a join and lowered
 * after it.
 */
#include "RcWorkerThreads.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "PTPControlMac.h"
#include "RcApplication.h"
#include "RcHandOff.h"
#include "XfApplication.h"
#include "plat/MainThreadQueue.h"

RcAppState g_appState;
// Number of the message that WorkerPrompt has on screen, 0 when it has none.
std::atomic<int> g_rccMsg{0};
// Pictures waiting in the camera as of the last poll. Detection reads it after a loss to tell a
// broken download from a camera that was not found.
std::atomic<unsigned short> g_remainCount{0};
std::atomic<bool> g_bShowNoFucusMsg{false};
std::atomic<bool> g_bLowBattery{false};
std::atomic<bool> g_bAllControlEnabled{false};
// A request to report a full disk once more; diskThread clears it in the same step that reads it.
std::atomic<bool> g_recheckDisk{false};
std::atomic<double> g_progress{0.0};
// Clock ticks at the last sign of life. timeoutThread adds its limit to this value, so a reset
// postpones the disconnect.
std::atomic<std::int64_t> g_timeStartPolling{0};
const std::chrono::seconds g_spanTimeOut{5};
const std::chrono::seconds g_spanTimeOut_GetObject{300};

namespace
{

class SteadyClock final : public RcClock
{
public:
    time_point Now() override { return std::chrono::steady_clock::now(); }
};

SteadyClock g_steadyClock;
// Points at a clock it does not own, so one set for a test must outlive its use by the workers.
std::atomic<RcClock*> g_clock{&g_steadyClock};

// Guards the name and path below, which progressThread replaces together while other threads may
// read them.
std::mutex g_currentFileLock;
XpStringT<char> g_currentFileName;
XpStringT<char> g_currentFilePath;

std::int64_t NowTicks()
{
    return GetRcClock().Now().time_since_epoch().count();
}

std::string Text(const char* key)
{
    return static_cast<const char*>(XfFindString(key));
}

// Leaves value untouched when the code is missing, so callers must go by the result and not by
// value.
bool Has(const std::map<unsigned long, unsigned long>& values, unsigned long code, unsigned long& value)
{
    const auto found = values.find(code);
    if (found == values.end())
        return false;
    value = found->second;
    return true;
}

} // namespace

RcClock& GetRcClock()
{
    return *g_clock.load();
}

// Null puts the steady clock back. Ticks already stored in g_timeStartPolling are not converted,
// so call resetTimeoutTimer if the new clock counts from another start.
void SetRcClockForTesting(RcClock* clock)
{
    g_clock = clock != nullptr ? clock : &g_steadyClock;
}

void resetTimeoutTimer()
{
    g_timeStartPolling = NowTicks();
}

XpStringT<char> GetCurrentFileName()
{
    std::lock_guard<std::mutex> lock(g_currentFileLock);
    return g_currentFileName;
}

XpStringT<char> GetCurrentFilePath()
{
    std::lock_guard<std::mutex> lock(g_currentFileLock);
    return g_currentFilePath;
}

// ---------------------------------------------------------------------------------------------------------
// The application state

int RcAppState::Base() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_base;
}

// Finds an error even when a later one hides it, which a look at the shown state would miss.
bool RcAppState::IsActive(int error) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return std::find(m_errors.begin(), m_errors.end(), error) != m_errors.end();
}

// Errors end with the connection: they are dropped on not connected and terminating. Other changes
// keep them, so going from connected to ready while the disk is full still shows the full disk.
void RcAppState::SetBase(int state)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_base = state;
    if (state == kAppStateNotConnected || state == kAppStateTerminating)
        m_errors.clear();
    Publish();
}

// Refused while nothing is connected or the application is ending, so a late worker cannot bring
// an error back after SetBase cleared the list. An error already held keeps its place: with disk
// full, then folder missing, entering disk full again still shows folder missing.
void RcAppState::Enter(int error)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_base == kAppStateTerminating || m_base == kAppStateNotConnected)
        return;
    if (std::find(m_errors.begin(), m_errors.end(), error) == m_errors.end())
        m_errors.push_back(error);
    Publish();
}

// Harmless when the error is not held. When the shown error leaves, the one entered before it
// shows again, or the base state if none is left.
void RcAppState::Leave(int error)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_errors.erase(std::remove(m_errors.begin(), m_errors.end(), error), m_errors.end());
    Publish();
}

// Callers hold m_lock. The latest error covers the base state, except that terminating is never
// covered.
void RcAppState::Publish()
{
    m_shown = m_base == kAppStateTerminating || m_errors.empty() ? m_base : m_errors.back();
}

// ---------------------------------------------------------------------------------------------------------
// The thread set

RcWorkers::RcWorkers(RcWorkerHost& host, PTPControlMac& link, RcWorkerPeriods periods)
    : m_host(host), m_link(link), m_periods(periods), m_alive(std::make_shared<RcWorkers*>(this))
{
}

// The joins come first because workers copy m_alive in PostMain. Clearing it afterwards makes
// calls still waiting in the main queue do nothing instead of using a destroyed object.
RcWorkers::~RcWorkers()
{
    terminateAllThread();
    m_alive.reset();
}

// An error state still counts as running; only a stop, a lost connection or termination ends the
// loops that ask this.
bool RcWorkers::Running() const
{
    const int state = g_appState;
    return !m_stop.load() && state != kAppStateNotConnected && state != kAppStateTerminating;
}

// Sleeps for the period and returns true, or returns false as soon as a stop is requested. A
// notification from SetDownloading does not shorten the sleep, since the condition looks at m_stop
// alone.
bool RcWorkers::Pause(std::chrono::milliseconds period)
{
    std::unique_lock<std::mutex> lock(m_pauseLock);
    m_pauseSignal.wait_for(lock, period, [this] { return m_stop.load(); });
    return !m_stop.load();
}

// The call holds only a weak reference, so it neither keeps this object alive nor runs after the
// destructor has cleared m_alive.
void RcWorkers::PostMain(std::function<void()> call)
{
    std::weak_ptr<RcWorkers*> alive = m_alive;
    plat::MainThreadQueue::Instance().Post([alive, call = std::move(call)] {
        if (alive.lock())
            call();
    });
}

// Returns whether the call was run. The second function turns false on a stop, so that the wait
// can be given up: otherwise the main thread, joining this worker, and the worker, waiting for the
// main thread, would block each other.
bool RcWorkers::SendMain(std::function<void()> call)
{
    if (m_stop.load())
        return false;
    return plat::MainThreadQueue::Instance().Send(std::move(call), [this] { return !m_stop.load(); });
}

// False means either a refusal or a stop, so callers must check m_stop before they act on a
// refusal.
bool RcWorkers::WorkerPrompt(int message, const std::string& key, const std::string& text)
{
    bool ok = false;
    g_rccMsg = message;
    const bool ran = SendMain([&] { ok = m_host.Prompt(key, text); });
    g_rccMsg = 0;
    return ran && ok && !m_stop.load();
}

int RcWorkers::RunningThreads()
{
    return m_running.load();
}

// A thread that has ended but was not joined is still joinable and blocks a new start, so
// finishDetection or terminateAllThread has to come first.
void RcWorkers::startDetection()
{
    if (m_threadDetectConnection.joinable())
        return;
    const int generation = ++m_detectionGeneration;
    m_threadDetectConnection = std::thread([this, generation] { detectConnectionThread(generation); });
}

void RcWorkers::finishDetection(int terminate)
{
    finishDetection(terminate, m_detectionGeneration);
}

// The detection thread posts this as its last act, so the join is short. A stale generation skips
// the join only; a wish to terminate is carried out all the same.
void RcWorkers::finishDetection(int terminate, int generation)
{
    // A request from a detection thread already joined (a disconnect came first) must not join its
    // successor, which may be waiting for this thread.
    if (generation == m_detectionGeneration && m_threadDetectConnection.joinable() &&
        m_threadDetectConnection.get_id() != std::this_thread::get_id())
        m_threadDetectConnection.join();
    if (terminate != 0)
        m_host.TerminateApplication();
}

// Detection has this run on the main thread after a successful handshake. The state is set before
// any thread starts, because Running would be false under not connected and the loops would end at
// once. The timer is reset first too, or timeoutThread could measure from the previous connection.
void RcWorkers::DoConnect()
{
    g_appState.SetBase(kAppStateConnected);
    m_host.OnConnected();
    resetTimeoutTimer();
    // Assigning to a std::thread that is still joinable ends the program, hence the check.
    auto start = [this](std::thread& thread, void (RcWorkers::*body)()) {
        if (!thread.joinable())
            thread = std::thread([this, body] { (this->*body)(); });
    };
    start(m_threadPolling, &RcWorkers::pollingThread);
    start(m_threadTimeOut, &RcWorkers::timeoutThread);
    start(m_threadProgress, &RcWorkers::progressThread);
    start(m_threadUpdateUI, &RcWorkers::updateUIThread);
    start(m_threadActivity, &RcWorkers::activityThread);
    start(m_threadDisk, &RcWorkers::diskThread);
}

// Has to run on the main thread, and timeoutThread posts it for that reason. The state changes
// before the joins so that the loops see the loss, and detection starts last, once its old thread
// is joined and m_stop is lowered.
void RcWorkers::onDisconnect()
{
    // Run from inside a prompt's loop, the joins below would wait for a worker that waits for that
    // prompt: the prompts end first and the disconnect runs again once they have.
    if (m_host.PromptDepth() > 0)
    {
        // Stopping first: the aborted prompt's answer is then never taken as the user's.
        RequestStop();
        m_host.AbortPrompts();
        PostMain([this] { onDisconnect(); });
        return;
    }
    m_link.Disconnect();
    g_appState.SetBase(kAppStateNotConnected);
    g_bLowBattery = false;
    m_host.EnableAllControls(false);
    m_host.terminateInterval();
    terminateAllThread();
    startDetection();
}

// The counter tells progressThread of a download that began and ended while it slept, which the
// flag alone would not show. Both change under m_pauseLock, so a thread about to sleep cannot miss
// the notification.
void RcWorkers::SetDownloading(bool downloading)
{
    {
        std::lock_guard<std::mutex> lock(m_pauseLock);
        m_downloading = downloading;
        if (downloading)
            ++m_downloadsStarted;
    }
    m_pauseSignal.notify_all();
}

// Raising the flag under the lock closes the gap between a sleeper's test of m_stop and its sleep;
// without it the notification could fall in between and be lost.
void RcWorkers::RequestStop()
{
    {
        std::lock_guard<std::mutex> lock(m_pauseLock);
        m_stop = true;
    }
    m_pauseSignal.notify_all();
}

// Does not join anything. The state is set first, so terminateAllThread will leave m_stop raised
// and no worker can start afresh.
void RcWorkers::BeginTermination()
{
    g_appState.SetBase(kAppStateTerminating);
    RequestStop();
}

void RcWorkers::terminateAllThread()
{
    RequestStop();
    for (std::thread* thread : {&m_threadPolling, &m_threadProgress, &m_threadUpdateUI, &m_threadDetectConnection,
                                &m_threadTimeOut, &m_threadActivity, &m_threadDisk})
    {
        // A thread cannot join itself, so a call from a worker leaves that worker's own thread
        // unjoined.
        if (thread->joinable() && thread->get_id() != std::this_thread::get_id())
            thread->join();
    }
    // Lowered only after the joins, or a worker that had not looked yet would carry on. Without
    // lowering it, the next detection would end at once.
    if (g_appState != kAppStateTerminating)
        m_stop = false;
}

// An empty path counts as missing. The error code form of is_directory reports trouble as false
// instead of throwing.
void RcWorkers::folderCheck()
{
    std::error_code error;
    const std::string folder = static_cast<const char*>(GetCurrentFolderPath());
    const bool exists = !folder.empty() && std::filesystem::is_directory(folder, error);
    if (exists && g_appState.IsActive(kAppStateFolderMissing))
        g_appState.Leave(kAppStateFolderMissing);
    else if (!exists && !g_appState.IsActive(kAppStateFolderMissing) && Running())
    {
        // Entered before the host is told, so a further check made while the host deals with it
        // finds the error active and does not report it again.
        g_appState.Enter(kAppStateFolderMissing);
        m_host.onFolderError();
    }
}

// ---------------------------------------------------------------------------------------------------------
// Thread bodies

void RcWorkers::detectConnectionThread(int generation)
{
    ++m_running;
    while (!m_stop.load())
    {
        // The link's handshake runs here, so a stalling camera never holds the main thread.
        if (!m_link.IsConnect() && m_link.Connect() == 0 && !SendMain([this] { DoConnect(); }))
            break;
        // Reached with a live link after DoConnect has run, so the workers are up before the
        // detection thread asks to be joined.
        if (m_link.IsConnect())
        {
            WriteLog(0, "detectConnectionThread", __LINE__, "Connection established!");
            PostMain([this, generation] { finishDetection(0, generation); });
            break;
        }
        const bool lostWhileDownloading = g_remainCount.load() != 0;
        WriteLog(1, "detectConnectionThread", __LINE__,
                 lostWhileDownloading ? "Failed to connect to device during image downloading!"
                                      : "Failed to connect to device!");
        // A camera that is there but refuses its session or stays busy is told apart from no camera.
        const bool silent = !lostWhileDownloading && m_link.CameraDidNotAnswer();
        if (silent)
            WriteLog(1, "detectConnectionThread", __LINE__, "The camera did not answer!");
        const char* key = lostWhileDownloading ? "Remote/DialogMessages/CameraDisconnected"
                          : silent             ? "Remote/DialogMessages/CameraDidNotAnswer"
                                               : "Remote/DialogMessages/ConnectionCannotBeDetected";
        const bool ok = WorkerPrompt(8, key, Text(key));
        // Must come before the answer is looked at: a stopped prompt also gives false, and would
        // otherwise be taken as a cancel that terminates the application.
        if (m_stop.load())
            break;
        if (ok)
        {
            WriteLog(0, "detectConnectionThread", __LINE__, "User_OK to re-connect...");
            // Such a camera fails again at once: without a pause the prompt would come straight back.
            if (!Pause(m_periods.reconnect))
                break;
            continue;
        }
        WriteLog(0, "detectConnectionThread", __LINE__, "User_Cancel to re-connect and terminate the application...");
        PostMain([this, generation] { finishDetection(1, generation); });
        break;
    }
    --m_running;
}

// Each round reads the camera's properties, serves the spool, then moves the state on and checks
// the battery. It is the one worker that transfers pictures, so a long transfer also delays its
// next poll.
void RcWorkers::pollingThread()
{
    ++m_running;
    // Holds the user's refusal of the backlog over several rounds, until the spool is empty.
    bool discard = false;
    auto pause = [this] {
        return Pause(m_host.isIntervalWindowActive() ? m_periods.intervalPoll : m_periods.idlePoll);
    };
    while (Running())
    {
        std::map<unsigned long, unsigned long> values;
        if (m_link.GetAllDevicePropValue(values) != 0)
        {
            // The loop ends here and no longer resets the timer, so timeoutThread can find the
            // limit passed and post the disconnect.
            WriteLog(1, "pollingThread", __LINE__, "Failed to get all device PropValue!!!");
            break;
        }
        {
            std::lock_guard<std::mutex> lock(PropValueListLock());
            // The swap leaves the previous list in values, so the new one is copied back. The rest
            // of the round then works on that copy without holding the lock through a transfer or
            // a prompt.
            g_mapPropValueList.swap(values);
            values = g_mapPropValueList;
        }
        unsigned long value = 0;
        g_estimatedPictureSize = Has(values, 0xD214, value) ? value : 0;
        // Posted only when the value becomes 3 or stops being 3, not on every poll.
        if (Has(values, 0xD213, value) && (value == 3) != g_bShowNoFucusMsg.load())
        {
            g_bShowNoFucusMsg = value == 3;
            PostMain([this] { m_host.updateStatus(); });
        }

        unsigned long spool = 0;
        if (!Has(values, 0xD215, spool))
            resetTimeoutTimer();
        else
        {
            // Stays 0 in the branches that transfer nothing, so waiting for the user resets the
            // timer below; a failed transfer does not.
            short result = 0;
            bool nextAtOnce = false;
            const long receiveStatus = m_link.GetReceiveStatus();
            // A failed save leaves status 5 and its picture unsaved. Nothing more is fetched until
            // the status moves on, and nothing while the shown state is a full disk.
            if (receiveStatus == 5 || g_appState == kAppStateDiskFull)
            {
                if (!pause())
                    break;
            }
            else if (receiveStatus == 6)
            {
                // Status 6 saves the picture that failed before, without asking the camera for
                // another one.
                WriteLog(0, "pollingThread", __LINE__, "Resume to save data...");
                SetDownloading(true);
                result = m_link.ResumeSaveData(g_bExecuteGA.load());
                SetDownloading(false);
                if (result != 0)
                {
                    const long error = m_link.GetLastError();
                    // SendMain holds the poll until the host has dealt with the error, so the next
                    // round does not overtake it.
                    if (error == 0x811C)
                        SendMain([this] { m_host.openFolderOnFileNumberOver(); });
                    else if (error == 0x810D || error == 0x8111)
                        SendMain([this] { m_host.onFolderError(); });
                }
                else if (g_appState.IsActive(kAppStateSaveError))
                    g_appState.Leave(kAppStateSaveError);
            }
            else if (spool == 0)
            {
                g_remainCount = 0;
                if (!pause())
                    break;
            }
            else
            {
                // Pictures found on connecting were taken earlier, so the user is asked once.
                // Changing the base state below keeps the next rounds from asking again.
                if (g_appState == kAppStateConnected)
                {
                    const XpStringT<char> dated = GetCollectPath();
                    m_link.SetReceiveDirectory(dated);
                    WriteLog(0, "pollingThread", __LINE__, "Pictures exist in the camera's spool.");
                    const std::string text = static_cast<const char*>(
                        XfFindStringWithArgs("Remote/DialogMessages/ExistPictureInSpool", static_cast<const char*>(dated)));
                    discard = !WorkerPrompt(1, "Remote/DialogMessages/ExistPictureInSpool", text);
                    // A stop also makes WorkerPrompt return false, which would otherwise throw the
                    // pictures away as if the user had refused them.
                    if (m_stop.load())
                        break;
                    g_appState.SetBase(kAppStateDownloadingBacklog);
                }
                // The low 15 bits are the count and the top bit says whether a picture can be
                // fetched now. 0x8003 gives a count of 3 and a transfer; 0x0003 gives the same
                // count, but only a reset timer and another poll at once.
                g_remainCount = static_cast<unsigned short>(spool & 0x7FFF);
                if ((spool & 0x8000) == 0 || g_appState == kAppStateDiskFull)
                {
                    resetTimeoutTimer();
                    nextAtOnce = true;
                }
                else
                {
                    PostMain([this] { m_host.SetBusyCursor(true); });
                    SetDownloading(true);
                    result = m_link.ReceiveData(g_remainCount.load(), discard, g_bExecuteGA.load());
                    SetDownloading(false);
                    PostMain([this] { m_host.SetBusyCursor(false); });
                    // A good save proves the folder usable again, so the error goes; Leave does
                    // nothing if it was not held.
                    if (result == 0)
                        g_appState.Leave(kAppStateSaveError);
                    else
                    {
                        const long error = m_link.GetLastError();
                        if (error == 0x811C || error == 0x810D || error == 0x8111)
                        {
                            g_appState.Enter(kAppStateSaveError);
                            if (error == 0x811C)
                                SendMain([this] { m_host.openFolderOnFileNumberOver(); });
                            else
                                SendMain([this] { m_host.onFolderError(); });
                        }
                    }
                }
            }
            // Skips the state and battery steps as well, which wait for a round that does not ask
            // for an immediate poll.
            if (nextAtOnce)
                continue;
            // The base state is used because an error on top would hide connected or backlog and
            // hold up the change to ready.
            const int state = g_appState.Base();
            if (g_remainCount.load() == 0 && (state == kAppStateConnected || state == kAppStateDownloadingBacklog))
            {
                g_appState.SetBase(kAppStateReady);
                // Ends the use of the dated backlog folder: from now on captures go to the folder
                // the user chose, and a refusal no longer applies.
                m_link.SetReceiveDirectory(GetCurrentFolderPath());
                discard = false;
            }
            // Repeated each round until the flag shows that the controls are on; they stay off
            // during the backlog.
            if (!g_bAllControlEnabled.load() && g_appState != kAppStateNotConnected &&
                g_appState != kAppStateDownloadingBacklog)
                PostMain([this] { m_host.EnableAllControls(true); });
            if (result == 0)
                resetTimeoutTimer();
        }

        unsigned long batteryValue = 0;
        // The byte is read as signed, so 0xFF becomes -1 and counts as unknown, just like a
        // missing property. 20 is low and 21 is not; the warning comes once until the level leaves
        // 0 to 20.
        const int battery = Has(values, 0xD218, batteryValue) ? static_cast<signed char>(batteryValue) : -1;
        if (battery < 0 || battery > 20)
            g_bLowBattery = false;
        else if (!g_bLowBattery.load())
        {
            g_bLowBattery = true;
            WriteLog(0, "pollingThread", __LINE__, "Low on battery!");
            PostMain([this] { m_host.onLowBattery(); });
        }
    }
    --m_running;
}

// Time counts only in the ready and backlog states. In others, such as an open error or the first
// prompt, the timer is reset each period, so a slow user does not look like a lost camera.
void RcWorkers::timeoutThread()
{
    ++m_running;
    while (Running() && Pause(m_periods.timeOut))
    {
        const int state = g_appState;
        const long receiveStatus = m_link.GetReceiveStatus();
        if (m_link.GetLastError() == 0x811C || (state != kAppStateDownloadingBacklog && state != kAppStateReady) ||
            receiveStatus == 2 || receiveStatus == 3 || receiveStatus == 4)
        {
            resetTimeoutTimer();
            continue;
        }
        // The long allowance is for a transfer that runs; one that failed left its status behind.
        const std::chrono::nanoseconds limit =
            receiveStatus == 1 && m_link.IsTransferring() ? g_spanTimeOut_GetObject : g_spanTimeOut;
        // Raw clock ticks are added to nanoseconds, which relies on the steady clock ticking in
        // nanoseconds. With the short limit a reset at 10 s runs out at 15 s.
        if (NowTicks() >= g_timeStartPolling.load() + limit.count())
        {
            WriteLog(1, "timeoutThread", __LINE__, "Time Out!!");
            // Posted, not called: onDisconnect joins this very thread, which leaves its loop right
            // after.
            PostMain([this] { onDisconnect(); });
            break;
        }
    }
    --m_running;
}

void RcWorkers::progressThread()
{
    ++m_running;
    // The bar hears only of a change: an idle camera would otherwise wake the main thread every period.
    double shown = -1;
    long seen = m_downloadsStarted.load();
    while (!m_stop.load() && g_appState != kAppStateNotConnected)
    {
        // Between downloads nothing moves: once the bar is back at 0 the thread sleeps until the poll
        // starts the next one.
        if (shown == 0 && !m_downloading.load() && m_downloadsStarted.load() == seen)
        {
            std::unique_lock<std::mutex> lock(m_pauseLock);
            // Sleeps without a limit, so a change of state alone does not end it: whoever wants
            // this thread gone has to go through RequestStop.
            m_pauseSignal.wait(lock, [&] { return m_stop.load() || m_downloadsStarted.load() != seen; });
            continue;
        }
        // A download that ended before this thread woke is still looked at once.
        seen = m_downloadsStarted.load();
        if (!Pause(m_periods.progress))
            break;
        if (!m_link.IsConnect())
        {
            g_progress = 0;
            break;
        }
        XpStringT<char> name;
        XpStringT<char> path;
        unsigned long size = 0;
        ++m_progressChecks;
        // The link fills in name, path and size; the progress is asked for only when all of them
        // describe a running save.
        const long status = m_link.GetReceiveDataStatus(name, path, size);
        {
            std::lock_guard<std::mutex> lock(g_currentFileLock);
            g_currentFileName = name;
            g_currentFilePath = path;
        }
        // Stored once, so that the main thread never reads a passing 0 in the middle of a transfer.
        const double progress = status == 4 && !path.IsEmpty() && size != 0 ? m_link.GetReceiveProgress() : 0;
        g_progress = progress;
        if (progress != shown)
        {
            shown = progress;
            PostMain([this, progress] { m_host.setProgress(progress); });
        }
    }
    --m_running;
}

// Skips the refresh while status 4 lasts, and ends by itself once the link is gone.
void RcWorkers::updateUIThread()
{
    ++m_running;
    while (!m_stop.load() && Pause(m_periods.updateUI))
    {
        if (!m_link.IsConnect())
            break;
        if (m_link.GetReceiveStatus() != 4 && g_appState != kAppStateNotConnected)
            PostMain([this] { m_host.updateUI(); });
    }
    --m_running;
}

// NeedsActivityCheck is asked on this thread, so the host's answer must not depend on being on the
// main thread.
void RcWorkers::activityThread()
{
    ++m_running;
    // Nothing held, nothing to let go of: the main thread is not woken for it.
    while (Running() && Pause(m_periods.activity))
        if (m_host.NeedsActivityCheck())
            PostMain([this] { m_host.activityCheck(); });
    --m_running;
}

// A full disk is reported on entry and afterwards only on request, not at every period. The error
// leaves by itself once there is room, which lets the poll fetch again.
void RcWorkers::diskThread()
{
    ++m_running;
    while (Running() && Pause(m_periods.disk))
    {
        if (isDiskFull())
        {
            if (!g_appState.IsActive(kAppStateDiskFull))
            {
                g_appState.Enter(kAppStateDiskFull);
                PostMain([this] { m_host.onDiskFull(); });
            }
            else if (g_recheckDisk.exchange(false))
                PostMain([this] { m_host.onDiskFull(); });
        }
        else if (g_appState.IsActive(kAppStateDiskFull))
            g_appState.Leave(kAppStateDiskFull);
        // Goes to the main thread because a missing folder leads straight to the host's
        // onFolderError.
        PostMain([this] { folderCheck(); });
    }
    --m_running;
}
