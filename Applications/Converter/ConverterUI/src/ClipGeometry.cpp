/*
 * Works out pixel geometry for an image in a zoomed, scrolling view: whether scroll bars are
 * needed, where the image sits, what must be redrawn and which pixmap area supplies it. Nothing is
 * kept between calls, so order does not matter. Where a height is passed in, it turns rows counted
 * from the top into a y measured from the bottom or back, so it must belong to the same view as
 * the rectangle.
 */
#include "ClipGeometry.h"

#include <algorithm>

ClipGeometry::Centring ClipGeometry::Centre(HmSize n, HmSize b, long cx, long cy)
{
    Centring out;
    // The two bars depend on each other: a vertical bar leaves only b's width, a horizontal one
    // only b's height. With n 500x400, b 485x385 and an image of 490x450, the height overflows, so
    // 490 is tested against 485 and both bars are needed.
    out.needHorizontal = cy > n.height ? cx > b.width : cx > n.width;
    out.needVertical = cy > n.height || (out.needHorizontal && cy > b.height);
    const double w = static_cast<double>(cx);
    const double h = static_cast<double>(cy);
    if (!out.needHorizontal && !out.needVertical)
    {
        out.container = {n.width - kScrollerAllowance, n.height - kScrollerAllowance};
        // The spare space is cut to a whole number and halved as an integer, so the image starts
        // on a whole pixel: 101 spare gives an offset of 50.
        out.view = {static_cast<double>(static_cast<long>(n.width - w - kScrollerAllowance) / 2),
                    static_cast<double>(static_cast<long>(n.height - h - kScrollerAllowance) / 2), w, h};
    }
    else if (out.needVertical && !out.needHorizontal)
    {
        out.container = {b.width, h};
        out.view = {static_cast<double>(static_cast<long>(b.width - w) / 2), 0.0, w, h};
    }
    else if (out.needHorizontal && !out.needVertical)
    {
        out.container = {w, b.height};
        out.view = {0.0, static_cast<double>(static_cast<long>(b.height - h) / 2), w, h};
    }
    else
    {
        out.container = {w, h};
        out.view = {0.0, 0.0, w, h};
    }
    return out;
}

HmRect ClipGeometry::WidenDirty(const HmRect& r, double zoom)
{
    if (zoom < 2.0)
        return r;
    // Edges move outward to multiples of the whole part of the zoom. At zoom 3.5, x 7 and width 5
    // become x 6 and width 6: 7 goes down to 6, and the right edge 12 is already a multiple of 3.
    const long s = static_cast<long>(zoom);
    const long x0 = (static_cast<long>(r.x) / s) * s;
    const long y0 = (static_cast<long>(r.y) / s) * s;
    const long x1 = ((static_cast<long>(r.x + r.width) + s - 1) / s) * s;
    const long y1 = ((static_cast<long>(r.y + r.height) + s - 1) / s) * s;
    return {static_cast<double>(x0), static_cast<double>(y0), static_cast<double>(x1 - x0),
            static_cast<double>(y1 - y0)};
}

HmRect ClipGeometry::SourceRect(const XpRectTemplate<long>& valid, long pixmapHeight, HmSize bounds,
                                const HmRect& d)
{
    const long bw = static_cast<long>(bounds.width);
    const long bh = static_cast<long>(bounds.height);
    if (bw <= 0 || bh <= 0)
        return {};
    // Single-precision products, truncated before the integer division, as the drawing has always done.
    const float w = static_cast<float>(valid.Width());
    const float hr = static_cast<float>(valid.Height());
    // Adding half of bw before dividing by bw rounds to the nearest pixel: with 1000 valid columns
    // over a width of 300, d.x 100 gives 100150 / 300 = 333.
    const long sx = valid.left + static_cast<long>(w * static_cast<float>(d.x) + static_cast<float>(bw) / 2) / bw;
    const long sy = (pixmapHeight - valid.bottom) +
                    static_cast<long>(hr * static_cast<float>(d.y) + static_cast<float>(bh) / 2) / bh;
    const long sw = static_cast<long>(w * static_cast<float>(d.width) + static_cast<float>(bw) / 2) / bw;
    const long sh = static_cast<long>(hr * static_cast<float>(d.height) + static_cast<float>(bh) / 2) / bh;
    // The pixmap's rows run from the top: flip once.
    const long top = pixmapHeight - sy - sh;
    return {static_cast<double>(sx), static_cast<double>(top), static_cast<double>(sw), static_cast<double>(sh)};
}

XpRectTemplate<long> ClipGeometry::ToViewPixels(const HmRect& v, double height)
{
    // Top and bottom swap roles in the flip: with height 100, a rectangle at y 10 that is 20 high
    // covers rows 70 to 90.
    return XpRectTemplate<long>(static_cast<long>(v.x), static_cast<long>(height - (v.y + v.height)),
                                static_cast<long>(v.x + v.width), static_cast<long>(height - v.y));
}

HmRect ClipGeometry::OutlineRect(const XpRectTemplate<long>& s, double height)
{
    return {static_cast<double>(s.left), height - static_cast<double>(s.bottom) - 1.0,
            static_cast<double>(s.Width()), static_cast<double>(s.Height())};
}

namespace
{
long ToView(long i, long origin, double zoom)
{
    return static_cast<long>(zoom * static_cast<double>(i - origin) + 0.5);
}

XpRectTemplate<long> Intersect(const XpRectTemplate<long>& a, const XpRectTemplate<long>& b)
{
    XpRectTemplate<long> r;
    r.left = std::max(a.left, b.left);
    r.top = std::max(a.top, b.top);
    r.right = std::min(a.right, b.right);
    r.bottom = std::min(a.bottom, b.bottom);
    // Disjoint inputs leave crossed edges; they are replaced by the standard empty rectangle so
    // that the next intersection does not work on them.
    if (r.IsEmpty())
        r.SetEmpty();
    return r;
}
} // namespace

HmRect ClipGeometry::TileRedrawRect(const XpRectTemplate<long>& u, const XpRectTemplate<long>& v, double zoom,
                                    long cx, long cy, const XpRectTemplate<long>& visiblePixels, double height)
{
    // One pixel is added on each side, after the zoomed edges are rounded. At zoom 2 with v.left
    // 5, a tile from 10 to 20 maps to 10 to 30 and is widened to 9 to 31.
    XpRectTemplate<long> r(ToView(u.left, v.left, zoom) - 1, ToView(u.top, v.top, zoom) - 1,
                           ToView(u.right, v.left, zoom) + 1, ToView(u.bottom, v.top, zoom) + 1);
    r = Intersect(r, XpRectTemplate<long>(0, 0, cx, cy));
    if (r.IsEmpty())
        return {};
    r = Intersect(r, visiblePixels);
    if (r.IsEmpty())
        return {};
    // The extra row lies below the rectangle: with height 100, rows 9 to 31 give y 68 and a height
    // of 23, so the upper edge stays at 91, which is 100 - 9.
    return {static_cast<double>(r.left), height - static_cast<double>(r.bottom) - 1.0,
            static_cast<double>(r.Width()), static_cast<double>(r.Height() + 1)};
}

long ClipGeometry::ScrollX(const XpRectTemplate<long>& d, const XpRectTemplate<long>& v, double zoom)
{
    return ToView(d.left, v.left, zoom);
}

long ClipGeometry::ScrollY(const XpRectTemplate<long>& d, const XpRectTemplate<long>& v, double zoom, double height)
{
    // The lower edge of d, measured from the bottom of the view: at zoom 2 with v.top 0 and height
    // 100, a bottom of 30 gives 100 - 60 = 40.
    return static_cast<long>(height) - ToView(d.bottom, v.top, zoom);
}
