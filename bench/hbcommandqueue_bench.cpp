// The browser core's command queue and notification sender: commands pushed and popped per second
// (bare queue, and given to the decode thread until it has run them), the time of one HurryUpByType
// over 10 000 waiting commands, and notifications per second delivered to two observers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "HbCommandQueue.h"
#include "HbCommandScheduler.h"
#include "HbContentsNotification.h"
#include "HbContentsNotificationSender.h"

namespace
{

class NopCommand : public HbCommand
{
public:
    NopCommand(Type type, std::atomic<long>* counter) : HbCommand(type), m_counter(counter) {}
    void Execute() override
    {
        if (m_counter != nullptr)
            m_counter->fetch_add(1, std::memory_order_relaxed);
    }

private:
    std::atomic<long>* m_counter;
};

double Minimum(const std::vector<double>& values)
{
    return *std::min_element(values.begin(), values.end());
}

constexpr HbCommand::Type kTypes[] = {0x301, 0x304, 0x306, 0x304};

// Push a batch in mixed classes, then pop it all: allocation, lock, semaphore and deletion included.
void BM_QueuePushPop(benchmark::State& state)
{
    const long batch = state.range(0);
    HbCommandQueue queue;
    for (auto _ : state)
    {
        for (long i = 0; i < batch; ++i)
            queue.PushBack(new NopCommand(kTypes[i & 3], nullptr));
        while (HbCommand* command = queue.Pop())
            delete command;
        // The decode thread takes one semaphore count per push.
        for (long i = 0; i < batch; ++i)
            queue.WaitForPush(0);
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_QueuePushPop)->Arg(1000)->Arg(100000)->UseRealTime()->ComputeStatistics("min", Minimum);

// Given from this thread, run and destroyed on the decode thread.
void BM_SchedulerThroughput(benchmark::State& state)
{
    const long batch = state.range(0);
    HbCommandScheduler scheduler;
    std::atomic<long> executed{0};
    for (auto _ : state)
    {
        const long target = executed.load() + batch;
        for (long i = 0; i < batch; ++i)
            scheduler.GiveCommand(new NopCommand(kTypes[i & 3], &executed), false);
        while (executed.load() < target)
            std::this_thread::yield();
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_SchedulerThroughput)->Arg(10000)->UseRealTime()->ComputeStatistics("min", Minimum);

// One hurry over 10 000 waiting normal commands, alternating the hurried type so each call moves half.
void BM_HurryUpByType(benchmark::State& state)
{
    HbCommandQueue queue;
    for (long i = 0; i < 10000; ++i)
        queue.PushBack(new NopCommand(kTypes[i % 3], nullptr));
    long round = 0;
    for (auto _ : state)
        queue.HurryUpByType(kTypes[round++ % 3]);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HurryUpByType)->Unit(benchmark::kMicrosecond)->UseRealTime()->ComputeStatistics("min", Minimum);

class CountingObserver : public HbContentsObserver
{
public:
    long Update(HbContentsNotification*) override
    {
        m_count.fetch_add(1, std::memory_order_release);
        return 0;
    }
    std::atomic<long> m_count{0};
};

// Posted from this thread, delivered by the sender's thread to two observers.
void BM_SenderToTwoObservers(benchmark::State& state)
{
    const long batch = state.range(0);
    HbContentsNotificationSender sender;
    CountingObserver a;
    CountingObserver b;
    sender.AttachObserver(&a);
    sender.AttachObserver(&b);
    const XpSharedPtr<HbContents> item(new HbContents(XpStringT<char>("item"), XpSharedPtr<HbContents>()));
    for (auto _ : state)
    {
        const long target = b.m_count.load() + batch;
        for (long i = 0; i < batch; ++i)
            sender.PostNotification(new HbContentsNotification(CNTypeUpdate, CNStateDone, item, 0x304, HbCTP()));
        while (b.m_count.load(std::memory_order_acquire) < target)
            std::this_thread::yield();
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_SenderToTwoObservers)->Arg(10000)->UseRealTime()->ComputeStatistics("min", Minimum);

} // namespace
