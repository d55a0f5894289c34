#pragma once

#include <utility>

#include "HfTypes.h"
#include "XpGeometry.h"

// Root of the document framework's shareable objects.
class HfObject
{
public:
    virtual ~HfObject() = default;
};

// One value carried by a notification; observers read it after a dynamic downcast.
template <class T>
class HfData : public HfObject
{
public:
    explicit HfData(T value) : m_value(std::move(value)) {}

    T m_value;
};

// A rectangle that received new pixels, in its level's pixels and in full-size pixels.
class HfUpdateRect : public HfObject
{
public:
    HfUpdateRect(hfImageResolution resolution, const XpRectTemplate<long>& rect,
                 const XpRectTemplate<long>& fullSizeRect)
        : m_resolution(resolution), m_rect(rect), m_fullSizeRect(fullSizeRect)
    {
    }

    hfImageResolution m_resolution;
    XpRectTemplate<long> m_rect;
    XpRectTemplate<long> m_fullSizeRect;
};

// The image point under the pointer of an image pane; (-1, -1) when the pointer left it.
class HfPointImage : public HfObject
{
public:
    HfPointImage(hfImageType imageType, long x, long y) : m_imageType(imageType), m_x(x), m_y(y) {}

    hfImageType m_imageType;
    long m_x;
    long m_y;
};
