#pragma once

// Anything a layout can place: every view, and a whole layout wrapped in a GfSubLayout.

#include "GfLayoutSize.h"
#include "XpGeometry.h"

class GfLayoutContext;

class IGfLayoutable
{
public:
    virtual ~IGfLayoutable() = default;

    virtual GfLayoutSize layoutGetRequirements(GfLayoutContext& ctx) = 0;
    // Whether the element is one of the container's children that a pass must account for.
    virtual bool layoutIsAcquirable() = 0;
    virtual void layoutCommit(GfLayoutContext& ctx, const XpRectTemplate<long>& rect) = 0;
};
