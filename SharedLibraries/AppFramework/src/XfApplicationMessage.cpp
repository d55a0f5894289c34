/*
 * Forwards calls to the single plat::MainThreadQueue and dispatches its entries one at a time,
 * either for an application-defined event or from a waiting loop.
 */
#include "XfApplicationMessage.h"

#include <utility>

#include "plat/MainThreadQueue.h"

namespace
{

// The one application-defined event type; the system posts no other.
constexpr long kApplicationDefinedEvent = 15;

} // namespace

void XfApplicationMessage::postAppMsg(std::function<void()> call)
{
    plat::MainThreadQueue::Instance().Post(std::move(call));
}

void XfApplicationMessage::sendAppMsg(std::function<void()> call)
{
    plat::MainThreadQueue::Instance().Send(std::move(call));
}

bool XfApplicationMessage::sendAppMsg(std::function<void()> call, const std::function<bool()>& stillWanted)
{
    return plat::MainThreadQueue::Instance().Send(std::move(call), stillWanted);
}

// True means the event was of the application-defined type, even if DispatchOne found nothing to
// run.
bool XfApplicationMessage::DispatchIfApplicationMessage(long eventType)
{
    if (eventType != kApplicationDefinedEvent)
    {
        return false;
    }
    plat::MainThreadQueue::Instance().DispatchOne();
    return true;
}

// XfPollUntilCommitted calls this on each round so that queued calls still run while it waits.
bool XfWaitHelper::WaitMessageForInfiniteLoop()
{
    return plat::MainThreadQueue::Instance().DispatchOne();
}
