#include "XpSignal.h"

#include "XpMultiLock.h"

XpSignal::XpSignal() : m_semaphore(0, 1)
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
    m_semaphore.Unlock();
    if (!m_linked.load(std::memory_order_acquire))
    {
        return;
    }
    if (XpSharedPtr<XpSignal> rev = reverse())
    {
        rev->m_semaphore.Lock(0);
    }
}

void XpSignal::Passivize()
{
    m_semaphore.Lock(0);
    if (!m_linked.load(std::memory_order_acquire))
    {
        return;
    }
    if (XpSharedPtr<XpSignal> rev = reverse())
    {
        rev->m_semaphore.Unlock();
    }
}

bool XpSignal::TestActive() const
{
    if (m_semaphore.Lock(0) == xperrTimeout)
    {
        return false;
    }
    m_semaphore.Unlock();
    return true;
}

void XpSignal::WaitActive() const
{
    XpSingleLock lock(&m_semaphore, XP_INFINITE);
}

long XpSignal::WaitActiveOne(const std::vector<XpSharedPtr<XpSignal>>& signals)
{
    std::vector<XpComboSyncObject*> objects;
    objects.reserve(signals.size());
    for (const XpSharedPtr<XpSignal>& s : signals)
    {
        objects.push_back(&s->m_semaphore);
    }
    XpSemaphore wake(0, 0xFFFFFFFF);
    // unlockOnDestroy gives the taken count back, so the signal found stays active.
    XpMultiLockOne wait(true, objects, wake, XP_INFINITE);
    return wait.GetLockedIndex();
}

long XpSignal::WaitActiveOne(XpSharedPtr<XpSignal> a, XpSharedPtr<XpSignal> b)
{
    XpSemaphore wake(0, 0xFFFFFFFF);
    XpMultiLockOne wait(true, &a->m_semaphore, &b->m_semaphore, wake, XP_INFINITE);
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
    if (!TestActive())
    {
        rev->m_semaphore.Unlock();
    }
    // The new signal is not yet visible to any other thread.
    rev->m_reverse = m_self.lock();
    rev->m_linked.store(true, std::memory_order_release);
    m_reverse = rev;
    m_linked.store(true, std::memory_order_release);
    return rev;
}

XpActiveScope::XpActiveScope(XpSharedPtr<XpSignal> signal) : m_signal(signal)
{
    m_signal->Activate();
}

XpActiveScope::~XpActiveScope()
{
    m_signal->Passivize();
}
