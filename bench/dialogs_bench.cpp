// Dialog open to first show: each dialog built in code, laid out by its controller and shown in its modal
// run, timed from the builder's call to the moment the run has started with the window shown (the modal
// script's first call), offscreen. Run with --benchmark_repetitions and report the median.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "BatchDetailWindow.h"
#include "BatchDialogController.h"
#include "DisplayItemDialog.h"
#include "GaPreferenceFolders.h"
#include "GfTextManager.h"
#include "HbContents.h"
#include "HbUIObjectContents.h"
#include "HfApplication.h"
#include "HfDevelopmentParameters.h"
#include "MessageDialogController.h"
#include "MultipleSettingController.h"
#include "OperationSelectController.h"
#include "ParametersViewController.h"
#include "ProgressDialogController.h"
#include "plat/Application.h"
#include "plat/Defaults.h"
#include "plat/MainThreadQueue.h"
#include "plat/Panel.h"
#include "plat/StandardFolders.h"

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

// Dialogs that keep settings read them from a home and configuration folder of their own, with the
// program's string tables.
void prepareSettings()
{
    static bool done = false;
    if (!done)
    {
        static char folder[] = "/tmp/dialogs-bench-XXXXXX";
        if (mkdtemp(folder) != nullptr)
        {
            for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            {
                setenv(name, folder, 1);
            }
            std::atexit([] { std::filesystem::remove_all(folder); });
        }
        plat::Defaults::SetDomain("dialogs-bench");
        plat::SetResourceFolderOverride(XP_RESOURCES_DIR);
        HfInitializeApplication();
        GaPreferenceFolders::SetProgram(GaPreferenceFolders::kBrowserName, GaPreferenceFolders::kBrowserSettingsVersion);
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

// Five selected items; the dialog builds the development-parameters window it keeps over its run.
void BM_BatchDialog(benchmark::State& state)
{
    prepareSettings();
    timeOpen(state,
             []
             {
                 auto c = BatchDialogController::_create();
                 for (int i = 1; i <= 5; ++i)
                 {
                     const XpStringT<char> path(("/pictures/DSC_000" + std::to_string(i) + ".ZRW").c_str());
                     XpSharedPtr<HbContents> contents(new HbContents(path, XpSharedPtr<HbContents>(), path));
                     c->_addContent(XpSharedPtr<HbUIObjectContents>(new HbUIObjectContents(contents)));
                 }
                 c->_initialize();
                 c->window()->RunModal();
             });
}

void BM_PreferencesDialog(benchmark::State& state)
{
    prepareSettings();
    timeOpen(state, [] { MultipleSettingController::_createWindow()->doModal(); });
}

// A palette has no modal run: timed from the builder's call to its window shown with a record's rows.
void BM_ParametersPalette(benchmark::State& state)
{
    prepareSettings();
    prepare();
    const HfDevelopmentParameters record;
    for (auto _ : state)
    {
        const Clock::time_point start = Clock::now();
        auto c = ParametersViewController::init();
        c->setDataSet(&record);
        c->showWindow();
        plat::Application::ProcessEvents();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        c.reset();
        plat::Application::DeliverDeferredDeletes();
    }
}

BENCHMARK(BM_MessageDialog)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgressDialog)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OperationSelect)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplayItem)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BatchDetail)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BatchDialog)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreferencesDialog)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParametersPalette)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
