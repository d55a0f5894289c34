/*
 * Instantiates the XfBasicUIPlug template for XfNotification here.
 */
#include "XfUIPlug.h"

template class XfBasicUIPlug<XfNotification>;
