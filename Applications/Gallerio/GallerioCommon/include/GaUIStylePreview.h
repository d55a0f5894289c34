#pragma once

#include "GaUIStyleContents.h"

// The strip beside the preview panes: single selection, a click on the background keeps it.
class GaUIStylePreview : public GaUIStyleContents
{
public:
    explicit GaUIStylePreview(HbFilterManagerForContents& filterManager);

    hbUIStyleType GetStyleType() const override;
    long ModifyFeatureFlags(long flags) override;
    bool ProceedAction(long number, XpSharedPtr<XfObject> sender, XpSharedPtr<XfObject> object) override;
};
