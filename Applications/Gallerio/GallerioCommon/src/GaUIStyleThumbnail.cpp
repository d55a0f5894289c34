#include "GaUIStyleThumbnail.h"

GaUIStyleThumbnail::GaUIStyleThumbnail(HbFilterManagerForContents& filterManager) : GaUIStyleContents(filterManager)
{
    GetTileArranger().setThumbsMode(GaUIArrangerTile::modeGrid);
}

hbUIStyleType GaUIStyleThumbnail::GetStyleType() const
{
    return static_cast<hbUIStyleType>(2);
}

bool GaUIStyleThumbnail::ProceedAction(long, XpSharedPtr<XfObject>, XpSharedPtr<XfObject>)
{
    // A tile's double click (18) previews the selection through the thumbnail controller; without it
    // the view handles the notification itself.
    return false;
}
