/*
 * Instantiates the plug template for notifications in this translation unit.
 */
#include "HfUIPlug.h"

template class XfBasicUIPlug<HfNotification>;
