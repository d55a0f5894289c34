#pragma once

#include <pthread.h>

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
