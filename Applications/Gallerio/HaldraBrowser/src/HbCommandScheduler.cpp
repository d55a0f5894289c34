#include "HbCommandScheduler.h"

#include "XfApplication.h"
#include "XpThread.h"
#include "plat/MainThreadQueue.h"

namespace
{
std::atomic<bool> s_threadStartFailsForTesting{false};
constexpr unsigned long kMainThreadRetrySleepMs = 1;

// The running command may be waiting for the user's answer to a prompt, which reaches the user through
// a call posted to the main thread: a main thread that blocked here would never serve it.
void lockServingMainThread(XpCriticalSection& lock)
{
    plat::MainThreadQueue& queue = plat::MainThreadQueue::Instance();
    if (!queue.IsMainThread())
    {
        lock.Lock();
        return;
    }
    while (lock.TryLock() != 0)
    {
        queue.DispatchOne();
        XpThreadSleep(kMainThreadRetrySleepMs);
    }
}
} // namespace

HbCommandScheduler::HbCommandScheduler()
{
    if (!s_threadStartFailsForTesting.load())
    {
        m_thread = XpThreadAllocAndBegin(&threadProc, this);
    }
    if (m_thread == nullptr)
    {
        // Nothing to lower, register or join; GiveCommand refuses work from now on.
        return;
    }
    m_threadStarted = true;
    m_thread->LowerPriority();
    m_threads.push_back(m_thread);
    m_priority = m_thread->GetPriority();
    if (XfApplication* application = XfGetApplication())
    {
        m_groupManager = application->GetPriorityThreadGroupManager();
        m_groupManager->AddPriorityThreadGroup(this);
    }
}

HbCommandScheduler::~HbCommandScheduler()
{
    unregisterGroup();
    if (m_thread != nullptr)
    {
        DestroyThreadAndWait();
    }
}

long HbCommandScheduler::GiveCommand(HbCommand* command, bool front)
{
    if (command == nullptr)
    {
        return hbErrorBadArgument;
    }
    if (!m_threadStarted)
    {
        delete command;
        return hbErrorNotInitialized;
    }
    if (front)
    {
        m_queue.PushFront(command);
    }
    else
    {
        m_queue.PushBack(command);
    }
    return 0;
}

void HbCommandScheduler::Suspend(bool wait)
{
    if (wait)
    {
        lockServingMainThread(m_executionLock);
        m_gate.SetOk(false);
        m_executionLock.Unlock();
        return;
    }
    m_gate.SetOk(false);
}

void HbCommandScheduler::Resume()
{
    m_gate.SetOk(true);
}

void HbCommandScheduler::HoldExecution()
{
    lockServingMainThread(m_executionLock);
}

void HbCommandScheduler::ReleaseExecution()
{
    m_executionLock.Unlock();
}

long HbCommandScheduler::DestroyThreadAndWait()
{
    if (m_thread == nullptr)
    {
        return 0;
    }
    // The manager must no longer reach a thread that is about to be freed.
    unregisterGroup();
    m_quit.store(true);
    m_gate.SetOk(true);
    m_queue.Wake();
    const long result = XpThreadJoinAndFree(m_thread);
    if (result != xperrJoinSelf)
    {
        m_thread = nullptr;
    }
    return result;
}

long HbCommandScheduler::GetThreadGroupId() const
{
    return ThreadGroupId();
}

long HbCommandScheduler::ThreadGroupId()
{
    static const char marker = 0;
    return reinterpret_cast<long>(&marker);
}

void HbCommandScheduler::SetThreadStartFailsForTesting(bool fails)
{
    s_threadStartFailsForTesting.store(fails);
}

void* HbCommandScheduler::threadProc(void* scheduler)
{
    static_cast<HbCommandScheduler*>(scheduler)->run();
    return nullptr;
}

void HbCommandScheduler::run()
{
    for (;;)
    {
        m_queue.WaitForPush(XP_INFINITE);
        if (m_quit.load())
        {
            return;
        }
        HbCommand* command = m_queue.Pop();
        if (command == nullptr)
        {
            continue;
        }
        // A popped command always runs, also when quit was asked while it waited at the gate.
        XpSingleLock lock(&m_executionLock);
        m_gate.Lock(XP_INFINITE);
        command->Execute();
        delete command;
    }
}

void HbCommandScheduler::unregisterGroup()
{
    if (m_groupManager != nullptr)
    {
        m_groupManager->RemovePriorityThreadGroup(this);
        m_groupManager = nullptr;
    }
    m_threads.clear();
}
