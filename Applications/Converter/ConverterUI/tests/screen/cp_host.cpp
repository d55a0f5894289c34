// The converter's panel host: every window of the side bar, the tab strip and the toolbar in one main
// window over the real converter framework, four generated files open (a camera file with three versions,
// a KX2, a JPEG and a first-generation camera file converted behind the raw progress window), driven by
// scripted input with a grab after each step checked by geometry. Under a real X server the grabs are the
// display's pixels and are kept as PNGs; offscreen they are the windows' own rendering.
//
// `cp_host --bench` times what a user feels instead: start to every panel shown, memory, the progress bar,
// a long slider drag (five runs after a warm-up; median and minimum).

#include <QGuiApplication>
#include <QImage>
#include <QProgressBar>
#include <QSlider>
#include <QTableView>
#include <QTest>
#include <QThreadPool>
#include <QWidget>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DevAdjustmentPalettes.h"
#include "DevColorModePalettes.h"
#include "DevNoiseReductionPalettes.h"
#include "DevVersionPaletteView.h"
#include "DevWhiteBalancePaletteView.h"
#include "HfApplication.h"
#include "HfCommand.h"
#include "HfConfiguration.h"
#include "FirstGenFixture.h"
#include "HfDocSummary.h"
#include "HfNotification.h"
#include "HfNotificationCodes.h"
#include "HmMainWindow.h"
#include "HmNavigatorPanel.h"
#include "HmTabView.h"
#include "HmVersionPanelView.h"
#include "HmViewDeveloper.h"
#include "Kx2Fixture.h"
#include "NotificationRecorder.h"
#include "PaletteBaseView.h"
#include "SettingsTabs.h"
#include "NailFixture.h"
#include "ToolbarViews.h"
#include "XpImageConverterZKVToKX2.h"
#include "ZrwProgressDialog.h"
#include "plat/Application.h"
#include "plat/Automation.h"
#include "plat/MainThreadQueue.h"
#include "plat/ManualTimers.h"
#include "plat/NamedImage.h"
#include "plat/Panel.h"
#include "plat/ViewAnimation.h"
#include "plat/Window.h"
#include "support/HfTestFiles.h"
#include "support/ModalOutlets.h"
#include "support/PaletteHost.h"
#include "support/ScreenGrab.h"
#include "support/SideBar.h"

// Stands the converter's panels up in one main window and drives them with scripted input: one
// test checks behaviour, four others take times and memory. PanelHost starts the framework around
// each test and HostWindow owns the views. HostController and HostApplication carry the
// framework's requests to the edit panel, while Journal collects its notifications. A step sends
// input, lets the work settle, grabs the window and then reads the journal. At the end the panel
// is detached and the views are destroyed before the documents and the framework go. The function
// here makes LeakSanitizer ignore leaks that pass through libfontconfig.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace
{

using cptest::Grab;
using cptest::HasInk;
using cptest::OnScreen;

// The commands the scripted edits run.
constexpr long kWhiteBalanceCommand = 10006; // the mode and the temperature alike
// In the noise reduction palette a click on Manual runs this command and a click on Auto the next
// one; the step for that palette expects them in this order.
constexpr long kNoiseReductionCommand = 10016;
constexpr long kNoiseReductionModeCommand = 10038;
constexpr long kColourModeCommand = 10024;


// Dereferences the handle at once, so the view must already have its native widget.
QWidget& Widget(plat::NativeView& view)
{
    return *static_cast<QWidget*>(view.NativeHandle());
}

// A thread's name, and whether it still runs code of the process: one that has ended (a joined thread, a
// pool worker after its wait) stays listed a while without its address space, or is gone by the time its
// status is read.
struct ThreadState
{
    std::string name;
    bool running = false;
};

// Reads one status file for each entry the kernel lists under /proc/self/task. The result is a
// snapshot: threads may start or end while the directory is being walked.
std::vector<ThreadState> Threads()
{
    std::vector<ThreadState> threads;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    {
        // When a thread has gone in the meantime, the open or the read fails without an exception.
        // The name then stays empty and the entry is dropped below.
        std::ifstream status(entry.path() / "status");
        ThreadState thread;
        std::string line;
        while (std::getline(status, line))
        {
            // rfind with position 0 tests for a prefix without searching the rest of the line.
            // "Name:" and its tab are six characters, hence substr(6).
            if (line.rfind("Name:\t", 0) == 0)
                thread.name = line.substr(6);
            else if (line.rfind("VmSize:", 0) == 0)
                thread.running = true;
        }
        if (!thread.name.empty())
            threads.push_back(thread);
    }
    return threads;
}

// Used as the message of the thread check in TearDown, where a bare count would not tell which
// thread is left.
std::string ThreadNames()
{
    std::string names;
    for (const ThreadState& thread : Threads())
        names += thread.name + (thread.running ? " " : " (ended) ");
    return names;
}

// The process's running threads less the platform's own: the display connection's reader, the session bus
// and the idle workers of Qt's global pool (each task waited for first).
int ThreadCount()
{
    QThreadPool::globalInstance()->waitForDone();
    int count = 0;
    for (const ThreadState& thread : Threads())
    {
        // The kernel keeps at most 15 characters of a thread's name. "Thread (pooled)" and
        // "QDBusConnection" have exactly 15, so they can be compared in full; a longer name would
        // have to be compared in its cut form.
        const std::string& name = thread.name;
        const bool platform = name == "Thread (pooled)" || name == "QXcbEventQueue" || name == "QDBusConnection";
        count += thread.running && !platform ? 1 : 0;
    }
    return count;
}

// The resident size in kB, or 0 if the line is not found. stol skips the blanks after the colon
// and stops at the unit, so the remainder of the line needs no trimming.
long ResidentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// The host's main-window controller: the palettes' refresh requests and the as-shot rule go to the side
// bar's edit panel while there is one.
class HostController : public cptest::RecordingMainWindowController
{
public:
    // Any thread.
    void _updatePalettes() override
    {
        RecordingMainWindowController::_updatePalettes();
        // Held during the call into the panel as well as the test for null. setPanel(nullptr)
        // therefore waits for a refresh that is already running, and the panel can be destroyed
        // after it returns. The mutex is not recursive, so the panel must not come back into a
        // locking method of this object on the same thread.
        std::lock_guard<std::mutex> hold(m_panelLock);
        if (m_panel != nullptr)
            m_panel->_updatePalettes();
    }
    void _enablePalettesByAsShot(bool asShot) override
    {
        // Recorded before the panel is looked at, so a call counts even while no panel is
        // attached.
        asShotCalls.push_back(asShot);
        std::lock_guard<std::mutex> hold(m_panelLock);
        if (m_panel != nullptr)
            m_panel->_enableByAsShot(asShot);
    }
    // Called with the new panel before the host window is shown, and with null before that window
    // is destroyed.
    void setPanel(HmEditPanelView* panel)
    {
        std::lock_guard<std::mutex> hold(m_panelLock);
        m_panel = panel;
    }
    std::vector<bool> asShotCalls; // main thread

private:
    std::mutex m_panelLock;
    HmEditPanelView* m_panel = nullptr;
};

// The host's application object: the recording double of the tests, answering the development view.
class HostApplication : public cptest::RecordingApplication
{
public:
    HfViewDevelopment* getHfViewDevelopment() override { return development; }
    HmMainWindowController* mainWindowController() override { return &host; }
    // Not owned: SetUp fills it from the holder once the framework is running, and it is null
    // until then.
    HfViewDevelopment* development = nullptr;
    HostController host;
};

// What the framework delivered since the last look: every notification's code and, for each command
// run, undone or redone, the command's own code.
class Journal : public IHfNotificationObserver
{
public:
    // Registers with the notification manager, so the object must be made after the framework has
    // started and destroyed before it ends; PanelHost does so in SetUp and TearDown.
    Journal() { HfGetNotificationManager()->AddObserver(this); }
    ~Journal() override { HfGetNotificationManager()->RemoveObserver(this); }
    // Counts each notification under its code. For an executed command it also works out the
    // command's own code, before the lock is taken, so that the lock covers just the two
    // containers.
    void Update(XpSharedPtr<HfNotification> notification) override
    {
        const long code = notification->GetId();
        // The recorder's flush marker is no event of the program and would spoil the counts.
        if (code == NotificationRecorder::kFlushCode)
            return;
        long command = 0;
        if (code == hfNotifyCommandExecuted)
        {
            if (auto* run = dynamic_cast<HfCommand*>(notification->GetObject().get()))
            {
                // An unfinished command wraps the real one. Taking the inner id makes the moves of
                // a slider drag appear under the slider's command, 10011 for exposure, and not
                // under the wrapper's.
                auto* wrapper = dynamic_cast<HfCommandUnfinished*>(run);
                command = wrapper != nullptr ? wrapper->GetCommand()->GetId() : run->GetId();
            }
        }
        std::lock_guard<std::mutex> hold(m_lock);
        ++m_codes[code];
        if (command != 0)
            m_commands.push_back(command);
    }
    struct Seen
    {
        std::map<long, int> codes;
        std::vector<long> commands;
        // Uses find and not the index operator, which would insert a zero entry and is not
        // available on a const map.
        int Count(long code) const
        {
            const auto found = codes.find(code);
            return found != codes.end() ? found->second : 0;
        }
    };
    // The caller has let every delivery end first (Settle).
    Seen Take()
    {
        // Hands over what was collected and starts afresh. A moved-from container has no specified
        // content, so both are cleared explicitly before the next notification is counted.
        std::lock_guard<std::mutex> hold(m_lock);
        Seen seen{std::move(m_codes), std::move(m_commands)};
        m_codes.clear();
        m_commands.clear();
        return seen;
    }

private:
    std::mutex m_lock;
    std::map<long, int> m_codes;
    std::vector<long> m_commands;
};

// A floating palette of its own window that fades as the pointer leaves it and comes back as it enters,
// to the configured opacities.
class FadingPalette : public HmPaletteHostWindow
{
public:
    // The object is both the owner of the window and the palette's host: the palette gets `this`
    // and the window's content view, so the window has to be created first.
    FadingPalette()
        : window(plat::Window::Create({1100, 300, 160, 90}, "fading", plat::WindowKind::utilityPanel)),
          palette(std::make_unique<PaletteBaseView>(&window->ContentView(), plat::ViewRect{0, 0, 160, 90}, this))
    {
        palette->_initialize(nullptr);
    }
    // The palette stands in the window's content view and therefore goes first.
    ~FadingPalette()
    {
        palette.reset();
        window.reset();
    }
    void frame(double& x, double& y, double& width, double& height) const override
    {
        const plat::ViewRect at = window->Frame();
        x = static_cast<double>(at.x);
        y = static_cast<double>(at.y);
        width = static_cast<double>(at.width);
        height = static_cast<double>(at.height);
    }
    long windowNumber() const override { return 9; }
    void sendEvent(const Event&) override {}
    void _arrangeViews() override {}
    // The request goes straight back to the palette, which runs the fade; the resulting opacity
    // arrives through setAlphaValue and is set on the real window.
    void _startFade(int percent) override { palette->_startFade(percent); }
    void orderFront(void*) override { window->Show(); }
    void orderWindow(int, int) override {}
    void setAlphaValue(double alpha) override { window->SetAlphaValue(alpha); }

    std::unique_ptr<plat::Window> window;
    std::unique_ptr<PaletteBaseView> palette;
};

// The settings dialog as its three tabs see it, with Apply: enabled while a tab is modified, it applies
// the modified tabs.
class SettingsHost : public HmSettingsTabParent
{
public:
    SettingsHost()
    {
        panel = plat::Panel::Create("SettingsDialog", {200, 300, 500, 420}, "Settings");
        pages = plat::TabView::Create(panel->ContentView(), {10, 50, 480, 360}, 3);
        pages->SetPageTitle(0, "Applications");
        pages->SetPageTitle(1, "Colour");
        pages->SetPageTitle(2, "Development");
        applications = std::make_unique<RegisteredApplicationTab>(pages->Page(0));
        colour = std::make_unique<ColorManagementTab>(pages->Page(1));
        development = std::make_unique<DevelopmentTab>(pages->Page(2));
        // Made before the tabs are initialised. From then on a tab that reports a change through
        // _updateControls finds a button to enable or disable.
        apply = HmSettingsControl::Create(plat::ControlKind::pushButton, panel->ContentView(), {390, 10, 100, 28},
                                          "Apply", [this] { Apply(); });
        for (SettingsTabBase* tab : Tabs())
            tab->_initialize(this);
        _updateControls();
    }
    // The button goes first: its handler holds `this`, and once it is null a late _updateControls
    // returns at once and does not ask tabs that are being destroyed. The pages follow the tabs
    // built on them, and the panel comes last.
    ~SettingsHost()
    {
        apply.reset();
        development.reset();
        colour.reset();
        applications.reset();
        pages.reset();
        panel.reset();
    }
    std::vector<SettingsTabBase*> Tabs() { return {applications.get(), colour.get(), development.get()}; }
    void _updateControls() override
    {
        // The tabs can call this before the button exists or after it has been destroyed.
        if (!apply)
            return;
        bool modified = false;
        // Once a modified tab is found the remaining ones are not asked. The null test covers a
        // tab that has not been made.
        for (SettingsTabBase* tab : Tabs())
            modified = modified || (tab != nullptr && tab->_isModified());
        apply->control().SetEnabled(modified);
    }
    plat::Panel* window() override { return panel.get(); }
    // Tabs without changes are skipped, so their settings are not written again. The button is
    // worked out anew afterwards and goes grey when no tab still reports a change.
    void Apply()
    {
        for (SettingsTabBase* tab : Tabs())
            if (tab->_isModified())
                tab->_apply();
        _updateControls();
    }

    std::unique_ptr<plat::Panel> panel;
    std::unique_ptr<plat::TabView> pages;
    std::unique_ptr<RegisteredApplicationTab> applications;
    std::unique_ptr<ColorManagementTab> colour;
    std::unique_ptr<DevelopmentTab> development;
    std::unique_ptr<HmSettingsControl> apply;
};

// The split view's upper pane: the side panel with the edit scroll view and its palettes.
class PalettePane : public HmSplitPane, private plat::ViewClient
{
public:
    // The view is created with this object as its client, and the side bar is built in the body
    // because it needs the finished view as its parent.
    PalettePane(HmMainSplitView& split, const plat::ViewRect& frame)
        : m_view(plat::NativeView::Create(&split.view(), this, frame))
    {
        bar = std::make_unique<cptest::SideBar>(*m_view, plat::ViewRect{0, 0, frame.width, frame.height});
    }
    // m_view is declared after bar, so the members' own order would destroy the view while the
    // side bar still stands in it. The explicit reset turns that round.
    ~PalettePane()
    {
        bar.reset();
        // Events sent while the view is being destroyed must not reach a client that is itself
        // half destroyed.
        m_view->SetClient(nullptr);
    }
    plat::NativeView& paneView() override { return *m_view; }

    std::unique_ptr<cptest::SideBar> bar;

private:
    bool OnMouse(const plat::MouseEvent&) override { return false; }
    bool OnKey(const plat::KeyEvent&) override { return false; }
    bool OnView(plat::ViewEvent) override { return false; }
    bool OnPaint(const plat::ViewRect&) override { return false; }
    std::unique_ptr<plat::NativeView> m_view;
};

// The image area: plain grey where the converter's image view will stand.
class ImageArea : private plat::ViewClient
{
public:
    ImageArea(plat::NativeView& parent, const plat::ViewRect& frame)
        : m_view(plat::NativeView::Create(&parent, this, frame))
    {
    }
    ~ImageArea() { m_view->SetClient(nullptr); }
    plat::NativeView& view() { return *m_view; }

private:
    bool OnMouse(const plat::MouseEvent&) override { return false; }
    bool OnKey(const plat::KeyEvent&) override { return false; }
    bool OnView(plat::ViewEvent) override { return false; }
    bool OnPaint(const plat::ViewRect&) override
    {
        // Without a backing there is nothing to fill. The grey 128 is what the main test reads
        // back at the centre of the image area.
        if (plat::Bitmap* backing = m_view->Backing())
            backing->Image().fill(QColor(128, 128, 128));
        return true;
    }
    std::unique_ptr<plat::NativeView> m_view;
};

// The main window as the converter's window builder lays it out.
struct HostWindow
{
    // kTop is the height kept for the toolbar row and the strip. It leaves 760 - 90 = 670 for the
    // image and the side bar, while the strip begins at y 674, counted from below, so the two do
    // not overlap.
    static constexpr long kWidth = 1000, kHeight = 760, kTop = 90, kSide = cptest::SideBar::kWidth,
                          kVersions = 250;

    explicit HostWindow(HfViewDevelopment* development)
    {
        window = HmWindow::Create({60, 60, kWidth, kHeight});
        window->setTitle("DSC00001.ZRW");
        plat::NativeView& content = window->window().ContentView();
        // The content view is y-up: the toolbar row on top, the strip under it.
        const long row = kHeight - 36, stripY = kHeight - 86;
        const std::vector<plat::ViewRect> items{
            {10, row, 32, 32}, {50, row, 32, 32}, {90, row, 32, 32}, {130, row, 32, 32}, {170, row, 32, 32}};
        undo = ToolbarUndoView::initWithFrame(content, items[0]);
        redo = ToolbarRedoView::initWithFrame(content, items[1]);
        save = ToolbarSaveView::initWithFrame(content, items[2]);
        informationButton = ToolbarInformationView::initWithFrame(content, items[3]);
        palettesButton = ToolbarPalettesView::initWithFrame(content, items[4]);

        // 880 pixels wide: five tabs would fit, the fifth ending at 3 + 4 * 152 + 150 = 761, so
        // the four files of the main test need no scrolling.
        strip = HmTabView::initWithFrame(content, {50, stripY, kWidth - 120, 42});
        strip->LeftHomeButton = HmControl::Create(HmControlKind::pushButton, content, {10, stripY, 20, 42});
        strip->LeftButton = HmControl::Create(HmControlKind::pushButton, content, {30, stripY, 20, 42});
        strip->RightButton = HmControl::Create(HmControlKind::pushButton, content, {kWidth - 70, stripY, 20, 42});
        strip->RightHomeButton =
            HmControl::Create(HmControlKind::pushButton, content, {kWidth - 50, stripY, 20, 42});
        strip->awakeFromNib();
        tabList = HmTabSelectView::initWithFrame(content, {kWidth - 28, stripY, 20, 42});
        // A plain pointer to the strip, which is why the destructor takes the list down before the
        // strip.
        tabList->m_tabView = strip.get();

        const long h = kHeight - kTop;
        image = std::make_unique<ImageArea>(content, plat::ViewRect{0, 0, kWidth - kSide, h});
        split = HmMainSplitView::Create(&content, {kWidth - kSide, 0, kSide, h});
        const long t = split->dividerThickness();
        // Inside the split view y counts downwards: the palettes start at 0 and the versions at
        // 670 - 250 = 420. The palettes give up the divider's thickness t, so the two panes and
        // the divider add up to 670.
        palettes = std::make_unique<PalettePane>(*split, plat::ViewRect{0, 0, kSide, h - kVersions - t});
        versions = HmVersionPanelView::Create(split->view(), {0, h - kVersions, kSide, kVersions});
        // The upper pane is added first, and the split view is initialised once it has both.
        split->addSubview(*palettes);
        split->addSubview(*versions);
        split->_initialize();
        (void)development;
        // The version panel starts disabled because no document is open yet; Start enables it once
        // the files have their tabs.
        versions->_initialize();
        versions->_enable(false, 0);
        versions->_reinitialize();

        navigator = HmNavigatorPanel::Create({80, 500, 200, 150});
        // Ties the two separate windows to the main window. They are shown and hidden on their
        // own, but they belong to it.
        navigator->window().SetParentWindow(&window->window());
        bar().information->window().SetParentWindow(&window->window());
    }
    // Children go before what they stand in or point to: the panes before the split view, the tab
    // list before the strip, and the main window last, since its content view is the parent of the
    // toolbar, the strip and the split view.
    ~HostWindow()
    {
        navigator.reset();
        versions.reset();
        palettes.reset();
        split.reset();
        image.reset();
        tabList.reset();
        strip.reset();
        palettesButton.reset();
        informationButton.reset();
        save.reset();
        redo.reset();
        undo.reset();
        window.reset();
    }

    cptest::SideBar& bar() { return *palettes->bar; }
    HmEditPanelView& panel() { return *palettes->bar->panel; }
    QWidget& top() { return *Widget(window->window().ContentView()).window(); }

    // The tab at `index` shown: the palettes for its kind (raw 1, else 2) and the as-shot rule.
    void Select(unsigned index, bool raw)
    {
        // Does by hand what follows a change of tab: first the strip's selection, then the panel's
        // enabling, then the rebuild of its containers. The same kind must go to both panel calls.
        strip->_changeSelectionByIndex(index, false);
        panel()._enable(true, raw ? 1 : 2);
        panel()._reinitialize(raw ? 1 : 2);
    }

    std::unique_ptr<HmWindow> window;
    std::unique_ptr<ToolbarUndoView> undo;
    std::unique_ptr<ToolbarRedoView> redo;
    std::unique_ptr<ToolbarSaveView> save;
    std::unique_ptr<ToolbarInformationView> informationButton;
    std::unique_ptr<ToolbarPalettesView> palettesButton;
    std::unique_ptr<HmTabView> strip;
    std::unique_ptr<HmTabSelectView> tabList;
    std::unique_ptr<ImageArea> image;
    std::unique_ptr<HmMainSplitView> split;
    std::unique_ptr<PalettePane> palettes;
    std::unique_ptr<HmVersionPanelView> versions;
    std::unique_ptr<HmNavigatorPanel> navigator;
};

class PanelHost : public cptest::PaletteHost
{
protected:
    void SetUp() override
    {
        // A first thread started and joined: a runtime that starts a helper of its own with the process's
        // first thread (the race checker's) has it before the count, not after.
        std::thread([] {}).join();
        // Taken before the framework starts, since TearDown compares against it. Moved below the
        // next call, it would count the framework's own threads as the normal state.
        m_threadsAtStart = ThreadCount();
        cptest::PaletteHost::SetUp();
        // The base fixture brings a window of its own, which HostWindow replaces here.
        m_window.reset();
        std::filesystem::copy(XP_CONVERTER_IMAGES_DIR, m_folder.Path("Resources/Converter"),
                              std::filesystem::copy_options::recursive);
        plat::ForgetNamedImages();
        plat::SetViewAnimationInstant(true);
        plat::MainThreadQueue::Instance().SetMainThread();
        // The view development exists once the base SetUp has run. It has to be in m_app before
        // m_app is registered, so that a request for it does not get null.
        m_app.development = m_holder->viewDevelopment();
        HmSetApplicationServices(&m_app);
        // Transparent palettes: opaque under the pointer, 70 % away from it.
        HfConfiguration& config = *HfGetApplication()->GetConfiguration();
        config.UseTransparentPalette(true);
        config.SetActivePaletteAlpha(100);
        config.SetInactivePaletteAlpha(70);
        // Created after the configuration calls above, so that it starts with an empty record.
        m_journal = std::make_unique<Journal>();
        // The first-generation converter program: its progress marks, then done.
        const std::string script = m_folder.Path("convert.sh");
        // A shell script that waits a tenth of a second, prints one hundred plus signs and a
        // closing C, and ends. The conversion thus finishes by itself and closes the progress
        // window without input from the test.
        ASSERT_TRUE(xptest::WriteFile(script, "#!/bin/sh\nsleep 0.1\nprintf '" + std::string(100, '+') + "C'\n"));
        // The script has to be executable to be started as a program.
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        XpImageConverterZKVToKX2::SetConverterPathForTesting(script.c_str());
    }
    void TearDown() override
    {
        // First, because the steps below end things that the views still use. After the main test,
        // which has closed the host itself, the call finds nothing left to do.
        CloseHost();
        // An assertion that fails halfway leaves the test with its script still set, so the
        // clearing cannot be left to the test body.
        plat::ModalScript::Clear();
        plat::ModalScript::Disarm();
        // The journal takes itself off the notification manager, which must still exist at this
        // point.
        m_journal.reset();
        XpImageConverterZKVToKX2::SetConverterPathForTesting("");
        plat::SetViewAnimationInstant(false);
        plat::ForgetNamedImages();
        cptest::PaletteHost::TearDown();
        // Quit leaves no thread behind: the framework's pools end with it. A joined thread still leaves the
        // kernel's list on its own time, which a loaded machine stretches.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Polls every 10 ms and stops as soon as the count is back. Reaching the limit of 20
        // seconds is no failure in itself; the check after the loop decides.
        while (ThreadCount() > m_threadsAtStart && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Not an equality: a thread that was there at the start may have ended since.
        EXPECT_LE(ThreadCount(), m_threadsAtStart) << ThreadNames();
    }
    int m_threadsAtStart = 0;

    void CloseHost()
    {
        // The order matters: a refresh can come from another thread, so the controller has to let
        // go of the panel before the window destroys it.
        m_app.host.setPanel(nullptr);
        m_host.reset();
    }

    std::string Write(const std::string& name, const rawfixture::Bytes& bytes)
    {
        const std::string path = m_folder.Path(name);
        EXPECT_TRUE(xptest::WriteFile(path, std::string(bytes.begin(), bytes.end())));
        return path;
    }
    // Needs an open host. It looks up the summary of a document that has already been created,
    // supplies a thumbnail of 40 x 30 if there is none, and appends a tab. A path without a
    // summary is reported and adds no tab.
    XpSharedPtr<HfDocSummary> Tab(const std::string& path)
    {
        const XpSharedPtr<HfDocSummary> summary = HfGetDocumentManager()->GetDocSummaryByPath(path.c_str());
        EXPECT_TRUE(summary) << path;
        if (summary && !summary->m_thumbnail)
        {
            summary->m_thumbnail = XpSharedPtr<XpPixmapCache>(new XpPixmapCache());
            summary->m_thumbnail->Create(40, 30);
        }
        if (summary)
            m_host->strip->_addTab(summary);
        return summary;
    }

    // The host shown and the four files open, as the program starts with them on its command line.
    void Start(int width, int height)
    {
        m_host = std::make_unique<HostWindow>(m_holder->viewDevelopment());
        // From here on refreshes reach the palettes, including those caused by the documents
        // opened below.
        m_app.host.setPanel(&m_host->panel());
        m_host->window->window().Show();
        // OpenRaw has to leave its document under this name, because Tab looks it up by this path
        // further down.
        const std::string zrw = m_folder.Path("DSC00001.ZRW");
        const std::string kx2 = Write("DSC00002.KX2", rawfixture::MakeKx2(rawfixture::CameraKx2(), nullptr));
        const std::string jpeg = Write("DSC00003.JPG", rawfixture::SolidJpeg(600, 400, {200, 120, 40}));
        const std::string old =
            Write("DSC00004.ZRW", rawfixture::MakeFirstGen(rawfixture::FirstGenFile{}, nullptr));
        long error = -1;
        // Reset so that the answer read afterwards comes from this start and not from an earlier
        // one.
        s_progressAnswer = 0;
        // The callback runs the modal progress window during the conversion. The call returns
        // after that window has ended, so its answer is stored by then.
        m_documents.push_back(HfGetDocumentManager()->CreateDocumentByPath(
            old.c_str(), false, [] { s_progressAnswer = HmRunZrwProgressModal(); }, error, true));
        Settle();
        for (const std::string* path : {&kx2, &jpeg})
            m_documents.push_back(
                HfGetDocumentManager()->CreateDocumentByPath(path->c_str(), false, nullptr, error, false));
        // The camera file last: the converter keeps one live document, the one opened last.
        m_documents.insert(m_documents.begin(), OpenRaw(width, height));
        // The tabs come in this order, but m_documents does not follow it: the camera file was
        // inserted at the front, then come the old file, the KX2 and the JPEG. Index 0 alone means
        // the same file in both lists.
        for (const std::string* path : {&zrw, &kx2, &jpeg, &old})
            Tab(*path);
        // Tab 0 is the camera file, hence the raw set of palettes.
        m_host->Select(0, true);
        m_host->versions->_enable(true, 0);
        m_host->navigator->window().Show();
        m_host->navigator->setDocumentStatus(true);
        m_host->navigator->setZoomStatus(true);
        m_host->navigator->setShowStatus(true);
        Settle();
    }

    // The containers stacked without gaps from the edit panel's top, each title bar painted.
    void CheckStack(const QImage& grab, std::size_t count)
    {
        // Walks the containers in order and expects each to begin where the one before it ended.
        // With the panel's top at 200 and a collapsed title of 25, the second has to stand at 225.
        QWidget& top = m_host->top();
        HmEditPanelView& panel = m_host->panel();
        // A fatal failure leaves this helper but not the test that called it, which goes on to its
        // next step.
        ASSERT_EQ(panel.subviews().size(), count);
        const QPoint panelTop = Widget(panel.view()).mapTo(&top, QPoint(0, 0));
        int expected = panelTop.y();
        for (HmWidgetView* widget : panel.subviews())
        {
            QWidget& w = Widget(widget->view());
            const QPoint at = w.mapTo(&top, QPoint(0, 0));
            EXPECT_LE(std::abs(at.y() - expected), 1) << widget->title();
            EXPECT_LE(std::abs(at.x() - panelTop.x()), 1) << widget->title();
            // The top of the version pane limits what can be seen of the stack. A title that would
            // reach it is clipped or covered, so its pixels are not examined, but its position
            // still is.
            const int splitBottom = Widget(m_host->versions->paneView()).mapTo(&top, QPoint(0, 0)).y();
            if (at.y() + 25 < splitBottom)
            {
                EXPECT_TRUE(HasInk(grab, QRect(at, QSize(w.width(), 25)))) << widget->title();
            }
            // Continues from the measured position and not from the expected one, so a deviation
            // of one pixel does not add up over twelve containers.
            expected = at.y() + w.height();
        }
    }
    // The visible tabs at their pitch from the strip's left, the others outside.
    void CheckTabs(unsigned count)
    {
        ASSERT_EQ(m_host->strip->_getTabCount(), count);
        for (unsigned i = 0; i < count; ++i)
        {
            const QRect frame = Widget(m_host->strip->tabs[i]->view()).geometry();
            // i - m_topIndex wraps round for a tab left of the first visible one, and the cast
            // brings back the negative number: tab 0 with top index 1 is expected at -152 + 3 =
            // -149.
            EXPECT_NEAR(frame.x(), static_cast<int>(i - m_host->strip->m_topIndex) * 152 + 3, 1) << i;
            EXPECT_EQ(frame.size(), QSize(150, 42)) << i;
        }
    }
    QImage Step(const char* name) { return Step(m_host->top(), name); }
    // Settling comes first so that the grab shows the finished result of the last input. The name
    // becomes part of the picture's file name, so it should differ from step to step or an earlier
    // picture is overwritten.
    QImage Step(QWidget& top, const char* name)
    {
        Settle();
        QImage grab = Grab(top);
        if (OnScreen())
            grab.save(QString::fromUtf8(XP_SCREENSHOT_DIR "/cp_host_") + name + ".png");
        return grab;
    }
    // A point in the title bar, in the pixels of the container's own top-level window: 12 is the
    // middle row of its 25, and 120 lies well inside its width. It is worked out for each click
    // because containers move when others open or close.
    plat::ViewPoint TitlePoint(HmWidgetView& widget)
    {
        QWidget& w = Widget(widget.view());
        const QPoint at = w.mapTo(w.window(), QPoint(120, 12));
        return {at.x(), at.y()};
    }

    // Take needs the deliveries to have ended, so the settling belongs here. The call also empties
    // the journal, and some steps use it just for that.
    Journal::Seen Taken()
    {
        Settle();
        return m_journal->Take();
    }
    // Text for failure messages: code 7 seen twice and command 10011 run once give "notifications:
    // 7x2 commands: 10011".
    static std::string Codes(const Journal::Seen& seen)
    {
        std::string text = "notifications:";
        for (const auto& [code, count] : seen.codes)
            text += " " + std::to_string(code) + "x" + std::to_string(count);
        text += " commands:";
        for (long code : seen.commands)
            text += " " + std::to_string(code);
        return text;
    }
    static void Click(HmControl& control)
    {
        // Clicks 8 pixels from the left edge at half the height, so the point does not depend on
        // how wide the control is.
        QWidget* widget = cptest::Widget(control);
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(8, widget->height() / 2));
    }
    // Sends the event straight to the widget. `held` is the state after the event, as Qt defines
    // it: the left button for a press and a move, none for a release. A move names no button of
    // its own.
    static void Mouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButtons held)
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)), button, held, {});
        QApplication::sendEvent(widget, &event);
    }
    void ClickVersion(long row)
    {
        // The cell's rectangle is relative to the table's viewport, so the click must go to the
        // viewport and not to the table, whose coordinates include the headers.
        auto& table =
            *static_cast<QTableView*>(m_host->versions->m_Version->m_versionList->table().View().NativeHandle());
        QTest::mouseClick(table.viewport(), Qt::LeftButton, {},
                          table.visualRect(table.model()->index(static_cast<int>(row), 2)).center());
        Settle();
    }
    void SettingsStep();

    HostApplication m_app;
    std::unique_ptr<Journal> m_journal;
    std::unique_ptr<HostWindow> m_host;
    std::vector<XpSharedPtr<HfDocument>> m_documents;
    // Static because the callback that stores the answer captures nothing and so has no object to
    // write to.
    static long s_progressAnswer;
};

long PanelHost::s_progressAnswer = 0;

void PanelHost::SettingsStep()
{
    // Puts the configuration into a known state that differs from what is applied later, so that
    // the checks at the end can see the application, the profile and the memory mode change.
    HfConfiguration& config = *HfGetApplication()->GetConfiguration();
    config.RemoveAllRegisteredApplications();
    config.UseMonitorProfile(true);
    config.SetMonitorProfilePath("");
    config.UseMemoryCache(true);
    const std::string app = m_folder.Path("Photo Viewer.desktop");
    ASSERT_TRUE(xptest::WriteFile(app, "[Desktop Entry]\n"));
    const std::string icc = m_folder.Path("data/icc");
    std::filesystem::create_directories(icc);
    const rawfixture::Bytes profile = hftest::IccProfile("Host Display");
    const std::string display = icc + "/host-display.icc";
    ASSERT_TRUE(xptest::WriteFile(display, std::string(profile.begin(), profile.end())));
    xptest::ScopedEnv data{"XDG_DATA_HOME", m_folder.Path("data")};

    SettingsHost host;
    host.panel->Show();
    QWidget* top = Widget(host.panel->ContentView()).window();
    EXPECT_FALSE(host.apply->control().IsEnabled());

    std::vector<std::string> runs;
    // One handler serves the three dialogs and tells them apart by their builder's name. It is
    // entered again from within itself: the click on Browse runs the open panel while the register
    // dialog's handler is still active, and OK is clicked after that has returned.
    plat::ModalScript::Set(
        [&](plat::ModalRun& run)
        {
            runs.push_back(run.Builder());
            if (run.Builder() == "OpenPanel")
            {
                run.AnswerPaths({app});
            }
            else if (run.Builder() == "RegisterApplicationSettingsWindow")
            {
                host.applications->m_detailSettingsWindow->m_buttonBrowse->click();
                QTest::mouseClick(cptest::Outlet(run, "m_buttonOk"), Qt::LeftButton);
            }
            else if (run.Builder() == "SelectProfileWindow")
            {
                SelectProfileWindow& chooser = *host.colour->m_selectProfileWindow;
                auto* table = qobject_cast<QTableView*>(cptest::Outlet(run, "m_tableProfiles"));
                ASSERT_NE(table, nullptr);
                // Searches by name because the machine's own profiles may be listed too, in which
                // case the row number is not fixed.
                for (long row = 0; row < chooser.NumberOfRows(); ++row)
                {
                    if (std::get<std::string>(*chooser.ObjectValue("Name", row)) != "Host Display")
                        continue;
                    const QModelIndex cell = table->model()->index(static_cast<int>(row), 0);
                    // A row outside the visible part gives no point to click, so it is scrolled
                    // into view before its rectangle is taken.
                    table->scrollTo(cell);
                    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(cell).center());
                }
                QTest::mouseClick(cptest::Outlet(run, "m_buttonOk"), Qt::LeftButton);
            }
        });

    host.pages->SelectPage(0);
    host.applications->m_buttonAdd->click();
    // The new entry is in the tab's own list at this point; the configuration gets it with Apply,
    // which is checked at the end.
    ASSERT_EQ(host.applications->m_applications.size(), 1u);
    EXPECT_EQ(host.applications->m_tableApplications->NumberOfRows(), 1);
    EXPECT_TRUE(host.apply->control().IsEnabled());
    const auto at = [top](plat::NativeView& view) {
        return QRect(Widget(view).mapTo(top, QPoint(0, 0)), Widget(view).size());
    };
    // The builders' y-up frames: the table in its page, Apply in the content view.
    {
        const QImage grab = Step(*top, "settings_applications");
        plat::NativeView& page = host.pages->Page(0);
        const QPoint pageTop = Widget(page).mapTo(top, QPoint(0, 0));
        const QRect table = at(host.applications->m_tableApplications->View());
        // The table's builder frame is {20, 90, 300, 190}, counted from the bottom, so its top
        // lies at the page's height less 90 and less 190.
        EXPECT_NEAR(table.x(), pageTop.x() + 20, 1);
        EXPECT_NEAR(table.y(), pageTop.y() + Widget(page).height() - 90 - 190, 1);
        EXPECT_TRUE(cptest::HasInk(grab, QRect(table.x() + 44, table.y() + 2, 200, 30))) << "the added row";
        const QRect apply = at(host.apply->view());
        // Apply stands directly in the content view. With a height of 420 its top is at 420 - 10 -
        // 28 = 382.
        EXPECT_EQ(apply, QRect(390, Widget(host.panel->ContentView()).height() - 10 - 28, 100, 28));
    }

    host.pages->SelectPage(1);
    host.colour->m_buttonModify->click();
    // The path and the name shown come from the row clicked in the chooser, but the configuration
    // still holds the old path until Apply.
    EXPECT_EQ(host.colour->m_monitorProfilePath, display);
    EXPECT_EQ(host.colour->m_textMonitorProfile->StringValue(), "Host Display");
    Step(*top, "settings_colour");

    host.pages->SelectPage(2);
    host.development->m_radioMemoryMode->SelectCell(0, 0);
    // Selecting the cell in code is followed by a direct call of the handler, in place of the
    // action a user's click would send.
    host.development->receiveMemoryMode(nullptr);
    Step(*top, "settings_development");
    EXPECT_EQ(runs, (std::vector<std::string>{"RegisterApplicationSettingsWindow", "OpenPanel", "SelectProfileWindow"}));
    // Empties the journal, so that the counts below cover Apply alone.
    Taken();

    QTest::mouseClick(&Widget(host.apply->view()), Qt::LeftButton);
    const Journal::Seen seen = Taken();
    EXPECT_FALSE(host.apply->control().IsEnabled());
    ASSERT_EQ(config.GetRegisteredApplicationCount(), 1);
    EXPECT_EQ(std::string(config.GetRegisteredApplication(0).GetName().GetBuffer()), "Photo Viewer");
    EXPECT_TRUE(config.IsUsedMonitorProfile());
    EXPECT_EQ(std::string(config.GetMonitorProfilePath().GetBuffer()), display);
    EXPECT_FALSE(config.IsUseMemoryCache());
    EXPECT_EQ(seen.Count(hfNotifyMonitorProfileChanged), 1) << Codes(seen);
    // Both the profile and the memory mode have changed, yet one Apply must start a single new
    // development and not one for each tab.
    EXPECT_EQ(seen.Count(hfNotifyDevelopAgain), 1) << "the open raw image developed again once; " << Codes(seen);
    plat::ModalScript::Clear();
    host.panel->Hide();
}

TEST_F(PanelHost, EveryWindowShownAndDrivenStepByStep)
{
    Start(600, 400);

    // Opened: four tabs, the conversion's window ended by its end, the raw stack of twelve.
    EXPECT_EQ(s_progressAnswer, plat::kModalResponseAbort);
    EXPECT_EQ(plat::ModalWindow(), nullptr);
    CheckTabs(4);
    CheckStack(Step("opened"), 12);
    EXPECT_TRUE(m_host->navigator->window().IsMapped());
    // Qt's geometry counts from the top: an area 670 high at the bottom of a content view 760 high
    // begins at 90.
    const QRect image = Widget(m_host->image->view()).geometry();
    EXPECT_EQ(image, QRect(0, HostWindow::kTop, HostWindow::kWidth - HostWindow::kSide,
                           HostWindow::kHeight - HostWindow::kTop));
    {
        const QImage grab = Step("image");
        EXPECT_EQ(QColor(grab.pixel(image.center())), QColor(128, 128, 128));
    }

    // The JPEG: three containers; back to the camera file: twelve.
    m_host->Select(2, false);
    CheckStack(Step("jpeg"), 3);
    m_host->Select(0, true);
    CheckStack(Step("raw"), 12);

    // From here on the test fires the timers itself, so the steps do not depend on elapsed time.
    plat::ManualTimers timers;
    HmEditPanelView& panel = m_host->panel();
    plat::Window& window = m_host->window->window();

    // Expand exposure by its title, drag its slider and release: one finished step.
    ASSERT_TRUE(plat::AutomationClick(window, TitlePoint(*panel.m_ExposureView)));
    // A click on a title takes effect when its timer fires, not at once. This is why each title
    // click in this test is followed by FireNext before the state is read.
    ASSERT_TRUE(timers.FireNext());
    EXPECT_FALSE(panel.m_ExposureView->isClose());
    CheckStack(Step("expanded"), 12);
    // Remembered so that the drag can be shown to add exactly one entry, whatever the document's
    // history already holds.
    const std::size_t before = cptest::History(*m_documents[0]).size();
    QSlider* slider = cptest::SliderWidget(*static_cast<DevExposurePaletteView*>(panel.m_Exposure)->m_sliderExposure);
    const QPoint knob = cptest::KnobCentre(*slider);
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, knob);
    // The three moves are unfinished states of one edit. The release ends it, and the history then
    // grows by one finished entry, not by three.
    for (int dx : {10, 20, 30})
        QTest::mouseMove(slider, knob + QPoint(dx, 0));
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, knob + QPoint(30, 0));
    Settle();
    const auto history = cptest::History(*m_documents[0]);
    ASSERT_EQ(history.size(), before + 1);
    EXPECT_EQ(history.back().code, 10011);
    EXPECT_FALSE(history.back().unfinished);

    {
        const Journal::Seen seen = Taken();
        ASSERT_FALSE(seen.commands.empty());
        // The number of commands run during a drag is left open, but each must be the exposure
        // command.
        for (long code : seen.commands)
            EXPECT_EQ(code, 10011);
    }

    // White balance: expanded, set by temperature, its plus clicked: a step of its own.
    ASSERT_TRUE(plat::AutomationClick(window, TitlePoint(*panel.m_WhiteBalanceView)));
    ASSERT_TRUE(timers.FireNext());
    auto& whiteBalance = *static_cast<DevWhiteBalancePaletteView*>(panel.m_WhiteBalance);
    Click(*whiteBalance.m_radioColorTemp);
    Settle();
    whiteBalance._updateControls();
    ASSERT_TRUE(whiteBalance.m_btnPlusColorTemp->isEnabled());
    // Kept to work out the expected value after the click. Integer division drops the rest: 5230
    // becomes 5200 and then 5300, while an even 5200 also gives 5300. Above 9800 the limit of 9900
    // applies.
    const long temperature = whiteBalance.m_sliderColorTemp->intValue();
    Click(*whiteBalance.m_btnPlusColorTemp);
    CheckStack(Step("whitebalance"), 12);
    // Up to the next whole hundred kelvin.
    EXPECT_EQ(whiteBalance.m_sliderColorTemp->intValue(), std::min(temperature / 100 * 100 + 100, 9900L));
    {
        const Journal::Seen seen = Taken();
        // The choice of the temperature mode and the click on plus are two steps under the same
        // command number, so the list holds it twice.
        EXPECT_EQ(seen.commands, (std::vector<long>{kWhiteBalanceCommand, kWhiteBalanceCommand})) << Codes(seen);
    }

    // Both collapsed again, which brings the lower titles into view.
    for (HmWidgetView* widget : {panel.m_WhiteBalanceView, panel.m_ExposureView})
    {
        ASSERT_TRUE(plat::AutomationClick(window, TitlePoint(*widget)));
        ASSERT_TRUE(timers.FireNext());
        EXPECT_TRUE(widget->isClose());
    }

    // Noise reduction: Manual, then Auto; one step each, the sliders enabled only under Manual.
    ASSERT_TRUE(plat::AutomationClick(window, TitlePoint(*panel.m_NRView)));
    ASSERT_TRUE(timers.FireNext());
    auto& noise = *static_cast<DevNRPaletteView*>(panel.m_NR);
    Click(*noise.m_radioManual);
    Settle();
    // Read after settling, since the sliders follow the command's result and not the click itself.
    EXPECT_TRUE(noise.m_sliderNRAmount->isEnabled());
    Click(*noise.m_radioAuto);
    CheckStack(Step("noisereduction"), 12);
    EXPECT_FALSE(noise.m_sliderNRAmount->isEnabled());
    EXPECT_EQ(noise.m_radioAuto->state(), 1);
    EXPECT_EQ(noise.m_radioManual->state(), 0);
    {
        const Journal::Seen seen = Taken();
        EXPECT_EQ(seen.commands, (std::vector<long>{kNoiseReductionCommand, kNoiseReductionModeCommand})) << Codes(seen);
    }

    // The colour mode changed and the question answered Yes: the view takes the mode.
    m_answerer.Answer(ColourModeQuestion(), xfPromptButtonYes);
    // The answer has been stored above, before the popup is touched, because the question comes up
    // while the change is being handled.
    auto& colourMode = *static_cast<DevColorModePaletteView*>(panel.m_Picturemood);
    colourMode._updateControls();
    const long modes = colourMode.m_popupColorMode->numberOfItems();
    const long shown = colourMode.m_popupColorMode->indexOfSelectedItem();
    ASSERT_GE(modes, 2);
    ASSERT_GE(shown, 0);
    // Picks an entry other than the one shown: entry 1 if 0 is shown, otherwise entry 0. The two
    // assertions before it make sure that both the popup's selection and a second entry exist.
    const long chosen = shown == 0 ? 1 : 0;
    const long mode = colourMode.m_popupColorMode->itemTag(chosen);
    colourMode.m_popupColorMode->selectItemAtIndex(chosen);
    // Selecting an item in code does not run the popup's action, so it is sent explicitly.
    colourMode.m_popupColorMode->sendAction();
    Settle();
    EXPECT_EQ(m_holder->viewDevelopment()->GetCurrentColorMode(), mode);
    EXPECT_EQ(colourMode.m_popupColorMode->indexOfSelectedItem(), chosen);
    CheckStack(Step("colourmode"), 12);
    {
        const Journal::Seen seen = Taken();
        EXPECT_EQ(seen.commands, std::vector<long>{kColourModeCommand}) << Codes(seen);
    }

    // Double click on the shading title: it floats 16 points left of its widget, tops level.
    ASSERT_TRUE(plat::AutomationClick(window, TitlePoint(*panel.m_ShadingView), plat::AutomationButton::leftDouble));
    // Fires until no timer is left, so that whatever the two clicks have set going is finished
    // before the float is checked.
    while (timers.FireNext())
    {
    }
    Settle();
    HmWidgetView& shading = *panel.m_ShadingView;
    ASSERT_TRUE(shading.isFloat());
    plat::Window& floating = shading.floatingWindow()->window();
    EXPECT_TRUE(floating.IsMapped());
    QWidget& floatingWidget = *static_cast<QWidget*>(floating.NativeHandle());
    {
        CheckStack(Step("floated"), 12);
        const QPoint widgetTopLeft = Widget(shading.view()).mapToGlobal(QPoint(0, 0));
        const QRect placed = floatingWidget.geometry();
        // For a widget at x = 800 and a window 200 wide, the window has to stand at 800 - 16 - 200
        // = 584.
        EXPECT_LE(std::abs(placed.x() + placed.width() + 16 - widgetTopLeft.x()), 1);
        EXPECT_LE(std::abs(placed.y() - widgetTopLeft.y()), 1);
    }
    // Dragged by its strip: the window follows the pointer.
    {
        const plat::ViewRect before = floating.Frame();
        QWidget* content = &Widget(floating.ContentView());
        // Row 5 lies in the window's own strip at the top, the part by which it can be dragged.
        Mouse(content, QEvent::MouseButtonPress, {100, 5}, Qt::LeftButton);
        Mouse(content, QEvent::MouseMove, {150, 45}, Qt::LeftButton);
        Mouse(content, QEvent::MouseButtonRelease, {150, 45}, Qt::NoButton);
        Settle();
        // The pointer goes 50 to the right and 40 down. Window frames count y upwards, so the move
        // down lowers y by 40.
        EXPECT_EQ(floating.Frame(), (plat::ViewRect{before.x + 50, before.y - 40, before.width, before.height}));
        Step("dragged");
        EXPECT_LE(std::abs(floatingWidget.geometry().x() - static_cast<int>(before.x + 50)), 1);
    }
    // Floating and dragging change the layout alone, so no command may have been run since the
    // colour mode.
    EXPECT_TRUE(Taken().commands.empty());

    // Version A clicked: edited, announced once, the palettes enabled. The as-shot row: every palette
    // disabled and the floating one hidden; A again brings it back.
    ASSERT_TRUE(plat::AutomationClick(window, TitlePoint(*m_host->versions->m_VersionView)));
    ASSERT_TRUE(timers.FireNext());
    ASSERT_FALSE(m_host->versions->m_VersionView->isClose());
    DevVersionPaletteView& versions = *m_host->versions->m_Version;
    ASSERT_EQ(versions.numberOfRowsInTableView(), 3);
    // Cleared so that the last entry read below belongs to the click that follows.
    m_app.host.asShotCalls.clear();
    ClickVersion(1);
    EXPECT_EQ(m_documents[0]->GetVersionManager()->GetEditingVersionID(), 1u);
    {
        const Journal::Seen seen = Taken();
        EXPECT_EQ(seen.Count(hfNotifyVersionsChanged), 2) << "the edit's own and the palette's";
    }
    ASSERT_FALSE(m_app.host.asShotCalls.empty());
    EXPECT_FALSE(m_app.host.asShotCalls.back());
    EXPECT_TRUE(whiteBalance.m_btnPlusColorTemp->isEnabled());
    CheckStack(Step("versionA"), 12);
    ClickVersion(0);
    // Row 0 is the as-shot row with version id 0, and row 1 is version A with id 1.
    EXPECT_EQ(m_documents[0]->GetVersionManager()->GetEditingVersionID(), 0u);
    EXPECT_TRUE(m_app.host.asShotCalls.back());
    EXPECT_FALSE(whiteBalance.m_btnPlusColorTemp->isEnabled());
    EXPECT_FALSE(noise.m_radioManual->isEnabled());
    // Hidden, but still floating: the click on version A below shows the same window again.
    EXPECT_FALSE(floating.IsMapped());
    CheckStack(Step("asshot"), 12);
    ClickVersion(1);
    EXPECT_TRUE(floating.IsMapped());
    EXPECT_TRUE(whiteBalance.m_btnPlusColorTemp->isEnabled());
    Taken();

    // Docked by its close button.
    QTest::mouseClick(&Widget(shading.floatingWindow()->closeButton()->view()), Qt::LeftButton);
    Settle();
    EXPECT_FALSE(shading.isFloat());
    EXPECT_FALSE(floating.IsMapped());
    CheckStack(Step("docked"), 12);

    // The version container collapsed, the divider dragged to the bottom: it stops 25 points above it.
    HmMainSplitView& split = *m_host->split;
    m_host->versions->m_VersionView->closePanel({HmWidgetSender::button, 0});
    {
        QWidget* splitWidget = &Widget(split.view());
        const long t = split.dividerThickness();
        // The press has to hit the divider, so it aims at the middle of its thickness.
        const int from = static_cast<int>(split.dividerPosition() + t / 2);
        // The target is the very bottom of the split view, beyond the lowest position allowed. The
        // 25 points that remain are therefore the divider's limit and not the place where the
        // pointer stopped.
        const int to = static_cast<int>(split.view().Frame().height);
        QTest::mousePress(splitWidget, Qt::LeftButton, {}, QPoint(20, from));
        QTest::mouseMove(splitWidget, QPoint(20, (from + to) / 2));
        QTest::mouseRelease(splitWidget, Qt::LeftButton, {}, QPoint(20, to));
    }
    Step("divider");
    EXPECT_NEAR(m_host->versions->paneView().Frame().height, 25, 1);

    // Next and previous image move the selection along the strip.
    m_host->strip->_nextImage();
    Settle();
    EXPECT_EQ(m_host->strip->_getSelectionByIndex(), 1u);
    m_host->strip->_prevImage();
    Settle();
    EXPECT_EQ(m_host->strip->_getSelectionByIndex(), 0u);
    CheckTabs(4);
    Step("tabs");
    // Drops what the version and tab steps have reported, so that the closing of a tab is judged
    // on its own.
    Taken();

    // A modified background tab closed and its question answered No: the tab goes, its file unwritten.
    plat::ModalScript::Arm([](const std::string& message) { ADD_FAILURE() << message; });
    {
        const std::string kx2 = m_folder.Path("DSC00002.KX2");
        const XpSharedPtr<HfDocSummary> summary = HfGetDocumentManager()->GetDocSummaryByPath(kx2.c_str());
        ASSERT_TRUE(summary);
        // Set by hand, so that closing the tab asks its question without a real edit in a
        // background document.
        summary->m_isModified = true;
        // Compared after the close: an unchanged time shows that the answer No has not written the
        // file.
        const auto written = std::filesystem::last_write_time(kx2);
        std::vector<std::string> asked;
        // Records the question's text and clicks the button behind the outlet "other", which is
        // No. The list also shows that the question came once.
        plat::ModalScript::Set([&asked](plat::ModalRun& run) {
            asked.push_back(cptest::LabelText(cptest::Outlet(run, "message")));
            QTest::mouseClick(cptest::Outlet(run, "other"), Qt::LeftButton);
        });
        HmTabSlipCloseButton& close = *m_host->strip->tabs[1]->closeButton();
        QTest::mouseClick(&Widget(close.view()), Qt::LeftButton, {}, QPoint(5, 5));
        Settle();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_NE(asked[0].find("DSC00002"), std::string::npos) << asked[0];
        EXPECT_FALSE(HfGetDocumentManager()->GetDocSummaryByPath(kx2.c_str()));
        EXPECT_EQ(std::filesystem::last_write_time(kx2), written);
        EXPECT_EQ(m_host->strip->_getSelectionByIndex(), 0u);
        ASSERT_EQ(m_host->strip->_getTabCount(), 3u);
        // The tabs after the closed one move up, so the three left stand at 3, 155 and 307.
        for (unsigned i = 0; i < 3; ++i)
        {
            const QRect frame = Widget(m_host->strip->tabs[i]->view()).geometry();
            EXPECT_NEAR(frame.x(), static_cast<int>(i) * 152 + 3, 1) << i;
        }
        Step("closedtab");
        const Journal::Seen seen = Taken();
        EXPECT_TRUE(seen.commands.empty()) << Codes(seen);
    }

    // The settings host: a registered application added through its detail dialog and the open panel,
    // a monitor profile chosen from the profile folder, the memory cache switched, then Apply.
    SettingsStep();

    // A transparent palette: opaque while the pointer is over it, 70 % once it has left.
    {
        FadingPalette fading;
        fading.palette->orderFront(nullptr);
        Settle();
        QWidget* content = &Widget(fading.palette->view());
        // The enter and leave events are made here and sent to the view, so the result does not
        // depend on where the real pointer is.
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), content->mapToGlobal(QPointF(10, 10)));
        QApplication::sendEvent(content, &enter);
        // Each timer advances the fade. The assertion ends the loop if the palette still claims to
        // fade but has no timer waiting, which would otherwise never finish.
        while (fading.palette->isFading())
            ASSERT_TRUE(timers.FireNext());
        EXPECT_EQ(fading.palette->currentAlpha(), 100);
        EXPECT_DOUBLE_EQ(fading.window->AlphaValue(), 1.0);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(content, &leave);
        while (fading.palette->isFading())
            ASSERT_TRUE(timers.FireNext());
        EXPECT_EQ(fading.palette->currentAlpha(), 70);
        EXPECT_DOUBLE_EQ(fading.window->AlphaValue(), 0.7);
        fading.window->Hide();
    }

    // Quit: every window closed, every document closed (the threads are counted after the framework).
    CloseHost();
    for (const XpSharedPtr<HfDocument>& document : m_documents)
        if (document)
            HfGetDocumentController()->CloseDocument(document);
    m_documents.clear();
    Settle();
    // Catches a window that outlived its owner, such as a float, a dialog or the navigator left
    // visible.
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(widget->isVisible()) << widget->windowTitle().toStdString();
}


// --- The timed driver (`--bench`): five runs after a warm-up, median and minimum. ---

struct Figures
{
    // One value for each run, the warm-up first.
    std::vector<double> runs;
    void Print(const char* row, const char* unit) const
    {
        // Leaves out the first value, so there must be at least that one; with nothing beyond it,
        // no line is printed.
        std::vector<double> sorted(runs.begin() + 1, runs.end()); // the first run warms up
        std::sort(sorted.begin(), sorted.end());
        if (sorted.empty())
            return;
        // The machine's load is printed beside the figures so that a slow result can be judged. It
        // is 0 if the file cannot be opened and -1 if it cannot be read.
        double load = 0;
        if (FILE* f = std::fopen("/proc/loadavg", "r"))
        {
            if (std::fscanf(f, "%lf", &load) != 1)
                load = -1;
            std::fclose(f);
        }
        // With five values, index 5 / 2 = 2 is the middle one. An even number would give the upper
        // of the two middle values.
        std::printf("%-58s median %9.2f %s  min %9.2f %s  (load %.2f)\n", row, sorted[sorted.size() / 2], unit,
                    sorted.front(), unit, load);
        // Output to a pipe or file is buffered, so each row is pushed out at once and is not lost
        // if a later run ends the program.
        std::fflush(stdout);
    }
};

double Ms(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
}

class PanelHostBench : public PanelHost
{
protected:
    // Ends a run the way the main test ends: views, then documents, then the pending work. The
    // list must be emptied, because the next Start fills it again and expects the camera file at
    // its front.
    void Quit()
    {
        CloseHost();
        for (const XpSharedPtr<HfDocument>& document : m_documents)
            if (document)
                HfGetDocumentController()->CloseDocument(document);
        m_documents.clear();
        Settle();
    }
};

// Start to every panel shown with the 3000x2000 camera file open; memory over the bare host.
TEST_F(PanelHostBench, StartAndMemory)
{
    Figures start, memory, perFloating;
    for (int run = 0; run < 6; ++run)
    {
        // Taken anew for each run, because memory kept by earlier runs is then part of the base
        // and not of the result.
        const long bare = ResidentKb();
        const auto from = std::chrono::steady_clock::now();
        Start(3000, 2000);
        // The grab makes the window paint, so the time includes drawing and not just building the
        // views.
        Grab(m_host->top());
        start.runs.push_back(Ms(from));
        // Kilobytes to megabytes; the difference can be negative if memory has been given back in
        // between.
        memory.runs.push_back((ResidentKb() - bare) / 1024.0);
        // Every palette floated and shown, then docked: what a shown floating window costs.
        HmEditPanelView& panel = m_host->panel();
        const long docked = ResidentKb();
        // Goes over a copy of the list, so that a container that floats or docks cannot disturb
        // the loop.
        for (HmWidgetView* widget : std::vector<HmWidgetView*>(panel.subviews()))
            widget->floatPanel({HmWidgetSender::widget, 0});
        Settle();
        // Divided by the twelve palettes of a raw document: a growth of 24576 kB is 24 MB, or 2 MB
        // for each window.
        perFloating.runs.push_back((ResidentKb() - docked) / 1024.0 / 12.0);
        for (HmWidgetView* widget : std::vector<HmWidgetView*>(panel.subviews()))
            widget->floatPanel({HmWidgetSender::floatingDownButton, 0});
        Quit();
    }
    start.Print("start -> every panel shown (3000x2000 ZRW open)", "ms");
    memory.Print("RSS: host, 12 palettes, 4 tabs, files open, over bare", "MB");
    perFloating.Print("RSS per shown floating window", "MB");
}

// The exposure slider dragged at 60 events a second for 5 s while the development runs.
TEST_F(PanelHostBench, LongSliderDrag)
{
    Figures gaps, entries;
    for (int run = 0; run < 6; ++run)
    {
        Start(3000, 2000);
        HmEditPanelView& panel = m_host->panel();
        // The container has to be open for its slider to be reached.
        panel.m_ExposureView->closePanel({HmWidgetSender::button, 1});
        Settle();
        const std::size_t before = cptest::History(*m_documents[0]).size();
        QSlider* slider = cptest::SliderWidget(*static_cast<DevExposurePaletteView*>(panel.m_Exposure)->m_sliderExposure);
        const QPoint knob = cptest::KnobCentre(*slider);
        QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, knob);
        double longest = 0;
        auto last = std::chrono::steady_clock::now();
        const auto begin = last;
        for (int i = 0; i < 300; ++i)
        {
            // Each event's time is counted from the start and not from the event before, so a late
            // one does not shift the rest. 300 steps of 16667 microseconds make 5 seconds.
            const auto due = begin + std::chrono::microseconds(16667 * (i + 1));
            // Waits by handling events, which lets the development's results and the repaints run
            // between two moves as they would in use.
            while (std::chrono::steady_clock::now() < due)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            // The knob's offset runs from -30 to 29 and then jumps back to -30, so one sweep takes
            // a second.
            QTest::mouseMove(slider, knob + QPoint((i % 60) - 30, 0));
            const auto now = std::chrono::steady_clock::now();
            // Measured from the end of one move to the end of the next. About 16.7 ms is the pace
            // itself, and what lies above it is delay.
            longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
        }
        QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, knob);
        Settle();
        gaps.runs.push_back(longest);
        // The growth of the history over the whole drag, which shows whether 300 moves leave one
        // undo entry or many.
        entries.runs.push_back(static_cast<double>(cptest::History(*m_documents[0]).size() - before));
        Quit();
    }
    gaps.Print("slider 60/s for 5 s: longest gap between handled events", "ms");
    entries.Print("slider 60/s for 5 s: undo entries", "");
}

// A tab rearrangement's animation with 30 tabs: steps drawn, the longest step and the total.
TEST_F(PanelHostBench, TabRearrangementWithThirtyTabs)
{
    // SetUp makes animations instant, which would leave nothing to measure.
    plat::SetViewAnimationInstant(false);
    m_host = std::make_unique<HostWindow>(m_holder->viewDevelopment());
    m_host->window->window().Show();
    const rawfixture::Bytes jpeg = rawfixture::SolidJpeg(60, 40, {90, 90, 90});
    std::vector<XpSharedPtr<HfDocSummary>> summaries;
    // Thirty files for the strip and one more for each of the six runs, opened beforehand so that
    // opening is not part of the measured time.
    for (int i = 0; i < 36; ++i)
    {
        const std::string path = Write("T" + std::to_string(i) + ".JPG", jpeg);
        long error = -1;
        m_documents.push_back(HfGetDocumentManager()->CreateDocumentByPath(path.c_str(), false, nullptr, error, false));
    }
    Settle();
    for (int i = 0; i < 30; ++i)
        summaries.push_back(Tab(m_folder.Path("T" + std::to_string(i) + ".JPG")));
    Settle();
    Figures frames, longest, total;
    for (int run = 0; run < 6; ++run)
    {
        // The first tab closed: the rest slide left; then another added at the end.
        const auto from = std::chrono::steady_clock::now();
        m_host->strip->_deleteTab(m_host->strip->tabs[0].get());
        // Read as soon as the deletion returns, before the new tab is added, as are the two
        // animation figures below.
        total.runs.push_back(Ms(from));
        frames.runs.push_back(m_host->strip->lastAnimationSteps());
        longest.runs.push_back(m_host->strip->lastAnimationLongestStepMs());
        // Brings the strip back to thirty tabs, so the runs stay comparable; the runs take T30 to
        // T35 in turn.
        Tab(m_folder.Path("T" + std::to_string(30 + run) + ".JPG"));
        Settle();
    }
    frames.Print("30 tabs rearranged: frames of the animation", "");
    longest.Print("30 tabs rearranged: longest frame", "ms");
    total.Print("30 tabs rearranged: total", "ms");
    CloseHost();
    for (const XpSharedPtr<HfDocument>& document : m_documents)
        if (document)
            HfGetDocumentController()->CloseDocument(document);
    m_documents.clear();
    Settle();
}

// The raw progress window: 20036 posted -> the bar painted at the new value, 100 times a run.
TEST_F(PanelHostBench, ProgressBarFollowsAMark)
{
    static Figures figures;
    // Points to the current run's vector. It is static because the handler below captures nothing
    // and can reach static variables alone.
    static std::vector<double>* samples = nullptr;
    // A named pipe stands in for the converter's output. Reading from it blocks until there is a
    // writer, which keeps the conversion, and with it the progress window, alive while the marks
    // are measured.
    ASSERT_EQ(mkfifo(m_folder.Path("marks").c_str(), 0600), 0);
    const std::string script = m_folder.Path("convert.sh");
    // exec replaces the shell with cat, so the process started is the one that reads the pipe.
    ASSERT_TRUE(xptest::WriteFile(script, "#!/bin/sh\nexec cat '" + m_folder.Path("marks") + "'\n"));
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    static std::string marks;
    marks = m_folder.Path("marks");
    plat::ModalScript::Arm([](const std::string& message) { ADD_FAILURE() << message; });
    for (int run = 0; run < 6; ++run)
    {
        std::vector<double> one;
        // Set before the document is opened, because the handler runs inside that call. The vector
        // outlives it, since the call returns after the modal window has ended.
        samples = &one;
        plat::ModalScript::Set(
            [](plat::ModalRun& run)
            {
                auto* bar = static_cast<QWidget*>(run.NativeHandle())->findChild<QProgressBar*>();
                for (int i = 1; i <= 100; ++i)
                {
                    // As 101 is prime, the values for i from 1 to 100 are the numbers 1 to 100,
                    // each once, in mixed order: 37, 74, 10 and so on. Two neighbours differ, so
                    // the bar is not already at the value being waited for.
                    const long percent = (i * 37) % 101;
                    const auto from = std::chrono::steady_clock::now();
                    XpSharedPtr<HfNotificationProgress> progress(new HfNotificationProgress(
                        XpSharedPtr<HfDocument>(), hfNotifyProgressStarted, XpSharedPtr<HfObject>()));
                    progress->SetProgress(percent);
                    HfPostNotify(progress);
                    // The bar counts in tenths of a percent: 37 percent is reached at a value from
                    // 370 to 379.
                    while (bar == nullptr || bar->value() / 10 != percent)
                    {
                        // Takes one queued call at a time and turns to Qt's events only when the
                        // queue is empty, so the loop notices the new value soon after it is set.
                        if (!plat::MainThreadQueue::Instance().DispatchOne())
                            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                        if (Ms(from) > 2000)
                            break;
                    }
                    // repaint draws at once, while update would merely ask for it later, so the
                    // sample includes the painting.
                    bar->repaint();
                    samples->push_back(Ms(from));
                }
                // Opening for writing waits until the reader has opened its end. The C then ends
                // the conversion, and closing the pipe lets cat finish.
                const int fd = open(marks.c_str(), O_WRONLY);
                if (fd >= 0)
                {
                    if (write(fd, "C", 1) != 1)
                        ADD_FAILURE() << "mark not written";
                    close(fd);
                }
            });
        // A new name in each run, so that the file is not taken for a document already known by
        // its path.
        const std::string old = Write("OLD" + std::to_string(run) + ".ZRW",
                                      rawfixture::MakeFirstGen(rawfixture::FirstGenFile{}, nullptr));
        long error = -1;
        XpSharedPtr<HfDocument> document = HfGetDocumentManager()->CreateDocumentByPath(
            old.c_str(), false, [] { HmRunZrwProgressModal(); }, error, true);
        Settle();
        // Each run adds its own median to the figures, the value at index 50 of 100 sorted
        // samples. A run whose handler gave no sample is entered as -1.
        std::sort(one.begin(), one.end());
        figures.runs.push_back(one.empty() ? -1 : one[one.size() / 2]);
        if (document)
            HfGetDocumentController()->CloseDocument(document);
        Settle();
    }
    plat::ModalScript::Disarm();
    figures.Print("raw progress: 20036 posted -> bar painted (median of 100)", "ms");
}

} // namespace

// The filter is set before InitGoogleTest reads the command line, so a --gtest_filter given there
// takes its place. The dot in "PanelHost.*" keeps the PanelHostBench tests out of a normal run.
int main(int argc, char** argv)
{
    bool bench = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--bench") == 0)
            bench = true;
    // The timed runs only with --bench; a test run never times.
    ::testing::GTEST_FLAG(filter) = bench ? "PanelHostBench.*" : "PanelHost.*";
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
