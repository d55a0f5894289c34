/*
 * Converts between an image's coordinates and those of its navigator thumbnail. ThumbnailSize and
 * ImageRect set the scale, FrameRect maps the visible part onto the thumbnail, DragRect moves that
 * frame with the pointer, and VisibleRect maps the moved frame back to the image. HmRect values
 * measure y upwards while the XpRectTemplate ones measure it downwards, so the conversions flip
 * it. The functions work from their arguments and constants alone.
 */
#include "NavigatorGeometry.h"

#include <algorithm>
#include <cmath>

namespace
{
long Truncate(double value)
{
    // Rounds towards zero, so -2.7 becomes -2.
    return static_cast<long>(std::trunc(value));
}

// Moves [low, high) by whole steps to lie within [min, max), keeping its length.
void Within(long& low, long& high, long min, long max)
{
    // Both ends shift by the same amount: [-10, 90) within [0, 400) becomes [0, 100).
    if (low < min)
    {
        high += min - low;
        low = min;
    }
    else if (high > max)
    {
        low -= high - max;
        high = max;
    }
}
} // namespace

// An empty image gives a default size. Otherwise the longer side becomes kLongSide and the other
// is scaled and truncated: 4000 by 1000 gives a height of a quarter of kLongSide, unless
// kShortestSide is larger. A square takes the second branch and gets kLongSide twice.
HmSize NavigatorGeometry::ThumbnailSize(const XpRectTemplate<long>& p)
{
    if (p.IsEmpty())
        return {};
    const double w = static_cast<double>(p.Width());
    const double h = static_cast<double>(p.Height());
    HmSize size = w > h ? HmSize{kLongSide, std::trunc(kLongSide * h / w)} : HmSize{std::trunc(kLongSide * w / h), kLongSide};
    // A sliver of an image still gets a thumbnail with room inside its margins.
    size.width = std::max(size.width, kShortestSide);
    size.height = std::max(size.height, kShortestSide);
    return size;
}

HmRect NavigatorGeometry::ImageRect(HmSize thumbnail)
{
    return {kMargin, kMargin, thumbnail.width - 2.0 * kMargin, thumbnail.height - 2.0 * kMargin};
}

// Keeps the corner at x + width and y + height fixed while the panel takes the thumbnail's size.
HmRect NavigatorGeometry::PanelFrame(const HmRect& panel, HmSize thumbnail)
{
    return {panel.x + panel.width - thumbnail.width, panel.y + panel.height - thumbnail.height, thumbnail.width,
            thumbnail.height};
}

// The vertical offset is taken from the bottom edges: with an image 1000 high, a visible bottom of
// 750 and r.height 100, the frame sits 25 above r.y. An empty image returns early, as its size is
// the divisor.
HmRect NavigatorGeometry::FrameRect(const XpRectTemplate<long>& i, const XpRectTemplate<long>& v, const HmRect& r)
{
    if (i.IsEmpty())
        return {};
    const double wi = static_cast<double>(i.Width());
    const double hi = static_cast<double>(i.Height());
    return {r.x + static_cast<double>(v.left - i.left) * r.width / wi,
            r.y + static_cast<double>(i.bottom - v.bottom) * r.height / hi,
            static_cast<double>(v.Width()) * r.width / wi, static_cast<double>(v.Height()) * r.height / hi};
}

// A view of zero size counts as full. Otherwise both sides, multiplied by kFullFactor, must reach
// the image's.
bool NavigatorGeometry::IsFull(const XpRectTemplate<long>& i, const XpRectTemplate<long>& v)
{
    if (v.Width() == 0 && v.Height() == 0)
        return true;
    return !(static_cast<double>(v.Width()) * kFullFactor < static_cast<double>(i.Width()) ||
             static_cast<double>(v.Height()) * kFullFactor < static_cast<double>(i.Height()));
}

XpRectTemplate<long> NavigatorGeometry::DragRect(const HmRect& start, double startX, double startY, double atX,
                                                 double atY, HmSize b)
{
    const double xmin = kMargin;
    const double ymin = kMargin;
    // The largest x at which the frame's right edge still stays within the margin; ymax does the
    // same for height.
    const double xmax = xmin + (b.width - 2.0 * kMargin) - start.width;
    const double ymax = ymin + (b.height - 2.0 * kMargin) - start.height;
    double x = static_cast<double>(Truncate(start.x + atX - startX));
    double y = static_cast<double>(Truncate(start.y + atY - startY));
    if (xmin > x)
        x = static_cast<double>(Truncate(xmin));
    else if (x > xmax)
        x = static_cast<double>(Truncate(xmax));
    if (ymin > y)
        y = static_cast<double>(Truncate(ymin));
    else if (y > ymax)
        y = static_cast<double>(Truncate(ymax));
    const long left = Truncate(x);
    const long right = Truncate(x + start.width);
    // Flips y to count downwards: with b.height 100, y 20 and a frame 30 high, bottom is 79 and
    // top 49.
    const long bottom = Truncate(b.height - y - 1.0);
    const long top = Truncate(static_cast<double>(bottom) - start.height);
    return XpRectTemplate<long>(left, top, right, bottom);
}

XpRectTemplate<long> NavigatorGeometry::VisibleRect(const XpRectTemplate<long>& f, const XpRectTemplate<long>& i,
                                                    const HmRect& r, double boundsHeight)
{
    // The thumbnail keeps at least one point inside its margins, so neither divisor is zero.
    const double w0 = std::max(r.width, 1.0);
    const double h0 = std::max(r.height, 1.0);
    // The image area's top edge in the flipped coordinates of DragRect, with the same 1 taken off.
    // For a bounds height of 100, r.y 5 and r.height 90 it is 4, so a frame touching the top maps
    // to i.top.
    const double t = boundsHeight - (r.y + r.height) - 1.0;
    const double wi = static_cast<double>(i.Width());
    const double hi = static_cast<double>(i.Height());
    // Scales the offset within the thumbnail up to the image: f.left 30, r.x 5, w0 100 and wi 4000
    // give 1000, plus i.left for images that don't start at 0.
    long left = Truncate((static_cast<double>(f.left) - r.x) * wi / w0 + static_cast<double>(i.left));
    long top = Truncate((static_cast<double>(f.top) - t) * hi / h0 + static_cast<double>(i.top));
    long right = Truncate((static_cast<double>(f.right) - r.x) * wi / w0 + static_cast<double>(i.left));
    long bottom = Truncate((static_cast<double>(f.bottom) - t) * hi / h0 + static_cast<double>(i.top));
    // Truncated frame edges can map slightly outside the image; shifting both ends brings the
    // rectangle back without changing its size.
    Within(left, right, i.left, i.right);
    Within(top, bottom, i.top, i.bottom);
    return XpRectTemplate<long>(left, top, right, bottom);
}
