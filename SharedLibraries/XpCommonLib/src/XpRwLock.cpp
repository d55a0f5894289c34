/*
 * Two reader-writer locks in which a waiting writer holds back new readers. The first keeps plain
 * counts and remembers only the writing thread; the second also keeps a record per reading thread,
 * so that a sole reader can move up to writing and the writer can take read locks. In both, the
 * writing thread may lock for writing again, and each successful lock needs its own Unlock from
 * the same thread, because Unlock tells from the calling thread which count to lower.
 */
#include "XpRwLock.h"

#include <algorithm>
#include <new>

#include "XpErrors.h"

long XpRwLock::Lock(unsigned long timeout)
{
    return lockImpl(true, timeout);
}

long XpRwLock::RdLock(unsigned long timeout)
{
    return lockImpl(false, timeout);
}

bool XpRwLock::isWriteLockedByThisThread() const
{
    // A zero thread id stands for no writer.
    return m_writerThread != pthread_t{} && pthread_equal(m_writerThread, pthread_self());
}

bool XpRwLock::isBusy(bool write) const
{
    if (write)
    {
        // Any reader blocks a write request, the caller's own read lock included, so that must be
        // released first.
        return m_readCount > 0 || (m_writeCount > 0 && !isWriteLockedByThisThread());
    }
    // The writer asking for a read lock waits for itself: callers must not do that.
    return m_writeCount > 0 || m_waitingWriters > 0;
}

long XpRwLock::lockImpl(bool write, unsigned long timeout)
{
    XpSingleLock lock(&m_cs);
    if (write)
    {
        // Counted before the wait so that isBusy turns new readers away; otherwise a steady flow
        // of them could keep the writer out.
        ++m_waitingWriters;
    }
    long err = 0;
    // A woken thread must test again, as another may have got in first. Each wait gets the full
    // timeout, so the total can be longer.
    while (err == 0 && isBusy(write))
    {
        err = waitCondition(timeout);
    }
    if (write)
    {
        --m_waitingWriters;
        // Readers held back only by this waiting writer may enter now; without the signal they would
        // sleep until some unrelated change, or for ever.
        if (err != 0 && m_waitingWriters == 0)
        {
            signalCondition();
        }
    }
    if (err != 0)
    {
        return err;
    }
    if (write)
    {
        ++m_writeCount;
        setWriterThreadId();
    }
    else
    {
        ++m_readCount;
    }
    return 0;
}

long XpRwLock::Unlock()
{
    XpSingleLock lock(&m_cs);
    if (isWriteLockedByThisThread())
    {
        if (m_writeCount > 0)
        {
            --m_writeCount;
        }
        if (m_writeCount == 0)
        {
            resetWriterThreadId();
        }
    }
    else if (m_readCount > 0)
    {
        --m_readCount;
    }
    // This may wake threads that still cannot enter; they test isBusy again and go back to
    // waiting.
    if (m_readCount == 0 || m_writeCount == 0)
    {
        signalCondition();
    }
    return 0;
}

long XpRwLockEx::Lock(unsigned long timeout)
{
    return lockImpl(true, timeout);
}

long XpRwLockEx::RdLock(unsigned long timeout)
{
    return lockImpl(false, timeout);
}

bool XpRwLockEx::isBusy(bool write, bool& asWriter) const
{
    const pthread_t self = pthread_self();
    const bool selfIsWriter = m_writer.m_count > 0 && m_writer.isSameThread(self);
    if (m_writer.m_count > 0 && !selfIsWriter)
    {
        return true;
    }
    if (write)
    {
        // The only reader may upgrade.
        return m_readers.size() > 1 || (m_readers.size() == 1 && !m_readers.front().isSameThread(self));
    }
    // A read lock taken by the writer is counted as one more write level, because its Unlock will
    // lower the writer's count.
    if (selfIsWriter)
    {
        asWriter = true;
        return false;
    }
    return m_waitingWriters > 0;
}

long XpRwLockEx::lockImpl(bool write, unsigned long timeout)
{
    XpSingleLock lock(&m_cs);
    bool asWriter = false;
    if (write)
    {
        ++m_waitingWriters;
    }
    long err = 0;
    while (err == 0 && isBusy(write, asWriter))
    {
        err = waitCondition(timeout);
    }
    if (write)
    {
        --m_waitingWriters;
        // Readers held back only by this waiting writer may enter now.
        if (err != 0 && m_waitingWriters == 0)
        {
            signalCondition();
        }
    }
    if (err != 0)
    {
        return err;
    }
    const pthread_t self = pthread_self();
    if (write || asWriter)
    {
        ++m_writer.m_count;
        m_writer.setThreadId(self);
        return 0;
    }
    // A repeated read lock raises the count in the thread's own record. One record per thread is
    // what lets isBusy tell a sole reader by the size of the list.
    auto found = std::find_if(m_readers.begin(), m_readers.end(),
                              [self](const XpThreadRecord& r) { return r.isSameThread(self); });
    if (found != m_readers.end())
    {
        ++found->m_count;
        return 0;
    }
    try
    {
        m_readers.emplace_back(self, 1);
    }
    catch (const std::bad_alloc&)
    {
        return xperrNoMemory;
    }
    return 0;
}

long XpRwLockEx::Unlock()
{
    XpSingleLock lock(&m_cs);
    const pthread_t self = pthread_self();
    // After an upgrade the thread has both a write count and a reader record, and the write levels
    // are released first.
    if (m_writer.isSameThread(self))
    {
        if (m_writer.m_count > 0)
        {
            --m_writer.m_count;
        }
        if (m_writer.m_count == 0)
        {
            m_writer.clearThreadId();
        }
    }
    else
    {
        auto found = std::find_if(m_readers.begin(), m_readers.end(),
                                  [self](const XpThreadRecord& r) { return r.isSameThread(self); });
        if (found != m_readers.end() && --found->m_count <= 0)
        {
            m_readers.erase(found);
        }
    }
    if (m_readers.empty() || m_writer.m_count == 0)
    {
        signalCondition();
    }
    return 0;
}
