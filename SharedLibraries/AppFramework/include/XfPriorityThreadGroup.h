#pragma once

#include <vector>

#include "XpSyncObject.h"

class XpThread;

// The worker threads of one background service, switched together between the group's priority
// (active) and one step below what they have (inactive). The service fills m_threads and m_priority
// and owns the threads. A class of group is known by an id: the address of a function-local static of
// that class.
class XfPriorityThreadGroup
{
public:
    XfPriorityThreadGroup();
    virtual ~XfPriorityThreadGroup();
    XfPriorityThreadGroup(const XfPriorityThreadGroup&) = delete;
    XfPriorityThreadGroup& operator=(const XfPriorityThreadGroup&) = delete;

    virtual long GetThreadGroupId() const = 0;

    // Nothing when the state does not change. The flag takes the new state even when a thread fails;
    // that thread's code is returned and the threads after it are left alone. No lock of its own.
    long Activate(bool active);

protected:
    std::vector<XpThread*> m_threads;
    bool m_active;
    long m_priority;
};

// The application's groups, in registration order; it never owns them. Activating one group
// deactivates every other, and a group's failure does not keep the others from switching.
class XfPriorityThreadGroupManager
{
public:
    XfPriorityThreadGroupManager();
    virtual ~XfPriorityThreadGroupManager();
    XfPriorityThreadGroupManager(const XfPriorityThreadGroupManager&) = delete;
    XfPriorityThreadGroupManager& operator=(const XfPriorityThreadGroupManager&) = delete;

    // A group added twice is registered twice.
    void AddPriorityThreadGroup(XfPriorityThreadGroup* group);
    // Removes the first registration only.
    void RemovePriorityThreadGroup(XfPriorityThreadGroup* group);
    void RemovePriorityThreadGroups();
    // Null, or a group not registered, deactivates them all.
    void ActivateThreadGroup(XfPriorityThreadGroup* group);
    void ActivateThreadGroupById(long id);

private:
    std::vector<XfPriorityThreadGroup*> m_groups;
    XpCriticalSection m_lock;
};
