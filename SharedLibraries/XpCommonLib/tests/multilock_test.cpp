/*
 * Exercises waiting on several sync objects at once, either for one of them (XpMultiLockOne) or
 * for the whole set (XpMultiLockAll). The wait happens in the constructor, so each test prepares
 * its objects, constructs the wait, then reads the error and the locked indices. Semaphore counts
 * show what was really taken: drain empties a semaphore and returns how many counts it held. Many
 * waits sit in an inner block because their destructor, which may give locks back, has to run
 * before the counts are checked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "XpMultiLock.h"
#include "XpRwLock.h"
#include "XpThread.h"
#include "sync_testutil.h"

TEST(MultiLockOne, FirstAvailableWinsAndOthersAreUntouched)
{
    XpManualEvent a(true);
    XpSemaphore b(1, 0xFFFFFFFF);
    XpSemaphore wake(0, 0xFFFFFFFF);
    {
        XpMultiLockOne wait(false, &a, &b, wake, 0);
        EXPECT_EQ(wait.GetError(), 0);
        EXPECT_EQ(wait.GetLockedIndex(), 0);
    }
    EXPECT_EQ(drain(b), 1);

    // A tie goes to the lowest index.
    XpSemaphore c(1, 0xFFFFFFFF);
    XpSemaphore d(1, 0xFFFFFFFF);
    // The wait lives to the end of this test, but its first argument is false, so what it took
    // from c is not given back.
    std::vector<XpComboSyncObject*> objects{&c, &d};
    XpMultiLockOne wait(false, objects, wake, 0);
    EXPECT_EQ(wait.GetLockedIndex(), 0);
    EXPECT_EQ(drain(c), 0);
    EXPECT_EQ(drain(d), 1);
}

TEST(MultiLockOne, TimesOutWithNothingTaken)
{
    struct Case
    {
        unsigned long timeout;
        int staleWakeUps; // counts left in the semaphore by earlier signals
    };
    // In order: a single poll, a wait that runs out undisturbed, and a wait woken five times with
    // nothing to take. The last must still end in a timeout, not report a lock.
    const Case cases[] = {{0, 0}, {1, 0}, {1, 5}};
    for (const Case& c : cases)
    {
        XpManualEvent a(false);
        XpSemaphore b(0, 0xFFFFFFFF);
        XpSemaphore wake(0, 0xFFFFFFFF);
        for (int i = 0; i < c.staleWakeUps; ++i)
        {
            wake.Unlock();
        }
        XpMultiLockOne wait(true, &a, &b, wake, c.timeout);
        EXPECT_EQ(wait.GetError(), 0x8201) << c.timeout << "/" << c.staleWakeUps;
        EXPECT_EQ(wait.GetLockedIndex(), -1);
        EXPECT_EQ(drain(wake), 0); // stale counts were consumed by the retries
    }
}

TEST(MultiLockOne, NullObjectIsRejected)
{
    XpManualEvent a(true);
    XpSemaphore wake(0, 0xFFFFFFFF);
    // The set event at index 0 could satisfy the first wait by itself, yet the null behind it must
    // still fail the call with no index locked.
    std::vector<XpComboSyncObject*> objects{&a, nullptr};
    XpMultiLockOne one(false, objects, wake, 0);
    EXPECT_EQ(one.GetError(), 0x8206);
    EXPECT_EQ(one.GetLockedIndex(), -1);
    XpMultiLockAll all(false, objects, wake, 0);
    EXPECT_EQ(all.GetError(), 0x8206);
    EXPECT_TRUE(all.GetLockedIndice().empty());
}

TEST(MultiLockOne, EventSetWhileWaitingEndsTheWait)
{
    XpSemaphore work(0, 0xFFFFFFFF);
    XpManualEvent stop(false);
    XpSemaphore wake(0, 0xFFFFFFFF);
    std::thread setter(
        [&]
        {
            XpThreadSleep(100);
            stop.SetOk(true);
        });
    XpMultiLockOne wait(false, &work, &stop, wake, XP_INFINITE);
    // Join before the checks, since the thread uses this test's locals by reference.
    setter.join();
    EXPECT_EQ(wait.GetError(), 0);
    EXPECT_EQ(wait.GetLockedIndex(), 1);
}

TEST(MultiLockOne, ListenersAreRemovedWhenTheWaitEnds)
{
    XpManualEvent a(false);
    XpSemaphore b(1, 0xFFFFFFFF);
    XpSemaphore wake(0, 0xFFFFFFFF);
    {
        XpMultiLockOne wait(false, &a, &b, wake, 0);
        EXPECT_EQ(wait.GetLockedIndex(), 1);
    }
    // Discards counts posted during the wait, so the final drain sees only what the two signals
    // below add. A listener still attached to a or b would show up there.
    drain(wake);
    a.SetOk(true);
    b.Unlock();
    EXPECT_EQ(drain(wake), 0);
}

TEST(MultiLockOne, WaitsForAWriteLockUntilTheReaderLeaves)
{
    XpRwLock lock;
    XpManualEvent never(false);
    XpSemaphore wake(0, 0xFFFFFFFF);
    XpManualEvent reading(false);
    XpManualEvent leave(false);
    std::thread reader(
        [&]
        {
            lock.RdLock(XP_INFINITE);
            reading.SetOk(true);
            leave.Lock(XP_INFINITE);
            lock.Unlock();
        });
    // Without this handshake the wait could start before the reader holds the lock and succeed at
    // once, proving nothing.
    reading.Lock(XP_INFINITE);
    std::thread leaver(
        [&]
        {
            XpThreadSleep(100);
            leave.SetOk(true);
        });
    {
        std::vector<XpComboSyncObject*> objects{&never, &lock};
        // The 30 here has to outlast the leaver's sleep of 100, so the two values are not in the
        // same unit.
        XpMultiLockOne wait(true, objects, wake, 30);
        EXPECT_EQ(wait.GetError(), 0);
        EXPECT_EQ(wait.GetLockedIndex(), 1);
    }
    reader.join();
    leaver.join();
    EXPECT_EQ(lock.TryLock(), 0); // released by the wait's destructor
    lock.Unlock();
}

TEST(MultiLock, UnlockOnDestroy)
{
    for (bool unlockOnDestroy : {false, true})
    {
        XpSemaphore a(1, 0xFFFFFFFF);
        XpSemaphore b(1, 0xFFFFFFFF);
        XpSemaphore wake(0, 0xFFFFFFFF);
        {
            XpMultiLockOne one(unlockOnDestroy, &a, &b, wake, 0);
            ASSERT_EQ(one.GetLockedIndex(), 0);
        }
        EXPECT_EQ(drain(a), unlockOnDestroy ? 1 : 0) << unlockOnDestroy;
        EXPECT_EQ(drain(b), 1);

        // Both semaphores were just drained to 0, so one count each restores the starting state
        // for the second wait.
        a.Unlock();
        b.Unlock();
        {
            XpMultiLockAll all(unlockOnDestroy, &a, &b, wake, 0);
            ASSERT_EQ(all.GetError(), 0);
        }
        EXPECT_EQ(drain(a), unlockOnDestroy ? 1 : 0) << unlockOnDestroy;
        EXPECT_EQ(drain(b), unlockOnDestroy ? 1 : 0) << unlockOnDestroy;
    }
}

TEST(MultiLockAll, TakesAllFromTheLastIndexDown)
{
    XpSemaphore s0(1, 0xFFFFFFFF);
    XpSemaphore s1(1, 0xFFFFFFFF);
    XpSemaphore s2(1, 0xFFFFFFFF);
    XpSemaphore wake(0, 0xFFFFFFFF);
    std::vector<XpComboSyncObject*> objects{&s0, &s1, &s2};
    XpMultiLockAll wait(false, objects, wake, 0);
    EXPECT_EQ(wait.GetError(), 0);
    // Indices are listed in the order taken, not sorted.
    EXPECT_EQ(wait.GetLockedIndice(), (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(drain(s0) + drain(s1) + drain(s2), 0);
}

TEST(MultiLockAll, TimeOutKeepsWhatWasTaken)
{
    XpSemaphore free0(1, 0xFFFFFFFF);
    XpSemaphore busy(0, 0xFFFFFFFF);
    XpSemaphore free2(1, 0xFFFFFFFF);
    XpSemaphore wake(0, 0xFFFFFFFF);
    std::vector<XpComboSyncObject*> objects{&free0, &busy, &free2};
    {
        XpMultiLockAll wait(false, objects, wake, 1);
        EXPECT_EQ(wait.GetError(), 0x8201);
        // Index 1 is skipped rather than ending the pass. A timeout therefore does not mean
        // nothing is held: with false as first argument, the caller still owns 2 and 0.
        EXPECT_EQ(wait.GetLockedIndice(), (std::vector<int>{2, 0}));
    }
    EXPECT_EQ(drain(free0), 0);
    EXPECT_EQ(drain(free2), 0);
    {
        // Only free0 is refilled; free2 stays at 0 after the first wait, so index 0 is all that
        // can be taken.
        free0.Unlock();
        XpMultiLockAll wait(true, objects, wake, 0);
        EXPECT_EQ(wait.GetError(), 0x8201);
        EXPECT_EQ(wait.GetLockedIndice(), (std::vector<int>{0}));
    }
    EXPECT_EQ(drain(free0), 1); // given back by the destructor
}

TEST(MultiLockAll, TakesObjectsAsTheyBecomeFree)
{
    XpSemaphore a(0, 0xFFFFFFFF);
    XpManualEvent b(false);
    XpSemaphore c(1, 0xFFFFFFFF);
    XpSemaphore wake(0, 0xFFFFFFFF);
    std::thread releaser(
        [&]
        {
            XpThreadSleep(50);
            a.Unlock();
            XpThreadSleep(50);
            b.SetOk(true);
        });
    std::vector<XpComboSyncObject*> objects{&a, &b, &c};
    XpMultiLockAll wait(false, objects, wake, 30);
    releaser.join();
    EXPECT_EQ(wait.GetError(), 0);
    std::vector<int> taken = wait.GetLockedIndice();
    ASSERT_EQ(taken.size(), 3u);
    // Only the first entry is checked by position; the other two are compared after sorting.
    EXPECT_EQ(taken.front(), 2); // free from the start
    std::sort(taken.begin(), taken.end());
    EXPECT_EQ(taken, (std::vector<int>{0, 1, 2}));
}

TEST(MultiLockOne, DispatchLoopLosesNoItem)
{
    // The shape of a notification thread: one wake-up semaphore for every wait of the loop.
    XpSemaphore work(0, 0xFFFFFFFF);
    XpManualEvent stop(false);
    XpSemaphore wake(0, 0xFFFFFFFF);
    constexpr int items = 500;
    int handled = 0;
    std::thread dispatcher(
        [&]
        {
            for (;;)
            {
                // False makes taking a count final. With true, the destructor would return the
                // item at the end of each pass and it would be counted again.
                XpMultiLockOne wait(false, &work, &stop, wake, 30);
                // Index 1 is the stop event. A timeout also ends the loop, so a lost wake-up fails
                // the sum below instead of hanging the join.
                if (wait.GetError() != 0 || wait.GetLockedIndex() == 1)
                {
                    return;
                }
                ++handled;
            }
        });
    xptest::RunThreads(2,
                       [&](int)
                       {
                           for (int i = 0; i < items / 2; ++i)
                           {
                               work.Unlock();
                           }
                       });
    stop.SetOk(true);
    dispatcher.join();
    // One pass over the objects is not atomic: the stop may be seen while late items wait. None is lost.
    EXPECT_EQ(handled + drain(work), items);
}
