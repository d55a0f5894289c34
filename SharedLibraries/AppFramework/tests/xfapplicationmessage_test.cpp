/*
 * Tests how messages reach a target object on the main thread: posts return at once and keep their
 * order, sends block until the target's method has run, and messages to a destroyed target are
 * dropped. The loop tests run on the queue's own loop and on Qt's. RunLoop queues the test body as
 * the first call, and QuitLoop ends the loop from the main thread. Target records the codes it
 * receives, and a count of live notifications shows when a message has let go of its own.
 */
#include "XfApplicationMessage.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "XfNotification.h"
#include "XfTransaction.h"
#include "XpTestSupport.h"
#include "plat/MainThreadQueue.h"
#include "plat/QtMainThreadBinding.h"

namespace
{

using plat::MainThreadQueue;

// Atomic because notifications are created on sender threads as well as on the main thread.
std::atomic<int> g_liveNotifications{0};

// Counts its live instances, so a test sees when the queue let go of a message's notification.
class CountedNotification : public XfNotification
{
public:
    explicit CountedNotification(long code)
        : XfNotification(XpSharedPtr<XfObject>(), XpSharedPtr<XfObject>(), code, XpSharedPtr<XfObject>(), false,
                         false)
    {
        ++g_liveNotifications;
    }
    ~CountedNotification() override { --g_liveNotifications; }
    long GetNotificationType() const override { return xfNotificationTypeInternal; }
};

XpSharedPtr<XfNotification> MakeNotification(long code)
{
    return XpSharedPtr<XfNotification>(new CountedNotification(code));
}

// Stores the number in the pointer's own bits, so nothing is allocated and the result must not be
// dereferenced; OnData turns it back into the number.
void* DataFor(long value)
{
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(value));
}

// Receives messages; records each one's code (the notification's id, or the data pointer's value).
class Target : public XfObject
{
public:
    // The argument is the address of a shared pointer, not of the notification itself, and it is
    // only borrowed for the call.
    void OnNotification(void* argument)
    {
        const auto& notification = *static_cast<XpSharedPtr<XfNotification>*>(argument);
        received(notification->GetId());
    }

    void OnData(void* argument) { received(static_cast<long>(reinterpret_cast<std::intptr_t>(argument))); }

    // Returns a copy, so a test can look at the codes while further messages are still arriving.
    std::vector<long> Codes()
    {
        std::lock_guard lock(m_mutex);
        return m_codes;
    }

    // Runs on the main thread after the code of each message was recorded.
    std::function<void(long)> after;
    // Once set it stays set, so a single check at the end of a test covers all the calls before
    // it.
    std::atomic<bool> calledOffMain{false};

private:
    void received(long code)
    {
        if (!MainThreadQueue::Instance().IsMainThread())
        {
            calledOffMain = true;
        }
        {
            std::lock_guard lock(m_mutex);
            m_codes.push_back(code);
        }
        // The lock has been released by now, so the hook may call Codes() without deadlocking on
        // the mutex, which is not recursive.
        if (after)
        {
            after(code);
        }
    }

    std::mutex m_mutex;
    std::vector<long> m_codes;
};

XpSharedPtr<Target> MakeTarget()
{
    return XpSharedPtr<Target>(new Target);
}

enum class Loop
{
    headless,
    qt
};

// The same cases run on the headless loop and on Qt's loop through the binding.
class XfApplicationMessageLoopTest : public ::testing::TestWithParam<Loop>
{
protected:
    void TearDown() override
    {
        // Clearing first drops whatever the loop left queued. A count other than 0 after that
        // means a reference was leaked, and it would also upset the counts of the next test.
        MainThreadQueue::Instance().Clear();
        EXPECT_EQ(g_liveNotifications, 0);
    }

    // Runs the loop with `first` as its first call, until QuitLoop().
    void RunLoop(std::function<void()> first)
    {
        MainThreadQueue& queue = MainThreadQueue::Instance();
        if (GetParam() == Loop::headless)
        {
            // The call can be posted before the loop runs, because the queue holds it until Run
            // takes it.
            queue.Post(std::move(first));
            queue.Run();
            return;
        }
        // QCoreApplication keeps referring to argc and argv, so both are declared before it and
        // outlive it.
        int argc = 1;
        char name[] = "xfmessages";
        char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        // The binding has to exist before exec so that Qt's loop serves the queue, and being
        // declared after the application it is destroyed before it.
        plat::QtMainThreadBinding binding;
        queue.Post(std::move(first));
        QCoreApplication::exec();
    }

    // On the main thread, inside the loop.
    void QuitLoop()
    {
        if (GetParam() == Loop::headless)
        {
            MainThreadQueue::Instance().Quit();
        }
        else
        {
            QCoreApplication::quit();
        }
    }

    // From any thread.
    void PostQuit()
    {
        // Going through the queue lets the posts that are already waiting run before the loop
        // ends.
        MainThreadQueue::Instance().Post([this] { QuitLoop(); });
    }
};

TEST_P(XfApplicationMessageLoopTest, APostFromTheMainThreadRunsLaterAfterWhatWasQueuedBefore)
{
    XpSharedPtr<Target> target = MakeTarget();
    XpWeakPtr<Target> weak(target);
    std::vector<long> seenDuringPosts;
    std::vector<int> liveAtDispatch;
    target->after = [&](long code) {
        liveAtDispatch.push_back(g_liveNotifications);
        if (code == 3)
        {
            QuitLoop();
        }
    };
    RunLoop([&] {
        XfApplicationMessage::PostExternalApplicationMessage(weak, &Target::OnData, DataFor(1));
        {
            // The poster drops its reference at once; the message keeps the notification alive.
            XpSharedPtr<XfNotification> notification = MakeNotification(2);
            XfApplicationMessage::PostApplicationMessage(weak, &Target::OnNotification, notification);
        }
        XfApplicationMessage::PostExternalApplicationMessage(weak, &Target::OnData, DataFor(3));
        // Taken while the test body still occupies the main thread, so a post that called its
        // target directly would show up here.
        seenDuringPosts = target->Codes();
    });
    EXPECT_TRUE(seenDuringPosts.empty());
    EXPECT_EQ(target->Codes(), std::vector<long>({1, 2, 3}));
    // Notification 2 is queued while code 1 is handled and in use while code 2 is handled, so one
    // is alive both times. It has been released before code 3 runs.
    EXPECT_EQ(liveAtDispatch, std::vector<int>({1, 1, 0}));
    EXPECT_FALSE(target->calledOffMain);
}

TEST_P(XfApplicationMessageLoopTest, ASendReturnsAfterTheTargetRanAndOvertakesEarlierPosts)
{
    XpSharedPtr<Target> target = MakeTarget();
    XpWeakPtr<Target> weak(target);
    std::atomic<bool> methodReturned{false};
    target->after = [&](long code) {
        if (code == 10)
        {
            // Long enough for a sender that returned early to be caught.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            methodReturned = true;
        }
        if (code == 2)
        {
            QuitLoop();
        }
    };
    // Plain variables are enough here: only the sender thread writes them, and the test reads them
    // after the join.
    bool returnedAfterMethod = false;
    long useCountOnReturn = 0;
    // Declared outside the body so that it can be joined after the loop. A join inside the body
    // would deadlock, because the send needs the main thread that would be waiting for it.
    std::thread sender;
    RunLoop([&] {
        XfApplicationMessage::PostExternalApplicationMessage(weak, &Target::OnData, DataFor(1));
        XfApplicationMessage::PostExternalApplicationMessage(weak, &Target::OnData, DataFor(2));
        sender = std::thread([&] {
            XpSharedPtr<XfNotification> notification = MakeNotification(10);
            XfApplicationMessage::SendApplicationMessage(weak, &Target::OnNotification, notification);
            returnedAfterMethod = methodReturned;
            // The record and its reference were released before the send returned.
            useCountOnReturn = notification.use_count();
        });
        // Held here until the send waits behind the two posts.
        while (MainThreadQueue::Instance().PendingCount() < 3)
        {
            std::this_thread::yield();
        }
    });
    sender.join();
    EXPECT_TRUE(returnedAfterMethod);
    EXPECT_EQ(useCountOnReturn, 1);
    // The send is queued last and still runs first, ahead of codes 1 and 2, which keep their own
    // order.
    EXPECT_EQ(target->Codes(), std::vector<long>({10, 1, 2}));
}

TEST_P(XfApplicationMessageLoopTest, EightThreadsPostAndSendWhileTheMainThreadRuns)
{
    constexpr int kThreads = 8;
    constexpr int kMessages = 200;
    XpSharedPtr<Target> target = MakeTarget();
    XpWeakPtr<Target> weak(target);
    std::thread driver;
    RunLoop([&] {
        // The main thread must return to its loop to serve the sends, so a separate driver thread
        // runs the eight senders and asks for the end.
        driver = std::thread([&] {
            xptest::RunThreads(kThreads, [&](int t) {
                for (int i = 0; i < kMessages; ++i)
                {
                    // The code carries both numbers: thread 3 with message 7 gives 30007. Because
                    // 10000 is divisible by 4, code % 4 equals i % 4, which the evaluation below
                    // relies on.
                    long code = t * 10000 + i;
                    switch (i % 4)
                    {
                    case 0:
                        XfApplicationMessage::PostApplicationMessage(weak, &Target::OnNotification,
                                                                     MakeNotification(code));
                        break;
                    case 1:
                        XfApplicationMessage::PostExternalApplicationMessage(weak, &Target::OnData, DataFor(code));
                        break;
                    case 2:
                        XfApplicationMessage::SendApplicationMessage(weak, &Target::OnNotification,
                                                                     MakeNotification(code));
                        break;
                    default:
                        XfApplicationMessage::SendExternalApplicationMessage(weak, &Target::OnData, DataFor(code));
                        break;
                    }
                }
            });
            // Reached when the eight threads are done, so their last posts are already queued
            // ahead of the quit and none is lost.
            PostQuit();
        });
    });
    driver.join();

    std::vector<std::vector<long>> postedPerThread(kThreads);
    std::vector<int> countPerThread(kThreads, 0);
    for (long code : target->Codes())
    {
        ++countPerThread[code / 10000];
        // Remainders 0 and 1 are the two kinds of post: 30005 leaves 1 and is a post of thread 3,
        // while 30006 leaves 2 and is a send.
        if (code % 4 < 2)
        {
            postedPerThread[code / 10000].push_back(code % 10000);
        }
    }
    for (int t = 0; t < kThreads; ++t)
    {
        SCOPED_TRACE(t);
        EXPECT_EQ(countPerThread[t], kMessages);
        // A send may overtake its own thread's earlier posts, but posts keep their order.
        EXPECT_EQ(postedPerThread[t].size(), std::size_t(kMessages / 2));
        EXPECT_TRUE(std::is_sorted(postedPerThread[t].begin(), postedPerThread[t].end()));
    }
    EXPECT_FALSE(target->calledOffMain);
}

TEST_P(XfApplicationMessageLoopTest, AMainThreadThatWaitsStillServesSendsFromEightThreads)
{
    constexpr int kThreads = 8;
    constexpr int kMessages = 5;
    XpSharedPtr<Target> target = MakeTarget();
    XpWeakPtr<Target> weak(target);
    std::atomic<int> sendersDone{0};
    std::vector<std::thread> senders;
    RunLoop([&] {
        for (int t = 0; t < kThreads; ++t)
        {
            // The thread number is captured by value because the loop variable changes while the
            // threads start.
            senders.emplace_back([&, t] {
                for (int i = 0; i < kMessages; ++i)
                {
                    XfApplicationMessage::SendApplicationMessage(weak, &Target::OnNotification,
                                                                 MakeNotification(t * 10000 + i));
                }
                ++sendersDone;
            });
        }
        // The way a waiting framework call keeps the main thread serving its messages.
        while (sendersDone < kThreads)
        {
            // A call serves at most one message, and the sleep comes only when nothing was
            // waiting, so pending sends are served without delay and an idle wait does not spin.
            if (!XfWaitHelper::WaitMessageForInfiniteLoop())
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        QuitLoop();
    });
    for (auto& sender : senders)
    {
        sender.join();
    }
    // All 40 sends, 5 from each of 8 threads, were served from inside the body, since the senders
    // could not finish otherwise.
    EXPECT_EQ(target->Codes().size(), std::size_t(kThreads * kMessages));
}

// The framework's longest wait: the main thread waits for a transaction without limit while eight
// threads send to it; only the wait's polls can serve them, and the wait ends when the last object
// completes.
TEST_P(XfApplicationMessageLoopTest, SendsFromEightThreadsCompleteWhileTheMainThreadWaitsForATransaction)
{
    constexpr int kThreads = 8;
    XpSharedPtr<Target> target = MakeTarget();
    XpWeakPtr<Target> weak(target);
    XfTransactionManager manager;
    XpSharedPtr<XfTransaction> transaction = manager.BeginTransaction(XpSharedPtr<XfDocument>(new XfDocument));
    XpSharedPtr<XfTransactionObject> last(new XfTransactionObject);
    transaction->AddTransactionObject(last);

    std::atomic<bool> waiting{false};
    std::atomic<int> sent{0};
    std::atomic<std::size_t> servedBeforeCommit{0};
    // Starts at a value other than the expected 0, so a result that was never written fails the
    // test.
    long waitResult = -1;
    std::vector<std::thread> threads;
    RunLoop([&] {
        for (int t = 0; t < kThreads; ++t)
        {
            threads.emplace_back([&, t] {
                // The senders hold back until the main thread is about to wait, so that their
                // messages fall to the wait and not to the loop.
                while (!waiting)
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                XfApplicationMessage::SendExternalApplicationMessage(
                    weak, &Target::OnData, reinterpret_cast<void*>(static_cast<std::intptr_t>(t + 1)));
                ++sent;
            });
        }
        threads.emplace_back([&] {
            // The last object is completed only after all eight sends have returned. The wait can
            // therefore not end before it has served them.
            while (sent < kThreads)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            // Counted before the commit, so the figure proves that the sends were served during
            // the wait and not by the loop afterwards.
            servedBeforeCommit = target->Codes().size();
            last->SetComplete(0);
        });
        waiting = true;
        waitResult = transaction->WaitComplete(static_cast<unsigned long>(-1));
        QuitLoop();
    });
    for (auto& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(waitResult, 0);
    EXPECT_EQ(servedBeforeCommit, std::size_t(kThreads));
    EXPECT_FALSE(target->calledOffMain);
}

TEST_P(XfApplicationMessageLoopTest, AMessageWhoseTargetIsGoneIsDropped)
{
    XpSharedPtr<Target> doomed = MakeTarget();
    XpWeakPtr<Target> weakDoomed(doomed);
    std::atomic<int> doomedCalls{0};
    doomed->after = [&](long) { ++doomedCalls; };
    XpSharedPtr<Target> survivor = MakeTarget();
    XpWeakPtr<Target> weakSurvivor(survivor);
    survivor->after = [&](long) { QuitLoop(); };
    std::thread sender;
    RunLoop([&] {
        XfApplicationMessage::PostApplicationMessage(weakDoomed, &Target::OnNotification, MakeNotification(1));
        XfApplicationMessage::PostExternalApplicationMessage(weakDoomed, &Target::OnData, DataFor(2));
        // Drops the only strong reference while the body still holds the main thread, so the
        // target is gone before either of the two queued posts can run.
        doomed = XpSharedPtr<Target>();
        sender = std::thread([&] {
            // A send to a vanished target has to return as well. If it blocked, the post to the
            // survivor, which ends the loop, would never be made and the test would hang.
            XfApplicationMessage::SendApplicationMessage(weakDoomed, &Target::OnNotification, MakeNotification(3));
            XfApplicationMessage::PostExternalApplicationMessage(weakSurvivor, &Target::OnData, DataFor(4));
        });
    });
    sender.join();
    EXPECT_EQ(doomedCalls, 0);
    EXPECT_EQ(survivor->Codes(), std::vector<long>({4}));
}

INSTANTIATE_TEST_SUITE_P(Loops, XfApplicationMessageLoopTest, ::testing::Values(Loop::headless, Loop::qt),
                         [](const ::testing::TestParamInfo<Loop>& info) {
                             // Gives the two instances readable names in the test output.
                             return info.param == Loop::headless ? std::string("Headless") : std::string("Qt");
                         });

// These tests run no loop. The test's own thread takes the role of main thread in SetUp, and
// messages stay queued until a test serves or clears them.
class XfApplicationMessageTest : public ::testing::Test
{
protected:
    void SetUp() override { MainThreadQueue::Instance().SetMainThread(); }
    void TearDown() override { MainThreadQueue::Instance().Clear(); }
};

// What quitting leaves queued is released by Clear (and by the queue's destructor at exit).
TEST_F(XfApplicationMessageTest, ClearReleasesQueuedMessagesAndTheirNotificationsUnrun)
{
    XpSharedPtr<Target> target = MakeTarget();
    XpWeakPtr<Target> weak(target);
    for (long code = 1; code <= 3; ++code)
    {
        XfApplicationMessage::PostApplicationMessage(weak, &Target::OnNotification, MakeNotification(code));
    }
    // A send blocks its caller until the message is run or released, so it needs a thread of its
    // own here.
    std::thread sender([&] {
        XfApplicationMessage::SendApplicationMessage(weak, &Target::OnNotification, MakeNotification(4));
    });
    // All four messages must be queued before Clear; a send that arrived later would wait for
    // good, as nothing serves the queue any more.
    while (MainThreadQueue::Instance().PendingCount() < 4)
    {
        std::this_thread::yield();
    }
    EXPECT_EQ(g_liveNotifications, 4);

    MainThreadQueue::Instance().Clear();
    // That the join returns shows that Clear also wakes a sender whose message was never run.
    sender.join();
    EXPECT_EQ(g_liveNotifications, 0);
    EXPECT_TRUE(target->Codes().empty());
}

TEST_F(XfApplicationMessageTest, WaitingAndDispatchingServeOneMessageOnTheMainThreadOnly)
{
    XpSharedPtr<Target> target = MakeTarget();
    XpWeakPtr<Target> weak(target);

    // Nothing pending.
    EXPECT_FALSE(XfWaitHelper::WaitMessageForInfiniteLoop());
    EXPECT_TRUE(XfApplicationMessage::DispatchIfApplicationMessage(15));

    XfApplicationMessage::PostExternalApplicationMessage(weak, &Target::OnData, DataFor(1));
    XfApplicationMessage::PostExternalApplicationMessage(weak, &Target::OnData, DataFor(2));
    // Starts as true, so the expected false has to come from the call on the other thread.
    bool offMainWait = true;
    xptest::RunThreads(1, [&](int) { offMainWait = XfWaitHelper::WaitMessageForInfiniteLoop(); });
    EXPECT_FALSE(offMainWait);

    struct Case
    {
        long eventType;
        bool consumed;
        // All the codes received so far, because the target is not reset between rows.
        std::vector<long> codesAfter;
    };
    // Type 15 comes last because it is the one that takes a message. The types before it,
    // including its neighbours 14 and 16, must leave both messages queued.
    const Case cases[] = {
        {0, false, {}},
        {14, false, {}},
        {16, false, {}},
        {15, true, {1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.eventType);
        EXPECT_EQ(XfApplicationMessage::DispatchIfApplicationMessage(c.eventType), c.consumed);
        EXPECT_EQ(target->Codes(), c.codesAfter);
    }
    // Type 15 served only the first of the two messages, so the second is still there for this
    // call, and the call after it finds nothing.
    EXPECT_TRUE(XfWaitHelper::WaitMessageForInfiniteLoop());
    EXPECT_EQ(target->Codes(), std::vector<long>({1, 2}));
    EXPECT_FALSE(XfWaitHelper::WaitMessageForInfiniteLoop());
}

} // namespace
