// The browser's definition of the adapter pair through which a framework view reaches its dialog.

#include "GaDialogAdapters.h"

bool PostNotificationProxy(XpSharedPtr<HfNotification> notification, void* controller)
{
    return static_cast<GaUIAdapterTarget*>(controller)->PostNotification(notification);
}

void UpdateUIProxy(void* controller)
{
    static_cast<GaUIAdapterTarget*>(controller)->UpdateUI();
}
