// The main window's platform pieces: delegates of the window and the application, the window manager's
// states, the menu bar's place, and termination signals reaching the main loop.

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QMenu>
#include <QAction>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <limits>
#include <functional>
#include <string>
#include <vector>

#include "plat/Application.h"
#include "plat/Bitmap.h"
#include "plat/Cursor.h"
#include "plat/ScrollBars.h"
#include "plat/Defaults.h"
#include "plat/DrawingContext.h"
#include "plat/Menu.h"
#include "plat/NamedImage.h"
#include "plat/NativeView.h"
#include "plat/Panel.h"
#include "plat/StandardFolders.h"
#include "plat/ViewAnimation.h"
#include "plat/Window.h"
#include "plat/WindowPlacement.h"

namespace
{

using plat::ViewRect;
using plat::ViewSize;

// Logs callbacks as short names in call order, so a test can compare the whole list and catch a
// missing, repeated or misplaced call. The two answers a delegate gives, to closing and to a
// proposed size, are plain fields that a test can change between steps.
struct RecordingWindowDelegate : plat::WindowDelegate
{
    bool WindowShouldClose(plat::Window&) override
    {
        calls.push_back("should-close");
        return allowClose;
    }
    void WindowWillClose(plat::Window&) override { calls.push_back("will-close"); }
    // Raises each side on its own to the minimum. With a minimum of 350 x 250 a proposal of 200 x
    // 100 becomes 350 x 250, and one of 400 x 100 becomes 400 x 250. The default minimum of 0 x 0
    // lets an ordinary size pass unchanged.
    ViewSize WindowWillResize(plat::Window&, ViewSize proposed) override
    {
        calls.push_back("will-resize");
        return {std::max(proposed.width, minimum.width), std::max(proposed.height, minimum.height)};
    }
    void WindowDidResize(plat::Window&) override { calls.push_back("did-resize"); }
    void WindowDidMove(plat::Window&) override { calls.push_back("did-move"); }

    std::vector<std::string> calls;
    bool allowClose = true;
    ViewSize minimum{0, 0};
};

// Logs the launch and termination callbacks in order, while the answers come from fields the test
// sets. Run blocks the test body, so what a test does inside a running loop goes into onLaunch,
// and the log is compared once Run has returned.
struct RecordingAppDelegate : plat::ApplicationDelegate
{
    // One call gives one entry, whatever the number of paths: /a.jpg and /b.tif arriving together
    // are logged as "open /a.jpg /b.tif", while two separate calls would leave two entries.
    void ApplicationOpenFiles(const std::vector<std::string>& paths) override
    {
        std::string joined = "open";
        for (const auto& path : paths)
        {
            joined += " " + path;
        }
        calls.push_back(joined);
    }
    void ApplicationWillFinishLaunching() override { calls.push_back("will-finish-launching"); }
    void ApplicationDidFinishLaunching() override
    {
        calls.push_back("did-finish-launching");
        // The entry is logged before the hook runs, so calls caused by the hook come after
        // "did-finish-launching" in the list. Tests that need no work at launch leave the hook
        // empty, and calling an empty std::function would throw.
        if (onLaunch)
        {
            onLaunch();
        }
    }
    bool ApplicationShouldTerminate() override
    {
        calls.push_back("should-terminate");
        // Read while the question is being asked, because the flag belongs to the request under
        // way: the signal test finds it false again once Run has returned.
        bySignal.push_back(plat::Application::TerminationRequestedBySignal());
        return allowTerminate;
    }
    void ApplicationWillTerminate() override { calls.push_back("will-terminate"); }
    bool ApplicationShouldTerminateAfterLastWindowClosed() override { return terminateAfterLastWindow; }

    std::vector<std::string> calls;
    std::vector<bool> bySignal;
    std::function<void()> onLaunch;
    bool allowTerminate = true;
    bool terminateAfterLastWindow = false;
};

// The per-user defaults of this program go to a folder of its own, set before any test reads them.
const bool g_configFolderSet = [] {
    // mkdtemp writes the unique suffix over the six X characters in place, so the template has to
    // be a writable array and not a pointer to a literal.
    static char folder[] = "/tmp/plat-window-test-XXXXXX";
    // If the folder can't be made, the && leaves the environment as it was and the result is
    // false, which the autosave test asserts on first. The last argument, 1, replaces a value
    // inherited from the user's session.
    return mkdtemp(folder) != nullptr && setenv("XDG_CONFIG_HOME", folder, 1) == 0;
}();

// The cast is unchecked, so the handle must really be the window's QWidget. The pointer is
// borrowed: it is valid only while the plat::Window keeps its widget.
QWidget* WidgetOf(const plat::Window& window)
{
    return static_cast<QWidget*>(window.NativeHandle());
}

// Runs the loop until the delegate lets it end, with a guard against a request that never comes.
int RunGuarded()
{
    // Set up before Run, since Run doesn't return until the loop ends. If nothing ends the loop
    // within ten seconds it quits with 99, and the callers' comparison with 0 fails instead of the
    // test hanging.
    QTimer::singleShot(10000, [] { plat::Application::Quit(99); });
    return plat::Application::Run();
}

class WindowTest : public ::testing::Test
{
protected:
    // A QWidget can't be constructed without a QApplication, so the application has to exist
    // before the first test body creates a window.
    static void SetUpTestSuite() { plat::Application::Ensure(); }
    // The delegates are locals of the test bodies and are gone by now, so the application must let
    // go of its pointer before the next test runs. This also covers a body left early by a failed
    // ASSERT. Removing the signals again after a test has done so itself is allowed.
    void TearDown() override
    {
        plat::Application::SetDelegate(nullptr);
        plat::Application::RemoveTerminationSignals();
    }
};

TEST_F(WindowTest, FramesAreYUpOnTheMainScreen)
{
    const ViewRect screen = plat::MainScreenFrame();
    ASSERT_GT(screen.width, 0);
    EXPECT_EQ(screen.x, 0);
    EXPECT_EQ(screen.y, 0);
    auto window = plat::Window::Create({30, 40, 300, 200}, "frames");
    // The frame comes back exactly as given. On a screen 1080 high the widget's top in Qt's y-down
    // terms is then 1080 - 40 - 200 = 840, which puts its bottom edge at 1040, 40 above the
    // screen's bottom.
    EXPECT_EQ(window->Frame(), (ViewRect{30, 40, 300, 200}));
    // y-up: the widget's top edge lies the frame's height above its bottom, counted from the screen's bottom.
    EXPECT_EQ(WidgetOf(*window)->geometry(), QRect(30, static_cast<int>(screen.height) - 40 - 200, 300, 200));
    // No menu bar is placed, so the content view gets the frame's full height.
    EXPECT_EQ(window->ContentView().Bounds().height, 200);
}

TEST_F(WindowTest, DelegateHearsEachGeometryChangeOnceAndClampsOtherResizes)
{
    auto window = plat::Window::Create({0, 0, 400, 300}, "delegate");
    RecordingWindowDelegate delegate;
    delegate.minimum = {350, 250};
    window->SetDelegate(&delegate);

    // Only x changes, from 0 to 10, so a single did-move is expected and no did-resize. Giving the
    // same frame again below must not call the delegate at all.
    window->SetFrame({10, 0, 400, 300});
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"did-move"}));
    delegate.calls.clear();
    window->SetFrame({10, 0, 400, 300});
    EXPECT_TRUE(delegate.calls.empty());
    // The program's own frames are not clamped.
    window->SetFrame({10, 0, 320, 300});
    // 320 is under the delegate's minimum width of 350 and still holds: the delegate's answer
    // doesn't bind frames set through SetFrame.
    EXPECT_EQ(window->Frame().width, 320);
    delegate.calls.clear();

    window->Show();
    QApplication::processEvents();
    // Showing may bring geometry calls of its own. They are dropped here, so that the first entry
    // checked below belongs to the outside resize.
    delegate.calls.clear();
    // A resize from outside (the window manager's) takes the delegate's answer.
    WidgetOf(*window)->resize(200, 100);
    QApplication::processEvents();
    // The widget was resized to 200 x 100, and the delegate answered with max(200, 350) by
    // max(100, 250), so the window ends at 350 x 250.
    EXPECT_EQ(window->Frame().width, 350);
    EXPECT_EQ(window->Frame().height, 250);
    EXPECT_EQ(window->ContentView().Bounds().height, 250);
    ASSERT_FALSE(delegate.calls.empty());
    EXPECT_EQ(delegate.calls.front(), "will-resize");
    // Counted instead of comparing the whole list, which leaves room for other entries while the
    // size is corrected. What matters is that the refused size and the corrected one together give
    // one did-resize.
    EXPECT_EQ(std::count(delegate.calls.begin(), delegate.calls.end(), "did-resize"), 1);
    // The delegate is declared after the window and so is destroyed first. Clearing the pointer
    // keeps the window's destruction from calling into it.
    window->SetDelegate(nullptr);
}

TEST_F(WindowTest, CloseAsksTheDelegateAndWillCloseRunsOnce)
{
    auto window = plat::Window::Create({0, 0, 300, 200}, "close");
    RecordingWindowDelegate delegate;
    window->SetDelegate(&delegate);
    window->Show();

    delegate.allowClose = false;
    // PerformClose asks the delegate first and returns false on a refusal. Closing the widget
    // directly takes the same question, so the log below holds two should-close entries and no
    // will-close, and the window stays visible.
    EXPECT_FALSE(window->PerformClose());
    WidgetOf(*window)->close(); // the window manager's close box
    EXPECT_TRUE(window->IsVisible());
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"should-close", "should-close"}));

    delegate.calls.clear();
    delegate.allowClose = true;
    WidgetOf(*window)->close();
    EXPECT_FALSE(window->IsVisible());
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"should-close", "will-close"}));

    delegate.calls.clear();
    window->Show();
    // Close, unlike PerformClose, doesn't ask: will-close comes without a should-close, even
    // though the delegate would have agreed.
    window->Close();
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"will-close"}));
}

TEST_F(WindowTest, MinimumSizeZoomAndMiniaturiseFlags)
{
    auto window = plat::Window::Create({16, 16, 992, 736}, "states");
    window->SetMinSize({900, 600});
    EXPECT_EQ(window->MinSize(), (ViewSize{900, 600}));
    // 800 x 500 is under the minimum in both directions and becomes 900 x 600. The window's own
    // minimum thus binds SetFrame too, where a delegate's minimum doesn't.
    window->SetFrame({16, 16, 800, 500});
    EXPECT_EQ(window->Frame().width, 900);
    EXPECT_EQ(window->Frame().height, 600);
    // Back to a size above the minimum, because this is the frame the second Zoom has to restore.
    window->SetFrame({16, 16, 992, 736});

    window->Show();
    // Zoom toggles: the first call zooms, the second goes back to the frame held before. Events
    // are processed in between so that the window system's state changes arrive before the checks.
    window->Zoom();
    QApplication::processEvents();
    EXPECT_TRUE(window->IsZoomed());
    window->Zoom();
    QApplication::processEvents();
    EXPECT_FALSE(window->IsZoomed());
    EXPECT_EQ(window->Frame(), (ViewRect{16, 16, 992, 736}));

    window->Miniaturize();
    EXPECT_TRUE(window->IsMiniaturized());
    window->Deminiaturize();
    EXPECT_FALSE(window->IsMiniaturized());
}

TEST_F(WindowTest, ExposeCallbackRunsOnceWhenTheWindowFirstReachesTheScreen)
{
    auto window = plat::Window::Create({0, 0, 300, 200}, "expose");
    int exposed = 0;
    // The request is good for one expose. It is registered while the window is hidden and has to
    // wait: processing events without showing the window must leave the count at 0.
    window->NotifyWhenExposed([&] { ++exposed; });
    QApplication::processEvents();
    EXPECT_EQ(exposed, 0) << "not shown yet";
    window->Show();
    // Exposure is reported by the window system some time after Show, so the test polls. The 30
    // seconds are only an upper limit; the wait ends as soon as the count moves.
    EXPECT_TRUE(QTest::qWaitFor([&] { return exposed > 0; }, 30000));
    // The request was used up by the first expose, so coming back to the screen must not count
    // again.
    window->Hide();
    window->Show();
    QApplication::processEvents();
    EXPECT_EQ(exposed, 1);

    // Asked again, the next expose calls; a cleared request calls nothing.
    window->NotifyWhenExposed([&] { ++exposed; });
    window->Hide();
    window->Show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return exposed == 2; }, 30000));
    window->NotifyWhenExposed([&] { ++exposed; });
    // A null callback withdraws the request made just above. The count stays at 2 through the next
    // hide and show, where a surviving request would have made it 3.
    window->NotifyWhenExposed(nullptr);
    window->Hide();
    window->Show();
    QApplication::processEvents();
    EXPECT_EQ(exposed, 2);
}

// The zoomed state is the one the window was last given, from the call on: zoomed before it is shown, shown
// at once, or held to a minimum larger than the screen by its delegate, as the browser's main window is.
TEST_F(WindowTest, ZoomedStateHoldsFromTheCallOn)
{
    // One combination of the two conditions, with a name for the failure trace. The loop runs all
    // four, since the state must hold whichever of Show and Zoom comes first and whatever size the
    // delegate insists on.
    struct Case
    {
        const char* name;
        bool shownFirst;
        bool delegateMinimum;
    };
    for (const Case& c : {Case{"shown", true, false}, Case{"zoomed then shown", false, false},
                          Case{"shown, large minimum", true, true}, Case{"zoomed then shown, large minimum", false, true}})
    {
        SCOPED_TRACE(c.name);
        RecordingWindowDelegate delegate;
        auto window = plat::Window::Create({16, 16, 800, 600}, "zoom");
        if (c.delegateMinimum)
        {
            const plat::ViewRect screen = plat::MainScreenFrame();
            // The width is 100 more than the screen's, so on a screen 1280 wide the delegate asks
            // for at least 1380. The window then can't take the screen's size, and the zoomed
            // state can't be worked out by comparing its frame with the screen.
            delegate.minimum = {screen.width + 100, screen.height};
            window->SetDelegate(&delegate);
        }
        if (c.shownFirst)
        {
            window->Show();
            QApplication::processEvents();
        }
        window->Zoom();
        // Checked before events are processed: the answer must be right from the call on and must
        // not wait for the window system to confirm it. The same goes for the check after the
        // second Zoom below.
        EXPECT_TRUE(window->IsZoomed());
        window->Show();
        QApplication::processEvents();
        EXPECT_TRUE(window->IsZoomed());
        window->Zoom();
        EXPECT_FALSE(window->IsZoomed());
        QApplication::processEvents();
        EXPECT_FALSE(window->IsZoomed());
        window->SetDelegate(nullptr);
    }

    // The window manager's own maximise and restore are followed.
    auto window = plat::Window::Create({16, 16, 800, 600}, "managed");
    window->Show();
    QApplication::processEvents();
    auto* widget = static_cast<QWidget*>(window->NativeHandle());
    // Sets the state on the widget itself, past plat::Window, as a change from the window manager
    // would arrive. The window has to learn of it from the widget's events, which is why events
    // are processed before each check here.
    widget->setWindowState(Qt::WindowMaximized);
    QApplication::processEvents();
    EXPECT_TRUE(window->IsZoomed());
    widget->setWindowState(Qt::WindowNoState);
    QApplication::processEvents();
    EXPECT_FALSE(window->IsZoomed());
}

TEST_F(WindowTest, MenuBarTakesItsHeightFromTheContentView)
{
    auto window = plat::Window::Create({0, 0, 500, 400}, "bar");
    auto bar = plat::MenuBar::Create();
    bar->AsMenu().InsertItem(0, "File", 1);
    window->SetMenuBar(bar.get());
    window->Show();
    QApplication::processEvents();
    auto* qbar = static_cast<QWidget*>(bar->NativeHandle());
    // Measured after showing and not fixed in the test, because the bar's height depends on style
    // and font. The expectations are built from it: with a bar 25 high, a 400 high window leaves
    // 375 for the content.
    const int barHeight = qbar->height();
    ASSERT_GT(barHeight, 0);
    EXPECT_EQ(qbar->geometry().top(), 0);
    EXPECT_EQ(window->Frame().height, 400);
    EXPECT_EQ(window->ContentView().Bounds().height, 400 - barHeight);
    // The content view's frame is its place in the window, below the bar: what a program lays out in.
    EXPECT_EQ(window->ContentView().Frame(), (ViewRect{0, 0, 500, 400 - barHeight}));
    // The content's y-up children stay below the bar.
    auto child = plat::NativeView::Create(&window->ContentView(), nullptr, {0, 0, 50, 20});
    // A y-up child at y 0 touches the bottom of the content view, which is also the window's
    // bottom. Its top therefore lies at 400 - 20 = 380 in the window, whatever the bar's height.
    EXPECT_EQ(static_cast<QWidget*>(child->NativeHandle())->mapTo(WidgetOf(*window), QPoint(0, 0)).y(), 400 - 20);

    // The bar keeps its height when the window shrinks, so the content view takes the whole loss:
    // from 400 - bar to 300 - bar.
    window->SetFrame({0, 0, 500, 300});
    EXPECT_EQ(window->ContentView().Bounds().height, 300 - barHeight);
    EXPECT_EQ(window->ContentView().Frame(), (ViewRect{0, 0, 500, 300 - barHeight}));
    window->SetMenuBar(nullptr);
    EXPECT_EQ(window->ContentView().Bounds().height, 300);
    EXPECT_EQ(window->ContentView().Frame(), (ViewRect{0, 0, 500, 300}));

    // A bar deleted while placed gives the height back.
    window->SetMenuBar(bar.get());
    EXPECT_EQ(window->ContentView().Bounds().height, 300 - barHeight);
    bar.reset();
    // The widgets are deleted through the event queue, so the window gets its height back only
    // after the deferred deletions have been delivered. Without this step the check below could
    // come too early.
    plat::Application::DeliverDeferredDeletes();
    QApplication::processEvents();
    EXPECT_EQ(window->ContentView().Bounds().height, 300);
}

TEST_F(WindowTest, RunOpensEarlyFilesThenFinishesLaunchingAndTerminatesThroughTheDelegate)
{
    RecordingAppDelegate app;
    plat::Application::SetDelegate(&app);
    // Called before Run, when launching hasn't begun. The paths are held and handed over in one
    // call between will-finish-launching and did-finish-launching.
    plat::Application::OpenFiles({"/a.jpg", "/b.tif"});
    app.onLaunch = [&]
    {
        app.allowTerminate = false;
        // A refusal is logged as should-terminate, returns false and leaves the loop running. The
        // second call is accepted and adds will-terminate, so the final list holds two questions
        // and one termination.
        EXPECT_FALSE(plat::Application::Terminate());
        app.allowTerminate = true;
        EXPECT_TRUE(plat::Application::Terminate());
    };
    // 0 means that the accepted termination ended the loop. The guard would have given 99.
    EXPECT_EQ(RunGuarded(), 0);
    EXPECT_EQ(app.calls, (std::vector<std::string>{"will-finish-launching", "open /a.jpg /b.tif", "did-finish-launching", "should-terminate",
                                                   "should-terminate", "will-terminate"}));
}

TEST_F(WindowTest, ClosingTheLastWindowAsksForTerminationWhenTheDelegateWantsIt)
{
    RecordingAppDelegate app;
    app.terminateAfterLastWindow = true;
    plat::Application::SetDelegate(&app);
    auto first = plat::Window::Create({0, 0, 200, 100}, "first");
    auto second = plat::Window::Create({0, 0, 200, 100}, "second");
    app.onLaunch = [&]
    {
        first->Show();
        second->Show();
        first->Close();
        // Gives a question wrongly queued by the first close time to arrive. With the second
        // window still open, the log must still end with did-finish-launching.
        QApplication::processEvents();
        EXPECT_EQ(app.calls.back(), "did-finish-launching");
        // No visible window is left, and the delegate wants termination after the last one, so
        // this close leads to should-terminate and, as the delegate agrees, to the loop's end.
        second->Close();
    };
    EXPECT_EQ(RunGuarded(), 0);
    EXPECT_EQ(app.calls, (std::vector<std::string>{"will-finish-launching", "did-finish-launching", "should-terminate", "will-terminate"}));
}

TEST_F(WindowTest, SignalsRaisedTogetherReachTheMainLoopOnceAsATerminateRequest)
{
    RecordingAppDelegate app;
    plat::Application::SetDelegate(&app);
    plat::Application::InstallTerminationSignals();
    app.onLaunch = []
    {
        // raise returns only after the handler has run, so both signals are in before the main
        // loop gets control back. The loop must then make one request of the two: one
        // should-terminate, one entry in bySignal.
        std::raise(SIGTERM);
        std::raise(SIGHUP);
    };
    EXPECT_EQ(RunGuarded(), 0);
    EXPECT_EQ(app.calls, (std::vector<std::string>{"will-finish-launching", "did-finish-launching", "should-terminate", "will-terminate"}));
    EXPECT_EQ(app.bySignal, std::vector<bool>{true});
    // The flag lasts only as long as the request: true while the delegate was asked, false once
    // Run has returned.
    EXPECT_FALSE(plat::Application::TerminationRequestedBySignal());

    // Removed: the handler before it is back.
    plat::Application::RemoveTerminationSignals();
    struct sigaction current = {};
    // With a null new action sigaction changes nothing and just reports the handler in place. The
    // check relies on SIGTERM having had its default action before the handlers were installed.
    sigaction(SIGTERM, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
}

TEST_F(WindowTest, ASignalDuringAModalRunWaitsForItsEnd)
{
    RecordingAppDelegate app;
    plat::Application::SetDelegate(&app);
    plat::Application::InstallTerminationSignals();
    std::vector<std::string> seenInRun;
    // The script hands its complaints to this callback, which turns them into test failures.
    plat::ModalScript::Arm([](const std::string& message) { ADD_FAILURE() << message; });
    // The script runs inside the modal run, which RunModal starts from onLaunch. It raises the
    // signal, gives it time, copies the log and then ends the run with 1, the value RunModal
    // returns.
    plat::ModalScript::Set(
        [&](plat::ModalRun& run)
        {
            std::raise(SIGINT);
            // qWait keeps processing events, so a request that wasn't held back would reach the
            // delegate in these 200 ms and show up in the copy. A plain sleep would prove nothing.
            QTest::qWait(200);
            seenInRun = app.calls;
            run.GetPanel()->StopModal(1);
        });
    auto panel = plat::Panel::Create("Question", {0, 0, 200, 100}, "");
    app.onLaunch = [&] { EXPECT_EQ(panel->RunModal(), 1); };
    EXPECT_EQ(RunGuarded(), 0);
    // The script refers to locals of this test, so it is taken away before they go.
    plat::ModalScript::Clear();
    plat::ModalScript::Disarm();
    // The copy made during the run has no should-terminate, while the full log has one. The
    // request was put off to the end of the run and not lost.
    EXPECT_EQ(seenInRun, (std::vector<std::string>{"will-finish-launching", "did-finish-launching"}));
    EXPECT_EQ(app.calls, (std::vector<std::string>{"will-finish-launching", "did-finish-launching", "should-terminate", "will-terminate"}));
}

// The delegate is asked while the request waits and may end the run; the request follows the run's end.
TEST_F(WindowTest, ASignalDuringAModalRunAsksTheDelegateWhichMayEndTheRun)
{
    // Adds an answer to the waiting request: if its panel is in a modal run, that run is stopped
    // with 7. The panel pointer is borrowed and set later, because the panel is created after this
    // object.
    struct Answering : RecordingAppDelegate
    {
        void ApplicationTerminateWaitsForModal() override
        {
            calls.push_back("waits-for-modal");
            if (panel != nullptr && panel->IsRunningModal())
                panel->StopModal(7);
        }
        plat::Panel* panel = nullptr;
    } app;
    plat::Application::SetDelegate(&app);
    plat::Application::InstallTerminationSignals();
    plat::ModalScript::Arm([](const std::string& message) { ADD_FAILURE() << message; });
    // The script raises the signal and doesn't stop the run itself. The 7 checked below can
    // therefore come only from the delegate's StopModal.
    plat::ModalScript::Set([&](plat::ModalRun&) { std::raise(SIGTERM); });
    auto panel = plat::Panel::Create("Question", {0, 0, 200, 100}, "");
    app.panel = panel.get();
    long code = 0;
    app.onLaunch = [&] { code = panel->RunModal(); };
    EXPECT_EQ(RunGuarded(), 0);
    plat::ModalScript::Clear();
    plat::ModalScript::Disarm();
    EXPECT_EQ(code, 7);
    // waits-for-modal comes while the panel runs and should-terminate after the run has ended, so
    // the two questions never overlap.
    EXPECT_EQ(app.calls, (std::vector<std::string>{"will-finish-launching", "did-finish-launching", "waits-for-modal",
                                                   "should-terminate", "will-terminate"}));
}

// ---- floating panels, child windows, kept frames, screens and images -------------------------------------

TEST_F(WindowTest, PanelsFloatTakeKeyAndLeaveTheMainWindowItsRole)
{
    auto document = plat::Window::Create({100, 100, 400, 300}, "document");
    auto utility = plat::Window::Create({600, 100, 200, 150}, "utility", plat::WindowKind::utilityPanel);
    auto borderless = plat::Window::Create({600, 400, 200, 150}, "", plat::WindowKind::borderlessPanel);
    EXPECT_EQ(document->Kind(), plat::WindowKind::document);
    EXPECT_EQ(utility->Kind(), plat::WindowKind::utilityPanel);
    const Qt::WindowFlags utilityFlags = WidgetOf(*utility)->windowFlags();
    const Qt::WindowFlags borderlessFlags = WidgetOf(*borderless)->windowFlags();
    // Window types are overlapping bit patterns in Qt, and Qt::Tool shares bits with other types.
    // The type is therefore masked out and compared whole, while a hint is a single bit and can be
    // tested with a plain &.
    EXPECT_EQ(utilityFlags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(utilityFlags & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(utilityFlags & Qt::FramelessWindowHint);
    EXPECT_EQ(borderlessFlags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(borderlessFlags & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(borderlessFlags & Qt::FramelessWindowHint);
    // The frame is the window's whole extent: no title bar taken from a borderless panel's content.
    EXPECT_EQ(borderless->ContentView().Bounds().height, 150);

    // Set before any window is shown, so the panel can take the keyboard later without also taking
    // the main role from the document window.
    borderless->SetCanBecomeMain(false);
    document->Show();
    document->MakeKey();
    // The window system grants the keyboard some time after MakeKey, so the check is repeated
    // until it holds or times out.
    QTRY_VERIFY(document->IsKey());
    EXPECT_TRUE(document->IsMain());
    EXPECT_EQ(plat::MainWindow(), document.get());

    borderless->Show();
    borderless->MakeKey();
    QTRY_VERIFY(borderless->IsKey());
    // Key and main part here: the keyboard went to the panel, and the document window is still
    // main.
    EXPECT_FALSE(borderless->IsMain());
    EXPECT_TRUE(document->IsMain());
    document->Hide();
    // With the document hidden no window is main. The visible borderless panel may not take the
    // role, and the utility panel was never shown.
    EXPECT_EQ(plat::MainWindow(), nullptr);
}

// Did-become-main comes once per change of the main window: not again while it stays main (a panel
// that cannot become main took the keyboard meanwhile), again when another document window was main.
TEST_F(WindowTest, DelegateHearsWhenItsWindowBecomesMain)
{
    struct Main : plat::WindowDelegate
    {
        // Stores IsMain as seen inside the callback, so an entry of true also proves that the role
        // had already changed when the delegate was told. The number of entries gives the number
        // of calls.
        void WindowDidBecomeMain(plat::Window& window) override { became.push_back(window.IsMain()); }
        std::vector<bool> became;
    } first, second;
    auto a = plat::Window::Create({100, 100, 300, 200}, "a");
    auto b = plat::Window::Create({450, 100, 300, 200}, "b");
    auto panel = plat::Window::Create({600, 400, 200, 150}, "", plat::WindowKind::borderlessPanel);
    panel->SetCanBecomeMain(false);
    a->SetDelegate(&first);
    b->SetDelegate(&second);
    // Shows the window, asks for the keyboard and waits until it has it. The last round of events
    // lets a callback that is still queued arrive before the caller counts.
    const auto key = [](plat::Window& window) {
        window.Show();
        window.MakeKey();
        QTRY_VERIFY(window.IsKey());
        QApplication::processEvents();
    };
    key(*a);
    EXPECT_EQ(first.became, std::vector<bool>{true});
    key(*panel);
    key(*a);
    // The keyboard went from a to the panel and back to a, but main never left a, so the count
    // stays at 1. Only after b has been main does a get its second call.
    EXPECT_EQ(first.became.size(), 1u) << "stayed main under the panel";
    key(*b);
    EXPECT_EQ(second.became, std::vector<bool>{true});
    key(*a);
    EXPECT_EQ(first.became, (std::vector<bool>{true, true}));
    EXPECT_EQ(second.became.size(), 1u);
    a->SetDelegate(nullptr);
    b->SetDelegate(nullptr);
}

TEST_F(WindowTest, AlphaIsKeptExactlyAndZeroTakesTheWindowOffTheScreen)
{
    auto panel = plat::Window::Create({50, 50, 120, 80}, "", plat::WindowKind::borderlessPanel);
    panel->Show();
    panel->SetAlphaValue(0.37);
    // An exact comparison on purpose. An opacity kept in 255 steps would turn 0.37 into 94/255,
    // about 0.3686, so the window has to keep the given value itself.
    EXPECT_EQ(panel->AlphaValue(), 0.37);
    EXPECT_TRUE(panel->IsMapped());
    // Being ordered in and being on the screen are two separate states. Alpha 0 takes the widget
    // off the screen while IsVisible stays true, and a later alpha above 0 puts it back without a
    // Show.
    panel->SetAlphaValue(0);
    EXPECT_TRUE(panel->IsVisible()) << "still ordered in";
    EXPECT_FALSE(panel->IsMapped());
    EXPECT_FALSE(WidgetOf(*panel)->isVisible());
    panel->SetAlphaValue(1);
    EXPECT_TRUE(panel->IsMapped());
    // Ordered out while transparent: no alpha brings it back.
    panel->SetAlphaValue(0);
    panel->Hide();
    // Hide ended the ordered-in state, so raising the alpha has nothing to bring back.
    panel->SetAlphaValue(1);
    EXPECT_FALSE(panel->IsVisible());
    EXPECT_FALSE(panel->IsMapped());
    // Shown while transparent: ordered in, off the screen.
    panel->SetAlphaValue(0);
    panel->Show();
    EXPECT_TRUE(panel->IsVisible());
    EXPECT_FALSE(panel->IsMapped());
    // Values above 1 are cut to 1. The panel was shown while transparent, so this is also the
    // moment it reaches the screen.
    panel->SetAlphaValue(5);
    EXPECT_EQ(panel->AlphaValue(), 1.0);
    EXPECT_TRUE(panel->IsMapped());
}

TEST_F(WindowTest, WindowsThatHideOnDeactivationFollowTheApplication)
{
    EXPECT_TRUE(plat::Application::IsActive()) << "no window manager: counts as active";
    auto hiding = plat::Window::Create({50, 50, 120, 80}, "", plat::WindowKind::borderlessPanel);
    auto staying = plat::Window::Create({250, 50, 120, 80}, "staying");
    // This one is never shown. It is here to prove that activation brings back only windows that
    // were ordered in.
    auto orderedOut = plat::Window::Create({450, 50, 120, 80}, "", plat::WindowKind::borderlessPanel);
    hiding->SetHidesOnDeactivate(true);
    orderedOut->SetHidesOnDeactivate(true);
    EXPECT_TRUE(hiding->HidesOnDeactivate());
    hiding->Show();
    staying->Show();

    // Stands in for the user leaving the application. The hiding window goes off the screen but
    // stays ordered in, and the window without the setting isn't touched.
    plat::Application::SetActiveOverride(false);
    EXPECT_FALSE(plat::Application::IsActive());
    EXPECT_FALSE(hiding->IsMapped());
    EXPECT_TRUE(hiding->IsVisible());
    EXPECT_TRUE(staying->IsMapped());
    // Shown while inactive: it comes with the application.
    hiding->Show();
    EXPECT_FALSE(hiding->IsMapped());

    plat::Application::SetActiveOverride(true);
    EXPECT_TRUE(hiding->IsMapped());
    EXPECT_FALSE(orderedOut->IsVisible());
    EXPECT_FALSE(orderedOut->IsMapped());
    // The override is shared by the whole process, so it is lifted here to leave later tests with
    // the real state.
    plat::Application::SetActiveOverride(std::nullopt);
}

TEST_F(WindowTest, ChildWindowsMoveWithTheirParentUntilDetached)
{
    auto parent = plat::Window::Create({100, 100, 400, 300}, "parent");
    auto child = plat::Window::Create({300, 300, 100, 60}, "", plat::WindowKind::borderlessPanel);
    parent->Show();
    child->Show();
    child->SetParentWindow(parent.get());
    EXPECT_EQ(child->ParentWindow(), parent.get());
    parent->SetFrame({150, 80, 400, 300});
    // The parent went from (100, 100) to (150, 80), which is 50 right and 20 down in y-up terms.
    // The child follows by the same step, from (300, 300) to (350, 280), and keeps its size.
    EXPECT_EQ(child->Frame(), (ViewRect{350, 280, 100, 60}));
    // A resize alone moves no child.
    parent->SetFrame({150, 80, 500, 300});
    EXPECT_EQ(child->Frame().x, 350);

    child->SetParentWindow(nullptr);
    // The parent moves by (-150, -80) this time, but the child was detached just before and stays
    // where it was.
    parent->SetFrame({0, 0, 400, 300});
    EXPECT_EQ(child->Frame(), (ViewRect{350, 280, 100, 60}));
    EXPECT_EQ(child->ParentWindow(), nullptr);

    child->SetParentWindow(parent.get());
    parent.reset();
    // The child must not keep a pointer to a parent that is gone. The link is checked after the
    // deferred deletions have been delivered.
    plat::Application::DeliverDeferredDeletes();
    EXPECT_EQ(child->ParentWindow(), nullptr);
}

TEST_F(WindowTest, FramesAreKeptUnderTheirAutosaveNameAndOnlySaneOnesRestored)
{
    ASSERT_TRUE(g_configFolderSet);
    plat::Defaults& defaults = plat::Defaults::Standard();
    // The frame a window keeps when its saved text is turned down. It differs from every
    // restorable frame in the table, so the two outcomes can't be mistaken for each other.
    const ViewRect made{40, 50, 200, 100};
    struct Case
    {
        const char* saved;
        bool restored;
        ViewRect frame;
    };
    // Restoring takes four leading numbers, rounds them (7.4 to 7, 8.6 to 9) and ignores text
    // after them. A place off the screen is accepted. Turned down are text that isn't a number,
    // fewer than four numbers, a zero width, a size or origin that is far too large, and nan.
    const Case cases[] = {
        {"10 20 300 200", true, {10, 20, 300, 200}},
        {"-5000 -5000 294 120", true, {-5000, -5000, 294, 120}},
        {"  7.4 8.6 100 90 trailing", true, {7, 9, 100, 90}},
        {"abc", false, made},
        {"1 2 3", false, made},
        {"0 0 0 10", false, made},
        {"0 0 1e9 10", false, made},
        {"nan 0 10 10", false, made},
        {"1e12 0 10 10", false, made},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.saved);
        defaults.SetString("NSWindow Frame Kept", c.saved);
        auto window = plat::Window::Create(made, "", plat::WindowKind::borderlessPanel);
        // The result tells only whether a frame was restored. The window takes the name in either
        // case, as the next check shows.
        EXPECT_EQ(window->SetFrameAutosaveName("Kept"), c.restored);
        EXPECT_EQ(window->FrameAutosaveName(), "Kept");
        EXPECT_EQ(window->Frame(), c.frame);
    }

    // Every move and resize is kept, shown or not, and reaches the file on synchronising.
    auto window = plat::Window::Create(made, "", plat::WindowKind::borderlessPanel);
    window->SetFrameAutosaveName("Moving");
    // Nothing was saved under this name, so the window keeps its own frame, and that frame is in
    // the defaults right after naming.
    EXPECT_EQ(defaults.GetString("NSWindow Frame Moving"), "40 50 200 100");
    window->SetFrame({61, 72, 210, 120});
    EXPECT_EQ(defaults.GetString("NSWindow Frame Moving"), "61 72 210 120");
    window->Show();
    // Moves the widget itself, as a window manager would. QPoint(5, -5) is 5 right and 5 up in
    // Qt's y-down terms, so the y-up origin goes from (61, 72) to (66, 77).
    WidgetOf(*window)->move(WidgetOf(*window)->pos() + QPoint(5, -5));
    EXPECT_EQ(defaults.GetString("NSWindow Frame Moving"), "66 77 210 120");
    ASSERT_EQ(defaults.Synchronize(), 0);
    // A second object has to read its values from storage, so it finds the frame only if
    // Synchronize really wrote it out. Asking the first object again would prove no more than what
    // it holds in memory.
    plat::Defaults reader(plat::Defaults::GetDomain());
    EXPECT_EQ(reader.GetString("NSWindow Frame Moving"), "66 77 210 120");
    // Without a name nothing more is kept.
    window->SetFrameAutosaveName("");
    window->SetFrame({1, 2, 210, 120});
    EXPECT_EQ(defaults.GetString("NSWindow Frame Moving"), "66 77 210 120");
}

TEST_F(WindowTest, ScreenFramesAnswerTheOverrideUntilItIsLifted)
{
    const ViewRect real = plat::MainScreenFrame();
    const ViewRect realVisible = plat::MainScreenVisibleFrame();
    // The visible part may be smaller than the screen, where panels take room, but must lie inside
    // it on all four sides.
    EXPECT_GE(realVisible.x, real.x);
    EXPECT_GE(realVisible.y, real.y);
    EXPECT_LE(realVisible.x + realVisible.width, real.x + real.width);
    EXPECT_LE(realVisible.y + realVisible.height, real.y + real.height);

    plat::SetMainScreenOverride(ViewRect{0, 0, 1600, 1200}, ViewRect{0, 40, 1600, 1138});
    EXPECT_EQ(plat::MainScreenFrame(), (ViewRect{0, 0, 1600, 1200}));
    EXPECT_EQ(plat::MainScreenVisibleFrame(), (ViewRect{0, 40, 1600, 1138}));
    // Window frames stay in the real screen's coordinates.
    auto window = plat::Window::Create({30, 40, 300, 200}, "frames");
    // Computed from the real screen's height and not the override's 1200. The override changes
    // what the two screen functions answer, while windows are still placed on the real screen.
    EXPECT_EQ(WidgetOf(*window)->geometry().y(), static_cast<int>(real.height) - 40 - 200);
    // The override is shared by the whole process, so it is lifted here. The checks below also
    // show that the earlier answers come back.
    plat::SetMainScreenOverride(std::nullopt, std::nullopt);
    EXPECT_EQ(plat::MainScreenFrame(), real);
    EXPECT_EQ(plat::MainScreenVisibleFrame(), realVisible);
}

TEST_F(WindowTest, WindowFrameAnimationStepsToTheEndFrame)
{
    auto window = plat::Window::Create({100, 500, 294, 100}, "", plat::WindowKind::borderlessPanel);
    window->Show();
    plat::SetViewAnimationInstant(true);
    // In instant mode the call goes straight to the end frame and reports 0 steps, whatever the
    // duration.
    EXPECT_EQ(plat::AnimateWindowFrame(*window, {100, 450, 294, 150}, 0.5), 0);
    EXPECT_EQ(window->Frame(), (ViewRect{100, 450, 294, 150}));
    plat::SetViewAnimationInstant(false);

    // A short real run: several steps, the top edge held where both frames put it, the end exact.
    std::vector<ViewRect> seen;
    struct Recorder : plat::WindowDelegate
    {
        plat::Window* window = nullptr;
        std::vector<ViewRect>* seen = nullptr;
        // Reads the whole frame from inside the callback, so origin and height must already agree
        // when the delegate hears of the resize.
        void WindowDidResize(plat::Window&) override { seen->push_back(window->Frame()); }
    } recorder;
    recorder.window = window.get();
    recorder.seen = &seen;
    window->SetDelegate(&recorder);
    // Starts at -1, which no measured time can be, so the check for 0 or more proves that the
    // animation filled it in.
    double longest = -1;
    const int steps = plat::AnimateWindowFrame(*window, {100, 400, 294, 200}, 0.05, &longest);
    // Stops the recording once the animation is over, and keeps the window from holding a pointer
    // to the recorder, which is destroyed before it.
    window->SetDelegate(nullptr);
    EXPECT_GE(steps, 2);
    EXPECT_GE(longest, 0);
    EXPECT_EQ(window->Frame(), (ViewRect{100, 400, 294, 200}));
    ASSERT_FALSE(seen.empty());
    for (const ViewRect& frame : seen)
    {
        // The top edge is 450 + 150 = 600 at the start and 400 + 200 = 600 at the end. It has to
        // be 600 at the steps between as well: rounding origin and height separately could make it
        // jump by one.
        EXPECT_EQ(frame.y + frame.height, 600);
    }
}

TEST_F(WindowTest, UnflippedViewsKeepTheirChildrenAboveTheBottomAndViewsMoveBetweenParents)
{
    auto window = plat::Window::Create({0, 0, 300, 300}, "views");
    window->Show();
    // Under the window's (unflipped) content view: y-up frames.
    auto box = plat::NativeView::Create(&window->ContentView(), nullptr, {10, 10, 100, 100});
    auto other = plat::NativeView::Create(&window->ContentView(), nullptr, {150, 10, 100, 100});
    box->SetUnflipped(true);
    EXPECT_TRUE(box->IsUnflipped());
    auto child = plat::NativeView::Create(box.get(), nullptr, {10, 5, 20, 10});
    auto* childWidget = static_cast<QWidget*>(child->NativeHandle());
    // In an unflipped parent y counts from the bottom, so the child's top is 100 - 5 - 10 = 85.
    EXPECT_EQ(childWidget->geometry(), QRect(10, 85, 20, 10));
    box->SetFrame({10, 10, 100, 50});
    // The parent shrank to 50 and the child was placed again without a call of its own: 50 - 5 -
    // 10 = 35.
    EXPECT_EQ(childWidget->geometry(), QRect(10, 35, 20, 10));

    child->SetFrame({1, 2, 20, 10});
    // The frame's numbers stay the same and are read in the new parent's terms. This parent is
    // flipped, so y 2 is now measured from the top.
    child->MoveToParent(other.get());
    EXPECT_EQ(childWidget->parentWidget(), other->NativeHandle());
    EXPECT_EQ(childWidget->geometry(), QRect(1, 2, 20, 10)) << "a flipped parent: y-down";
    EXPECT_TRUE(child->IsVisible());
    // Without a parent the view is hidden but stays alive, because a top-level widget left showing
    // would become a window of its own. Given a parent again it is visible again, at 50 - 2 - 10 =
    // 38 from the top.
    child->MoveToParent(nullptr);
    EXPECT_EQ(childWidget->parentWidget(), nullptr);
    EXPECT_FALSE(child->IsVisible());
    EXPECT_TRUE(child->IsAlive());
    child->MoveToParent(box.get());
    EXPECT_EQ(childWidget->geometry(), QRect(1, 50 - 2 - 10, 20, 10));
    EXPECT_TRUE(child->IsVisible());
}

TEST_F(WindowTest, UnhandledMouseEventsGoToTheParentOnlyWhenTheViewPassesThem)
{
    // Notes an event as "kind@x,y" in the receiving view's coordinates, so one string shows both
    // which event came and whether its point was converted. The handles field decides whether the
    // view claims the event.
    struct Recorder : plat::ViewClient
    {
        bool handles = false;
        std::vector<std::string> seen;
        bool OnMouse(const plat::MouseEvent& event) override
        {
            seen.push_back(std::to_string(static_cast<int>(event.kind)) + "@" + std::to_string(event.point.x) + "," +
                           std::to_string(event.point.y));
            return handles;
        }
        bool OnKey(const plat::KeyEvent&) override { return false; }
        bool OnView(plat::ViewEvent) override { return false; }
        bool OnPaint(const plat::ViewRect&) override { return false; }
    } parentClient, childClient;
    parentClient.handles = true;
    auto window = plat::Window::Create({0, 0, 200, 200}, "mouse");
    window->Show();
    auto parent = plat::NativeView::Create(&window->ContentView(), &parentClient, {0, 0, 200, 200});
    auto child = plat::NativeView::Create(parent.get(), &childClient, {10, 20, 50, 50});
    auto* childWidget = static_cast<QWidget*>(child->NativeHandle());

    QTest::mousePress(childWidget, Qt::LeftButton, {}, QPoint(5, 6));
    QTest::mouseRelease(childWidget, Qt::LeftButton, {}, QPoint(5, 6));
    // The child saw both events and handled neither, yet the parent got nothing: refusing an event
    // isn't enough to pass it on.
    EXPECT_EQ(childClient.seen.size(), 2u);
    EXPECT_TRUE(parentClient.seen.empty()) << "stops at the view by default";

    // From here on refused events go to the parent with the point converted. The child sits at
    // (10, 20), so (5, 6) in the child becomes (15, 26) in the parent. The child still sees both
    // events first.
    child->SetPassesUnhandledMouse(true);
    childClient.seen.clear();
    QTest::mousePress(childWidget, Qt::LeftButton, {}, QPoint(5, 6));
    QTest::mouseRelease(childWidget, Qt::LeftButton, {}, QPoint(5, 6));
    EXPECT_EQ(childClient.seen.size(), 2u);
    // In the parent's terms.
    EXPECT_EQ(parentClient.seen, (std::vector<std::string>{"0@15,26", "1@15,26"}));
}

// Gives each test an empty resource folder of its own, with the subfolder that images are looked
// up in, and a forgotten image cache before and after.
class NamedImageTest : public WindowTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir(m_resources.path()).mkpath("Converter"));
        plat::SetResourceFolderOverride(m_resources.path().toStdString());
        // Images read earlier could otherwise answer for names this test's folder doesn't hold.
        plat::ForgetNamedImages();
    }
    void TearDown() override
    {
        plat::SetResourceFolderOverride("");
        plat::ForgetNamedImages();
        // This override replaces the base class's TearDown, so the base version has to be called
        // by hand for the delegate and signal clean-up to happen.
        WindowTest::TearDown();
    }
    QString PathOf(const char* file) const { return m_resources.path() + "/Converter/" + file; }

    QTemporaryDir m_resources;
};

TEST_F(NamedImageTest, ImagesAreFoundWithoutRegardToCaseAndReadOnce)
{
    QImage image(6, 4, QImage::Format_RGBA8888);
    image.fill(QColor(10, 20, 30, 255));
    ASSERT_TRUE(image.save(PathOf("Mixed_Case.PNG"), "PNG"));
    // The name and extension are right but the content isn't an image, so the lookup finds the
    // file and fails on reading it. The result must be null, the same as for a missing file.
    QFile broken(PathOf("broken.png"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not an image");
    broken.close();

    const std::shared_ptr<const plat::Bitmap> found = plat::NamedImage("mixed_case");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Width(), 6);
    EXPECT_EQ(found->Height(), 4);
    EXPECT_EQ(found->Image().pixelColor(0, 0), QColor(10, 20, 30, 255));
    // Compares the pointers and not the pixels: both spellings must give the very same object,
    // which shows that the file was read once.
    EXPECT_EQ(plat::NamedImage("MIXED_CASE"), found);
    EXPECT_EQ(plat::NamedImage("missing"), nullptr);
    EXPECT_EQ(plat::NamedImage("broken"), nullptr);
    EXPECT_EQ(plat::NamedImage(""), nullptr);
    // Followed as a path, this would lead to the existing file. It must give null, because the
    // argument is a name and not a path.
    EXPECT_EQ(plat::NamedImage("../Converter/mixed_case"), nullptr);

    // A name not found yet is found once its file comes; one found stays as read until forgotten.
    ASSERT_TRUE(image.save(PathOf("missing.png"), "PNG"));
    // The same name gave null a few lines up, so a failed lookup isn't remembered.
    EXPECT_NE(plat::NamedImage("missing"), nullptr);
    QFile::remove(PathOf("Mixed_Case.PNG"));
    // The file is gone, but the image read before still answers. Only after ForgetNamedImages does
    // the lookup go back to the folder and come up empty.
    EXPECT_EQ(plat::NamedImage("mixed_case"), found);
    plat::ForgetNamedImages();
    EXPECT_EQ(plat::NamedImage("mixed_case"), nullptr);
}

TEST_F(NamedImageTest, DrawingCopiesOrBlendsAtAPointFlippedOrTiled)
{
    // Top row opaque blue, bottom row half-transparent red.
    auto image = plat::Bitmap::Create(2, 2, 8, false);
    ASSERT_NE(image, nullptr);
    image->Image().setPixelColor(0, 0, QColor(0, 0, 255, 255));
    image->Image().setPixelColor(1, 0, QColor(0, 0, 255, 255));
    image->Image().setPixelColor(0, 1, QColor(255, 0, 0, 128));
    image->Image().setPixelColor(1, 1, QColor(255, 0, 0, 128));

    auto target = plat::Bitmap::Create(8, 8, 32, true);
    const auto paintGreen = [&] { target->Image().fill(QColor(0, 255, 0, 255)); };
    const auto at = [&](int x, int y) { return target->Image().pixelColor(x, y); };
    paintGreen();
    {
        // The context lives in a block of its own, so that drawing has ended before the pixels are
        // read. The blocks below do the same.
        plat::DrawingContext context(*target);
        plat::DrawImageAt(context, *image, 3, 4);
    }
    EXPECT_EQ(at(3, 4), QColor(0, 0, 255));
    // Half-transparent red over opaque green: red is 255 x 128/255 = 128 and green 255 x 127/255 =
    // 127. The tolerance of 2 allows for rounding in the blend.
    EXPECT_NEAR(at(3, 5).red(), 128, 2);
    EXPECT_NEAR(at(3, 5).green(), 127, 2);
    EXPECT_EQ(at(3, 5).alpha(), 255);
    EXPECT_EQ(at(2, 4), QColor(0, 255, 0));

    paintGreen();
    {
        plat::DrawingContext context(*target);
        // Flipped, the red bottom row lands at y 4 and the blue top row at y 5. With copy the
        // pixel is replaced and not blended, so its alpha of 128 arrives and no green is left.
        plat::DrawImageAt(context, *image, 3, 4, plat::ImageOperation::copy, true);
    }
    EXPECT_EQ(at(3, 5), QColor(0, 0, 255)) << "flipped: the top row lands at the bottom";
    EXPECT_NEAR(at(3, 4).alpha(), 128, 1) << "copied with its alpha";
    EXPECT_EQ(at(3, 4).green(), 0);

    paintGreen();
    {
        plat::DrawingContext context(*target);
        // The rectangle covers columns 1 to 5 and rows 1 to 3. The image is 2 high, so its blue
        // row falls on rows 1 and 3 and its red one on row 2. The last tile is cut at both edges,
        // since 5 and 3 aren't multiples of 2.
        plat::DrawImageTiled(context, *image, 1, 1, 5, 3, plat::ImageOperation::copy);
    }
    for (int x = 1; x < 6; ++x)
    {
        EXPECT_EQ(at(x, 1), QColor(0, 0, 255)) << x;
        EXPECT_EQ(at(x, 3), QColor(0, 0, 255)) << x;
    }
    EXPECT_EQ(at(6, 1), QColor(0, 255, 0)) << "clipped to the rectangle";
    EXPECT_EQ(at(1, 4), QColor(0, 255, 0));
}

} // namespace

// The program validates a menu's items just before it shows; a new hook replaces the old one.
TEST(MenuWillShow, RunsBeforeTheMenuShowsAndIsReplaced)
{
    plat::Application::Ensure();
    plat::Menu menu = plat::Menu::Create("Tool");
    plat::MenuItem item = menu.InsertItem(0, "Hand", 601);
    int firstCalls = 0, secondCalls = 0;
    // The hook gets the menu being shown and changes an item through it. The item held by the test
    // shows the change, so both refer to the same native item.
    menu.SetWillShow([&](const plat::Menu& shown) {
        ++firstCalls;
        EXPECT_TRUE(shown == menu);
        shown.ItemWithTag(601).SetEnabled(false);
    });
    auto* native = static_cast<QMenu*>(menu.NativeHandle());
    // popup returns at once, where exec would block until the menu closes, so the count can be
    // checked while the menu is up.
    native->popup(QPoint(10, 10));
    EXPECT_EQ(firstCalls, 1);
    EXPECT_FALSE(item.IsEnabled());
    native->hide();

    menu.SetWillShow([&](const plat::Menu&) { ++secondCalls; });
    native->popup(QPoint(10, 10));
    native->hide();
    // An empty function takes the hook away. The popup after it must leave both counts at 1.
    menu.SetWillShow({});
    native->popup(QPoint(10, 10));
    native->hide();
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 1);

    auto bar = plat::MenuBar::Create();
    bar->AsMenu().SetWillShow([&](const plat::Menu&) { ++secondCalls; }); // a bar never shows: no hook
    menu.Destroy();
    plat::Application::DeliverDeferredDeletes();
}

// Program-wide key rules: the hook sees keys before the window and may keep them; Ctrl shortcuts typed
// into a text input are offered as text shortcuts, and once taken no menu shortcut of the same keys fires.
TEST(ApplicationKeyHook, SeesKeysFirstAndKeepsTextShortcutsFromTheMenus)
{
    plat::Application::Ensure();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    layout->addWidget(field);
    int copies = 0, pastes = 0;
    auto* copy = new QAction(&window);
    copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    QObject::connect(copy, &QAction::triggered, [&] { ++copies; });
    auto* paste = new QAction(&window);
    paste->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    QObject::connect(paste, &QAction::triggered, [&] { ++pastes; });
    // A QAction's shortcut works only if the action belongs to a widget in the window. Without
    // these calls the counts would stay 0 for the wrong reason and the test would prove nothing.
    window.addAction(copy);
    window.addAction(paste);
    window.show();
    window.activateWindow();
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 30000));

    std::vector<plat::AppKeyEvent> seen;
    bool keep = false;
    // The result true means the hook takes the event. It takes text shortcuts in every case, and
    // ordinary keys only while keep is set.
    plat::SetApplicationKeyHook([&](const plat::AppKeyEvent& event) {
        seen.push_back(event);
        return event.kind == plat::AppKeyEvent::Kind::textShortcut || keep;
    });
    QTest::keyClick(field, Qt::Key_A);
    EXPECT_EQ(field->text(), "a"); // passed on
    keep = true;
    QTest::keyClick(field, Qt::Key_B);
    EXPECT_EQ(field->text(), "a"); // kept by the hook
    keep = false;
    seen.clear();
    QTest::keyClick(field, Qt::Key_Tab, Qt::ShiftModifier);
    QTest::keyClick(field, Qt::Key_Escape);
    ASSERT_EQ(seen.size(), 2u);
    // The codes reported for Tab and Escape are small numbers and not Qt's own key values, so a
    // hook must compare with these.
    EXPECT_EQ(seen[0].keyCode, 48);
    EXPECT_EQ(seen[1].keyCode, 53);
    EXPECT_EQ(seen[1].modifiers, 0u);

    seen.clear();
    // Nothing may be selected when Ctrl+C is typed, since the event is expected to report a
    // selection length of 0.
    field->deselect();
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    ASSERT_FALSE(seen.empty());
    // The text shortcut is the first event the hook gets for Ctrl+C. As the hook takes it, the
    // window's action with the same keys doesn't fire and copies stays 0.
    EXPECT_EQ(seen[0].kind, plat::AppKeyEvent::Kind::textShortcut);
    EXPECT_EQ(seen[0].characters, "c");
    EXPECT_EQ(seen[0].textSelectionLength, 0);
    EXPECT_EQ(copies, 0);
    QGuiApplication::clipboard()->setText("pasted");
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(pastes, 0);
    // The field still did its own paste, so "a" became "apasted". Taking a text shortcut shuts out
    // the window's action, not the text input.
    EXPECT_EQ(field->text(), "apasted");

    // Removed, it sees nothing more.
    plat::SetApplicationKeyHook({});
    seen.clear();
    QTest::keyClick(field, Qt::Key_D);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(field->text(), "apastedd");
}

// Alt is the Option key, in events and outside them.
TEST(CurrentModifiers, AltIsOption)
{
    plat::Application::Ensure();
    QWidget widget;
    widget.show();
    // Alt is pressed with Shift held, and both must be reported. The query is made after the event
    // has been handled, so it reads a state that was kept and not the event itself.
    QTest::keyPress(&widget, Qt::Key_Alt, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(plat::CurrentModifiers(), plat::kModifierOption | plat::kModifierShift);
    QTest::keyRelease(&widget, Qt::Key_Alt, Qt::NoModifier);
    EXPECT_EQ(plat::CurrentModifiers(), 0u);
}

// A left press into a window that is not the active one: the toolkit alone hands it to the control and
// leaves the window inactive; the hook sees it first (once per press, with the window) and can make it
// key, and the control still acts on that same press. Presses into the active window, and other
// buttons, are not offered.
TEST(ApplicationPressHook, InactiveWindowsOfferTheirLeftPressesFirstAndTheControlStillActs)
{
    plat::Application::Ensure();
    QWidget active, other;
    active.setGeometry(100, 100, 200, 100);
    other.setGeometry(400, 100, 200, 100);
    auto* button = new QPushButton("Go", &other);
    button->setGeometry(10, 10, 80, 30);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    other.show();
    active.show();
    active.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&active, 30000));

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    // Gives an activation that might follow the click a little time to arrive, so that the check
    // below doesn't pass merely by being early.
    QTest::qWait(20);
    EXPECT_FALSE(other.isActiveWindow()) << "the toolkit's own delivery";

    std::vector<void*> offered;
    // Notes the window and makes it key while the press is still being delivered. The press must
    // then go on to the button, or the click count below would stay at 1.
    plat::SetInactiveWindowPressHook([&](void* window) {
        offered.push_back(window);
        plat::MakeKeyNativeWindow(window);
    });
    QTest::mouseClick(button, Qt::RightButton);
    EXPECT_TRUE(offered.empty());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 2);
    // A click is a press and a release, yet there is one entry: only the press is offered, and it
    // comes with the top-level window and not the button under the pointer.
    EXPECT_EQ(offered, std::vector<void*>{&other});
    QTRY_VERIFY(other.isActiveWindow());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 3);
    EXPECT_EQ(offered.size(), 1u) << "the active window's presses are its own";

    // The hook refers to locals of this test and must be gone before they are. The last click
    // shows the state without it: the button acts and nothing is offered.
    plat::SetInactiveWindowPressHook({});
    active.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&active, 30000));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 4);
    EXPECT_EQ(offered.size(), 1u);
}

// Image cursors: the hot spot stays inside the image, the stack shows its top over every widget and
// pops back to what was there, and a view's own cursor is its widget's shape.
TEST(ImageCursor, HotSpotStackAndViewCursor)
{
    plat::Application::Ensure();
    const auto bitmap = plat::Bitmap::Create(16, 16, 64, false, 255);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(plat::Cursor::FromImage(*plat::Bitmap::Create(1, 1, 4, false), {0, 0})->Width(), 1);
    const auto open = plat::Cursor::FromImage(*bitmap, {7, 7});
    // This hot spot lies outside the 16 x 16 image on both axes. Each coordinate is brought to the
    // nearest pixel: 40 becomes 15 and -3 becomes 0.
    const auto closed = plat::Cursor::FromImage(*bitmap, {40, -3});
    ASSERT_TRUE(open && closed);
    EXPECT_EQ(open->HotSpot(), (plat::ViewPoint{7, 7}));
    EXPECT_EQ(closed->HotSpot(), (plat::ViewPoint{15, 0}));
    EXPECT_EQ(static_cast<const QCursor*>(open->NativeHandle())->hotSpot(), QPoint(7, 7));

    plat::Cursor::Pop(); // nothing pushed: nothing happens
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    plat::Cursor::Push(open);
    plat::Cursor::Push(closed);
    EXPECT_EQ(plat::Cursor::StackDepth(), 2u);
    EXPECT_EQ(plat::Cursor::Top(), closed);
    EXPECT_EQ(QGuiApplication::overrideCursor()->hotSpot(), QPoint(15, 0));
    // Replaces the top entry without pushing, so the depth stays 2 while the cursor on display
    // changes.
    plat::Cursor::SetTop(open);
    EXPECT_EQ(plat::Cursor::StackDepth(), 2u);
    EXPECT_EQ(QGuiApplication::overrideCursor()->hotSpot(), QPoint(7, 7));
    plat::Cursor::Pop();
    plat::Cursor::Pop();
    // One pop more than there were pushes. It must do nothing, so the depth ends at 0 and the
    // application has no override cursor left.
    plat::Cursor::Pop();
    EXPECT_EQ(plat::Cursor::StackDepth(), 0u);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    const auto view = plat::NativeView::Create(nullptr, nullptr, {0, 0, 50, 50});
    auto* widget = static_cast<QWidget*>(view->NativeHandle());
    view->SetCursor(closed);
    EXPECT_EQ(view->ViewCursor(), closed.get());
    EXPECT_EQ(widget->cursor().hotSpot(), QPoint(15, 0));
    // Null takes the view's own cursor away, and the widget goes back to the arrow.
    view->SetCursor(nullptr);
    EXPECT_EQ(view->ViewCursor(), nullptr);
    EXPECT_EQ(widget->cursor().shape(), Qt::ArrowCursor);
}

// A view's backing is cleared whenever it is made anew; a size it can hold keeps its memory, and a
// backing prepared ahead serves the first paint at that size or a smaller one.
TEST(ViewBacking, ClearedAtEachNewSizeKeepingMemoryItCanHold)
{
    plat::Application::Ensure();
    const auto allZero = [](const plat::Bitmap& bitmap)
    {
        for (long y = 0; y < bitmap.Height(); ++y)
        {
            const unsigned char* row = bitmap.Data() + y * bitmap.RowBytes();
            // Looks at the four bytes of each pixel in the row and leaves out padding that may
            // follow up to RowBytes.
            if (std::any_of(row, row + bitmap.Width() * 4, [](unsigned char byte) { return byte != 0; }))
                return false;
        }
        return true;
    };
    // Fills the memory with a value other than zero. Without this a later check for zeros could
    // pass on memory that was never cleared.
    const auto scribble = [](plat::Bitmap& bitmap)
    { std::fill(bitmap.Data(), bitmap.Data() + bitmap.RowBytes() * bitmap.Height(), 0xA5); };

    const auto view = plat::NativeView::Create(nullptr, nullptr, {0, 0, 100, 80});
    bool reallocated = false;
    plat::Bitmap* backing = view->Backing(&reallocated);
    ASSERT_NE(backing, nullptr);
    EXPECT_TRUE(reallocated);
    EXPECT_TRUE(allZero(*backing));
    scribble(*backing);
    const unsigned char* memory = backing->Data();

    // The same size: the content stays.
    backing = view->Backing(&reallocated);
    EXPECT_FALSE(reallocated);
    EXPECT_EQ(backing->Data()[0], 0xA5);

    // A size to change to, and whether the memory in use before should still serve. Every step
    // continues from the one before it.
    struct Step
    {
        long width, height;
        bool sameMemory;
    };
    // The memory was made for 100 x 80. It holds 96 x 77 and then 100 x 80 again, since what
    // counts is the room it has and not the last size used. 101 is one pixel too wide.
    const Step steps[] = {{96, 77, true}, {100, 80, true}, {101, 80, false}};
    for (const Step& step : steps)
    {
        SCOPED_TRACE(std::to_string(step.width) + "x" + std::to_string(step.height));
        view->SetFrame({0, 0, step.width, step.height});
        backing = view->Backing(&reallocated);
        ASSERT_NE(backing, nullptr);
        // True even where the memory is kept: the flag says that the backing was made anew and its
        // content is gone, not that memory was allocated.
        EXPECT_TRUE(reallocated);
        EXPECT_EQ(backing->Width(), step.width);
        EXPECT_EQ(backing->Height(), step.height);
        // Rows are packed for the current width. At 96 wide a row takes 384 bytes, even in memory
        // that was made for rows of 400.
        EXPECT_EQ(backing->RowBytes(), step.width * 4);
        // A larger size may get fresh memory at the same address: only the kept memory is checked.
        if (step.sameMemory)
        {
            EXPECT_EQ(backing->Data(), memory);
        }
        EXPECT_TRUE(allZero(*backing));
        scribble(*backing);
        memory = backing->Data();
    }

    // Prepared at 160 x 120, taken at a smaller size, cleared and of that size.
    const auto pane = plat::NativeView::Create(nullptr, nullptr, {0, 0, 160, 120});
    pane->PrepareBacking();
    // Asking a second time before the first backing has been taken must do no harm.
    pane->PrepareBacking();
    pane->SetFrame({0, 0, 150, 110});
    backing = pane->Backing(&reallocated);
    ASSERT_NE(backing, nullptr);
    EXPECT_TRUE(reallocated);
    EXPECT_EQ(backing->Width(), 150);
    EXPECT_EQ(backing->Height(), 110);
    EXPECT_TRUE(allZero(*backing));
    scribble(*backing);
    memory = backing->Data();
    // Back up to the prepared size: the prepared memory holds it.
    pane->SetFrame({0, 0, 160, 120});
    backing = pane->Backing(&reallocated);
    // The same address after growing from 150 x 110 to 160 x 120 shows that the memory had room
    // for the prepared size all along.
    EXPECT_EQ(backing->Data(), memory);
    EXPECT_TRUE(allZero(*backing));
    // A view that goes before its prepared backing is taken waits for it and lets it go.
    plat::NativeView::Create(nullptr, nullptr, {0, 0, 64, 64})->PrepareBacking();
    plat::Application::DeliverDeferredDeletes();
}

// A modifier key's press and release reach the view with the state after them, and wheel turns with
// Ctrl go past scroll bars that leave them to the view.
TEST(ViewModifiers, ModifierKeysAndControlWheelReachTheClient)
{
    plat::Application::Ensure();
    struct Client : plat::ViewClient
    {
        std::vector<unsigned> modifiers;
        int wheels = 0;
        bool OnMouse(const plat::MouseEvent& event) override
        {
            // Only wheel events are counted; the others are claimed and otherwise ignored.
            wheels += event.kind == plat::MouseKind::wheel ? 1 : 0;
            return true;
        }
        bool OnKey(const plat::KeyEvent&) override { return true; }
        bool OnView(plat::ViewEvent) override { return false; }
        bool OnPaint(const plat::ViewRect&) override { return true; }
        bool OnModifiers(unsigned held) override
        {
            modifiers.push_back(held);
            return true;
        }
    } client;
    const auto view = plat::NativeView::Create(nullptr, &client, {0, 0, 200, 200});
    auto* widget = static_cast<QWidget*>(view->NativeHandle());
    widget->show();
    // The test tool adds presses of its own for held modifiers: the last report is the state.
    QTest::keyPress(widget, Qt::Key_Alt, Qt::NoModifier);
    ASSERT_FALSE(client.modifiers.empty());
    EXPECT_EQ(client.modifiers.back(), unsigned(plat::kModifierOption));
    // Qt gives the modifiers from before the release, so Alt is still in the event. The client
    // must hear the state after it, which is 0.
    QTest::keyRelease(widget, Qt::Key_Alt, Qt::AltModifier);
    EXPECT_EQ(client.modifiers.back(), 0u);
    QTest::keyPress(widget, Qt::Key_Shift, Qt::AltModifier);
    EXPECT_EQ(client.modifiers.back(), unsigned(plat::kModifierOption | plat::kModifierShift));

    long scrolls = 0;
    const auto bars = plat::ScrollBars::Create(*view, {0, 0, 200, 200}, [&] { ++scrolls; });
    bars->SetHasScrollers(true, true);
    // The document is larger than the 200 x 200 view in both directions, so a turn of the wheel
    // has somewhere to scroll.
    bars->SetDocumentSize(1000, 1000);
    bars->SetControlWheelToView(true);
    auto wheel = [&](Qt::KeyboardModifiers modifiers) {
        // The event is built by hand to set its modifiers. An angle delta of -120 is one notch of
        // an ordinary wheel, and sendEvent delivers it before returning.
        QWheelEvent event(QPointF(50, 50), QPointF(widget->mapToGlobal(QPoint(50, 50))), QPoint(), QPoint(0, -120),
                          Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(widget, &event);
    };
    wheel(Qt::NoModifier);
    // The scroll bars took the plain turn: one scroll, and the client saw nothing. With Ctrl it is
    // the other way round, so the client counts one and the scroll count stays at 1.
    EXPECT_EQ(client.wheels, 0);
    EXPECT_EQ(scrolls, 1);
    wheel(Qt::ControlModifier);
    EXPECT_EQ(client.wheels, 1);
    EXPECT_EQ(scrolls, 1);
}

// A frame from a program's stored settings is untrusted: whatever it holds, the window opens on the
// visible screen, at least the minimum and at most the screen.
TEST(WindowPlacement, StoredFramesLandOnTheVisibleScreen)
{
    // The visible area begins at y 40 and reaches up to 1200, so a result that ignored the
    // screen's own origin would show in the table.
    const plat::ViewRect screen{0, 40, 1600, 1160};
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* what;
        plat::StoredFrame stored;
        plat::ViewRect frame;
    } const cases[] = {
        {"nothing stored", {}, screen},
        {"size not a number", {100.0, 100.0, nan, 700.0}, screen},
        {"infinite size", {100.0, 100.0, inf, inf}, screen},
        {"where it was", {100.0, 120.0, 1000.0, 700.0}, {100, 120, 1000, 700}},
        {"too small grows", {100.0, 120.0, 300.0, 200.0}, {100, 120, 900, 600}},
        {"negative size takes the minimum", {100.0, 120.0, -5000.0, -1.0}, {100, 120, 900, 600}},
        {"huge, at most the screen", {0.0, 0.0, 20000.0, 20000.0}, screen},
        {"larger than the screen", {0.0, 40.0, 5000.0, 3000.0}, screen},
        {"far off the screen, centred", {-27648.0, 27648.0, 1000.0, 700.0}, {300, 270, 1000, 700}},
        {"origin not a number", {nan, nan, 1000.0, 700.0}, {0, 40, 1000, 700}},
        {"partly off, pulled in", {1200.0, -300.0, 1000.0, 700.0}, {600, 40, 1000, 700}},
    };
    for (const Case& c : cases)
    {
        // The size is settled within 900 x 600 and the screen, then the origin. A frame wholly off
        // the screen is centred: (1600 - 1000) / 2 = 300 and 40 + (1160 - 700) / 2 = 270. One
        // partly off is pulled in just far enough: x 1200 becomes 1600 - 1000 = 600 and y -300
        // becomes 40. A size that isn't finite gives the whole screen.
        const plat::ViewRect frame = plat::WindowFrameToOpen(c.stored, screen, 900, 600);
        EXPECT_EQ(frame, c.frame) << c.what;
    }
    // A screen smaller than the minimum: the minimum, top edge on the screen.
    EXPECT_EQ(plat::WindowFrameToOpen({0.0, 0.0, 2000.0, 2000.0}, {0, 0, 800, 500}, 900, 600),
              (plat::ViewRect{0, -100, 900, 600}));
}
