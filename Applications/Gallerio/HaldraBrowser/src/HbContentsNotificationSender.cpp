/*
 * Delivers notifications to observers on a thread of its own. PostNotification queues a notice and
 * signals m_wake; the thread takes notices in order, passes them to the observers and deletes
 * them. The queue and the observer list have separate locks, so posting does not wait for a
 * delivery.
 */
#include "HbContentsNotificationSender.h"

#include <algorithm>

#include "XpMultiLock.h"
#include "XpThread.h"

HbContentsNotificationSender::HbContentsNotificationSender()
{
    m_thread = XpThreadAllocAndBegin(&threadProc, this);
}

HbContentsNotificationSender::~HbContentsNotificationSender()
{
    StopThreadAndWait();
    // The thread has been asked to stop and joined, so what is still queued is deleted without
    // being delivered.
    XpSingleLock lock(&m_pendingLock);
    for (HbContentsNotification* notification : m_pending)
    {
        delete notification;
    }
    m_pending.clear();
}

void HbContentsNotificationSender::AttachObserver(HbContentsObserver* observer)
{
    XpSingleLock lock(&m_observerLock);
    m_observers.push_back(observer);
}

// Waits for a delivery in progress on another thread, since NotifyObserver holds the same lock.
void HbContentsNotificationSender::DetachObserver(HbContentsObserver* observer)
{
    XpSingleLock lock(&m_observerLock);
    const auto found = std::find(m_observers.begin(), m_observers.end(), observer);
    if (found != m_observers.end())
    {
        m_observers.erase(found);
    }
}

// Takes ownership of the notification.
void HbContentsNotificationSender::PostNotification(HbContentsNotification* notification)
{
    if (notification == nullptr)
    {
        return;
    }
    {
        XpSingleLock lock(&m_pendingLock);
        m_pending.push_back(notification);
    }
    m_wake.Unlock();
}

void HbContentsNotificationSender::NotifyObserver(HbContentsNotification* notification)
{
    XpSingleLock lock(&m_observerLock);
    for (HbContentsObserver* observer : m_observers)
    {
        observer->Update(notification);
    }
}

long HbContentsNotificationSender::StopThreadAndWait()
{
    if (m_thread == nullptr)
    {
        return 0;
    }
    m_stop.SetOk(true);
    const long result = XpThreadJoinAndFree(m_thread);
    // A thread cannot join itself, so the handle is kept for a later call from another thread.
    if (result != xperrJoinSelf)
    {
        m_thread = nullptr;
    }
    return result;
}

void* HbContentsNotificationSender::threadProc(void* sender)
{
    const long result = static_cast<HbContentsNotificationSender*>(sender)->run();
    return reinterpret_cast<void*>(static_cast<intptr_t>(result));
}

long HbContentsNotificationSender::run()
{
    XpSemaphore waiter(0, 0xFFFFFFFF);
    for (;;)
    {
        {
            // The stop event is listed first, so it wins when a notification is ready as well.
            XpMultiLockOne wait(false, &m_stop, &m_wake, waiter, XP_INFINITE);
            // Index 1 is m_wake; any other result ends the thread.
            if (wait.GetLockedIndex() != 1)
            {
                return 0;
            }
        }
        HbContentsNotification* notification = nullptr;
        {
            XpSingleLock lock(&m_pendingLock);
            if (m_pending.empty())
            {
                continue;
            }
            notification = m_pending.front();
            m_pending.pop_front();
        }
        NotifyObserver(notification);
        // Observers must not keep this pointer after Update returns.
        delete notification;
    }
}
