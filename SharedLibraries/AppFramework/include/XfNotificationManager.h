#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <exception>
#include <list>
#include <vector>

#include "XfNotification.h"
#include "XpMultiLock.h"
#include "XpSharedPtr.h"
#include "XpSyncObject.h"
#include "XpThread.h"

// True on a dispatch thread of any notification manager.
bool XfIsNotificationDispatchThread();

namespace XfNotificationManagerDetail
{
void MarkDispatchThread();
// Takes the lock; on the main thread it keeps running the main thread's queued calls while it waits,
// so a delivery that sends a call to the main thread cannot block it for good.
void LockServingMainThread(XpCriticalSection& lock);
// Between two attempts of a lock that must not be waited for: serves the main thread's queue when
// called there, and sleeps a millisecond.
void PauseServingMainThread();
void ReportObserverException(const char* what);
} // namespace XfNotificationManagerDetail

// Delivers posted notifications to registered observers on two threads of its own, one for plain and
// one for waitable notifications. Observers are called newest first and never concurrently; a removed
// observer is never called again, and one handed to DelayRemoveObserverAndDelete is deleted only when
// no delivery runs. Observer needs a virtual destructor and Update(XpSharedPtr<Notification>);
// Notification needs IsWaitable, IsNotApplyable and WasApplied.
//
// Lock order: delivery, then pending deletion, then the registered set or the observer list, each of
// the last two alone. Queue locks are taken alone.
template <class Notification, class Observer>
class XfBasicNotificationManager
{
public:
    XfBasicNotificationManager();
    virtual ~XfBasicNotificationManager();
    XfBasicNotificationManager(const XfBasicNotificationManager&) = delete;
    XfBasicNotificationManager& operator=(const XfBasicNotificationManager&) = delete;

    // From the next delivery on, the observer is called before every observer added earlier. Adding
    // twice registers twice.
    void AddObserver(Observer* observer);
    // On return no delivery calls the observer any more and, unless the caller is itself inside a
    // delivery, none is calling it.
    void RemoveObserver(Observer* observer);
    // Removes and deletes the observer now, or right after the delivery under way, on its dispatch
    // thread. Never waits for a delivery to end.
    void DelayRemoveObserverAndDelete(Observer* observer);
    // Queues the notification; it is never delivered on the caller's thread.
    void Notify(XpSharedPtr<Notification> notification);
    // Ends delivery for good: on return no dispatch thread runs, so nothing is delivered or released off
    // the caller's thread any more; what is queued then or later stays undelivered. Called again, it does
    // nothing. The destructor stops too.
    void Stop();

private:
    struct Queue
    {
        std::deque<XpSharedPtr<Notification>> items;
        XpCriticalSection lock;
        XpSemaphore semaphore{0, 0xFFFFFFFF};
        XpManualEvent stop{false};
    };

    void addDanglingCheck(Observer* observer);
    void removeDanglingCheck(Observer* observer);
    bool isDangling(Observer* observer);
    void delayRemoveObserver();
    void removeAndDelete(Observer* observer);

    static void* notifyThreadProc(void* manager);
    static void* waitableThreadProc(void* manager);
    void notifyThreadProcMain();
    void waitableThreadProcMain();
    // Returns when the queue's stop event is set.
    void dispatchLoop(Queue& queue, bool waitable);
    void deliver(const XpSharedPtr<Notification>& notification, bool waitable);

    XpThread* m_notifyThread = nullptr;
    XpThread* m_waitableThread = nullptr;
    std::list<Observer*> m_observers; // newest first
    XpCriticalSection m_observersLock;
    XpCriticalSection m_deliveryLock;
    std::list<Observer*> m_registered;
    XpCriticalSection m_registeredLock;
    std::vector<Observer*> m_pendingDeletions;
    XpCriticalSection m_pendingDeletionsLock; // also guards m_deliveryDepth
    long m_deliveryDepth = 0;
    Queue m_plain;
    Queue m_waitable;
};

template <class Notification, class Observer>
XfBasicNotificationManager<Notification, Observer>::XfBasicNotificationManager()
{
    m_notifyThread = XpThreadAllocAndBegin(&notifyThreadProc, this);
    m_waitableThread = XpThreadAllocAndBegin(&waitableThreadProc, this);
}

template <class Notification, class Observer>
XfBasicNotificationManager<Notification, Observer>::~XfBasicNotificationManager()
{
    Stop();
    // Still queued notifications go with the queues, undelivered; still pending deletions are dropped.
}

template <class Notification, class Observer>
void XfBasicNotificationManager<Notification, Observer>::Stop()
{
    m_plain.stop.SetOk(true);
    m_waitable.stop.SetOk(true);
    if (m_waitableThread != nullptr)
    {
        XpThreadJoinAndFree(m_waitableThread);
        m_waitableThread = nullptr;
    }
    if (m_notifyThread != nullptr)
    {
        XpThreadJoinAndFree(m_notifyThread);
        m_notifyThread = nullptr;
    }
}

template <class Notification, class Observer>
void XfBasicNotificationManager<Notification, Observer>::AddObserver(Observer* observer)
{
    addDanglingCheck(observer);
    XpSingleLock listLock(&m_observersLock);
    m_observers.push_front(observer);
}

template <class Notification, class Observer>
void XfBasicNotificationManager<Notification, Observer>::RemoveObserver(Observer* observer)
{
    removeDanglingCheck(observer);
    XfNotificationManagerDetail::LockServingMainThread(m_deliveryLock);
    {
        XpSingleLock listLock(&m_observersLock);
        auto found = std::find(m_observers.begin(), m_observers.end(), observer);
        if (found != m_observers.end())
        {
            m_observers.erase(found);
        }
    }
    m_deliveryLock.Unlock();
}

template <class Notification, class Observer>
void XfBasicNotificationManager<Notification, Observer>::DelayRemoveObserverAndDelete(Observer* observer)
{
    // A dispatch thread holds the delivery lock for a whole delivery and takes the pending-deletion lock
    // inside it, so this side never waits for the delivery lock while holding the pending-deletion one.
    for (;;)
    {
        if (m_deliveryLock.TryLock() == 0)
        {
            {
                XpSingleLock pendingLock(&m_pendingDeletionsLock);
                if (m_deliveryDepth > 0)
                {
                    // Only the delivering thread itself gets here: the deletion waits for its end.
                    m_pendingDeletions.push_back(observer);
                }
                else
                {
                    removeAndDelete(observer);
                }
            }
            m_deliveryLock.Unlock();
            return;
        }
        {
            XpSingleLock pendingLock(&m_pendingDeletionsLock);
            if (m_deliveryDepth > 0)
            {
                // The delivering thread decrements the depth and runs the pending deletions under one
                // hold of this lock, so it is bound to see this entry.
                m_pendingDeletions.push_back(observer);
                return;
            }
        }
        // The lock is held by a delivery that has not counted itself yet, or by a RemoveObserver.
        XfNotificationManagerDetail::PauseServingMainThread();
    }
}

template <class Notification, class Observer>
void XfBasicNotificationManager<Notification, Observer>::Notify(XpSharedPtr<Notification> notification)
{
    Queue& queue = (notification && notification->IsWaitable()) ? m_waitable : m_plain;
    {
        XpSingleLock queueLock(&queue.lock);
        queue.items.push_back(std::move(notification));
    }
    queue.semaphore.Unlock();
}

template <class Notification, class Observer>
void XfBasicNotificationManager<Notification, Observer>::addDanglingCheck(Observer* observer)
{
    XpSingleLock registeredLock(&m_registeredLock);
    m_registered.push_back(observer);
}

template <class Notification, class Observer>
void XfBasicNotificationManager<Notification, Observer>::removeDanglingCheck(Observer* observer)
{
    XpSingleLock registeredLock(&m_registeredLock);
    auto found = std::find(m_registered.begin(), m_registered.end(), observer);
    if (found != m_registered.end())
    {
        m_registered.erase(found);
    }
}

template <class Notification, class Observer>
bool XfBasicNotificationManager<Notification, Observer>::isDangling(Observer* observer)
{
    XpSingleLock registeredLock(&m_registeredLock);
    return std::find(m_registered.begin(), m_registered.end(), observer) == m_registered.end();
}

template <class Notification, class Observer>
void XfBasicNotificationManager<Notification, Observer>::removeAndDelete(Observer* observer)
{
    RemoveObserver(observer);
    delete observer;
}

template <class Notification, class Observer>
void XfBasicNotificationManager<Notification, Observer>::delayRemoveObserver()
{
    // The delivery lock first, as everywhere; the delivering thread already holds it.
    m_deliveryLock.Lock();
    {
        XpSingleLock pendingLock(&m_pendingDeletionsLock);
        if (m_deliveryDepth == 0)
        {
            std::vector<Observer*> pending;
            pending.swap(m_pendingDeletions);
            for (Observer* observer : pending)
            {
                removeAndDelete(observer);
            }
        }
    }
    m_deliveryLock.Unlock();
}

template <class Notification, class Observer>
void* XfBasicNotificationManager<Notification, Observer>::notifyThreadProc(void* manager)
{
    XfNotificationManagerDetail::MarkDispatchThread();
    static_cast<XfBasicNotificationManager*>(manager)->notifyThreadProcMain();
    return nullptr;
}

template <class Notification, class Observer>
void* XfBasicNotificationManager<Notification, Observer>::waitableThreadProc(void* manager)
{
    XfNotificationManagerDetail::MarkDispatchThread();
    static_cast<XfBasicNotificationManager*>(manager)->waitableThreadProcMain();
    return nullptr;
}

template <class Notification, class Observer>
void XfBasicNotificationManager<Notification, Observer>::notifyThreadProcMain()
{
    dispatchLoop(m_plain, false);
    delayRemoveObserver();
}

template <class Notification, class Observer>
void XfBasicNotificationManager<Notification, Observer>::waitableThreadProcMain()
{
    dispatchLoop(m_waitable, true);
}

template <class Notification, class Observer>
void XfBasicNotificationManager<Notification, Observer>::dispatchLoop(Queue& queue, bool waitable)
{
    XpSemaphore wakeUp(0, 0xFFFFFFFF);
    for (;;)
    {
        {
            // The stop event is listed first, so it wins over a queued notification.
            XpMultiLockOne wait(false, &queue.stop, &queue.semaphore, wakeUp, XP_INFINITE);
            if (wait.GetLockedIndex() != 1)
            {
                return;
            }
        }
        XpSharedPtr<Notification> notification;
        {
            XpSingleLock queueLock(&queue.lock);
            if (queue.items.empty())
            {
                continue;
            }
            notification = std::move(queue.items.front());
            queue.items.pop_front();
        }
        if (notification)
        {
            deliver(notification, waitable);
        }
        notification.reset();
        XpThreadYield();
    }
}

template <class Notification, class Observer>
void XfBasicNotificationManager<Notification, Observer>::deliver(const XpSharedPtr<Notification>& notification,
                                                                 bool waitable)
{
    m_deliveryLock.Lock();
    std::vector<Observer*> snapshot;
    {
        XpSingleLock listLock(&m_observersLock);
        snapshot.assign(m_observers.begin(), m_observers.end());
    }
    {
        XpSingleLock pendingLock(&m_pendingDeletionsLock);
        ++m_deliveryDepth;
    }
    for (Observer* observer : snapshot)
    {
        if (!isDangling(observer))
        {
            try
            {
                observer->Update(notification);
            }
            catch (const std::exception& error)
            {
                XfNotificationManagerDetail::ReportObserverException(error.what());
            }
            catch (...)
            {
                XfNotificationManagerDetail::ReportObserverException(nullptr);
            }
        }
        if (!waitable && notification->WasApplied() && !notification->IsNotApplyable())
        {
            break;
        }
    }
    {
        XpSingleLock pendingLock(&m_pendingDeletionsLock);
        --m_deliveryDepth;
        delayRemoveObserver();
    }
    m_deliveryLock.Unlock();
}

class XfNotificationManager : public XfBasicNotificationManager<XfNotification, IXfNotificationObserver>
{
};

extern template class XfBasicNotificationManager<XfNotification, IXfNotificationObserver>;
