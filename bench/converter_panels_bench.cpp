// The converter's palettes over a real development view on a generated 3000 x 2000 raw file, offscreen.
//
// BM_ProfileChooser300: the profile chooser filled from 300 generated profiles.
// BM_RawProgressMark: a first-generation conversion's progress mark posted until the raw progress window's
// bar shows it, painted (median_ms over 100).
// BM_SliderEventToSetter: one mouse move of a pressed slider knob through the toolkit to the palette's
// action and the development view's setter (a live change merging into the drag's pending command).
// BM_SliderDragWhileDeveloping: a drag at 60 moves a second for 5 s while the conversions re-develop the
// picture; longest_gap_ms is the longest time between two handled moves, undo_entries the history entries
// the drag left after its release.
// BM_SideBar*: the side bar of a 1400 x 1000 window with the twelve palettes of the raw file: an expand
// until the side bar painted; a float until the floating window painted (dock_ms: the dock until the side
// bar painted); a change of document type with the refreshes; a refresh request from another thread until
// the last palette refreshed (main_ms: the main thread's part).
// BM_FloatPaletteFirstPaint: a double click on a docked container's title bar until the floating window,
// placed beside the container, has painted its strip and the palette; docked again between iterations,
// outside the timing (the dock's side-bar paint needs the edit panel's stack).
// BM_FadeTick: one 0.04 s step of a floating palette's fade, the window's alpha set.
// BM_FloatingPaletteExposureDrag: the first floating development palette's exposure slider dragged at 30
// moves a second for 5 s while the picture re-develops; longest_gap_ms is the longest time between two
// handled moves, undo_entries what the drag left in the history after its release (1 expected).

#include <benchmark/benchmark.h>


#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "BenchRunFolder.h"
#include "DevAdjustmentPalettes.h"
#include "DevVersionPaletteView.h"
#include "HfVersion.h"
#include "HfApplication.h"
#include "HfCommand.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfDocumentManager.h"
#include "HfProgramKind.h"
#include "HfViewDevelopment.h"
#include "HmViewDeveloper.h"
#include "XpTestSupport.h"
#include "plat/Application.h"
#include "plat/Automation.h"
#include "plat/MainThreadQueue.h"
#include "plat/StandardFolders.h"
#include "plat/Menu.h"
#include "plat/ViewAnimation.h"
#include "plat/Window.h"
#include "support/HfTestFiles.h"
#include "HmTabView.h"
#include "HmWidgetView.h"
#include "HmWidgetWindow.h"
#include "PaletteBaseView.h"
#include "ToolbarViews.h"
#include "support/SideBar.h"
#include "HmDevelopmentPalettes.h"
// The profile chooser and the raw progress window.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include "SettingsTabs.h"
#include "XpImageConverterZKVToKX2.h"
#include "ZrwProgressDialog.h"
#include "plat/DialogControls.h"
#include "FirstGenFixture.h"

namespace
{

using Clock = std::chrono::steady_clock;

// The converter started in a folder of its own, a camera file shown, a palette over the holder's view.
class Host
{
public:
    Host()
    {
        const std::string root = benchsupport::RunFolder("converter_panels_bench");
        ::setenv("HOME", (root + "/home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root + "/home/config").c_str(), 1);
        std::filesystem::create_directories(root + "/Resources");
        for (const char* table : {"Strings.xml", "Strings_GA.xml"})
        {
            std::filesystem::copy_file(std::string(XP_SOURCE_RESOURCES_DIR) + "/" + table,
                                       root + "/Resources/" + table,
                                       std::filesystem::copy_options::overwrite_existing);
        }
        std::filesystem::copy(XP_CONVERTER_IMAGES_DIR, root + "/Resources/Converter",
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
        plat::SetResourceFolderOverride(root + "/Resources");
        plat::Application::Ensure();
        HfSetProgramKind(HfProgramKind::Converter);
        HfInitializeApplication();
        const std::string path = root + "/DSC00001.ZRW";
        const rawfixture::Bytes bytes = hftest::ThreeVersionZrw(3000, 2000);
        xptest::WriteFile(path, std::string(bytes.begin(), bytes.end()));
        m_holder = std::make_unique<HmViewDeveloper>();
        long error = -1;
        m_document = HfGetDocumentController()->OpenDocument(path.c_str(), error, nullptr);
        for (int i = 0; i < 200 && m_holder->viewDevelopment()->GetDocument().get() != m_document.get(); ++i)
        {
            plat::Application::ProcessEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_window = plat::Window::Create({50, 50, 340, 200}, "palette");
        m_window->Show();
        m_palette = DevContrastPaletteView::Create(&m_window->ContentView(), {10, 10});
        m_palette->_initialize(nullptr, m_holder->viewDevelopment());
    }
    ~Host()
    {
        m_palette.reset();
        m_window.reset();
        m_holder.reset();
        if (m_document)
            HfGetDocumentController()->CloseDocument(m_document);
        m_document = XpSharedPtr<HfDocument>();
        HfUninitializeApplication();
        HfSetProgramKind(HfProgramKind::Browser);
        plat::SetResourceFolderOverride("");
    }
    bool Ready() const { return m_document && m_holder->viewDevelopment()->GetDocument().get() == m_document.get(); }

    plat::NativeView& Slider() { return m_palette->m_sliderContrast->view(); }
    long UndoEntries() { return m_document->GetCommandHistory()->GetUndoCommandCount(); }
    const XpSharedPtr<HfDocument>& document() const { return m_document; }
    plat::Window& window() { return *m_window; }
    DevContrastPaletteView& Palette() { return *m_palette; }

private:
    XpSharedPtr<HfDocument> m_document;
    std::unique_ptr<HmViewDeveloper> m_holder;
    std::unique_ptr<plat::Window> m_window;
    std::unique_ptr<DevContrastPaletteView> m_palette;
};

Host& TheHost()
{
    static Host* host = new Host(); // lives until exit: the application's threads outlive the cases
    return *host;
}

void BM_SliderEventToSetter(benchmark::State& state)
{
    Host& host = TheHost();
    if (!host.Ready())
    {
        state.SkipWithError("no document");
        return;
    }
    plat::NativeView& slider = host.Slider();
    plat::AutomationSliderPress(slider);
    int step = 0;
    for (auto _ : state)
    {
        // Between -40 and +40 pixels, never twice the same value in a row.
        plat::AutomationSliderMove(slider, (step++ % 80) - 40);
    }
    plat::AutomationSliderRelease(slider);
    plat::Application::ProcessEvents();
}

void BM_SliderDragWhileDeveloping(benchmark::State& state)
{
    Host& host = TheHost();
    if (!host.Ready())
    {
        state.SkipWithError("no document");
        return;
    }
    double longestGap = 0;
    long entries = 0;
    for (auto _ : state)
    {
        const long before = host.UndoEntries();
        plat::NativeView& slider = host.Slider();
        plat::AutomationSliderPress(slider);
        const auto start = Clock::now();
        auto last = start;
        for (int event = 0; event < 300; ++event)
        {
            const auto due = start + std::chrono::microseconds(16667) * event;
            while (Clock::now() < due)
            {
                plat::Application::ProcessEvents();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            plat::AutomationSliderMove(slider, (event % 60) - 30);
            const auto now = Clock::now();
            if (event > 0)
                longestGap = std::max(longestGap, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
        }
        plat::AutomationSliderRelease(slider);
        plat::Application::ProcessEvents();
        entries = host.UndoEntries() - before;
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["longest_gap_ms"] = longestGap;
    state.counters["undo_entries"] = static_cast<double>(entries);
}

// A strip of 30 tabs over summaries of the shown file's folder; the tabs share one thumbnail.
struct Strip
{
    std::unique_ptr<plat::Window> window;
    std::unique_ptr<HmTabView> strip;
};

Strip& TheStrip()
{
    static Strip* made = [] {
        TheHost();
        auto* strip = new Strip();
        strip->window = plat::Window::Create({50, 300, 1400, 60}, "tabs");
        strip->window->Show();
        strip->strip = HmTabView::initWithFrame(strip->window->ContentView(), {0, 0, 1400, 42});
        const std::string root = benchsupport::RunFolder("converter_panels_bench");
        const rawfixture::Bytes bytes = hftest::ThreeVersionZrw(600, 400, 160, 107);
        XpSharedPtr<XpPixmapCache> thumbnail(new XpPixmapCache());
        thumbnail->Create(160, 107);
        plat::SetViewAnimationInstant(true);
        for (int i = 0; i < 30; ++i)
        {
            const std::string path = root + "/tab" + std::to_string(i) + ".ZRW";
            xptest::WriteFile(path, std::string(bytes.begin(), bytes.end()));
            long error = -1;
            HfGetDocumentManager()->CreateDocumentByPath(path.c_str(), false, nullptr, error, false);
            const XpSharedPtr<HfDocSummary> summary = HfGetDocumentManager()->GetDocSummaryByPath(path.c_str());
            if (summary && !summary->m_thumbnail)
                summary->m_thumbnail = thumbnail;
            strip->strip->_addTab(summary);
        }
        plat::SetViewAnimationInstant(false);
        plat::Application::ProcessEvents();
        return strip;
    }();
    return *made;
}

// Row 7: a scroll of a 30-tab strip from one end to the other, the real 0.5 s animation.
void BM_TabRearrangement30(benchmark::State& state)
{
    HmTabView& strip = *TheStrip().strip;
    int frames = 0;
    double longest = 0;
    for (auto _ : state)
    {
        plat::Application::ProcessEvents(); // a new turn of the loop: the scroll animates
        const Clock::time_point start = Clock::now();
        if (strip.m_topIndex == 0)
            strip.slideLeftEnd(nullptr);
        else
            strip.slideRightEnd(nullptr);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        frames = strip.lastAnimationSteps();
        longest = std::max(longest, strip.lastAnimationLongestStepMs());
    }
    state.counters["frames"] = frames;
    state.counters["longest_step_ms"] = longest;
}

// Row 8: one tab's repaint.
void BM_TabSlipRepaint(benchmark::State& state)
{
    HmTabView& strip = *TheStrip().strip;
    HmTabSlipView& tab = *strip._getTabByIndex(strip.m_topIndex);
    for (auto _ : state)
        tab.view().Repaint();
}

// Row 10: a click on the undo view with 1 000 history entries, until the menu is handed to be shown.
void BM_UndoHistoryMenu1000(benchmark::State& state)
{
    Host& host = TheHost();
    HfCommandHistory& history = *host.document()->GetCommandHistory();
    struct Code : HfCommand
    {
        using HfCommand::HfCommand;
        hfNotificationCode GetId() const override { return 10006; }
        long Redo() override { return 0; }
        long Undo() override { return 0; }
        long Execute() override { return 0; }
        long MergeCommand(XpSharedPtr<HfCommand>) override { return 0x8000; }
    };
    while (history.GetUndoCommandCount() < 1000)
        history.AddCommand(XpSharedPtr<HfCommand>(new Code(host.document())));
    std::unique_ptr<ToolbarUndoView> undo = ToolbarUndoView::initWithFrame(host.window().ContentView(), {300, 10, 20, 20});
    long entries = 0;
    plat::SetPopUpMenuAnswerer([&](const plat::Menu& menu, plat::ViewPoint) {
        entries = menu.ItemCount();
        return plat::MenuItem();
    });
    for (auto _ : state)
        undo->mouseDown();
    plat::SetPopUpMenuAnswerer(nullptr);
    state.counters["entries"] = static_cast<double>(entries);
}

// Rows 1 to 4: the side bar with the twelve palettes of a raw file in a 1400 x 1000 window, side bar right.
struct SideBarHost
{
    std::unique_ptr<plat::Window> window;
    std::unique_ptr<cptest::SideBar> bar;
};

SideBarHost& TheSideBar()
{
    static SideBarHost* made = []
    {
        TheHost();
        auto* host = new SideBarHost();
        plat::SetViewAnimationInstant(true);
        host->window = plat::Window::Create({100, 100, 1400, 1000}, "side bar");
        host->window->Show();
        host->bar = std::make_unique<cptest::SideBar>(host->window->ContentView(), plat::ViewRect{1060, 0, 340, 1000});
        // The file was shown before the side bar was made: its development view takes it up as on a raise.
        host->bar->panel->viewDevelopment()->SetDocument(TheHost().document());
        host->bar->panel->_enable(true, 1);
        host->bar->panel->_reinitialize(1);
        plat::Application::ProcessEvents();
        return host;
    }();
    return *made;
}

// Row 1: a click on a docked palette's toggle, the stack laid out again and the side bar painted; the
// palette collapses again between the timed expands.
void BM_SideBarExpand(benchmark::State& state)
{
    SideBarHost& host = TheSideBar();
    HmWidgetView& widget = *host.bar->panel->m_ExposureView;
    for (auto _ : state)
    {
        const Clock::time_point start = Clock::now();
        widget.closePanel(HmWidgetSender{});
        host.bar->side->view().Repaint();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        widget.closePanel(HmWidgetSender{});
        host.bar->side->view().Repaint();
    }
}

// Row 2: float (the title bar's double click) until the floating window painted, and dock until the side
// bar painted.
void BM_SideBarFloatAndDock(benchmark::State& state)
{
    SideBarHost& host = TheSideBar();
    HmWidgetView& widget = *host.bar->panel->m_ShadingView;
    double dockSeconds = 0;
    for (auto _ : state)
    {
        const Clock::time_point start = Clock::now();
        widget.floatPanel(HmWidgetSender{});
        widget.floatingWindow()->window().ContentView().Repaint();
        const Clock::time_point floated = Clock::now();
        widget.floatPanel(HmWidgetSender{});
        host.bar->side->view().Repaint();
        dockSeconds += std::chrono::duration<double>(Clock::now() - floated).count();
        state.SetIterationTime(std::chrono::duration<double>(floated - start).count());
    }
    state.counters["dock_ms"] = 1000.0 * dockSeconds / static_cast<double>(state.iterations());
}

// Row 3: raw to JPEG and back, each with the twelve palettes' refreshes run.
void BM_SideBarRetype(benchmark::State& state)
{
    HmEditPanelView& panel = *TheSideBar().bar->panel;
    int type = 2;
    for (auto _ : state)
    {
        panel._reinitialize(type);
        panel._updatePalettes();
        plat::Application::ProcessEvents();
        type = type == 1 ? 2 : 1;
    }
}

// Row 4: a refresh request from another thread until the main thread ran the last palette's refresh; the
// main thread's share is main_ms.
void BM_SideBarRefreshFromThread(benchmark::State& state)
{
    SideBarHost& host = TheSideBar();
    HmEditPanelView& panel = *host.bar->panel;
    panel._reinitialize(1);
    plat::Application::ProcessEvents();
    double mainSeconds = 0;
    const int refreshesBefore = host.bar->displayControl->refreshes.load();
    for (auto _ : state)
    {
        const Clock::time_point start = Clock::now();
        std::thread([&panel] { panel._updatePalettes(); }).join();
        const Clock::time_point posted = Clock::now();
        plat::Application::ProcessEvents();
        const Clock::time_point end = Clock::now();
        mainSeconds += std::chrono::duration<double>(end - posted).count();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.counters["main_ms"] = 1000.0 * mainSeconds / static_cast<double>(state.iterations());
    state.counters["document"] = panel.viewDevelopment()->GetDocument() ? 1 : 0;
    // Each request refreshed the palettes once.
    state.counters["refreshes"] = static_cast<double>(host.bar->displayControl->refreshes.load() - refreshesBefore) /
                                  static_cast<double>(state.iterations());
}

// Row 2, the float half: the container holds the contrast palette in a side bar beside the host window.
void BM_FloatPaletteFirstPaint(benchmark::State& state)
{
    Host& host = TheHost();
    auto sideBarWindow = plat::Window::Create({700, 100, 330, 800}, "side bar");
    auto sideBar = plat::NativeView::Create(&sideBarWindow->ContentView(), nullptr, {0, 0, 330, 800});
    sideBarWindow->Show();
    HmWidgetWindow floating({100, 100, 294, 100}, "Palette Bench");
    const plat::ViewRect palette = host.Palette().view().Frame();
    HmWidgetView widget(*sideBar, {8, 8, 310, palette.height + 25}, &floating);
    widget.setView(&host.Palette());
    widget.setTitle("Contrast");
    plat::Application::ProcessEvents();
    plat::MouseEvent doubleClick;
    doubleClick.kind = plat::MouseKind::press;
    doubleClick.button = 0;
    doubleClick.point = {100, 10};
    doubleClick.clickCount = 2;
    for (auto _ : state)
    {
        widget.mouseDown(doubleClick);
        floating.window().ContentView().Repaint();
        host.Palette().view().Repaint();
        state.PauseTiming();
        widget.floatPanel({HmWidgetSender::floatingDownButton, 0});
        plat::Application::ProcessEvents();
        state.ResumeTiming();
    }
    // The palette back in the host window for the other cases.
    host.Palette().view().MoveToParent(&host.window().ContentView());
}

class FadeHost : public HmPaletteHostWindow
{
public:
    explicit FadeHost(plat::Window& window) : m_window(window) {}
    void frame(double& x, double& y, double& width, double& height) const override
    {
        const plat::ViewRect f = m_window.Frame();
        x = static_cast<double>(f.x);
        y = static_cast<double>(f.y);
        width = static_cast<double>(f.width);
        height = static_cast<double>(f.height);
    }
    long windowNumber() const override { return 1; }
    void sendEvent(const Event&) override {}
    void _arrangeViews() override {}
    void _startFade(int) override {}
    void orderFront(void*) override {}
    void orderWindow(int, int) override {}
    void setAlphaValue(double alpha) override { m_window.SetAlphaValue(alpha); }

private:
    plat::Window& m_window;
};

// Row 13: one fade step on the main thread.
void BM_FadeTick(benchmark::State& state)
{
    auto window = plat::Window::Create({400, 400, 300, 200}, "", plat::WindowKind::utilityPanel);
    window->Show();
    FadeHost fadeHost(*window);
    PaletteBaseView view(&window->ContentView(), {0, 0, 300, 200}, &fadeHost);
    view._initialize(nullptr);
    int target = 10;
    for (auto _ : state)
    {
        if (view.currentAlpha() == view.targetAlpha())
        {
            target = target == 10 ? 100 : 10;
            view._startFade(target);
        }
        view._timerProc();
    }
}

// Row 11: the profile chooser filled from 300 generated profiles in the user's profile folder (and the
// system's own).
void BM_ProfileChooser300(benchmark::State& state)
{
    TheHost();
    const std::string data = benchsupport::RunFolder("converter_panels_bench") + "/data";
    std::filesystem::create_directories(data + "/icc");
    for (int i = 0; i < 300; ++i)
    {
        rawfixture::Bytes profile = hftest::IccProfile("Profile " + std::to_string(i));
        if (i % 3 == 0)
            std::copy_n("scnr", 4, &profile[12]);
        char name[32];
        std::snprintf(name, sizeof name, "/icc/p%03d.icc", i);
        xptest::WriteFile(data + name, std::string(profile.begin(), profile.end()));
    }
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    std::unique_ptr<SelectProfileWindow> chooser = SelectProfileWindow::Create();
    for (auto _ : state)
        chooser->_initialize("mntr", "");
    state.counters["records"] = static_cast<double>(chooser->m_pProfiles.size());
    state.counters["rows"] = static_cast<double>(chooser->NumberOfRows());
}

// Row 12: a progress mark of a first-generation conversion posted until the window's bar shows it and
// has painted; the median of 100. The converter program is a script that passes on what is written into
// a pipe, so the conversion runs, following the window, for as long as the case.
benchmark::State* g_progressState = nullptr;
double g_progressMedianMs = 0;

void RunProgressMarks()
{
    std::shared_ptr<ZrwProgressDialog> dialog = ZrwProgressDialog::_createWindow();
    dialog->_initialize();
    dialog->window()->Show();
    plat::Application::ProcessEvents();
    std::vector<double> samples;
    long percent = 0;
    for (auto _ : *g_progressState)
    {
        percent = percent % 99 + 1;
        XpSharedPtr<HfNotificationProgress> mark(
            new HfNotificationProgress(XpSharedPtr<HfDocument>(), hfNotifyProgressStarted, XpSharedPtr<HfObject>()));
        mark->SetProgress(percent);
        const Clock::time_point start = Clock::now();
        HfPostNotify(mark);
        while (dialog->progress()->Value() != static_cast<double>(percent))
        {
            if (!plat::MainThreadQueue::Instance().DispatchOne())
                plat::Application::ProcessEvents();
        }
        dialog->progress()->View().Repaint();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        samples.push_back(seconds * 1000);
        g_progressState->SetIterationTime(seconds);
    }
    std::sort(samples.begin(), samples.end());
    g_progressMedianMs = samples.empty() ? 0 : samples[samples.size() / 2];
    dialog->window()->Hide();
}

void BM_RawProgressMark(benchmark::State& state)
{
    TheHost();
    const std::string root = benchsupport::RunFolder("converter_panels_bench");
    const std::string fifo = root + "/marks";
    ::unlink(fifo.c_str());
    ::mkfifo(fifo.c_str(), 0600);
    const std::string script = root + "/convert.sh";
    xptest::WriteFile(script, "#!/bin/sh\nexec cat '" + fifo + "'\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    XpImageConverterZKVToKX2::SetConverterPathForTesting(script.c_str());
    const std::string source = root + "/old.ZRW";
    const rawfixture::Bytes bytes = rawfixture::MakeFirstGen(rawfixture::FirstGenFile{}, nullptr);
    xptest::WriteFile(source, std::string(bytes.begin(), bytes.end()));
    g_progressState = &state;
    static std::string s_fifo;
    s_fifo = fifo;
    long error = 0;
    HfGetDocumentManager()->CreateDocumentByPath(
        source.c_str(), false,
        []
        {
            RunProgressMarks();
            // Lets the conversion end, so the open path's wait returns.
            const int out = ::open(s_fifo.c_str(), O_WRONLY);
            if (out >= 0)
            {
                (void)!::write(out, "C", 1);
                ::close(out);
            }
        },
        error, false);
    XpImageConverterZKVToKX2::SetConverterPathForTesting("");
    state.counters["median_ms"] = g_progressMedianMs;
}

// Row 9: the version list's refresh with 10 versions: reload, the selection rule, the buttons, and the
// list drawn (the rows its 190 points show).
void BM_VersionListRefresh10(benchmark::State& state)
{
    Host& host = TheHost();
    std::unique_ptr<plat::Window> window = plat::Window::Create({400, 50, 320, 260}, "versions");
    window->Show();
    std::unique_ptr<DevVersionPaletteView> palette = DevVersionPaletteView::Create(&window->ContentView(), {10, 10});
    HfViewDevelopment* view = host.Palette().developmentView();
    palette->_initialize(nullptr, view);
    HfVersionManager& versions = *host.document()->GetVersionManager();
    while (host.Ready() && versions.GetVersionCount() < DevVersionPaletteView::kMaxVersions)
    {
        view->AddVersion(versions.GetCurrentVersionID());
        plat::Application::ProcessEvents();
    }
    palette->_updateControls();
    // Exposed before the first measured paint.
    for (int i = 0; i < 5; ++i)
        plat::Application::ProcessEvents();
    for (auto _ : state)
    {
        palette->_updateControls();
        palette->m_versionList->table().View().Repaint();
    }
    state.counters["versions"] = static_cast<double>(palette->numberOfRowsInTableView());
    state.counters["selected_row"] = static_cast<double>(palette->m_versionList->selectedRow());
}

// --- the floating development palettes

void BM_FloatingPaletteExposureDrag(benchmark::State& state)
{
    Host& host = TheHost();
    if (!host.Ready())
    {
        state.SkipWithError("no document");
        return;
    }
    static HmDevelopmentPalettes* palettes = [&host]
    {
        auto* made = new HmDevelopmentPalettes(nullptr, host.Palette().developmentView());
        made->open(1701);
        return made;
    }();
    double longestGap = 0;
    long entries = 0;
    for (auto _ : state)
    {
        const long before = host.UndoEntries();
        plat::NativeView& slider = palettes->panel(1701)->row(11).slider->view();
        plat::AutomationSliderPress(slider);
        const auto start = Clock::now();
        auto last = start;
        for (int event = 0; event < 150; ++event)
        {
            const auto due = start + std::chrono::microseconds(33333) * event;
            while (Clock::now() < due)
            {
                plat::Application::ProcessEvents();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            plat::AutomationSliderMove(slider, (event % 60) - 30);
            const auto now = Clock::now();
            if (event > 0)
                longestGap = std::max(longestGap, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
        }
        plat::AutomationSliderRelease(slider);
        plat::Application::ProcessEvents();
        entries = host.UndoEntries() - before;
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["longest_gap_ms"] = longestGap;
    state.counters["undo_entries"] = static_cast<double>(entries);
}

} // namespace

BENCHMARK(BM_ProfileChooser300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawProgressMark)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SliderEventToSetter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SliderDragWhileDeveloping)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_TabRearrangement30)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TabSlipRepaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UndoHistoryMenu1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SideBarExpand)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SideBarFloatAndDock)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SideBarRetype)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SideBarRefreshFromThread)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloatPaletteFirstPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FadeTick)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloatingPaletteExposureDrag)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kSecond);
// Last: it adds versions to the shared document.
BENCHMARK(BM_VersionListRefresh10)->Unit(benchmark::kMillisecond);
