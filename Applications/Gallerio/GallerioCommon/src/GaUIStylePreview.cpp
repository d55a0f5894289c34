#include "GaUIStylePreview.h"

#include "HbUIView.h"

GaUIStylePreview::GaUIStylePreview(HbFilterManagerForContents& filterManager) : GaUIStyleContents(filterManager)
{
}

hbUIStyleType GaUIStylePreview::GetStyleType() const
{
    return static_cast<hbUIStyleType>(1);
}

long GaUIStylePreview::ModifyFeatureFlags(long flags)
{
    return (GaUIStyleContents::ModifyFeatureFlags(flags) & ~hbUIViewMultipleSelection) | hbUIViewKeepSelectionOnEmpty;
}

bool GaUIStylePreview::ProceedAction(long, XpSharedPtr<XfObject>, XpSharedPtr<XfObject>)
{
    // The selection's preview (14, 15) and the Delete key's return to the grid (19) are commands of the
    // thumbnail controller; without it the view handles the notification itself.
    return false;
}
