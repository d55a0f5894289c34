// Calls per second through the command queue and the multi-queue, against a bare queue of
// std::thread + std::condition_variable doing the same work: a batch of trivial member-function
// calls, then a wait until the queue has run dry.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "XpThreadPattern.h"

namespace
{

// Each benchmark adds a batch of small calls from its own thread, then blocks until the workers
// have finished them, so a timed iteration covers both queueing and execution. The XP queue and
// pool are paired with BareQueue, singly and as one queue per worker, with the same batch size and
// the same addition as work. Queues and sinks are built before the timed loop, so thread start-up
// is not measured.
constexpr long kBatch = 1000;

struct Sink
{
    // Relaxed order is enough because the workers share nothing through the sum except the atomic
    // itself.
    void Touch(XpSharedPtr<XpSignal>, long n) { m_sum.fetch_add(n, std::memory_order_relaxed); }
    void TouchBare(long n) { m_sum.fetch_add(n, std::memory_order_relaxed); }
    std::atomic<long> m_sum{0};
};

typedef XpThreadPattern_CommandQueue<Sink, long> SinkQueue;

struct BenchQueue : SinkQueue
{
    ~BenchQueue() override { XpThreadPattern::Finalize(); }
    using SinkQueue::m_signalIdle;
};

long Workers()
{
    // sysconf returns -1 on failure; falling back to 1 keeps the pools non-empty, which the modulo
    // in BM_BareMultiQueue relies on.
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? n : 1;
}

// The reference: one worker, one mutex, a condition for work and one for running dry. Entries hold
// their owner strongly, as the command queue's do.
class BareQueue
{
public:
    struct Entry
    {
        std::shared_ptr<Sink> owner;
        void (Sink::*fn)(long);
        long arg;
    };

    BareQueue() : m_thread([this] { run(); }) {}

    ~BareQueue()
    {
        {
            // Setting the flag under the mutex stops it from slipping in between the worker's
            // predicate check and its sleep, where the wake-up would be lost.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_work.notify_one();
        m_thread.join();
    }

    void Add(const std::shared_ptr<Sink>& owner, void (Sink::*fn)(long), long arg)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(Entry{owner, fn, arg});
        }
        m_work.notify_one();
    }

    void WaitIdle()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // An empty queue is not enough: the worker pops an entry before running it, so m_busy
        // covers the last call still in progress.
        m_idle.wait(lock, [this] { return m_queue.empty() && !m_busy; });
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;)
        {
            m_work.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            // Stop is tested before the queue, so entries still waiting at destruction are
            // dropped; callers that need them done call WaitIdle first.
            if (m_stop)
            {
                return;
            }
            Entry e = m_queue.front();
            m_queue.pop_front();
            m_busy = true;
            // The call runs unlocked so Add can proceed meanwhile; the local copy keeps the owner
            // alive until it returns.
            lock.unlock();
            ((*e.owner).*e.fn)(e.arg);
            lock.lock();
            m_busy = false;
            if (m_queue.empty())
            {
                m_idle.notify_all();
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_idle;
    std::deque<Entry> m_queue;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_thread; // last: started once the rest exists
};

void BM_XpCommandQueue(benchmark::State& state)
{
    XpSharedPtr<Sink> sink(new Sink);
    BenchQueue q;
    q.Initialize("Bench", nullptr);
    for (auto _ : state)
    {
        for (long i = 0; i < kBatch; ++i)
        {
            q.Add(sink, &Sink::Touch, i, false);
        }
        q.m_signalIdle->WaitActive();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
// Real time is used because the calls run on worker threads, whose CPU time the benchmark thread's
// own clock would miss.
BENCHMARK(BM_XpCommandQueue)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BareQueue(benchmark::State& state)
{
    auto sink = std::make_shared<Sink>();
    BareQueue q;
    for (auto _ : state)
    {
        for (long i = 0; i < kBatch; ++i)
        {
            q.Add(sink, &Sink::TouchBare, i);
        }
        q.WaitIdle();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_BareQueue)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_XpMultiCommandQueue(benchmark::State& state)
{
    XpSharedPtr<Sink> sink(new Sink);
    XpThreadPattern_MultiCommandQueue<Sink, long> pool;
    pool.Initialize("Bench", nullptr, static_cast<unsigned long>(Workers()));
    std::vector<XpSharedPtr<XpSignal>> idle;
    pool.GetSignalIdle(idle);
    for (auto _ : state)
    {
        for (long i = 0; i < kBatch; ++i)
        {
            pool.Add(sink, &Sink::Touch, i);
        }
        for (XpSharedPtr<XpSignal>& s : idle)
        {
            s->WaitActive();
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["workers"] = static_cast<double>(Workers());
}
BENCHMARK(BM_XpMultiCommandQueue)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BareMultiQueue(benchmark::State& state)
{
    auto sink = std::make_shared<Sink>();
    std::vector<std::unique_ptr<BareQueue>> pool;
    for (long i = 0; i < Workers(); ++i)
    {
        pool.push_back(std::make_unique<BareQueue>());
    }
    size_t next = 0;
    for (auto _ : state)
    {
        for (long i = 0; i < kBatch; ++i)
        {
            pool[next]->Add(sink, &Sink::TouchBare, i);
            // The position carries over between batches: with 3 queues, 1000 calls starting at
            // queue 0 leave next at 1, so the next batch starts there.
            next = (next + 1) % pool.size();
        }
        // Only this thread adds entries, so a queue found idle stays idle while the others are
        // waited for.
        for (auto& q : pool)
        {
            q->WaitIdle();
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["workers"] = static_cast<double>(Workers());
}
BENCHMARK(BM_BareMultiQueue)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
