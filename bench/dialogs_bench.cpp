// Dialog open to first show: each dialog built in code, laid out by its controller and shown in its modal
// run, timed from the builder's call to the moment the run has started with the window shown (the modal
// script's first call), offscreen. Run with --benchmark_repetitions and report the median.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "BatchDetailWindow.h"
#include "DisplayItemDialog.h"
#include "GfTextManager.h"
#include "MessageDialogController.h"
#include "OperationSelectController.h"
#include "ProgressDialogController.h"
#include "plat/Application.h"
#include "plat/MainThreadQueue.h"
#include "plat/Panel.h"

namespace
{

using Clock = std::chrono::steady_clock;

void prepare()
{
    static bool done = false;
    if (!done)
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        plat::Application::Ensure();
        plat::MainThreadQueue::Instance().SetMainThread();
        plat::ModalScript::Arm([](const std::string& message)
                               { std::fprintf(stderr, "%s\n", message.c_str()); });
        done = true;
    }
}

// Times `open` (which builds a dialog and runs it) up to the script's call, which ends the run.
template <class Open>
void timeOpen(benchmark::State& state, Open open)
{
    prepare();
    Clock::time_point start;
    Clock::time_point shown;
    plat::ModalScript::Set(
        [&](plat::ModalRun& run)
        {
            plat::Application::ProcessEvents();
            shown = Clock::now();
            run.GetPanel()->StopModal(1);
        });
    for (auto _ : state)
    {
        start = Clock::now();
        open();
        state.SetIterationTime(std::chrono::duration<double>(shown - start).count());
        plat::Application::DeliverDeferredDeletes();
    }
}

void BM_MessageDialog(benchmark::State& state)
{
    timeOpen(state,
             [] { Message(0x201E, XpStringT<char>("Overwrite the existing file DSC00001.JPG?")).DoModal(); });
}

void BM_ProgressDialog(benchmark::State& state)
{
    timeOpen(state,
             []
             {
                 auto c = ProgressDialogController::_createWindow();
                 c->_setLogMode(true);
                 c->_initialize();
                 c->_setBatchMode(true);
                 c->_startProgress();
                 c->window()->RunModal();
             });
}

void BM_OperationSelect(benchmark::State& state)
{
    timeOpen(state, [] { Operation().Selected(); });
}

void BM_DisplayItem(benchmark::State& state)
{
    timeOpen(state,
             []
             {
                 auto c = DisplayItemDialog::_createWindow();
                 for (const char* key : {"Camera model", "Lens", "Rating", "Colour label"})
                 {
                     const XpStringT<char> name(key);
                     c->SetDisplayItem(&name, true);
                 }
                 c->doModal();
             });
}

void BM_BatchDetail(benchmark::State& state)
{
    static GfTextManager texts;
    timeOpen(state,
             []
             {
                 auto c = BatchDetailWindow::Create(texts);
                 HfExportParameters tiff;
                 c->_initialize(&tiff);
                 c->m_window->RunModal();
             });
}

BENCHMARK(BM_MessageDialog)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgressDialog)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OperationSelect)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplayItem)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BatchDetail)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
