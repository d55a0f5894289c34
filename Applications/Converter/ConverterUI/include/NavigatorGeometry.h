#pragma once

// The navigator's arithmetic: the thumbnail's size from the thumbnail pixmap, the red frame that marks
// the visible part on it, whether the whole image shows, and the drag that moves the frame and the
// visible rectangle it stands for. View rectangles count y upwards; drag rectangles are the view's
// pixels turned upside down (a view y is Hb - y - 1); image rectangles are the framework's.

#include "ClipGeometry.h"
#include "XpGeometry.h"


class NavigatorGeometry
{
public:
    static constexpr double kLongSide = 120.0;
    static constexpr double kMargin = 3.0;
    // Each side of the thumbnail keeps one point inside its margins, so the drawn image is never empty.
    static constexpr double kShortestSide = 2.0 * kMargin + 1.0;
    static constexpr double kFullFactor = 1.01;

    // The thumbnail's size for the pixmap rectangle P; empty for an empty P (nothing to draw).
    static HmSize ThumbnailSize(const XpRectTemplate<long>& pixmap);
    // Where the thumbnail is drawn inside a view of that size (m_rtImage).
    static HmRect ImageRect(HmSize thumbnail);
    // The panel's new frame (y-up): its right and top edges kept.
    static HmRect PanelFrame(const HmRect& panel, HmSize thumbnail);
    // The frame rectangle in view coordinates for the image I and the visible rectangle V.
    static HmRect FrameRect(const XpRectTemplate<long>& image, const XpRectTemplate<long>& visible,
                            const HmRect& imageRect);
    static bool IsFull(const XpRectTemplate<long>& image, const XpRectTemplate<long>& visible);
    // The drag rectangle for the frame `startFrame` grabbed at `start` and now at `at`, kept on the
    // thumbnail of a view with `bounds`.
    static XpRectTemplate<long> DragRect(const HmRect& startFrame, double startX, double startY, double atX,
                                         double atY, HmSize bounds);
    // The image rectangle a drag rectangle stands for, moved inside the image as far as its size allows.
    static XpRectTemplate<long> VisibleRect(const XpRectTemplate<long>& drag, const XpRectTemplate<long>& image,
                                            const HmRect& imageRect, double boundsHeight);
};
