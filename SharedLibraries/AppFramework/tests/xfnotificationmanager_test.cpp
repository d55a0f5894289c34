/*
 * Checks the order, the stopping rules and the thread behaviour of a manager that delivers plain
 * and waitable notifications on two dispatch threads. Most tests use a rig whose observers write
 * to a shared log: they post, send a fence through the same queue, and compare the log once the
 * fence has reached the last observer. Where a delivery must be caught half way, an observer
 * signals that it is inside and then blocks until the test lets it go. The remaining tests cover
 * removal and deletion during deliveries, shutdown, throwing observers and heavy load.
 */
#include "XfNotificationManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "XfTestObservers.h"
#include "XpTestSupport.h"
#include "plat/MainThreadQueue.h"

namespace
{

using xftest::Log;
using xftest::Plain;
using xftest::RecordingObserver;
using xftest::Signal;
using xftest::Waitable;
using Names = std::vector<std::string>;

constexpr long kFirstFence = 900; // codes from here on are fences

// A manager with a sentinel observer "Z", registered first and so called last, which tells when a
// fence notification has been delivered to everybody.
struct Rig
{
    Rig() { Add("Z"); }
    // The manager goes first, while the observers and the log still exist, because a delivery
    // under way may still call an observer that writes to the log.
    ~Rig() { manager.reset(); }

    RecordingObserver* Add(const std::string& name, RecordingObserver::Action action = {})
    {
        owned.emplace_back(new RecordingObserver(name, log, std::move(action)));
        // The manager gets a bare pointer. The object stays in owned until the rig ends, even
        // after it is removed from the manager.
        manager->AddObserver(owned.back().get());
        return owned.back().get();
    }
    // For observers that the manager is to delete.
    RecordingObserver* AddUnowned(const std::string& name, RecordingObserver::Action action = {})
    {
        auto* observer = new RecordingObserver(name, log, std::move(action));
        manager->AddObserver(observer);
        return observer;
    }
    // Returns once everything posted before on that queue has been delivered.
    void Fence(bool waitable = false)
    {
        // Codes run 900, 901 and so on, so waiting for one fence cannot be satisfied by the log
        // entry of an earlier one.
        const long code = kFirstFence + fences++;
        // The plain fence is not applyable, so an observer that applies whatever it gets cannot
        // stop it before "Z". A waitable one goes on even when applied. Each passes through its
        // own queue and says nothing about the other.
        manager->Notify(waitable ? Waitable(code) : Plain(code, true));
        log.WaitFor("Z:" + std::to_string(code));
    }
    // Every entry but the sentinel's and the fences'.
    Names Calls()
    {
        Names calls;
        for (const std::string& e : log.Entries())
        {
            const std::size_t colon = e.rfind(':');
            // "B:900" is dropped by its number and "Z:1" by its name, while entries without a
            // colon, such as "~B" or "sent", are kept. Text that an action logs must not contain a
            // colon unless a number follows the last one, since std::stol throws otherwise.
            const bool fence = colon != std::string::npos && std::stol(e.substr(colon + 1)) >= kFirstFence;
            if (!fence && !e.starts_with("Z:"))
                calls.push_back(e);
        }
        return calls;
    }

    Log log;
    long fences = 0;
    std::vector<std::unique_ptr<RecordingObserver>> owned;
    std::unique_ptr<XfNotificationManager> manager = std::make_unique<XfNotificationManager>();
};

TEST(NotificationManager, DeliversNewestFirstAndStopsWhereTheRulesSay)
{
    struct Case
    {
        const char* what;
        bool waitable;
        bool notApplyable;
        bool appliedBeforePosting;
        const char* applier;
        Names expected;
    };
    // An applied notification stops after the observer just called: when B applies it, A is
    // skipped. The test comes after the call, so one applied before posting still reaches C, the
    // newest. Waitable and not applyable notifications run through the whole list.
    const Case cases[] = {
        {"nobody applies", false, false, false, "", {"C:1", "B:1", "A:1"}},
        {"B applies", false, false, false, "B", {"C:1", "B:1"}},
        {"B applies a not applyable one", false, true, false, "B", {"C:1", "B:1", "A:1"}},
        {"C applies a waitable one", true, false, false, "C", {"C:1", "B:1", "A:1"}},
        {"applied before posting", false, false, true, "", {"C:1"}},
        {"waitable applied before posting", true, false, true, "", {"C:1", "B:1", "A:1"}},
    };
    for (const Case& c : cases)
    {
        Rig rig;
        for (const char* name : {"A", "B", "C"})
        {
            // The action runs later on a dispatch thread, so it copies name, which changes with
            // each turn of the loop. The case can be held by reference because it outlives the
            // rig.
            rig.Add(name, [&c, name](const XpSharedPtr<XfNotification>& n) {
                if (std::string(name) == c.applier)
                    n->Apply(true);
            });
        }
        auto notification = XpSharedPtr<XfNotification>(new XfNotificationInternal(
            XpSharedPtr<XfObject>(), XpSharedPtr<XfObject>(), 1, XpSharedPtr<XfObject>(), c.waitable, c.notApplyable));
        if (c.appliedBeforePosting)
            notification->Apply(true);
        rig.manager->Notify(notification);
        // The fence must use the notification's own queue. Waiting for "Z:1" would hang in the
        // cases where delivery stops early.
        rig.Fence(c.waitable);
        EXPECT_EQ(rig.Calls(), c.expected) << c.what;
        // Delivery alone does not complete a notification, not even a waitable one.
        EXPECT_FALSE(notification->WasCompleted()) << c.what;
    }
}

TEST(NotificationManager, ObserverRemovedFromWithinUpdateIsNotCalledAgain)
{
    Rig rig;
    RecordingObserver* a = rig.Add("A");
    rig.Add("B", [&](const XpSharedPtr<XfNotification>& n) {
        // A comes after B in the list, so it is already skipped in the delivery of 1 that is under
        // way. The removal is made on the dispatch thread and must not wait for that same delivery
        // to end.
        if (n->GetId() == 1)
            rig.manager->RemoveObserver(a);
    });
    rig.Add("C");
    rig.manager->Notify(Plain(1, true));
    rig.manager->Notify(Plain(2, true));
    rig.Fence();
    EXPECT_EQ(rig.Calls(), (Names{"C:1", "B:1", "C:2", "B:2"}));
}

TEST(NotificationManager, ObserverAddedDuringADeliveryHearsOnlyTheNextOne)
{
    Rig rig;
    rig.Add("A");
    rig.Add("B", [&](const XpSharedPtr<XfNotification>& n) {
        // Runs on the dispatch thread and changes the rig's owned list, so the test thread must
        // not add observers at the same time.
        if (n->GetId() == 1)
            rig.Add("D");
    });
    rig.manager->Notify(Plain(1, true));
    rig.manager->Notify(Plain(2, true));
    rig.Fence();
    // D is absent from the delivery of 1, then comes first in that of 2 because it is now the
    // newest.
    EXPECT_EQ(rig.Calls(), (Names{"B:1", "A:1", "D:2", "B:2", "A:2"}));
}

TEST(NotificationManager, ObserverAddedTwiceIsCalledTwiceUntilRemovedOnce)
{
    Rig rig;
    RecordingObserver* a = rig.Add("A");
    rig.manager->AddObserver(a);
    rig.manager->Notify(Plain(1, true));
    rig.Fence();
    // Takes away one of the two registrations, so 2 is heard once.
    rig.manager->RemoveObserver(a);
    rig.manager->Notify(Plain(2, true));
    rig.Fence();
    EXPECT_EQ(rig.Calls(), (Names{"A:1", "A:1", "A:2"}));
    rig.manager->RemoveObserver(a);
}

TEST(NotificationManager, DelayedDeletionFromOwnUpdateWaitsForTheEndOfTheDelivery)
{
    Rig rig;
    rig.Add("A");
    RecordingObserver* b = rig.AddUnowned("B");
    // Set before anything is posted, so no delivery can be reading the action while it changes.
    b->SetAction([&](const XpSharedPtr<XfNotification>& n) {
        // Deleting B here and now would destroy the action that is still running.
        if (n->GetId() == 1)
            rig.manager->DelayRemoveObserverAndDelete(b);
    });
    rig.Add("C");
    rig.manager->Notify(Plain(1, true));
    rig.manager->Notify(Plain(2, true));
    rig.Fence();
    // "~B" is written by the destructor. It comes after A, the last named observer, has heard 1,
    // and before C hears 2.
    EXPECT_EQ(rig.Calls(), (Names{"C:1", "B:1", "A:1", "~B", "C:2", "A:2"}));
}

TEST(NotificationManager, DelayedDeletionFromAnotherThreadDuringADeliveryReturnsAtOnce)
{
    Rig rig;
    RecordingObserver* b = rig.AddUnowned("B");
    Signal inside;
    Signal release;
    // Added after B and so called first: while A blocks here, B is still waiting for its turn in
    // the same delivery.
    rig.Add("A", [&](const XpSharedPtr<XfNotification>& n) {
        if (n->GetId() == 1)
        {
            inside.Set();
            release.Wait();
        }
    });
    rig.manager->Notify(Plain(1, true));
    inside.Wait();
    // Would never return if it waited for the delivery, which waits for this thread.
    rig.manager->DelayRemoveObserverAndDelete(b);
    // Read without a fence, which could not get through while A blocks. B has been neither called
    // nor deleted yet.
    EXPECT_EQ(rig.Calls(), (Names{"A:1"}));
    release.Set();
    rig.manager->Notify(Plain(2, true));
    rig.Fence();
    // Unlike a plain removal, the delayed one lets B hear the delivery already under way. B is
    // deleted when that ends and misses 2.
    EXPECT_EQ(rig.Calls(), (Names{"A:1", "B:1", "~B", "A:2"}));
}

TEST(NotificationManager, DelayedDeletionWithNoDeliveryDeletesAtOnce)
{
    Rig rig;
    RecordingObserver* b = rig.AddUnowned("B");
    rig.manager->DelayRemoveObserverAndDelete(b);
    // No fence is needed, because the deletion happens inside the call itself.
    EXPECT_EQ(rig.Calls(), (Names{"~B"}));
    rig.manager->DelayRemoveObserverAndDelete(nullptr);
    rig.manager->Notify(Plain(1, true));
    rig.Fence();
    EXPECT_EQ(rig.Calls(), (Names{"~B"}));
}

// Deliveries take the delivery lock and then the pending-deletion lock; a deletion racing them must
// never hold the second while waiting for the first. A deadlock here ends in the test's time limit.
TEST(NotificationManager, DelayedDeletionsRacingDeliveriesNeverDeadlock)
{
    class Quiet : public IXfNotificationObserver
    {
    public:
        explicit Quiet(std::atomic<int>& deleted) : m_deleted(deleted) {}
        ~Quiet() override { ++m_deleted; }
        void Update(XpSharedPtr<XfNotification>) override {}

    private:
        std::atomic<int>& m_deleted;
    };

    constexpr int kDeletions = 3000;
    std::atomic<int> deleted{0};
    std::atomic<bool> posting{true};
    auto manager = std::make_unique<XfNotificationManager>();
    // Keeps the list from being empty while the others come and go. Its own destructor also
    // counts, but only after the final check, which therefore expects 3000 and not 3001.
    Quiet resident(deleted);
    manager->AddObserver(&resident);

    std::vector<std::thread> posters;
    for (int i = 0; i < 2; ++i)
    {
        posters.emplace_back([&, i] {
            // One poster feeds the plain queue and the other the waitable one, so deletions race
            // with both dispatch threads.
            while (posting.load())
                manager->Notify(i == 0 ? Plain(1, true) : Waitable(2));
        });
    }
    std::thread deleter([&] {
        for (int i = 0; i < kDeletions; ++i)
        {
            auto* observer = new Quiet(deleted);
            manager->AddObserver(observer);
            manager->DelayRemoveObserverAndDelete(observer);
        }
    });
    // The posters are stopped only after the last deletion has been asked for, so deliveries go on
    // beside all of them.
    deleter.join();
    posting.store(false);
    for (std::thread& poster : posters)
        poster.join();
    manager->RemoveObserver(&resident);
    manager.reset(); // the last pending deletions run as the plain thread ends
    EXPECT_EQ(deleted.load(), kDeletions);
}

// The main thread waiting to remove an observer keeps running the calls sent to it, so a delivery that
// sends to the main thread cannot block both.
TEST(NotificationManager, RemovalOnTheMainThreadServesCallsSentByTheDelivery)
{
    plat::MainThreadQueue::Instance().SetMainThread();
    Rig rig;
    Signal inside;
    RecordingObserver* a = rig.Add("A", [&](const XpSharedPtr<XfNotification>&) {
        inside.Set();
        // Send holds the delivery until the main thread has run the call, while the main thread is
        // held in RemoveObserver by this very delivery.
        plat::MainThreadQueue::Instance().Send([&] { rig.log.Add("sent"); });
    });
    rig.manager->Notify(Plain(1, true));
    // Makes sure the delivery has begun. Otherwise the removal could finish first and A would hear
    // nothing.
    inside.Wait();
    rig.manager->RemoveObserver(a);
    rig.Fence();
    EXPECT_EQ(rig.Calls(), (Names{"A:1", "sent"}));
}

// An already applied notification stops after the first observer of the list, also when that one is
// being removed and so skipped: nobody hears it.
TEST(NotificationManager, AppliedNotificationWithADanglingFirstObserverReachesNobody)
{
    plat::MainThreadQueue& mainQueue = plat::MainThreadQueue::Instance();
    mainQueue.SetMainThread();
    Rig rig;
    Signal inside;
    Signal removing;
    rig.Add("A", [&](const XpSharedPtr<XfNotification>& n) {
        if (n->GetId() == 3)
            rig.log.Add("A saw the last one");
    });
    rig.Add("B");
    RecordingObserver* c = rig.Add("C", [&](const XpSharedPtr<XfNotification>& n) {
        if (n->GetId() == 1)
        {
            inside.Set();
            removing.Wait();
        }
    });
    rig.manager->Notify(Plain(1, true));
    inside.Wait();
    // Left applyable, unlike the notifications around it, so that Apply takes effect.
    auto applied = Plain(2);
    applied->Apply(true);
    rig.manager->Notify(applied);
    rig.manager->Notify(Plain(3, true));
    // Runs inside RemoveObserver's wait for the delivery lock, when C is already dangling, and holds the
    // removal there until the later notifications have gone through.
    mainQueue.Post([&] {
        // Lets C leave the delivery of 1. B and A then hear 1, and 2 meets the dangling C first,
        // skips it and stops. 3 is not applied, so it passes C and reaches B and A, whose extra
        // entry ends this wait.
        removing.Set();
        rig.log.WaitFor("A saw the last one");
    });
    rig.manager->RemoveObserver(c);
    EXPECT_EQ(rig.Calls(), (Names{"C:1", "B:1", "A:1", "B:3", "A:3", "A saw the last one"}));
}

TEST(NotificationManager, NotificationsQueuedAtDestructionAreNeverDelivered)
{
    // Set when the waitable thread ends, which the destructor makes happen after setting both stop
    // events: from then on the plain thread must not take another notification.
    struct ThreadEnd
    {
        Signal* signal;
        ~ThreadEnd() { signal->Set(); }
    };
    Signal waitableThreadEnded;
    Signal inside;
    Log log;
    RecordingObserver observer("A", log, [&](const XpSharedPtr<XfNotification>& n) {
        if (n->GetId() == 1)
        {
            // Built on the waitable thread when it delivers 1, and destroyed when that thread
            // exits, which sets the signal.
            thread_local ThreadEnd end{&waitableThreadEnded};
            (void)end;
        }
        if (n->GetId() == 2)
        {
            inside.Set();
            waitableThreadEnded.Wait();
        }
    });
    auto manager = std::make_unique<XfNotificationManager>();
    manager->AddObserver(&observer);
    manager->Notify(Waitable(1));
    // The delivery of 1 must be under way before 2 is posted, because 2 blocks until the waitable
    // thread has ended, and that thread could not end if it were still waiting for its turn to
    // deliver.
    log.WaitFor("A:1");
    manager->Notify(Plain(2, true));
    inside.Wait();
    auto queued = Plain(3, true);
    // The plain thread is held inside 2, so this one is sure to be still in the queue when the
    // manager is destroyed.
    manager->Notify(queued);
    manager.reset();
    EXPECT_EQ(log.Entries(), (Names{"A:1", "A:2"}));
    EXPECT_FALSE(queued->WasApplied());
    EXPECT_FALSE(queued->WasCompleted());
    // The test's own reference is the last one: the queue has let go of what it never delivered.
    EXPECT_EQ(queued.use_count(), 1);
}

TEST(NotificationManager, StopReturnsOnlyAfterTheDispatchThreadLetGoOfItsLastNotification)
{
    // The object's last reference goes with the notification, after the delivery, on the dispatch thread.
    struct SlowToDie : XfObject
    {
        std::atomic<bool>* died;
        explicit SlowToDie(std::atomic<bool>* died) : died(died) {}
        ~SlowToDie() override
        {
            // Stretches the time between the end of the delivery and the object's death, so a Stop
            // that returned in between would find died still false.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            *died = true;
        }
    };
    std::atomic<bool> died{false};
    Log log;
    RecordingObserver observer("A", log);
    XfNotificationManager manager;
    manager.AddObserver(&observer);
    // The test keeps no reference of its own, so the object can die as soon as the manager lets
    // go.
    manager.Notify(XpSharedPtr<XfNotification>(new XfNotificationInternal(
        XpSharedPtr<XfObject>(), XpSharedPtr<XfObject>(), 1, XpSharedPtr<XfObject>(new SlowToDie(&died)), false,
        true)));
    log.WaitFor("A:1");
    manager.Stop();
    EXPECT_TRUE(died);
    // After Stop a new notification is dropped, and a second Stop has nothing left to wait for.
    manager.Notify(Plain(2, true));
    manager.Stop();
    // No fence can pass a stopped manager, so a short pause gives a wrong delivery time to show up
    // in the log.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(log.Entries(), (Names{"A:1"}));
    manager.RemoveObserver(&observer);
}

TEST(NotificationManager, ObserverThatThrowsDoesNotStopTheDelivery)
{
    Rig rig;
    rig.Add("A");
    rig.Add("B", [](const XpSharedPtr<XfNotification>& n) {
        // Throwing for 1 alone keeps the fence from adding error lines to the count below.
        if (n->GetId() == 1)
            throw std::runtime_error("observer failed");
    });
    rig.Add("C", [](const XpSharedPtr<XfNotification>& n) {
        // An int is no std::exception, so this also covers a throw that carries no message.
        if (n->GetId() == 1)
            throw 42;
    });
    testing::internal::CaptureStderr();
    rig.manager->Notify(Plain(1, true));
    rig.Fence();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rig.Calls(), (Names{"C:1", "B:1", "A:1"}));
    EXPECT_NE(errors.find("observer failed"), std::string::npos) << errors;
    // One line for each of the two throws, the one from C included, though it has no text to
    // search for.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 2) << errors;
}

// Many posters, both dispatch threads busy, observers coming and going: every resident observer hears
// every notification once, and the thread sanitizer sees no race.
TEST(NotificationManager, ManyPostersAndObserverChurn)
{
    class Counter : public IXfNotificationObserver
    {
    public:
        void Update(XpSharedPtr<XfNotification> n) override
        {
            // Fences are left out, so the counts can be compared with the number of notifications
            // posted.
            if (n->GetId() >= kFirstFence)
                return;
            ++(n->IsWaitable() ? waitable : plain);
            // Applying must not keep the other observers from hearing it: the plain ones posted
            // here are not applyable, and waitable ones go on regardless.
            n->Apply(true);
        }
        std::atomic<int> plain{0};
        std::atomic<int> waitable{0};
    };

    constexpr int kPosters = 8;
    constexpr int kPerPoster = 300;
    Rig rig;
    Counter first;
    Counter second;
    rig.manager->AddObserver(&first);
    rig.manager->AddObserver(&second);
    std::atomic<bool> churning{true};
    std::thread churn([&] {
        while (churning.load())
        {
            Counter passer;
            rig.manager->AddObserver(&passer);
            // The passer dies at the end of this turn, so RemoveObserver may return only when no
            // delivery can still call it.
            rig.manager->RemoveObserver(&passer);
            rig.manager->DelayRemoveObserverAndDelete(new Counter);
        }
    });
    xptest::RunThreads(kPosters, [&](int index) {
        // Every third one is waitable: each poster sends 100 waitable and 200 plain, which makes
        // 800 and 1600 over the eight posters.
        for (int i = 0; i < kPerPoster; ++i)
            rig.manager->Notify((i + index) % 3 == 0 ? Waitable(1) : Plain(1, true));
    });
    // One fence for each queue, as a plain fence can pass while waitable notifications are still
    // pending. The churn goes on until both are through.
    rig.Fence();
    rig.Fence(true);
    churning.store(false);
    churn.join();
    const int total = kPosters * kPerPoster;
    EXPECT_EQ(first.plain + first.waitable, total);
    EXPECT_EQ(second.plain.load(), first.plain.load());
    EXPECT_EQ(second.waitable.load(), first.waitable.load());
    // Both counters are declared after the rig and so die before its manager, which must no longer
    // hold their pointers by then.
    rig.manager->RemoveObserver(&first);
    rig.manager->RemoveObserver(&second);
}

} // namespace
