/*
 * Checks transactions as groups of objects that are completed or aborted one by one, and the
 * manager that hands out their ids and drops them once committed. Scripted objects count the calls
 * made on them and return chosen results, and a recording observer collects the notifications sent
 * through the application's manager. The fixture makes the test's thread the main thread, because
 * waiting for a transaction also serves the main thread's queue. The later tests complete objects
 * from worker threads while the main thread waits or sleeps.
 */
#include "XfApplication.h"
#include "XfApplicationMessage.h"
#include "XfNotification.h"
#include "XfTransaction.h"
#include "XpThread.h"
#include "plat/MainThreadQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

// An object whose operations are counted and whose results the test chooses.
class ScriptedObject : public XfTransactionObject
{
public:
    // Both results default to 0, which is success. A non-zero one makes Commit or Abort of the
    // transaction stop at this object.
    explicit ScriptedObject(long abortResult = 0, long completeResult = 0)
        : m_abortResult(abortResult), m_completeResult(completeResult)
    {
    }
    // The base call marks the object as aborted even when a failure is returned, so the state and
    // the result can be chosen separately.
    long Abort() override
    {
        ++abortCalls;
        XfTransactionObject::Abort();
        return m_abortResult;
    }
    // Only counts and answers. It does not mark the object completed; the tests do that with
    // SetComplete.
    long Compelete() override
    {
        ++completeCalls;
        return m_completeResult;
    }
    // Counts the checks so that a test can tell how often a wait looked at the object.
    bool WasCompleted() const override
    {
        ++completedChecks;
        return XfTransactionObject::WasCompleted();
    }

    std::atomic<int> abortCalls{0};
    std::atomic<int> completeCalls{0};
    // Mutable because the const WasCompleted increments it.
    mutable std::atomic<int> completedChecks{0};

private:
    long m_abortResult;
    long m_completeResult;
};

// Returns the concrete type, so a test can still read the counters after handing the object to a
// transaction.
XpSharedPtr<ScriptedObject> makeObject(long abortResult = 0, long completeResult = 0)
{
    return XpSharedPtr<ScriptedObject>(new ScriptedObject(abortResult, completeResult));
}

XpSharedPtr<XfDocument> makeDocument()
{
    return XpSharedPtr<XfDocument>(new XfDocument);
}

// Records every notification the application's manager delivers.
class RecordingObserver : public IXfNotificationObserver
{
public:
    // Stores and signals under the mutex that DeliveredSoFar waits with, since deliveries arrive
    // on another thread.
    void Update(XpSharedPtr<XfNotification> notification) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.push_back(notification);
        m_changed.notify_all();
    }

    // The notifications delivered before a marker posted now; the plain dispatch thread delivers in
    // order, so nothing posted earlier can still arrive.
    std::vector<XpSharedPtr<XfNotification>> DeliveredSoFar()
    {
        // Must differ from the notification codes used by the tests, because notifications with
        // this id are filtered out of the result.
        constexpr long kMarker = 999999;
        XfPostNotify(XpSharedPtr<XfNotification>(new XfNotificationInternal(
            XpSharedPtr<XfObject>(), XpSharedPtr<XfObject>(), kMarker, XpSharedPtr<XfObject>(), false, true)));
        std::unique_lock<std::mutex> lock(m_mutex);
        // The condition is checked under the lock before sleeping, so a marker delivered before
        // the wait began is not missed. The time limit turns a lost marker into a test failure
        // instead of a hang.
        const bool marked = m_changed.wait_for(lock, std::chrono::seconds(60), [this] {
            return !m_seen.empty() && m_seen.back()->GetId() == kMarker;
        });
        EXPECT_TRUE(marked) << "the marker was never delivered";
        std::vector<XpSharedPtr<XfNotification>> seen;
        for (const auto& notification : m_seen)
        {
            if (notification->GetId() != kMarker)
            {
                seen.push_back(notification);
            }
        }
        // Removes the old marker too. If it stayed last in the list, the next call would take it
        // for its own and return before its marker arrived.
        m_seen.clear();
        return seen;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<XpSharedPtr<XfNotification>> m_seen;
};

class XfTransactionTest : public ::testing::Test
{
protected:
    // The queue is a single shared instance, so each test declares its own thread as the main one.
    // The application must exist before the observer can be added to its notification manager.
    void SetUp() override
    {
        plat::MainThreadQueue::Instance().SetMainThread();
        m_application = std::make_unique<XfApplication>();
        g_pApplication = m_application.get();
        m_application->GetNotificationManager()->AddObserver(&m_observer);
    }
    void TearDown() override
    {
        // First: a call a test left queued may refer to its finished body, and the removal below
        // serves the queue while it waits for a delivery.
        plat::MainThreadQueue::Instance().Clear();
        m_application->GetNotificationManager()->RemoveObserver(&m_observer);
        // The observer is removed while the application is still alive, and the global pointer is
        // cleared before the application is destroyed.
        g_pApplication = nullptr;
        m_application.reset();
        // The queue outlives the fixture, so anything queued during the removal or the destruction
        // is dropped before the next test.
        plat::MainThreadQueue::Instance().Clear();
    }

    std::unique_ptr<XfApplication> m_application;
    RecordingObserver m_observer;
    // Separate for each test, since gtest builds a new fixture every time, so ids start again from
    // one.
    XfTransactionManager m_manager;
};

TEST_F(XfTransactionTest, EmptyTransactionIsCommittedAndAbortedAtOnce)
{
    // A probe: even a wait of 0 seconds dispatches one queued call if it polls, so a count still
    // at 0 shows that the wait returned earlier.
    std::atomic<int> dispatched{0};
    plat::MainThreadQueue::Instance().Post([&dispatched] { ++dispatched; });

    XpSharedPtr<XfTransaction> transaction = m_manager.BeginTransaction(makeDocument());
    transaction->SetCommittedNotificationCode(20025);
    EXPECT_TRUE(transaction->WasCommitted());
    EXPECT_TRUE(transaction->WasAborted());
    EXPECT_EQ(transaction->GetProgress(), 100);
    EXPECT_EQ(transaction->Commit(), 0);
    EXPECT_EQ(transaction->Abort(), 0);
    EXPECT_EQ(transaction->WaitComplete(0), 0);
    EXPECT_EQ(dispatched, 0); // answered by the first check, before any poll

    // Without objects the transaction counts as both committed and aborted. It is therefore
    // removed, but nothing is posted although a code was set.
    m_manager.CheckTransactionsAndPostNotificationIfCommitted();
    EXPECT_FALSE(m_manager.FindTransaction(transaction->GetTransactionId()));
    EXPECT_TRUE(m_observer.DeliveredSoFar().empty());
}

TEST_F(XfTransactionTest, ProgressCountsAbortedObjectsButCommitWaitsForTheirCompletion)
{
    XpSharedPtr<XfTransaction> transaction = m_manager.BeginTransaction(makeDocument());
    std::vector<XpSharedPtr<ScriptedObject>> objects = {makeObject(), makeObject(), makeObject()};
    for (const auto& object : objects)
    {
        ASSERT_EQ(transaction->AddTransactionObject(object), 0);
    }
    ASSERT_EQ(transaction->GetTransationObjectCount(), 3u);
    // Objects keep the order in which they were added, and an index equal to the count gives an
    // empty pointer.
    EXPECT_EQ(transaction->GetTransactionObject(1).get(), objects[1].get());
    EXPECT_FALSE(transaction->GetTransactionObject(3));

    struct Step
    {
        const char* what;
        int object;
        bool abort; // else complete
        long progress;
        bool committed;
        bool aborted;
    };
    // Progress is the share of objects completed or aborted, each counted once and rounded down: 1
    // of 3 is 33 and 2 of 3 is 66. Commitment needs each object completed, so 100 after the third
    // abort is not yet committed. WasAborted needs each object aborted, and the first one is not.
    const Step steps[] = {
        {"first completes", 0, false, 33, false, false},
        {"second aborted, not completed", 1, true, 66, false, false},
        {"second completes after its abort: counted once", 1, false, 66, false, false},
        {"third aborted", 2, true, 100, false, false},
        {"third completes", 2, false, 100, true, false},
    };
    for (const Step& step : steps)
    {
        if (step.abort)
        {
            objects[step.object]->Abort();
        }
        else
        {
            objects[step.object]->SetComplete(0);
        }
        EXPECT_EQ(transaction->GetProgress(), step.progress) << step.what;
        EXPECT_EQ(transaction->WasCommitted(), step.committed) << step.what;
        EXPECT_EQ(transaction->WasAborted(), step.aborted) << step.what;
    }
    // This was the one object not yet aborted. Completing earlier does not keep an object from
    // counting as aborted.
    objects[0]->Abort();
    EXPECT_TRUE(transaction->WasAborted());
}

TEST_F(XfTransactionTest, CommitSkipsAbortedObjectsAndBothWalksStopAtTheFirstFailure)
{
    struct ObjectCase
    {
        bool abortedBefore;
        long abortResult;
        long completeResult;
        int abortCalls; // by the walk
        int completeCalls;
    };
    struct Case
    {
        const char* what;
        bool commit; // else abort
        std::vector<ObjectCase> objects;
        long result;
    };
    // In the first case object 0 is skipped, so its 0x8000 never shows. Object 1 succeeds, object
    // 2 returns 0x8106, which becomes the result, and object 3 is not asked. An abort walk has no
    // such skipping: it calls an object that is already aborted once more.
    const Case cases[] = {
        {"commit skips the aborted, stops at a failure", true,
         {{true, 0, 0x8000, 0, 0}, {false, 0, 0, 0, 1}, {false, 0, 0x8106, 0, 1}, {false, 0, 0, 0, 0}}, 0x8106},
        {"commit of an aborted failing object succeeds", true, {{true, 0, 0x8000, 0, 0}, {false, 0, 0, 0, 1}}, 0},
        {"abort asks every object, aborted or not", false, {{true, 0, 0, 1, 0}, {false, 0, 0, 1, 0}}, 0},
        {"abort stops at a failure", false,
         {{false, 0, 0, 1, 0}, {false, 0x8201, 0, 1, 0}, {false, 0, 0, 0, 0}}, 0x8201},
    };
    for (const Case& c : cases)
    {
        XpSharedPtr<XfTransaction> transaction = m_manager.BeginTransaction(makeDocument());
        std::vector<XpSharedPtr<ScriptedObject>> objects;
        for (const ObjectCase& o : c.objects)
        {
            objects.push_back(makeObject(o.abortResult, o.completeResult));
            if (o.abortedBefore)
            {
                // Calls the base version directly, so the object is aborted without raising
                // abortCalls, which must count the walk's calls alone.
                objects.back()->XfTransactionObject::Abort();
            }
            transaction->AddTransactionObject(objects.back());
        }
        EXPECT_EQ(c.commit ? transaction->Commit() : transaction->Abort(), c.result) << c.what;
        for (std::size_t i = 0; i < objects.size(); ++i)
        {
            EXPECT_EQ(objects[i]->abortCalls, c.objects[i].abortCalls) << c.what << ", object " << i;
            EXPECT_EQ(objects[i]->completeCalls, c.objects[i].completeCalls) << c.what << ", object " << i;
        }
    }
}

TEST_F(XfTransactionTest, WaitCompleteDispatchesOneMessagePerPollAndKeepsItsLimitIn32Bits)
{
    struct Case
    {
        unsigned long seconds;
        int polls;
    };
    // Polls are 100 ms apart and go on while the elapsed time is within the limit, so 0 seconds
    // still gives one. For the last case, 4294968000 - 4294967296 = 704, and polls at 0, 100, ...,
    // 700 make 8.
    const Case cases[] = {
        {0, 1},
        {1, 11},       // elapsed 0, 100, ..., 1000
        {4294968, 8},  // 4294968000 ms wraps to 704 ms
    };
    plat::MainThreadQueue& queue = plat::MainThreadQueue::Instance();
    for (const Case& c : cases)
    {
        XpSharedPtr<XfTransaction> transaction = m_manager.BeginTransaction(makeDocument());
        XpSharedPtr<ScriptedObject> pending = makeObject();
        transaction->AddTransactionObject(pending);
        std::atomic<int> dispatched{0};
        // More calls than the largest expected number of polls, so the count is bounded by the
        // polls and not by an emptied queue.
        for (int i = 0; i < 20; ++i)
        {
            queue.Post([&dispatched] { ++dispatched; });
        }
        // The object never completes, so each wait runs to its limit and returns 0x8201.
        EXPECT_EQ(transaction->WaitComplete(c.seconds), 0x8201) << c.seconds;
        EXPECT_EQ(dispatched, c.polls) << c.seconds;
        EXPECT_EQ(pending->completedChecks, c.polls + 1) << c.seconds; // one check before the loop
        // The calls left over refer to this round's counter, which is about to go out of scope,
        // and they would also be counted as polls of the next round.
        queue.Clear();
    }
}

TEST_F(XfTransactionTest, CommittedCheckPostsOnceAndRemovesEveryCommittedTransaction)
{
    struct Case
    {
        const char* what;
        long code;
        std::vector<bool> aborted;   // per object
        std::vector<bool> completed; // per object
        bool removed;
        bool posted;
    };
    // Removal needs each object completed. Posting also needs a code other than -1 and at least
    // one object that was not aborted, so a partly aborted transaction still posts while a wholly
    // aborted one is removed silently.
    const std::vector<Case> cases = {
        {"committed", 20025, {false, false}, {true, true}, true, true},
        {"partly aborted", 20019, {true, false}, {true, true}, true, true},
        {"code -1", -1, {false}, {true}, true, false},
        {"every object aborted", 20025, {true, true}, {true, true}, true, false},
        {"not committed", 20025, {true, false}, {true, false}, false, false},
    };
    std::vector<XpSharedPtr<XfTransaction>> transactions;
    for (const Case& c : cases)
    {
        XpSharedPtr<XfTransaction> transaction = m_manager.BeginTransaction(makeDocument());
        transaction->SetCommittedNotificationCode(c.code);
        for (std::size_t i = 0; i < c.aborted.size(); ++i)
        {
            XpSharedPtr<ScriptedObject> object = makeObject();
            if (c.aborted[i])
            {
                object->Abort();
            }
            if (c.completed[i])
            {
                object->SetComplete(0);
            }
            // Objects are added in their final state, so the transaction has to ask them and
            // cannot rely on seeing the change.
            transaction->AddTransactionObject(object);
        }
        transactions.push_back(transaction);
    }

    m_manager.CheckTransactionsAndPostNotificationIfCommitted();
    const std::vector<XpSharedPtr<XfNotification>> delivered = m_observer.DeliveredSoFar();
    // Walks the delivered list alongside the cases. Cases that post nothing do not advance it, so
    // the notifications must arrive in the order the transactions were begun.
    std::size_t next = 0;
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        const Case& c = cases[i];
        const XpSharedPtr<XfTransaction>& transaction = transactions[i];
        EXPECT_EQ(!m_manager.FindTransaction(transaction->GetTransactionId()), c.removed) << c.what;
        if (!c.posted)
        {
            continue;
        }
        ASSERT_LT(next, delivered.size()) << c.what;
        const XpSharedPtr<XfNotification>& notification = delivered[next++];
        EXPECT_EQ(notification->GetId(), c.code) << c.what;
        // Each transaction has its own document, so the target shows which transaction the
        // notification belongs to.
        EXPECT_EQ(notification->GetTarget().get(), transaction->GetDocument().get()) << c.what;
        EXPECT_TRUE(notification->GetSender()) << c.what;
        EXPECT_FALSE(notification->GetObject()) << c.what;
        EXPECT_FALSE(notification->IsWaitable()) << c.what;
        EXPECT_TRUE(notification->IsNotApplyable()) << c.what;
    }
    // Fails if more was delivered than the cases account for.
    EXPECT_EQ(next, delivered.size());

    // A second check, and direct calls on the ended ones, post nothing more.
    m_manager.CheckTransactionsAndPostNotificationIfCommitted();
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        // The result tells whether the transaction is committed, not whether this call posted: it
        // is true for the removed ones, including those that posted earlier or not at all.
        EXPECT_EQ(transactions[i]->PostNotificationIfCommitted(), cases[i].removed) << cases[i].what;
    }
    EXPECT_TRUE(m_observer.DeliveredSoFar().empty());
    EXPECT_TRUE(m_manager.FindTransaction(transactions.back()->GetTransactionId()));
}

TEST_F(XfTransactionTest, IdsCountFromOneAndEndingTwiceIsHarmless)
{
    XpSharedPtr<XfDocument> document = makeDocument();
    std::vector<XpSharedPtr<XfTransaction>> transactions;
    for (unsigned long expected = 1; expected <= 3; ++expected)
    {
        transactions.push_back(m_manager.BeginTransaction(document));
        EXPECT_EQ(transactions.back()->GetTransactionId(), expected);
        EXPECT_EQ(transactions.back()->GetDocument().get(), document.get());
    }
    // Taking an id directly uses it up: 4 is gone, and the next transaction gets 5.
    EXPECT_EQ(m_manager.generateUniqueId(), 4u);
    EXPECT_EQ(m_manager.BeginTransaction(document)->GetTransactionId(), 5u);

    EXPECT_EQ(m_manager.FindTransaction(2).get(), transactions[1].get());
    // Ending removes the transaction from the manager, and ending it again still returns 0.
    EXPECT_EQ(m_manager.EndTransaction(transactions[1]), 0);
    EXPECT_EQ(m_manager.EndTransaction(transactions[1]), 0);
    EXPECT_FALSE(m_manager.FindTransaction(2));
    // The overload that takes a raw pointer must find and remove the same entry.
    EXPECT_EQ(m_manager.EndTransaction(transactions[0].get()), 0);
    EXPECT_FALSE(m_manager.FindTransaction(1));
    EXPECT_EQ(m_manager.FindTransaction(3).get(), transactions[2].get());
    EXPECT_FALSE(m_manager.FindTransaction(4)); // handed out, never begun
    // An ended transaction stays usable by whoever holds it.
    EXPECT_EQ(transactions[1]->GetTransactionId(), 2u);
    // It has no objects, so it counts as committed.
    EXPECT_TRUE(transactions[1]->WasCommitted());
}

// The receiver of the messages the worker threads send to the main thread.
class MessageTarget
{
public:
    void Receive(void* data)
    {
        // The senders run on worker threads, so this shows that the call was handed over to the
        // main thread.
        EXPECT_TRUE(plat::MainThreadQueue::Instance().IsMainThread());
        received += *static_cast<int*>(data);
    }
    std::atomic<int> received{0};
};

TEST_F(XfTransactionTest, SendsFromEightThreadsCompleteWhileTheMainThreadWaitsWithoutLimit)
{
    constexpr int kSenders = 8;
    plat::MainThreadQueue& queue = plat::MainThreadQueue::Instance();
    XpSharedPtr<MessageTarget> target(new MessageTarget);
    const XpWeakPtr<MessageTarget> weakTarget(target);

    XpSharedPtr<XfTransaction> transaction = m_manager.BeginTransaction(makeDocument());
    XpSharedPtr<ScriptedObject> done = makeObject();
    XpSharedPtr<ScriptedObject> last = makeObject();
    transaction->AddTransactionObject(done);
    transaction->AddTransactionObject(last);
    // One object is completed from the start, so the wait depends on the other alone.
    done->SetComplete(0);

    // Starts at -1 because 0 is the expected result, so a wait that never ran cannot pass for a
    // successful one.
    std::atomic<long> waitResult{-1};
    std::atomic<int> sent{0};
    std::atomic<int> sendsBeforeCommit{-1};
    std::atomic<bool> waiting{false};
    // The senders start once the main thread is inside the wait, so only its polls can serve them.
    queue.Post([&] {
        // Runs inside queue.Run(), so the wait serves the queue from within a queued call. Setting
        // the flag first releases the senders, and Quit lets Run return once the wait is over.
        waiting = true;
        waitResult = transaction->WaitComplete(static_cast<unsigned long>(-1));
        queue.Quit();
    });

    int values[kSenders];
    std::vector<std::thread> senders;
    for (int i = 0; i < kSenders; ++i)
    {
        // Each sender adds its own bit, 1, 2, 4 up to 128, so one lost message leaves the sum
        // short of 255.
        values[i] = 1 << i;
        senders.emplace_back([&, i] {
            while (!waiting)
            {
                XpThreadSleep(1);
            }
            // The send returns only after Receive has run. The count raised next therefore means
            // delivered, not merely queued.
            XfApplicationMessage::SendExternalApplicationMessage(weakTarget, &MessageTarget::Receive, &values[i]);
            ++sent;
        });
    }
    std::thread worker([&] {
        while (sent < kSenders)
        {
            XpThreadSleep(10);
        }
        // Read before the last object completes, while the wait cannot have ended yet. Were the
        // wait not serving the queue, the senders would stay blocked and this point would not be
        // reached.
        sendsBeforeCommit = target->received.load();
        // A non-zero code still completes the object, so the transaction is committed and the wait
        // returns 0.
        last->SetComplete(0x8002);
    });

    queue.Run();
    // The threads use this function's local variables by reference, so they must be joined before
    // it returns.
    for (auto& sender : senders)
    {
        sender.join();
    }
    worker.join();

    EXPECT_EQ(waitResult, 0);
    EXPECT_EQ(sendsBeforeCommit, (1 << kSenders) - 1); // every send ran while the wait went on
    EXPECT_EQ(last->GetCompleteCode(), 0x8002);
    EXPECT_TRUE(transaction->WasCommitted());
}

} // namespace

// The worker completes one object after about 10 ms and the other about 10 ms later. In between
// WasCommitted is still false, so a sleep that ended at the first completion would leave the last
// object unfinished and fail the check after it.
TEST_F(XfTransactionTest, SleepEndsOnceTheLastObjectCompletesNotAtTheFirst)
{
    XpSharedPtr<XfTransaction> transaction = m_manager.BeginTransaction(makeDocument());
    XpSharedPtr<ScriptedObject> first = makeObject();
    XpSharedPtr<ScriptedObject> last = makeObject();
    transaction->AddTransactionObject(first);
    transaction->AddTransactionObject(last);
    std::thread worker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        first->SetComplete(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        last->SetComplete(0);
    });
    const auto start = std::chrono::steady_clock::now();
    // An hour: only the completion can end this within the test's time limit.
    XfSleepUnlessDone(3600 * 1000, [&] { return transaction->WasCommitted(); });
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(last->WasCompleted());
    // The bound is far above the worker's 20 ms, to allow for a slow machine, and far below the
    // hour asked for.
    EXPECT_LT(waited, std::chrono::seconds(60));
    worker.join();
    // With both objects completed, even a limit of 0 seconds gives success and not the time-out
    // code.
    EXPECT_EQ(transaction->WaitComplete(0), 0);
}
