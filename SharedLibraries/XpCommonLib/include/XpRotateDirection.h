#pragma once

// Rotation codes in quarter turns, with y growing downwards. The fixed underlying type
// lets callers carry values beyond the four turns (the writers' "keep the orientation").
enum xpRotateDirection : long
{
    xpRotateNone = 0,
    xpRotateLeft = 1, // a quarter turn counter-clockwise
    xpRotateHalf = 2,
    xpRotateRight = 3, // a quarter turn clockwise
};

// XpGeometry.h includes this header, so the geometry templates are only named here.
template <typename T>
class XpRectTemplate;
template <typename T>
class XpSizeTemplate;

// One rotation code as a value.
class XpRotateDirection
{
public:
    XpRotateDirection() = default;
    XpRotateDirection(xpRotateDirection direction) : m_direction(direction) {}

    xpRotateDirection Get() const { return m_direction; }
    void Set(xpRotateDirection direction) { m_direction = direction; }
    operator xpRotateDirection() const { return m_direction; }

    // `rect` inside a frame of `size` turned by the code (RotateRect of the rectangle); a code
    // other than the three turns gives `rect` unchanged.
    XpRectTemplate<long> GetRotatedRect(XpRectTemplate<long> rect, XpSizeTemplate<long> size) const;

private:
    xpRotateDirection m_direction = xpRotateNone;
};
