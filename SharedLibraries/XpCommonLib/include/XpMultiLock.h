#pragma once

#include <cstdint>
#include <vector>

#include "XpSyncObject.h"

// Waits, in the constructor, until one of the objects can be taken; the lowest index wins a tie. The
// caller's semaphore (made with (0, 0xFFFFFFFF)) is the wake-up channel and must not be listed itself.
// The timeout (whole seconds) applies to each wait on the semaphore.
class XpMultiLockOne : public XpMultiWaiterBase
{
public:
    XpMultiLockOne(bool unlockOnDestroy, const std::vector<XpComboSyncObject*>& objects,
                   XpSemaphore& semaphore, unsigned long timeout);
    XpMultiLockOne(bool unlockOnDestroy, XpComboSyncObject* a, XpComboSyncObject* b, XpSemaphore& semaphore,
                   unsigned long timeout);
    ~XpMultiLockOne() override;

    // -1 when nothing was taken.
    int32_t GetLockedIndex() const { return m_lockedIndex; }

private:
    void waitOneImpl(bool unlockOnDestroy, const std::vector<XpComboSyncObject*>& objects,
                     unsigned long timeout);

    int32_t m_lockedIndex;
    XpComboSyncObject* m_lockedObject;
};

// Waits, in the constructor, until all the objects are taken, taking each as soon as it is free and
// keeping it. After a time-out the objects already taken stay locked and are listed by GetLockedIndice.
class XpMultiLockAll : public XpMultiWaiterBase
{
public:
    XpMultiLockAll(bool unlockOnDestroy, const std::vector<XpComboSyncObject*>& objects,
                   XpSemaphore& semaphore, unsigned long timeout);
    XpMultiLockAll(bool unlockOnDestroy, XpComboSyncObject* a, XpComboSyncObject* b, XpSemaphore& semaphore,
                   unsigned long timeout);
    ~XpMultiLockAll() override;

    // Indices in the order they were taken.
    const std::vector<int>& GetLockedIndice() const { return m_lockedIndices; }

private:
    void waitAllImpl(bool unlockOnDestroy, const std::vector<XpComboSyncObject*>& objects,
                     unsigned long timeout);

    std::vector<int> m_lockedIndices;
    std::vector<XpComboSyncObject*> m_lockedObjects;
};
