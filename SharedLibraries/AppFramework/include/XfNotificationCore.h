#pragma once

#include <atomic>
#include <memory>

class XpSemaphore;

// What every notification of both frameworks carries besides its payload: the code, how it travels,
// the applied/aborted/completed states and the completion semaphore that a waiter takes. The states are
// written and read by different threads (poster, dispatch threads, the thread that answers).
class XfNotificationCore
{
public:
    XfNotificationCore(long code, bool waitable, bool notApplyable);
    XfNotificationCore(const XfNotificationCore&) = delete;
    XfNotificationCore& operator=(const XfNotificationCore&) = delete;

    long GetId() const { return m_code; }
    bool IsWaitable() const { return m_waitable; }
    bool IsNotApplyable() const { return m_notApplyable; }

    long Apply(bool applied);
    bool WasApplied() const { return m_applied.load(); }
    long Abort();
    bool WasAborted() const { return m_aborted.load(); }
    // Releases one Wait when waitable.
    long Complete(long code);
    bool WasCompleted() const { return m_completed.load(); }
    long GetCompleteCode() const { return m_completeCode.load(); }

protected:
    ~XfNotificationCore();

    // Sleeps firstSleepMs first (not on a dispatch thread), then: 0 once a completion was taken; 0x8100
    // when not waitable; 0x8201 when the time (whole seconds) ran out. 0xFFFFFFFF waits without limit and
    // keeps serving the main thread's messages meanwhile. On a notification dispatch thread it never
    // blocks, since only a later delivery could bring the answer.
    long waitForCompletion(unsigned long timeout, unsigned long firstSleepMs);

private:
    long m_code;
    bool m_waitable;
    bool m_notApplyable;
    std::atomic<bool> m_applied;
    std::atomic<bool> m_aborted;
    std::atomic<bool> m_completed;
    std::atomic<long> m_completeCode;
    std::unique_ptr<XpSemaphore> m_completeSemaphore; // only when waitable
};
