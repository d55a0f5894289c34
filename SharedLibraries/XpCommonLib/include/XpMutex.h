#pragma once

#include <cstdint>

#include "XpRwLock.h"
#include "XpString.h"
#include "XpSyncObject.h"

// A mutex shared by name between processes over a System V semaphore, re-entrant within a process.
// The name is the path of an existing file (it keys ftok). A name that is not one gives no key: such a
// mutex has no system semaphore and every first-level Lock returns 0x8204.
// Lock accepts only the timeouts 0 and 0xFFFFFFFF. The system semaphore outlives the object and the
// process; a process that dies while holding it gives it back (SEM_UNDO).
class XpMutex : public XpComboSyncObject
{
public:
    explicit XpMutex(const XpStringT<char>& name);
    ~XpMutex() override;

    using XpComboSyncObject::Lock;
    long Lock(unsigned long timeout) override;
    long Unlock() override;

private:
    void initImpl(const XpStringT<char>& name);
    void uninitImpl() {}
    bool isBusy() const;
    long lockImpl(unsigned long timeout);
    void unlockImpl();

    XpThreadRecord m_owner;
    int32_t m_semId;
};
