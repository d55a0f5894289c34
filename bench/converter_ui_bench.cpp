// The converter's main window over a generated 6000 x 4000 camera file read at full size, offscreen, the
// window 1400 x 1000 (image pane about 1095 x 951).
//
// BM_ExposureStep/0 and /1: one exposure setter call of the development view, the picture fitted, until
// the pane has painted after the first tile of the new development was converted (/0) or after every
// tile of the display pixmap was (/1).
// BM_ScrollBy100: the main pane scrolled by 100 pixels at 100 % with the tiles there converted: the
// scroll, the visible rectangle handed to the document, the pane repainted; p99_ms the 99th percentile of
// one repetition's scrolls.
// BM_FullRepaint/1 and /3: the whole pane repainted at zoom 1 and 3 (the paint alone, the widget's
// showing of its bitmap included).
// BM_DrawRect/1 and /3: the image view's drawRect of the whole visible part at zoom 1 and 3, alone.
// BM_PointerToReadOut: a pointer position handed to the main pane's image view until the window's pixel
// read-out shows its text (the framework's pixel lookup on its dispatch thread, the post to the main
// thread, the text set).
// BM_ZoomStep: a zoom step from 50 % to 100 % about the picture's centre (what the menu's Zoom In does)
// until the pane has painted after the first tiles at the new ratio were converted.
// BM_CheckCommandUI: the application's revalidation of 80 registered push buttons (menu, toolbar and
// palette controls of the document's tags, several to a tag) through the document controller and the
// document's table, with a camera file read into the document.
// BM_ExportFullSizeJpeg: Save To of the open picture as a full-size JPEG of the highest quality, from the
// save panel's answer until the file is complete and the progress dialog has ended (the program's own
// dialog, the writer developing the whole picture).
// BM_SaveInPlace: Save of an edited 6000 x 4000 camera file that takes its settings back, from the action
// until the progress dialog has closed (the settings written into the file itself).

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchRunFolder.h"
#include "ChartZrw.h"
#include "HfApplication.h"
#include "HfConvertManager.h"
#include "HfConverterCommands.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfViewDevelopment.h"
#include "HfPixmap.h"
#include "HfProgramKind.h"
#include "HfViewImage.h"
#include "HmApplication.h"
#include "HmControl.h"
#include "HmDocument.h"
#include "HmDocumentController.h"
#include "HmEditPanelView.h"
#include "HmView.h"
#include "HmWindowController.h"
#include "SavePanelView.h"
#include "SettingsTabs.h"
#include "XpTestSupport.h"
#include "plat/Application.h"
#include "plat/Bitmap.h"
#include "plat/Controls.h"
#include "plat/DialogControls.h"
#include "plat/MainThreadQueue.h"
#include "plat/Panel.h"
#include "plat/StandardFolders.h"
#include "plat/Window.h"

namespace
{

using Clock = std::chrono::steady_clock;

class Host
{
public:
    Host()
    {
        const std::string root = benchsupport::RunFolder("converter_ui_bench");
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
        plat::SetMainScreenOverride(plat::ViewRect{0, 0, 1600, 1200}, plat::ViewRect{0, 0, 1400, 1000});
        HfSetProgramKind(HfProgramKind::Converter);
        HfInitializeApplication();
        HfGetApplication()->SetCurrentMabikiMode(0);
        const std::string path = root + "/DSC00001.ZRW";
        const rawfixture::Bytes bytes = rawfixture::ChartZrwFile(6000, 4000);
        xptest::WriteFile(path, std::string(bytes.begin(), bytes.end()));
        m_window = HmWindowController::Create(nullptr);
        const XpSharedPtr<HfDocument> none;
        m_window->_initialize(&none);
        m_window->mainWindow().Show();
        long error = -1;
        m_document = HfGetDocumentController()->OpenDocument(path.c_str(), error, nullptr);
        if (m_document)
            m_window->reInitialize(m_document);
        Settle();
    }
    ~Host()
    {
        m_window.reset();
        if (m_document)
            HfGetDocumentController()->CloseDocument(m_document);
        m_document = XpSharedPtr<HfDocument>();
        HfUninitializeApplication();
        HfSetProgramKind(HfProgramKind::Browser);
        plat::SetResourceFolderOverride("");
    }
    bool Ready() const { return static_cast<bool>(m_document) && m_window; }
    MainImageView& Pane() { return *m_window->m_imageViewMain; }
    HmWindowController& Window() { return *m_window; }
    const XpSharedPtr<HfDocument>& Document() const { return m_document; }

    void Settle()
    {
        for (int round = 0; round < 4; ++round)
        {
            plat::Application::ProcessEvents();
            while (plat::MainThreadQueue::Instance().DispatchOne())
            {
            }
            HfGetConvertManager()->WaitUntilIdle();
        }
        plat::Application::ProcessEvents();
    }
    void ZoomTo(double ratio)
    {
        HfGetDocumentController()->SetZoomRatioWithCenterPoint(m_document, ratio, 3000, 2000);
        Settle();
    }

private:
    XpSharedPtr<HfDocument> m_document;
    std::unique_ptr<HmWindowController> m_window;
};

Host& TheHost()
{
    static Host* host = new Host(); // lives until exit: the application's threads outlive the cases
    return *host;
}

void BM_ScrollBy100(benchmark::State& state)
{
    Host& host = TheHost();
    if (!host.Ready())
    {
        state.SkipWithError("no document");
        return;
    }
    host.ZoomTo(1.0);
    MainImageView& pane = host.Pane();
    const HmRect start = pane.containerVisibleRect();
    // Both places converted before the timing.
    for (double dx : {100.0, 0.0})
    {
        pane.scrollPoint(start.x + dx, start.y);
        host.Settle();
    }
    int step = 0;
    std::vector<double> times;
    for (auto _ : state)
    {
        const Clock::time_point begin = Clock::now();
        pane.scrollPoint(start.x + ((++step % 2) != 0 ? 100.0 : 0.0), start.y);
        pane.nativeView().Repaint();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
    }
    // The slow tail of the scrolls, which the repetitions' means hide.
    if (!times.empty())
    {
        std::sort(times.begin(), times.end());
        state.counters["p99_ms"] = times[std::min(times.size() - 1, times.size() * 99 / 100)];
    }
    host.Settle();
}

void BM_FullRepaint(benchmark::State& state)
{
    Host& host = TheHost();
    if (!host.Ready())
    {
        state.SkipWithError("no document");
        return;
    }
    host.ZoomTo(static_cast<double>(state.range(0)));
    MainImageView& pane = host.Pane();
    pane.nativeView().Repaint();
    const long before = pane.view()->drawCount();
    for (auto _ : state)
    {
        pane.nativeView().Invalidate();
        pane.nativeView().Repaint();
    }
    state.counters["draws"] = static_cast<double>(pane.view()->drawCount() - before);
}

void BM_DrawRect(benchmark::State& state)
{
    Host& host = TheHost();
    if (!host.Ready())
    {
        state.SkipWithError("no document");
        return;
    }
    host.ZoomTo(static_cast<double>(state.range(0)));
    MainImageView& pane = host.Pane();
    HmView& view = *pane.view();
    // The visible part in the view's y-up points, drawn into a bitmap of its size as the pane's is.
    const HmRect container = pane.containerVisibleRect();
    const HmRect& frame = view.frame();
    const double left = std::max(0.0, container.x - frame.x);
    const double bottom = std::max(0.0, container.y - frame.y);
    const HmRect visible{left, bottom, std::min(frame.width, container.x + container.width - frame.x) - left,
                         std::min(frame.height, container.y + container.height - frame.y) - bottom};
    const long width = static_cast<long>(visible.width);
    const long height = static_cast<long>(visible.height);
    std::unique_ptr<plat::Bitmap> target = plat::Bitmap::Create(width, height, width * 4, true);
    if (!target || visible.IsEmpty())
    {
        state.SkipWithError("nothing visible");
        return;
    }
    const auto toTarget = [visible](const HmRect& r) {
        return HmRect{r.x - visible.x, visible.y + visible.height - r.y - r.height, r.width, r.height};
    };
    const long before = view.drawCount();
    for (auto _ : state)
        view.drawRect(visible, *target, toTarget);
    state.counters["draws"] = static_cast<double>(view.drawCount() - before);
    state.counters["pixels"] = static_cast<double>(width * height);
}

void BM_PointerToReadOut(benchmark::State& state)
{
    Host& host = TheHost();
    if (!host.Ready())
    {
        state.SkipWithError("no document");
        return;
    }
    host.ZoomTo(1.0);
    HfViewImage& image = host.Pane().view()->viewImage();
    HmWindowController& window = host.Window();
    long x = 10;
    for (auto _ : state)
    {
        const long before = window.pixelInformationUpdates();
        image.NotifyPointerPosition(XpPointTemplate<long>(x, 20));
        x = x >= 400 ? 10 : x + 3;
        const Clock::time_point limit = Clock::now() + std::chrono::seconds(2);
        while (window.pixelInformationUpdates() == before && Clock::now() < limit)
        {
            if (!plat::MainThreadQueue::Instance().DispatchOne())
                std::this_thread::yield();
        }
        if (window.pixelInformationUpdates() == before)
        {
            state.SkipWithError("no read-out");
            break;
        }
    }
}

// The first tiles at a new ratio: a tile of the display pixmap converted.
bool AnyTileValid(HfViewImage& image)
{
    const XpSharedPtr<HfPixmapCache> pixmap = image.GetDisplayPixmap();
    if (!pixmap)
        return false;
    for (const XpSharedPtr<HfTile>& tile : pixmap->GetTileArray())
    {
        if (tile && tile->IsValid())
            return true;
    }
    return false;
}

void BM_ZoomStep(benchmark::State& state)
{
    Host& host = TheHost();
    if (!host.Ready())
    {
        state.SkipWithError("no document");
        return;
    }
    MainImageView& pane = host.Pane();
    for (auto _ : state)
    {
        host.ZoomTo(0.5);
        const Clock::time_point start = Clock::now();
        // What the menu's Zoom In does: the next step about the visible centre.
        HfGetDocumentController()->SetZoomRatioWithCenterPoint(host.Document(), 1.0, 3000, 2000);
        long drawsAtTiles = -1;
        const Clock::time_point limit = start + std::chrono::seconds(10);
        while (Clock::now() < limit)
        {
            plat::Application::ProcessEvents();
            while (plat::MainThreadQueue::Instance().DispatchOne())
            {
            }
            if (drawsAtTiles < 0 && AnyTileValid(pane.view()->viewImage()))
                drawsAtTiles = pane.view()->drawCount();
            if (drawsAtTiles >= 0 && pane.view()->drawCount() > drawsAtTiles)
                break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (Clock::now() >= limit)
        {
            state.SkipWithError("no paint after the first tiles");
            break;
        }
        host.Settle();
    }
}

// The display pixmap's tiles as they stand: any converted, all converted.
struct TileState
{
    bool any = false;
    bool all = false;
};

TileState TilesOf(const XpSharedPtr<HfPixmapCache>& pixmap)
{
    TileState state;
    if (!pixmap || pixmap->GetTileArray().empty())
        return state;
    state.all = true;
    for (const XpSharedPtr<HfTile>& tile : pixmap->GetTileArray())
    {
        const bool valid = tile && tile->IsValid();
        state.any = state.any || valid;
        state.all = state.all && valid;
    }
    return state;
}

void BM_ExposureStep(benchmark::State& state)
{
    Host& host = TheHost();
    HfViewDevelopment* development =
        host.Ready() && host.Window().m_EditPanelView != nullptr ? host.Window().m_EditPanelView->viewDevelopment()
                                                                 : nullptr;
    if (development == nullptr)
    {
        state.SkipWithError("no document or no development view");
        return;
    }
    const bool whole = state.range(0) != 0;
    HfGetDocumentController()->ZoomFit(host.Document());
    host.Settle();
    MainImageView& pane = host.Pane();
    HfViewImage& image = pane.view()->viewImage();
    long step = 0;
    for (auto _ : state)
    {
        const XpSharedPtr<HfPixmapCache> before = image.GetDisplayPixmap();
        const long value = development->GetExposure() + ((++step % 2) != 0 ? 10 : -10);
        const Clock::time_point start = Clock::now();
        development->SetExposure(value);
        // The old picture stays valid until the edit reaches the pixmap: only tiles converted after the
        // pixmap was replaced or a tile of it invalidated count.
        bool changed = false;
        long drawsAtTiles = -1;
        bool painted = false;
        const Clock::time_point limit = start + std::chrono::seconds(20);
        while (Clock::now() < limit)
        {
            plat::Application::ProcessEvents();
            while (plat::MainThreadQueue::Instance().DispatchOne())
            {
            }
            const XpSharedPtr<HfPixmapCache> pixmap = image.GetDisplayPixmap();
            const TileState tiles = TilesOf(pixmap);
            changed = changed || pixmap.get() != before.get() || !tiles.all;
            if (changed && drawsAtTiles < 0 && (whole ? tiles.all : tiles.any))
                drawsAtTiles = pane.view()->drawCount();
            if (drawsAtTiles >= 0 && pane.view()->drawCount() > drawsAtTiles)
            {
                painted = true;
                break;
            }
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (!painted)
        {
            state.SkipWithError(changed ? "no paint after the new tiles" : "the edit never reached the pane");
            break;
        }
        host.Settle();
    }
}

// A push button as the registry sees it.
class ButtonObserver final : public HmCommandObserver
{
public:
    ButtonObserver(plat::NativeView& parent, long tag)
        : m_button(HmControl::Create(HmControlKind::pushButton, parent, {0, 0, 40, 20})), m_tag(tag)
    {
    }
    long tag() const override { return m_tag; }
    bool isPlainButton() const override { return true; }
    void setState(int state) override { m_button->setState(state); }
    void setEnabled(bool enabled) override { m_button->setEnabled(enabled); }

private:
    std::unique_ptr<HmControl> m_button;
    long m_tag;
};

// Runs last: reading its file into the document parks the other cases' document.
void BM_CheckCommandUI(benchmark::State& state)
{
    Host& host = TheHost();
    HmApplication application;
    HmDocumentController documents;
    application.setDocumentController(&documents);
    application._addCheckCommandObserver(documents);
    HmDocument* document = documents._doOpenUntitled();
    const std::string path = benchsupport::RunFolder("converter_ui_bench") + "/DSC00002.ZRW";
    const rawfixture::Bytes bytes = rawfixture::ChartZrwFile(600, 400);
    xptest::WriteFile(path, std::string(bytes.begin(), bytes.end()));
    if (document == nullptr || !document->readFromFile(path, ""))
    {
        state.SkipWithError("no document");
        return;
    }
    host.Settle();

    const std::unique_ptr<plat::Window> window = plat::Window::Create({0, 0, 400, 300}, "controls");
    static constexpr long kTags[] = {1,   2,   3,   4,   5,   6,   7,   8,   9,    10,   206,  207,  208, 301,
                                     302, 303, 304, 305, 306, 307, 310, 311, 312,  402,  403,  404,  405, 406,
                                     408, 409, 410, 412, 604, 605, 606, 620, 4071, 4072, 4111, 4112, 4113};
    std::vector<std::unique_ptr<ButtonObserver>> controls;
    for (std::size_t i = 0; i < 80; ++i)
    {
        controls.push_back(
            std::make_unique<ButtonObserver>(window->ContentView(), kTags[i % std::size(kTags)]));
        application._addCommandObserver(*controls.back());
    }
    for (auto _ : state)
        application._checkCommandUI(document);
    state.counters["controls"] = static_cast<double>(controls.size());
    state.counters["tags"] = static_cast<double>(application.tagCount());
    document->close();
    host.Settle();
}

// The converter's one document, shared by the cases that read their file into it (which parks the host's).
const std::unique_ptr<HmDocument>& ConverterDocument()
{
    static std::unique_ptr<HmDocument> document = HmDocument::init();
    return document;
}

// ---- export -------------------------------------------------------------------------------------------

void BM_ExportFullSizeJpeg(benchmark::State& state)
{
    Host& host = TheHost();
    if (!host.Ready())
    {
        state.SkipWithError("no document");
        return;
    }
    // The converter's one document over the same file, as the program has it.
    const std::unique_ptr<HmDocument>& document = ConverterDocument();
    const std::string source = host.Document()->GetOrgPath().GetBuffer();
    if (!document->readFromFile(source, ""))
    {
        state.SkipWithError("not read");
        return;
    }
    host.Settle();
    const std::string target = std::filesystem::path(source).parent_path().string() + "/export.JPG";
    Clock::time_point answered;
    plat::ModalScript::Arm([&state](const std::string& message) { state.SkipWithError(message.c_str()); });
    plat::ModalScript::Set(
        [&](plat::ModalRun& run)
        {
            if (run.Builder() != "SavePanel")
                return; // the progress dialog ends its own run
            SavePanelView& view = *document->_saveAccessory();
            plat::NativeControl& type = view.m_popupType->control();
            type.SelectItem(type.IndexOfTag(2));
            view.receivePopupType(nullptr);
            view.m_popupQuality->control().SelectItem(3);
            view.receivePopupQuality(nullptr);
            answered = Clock::now();
            run.AnswerPaths({target});
        });
    for (auto _ : state)
    {
        std::filesystem::remove(target);
        const bool written = document->runModalSavePanelForSaveOperation(SavePanelView::kSaveTo);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - answered).count());
        if (!written)
            state.SkipWithError("not written");
    }
    std::error_code error;
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(target, error)) / 1e6;
    plat::ModalScript::Clear();
    plat::ModalScript::Disarm();
}

double Minimum(const std::vector<double>& values)
{
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

BENCHMARK(BM_ScrollBy100)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->ComputeStatistics("min", Minimum);
BENCHMARK(BM_FullRepaint)
    ->Arg(1)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->ComputeStatistics("min", Minimum);
BENCHMARK(BM_DrawRect)
    ->Arg(1)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->ComputeStatistics("min", Minimum);
BENCHMARK(BM_PointerToReadOut)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->ComputeStatistics("min", Minimum);
BENCHMARK(BM_ZoomStep)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->ComputeStatistics("min", Minimum);
// After the cases above: its edits leave the display pixmaps to be converted again.
BENCHMARK(BM_ExposureStep)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->ComputeStatistics("min", Minimum);
BENCHMARK(BM_CheckCommandUI)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->ComputeStatistics("min", Minimum);

// The last two: the converter's document re-read for them parks the host's.
BENCHMARK(BM_ExportFullSizeJpeg)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->ComputeStatistics("min", Minimum);

// Save into the raw file in place ------------------------------------------------------------------------

void BM_SaveInPlace(benchmark::State& state)
{
    if (!TheHost().Ready())
    {
        state.SkipWithError("no document");
        return;
    }
    const std::string path = benchsupport::RunFolder("converter_ui_bench") + "/DSC00002.ZRW";
    const rawfixture::Bytes bytes = rawfixture::ChartZrwFile(6000, 4000);
    xptest::WriteFile(path, std::string(bytes.begin(), bytes.end()));
    const std::unique_ptr<HmDocument>& document = ConverterDocument();
    if (!document->readFromFile(path, ""))
    {
        state.SkipWithError("not read");
        return;
    }
    TheHost().Settle();
    for (auto _ : state)
    {
        const XpSharedPtr<HfDocument> shown = *document->GetHfDocumentPtr();
        shown->GetCommandProcessor()->ExecuteCommand(
            XpSharedPtr<HfCommand>(new HfCommandRotateLeft90(shown)));
        TheHost().Settle();
        const Clock::time_point start = Clock::now();
        document->saveDocument(nullptr);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (document->saveAborted())
        {
            state.SkipWithError("not saved");
            break;
        }
    }
}

BENCHMARK(BM_SaveInPlace)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->ComputeStatistics("min", Minimum);

} // namespace
