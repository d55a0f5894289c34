#pragma once

#include "HfNotification.h"
#include "HfNotificationCodes.h"
#include "XfNotificationManager.h"

// The document framework's notification manager: the application framework's manager over the document
// framework's notifications and observers.
class HfNotificationManager : public XfBasicNotificationManager<HfNotification, IHfNotificationObserver>
{
};

extern template class XfBasicNotificationManager<HfNotification, IHfNotificationObserver>;
