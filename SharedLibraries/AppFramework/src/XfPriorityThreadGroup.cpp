/*
 * Switches whole groups of threads between their set priority and a lowered one, so that one group
 * can be favoured over the rest. The manager keeps the groups as raw pointers under a lock and
 * does not delete them, so a group has to be removed from it before it is destroyed.
 */
#include "XfPriorityThreadGroup.h"

#include <algorithm>

#include "XpThread.h"

XfPriorityThreadGroup::XfPriorityThreadGroup() : m_active(true), m_priority(0)
{
}

XfPriorityThreadGroup::~XfPriorityThreadGroup() = default;

long XfPriorityThreadGroup::Activate(bool active)
{
    if (m_active == active)
    {
        return 0;
    }
    m_active = active;
    long result = 0;
    for (XpThread* thread : m_threads)
    {
        // The first failure ends the loop and is returned; threads handled before it keep their
        // new priority.
        result = active ? thread->SetPriority(m_priority) : thread->LowerPriority();
        if (result != 0)
        {
            break;
        }
    }
    return result;
}

XfPriorityThreadGroupManager::XfPriorityThreadGroupManager() = default;

XfPriorityThreadGroupManager::~XfPriorityThreadGroupManager() = default;

void XfPriorityThreadGroupManager::AddPriorityThreadGroup(XfPriorityThreadGroup* group)
{
    XpSingleLock lock(&m_lock);
    m_groups.push_back(group);
}

void XfPriorityThreadGroupManager::RemovePriorityThreadGroup(XfPriorityThreadGroup* group)
{
    XpSingleLock lock(&m_lock);
    auto found = std::find(m_groups.begin(), m_groups.end(), group);
    if (found != m_groups.end())
    {
        m_groups.erase(found);
    }
}

void XfPriorityThreadGroupManager::RemovePriorityThreadGroups()
{
    XpSingleLock lock(&m_lock);
    m_groups.clear();
}

void XfPriorityThreadGroupManager::ActivateThreadGroup(XfPriorityThreadGroup* group)
{
    XpSingleLock lock(&m_lock);
    for (XfPriorityThreadGroup* entry : m_groups)
    {
        // The chosen group is raised and the others are lowered in the same pass. A pointer that
        // matches no entry therefore lowers all the registered groups.
        entry->Activate(entry == group);
    }
}

void XfPriorityThreadGroupManager::ActivateThreadGroupById(long id)
{
    XpSingleLock lock(&m_lock);
    for (XfPriorityThreadGroup* entry : m_groups)
    {
        entry->Activate(entry->GetThreadGroupId() == id);
    }
}
