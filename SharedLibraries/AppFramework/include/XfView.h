#pragma once

#include "XfNotification.h"
#include "XfUIPlug.h"
#include "XfWholeView.h"
#include "XpSyncObject.h"

class XfNotificationManager;

// A notification observer tied to one target: while whole (it is made as XfWhole<...>) it is registered
// with the application's notification manager and hands its adapter every notification about its
// target or about nothing.
class XfView : public IXfNotificationObserver, public XfUIPlug
{
public:
    ~XfView() override;

    void SetTarget(XpSharedPtr<XfObject> target);
    XpSharedPtr<XfObject> GetTarget() const;

    void Update(XpSharedPtr<XfNotification> notification) override;

    // Detaches the user interface and has the manager delete the view, at once or right after the
    // delivery under way. The caller must not touch the view afterwards.
    void DelayDelete();

protected:
    XfView();
    // Called by XfWhole once the object is whole, and before it stops being whole.
    void StartObserving();
    void StopObserving();

private:
    XpSharedPtr<XfObject> m_target;
    XfObserverRegistration<XfNotificationManager, IXfNotificationObserver> m_registration;
    mutable XpCriticalSection m_targetLock; // the target is read on dispatch threads
};
