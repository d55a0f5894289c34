#pragma once

#include <cxxabi.h>
#include <pthread.h>

#include <atomic>
#include <deque>
#include <utility>
#include <vector>

#include "XpSharedPtr.h"
#include "XpSignal.h"
#include "XpString.h"
#include "XpSyncObject.h"
#include "XpThreadSafe.h"

class XpThread;

// A pair whose first part is itself a pair: ((a, b), c).
template <class A, class B, class C>
class Tuple3 : public std::pair<std::pair<A, B>, C>
{
public:
    Tuple3() = default;
    Tuple3(const Tuple3&) = default;
    Tuple3(const A& a, const B& b, const C& c) : std::pair<std::pair<A, B>, C>(std::pair<A, B>(a, b), c) {}
    Tuple3& operator=(const Tuple3&) = default;
};

// A named worker thread that runs ThreadProcedure() until it returns false or the pattern is finalised.
// The destructor stops nothing: the most derived class calls Finalize first thing in its own destructor,
// while its members exist and the worker's virtual calls still reach it.
class XpThreadPattern
{
public:
    XpThreadPattern();
    virtual ~XpThreadPattern();
    XpThreadPattern(const XpThreadPattern&) = delete;
    XpThreadPattern& operator=(const XpThreadPattern&) = delete;

    // One pass of the worker's loop; false ends the worker. Terminate is tested only between passes,
    // so a pass that blocks must also wait on m_signalTerminate.
    virtual bool ThreadProcedure() = 0;
    virtual pthread_t Initialize(XpStringT<char> name);
    virtual void Finalize();

protected:
    XpCriticalSection m_cs; // serialises Initialize and Finalize
    XpThread* m_pThread;
    XpSharedPtr<XpSignal> m_signalTerminate;
    XpStringT<char> m_name;
    std::atomic<pthread_t> m_threadID;

private:
    static void* threadMain(void* param);
};

template <class Owner, class Arg>
class XpThreadPattern_MultiCommandQueue;

// The part of the command queue that does not depend on the owner and argument types.
class XpCommandQueueCore : public XpThreadPattern
{
public:
    // Suspend activates the cancel signal of the running call; with wait it returns once the worker is
    // back in its waits. Never wait on the worker's own thread or on a queue without a worker.
    virtual void Suspend(bool wait);
    virtual void Resume();
    // True while nothing is queued and no call is running.
    bool IsIdle() const { return m_signalIdle && m_signalIdle->TestActive(); }

    using XpThreadPattern::Initialize;

protected:
    XpCommandQueueCore();

    // Steps of one worker pass. waitForWork returns false when terminate won.
    bool waitForWork();
    bool isSuspended() const { return m_signalSuspend->TestActive(); }
    // Called with the queue lock held when the worker finds the queue empty.
    void queueRanDry();
    void entryAdded();
    void prepareStart(void (*onIdle)());
    void releaseSignals();

    static XpStringT<char> memberName(const XpStringT<char>& name, unsigned long index);

    XpSharedPtr<XpSignal> m_signalNotEmpty;
    XpSharedPtr<XpSignal> m_signalIdle;
    XpSharedPtr<XpSignal> m_signalResume;
    XpSharedPtr<XpSignal> m_signalSuspend; // the reverse of resume; every call's cancel signal
    XpSharedPtr<XpSignal> m_signalWaiting;
    void (*m_pfnOnIdle)();

    template <class, class>
    friend class XpThreadPattern_MultiCommandQueue;
};

// A worker thread that runs queued member-function calls one at a time. A call receives the suspend
// signal as its cancel flag; a call that returns while the queue is suspended is queued again at the
// front and runs again from the start after Resume, so every queued call must be restartable.
template <class Owner, class Arg>
class XpThreadPattern_CommandQueue : public XpCommandQueueCore
{
public:
    typedef void (Owner::*Function)(XpSharedPtr<XpSignal>, Arg);
    typedef Tuple3<XpSharedPtr<Owner>, Function, Arg> Entry;

    XpThreadPattern_CommandQueue() = default;
    using XpCommandQueueCore::Initialize;

    ~XpThreadPattern_CommandQueue() override
    {
        XpThreadPattern::Finalize();
        releaseSignals();
    }

    bool ThreadProcedure() override;

    virtual pthread_t Initialize(XpStringT<char> name, void (*onIdle)())
    {
        // m_cs before the queue lock, the order Finalize implies while it joins a worker.
        XpSingleLock cs(&m_cs);
        Finalize();
        prepareStart(onIdle);
        std::deque<Entry> dropped;
        XpSingleLock lock(&m_queue.m_cs);
        dropped.swap(m_queue.m_value);
        return XpThreadPattern::Initialize(name);
    }

    virtual bool Add(XpSharedPtr<Owner> owner, Function fn, Arg arg, bool front)
    {
        if (!owner || fn == nullptr)
        {
            return false;
        }
        XpSingleLock lock(&m_queue.m_cs);
        if (front)
        {
            m_queue.m_value.emplace_front(owner, fn, arg);
        }
        else
        {
            m_queue.m_value.emplace_back(owner, fn, arg);
        }
        // Under the lock, ordered against the worker's queueRanDry: lowering idle after the lock could
        // undo a worker that has already run this entry and raised idle, leaving idle low for good.
        entryAdded();
        return true;
    }

    virtual void Clear()
    {
        std::deque<Entry> dropped; // owners are released after the lock is let go
        XpSingleLock lock(&m_queue.m_cs);
        dropped.swap(m_queue.m_value);
    }

    virtual long Count()
    {
        XpSingleLock lock(&m_queue.m_cs);
        return static_cast<long>(m_queue.m_value.size());
    }

    // Drops every queued entry for which pred(entry) is true, keeping the order of the rest.
    template <class Pred>
    void Remove(Pred pred)
    {
        std::deque<Entry> dropped;
        XpSingleLock lock(&m_queue.m_cs);
        std::deque<Entry> kept;
        for (Entry& e : m_queue.m_value)
        {
            if (pred(static_cast<const Entry&>(e)))
            {
                dropped.push_back(std::move(e));
            }
            else
            {
                kept.push_back(std::move(e));
            }
        }
        m_queue.m_value.swap(kept);
    }

protected:
    XpThreadSafe<std::deque<Entry>> m_queue;
};

template <class Owner, class Arg>
bool XpThreadPattern_CommandQueue<Owner, Arg>::ThreadProcedure()
{
    if (!waitForWork())
    {
        return false;
    }
    Entry entry;
    {
        XpSingleLock lock(&m_queue.m_cs);
        if (m_queue.m_value.empty())
        {
            queueRanDry();
            return true;
        }
        // A Suspend(true) may have seen this worker still waiting: take nothing until Resume.
        if (isSuspended())
        {
            return true;
        }
        entry = m_queue.m_value.front();
        m_queue.m_value.pop_front();
    }
    bool again = false;
    try
    {
        ((*entry.first.first).*entry.first.second)(m_signalSuspend, entry.second);
        again = isSuspended();
    }
    catch (abi::__forced_unwind&)
    {
        throw; // the thread is being ended (XpThreadEnd): let it go
    }
    catch (...)
    {
        // A call that throws is dropped; the worker and the rest of the queue carry on.
    }
    XpSingleLock lock(&m_queue.m_cs);
    if (again)
    {
        m_queue.m_value.push_front(entry);
    }
    if (m_queue.m_value.empty())
    {
        queueRanDry();
    }
    return true;
}

// Deals calls over several command queues in turn. It has no lock: one controlling thread uses it.
template <class Owner, class Arg>
class XpThreadPattern_MultiCommandQueue
{
public:
    typedef XpThreadPattern_CommandQueue<Owner, Arg> Queue;

    XpThreadPattern_MultiCommandQueue() = default;
    virtual ~XpThreadPattern_MultiCommandQueue() = default;
    XpThreadPattern_MultiCommandQueue(const XpThreadPattern_MultiCommandQueue&) = delete;
    XpThreadPattern_MultiCommandQueue& operator=(const XpThreadPattern_MultiCommandQueue&) = delete;

    virtual void Suspend(bool wait)
    {
        for (XpSharedPtr<Queue>& q : m_queues)
        {
            q->Suspend(wait);
        }
    }

    virtual void Resume()
    {
        for (XpSharedPtr<Queue>& q : m_queues)
        {
            q->Resume();
        }
    }

    virtual void Clear()
    {
        for (XpSharedPtr<Queue>& q : m_queues)
        {
            q->Clear();
        }
    }

    void Initialize(XpStringT<char> name, void (*onIdle)(), unsigned long count)
    {
        m_queues.clear();
        m_next = 0;
        for (unsigned long i = 0; i < count; ++i)
        {
            m_queues.push_back(XpSharedPtr<Queue>(new Queue()));
        }
        for (unsigned long i = 0; i < count; ++i)
        {
            m_queues[i]->Initialize(XpCommandQueueCore::memberName(name, i), onIdle);
        }
    }

    bool Add(XpSharedPtr<Owner> owner, typename Queue::Function fn, Arg arg)
    {
        if (!owner || fn == nullptr || m_queues.empty())
        {
            return false;
        }
        if (!m_queues[m_next]->Add(owner, fn, arg, false))
        {
            return false;
        }
        m_next = (m_next + 1) % static_cast<long>(m_queues.size());
        return true;
    }

    // Appends every queue's idle signal in queue order; the pool has run dry when all are active.
    void GetSignalIdle(std::vector<XpSharedPtr<XpSignal>>& out) const
    {
        for (const XpSharedPtr<Queue>& q : m_queues)
        {
            out.push_back(q->m_signalIdle);
        }
    }

protected:
    long m_next = 0;
    std::vector<XpSharedPtr<Queue>> m_queues;
};
