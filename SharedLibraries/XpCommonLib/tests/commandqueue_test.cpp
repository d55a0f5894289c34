#include "XpThreadPattern.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "XpGeometry.h"
#include "sync_testutil.h"

namespace
{

// Lets the worker run ahead; used only where running ahead would be the fault, so a slow machine
// never fails a test, it can only miss a fault.
void Pause()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// The owner of queued calls. A call records its argument; a gated call waits for its cancel signal or
// for m_gate and records a cancelled run as the negated argument.
class Worker
{
public:
    void Record(XpSharedPtr<XpSignal>, long n)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(n);
        m_threads.push_back(pthread_self());
    }

    void Gated(XpSharedPtr<XpSignal> cancel, long n)
    {
        m_started->Activate();
        const long which = XpSignal::WaitActiveOne(cancel, m_gate);
        Record(cancel, which == 0 ? -n : n);
    }

    void Throw(XpSharedPtr<XpSignal>, long) { throw std::runtime_error("queued call failed"); }

    void GatedThrow(XpSharedPtr<XpSignal> cancel, long)
    {
        m_started->Activate();
        XpSignal::WaitActiveOne(cancel, m_gate);
        throw 42;
    }

    std::vector<long> Calls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

    std::vector<pthread_t> Threads()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads;
    }

    XpSharedPtr<XpSignal> m_started = NewSignal();
    XpSharedPtr<XpSignal> m_gate = NewSignal();

private:
    std::mutex m_mutex;
    std::vector<long> m_calls;
    std::vector<pthread_t> m_threads;
};

typedef XpThreadPattern_CommandQueue<Worker, long> WorkerQueue;

// Like every class derived from a queue, it stops the worker before its own part goes.
class TestQueue : public WorkerQueue
{
public:
    ~TestQueue() override { XpThreadPattern::Finalize(); }

    using WorkerQueue::m_name;
    using WorkerQueue::m_signalIdle;
    using WorkerQueue::m_signalNotEmpty;
    using WorkerQueue::m_signalSuspend;
    using WorkerQueue::m_signalTerminate;
    using WorkerQueue::m_signalWaiting;
    using WorkerQueue::memberName;
};

std::atomic<int> g_idleCalls{0};
std::atomic<long> g_countSeenByIdle{-1};
TestQueue* g_idleQueue = nullptr;

// Runs on the worker with the queue lock held; the lock is recursive, so Count may be called.
void OnIdle()
{
    ++g_idleCalls;
    if (g_idleQueue != nullptr)
    {
        g_countSeenByIdle = g_idleQueue->Count();
    }
}

class CommandQueueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_idleCalls = 0;
        g_countSeenByIdle = -1;
        g_idleQueue = nullptr;
    }
    void TearDown() override { g_idleQueue = nullptr; }

    XpSharedPtr<Worker> m_worker{new Worker};
};

TEST_F(CommandQueueTest, FrontAndBackInsertionWhileSuspended)
{
    TestQueue q;
    q.Suspend(false);
    q.Initialize("Order", nullptr); // a suspended queue stays suspended across Initialize
    EXPECT_TRUE(q.m_signalIdle->TestActive());

    struct Step
    {
        long n;
        bool front;
    };
    for (Step s : {Step{1, false}, Step{2, false}, Step{3, true}, Step{4, false}, Step{5, true}})
    {
        EXPECT_TRUE(q.Add(m_worker, &Worker::Record, s.n, s.front));
    }
    EXPECT_EQ(q.Count(), 5);
    EXPECT_FALSE(q.m_signalIdle->TestActive());
    EXPECT_TRUE(q.m_signalNotEmpty->TestActive());
    Pause();
    EXPECT_TRUE(m_worker->Calls().empty());

    q.Resume();
    q.m_signalIdle->WaitActive();
    EXPECT_EQ(m_worker->Calls(), (std::vector<long>{5, 3, 1, 2, 4}));
    EXPECT_EQ(q.Count(), 0);
    EXPECT_FALSE(q.m_signalSuspend->TestActive());
}

TEST_F(CommandQueueTest, AddRefusesANullOwnerOrFunction)
{
    TestQueue q;
    q.Suspend(false);
    q.Initialize("Null", nullptr);
    EXPECT_FALSE(q.Add(XpSharedPtr<Worker>(), &Worker::Record, 1, false));
    EXPECT_FALSE(q.Add(m_worker, nullptr, 1, true));
    EXPECT_EQ(q.Count(), 0);
    EXPECT_TRUE(q.m_signalIdle->TestActive());
    EXPECT_FALSE(q.m_signalNotEmpty->TestActive());
}

// A call that returns while the queue is suspended is queued again at the front, ahead of entries added
// at the front while it ran, and runs again from the start after Resume.
TEST_F(CommandQueueTest, SuspendRequeuesTheRunningCallAtTheFront)
{
    TestQueue q;
    q.Initialize("Restart", nullptr);
    ASSERT_TRUE(q.Add(m_worker, &Worker::Gated, 1, false));
    m_worker->m_started->WaitActive();
    ASSERT_TRUE(q.Add(m_worker, &Worker::Record, 2, true));
    ASSERT_TRUE(q.Add(m_worker, &Worker::Record, 3, false));

    q.Suspend(true); // the gated call sees its cancel signal and returns
    EXPECT_TRUE(q.m_signalWaiting->TestActive());
    EXPECT_EQ(m_worker->Calls(), (std::vector<long>{-1}));
    EXPECT_EQ(q.Count(), 3);

    m_worker->m_gate->Activate(); // the second run goes through
    q.Resume();
    q.m_signalIdle->WaitActive();
    EXPECT_EQ(m_worker->Calls(), (std::vector<long>{-1, 1, 2, 3}));
}

// The cancel of a running job: Suspend(true), Clear(), Resume(). The worker wakes to an empty queue,
// lowers not-empty, raises idle, runs onIdle once and goes back to waiting.
TEST_F(CommandQueueTest, CancelWhileACallRuns)
{
    TestQueue q;
    g_idleQueue = &q;
    q.Initialize("Cancel", &OnIdle);
    ASSERT_TRUE(q.Add(m_worker, &Worker::Gated, 1, false));
    ASSERT_TRUE(q.Add(m_worker, &Worker::Record, 2, false));
    m_worker->m_started->WaitActive();

    q.Suspend(true);
    q.Clear();
    EXPECT_EQ(q.Count(), 0);
    const int idleBefore = g_idleCalls;
    q.Resume();
    q.m_signalIdle->WaitActive();
    q.m_signalWaiting->WaitActive();
    Pause();

    EXPECT_EQ(m_worker->Calls(), (std::vector<long>{-1}));
    EXPECT_FALSE(q.m_signalNotEmpty->TestActive());
    EXPECT_EQ(g_idleCalls, idleBefore + 1); // no spinning
    EXPECT_EQ(g_countSeenByIdle, 0);
}

// Clear while a call runs: the call completes, nothing queued behind it runs.
TEST_F(CommandQueueTest, ClearLeavesTheRunningCallAlone)
{
    TestQueue q;
    q.Initialize("Clear", &OnIdle);
    ASSERT_TRUE(q.Add(m_worker, &Worker::Gated, 1, false));
    m_worker->m_started->WaitActive();
    ASSERT_TRUE(q.Add(m_worker, &Worker::Record, 2, false));
    ASSERT_TRUE(q.Add(m_worker, &Worker::Record, 3, true));
    q.Clear();
    EXPECT_EQ(q.Count(), 0);

    m_worker->m_gate->Activate();
    q.m_signalIdle->WaitActive();
    q.m_signalWaiting->WaitActive();
    EXPECT_EQ(m_worker->Calls(), (std::vector<long>{1}));
    EXPECT_FALSE(q.m_signalNotEmpty->TestActive());
    EXPECT_EQ(g_idleCalls, 1);
}

TEST_F(CommandQueueTest, AThrowingCallIsDroppedAndTheWorkerCarriesOn)
{
    TestQueue q;
    q.Suspend(false);
    q.Initialize("Throw", nullptr);
    ASSERT_TRUE(q.Add(m_worker, &Worker::Record, 1, false));
    ASSERT_TRUE(q.Add(m_worker, &Worker::Throw, 2, false));
    ASSERT_TRUE(q.Add(m_worker, &Worker::Record, 3, false));
    q.Resume();
    q.m_signalIdle->WaitActive();
    EXPECT_EQ(m_worker->Calls(), (std::vector<long>{1, 3}));

    // Not queued again when it throws after the queue was suspended.
    ASSERT_TRUE(q.Add(m_worker, &Worker::GatedThrow, 4, false));
    m_worker->m_started->WaitActive();
    q.Suspend(true);
    EXPECT_EQ(q.Count(), 0);
    q.Resume();
    ASSERT_TRUE(q.Add(m_worker, &Worker::Record, 5, false));
    q.m_signalIdle->WaitActive();
    EXPECT_EQ(m_worker->Calls(), (std::vector<long>{1, 3, 5}));
}

TEST_F(CommandQueueTest, RemoveDropsMatchingEntriesAndKeepsTheOrder)
{
    typedef XpRectTemplate<long> Rect;
    struct Tiles
    {
        void Load(XpSharedPtr<XpSignal>, Rect r)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lefts.push_back(r.left);
        }
        std::mutex m_mutex;
        std::vector<long> m_lefts;
    };
    typedef XpThreadPattern_CommandQueue<Tiles, Rect> TileQueue;
    struct TestTileQueue : TileQueue
    {
        ~TestTileQueue() override { XpThreadPattern::Finalize(); }
        using TileQueue::m_signalIdle;
    };

    XpSharedPtr<Tiles> tiles(new Tiles);
    XpSharedPtr<Tiles> other(new Tiles);
    TestTileQueue q;
    q.Suspend(false);
    q.Initialize("Tiles", nullptr);
    for (long i = 0; i < 6; ++i)
    {
        ASSERT_TRUE(q.Add(i == 4 ? other : tiles, &Tiles::Load, Rect(i, 0, i + 1, 1), false));
    }
    q.Remove([](TileQueue::Entry e) { return e.second.left % 2 == 1; });
    EXPECT_EQ(q.Count(), 3);
    q.Remove([&](const TileQueue::Entry& e) { return e.first.first == other; });
    EXPECT_EQ(q.Count(), 2);
    EXPECT_EQ(other.use_count(), 1); // the removed entry let go of its owner

    q.Resume();
    q.m_signalIdle->WaitActive();
    std::lock_guard<std::mutex> lock(tiles->m_mutex);
    EXPECT_EQ(tiles->m_lefts, (std::vector<long>{0, 2}));
}

// Finalize on a suspended queue ends the worker: terminate wins the wait. The entries stay until the next
// Initialize discards them.
TEST_F(CommandQueueTest, FinalizeEndsASuspendedWorkerAndKeepsTheEntries)
{
    TestQueue q;
    q.Suspend(false);
    q.Initialize("Suspended", nullptr);
    ASSERT_TRUE(q.Add(m_worker, &Worker::Record, 1, false));
    ASSERT_TRUE(q.Add(m_worker, &Worker::Record, 2, false));
    q.Finalize();
    EXPECT_EQ(q.Count(), 2);
    EXPECT_FALSE(q.m_signalWaiting->TestActive());
    EXPECT_FALSE(q.m_signalTerminate->TestActive());

    q.Resume(); // no worker: nothing runs
    Pause();
    EXPECT_TRUE(m_worker->Calls().empty());
    q.Finalize(); // nothing to stop

    q.Initialize("Again", nullptr);
    EXPECT_EQ(q.Count(), 0);
    ASSERT_TRUE(q.Add(m_worker, &Worker::Record, 3, false));
    q.m_signalIdle->WaitActive();
    EXPECT_EQ(m_worker->Calls(), (std::vector<long>{3}));
}

// Initialize twice: the first worker ends after its current call, the queued entries are dropped and a
// new worker runs under the new name.
TEST_F(CommandQueueTest, InitializeAgainWaitsForTheRunningCallAndRestarts)
{
    TestQueue q;
    q.Initialize("First", nullptr);
    ASSERT_TRUE(q.Add(m_worker, &Worker::Gated, 1, false));
    m_worker->m_started->WaitActive();
    ASSERT_TRUE(q.Add(m_worker, &Worker::Record, 2, false));
    ASSERT_TRUE(q.Add(m_worker, &Worker::Record, 3, false));

    std::atomic<bool> restarted{false};
    std::thread other(
        [&]
        {
            q.Initialize("Second", &OnIdle);
            restarted = true;
        });
    Pause();
    EXPECT_FALSE(restarted); // Finalize waits for the running call
    m_worker->m_gate->Activate();
    other.join();

    EXPECT_EQ(q.m_name, XpStringT<char>("Second"));
    EXPECT_EQ(q.Count(), 0);
    EXPECT_EQ(m_worker->Calls(), (std::vector<long>{1}));
    ASSERT_TRUE(q.Add(m_worker, &Worker::Record, 4, false));
    q.m_signalIdle->WaitActive();
    EXPECT_EQ(m_worker->Calls(), (std::vector<long>{1, 4}));
}

// Destroying a queue with calls still queued: the running call ends, nothing else runs, and every owner
// held by the entries is released.
TEST_F(CommandQueueTest, DestructionWithQueuedCallsShutsDownCleanly)
{
    {
        TestQueue q;
        m_worker->m_gate = q.m_signalTerminate; // the running call lasts until the queue stops
        q.Initialize("Shutdown", nullptr);
        ASSERT_TRUE(q.Add(m_worker, &Worker::Gated, 1, false));
        m_worker->m_started->WaitActive();
        for (long n = 2; n < 6; ++n)
        {
            ASSERT_TRUE(q.Add(m_worker, &Worker::Record, n, n % 2 == 0));
        }
        EXPECT_EQ(q.Count(), 4);
        EXPECT_EQ(m_worker.use_count(), 6); // the test, four entries and the running one
    }
    EXPECT_EQ(m_worker->Calls(), (std::vector<long>{1}));
    EXPECT_EQ(m_worker.use_count(), 1);
}

TEST_F(CommandQueueTest, MemberNamesAreNumberedFromZero)
{
    EXPECT_EQ(TestQueue::memberName("XpRawRenderer", 0), XpStringT<char>("XpRawRenderer [00]"));
    EXPECT_EQ(TestQueue::memberName("XpRawRenderer", 3), XpStringT<char>("XpRawRenderer [03]"));
    EXPECT_EQ(TestQueue::memberName("Pool", 12), XpStringT<char>("Pool [12]"));
}

typedef XpThreadPattern_MultiCommandQueue<Worker, long> WorkerPool;

class TestPool : public WorkerPool
{
public:
    using WorkerPool::m_next;
    using WorkerPool::m_queues;
};

TEST_F(CommandQueueTest, MultiQueueDealsCallsInTurn)
{
    TestPool pool;
    EXPECT_FALSE(pool.Add(m_worker, &Worker::Record, 0)); // no queues yet

    pool.Initialize("Pool", &OnIdle, 4);
    ASSERT_EQ(pool.m_queues.size(), 4u);
    pool.Suspend(false);
    for (long n = 0; n < 10; ++n)
    {
        ASSERT_TRUE(pool.Add(m_worker, &Worker::Record, n));
    }
    EXPECT_EQ(pool.m_next, 2);
    EXPECT_FALSE(pool.Add(XpSharedPtr<Worker>(), &Worker::Record, 10));
    EXPECT_FALSE(pool.Add(m_worker, nullptr, 10));
    EXPECT_EQ(pool.m_next, 2);
    const long expected[] = {3, 3, 2, 2};
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(pool.m_queues[i]->Count(), expected[i]) << "queue " << i;
    }

    std::vector<XpSharedPtr<XpSignal>> idle;
    pool.GetSignalIdle(idle);
    ASSERT_EQ(idle.size(), 4u);
    pool.Resume();
    for (XpSharedPtr<XpSignal>& s : idle)
    {
        s->WaitActive();
    }

    // Queue i ran i, i + 4, i + 8 in that order on a worker of its own.
    const std::vector<long> calls = m_worker->Calls();
    const std::vector<pthread_t> threads = m_worker->Threads();
    ASSERT_EQ(calls.size(), 10u);
    std::vector<std::vector<long>> byQueue(4);
    std::vector<std::set<pthread_t>> threadsByQueue(4);
    for (size_t k = 0; k < calls.size(); ++k)
    {
        byQueue[calls[k] % 4].push_back(calls[k]);
        threadsByQueue[calls[k] % 4].insert(threads[k]);
    }
    std::set<pthread_t> all;
    for (long i = 0; i < 4; ++i)
    {
        std::vector<long> want;
        for (long n = i; n < 10; n += 4)
        {
            want.push_back(n);
        }
        EXPECT_EQ(byQueue[i], want);
        ASSERT_EQ(threadsByQueue[i].size(), 1u);
        all.insert(*threadsByQueue[i].begin());
    }
    EXPECT_EQ(all.size(), 4u);
}

// Suspend(true), Clear and Resume on every member; then the pool goes with calls still queued.
TEST_F(CommandQueueTest, MultiQueueCancelAndShutdown)
{
    XpSharedPtr<Worker> other(new Worker);
    {
        TestPool pool;
        pool.Initialize("Pool", nullptr, 2);
        ASSERT_TRUE(pool.Add(m_worker, &Worker::Gated, 1)); // queue 0
        ASSERT_TRUE(pool.Add(other, &Worker::Gated, 2));    // queue 1
        ASSERT_TRUE(pool.Add(m_worker, &Worker::Record, 3));
        ASSERT_TRUE(pool.Add(other, &Worker::Record, 4));
        m_worker->m_started->WaitActive();
        other->m_started->WaitActive();

        pool.Suspend(true);
        EXPECT_EQ(pool.m_queues[0]->Count(), 2); // each cut-short call is back at its front
        EXPECT_EQ(pool.m_queues[1]->Count(), 2);
        pool.Clear();
        EXPECT_EQ(pool.m_queues[0]->Count() + pool.m_queues[1]->Count(), 0);
        pool.Resume();
        std::vector<XpSharedPtr<XpSignal>> idle;
        pool.GetSignalIdle(idle);
        for (XpSharedPtr<XpSignal>& s : idle)
        {
            s->WaitActive();
        }
        EXPECT_EQ(m_worker->Calls(), (std::vector<long>{-1}));
        EXPECT_EQ(other->Calls(), (std::vector<long>{-2}));

        pool.Suspend(false);
        for (long n = 5; n < 9; ++n)
        {
            ASSERT_TRUE(pool.Add(n % 2 ? m_worker : other, &Worker::Record, n));
        }
        pool.Initialize("Smaller", nullptr, 1); // the old queues go, with their entries
        EXPECT_EQ(pool.m_queues.size(), 1u);
        EXPECT_EQ(pool.m_next, 0);
        EXPECT_EQ(m_worker.use_count(), 1);
        pool.Suspend(false);
        ASSERT_TRUE(pool.Add(m_worker, &Worker::Record, 9));
        ASSERT_TRUE(pool.Add(other, &Worker::Record, 10));
    }
    EXPECT_EQ(m_worker->Calls(), (std::vector<long>{-1}));
    EXPECT_EQ(other->Calls(), (std::vector<long>{-2}));
    EXPECT_EQ(m_worker.use_count(), 1);
    EXPECT_EQ(other.use_count(), 1);
}

} // namespace

namespace
{
// Owns the queue that runs its calls, as the preview pools do: when a running call holds the last
// reference, the owner and its queue are destroyed on the queue's own worker.
class SelfOwningQueueUser;
typedef XpThreadPattern_CommandQueue<SelfOwningQueueUser, long> SelfOwningQueue;

class SelfOwningQueueUser
{
public:
    class Queue : public SelfOwningQueue
    {
    public:
        ~Queue() override { XpThreadPattern::Finalize(); }
    };

    SelfOwningQueueUser(XpSharedPtr<XpSignal> started, XpSharedPtr<XpSignal> gate, XpSharedPtr<XpSignal> destroyed)
        : m_started(started), m_gate(gate), m_destroyed(destroyed)
    {
        m_queue.Initialize("SelfOwning", nullptr);
    }
    ~SelfOwningQueueUser() { m_destroyed->Activate(); }

    void Run(XpSharedPtr<XpSignal>, long)
    {
        m_started->Activate();
        m_gate->WaitActive();
    }

    XpSharedPtr<XpSignal> m_started;
    XpSharedPtr<XpSignal> m_gate;
    XpSharedPtr<XpSignal> m_destroyed;
    Queue m_queue; // last, so it is destroyed first and the worker stopped while the rest exists
};
} // namespace

TEST(CommandQueueLifetime, AQueueDestroyedByItsOwnWorkerLetsTheWorkerGo)
{
    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE(round);
        XpSharedPtr<XpSignal> started = NewSignal();
        XpSharedPtr<XpSignal> gate = NewSignal();
        XpSharedPtr<XpSignal> destroyed = NewSignal();
        {
            XpSharedPtr<SelfOwningQueueUser> user(new SelfOwningQueueUser(started, gate, destroyed));
            ASSERT_TRUE(user->m_queue.Add(user, &SelfOwningQueueUser::Run, 1, false));
            started->WaitActive();
        }
        // The running call now holds the only reference: the owner goes on the worker once it returns.
        gate->Activate();
        destroyed->WaitActive();
        // The worker leaves on its own; one that read the freed queue is reported by the address checker.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
