#pragma once

#include <pthread.h>

#include <cstdint>
#include <vector>

#include "XpSyncObject.h"

// A thread and how many holds it has.
struct XpThreadRecord
{
    pthread_t m_thread{};
    int32_t m_count = 0;

    XpThreadRecord() = default;
    XpThreadRecord(pthread_t thread, int32_t count) : m_thread(thread), m_count(count) {}

    void clearThreadId() { m_thread = pthread_t{}; }
    void setThreadId(pthread_t id) { m_thread = id; }
    bool isSameThread(pthread_t id) const { return m_thread != pthread_t{} && pthread_equal(m_thread, id); }
};

// Writer-preferring reader-writer lock, re-entrant for the writer only. Lock/TryLock take the write lock;
// Unlock releases one hold, the write hold first. Read holds are not tied to threads.
class XpRwLock : public XpComboSyncObject
{
public:
    XpRwLock() = default;

    using XpComboSyncObject::Lock;
    long Lock(unsigned long timeout) override;
    virtual long RdLock(unsigned long timeout);
    virtual long TryRdLock() { return RdLock(0); }
    long Unlock() override;

private:
    bool isBusy(bool write) const;
    long lockImpl(bool write, unsigned long timeout);
    void setWriterThreadId() { m_writerThread = pthread_self(); }
    void resetWriterThreadId() { m_writerThread = pthread_t{}; }
    bool isWriteLockedByThisThread() const;

    int32_t m_readCount = 0;
    int32_t m_writeCount = 0;
    int32_t m_waitingWriters = 0;
    pthread_t m_writerThread{};
};

// Reader-writer lock that tracks readers per thread: the writer may also take read locks (counted as
// write holds) and a thread that is the only reader may take the write lock.
class XpRwLockEx : public XpComboSyncObject
{
public:
    XpRwLockEx() = default;

    using XpComboSyncObject::Lock;
    long Lock(unsigned long timeout) override;
    virtual long RdLock(unsigned long timeout);
    virtual long TryRdLock() { return RdLock(0); }
    long Unlock() override;

private:
    bool isBusy(bool write, bool& asWriter) const;
    long lockImpl(bool write, unsigned long timeout);

    int32_t m_waitingWriters = 0;
    std::vector<XpThreadRecord> m_readers;
    XpThreadRecord m_writer;
};
