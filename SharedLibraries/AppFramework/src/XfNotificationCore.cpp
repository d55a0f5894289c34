/*
 * Keeps the state of one notification (applied, aborted, completed with a code) and lets a thread
 * wait for its completion. Complete releases a semaphore that exists only for waitable
 * notifications, and waitForCompletion takes it by a single try, a timed wait or an endless
 * polling loop, depending on the calling thread and the timeout.
 */
#include "XfNotificationCore.h"

#include "XfApplicationMessage.h"
#include "XfNotificationManager.h"
#include "XpFileErrors.h"
#include "XpSyncObject.h"
#include "XpThread.h"
#include "XpThreadErrors.h"

namespace
{
constexpr unsigned long kInfiniteLoopSleepMs = 10;
}

XfNotificationCore::XfNotificationCore(long code, bool waitable, bool notApplyable)
    : m_code(code), m_waitable(waitable), m_notApplyable(notApplyable), m_applied(false), m_aborted(false),
      m_completed(false), m_completeCode(0),
      m_completeSemaphore(waitable ? std::make_unique<XpSemaphore>(0, 0xFFFFFFFF) : nullptr)
{
}

XfNotificationCore::~XfNotificationCore() = default;

long XfNotificationCore::Apply(bool applied)
{
    m_applied.store(applied);
    return 0;
}

long XfNotificationCore::Abort()
{
    m_aborted.store(true);
    return 0;
}

long XfNotificationCore::Complete(long code)
{
    m_completed.store(true);
    m_completeCode.store(code);
    // Both stores come before the unlock, so a waiter that gets the semaphore finds the code
    // already set.
    if (m_completeSemaphore)
    {
        m_completeSemaphore->Unlock();
    }
    return 0;
}

long XfNotificationCore::waitForCompletion(unsigned long timeout, unsigned long firstSleepMs)
{
    const bool onDispatchThread = XfIsNotificationDispatchThread();
    if (firstSleepMs != 0 && !onDispatchThread)
    {
        XpThreadSleep(firstSleepMs);
    }
    // This check also guards the Lock calls below, because the semaphore pointer is null when
    // m_waitable is false.
    if (!m_waitable)
    {
        return xperrFileOther; // the catch-all code; there is nothing to wait for
    }
    // The answer could only come from a later delivery, which this thread's own delivery holds back.
    if (onDispatchThread)
    {
        return m_completeSemaphore->Lock(0);
    }
    if (timeout != XP_INFINITE)
    {
        return m_completeSemaphore->Lock(timeout);
    }
    for (;;)
    {
        const long result = m_completeSemaphore->Lock(0);
        if (result != xperrTimeout)
        {
            return result;
        }
        // Polling instead of blocking lets the main thread serve a queued message in each round; a
        // completing thread that first sends to the main thread would otherwise never get to
        // Complete.
        XfWaitHelper::WaitMessageForInfiniteLoop();
        XpThreadSleep(kInfiniteLoopSleepMs);
    }
}
