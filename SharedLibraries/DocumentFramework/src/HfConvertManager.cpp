#include "HfConvertManager.h"

#include <utility>

#include "HfApplication.h"
#include "HfNotification.h"
#include "HfNotificationCodes.h"
#include "XpSystemInfo.h"
#include "XpThread.h"

namespace
{
std::atomic<long> g_workerCountForTesting{0};

long workerCount()
{
    const long forced = g_workerCountForTesting.load();
    const long count = forced > 0 ? forced : XpSystemInfo::GetNumberOfProcessors();
    return count > 0 ? count : 1;
}
} // namespace

HfConvertManager::HfConvertManager()
{
    const long count = workerCount();
    m_workers.reserve(static_cast<std::size_t>(count));
    for (long i = 0; i < count; ++i)
    {
        XpThread* worker = XpThreadAllocAndBegin(&threadProc, this);
        m_workers.push_back(worker);
        if (worker == nullptr)
        {
            continue;
        }
        worker->LowerPriority();
        // Activating the group brings the workers back to the first one's lowered priority; when the
        // first could not start, the first that did sets it.
        if (m_threads.empty())
        {
            m_priority = worker->GetPriority();
        }
        m_threads.push_back(worker);
    }
}

HfConvertManager::~HfConvertManager()
{
    stop();
}

long HfConvertManager::AddTransaction(XpSharedPtr<HfTransaction> transaction)
{
    const unsigned long count = transaction->GetTransationObjectCount();
    long result = 0;
    for (unsigned long i = 0; i < count && result == 0; ++i)
    {
        result = AddTask(xpshared_static_cast<HfConvertTask>(transaction->GetTransactionObject(i)));
    }
    return result;
}

long HfConvertManager::AddTask(XpSharedPtr<HfConvertTask> task)
{
    {
        XpSingleLock lock(&m_queueLock);
        m_queue.PushBackWithPriority(std::move(task));
    }
    m_taskSemaphore.Unlock();
    return 0;
}

void HfConvertManager::SortTasks()
{
    XpSingleLock lock(&m_queueLock);
    m_queue.Sort();
}

void HfConvertManager::ForceTerminateConverter()
{
    stop();
}

long HfConvertManager::GetThreadGroupId() const
{
    return ThreadGroupId();
}

long HfConvertManager::ThreadGroupId()
{
    static const char tag = 0;
    return reinterpret_cast<long>(&tag);
}

void HfConvertManager::SetWorkerCountForTesting(long n)
{
    g_workerCountForTesting.store(n);
}

void HfConvertManager::stop()
{
    // The group must no longer reach threads that are about to be freed.
    m_threads.clear();
    m_stop.store(true);
    for (std::size_t i = 0; i < m_workers.size(); ++i)
    {
        m_taskSemaphore.Unlock();
    }
    for (XpThread*& worker : m_workers)
    {
        if (worker != nullptr)
        {
            XpThreadJoinAndFree(worker);
            worker = nullptr;
        }
    }
}

void* HfConvertManager::threadProc(void* manager)
{
    static_cast<HfConvertManager*>(manager)->threadProcMain();
    return nullptr;
}

long HfConvertManager::threadProcMain()
{
    for (;;)
    {
        m_taskSemaphore.Lock(XP_INFINITE);
        if (m_stop.load())
        {
            break;
        }
        XpSharedPtr<HfConvertTask> task;
        {
            XpSingleLock lock(&m_queueLock);
            task = m_queue.PopFront();
        }
        if (!task)
        {
            continue;
        }
        long code = 0;
        if (!task->WasAborted())
        {
            code = task->Execute();
            if (code == 0)
            {
                HfPostNotify(XpSharedPtr<HfNotification>(new HfNotificationInternal(
                    task->GetDocument(), hfNotifyConvertTaskFinished, task, false, false)));
            }
        }
        task->SetComplete(code);
        if (HfApplication* application = HfGetApplication())
        {
            application->GetTransactionManager()->CheckTransactionsAndPostNotificationIfCommitted();
        }
    }

    // The first worker here completes what is left, so that waits on those transactions end.
    XpSingleLock lock(&m_queueLock);
    while (XpSharedPtr<HfConvertTask> task = m_queue.PopFront())
    {
        task->SetComplete(hferrConvertManagerStopped);
    }
    return 0;
}
