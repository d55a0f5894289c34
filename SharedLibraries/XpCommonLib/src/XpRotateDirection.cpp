/*
 * Turns a rectangle within an area of the given size; a direction other than left, half or right
 * returns it unchanged.
 */
#include "XpRotateDirection.h"

#include "XpGeometry.h"

XpRectTemplate<long> XpRotateDirection::GetRotatedRect(XpRectTemplate<long> rect,
                                                       XpSizeTemplate<long> size) const
{
    switch (m_direction)
    {
    case xpRotateLeft:
    case xpRotateHalf:
    case xpRotateRight:
        rect.RotateRect(m_direction, size.w, size.h);
        break;
    default:
        break;
    }
    return rect;
}
