#pragma once

#include <utility>

#include "XfNotification.h"
#include "XpSharedPtr.h"
#include "XpSyncObject.h"

// The hook through which the user-interface layer receives notifications and redraw requests. The plug
// owns nothing: the context and the adapters belong to the user-interface side. Written once for both
// frameworks' notification families.
template <class Notification>
class XfBasicUIPlug
{
public:
    using PostNotificationAdapter = bool (*)(XpSharedPtr<Notification> notification, void* context);
    using UpdateUIAdapter = void (*)(void* context);

    XfBasicUIPlug() = default;
    virtual ~XfBasicUIPlug() = default;
    XfBasicUIPlug(const XfBasicUIPlug&) = delete;
    XfBasicUIPlug& operator=(const XfBasicUIPlug&) = delete;

    // Nulls detach the user interface.
    void SetAdapterPointers(PostNotificationAdapter post, UpdateUIAdapter update, void* context);
    // False when no adapter is installed, else the adapter's answer. Adapters are called outside the
    // lock, so they may take long or call back into the framework; a copy taken just before a detach is
    // still used for that one call.
    bool PostNotification(XpSharedPtr<Notification> notification);
    void UpdateUI();

private:
    void* m_context = nullptr;
    PostNotificationAdapter m_postNotification = nullptr;
    UpdateUIAdapter m_updateUI = nullptr;
    XpCriticalSection m_lock; // a view's adapters change on the main thread while a dispatch thread reads them
};

template <class Notification>
void XfBasicUIPlug<Notification>::SetAdapterPointers(PostNotificationAdapter post, UpdateUIAdapter update,
                                                     void* context)
{
    XpSingleLock lock(&m_lock);
    m_postNotification = post;
    m_updateUI = update;
    m_context = context;
}

template <class Notification>
bool XfBasicUIPlug<Notification>::PostNotification(XpSharedPtr<Notification> notification)
{
    PostNotificationAdapter post;
    void* context;
    {
        XpSingleLock lock(&m_lock);
        post = m_postNotification;
        context = m_context;
    }
    if (post == nullptr)
    {
        return false;
    }
    return post(std::move(notification), context);
}

template <class Notification>
void XfBasicUIPlug<Notification>::UpdateUI()
{
    UpdateUIAdapter update;
    void* context;
    {
        XpSingleLock lock(&m_lock);
        update = m_updateUI;
        context = m_context;
    }
    if (update != nullptr)
    {
        update(context);
    }
}

// How an application object, the last observer of every delivery, treats a notification: an aborted one
// is dropped unapplied; an internal one is passed to the user interface whatever earlier observers did,
// the information, progress, warning and error kinds (and type 5) only when none applied it; any other
// kind is not passed. Whatever was not aborted ends applied.
template <class Notification>
void XfPassOnAsLastObserver(XfBasicUIPlug<Notification>& plug, const XpSharedPtr<Notification>& notification)
{
    if (notification->WasAborted())
    {
        return;
    }
    const long type = notification->GetNotificationType();
    const bool passOn =
        type == xfNotificationTypeInternal || (type >= 1 && type <= 5 && !notification->WasApplied());
    if (passOn)
    {
        plug.PostNotification(notification);
    }
    notification->Apply(true);
}

class XfUIPlug : public XfBasicUIPlug<XfNotification>
{
};

extern template class XfBasicUIPlug<XfNotification>;
