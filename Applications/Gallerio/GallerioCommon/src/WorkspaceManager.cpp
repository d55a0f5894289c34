#include "WorkspaceManager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "BrowserViewManager.h"
#include "GaCacheFileSetting.h"
#include "GaDatabaseAccessor.h"
#include "GaMilestones.h"
#include "GaPreferenceFolders.h"
#include "HfApplication.h"
#include "HfConvertManager.h"
#include "PreviewPane.h"
#include "PreviewViewManager.h"
#include "XfApplication.h"
#include "XfNotification.h"
#include "XfNotificationManager.h"
#include "XpDiskCachedPixmapBase.h"
#include "XpFileOperation.h"
#include "XpMultiResolutionPixmapJPG.h"
#include "XpPathUtil.h"

namespace
{

using Text = XpStringT<char>;

// The pipe reader copies the instance while main may release it.
std::mutex g_instanceLock;
XpSharedPtr<WorkspaceManager> g_instance;

Text temporaryFile(const char* name)
{
    const Text folder = XpPathUtil::GetPath(XpPathUtil::PathTemporary, true);
    return folder.IsEmpty() ? Text() : XpPathUtil::Concatenate(folder, name);
}

} // namespace

WorkspaceManager::WorkspaceManager() : m_workspace(new GAWorkspace(GaGetDatabaseAccessor()))
{
    // The managers exist before the instance is published: the thumbnail controller's view already
    // reports to dispatch threads, which reach the controller through the instance.
    m_previewViewManager = GfNew<PreviewViewManager>();
    m_browserViewManager = GfNew<BrowserViewManager>();
    {
        std::lock_guard<std::mutex> hold(g_instanceLock);
        g_instance = GfObject::sharedRelease(this);
    }
    m_configuration = XpSharedPtr<GfConfiguration>(new GfConfiguration(getConfigFilePath()));
    // Both bind to the configuration's values, which is why they are joined only once it exists.
    m_browserViewManager->setPreviewViewManager(m_previewViewManager);
    m_previewViewManager->setBrowserViewManager(m_browserViewManager);
}

WorkspaceManager::~WorkspaceManager()
{
    if (HfApplication* application = HfGetApplication())
        application->GetTransactionManager()->ForceEmptyTransaction();
    if (HfConvertManager* converter = HfGetConvertManager())
        converter->ForceTerminateConverter();
}

void WorkspaceManager::ConstructGlobalManager()
{
    if (GetInstance())
        return;
    // The constructor registers the manager as the instance before it makes the configuration.
    new WorkspaceManager();
}

XpSharedPtr<WorkspaceManager> WorkspaceManager::GetInstance()
{
    std::lock_guard<std::mutex> hold(g_instanceLock);
    return g_instance;
}

void WorkspaceManager::ReleaseGlobalManager()
{
    const Text scratch = temporaryFile("temp.pre");
    if (!scratch.IsEmpty())
        ::unlink(scratch.GetBuffer());
    XpSharedPtr<WorkspaceManager> last;
    {
        std::lock_guard<std::mutex> hold(g_instanceLock);
        last = g_instance;
        g_instance.reset();
    }
    // The manager dies here, outside the lock, unless a batch still holds it.
}

Text WorkspaceManager::getPreferencePath()
{
    return GaPreferenceFolders::getPreferencePath(true);
}

Text WorkspaceManager::getConfigFilePath()
{
    return XpPathUtil::Concatenate(getPreferencePath(), "config.xml");
}

Text WorkspaceManager::getUserHomePath()
{
    return XpPathUtil::GetPath(XpPathUtil::PathHome, false);
}

Text WorkspaceManager::getUserPictPath()
{
    return XpPathUtil::Concatenate(getUserHomePath(), "Pictures");
}

void WorkspaceManager::initializeConfiguration()
{
    GfConfiguration& configuration = *m_configuration;
    configuration.SetDefaults();
    configuration.m_picturesPath.edit(getUserPictPath());
    configuration.m_converterAppPath.edit(getMRCKXPath());
    configuration.m_remoteAppPath.edit(getRemotePath());
    configuration.m_tempPrePath.edit(temporaryFile("temp.pre"));
    configuration.m_tempXxxPath.edit(temporaryFile("temp.xxx"));
}

long WorkspaceManager::leaveConfiguration()
{
    m_configuration->m_workSpacePath.edit(m_workspace->GetWorkspaceFileName());
    return m_configuration->Store();
}

void WorkspaceManager::PrepareTerminateApplication()
{
    // The load queue is shared by every multi-resolution pixmap; any one of them stops it.
    XpSelfSharedPtr<XpMultiResolutionPixmapJPG>::CreateInstance()->StopCommandQueue();
    XpDiskCachedPixmapBase::Finalize();
}

void WorkspaceManager::initializeCacheFileSetting()
{
    Text folder;
    unsigned long bytes = 0;
    GaCacheFileSetting::ReadValue(folder, bytes);
    Text defaultFolder;
    GaCacheFileSetting::GetDefaultCacheFileDir(defaultFolder);
    XpFileOperation::MakeDirRecursively(defaultFolder);
    if (!XpFileOperation::IsDirAvailable(folder))
    {
        XpSharedPtr<XfNotificationWarning> message(new XfNotificationWarning(
            XpSharedPtr<XfObject>(), XpSharedPtr<XfObject>(), 0, XpSharedPtr<XfObject>()));
        message->SetMessage(XfFindString("Warnings/TempAccessError"));
        message->SetPromptType(xfNotificationPromptType(0x2001));
        XfPostNotify(message);
    }
    UpdateDiskCacheProperty();
}

void WorkspaceManager::SetDelayCmd(const XpSharedPtr<GaDelayCmd>& command)
{
    if (!command || command->m_tasks.empty())
        return;
    XpSingleLock lock(&m_delayLock);
    m_delayCmds.push_back(command);
}

bool WorkspaceManager::ExecuteDelayCmd()
{
    // Held while the command runs: a task may queue another command on this thread (the lock is
    // recursive), and the pipe reader waits.
    XpSingleLock lock(&m_delayLock);
    if (!runFirstDelayCmd())
        return false;
    refreshAfterCommands();
    return true;
}

bool WorkspaceManager::runFirstDelayCmd()
{
    XpSingleLock lock(&m_delayLock);
    if (m_delayCmds.empty())
        return false;
    const XpSharedPtr<GaDelayCmd> command = m_delayCmds.front();
    command->execute();
    m_delayCmds.erase(m_delayCmds.begin());
    return true;
}

void WorkspaceManager::refreshAfterCommands()
{
    updateSelectedContents();
    m_selectFirstAfterEnum = false;
    if (m_browserViewManager)
        m_browserViewManager->updateContents(true);
    ++m_commandViewUpdates;
}

void WorkspaceManager::BeginHandOver()
{
    ++m_handOverDepth;
    m_handOverDeferred = true;
}

void WorkspaceManager::EndHandOver()
{
    if (m_handOverDepth > 0)
        --m_handOverDepth;
    GaDatabaseAccessor* database = m_workspace ? m_workspace->GetDatabaseAccessor() : nullptr;
    // Enumerations still under way: the last of them to end settles the batch.
    if (m_handOverDepth > 0 || database == nullptr || database->GetInsertContentsCount() > 0)
        return;
    if (settleHandOver())
        GaMilestones::Mark(GaMilestone::idle);
}

bool WorkspaceManager::settleHandOver()
{
    m_handOverDeferred = false;
    if (GetDelayCmdCount() == 0)
        return false;
    // The commands find the handed-over items filtered and sorted, as each found them one at a time.
    if (m_browserViewManager)
        m_browserViewManager->updateContents(false);
    {
        XpSingleLock lock(&m_delayLock);
        skipSupersededHandOvers();
    }
    while (runFirstDelayCmd())
    {
    }
    refreshAfterCommands();
    return true;
}

void WorkspaceManager::skipSupersededHandOvers()
{
    // Each handed-over file's command selects its item alone and fills the active pane, then moves the
    // active pane on to the next open one. In a run of them, a command whose pane a later one fills
    // again, or whose item is missing, leaves no trace but that move: the leading such commands are
    // dropped, and the active pane moves on as far as they would have moved it.
    std::size_t run = 0;
    while (run < m_delayCmds.size() && m_delayCmds[run] && IsHandOverCommand(*m_delayCmds[run]))
        ++run;
    if (run < 2)
        return;
    const bool shown = m_previewViewManager && m_configuration && m_configuration->m_layoutMode.get();
    long active = 0;
    std::size_t panes = 1;
    if (shown)
    {
        active = m_previewViewManager->getActivePreviewPaneID().get();
        const XpSharedPtr<PreviewPane> pane = m_previewViewManager->getPane(active);
        // Filling a hidden pane first is no cycle: everything runs.
        if (!pane || pane->getHidden())
            return;
        panes = static_cast<std::size_t>(std::max(1L, m_previewViewManager->getPaneCount(true)));
    }
    const auto hasItem = [this](std::size_t index)
    { return static_cast<const GaDSelectTask&>(*m_delayCmds[index]->m_tasks[0]).HasItem(); };
    // The last command with an item for each pane keeps its trace; the first of them starts what runs.
    std::vector<bool> filled(panes, false);
    std::size_t first = run;
    for (std::size_t index = run; index-- > 0;)
    {
        if (!filled[index % panes] && hasItem(index))
        {
            filled[index % panes] = true;
            first = index;
        }
    }
    if (first == run)
        first = run - 1;
    if (first == 0)
        return;
    m_delayCmds.erase(m_delayCmds.begin(), m_delayCmds.begin() + static_cast<std::ptrdiff_t>(first));
    if (!shown)
        return;
    long target = active;
    for (std::size_t step = 0; step < first % panes; ++step)
        target = GaDNextFocusTask::NextPane(*m_previewViewManager, target);
    if (target != active)
        if (const XpSharedPtr<PreviewPane> moved = m_previewViewManager->getPane(target))
            moved->SetActive();
}

std::size_t WorkspaceManager::GetDelayCmdCount()
{
    XpSingleLock lock(&m_delayLock);
    return m_delayCmds.size();
}
