// What the document framework's transactions do differently from the application framework's, whose
// tests cover the shared code: the committed notification, the first wait by program kind, and the
// empty ForceEmptyTransaction.

#include "HfApplication.h"
#include "HfNotification.h"
#include "HfProgramKind.h"
#include "HfTransaction.h"
#include "plat/MainThreadQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace
{

// Runs a real application object for each test and checks its transactions from two sides:
// directly, through the manager's lookups and return values, and from outside, through an observer
// that records what was delivered. The fixture sets up the main thread queue, the application and
// the observer in that order, and takes the observer away before the application. Tests post or
// commit on their own thread, then call DeliveredSoFar, which waits for a marker to come through.
// The counting object shows how often a wait asks whether its work is done.
class CountedObject : public HfTransactionObject
{
public:
    bool WasCompleted() const override
    {
        ++completedChecks;
        return HfTransactionObject::WasCompleted();
    }
    mutable std::atomic<int> completedChecks{0};
};

// Records what the application's manager delivers, except the progress with which the document
// controller answers a committed conversion: it comes at any time around the marker.
class RecordingObserver : public IHfNotificationObserver
{
public:
    void Update(XpSharedPtr<HfNotification> notification) override
    {
        if (notification->GetId() == hfNotifyConversionProgress)
            return;
        // Delivery happens on the dispatch thread while the test thread reads the list in
        // DeliveredSoFar, so both go through the mutex.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.push_back(notification);
        m_changed.notify_all();
    }

    // The notifications delivered before a marker posted now: the plain dispatch thread delivers in
    // order, so nothing posted earlier can still arrive.
    std::vector<XpSharedPtr<HfNotification>> DeliveredSoFar()
    {
        // Must differ from every code a test posts, or the wait below would stop at the wrong
        // notification.
        constexpr hfNotificationCode kMarker = 999999;
        HfPostNotify(XpSharedPtr<HfNotification>(
            new HfNotificationInternal(XpSharedPtr<HfDocument>(), kMarker, XpSharedPtr<HfObject>(), false, true)));
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate is tested before sleeping, so a marker delivered before this point is not
        // missed.
        const bool marked = m_changed.wait_for(lock, std::chrono::seconds(60), [this] {
            return !m_seen.empty() && m_seen.back()->GetId() == kMarker;
        });
        EXPECT_TRUE(marked) << "the marker was never delivered";
        // Drops the marker from the result: a commit code followed by the marker gives one entry.
        // After a timeout there is no marker, so the whole list is kept. Clearing m_seen then
        // makes the next call report only later deliveries.
        std::vector<XpSharedPtr<HfNotification>> seen(m_seen.begin(), m_seen.end() - (marked ? 1 : 0));
        m_seen.clear();
        return seen;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<XpSharedPtr<HfNotification>> m_seen;
};

class HfTransactionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plat::MainThreadQueue::Instance().SetMainThread();
        m_application = std::make_unique<HfApplication>();
        g_pHfApplication = m_application.get();
        m_application->GetNotificationManager()->AddObserver(&m_observer);
    }
    void TearDown() override
    {
        // The observer is removed while the manager still exists, and the global pointer is
        // cleared before its target is destroyed. The explicit reset matters because m_observer is
        // declared last and would otherwise be destroyed before the application. The program kind
        // outlives a test, so it is put back for the next one.
        m_application->GetNotificationManager()->RemoveObserver(&m_observer);
        g_pHfApplication = nullptr;
        m_application.reset();
        plat::MainThreadQueue::Instance().Clear();
        HfSetProgramKind(HfProgramKind::Browser);
    }

    HfTransactionManager* Manager() { return m_application->GetTransactionManager(); }

    std::unique_ptr<HfApplication> m_application;
    RecordingObserver m_observer;
};

TEST_F(HfTransactionTest, CommittedNotificationReachesAnObserverOnce)
{
    XpSharedPtr<HfTransaction> transaction = Manager()->BeginTransaction(XpSharedPtr<HfDocument>());
    transaction->SetCommittedNotificationCode(hfNotifyConversionComplete);
    XpSharedPtr<HfTransactionObject> aborted(new HfTransactionObject);
    XpSharedPtr<HfTransactionObject> pending(new HfTransactionObject);
    transaction->AddTransactionObject(aborted);
    transaction->AddTransactionObject(pending);
    aborted->Abort();
    // An aborted object with an error code counts as finished, so from here only the pending
    // object holds the commit back.
    aborted->SetComplete(0x8002);

    Manager()->CheckTransactionsAndPostNotificationIfCommitted();
    EXPECT_TRUE(m_observer.DeliveredSoFar().empty());
    EXPECT_EQ(Manager()->FindTransaction(transaction->GetTransactionId()).get(), transaction.get());

    pending->SetComplete(0);
    Manager()->CheckTransactionsAndPostNotificationIfCommitted();
    // The repeated check and the direct call must not post again; the size of 1 below proves it.
    // The direct call still answers true, although the manager has already let the transaction go.
    Manager()->CheckTransactionsAndPostNotificationIfCommitted();
    EXPECT_TRUE(transaction->PostNotificationIfCommitted());
    EXPECT_FALSE(Manager()->FindTransaction(transaction->GetTransactionId()));

    const std::vector<XpSharedPtr<HfNotification>> delivered = m_observer.DeliveredSoFar();
    // Stops the test here on a mismatch, because front() on an empty vector is undefined.
    ASSERT_EQ(delivered.size(), 1u);
    const XpSharedPtr<HfNotification>& notification = delivered.front();
    EXPECT_EQ(notification->GetId(), hfNotifyConversionComplete);
    EXPECT_EQ(notification->GetNotificationType(), xfNotificationTypeInternal);
    EXPECT_EQ(notification->GetDocument().get(), transaction->GetDocument().get());
    EXPECT_FALSE(notification->GetObject());
    EXPECT_FALSE(notification->IsWaitable());
    EXPECT_TRUE(notification->IsNotApplyable());
}

TEST_F(HfTransactionTest, WaitCompletePollsOnceForZeroSecondsInEitherProgram)
{
    plat::MainThreadQueue& queue = plat::MainThreadQueue::Instance();
    for (HfProgramKind kind : {HfProgramKind::Browser, HfProgramKind::Converter})
    {
        const bool browser = kind == HfProgramKind::Browser;
        HfSetProgramKind(kind);
        XpSharedPtr<HfTransaction> transaction = Manager()->BeginTransaction(XpSharedPtr<HfDocument>());
        XpSharedPtr<CountedObject> pending(new CountedObject);
        transaction->AddTransactionObject(pending);
        std::atomic<int> dispatched{0};
        for (int i = 0; i < 5; ++i)
        {
            queue.Post([&dispatched] { ++dispatched; });
        }

        // With zero seconds the wait still takes one turn: it runs one of the five posted entries,
        // checks the object again and gives up with 0x8201.
        EXPECT_EQ(transaction->WaitComplete(0), 0x8201) << browser;
        EXPECT_EQ(dispatched, 1) << browser;
        EXPECT_EQ(pending->completedChecks, 2) << browser; // before the loop and in its one turn

        pending->SetComplete(0);
        EXPECT_EQ(transaction->WaitComplete(0), 0) << browser;
        EXPECT_EQ(dispatched, 1) << browser; // answered by the first check
        // Four entries are left, each holding a reference to this turn's counter. They must go
        // before the counter does, and before the next kind's wait could run them.
        queue.Clear();
    }
}

TEST_F(HfTransactionTest, ForceEmptyTransactionLeavesOpenTransactionsAlone)
{
    XpSharedPtr<HfTransaction> open = Manager()->BeginTransaction(XpSharedPtr<HfDocument>());
    open->AddTransactionObject(XpSharedPtr<HfTransactionObject>(new HfTransactionObject));
    // Has no objects, so nothing holds it back, yet it stays listed because no commit check has
    // run.
    XpSharedPtr<HfTransaction> committed = Manager()->BeginTransaction(XpSharedPtr<HfDocument>());

    Manager()->ForceEmptyTransaction();
    EXPECT_EQ(Manager()->FindTransaction(open->GetTransactionId()).get(), open.get());
    EXPECT_EQ(Manager()->FindTransaction(committed->GetTransactionId()).get(), committed.get());
    // The two transactions took the numbers before this one, so 3 shows that the call did not
    // restart the numbering.
    EXPECT_EQ(Manager()->generateUniqueId(), 3u);
}

} // namespace
