/*
 * Runs user interface work that was queued for later: selecting items, filling a preview pane and
 * moving the focus between panes. A command executes its tasks in order, and each task fetches the
 * view managers, and where needed the item behind its key, only when it runs. An item that has
 * left the database by then is therefore noticed and not used. A counting lock, independent of the
 * tasks, lets callers mark a period as busy.
 */
#include "GaDelayCmd.h"

#include "BrowserViewManager.h"
#include "GaDatabaseAccessor.h"
#include "HbBrowser.h"
#include "HbUIStyle.h"
#include "HbUIView.h"
#include "PreviewPane.h"
#include "PreviewViewManager.h"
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
    XpSharedPtr<HbUIView> view;

    // Fills the members from the manager downwards and succeeds only if all are present. The other
    // members, previewShown included, may be used only after it returned true.
    bool take()
    {
        if (!manager)
            return false;
        configuration = manager->getConfiguration();
        previews = manager->getPreviewViewManager();
        browser = manager->getBrowserViewManager();
        const XpSharedPtr<HbBrowser> core = browser ? browser->getBrowser() : XpSharedPtr<HbBrowser>();
        view = core ? core->GetContentsView() : XpSharedPtr<HbUIView>();
        return configuration && previews && browser && view;
    }
    bool previewShown() const { return configuration->m_layoutMode.get(); }
};

XpSharedPtr<HbContents> findItem(const PreviewKey& key)
{
    GaDatabaseAccessor* database = GaGetDatabaseAccessor();
    return database != nullptr ? database->ContentsGet(key.GetPath()) : XpSharedPtr<HbContents>();
}

// The objects and the key's item; empty when any is missing.
XpSharedPtr<HbContents> takeWithItem(TaskObjects& objects, const PreviewKey& key)
{
    return objects.take() ? findItem(key) : XpSharedPtr<HbContents>();
}

bool shows(HbUIView& view, const XpSharedPtr<HbContents>& item, long version)
{
    // A version of -1 becomes the largest unsigned long, which stands for the item's own tile.
    return static_cast<bool>(view.FindUIObjectContents(item, static_cast<unsigned long>(version)));
}

// A pane's key names the version it resolved to; a file without picture versions, or the item's current
// version, is shown by the item's own tile.
bool showsPicture(HbUIView& view, const XpSharedPtr<HbContents>& item, long version)
{
    // With current version 2, a key for version 2 is satisfied by the item's own tile, while a key
    // for version 1 needs a tile of its own.
    return shows(view, item, version) ||
           ((!item->GetReadOnlyPicVersionMgr() || version == static_cast<long>(item->GetVersionCurrent())) &&
            shows(view, item, -1));
}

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

// Makes one item the whole selection and scrolls to it. With the preview layout on, it also
// activates the requested pane, unless the index is -1, and previews the selection in place.
bool GaDSelectTask::execute()
{
    TaskObjects objects;
    const XpSharedPtr<HbContents> item = takeWithItem(objects, m_key);
    if (!item)
        return false;
    long version = m_key.GetVersionID();
    // The key's version is overridden here. The current version is used only if the item has
    // picture versions and the configuration shows them; otherwise -1 selects the item as a whole.
    if (m_useCurrentVersion)
        version = item->GetReadOnlyPicVersionMgr() && objects.configuration->m_showVersion.get()
                      ? static_cast<long>(item->GetVersionCurrent())
                      : -1;
    const bool shown = objects.previewShown();
    if (shown && m_paneIndex != -1)
    {
        if (const XpSharedPtr<PreviewPane> pane = objects.previews->getPane(m_paneIndex))
            pane->SetActive();
    }
    const PreviewContents contents(item, version);
    // Clearing first keeps earlier selections from remaining beside the new one.
    objects.browser->clearSelectedContents();
    objects.browser->contentsSelect(contents);
    if (shown)
        objects.browser->contentsPreviewSelectedInPlace();
    objects.browser->contentsScrollVisible(contents);
    return true;
}

// Needs only the database, so it can be asked even while the view managers are missing.
bool GaDSelectTask::HasItem() const
{
    return static_cast<bool>(findItem(m_key));
}

bool GaDMultiSelectTask::execute()
{
    TaskObjects objects;
    if (!objects.take())
        return false;
    // In the preview layout a multiple selection is not applied, yet the task counts as done.
    if (objects.previewShown())
        return true;
    bool first = true;
    for (const PreviewKey& key : m_keys)
    {
        const XpSharedPtr<HbContents> item = findItem(key);
        if (!item || !shows(*objects.view, item, key.GetVersionID()))
            continue;
        // The old selection is dropped only once a key with a visible tile turns up. If none of
        // the keys can be shown, the selection stays as it was.
        if (first)
            objects.view->SelectAll(hbUISelectionDeselect);
        first = false;
        objects.view->SelectContents(item, static_cast<unsigned long>(key.GetVersionID()), true, false);
    }
    return true;
}

bool GaDPreviewTask::execute()
{
    TaskObjects objects;
    const XpSharedPtr<HbContents> item = takeWithItem(objects, m_key);
    if (!item)
        return false;
    // The empty key clears the pane first. The picture is then requested only if the view still
    // shows it, so one that has gone leaves an empty pane.
    objects.previews->requestPreviewImage(PreviewKey(), m_paneIndex);
    if (showsPicture(*objects.view, item, m_key.GetVersionID()))
        objects.previews->requestPreviewImage(m_key, m_paneIndex);
    return true;
}

bool GaDNextFocusTask::execute()
{
    TaskObjects objects;
    if (!objects.take())
        return false;
    if (!objects.previewShown())
        return true;
    PreviewViewManager& previews = *objects.previews;
    const long target = NextPane(previews, previews.getActivePreviewPaneID().get());
    if (const XpSharedPtr<PreviewPane> pane = previews.getPane(target))
    {
        pane->SetActive();
        pane->FocusImage();
    }
    objects.browser->storeSelectedContents();
    objects.browser->restoreSelectedContents();
    return true;
}

// Searches the panes after the active one, then wraps round to those before it. If only panes 0
// and 2 are open and 2 is active, the first loop finds nothing and the second returns 0. With no
// other open pane the active index comes back unchanged.
long GaDNextFocusTask::NextPane(PreviewViewManager& previews, long active)
{
    const auto open = [&previews](long index)
    {
        const XpSharedPtr<PreviewPane> pane = previews.getPane(index);
        return pane && !pane->getHidden();
    };
    if (previews.getPaneCount(true) <= 1)
        return active;
    long found = -1;
    for (long index = active + 1; index < PreviewViewManager::kPaneCount && found < 0; ++index)
        found = open(index) ? index : -1;
    for (long index = 0; index < active && found < 0; ++index)
        found = open(index) ? index : -1;
    return found >= 0 ? found : active;
}

// Matches exactly two tasks in this order: a selection that names no pane, then a move to the next
// pane. An empty task pointer fails the casts and so does not match.
bool IsHandOverCommand(const GaDelayCmd& command)
{
    if (command.m_tasks.size() != 2)
        return false;
    const auto* select = dynamic_cast<const GaDSelectTask*>(command.m_tasks[0].get());
    return select != nullptr && select->m_paneIndex == -1 &&
           dynamic_cast<const GaDNextFocusTask*>(command.m_tasks[1].get()) != nullptr;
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
        // Without this reset an unmatched Unlock would leave -1, and the next Lock would only
        // reach 0 and read as unlocked.
        m_count = 0;
    }
}

// The answer can be out of date as soon as it is returned. To test and take the lock in one step,
// use TryLockIfFree.
bool LockCountCtrl::IsLock()
{
    XpSingleLock lock(&m_cs);
    return m_count > 0;
}

// Does not wait: it returns false if the lock is held at all, even by the same thread. Each
// success needs its own Unlock.
bool LockCountCtrl::TryLockIfFree()
{
    XpSingleLock lock(&m_cs);
    if (m_count > 0)
        return false;
    ++m_count;
    return true;
}
