/*
 * Switches a set of threads between the group's priority and a lowered one; asking for the current
 * state again does nothing.
 */
#include "XfBasicPriorityThreadGroup.h"

#include "XpThread.h"

XfBasicPriorityThreadGroup::XfBasicPriorityThreadGroup() : m_active(true), m_priority(0)
{
}

XfBasicPriorityThreadGroup::~XfBasicPriorityThreadGroup() = default;

long XfBasicPriorityThreadGroup::Activate(bool active)
{
    if (m_active == active)
    {
        return 0;
    }
    m_active = active;
    long result = 0;
    for (XpThread* thread : m_threads)
    {
        result = active ? thread->SetPriority(m_priority) : thread->LowerPriority();
        if (result != 0)
        {
            // Threads after the failing one keep their priority.
            break;
        }
    }
    return result;
}
