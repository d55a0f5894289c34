#pragma once

#include <atomic>
#include <deque>
#include <vector>

#include "HfConvertTask.h"
#include "HfPriorityThreadGroup.h"
#include "HfTransaction.h"
#include "XpSharedPtr.h"
#include "XpSyncObject.h"

class XpThread;

enum : long
{
    // The conversion manager stopped before the task ran.
    hferrConvertManagerStopped = 0x8002,
};

// The process-wide executor of convert tasks: a priority queue and one worker per processor, each one
// scheduling step below the priority it started with. A worker takes the most urgent task, runs it,
// announces a success with 20024 carrying the task, completes the task with its code and then lets the
// application's transaction manager post the committed notifications.
class HfConvertManager : public HfPriorityThreadGroup
{
public:
    // Starts the workers; a worker that cannot be started leaves its slot empty.
    HfConvertManager();
    // Stops as ForceTerminateConverter does; harmless after it.
    ~HfConvertManager() override;
    HfConvertManager(const HfConvertManager&) = delete;
    HfConvertManager& operator=(const HfConvertManager&) = delete;

    // Every object of the transaction must be a convert task (or a composite); they are queued in the
    // transaction's order, each by the priority set before. 0.
    // In the converter a transaction's tasks enter the queue only once every task queued before has run
    // or been dropped; until then they wait in arrival order and the caller returns at once (the caller
    // may hold the document's write lock, or be a dispatch thread).
    long AddTransaction(XpSharedPtr<HfTransaction> transaction);
    // Returns once no task is queued, running or waiting for its turn; at once when idle. Polls every
    // millisecond.
    void WaitUntilIdle();
    // Tasks queued or running (those waiting for their turn not counted).
    long GetPendingTaskCount() const { return m_pendingTaskCount.load(); }
    // 0. A task queued after the stop is never run nor completed.
    long AddTask(XpSharedPtr<HfConvertTask> task);
    // Re-sorts the queue after priorities of queued tasks changed; until then they keep their places.
    void SortTasks();
    // Stops and joins every worker; the tasks still queued or waiting for their turn are completed with
    // hferrConvertManagerStopped. A running conversion is waited for. Further calls do nothing.
    void ForceTerminateConverter();
    // True from the stop on; converters that wait for something else poll it so as not to hold up the
    // stop.
    bool IsStopping() const { return m_stop.load(); }

    long GetThreadGroupId() const override;
    static long ThreadGroupId();

    // Worker count of managers made from now on: 0 for one per processor (the default). For tests and
    // benchmarks only.
    static void SetWorkerCountForTesting(long n);

private:
    static void* threadProc(void* manager);
    long threadProcMain();
    void stop();
    // Under m_queueLock: queues the tasks and counts them; the caller signals the workers.
    void pushLocked(const std::vector<XpSharedPtr<HfConvertTask>>& tasks);
    // Under m_queueLock: one task has run; when it was the last, the next waiting transaction comes
    // in. The number of tasks queued for the caller to signal.
    std::size_t countDownLocked();
    // Under m_queueLock: everything queued or waiting, taken out and uncounted.
    std::vector<XpSharedPtr<HfConvertTask>> takeAllLocked();

    // One slot per worker; null when its thread did not start or has been joined.
    std::vector<XpThread*> m_workers;
    std::atomic<bool> m_stop{false};
    // The workers are joined: the converter's later transactions complete at once as stopped.
    std::atomic<bool> m_stopped{false};
    HfConvertTaskPriorityQueue m_queue;
    // Tasks queued or being executed; changed under m_queueLock only, read without it.
    std::atomic<long> m_pendingTaskCount{0};
    // The converter's transactions waiting for the queue to empty, oldest first; under m_queueLock.
    std::deque<std::vector<XpSharedPtr<HfConvertTask>>> m_deferred;
    std::atomic<long> m_deferredCount{0};
    XpCriticalSection m_queueLock;
    // One count per queued task, plus one per worker slot at the stop.
    XpSemaphore m_taskSemaphore{0, 0xFFFFFFFF};
};
