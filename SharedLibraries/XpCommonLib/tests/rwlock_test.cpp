/*
 * Exercises two reader-writer locks, XpRwLock and XpRwLockEx, for nesting, sharing, queueing and
 * timeouts. The typed tests run once per lock type and cover what both have in common; the plain
 * tests after them pin down behaviour of one type, such as a writer that also reads or a reader
 * that also writes. A thread may nest its own write holds, so exclusion is probed from another
 * thread, briefly through the otherThread helpers or for a whole scope through Holder. A granted
 * attempt returns 0, a refused or timed-out one 0x8201.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "XpRwLock.h"
#include "XpThread.h"
#include "sync_testutil.h"

namespace
{
// Takes a lock on its own thread and keeps it until Release().
template <class RwLock>
class Holder
{
public:
    // Returns only after the thread has its answer, so a test can rely on the hold at once.
    // m_result is written before m_taken is set and read after the wait on it, which orders the
    // two threads without an atomic.
    Holder(RwLock& lock, bool write)
        : m_thread(
              [this, &lock, write]
              {
                  m_result = write ? lock.Lock(XP_INFINITE) : lock.RdLock(XP_INFINITE);
                  m_taken.SetOk(true);
                  m_release.Lock(XP_INFINITE);
                  if (m_result == 0)
                  {
                      lock.Unlock();
                  }
              })
    {
        m_taken.Lock(XP_INFINITE);
    }
    ~Holder() { Release(); }
    void Release()
    {
        // Setting the event again and skipping the join make a second call harmless, as when the
        // destructor follows an explicit Release().
        m_release.SetOk(true);
        if (m_thread.joinable())
        {
            m_thread.join();
        }
    }
    long Result() const { return m_result; }

private:
    XpManualEvent m_taken{false};
    XpManualEvent m_release{false};
    long m_result = -1;
    // Declared last so that both events and m_result are initialised before the thread that uses
    // them starts.
    std::thread m_thread;
};

// Free for a writer of another thread (which takes and gives back the lock at once).
template <class RwLock>
long otherThreadWrite(RwLock& lock)
{
    return tryLockOnOtherThread(lock);
}

template <class RwLock>
long otherThreadRead(RwLock& lock)
{
    return xptest::OnOtherThread(
        [&]
        {
            long err = lock.TryRdLock();
            if (err == 0)
            {
                // Released on the thread that took it, because XpRwLockEx ignores an Unlock from a
                // thread without a hold.
                lock.Unlock();
            }
            return err;
        });
}

// Returns once a writer is queued: a reader that already holds the lock is refused a second read.
template <class RwLock>
void waitForWaitingWriter(RwLock& lock)
{
    // The caller must hold a read lock, and a writer must be queued or about to queue, or the loop
    // does not end. Each read won here is given back, so the caller's own hold is unchanged.
    while (lock.TryRdLock() == 0)
    {
        lock.Unlock();
        XpThreadSleep(1);
    }
}
} // namespace

template <class RwLock>
class RwLockBoth : public ::testing::Test
{
};
using RwLockTypes = ::testing::Types<XpRwLock, XpRwLockEx>;
TYPED_TEST_SUITE(RwLockBoth, RwLockTypes);

TYPED_TEST(RwLockBoth, WriteLockNests)
{
    TypeParam lock;
    ASSERT_EQ(lock.Lock(), 0);
    ASSERT_EQ(lock.Lock(0), 0);
    // Two holds less one leaves one, so other threads are still refused until the second Unlock.
    EXPECT_EQ(lock.Unlock(), 0);
    EXPECT_EQ(otherThreadWrite(lock), 0x8201);
    EXPECT_EQ(otherThreadRead(lock), 0x8201);
    EXPECT_EQ(lock.Unlock(), 0);
    EXPECT_EQ(otherThreadWrite(lock), 0);
    EXPECT_EQ(otherThreadRead(lock), 0);
}

TYPED_TEST(RwLockBoth, ReadersShareAndKeepWritersOut)
{
    TypeParam lock;
    ASSERT_EQ(lock.RdLock(0), 0);
    EXPECT_EQ(otherThreadRead(lock), 0);
    {
        Holder<TypeParam> reader(lock, false);
        ASSERT_EQ(reader.Result(), 0);
        // This thread's read goes while the Holder's stays: one remaining reader still refuses
        // writers but admits readers.
        EXPECT_EQ(lock.Unlock(), 0);
        EXPECT_EQ(otherThreadWrite(lock), 0x8201);
        EXPECT_EQ(otherThreadRead(lock), 0);
    }
    EXPECT_EQ(otherThreadWrite(lock), 0);
}

TYPED_TEST(RwLockBoth, WriterTimesOutBehindReaders)
{
    TypeParam lock;
    Holder<TypeParam> reader(lock, false);
    EXPECT_EQ(xptest::OnOtherThread([&] { return lock.Lock(1); }), 0x8201);
    // The timed-out writer no longer counts as waiting.
    EXPECT_EQ(otherThreadRead(lock), 0);
}

TYPED_TEST(RwLockBoth, WaitingWriterKeepsNewReadersOut)
{
    TypeParam lock;
    ASSERT_EQ(lock.RdLock(0), 0);
    long writerResult = -1;
    std::thread writer(
        [&]
        {
            writerResult = lock.Lock(XP_INFINITE);
            if (writerResult == 0)
            {
                lock.Unlock();
            }
        });
    // Without this wait the reads below could be admitted simply because the writer had not asked
    // yet.
    waitForWaitingWriter(lock);
    // Only readers hold the lock, yet new readers wait behind the writer.
    EXPECT_EQ(lock.RdLock(0), 0x8201);
    EXPECT_EQ(otherThreadRead(lock), 0x8201);
    // Giving up the only read hold lets the queued writer in. The join must come before
    // writerResult is read, as it is a plain long.
    EXPECT_EQ(lock.Unlock(), 0);
    writer.join();
    EXPECT_EQ(writerResult, 0);
    EXPECT_EQ(otherThreadRead(lock), 0);
}

TYPED_TEST(RwLockBoth, ReadersHeldBackByAWriterThatGivesUpAreAdmitted)
{
    TypeParam lock;
    ASSERT_EQ(lock.RdLock(0), 0);
    long writerResult = -1;
    std::thread writer([&] { writerResult = lock.Lock(2); });
    waitForWaitingWriter(lock);
    long readerResult = -1;
    std::thread reader(
        [&]
        {
            // A limit of 30 against the writer's 2 leaves the reader still waiting when the writer
            // gives up.
            readerResult = lock.RdLock(30);
            if (readerResult == 0)
            {
                lock.Unlock();
            }
        });
    writer.join();
    reader.join(); // while this thread still reads: only the writer's departure can admit the reader
    EXPECT_EQ(writerResult, 0x8201);
    EXPECT_EQ(readerResult, 0);
    EXPECT_EQ(lock.Unlock(), 0);
}

TYPED_TEST(RwLockBoth, WritersExcludeEveryoneUnderLoad)
{
    TypeParam lock;
    long a = 0;
    long b = 0;
    std::atomic<int> inconsistent{0};
    const auto writer = [&]
    {
        for (int i = 0; i < 300; ++i)
        {
            XpSingleLock write(&lock);
            // a and b are guarded by the lock alone. Yielding between the increments widens the
            // moment in which they differ, so a reader admitted too early could see a = 5 and b =
            // 4.
            ++a;
            XpThreadYield();
            ++b;
        }
    };
    const auto reader = [&]
    {
        for (int i = 0; i < 300; ++i)
        {
            if (lock.RdLock(XP_INFINITE) == 0)
            {
                if (a != b)
                {
                    ++inconsistent;
                }
                lock.Unlock();
            }
        }
    };
    // Two writers and two readers at once.
    xptest::RunThreads(4, [&](int index) { index % 2 == 0 ? writer() : reader(); });
    // Indexes 0 and 2 write, 300 rounds each; a lost update would leave less than 600.
    EXPECT_EQ(a, 600);
    EXPECT_EQ(b, 600);
    EXPECT_EQ(inconsistent, 0);
}

TEST(RwLock, WriterAskingToReadWaitsForItself)
{
    XpRwLock lock;
    ASSERT_EQ(lock.Lock(), 0);
    // XpRwLock does not let its writer read as well. The refused attempt adds no hold, so a single
    // Unlock frees the lock.
    EXPECT_EQ(lock.RdLock(0), 0x8201);
    EXPECT_EQ(lock.Unlock(), 0);
    EXPECT_EQ(otherThreadWrite(lock), 0);
}

TEST(RwLock, ReaderAskingToWriteWaitsForItself)
{
    XpRwLock lock;
    ASSERT_EQ(lock.RdLock(0), 0);
    // The thread's own read hold blocks its write, even though it is the sole reader; XpRwLockEx
    // would upgrade here.
    EXPECT_EQ(lock.Lock(0), 0x8201);
    EXPECT_EQ(lock.Unlock(), 0);
    EXPECT_EQ(otherThreadWrite(lock), 0);
}

TEST(RwLock, AnyThreadReleasesAReadHold)
{
    XpRwLock lock;
    // The read hold outlives the thread that took it, and this thread's Unlock then ends it.
    ASSERT_EQ(xptest::OnOtherThread([&] { return lock.RdLock(0); }), 0);
    EXPECT_EQ(lock.TryLock(), 0x8201);
    EXPECT_EQ(lock.Unlock(), 0);
    EXPECT_EQ(lock.TryLock(), 0);
    EXPECT_EQ(lock.Unlock(), 0);
    // More unlocks than holds change nothing.
    EXPECT_EQ(lock.Unlock(), 0);
    // Had the surplus Unlock driven a count below zero, this read would not keep the writer out.
    EXPECT_EQ(lock.TryRdLock(), 0);
    EXPECT_EQ(otherThreadWrite(lock), 0x8201);
    EXPECT_EQ(lock.Unlock(), 0);
}

TEST(RwLockEx, WriterMayReadAndThatCountsAsAWriteHold)
{
    XpRwLockEx lock;
    ASSERT_EQ(lock.Lock(), 0);
    // Both reads are added to the write hold, making three holds. After two Unlocks the last one
    // still shuts readers out, so it is a write hold and not a read hold.
    EXPECT_EQ(lock.RdLock(0), 0);
    EXPECT_EQ(lock.TryRdLock(), 0);
    EXPECT_EQ(lock.Unlock(), 0);
    EXPECT_EQ(lock.Unlock(), 0);
    EXPECT_EQ(otherThreadRead(lock), 0x8201);
    EXPECT_EQ(lock.Unlock(), 0);
    EXPECT_EQ(otherThreadRead(lock), 0);
    EXPECT_EQ(otherThreadWrite(lock), 0);
}

TEST(RwLockEx, SoleReaderUpgrades)
{
    XpRwLockEx lock;
    ASSERT_EQ(lock.RdLock(0), 0);
    ASSERT_EQ(lock.RdLock(0), 0); // still one reader: this thread
    ASSERT_EQ(lock.Lock(0), 0);
    EXPECT_EQ(otherThreadRead(lock), 0x8201);
    // Two reads and one write are held. This Unlock turns the thread back into a reader, so others
    // may read but not write; two more are needed to free the lock.
    EXPECT_EQ(lock.Unlock(), 0); // the write hold goes first
    EXPECT_EQ(otherThreadRead(lock), 0);
    EXPECT_EQ(otherThreadWrite(lock), 0x8201);
    EXPECT_EQ(lock.Unlock(), 0);
    EXPECT_EQ(otherThreadWrite(lock), 0x8201);
    EXPECT_EQ(lock.Unlock(), 0);
    EXPECT_EQ(otherThreadWrite(lock), 0);
}

TEST(RwLockEx, UpgradeWaitsForOtherReaders)
{
    XpRwLockEx lock;
    ASSERT_EQ(lock.RdLock(0), 0);
    {
        Holder<XpRwLockEx> other(lock, false);
        ASSERT_EQ(other.Result(), 0);
        EXPECT_EQ(lock.Lock(0), 0x8201);
        EXPECT_EQ(lock.Lock(1), 0x8201);
    }
    // The Holder left with its scope, so the same request now succeeds. The two Unlocks end first
    // the write hold, then the read hold.
    EXPECT_EQ(lock.Lock(0), 0);
    EXPECT_EQ(lock.Unlock(), 0);
    EXPECT_EQ(lock.Unlock(), 0);
    EXPECT_EQ(otherThreadWrite(lock), 0);
}

TEST(RwLockEx, WaitingUpgradeIsAdmittedWhenTheOtherReaderLeaves)
{
    XpRwLockEx lock;
    ASSERT_EQ(lock.RdLock(0), 0);
    XpManualEvent reading(false);
    long upgraded = -1;
    std::thread upgrader(
        [&]
        {
            if (lock.RdLock(0) != 0)
            {
                reading.SetOk(true);
                return;
            }
            // Signalled only once the read is held, so the lock has two readers before the main
            // thread goes on.
            reading.SetOk(true);
            upgraded = lock.Lock(XP_INFINITE);
            if (upgraded == 0)
            {
                lock.Unlock();
            }
            lock.Unlock();
        });
    reading.Lock(XP_INFINITE);
    waitForWaitingWriter(lock);
    // Leaves the upgrader as sole reader, which is what its queued write request waits for.
    EXPECT_EQ(lock.Unlock(), 0);
    upgrader.join();
    EXPECT_EQ(upgraded, 0);
    EXPECT_EQ(otherThreadWrite(lock), 0);
}

TEST(RwLockEx, UnlockWithoutAHoldChangesNothing)
{
    XpRwLockEx lock;
    Holder<XpRwLockEx> reader(lock, false);
    // XpRwLockEx knows which threads hold it: this call also returns 0, yet the reader's hold
    // survives, whereas XpRwLock would have released it.
    EXPECT_EQ(lock.Unlock(), 0);
    EXPECT_EQ(lock.TryLock(), 0x8201);
    reader.Release();
    EXPECT_EQ(lock.TryLock(), 0);
    EXPECT_EQ(lock.Unlock(), 0);
}
