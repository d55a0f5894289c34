#pragma once

#include "XfNotification.h"
#include "XfUIPlug.h"
#include "XpSyncObject.h"

// A notification observer tied to one target object: it registers with the application's notification
// manager when built and hands its adapter every notification about its target or about nothing.
class XfView : public IXfNotificationObserver, public XfUIPlug
{
public:
    XfView();
    ~XfView() override;

    void SetTarget(XpSharedPtr<XfObject> target);
    XpSharedPtr<XfObject> GetTarget() const;

    void Update(XpSharedPtr<XfNotification> notification) override;

    // Detaches the user interface and has the manager delete the view, at once or right after the
    // delivery under way. The caller must not touch the view afterwards.
    void DelayDelete();

private:
    XpSharedPtr<XfObject> m_target;
    mutable XpCriticalSection m_targetLock; // the target is read on dispatch threads
};
