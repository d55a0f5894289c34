/*
 * Holds pending commands in several queues, one for each class of type, and hands them out in
 * order of queue index. The queue owns a command from the push until a pop gives it to the caller
 * or a cancel deletes it. m_lock guards the lists, while the semaphore wakes the waiting worker.
 * Its count may exceed the number of commands, so a worker that wakes must accept a null from Pop.
 */
#include "HbCommandQueue.h"

#include <algorithm>

HbCommandQueue::HbCommandQueue() : m_semaphore(0, 0xFFFFFFFF) {}

HbCommandQueue::~HbCommandQueue()
{
    XpSingleLock lock(&m_lock);
    for (std::deque<HbCommand*>& queue : m_queues)
    {
        for (HbCommand* command : queue)
        {
            delete command;
        }
        queue.clear();
    }
}

// The high byte of the type selects the queue: 0x312 & 0xFF00 is 0x300, which goes to QueueNormal,
// while 0x600 falls to QueueOther.
HbCommandQueue::TypeOfQueue HbCommandQueue::QueueOf(HbCommand::Type type)
{
    switch (type & 0xFF00)
    {
    case 0x500: return QueueClass500;
    case 0x400: return QueueClass400;
    case 0x300: return QueueNormal;
    case 0x200: return QueueClass200;
    default: return QueueOther;
    }
}

void HbCommandQueue::PushBack(HbCommand* command)
{
    if (command == nullptr)
    {
        return;
    }
    {
        XpSingleLock lock(&m_lock);
        std::deque<HbCommand*>& queue = m_queues[QueueOf(command->GetType())];
        // Compared with the last command of the same queue alone, so an equal one further ahead
        // does not stop the push. The new command is the one deleted; the caller must not use its
        // pointer after the call.
        if (!queue.empty() && command->IsEqual(queue.back()))
        {
            delete command;
        }
        else
        {
            queue.push_back(command);
        }
    }
    // Signalled even when the command was dropped as a duplicate; the extra wake-up then finds one
    // command fewer.
    m_semaphore.Unlock();
}

void HbCommandQueue::PushFront(HbCommand* command)
{
    if (command == nullptr)
    {
        return;
    }
    {
        XpSingleLock lock(&m_lock);
        m_queues[QueueOf(command->GetType())].push_front(command);
    }
    m_semaphore.Unlock();
}

// A later queue gets its turn only while those before it are empty. The caller has to delete the
// command.
HbCommand* HbCommandQueue::Pop()
{
    XpSingleLock lock(&m_lock);
    for (std::deque<HbCommand*>& queue : m_queues)
    {
        if (!queue.empty())
        {
            HbCommand* command = queue.front();
            queue.pop_front();
            return command;
        }
    }
    return nullptr;
}

bool HbCommandQueue::HasCommand(TypeOfQueue queue) const
{
    if (queue < 0 || queue >= QueueCount)
    {
        return false;
    }
    XpSingleLock lock(&m_lock);
    return !m_queues[queue].empty();
}

HbCommand* HbCommandQueue::PopCommand(TypeOfQueue queue)
{
    if (queue < 0 || queue >= QueueCount)
    {
        return nullptr;
    }
    XpSingleLock lock(&m_lock);
    std::deque<HbCommand*>& list = m_queues[queue];
    if (list.empty())
    {
        return nullptr;
    }
    HbCommand* command = list.front();
    list.pop_front();
    return command;
}

template <class Predicate>
void HbCommandQueue::cancelNormal(const Predicate& matches)
{
    XpSingleLock lock(&m_lock);
    std::deque<HbCommand*>& queue = m_queues[QueueNormal];
    // Moves the matches to the front and keeps the order of both groups, so the remaining commands
    // still run in the order they had.
    const auto end = std::stable_partition(queue.begin(), queue.end(), matches);
    for (auto it = queue.begin(); it != end; ++it)
    {
        delete *it;
    }
    queue.erase(queue.begin(), end);
}

void HbCommandQueue::CancelAllNormalCommands()
{
    cancelNormal([](const HbCommand*) { return true; });
}

void HbCommandQueue::CancelNormalCommands(XpSharedPtr<HbContentsVector> items, HbCommand::Type type)
{
    // A null list stands for an empty one and cancels nothing, whatever the type.
    const HbContentsVector none;
    cancelNormal(IsOfTypeAndContents(items ? *items : none, type));
}

void HbCommandQueue::CancelNormalCommandsByType(HbCommand::Type type)
{
    cancelNormal(EqualCommandType(type));
}

// Moves the matching commands ahead within the normal queue; the queues before it still go first.
void HbCommandQueue::HurryUpByType(HbCommand::Type type)
{
    XpSingleLock lock(&m_lock);
    std::deque<HbCommand*>& queue = m_queues[QueueNormal];
    std::stable_partition(queue.begin(), queue.end(), EqualCommandType(type));
}

long HbCommandQueue::WaitForPush(unsigned long timeout)
{
    return m_semaphore.Lock(timeout);
}

// Lets a waiting worker go on without a command, as the scheduler does to make its thread see the
// quit flag.
void HbCommandQueue::Wake()
{
    m_semaphore.Unlock();
}
