#pragma once

// The image pane's geometry in the pane's own terms: view rectangles with the origin at the bottom left
// and y upwards (points), view pixels with the origin at the top left and y downwards, and the container
// that holds the image view inside the clip view. Pure arithmetic, so the pane's tables are tested
// without a window.

#include "XpGeometry.h"

// A y-up rectangle in points.
struct HmRect
{
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;

    bool operator==(const HmRect&) const = default;
    bool IsEmpty() const { return !(width > 0.0 && height > 0.0); }
};

struct HmSize
{
    double width = 0.0;
    double height = 0.0;
    bool operator==(const HmSize&) const = default;
};

class ClipGeometry
{
public:
    // Room the scrollers would take, left around an image that needs none.
    static constexpr double kScrollerAllowance = 15.0;

    // Where the image view goes in its container and how large the container is.
    struct Centring
    {
        bool needHorizontal = false;
        bool needVertical = false;
        HmSize container;
        HmRect view;
    };
    // `withoutScrollers` (N) and `withScrollers` (B) are the pane's content sizes; (cx, cy) the image at
    // the current zoom.
    static Centring Centre(HmSize withoutScrollers, HmSize withScrollers, long cx, long cy);

    // The dirty rectangle widened outwards to whole image pixels at a zoom of 2 or more.
    static HmRect WidenDirty(const HmRect& dirty, double zoom);

    // The part of the pixmap to copy into `destination` (view points of a view with `bounds`), with the
    // origin at the pixmap's top left: computed against the bottom-left origin, then flipped once.
    // `valid` is the valid rectangle in the pixmap, `pixmapHeight` the pixmap's height.
    static HmRect SourceRect(const XpRectTemplate<long>& valid, long pixmapHeight, HmSize bounds,
                             const HmRect& destination);

    // The visible rectangle (y-up points) of a view `height` high, in view pixels.
    static XpRectTemplate<long> ToViewPixels(const HmRect& visible, double height);
    // A view-pixel rectangle as the y-up rectangle the outline strokes.
    static HmRect OutlineRect(const XpRectTemplate<long>& pixels, double height);

    // The view rectangle to redraw for converted tiles in `update` (image pixels, image area `valid`, zoom
    // z): one pixel larger on every side, cut to the view (cx, cy) and to the visible view pixels, one
    // pixel taller as drawn. Empty when nothing of it shows.
    static HmRect TileRedrawRect(const XpRectTemplate<long>& update, const XpRectTemplate<long>& valid, double zoom,
                                 long cx, long cy, const XpRectTemplate<long>& visiblePixels, double height);

    // The container's scroll point (bottom-left origin) that shows the document's visible rectangle
    // `visible` (image pixels) in a view `height` high.
    static long ScrollX(const XpRectTemplate<long>& visible, const XpRectTemplate<long>& valid, double zoom);
    static long ScrollY(const XpRectTemplate<long>& visible, const XpRectTemplate<long>& valid, double zoom,
                        double height);
};
