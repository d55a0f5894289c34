#include "GaDelayCmd.h"

#include "GfConfiguration.h"
#include "WorkspaceManager.h"
#include "XpDebugHooks.h"

namespace
{

// What every task works with. The view managers are the program's; while one is missing (before the
// window is built, at shutdown) a task does nothing and its command is still removed.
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
    return TaskObjects().take();
}

bool GaDMultiSelectTask::execute()
{
    return TaskObjects().take();
}

bool GaDPreviewTask::execute()
{
    return TaskObjects().take();
}

bool GaDNextFocusTask::execute()
{
    return TaskObjects().take();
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
