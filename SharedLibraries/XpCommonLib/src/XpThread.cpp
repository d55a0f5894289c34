#include "XpThread.h"

#include <sched.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <memory>
#include <new>

// Threads here run under SCHED_OTHER, whose pthread priorities are all 0, so a thread's priority is its
// nice value negated: a higher number is a higher priority, GetPriority() is -nice, SetPriority(p) sets
// nice -p, LowerPriority() raises nice by one and RaisePriority() lowers it by one. The nice value of one
// thread is set through its kernel id. A change that leaves -20..19, or that the system refuses (raising
// without privilege), gives 0x8207; a thread that no longer runs gives 0x8206.
namespace
{
// The kernel's sched_attr (its header clashes with the C library's sched.h), in its first version's layout.
struct SchedAttributes
{
    std::uint32_t size;
    std::uint32_t sched_policy;
    std::uint64_t sched_flags;
    std::int32_t sched_nice;
    std::uint32_t sched_priority;
    std::uint64_t sched_runtime;
    std::uint64_t sched_deadline;
    std::uint64_t sched_period;
};
constexpr std::uint32_t kSchedNormal = 0;
constexpr std::uint64_t kSchedResetOnFork = 0x01;

constexpr int kHighestNice = -20;
constexpr int kLowestNice = 19;

long xperrFromSchedErrno(int err)
{
    switch (err)
    {
    case EINVAL:
    case ENOTSUP:
    case EACCES:
    case EPERM:
        return xperrSchedRejected;
    case ENOSYS:
        return xperrSchedNotSupported;
    default:
        return xperrInvalidArgument;
    }
}
} // namespace

struct XpThreadStartRecord
{
    void* (*m_fn)(void*);
    void* m_arg;
    XpThread* m_thread;

    static void* BeginThreadProxy(void* param);
    // Frees the handle of a thread that detached itself, as the last thing the thread does.
    struct SelfRelease
    {
        XpThread* m_thread;
        ~SelfRelease() { ReleaseIfDetached(m_thread); }
    };
    static void ReleaseIfDetached(XpThread* thread)
    {
        if (thread->m_freeOnExit)
        {
            delete thread;
        }
    }
};

namespace
{
// Marks the thread as gone once its function has returned or XpThreadEnd has unwound it.
struct ThreadEndMarker
{
    XpCriticalSection& m_lock;
    pid_t& m_tid;

    ~ThreadEndMarker()
    {
        XpSingleLock lock(&m_lock);
        m_tid = 0;
    }
};
} // namespace

void* XpThreadStartRecord::BeginThreadProxy(void* param)
{
    // Owned here, and freed also when the thread ends through XpThreadEnd (pthread_exit unwinds).
    std::unique_ptr<XpThreadStartRecord> record(static_cast<XpThreadStartRecord*>(param));
    XpThread* thread = record->m_thread;
    {
        XpSingleLock lock(&thread->m_tidLock);
        thread->m_handle = pthread_self();
        thread->m_tid = gettid();
    }
    thread->m_started.store(true, std::memory_order_release);
    thread->m_started.notify_all();

    // Destroyed after the marker, which still writes into the handle.
    SelfRelease release{thread};
    ThreadEndMarker marker{thread->m_tidLock, thread->m_tid};
    void* (*fn)(void*) = record->m_fn;
    void* arg = record->m_arg;
    record.reset();
    return fn(arg);
}

XpThread::XpThread() : m_handle(), m_tid(0), m_started(false)
{
}

XpThread::~XpThread() = default;

XpThread* XpThreadAllocAndBegin(void* (*fn)(void*), void* arg)
{
    if (fn == nullptr)
    {
        return nullptr;
    }
    XpThread* thread = new (std::nothrow) XpThread();
    if (thread == nullptr)
    {
        return nullptr;
    }
    auto* record = new (std::nothrow) XpThreadStartRecord{fn, arg, thread};
    if (record == nullptr)
    {
        delete thread;
        return nullptr;
    }
    pthread_t id;
    if (pthread_create(&id, nullptr, &XpThreadStartRecord::BeginThreadProxy, record) != 0)
    {
        delete record;
        delete thread;
        return nullptr;
    }
    // The new thread stores its handle and kernel id before it runs fn.
    thread->m_started.wait(false, std::memory_order_acquire);
    return thread;
}

long XpThreadJoinAndFree(XpThread* thread)
{
    if (thread == nullptr)
    {
        return xperrInvalidArgument;
    }
    if (thread->IsCurrent())
    {
        return xperrJoinSelf;
    }
    void* value = nullptr;
    if (pthread_join(thread->m_handle, &value) != 0)
    {
        value = nullptr;
    }
    delete thread;
    return static_cast<long>(reinterpret_cast<intptr_t>(value));
}

long XpThreadDetachSelf(XpThread* thread)
{
    if (thread == nullptr)
    {
        return xperrInvalidArgument;
    }
    if (!thread->IsCurrent())
    {
        return xperrJoinSelf;
    }
    pthread_detach(thread->m_handle);
    thread->m_freeOnExit = true;
    return 0;
}

void XpThreadEnd(long result)
{
    pthread_exit(reinterpret_cast<void*>(static_cast<intptr_t>(result)));
}

void XpThreadYield()
{
    sched_yield();
}

void XpThreadSleep(unsigned long ms)
{
    timespec remaining{};
    remaining.tv_sec = static_cast<time_t>(ms / 1000);
    remaining.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    while (nanosleep(&remaining, &remaining) == -1 && errno == EINTR)
    {
    }
}

bool XpThreadAskShortSlices()
{
    // Half a millisecond, against the scheduler's default of a few: a waking event loop's deadline then
    // falls before a running worker's, which it preempts.
    constexpr unsigned long long kSliceNanoseconds = 500000;
    errno = 0;
    const int niceValue = getpriority(PRIO_PROCESS, 0);
    if (niceValue == -1 && errno != 0)
    {
        return false;
    }
    SchedAttributes attributes{};
    attributes.size = sizeof(attributes);
    attributes.sched_policy = kSchedNormal;
    // Threads started later (workers, helpers) go back to the normal slice.
    attributes.sched_flags = kSchedResetOnFork;
    attributes.sched_nice = niceValue;
    attributes.sched_runtime = kSliceNanoseconds;
    return syscall(SYS_sched_setattr, 0, &attributes, 0) == 0;
}

bool XpThread::IsCurrent() const
{
    return pthread_equal(m_handle, pthread_self()) != 0;
}

bool XpThread::operator==(const XpThread& other) const
{
    return pthread_equal(m_handle, other.m_handle) != 0;
}

long XpThread::GetPriority() const
{
    XpSingleLock lock(&m_tidLock);
    if (m_tid == 0)
    {
        return 0; // unknown: report the normal priority
    }
    errno = 0;
    int niceValue = getpriority(PRIO_PROCESS, static_cast<id_t>(m_tid));
    if (niceValue == -1 && errno != 0)
    {
        return 0;
    }
    return -niceValue;
}

// Called with m_tidLock held and m_tid known.
long XpThread::changeNice(int niceValue)
{
    if (niceValue < kHighestNice || niceValue > kLowestNice)
    {
        return xperrSchedRejected;
    }
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(m_tid), niceValue) != 0)
    {
        return xperrFromSchedErrno(errno);
    }
    return 0;
}

long XpThread::SetPriority(long priority)
{
    XpSingleLock lock(&m_tidLock);
    if (m_tid == 0)
    {
        return xperrInvalidArgument;
    }
    if (priority < -kLowestNice || priority > -kHighestNice)
    {
        return xperrSchedRejected;
    }
    return changeNice(static_cast<int>(-priority));
}

// Moves the nice value by step from where it is now.
long XpThread::shiftNice(int step)
{
    XpSingleLock lock(&m_tidLock);
    if (m_tid == 0)
    {
        return xperrInvalidArgument;
    }
    errno = 0;
    int niceValue = getpriority(PRIO_PROCESS, static_cast<id_t>(m_tid));
    if (niceValue == -1 && errno != 0)
    {
        return xperrFromSchedErrno(errno);
    }
    return changeNice(niceValue + step);
}

long XpThread::LowerPriority()
{
    return shiftNice(1);
}

long XpThread::RaisePriority()
{
    return shiftNice(-1);
}
