/*
 * Exercises a queue that carries calls from other threads to one main thread, which serves them
 * through Run or one at a time through DispatchOne. Posts return without waiting, while a send
 * from another thread blocks until its call has run, been dropped or been withdrawn. The tests
 * usually start a sender, wait for the pending count to show its call, and only then dispatch, so
 * the order of events is fixed. Results written by a thread are read after it is joined.
 */
#include "plat/MainThreadQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "XpTestSupport.h"

namespace
{

using plat::MainThreadQueue;

// Returns once the queue holds `count` records; the other threads' enqueues have no other signal.
void WaitForPending(const MainThreadQueue& queue, std::size_t count)
{
    // A larger count also ends the wait. There is no time limit, so a count that is never reached
    // spins forever.
    while (queue.PendingCount() < count)
    {
        std::this_thread::yield();
    }
}

// The log of calls that ran, written on the main thread only, read once the loop is over.
struct Log
{
    std::string text;
    // The returned call keeps a pointer to this Log, so the Log must still exist when the call
    // runs.
    std::function<void()> Add(char c)
    {
        return [this, c] { text += c; };
    }
};

TEST(MainThreadQueueTest, PostsRunLaterInOrderAndQuitLeavesTheRestQueued)
{
    MainThreadQueue queue;
    Log log;
    // The first call writes "a", queues c behind b, then adds "-" because c hasn't run: "a-", then
    // b, then c. The call d is queued after Quit and stays behind, which is the one pending
    // record.
    queue.Post([&] {
        log.text += 'a';
        queue.Post([&] {
            log.text += 'c';
            queue.Quit();
            queue.Post(log.Add('d'));
        });
        // Posting from the main thread never runs the call during the post.
        log.text += log.text == "a" ? '-' : '!';
    });
    queue.Post(log.Add('b'));
    queue.Run();
    EXPECT_EQ(log.text, "a-bc");
    EXPECT_EQ(queue.PendingCount(), 1u);

    // A Quit that comes first makes Run return at once.
    queue.Quit();
    queue.Run();
    EXPECT_EQ(log.text, "a-bc");
    // The early Quit was used up by the Run it stopped. This Run therefore takes the leftover d
    // first and then the new Quit, giving "a-bcd".
    queue.Post([&] { queue.Quit(); });
    queue.Run();
    EXPECT_EQ(log.text, "a-bcd");
}

TEST(MainThreadQueueTest, SendsOvertakeEarlierPostsAndReturnAfterTheCallAndItsCapturesAreGone)
{
    MainThreadQueue queue;
    Log log;
    queue.Post(log.Add('p'));
    queue.Post(log.Add('q'));

    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    bool sent = false;
    bool releasedOnReturn = false;
    std::atomic<bool> callDone{false};
    bool doneOnReturn = false;
    // The token moves from the test into the thread and on into the sent call, so no copy stays
    // behind in the thread. The watch can then expire only when the call itself is destroyed, and
    // the sender looks at it right after Send returns.
    std::thread sender([&, mine = token]() mutable {
        sent = queue.Send([&, held = std::move(mine)] {
            log.text += 's';
            callDone = true;
        });
        releasedOnReturn = watch.expired();
        doneOnReturn = callDone;
    });
    token.reset();
    // Two posts and one send make three. The send came last but has to run first, hence "spq".
    WaitForPending(queue, 3);
    EXPECT_FALSE(watch.expired());

    while (queue.DispatchOne())
    {
    }
    // The join must come before the checks: sent, releasedOnReturn and doneOnReturn are plain
    // bools written by the sender.
    sender.join();
    EXPECT_TRUE(sent);
    EXPECT_TRUE(releasedOnReturn);
    EXPECT_TRUE(doneOnReturn);
    EXPECT_EQ(log.text, "spq");

    // On the main thread a send runs inline, even ahead of queued posts.
    queue.Post(log.Add('x'));
    EXPECT_TRUE(queue.Send(log.Add('i')));
    EXPECT_EQ(log.text, "spqi");
    EXPECT_EQ(queue.PendingCount(), 1u);
}

TEST(MainThreadQueueTest, OtherThreadsNeitherDispatchNorCountAsMain)
{
    MainThreadQueue queue;
    EXPECT_TRUE(queue.IsMainThread());
    Log log;
    queue.Post(log.Add('a'));
    xptest::RunThreads(1, [&](int) {
        EXPECT_FALSE(queue.IsMainThread());
        EXPECT_FALSE(queue.DispatchOne());
    });
    EXPECT_EQ(queue.PendingCount(), 1u);

    std::thread other([&] {
        // The role moves to the calling thread, which may now dispatch; the thread that built the
        // queue loses it, as the check after the join shows.
        queue.SetMainThread();
        EXPECT_TRUE(queue.IsMainThread());
        EXPECT_TRUE(queue.DispatchOne());
    });
    other.join();
    EXPECT_FALSE(queue.IsMainThread());
    EXPECT_EQ(log.text, "a");
}

// Clear and the destructor release queued calls unrun and wake blocked senders with false.
TEST(MainThreadQueueTest, ClearAndDestructionReleaseQueuedCallsAndWakeSenders)
{
    for (bool destroy : {false, true})
    {
        SCOPED_TRACE(destroy ? "destructor" : "Clear");
        auto queue = std::make_unique<MainThreadQueue>();
        std::atomic<int> ran{0};
        auto token = std::make_shared<int>(0);
        std::weak_ptr<int> watch = token;
        for (int i = 0; i < 3; ++i)
        {
            queue->Post([&ran, token] { ++ran; });
        }
        // Starting at -1 tells a Send that returned false (0) from one that never stored a result.
        // The elements are int because threads write neighbouring ones at once, which the packed
        // bits of vector<bool> don't allow.
        std::vector<int> results(2, -1);
        std::vector<std::thread> senders;
        for (int i = 0; i < 2; ++i)
        {
            senders.emplace_back([&, i, token] { results[i] = queue->Send([&ran, token] { ++ran; }); });
        }
        token.reset();
        // Three posts and two sends. Both senders must be blocked inside Send before the queue
        // goes, or a late one would call into a destroyed object.
        WaitForPending(*queue, 5);
        if (destroy)
        {
            queue.reset();
        }
        else
        {
            queue->Clear();
            EXPECT_EQ(queue->PendingCount(), 0u);
        }
        for (auto& sender : senders)
        {
            sender.join();
        }
        EXPECT_EQ(results, std::vector<int>({0, 0}));
        EXPECT_EQ(ran, 0);
        // The queued calls and the sender threads each held a copy of the token, so this holds
        // only after the joins and only if the queue released all five calls.
        EXPECT_TRUE(watch.expired());
    }
}

TEST(MainThreadQueueTest, AThrowingCallIsLoggedAndDispatchGoesOn)
{
    MainThreadQueue queue;
    Log log;
    queue.Post([] { throw std::runtime_error("posted failure"); });
    // An int isn't a std::exception, so a handler for that type alone would let it escape from
    // Run.
    queue.Post([] { throw 7; });
    queue.Post(log.Add('a'));
    bool senderResult = false;
    std::thread sender([&] {
        // Send answers true although the call threw: the result says that the call ran, not that
        // it succeeded. The Quit is posted after that, behind the three earlier posts, so Run gets
        // through them all.
        senderResult = queue.Send([] { throw std::logic_error("sent failure"); });
        queue.Post([&] { queue.Quit(); });
    });
    // Three posts and the send are in before Run starts, so the send's overtaking shows in the
    // order of the log.
    WaitForPending(queue, 4);

    testing::internal::CaptureStderr();
    queue.Run();
    std::string errors = testing::internal::GetCapturedStderr();
    sender.join();

    EXPECT_TRUE(senderResult);
    EXPECT_EQ(log.text, "a");
    // One line for each of the three exceptions, the thrown int included.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 3);
    EXPECT_NE(errors.find("sent failure"), std::string::npos);
    EXPECT_NE(errors.find("posted failure"), std::string::npos);
    // Sent first, whatever its arrival.
    EXPECT_LT(errors.find("sent failure"), errors.find("posted failure"));
}

TEST(MainThreadQueueTest, TheWakeHandlerRunsOnTheEnqueuingThreadAfterEachEnqueue)
{
    MainThreadQueue queue;
    struct Wake
    {
        std::thread::id thread;
        std::size_t pending;
    };
    std::mutex mutex;
    std::vector<Wake> wakes;
    // The handler asks the queue for its count, so it has to run after the call is queued and
    // without a lock that PendingCount needs.
    queue.SetWakeHandler([&] {
        std::lock_guard lock(mutex);
        wakes.push_back({std::this_thread::get_id(), queue.PendingCount()});
    });

    queue.Post([] {});
    queue.Send([] {}); // inline: nothing queued, nobody to wake
    std::thread::id senderId;
    std::thread sender([&] {
        senderId = std::this_thread::get_id();
        queue.Send([] {});
    });
    // Both wakes are in before anything is dispatched.
    for (;;)
    {
        // The guard lives for one pass of the loop, so the sender's handler can take the mutex
        // between passes.
        std::lock_guard lock(mutex);
        if (wakes.size() == 2)
        {
            break;
        }
    }
    while (queue.DispatchOne())
    {
    }
    sender.join();

    ASSERT_EQ(wakes.size(), 2u);
    EXPECT_EQ(wakes[0].thread, std::this_thread::get_id());
    EXPECT_EQ(wakes[0].pending, 1u);
    EXPECT_EQ(wakes[1].thread, senderId);
    // The post is still queued when the send arrives, which makes two. Dispatching earlier could
    // have made this one.
    EXPECT_EQ(wakes[1].pending, 2u);

    // An empty handler turns the wakes off: the post that follows is queued but records nothing.
    queue.SetWakeHandler({});
    queue.Post([] {});
    EXPECT_EQ(wakes.size(), 2u);
}

TEST(MainThreadQueueTest, EightThreadsPostAndSendWhileTheMainThreadRuns)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 300;
    MainThreadQueue queue;
    // Filled by calls that run on the main thread, so it needs no lock, whereas each sendResults
    // slot is written by its own posting thread.
    std::vector<std::vector<int>> posted(kThreads);
    std::vector<int> sentRan(kThreads, 0);
    std::vector<int> sendResults(kThreads, 0);

    // The main thread has to be in Run for the sends to finish, so another thread drives the
    // eight. Quit is posted after RunThreads, behind their posts, and the queue ends empty.
    std::thread driver([&] {
        xptest::RunThreads(kThreads, [&](int t) {
            for (int i = 0; i < kRounds; ++i)
            {
                // Rounds 2, 5, 8 and so on send: 100 of 300 for each thread, leaving 200 posts.
                if (i % 3 == 2)
                {
                    sendResults[t] += queue.Send([&, t] { ++sentRan[t]; });
                }
                else
                {
                    queue.Post([&, t, i] { posted[t].push_back(i); });
                }
            }
        });
        queue.Post([&] { queue.Quit(); });
    });
    queue.Run();
    driver.join();

    for (int t = 0; t < kThreads; ++t)
    {
        SCOPED_TRACE(t);
        EXPECT_EQ(sentRan[t], kRounds / 3);
        EXPECT_EQ(sendResults[t], kRounds / 3);
        ASSERT_EQ(posted[t].size(), std::size_t(kRounds - kRounds / 3));
        // Posts of one thread keep their order; nothing is claimed about the order between
        // threads.
        EXPECT_TRUE(std::is_sorted(posted[t].begin(), posted[t].end()));
    }
    EXPECT_EQ(queue.PendingCount(), 0u);
}

} // namespace

// A main thread that waits for the sender without serving the queue (a join) is freed once the
// sender no longer wants its call; a call already taken by the main thread still runs to its end.
TEST(MainThreadQueueTest, ASendThatIsNoLongerWantedIsWithdrawnUnrun)
{
    MainThreadQueue queue;
    queue.SetMainThread();
    std::atomic<bool> wanted{true};
    std::atomic<int> ran{0};
    auto token = std::make_shared<int>(1);
    std::weak_ptr<int> watch = token;
    bool result = true;
    std::thread sender([&, token = std::move(token)]() mutable {
        result = queue.Send([&ran, held = std::move(token)] { ++ran; }, [&] { return wanted.load(); });
    });
    WaitForPending(queue, 1);
    // Nothing dispatches here and nothing signals the queue, so the join returns only if Send
    // looks at the condition again by itself while it waits.
    wanted = false;
    sender.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(queue.PendingCount(), 0u);
    EXPECT_TRUE(watch.expired());

    // On the main thread: inline when wanted, nothing when not.
    EXPECT_TRUE(queue.Send([&] { ++ran; }, [] { return true; }));
    EXPECT_FALSE(queue.Send([&] { ++ran; }, [] { return false; }));
    EXPECT_EQ(ran.load(), 1);

    // Wanted all along: it waits for the main thread as a plain send does.
    wanted = true;
    std::thread late([&] { result = queue.Send([&] { ++ran; }, [&] { return wanted.load(); }); });
    WaitForPending(queue, 1);
    // Gives a wrong withdrawal time to show: the call must still be queued afterwards.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(queue.PendingCount(), 1u);
    while (!queue.DispatchOne())
    {
    }
    late.join();
    EXPECT_TRUE(result);
    // One inline call and the late one; the withdrawn and the unwanted call never counted.
    EXPECT_EQ(ran.load(), 2);
}
