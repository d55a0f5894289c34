// The JPEG reader on arbitrary bytes held in a memory file: frame size, decodes at 1/1 and 1/8,
// the RGB decode on a canvas, the Exif thumbnail, the embedded profile and the tag tree. Besides
// not crashing: a decode without a canvas has the frame's size divided by the scale, rounded up.
// Frames above 16 MP are not decoded at full size, to keep runs fast.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "XpImageIoJpeg.h"
#include "XpMemoryFile.h"

namespace
{

constexpr long long kFullSizeLimit = 16LL * 1000 * 1000;

long ScaledSize(long size, long scale)
{
    return (size + scale - 1) / scale;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    XpMemoryFile file;
    if (size > 0)
    {
        file.Write(data, static_cast<long long>(size), nullptr);
    }

    XpImageIoJpeg jpeg;
    XpSizeTemplate<long> frame;
    const bool known = jpeg.GetMainImageDimensionIgnoreOrientationTag(&file, 0, &frame) == 0;
    XpSizeTemplate<long> turned;
    (void)jpeg.GetMainImageDimension(&file, 0, &turned);
    const bool small = known && static_cast<long long>(frame.w) * frame.h <= kFullSizeLimit;

    if (small)
    {
        std::unique_ptr<XpPixmapCache> full(jpeg.Load(&file, 0, 1, nullptr, false, false));
    }
    std::unique_ptr<XpPixmapCache> eighth(jpeg.Load(&file, 0, 8, nullptr, false, false));

    {
        const long scale = small ? 2 : 8;
        std::unique_ptr<XpPixmapRGB8> rgb(jpeg.LoadRGB(&file, 0, nullptr, scale));
        if (rgb && known &&
            (rgb->Width() != ScaledSize(frame.w, scale) || rgb->Height() != ScaledSize(frame.h, scale)))
        {
            std::abort();
        }
    }
    {
        XpImageIoJpeg canvas;
        canvas.m_targetWidth = 16;
        canvas.m_targetHeight = 9;
        std::unique_ptr<XpPixmapRGB8> rgb(canvas.LoadRGB(&file, 0, nullptr, 8));
        if (rgb && known && (rgb->Width() < ScaledSize(frame.w, 8) || rgb->Height() < ScaledSize(frame.h, 8)))
        {
            std::abort();
        }
    }

    std::unique_ptr<XpPixmapCache> thumbnail(jpeg.LoadThumbnail(&file, 0));
    std::unique_ptr<XpMemoryFile> profile(jpeg.GetICCProfileAsBytes(&file, 0));
    if (profile && profile->GetSize() > static_cast<long long>(size))
    {
        std::abort();
    }
    (void)jpeg.GetTiffTagManager(&file, 0);
    return 0;
}
