#pragma once

#include <cstdint>

#include "HfObject.h"
#include "HfTypes.h"
#include "XpGeometry.h"
#include "XpSharedPtr.h"

class HfDocument;

// The colour of one pixel as the display shows it, in the image's working colour space: the object of
// the pixel-information notification.
class HfPixelInformation : public HfObject
{
public:
    // The empty information: not valid, everything 0.
    HfPixelInformation();
    // Converts the engine values (14-bit scale, signed) as the display conversion would, with 16-bit
    // output, under the image's tone curves and shading correction. A working colour space other than
    // sRGB, Adobe RGB or wide-gamut D50 leaves the four values 0.
    HfPixelInformation(const XpPointTemplate<long>& point, const XpPointTemplate<long>& relativePoint, short red,
                       short green, short blue, XpSharedPtr<HfDocument> document, hfImageType imageType,
                       XpSizeTemplate<long>& imageSize);
    ~HfPixelInformation() override;

    bool m_valid = false;
    // Display coordinates of the full-size display cache.
    XpPointTemplate<long> m_point;
    // The point inside the picture: minus the valid image rectangle's top-left corner.
    XpPointTemplate<long> m_relativePoint;
    // The engine pixmap's, at the level the value was read from.
    XpSizeTemplate<long> m_imageSize;
    uint16_t m_red = 0;
    uint16_t m_green = 0;
    uint16_t m_blue = 0;
    uint16_t m_luminance = 0;
};

// Finds the pixel under `point` (display coordinates of the full-size display cache) and posts its
// information. The caller holds the document's operation and read locks.
void hfPostPixelInformation(const XpSharedPtr<HfDocument>& document, hfImageType imageType,
                            const XpPointTemplate<long>& point);
