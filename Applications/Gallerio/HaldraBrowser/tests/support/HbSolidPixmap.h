#pragma once

// A display pixmap of one colour, for the drawing tests.

#include <cstdint>

#include "XpBitmapImage.h"
#include "XpPixmap.h"
#include "XpSharedPtr.h"

namespace hbtest
{

// rgba is 0xRRGGBBAA.
inline XpSharedPtr<XpPixmapBase> SolidPixmap(long w, long h, uint32_t rgba)
{
    XpSharedPtr<XpPixmapBase> pixmap(XpNewPixmap<XpPixmapCache>(w, h));
    const auto& image = *static_cast<const XpBitmapImage*>(pixmap->GetPrivateHandle());
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x)
        {
            unsigned char* p = image.m_data + y * image.m_rowBytes + x * 4;
            p[0] = uint8_t(rgba >> 24);
            p[1] = uint8_t(rgba >> 16);
            p[2] = uint8_t(rgba >> 8);
            p[3] = uint8_t(rgba);
        }
    return pixmap;
}

} // namespace hbtest
