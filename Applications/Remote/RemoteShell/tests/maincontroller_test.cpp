// The main controller with its window on the offscreen platform, connected to the in-process simulated
// camera: the refresh of the controls from the polled values, the pop-ups' hold and open menus, the
// shutter's operations, the capture folder and its history, the prompts, the interval sheet's drive-mode
// guard, and the quit with its refusals and what it stores.

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DisplayPanel.h"
#include "MainController.h"
#include "PTPControlMac.h"
#include "RcApplication.h"
#include "RcHandOff.h"
#include "SimcamCaptures.h"
#include "XpTestSupport.h"
#include "plat/Application.h"
#include "plat/DialogControls.h"
#include "plat/MainThreadQueue.h"
#include "plat/Panel.h"
#include "plat/StandardFolders.h"
#include "plat/capture/SimulatedCamera.h"

namespace
{

using namespace plat::capture;
using namespace std::chrono_literals;
using Map = std::map<unsigned long, unsigned long>;

// Looks a widget up by its Qt object name under the run's native handle, which the cast takes to
// be a QWidget. The result is null when no child has that name, so a caller that can meet an
// unknown name has to test it.
QWidget* AlertOutlet(plat::ModalRun& run, const char* name)
{
    return static_cast<QWidget*>(run.NativeHandle())->findChild<QWidget*>(QString::fromLatin1(name));
}

// The widget named "message" may be the label itself or a container around it, so the label is
// first tried by cast and then searched for among the children. An empty string means that neither
// was found.
std::string AlertMessage(plat::ModalRun& run)
{
    QWidget* shown = AlertOutlet(run, "message");
    QLabel* label = qobject_cast<QLabel*>(shown);
    if (label == nullptr && shown != nullptr)
        label = shown->findChild<QLabel*>();
    return label != nullptr ? label->text().toStdString() : std::string();
}

// A sheet that only records what the controller asks of it.
struct FakeSheet : RcIntervalSheet
{
    // The path is copied into a std::string, so a test can compare it after the controller's own
    // string has changed.
    void setInfo(std::uint64_t size, const XpStringT<char>& path) override
    {
        infoSize = size;
        infoPath = static_cast<const char*>(path);
    }
    // Returns at once instead of running a loop. The sheet then counts as open until onCancel(),
    // which lets a test act on the controller while isWindowActive() is true.
    void doModal(plat::Window&) override
    {
        events->push_back("sheet");
        shown = true;
    }
    bool isWindowActive() override { return shown; }
    void notifyDriveMode(int mode) override { lastDriveMode = mode; }
    void onCancel() override { shown = false; }

    // Borrowed from the fixture, which points it at m_events in StartConnected(); it must be set
    // before doModal() runs. Sharing one list with the alerts is what makes their order against
    // the sheet testable.
    std::vector<std::string>* events = nullptr;
    std::uint64_t infoSize = 0;
    std::string infoPath;
    bool shown = false;
    // -1 stands for "not told yet", which no drive mode used in these tests equals.
    int lastDriveMode = -1;
};

// Runs a real MainController against a simulated camera over an in-process link. SetUp() installs
// the test doubles (modal script, manual clock, capture service), StartConnected() builds the
// controller on top of them, and TearDown() takes all of it down and resets the program's globals.
// A test then feeds polled values with Feed() or Refresh(), calls the controller's handlers, and
// reads the effects from Sent(), m_events, Log() and the controls.
class MainControllerTest : public ::testing::Test
{
protected:
    // Once for the suite, before the first test creates a widget: Qt needs its application object
    // first.
    static void SetUpTestSuite() { plat::Application::Ensure(); }

    void SetUp() override
    {
        // The environment already points into this folder, since m_env is initialised before
        // SetUp() runs.
        for (const char* sub : {"home/Documents", "tmp", "state", "config", "resources", "captures"})
            std::filesystem::create_directories(m_folder.Path(sub));
        // The program's strings, without the text of one white balance (an item with no text).
        std::string strings = xptest::ReadFile(XP_BUILD_RESOURCES_DIR "/Strings.xml");
        const auto at = strings.find("<key>8020</key>");
        ASSERT_NE(at, std::string::npos);
        // Removes the key and its string element together. The 9 is the length of "</string>":
        // with the key at 100 and the closing tag at 140, 140 + 9 - 100 = 49 characters go, up to
        // and including the tag.
        strings.erase(at, strings.find("</string>", at) + 9 - at);
        xptest::WriteFile(m_folder.Path("resources/Strings.xml"), strings);
        plat::SetResourceFolderOverride(m_folder.Path("resources"));
        // The test's own thread plays the main thread: it is the one that takes calls off the
        // queue, in PumpUntil().
        plat::MainThreadQueue::Instance().SetMainThread();
        // Trouble reported by the script is collected rather than thrown, which is why many tests
        // end by expecting m_failures to be empty.
        plat::ModalScript::Arm([this](const std::string& message) { m_failures.push_back(message); });
        plat::ModalScript::Set([this](plat::ModalRun& run) { Answer(run); });
        // With a manual clock, the pop-ups' hold and the minute between quit refusals pass only
        // when a test advances it, so their limits can be tested to the millisecond without
        // waiting.
        SetRcClockForTesting(&m_clock);

        m_link = std::make_shared<LoopbackLink>();
        SimOptions options;
        // No simulated processing time, so a release does not slow the tests down.
        options.processingDelayMs = 0;
        m_camera = std::make_unique<SimulatedCamera>(options, Captures());
        m_camera->Start(m_link);
        // Keeps a real camera plugged into the test machine out of the run; the simulated device
        // is the one added below.
        m_service.SetUsbEnabled(false);
        m_service.AddDevice("sim",
                            [this](short& result) -> std::unique_ptr<PtpTransport>
                            {
                                // Zero reports success to the service. The link is read from the
                                // fixture when the service opens the device, so m_link has to be
                                // set by then.
                                result = 0;
                                return std::make_unique<LoopbackPtpTransport>(m_link);
                            });
        SetCaptureServiceForTesting(&m_service);
    }

    void TearDown() override
    {
        // The controller goes first, while the camera, the service and the clock it was built on
        // are still in place. Resetting a pointer that a test has already emptied does nothing.
        m_controller.reset();
        plat::ModalScript::Disarm();
        // What is still queued was meant for the controller just destroyed, so it is dropped
        // before Qt's deferred deletes are delivered.
        plat::MainThreadQueue::Instance().Clear();
        plat::Application::DeliverDeferredDeletes();
        m_camera.reset();
        SetCaptureServiceForTesting(nullptr);
        SetRcClockForTesting(nullptr);
        plat::SetResourceFolderOverride("");
        // From here on, state that lives as long as the process is put back. Without it the next
        // test would start with this one's application state, message number or waiting captures.
        g_appState.SetBase(kAppStateNotConnected);
        g_remainCount = 0;
        g_rccMsg = 0;
        g_bAllControlEnabled = false;
        g_bShowNoFucusMsg = false;
        g_disableState = 0;
        g_driveMode = 0;
        g_apscState = 0;
        g_recheckDisk = false;
        SetCurrentFolderPath("");
        {
            // The list is shared with the polling thread and is touched under its lock here as in
            // Feed().
            std::lock_guard<std::mutex> lock(PropValueListLock());
            g_mapPropValueList.clear();
        }
        // A terminate request that went through ended the loop that was not running: Qt keeps that
        // end and every later modal run of the process would return at once. A loop of our own takes it.
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        // The zero timer fires as soon as this loop turns, so the call returns promptly even when
        // no earlier end was kept.
        QCoreApplication::exec();
    }

    // The two templates are function statics, made on the first call and reused by later tests,
    // while each call returns a source of its own.
    static std::shared_ptr<CaptureSource> Captures()
    {
        static const simcam::Bytes jpeg = simcam::MakeJpegTemplate(32, 24);
        static const simcam::Bytes raw = simcam::MakeZrwTemplate(32, 24);
        return std::make_shared<simcam::TemplateCaptureSource>(jpeg, raw, 32, 24);
    }

    // Every alert is recorded and answered OK unless `cancel` says otherwise; folder panels answer
    // `folderAnswer` (nothing: Cancel).
    void Answer(plat::ModalRun& run)
    {
        // The folder panel has no message to record, so it enters the event list under a fixed
        // text that the tests compare with.
        if (run.Builder() == "OpenPanel")
        {
            m_events.push_back("folder panel");
            if (m_folderAnswer)
                run.AnswerPaths({*m_folderAnswer});
            else
                run.Cancel();
            return;
        }
        const std::string message = AlertMessage(run);
        m_events.push_back(message);
        // Read while the alert is still up: the prompts set the number back to 0 once they are
        // answered, so a test could not see it afterwards.
        m_rccMsgSeen.push_back(g_rccMsg.load());
        // "alternate" is the button clicked for Cancel and "default" the one for OK. The click is
        // a real mouse event, so the alert ends the way it would for a user.
        QWidget* button = AlertOutlet(run, m_cancel(message) ? "alternate" : "default");
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Turns the event loop and the main-thread queue by hand until the condition holds. The limit
    // is in real time, not on m_clock. The condition is tested before the limit, so one met in the
    // last turn still counts; false means the time ran out.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;
            plat::Application::ProcessEvents();
            // One queued call per turn, so the condition is looked at between two calls and the
            // pump stops right after the one that met it. The sleep is for an empty queue and
            // keeps the wait from spinning.
            if (!plat::MainThreadQueue::Instance().DispatchOne())
                std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    // The window up and connected; the worker threads then stopped, so that the tests feed the values.
    void StartConnected(bool stopWorkers = true)
    {
        // Gives the folder some content, and gives the folder tests a path that exists but is a
        // file.
        xptest::WriteFile(m_folder.Path("captures/keep.txt"), "x");
        m_controller = std::make_unique<MainController>();
        ASSERT_TRUE(m_controller->init());
        // The first folder of the history is the chosen one.
        GetApplication()->SavePathHistory({m_folder.Path("captures").c_str()});
        // The history has to be stored by now, so that the rest of the start-up finds the captures
        // folder as its first entry.
        m_controller->awakeFromNib();
        // A quit started inside the controller runs Quit() below instead of ending the process's
        // event loop.
        m_controller->SetTerminatorForTesting([this] { return Quit(); });
        m_controller->setSettingsController(&m_sheet);
        m_sheet.events = &m_events;
        m_controller->applicationDidFinishLaunching();
        // Both are needed: the ready state alone does not say that the controls can be used yet,
        // and the tests start by using them.
        ASSERT_TRUE(PumpUntil([] { return g_appState == kAppStateReady && g_bAllControlEnabled.load(); }));
        if (stopWorkers)
            m_controller->Workers()->terminateAllThread();
        // Replaces whatever the worker polled last, so the test starts from a full and known list.
        Feed({});
    }

    // The application's terminate request without the loop's end, which would also end every later
    // modal run of the test.
    bool Quit()
    {
        // The order of a real quit: ask first, and go on to applicationWillTerminate() only when
        // the controller agrees. False tells the caller that the quit was refused and the
        // controller is still running.
        if (!m_controller->applicationShouldTerminate())
            return false;
        m_controller->applicationWillTerminate();
        return true;
    }

    // The polled values: the simulator's defaults with `changes` over them.
    void Feed(const Map& changes)
    {
        // Changes do not add up from one call to the next. Each call reads the camera afresh, so a
        // property fed as 0x8012 before and not named now is back at the camera's own value. The
        // camera is asked before the lock is taken, so the lock is held just for the copy.
        Map values;
        ASSERT_EQ(GetPTPCtrl()->GetAllDevicePropValue(values), 0);
        for (const auto& [code, value] : changes)
            values[code] = value;
        std::lock_guard<std::mutex> lock(PropValueListLock());
        g_mapPropValueList = values;
    }

    void Refresh(const Map& changes)
    {
        Feed(changes);
        // Longer than the 250 ms for which a user's choice holds the refresh, so an earlier choice
        // in the same test cannot hide the values fed here.
        m_clock.Advance(300ms);
        m_controller->updateUI();
    }

    // The controls and properties the camera was sent since `from`, as "code=value".
    std::vector<std::string> Sent(std::size_t from = 0)
    {
        std::vector<std::string> sent;
        // Works on one snapshot of the record, so the indexes stay valid while the camera goes on
        // recording.
        const auto record = m_camera->Record();
        for (std::size_t i = from; i < record.size(); ++i)
        {
            const SimRecordEntry& e = record[i];
            // Keeps the two operations that set something. The first parameter is the code of the
            // control or property, so an entry without parameters has nothing to show.
            if ((e.code != kVendorSetControl && e.code != kVendorSetPropValue) || e.params.empty())
                continue;
            unsigned long value = 0;
            // The data is little-endian, so the bytes are taken from the last to the first: 12 80
            // gives 0x80, then 0x80 << 8 | 0x12 = 0x8012. The test comes before the decrement, so
            // the unsigned index stops cleanly at 0 and empty data gives the value 0.
            for (std::size_t b = e.data.size(); b-- > 0;)
                value = value << 8 | e.data[b];
            // The code is printed in hex and the value in decimal, so property 0x5005 set to 4
            // reads "5005=4" and a value of 0x8012 would read 32786. The longest text, 8 hex
            // digits, "=" and 20 decimal digits, fits the buffer with its terminator.
            char text[32];
            std::snprintf(text, sizeof text, "%04X=%lu", e.params[0], value);
            sent.push_back(text);
        }
        return sent;
    }
    // A mark to take before an action; given to Sent() afterwards, it leaves out everything
    // recorded earlier.
    std::size_t RecordSize() { return m_camera->Record().size(); }

    // Read from disk at each call, so a copy kept from before an action can be compared with the
    // log after it.
    std::string Log() { return xptest::ReadFile(m_folder.Path("state/Tetherdesk/RemoteLog.txt")); }

    static std::string Text(const char* key) { return static_cast<const char*>(XfFindString(key)); }

    // Must stay above m_env, which builds its paths from it. Members are destroyed in reverse
    // order, so the folder also outlives the environment that points into it.
    xptest::TempFolder m_folder{"maincontroller"};
    xptest::ScopedEnv m_env{{"HOME", m_folder.Path("home")},
                            {"XDG_CONFIG_HOME", m_folder.Path("config")},
                            {"XDG_STATE_HOME", m_folder.Path("state")},
                            {"XDG_DOCUMENTS_DIR", m_folder.Path("home/Documents")},
                            {"TMPDIR", m_folder.Path("tmp")}};
    RcManualClock m_clock;
    std::shared_ptr<LoopbackLink> m_link;
    std::unique_ptr<SimulatedCamera> m_camera;
    ImageCaptureService m_service;
    std::unique_ptr<MainController> m_controller;
    FakeSheet m_sheet;
    std::vector<std::string> m_failures;
    // Alerts by their text, folder panels and the sheet by fixed words, in the order they
    // appeared.
    std::vector<std::string> m_events;
    // One entry per alert answered by Answer() and none for a folder panel, so its indexes match
    // those of m_events only up to the first panel.
    std::vector<int> m_rccMsgSeen;
    std::function<bool(const std::string&)> m_cancel = [](const std::string&) { return false; };
    // Empty means that the folder panel is cancelled, which is how each test starts.
    std::optional<std::string> m_folderAnswer;
};

bool Enabled(RcPopUpButton* popup)
{
    return popup->Control().IsEnabled();
}

} // namespace

TEST_F(MainControllerTest, PopUpsAreFilledFromTheCamerasListsWithTheirTexts)
{
    StartConnected();
    plat::NativeControl& wb = m_controller->m_popupWB->Control();
    ASSERT_EQ(wb.ItemCount(), static_cast<long>(GetPTPCtrl()->GetEnumWhiteBalance().size()));
    EXPECT_EQ(wb.ItemTitle(0), Text("Remote/MainWindow/WhiteBalance/0002"));
    // Goes from text to index to tag, which shows that a title and its value sit on the same item.
    EXPECT_EQ(wb.ItemTag(wb.IndexOfTitle(Text("Remote/MainWindow/WhiteBalance/8012"))), 0x8012);
    // The value without a text shows the placeholder, and choosing it sends nothing.
    const long unnamed = wb.IndexOfTag(0x8020);
    EXPECT_EQ(wb.ItemTitle(unnamed), Text("Remote/MainWindow/CameraSetting"));
    const std::size_t before = RecordSize();
    // Selecting an item from code does not stand in for the user's action here, so the handler is
    // called by hand after it.
    wb.SelectItem(unnamed);
    m_controller->onPopupButton(m_controller->m_popupWB);
    EXPECT_TRUE(Sent(before).empty());
    wb.SelectItem(wb.IndexOfTag(0x0004));
    m_controller->onPopupButton(m_controller->m_popupWB);
    // The mark was taken before the choice of the unnamed item, so this single entry covers both
    // choices: the first sent nothing and the second sent 4.
    EXPECT_EQ(Sent(before), std::vector<std::string>{"5005=4"});
    EXPECT_NE(m_controller->Outlet("m_popupWB"), nullptr);
    EXPECT_NE(m_controller->Outlet("m_buttonShutter"), nullptr);
    EXPECT_TRUE(m_failures.empty());
}

TEST_F(MainControllerTest, RefreshEnablesAndClearsTheControlsFromThePolledValues)
{
    StartConnected();
    MainController& c = *m_controller;
    // This white balance works by colour temperature, so the stepper, the default button and the
    // filter have to come alive. It also gives the first row below something to switch off and
    // clear.
    Refresh({{0x5005, 0x8012}});
    EXPECT_TRUE(c.m_stepperColorTemp->IsEnabled());
    EXPECT_TRUE(c.m_buttonDefault->IsEnabled());
    EXPECT_EQ(c.m_textfieldColorTemp->StringValue(), "5500K");
    EXPECT_EQ(c.m_popupCCFilter->Control().ItemTag(c.m_popupCCFilter->Control().SelectedIndex()), 128);

    // The values are fed and refreshed first, then check() looks at the controls. Feed() starts
    // from the camera's values for each row, so a control disabled by one row has to be enabled
    // again by the refresh of a later one.
    struct Row
    {
        const char* what;
        Map values;
        std::function<void()> check;
    };
    const Row rows[] = {
        {"white balance not by temperature",
         {{0x5005, 0x0002}},
         [&]
         {
             EXPECT_FALSE(c.m_stepperColorTemp->IsEnabled());
             EXPECT_FALSE(c.m_buttonDefault->IsEnabled());
             EXPECT_EQ(c.m_textfieldColorTemp->StringValue(), "");
             EXPECT_FALSE(Enabled(c.m_popupCCFilter));
             // -1 is no selection: a control that does not apply is emptied as well as disabled,
             // so it shows no stale value.
             EXPECT_EQ(c.m_popupCCFilter->Control().SelectedIndex(), -1);
         }},
        {"high-speed drive",
         {{0x5013, 0x8019}},
         [&]
         {
             EXPECT_FALSE(Enabled(c.m_popupTRE));
             EXPECT_EQ(c.m_popupTRE->Control().SelectedIndex(), -1);
             // The refresh also passes the drive mode on to the interval sheet, even though the
             // sheet is not open.
             EXPECT_EQ(m_sheet.lastDriveMode, 0x8019);
         }},
        {"raw quality",
         {{0x5004, 0x10}},
         [&]
         {
             EXPECT_FALSE(Enabled(c.m_popupImageSize));
             EXPECT_EQ(c.m_popupImageSize->Control().SelectedIndex(), -1);
         }},
        {"quality 0x20", {{0x5004, 0x20}}, [&] { EXPECT_FALSE(Enabled(c.m_popupImageSize)); }},
        {"sensor format 2",
         {{0xD219, 2}},
         [&]
         {
             EXPECT_FALSE(Enabled(c.m_popupAspectRatio));
             // The neighbours are checked too, since this value must lock the aspect ratio without
             // taking the rest with it.
             EXPECT_TRUE(Enabled(c.m_popupDriveMode));
             EXPECT_TRUE(Enabled(c.m_popupImageSize));
             EXPECT_TRUE(c.m_buttonShutter->isEnabled());
         }},
        {"remote disabled 2",
         {{0xD21A, 2}},
         [&]
         {
             // With 2 the shutter is locked together with the other controls; the next row, with
             // 1, differs in leaving the shutter usable.
             EXPECT_FALSE(c.m_buttonShutter->isEnabled());
             EXPECT_FALSE(c.m_buttonAEL->isEnabled());
             EXPECT_FALSE(Enabled(c.m_popupWB));
             EXPECT_EQ(c.m_textStatus->StringValue(), Text("Remote/MainWindow/Status/Disabled"));
         }},
        {"remote disabled 1",
         {{0xD21A, 1}},
         [&]
         {
             EXPECT_TRUE(c.m_buttonShutter->isEnabled());
             for (ControlButton* b :
                  {c.m_buttonAEL, c.m_buttonAFL, c.m_buttonAFAE, c.m_buttonMinus, c.m_buttonPlus})
                 EXPECT_FALSE(b->isEnabled());
             for (RcPopUpButton* p : {c.m_popupDriveMode, c.m_popupWB, c.m_popupCCFilter, c.m_popupTRE,
                                      c.m_popupCompressionSetting, c.m_popupImageSize, c.m_popupAspectRatio})
                 EXPECT_FALSE(Enabled(p));
         }},
        {"usable again",
         {{0xD21A, 0}},
         [&]
         {
             EXPECT_TRUE(c.m_buttonAEL->isEnabled());
             EXPECT_TRUE(Enabled(c.m_popupTRE));
             EXPECT_TRUE(Enabled(c.m_popupAspectRatio));
             EXPECT_TRUE(c.m_buttonInterval->NativeView().IsHidden());
         }},
    };
    for (const Row& row : rows)
    {
        // Names the row in a failure message, as the checks of all rows report from the same loop.
        SCOPED_TRACE(row.what);
        Refresh(row.values);
        row.check();
    }
}

TEST_F(MainControllerTest, AnOpenMenuKeepsItsSelectionAndAChangeHoldsTheRefresh)
{
    StartConnected();
    MainController& c = *m_controller;
    plat::NativeControl& wb = c.m_popupWB->Control();
    Refresh({{0x5005, 0x0004}});
    ASSERT_EQ(wb.ItemTag(wb.SelectedIndex()), 0x0004);

    c.m_popupWB->open();
    // The new value arrives while the menu is open, and the item under the user's pointer must not
    // move.
    Refresh({{0x5005, 0x0006}});
    EXPECT_EQ(wb.ItemTag(wb.SelectedIndex()), 0x0004);
    c.m_popupWB->close();
    // Closing alone is not relied on to update the selection; the next refresh brings in the value
    // that was held back.
    Refresh({{0x5005, 0x0006}});
    EXPECT_EQ(wb.ItemTag(wb.SelectedIndex()), 0x0006);

    // The user's choice stands for 250 ms against the values polled before the camera took it.
    wb.SelectItem(wb.IndexOfTag(0x0007));
    c.onPopupButton(c.m_popupWB);
    // Feed() and not Refresh(), which would move the clock by 300 ms and step over the limit being
    // tested.
    Feed({{0x5005, 0x0006}});
    // The limit is inclusive: at exactly 250 ms the choice 0x0007 still stands, and 1 ms later the
    // polled 0x0006 replaces it.
    m_clock.Advance(250ms);
    c.updateUI();
    EXPECT_EQ(wb.ItemTag(wb.SelectedIndex()), 0x0007);
    m_clock.Advance(1ms);
    c.updateUI();
    EXPECT_EQ(wb.ItemTag(wb.SelectedIndex()), 0x0006);
}

// The refresh runs ten times a second: with the camera's values unchanged it paints nothing, and the
// activity thread has nothing to do unless the half press is held.
TEST_F(MainControllerTest, ARefreshOfUnchangedValuesPaintsNothingAndOnlyAHeldHalfPressNeedsChecking)
{
    StartConnected();
    MainController& c = *m_controller;
    DisplayPanel& panel = *c.m_displayPanel;
    Refresh({{0x5007, 280}});
    // The first paint is done by hand before the counter is read, so the requests of the start-up
    // are not counted against the ticks below.
    panel.OnPaint(panel.NativeView().Bounds());
    const long requests = panel.m_redrawRequests;
    // Each tick also moves the clock by 300 ms, so passing time alone must not ask for a paint
    // either.
    for (int tick = 0; tick < 10; ++tick)
        Refresh({{0x5007, 280}});
    EXPECT_EQ(panel.m_redrawRequests, requests);
    Refresh({{0x5007, 400}});
    // Exactly one more: a changed value asks for one paint, not for one per field or per control.
    EXPECT_EQ(panel.m_redrawRequests, requests + 1);

    EXPECT_FALSE(c.NeedsActivityCheck());
    // Sets the state a click on the toggle would leave and then calls its handler, which takes up
    // the half press.
    c.m_buttonAFAE->setState(1);
    c.onButtonAFAE();
    EXPECT_TRUE(c.NeedsActivityCheck());
    c.onDeactivateControl();
    EXPECT_EQ(c.m_buttonAFAE->state(), 0);
    EXPECT_FALSE(c.NeedsActivityCheck());
}

// Some settings release with a single control on the press and nothing on the way up. The others
// send a pair on the press and undo it in reverse order on the release: D2C1, D2C2 down, then
// D2C2, D2C1 up.
TEST_F(MainControllerTest, ShutterSendsTheReleaseOfTheDriveMode)
{
    StartConnected();
    MainController& c = *m_controller;
    struct Row
    {
        Map values;
        std::vector<std::string> press, release;
    };
    const Row rows[] = {
        {{{0x5013, 1}, {0xD20D, 0x0001007D}}, {"D2C7=2"}, {}},
        {{{0x5013, 2}, {0xD20D, 0x0001007D}}, {"D2C1=2", "D2C2=2"}, {"D2C2=1", "D2C1=1"}},
        {{{0x5013, 1}, {0xD20D, 0}}, {"D2C1=2", "D2C2=2"}, {"D2C2=1", "D2C1=1"}},
    };
    for (const Row& row : rows)
    {
        // The values are fed without a refresh of the window, so the shutter has to go by the
        // polled list and not by what the controls show.
        Feed(row.values);
        std::size_t before = RecordSize();
        c.onShutterDown();
        EXPECT_EQ(Sent(before), row.press);
        // A new mark, so that what the press sent is not counted as part of the release.
        before = RecordSize();
        c.onShutterUp();
        EXPECT_EQ(Sent(before), row.release);
        EXPECT_EQ(c.m_buttonAFAE->state(), 0);
    }
}

TEST_F(MainControllerTest, StatusLineShowsTheCameraStateOrTheLastFileWithTheRest)
{
    StartConnected();
    MainController& c = *m_controller;
    // The content does not matter here; any bytes will do to get a file saved and a name for the
    // status line.
    GetPTPCtrl()->SetDownloadedObjectForTesting(xptest::ReadFile(XP_BUILD_RESOURCES_DIR "/Strings.xml"),
                                                kReceiveFormatJpeg, true);
    ASSERT_EQ(GetPTPCtrl()->SaveData(false), 0);
    const std::string name = static_cast<const char*>(GetPTPCtrl()->GetLastSavedFileName());
    ASSERT_FALSE(name.empty());
    g_remainCount = 3;
    c.updateStatus();
    EXPECT_EQ(c.m_textStatus->StringValue(), static_cast<const char*>(XfFindStringWithArgs(
                                                 "Remote/MainWindow/Status/TitleWithRest", name.c_str(), 3)));
    // The comparison above would also pass if both sides lacked the name, so the name is looked
    // for on its own.
    EXPECT_NE(c.m_textStatus->StringValue().find(name), std::string::npos);
    g_bShowNoFucusMsg = true;
    c.updateStatus();
    // The count is still 3 here, so the focus message takes precedence over the file's text.
    EXPECT_EQ(c.m_textStatus->StringValue(), Text("Remote/MainWindow/Status/NotCombination"));
    g_bShowNoFucusMsg = false;
    c.updateStatus();
    // Once the message is gone the line is empty, although the count is still 3: the file's text
    // does not come back by itself.
    EXPECT_EQ(c.m_textStatus->StringValue(), "");
}

TEST_F(MainControllerTest, FolderChoicesKeepTenNewestUniqueAndRefuseWhatIsNoFolder)
{
    StartConnected();
    MainController& c = *m_controller;
    const std::string first = m_folder.Path("captures");
    // The chosen one again: nothing changes, nothing is logged.
    const std::string logBefore = Log();
    c.m_comboPath->SetStringValue(first);
    c.selectFolderPath();
    EXPECT_EQ(Log(), logBefore);

    std::vector<std::string> folders;
    // Each choice puts the folder being left on top of the history. After f11 is chosen the list
    // holds f10 down to f1; captures and f0 have dropped off the end of the ten.
    for (int i = 0; i < 12; ++i)
    {
        folders.push_back(m_folder.Path("f" + std::to_string(i)));
        std::filesystem::create_directories(folders.back());
        c.m_comboPath->SetStringValue(folders.back());
        c.selectFolderPath();
    }
    c.m_comboPath->SetStringValue(folders[3]); // one from the history: the one left goes to the top
    c.selectFolderPath();
    EXPECT_EQ(static_cast<const char*>(g_currentFolderPath), folders[3]);
    EXPECT_EQ(static_cast<const char*>(GetPTPCtrl()->GetReceiveDirectory()), folders[3]);
    // Choosing f3 puts f11 on top and pushes f1 out. f3 keeps its place in the list although it is
    // now the current folder, because a folder is moved when it is left, not when it is chosen.
    const std::vector<std::string> expected = {folders[11], folders[10], folders[9], folders[8], folders[7],
                                               folders[6],  folders[5],  folders[4], folders[3], folders[2]};
    EXPECT_EQ(c.FolderHistory(), expected);

    // Invalid paths through the panel: the message, and the folder stays.
    const std::string file = m_folder.Path("captures/keep.txt");
    // An empty path, one of 1011 characters, and one that exists but is a file.
    for (const std::string& bad : {std::string(), "/" + std::string(1010, 'a'), file})
    {
        m_events.clear();
        c.openPanelDidEnd(std::vector<std::string>{bad});
        EXPECT_EQ(m_events, std::vector<std::string>{Text("Remote/DialogMessages/InvalidFolder")});
        EXPECT_EQ(m_rccMsgSeen.back(), 4);
        EXPECT_EQ(static_cast<const char*>(g_currentFolderPath), folders[3]);
    }
    // A typed one that is no folder: the invalid-folder prompt, OK opens the panel (cancelled in the
    // ready state: nothing happens).
    m_events.clear();
    c.m_comboPath->SetStringValue(file);
    c.selectFolderPath();
    // Two events: the prompt and then the panel. The panel follows through the event loop, so the
    // test has to pump for it.
    ASSERT_TRUE(PumpUntil([&] { return m_events.size() == 2; }));
    EXPECT_EQ(m_events[1], "folder panel");
    // The box had the file's path typed into it and must fall back to the folder still in use.
    EXPECT_EQ(c.m_comboPath->StringValue(), folders[3]);
    ASSERT_TRUE(PumpUntil([&] { return !c.m_openPanel; }));
    EXPECT_EQ(g_appState, kAppStateReady);

    // Through the panel as a sheet.
    m_folderAnswer = folders[0];
    c.openFolder();
    ASSERT_TRUE(PumpUntil([&] { return !c.m_openPanel; }));
    EXPECT_EQ(static_cast<const char*>(g_currentFolderPath), folders[0]);
    // f3 was already further down the list; being left now brings it to the front.
    EXPECT_EQ(c.FolderHistory().front(), folders[3]);
    EXPECT_TRUE(m_failures.empty());
}

// The folder typed into the box reaches the controller through the box's keys, as a user's would.
TEST_F(MainControllerTest, AFolderTypedIntoTheBoxIsTakenOnReturnOrEnter)
{
    StartConnected();
    MainController& c = *m_controller;
    auto* box = static_cast<QComboBox*>(c.m_comboPath->NativeHandle());
    ASSERT_NE(box, nullptr);
    const std::string first = m_folder.Path("captures");
    const auto type = [&](const std::string& text, Qt::Key key)
    {
        // The selection makes the typed keys replace the old path instead of adding to it.
        box->lineEdit()->selectAll();
        QTest::keyClicks(box, QString::fromStdString(text));
        QTest::keyClick(box, key);
    };
    std::string previous = first;
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter})
    {
        // The key's number keeps the two folders apart: Return gives "typed16777220" and Enter
        // "typed16777221". With one shared name the second round would choose the current folder
        // again and prove nothing.
        const std::string typed = m_folder.Path("typed" + std::to_string(key));
        std::filesystem::create_directories(typed);
        type(typed, key);
        EXPECT_EQ(static_cast<const char*>(g_currentFolderPath), typed) << key;
        EXPECT_EQ(static_cast<const char*>(GetPTPCtrl()->GetReceiveDirectory()), typed) << key;
        EXPECT_EQ(c.FolderHistory().front(), previous) << key;
        previous = typed;
    }
    // A folder that does not exist: the invalid-folder prompt, and the box shows the chosen one again.
    m_events.clear();
    type(m_folder.Path("missing"), Qt::Key_Return);
    // Waiting for the panel alone would succeed before anything had happened, as no panel is open
    // at the start; the recorded prompt shows that the sequence has begun.
    ASSERT_TRUE(PumpUntil([&] { return !m_events.empty() && !c.m_openPanel; }));
    EXPECT_EQ(m_events.front(), Text("Remote/DialogMessages/InvalidFolder"));
    EXPECT_EQ(static_cast<const char*>(g_currentFolderPath), previous);
    EXPECT_EQ(box->lineEdit()->text().toStdString(), previous);
    // A mistyped path must not create a folder.
    EXPECT_FALSE(std::filesystem::exists(m_folder.Path("missing")));
    EXPECT_TRUE(m_failures.empty());
}

TEST_F(MainControllerTest, CancellingTheFolderPanelQuitsOnlyInTheErrorStates)
{
    StartConnected();
    MainController& c = *m_controller;
    // No value stands for Cancel, unlike the empty path of the folder test, which is a bad choice
    // and brings up a message.
    c.openPanelDidEnd(std::nullopt);
    // Gives a quit that had been queued by mistake the chance to run before the state is checked.
    plat::MainThreadQueue::Instance().DispatchOne();
    EXPECT_EQ(g_appState, kAppStateReady);
    for (int error : {kAppStateSaveError, kAppStateDiskFull, kAppStateFolderMissing})
    {
        SCOPED_TRACE(error);
        // The round before left the state at terminating, so the base is put back before the next
        // error is entered.
        g_appState.SetBase(kAppStateReady);
        g_appState.Enter(error);
        m_events.clear();
        c.openPanelDidEnd(std::nullopt);
        ASSERT_TRUE(PumpUntil([] { return g_appState == kAppStateTerminating; }));
        EXPECT_EQ(m_events, std::vector<std::string>{Text("Remote/DialogMessages/QuitApplication")});
    }
}

TEST_F(MainControllerTest, PromptsSetTheirMessageNumberAndLogTheAnswer)
{
    StartConnected();
    MainController& c = *m_controller;
    // Calls one prompt, then expects its text, its message number and, for those that lead to a
    // folder choice, the logged answer. A null okLog marks the battery warning, which opens no
    // panel.
    struct Row
    {
        std::function<void()> call;
        const char* key;
        int message;
        const char* okLog;
    };
    const Row rows[] = {
        {[&] { c.onDiskFull(); }, "Remote/DialogMessages/NotEnoughFreeSpace", 2,
         "User_OK to select folder..."},
        {[&] { c.onFolderError(); }, "Remote/DialogMessages/InvalidFolder", 4,
         "User_OK to re-selection folder..."},
        {[&] { c.openFolderOnFileNumberOver(); }, "Remote/DialogMessages/OverFileNumber", 3,
         "User_OK to select new folder..."},
        {[&] { c.onLowBattery(); }, "Remote/DialogMessages/BatteryDecreased", 5, nullptr},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.key);
        m_events.clear();
        m_rccMsgSeen.clear();
        row.call();
        ASSERT_TRUE(PumpUntil([&] { return !c.m_openPanel; }));
        ASSERT_FALSE(m_events.empty());
        EXPECT_EQ(m_events[0], Text(row.key));
        // Compares the number seen while the alert was up; the next line checks that it was
        // cleared again, since a number left behind would hold back later prompts.
        EXPECT_EQ(m_rccMsgSeen[0], row.message);
        EXPECT_EQ(g_rccMsg, 0);
        if (row.okLog != nullptr)
        {
            EXPECT_NE(Log().find(row.okLog), std::string::npos);
            EXPECT_EQ(m_events.back(), "folder panel");
        }
    }
    // Another prompt open: the disk-full prompt waits.
    m_events.clear();
    // Any number other than 0 stands for an open prompt; it is set by hand here, so no alert has
    // to be kept open.
    g_rccMsg = 5;
    c.onDiskFull();
    EXPECT_TRUE(m_events.empty());
    g_rccMsg = 0;
}

TEST_F(MainControllerTest, IntervalSheetInDriveModeTwoSetsSingleShotAndTellsTheUserFirst)
{
    StartConnected();
    MainController& c = *m_controller;
    Refresh({{0x5013, 2}});
    // Taken after the refresh, so the only entry expected is the switch to single shot made on
    // opening the sheet.
    const std::size_t before = RecordSize();
    c.onMenuSettings();
    EXPECT_EQ(Sent(before), std::vector<std::string>{"5013=1"});
    EXPECT_EQ(m_events, (std::vector<std::string>{Text("Remote/DialogMessages/DriveModeChanged"), "sheet"}));
    EXPECT_EQ(m_sheet.infoPath, m_folder.Path("captures"));
    // Every menu item waits while the sheet is shown.
    EXPECT_FALSE(c.validateMenuItem());
    c.MenuItemNamed("m_menuSettings").Trigger();
    // Still the two events from before: the menu item did not open a second sheet.
    EXPECT_EQ(m_events.size(), 2u);
    c.terminateInterval();
    EXPECT_FALSE(m_sheet.shown);
    EXPECT_TRUE(c.validateMenuItem());
    EXPECT_NE(Log().find("Terminate interval shooting!"), std::string::npos);
    // In single-shot mode no message.
    m_events.clear();
    Refresh({{0x5013, 1}});
    c.MenuItemNamed("m_menuSettings").Trigger();
    EXPECT_EQ(m_events, std::vector<std::string>{"sheet"});
}

TEST_F(MainControllerTest, QuitIsRefusedWhileTheShutterIsHeldOrCapturesWaitOnceAMinute)
{
    StartConnected();
    MainController& c = *m_controller;
    plat::MouseEvent press;
    press.kind = plat::MouseKind::press;
    press.button = 0;
    press.point = {10, 10};
    // Pressed through the button's own mouse handling, because the refusal depends on the button
    // being held, which calling the shutter's handler would not show.
    c.m_buttonShutter->OnMouse(press);
    ASSERT_TRUE(c.m_buttonShutter->IsHighlighted());
    EXPECT_FALSE(Quit());
    EXPECT_TRUE(m_events.empty()); // without a message
    press.kind = plat::MouseKind::release;
    c.m_buttonShutter->OnMouse(press);

    g_remainCount = 2;
    EXPECT_FALSE(Quit());
    EXPECT_EQ(m_events, std::vector<std::string>{Text("Remote/DialogMessages/QuitReceiveFile")});
    EXPECT_EQ(m_rccMsgSeen.back(), 7);
    // Just over a minute after the refusal, so the earlier request no longer counts as a first
    // warning and the user is told again.
    m_clock.Advance(61s);
    EXPECT_FALSE(Quit()); // a minute later: refused again
    // Asked again soon after a refusal: the quit goes through.
    m_clock.Advance(30s);
    m_events.clear();
    // The minute runs from the latest refusal. This request comes 91 s after the first but 30 s
    // after the second, so it is taken as the user insisting and goes through with two captures
    // still waiting.
    EXPECT_TRUE(Quit());
    EXPECT_EQ(m_events, std::vector<std::string>{Text("Remote/DialogMessages/QuitApplication")});
    EXPECT_EQ(g_appState, kAppStateTerminating);
}

TEST_F(MainControllerTest, QuitStoresTheHistoryAndSwitchAndTellsTheCamera)
{
    StartConnected();
    MainController& c = *m_controller;
    const std::string other = m_folder.Path("other");
    std::filesystem::create_directories(other);
    c.m_comboPath->SetStringValue(other);
    c.selectFolderPath();
    // The switch as loaded, flipped by a click (the defaults may outlive one test in a process).
    const bool stored = g_bExecuteGA.load();
    // Compares with the loaded value and not with a fixed one, so the test holds whichever way the
    // switch was stored.
    EXPECT_EQ(c.m_checkGallerio->State() != 0, stored);
    c.onCheckGallerio();
    EXPECT_EQ(g_bExecuteGA.load(), !stored);
    const std::size_t before = RecordSize();
    EXPECT_TRUE(Quit());
    // Quitting sends the camera exactly this one control.
    EXPECT_EQ(Sent(before), std::vector<std::string>{"D2C5=2"});
    EXPECT_EQ(m_events, std::vector<std::string>{Text("Remote/DialogMessages/QuitApplication")});
    EXPECT_EQ(m_rccMsgSeen.back(), 6);
    EXPECT_NE(Log().find("TERMINATE..."), std::string::npos);
    // The stored list starts with the folder in use and goes on with the history, so the next
    // start opens where this one ended.
    const std::vector<XpStringT<char>> history = GetApplication()->LoadPathHistory();
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(static_cast<const char*>(history[0]), other);
    EXPECT_EQ(static_cast<const char*>(history[1]), m_folder.Path("captures"));
    EXPECT_EQ(GetApplication()->LoadGallerioStatus(), !stored);
    // Not among the globals that TearDown() resets, so it is put back here for the tests that
    // follow.
    g_bExecuteGA = false;
}

TEST_F(MainControllerTest, ACaptureWhoseSaveFailedIsPublishedInTheDatedFolderAtQuit)
{
    StartConnected();
    const std::string bytes = "captured bytes of a failed save";
    // Sets up a capture that has been downloaded but not saved: the bytes are held by the control
    // object and the application is in the save-error state.
    GetPTPCtrl()->SetDownloadedObjectForTesting(bytes, kReceiveFormatJpeg, true);
    GetPTPCtrl()->SetReceiveStatus(5);
    g_appState.Enter(kAppStateSaveError);
    EXPECT_TRUE(Quit());
    // Copied into a string before the controller is destroyed, so the folder can be listed
    // afterwards.
    const std::string dated = static_cast<const char*>(GetCollectPath());
    m_controller.reset();
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dated))
        files.push_back(entry.path().string());
    // Exactly one file: the capture is neither lost nor written twice, and nothing temporary is
    // left beside it.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(xptest::ReadFile(files[0]), bytes);
    EXPECT_NE(Log().find("Saved the waiting capture to " + dated), std::string::npos);
}

TEST_F(MainControllerTest, QuitWithTheWorkersRunningEndsThemPromptly)
{
    // The workers stay alive, unlike in most tests, so the quit itself has to stop them.
    StartConnected(false);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(Quit());
    // Inside the measured time, so a worker that did not end would show up here as well as in
    // Quit().
    m_controller.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s); // a hang guard
    EXPECT_TRUE(m_failures.empty());
}

TEST_F(MainControllerTest, QuitDuringAStalledTransferCancelsItAndLeavesTheCaptureInTheCamera)
{
    // 600000 ms is ten minutes, far beyond the 5 s guard below, so a stall that simply timed out
    // could not pass for a cancel.
    m_service.SetStallLimit(600000); // only a cancel ends this transfer
    StartConnected(false);
    SimFault stall;
    stall.kind = SimFault::Kind::stall;
    stall.phase = SimFault::Phase::dataIn;
    // The standard PTP code of GetObject, so the stall hits the download of the capture itself
    // while its data is coming in.
    stall.operation = 0x1009;
    m_camera->SetFault(stall);
    m_camera->Release();
    // Waits for the worker to be inside the transfer; a quit before that would have nothing to
    // cancel.
    ASSERT_TRUE(PumpUntil([] { return GetPTPCtrl()->GetReceiveStatus() == 1; }));
    const auto start = std::chrono::steady_clock::now();
    // Refused once while the capture waits in the camera; asked again, the quit goes through.
    EXPECT_TRUE(Quit() || Quit());
    m_controller.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s); // a hang guard
    // The cancelled capture must stay in the camera, where it can still be fetched later.
    EXPECT_EQ(m_camera->BufferCount(), 1u);
    EXPECT_NE(Log().find("Transfer cancelled at quit"), std::string::npos);
}

TEST_F(MainControllerTest, QuitDuringAWorkersPromptEndsThePromptAndTheWorkers)
{
    // A capture waiting at connect: the polling thread waits for the spool prompt, and the user quits
    // from inside it (as a signal or the menu would once the prompt's loop runs).
    m_camera->Release();
    // Lets the script ask to quit once; a later prompt would get the ordinary click on the default
    // button.
    bool quitAsked = false;
    plat::ModalScript::Set(
        [&](plat::ModalRun& run)
        {
            const std::string message = AlertMessage(run);
            m_events.push_back(message);
            // The spool prompt is recognised by the documents folder named in its text.
            if (!quitAsked && message.find(m_folder.Path("home/Documents")) != std::string::npos)
            {
                quitAsked = true;
                EXPECT_TRUE(Quit());
                return; // the quit ends this prompt
            }
            QTest::mouseClick(AlertOutlet(run, "default"), Qt::LeftButton);
        });
    // Started by hand and not through StartConnected(), which waits for the ready state and
    // expects its prompts to be answered by Answer().
    m_controller = std::make_unique<MainController>();
    ASSERT_TRUE(m_controller->init());
    m_controller->awakeFromNib();
    m_controller->SetTerminatorForTesting([this] { return Quit(); });
    m_controller->applicationDidFinishLaunching();
    // Both parts are needed: the depth is also 0 before the first prompt opens.
    ASSERT_TRUE(PumpUntil([&] { return quitAsked && m_controller->PromptDepth() == 0; }));
    const auto start = std::chrono::steady_clock::now();
    m_controller.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s); // a hang guard: the join waits for nobody
    // The quit's own message is not stacked on prompts being ended: it goes to the log.
    EXPECT_EQ(m_events.size(), 1u);
    EXPECT_NE(Log().find(Text("Remote/DialogMessages/QuitApplication")), std::string::npos);
    // The aborted prompt's answer was not taken as the user's: nothing was downloaded and discarded.
    EXPECT_EQ(m_camera->BufferCount(), 1u);
    EXPECT_TRUE(m_failures.empty());
}

TEST_F(MainControllerTest, ADesktopQuitDuringAPromptAnswersItAsItsCloseBoxAndQuits)
{
    // A capture waiting at connect: the polling thread waits for the spool prompt, which nobody answers;
    // the desktop quits (SIGTERM) with captures waiting.
    m_camera->Release();
    // Must come before the prompt runs, or the raised signal would end the test process.
    plat::Application::InstallTerminationSignals();
    plat::ModalScript::Set(
        [&](plat::ModalRun& run)
        {
            m_events.push_back(AlertMessage(run));
            // Captures are waiting, which would normally refuse the first request. A quit from the
            // desktop has to go through all the same, with that message written to the log.
            g_remainCount = 2;
            std::raise(SIGTERM);
        });
    m_controller = std::make_unique<MainController>();
    ASSERT_TRUE(m_controller->init());
    m_controller->awakeFromNib();
    m_controller->SetTerminatorForTesting([this] { return Quit(); });
    m_controller->applicationDidFinishLaunching();
    // Kept in a variable so that the signal handling is removed before the assertion can leave the
    // test.
    const bool quit = PumpUntil([] { return g_appState == kAppStateTerminating; });
    plat::Application::RemoveTerminationSignals();
    ASSERT_TRUE(quit);
    EXPECT_EQ(m_controller->PromptDepth(), 0);
    m_controller.reset();
    ASSERT_EQ(m_events.size(), 1u);
    // Shows that the one prompt seen was the spool prompt, the one that names the documents
    // folder.
    EXPECT_NE(m_events[0].find(m_folder.Path("home/Documents")), std::string::npos);
    // Stored as at any quit; the quit's own messages went to the log.
    const std::string log = Log();
    EXPECT_NE(log.find("TERMINATE..."), std::string::npos);
    EXPECT_NE(log.find(Text("Remote/DialogMessages/QuitReceiveFile")), std::string::npos);
    EXPECT_NE(log.find(Text("Remote/DialogMessages/QuitApplication")), std::string::npos);
    // The prompt's end was not taken as the user's answer: nothing was downloaded and discarded.
    EXPECT_EQ(m_camera->BufferCount(), 1u);
    EXPECT_TRUE(m_failures.empty());
}
