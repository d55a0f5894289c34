/*
 * Implements an on/off signal on top of a manual event, with an optional partner that shows the
 * opposite state. Activate and Passivize set their own event first and then the partner's. Each
 * side finds the other through a lockable link, so a partner that has been released is simply
 * skipped. The static waits pass several events to one multi-lock and return its locked index.
 */
#include "XpSignal.h"

#include "XpMultiLock.h"

XpSignal::XpSignal() : m_state(false)
{
}

XpSignal::~XpSignal() = default;

XpSharedPtr<XpSignal> XpSignal::reverse() const
{
    XpSingleLock lock(&m_reverseLock);
    return m_reverse.lock();
}

void XpSignal::Activate()
{
    m_state.SetOk(true);
    // The flag spares signals without a partner the lock in reverse(). It stays true once set,
    // even after the partner is gone.
    if (!m_linked.load(std::memory_order_acquire))
    {
        return;
    }
    if (XpSharedPtr<XpSignal> rev = reverse())
    {
        rev->m_state.SetOk(false);
    }
}

void XpSignal::Passivize()
{
    m_state.SetOk(false);
    if (!m_linked.load(std::memory_order_acquire))
    {
        return;
    }
    if (XpSharedPtr<XpSignal> rev = reverse())
    {
        rev->m_state.SetOk(true);
    }
}

bool XpSignal::TestActive() const
{
    return m_state.Lock(0) == 0;
}

void XpSignal::WaitActive() const
{
    m_state.Lock(XP_INFINITE);
}

long XpSignal::WaitActiveOne(const std::vector<XpSharedPtr<XpSignal>>& signals)
{
    std::vector<XpComboSyncObject*> objects;
    objects.reserve(signals.size());
    for (const XpSharedPtr<XpSignal>& s : signals)
    {
        objects.push_back(&s->m_state);
    }
    XpSemaphore wake(0, 0xFFFFFFFF);
    // Nothing to give back: locking the event leaves it set.
    XpMultiLockOne wait(false, objects, wake, XP_INFINITE);
    return wait.GetLockedIndex();
}

long XpSignal::WaitActiveOne(XpSharedPtr<XpSignal> a, XpSharedPtr<XpSignal> b)
{
    XpSemaphore wake(0, 0xFFFFFFFF);
    XpMultiLockOne wait(false, &a->m_state, &b->m_state, wake, XP_INFINITE);
    return wait.GetLockedIndex();
}

XpSharedPtr<XpSignal> XpSignal::GetReverseSignal()
{
    XpSingleLock lock(&m_reverseLock);
    XpSharedPtr<XpSignal> rev = m_reverse.lock();
    if (rev)
    {
        return rev;
    }
    rev = XpSelfSharedPtr<XpSignal>::CreateInstance();
    // The partner starts in the opposite state: active here means passive there.
    if (!TestActive())
    {
        rev->m_state.SetOk(true);
    }
    // The new signal is not yet visible to any other thread.
    rev->m_reverse = m_self.lock();
    rev->m_linked.store(true, std::memory_order_release);
    m_reverse = rev;
    // Stored after m_reverse, so a thread that sees the flag set also finds the link.
    m_linked.store(true, std::memory_order_release);
    return rev;
}

XpActiveScope::XpActiveScope(XpSharedPtr<XpSignal> signal) : m_signal(signal)
{
    m_signal->Activate();
}

XpActiveScope::~XpActiveScope()
{
    // Leaves the signal passive even if it was active before the scope began.
    m_signal->Passivize();
}
