#pragma once

#include <cstdint>

#include "XpBitmapImage.h"
#include "XpDrawingContext.h"
#include "XpSharedPtr.h"

class XpFarAllocator;

namespace _XpFarAllocatorDetail
{
// The pixels in main memory: a page-aligned premultiplied RGBA bitmap.
struct _XpNearCache
{
    _XpNearCache() = default;
    ~_XpNearCache() { internalRelease(); }
    _XpNearCache(const _XpNearCache&) = delete;
    _XpNearCache& operator=(const _XpNearCache&) = delete;

    // Releases what is held, then allocates |rowBytes| x |height| bytes; empty on failure.
    void initialize(long width, long height, long rowBytes);
    // Frees the bitmap and marks the content given up.
    void internalRelease();

    bool m_stale = true; // the bitmap does not hold the current pixels
    void* m_memory = nullptr;
    long m_size = 0;
    XpBitmapImage* m_context = nullptr; // the bitmap as the drawing platform sees it
    bool m_purged = true;               // the content is given up: the bitmap takes no part in copies
};

// The pixels in a drawing layer made from a reference context.
struct _XpFarCache
{
    _XpFarCache(long width, long height)
        : m_width(static_cast<int32_t>(width)), m_height(static_cast<int32_t>(height))
    {
    }
    ~_XpFarCache() { releaseLayer(); }
    _XpFarCache(const _XpFarCache&) = delete;
    _XpFarCache& operator=(const _XpFarCache&) = delete;

    // Releases the layer, then makes a new one from the reference context when there is one.
    void initialize();
    void SetRefCtx(const XpSharedPtr<XpDrawingContext>& context) { m_referenceContext = context; }
    void releaseLayer();

    bool m_stale = true; // the layer does not hold the current pixels
    int32_t m_width = 0;
    int32_t m_height = 0;
    XpDrawingLayer* m_layer = nullptr;
    XpSharedPtr<XpDrawingContext> m_referenceContext;
    void* m_layerContext = nullptr;
};
} // namespace _XpFarAllocatorDetail

// Pixels that move between a bitmap in main memory (near) and a drawing layer made from a
// reference context (far). Clients order the two copies through the header's lock calls; the
// allocator has no locks, so one pixmap is used by one thread at a time. Allocates by size only.
class XpFarAllocator
{
public:
    enum Memory : long
    {
        Near = 0,
        Far = 1,
    };
    enum Mode : long
    {
        Exclusive = 0,   // take the memory alone; the other cache is given up
        ShareUpdate = 1, // share, updating the chosen cache from the other
        ShareTake = 2,   // share, taking the chosen cache's content as it is
    };
    // 0 initial, 1 near only, 2 both in use, 3 far only; any other value acts as 0.
    enum State : long
    {
        StateInitial = 0,
        StateNearOnly = 1,
        StateShared = 2,
        StateFarOnly = 3,
    };

    // The private header: how clients lock and synchronise the caches.
    class Header
    {
    public:
        explicit Header(XpFarAllocator* allocator) : m_allocator(allocator) {}

        long lock(Memory memory, Mode mode) { return m_allocator->transition(memory, mode, true); }
        long sync(Memory memory, Mode mode) { return m_allocator->transition(memory, mode, true); }
        long readlock(Memory memory, Mode mode) { return m_allocator->transition(memory, mode, false); }
        // Orders nothing and excludes no one.
        void unlock() {}
        // Sets the reference context that layers are made from; the previous one is let go.
        void farinit(const XpSharedPtr<XpDrawingContext>& context);
        XpDrawingContext* GetFarReferenceContext() const;
        XpDrawingLayer* GetFarSurface() const;

    private:
        XpFarAllocator* m_allocator;
    };

    XpFarAllocator() = default;
    ~XpFarAllocator() { Release(nullptr); }
    XpFarAllocator(const XpFarAllocator&) = delete;
    XpFarAllocator& operator=(const XpFarAllocator&) = delete;

    void* Allocate(long) { return nullptr; }
    void* AllocateBySize(long width, long height, long rowBytes);
    // Frees both caches and the header; the state and the current memory stay as they are.
    void Release(void*);
    // The far layer's context while far is the current memory, else the near bitmap.
    void* PrivateHandle() const;
    void* PrivateHeader() const { return m_header; }

protected:
    // Brings the cache of `memory` up to date from the other when a copy is possible.
    void validate(Memory memory);
    long transition(Memory memory, Mode mode, bool write);

    Header* m_header = nullptr;
    Memory m_memory = Near;
    long m_state = StateInitial;
    _XpFarAllocatorDetail::_XpFarCache* m_farCache = nullptr;
    _XpFarAllocatorDetail::_XpNearCache* m_nearCache = nullptr;
};
