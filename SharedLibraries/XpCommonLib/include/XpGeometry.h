#pragma once

#include <type_traits>

#include "XpRotateDirection.h"

// Plane geometry over long, float and double. The long instance works in truncating
// integer arithmetic throughout; that truncation is what every fitted thumbnail relies on.

template <typename T>
class XpPointTemplate
{
public:
    T x;
    T y;

    XpPointTemplate() : x(0), y(0) {}
    XpPointTemplate(T px, T py) : x(px), y(py) {}

    template <typename U>
    XpPointTemplate operator+(const XpPointTemplate<U>& other) const
    {
        return XpPointTemplate(static_cast<T>(x + other.x), static_cast<T>(y + other.y));
    }

    template <typename U>
    XpPointTemplate operator-(const XpPointTemplate<U>& other) const
    {
        return XpPointTemplate(static_cast<T>(x - other.x), static_cast<T>(y - other.y));
    }

    // Turns a pixel of a W x H frame by quarter turns, in the sense of RotateRect.
    void RotatePoint(long turns, long W, long H) requires std::is_same_v<T, long>
    {
        const long px = x;
        const long py = y;
        switch (turns & 3)
        {
        case 1:
            x = py;
            y = W - 1 - px;
            break;
        case 2:
            x = W - 1 - px;
            y = H - 1 - py;
            break;
        case 3:
            x = H - 1 - py;
            y = px;
            break;
        default:
            break;
        }
    }
};

template <typename T>
class XpSizeTemplate
{
public:
    T w;
    T h;

    XpSizeTemplate() : w(0), h(0) {}
    XpSizeTemplate(T width, T height) : w(width), h(height) {}
    XpSizeTemplate(const XpSizeTemplate&) = default;
    XpSizeTemplate& operator=(const XpSizeTemplate&) = default;

    XpSizeTemplate& operator+=(const XpSizeTemplate& other)
    {
        w += other.w;
        h += other.h;
        return *this;
    }
    XpSizeTemplate& operator-=(const XpSizeTemplate& other)
    {
        w -= other.w;
        h -= other.h;
        return *this;
    }
    XpSizeTemplate operator+(const XpSizeTemplate& other) const { return XpSizeTemplate(*this) += other; }
    XpSizeTemplate operator-(const XpSizeTemplate& other) const { return XpSizeTemplate(*this) -= other; }
    bool operator==(const XpSizeTemplate& other) const { return w == other.w && h == other.h; }
    bool operator!=(const XpSizeTemplate& other) const { return !(*this == other); }

    // 0 x 5 is not empty: only a size with neither extent is.
    bool IsEmpty() const { return w == 0 && h == 0; }
};

// Right and bottom are exclusive. The edges share storage with two corner points so that
// TopLeft() and BottomRight() can hand out references that move the edges.
template <typename T>
class XpRectTemplate
{
public:
    union
    {
        struct
        {
            T left;
            T top;
            T right;
            T bottom;
        };
        XpPointTemplate<T> m_corners[2];
    };

    XpRectTemplate() { SetEmpty(); }
    XpRectTemplate(T l, T t, T r, T b) { SetRect(l, t, r, b); }
    XpRectTemplate(const XpPointTemplate<T>& origin, const XpSizeTemplate<T>& size) { SetRect(origin, size); }
    XpRectTemplate(const XpRectTemplate&) = default;
    XpRectTemplate& operator=(const XpRectTemplate&) = default;

    void SetRect(T l, T t, T r, T b)
    {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    void SetRect(const XpPointTemplate<T>& origin, const XpSizeTemplate<T>& size)
    {
        SetRect(origin.x, origin.y, origin.x + size.w, origin.y + size.h);
    }

    T Width() const { return right - left; }
    T Height() const { return bottom - top; }
    XpSizeTemplate<T> Size() const { return XpSizeTemplate<T>(Width(), Height()); }

    bool IsEmpty() const { return !(left < right && top < bottom); }
    void SetEmpty() { SetRect(0, 0, 0, 0); }

    bool IsEqual(const XpRectTemplate& other) const
    {
        return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
    }
    bool operator==(const XpRectTemplate& other) const { return IsEqual(other); }
    bool operator!=(const XpRectTemplate& other) const { return !IsEqual(other); }

    XpPointTemplate<T>& TopLeft() { return m_corners[0]; }
    XpPointTemplate<T>& BottomRight() { return m_corners[1]; }
    const XpPointTemplate<T>& TopLeft() const { return m_corners[0]; }
    const XpPointTemplate<T>& BottomRight() const { return m_corners[1]; }

    void Normalize()
    {
        if (right < left)
        {
            const T t = left;
            left = right;
            right = t;
        }
        if (bottom < top)
        {
            const T t = top;
            top = bottom;
            bottom = t;
        }
    }

    bool PtInRect(const XpPointTemplate<T>& p) const
    {
        return left <= p.x && p.x < right && top <= p.y && p.y < bottom;
    }

    void Offset(T dx, T dy)
    {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    void Offset(const XpPointTemplate<T>& d) { Offset(d.x, d.y); }

    void Inflate(T dLeft, T dTop, T dRight, T dBottom)
    {
        left -= dLeft;
        top -= dTop;
        right += dRight;
        bottom += dBottom;
    }
    void Inflate(T dx, T dy) { Inflate(dx, dy, dx, dy); }
    void Inflate(const XpSizeTemplate<T>& d) { Inflate(d.w, d.h, d.w, d.h); }

    // a or b may be this rectangle.
    bool Intersect(const XpRectTemplate& a, const XpRectTemplate& b)
    {
        const XpRectTemplate r(Max(a.left, b.left), Max(a.top, b.top), Min(a.right, b.right),
                               Min(a.bottom, b.bottom));
        if (r.IsEmpty())
        {
            SetEmpty();
            return false;
        }
        *this = r;
        return true;
    }

    // Empty operands take no part. a or b may be this rectangle.
    bool Union(const XpRectTemplate& a, const XpRectTemplate& b)
    {
        const bool aEmpty = a.IsEmpty();
        const bool bEmpty = b.IsEmpty();
        if (aEmpty && bEmpty)
        {
            SetEmpty();
            return false;
        }
        if (aEmpty || bEmpty)
        {
            *this = aEmpty ? b : a;
            return true;
        }
        *this = XpRectTemplate(Min(a.left, b.left), Min(a.top, b.top), Max(a.right, b.right),
                               Max(a.bottom, b.bottom));
        return true;
    }

    static bool IsIntersected(const XpRectTemplate& a, const XpRectTemplate& b)
    {
        return Max(a.left, b.left) < Min(a.right, b.right) && Max(a.top, b.top) < Min(a.bottom, b.bottom);
    }

    void ArrangeCenter(const XpRectTemplate& box)
    {
        ArrangeHCenter(box);
        ArrangeVCenter(box);
    }
    void ArrangeHCenter(const XpRectTemplate& box)
    {
        const T width = Width();
        left = box.left + Half(box.Width() - width);
        right = left + width;
    }
    void ArrangeVCenter(const XpRectTemplate& box)
    {
        const T height = Height();
        top = box.top + Half(box.Height() - height);
        bottom = top + height;
    }

    // Inside fit: the largest size of w:h's proportions within the box. A zero height, box
    // height, or (in the branch that divides by it) a zero width gives 0 x 0.
    static void GetFitRect(T w, T h, T boxW, T boxH, T& outW, T& outH)
    {
        outW = 0;
        outH = 0;
        if (h == 0 || boxH == 0)
            return;
        if (w * boxH < h * boxW)
        {
            outW = w * boxH / h;
            outH = boxH;
        }
        else if (w != 0)
        {
            outW = boxW;
            outH = h * boxW / w;
        }
    }

    // Outside fit: the smallest size of w:h's proportions that covers the box; zeros as above.
    static void GetFitRectOutside(T w, T h, T boxW, T boxH, T& outW, T& outH)
    {
        outW = 0;
        outH = 0;
        if (h == 0 || boxH == 0)
            return;
        if (w * boxH < h * boxW)
        {
            if (w != 0)
            {
                outW = boxW;
                outH = h * boxW / w;
            }
        }
        else
        {
            outW = w * boxH / h;
            outH = boxH;
        }
    }

    void FitInsideAndArrangeCenter(const XpRectTemplate& box)
    {
        T outW;
        T outH;
        GetFitRect(Width(), Height(), box.Width(), box.Height(), outW, outH);
        right = left + outW;
        bottom = top + outH;
        ArrangeCenter(box);
    }
    void FitOutsideAndArrangeCenter(const XpRectTemplate& box)
    {
        T outW;
        T outH;
        GetFitRectOutside(Width(), Height(), box.Width(), box.Height(), outW, outH);
        right = left + outW;
        bottom = top + outH;
        ArrangeCenter(box);
    }

    // Compares width / height quotients; the other rectangle's is always the truncated integer
    // one. A rectangle of zero height has no quotient: it matches only another of zero height.
    bool CompareAspectRatio(XpRectTemplate<long> other) const
    {
        const T height = Height();
        const long otherHeight = other.Height();
        if (height == 0 || otherHeight == 0)
            return height == 0 && otherHeight == 0;
        return Width() / height == static_cast<T>(other.Width() / otherHeight);
    }

    // Turns the rectangle inside a W x H frame; turns 1 and 3 leave it in an H x W frame.
    void RotateRect(long turns, T W, T H)
    {
        const T l = left;
        const T t = top;
        const T r = right;
        const T b = bottom;
        switch (turns & 3)
        {
        case 1:
            SetRect(t, W - r, b, W - l);
            break;
        case 2:
            SetRect(W - r, H - b, W - l, H - t);
            break;
        case 3:
            SetRect(H - b, l, H - t, r);
            break;
        default:
            break;
        }
    }

    // Undoes RotateRect(turns, ...) when W x H is the frame the rectangle is in now.
    void ReverseRotateRect(long turns, T W, T H) { RotateRect(4 - turns, W, H); }

    // The pixel of destination column i, row j is read at origin + i * stepX + j * stepY.
    // For the same turns this walk turns the picture in the opposite sense to RotateRect.
    void GetRotateOrigin(long turns, XpPointTemplate<T>& origin, XpPointTemplate<T>& stepX,
                         XpPointTemplate<T>& stepY) const
    {
        switch (turns & 3)
        {
        case 1:
            origin = XpPointTemplate<T>(left, bottom - 1);
            stepX = XpPointTemplate<T>(0, -1);
            stepY = XpPointTemplate<T>(1, 0);
            break;
        case 2:
            origin = XpPointTemplate<T>(right - 1, bottom - 1);
            stepX = XpPointTemplate<T>(-1, 0);
            stepY = XpPointTemplate<T>(0, -1);
            break;
        case 3:
            origin = XpPointTemplate<T>(right - 1, top);
            stepX = XpPointTemplate<T>(0, 1);
            stepY = XpPointTemplate<T>(-1, 0);
            break;
        default:
            origin = XpPointTemplate<T>(left, top);
            stepX = XpPointTemplate<T>(1, 0);
            stepY = XpPointTemplate<T>(0, 1);
            break;
        }
    }

private:
    static T Min(T a, T b) { return b < a ? b : a; }
    static T Max(T a, T b) { return a < b ? b : a; }

    // Integer halving truncates toward zero: a rectangle 3 wider than its box starts 1 left of it.
    static T Half(T v)
    {
        if constexpr (std::is_integral_v<T>)
            return v / 2;
        else
            return v * static_cast<T>(0.5);
    }
};
