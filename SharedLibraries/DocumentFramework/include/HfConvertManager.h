#pragma once

#include <atomic>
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
    long AddTransaction(XpSharedPtr<HfTransaction> transaction);
    // 0. A task queued after the stop is never run nor completed.
    long AddTask(XpSharedPtr<HfConvertTask> task);
    // Re-sorts the queue after priorities of queued tasks changed; until then they keep their places.
    void SortTasks();
    // Stops and joins every worker; the tasks still queued are completed with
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

    // One slot per worker; null when its thread did not start or has been joined.
    std::vector<XpThread*> m_workers;
    std::atomic<bool> m_stop{false};
    HfConvertTaskPriorityQueue m_queue;
    XpCriticalSection m_queueLock;
    // One count per queued task, plus one per worker slot at the stop.
    XpSemaphore m_taskSemaphore{0, 0xFFFFFFFF};
};
