// The worker threads against the in-process simulated camera, with manual clocks: the spool prompt at
// connect, a camera that never readies its captures, a lost camera, wall-clock steps, the transfer time-out,
// battery warnings, disk and folder checks, the error states, and stops while workers wait for main.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PTPControlMac.h"
#include "RcApplication.h"
#include "RcWorkerThreads.h"
#include "SimcamCaptures.h"
#include "XpTestSupport.h"
#include "plat/MainThreadQueue.h"
#include "plat/StandardFolders.h"
#include "plat/capture/SimulatedCamera.h"

namespace
{

using namespace plat::capture;
using namespace std::chrono_literals;

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
// Drives the detection, polling, progress, activity and disk work of RcWorkers from the test's own
// thread, which plays the main thread and has to serve the main queue for anything to happen. A
// test starts the workers over a loopback link to a simulated camera, pumps the queue until a
// state or count appears, then moves a manual clock to bring time-outs due. FakeHost receives the
// workers' prompts and notices and counts them. Much of the state is global, so the fixture resets
// it between runs. Real waiting times are multiplied by kSlow, since sanitizers slow the threads
// down.
constexpr auto kSlow = 4;
#else
constexpr auto kSlow = 1;
#endif

// Joins a simulated camera to a capture service and makes that service the program's own for as
// long as the rig lives. Whatever uses the service must be gone before the rig is.
struct CameraRig
{
    explicit CameraRig(SimOptions options, bool withDevice)
        : link(std::make_shared<LoopbackLink>()), camera(options, Captures())
    {
        camera.Start(link);
        // With USB off, the device added below is the one the service can find, whatever is
        // plugged into the machine.
        service.SetUsbEnabled(false);
        service.SetStallLimit(500 * kSlow);
        // Without a device the detection finds nothing and ends in the kNotFound prompt. With one,
        // each opening makes a new transport over the same link, so a second connection meets the
        // same camera with its captures still in it.
        if (withDevice)
            service.AddDevice("sim", [this](short& result) -> std::unique_ptr<PtpTransport> {
                result = 0;
                return std::make_unique<LoopbackPtpTransport>(link);
            });
        SetCaptureServiceForTesting(&service);
    }
    // The body runs before the members are destroyed, so the global pointer is cleared while the
    // service still exists.
    ~CameraRig() { SetCaptureServiceForTesting(nullptr); }

    // Static because the constructor calls it while the members are still being initialised. The
    // two templates are built once per process, and each rig gets a source of its own made from
    // them.
    static std::shared_ptr<CaptureSource> Captures()
    {
        static const simcam::Bytes jpeg = simcam::MakeJpegTemplate(32, 24);
        static const simcam::Bytes raw = simcam::MakeZrwTemplate(32, 24);
        return std::make_shared<simcam::TemplateCaptureSource>(jpeg, raw, 32, 24);
    }

    std::shared_ptr<LoopbackLink> link;
    SimulatedCamera camera;
    ImageCaptureService service;
};

// The main controller's side, answering prompts from a script. A nested prompt runs the main queue
// until it is aborted, as a modal panel does.
struct FakeHost : RcWorkerHost
{
    // Records the prompt before answering, so a test can see it while it is still open. A plain
    // prompt returns the scripted answer at once; a nested one blocks here and keeps serving the
    // main queue.
    bool Prompt(const std::string& key, const std::string& text) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            keys.push_back(key);
            texts.push_back(text);
        }
        if (!nested)
            return answer(key);
        // Cleared first, so one setting gives one nested prompt. The next prompt, even one raised
        // from the loop below, takes the scripted answer.
        nested = false;
        ++depth;
        // Called with the depth already raised. Jobs it posts to the main queue are run by the
        // loop below, from inside the prompt.
        if (onNestedPrompt)
            onNestedPrompt();
        // There is no time limit: the loop ends when a job it serves, or the hook above, leads to
        // AbortPrompts.
        while (!aborted)
            if (!plat::MainThreadQueue::Instance().DispatchOne())
                std::this_thread::sleep_for(1ms);
        // Reset here, or the next nested prompt would return without waiting.
        aborted = false;
        --depth;
        return true; // an abort's answer must never be taken as the user's
    }
    int PromptDepth() override { return depth; }
    void AbortPrompts() override { aborted = true; }
    void OnConnected() override { ++connected; }
    void TerminateApplication() override { ++terminated; }
    void onLowBattery() override { ++lowBattery; }
    void onDiskFull() override { ++diskFull; }
    void onFolderError() override { ++folderErrors; }
    void setProgress(double) override { ++progressUpdates; }
    void activityCheck() override { ++activityChecks; }
    // Read through an atomic because a worker may ask while the test changes the value.
    bool NeedsActivityCheck() override { return halfPressHeld.load(); }

    // Returns a copy made under the lock, so the caller can compare it while further prompts
    // arrive.
    std::vector<std::string> Keys()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return keys;
    }
    // Gives an empty string before the first prompt, so a check that the last key is not a given
    // one also holds when nothing was asked.
    std::string LastKey()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return keys.empty() ? std::string() : keys.back();
    }
    std::string LastText()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return texts.empty() ? std::string() : texts.back();
    }

    std::mutex mutex;
    std::vector<std::string> keys;
    std::vector<std::string> texts;
    // The default is OK to every prompt. Tests of a lost camera replace it with false, the Cancel
    // that leads to TerminateApplication.
    std::function<bool(const std::string&)> answer = [](const std::string&) { return true; };
    bool nested = false;
    std::function<void()> onNestedPrompt;
    int depth = 0;
    bool aborted = false;
    std::atomic<int> connected{0}, terminated{0}, lowBattery{0}, diskFull{0}, folderErrors{0}, progressUpdates{0};
    std::atomic<int> activityChecks{0};
    std::atomic<bool> halfPressHeld{false};
};

// Holds just the text whose wording a test checks; its %s is filled with the dated folder.
const char kStrings[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>Remote</key><dict><key>DialogMessages</key><dict>
<key>ExistPictureInSpool</key><string>Saved to "%s".</string></dict></dict></dict></plist>
)";

// The path follows the nesting of the dictionaries in kStrings: Remote, then DialogMessages, then
// the key itself.
constexpr const char* kSpool = "Remote/DialogMessages/ExistPictureInSpool";
constexpr const char* kLost = "Remote/DialogMessages/CameraDisconnected";
constexpr const char* kNotFound = "Remote/DialogMessages/ConnectionCannotBeDetected";
constexpr const char* kNoAnswer = "Remote/DialogMessages/CameraDidNotAnswer";

class WorkerThreadsTest : public ::testing::Test
{
protected:
    // Also called by hand between the rounds of looping tests, so it must work on a folder tree
    // that partly exists. The clock is installed here, before Start creates the workers that read
    // it.
    void SetUp() override
    {
        for (const char* sub : {"home", "tmp", "captures", "resources"})
            std::filesystem::create_directories(m_folder.Path(sub));
        xptest::WriteFile(m_folder.Path("resources/Strings.xml"), kStrings);
        plat::SetResourceFolderOverride(m_folder.Path("resources"));
        // The thread running the test becomes the main thread, which is why the Pump methods may
        // serve its queue.
        plat::MainThreadQueue::Instance().SetMainThread();
        SetRcClockForTesting(&m_clock);
    }
    // The order matters: the workers end first, while the controller, camera and host they use
    // still exist. The controller is deleted before the rig that owns its capture service. The
    // globals come last, when no worker is left to change them.
    void TearDown() override
    {
        if (m_workers)
        {
            m_workers->BeginTermination();
            m_workers->terminateAllThread();
            m_workers.reset();
        }
        // Jobs still queued by the workers may refer to objects destroyed below or just now, so
        // they are dropped unrun.
        plat::MainThreadQueue::Instance().Clear();
        delete PTPControlMac::m_pPTPCtrl;
        m_rig.reset();
        ExitApplication();
        SetRcClockForTesting(nullptr);
        plat::SetResourceFolderOverride("");
        plat::SetFreeBytesOfVolumeForTesting(nullptr);
        g_appState.SetBase(kAppStateNotConnected);
        g_remainCount = 0;
        g_bLowBattery = false;
        g_bAllControlEnabled = false;
        g_recheckDisk = false;
        SetCurrentFolderPath("");
        std::lock_guard<std::mutex> lock(PropValueListLock());
        g_mapPropValueList.clear();
    }

    // Brings the program up to the point where detection runs, but does not wait for a connection:
    // callers pump until the state they need.
    void Start(SimOptions options = {}, bool withDevice = true, RcWorkerPeriods periods = {})
    {
        // Overrides whatever the caller set, so captures are ready without a delay.
        options.processingDelayMs = 0;
        m_rig = std::make_unique<CameraRig>(options, withDevice);
        ASSERT_TRUE(InitApp());
        // The application and the controller each hold the folder, so both are told. InitApp has
        // to come first, as GetPTPCtrl is used right after it.
        SetCurrentFolderPath(Chosen().c_str());
        GetPTPCtrl()->SetReceiveDirectory(Chosen().c_str());
        m_workers = std::make_unique<RcWorkers>(m_host, *GetPTPCtrl(), periods);
        m_workers->startDetection();
    }

    // Serves the main queue until `done` holds; false after `limit`.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms)
    {
        // Measured on the real clock, as the manual one stands still unless a test moves it. The
        // default of 5 s becomes 20 s under a sanitizer.
        const auto end = std::chrono::steady_clock::now() + limit * kSlow;
        while (!done())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;
            if (!plat::MainThreadQueue::Instance().DispatchOne())
                std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    // The condition never holds, so the queue is served for the whole span: 300 ms, or 1.2 s under
    // a sanitizer. Used to show that something does not happen.
    void Pump(std::chrono::milliseconds span) { PumpUntil([] { return false; }, span); }

    std::string Chosen() { return m_folder.Path("captures"); }
    // The folder for captures that were waiting in the camera at connect, as opposed to Chosen,
    // which takes new ones.
    std::string Dated() { return static_cast<const char*>(GetCollectPath()); }
    // A folder not created yet counts as empty, so tests can poll it before the first file
    // arrives.
    std::size_t FilesIn(const std::string& folder)
    {
        return std::filesystem::is_directory(folder) ? xptest::Names(folder).size() : 0;
    }

    // Declared first because m_env takes its paths from it. Members are destroyed in reverse
    // order, so the clock and the host also outlive the rig and the workers.
    xptest::TempFolder m_folder{"workers"};
    xptest::ScopedEnv m_env{{"HOME", m_folder.Path("home")},
                            {"XDG_CONFIG_HOME", m_folder.Path("config")},
                            {"XDG_STATE_HOME", m_folder.Path("state")},
                            {"XDG_DOCUMENTS_DIR", m_folder.Path("home/Documents")},
                            {"TMPDIR", m_folder.Path("tmp")}};
    RcManualClock m_clock;
    FakeHost m_host;
    std::unique_ptr<CameraRig> m_rig;
    std::unique_ptr<RcWorkers> m_workers;
};

} // namespace

TEST(RcAppStateTest, ErrorConditionsAreKeptApartFromTheBaseState)
{
    RcAppState state;
    state.SetBase(kAppStateReady);
    // Folder missing, then a save fails there; the folder comes back first, then a save succeeds.
    state.Enter(kAppStateFolderMissing);
    // With two errors present the one entered last shows, and leaving the other must not change
    // that.
    state.Enter(kAppStateSaveError);
    EXPECT_EQ(state.load(), kAppStateSaveError);
    state.Enter(kAppStateFolderMissing); // again: nothing remembered twice
    state.Leave(kAppStateFolderMissing);
    EXPECT_EQ(state.load(), kAppStateSaveError);
    state.Leave(kAppStateSaveError);
    EXPECT_EQ(state.load(), kAppStateReady); // never stuck in 6, where the time-out rests

    // The other order, and the base moving underneath.
    state.Enter(kAppStateSaveError);
    state.Enter(kAppStateDiskFull);
    // A new base stays hidden under the errors. It shows once both are left, which is why the last
    // check expects the backlog state and not Ready.
    state.SetBase(kAppStateDownloadingBacklog);
    EXPECT_EQ(state.load(), kAppStateDiskFull);
    state.Leave(kAppStateSaveError);
    EXPECT_EQ(state.load(), kAppStateDiskFull);
    state.Leave(kAppStateDiskFull);
    EXPECT_EQ(state.load(), kAppStateDownloadingBacklog);

    // Terminating shows over any error; a lost camera ends them all.
    state.Enter(kAppStateFolderMissing);
    state.SetBase(kAppStateNotConnected);
    EXPECT_EQ(state.load(), kAppStateNotConnected);
    state.Enter(kAppStateDiskFull); // not connected: no error to be in
    EXPECT_EQ(state.load(), kAppStateNotConnected);
    state.SetBase(kAppStateReady);
    state.Enter(kAppStateDiskFull);
    state.SetBase(kAppStateTerminating);
    EXPECT_EQ(state.load(), kAppStateTerminating);
}

TEST_F(WorkerThreadsTest, CapturesWaitingAtConnectAreAskedForOnceThenKeptOrDiscarded)
{
    for (const bool keep : {true, false})
    {
        SCOPED_TRACE(keep ? "OK" : "Cancel");
        SimOptions options;
        options.backlog = 2;
        // Returning true keeps the waiting captures, false discards them.
        m_host.answer = [keep](const std::string&) { return keep; };
        Start(options);
        ASSERT_TRUE(PumpUntil([] { return g_appState == kAppStateReady; }));
        EXPECT_EQ(m_host.Keys(), std::vector<std::string>{kSpool});
        EXPECT_EQ(m_host.LastText(), "Saved to \"" + Dated() + "\".");
        // The camera's buffer is emptied either way; the answer decides whether the two captures
        // land in the dated folder.
        EXPECT_EQ(m_rig->camera.BufferCount(), 0u);
        EXPECT_EQ(FilesIn(Dated()), keep ? 2u : 0u);
        EXPECT_EQ(FilesIn(Chosen()), 0u);

        // New captures go to the chosen folder.
        m_rig->camera.Release();
        ASSERT_TRUE(PumpUntil([&] { return FilesIn(Chosen()) == 1; }));
        EXPECT_EQ(m_host.Keys().size(), 1u);
        // The second round needs a freshly started program, so the fixture is taken down and set
        // up by hand. The host is a member and survives this, hence the clearing of its records;
        // SetUp creates the chosen folder again.
        TearDown();
        m_host.keys.clear();
        m_host.texts.clear();
        std::filesystem::remove_all(Dated());
        std::filesystem::remove_all(Chosen());
        SetUp();
    }
}

TEST_F(WorkerThreadsTest, AnIdleCameraSendsTheProgressBarNothing)
{
    RcWorkerPeriods periods;
    // At 1 ms a thread that kept running would make hundreds of checks in the 300 ms spans below,
    // which makes the limit of one check telling.
    periods.progress = 1ms;
    Start({}, true, periods);
    ASSERT_TRUE(PumpUntil([] { return g_appState == kAppStateReady; }));
    // Until the thread has come to rest: no check over 50 ms, which a loaded machine may take long to
    // reach; a thread that never rests never gets there.
    const auto rest = [&]
    {
        const auto end = std::chrono::steady_clock::now() + 30s * kSlow;
        // Starting from -1, which no count equals, forces at least two readings with a pump
        // between them before the thread can be called at rest.
        for (long before = -1; std::chrono::steady_clock::now() < end;)
        {
            const long now = m_workers->ProgressChecks();
            if (now == before)
                return true;
            before = now;
            Pump(50ms);
        }
        return false;
    };
    // Hundreds of progress periods with nothing transferred: at most the one update of the connect, and
    // the thread itself asleep.
    EXPECT_TRUE(rest());
    const long idleChecks = m_workers->ProgressChecks();
    Pump(300ms);
    EXPECT_LE(m_host.progressUpdates.load(), 1);
    EXPECT_LE(m_workers->ProgressChecks() - idleChecks, 1);

    // A capture's transfer is over by the time it is on disk: the bar is back at 0 and stays there.
    m_rig->camera.Release();
    ASSERT_TRUE(PumpUntil([&] { return FilesIn(Chosen()) == 1; }));
    ASSERT_TRUE(PumpUntil([] { return g_progress.load() == 0; }));
    // The transfer woke the thread, which may look at it only after it ended on a busy machine.
    EXPECT_TRUE(PumpUntil([&] { return m_workers->ProgressChecks() > idleChecks; }));
    EXPECT_TRUE(rest());
    const int settled = m_host.progressUpdates.load();
    const long settledChecks = m_workers->ProgressChecks();
    Pump(300ms);
    EXPECT_EQ(m_host.progressUpdates.load(), settled);
    EXPECT_LE(m_workers->ProgressChecks() - settledChecks, 1);
}

// The activity check lets go of a held half press: with nothing held it never wakes the main thread.
TEST_F(WorkerThreadsTest, TheActivityCheckRunsOnlyWhileAHalfPressIsHeld)
{
    RcWorkerPeriods periods;
    periods.activity = 1ms;
    Start({}, true, periods);
    ASSERT_TRUE(PumpUntil([] { return g_appState == kAppStateReady; }));
    Pump(300ms);
    EXPECT_EQ(m_host.activityChecks.load(), 0);

    m_host.halfPressHeld = true;
    // Three checks show that it repeats while the press is held and does not run just once.
    ASSERT_TRUE(PumpUntil([&] { return m_host.activityChecks.load() >= 3; }));
    m_host.halfPressHeld = false;
    // Lets a check already on its way arrive before the count is taken as settled.
    Pump(50ms);
    const int settled = m_host.activityChecks.load();
    Pump(300ms);
    EXPECT_EQ(m_host.activityChecks.load(), settled);
}

TEST_F(WorkerThreadsTest, ALostCameraIsPromptedForFiveSecondsAfterTheLastGoodPoll)
{
    struct Case
    {
        bool capturesWaiting;
        const char* key;
    };
    // The same loss gives a different prompt: kLost while captures are still to be fetched,
    // kNotFound when the camera was idle.
    for (const Case c : {Case{true, kLost}, Case{false, kNotFound}})
    {
        SCOPED_TRACE(c.key);
        SimOptions options;
        options.backlog = c.capturesWaiting ? 1 : 0;
        Start(options);
        if (c.capturesWaiting)
        {
            // The camera never readies them: polls run back to back and keep the time-out away.
            SimFault fault;
            fault.kind = SimFault::Kind::noReady;
            m_rig->camera.SetFault(fault);
            ASSERT_TRUE(PumpUntil([] { return g_appState == kAppStateDownloadingBacklog; }));
            const std::size_t before = m_rig->camera.Record().size();
            // Forty steps of 500 ms make 20 s, four times the time-out. The state survives because
            // good polls keep coming between the steps.
            for (int i = 0; i < 40; ++i)
            {
                m_clock.Advance(500ms);
                Pump(10ms);
            }
            EXPECT_EQ(g_appState, kAppStateDownloadingBacklog);
            EXPECT_GT(m_rig->camera.Record().size(), before + 20);
        }
        else
            ASSERT_TRUE(PumpUntil([] { return g_appState == kAppStateReady; }));

        m_host.answer = [](const std::string&) { return false; };
        m_rig->link->Close();
        // Lets a poll already under way finish before the clock moves, so that the five seconds
        // count from a fixed moment: 4900 ms is still too early, and 100 ms more reaches the
        // limit.
        Pump(300ms);
        m_clock.Advance(4900ms);
        Pump(300ms);
        EXPECT_NE(g_appState, kAppStateNotConnected);
        EXPECT_NE(m_host.LastKey(), c.key);
        m_clock.Advance(100ms);
        ASSERT_TRUE(PumpUntil([&] { return m_host.terminated == 1; }));
        EXPECT_EQ(m_host.LastKey(), c.key);
        EXPECT_EQ(g_appState, kAppStateNotConnected);
        TearDown();
        m_host.keys.clear();
        m_host.terminated = 0;
        SetUp();
    }
}

TEST_F(WorkerThreadsTest, WallClockStepsNeitherTimeOutAHealthyCameraNorDelayTheLossOfOne)
{
    Start();
    ASSERT_TRUE(PumpUntil([] { return g_appState == kAppStateReady; }));
    m_host.answer = [](const std::string&) { return false; };
    // One hour forward, then back to where it was. A time-out measured on wall time would fire at
    // the first step.
    for (const auto step : {1h, -1h})
    {
        m_clock.StepWall(step);
        Pump(300ms);
    }
    EXPECT_EQ(m_host.connected, 1); // never timed out and connected again
    EXPECT_EQ(g_appState, kAppStateReady);
    EXPECT_TRUE(m_host.Keys().empty());

    // A step back after the last good poll: the lost camera is still prompted 5 s after it.
    m_rig->link->Close();
    Pump(300ms);
    // Measured on wall time, the loss would now come up an hour late. The steady time still
    // reaches 5 s after 4900 ms and 100 ms.
    m_clock.StepWall(-1h);
    m_clock.Advance(4900ms);
    Pump(300ms);
    EXPECT_TRUE(m_host.Keys().empty());
    m_clock.Advance(100ms);
    ASSERT_TRUE(PumpUntil([&] { return m_host.terminated == 1; }));
    EXPECT_EQ(m_host.LastKey(), kNotFound);
}

TEST_F(WorkerThreadsTest, ALongTransferTimesOutAtThreeHundredSecondsAndItsDisconnectCancelsIt)
{
    Start();
    // Raised far above the rig's value, so that the program's 300 s limit ends the stalled
    // transfer and not the service's own.
    m_rig->service.SetStallLimit(600000);
    ASSERT_TRUE(PumpUntil([] { return g_appState == kAppStateReady; }));
    SimFault stall;
    stall.kind = SimFault::Kind::stall;
    stall.phase = SimFault::Phase::dataIn;
    stall.operation = 0x1009;
    m_rig->camera.SetFault(stall);
    m_rig->camera.Release();
    ASSERT_TRUE(PumpUntil([] { return GetPTPCtrl()->GetReceiveStatus() == 1; }));

    // One second short of the limit: the connection must still be the first one.
    m_clock.Advance(299s);
    Pump(400ms);
    EXPECT_EQ(m_host.connected, 1);
    EXPECT_EQ(g_appState, kAppStateReady);

    // The disconnect joins the polling thread blocked in the transfer: it must cancel it first. The
    // camera is still there, so the program connects again and fetches the capture.
    m_clock.Advance(1s);
    ASSERT_TRUE(PumpUntil([&] { return m_host.connected == 2; }, 2000ms));
    // After the new connection the capture counts as one that was waiting, so it raises the spool
    // prompt, gets the default OK and goes to the dated folder.
    ASSERT_TRUE(PumpUntil([&] { return FilesIn(Dated()) == 1 && g_appState == kAppStateReady; }));
    EXPECT_EQ(m_host.Keys(), std::vector<std::string>{kSpool});
}

TEST_F(WorkerThreadsTest, ACameraLostInTheMiddleOfATransferIsPromptedAfterFiveSeconds)
{
    Start();
    ASSERT_TRUE(PumpUntil([] { return g_appState == kAppStateReady; }));
    // The link closes partway through the object: the failed transfer leaves its status at 1.
    SimFault unplug;
    unplug.kind = SimFault::Kind::unplug;
    unplug.bytes = 100;
    unplug.operation = 0x1009;
    m_rig->camera.SetFault(unplug);
    m_host.answer = [](const std::string&) { return false; };
    m_rig->camera.Release();
    // Status 1 alone would also fit a transfer still running. Waiting for IsTransferring to turn
    // false as well makes sure the failure has happened before the clock moves.
    ASSERT_TRUE(
        PumpUntil([] { return GetPTPCtrl()->GetReceiveStatus() == 1 && !GetPTPCtrl()->IsTransferring(); }));
    Pump(300ms);

    m_clock.Advance(4900ms);
    Pump(300ms);
    EXPECT_NE(m_host.LastKey(), kLost);
    m_clock.Advance(100ms);
    // The leftover status must not earn the lost camera the 300 s of a running transfer: five
    // seconds are enough.
    ASSERT_TRUE(PumpUntil([&] { return m_host.terminated == 1; }));
    EXPECT_EQ(m_host.LastKey(), kLost);
    // The part received before the link closed must not be left as a file.
    EXPECT_EQ(FilesIn(Chosen()), 0u);
}

TEST_F(WorkerThreadsTest, BatteryWarningsComeOncePerLowPeriod)
{
    Start();
    ASSERT_TRUE(PumpUntil([] { return g_appState == kAppStateReady; }));
    // 21 gives no warning, 20 gives the first, and 15 belongs to the same low period. The return
    // to 21 ends that period, so 10 warns again: two in all.
    m_rig->camera.SetBatteryScript({21, 20, 15, 21, 10});
    ASSERT_TRUE(PumpUntil([&] { return m_host.lowBattery == 2; }));
    Pump(300ms);
    EXPECT_EQ(m_host.lowBattery, 2);
}

TEST_F(WorkerThreadsTest, DiskFullAndAMissingFolderEnterTheirStatesAndLeaveThem)
{
    // Starts with 1 TiB free. Atomic because the test changes it while the disk check may be
    // reading it.
    std::atomic<long long> free{1LL << 40};
    plat::SetFreeBytesOfVolumeForTesting([&free](const std::string&) { return free.load(); });
    RcWorkerPeriods periods;
    periods.disk = 20ms;
    Start({}, true, periods);
    ASSERT_TRUE(PumpUntil([] { return g_appState == kAppStateReady; }));

    free = 1000;
    ASSERT_TRUE(PumpUntil([&] { return g_appState == kAppStateDiskFull && m_host.diskFull == 1; }));
    // Five disk periods pass with the disk still full, and the host must not be told again.
    Pump(100ms);
    EXPECT_EQ(m_host.diskFull, 1);
    // The state stays disk full, so without this flag the second notice would not come.
    g_recheckDisk = true; // another full folder chosen
    ASSERT_TRUE(PumpUntil([&] { return m_host.diskFull == 2; }));
    free = 1LL << 40;
    ASSERT_TRUE(PumpUntil([] { return g_appState == kAppStateReady; }));

    std::filesystem::remove_all(Chosen());
    ASSERT_TRUE(PumpUntil([&] { return g_appState == kAppStateFolderMissing && m_host.folderErrors == 1; }));
    std::filesystem::create_directories(Chosen());
    ASSERT_TRUE(PumpUntil([] { return g_appState == kAppStateReady; }));
    EXPECT_EQ(m_host.folderErrors, 1);
}

TEST_F(WorkerThreadsTest, QuitWhileTheDetectionPromptIsOpenEndsEveryThread)
{
    m_host.nested = true;
    m_host.onNestedPrompt = [this] {
        // Posted, not called directly, so that it runs from the prompt's own loop, as a quit
        // chosen while a panel is open does. Termination begins before the abort, so the workers
        // are already stopping when the prompt returns.
        plat::MainThreadQueue::Instance().Post([this] {
            m_workers->BeginTermination();
            m_host.AbortPrompts();
        });
    };
    Start({}, false);
    // A depth of 0 means Prompt has returned, so the threads are ended from outside it.
    ASSERT_TRUE(PumpUntil([&] { return m_workers->IsStopping() && m_host.depth == 0; }));
    m_workers->terminateAllThread();
    EXPECT_EQ(m_workers->RunningThreads(), 0);
    EXPECT_EQ(m_host.Keys(), std::vector<std::string>{kNotFound});
    EXPECT_EQ(m_host.terminated, 0); // the abort is no Cancel of the user's
}

TEST_F(WorkerThreadsTest, ADisconnectDuringTheSpoolPromptKeepsTheCapturesAndConnectsAgain)
{
    m_host.nested = true;
    // The test itself never aborts the prompt: onDisconnect has to, or the nested loop would not
    // end. The second spool prompt is a plain one and gets the default OK, so both captures are
    // saved then.
    m_host.onNestedPrompt = [this] { plat::MainThreadQueue::Instance().Post([this] { m_workers->onDisconnect(); }); };
    SimOptions options;
    options.backlog = 2;
    Start(options);
    ASSERT_TRUE(PumpUntil([&] { return m_host.connected == 2 && g_appState == kAppStateReady; }));
    EXPECT_EQ(m_host.Keys(), (std::vector<std::string>{kSpool, kSpool}));
    EXPECT_EQ(FilesIn(Dated()), 2u);
    EXPECT_EQ(m_rig->camera.BufferCount(), 0u);
}

TEST_F(WorkerThreadsTest, ACameraThatRefusesIsSaidSoAndTriedAgainOnlyAfterAPause)
{
    SimOptions options;
    options.processingDelayMs = 0;
    // Built here and not through Start, because the fault has to be in place before detection
    // begins.
    m_rig = std::make_unique<CameraRig>(options, true);
    SimFault refuse;
    refuse.kind = SimFault::Kind::refuse;
    m_rig->camera.SetFault(refuse);
    ASSERT_TRUE(InitApp());
    SetCurrentFolderPath(Chosen().c_str());
    // A pause only the test's end cuts short: every OK given meanwhile would otherwise bring a new prompt.
    RcWorkerPeriods periods;
    periods.reconnect = 600s;
    m_workers = std::make_unique<RcWorkers>(m_host, *GetPTPCtrl(), periods);
    m_workers->startDetection();
    ASSERT_TRUE(PumpUntil([&] { return !m_host.Keys().empty(); }));
    Pump(300ms);
    EXPECT_EQ(m_host.Keys(), std::vector<std::string>{kNoAnswer});
    EXPECT_NE(xptest::ReadFile(RemoteLogFile::GetPath()).find("The camera did not answer!"), std::string::npos);
}

TEST_F(WorkerThreadsTest, AStallingCameraNeverHoldsTheMainThreadWhileConnecting)
{
    SimOptions options;
    options.processingDelayMs = 0;
    m_rig = std::make_unique<CameraRig>(options, true);
    SimFault stall;
    stall.kind = SimFault::Kind::stall;
    stall.phase = SimFault::Phase::commandAnswer;
    m_rig->camera.SetFault(stall);
    ASSERT_TRUE(InitApp());
    SetCurrentFolderPath(Chosen().c_str());
    // Uses the default periods, and again skips Start so that the very first command meets the
    // stall.
    m_workers = std::make_unique<RcWorkers>(m_host, *GetPTPCtrl());
    m_host.answer = [](const std::string&) { return false; };
    m_workers->startDetection();

    ASSERT_TRUE(PumpUntil([&] { return m_rig->camera.IsStalled(); }));
    bool ranWhileStalled = false;
    // The job notes whether the camera is still stalled when it runs. Had the main thread been
    // held until the stall ended, it would find false.
    plat::MainThreadQueue::Instance().Post([&] { ranWhileStalled = m_rig->camera.IsStalled(); });
    // The limit of 400 stays below the rig's stall limit of 500, and both grow by kSlow, so the
    // job has to run before the stall is given up.
    ASSERT_TRUE(PumpUntil([&] { return ranWhileStalled; }, 400ms));
}
