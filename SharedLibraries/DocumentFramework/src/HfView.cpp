/*
 * Ties a view to a document held under a lock and filters its notifications: Update drops those
 * about another document, passes the rest to PostNotification and applies them if that returns
 * true. Notifications without a document pass the filter.
 */
#include "HfView.h"

#include "HfApplication.h"
#include "HfNotificationManager.h"

HfView::HfView() = default;

HfView::~HfView()
{
    // A view made without XfWhole never registered; one still registered goes before its members.
    StopObserving();
}

void HfView::StartObserving()
{
    m_registration.Start(HfGetNotificationManager(), this);
}

void HfView::StopObserving()
{
    m_registration.Stop(HfGetNotificationManager(), this);
}

void HfView::SetDocument(XpSharedPtr<HfDocument> document)
{
    XpSingleLock lock(&m_documentLock);
    m_document = std::move(document);
}

XpSharedPtr<HfDocument> HfView::GetDocument() const
{
    XpSingleLock lock(&m_documentLock);
    return m_document;
}

void HfView::Update(XpSharedPtr<HfNotification> notification)
{
    const XpSharedPtr<HfDocument> about = notification->GetDocument();
    if (about && about.get() != GetDocument().get())
    {
        return;
    }
    if (PostNotification(notification))
    {
        notification->Apply(true);
    }
}

void HfView::DelayDelete()
{
    SetAdapterPointers(nullptr, nullptr, nullptr);
    // With a manager, removal and deletion are its job; otherwise the view deletes itself here.
    // Either way it must come from new and not be used after this call.
    if (HfNotificationManager* manager = HfGetNotificationManager())
    {
        m_registration.HandOver();
        manager->DelayRemoveObserverAndDelete(this);
    }
    else
    {
        delete this;
    }
}
