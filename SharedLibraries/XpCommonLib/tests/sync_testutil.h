// Makers and probes of the synchronisation objects that several test programs share.
#pragma once

#include "XpSignal.h"
#include "XpSyncObject.h"
#include "XpTestSupport.h"

inline XpSharedPtr<XpSignal> NewSignal(bool active = false)
{
    XpSharedPtr<XpSignal> s = XpSelfSharedPtr<XpSignal>::CreateInstance();
    if (active)
    {
        s->Activate();
    }
    return s;
}

// Takes every count the semaphore holds without waiting; answers how many there were.
inline int drain(XpSemaphore& semaphore)
{
    int taken = 0;
    while (semaphore.TryLock() == 0)
    {
        ++taken;
    }
    return taken;
}

// TryLock from another thread, which gives the lock back at once when it got it: 0 when the lock was free
// for other threads.
template <class Lock>
long tryLockOnOtherThread(Lock& lock)
{
    return xptest::OnOtherThread(
        [&]
        {
            long err = lock.TryLock();
            if (err == 0)
            {
                lock.Unlock();
            }
            return err;
        });
}
