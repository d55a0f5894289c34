/*
 * Instantiates the notification manager template for this framework's notification and observer
 * types.
 */
#include "HfNotificationManager.h"

template class XfBasicNotificationManager<HfNotification, IHfNotificationObserver>;
