// The converter's palettes over a real development view on a generated 3000 x 2000 raw file, offscreen.
//
// BM_SliderEventToSetter: one mouse move of a pressed slider knob through the toolkit to the palette's
// action and the development view's setter (a live change merging into the drag's pending command).
// BM_SliderDragWhileDeveloping: a drag at 60 moves a second for 5 s while the conversions re-develop the
// picture; longest_gap_ms is the longest time between two handled moves, undo_entries the history entries
// the drag left after its release.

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
#include "ToolbarViews.h"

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

} // namespace

BENCHMARK(BM_SliderEventToSetter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SliderDragWhileDeveloping)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_TabRearrangement30)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TabSlipRepaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UndoHistoryMenu1000)->Unit(benchmark::kMillisecond);
// Last: it adds versions to the shared document.
BENCHMARK(BM_VersionListRefresh10)->Unit(benchmark::kMillisecond);
