#pragma once

#include "HfNotification.h"
#include "XfUIPlug.h"

// The document framework's hook for the user-interface layer: the application framework's plug over
// the document framework's notifications, locked the same way.
class HfUIPlug : public XfBasicUIPlug<HfNotification>
{
};

extern template class XfBasicUIPlug<HfNotification>;
