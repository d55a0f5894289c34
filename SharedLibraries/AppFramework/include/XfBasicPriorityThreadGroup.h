#pragma once

#include <algorithm>
#include <vector>

#include "XpSyncObject.h"

class XpThread;

// The worker threads of one background service, switched together between the group's priority
// (active) and one step below what they have (inactive). The service fills m_threads and m_priority
// and owns the threads. A class of group is known by an id: the address of a function-local static of
// that class. Both frameworks' groups derive from this one.
class XfBasicPriorityThreadGroup
{
public:
    XfBasicPriorityThreadGroup();
    virtual ~XfBasicPriorityThreadGroup();
    XfBasicPriorityThreadGroup(const XfBasicPriorityThreadGroup&) = delete;
    XfBasicPriorityThreadGroup& operator=(const XfBasicPriorityThreadGroup&) = delete;

    virtual long GetThreadGroupId() const = 0;

    // Nothing when the state does not change. The flag takes the new state even when a thread fails;
    // that thread's code is returned and the threads after it are left alone. No lock of its own.
    long Activate(bool active);

protected:
    std::vector<XpThread*> m_threads;
    bool m_active;
    long m_priority;
};

// An application's groups of one framework, in registration order; it never owns them. Activating one
// group deactivates every other, and a group's failure does not keep the others from switching.
template <class Group>
class XfBasicPriorityThreadGroupManager
{
public:
    XfBasicPriorityThreadGroupManager() = default;
    virtual ~XfBasicPriorityThreadGroupManager() = default;
    XfBasicPriorityThreadGroupManager(const XfBasicPriorityThreadGroupManager&) = delete;
    XfBasicPriorityThreadGroupManager& operator=(const XfBasicPriorityThreadGroupManager&) = delete;

    // A group added twice is registered twice.
    void AddPriorityThreadGroup(Group* group)
    {
        XpSingleLock lock(&m_lock);
        m_groups.push_back(group);
    }
    // Removes the first registration only.
    void RemovePriorityThreadGroup(Group* group)
    {
        XpSingleLock lock(&m_lock);
        auto found = std::find(m_groups.begin(), m_groups.end(), group);
        if (found != m_groups.end())
        {
            m_groups.erase(found);
        }
    }
    void RemovePriorityThreadGroups()
    {
        XpSingleLock lock(&m_lock);
        m_groups.clear();
    }
    // Null, or a group not registered, deactivates them all.
    void ActivateThreadGroup(Group* group)
    {
        XpSingleLock lock(&m_lock);
        for (Group* entry : m_groups)
        {
            entry->Activate(entry == group);
        }
    }
    void ActivateThreadGroupById(long id)
    {
        XpSingleLock lock(&m_lock);
        for (Group* entry : m_groups)
        {
            entry->Activate(entry->GetThreadGroupId() == id);
        }
    }

private:
    std::vector<Group*> m_groups;
    XpCriticalSection m_lock;
};
