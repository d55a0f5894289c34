/*
 * Starts real threads through the XpThread functions and checks how they are joined, ended,
 * compared, slowed down and put to sleep. A thread's result travels as a pointer-sized integer:
 * the body returns a void* and XpThreadJoinAndFree hands it back as a long. Tests that need a
 * living thread use a parked one, whose destructor sets its event and then joins. Nice values and
 * time slices are also read from the kernel, so the wrapper's answers are compared with what the
 * system really does. Where the system does not grant something, a test skips or accepts the
 * refusal.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "XpThread.h"

namespace
{
void* returnArgument(void* arg)
{
    return arg;
}

// Going through intptr_t keeps the sign, so -1 comes back from the join as -1.
void* asPointer(long value)
{
    return reinterpret_cast<void*>(static_cast<intptr_t>(value));
}

// getpriority can return -1 as a real nice value, so errno is cleared first to tell that from a
// failure. On Linux a thread id selects that one thread.
int niceOf(pid_t tid)
{
    errno = 0;
    return getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
}

// A started thread that waits until released; it records its kernel id.
struct ParkedThread
{
    XpManualEvent release{false};
    std::atomic<pid_t> tid{0};
    XpThread* thread = nullptr;

    static void* Run(void* param)
    {
        auto* self = static_cast<ParkedThread*>(param);
        self->tid = gettid();
        self->release.Lock(XP_INFINITE);
        return nullptr;
    }

    ParkedThread() { thread = XpThreadAllocAndBegin(&Run, this); }
    ~ParkedThread()
    {
        // The event has to be set before the join, or the join would wait forever for the parked
        // thread.
        release.SetOk(true);
        XpThreadJoinAndFree(thread);
    }
    pid_t Tid()
    {
        // 0 means the thread has not stored its id yet. Without a started thread this would spin
        // forever, so the tests assert the thread first.
        while (tid == 0)
        {
            XpThreadYield();
        }
        return tid;
    }
};
} // namespace

TEST(Thread, JoinReturnsTheFunctionsResult)
{
    // 0x7FFFFFFFFFFF needs more than 32 bits, and -0x8206 has to stay distinct from the error code
    // 0x8206.
    const long results[] = {42, 0, -1, 0x7FFFFFFFFFFFL, -0x8206};
    for (long expected : results)
    {
        XpThread* thread = XpThreadAllocAndBegin(&returnArgument, asPointer(expected));
        ASSERT_NE(thread, nullptr);
        EXPECT_EQ(XpThreadJoinAndFree(thread), expected);
    }
}

TEST(Thread, EndStopsTheThreadWithItsResult)
{
    static std::atomic<bool> reachedAfterEnd{false};
    struct Body
    {
        static void Deep() { XpThreadEnd(7); }
        static void* Run(void*)
        {
            std::vector<int> owned(100); // unwound, not leaked
            Deep();
            reachedAfterEnd = true;
            return asPointer(1);
        }
    };
    XpThread* thread = XpThreadAllocAndBegin(&Body::Run, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(XpThreadJoinAndFree(thread), 7);
    EXPECT_FALSE(reachedAfterEnd);
}

TEST(Thread, JoinArgumentErrors)
{
    EXPECT_EQ(XpThreadJoinAndFree(nullptr), 0x8206);

    struct Shared
    {
        XpManualEvent handleKnown{false};
        XpThread* self = nullptr;
        // Starts at a value that the check below does not accept, so a self-join that never ran
        // cannot pass.
        long selfJoin = -1;
        bool isCurrentInside = false;
    } shared;
    struct Body
    {
        static void* Run(void* param)
        {
            auto* s = static_cast<Shared*>(param);
            // The body may start before the creator has stored the handle. It waits here, and the
            // creator sets self before the event.
            s->handleKnown.Lock(XP_INFINITE);
            s->isCurrentInside = s->self->IsCurrent();
            s->selfJoin = XpThreadJoinAndFree(s->self); // must not block
            return asPointer(5);
        }
    };
    XpThread* thread = XpThreadAllocAndBegin(&Body::Run, &shared);
    ASSERT_NE(thread, nullptr);
    shared.self = thread;
    shared.handleKnown.SetOk(true);
    EXPECT_FALSE(thread->IsCurrent());
    // The handle stays valid after the refused self-join.
    EXPECT_EQ(XpThreadJoinAndFree(thread), 5);
    EXPECT_EQ(shared.selfJoin, 0x8205);
    EXPECT_TRUE(shared.isCurrentInside);
}

TEST(Thread, NullFunctionIsNotStarted)
{
    EXPECT_EQ(XpThreadAllocAndBegin(nullptr, nullptr), nullptr);
}

TEST(Thread, IdentityComparisons)
{
    ParkedThread a;
    ParkedThread b;
    ASSERT_NE(a.thread, nullptr);
    ASSERT_NE(b.thread, nullptr);
    EXPECT_TRUE(*a.thread == *a.thread);
    EXPECT_FALSE(*a.thread == *b.thread);
    EXPECT_FALSE(a.thread->IsCurrent());
}

TEST(Thread, ManyThreadsStartAndJoin)
{
    struct Body
    {
        static void* Run(void* arg)
        {
            XpThreadYield();
            return arg;
        }
    };
    std::vector<XpThread*> threads;
    for (long i = 0; i < 16; ++i)
    {
        // All sixteen are started before the first join, and multiples of 3 tell their results
        // apart.
        threads.push_back(XpThreadAllocAndBegin(&Body::Run, asPointer(i * 3)));
        ASSERT_NE(threads.back(), nullptr);
    }
    for (long i = 0; i < 16; ++i)
    {
        EXPECT_EQ(XpThreadJoinAndFree(threads[i]), i * 3);
    }
}

TEST(ThreadPriority, StepsAndExplicitValuesChangeOnlyThatThread)
{
    const int mainNice = niceOf(gettid());
    // The test lowers the worker by up to 3 steps, and nice ends at 19. Priority is the negated
    // nice value: from nice 0 it goes 0, -1, -3.
    if (mainNice >= 15)
    {
        GTEST_SKIP() << "already running at nice " << mainNice;
    }
    ParkedThread worker;
    ASSERT_NE(worker.thread, nullptr);
    XpThread& t = *worker.thread;
    // Known right after the start: no race with the thread's own set-up.
    EXPECT_EQ(t.GetPriority(), -mainNice);

    EXPECT_EQ(t.LowerPriority(), 0);
    EXPECT_EQ(t.GetPriority(), -mainNice - 1);
    EXPECT_EQ(niceOf(worker.Tid()), mainNice + 1);

    EXPECT_EQ(t.SetPriority(-(mainNice + 3)), 0);
    EXPECT_EQ(t.GetPriority(), -(mainNice + 3));
    EXPECT_EQ(niceOf(worker.Tid()), mainNice + 3);
    EXPECT_EQ(niceOf(gettid()), mainNice); // the caller is untouched
}

TEST(ThreadPriority, RejectedValuesLeaveThePriority)
{
    ParkedThread worker;
    ASSERT_NE(worker.thread, nullptr);
    XpThread& t = *worker.thread;
    ASSERT_EQ(t.SetPriority(-19), 0); // the lowest: nice 19
    EXPECT_EQ(t.LowerPriority(), 0x8207);
    EXPECT_EQ(t.GetPriority(), -19);

    // -20 and 21 would be nice 20 and -21, one past each end of the range. The others must not
    // slip through by being cut to fewer bits.
    const long outOfRange[] = {-20, 21, 1000, -1000, 0x7FFFFFFFFFFFFFFFL};
    for (long p : outOfRange)
    {
        EXPECT_EQ(t.SetPriority(p), 0x8207) << p;
        EXPECT_EQ(t.GetPriority(), -19) << p;
    }

    // Raising needs privilege: either it works by one step or it is refused and nothing changes.
    const long raised = t.RaisePriority();
    if (raised == 0)
    {
        EXPECT_EQ(t.GetPriority(), -18);
    }
    else
    {
        EXPECT_EQ(raised, 0x8207);
        EXPECT_EQ(t.GetPriority(), -19);
    }
}

TEST(ThreadPriority, EndedThreadIsGone)
{
    XpThread* thread = XpThreadAllocAndBegin(&returnArgument, nullptr);
    ASSERT_NE(thread, nullptr);
    // Ended but not yet joined: the handle is still valid, the thread is not.
    long err = 0;
    // The thread ends at a moment of its own, so the call is repeated, with a pause of 1 ms, until
    // it reports the end or about 30 seconds have passed.
    for (int i = 0; i < 30000 && err == 0; ++i)
    {
        err = thread->SetPriority(-1);
        if (err == 0)
        {
            XpThreadSleep(1);
        }
    }
    EXPECT_EQ(err, 0x8206);
    EXPECT_EQ(thread->LowerPriority(), 0x8206);
    EXPECT_EQ(thread->RaisePriority(), 0x8206);
    EXPECT_EQ(thread->GetPriority(), 0);
    EXPECT_EQ(XpThreadJoinAndFree(thread), 0);
}

namespace
{
// The calling thread's time slice as the kernel reports it (sched_getattr's runtime of a normal thread);
// 0 where it cannot be read.
unsigned long long sliceOfCaller()
{
    // The fields follow the kernel's sched_attr in order and size, 48 bytes in all, because the
    // system call fills the structure directly. The first argument 0 means the calling thread.
    struct
    {
        std::uint32_t size;
        std::uint32_t policy;
        std::uint64_t flags;
        std::int32_t nice;
        std::uint32_t priority;
        std::uint64_t runtime, deadline, period;
    } attributes{};
    if (syscall(SYS_sched_getattr, 0, &attributes, sizeof(attributes), 0) != 0)
        return 0;
    return attributes.runtime;
}

struct Slices
{
    bool asked = false;
    int niceBefore = 0, niceAfter = 0;
    unsigned long long before = 0, after = 0, child = 0;
};

void* childSlice(void* result)
{
    static_cast<Slices*>(result)->child = sliceOfCaller();
    return nullptr;
}

void* askShortSlices(void* result)
{
    auto& slices = *static_cast<Slices*>(result);
    slices.niceBefore = getpriority(PRIO_PROCESS, 0);
    slices.before = sliceOfCaller();
    slices.asked = XpThreadAskShortSlices();
    slices.after = sliceOfCaller();
    slices.niceAfter = getpriority(PRIO_PROCESS, 0);
    // Started after the request, so it shows whether a new thread inherits the short slice. The
    // join before returning keeps the shared result valid.
    XpThread* child = XpThreadAllocAndBegin(&childSlice, result);
    if (child != nullptr)
        XpThreadJoinAndFree(child);
    return nullptr;
}
} // namespace

// On a thread of its own: the test program's main thread keeps its slices.
TEST(ThreadSlices, ShortSlicesForTheCallerOnly)
{
    Slices slices;
    XpThread* thread = XpThreadAllocAndBegin(&askShortSlices, &slices);
    ASSERT_NE(thread, nullptr);
    XpThreadJoinAndFree(thread);
    if (!slices.asked || slices.before == 0)
        GTEST_SKIP() << "the system keeps its own time slices";
    EXPECT_LT(slices.after, slices.before);
    EXPECT_EQ(slices.niceAfter, slices.niceBefore);
    // A thread started afterwards has the normal slice again.
    EXPECT_EQ(slices.child, slices.before);
}

TEST(ThreadSleep, SleepsAtLeastTheGivenTime)
{
    XpThreadSleep(0);
    const auto start = std::chrono::steady_clock::now();
    // 1500 ms is a whole second plus a remainder. The upper bound is wide to allow for a busy
    // machine.
    XpThreadSleep(1500);
    const auto slept = std::chrono::steady_clock::now() - start;
    EXPECT_GE(slept, std::chrono::milliseconds(1500));
    EXPECT_LT(slept, std::chrono::seconds(30));
}
