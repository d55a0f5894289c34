#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <atomic>

#include "XpSyncObject.h"

class XpThread;

// Starts a joinable thread running fn(arg); null when it cannot be started. Returns once the thread runs,
// so its priority can be changed at once.
XpThread* XpThreadAllocAndBegin(void* (*fn)(void*), void* arg);
// Waits for the thread, frees the handle and returns the thread's result; 0x8206 for null, 0x8205 when
// called by the thread itself (the handle then stays valid).
long XpThreadJoinAndFree(XpThread* thread);
// Called by the thread itself: nobody will join it, so it is detached and frees its handle when it ends.
// 0x8205 from any other thread (nothing changes), 0x8206 for null.
long XpThreadDetachSelf(XpThread* thread);
[[noreturn]] void XpThreadEnd(long result);
void XpThreadYield();
void XpThreadSleep(unsigned long ms);
// For a program's event loop: asks the scheduler for short time slices for the calling thread, so that
// it runs at once when it wakes instead of waiting behind busy workers for theirs; its share of the
// processors is unchanged, and threads it starts later get the normal slices. False where the system
// does not take the request (the thread then runs as before).
bool XpThreadAskShortSlices();

class XpThread
{
public:
    virtual ~XpThread();
    XpThread(const XpThread&) = delete;
    XpThread& operator=(const XpThread&) = delete;

    bool IsCurrent() const;
    bool operator==(const XpThread& other) const;

    long GetPriority() const;
    long SetPriority(long priority);
    long LowerPriority();
    long RaisePriority();

private:
    friend XpThread* XpThreadAllocAndBegin(void* (*fn)(void*), void* arg);
    friend long XpThreadJoinAndFree(XpThread* thread);
    friend long XpThreadDetachSelf(XpThread* thread);
    friend struct XpThreadStartRecord;

    XpThread();
    long changeNice(int niceValue);
    long shiftNice(int step);

    pthread_t m_handle;
    // Kernel id of the running thread, 0 before it starts and once its function has ended; guarded by
    // m_tidLock so that a priority call never reaches a thread id the system may have reused.
    pid_t m_tid;
    std::atomic<bool> m_started;
    // Set and read only by the thread itself (XpThreadDetachSelf).
    bool m_freeOnExit = false;
    mutable XpCriticalSection m_tidLock;
};

// Held around floating-point work; the rounding mode here is always the default, so it does nothing.
class XpTempFpuRcReset
{
public:
    XpTempFpuRcReset() {}
    ~XpTempFpuRcReset() {}
    XpTempFpuRcReset(const XpTempFpuRcReset&) = delete;
    XpTempFpuRcReset& operator=(const XpTempFpuRcReset&) = delete;
};
