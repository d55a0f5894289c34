#pragma once

#include "XfNotification.h"
#include "XpSyncObject.h"
#include "XpSharedPtr.h"

// The hook through which the user-interface layer receives notifications and redraw requests. The plug
// owns nothing: the context and the adapters belong to the user-interface side.
class XfUIPlug
{
public:
    using PostNotificationAdapter = bool (*)(XpSharedPtr<XfNotification> notification, void* context);
    using UpdateUIAdapter = void (*)(void* context);

    XfUIPlug();
    virtual ~XfUIPlug();
    XfUIPlug(const XfUIPlug&) = delete;
    XfUIPlug& operator=(const XfUIPlug&) = delete;

    // Nulls detach the user interface.
    void SetAdapterPointers(PostNotificationAdapter post, UpdateUIAdapter update, void* context);
    // False when no adapter is installed, else the adapter's answer. Adapters are called outside the
    // lock, so they may take long or call back into the framework.
    bool PostNotification(XpSharedPtr<XfNotification> notification);
    void UpdateUI();

private:
    void* m_context;
    PostNotificationAdapter m_postNotification;
    UpdateUIAdapter m_updateUI;
    XpCriticalSection m_lock;
};
