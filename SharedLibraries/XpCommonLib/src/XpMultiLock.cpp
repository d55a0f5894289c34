/*
 * Waits on several sync objects at once, until one of them is locked (XpMultiLockOne) or all are
 * (XpMultiLockAll). The constructors do the whole wait: they register as listener on each object,
 * try every lock with a zero timeout, and sleep on the shared semaphore between rounds. The
 * outcome is left in m_error and the locked members, and the destructors unlock what was taken if
 * asked to. The objects must therefore outlive the lock that refers to them.
 */
#include "XpMultiLock.h"

#include <new>

#include "XpErrors.h"

namespace
{
// Registers the waiter on every object before any attempt, so that a change between an attempt and
// the wait is counted by the semaphore and not lost.
long addListeners(const std::vector<XpComboSyncObject*>& objects, XpMultiWaiterBase* waiter)
{
    for (XpComboSyncObject* object : objects)
    {
        // A null entry ends the wait before any lock is tried, so the loops that call Lock need no
        // null check of their own.
        if (object == nullptr)
        {
            return xperrInvalidArgument;
        }
        long err = object->AddListener(waiter);
        if (err != 0)
        {
            return err;
        }
    }
    return 0;
}

// Also runs after addListeners stopped half-way, so RemoveListener may be called on objects where
// this waiter was not registered.
void removeListeners(const std::vector<XpComboSyncObject*>& objects, XpMultiWaiterBase* waiter)
{
    for (XpComboSyncObject* object : objects)
    {
        if (object != nullptr)
        {
            object->RemoveListener(waiter);
        }
    }
}

std::vector<XpComboSyncObject*> pairOf(XpComboSyncObject* a, XpComboSyncObject* b)
{
    try
    {
        return {a, b};
    }
    catch (const std::bad_alloc&)
    {
        // A real pair has two entries, even if both are null, so the callers can read an empty
        // result as lack of memory.
        return {};
    }
}
} // namespace

XpMultiLockOne::XpMultiLockOne(bool unlockOnDestroy, const std::vector<XpComboSyncObject*>& objects,
                               XpSemaphore& semaphore, unsigned long timeout)
    : XpMultiWaiterBase(semaphore), m_lockedIndex(-1), m_lockedObject(nullptr)
{
    waitOneImpl(unlockOnDestroy, objects, timeout);
}

XpMultiLockOne::XpMultiLockOne(bool unlockOnDestroy, XpComboSyncObject* a, XpComboSyncObject* b,
                               XpSemaphore& semaphore, unsigned long timeout)
    : XpMultiWaiterBase(semaphore), m_lockedIndex(-1), m_lockedObject(nullptr)
{
    const std::vector<XpComboSyncObject*> objects = pairOf(a, b);
    if (objects.empty())
    {
        m_error = xperrNoMemory;
        return;
    }
    waitOneImpl(unlockOnDestroy, objects, timeout);
}

XpMultiLockOne::~XpMultiLockOne()
{
    if (m_unlockOnDestroy && m_lockedObject != nullptr)
    {
        m_lockedObject->Unlock();
    }
}

void XpMultiLockOne::waitOneImpl(bool unlockOnDestroy, const std::vector<XpComboSyncObject*>& objects,
                                 unsigned long timeout)
{
    m_unlockOnDestroy = unlockOnDestroy;
    m_lockedObject = nullptr;
    m_lockedIndex = -1;
    m_error = addListeners(objects, this);
    while (m_error == 0)
    {
        // Lower indices are tried first, so if several objects are free, the earliest in the list
        // wins. Any nonzero result just counts as not available yet.
        for (size_t i = 0; i < objects.size(); ++i)
        {
            if (objects[i]->Lock(0) == 0)
            {
                m_lockedObject = objects[i];
                m_lockedIndex = static_cast<int32_t>(i);
                break;
            }
        }
        if (m_lockedObject != nullptr)
        {
            break;
        }
        // Waking up is only a hint, as another thread may take the object first; hence the loop
        // tries them all again. A failed wait, such as a timeout, sets m_error and ends the loop.
        m_error = m_semaphore.Lock(timeout);
    }
    removeListeners(objects, this);
}

XpMultiLockAll::XpMultiLockAll(bool unlockOnDestroy, const std::vector<XpComboSyncObject*>& objects,
                               XpSemaphore& semaphore, unsigned long timeout)
    : XpMultiWaiterBase(semaphore)
{
    waitAllImpl(unlockOnDestroy, objects, timeout);
}

XpMultiLockAll::XpMultiLockAll(bool unlockOnDestroy, XpComboSyncObject* a, XpComboSyncObject* b,
                               XpSemaphore& semaphore, unsigned long timeout)
    : XpMultiWaiterBase(semaphore)
{
    const std::vector<XpComboSyncObject*> objects = pairOf(a, b);
    if (objects.empty())
    {
        m_error = xperrNoMemory;
        return;
    }
    waitAllImpl(unlockOnDestroy, objects, timeout);
}

XpMultiLockAll::~XpMultiLockAll()
{
    if (m_unlockOnDestroy)
    {
        // The list also holds objects taken before a wait that failed in the end, so a partial
        // result is given back as well.
        for (XpComboSyncObject* object : m_lockedObjects)
        {
            object->Unlock();
        }
    }
}

void XpMultiLockAll::waitAllImpl(bool unlockOnDestroy, const std::vector<XpComboSyncObject*>& objects,
                                 unsigned long timeout)
{
    m_unlockOnDestroy = unlockOnDestroy;
    m_error = addListeners(objects, this);
    try
    {
        // Reserved up front so that moving a taken object over can never fail half-way.
        m_lockedIndices.reserve(objects.size());
        m_lockedObjects.reserve(objects.size());
        std::vector<int> pending;
        pending.reserve(objects.size());
        for (size_t i = 0; i < objects.size(); ++i)
        {
            pending.push_back(static_cast<int>(i));
        }
        while (m_error == 0)
        {
            // Runs backwards so that erase moves only entries already visited. From pending {0, 1,
            // 2} with object 1 busy, 2 and then 0 are taken, leaving pending {1} and
            // m_lockedIndices {2, 0}: the order of locking, not of the list.
            for (size_t k = pending.size(); k-- > 0;)
            {
                const int index = pending[k];
                if (objects[index]->Lock(0) == 0)
                {
                    m_lockedObjects.push_back(objects[index]);
                    m_lockedIndices.push_back(index);
                    pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(k));
                }
            }
            if (pending.empty())
            {
                break;
            }
            // Objects taken so far stay locked during this wait, and only those still pending are
            // tried in the next round.
            m_error = m_semaphore.Lock(timeout);
        }
    }
    catch (const std::bad_alloc&)
    {
        m_error = xperrNoMemory;
    }
    // Placed after the catch so that the waiter is also unregistered when memory runs out;
    // otherwise the objects would keep a pointer to it.
    removeListeners(objects, this);
}
