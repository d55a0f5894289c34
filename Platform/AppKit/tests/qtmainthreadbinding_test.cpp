/*
 * Checks how tasks queued with Post and Send reach the Qt main thread through a binding that wakes
 * it with a Qt event. The fixture owns the application and the queue; each test adds a binding,
 * queues work, runs exec() and leaves the loop through a queued task that calls quit. Results are
 * read after exec() returns, and after a join where a test started a thread, because the tasks
 * write to the test's own locals.
 */
#include "plat/QtMainThreadBinding.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "XpTestSupport.h"
#include "plat/MainThreadQueue.h"

namespace
{

using plat::MainThreadQueue;
using plat::QtMainThreadBinding;

// Counts the wake-up events Qt delivers on the main thread.
class WakeCounter : public QObject
{
public:
    explicit WakeCounter(int type) : m_type(type) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == m_type)
        {
            ++count;
        }
        // False passes the event on to its receiver, so counting does not swallow the wake-up.
        return false;
    }
    int count = 0;

private:
    int m_type;
};

// QCoreApplication keeps a reference to m_argc, so the arguments are declared first and outlive
// it; the queue comes last and is destroyed while the application still exists.
class QtMainThreadBindingTest : public ::testing::Test
{
protected:
    int m_argc = 1;
    char m_name[8] = "binding";
    char* m_argv[2] = {m_name, nullptr};
    QCoreApplication m_app{m_argc, m_argv};
    MainThreadQueue m_queue;
};

TEST_F(QtMainThreadBindingTest, PostsRunLaterInOrderAndEarlierOnesAreServedToo)
{
    std::string log;
    // Queued before the binding: nobody was there to wake.
    m_queue.Post([&] { log += 'a'; });
    {
        QtMainThreadBinding binding(m_queue);
        m_queue.Post([&] {
            log += 'b';
            // Posted from inside a running task when 'c' is already queued, so 'd' comes behind
            // it.
            m_queue.Post([&] {
                log += 'd';
                QCoreApplication::quit();
            });
            // Shows that the inner Post returned without running its task: had it run at once, the
            // log would be "abd" here and get '!'.
            log += log == "ab" ? '-' : '!';
        });
        m_queue.Post([&] { log += 'c'; });
        QCoreApplication::exec();
    }
    EXPECT_EQ(log, "ab-cd");

    // The binding is gone: an enqueue no longer reaches it.
    m_queue.Post([&] { log += 'e'; });
    EXPECT_EQ(m_queue.PendingCount(), 1u);
}

TEST_F(QtMainThreadBindingTest, SendsFromAnotherThreadOvertakePostsAndReturnAfterTheCall)
{
    QtMainThreadBinding binding(m_queue);
    std::string log;
    std::atomic<bool> callDone{false};
    bool doneOnReturn = false;
    bool sent = false;
    std::thread sender;
    m_queue.Post([&] {
        m_queue.Post([&] { log += 'p'; });
        m_queue.Post([&] {
            log += 'q';
            QCoreApplication::quit();
        });
        sender = std::thread([&] {
            sent = m_queue.Send([&] {
                log += 's';
                callDone = true;
            });
            // True only if the call had finished by the time Send returned.
            doneOnReturn = callDone;
        });
        // Held here until the send is queued behind the two posts.
        while (m_queue.PendingCount() < 3)
        {
            std::this_thread::yield();
        }
    });
    QCoreApplication::exec();
    sender.join();
    EXPECT_TRUE(sent);
    EXPECT_TRUE(doneOnReturn);
    EXPECT_EQ(log, "spq");
}

TEST_F(QtMainThreadBindingTest, WakeUpsCoalesce)
{
    QtMainThreadBinding binding(m_queue);
    WakeCounter counter(binding.EventType());
    m_app.installEventFilter(&counter);
    int ran = 0;
    m_queue.Post([&] {
        for (int i = 0; i < 100; ++i)
        {
            m_queue.Post([&] { ++ran; });
        }
        m_queue.Post([&] { QCoreApplication::quit(); });
    });
    QCoreApplication::exec();
    // Quitting left the second wake-up undelivered.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(ran, 100);
    // The first post's own, and one for the 101 made while the drain ran.
    EXPECT_EQ(counter.count, 2);
}

TEST_F(QtMainThreadBindingTest, EightThreadsPostAndSendWhileQtRuns)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 300;
    QtMainThreadBinding binding(m_queue);
    std::vector<std::vector<int>> posted(kThreads);
    std::vector<int> sentRan(kThreads, 0);
    std::vector<int> sendResults(kThreads, 0);

    // Send waits for the main thread, so the workers are driven from a second thread while this
    // one goes on to exec().
    std::thread driver([&] {
        xptest::RunThreads(kThreads, [&](int t) {
            for (int i = 0; i < kRounds; ++i)
            {
                // Rounds 2, 5, ... 299 send and the others post: per thread, 100 sends and 200
                // posts.
                if (i % 3 == 2)
                {
                    sendResults[t] += m_queue.Send([&, t] { ++sentRan[t]; });
                }
                else
                {
                    m_queue.Post([&, t, i] { posted[t].push_back(i); });
                }
            }
        });
        m_queue.Post([] { QCoreApplication::quit(); });
    });
    QCoreApplication::exec();
    driver.join();

    for (int t = 0; t < kThreads; ++t)
    {
        SCOPED_TRACE(t);
        EXPECT_EQ(sentRan[t], kRounds / 3);
        EXPECT_EQ(sendResults[t], kRounds / 3);
        ASSERT_EQ(posted[t].size(), std::size_t(kRounds - kRounds / 3));
        // Threads may interleave, but one thread's posts keep their order: 0, 1, 3, 4, 6 and so
        // on.
        EXPECT_TRUE(std::is_sorted(posted[t].begin(), posted[t].end()));
    }
    EXPECT_EQ(m_queue.PendingCount(), 0u);
}

} // namespace
