/*
 * Logs notification ids and counts UI updates in one process-wide record, then hands each call to
 * the adapter target behind the untyped controller.
 */
#include "RecordingProxies.h"

#include "GaDialogAdapters.h"

ProxyRecord& ProxyRecord::Instance()
{
    static ProxyRecord record;
    return record;
}

bool PostNotificationProxy(XpSharedPtr<HfNotification> notification, void* controller)
{
    {
        // The inner scope releases the non-recursive mutex before forwarding, so a nested
        // notification can be recorded without deadlock.
        ProxyRecord& record = ProxyRecord::Instance();
        std::lock_guard<std::mutex> guard(record.lock);
        record.posted.push_back(notification->GetId());
    }
    return static_cast<GaUIAdapterTarget*>(controller)->PostNotification(notification);
}

void UpdateUIProxy(void* controller)
{
    {
        ProxyRecord& record = ProxyRecord::Instance();
        std::lock_guard<std::mutex> guard(record.lock);
        ++record.updates;
    }
    static_cast<GaUIAdapterTarget*>(controller)->UpdateUI();
}
