// The scroll canvas of 5 000 thumbnails (160 x 120 cached pixmaps and their captions) in a 1920 x 1080
// window: one frame is a scrollBy, the paint of the cells in view into the canvas's bitmap and its blit to
// the window. Offscreen unless QT_QPA_PLATFORM says otherwise (a virtual X server, for instance).

// The framework's headers go first: Qt's keyword macros would break them.
#include "GfApplication.h"
#include "GfControl.h"
#include "ThumbCanvas.h"
#include "plat/Application.h"
#include "plat/Window.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace
{

constexpr long kWidth = 1920;
constexpr long kHeight = 1080;
constexpr long kThumbs = 5000;
constexpr long kStep = 24; // pixels a frame

struct CanvasWindow
{
    std::unique_ptr<plat::Window> window;
    GfBaseUIBase nativeParent;
    XpSharedPtr<ThumbCanvas> canvas;

    CanvasWindow()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        GfInitialize();
        window = plat::Window::Create({0, 0, kWidth, kHeight}, "canvas");
        nativeParent.m_pObject = window.get();
        nativeParent.m_pView = &window->ContentView();
        canvas = GfNew<ThumbCanvas>(kThumbs);
        canvas->setFullRect(XpRectTemplate<long>(0, 0, kWidth, kHeight));
        canvas->setInitNativeParent(&nativeParent);
        window->Show();
        canvas->validateLayout();
        for (int turn = 0; turn < 5; ++turn)
        {
            plat::Application::ProcessEvents();
        }
    }
    ~CanvasWindow()
    {
        canvas->forceNativeDestroy();
        canvas.reset();
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        GfUninitialize();
    }

    // Down to the end and back up.
    void scrollFrame(long& step)
    {
        const long end = std::max(0L, canvas->getCanvasSize().h - canvas->getClientRect().Height());
        const long y = canvas->getScrollPosY();
        if ((step > 0 && y >= end) || (step < 0 && y <= 0))
        {
            step = -step;
        }
        canvas->scrollBy(0, step, true);
    }
};

void BM_CanvasScrollFrame(benchmark::State& state)
{
    CanvasWindow w;
    long step = kStep;
    long cells = 0;
    for (auto _ : state)
    {
        w.scrollFrame(step);
        w.canvas->validateImmediately(); // paints now and shows it
        cells += w.canvas->paintedCells();
    }
    state.counters["cells"] =
        benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CanvasScrollFrame)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The drawing alone: the cells in view into the bitmap, no scroll and no blit.
void BM_CanvasPaintOnly(benchmark::State& state)
{
    CanvasWindow w;
    w.canvas->scrollTo(0, 40000, true);
    for (auto _ : state)
    {
        GfPaintInfo info;
        GfPainter* painter = w.canvas->beginPaint(&info);
        w.canvas->paint(painter);
        w.canvas->endPaint();
    }
}
BENCHMARK(BM_CanvasPaintOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace
