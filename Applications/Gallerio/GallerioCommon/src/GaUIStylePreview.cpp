/*
 * Turns numbered actions of the preview style into commands for the browser view manager or the
 * workspace manager. Each is looked up first, and the action counts as not handled when it is
 * missing. A result of true means that a command was handed over, not that it has run.
 */
#include "GaUIStylePreview.h"

#include "BrowserViewManager.h"
#include "HbUIView.h"
#include "WorkspaceManager.h"

GaUIStylePreview::GaUIStylePreview(HbFilterManagerForContents& filterManager) : GaUIStyleContents(filterManager)
{
}

hbUIStyleType GaUIStylePreview::GetStyleType() const
{
    return static_cast<hbUIStyleType>(1);
}

long GaUIStylePreview::ModifyFeatureFlags(long flags)
{
    // The base class goes first, so both changes win over it: the multiple selection bit ends
    // cleared and the other one set, whatever came in.
    return (GaUIStyleContents::ModifyFeatureFlags(flags) & ~hbUIViewMultipleSelection) | hbUIViewKeepSelectionOnEmpty;
}

bool GaUIStylePreview::ProceedAction(long number, XpSharedPtr<XfObject>, XpSharedPtr<XfObject>)
{
    const XpSharedPtr<BrowserViewManager> controller = GetBrowserViewManager();
    if (!controller)
        return false;
    // A changed selection shows in the active pane, later and on the main thread.
    if (number == 14 || number == 15)
    {
        controller->delegateCommand<&BrowserViewManager::contentsPreviewSelectedInPlace>();
        return true;
    }
    // The Delete key goes back to the grid layout.
    if (number == 19)
    {
        const XpSharedPtr<WorkspaceManager> manager = WorkspaceManager::GetInstance();
        if (!manager)
            return false;
        controller->delegateCommand(
            GfVoidDelegate<WorkspaceManager, &WorkspaceManager::OnViewThumbnail>(manager.get()));
        return true;
    }
    return false;
}
