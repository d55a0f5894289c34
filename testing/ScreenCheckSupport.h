// Checks of a grabbed window by geometry: exact fills around holes, and the box of the pixels that
// differ from a fill.
#pragma once

#include <QImage>

#include <algorithm>
#include <vector>

#include "PlatInkTestSupport.h"
#include "XpColor.h"
#include "XpGeometry.h"

inline QRgb rgbOf(const XpColor& colour)
{
    return qRgb(static_cast<int>(colour.GetIntRed()), static_cast<int>(colour.GetIntGreen()),
                static_cast<int>(colour.GetIntBlue()));
}

// Pixels of rect, outside the holes, that are not the fill.
inline long offFill(const QImage& image, const XpRectTemplate<long>& rect, const std::vector<XpRectTemplate<long>>& holes,
                    QRgb fill)
{
    long count = 0;
    for (long y = rect.top; y < rect.bottom; ++y)
    {
        for (long x = rect.left; x < rect.right; ++x)
        {
            bool inHole = false;
            for (const XpRectTemplate<long>& hole : holes)
            {
                inHole = inHole || hole.PtInRect(XpPointTemplate<long>(x, y));
            }
            if (!inHole && (image.pixel(static_cast<int>(x), static_cast<int>(y)) & 0xFFFFFF) != (fill & 0xFFFFFF))
            {
                ++count;
            }
        }
    }
    return count;
}

// The box of the pixels of rect that are not the fill.
inline InkBox inkIn(const QImage& image, const XpRectTemplate<long>& rect, QRgb fill)
{
    InkBox box;
    for (long y = rect.top; y < rect.bottom; ++y)
    {
        for (long x = rect.left; x < rect.right; ++x)
        {
            if ((image.pixel(static_cast<int>(x), static_cast<int>(y)) & 0xFFFFFF) == (fill & 0xFFFFFF))
            {
                continue;
            }
            box.left = box.left < 0 ? x : std::min(box.left, x);
            box.top = box.top < 0 ? y : box.top;
            box.right = std::max(box.right, x);
            box.bottom = y;
        }
    }
    return box;
}
