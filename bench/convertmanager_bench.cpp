// Convert tasks per second through the conversion manager of a running application, with a converter
// that does nothing: what queueing, taking, announcing (20024), completing and the committed check of
// each task cost. One batch is the tile count of a 24 MP picture at 256-pixel tiles, queued as one
// transaction with the descending priorities the planner gives; the batch ends when its committed
// notification (20025) has been delivered. 1 worker and 8 workers; the direct loop over the same tasks
// without the manager is the reference.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "BenchCommitWaiter.h"
#include "HfApplication.h"
#include "HfConvertManager.h"
#include "HfConvertTask.h"
#include "HfConverter.h"
#include "HfNotification.h"
#include "HfNotificationCodes.h"
#include "HfTile.h"
#include "plat/MainThreadQueue.h"

namespace
{

constexpr long kTasksPerBatch = 24 * 16;

class NoOpConverter : public HfConverter
{
public:
    long Convert(XpSharedPtr<HfDocument>, XpSharedPtr<HfTile>, XpSharedPtr<HfTile>) override { return 0; }
};

std::vector<XpSharedPtr<HfConvertTask>> MakeTasks(const XpSharedPtr<HfConverter>& converter)
{
    std::vector<XpSharedPtr<HfConvertTask>> tasks;
    for (long i = 0; i < kTasksPerBatch; ++i)
    {
        XpSharedPtr<HfTile> tile(new HfTile(XpSharedPtr<HfPixmap>(), XpRectTemplate<long>(0, 0, 256, 256)));
        XpSharedPtr<HfConvertTask> task(new HfConvertTask(XpSharedPtr<HfDocument>(), converter, tile, tile));
        task->SetPriority(kTasksPerBatch - i + 40000);
        tasks.push_back(task);
    }
    return tasks;
}

void BM_ConvertManager(benchmark::State& state)
{
    HfConvertManager::SetWorkerCountForTesting(state.range(0));
    plat::MainThreadQueue::Instance().SetMainThread();
    auto application = std::make_unique<HfApplication>();
    g_pHfApplication = application.get();
    CommitWaiter waiter(std::chrono::seconds(60));
    application->GetNotificationManager()->AddObserver(&waiter);
    XpSharedPtr<HfConverter> converter(new NoOpConverter);

    long commits = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        const std::vector<XpSharedPtr<HfConvertTask>> tasks = MakeTasks(converter);
        XpSharedPtr<HfTransaction> transaction =
            application->GetTransactionManager()->BeginTransaction(XpSharedPtr<HfDocument>());
        transaction->SetCommittedNotificationCode(hfNotifyConversionComplete);
        for (const XpSharedPtr<HfConvertTask>& task : tasks)
            transaction->AddTransactionObject(task);
        state.ResumeTiming();

        application->GetConvertManager()->AddTransaction(transaction);
        if (!waiter.WaitFor(++commits))
        {
            state.SkipWithError("the transaction never committed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kTasksPerBatch);

    application->GetNotificationManager()->RemoveObserver(&waiter);
    application.reset();
    g_pHfApplication = nullptr;
    HfConvertManager::SetWorkerCountForTesting(0);
}
BENCHMARK(BM_ConvertManager)->Arg(1)->Arg(8)->ArgName("workers")->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same tasks run in a plain loop on this thread: the floor the manager's overhead adds to.
void BM_DirectLoop(benchmark::State& state)
{
    XpSharedPtr<HfConverter> converter(new NoOpConverter);
    for (auto _ : state)
    {
        state.PauseTiming();
        const std::vector<XpSharedPtr<HfConvertTask>> tasks = MakeTasks(converter);
        state.ResumeTiming();
        for (const XpSharedPtr<HfConvertTask>& task : tasks)
            task->SetComplete(task->Execute());
    }
    state.SetItemsProcessed(state.iterations() * kTasksPerBatch);
}
BENCHMARK(BM_DirectLoop)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
