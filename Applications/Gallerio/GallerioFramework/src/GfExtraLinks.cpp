/*
 * Polls a link's signal, running the message wait helper between tries, until the signal is taken,
 * quitting is requested or the limit passes; a link that was waited on is released on the way out.
 */
#include "GfExtraLinks.h"

#include <algorithm>
#include <chrono>

#include "XfApplicationMessage.h"
#include "XpThread.h"

GfWaitResult GfWaitForLink(XpSharedPtr<GfWaitLink>& link, unsigned long limitMs,
                           const std::function<bool()>& quitRequested)
{
    constexpr unsigned long kPollMs = 100;
    if (!link)
    {
        return GfWaitResult::TimedOut;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    GfWaitResult result = GfWaitResult::Signalled;
    // The signal is tried before the quit test and the deadline, so a zero limit still succeeds
    // when the link is already signalled.
    while (link->m_signal.TryLock() != 0)
    {
        if (quitRequested && quitRequested())
        {
            result = GfWaitResult::Quit;
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
        {
            result = GfWaitResult::TimedOut;
            break;
        }
        XfWaitHelper::WaitMessageForInfiniteLoop();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        // The cast rounds down, so one is added: 0.4 ms left sleeps 1 ms instead of spinning, 250
        // ms left sleeps the full 100.
        XpThreadSleep(std::min<unsigned long>(kPollMs, static_cast<unsigned long>(left) + 1));
    }
    if (result == GfWaitResult::Signalled)
    {
        link->m_valid.store(true);
    }
    link.reset();
    return result;
}
