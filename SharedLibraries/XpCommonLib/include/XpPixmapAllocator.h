#pragma once

#include <cstdint>
#include <cstdlib>

#include "XpBitmapImage.h"

// Allocators of pixmap blocks. An allocator is default-constructible, lives inside its pixmap
// and offers:
//   Allocate(bytes)                       a block of that many bytes, or null when it cannot
//                                         allocate by byte count;
//   AllocateBySize(width, height, rowBytes) a block for one plane of that size and pitch, or null;
//   Release(block)                        frees what the last allocation gave;
//   PrivateHandle(), PrivateHeader()      a platform object behind the block and a control
//                                         object, or null.

// Byte count of `rows` rows of `rowBytes`, or -1 when either is negative or the product does
// not fit a signed 32-bit length (no pixmap block is larger).
long XpPixmapBlockBytes(long rowBytes, long rows);

// Heap memory for a pixmap block, freed with std::free. Large blocks are aligned for huge pages
// and marked for them, so that a decode does not spend its time faulting in 4 KiB pages.
void* XpPixmapAllocateBlock(size_t bytes);

// Plain heap memory, left uninitialised.
class XpDefaultAllocator
{
public:
    XpDefaultAllocator() = default;
    XpDefaultAllocator(const XpDefaultAllocator&) = delete;
    XpDefaultAllocator& operator=(const XpDefaultAllocator&) = delete;

    void* Allocate(long bytes) { return bytes > 0 ? XpPixmapAllocateBlock(static_cast<size_t>(bytes)) : nullptr; }
    void* AllocateBySize(long width, long height, long rowBytes);
    void Release(void* block) { std::free(block); }
    void* PrivateHandle() const { return nullptr; }
    void* PrivateHeader() const { return nullptr; }
};

// Describes geometry only: hands out the non-null marker address 1 and no memory. Whoever uses
// such a pixmap supplies the samples elsewhere, so nothing may read or copy its block.
class HfDummyAllocator
{
public:
    static constexpr bool describesGeometryOnly = true;
    static constexpr uintptr_t marker = 1;

    HfDummyAllocator() = default;
    HfDummyAllocator(const HfDummyAllocator&) = delete;
    HfDummyAllocator& operator=(const HfDummyAllocator&) = delete;

    void* Allocate(long) { return reinterpret_cast<void*>(marker); }
    void* AllocateBySize(long, long, long) { return nullptr; }
    void Release(void*) {}
    void* PrivateHandle() const { return nullptr; }
    void* PrivateHeader() const { return nullptr; }
};

// An 8-bit RGBA platform image whose bitmap the pixmap addresses directly; a fresh bitmap is
// opaque white (every byte 0xFF). The private handle is the image (an XpBitmapImage), which the
// drawing platform wraps for painting. Allocates by size only.
class XpNSImageAllocator
{
public:
    explicit XpNSImageAllocator(bool nonPremultiplied = false) : m_nonPremultiplied(nonPremultiplied) {}
    ~XpNSImageAllocator() { Release(nullptr); }
    XpNSImageAllocator(const XpNSImageAllocator&) = delete;
    XpNSImageAllocator& operator=(const XpNSImageAllocator&) = delete;

    void* Allocate(long) { return nullptr; }
    // Null unless width and height are positive and rowBytes holds at least `width` pixels.
    void* AllocateBySize(long width, long height, long rowBytes)
    {
        return allocate(width, height, rowBytes, true);
    }
    // The same bitmap left unfilled, for a pixmap whose every pixel is about to be written.
    void* AllocateBySizeForOverwrite(long width, long height, long rowBytes)
    {
        return allocate(width, height, rowBytes, false);
    }
    // Frees the image held, whatever the argument.
    void Release(void*);
    void* PrivateHandle() const { return m_image; }
    void* PrivateHeader() const { return nullptr; }

    bool IsNonPremultiplied() const { return m_nonPremultiplied; }

protected:
    XpBitmapImage* m_image = nullptr;
    bool m_nonPremultiplied = false;

private:
    void* allocate(long width, long height, long rowBytes, bool fillWhite);
};

// The same image without premultiplied alpha (the application's PNG resources).
class XpNSImageNonPremultipliedAllocator : public XpNSImageAllocator
{
public:
    XpNSImageNonPremultipliedAllocator() : XpNSImageAllocator(true) {}
};
