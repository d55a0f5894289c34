/*
 * Specialises the shared contents style with its own type and action handling; trees, sorting and
 * deferred selection stay in the base.
 */
#pragma once

#include "GaUIStyleContents.h"

// The thumbnail grid.
class GaUIStyleThumbnail : public GaUIStyleContents
{
public:
    explicit GaUIStyleThumbnail(HbFilterManagerForContents& filterManager);

    hbUIStyleType GetStyleType() const override;
    bool ProceedAction(long number, XpSharedPtr<XfObject> sender, XpSharedPtr<XfObject> object) override;
};
