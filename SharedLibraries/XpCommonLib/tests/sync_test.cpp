/*
 * Checks the locks, semaphores, manual events, listeners and scoped lock through the codes they
 * return: 0 for success, 0x8201 when a lock was not obtained, whether at once or after a time
 * limit, and 0x8202 for an unlock by a thread that does not hold the lock. A semaphore's count is
 * read by draining it, which leaves it empty, so each drain also resets it for the next check.
 * Listener tests give the listener a second semaphore, where each wake-up shows as one unit. Locks
 * that allow recursion are probed from another thread, because the owner's own attempt would
 * succeed.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "XpSyncObject.h"
#include "sync_testutil.h"

namespace
{
// A bare listener: counts the wake-ups it receives on its semaphore.
class CountingListener : public XpMultiWaiterBase
{
public:
    explicit CountingListener(XpSemaphore& semaphore) : XpMultiWaiterBase(semaphore) {}
};
} // namespace

TEST(PthreadErrorMapping, Table)
{
    struct Case
    {
        int posix;
        long code;
    };
    // A busy lock and an expired wait share 0x8201, so callers cannot tell the two apart by the
    // code. ENOMEM, EDEADLK and EAGAIN likewise fall together on 0x8200.
    const Case cases[] = {{0, 0},           {EBUSY, 0x8201},  {ETIMEDOUT, 0x8201}, {EPERM, 0x8202},
                          {EINVAL, 0x8206}, {ENOMEM, 0x8200}, {EDEADLK, 0x8200},   {EAGAIN, 0x8200}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(xperrFromPthreadErr(c.posix), c.code) << "errno " << c.posix;
    }
}

TEST(CriticalSection, RecursiveLockNeedsOneUnlockPerLock)
{
    XpCriticalSection cs;
    ASSERT_EQ(cs.Lock(), 0);
    // The owner now holds the lock twice: the first Unlock leaves a depth of 1 and other threads
    // stay shut out, the second brings it to 0 and lets them in.
    ASSERT_EQ(cs.TryLock(), 0);
    EXPECT_EQ(xptest::OnOtherThread([&] { return cs.TryLock(); }), 0x8201);
    EXPECT_EQ(cs.Unlock(), 0);
    EXPECT_EQ(xptest::OnOtherThread([&] { return cs.TryLock(); }), 0x8201);
    EXPECT_EQ(cs.Unlock(), 0);
    EXPECT_EQ(tryLockOnOtherThread(cs), 0);
}

TEST(CriticalSection, UnlockByAnotherThreadIsNotPermitted)
{
#if defined(__SANITIZE_THREAD__)
    // GTEST_SKIP returns from the test body, so nothing below it runs under this sanitizer.
    GTEST_SKIP() << "the thread sanitizer reports the very misuse this test provokes";
#endif
    XpCriticalSection cs;
    ASSERT_EQ(cs.Lock(), 0);
    // The refused unlock must leave the ownership as it was, which is why the owner's own Unlock
    // still returns 0 at the end.
    EXPECT_EQ(xptest::OnOtherThread([&] { return cs.Unlock(); }), 0x8202);
    // Still held by this thread.
    EXPECT_EQ(xptest::OnOtherThread([&] { return cs.TryLock(); }), 0x8201);
    EXPECT_EQ(cs.Unlock(), 0);
}

TEST(CriticalSection, ExcludesOtherThreads)
{
    XpCriticalSection cs;
    long counter = 0;
    xptest::RunThreads(4,
                       [&](int)
                       {
                           for (int i = 0; i < 2000; ++i)
                           {
                               XpSingleLock lock(&cs);
                               // The inner lock is destroyed first and only lowers the depth; the
                               // section stays held until the outer one goes. The counter is a
                               // plain long, so an increment made outside the lock could be lost
                               // and the total fall below 4 * 2000.
                               XpSingleLock again(&cs);
                               ++counter;
                           }
                       });
    EXPECT_EQ(counter, 8000);
}

TEST(Semaphore, CountRules)
{
    struct Case
    {
        uint32_t initial;
        uint32_t max;
        int unlocks;
        int expectedTakes;
    };
    // The expected takes are the initial count cut to the maximum, plus the unlocks, cut again:
    // {1, 2, 4, 2} gives 1 + 4 = 5, held at 2.
    const Case cases[] = {
        {0, 0xFFFFFFFF, 0, 0}, // TryLock on an empty semaphore fails at once
        {3, 0xFFFFFFFF, 0, 3}, {0, 0xFFFFFFFF, 5, 5}, {0, 1, 2, 1}, // capped at the maximum
        {1, 2, 4, 2},          {5, 2, 0, 2}, // an initial count above the maximum is cut
    };
    for (const Case& c : cases)
    {
        XpSemaphore semaphore(c.initial, c.max);
        for (int i = 0; i < c.unlocks; ++i)
        {
            // Unlock reports success even when the count is full: in the row {0, 1, 2, 1} the
            // second call returns 0 but adds nothing.
            EXPECT_EQ(semaphore.Unlock(), 0);
        }
        EXPECT_EQ(drain(semaphore), c.expectedTakes) << c.initial << "/" << c.max << " +" << c.unlocks;
        EXPECT_EQ(semaphore.TryLock(), 0x8201);

        // The same unlocks given at once count alike.
        XpSemaphore atOnce(c.initial, c.max);
        // Rows without unlocks pass 0 here, which must succeed and leave the count alone.
        EXPECT_EQ(atOnce.UnlockMany(static_cast<uint32_t>(c.unlocks)), 0);
        EXPECT_EQ(drain(atOnce), c.expectedTakes) << c.initial << "/" << c.max << " +" << c.unlocks << " at once";
    }
}

TEST(Semaphore, TryLockTakesOne)
{
    XpSemaphore semaphore(3, 0xFFFFFFFF);
    EXPECT_EQ(semaphore.TryLock(), 0);
    EXPECT_EQ(drain(semaphore), 2);
}

// The second Unlock finds the count already at 1 and cannot raise it, yet the listener is woken
// again: two wake-ups against one unit. The listener is destroyed before the semaphore it is
// registered with, so it is removed while both exist.
TEST(Semaphore, UnlockAtMaximumStillSignals)
{
    XpSemaphore semaphore(0, 1);
    XpSemaphore wake(0, 0xFFFFFFFF);
    CountingListener listener(wake);
    ASSERT_EQ(semaphore.AddListener(&listener), 0);
    semaphore.Unlock();
    semaphore.Unlock();
    semaphore.RemoveListener(&listener);
    EXPECT_EQ(drain(wake), 2);
    EXPECT_EQ(drain(semaphore), 1);
}

TEST(Semaphore, TimedOutWaitLeavesCountUnchanged)
{
    XpSemaphore semaphore(0, 0xFFFFFFFF);
    // Had the expired wait taken a unit or left a claim on the next one, the single Unlock below
    // would not yield exactly one take.
    EXPECT_EQ(semaphore.Lock(1), 0x8201);
    semaphore.Unlock();
    EXPECT_EQ(drain(semaphore), 1);
}

namespace
{

// Three threads wait without a limit; `release` lets them in. Each gets the semaphore once and none is left.
void ExpectThreeWaitersWoken(const std::function<void(XpSemaphore&, uint32_t)>& release)
{
    XpSemaphore semaphore(0, 0xFFFFFFFF);
    // The -1 tells a thread that never stored a result from one that got 0. The vector is not
    // resized afterwards, so the references held by the threads stay valid, and the results are
    // read only after the joins.
    std::vector<long> results(3, -1);
    std::vector<std::thread> waiters;
    for (auto& r : results)
    {
        waiters.emplace_back([&semaphore, &r] { r = semaphore.Lock(XP_INFINITE); });
    }
    // Some waiters may not have reached Lock yet; the count keeps their units, so the outcome is
    // the same. A lost wake-up would show as a join that never returns.
    release(semaphore, static_cast<uint32_t>(results.size()));
    for (auto& t : waiters)
    {
        t.join();
    }
    for (long r : results)
    {
        EXPECT_EQ(r, 0);
    }
    EXPECT_EQ(semaphore.TryLock(), 0x8201);
}

} // namespace

TEST(Semaphore, UnlockWakesInfiniteWaiters)
{
    ExpectThreeWaitersWoken(
        [](XpSemaphore& semaphore, uint32_t count)
        {
            for (uint32_t i = 0; i < count; ++i)
            {
                semaphore.Unlock();
            }
        });
}

TEST(Semaphore, UnlockManyWakesEveryWaiterItCounts)
{
    // One call has to let in all three waiters; waking just one would leave the others blocked.
    ExpectThreeWaitersWoken([](XpSemaphore& semaphore, uint32_t count) { semaphore.UnlockMany(count); });
}

TEST(Semaphore, GuardsACounterAsABinaryLock)
{
    XpSemaphore semaphore(1, 1);
    long counter = 0;
    xptest::RunThreads(4,
                       [&](int)
                       {
                           for (int i = 0; i < 500; ++i)
                           {
                               XpSingleLock lock(&semaphore);
                               ++counter;
                           }
                       });
    EXPECT_EQ(counter, 2000);
    // Every scoped lock gave its unit back, so the count ends at its initial 1.
    EXPECT_EQ(drain(semaphore), 1);
}

TEST(ManualEvent, SetEventAdmitsEveryoneUntilCleared)
{
    XpManualEvent event(true);
    for (int i = 0; i < 5; ++i)
    {
        // Lock does not use up the set state, unlike a semaphore's unit, so one set event admits
        // all five calls.
        EXPECT_EQ(event.Lock(0), 0);
    }
    EXPECT_EQ(event.TryLock(), 0);
    event.SetOk(false);
    EXPECT_EQ(event.TryLock(), 0x8201);
    EXPECT_EQ(event.Unlock(), 0); // sets it
    EXPECT_EQ(event.Lock(0), 0);
}

TEST(ManualEvent, TimesOutWhenUnset)
{
    XpManualEvent event(false);
    EXPECT_EQ(event.Lock(0), 0x8201);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(event.Lock(1), 0x8201);
    // The limits are in seconds. The wide upper bound leaves room for a loaded machine and still
    // catches a wait far beyond its limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));

    // A deadline two whole seconds ahead lies more than one second away.
    const auto start2 = std::chrono::steady_clock::now();
    EXPECT_EQ(event.Lock(2), 0x8201);
    const auto waited = std::chrono::steady_clock::now() - start2;
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::seconds(30));
}

TEST(ManualEvent, SetByAnotherThreadWakesWaiters)
{
    XpManualEvent event(false);
    std::vector<long> results(3, -1);
    std::vector<std::thread> waiters;
    for (auto& r : results)
    {
        waiters.emplace_back([&event, &r] { r = event.Lock(XP_INFINITE); });
    }
    // One call is enough for all three threads, including those that only reach Lock after the
    // event is set.
    event.SetOk(true);
    for (auto& t : waiters)
    {
        t.join();
    }
    for (long r : results)
    {
        EXPECT_EQ(r, 0);
    }
}

TEST(Listeners, StoredOnceAndRemovedOnce)
{
    XpManualEvent event(false);
    XpSemaphore wake(0, 0xFFFFFFFF);
    CountingListener listener(wake);
    EXPECT_EQ(listener.GetError(), 0);
    ASSERT_EQ(event.AddListener(&listener), 0);
    // Adding the same listener again succeeds but stores nothing new: one SetOk gives one wake-up,
    // not two, and a single removal is enough.
    ASSERT_EQ(event.AddListener(&listener), 0);
    event.SetOk(true);
    EXPECT_EQ(drain(wake), 1);

    event.RemoveListener(&listener);
    event.SetOk(true);
    EXPECT_EQ(drain(wake), 0);
    event.RemoveListener(&listener); // absent: no effect
}

TEST(Listeners, ClearingAnEventDoesNotWake)
{
    XpManualEvent event(true);
    XpSemaphore wake(0, 0xFFFFFFFF);
    CountingListener listener(wake);
    event.AddListener(&listener);
    event.SetOk(false);
    event.RemoveListener(&listener);
    EXPECT_EQ(drain(wake), 0);
}

TEST(Listeners, EveryListenerIsWoken)
{
    XpSemaphore semaphore(0, 0xFFFFFFFF);
    XpSemaphore wakeA(0, 0xFFFFFFFF);
    XpSemaphore wakeB(0, 0xFFFFFFFF);
    CountingListener a(wakeA);
    CountingListener b(wakeB);
    semaphore.AddListener(&a);
    semaphore.AddListener(&b);
    semaphore.Unlock();
    // From here only the second listener is registered, so the next Unlock brings it to 2 while
    // the first stays at 1.
    semaphore.RemoveListener(&a);
    semaphore.Unlock();
    semaphore.RemoveListener(&b);
    EXPECT_EQ(drain(wakeA), 1);
    EXPECT_EQ(drain(wakeB), 2);
}

TEST(SingleLock, NullDoesNothing)
{
    // With no object there is nothing to lock, which counts as success, and the destructor must
    // not try to unlock either.
    XpSingleLock plain(nullptr);
    EXPECT_EQ(plain.GetError(), 0);
    XpSingleLock timed(static_cast<XpComboSyncObject*>(nullptr), 0);
    EXPECT_EQ(timed.GetError(), 0);
}

TEST(SingleLock, UnlocksOnlyWhatItLocked)
{
    XpSemaphore semaphore(0, 0xFFFFFFFF);
    {
        XpSingleLock lock(&semaphore, 0);
        EXPECT_EQ(lock.GetError(), 0x8201);
    }
    // A wrong unlock would have left a count behind.
    EXPECT_EQ(semaphore.TryLock(), 0x8201);

    semaphore.Unlock();
    {
        // The scope takes the only unit, so the count is 0 inside it, and its end puts the unit
        // back for the drain to find.
        XpSingleLock lock(&semaphore, 0);
        EXPECT_EQ(lock.GetError(), 0);
        EXPECT_EQ(semaphore.TryLock(), 0x8201);
    }
    EXPECT_EQ(drain(semaphore), 1);
}

TEST(SingleLock, HoldsACriticalSectionForItsScope)
{
    XpCriticalSection cs;
    {
        XpSingleLock lock(&cs);
        EXPECT_EQ(lock.GetError(), 0);
        EXPECT_EQ(xptest::OnOtherThread([&] { return cs.TryLock(); }), 0x8201);
    }
    EXPECT_EQ(tryLockOnOtherThread(cs), 0);
}
