#pragma once

#include <deque>

#include "HbCommand.h"
#include "XpSharedPtr.h"
#include "XpSyncObject.h"

// The waiting commands of the decode thread in five first-in-first-out lists, one per priority class:
// a command is served only when every list before its own is empty. The queue owns what it holds; a
// command leaves by Pop/PopCommand (to the caller) or is destroyed by the queue. One recursive lock
// serialises every list operation; the semaphore counts pushes, not commands, so a waiter may wake to
// find nothing.
class HbCommandQueue
{
public:
    enum TypeOfQueue : int
    {
        QueueClass500 = 0,
        QueueClass400 = 1,
        QueueNormal = 2, // class 0x300
        QueueClass200 = 3,
        QueueOther = 4, // every other class, 0x100 and 0x600 among them
        QueueCount = 5,
    };

    HbCommandQueue();
    // Destroys, unexecuted, every command still waiting.
    virtual ~HbCommandQueue();
    HbCommandQueue(const HbCommandQueue&) = delete;
    HbCommandQueue& operator=(const HbCommandQueue&) = delete;

    static TypeOfQueue QueueOf(HbCommand::Type type);

    // Appends unless the new command IsEqual to the last one of its list, in which case it is destroyed.
    // Either way the semaphore is released once. A null command is ignored.
    void PushBack(HbCommand* command);
    // Puts the command first in its list, without the redundancy test.
    void PushFront(HbCommand* command);
    // The front of the first non-empty list, or null; the semaphore is not touched.
    HbCommand* Pop();
    bool HasCommand(TypeOfQueue queue) const;
    HbCommand* PopCommand(TypeOfQueue queue);

    // Destroy waiting normal commands: all of them; those about the items (of the type, 0 = any); those
    // of the type. The others keep their order.
    void CancelAllNormalCommands();
    void CancelNormalCommands(XpSharedPtr<HbContentsVector> items, HbCommand::Type type);
    void CancelNormalCommandsByType(HbCommand::Type type);
    // Moves the waiting normal commands of exactly this type ahead of the others; both groups keep
    // their order.
    void HurryUpByType(HbCommand::Type type);
    void Dump() const {}

    // The decode thread's side of the semaphore: waits for one push (whole seconds, XP_INFINITE).
    long WaitForPush(unsigned long timeout);
    // One extra release, to wake a waiter that must look at something else.
    void Wake();

private:
    template <class Predicate>
    void cancelNormal(const Predicate& matches);

    mutable XpCriticalSection m_lock;
    XpSemaphore m_semaphore;
    std::deque<HbCommand*> m_queues[QueueCount];
};
