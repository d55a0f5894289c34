#pragma once

#include <pthread.h>

#include <cstdint>
#include <vector>

#include "XpThreadErrors.h"

// Timeouts of the synchronisation objects are whole seconds; this one waits without limit.
constexpr unsigned long XP_INFINITE = 0xFFFFFFFF;

long xperrFromPthreadErr(int err);
pthread_t XpGetCurrentNativeThreadID();

class XpSyncObject
{
public:
    virtual long Lock() = 0;
    virtual long Unlock() = 0;
    virtual long TryLock() = 0;
    virtual ~XpSyncObject() = default;
};

// Recursive mutex: the holder may lock again, and each lock needs its own unlock.
class XpCriticalSection : public XpSyncObject
{
public:
    XpCriticalSection();
    ~XpCriticalSection() override;
    XpCriticalSection(const XpCriticalSection&) = delete;
    XpCriticalSection& operator=(const XpCriticalSection&) = delete;

    long Lock() override;
    long Unlock() override;
    long TryLock() override;

    pthread_mutex_t* NativeHandle() { return &m_pthreadMutex; }

private:
    pthread_mutex_t m_pthreadMutex;
};

class XpMultiWaiterBase;

// Base of every object with a waitable state: its own critical section, a condition variable used with
// that section's mutex, and the multi-object waits to wake whenever the state changes.
class XpComboSyncObject : public XpSyncObject
{
public:
    XpComboSyncObject();
    ~XpComboSyncObject() override;
    XpComboSyncObject(const XpComboSyncObject&) = delete;
    XpComboSyncObject& operator=(const XpComboSyncObject&) = delete;

    long Lock() override { return Lock(XP_INFINITE); }
    long TryLock() override { return Lock(0); }
    virtual long Lock(unsigned long timeout) = 0;

    // Returns 0, or the memory error when the listener could not be recorded.
    long AddListener(XpMultiWaiterBase* waiter);
    void RemoveListener(XpMultiWaiterBase* waiter);

protected:
    // Both are called with m_cs held exactly once by the caller.
    long waitCondition(unsigned long timeout);
    long signalCondition();
    void unlockHook();

    XpCriticalSection m_cs;
    std::vector<XpMultiWaiterBase*> m_listeners;
    pthread_cond_t m_pthreadCond;
};

// Manual-reset event: stays set until SetOk(false); Lock waits for it and leaves it set.
class XpManualEvent : public XpComboSyncObject
{
public:
    explicit XpManualEvent(bool initial);

    using XpComboSyncObject::Lock;
    long Lock(unsigned long timeout) override;
    long Unlock() override;
    void SetOk(bool ok);

private:
    bool m_ok;
};

// Counting semaphore; a maximum of 0xFFFFFFFF means unbounded.
class XpSemaphore : public XpComboSyncObject
{
public:
    XpSemaphore(uint32_t initialCount, uint32_t maxCount);

    using XpComboSyncObject::Lock;
    long Lock(unsigned long timeout) override;
    long Unlock() override;
    // As many Unlock calls at once, with one wake-up of the waiters: a caller that queues many tasks does
    // not take the lock again for each while the woken waiters contend for it. 0 adds nothing.
    long UnlockMany(uint32_t count);

private:
    uint64_t m_count;
    uint32_t m_maxCount;
};

// Scoped lock; a null object is accepted and ignored. Unlocks only what it really locked.
class XpSingleLock
{
public:
    explicit XpSingleLock(XpSyncObject* object);
    XpSingleLock(XpComboSyncObject* object, unsigned long timeout);
    virtual ~XpSingleLock();
    XpSingleLock(const XpSingleLock&) = delete;
    XpSingleLock& operator=(const XpSingleLock&) = delete;

    long GetError() const { return m_error; }

private:
    XpSyncObject* m_object;
    long m_error;
};

// A multi-object wait: the listed objects wake m_semaphore whenever their state changes.
class XpMultiWaiterBase
{
public:
    explicit XpMultiWaiterBase(XpSemaphore& semaphore);
    virtual ~XpMultiWaiterBase() = default;
    XpMultiWaiterBase(const XpMultiWaiterBase&) = delete;
    XpMultiWaiterBase& operator=(const XpMultiWaiterBase&) = delete;

    long GetError() const { return m_error; }
    void WakeUp();

protected:
    XpSemaphore& m_semaphore;
    long m_error;
    bool m_unlockOnDestroy;
};
