/*
 * Runs conversion tasks on a pool of worker threads. Tasks wait in a priority queue under
 * m_queueLock, and each push is matched by a semaphore permit that lets one worker pop, execute
 * and complete a task. In the Converter program, transactions go through one at a time: later ones
 * are held in m_deferred until the pending count falls to zero. Stopping joins the workers and
 * completes whatever is left with an error, so that nobody waits on a task that will not run.
 */
#include "HfConvertManager.h"

#include <utility>

#include "HfApplication.h"
#include "HfNotification.h"
#include "HfNotificationCodes.h"
#include "HfProgramKind.h"
#include "XpSystemInfo.h"
#include "XpThread.h"

namespace
{
std::atomic<long> g_workerCountForTesting{0};

// A positive forced count wins over the processor count, and the result is at least 1: forced 0
// with 8 processors gives 8, a reported 0 gives 1.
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
        // The thread may run before this constructor ends. It blocks on the semaphore first and
        // does not touch m_workers or m_threads, which are still being filled.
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

// Outside the Converter program the tasks are queued singly, so those of several transactions mix
// by priority. In it, a transaction is queued whole or deferred whole.
long HfConvertManager::AddTransaction(XpSharedPtr<HfTransaction> transaction)
{
    const unsigned long count = transaction->GetTransationObjectCount();
    if (HfGetProgramKind() != HfProgramKind::Converter)
    {
        long result = 0;
        for (unsigned long i = 0; i < count && result == 0; ++i)
        {
            result = AddTask(xpshared_static_cast<HfConvertTask>(transaction->GetTransactionObject(i)));
        }
        return result;
    }

    std::vector<XpSharedPtr<HfConvertTask>> tasks;
    tasks.reserve(count);
    for (unsigned long i = 0; i < count; ++i)
    {
        tasks.push_back(xpshared_static_cast<HfConvertTask>(transaction->GetTransactionObject(i)));
    }
    // An empty transaction must not be deferred: once released it would add nothing to count down,
    // and those behind it would stay stuck.
    if (tasks.empty())
    {
        return 0;
    }
    std::size_t queued = 0;
    bool stopped = false;
    {
        XpSingleLock lock(&m_queueLock);
        stopped = m_stopped.load();
        if (stopped)
        {
            // Completed below, outside the lock.
        }
        else if (m_pendingTaskCount.load() > 0 || !m_deferred.empty())
        {
            // With 3 tasks pending, a new transaction of 2 lands here and m_deferredCount rises by
            // 2. The size is read before the move empties the vector.
            m_deferredCount.fetch_add(static_cast<long>(tasks.size()));
            m_deferred.push_back(std::move(tasks));
        }
        else
        {
            queued = tasks.size();
            pushLocked(tasks);
        }
    }
    if (stopped)
    {
        // No worker is left to take them; their requester must not wait for ever.
        for (const XpSharedPtr<HfConvertTask>& task : tasks)
        {
            task->SetComplete(hferrConvertManagerStopped);
        }
    }
    // Still 0 when the transaction was deferred; countDownLocked reports those tasks later, and
    // the worker that released them gives the permits.
    m_taskSemaphore.UnlockMany(static_cast<uint32_t>(queued));
    return 0;
}

long HfConvertManager::AddTask(XpSharedPtr<HfConvertTask> task)
{
    {
        XpSingleLock lock(&m_queueLock);
        pushLocked({std::move(task)});
    }
    m_taskSemaphore.Unlock();
    return 0;
}

void HfConvertManager::WaitUntilIdle()
{
    // Polls instead of waiting for a signal. A stopped manager ends the wait too.
    while ((m_pendingTaskCount.load() > 0 || m_deferredCount.load() > 0) && !m_stopped.load())
    {
        XpThreadSleep(1);
    }
}

void HfConvertManager::pushLocked(const std::vector<XpSharedPtr<HfConvertTask>>& tasks)
{
    for (const XpSharedPtr<HfConvertTask>& task : tasks)
    {
        // Equal priorities keep their order of arrival.
        m_queue.PushBackWithPriority(task);
        m_pendingTaskCount.fetch_add(1);
    }
}

// Called with m_queueLock held after each completed task. When the third of 3 tasks finishes and a
// transaction of 2 waits, pending goes from 1 to 0 and then to 2, and 2 is returned as the number
// of permits to give.
std::size_t HfConvertManager::countDownLocked()
{
    // takeAllLocked may have zeroed the count while this task was still running; without the test
    // it would go negative.
    if (m_pendingTaskCount.load() > 0)
    {
        m_pendingTaskCount.fetch_sub(1);
    }
    if (m_pendingTaskCount.load() != 0 || m_deferred.empty() || m_stop.load())
    {
        return 0;
    }
    std::vector<XpSharedPtr<HfConvertTask>> next = std::move(m_deferred.front());
    m_deferred.pop_front();
    m_deferredCount.fetch_sub(static_cast<long>(next.size()));
    pushLocked(next);
    return next.size();
}

std::vector<XpSharedPtr<HfConvertTask>> HfConvertManager::takeAllLocked()
{
    std::vector<XpSharedPtr<HfConvertTask>> tasks;
    while (XpSharedPtr<HfConvertTask> task = m_queue.PopFront())
    {
        tasks.push_back(std::move(task));
    }
    for (std::vector<XpSharedPtr<HfConvertTask>>& waiting : m_deferred)
    {
        for (XpSharedPtr<HfConvertTask>& task : waiting)
        {
            tasks.push_back(std::move(task));
        }
    }
    m_deferred.clear();
    m_deferredCount.store(0);
    m_pendingTaskCount.store(0);
    return tasks;
}

void HfConvertManager::SortTasks()
{
    XpSingleLock lock(&m_queueLock);
    // Deferred tasks need no sorting, since their priority is read when they enter the queue.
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
    // Set before the permits are given, so that a woken worker sees it and leaves instead of
    // taking a task.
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
            // Lets stop run again from the destructor after ForceTerminateConverter without
            // joining a freed thread.
            worker = nullptr;
        }
    }
    // Without a worker that started, nobody drained them; what a waiter waits on must still end.
    std::vector<XpSharedPtr<HfConvertTask>> left;
    {
        XpSingleLock lock(&m_queueLock);
        left = takeAllLocked();
        // Set under the same lock as the drain: a transaction is either queued in time to be taken
        // here, or sees the flag and completes its own tasks.
        m_stopped.store(true);
    }
    for (const XpSharedPtr<HfConvertTask>& task : left)
    {
        task->SetComplete(hferrConvertManagerStopped);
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
        // Another worker may have drained the queue after the stop check above; the next turn then
        // sees m_stop.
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
        // Completed before it is counted down, so the next transaction starts only after the
        // previous one's tasks are complete. An aborted task completes with 0 and posts no
        // finished notification.
        task->SetComplete(code);
        std::size_t released = 0;
        {
            XpSingleLock lock(&m_queueLock);
            released = countDownLocked();
        }
        m_taskSemaphore.UnlockMany(static_cast<uint32_t>(released));
        if (HfApplication* application = HfGetApplication())
        {
            application->GetTransactionManager()->CheckTransactionsAndPostNotificationIfCommitted();
        }
    }

    // The first worker here completes what is left, waiting transactions included, so that waits on
    // them end.
    std::vector<XpSharedPtr<HfConvertTask>> left;
    {
        XpSingleLock lock(&m_queueLock);
        left = takeAllLocked();
    }
    for (const XpSharedPtr<HfConvertTask>& task : left)
    {
        task->SetComplete(hferrConvertManagerStopped);
    }
    return 0;
}
