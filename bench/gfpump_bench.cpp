// The UI framework's message pump: posts delivered on the main thread per second, and a worker's send
// round trip to an idle main thread. The benchmarks run on a worker while the main thread runs Qt's loop
// (offscreen), as a program's workers do. Run with --benchmark_repetitions and report the median and the
// minimum with the load average.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "GfApplication.h"
#include "GfView.h"
#include "plat/Application.h"
#include "plat/MainThreadQueue.h"

namespace
{

// Counts what reaches it; everything else a control would do is left out.
class CountingView : public GfView
{
public:
    bool isValid() override { return true; }
    void setFocus() override {}
    bool isFocus() override { return false; }
    XpSizeTemplate<long> getPreferredSize() override { return XpSizeTemplate<long>(-1, -1); }
    XpPointTemplate<long> pointToScreen(const XpPointTemplate<long>& p) override { return p; }
    XpPointTemplate<long> pointFromScreen(const XpPointTemplate<long>& p) override { return p; }
    void validateLayout() override {}
    void invalidate(const XpRectTemplate<long>*) override {}
    XpRectTemplate<long> getInvalidatedRegion() override { return XpRectTemplate<long>(); }
    bool hasInvalidatedRegion() override { return false; }
    void validateImmediately() override {}
    GfPainter* beginPaint(GfPaintInfo*) override { return nullptr; }
    void endPaint() override {}
    bool isPaintDoubleBuffered() override { return false; }
    bool isPaintParent() override { return false; }
    bool isPaintTransparent() override { return false; }
    GfPainter* getPainter() override { return nullptr; }
    void paint(GfPainter*) override {}
    void messageProc(GfMessage* message) override
    {
        m_delivered.fetch_add(1, std::memory_order_release);
        message->m_handled = true;
    }
    bool messageDoPost(void* package) override
    {
        GfNSApplication::sharedApplication()->postMessageForView(this, package);
        return true;
    }
    bool messageDoSend(void* package) override
    {
        GfNSApplication::sharedApplication()->sendMessageForView(this, package);
        return true;
    }

    std::atomic<long> m_delivered{0};
};

// A worker posts a batch; timed until the main thread delivered all of it.
void BM_PostsDeliveredOnMain(benchmark::State& state)
{
    const long batch = state.range(0);
    auto view = GfNew<CountingView>();
    for (auto _ : state)
    {
        const long target = view->m_delivered.load() + batch;
        for (long i = 0; i < batch; ++i)
        {
            view->postMessage(XpSharedPtr<GfMessage>(new GfUserMessage(1)));
        }
        while (view->m_delivered.load(std::memory_order_acquire) < target)
        {
            std::this_thread::yield();
        }
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_PostsDeliveredOnMain)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);

// Worker -> main -> worker with the main thread idle in Qt's loop.
void BM_SendRoundTrip(benchmark::State& state)
{
    auto view = GfNew<CountingView>();
    for (auto _ : state)
    {
        view->sendMessage(XpSharedPtr<GfMessage>(new GfUserMessage(1)));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SendRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
    {
        return 1;
    }
    GfInitialize();
    std::thread runner([] {
        benchmark::RunSpecifiedBenchmarks();
        plat::MainThreadQueue::Instance().Post([] { plat::Application::Quit(); });
    });
    plat::Application::Run();
    runner.join();
    GfUninitialize();
    benchmark::Shutdown();
    return 0;
}
