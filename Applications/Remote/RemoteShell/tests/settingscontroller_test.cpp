// The interval sheet on the offscreen kit with the program's strings, a manual monotonic clock, the
// loop's passes driven by the test and the camera replaced: the checks of the inputs, the start and
// finish of a run, the free-space margin, the drive-mode guard, Stop and a lost camera, the frames of
// the two layouts.
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RcApplication.h"
#include "RcControls.h"
#include "SettingsController.h"
#include "XfApplication.h"
#include "XpTestSupport.h"
#include "plat/Application.h"
#include "plat/DialogControls.h"
#include "plat/MainThreadQueue.h"
#include "plat/Panel.h"
#include "plat/StandardFolders.h"

namespace
{

using namespace std::chrono_literals;

// Expected texts come from the same string lookup that the sheet uses, so a reworded string does
// not break the checks.
std::string Text(const char* key)
{
    return static_cast<const char*>(XfFindString(key));
}

// Finds a named widget anywhere below the dialog's native window. The result is null when no child
// has that object name, so callers must check it or know that the name exists.
QWidget* RunOutlet(plat::ModalRun& run, const char* name)
{
    return static_cast<QWidget*>(run.NativeHandle())->findChild<QWidget*>(QString::fromLatin1(name));
}

// Each test gets its own folders, manual clock, replaced camera and sheet. The hooks set in SetUp
// read the members on each call, so a test can change m_freeBytes, m_connected or m_answerYes
// halfway through and the next call sees the new value.
class SettingsControllerTest : public ::testing::Test
{
protected:
    // Qt needs its application object before the first widget is built, and one object serves the
    // whole suite.
    static void SetUpTestSuite() { plat::Application::Ensure(); }

    void SetUp() override
    {
        // m_env already points HOME, TMPDIR and the XDG variables at the first four of these, so
        // the folders must exist before InitApplication. "captures" is the folder handed to
        // setInfo.
        for (const char* sub : {"home", "tmp", "state", "config", "captures"})
            std::filesystem::create_directories(m_folder.Path(sub));
        plat::SetResourceFolderOverride(XP_BUILD_RESOURCES_DIR);
        InitApplication();
        plat::MainThreadQueue::Instance().SetMainThread();
        // Failures that the script reports are only collected here; TearDown turns them into a
        // test failure.
        plat::ModalScript::Arm([this](const std::string& message) { m_failures.push_back(message); });
        // Answers each dialog in place of a user: notes its text in m_alerts, then clicks the
        // button that m_answerYes selects. The dialog runs inside the sheet's call, so without
        // this a test would wait in onStart or onCancel.
        plat::ModalScript::Set(
            [this](plat::ModalRun& run)
            {
                // The message outlet may be the label itself or a widget that holds one.
                // qobject_cast gives null for a null pointer as well as for another widget class,
                // hence the second test before looking inside.
                QWidget* shown = RunOutlet(run, "message");
                QLabel* label = qobject_cast<QLabel*>(shown);
                if (label == nullptr && shown != nullptr)
                    label = shown->findChild<QLabel*>();
                // A dialog without a label still adds an entry, an empty one, so the number of
                // alerts stays right.
                m_alerts.push_back(label != nullptr ? label->text().toStdString() : "");
                QTest::mouseClick(RunOutlet(run, m_answerYes ? "default" : "alternate"), Qt::LeftButton);
            });
        // Set before the sheet is built, so that the sheet and its loop take their times from the
        // manual clock from the start.
        SetRcClockForTesting(&m_clock);
        plat::SetFreeBytesOfVolumeForTesting([this](const std::string&) { return m_freeBytes; });

        RcIntervalCamera camera;
        camera.connected = [this] { return m_connected.load(); };
        camera.shoot = [this]
        {
            // The callback returns true for a failed release and false for a shot taken; a failed
            // one leaves no entry in m_shots.
            if (m_releaseFails)
                return true;
            // Times are kept relative to m_origin, so the distance between two entries is the
            // interval the loop really kept.
            m_shots.push_back(std::chrono::nanoseconds(Now() - m_origin));
            return false;
        };
        // Records each property the sheet sets and answers 0, so a test can check both the values
        // and that nothing was set twice.
        camera.setDeviceProperty = [this](unsigned long code, long value)
        {
            m_properties.emplace_back(code, value);
            return short(0);
        };
        // No thread is started: Pass calls the loop by hand on the test's own thread, which makes
        // the order of events fixed.
        camera.runThread = false;
        m_sheet = std::make_unique<SettingsController>(camera);
        m_sheet->awakeFromNib();
        // 1000 bytes per shot is the estimate that the free-space test multiplies by the count.
        m_sheet->setInfo(1000, m_folder.Path("captures").c_str());
        m_window = plat::Window::Create({100, 100, 566, 362}, "main");
        m_window->Show();
        m_origin = Now();
    }

    void TearDown() override
    {
        // The sheet goes first, while the window, the clock and the program's settings it works
        // with still exist.
        m_sheet.reset();
        m_window.reset();
        plat::ModalScript::Disarm();
        // Posts left in the queue may refer to the sheet just destroyed, so they are dropped
        // rather than served in the next test.
        plat::MainThreadQueue::Instance().Clear();
        // This hook captures the fixture and must not outlive it.
        plat::SetFreeBytesOfVolumeForTesting(nullptr);
        SetRcClockForTesting(nullptr);
        ExitApplication();
        plat::SetResourceFolderOverride("");
        EXPECT_TRUE(m_failures.empty());
    }

    // The clock's raw tick count, directly comparable with g_timeStart and g_timeNext. The tests
    // compare differences with nanosecond counts.
    std::int64_t Now() { return m_clock.Now().time_since_epoch().count(); }

    // Opens the sheet with the inputs given (start row, delay, interval, count).
    void Open(int startRow, int hours, int minutes, int intervalMin, int intervalSec, int count)
    {
        // The inputs travel through the settings store, from which doModal fills the fields. Row 0
        // means start now; row 1 uses the delay in hours and minutes.
        GetApplication()->SaveIntervalSettings(startRow == 0, hours, minutes, intervalMin, intervalSec, count);
        m_sheet->doModal(*m_window);
        // A failing ASSERT leaves only this helper; the calling test goes on, with m_setting still
        // at its former value.
        ASSERT_TRUE(m_sheet->isWindowActive());
        // The frame in the setting layout is the reference for the shifts that ExpectLayout
        // checks.
        m_setting = m_sheet->m_window->Frame();
    }

    // One pass of the loop, its posts served, then the clock moved by the pass's wait.
    void Pass()
    {
        // Stays zero when there is no loop, so the clock stands still then and m_loopGoesOn
        // becomes false.
        std::chrono::nanoseconds wait{0};
        m_loopGoesOn = m_sheet->loopingThread() != nullptr && m_sheet->loopingThread()->LoopPass(wait);
        while (plat::MainThreadQueue::Instance().DispatchOne())
        {
        }
        // Moving the clock by exactly the wait the loop asked for puts the next pass at its due
        // time without any real sleeping. The posts are served before this, so they still see the
        // time of their own pass.
        m_clock.Advance(wait);
    }

    void SetInterval(int minutes, int seconds, int count)
    {
        // Fills the fields directly instead of typing and then runs the check by hand, so values
        // outside the limits, such as a count of 1, reach errorCheck unchanged.
        m_sheet->m_tfIntervalMin->Field().SetStringValue(std::to_string(minutes));
        m_sheet->m_tfIntervalSec->Field().SetStringValue(std::to_string(seconds));
        m_sheet->m_tfCount->Field().SetStringValue(std::to_string(count));
        m_sheet->errorCheck();
    }

    // Gives the Qt line edit behind an outlet, for key clicks and the enabled state; null when the
    // name is not found.
    QLineEdit* Edit(const char* outlet)
    {
        return static_cast<QWidget*>(m_sheet->m_window->NativeHandle())->findChild<QLineEdit*>(outlet);
    }

    // Checks the sheet against the frame stored by Open: x and width must not change, while y
    // moves by the shift and the height follows the layout.
    void ExpectLayout(const RcIntervalLayoutFrames& layout, long shift)
    {
        const plat::ViewRect frame = m_sheet->m_window->Frame();
        EXPECT_EQ(frame.x, m_setting.x);
        EXPECT_EQ(frame.width, m_setting.width);
        EXPECT_EQ(frame.y, m_setting.y + shift);
        EXPECT_EQ(frame.height, layout.sheetHeight);
        EXPECT_EQ(m_sheet->m_groupMsg->View().Frame().height, layout.groupMsgHeight);
        EXPECT_EQ(m_sheet->m_groupMsg->View().Frame().width, 376);
        EXPECT_EQ(m_sheet->m_msg->View().Frame().y, layout.msgY);
        EXPECT_EQ(m_sheet->m_msg->View().Frame().x, 8);
    }

    // Must stay declared before m_env, whose initialisers ask it for paths.
    xptest::TempFolder m_folder{"settingssheet"};
    xptest::ScopedEnv m_env{{"HOME", m_folder.Path("home")},
                            {"XDG_CONFIG_HOME", m_folder.Path("config")},
                            {"XDG_STATE_HOME", m_folder.Path("state")},
                            {"TMPDIR", m_folder.Path("tmp")}};
    RcManualClock m_clock;
    std::unique_ptr<plat::Window> m_window;
    std::unique_ptr<SettingsController> m_sheet;
    // m_failures holds complaints of the modal script itself, m_alerts the texts of the dialogs it
    // answered.
    std::vector<std::string> m_failures, m_alerts;
    std::vector<std::chrono::nanoseconds> m_shots;
    std::vector<std::pair<unsigned long, long>> m_properties;
    std::atomic<bool> m_connected{true};
    bool m_releaseFails = false;
    bool m_answerYes = true;
    // What the latest LoopPass returned; also false when there was no loop to run.
    bool m_loopGoesOn = true;
    // 1 TiB, enough for the small series of the tests; only the free-space test lowers it.
    long long m_freeBytes = 1LL << 40;
    std::int64_t m_origin = 0;
    plat::ViewRect m_setting{};
};

} // namespace

TEST_F(SettingsControllerTest, IntervalAndCountLimitsMarkTheInputAndDisableStart)
{
    Open(0, 0, 0, 1, 0, 10);
    const std::string intervalMsg = Text("Remote/IntervalWindow/Status/CanSetInterval180min");
    const std::string countMsg = Text("Remote/IntervalWindow/Status/Over1000Count");
    struct Case
    {
        int minutes, seconds, count;
        bool intervalValid, countValid;
    };
    // Each limit is tried on both sides: 9 s fails and 10 s passes, 180 min passes and 180 min 1 s
    // fails, a count of 1 fails and 2 passes. The last case breaks both rules at once. A count
    // above 1000 is left to the typing below, which corrects it.
    for (const Case c : {Case{0, 9, 10, false, true}, Case{180, 1, 10, false, true}, Case{0, 10, 10, true, true},
                         Case{180, 0, 10, true, true}, Case{1, 0, 1, true, false}, Case{1, 0, 2, true, true},
                         Case{1, 0, 1000, true, true}, Case{0, 9, 1, false, false}})
    {
        SetInterval(c.minutes, c.seconds, c.count);
        const std::string what = std::to_string(c.minutes) + " min " + std::to_string(c.seconds) + " s × " +
                                 std::to_string(c.count);
        EXPECT_EQ(m_sheet->m_errorInterval->View().IsHidden(), c.intervalValid) << what;
        EXPECT_EQ(m_sheet->m_errorCount->View().IsHidden(), c.countValid) << what;
        EXPECT_EQ(m_sheet->m_btnStart->IsEnabled(), c.intervalValid && c.countValid) << what;
        std::string expected;
        // The line break follows the interval message even when no count message comes after it,
        // so the comparison has to include it.
        if (!c.intervalValid)
            expected = intervalMsg + "\r\n";
        if (!c.countValid)
            expected += countMsg;
        EXPECT_EQ(m_sheet->m_msg->StringValue(), expected) << what;
    }

    // Typed: a count of 1 stays an error until editing ends, which makes it 2; above 1000 is 1000 at once.
    SetInterval(1, 0, 10);
    QLineEdit* count = Edit("m_tfCount");
    ASSERT_NE(count, nullptr);
    // The field needs the focus for Return to end its editing.
    count->setFocus();
    count->selectAll();
    QTest::keyClicks(count, "1");
    EXPECT_EQ(count->text().toStdString(), "1");
    EXPECT_FALSE(m_sheet->m_errorCount->View().IsHidden());
    EXPECT_FALSE(m_sheet->m_btnStart->IsEnabled());
    QTest::keyClick(count, Qt::Key_Return);
    EXPECT_EQ(count->text().toStdString(), "2");
    EXPECT_TRUE(m_sheet->m_errorCount->View().IsHidden());
    EXPECT_TRUE(m_sheet->m_btnStart->IsEnabled());
    EXPECT_EQ(m_sheet->m_msg->StringValue(), "");
    count->selectAll();
    // The correction comes with the keys themselves: 1234 exceeds 1000, and no Return follows
    // before the check.
    QTest::keyClicks(count, "1234");
    EXPECT_EQ(count->text().toStdString(), "1000");
    EXPECT_TRUE(m_sheet->m_btnStart->IsEnabled());
}

TEST_F(SettingsControllerTest, ARunOfTwoStartsAtOnceFinishesAndTheLayoutsKeepTheirFrames)
{
    Open(0, 0, 0, 0, 10, 2);
    // With an immediate start there is no fixed start time to show, so the text carries dashes.
    const std::string noTime = static_cast<const char*>(
        XfFindStringWithArgs("Remote/IntervalWindow/Text/StartTime", "--:--:--"));
    EXPECT_EQ(m_sheet->m_tfStartTime->StringValue(), noTime);
    EXPECT_FALSE(Edit("m_tfWaitHour")->isEnabled());
    ExpectLayout(kIntervalSettingLayout, 0);

    m_sheet->onStart();
    EXPECT_EQ(g_nMode, kIntervalModeShooting);
    // Two shots have one interval between them, so the finish lies (2 - 1) × 10 s after the start,
    // not 20 s.
    EXPECT_EQ(g_timeFinish - g_timeStart, std::chrono::nanoseconds(10s).count());
    ExpectLayout(kIntervalShootingLayout, kIntervalLayoutShift);
    EXPECT_TRUE(m_sheet->m_groupStartTime->View().IsHidden());
    EXPECT_FALSE(m_sheet->m_msgShooting->View().IsHidden());
    EXPECT_EQ(m_sheet->m_btnCancel->Title(), Text("Remote/IntervalWindow/Text/Stop"));

    Pass(); // the first pass shoots
    ASSERT_EQ(m_shots.size(), 1u);
    EXPECT_EQ(g_pos, 1);
    EXPECT_NE(m_sheet->m_msg->StringValue().find("1 of 2"), std::string::npos) << m_sheet->m_msg->StringValue();
    // The bound of 100 passes turns a run that never finishes into a failed check instead of a
    // hang.
    for (int i = 0; i < 100 && g_nMode == kIntervalModeShooting; ++i)
        Pass();
    ASSERT_EQ(m_shots.size(), 2u);
    // Exact equality is possible because only Pass moves the clock.
    EXPECT_EQ(m_shots[1] - m_shots[0], 10s);
    EXPECT_EQ(g_nMode, kIntervalModeFinished);
    EXPECT_EQ(m_sheet->m_msgShooting->StringValue(), Text("Remote/IntervalWindow/Status/Finished"));
    EXPECT_NE(m_sheet->m_msg->StringValue().find("--"), std::string::npos);
    EXPECT_NE(m_sheet->m_msg->StringValue().find("2 of 2"), std::string::npos);
    EXPECT_EQ(m_sheet->m_btnCancel->Title(), Text("Remote/IntervalWindow/Text/Close"));
    ExpectLayout(kIntervalShootingLayout, kIntervalLayoutShift);

    // A finished run has nothing left to stop, so the same button closes the sheet without a
    // question; m_alerts is still empty below.
    m_sheet->onCancel(m_sheet.get()); // Close
    EXPECT_EQ(g_nMode, kIntervalModeClosed);
    EXPECT_FALSE(m_sheet->isWindowActive());
    EXPECT_FALSE(m_sheet->m_window->IsVisible());
    EXPECT_TRUE(m_alerts.empty());

    // Opened again: the setting layout is back with its frames.
    m_sheet->doModal(*m_window);
    // doModal was called directly, so m_setting is still the frame of the first opening. A shift
    // that was not taken back on closing would show here.
    ExpectLayout(kIntervalSettingLayout, 0);
    EXPECT_EQ(m_sheet->m_btnCancel->Title(), Text("Remote/IntervalWindow/Text/Cancel"));
}

TEST_F(SettingsControllerTest, AStartAfterNoDelayShowsTheTimeOfNowAndShootsAtOnce)
{
    Open(1, 0, 0, 0, 10, 3);
    EXPECT_TRUE(Edit("m_tfWaitHour")->isEnabled());
    // A zero delay makes the start time the present moment, yet unlike row 0 the sheet shows it as
    // a real time.
    EXPECT_EQ(g_timeStart, Now());
    EXPECT_EQ(m_sheet->m_tfStartTime->StringValue().find("--:--:--"), std::string::npos);
    m_sheet->onStart();
    Pass();
    EXPECT_EQ(m_shots.size(), 1u);

    // A delay of 1 h 2 min puts the first shot that far ahead.
    m_sheet->onCancel(nullptr);
    m_shots.clear();
    Open(1, 1, 2, 0, 10, 3);
    m_sheet->onStart();
    // 1 h 2 min is 62 min. The pass that follows must only wait, not shoot.
    EXPECT_EQ(g_timeNext - Now(), std::chrono::nanoseconds(62min).count());
    Pass();
    EXPECT_TRUE(m_shots.empty());
}

TEST_F(SettingsControllerTest, FreeSpaceNeedsTheSeriesAndAHundredMebibytesMore)
{
    // 20 shots of 1000 bytes need 20000 bytes. With the margin of 104857600 (100 × 1024 × 1024)
    // the smallest passing value is 104877600; one byte less is refused.
    const long long total = 1000LL * 20;
    for (const long long freeBytes : {total + 104857600, total + 104857599})
    {
        m_alerts.clear();
        m_freeBytes = freeBytes;
        Open(0, 0, 0, 0, 30, 20);
        m_sheet->m_tfCount->Field().SetStringValue("20");
        // The store holds 0 minutes at this point, so finding 2 there later proves that onStart
        // saved the field.
        m_sheet->m_tfIntervalMin->Field().SetStringValue("2"); // typed, not yet stored
        m_sheet->onStart();
        const bool passes = freeBytes == total + 104857600;
        EXPECT_EQ(g_nMode, passes ? kIntervalModeShooting : kIntervalModeSetting) << freeBytes;
        EXPECT_EQ(m_alerts, passes ? std::vector<std::string>{}
                                   : std::vector<std::string>{Text("Remote/DialogMessages/NotEnoughFreeSpaceInInterval")});
        bool startNow = false;
        // intervalMin starts at 0, so a load that wrote nothing would fail the check for 2.
        unsigned long hour, minute, intervalMin = 0, intervalSec, count;
        GetApplication()->LoadIntervalSettings(startNow, hour, minute, intervalMin, intervalSec, count);
        EXPECT_EQ(intervalMin, 2u); // stored either way
        m_sheet->onCancel(nullptr);
    }

    // An estimate whose total would wrap to 0 (2^62 × 20) does not pass on a large disk.
    m_alerts.clear();
    m_freeBytes = 1LL << 40;
    // 2^62 × 20 is 5 × 2^64, which is 0 in 64 bits. A plain product would ask for the margin alone
    // and pass with 1 TiB free.
    m_sheet->setInfo(std::uint64_t(1) << 62, m_folder.Path("captures").c_str());
    Open(0, 0, 0, 0, 30, 20);
    m_sheet->onStart();
    EXPECT_EQ(g_nMode, kIntervalModeSetting);
    EXPECT_EQ(m_alerts.size(), 1u);
}

TEST_F(SettingsControllerTest, AChangedDriveModeIsSetBackAndShownUntilASingleShot)
{
    const std::string changed = Text("Remote/DialogMessages/DriveModeChanged");
    Open(0, 0, 0, 0, 10, 5);
    m_sheet->notifyDriveMode(2); // changed on the camera
    m_sheet->onStart();
    Pass();
    // The pass answers the foreign mode by setting property 0x5013 back to 1, the value that
    // stands for single shot in this test.
    EXPECT_EQ(m_properties, (std::vector<std::pair<unsigned long, long>>{{0x5013, 1}}));
    EXPECT_TRUE(m_sheet->driveModeChanged());
    EXPECT_NE(m_sheet->m_msg->StringValue().find(changed), std::string::npos);
    // Single shot again, but no shot yet: still shown.
    m_sheet->notifyDriveMode(1);
    Pass();
    EXPECT_NE(m_sheet->m_msg->StringValue().find(changed), std::string::npos);
    // With the mode already back at 1, the second pass has nothing to set.
    EXPECT_EQ(m_properties.size(), 1u);
    // Runs on until two shots are recorded; the notice must have gone by then.
    for (int i = 0; i < 100 && m_shots.size() < 2; ++i)
        Pass();
    EXPECT_FALSE(m_sheet->driveModeChanged());
    EXPECT_EQ(m_sheet->m_msg->StringValue().find(changed), std::string::npos);
}

TEST_F(SettingsControllerTest, StopAsksWhileConnectedAndALostCameraClosesTheSheet)
{
    Open(0, 0, 0, 0, 10, 5);
    m_sheet->onStart();
    Pass();

    // Answering no must leave the run and its layout untouched.
    m_answerYes = false;
    m_sheet->onCancel(m_sheet.get());
    EXPECT_EQ(m_alerts, std::vector<std::string>{Text("Remote/IntervalWindow/Alert/ConfirmStop")});
    EXPECT_EQ(g_nMode, kIntervalModeShooting);
    ExpectLayout(kIntervalShootingLayout, kIntervalLayoutShift);

    m_answerYes = true;
    m_sheet->onCancel(m_sheet.get());
    // Answering yes ends the run but not the sheet: it returns to the setting layout and stays
    // open.
    EXPECT_EQ(g_nMode, kIntervalModeSetting);
    EXPECT_TRUE(m_sheet->isWindowActive());
    ExpectLayout(kIntervalSettingLayout, 0);
    EXPECT_EQ(m_sheet->m_tfIntervalSec->Field().StringValue(), "10"); // reloaded from the store
    EXPECT_EQ(m_sheet->m_tfCount->Field().StringValue(), "5");

    // Stop while the camera is away: closed without a question.
    m_sheet->onStart();
    m_connected = false;
    m_sheet->onCancel(m_sheet.get());
    // Still the two questions from before, so the stop without a camera added none.
    EXPECT_EQ(m_alerts.size(), 2u);
    EXPECT_EQ(g_nMode, kIntervalModeClosed);
    EXPECT_FALSE(m_sheet->isWindowActive());

    // Lost during a run: the loop reports it and the sheet closes, mode 4, settings stored.
    m_connected = true;
    Open(0, 0, 0, 0, 20, 7);
    m_sheet->onStart();
    m_connected = false;
    // The loop notices the loss during the pass and returns false; serving its post within the
    // same Pass closes the sheet and removes the loop.
    Pass();
    EXPECT_FALSE(m_loopGoesOn);
    EXPECT_EQ(g_nMode, kIntervalModeAborted);
    EXPECT_FALSE(m_sheet->isWindowActive());
    EXPECT_EQ(m_sheet->loopingThread(), nullptr);
}

// Stands outside the fixture because it needs a real loop thread and real time: runThread keeps
// its default and no manual clock is set.
TEST(SettingsControllerThread, ClosingJoinsTheRunningLoopAtOnce)
{
    plat::Application::Ensure();
    xptest::TempFolder folder{"settingsthread"};
    xptest::ScopedEnv env{{"HOME", folder.Path("")}, {"XDG_CONFIG_HOME", folder.Path("config")},
                          {"XDG_STATE_HOME", folder.Path("state")}};
    plat::SetResourceFolderOverride(XP_BUILD_RESOURCES_DIR);
    InitApplication();
    plat::MainThreadQueue::Instance().SetMainThread();
    // Atomic because the loop's thread increments it while this thread reads it.
    std::atomic<int> releases{0};
    RcIntervalCamera camera;
    camera.connected = [] { return true; };
    camera.shoot = [&releases] { ++releases; return false; };
    camera.setDeviceProperty = [](unsigned long, long) { return short(0); };
    {
        // The inner scope destroys the sheet before the queue is cleared and the application shut
        // down.
        SettingsController sheet(camera);
        sheet.awakeFromNib();
        sheet.notifyDriveMode(1);
        sheet.setInfo(1, folder.Path("").c_str());
        plat::SetFreeBytesOfVolumeForTesting([](const std::string&) { return 1LL << 40; });
        auto window = plat::Window::Create({100, 100, 300, 200}, "main");
        GetApplication()->SaveIntervalSettings(true, 0, 0, 0, 10, 3);
        sheet.doModal(*window);
        sheet.onStart();
        // Waits at most 5 s for the first release and serves the queue meanwhile, as the main
        // thread would.
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (releases == 0 && std::chrono::steady_clock::now() < until)
        {
            plat::MainThreadQueue::Instance().DispatchOne();
            std::this_thread::sleep_for(1ms);
        }
        // Exactly one is certain: the second shot is due 10 s after the first, later than the
        // waiting loop can last.
        EXPECT_EQ(releases, 1);
        // The loop is now waiting for a shot seconds away, so closing has to wake it rather than
        // let the wait run out.
        sheet.onCancel(nullptr); // a join that hung would end in the test's time-out
        EXPECT_EQ(sheet.loopingThread(), nullptr);
    }
    plat::MainThreadQueue::Instance().Clear();
    plat::SetFreeBytesOfVolumeForTesting(nullptr);
    ExitApplication();
    plat::SetResourceFolderOverride("");
}
