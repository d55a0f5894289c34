#pragma once

#include <atomic>

#include "HbCommandQueue.h"
#include "XfPriorityThreadGroup.h"
#include "XpSyncObject.h"

class XpThread;

// Owns the command queue and the decode thread, which runs one command at a time at a lowered
// priority. The gate lets the user interface hold the thread between two commands; the execution lock
// is held by the thread from the pop of a command to its destruction, waiting at the gate included.
// The thread's group is registered with the application's priority-thread-group manager when there is
// an application.
class HbCommandScheduler : public XfPriorityThreadGroup
{
public:
    HbCommandScheduler();
    // Unregisters the group, joins the thread unless already done, destroys the waiting commands.
    ~HbCommandScheduler() override;
    HbCommandScheduler(const HbCommandScheduler&) = delete;
    HbCommandScheduler& operator=(const HbCommandScheduler&) = delete;

    // Takes ownership. 0, or 0xC002 for a null command; 0xC003, the command destroyed, when the decode
    // thread could not be started (nothing would ever run it).
    long GiveCommand(HbCommand* command, bool front);
    // Closes the gate. With wait, returns only once no command is running (and, when the thread is
    // already held at a closed gate, only after someone else's Resume); on the main thread that wait
    // keeps serving the main thread's queued calls, one per try.
    void Suspend(bool wait);
    void Resume();
    // Keeps every command from starting until ReleaseExecution, whatever Suspend and Resume calls
    // other threads make meanwhile: for an edit of a file in place that no read may overlap. Waits for
    // the running command first, serving the main thread's queued calls when called there. Never while
    // the gate is closed by this thread: a popped command waits at the gate holding the lock.
    void HoldExecution();
    void ReleaseExecution();
    // Stops and joins the decode thread; the join's result, 0 without a thread. A popped command still
    // runs to its end.
    long DestroyThreadAndWait();

    HbCommandQueue& GetCommandQueue() { return m_queue; }

    long GetThreadGroupId() const override;
    static long ThreadGroupId();

    // Makes the next schedulers behave as if the system refused to start their thread.
    static void SetThreadStartFailsForTesting(bool fails);

private:
    static void* threadProc(void* scheduler);
    void run();
    void unregisterGroup();

    HbCommandQueue m_queue;
    XpThread* m_thread = nullptr;
    std::atomic<bool> m_quit{false};
    XpManualEvent m_gate{true};
    XpCriticalSection m_executionLock;
    // Fixed by the constructor, so that producers never read the thread pointer.
    bool m_threadStarted = false;
    XfPriorityThreadGroupManager* m_groupManager = nullptr;
};
