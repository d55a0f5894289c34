#pragma once

// The adapter pair through which a framework view reaches the dialog that shows it. Each program defines
// the two functions once; the context is the dialog's adapter target.

#include "HfNotification.h"
#include "XpSharedPtr.h"

// What the adapters call. Called on the framework's dispatch threads.
class GaUIAdapterTarget
{
public:
    virtual bool PostNotification(const XpSharedPtr<HfNotification>& notification) = 0;
    virtual void UpdateUI() = 0;

protected:
    ~GaUIAdapterTarget() = default;
};

bool PostNotificationProxy(XpSharedPtr<HfNotification> notification, void* controller);
void UpdateUIProxy(void* controller);
