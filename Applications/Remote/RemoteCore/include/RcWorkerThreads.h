#pragma once

// The worker threads that keep the window in step with the camera: connection detection, the poll with
// its downloads, the time-out, progress, window refresh, activity and disk checks. The main controller
// owns one RcWorkers and is its host; every window call reaches the main thread through the process's
// MainThreadQueue, and a call a worker waits for is withdrawn once the workers are asked to stop, so a
// join on the main thread never waits for the main thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "XpString.h"

class PTPControlMac;

// The clocks of the program, which tests replace: the monotonic one of the time-outs and the interval
// schedule, and the wall clock of what is shown or named by date (start and finish times, log lines, the
// dated folder). Nothing is timed on the wall clock, so a step of it only changes the texts.
class RcClock
{
public:
    using time_point = std::chrono::steady_clock::time_point;
    using wall_time_point = std::chrono::system_clock::time_point;
    virtual ~RcClock() = default;
    virtual time_point Now() = 0;
    virtual wall_time_point WallNow() { return std::chrono::system_clock::now(); }
};
RcClock& GetRcClock();
// Null: the steady clock again.
void SetRcClockForTesting(RcClock* clock);

// Clocks that move only when told to. The wall clock starts at the real time of the clock's making and
// keeps step with the monotonic one, unless stepped on its own (a time sync, a daylight-saving change).
class RcManualClock final : public RcClock
{
public:
    time_point Now() override { return time_point(std::chrono::nanoseconds(m_now.load())); }
    wall_time_point WallNow() override
    {
        return m_wallAtZero + std::chrono::duration_cast<wall_time_point::duration>(
                                  std::chrono::nanoseconds(m_now.load() + m_wallStep.load()));
    }
    void Advance(std::chrono::nanoseconds step) { m_now.fetch_add(step.count()); }
    void StepWall(std::chrono::nanoseconds step) { m_wallStep.fetch_add(step.count()); }

private:
    std::atomic<std::int64_t> m_now{std::chrono::nanoseconds(std::chrono::hours(1)).count()};
    std::atomic<std::int64_t> m_wallStep{0};
    const wall_time_point m_wallAtZero =
        std::chrono::system_clock::now() -
        std::chrono::duration_cast<wall_time_point::duration>(std::chrono::nanoseconds(m_now.load()));
};

enum
{
    kAppStateNotConnected = 0,
    kAppStateConnected = 1,
    kAppStateDownloadingBacklog = 2,
    kAppStateReady = 3,
    kAppStateSaveError = 4,
    kAppStateDiskFull = 5,
    kAppStateFolderMissing = 6,
    kAppStateTerminating = 7,
};

// The application state. The base state (0 to 3, or 7) and the three error conditions (4 save error,
// 5 disk full, 6 folder missing) are kept apart, so that leaving one error returns to another still
// active rather than to a state remembered before it: the shown state is the error entered last of
// those active, else the base. 0 and 7 end every error condition.
class RcAppState
{
public:
    int load() const { return m_shown.load(); }
    operator int() const { return load(); }
    int Base() const;
    bool IsActive(int error) const;
    // 0, 1, 2, 3 or 7.
    void SetBase(int state);
    // 4, 5 or 6; entering an active one again changes nothing.
    void Enter(int error);
    void Leave(int error);

private:
    void Publish();
    mutable std::mutex m_lock;
    int m_base = kAppStateNotConnected;
    std::vector<int> m_errors; // active, in the order entered
    std::atomic<int> m_shown{kAppStateNotConnected};
};

extern RcAppState g_appState;
// The open prompt (0 none, 1 spool, 2 disk full, 3 index exhausted, 4 invalid folder, 5 low battery,
// 6 quitting, 7 quit refused, 8 camera not found or lost, 10 low memory).
extern std::atomic<int> g_rccMsg;
extern std::atomic<unsigned short> g_remainCount;
extern std::atomic<bool> g_bShowNoFucusMsg;
extern std::atomic<bool> g_bLowBattery;
extern std::atomic<bool> g_bAllControlEnabled;
extern std::atomic<bool> g_recheckDisk;
extern std::atomic<double> g_progress;
extern std::atomic<std::int64_t> g_timeStartPolling; // RcClock nanoseconds
extern const std::chrono::seconds g_spanTimeOut;
extern const std::chrono::seconds g_spanTimeOut_GetObject;
// Name and path of the file being written, as the progress thread last read them.
XpStringT<char> GetCurrentFileName();
XpStringT<char> GetCurrentFilePath();

void resetTimeoutTimer();

// What the threads ask of the main controller. Every call but isIntervalWindowActive runs on the main
// thread.
class RcWorkerHost
{
public:
    virtual ~RcWorkerHost() = default;
    // The window's part of a connect: the stepper to 0 and the pop-ups filled.
    virtual void OnConnected() {}
    // A modal prompt with OK and Cancel; true for OK. `key` names the text's string-table entry.
    virtual bool Prompt(const std::string& key, const std::string& text) = 0;
    // Prompts open now, and ending them all with their Cancel answer.
    virtual int PromptDepth() { return 0; }
    virtual void AbortPrompts() {}
    virtual void TerminateApplication() {}
    virtual void updateStatus() {}
    virtual void updateUI() {}
    virtual void setProgress(double) {}
    virtual void EnableAllControls(bool enable) { g_bAllControlEnabled = enable; }
    virtual void openFolderOnFileNumberOver() {}
    virtual void onFolderError() {}
    virtual void onDiskFull() {}
    virtual void onLowBattery() {}
    virtual void activityCheck() {}
    virtual void terminateInterval() {}
    virtual void SetBusyCursor(bool) {}
    // Any thread.
    virtual bool isIntervalWindowActive() { return false; }
    // Whether activityCheck has anything to let go of now (a held half press); any thread.
    virtual bool NeedsActivityCheck() { return true; }
};

// The threads' periods; tests shorten the slow ones.
struct RcWorkerPeriods
{
    std::chrono::milliseconds idlePoll{100};
    std::chrono::milliseconds intervalPoll{1000};
    std::chrono::milliseconds timeOut{100};
    std::chrono::milliseconds progress{20};
    std::chrono::milliseconds updateUI{100};
    std::chrono::milliseconds activity{250};
    std::chrono::milliseconds disk{10000};
    // After an OK on the camera-lost prompt, before the next attempt.
    std::chrono::milliseconds reconnect{1000};
};

class RcWorkers
{
public:
    RcWorkers(RcWorkerHost& host, PTPControlMac& link, RcWorkerPeriods periods = {});
    // Stops and joins every thread.
    ~RcWorkers();
    RcWorkers(const RcWorkers&) = delete;
    RcWorkers& operator=(const RcWorkers&) = delete;

    // Main thread.
    void startDetection();
    void finishDetection(int terminate);
    // The window's part of a connect, after the link connected on the detection thread.
    void DoConnect();
    void onDisconnect();
    // Stops the threads (waiting calls withdrawn, transfers of a disconnected link cancelled) and joins
    // them, never the calling thread and never one twice.
    void terminateAllThread();
    void folderCheck();
    // Every thread asked to stop: pauses end and calls waiting for main are withdrawn.
    void RequestStop();
    // Quit: state 7 and every thread asked to stop.
    void BeginTermination();

    bool IsStopping() const { return m_stop.load(); }
    // Threads running now (tests).
    int RunningThreads();
    // Times the progress thread has read the link's status (tests).
    long ProgressChecks() const { return m_progressChecks.load(); }

private:
    void detectConnectionThread(int generation);
    void finishDetection(int terminate, int generation);
    void pollingThread();
    void timeoutThread();
    void progressThread();
    void updateUIThread();
    void activityThread();
    void diskThread();

    // Waits `period` or until asked to stop; false when stopping.
    bool Pause(std::chrono::milliseconds period);
    // The poll is in a download (ReceiveData, ResumeSaveData): the progress thread runs only then.
    void SetDownloading(bool downloading);
    void PostMain(std::function<void()> call);
    // Runs `call` on the main thread and waits; false when it was withdrawn because of a stop.
    bool SendMain(std::function<void()> call);
    // A prompt from a worker with g_rccMsg set around it; a withdrawn prompt answers Cancel.
    bool WorkerPrompt(int message, const std::string& key, const std::string& text);
    bool Running() const;

    RcWorkerHost& m_host;
    PTPControlMac& m_link;
    RcWorkerPeriods m_periods;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_downloading{false};
    std::atomic<long> m_downloadsStarted{0};
    std::atomic<long> m_progressChecks{0};
    std::mutex m_pauseLock;
    std::condition_variable m_pauseSignal;
    std::shared_ptr<RcWorkers*> m_alive;

    std::thread m_threadPolling;
    std::thread m_threadProgress;
    std::thread m_threadUpdateUI;
    std::thread m_threadDetectConnection;
    std::thread m_threadTimeOut;
    std::thread m_threadActivity;
    std::thread m_threadDisk;
    std::atomic<int> m_running{0};
    int m_detectionGeneration = 0; // main thread
};
