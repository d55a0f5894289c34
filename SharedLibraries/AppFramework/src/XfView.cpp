/*
 * Lets a view observe the notification manager and take only the notifications that concern its
 * target. One registration object is shared by starting, stopping and delayed deletion, and the
 * target is read and replaced under its own lock.
 */
#include "XfView.h"

#include "XfApplication.h"
#include "XfNotificationManager.h"

XfView::XfView() = default;

XfView::~XfView()
{
    // A view made without XfWhole never registered; one still registered goes before its members.
    StopObserving();
}

void XfView::StartObserving()
{
    m_registration.Start(XfGetNotificationManager(), this);
}

void XfView::StopObserving()
{
    m_registration.Stop(XfGetNotificationManager(), this);
}

void XfView::SetTarget(XpSharedPtr<XfObject> target)
{
    XpSingleLock lock(&m_targetLock);
    m_target = std::move(target);
}

XpSharedPtr<XfObject> XfView::GetTarget() const
{
    XpSingleLock lock(&m_targetLock);
    return m_target;
}

void XfView::Update(XpSharedPtr<XfNotification> notification)
{
    const XpSharedPtr<XfObject> about = notification->GetTarget();
    // A notification without a target concerns any view; one with a target is taken only by a view
    // that holds the very same object, compared by address.
    if (about && about.get() != GetTarget().get())
    {
        return;
    }
    if (PostNotification(notification))
    {
        notification->Apply(true);
    }
}

// The view must have been created with new, and the caller must not touch it afterwards: it is
// deleted at once when there is no manager, and otherwise handed to the manager for deletion.
void XfView::DelayDelete()
{
    SetAdapterPointers(nullptr, nullptr, nullptr);
    if (XfNotificationManager* manager = XfGetNotificationManager())
    {
        m_registration.HandOver();
        manager->DelayRemoveObserverAndDelete(this);
    }
    else
    {
        delete this;
    }
}
