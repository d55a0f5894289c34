#include "XfBasicTransaction.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "XfApplicationMessage.h"
#include "XpThreadErrors.h"

namespace
{
constexpr uint32_t kWaitWithoutLimit = 0xFFFFFFFF;
constexpr unsigned long kPollMilliseconds = 100;

struct Completions
{
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t count = 0; // under mutex
};

// Never destroyed: workers may still complete objects while the process exits.
Completions& completions()
{
    static Completions* const instance = new Completions;
    return *instance;
}
} // namespace

void XfSignalTransactionObjectCompleted()
{
    Completions& state = completions();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        ++state.count;
    }
    state.changed.notify_all();
}

void XfSleepUnlessDone(unsigned long milliseconds, const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    Completions& state = completions();
    std::unique_lock<std::mutex> lock(state.mutex);
    uint64_t seen = state.count;
    // The caller has just checked: look again only when some object has completed since.
    while (state.changed.wait_until(lock, deadline, [&] { return state.count != seen; }))
    {
        seen = state.count;
        // done() takes the transaction's own lock: never under ours, so no order between the two.
        lock.unlock();
        if (done())
        {
            return;
        }
        lock.lock();
    }
}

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
        XfSleepUnlessDone(kPollMilliseconds, committed);
        elapsed += kPollMilliseconds;
    } while (elapsed <= limit);
    return xperrTimeout;
}
