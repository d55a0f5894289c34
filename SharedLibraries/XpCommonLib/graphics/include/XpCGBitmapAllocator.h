#pragma once

#include <memory>

namespace plat
{
class Bitmap;
class DrawingContext;
} // namespace plat

// A premultiplied RGBA bitmap in plain memory with a drawing context on it; drawing with a
// top-left origin lands in the pixmap's top-first rows. The private handle is the context
// (plat::DrawingContext). Allocates by size only; the block is left uninitialised.
class XpCGBitmapAllocator
{
public:
    XpCGBitmapAllocator();
    ~XpCGBitmapAllocator();
    XpCGBitmapAllocator(const XpCGBitmapAllocator&) = delete;
    XpCGBitmapAllocator& operator=(const XpCGBitmapAllocator&) = delete;

    void* Allocate(long) { return nullptr; }
    // Null, leaving the allocator empty, when the memory or the context cannot be had.
    void* AllocateBySize(long width, long height, long rowBytes);
    void Release(void*);
    void* PrivateHandle() const { return m_context; }
    void* PrivateHeader() const { return nullptr; }

protected:
    plat::DrawingContext* m_context = nullptr;
    void* m_memory = nullptr;
    std::unique_ptr<plat::Bitmap> m_bitmap; // the context's target, over m_memory
};
