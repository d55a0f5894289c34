/*
 * Supplies the helpers of the notification manager that need no template: a per-thread mark for
 * dispatch threads, and a way for the main thread to take a lock while it goes on serving its
 * queue.
 */
#include "XfNotificationManager.h"

#include <cstdio>

#include "plat/MainThreadQueue.h"

namespace
{
thread_local bool t_isNotificationDispatchThread = false;
constexpr unsigned long kLockRetrySleepMs = 1;
} // namespace

bool XfIsNotificationDispatchThread()
{
    return t_isNotificationDispatchThread;
}

namespace XfNotificationManagerDetail
{
void MarkDispatchThread()
{
    t_isNotificationDispatchThread = true;
}

void PauseServingMainThread()
{
    plat::MainThreadQueue& queue = plat::MainThreadQueue::Instance();
    if (queue.IsMainThread())
    {
        queue.DispatchOne();
    }
    XpThreadSleep(kLockRetrySleepMs);
}

void LockServingMainThread(XpCriticalSection& lock)
{
    if (!plat::MainThreadQueue::Instance().IsMainThread())
    {
        lock.Lock();
        return;
    }
    // Blocking here could deadlock: the holder of the lock may be waiting for a message that only
    // the main thread can run, so each failed try dispatches one.
    while (lock.TryLock() != 0)
    {
        PauseServingMainThread();
    }
}

void ReportObserverException(const char* what)
{
    std::fprintf(stderr, "notification observer threw an exception: %s\n", what != nullptr ? what : "(unknown)");
}
} // namespace XfNotificationManagerDetail

template class XfBasicNotificationManager<XfNotification, IXfNotificationObserver>;
