#include "HfView.h"

#include "HfApplication.h"
#include "HfNotificationManager.h"

HfView::HfView()
{
    if (HfNotificationManager* manager = HfGetNotificationManager())
    {
        manager->AddObserver(this);
    }
}

HfView::~HfView()
{
    if (HfNotificationManager* manager = HfGetNotificationManager())
    {
        manager->RemoveObserver(this);
    }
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
    if (HfNotificationManager* manager = HfGetNotificationManager())
    {
        manager->DelayRemoveObserverAndDelete(this);
    }
    else
    {
        delete this;
    }
}
