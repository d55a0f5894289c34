#include "HfTransaction.h"

#include "HfApplication.h"
#include "HfNotification.h"
#include "HfProgramKind.h"
#include "XpThread.h"

namespace
{
constexpr unsigned long kBrowserFirstWaitMilliseconds = 200;
}

void HfTransactionTraits::PostCommitted(HfTransaction*, const XpSharedPtr<HfDocument>& document,
                                        hfNotificationCode code)
{
    HfPostNotify(XpSharedPtr<HfNotification>(
        new HfNotificationInternal(document, code, XpSharedPtr<HfObject>(), false, true)));
}

void HfTransactionTraits::BeforeFirstWaitCheck()
{
    if (HfGetProgramKind() == HfProgramKind::Browser)
    {
        XpThreadSleep(kBrowserFirstWaitMilliseconds);
    }
}
