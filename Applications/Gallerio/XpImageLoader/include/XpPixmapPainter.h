#pragma once

#include "XpColor.h"
#include "XpGeometry.h"
#include "XpPixmap.h"
#include "XpSharedPtr.h"

// What a preview needs of a painter: the UI framework's painter implements it, so the loader itself
// never draws and never links a graphics library. Rectangles are in the painter's coordinates
// (destination) and in the pixmap's own pixels (source); both are half-open.
class XpPixmapPainter
{
public:
    virtual ~XpPixmapPainter() = default;

    // The source part of the pixmap scaled into the destination.
    virtual void DrawPixmap(const XpSharedPtr<XpPixmapBase>& pixmap, const XpRectTemplate<long>& source,
                            const XpRectTemplate<long>& destination) = 0;
    virtual void FillRect(const XpRectTemplate<long>& destination, const XpColor& colour) = 0;
};
