#pragma once

#include <list>
#include <vector>

#include "HbContentsNotification.h"
#include "XpSyncObject.h"

class XpThread;

// The browser core's channel back from the decode thread: any thread posts, and the sender's own
// thread delivers each notification to every attached observer, one at a time, in posting order and
// in attachment order. Observers run with the observer lock held; the pending lock is never held
// while they run.
class HbContentsNotificationSender
{
public:
    HbContentsNotificationSender();
    // Stops the thread; notifications still pending are destroyed undelivered. Observers are not owned.
    virtual ~HbContentsNotificationSender();
    HbContentsNotificationSender(const HbContentsNotificationSender&) = delete;
    HbContentsNotificationSender& operator=(const HbContentsNotificationSender&) = delete;

    // No duplicate test. Waits for a delivery in progress to reach every observer.
    void AttachObserver(HbContentsObserver* observer);
    // Removes the first registration; an absent observer is ignored.
    void DetachObserver(HbContentsObserver* observer);

    // Takes ownership.
    void PostNotification(HbContentsNotification* notification);
    void NotifyObserver(HbContentsNotification* notification);

    // Ends the thread after the delivery in progress; the join's result, 0 when there is no thread.
    long StopThreadAndWait();

private:
    static void* threadProc(void* sender);
    long run();

    std::vector<HbContentsObserver*> m_observers;
    XpCriticalSection m_observerLock;
    std::list<HbContentsNotification*> m_pending;
    XpCriticalSection m_pendingLock;
    XpThread* m_thread = nullptr;
    XpManualEvent m_stop{false};
    XpSemaphore m_wake{0, 0xFFFFFFFF};
};
