#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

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

    // Every destination row lies the same number of bytes after the one before, so each turn is a
    // start and a step per source row, and one loop serves all four.
    auto* const base = reinterpret_cast<unsigned char*>(plane->GetLine(0));
    const ptrdiff_t rowBytes = reinterpret_cast<unsigned char*>(plane->GetLine(1)) - base;
    const ptrdiff_t pixelBytes = ptrdiff_t(sizeof(Pixel));

    // The shading rate is 1.0 everywhere when the correction is off; a constant lets the pipeline
    // drop the division and the direct path's test.
    auto convertRows = [&](auto shaded)
    {
        for (long y = t; y < b; ++y)
        {
            const int16_t* rowR = red->GetLine(y);
            const int16_t* rowG = green->GetLine(y);
            const int16_t* rowB = blue->GetLine(y);
            // Where source pixel l goes, and the bytes to the place of pixel l + 1.
            ptrdiff_t first = 0, step = 0;
            switch (direction)
            {
            case hfRotateNone:
                first = y * rowBytes + destinationRect.left * pixelBytes;
                step = pixelBytes;
                break;
            case hfRotateQuarterLeft:
                first = (destinationRect.top + (r - 1 - l)) * rowBytes + y * pixelBytes;
                step = -rowBytes;
                break;
            case hfRotateHalf:
                first = (destinationRect.bottom - 1 - (y - t)) * rowBytes +
                        (destinationRect.left + n - 1) * pixelBytes;
                step = -pixelBytes;
                break;
            case hfRotateQuarterRight:
                first = l * rowBytes + (destinationRect.right - 1 - (y - t)) * pixelBytes;
                step = rowBytes;
                break;
            }
            unsigned char* const start = base + first;
            for (long i = 0; i < n; ++i)
            {
                const long x = l + i;
                double gain = 1.0;
                if constexpr (decltype(shaded)::value)
                    gain = converter.m_shading.GetShadingRate(width, height, int(x), int(y));
                converter.ConvertPixel(rowR[x], rowG[x], rowB[x], gain,
                                       *reinterpret_cast<Pixel*>(start + i * step));
            }
        }
    };
    if (converter.m_shading.IsOff())
        convertRows(std::false_type());
    else
        convertRows(std::true_type());
}
