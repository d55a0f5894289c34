#include "GaDelayCmd.h"

#include "GfConfiguration.h"
#include "WorkspaceManager.h"
#include "XpDebugHooks.h"

namespace
{

// What every task works with; a task whose objects are not all there does nothing.
struct TaskObjects
{
    XpSharedPtr<WorkspaceManager> manager = WorkspaceManager::GetInstance();
    XpSharedPtr<GfConfiguration> configuration;
    XpSharedPtr<PreviewViewManager> previews;
    XpSharedPtr<BrowserViewManager> browser;

    bool take()
    {
        if (!manager)
            return false;
        configuration = manager->getConfiguration();
        previews = manager->getPreviewViewManager();
        browser = manager->getBrowserViewManager();
        return configuration && previews && browser;
    }
};

} // namespace

bool GaDelayCmd::execute()
{
    for (const XpSharedPtr<GaDTask>& task : m_tasks)
    {
        // A refused task is only noted: the rest of the command still runs.
        const bool done = !task || task->execute();
        XP_ASSERT(done);
    }
    return true;
}

bool GaDSelectTask::execute()
{
    TaskObjects objects;
    return objects.take();
}

bool GaDMultiSelectTask::execute()
{
    TaskObjects objects;
    return objects.take();
}

bool GaDPreviewTask::execute()
{
    TaskObjects objects;
    return objects.take();
}

bool GaDNextFocusTask::execute()
{
    TaskObjects objects;
    return objects.take();
}

void LockCountCtrl::Lock()
{
    XpSingleLock lock(&m_cs);
    ++m_count;
}

void LockCountCtrl::Unlock()
{
    XpSingleLock lock(&m_cs);
    if (--m_count < 0)
    {
        XP_ASSERT(false);
        m_count = 0;
    }
}

bool LockCountCtrl::IsLock()
{
    XpSingleLock lock(&m_cs);
    return m_count > 0;
}

bool LockCountCtrl::TryLockIfFree()
{
    XpSingleLock lock(&m_cs);
    if (m_count > 0)
        return false;
    ++m_count;
    return true;
}
