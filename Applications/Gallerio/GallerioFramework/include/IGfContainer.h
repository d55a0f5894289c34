#pragma once

// The face of a container that its layout sees. Never owned through this face, hence no public
// destructor.

#include "IGfLayoutable.h"
#include "XpGeometry.h"
#include "XpSharedPtr.h"

class GfView;

class IGfContainer
{
public:
    virtual XpRectTemplate<long> getClientRect() = 0;
    virtual long getChildCount() = 0;
    virtual bool isChild(const XpSharedPtr<GfView>& view) = 0;
    virtual long getChildIndex(const XpSharedPtr<GfView>& view) = 0;
    virtual XpSharedPtr<GfView> getChild(long index) = 0;
    // The layoutable face of the child at index (0 <= index < getChildCount()). Layouts reach children
    // only through this: GfView is defined above the core, so the core cannot convert getChild's answer.
    virtual XpSharedPtr<IGfLayoutable> getChildLayoutable(long index) = 0;

protected:
    ~IGfContainer() = default;
};
