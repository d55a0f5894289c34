// The browser's item panes: laying out 10 000 tiles in the thumbnail grid of a 1920 x 1080 window with
// every information row shown, at zoom 1.0. Each iteration scrolls by a page and lays the grid out again
// (the arrangement, the move to the new visible rectangle and the rebuilt list of tiles on screen), as
// the view does after a filter, sort, zoom or window change. Goal: 3 ms per arrangement, grouped by day.
// Drawing one frame of that grid into the view's screen (tiles, pictures, every information row): goal
// 8 ms median. A wheel scroll through the pane's own view, each notch's frame drawn and copied out as
// the window's paint does: goal 8 ms median, 14 ms at the 99th percentile, 58 distinct frames a second.
// A filter change to the frame that shows it: goal 40 ms. The thumbnail controller's lists of model
// and lens names over those tiles, as the filter menus and the filter pop-up build them: goal 5 ms.
// Offscreen unless QT_QPA_PLATFORM says otherwise.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <memory>
#include <vector>

#include "BrowserViewManager.h"
#include "GaIconManager.h"
#include "GaUIStyleContents.h"
#include "GaUIStyleThumbnail.h"
#include "GaUIViewContents.h"
#include "GfTextManager.h"
#include "HbApplication.h"
#include "HbBrowser.h"
#include "HbContents.h"
#include "HbFilterManager.h"
#include "HbUIObjectComposite.h"
#include "HbUIObjectSortInfo.h"
#include "HbUIScreen.h"
#include "IndexPrintDialogPreviewView.h"
#include "IndexPrintItem.h"
#include "plat/Printing.h"
#include "HbUIView.h"
#include "PictureVersion.h"
#include "XpBitmapImage.h"
#include "XfWholeView.h"
#include "plat/StandardFolders.h"

namespace
{

constexpr long kItems = 10000;
constexpr long kDateTimeOriginal = 36867;
constexpr long kGroupByDay = 0x40006;
const XpRectTemplate<long> kClient(0, 0, 1920, 1080);
const XpRectTemplate<long> kClientLessBars(0, 0, 1905, 1065);

// Dates over three years, one raw file in fifty with two versions.
XpSharedPtr<HbContentsVector> MakeItems()
{
    std::mt19937 random(7);
    XpSharedPtr<HbContentsVector> items(new HbContentsVector);
    for (long i = 0; i < kItems; ++i)
    {
        char path[64];
        std::snprintf(path, sizeof path, "/media/card/DCIM/IMG_%05ld.JPG", i);
        const XpStringT<char> text(path);
        XpSharedPtr<HbContents> item(new HbContents(text, XpSharedPtr<HbContents>(), text));
        item->SetDisplayName(text);
        item->SetDateTimeOriginal(XpDateTime(45000.0 + static_cast<double>(random() % 1095) +
                                             static_cast<double>(random() % 86400) / 86400.0));
        if (i % 50 == 0)
        {
            item->SetReadOnlyPicVersionMgr(
                new tavu_ostrel_utility::ReadOnlyPicVersionMgr(XpStringT<char>("/none"), false, 0));
            item->SetVersionCount(2);
        }
        else
        {
            item->SetVersionCount(1);
        }
        items->push_back(item);
    }
    return items;
}

void ArrangeGrid(benchmark::State& state, bool groupedByDay)
{
    HbFilterManagerForContents filter;
    GaUIStyleThumbnail style(filter);
    style.Initialize(MakeItems());
    style.SetDrawContentsMode(static_cast<hbUIDrawContentsMode>(63));
    if (groupedByDay)
    {
        xpshared_dynamic_cast<HbUIObjectCompositeWithGroups>(style.GetRootForContents())
            ->SortWithGroup(HbUISortInfo(kDateTimeOriginal, true), HbUISortInfo(kGroupByDay, true));
    }
    XpRectTemplate<long> canvas, visible;
    style.Arrange(kClient, kClientLessBars, canvas, visible, nullptr);
    const long pages = std::max(1L, canvas.Height() / kClient.Height() - 1);
    long page = 0;
    for (auto _ : state)
    {
        page = (page + 1) % pages;
        const long top = page * kClient.Height();
        style.ChangeVisibleRect(
            XpRectTemplate<long>(0, top, kClientLessBars.Width(), top + kClient.Height()));
        style.Arrange(kClient, kClientLessBars, canvas, visible, nullptr);
        benchmark::DoNotOptimize(visible);
    }
    state.counters["tiles"] = static_cast<double>(style.GetRootForContents()->GetUIObjectCount());
    state.counters["canvas_height"] = static_cast<double>(canvas.Height());
}

void BM_ArrangeGridGroupedByDay(benchmark::State& state)
{
    ArrangeGrid(state, true);
}
BENCHMARK(BM_ArrangeGridGroupedByDay)->Unit(benchmark::kMillisecond);

void BM_ArrangeGridUngrouped(benchmark::State& state)
{
    ArrangeGrid(state, false);
}
BENCHMARK(BM_ArrangeGridUngrouped)->Unit(benchmark::kMillisecond);

// A Gui application for the fonts, a text manager, and the icon set of the build tree.
class DrawingApplication : public HbApplication
{
public:
    DrawingApplication()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        m_gui = std::make_unique<QGuiApplication>(m_argc, m_argv);
        SetTextManager(&m_textManager);
        plat::SetResourceFolderOverride(XP_BUILD_RESOURCES_DIR);
        GaIconManager::Instance();
        plat::SetResourceFolderOverride(std::string());
    }

protected:
    HbCore* createBrowserCore() override { return nullptr; }

private:
    int m_argc = 1;
    char m_name[16] = "browserviews";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QGuiApplication> m_gui;
    GfTextManager m_textManager;
};

// Sixteen pictures of a thumbnail's size shared by the items; the items hold them weakly.
std::vector<XpSharedPtr<XpPixmapBase>> MakePictures()
{
    std::vector<XpSharedPtr<XpPixmapBase>> pictures;
    for (int i = 0; i < 16; ++i)
    {
        const long width = i % 2 == 0 ? 160 : 120;
        const long height = i % 2 == 0 ? 120 : 160;
        XpSharedPtr<XpPixmapBase> pixmap(XpNewPixmap<XpPixmapCache>(width, height));
        const auto& image = *static_cast<const XpBitmapImage*>(pixmap->GetPrivateHandle());
        for (long y = 0; y < height; ++y)
            for (long x = 0; x < width; ++x)
            {
                unsigned char* p = image.m_data + y * image.m_rowBytes + x * 4;
                p[0] = static_cast<unsigned char>(i * 15);
                p[1] = static_cast<unsigned char>(x);
                p[2] = static_cast<unsigned char>(y);
                p[3] = 255;
            }
        pictures.push_back(pixmap);
    }
    return pictures;
}

// Ratings, labels, camera and lens, and a picture each: every information row has something to show.
void DressItems(HbContentsVector& items, const std::vector<XpSharedPtr<XpPixmapBase>>& pictures)
{
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        HbContents& item = *items[i];
        item.SetVersionCurrent(0);
        item.SetRanking(static_cast<long>(i % 6) - 1);
        item.SetLabel(static_cast<long>(i % 8));
        item.SetModel(XpStringT<char>("Camera Model X"));
        item.SetLensName(XpStringT<char>("Zoom Lens 24-70mm"));
        item.SetThumbnail(pictures[i % pictures.size()], 0);
    }
}

// scroll: every frame a page further down, laid out before the frame (not timed), as while the user
// pages through; else the same frame again, as the tick redraws a still grid.
void DrawGrid(benchmark::State& state, bool scroll)
{
    static DrawingApplication application;
    const std::vector<XpSharedPtr<XpPixmapBase>> pictures = MakePictures();
    XpSharedPtr<HbContentsVector> items = MakeItems();
    DressItems(*items, pictures);
    HbFilterManagerForContents filter;
    GaUIStyleThumbnail style(filter);
    style.Initialize(items);
    style.SetDrawContentsMode(static_cast<hbUIDrawContentsMode>(63));
    xpshared_dynamic_cast<HbUIObjectCompositeWithGroups>(style.GetRootForContents())
        ->SortWithGroup(HbUISortInfo(kDateTimeOriginal, true), HbUISortInfo(kGroupByDay, true));
    HbUIScreen screen;
    screen.SetBackGroundColor(XpColor(255, 255, 255, 255));
    if (screen.SetSize(kClientLessBars.Width(), kClient.Height()) != 0)
    {
        state.SkipWithError("no screen");
        return;
    }
    XpRectTemplate<long> canvas, visible;
    style.Arrange(kClient, kClientLessBars, canvas, visible, nullptr);
    style.Move();
    const long pages = std::max(1L, canvas.Height() / kClient.Height() - 1);
    long page = 0;
    for (auto _ : state)
    {
        if (scroll)
        {
            state.PauseTiming();
            page = (page + 1) % pages;
            const long top = page * kClient.Height();
            style.ChangeVisibleRect(
                XpRectTemplate<long>(0, top, kClientLessBars.Width(), top + kClient.Height()));
            style.Arrange(kClient, kClientLessBars, canvas, visible, nullptr);
            style.Move();
            state.ResumeTiming();
        }
        style.Draw(screen);
        benchmark::DoNotOptimize(screen.GetPixmap()->m_data);
    }
    state.counters["tiles"] = static_cast<double>(style.GetRootForContents()->GetUIObjectCount());
}

void BM_DrawGridFrame(benchmark::State& state)
{
    DrawGrid(state, false);
}
BENCHMARK(BM_DrawGridFrame)->Unit(benchmark::kMillisecond);

void BM_DrawGridFramePaging(benchmark::State& state)
{
    DrawGrid(state, true);
}
BENCHMARK(BM_DrawGridFramePaging)->Unit(benchmark::kMillisecond);

// The thumbnail pane's own view over the same 10 000 items, pictures and ratings, at 1920 x 1080 with
// every information row: the frames a user's scroll and a filter change cost on the main thread.
class GridPane
{
public:
    GridPane()
    {
        DressItems(*m_items, m_pictures);
        m_view->SetContentsSet(m_items);
        static_cast<GaUIStyleContents&>(*m_view->GetCurrentStyle())
            .SetDrawContentsMode(static_cast<hbUIDrawContentsMode>(63));
        m_view->SetScreenSize(kClient.Width(), kClient.Height());
        Arrange();
        Frame(0);
    }
    bool Ready() const { return m_view->GetScreen().GetPixmap() != nullptr && m_canvas.Height() > kClient.Height(); }
    long CanvasHeight() const { return m_canvas.Height(); }

    void Arrange()
    {
        XpRectTemplate<long> visible;
        m_view->ArrangeStyle(kClient, kClientLessBars, m_canvas, visible, nullptr);
    }
    // The view's draw loop for the rectangle at `top`, then the copy of its screen that paint makes.
    void Frame(long top)
    {
        m_view->DrawLoop(XpRectTemplate<long>(0, top, kClientLessBars.Width(), top + kClient.Height()), false);
        const auto& bitmap = *static_cast<const XpBitmapImage*>(m_view->GetScreen().GetPixmap()->GetPrivateHandle());
        const QImage screen(bitmap.m_data, bitmap.m_width, bitmap.m_height, bitmap.m_rowBytes, QImage::Format_RGBA8888);
        QPainter painter(&m_window);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        const QRect client(0, 0, int(kClientLessBars.Width()), int(kClient.Height()));
        painter.drawImage(client, screen, client);
        m_view->SetDrawNowFlag(false); // as paint does: the frame was shown
    }

private:
    const std::vector<XpSharedPtr<XpPixmapBase>> m_pictures = MakePictures();
    XpSharedPtr<HbContentsVector> m_items = MakeItems();
    XpSharedPtr<HbUIView> m_view{new XfWhole<GaUIViewContents>};
    XpRectTemplate<long> m_canvas;
    QImage m_window{int(kClientLessBars.Width()), int(kClient.Height()), QImage::Format_RGBA8888};
};

double Percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(fraction * double(values.size())));
    return values[at];
}

// 300 wheel notches at 60 Hz, one line (a tenth of the client's height) each, every notch drawn at once.
// Counters: the frame cost's median and 99th percentile, and the distinct frames a 60 Hz display shows
// each second when each notch's frame starts as soon as the notch came and the frame before it ended.
void BM_ScrollGridWheel(benchmark::State& state)
{
    static DrawingApplication application;
    GridPane pane;
    if (!pane.Ready())
    {
        state.SkipWithError("no grid");
        return;
    }
    constexpr int kNotches = 300;
    constexpr double kPeriodMs = 1000.0 / 60.0;
    const long line = kClient.Height() / 10;
    std::vector<double> costs;
    double shownPerSecond = 0;
    for (auto _ : state)
    {
        std::vector<double> run;
        long top = 0;
        for (int notch = 0; notch < kNotches; ++notch)
        {
            top = std::min(top + line, pane.CanvasHeight() - kClient.Height());
            const auto start = std::chrono::steady_clock::now();
            pane.Frame(top);
            run.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        pane.Frame(0);
        // The display shows a new frame at each refresh after one ended.
        double busyUntil = 0;
        long lastRefresh = -1;
        long shown = 0;
        for (int notch = 0; notch < kNotches; ++notch)
        {
            busyUntil = std::max(busyUntil, notch * kPeriodMs) + run[std::size_t(notch)];
            const long refresh = static_cast<long>(std::ceil(busyUntil / kPeriodMs));
            if (refresh != lastRefresh)
                ++shown;
            lastRefresh = refresh;
        }
        shownPerSecond = double(shown) / (double(lastRefresh) * kPeriodMs / 1000.0);
        costs.insert(costs.end(), run.begin(), run.end());
    }
    state.counters["median_ms"] = Percentile(costs, 0.5);
    state.counters["p99_ms"] = Percentile(costs, 0.99);
    state.counters["frames_per_s"] = shownPerSecond;
}
BENCHMARK(BM_ScrollGridWheel)->Unit(benchmark::kMillisecond)->Iterations(5);

// A filter change to the frame that shows it: three stars or more, then no filter, each evaluated,
// arranged and drawn. Goal: 40 ms.
void BM_FilterChangeToFrame(benchmark::State& state)
{
    static DrawingApplication application;
    GridPane pane;
    if (!pane.Ready())
    {
        state.SkipWithError("no grid");
        return;
    }
    HbFilterManagerForContents& filter = *application.GetFilterManagerForContents();
    bool filtered = false;
    for (auto _ : state)
    {
        filtered = !filtered;
        if (filtered)
            filter.ChangeContentsRankingFilter(8, true);
        else
            filter.ClearFilterGroup(true);
        pane.Arrange();
        pane.Frame(0);
    }
    filter.ClearFilterGroup(false);
}
BENCHMARK(BM_FilterChangeToFrame)->Unit(benchmark::kMillisecond);

// The controller over the 10 000 items in its own contents view, eight camera models and five lenses
// spread over them (a few without either).
void BM_ContentsFilterInfo(benchmark::State& state)
{
    static DrawingApplication application;
    XpSharedPtr<HbContentsVector> items = MakeItems();
    for (std::size_t i = 0; i < items->size(); ++i)
    {
        HbContents& item = *(*items)[i];
        char name[32];
        std::snprintf(name, sizeof name, i % 97 == 0 ? "" : "Camera Model %zu", i % 8);
        item.SetModel(XpStringT<char>(name));
        std::snprintf(name, sizeof name, i % 89 == 0 ? "" : "Lens %zu", (i * 7) % 5);
        item.SetLensName(XpStringT<char>(name));
    }
    const XpSharedPtr<BrowserViewManager> controller = GfNew<BrowserViewManager>();
    controller->getBrowser()->GetContentsView()->SetContentsSet(items);
    std::vector<XpStringT<char>> models;
    std::vector<XpStringT<char>> lenses;
    for (auto _ : state)
    {
        models.clear();
        lenses.clear();
        controller->getcontentsFilterInfo(&models, &lenses);
        benchmark::DoNotOptimize(models.data());
    }
    if (models.size() != 8 || lenses.size() != 5)
        state.SkipWithError("wrong name lists");
    state.counters["tiles"] = static_cast<double>(items->size() + items->size() / 50);
}
BENCHMARK(BM_ContentsFilterInfo)->Unit(benchmark::kMillisecond);

// Index print, PDF writing only: 100 pages of 3 x 3 cells on A4 with every display item, each cell
// with a thumbnail, through the print operation on the main thread into a PDF file. Goal: 1 s.
struct IndexSheets : plat::PrintableView
{
    std::vector<XpSharedPtr<XpPixmapBase>> pictures;
    plat::PrintRect page;
    long pages = 100;
    long first = 0;

    bool KnowsPageRange(long& firstPage, long& count) override
    {
        firstPage = 1;
        count = pages;
        return true;
    }
    plat::PrintRect RectForPage(long k) override
    {
        first = 9 * (k - 1);
        return page;
    }
    void DrawRect(const plat::PrintRect&) override
    {
        // The sheet's cells: 10 mm page margin, part height and font at scale 1.
        const double margin = 28.346457;
        const long cellWidth = static_cast<long>((page.width - 2 * margin) / 3);
        const long cellHeight = static_cast<long>((page.height - 2 * margin) / 3);
        for (long j = 0; j < 9; ++j)
        {
            const long left = static_cast<long>(page.x + margin) + (j % 3) * cellWidth;
            const long bottom = static_cast<long>(page.y + page.height - margin) - cellHeight - (j / 3) * cellHeight;
            IndexPrintItem item(XpRectTemplate<long>(left, bottom, left + cellWidth, bottom + cellHeight));
            const long index = first + j;
            item.AddPartsImage(-1, XpSizeTemplate<long>(14, 14), pictures[index % pictures.size()], false);
            const XpStringT<char> name(("IMG_" + std::to_string(index) + ".JPG").c_str());
            for (const char* text : {name.GetBuffer(), "2026/12/15 12:00:00", "Model X", "Lens 24-70mm"})
                item.AddPartsText(14, XpSizeTemplate<long>(0, 0), XpStringT<char>(text), 10, false);
            item.AddPartsRanking(14, XpSizeTemplate<long>(0, 0), index % 5, false);
            item.AddPartsLabel(14, XpSizeTemplate<long>(0, 0), index % 8, false);
            item.Arrange();
            item.Print(IndexPrintInfo{true});
        }
    }
};

void BM_IndexPrintPdf(benchmark::State& state)
{
    static DrawingApplication application;
    const std::string output = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                               "/browserviews_indexprint_" + std::to_string(::getpid()) + ".pdf";
    plat::PrinterList::InstallVirtualPdfPrinter(output);
    plat::PrintInfo info;
    info.SetPrinterName("PDF");
    IndexSheets sheets;
    sheets.pictures = MakePictures();
    sheets.page = info.ImageableBounds();
    for (auto _ : state)
    {
        plat::PrintOperation operation(sheets, info);
        if (!operation.Run())
        {
            state.SkipWithError("the print operation failed");
            break;
        }
    }
    std::remove(output.c_str());
    plat::PrinterList::RemoveVirtualPrinters();
    state.counters["pages"] = static_cast<double>(sheets.pages);
}
BENCHMARK(BM_IndexPrintPdf)->Unit(benchmark::kMillisecond)->Iterations(3);

// The index print's check at a count change over 10 000 items with thumbnails: every display item, 3 x 3
// on A4. The first run of a dialog looks each thumbnail up once; the iterations measure the changes that
// follow. Goal: 50 ms.
void BM_IndexPrintCanPrint(benchmark::State& state)
{
    static DrawingApplication application;
    const std::vector<XpSharedPtr<XpPixmapBase>> pictures = MakePictures();
    IndexPrintDialogPreviewView::ContentsVector objects;
    for (long i = 0; i < 10000; ++i)
    {
        XpSharedPtr<HbContents> item(new HbContents(XpStringT<char>("IMG.JPG"), XpSharedPtr<HbContents>(),
                                                    XpStringT<char>("/nowhere/IMG.JPG")));
        item->SetVersionCount(1);
        item->SetVersionCurrent(0);
        item->SetThumbnail(pictures[static_cast<std::size_t>(i) % pictures.size()], 0);
        objects.push_back(XpSharedPtr<HbUIObjectContents>(new HbUIObjectContents(item)));
    }
    plat::PrintInfo info;
    IndexPrintDialogPreviewView view;
    view.setCurrentPrintInfo(&info);
    view.setContents(&objects);
    view.setDrawContentsMode(63);
    view.setIndexCountY(3);
    long across = 3;
    for (auto _ : state)
    {
        across = across == 3 ? 4 : 3;
        view.setIndexCountX(across);
        benchmark::DoNotOptimize(view.CanPrint());
    }
    state.counters["items"] = static_cast<double>(objects.size());
}
BENCHMARK(BM_IndexPrintCanPrint)->Unit(benchmark::kMillisecond);

} // namespace
