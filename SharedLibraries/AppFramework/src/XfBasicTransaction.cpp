#include "XfBasicTransaction.h"

#include "XfApplicationMessage.h"
#include "XpThread.h"
#include "XpThreadErrors.h"

namespace
{
constexpr uint32_t kWaitWithoutLimit = 0xFFFFFFFF;
constexpr unsigned long kPollMilliseconds = 100;
} // namespace

long XfPollUntilCommitted(unsigned long seconds, const std::function<bool()>& committed)
{
    if (committed())
    {
        return 0;
    }
    const uint32_t wholeSeconds = static_cast<uint32_t>(seconds);
    const uint32_t limit = wholeSeconds == kWaitWithoutLimit ? kWaitWithoutLimit : wholeSeconds * 1000u;
    uint32_t elapsed = 0;
    do
    {
        XfWaitHelper::WaitMessageForInfiniteLoop();
        if (committed())
        {
            return 0;
        }
        XpThreadSleep(kPollMilliseconds);
        elapsed += kPollMilliseconds;
    } while (elapsed <= limit);
    return xperrTimeout;
}
