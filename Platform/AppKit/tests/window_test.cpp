// The main window's platform pieces: delegates of the window and the application, the window manager's
// states, the menu bar's place, and termination signals reaching the main loop.

#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QAction>
#include <QClipboard>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "plat/Application.h"
#include "plat/Menu.h"
#include "plat/Panel.h"
#include "plat/Window.h"

namespace
{

using plat::ViewRect;
using plat::ViewSize;

struct RecordingWindowDelegate : plat::WindowDelegate
{
    bool WindowShouldClose(plat::Window&) override
    {
        calls.push_back("should-close");
        return allowClose;
    }
    void WindowWillClose(plat::Window&) override { calls.push_back("will-close"); }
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

struct RecordingAppDelegate : plat::ApplicationDelegate
{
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
        if (onLaunch)
        {
            onLaunch();
        }
    }
    bool ApplicationShouldTerminate() override
    {
        calls.push_back("should-terminate");
        return allowTerminate;
    }
    void ApplicationWillTerminate() override { calls.push_back("will-terminate"); }
    bool ApplicationShouldTerminateAfterLastWindowClosed() override { return terminateAfterLastWindow; }

    std::vector<std::string> calls;
    std::function<void()> onLaunch;
    bool allowTerminate = true;
    bool terminateAfterLastWindow = false;
};

QWidget* WidgetOf(const plat::Window& window)
{
    return static_cast<QWidget*>(window.NativeHandle());
}

// Runs the loop until the delegate lets it end, with a guard against a request that never comes.
int RunGuarded()
{
    QTimer::singleShot(10000, [] { plat::Application::Quit(99); });
    return plat::Application::Run();
}

class WindowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { plat::Application::Ensure(); }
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
    EXPECT_EQ(window->Frame(), (ViewRect{30, 40, 300, 200}));
    // y-up: the widget's top edge lies the frame's height above its bottom, counted from the screen's bottom.
    EXPECT_EQ(WidgetOf(*window)->geometry(), QRect(30, static_cast<int>(screen.height) - 40 - 200, 300, 200));
    EXPECT_EQ(window->ContentView().Bounds().height, 200);
}

TEST_F(WindowTest, DelegateHearsEachGeometryChangeOnceAndClampsOtherResizes)
{
    auto window = plat::Window::Create({0, 0, 400, 300}, "delegate");
    RecordingWindowDelegate delegate;
    delegate.minimum = {350, 250};
    window->SetDelegate(&delegate);

    window->SetFrame({10, 0, 400, 300});
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"did-move"}));
    delegate.calls.clear();
    window->SetFrame({10, 0, 400, 300});
    EXPECT_TRUE(delegate.calls.empty());
    // The program's own frames are not clamped.
    window->SetFrame({10, 0, 320, 300});
    EXPECT_EQ(window->Frame().width, 320);
    delegate.calls.clear();

    window->Show();
    QApplication::processEvents();
    delegate.calls.clear();
    // A resize from outside (the window manager's) takes the delegate's answer.
    WidgetOf(*window)->resize(200, 100);
    QApplication::processEvents();
    EXPECT_EQ(window->Frame().width, 350);
    EXPECT_EQ(window->Frame().height, 250);
    EXPECT_EQ(window->ContentView().Bounds().height, 250);
    ASSERT_FALSE(delegate.calls.empty());
    EXPECT_EQ(delegate.calls.front(), "will-resize");
    EXPECT_EQ(std::count(delegate.calls.begin(), delegate.calls.end(), "did-resize"), 1);
    window->SetDelegate(nullptr);
}

TEST_F(WindowTest, CloseAsksTheDelegateAndWillCloseRunsOnce)
{
    auto window = plat::Window::Create({0, 0, 300, 200}, "close");
    RecordingWindowDelegate delegate;
    window->SetDelegate(&delegate);
    window->Show();

    delegate.allowClose = false;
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
    window->Close();
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"will-close"}));
}

TEST_F(WindowTest, MinimumSizeZoomAndMiniaturiseFlags)
{
    auto window = plat::Window::Create({16, 16, 992, 736}, "states");
    window->SetMinSize({900, 600});
    EXPECT_EQ(window->MinSize(), (ViewSize{900, 600}));
    window->SetFrame({16, 16, 800, 500});
    EXPECT_EQ(window->Frame().width, 900);
    EXPECT_EQ(window->Frame().height, 600);
    window->SetFrame({16, 16, 992, 736});

    window->Show();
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
    window->NotifyWhenExposed([&] { ++exposed; });
    QApplication::processEvents();
    EXPECT_EQ(exposed, 0) << "not shown yet";
    window->Show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return exposed > 0; }, 5000));
    window->Hide();
    window->Show();
    QApplication::processEvents();
    EXPECT_EQ(exposed, 1);

    // Asked again, the next expose calls; a cleared request calls nothing.
    window->NotifyWhenExposed([&] { ++exposed; });
    window->Hide();
    window->Show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return exposed == 2; }, 5000));
    window->NotifyWhenExposed([&] { ++exposed; });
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
            delegate.minimum = {screen.width + 100, screen.height};
            window->SetDelegate(&delegate);
        }
        if (c.shownFirst)
        {
            window->Show();
            QApplication::processEvents();
        }
        window->Zoom();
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
    const int barHeight = qbar->height();
    ASSERT_GT(barHeight, 0);
    EXPECT_EQ(qbar->geometry().top(), 0);
    EXPECT_EQ(window->Frame().height, 400);
    EXPECT_EQ(window->ContentView().Bounds().height, 400 - barHeight);
    // The content view's frame is its place in the window, below the bar: what a program lays out in.
    EXPECT_EQ(window->ContentView().Frame(), (ViewRect{0, 0, 500, 400 - barHeight}));
    // The content's y-up children stay below the bar.
    auto child = plat::NativeView::Create(&window->ContentView(), nullptr, {0, 0, 50, 20});
    EXPECT_EQ(static_cast<QWidget*>(child->NativeHandle())->mapTo(WidgetOf(*window), QPoint(0, 0)).y(), 400 - 20);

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
    plat::Application::DeliverDeferredDeletes();
    QApplication::processEvents();
    EXPECT_EQ(window->ContentView().Bounds().height, 300);
}

TEST_F(WindowTest, RunOpensEarlyFilesThenFinishesLaunchingAndTerminatesThroughTheDelegate)
{
    RecordingAppDelegate app;
    plat::Application::SetDelegate(&app);
    plat::Application::OpenFiles({"/a.jpg", "/b.tif"});
    app.onLaunch = [&]
    {
        app.allowTerminate = false;
        EXPECT_FALSE(plat::Application::Terminate());
        app.allowTerminate = true;
        EXPECT_TRUE(plat::Application::Terminate());
    };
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
        QApplication::processEvents();
        EXPECT_EQ(app.calls.back(), "did-finish-launching");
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
        std::raise(SIGTERM);
        std::raise(SIGHUP);
    };
    EXPECT_EQ(RunGuarded(), 0);
    EXPECT_EQ(app.calls, (std::vector<std::string>{"will-finish-launching", "did-finish-launching", "should-terminate", "will-terminate"}));

    // Removed: the handler before it is back.
    plat::Application::RemoveTerminationSignals();
    struct sigaction current = {};
    sigaction(SIGTERM, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
}

TEST_F(WindowTest, ASignalDuringAModalRunWaitsForItsEnd)
{
    RecordingAppDelegate app;
    plat::Application::SetDelegate(&app);
    plat::Application::InstallTerminationSignals();
    std::vector<std::string> seenInRun;
    plat::ModalScript::Arm([](const std::string& message) { ADD_FAILURE() << message; });
    plat::ModalScript::Set(
        [&](plat::ModalRun& run)
        {
            std::raise(SIGINT);
            QTest::qWait(200);
            seenInRun = app.calls;
            run.GetPanel()->StopModal(1);
        });
    auto panel = plat::Panel::Create("Question", {0, 0, 200, 100}, "");
    app.onLaunch = [&] { EXPECT_EQ(panel->RunModal(), 1); };
    EXPECT_EQ(RunGuarded(), 0);
    plat::ModalScript::Clear();
    plat::ModalScript::Disarm();
    EXPECT_EQ(seenInRun, (std::vector<std::string>{"will-finish-launching", "did-finish-launching"}));
    EXPECT_EQ(app.calls, (std::vector<std::string>{"will-finish-launching", "did-finish-launching", "should-terminate", "will-terminate"}));
}

} // namespace

// The program validates a menu's items just before it shows; a new hook replaces the old one.
TEST(MenuWillShow, RunsBeforeTheMenuShowsAndIsReplaced)
{
    plat::Application::Ensure();
    plat::Menu menu = plat::Menu::Create("Tool");
    plat::MenuItem item = menu.InsertItem(0, "Hand", 601);
    int firstCalls = 0, secondCalls = 0;
    menu.SetWillShow([&](const plat::Menu& shown) {
        ++firstCalls;
        EXPECT_TRUE(shown == menu);
        shown.ItemWithTag(601).SetEnabled(false);
    });
    auto* native = static_cast<QMenu*>(menu.NativeHandle());
    native->popup(QPoint(10, 10));
    EXPECT_EQ(firstCalls, 1);
    EXPECT_FALSE(item.IsEnabled());
    native->hide();

    menu.SetWillShow([&](const plat::Menu&) { ++secondCalls; });
    native->popup(QPoint(10, 10));
    native->hide();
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
    window.addAction(copy);
    window.addAction(paste);
    window.show();
    window.activateWindow();
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    std::vector<plat::AppKeyEvent> seen;
    bool keep = false;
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
    EXPECT_EQ(seen[0].keyCode, 48);
    EXPECT_EQ(seen[1].keyCode, 53);
    EXPECT_EQ(seen[1].modifiers, 0u);

    seen.clear();
    field->deselect();
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].kind, plat::AppKeyEvent::Kind::textShortcut);
    EXPECT_EQ(seen[0].characters, "c");
    EXPECT_EQ(seen[0].textSelectionLength, 0);
    EXPECT_EQ(copies, 0);
    QGuiApplication::clipboard()->setText("pasted");
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(pastes, 0);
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
    QTest::keyPress(&widget, Qt::Key_Alt, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(plat::CurrentModifiers(), plat::kModifierOption | plat::kModifierShift);
    QTest::keyRelease(&widget, Qt::Key_Alt, Qt::NoModifier);
    EXPECT_EQ(plat::CurrentModifiers(), 0u);
}
