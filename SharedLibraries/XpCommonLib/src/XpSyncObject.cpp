/*
 * Wraps pthread mutexes and condition variables into a recursive lock, a manual event, a counting
 * semaphore and a scoped lock. Events and semaphores change their state under m_cs and then call
 * signalCondition, which wakes direct waiters and posts the semaphore of each registered listener.
 * That second path lets one thread wait for several objects at once. Results are 0 or an xperr
 * code translated from the pthread error.
 */
#include "XpSyncObject.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <new>

#include "XpErrors.h"

long xperrFromPthreadErr(int err)
{
    switch (err)
    {
    case 0:
        return 0;
    // A busy TryLock and an expired wait give the same code, so callers test for one "not
    // obtained" result.
    case EBUSY:
    case ETIMEDOUT:
        return xperrTimeout;
    case EPERM:
        return xperrNotPermitted;
    case EINVAL:
        return xperrInvalidArgument;
    default:
        return xperrThreadFailure;
    }
}

pthread_t XpGetCurrentNativeThreadID()
{
    return pthread_self();
}

XpCriticalSection::XpCriticalSection()
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    // Error checking is implied by the recursive type: an unlock by a non-owner returns EPERM.
    pthread_mutex_init(&m_pthreadMutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

XpCriticalSection::~XpCriticalSection()
{
    pthread_mutex_destroy(&m_pthreadMutex);
}

long XpCriticalSection::Lock()
{
    return xperrFromPthreadErr(pthread_mutex_lock(&m_pthreadMutex));
}

long XpCriticalSection::Unlock()
{
    return xperrFromPthreadErr(pthread_mutex_unlock(&m_pthreadMutex));
}

long XpCriticalSection::TryLock()
{
    return xperrFromPthreadErr(pthread_mutex_trylock(&m_pthreadMutex));
}

XpComboSyncObject::XpComboSyncObject()
{
    pthread_cond_init(&m_pthreadCond, nullptr);
}

XpComboSyncObject::~XpComboSyncObject()
{
    pthread_cond_broadcast(&m_pthreadCond);
    pthread_cond_destroy(&m_pthreadCond);
}

long XpComboSyncObject::AddListener(XpMultiWaiterBase* waiter)
{
    XpSingleLock lock(&m_cs);
    // A waiter is listed once however often it is added, so a single RemoveListener takes it out.
    if (std::find(m_listeners.begin(), m_listeners.end(), waiter) != m_listeners.end())
    {
        return 0;
    }
    try
    {
        m_listeners.push_back(waiter);
    }
    catch (const std::bad_alloc&)
    {
        return xperrNoMemory;
    }
    return 0;
}

void XpComboSyncObject::RemoveListener(XpMultiWaiterBase* waiter)
{
    XpSingleLock lock(&m_cs);
    auto found = std::find(m_listeners.begin(), m_listeners.end(), waiter);
    if (found != m_listeners.end())
    {
        m_listeners.erase(found);
    }
}

// Call with m_cs held exactly once: the wait gives up one level of the recursive mutex and takes
// it back before returning. A result of 0 means only that the thread woke, so callers test their
// condition again in a loop.
long XpComboSyncObject::waitCondition(unsigned long timeout)
{
    // A zero timeout's deadline has always passed; answering at once spares a futex call
    // on every poll of a passive signal.
    if (timeout == 0)
    {
        return xperrTimeout;
    }
    int err;
    if (timeout == XP_INFINITE)
    {
        err = pthread_cond_wait(&m_pthreadCond, m_cs.NativeHandle());
    }
    else
    {
        // Deadline at a whole second of calendar time, so t waits between t-1 and t seconds. Longer
        // timeouts than the unlimited marker (over a century) are cut to it to keep the deadline in range.
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        timespec deadline{};
        // With the clock at 100.7 and a timeout of 2, the deadline is 102.0 and the wait lasts at
        // most 1.3 seconds.
        deadline.tv_sec = now.tv_sec + static_cast<time_t>(std::min<unsigned long>(timeout, XP_INFINITE));
        deadline.tv_nsec = 0;
        err = pthread_cond_timedwait(&m_pthreadCond, m_cs.NativeHandle(), &deadline);
    }
    return xperrFromPthreadErr(err);
}

long XpComboSyncObject::signalCondition()
{
    // Broadcast, because one change can release several waiters: a set event lets all of them
    // through. The caller's hold on m_cs also protects the listener list.
    long result = xperrFromPthreadErr(pthread_cond_broadcast(&m_pthreadCond));
    unlockHook();
    return result;
}

void XpComboSyncObject::unlockHook()
{
    // Lock order: this object's m_cs (held by the caller), then each listener's semaphore.
    for (XpMultiWaiterBase* waiter : m_listeners)
    {
        waiter->WakeUp();
    }
}

XpManualEvent::XpManualEvent(bool initial) : m_ok(initial)
{
}

long XpManualEvent::Lock(unsigned long timeout)
{
    XpSingleLock lock(&m_cs);
    long err = 0;
    // An event that is already set returns 0 without looking at the timeout, so Lock(0) works as a
    // poll. Nothing is consumed, and the event stays set for other waiters.
    while (!m_ok && err == 0)
    {
        err = waitCondition(timeout);
    }
    return err;
}

long XpManualEvent::Unlock()
{
    SetOk(true);
    return 0;
}

void XpManualEvent::SetOk(bool ok)
{
    XpSingleLock lock(&m_cs);
    // Clearing wakes nobody. A waiter that gets to run only after the event was cleared again
    // finds m_ok false and goes on waiting.
    m_ok = ok;
    if (ok)
    {
        signalCondition();
    }
}

XpSemaphore::XpSemaphore(uint32_t initialCount, uint32_t maxCount)
    : m_count(maxCount != XP_INFINITE && initialCount > maxCount ? maxCount : initialCount),
      m_maxCount(maxCount)
{
}

long XpSemaphore::Lock(unsigned long timeout)
{
    XpSingleLock lock(&m_cs);
    long err = 0;
    while (m_count == 0 && err == 0)
    {
        err = waitCondition(timeout);
    }
    // A failed wait takes nothing, even if the count rose in the meantime.
    if (err != 0)
    {
        return err;
    }
    --m_count;
    return 0;
}

long XpSemaphore::Unlock()
{
    XpSingleLock lock(&m_cs);
    if (m_maxCount == XP_INFINITE || m_count < m_maxCount)
    {
        ++m_count;
    }
    // Signals even when the count stayed at its maximum, so every Unlock wakes the listeners.
    if (m_count != 0)
    {
        signalCondition();
    }
    return 0;
}

long XpSemaphore::UnlockMany(uint32_t count)
{
    if (count == 0)
    {
        return 0;
    }
    XpSingleLock lock(&m_cs);
    if (m_maxCount == XP_INFINITE)
    {
        m_count += count;
    }
    else
    {
        // Adds as much as fits: count 3, maximum 5 and 4 more gives min(7, 5) = 5. The inner max
        // keeps the call from ever lowering the count.
        m_count = std::min<uint64_t>(m_count + count, std::max<uint64_t>(m_count, m_maxCount));
    }
    if (m_count != 0)
    {
        signalCondition();
    }
    return 0;
}

XpSingleLock::XpSingleLock(XpSyncObject* object) : m_object(object), m_error(object ? object->Lock() : 0)
{
}

XpSingleLock::XpSingleLock(XpComboSyncObject* object, unsigned long timeout)
    : m_object(object), m_error(object ? object->Lock(timeout) : 0)
{
}

XpSingleLock::~XpSingleLock()
{
    // Only a lock that was obtained is given back; after a timeout or with a null object nothing
    // is unlocked.
    if (m_object && m_error == 0)
    {
        m_object->Unlock();
    }
}

XpMultiWaiterBase::XpMultiWaiterBase(XpSemaphore& semaphore)
    : m_semaphore(semaphore), m_error(0), m_unlockOnDestroy(false)
{
}

void XpMultiWaiterBase::WakeUp()
{
    // The semaphore counts the wake-up, so one that arrives before the waiter starts to wait is
    // not lost.
    m_semaphore.Unlock();
}
