/*
 * Checks how messages reach a view through the main thread's queue and what the event pump does
 * with them. The tests post or send CountedMessage objects to a RecordingView, pump events until a
 * condition holds, and then compare the delivery records, the count of destroyed messages and the
 * reports in the sink. A post returns at once and waits for main to pump; a send returns after the
 * handler has run, so a worker's send needs main to be pumping. Two tests go beyond messages: one
 * sends mouse events to a native peer, and one tears down and remakes the application object.
 */
#include <QApplication>
#include <QFont>
#include <QMouseEvent>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <QtTest/QTest>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "GfTestApp.h"
#include "RecordingClient.h"
#include "TestViews.h"
#include "plat/NativeView.h"

namespace
{

using namespace std::chrono_literals;

using GfPumpTest = GfTestApp;

// The sender and sequence matter only where several threads post and each one's order is checked;
// elsewhere the id is enough.
XpSharedPtr<GfMessage> Message(long id, int sender = 0, int sequence = 0)
{
    return XpSharedPtr<GfMessage>(new CountedMessage(id, sender, sequence));
}

TEST_F(GfPumpTest, AWorkersPostRunsOnMainAfterTheQueuedOnesAndAfterThePostReturned)
{
    auto view = GfNew<RecordingView>();
    view->postMessage(Message(1));
    view->postMessage(Message(2));
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        view->postMessage(Message(3));
        returned = true;
    });
    // Main is blocked here and pumps nothing, so the worker's post must return without being
    // served. It also guarantees that all three messages are queued before the first delivery.
    worker.join();
    EXPECT_EQ(view->m_delivered.load(), 0);
    // Runs on main inside PumpUntil, after the join, so the flag must already be set when message
    // 3 arrives.
    view->m_handler = [&](GfMessage* message) {
        if (message->m_id == 3)
        {
            EXPECT_TRUE(returned.load());
        }
    };
    ASSERT_TRUE(PumpUntil([&] { return view->m_delivered == 3; }));
    const auto records = view->Records();
    ASSERT_EQ(records.size(), 3u);
    for (std::size_t i = 0; i < records.size(); ++i)
    {
        // Messages 1, 2 and 3 must stand at indexes 0, 1 and 2: the worker's post gets no
        // precedence over those already queued.
        EXPECT_EQ(records[i].id, static_cast<long>(i + 1));
        EXPECT_EQ(records[i].thread, std::this_thread::get_id());
    }
}

TEST_F(GfPumpTest, ASendHasRunWhenItReturnsOnAWorkerAndInlineOnMain)
{
    auto view = GfNew<RecordingView>();
    // Starts at -1 so that a send that never returned can't be taken for one that returned before
    // delivery, which would leave 0.
    std::atomic<int> seenAfterSend{-1};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        view->sendMessage(Message(7));
        seenAfterSend = view->m_delivered.load();
        done = true;
    });
    // Main has to pump before it joins. Joining first would leave the worker waiting for a
    // delivery that only main can make.
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(seenAfterSend.load(), 1);
    // The handler ran on main although the send came from the worker.
    EXPECT_EQ(view->Records().at(0).thread, std::this_thread::get_id());

    // On main: no trip through the queue.
    ASSERT_EQ(plat::MainThreadQueue::Instance().PendingCount(), 0u);
    // Nothing pumps between this send and the checks, so the count can reach 2 only if the handler
    // ran inside the call.
    view->sendMessage(Message(8));
    EXPECT_EQ(view->m_delivered.load(), 2);
    EXPECT_EQ(plat::MainThreadQueue::Instance().PendingCount(), 0u);
}

TEST_F(GfPumpTest, APostToAViewThatDiesFirstIsDroppedAndItsMessageDestroyedOnce)
{
    auto view = GfNew<RecordingView>();
    // The counter is static and keeps its value between tests, so only differences from this
    // starting point mean anything.
    const int before = CountedMessage::s_destroyed;
    view->postMessage(Message(1));
    view.reset();
    // The queue still owns the message; the view's death alone does not destroy it.
    EXPECT_EQ(CountedMessage::s_destroyed - before, 0);
    // With no view left to count deliveries, an empty queue is the sign that the message has been
    // dealt with.
    ASSERT_TRUE(PumpUntil([] { return plat::MainThreadQueue::Instance().PendingCount() == 0; }));
    EXPECT_EQ(CountedMessage::s_destroyed - before, 1);

    // Delivered ones die once too, after the handler.
    auto live = GfNew<RecordingView>();
    live->postMessage(Message(2));
    ASSERT_TRUE(PumpUntil([&] { return live->m_delivered == 1; }));
    // The wait above ends on the delivery count, which says nothing about the message's release.
    // The extra pumping leaves time for that, and for a second destruction to show.
    PumpFor(20ms);
    EXPECT_EQ(CountedMessage::s_destroyed - before, 2);
}

TEST_F(GfPumpTest, AHandlerThatThrowsIsTracedAndThePumpGoesOn)
{
    auto view = GfNew<RecordingView>();
    view->m_handler = [](GfMessage* message) {
        if (message->m_id == 1)
        {
            throw std::runtime_error("handler failure");
        }
    };
    view->postMessage(Message(1));
    view->postMessage(Message(2));
    // The count reaches 2 even though the first handler threw, so a failed delivery is counted as
    // well and the second message still gets through.
    ASSERT_TRUE(PumpUntil([&] { return view->m_delivered == 2; }));
    const auto traces = m_sink.Traces();
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_NE(traces[0].find("handler failure"), std::string::npos);
}

using gftest::RecordingClient;

TEST_F(GfPumpTest, MouseEventsReachAPeerWhileMessagesWait)
{
    // Declared before the peer, which keeps a pointer to it, so the client is destroyed after the
    // peer.
    RecordingClient client;
    auto peer = plat::NativeView::Create(nullptr, &client, {0, 0, 100, 100});
    auto* widget = static_cast<QWidget*>(peer->NativeHandle());
    widget->show();
    auto view = GfNew<RecordingView>();
    view->postMessage(Message(1));
    // The click goes straight to the widget, so both events are recorded before the test pumps for
    // the message.
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(10, 20));
    ASSERT_EQ(client.mouse.size(), 2u);
    EXPECT_EQ(client.mouse[0].kind, plat::MouseKind::press);
    EXPECT_EQ(client.mouse[0].point, (plat::ViewPoint{10, 20}));
    EXPECT_EQ(client.mouse[1].kind, plat::MouseKind::release);
    ASSERT_TRUE(PumpUntil([&] { return view->m_delivered == 1; }));
    // Delivering the message must not repeat or add mouse events.
    EXPECT_EQ(client.mouse.size(), 2u);
}

TEST_F(GfPumpTest, TheApplicationObjectIsMadeOnceAndAskingWithoutOneReportsIt)
{
    GfApplication* first = GfApplication::GetInstance();
    ASSERT_NE(first, nullptr);
    // A second creation is reported and leaves the existing object in place; the sink records the
    // text of the condition that failed.
    GfApplication::CreateInstance();
    EXPECT_EQ(GfApplication::GetInstance(), first);
    EXPECT_EQ(m_sink.Assertions(), std::vector<std::string>{"!m_gApp"});
    EXPECT_NE(first->GetTextManager(), nullptr);

    // Without this the next comparison would also see the assertion from the second creation.
    m_sink.Clear();
    GfUninitialize();
    // Asking when there is no application returns null and reports it, so the very call under test
    // produces the assertion checked next.
    EXPECT_EQ(GfApplication::GetInstance(), nullptr);
    EXPECT_EQ(m_sink.Assertions(), std::vector<std::string>{"m_gApp"});
    GfInitialize();
    EXPECT_NE(GfApplication::GetInstance(), nullptr);
    // The second initialization must set up the toolkit in full again, not just make the object:
    // scale, font and style are all checked.
    EXPECT_DOUBLE_EQ(plat::Application::DevicePixelRatio(), 1.0);
    const QFont font = QApplication::font();
    EXPECT_EQ(font.family(), QString("DejaVu Sans"));
    EXPECT_EQ(font.pixelSize(), plat::Application::kDefaultFontPixelSize);
    EXPECT_EQ(font.hintingPreference(), QFont::PreferNoHinting);
    EXPECT_EQ(QApplication::style()->name(), QString("fusion"));
}

TEST_F(GfPumpTest, PostsFromEightThreadsArriveOnceEachInEachThreadsOrder)
{
    constexpr int kThreads = 8;
    constexpr int kPerThread = 12500;
    auto view = GfNew<RecordingView>();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
            {
                // All the messages carry the same id; the thread number and the loop index tell
                // them apart.
                view->postMessage(Message(1, t, i));
            }
        });
    }
    // Main pumps while the threads are still posting, so deliveries and posts overlap. 8 times
    // 12500 makes 100000 messages, hence the longer limit.
    ASSERT_TRUE(PumpUntil([&] { return view->m_delivered == kThreads * kPerThread; }, 60s));
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    // Gives an extra delivery time to arrive, so that a duplicate shows up in the records.
    PumpFor(20ms);
    // Holds the sequence number expected next from each sender. Records 0, 1 from thread 2 raise
    // its entry to 2 however other threads' records fall between them; a lost, repeated or swapped
    // message breaks the match.
    std::vector<int> next(kThreads, 0);
    for (const auto& record : view->Records())
    {
        ASSERT_EQ(record.sequence, next[record.sender]) << "thread " << record.sender;
        ++next[record.sender];
    }
    EXPECT_EQ(next, std::vector<int>(kThreads, kPerThread));
}

TEST_F(GfPumpTest, AHandlerThatPostsAgainDoesNotStarveATimer)
{
    auto view = GfNew<RecordingView>();
    std::atomic<bool> stop{false};
    // Each delivery queues another, so the queue never runs empty until stop is set. A pump that
    // drained it to the end would never get to the timer.
    view->m_handler = [&](GfMessage*) {
        if (!stop)
        {
            view->postMessage(Message(1));
        }
    };
    int deliveredWhenFired = -1;
    QTimer::singleShot(0, [&] { deliveredWhenFired = view->m_delivered; });
    view->postMessage(Message(1));
    const bool fired = PumpUntil([&] { return deliveredWhenFired >= 0; }, 30s);
    // Set before the assertion so that the chain of posts ends even when the timer never fired.
    stop = true;
    ASSERT_TRUE(fired);
    // A timer of zero delay must get its turn early, not after a long run of messages.
    EXPECT_LT(deliveredWhenFired, 1000);
}

// A view whose destructor joins a thread that keeps sending to it: the worker, blocked in a send that main
// does not serve while it joins, must come back once the view is dying.
class JoiningView : public RecordingView
{
public:
    void Start()
    {
        // The thread uses this object through a bare pointer, so it must be joined before any
        // member goes away.
        m_worker = std::thread([this] {
            while (!m_stop)
            {
                sendMessage(Message(2));
                // Counts sends that have returned, so a worker stuck in a send stops the count.
                ++m_sends;
            }
        });
    }
    ~JoiningView() override
    {
        // The flag comes first: a worker released from its send would otherwise start another and
        // the join would never end. Joining here, in the derived destructor, keeps the base view
        // alive for as long as the thread can touch it.
        m_stop = true;
        m_worker.join();
    }

    std::atomic<bool> m_stop{false};
    std::atomic<int> m_sends{0};

private:
    std::thread m_worker;
};

TEST_F(GfPumpTest, AWorkerSendingToAViewWhoseDestructorJoinsItReturns)
{
    auto view = GfNew<JoiningView>();
    view->Start();
    // Three completed sends show that the worker is running and that main has been serving it.
    ASSERT_TRUE(PumpUntil([&] { return view->m_sends >= 3; }));
    // Not served from here on: the worker's next send waits until the view's last owner lets go.
    const int before = CountedMessage::s_destroyed;
    const int delivered = view->m_delivered;
    // Runs the destructor on main, which then waits for the worker. If the blocked send did not
    // come back, the test would hang here.
    view.reset();
    // The message of the interrupted send is destroyed too, and the last check wants nothing left
    // behind in the queue.
    EXPECT_GE(CountedMessage::s_destroyed - before, 1);
    EXPECT_LE(delivered, 1000000);
    EXPECT_EQ(plat::MainThreadQueue::Instance().PendingCount(), 0u);
}

} // namespace
