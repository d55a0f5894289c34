/*
 * Puts the contents' tile arranger into grid mode and turns action 18 into a preview command; any
 * other number, or a missing view manager, is reported as not handled so that the caller can tell
 * the difference.
 */
#include "GaUIStyleThumbnail.h"

#include "BrowserViewManager.h"

GaUIStyleThumbnail::GaUIStyleThumbnail(HbFilterManagerForContents& filterManager) : GaUIStyleContents(filterManager)
{
    GetTileArranger().setThumbsMode(GaUIArrangerTile::modeGrid);
}

hbUIStyleType GaUIStyleThumbnail::GetStyleType() const
{
    return static_cast<hbUIStyleType>(2);
}

bool GaUIStyleThumbnail::ProceedAction(long number, XpSharedPtr<XfObject>, XpSharedPtr<XfObject>)
{
    const XpSharedPtr<BrowserViewManager> controller = GetBrowserViewManager();
    if (!controller || number != 18)
        return false;
    // A tile's double click previews the selection, later and on the main thread.
    controller->delegateCommand<&BrowserViewManager::contentsPreviewSelected>();
    return true;
}
