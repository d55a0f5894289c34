#pragma once

#include <cstdint>

#include "HfTypes.h"
#include "XpGeometry.h"

// Converts one tile while turning it: walks the source rectangle row by row and writes each converted
// pixel where the turn of the whole W x H source image puts it. No intermediate image is made.
// The caller passes destinationRect = sourceRect turned by `direction` within W x H; only pixels of
// destinationRect are written. A direction outside 0..3 converts nothing.
template <class Src, class Dst, class Conv>
class HfRotateImage
{
public:
    void operator()(const Src& source, Dst& destination, Conv& converter, const XpRectTemplate<long>& sourceRect,
                    const XpRectTemplate<long>& destinationRect, hfRotateDirection direction) const;
};

template <class Src, class Dst, class Conv>
void HfRotateImage<Src, Dst, Conv>::operator()(const Src& source, Dst& destination, Conv& converter,
                                               const XpRectTemplate<long>& sourceRect,
                                               const XpRectTemplate<long>& destinationRect,
                                               hfRotateDirection direction) const
{
    typedef typename Conv::PixelType Pixel;
    const auto* in = source.GetPixmap();
    const auto* out = destination.GetPixmap();
    if (in == nullptr || out == nullptr || out->GetPlane0() == nullptr)
        return;
    const auto* red = in->GetPlane0();
    const auto* green = in->GetPlane1();
    const auto* blue = in->GetPlane2();
    const auto* plane = out->GetPlane0();
    const long l = sourceRect.left, t = sourceRect.top, r = sourceRect.right, b = sourceRect.bottom;
    const long n = r - l;
    const int width = int(in->Width()), height = int(in->Height());
    if (direction < hfRotateNone || direction > hfRotateQuarterRight || n <= 0)
        return;

    for (long y = t; y < b; ++y)
    {
        const int16_t* rowR = red->GetLine(y);
        const int16_t* rowG = green->GetLine(y);
        const int16_t* rowB = blue->GetLine(y);
        auto convert = [&](long x, Pixel& pixel)
        {
            converter.ConvertPixel(rowR[x], rowG[x], rowB[x],
                                   converter.m_shading.GetShadingRate(width, height, int(x), int(y)), pixel);
        };
        switch (direction)
        {
        case hfRotateNone:
        {
            Pixel* d = static_cast<Pixel*>(plane->GetLine(y)) + destinationRect.left + n - 1;
            for (long x = r - 1; x >= l; --x)
                convert(x, *d--);
            break;
        }
        case hfRotateQuarterLeft:
            for (long x = r - 1; x >= l; --x)
                convert(x, static_cast<Pixel*>(plane->GetLine(destinationRect.top + (r - 1 - x)))[y]);
            break;
        case hfRotateHalf:
        {
            Pixel* d = static_cast<Pixel*>(plane->GetLine(destinationRect.bottom - 1 - (y - t))) +
                       destinationRect.left + n - 1;
            for (long x = l; x < r; ++x)
                convert(x, *d--);
            break;
        }
        case hfRotateQuarterRight:
        {
            const long column = destinationRect.right - 1 - (y - t);
            for (long x = l; x < r; ++x)
                convert(x, static_cast<Pixel*>(plane->GetLine(x))[column]);
            break;
        }
        }
    }
}
