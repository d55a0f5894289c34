/*
 * Posts the commit notification without an object, and gives the browser a short grace period
 * before the first wait check.
 */
#include "HfTransaction.h"

#include "HfApplication.h"
#include "HfNotification.h"
#include "HfProgramKind.h"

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

void HfTransactionTraits::BeforeFirstWaitCheck(const std::function<bool()>& committed)
{
    if (HfGetProgramKind() == HfProgramKind::Browser)
    {
        // Up to 200 ms, ending early once committed() holds; other program kinds go on at once.
        XfSleepUnlessDone(kBrowserFirstWaitMilliseconds, committed);
    }
}
