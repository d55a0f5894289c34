/*
 * Backs a pixmap with a malloc block, a bitmap wrapped over it and a drawing context on that
 * bitmap. The members are set only once all three exist, so a failed allocation leaves the
 * allocator empty.
 */
#include "XpCGBitmapAllocator.h"

#include <cstdlib>
#include <new>

#include "XpPixmapAllocator.h"
#include "plat/Bitmap.h"
#include "plat/DrawingContext.h"

XpCGBitmapAllocator::XpCGBitmapAllocator() = default;

XpCGBitmapAllocator::~XpCGBitmapAllocator()
{
    Release(nullptr);
}

void* XpCGBitmapAllocator::AllocateBySize(long width, long height, long rowBytes)
{
    Release(nullptr);
    // Negative values count by magnitude: a height of -3 allocates 3 rows.
    const long absHeight = height < 0 ? -height : height;
    const long absRowBytes = rowBytes < 0 ? -rowBytes : rowBytes;
    const long bytes = XpPixmapBlockBytes(absRowBytes, absHeight);
    if (bytes <= 0)
        return nullptr;
    void* memory = std::malloc(static_cast<size_t>(bytes));
    if (!memory)
        return nullptr;
    // Premultiplied with alpha last; the context's origin is already top-left.
    std::unique_ptr<plat::Bitmap> bitmap =
        plat::Bitmap::Wrap(static_cast<unsigned char*>(memory), width, absHeight, absRowBytes, true);
    auto* context = bitmap ? new (std::nothrow) plat::DrawingContext(*bitmap) : nullptr;
    if (!context || !context->IsValid())
    {
        delete context;
        std::free(memory);
        return nullptr;
    }
    m_bitmap = std::move(bitmap);
    m_context = context;
    m_memory = memory;
    return memory;
}

void XpCGBitmapAllocator::Release(void*)
{
    // The context refers to the bitmap and the bitmap to the memory, so they go in this order.
    delete m_context;
    m_context = nullptr;
    m_bitmap.reset();
    std::free(m_memory);
    m_memory = nullptr;
}
