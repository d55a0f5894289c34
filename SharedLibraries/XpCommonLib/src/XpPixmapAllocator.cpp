/*
 * Allocates pixel memory for pixmaps. Both allocators size a block with XpPixmapBlockBytes and get
 * it from XpPixmapAllocateBlock. XpNSImageAllocator owns one image at a time, so a new allocate
 * call first frees the previous pixels, even if it then fails.
 */
#include "XpPixmapAllocator.h"

#include "plat/PixelMemory.h"

#include <cstring>
#include <new>

void* XpPixmapAllocateBlock(size_t bytes)
{
    return plat::AllocatePixelBlock(bytes);
}

// Gives -1 for negative input, overflow or more than INT32_MAX bytes, and 0 for an empty block;
// the callers here refuse both.
long XpPixmapBlockBytes(long rowBytes, long rows)
{
    long bytes = 0;
    if (rowBytes < 0 || rows < 0 || __builtin_mul_overflow(rowBytes, rows, &bytes) || bytes > INT32_MAX)
        return -1;
    return bytes;
}

// Signs are dropped: height -10 with 40 bytes per row needs 400 bytes.
void* XpDefaultAllocator::AllocateBySize(long, long height, long rowBytes)
{
    const long bytes = XpPixmapBlockBytes(rowBytes < 0 ? -rowBytes : rowBytes, height < 0 ? -height : height);
    return bytes > 0 ? XpPixmapAllocateBlock(static_cast<size_t>(bytes)) : nullptr;
}

void* XpNSImageAllocator::allocate(long width, long height, long rowBytes, bool fillWhite)
{
    Release(nullptr);
    if (width < 1 || height < 1 || width > INT32_MAX / 4 || rowBytes < width * 4)
        return nullptr;
    const long bytes = XpPixmapBlockBytes(rowBytes, height);
    if (bytes <= 0)
        return nullptr;
    auto* image = new (std::nothrow) XpBitmapImage;
    if (!image)
        return nullptr;
    image->m_data = static_cast<unsigned char*>(XpPixmapAllocateBlock(static_cast<size_t>(bytes)));
    if (!image->m_data)
    {
        delete image;
        return nullptr;
    }
    image->m_width = static_cast<int32_t>(width);
    image->m_height = static_cast<int32_t>(height);
    image->m_rowBytes = static_cast<int32_t>(rowBytes);
    image->m_premultiplied = !m_nonPremultiplied;
    // A new pixmap is opaque white.
    if (fillWhite)
        std::memset(image->m_data, 0xFF, static_cast<size_t>(bytes));
    m_image = image;
    return image->m_data;
}

// The argument is ignored, and clearing m_image makes a second call harmless.
void XpNSImageAllocator::Release(void*)
{
    if (!m_image)
        return;
    std::free(m_image->m_data);
    delete m_image;
    m_image = nullptr;
}
