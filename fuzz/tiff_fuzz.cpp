// The TIFF reader on arbitrary bytes in a memory file: the four pixmap types, the size query, the
// tag tree and the embedded profile. Besides not crashing: a loaded image never has more pixels
// than the file has bytes, and a 16-bit RGB image written back with the file's own tags reads
// back with the same pixels.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "XpImageIoTiff.h"
#include "XpMemoryFile.h"

namespace
{

template <class P>
void LoadAs(const std::uint8_t* data, std::size_t size)
{
    XpMemoryFile file(const_cast<std::uint8_t*>(data), static_cast<long long>(size), false);
    XpImageIoTiff io;
    std::unique_ptr<P> pixmap(io.LoadSpecifiedPixmapType<P>(&file, 0, nullptr));
    if (pixmap && static_cast<unsigned long long>(pixmap->Width()) * pixmap->Height() > size)
    {
        __builtin_trap();
    }
}

bool SamePixels(const XpPixmapRGB16& a, const XpPixmapRGB16& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height())
    {
        return false;
    }
    for (long y = 0; y < a.Height(); ++y)
    {
        const auto* p = a.GetPlane0()->GetLine(y);
        const auto* q = b.GetPlane0()->GetLine(y);
        for (long x = 0; x < a.Width(); ++x)
        {
            if (p[x].r != q[x].r || p[x].g != q[x].g || p[x].b != q[x].b)
            {
                return false;
            }
        }
    }
    return true;
}

// Writes the image with the source's tree (the writer edits a clone) and reads it back.
void RoundTrip(const std::uint8_t* data, std::size_t size)
{
    XpMemoryFile file(const_cast<std::uint8_t*>(data), static_cast<long long>(size), false);
    XpImageIoTiff io(false, 16, "fuzz");
    std::unique_ptr<XpPixmapRGB16> image(io.LoadSpecifiedPixmapType<XpPixmapRGB16>(&file, 0, nullptr));
    if (!image || image->Width() * image->Height() > 4096)
    {
        return;
    }
    XpSharedPtr<XpTiffTagManager> tags = io.GetTiffTagManager(&file, 0);
    XpMemoryFile out;
    if (io.Store(image.get(), tags, &out, nullptr, XpRectTemplate<long>(0, 0, 0, 0), xpRotateDirection(4),
                 nullptr, nullptr) != 0)
    {
        __builtin_trap();
    }
    XpImageIoTiff reader;
    std::unique_ptr<XpPixmapRGB16> back(reader.LoadSpecifiedPixmapType<XpPixmapRGB16>(&out, 0, nullptr));
    if (!back || !SamePixels(*image, *back))
    {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    LoadAs<XpPixmapRGB16>(data, size);
    LoadAs<XpPixmapCache>(data, size);
    LoadAs<XpPixmapCrCbY16>(data, size);
    LoadAs<XpPixmapRGB8>(data, size);

    XpMemoryFile file(const_cast<std::uint8_t*>(data), static_cast<long long>(size), false);
    XpImageIoTiff io;
    XpSizeTemplate<long> dimension;
    (void)io.GetMainImageDimension(&file, 0, &dimension);
    (void)io.GetTiffTagManager(&file, 0);
    std::unique_ptr<XpMemoryFile> profile(io.GetICCProfileAsBytes(&file, 0));

    RoundTrip(data, size);
    return 0;
}
