/*
 * Keeps one image in two places, a block of main memory (near) and a drawing layer (far), and
 * copies pixels between them when a request needs the other one. planStep chooses the actions from
 * the current state, the requested memory and the mode; transition carries them out, and validate
 * does the copying. Each cache has a stale flag saying that its pixels are out of date, and a
 * write to one cache normally sets the flag of the other. The header and both caches are created
 * together and released together. The layer is made on demand, and without one requests are served
 * from main memory.
 */
#include "XpFarAllocator.h"

#include <cstdlib>
#include <new>
#include <unistd.h>

#include "XpPixmapAllocator.h"

using _XpFarAllocatorDetail::_XpFarCache;
using _XpFarAllocatorDetail::_XpNearCache;

namespace
{
// What happens to one cache in a step. Update brings in the pixels of the other cache if this one
// is stale; take declares it current without copying; give up marks it stale and, for the far
// cache, also destroys the layer.
enum Action
{
    actionNone,
    actionUpdate,
    actionTake,
    actionGiveUp,
};

struct Step
{
    long state;
    // The cache the requester will work on. transition changes Far to Near when no layer can be
    // had.
    XpFarAllocator::Memory memory;
    Action far;
    Action near;
    // When set, a write request marks neither cache stale.
    bool clearWrite;
};

// The transition table, by state, requested memory and mode (0, 1, 2; 3 stands for any other).
Step planStep(long state, XpFarAllocator::Memory memory, long mode)
{
    constexpr auto N = XpFarAllocator::Near;
    constexpr auto F = XpFarAllocator::Far;
    // Negative modes fall into row 3 along with those above 2.
    const int m = mode >= 0 && mode <= 2 ? static_cast<int>(mode) : 3;
    const bool far = memory == F;
    switch (state)
    {
    case XpFarAllocator::StateNearOnly:
        if (!far)
            return {1, N, actionGiveUp, actionTake, false};
        return m == 1 ? Step{1, N, actionUpdate, actionTake, true} : Step{1, N, actionTake, actionTake, true};
    case XpFarAllocator::StateShared:
    case XpFarAllocator::StateFarOnly:
    {
        // Shared and far-only differ only where the request leaves the caches alone.
        const long keep = state;
        if (!far)
        {
            static const Step nearSteps[4] = {
                {1, N, actionGiveUp, actionUpdate, false},
                {2, N, actionNone, actionUpdate, false},
                {2, N, actionNone, actionTake, false},
                {0, N, actionNone, actionNone, false},
            };
            Step step = nearSteps[m];
            // The 0 in row 3 is a filler: such a request leaves both caches alone, so the present
            // state is kept. The row is copied first because the table is shared and constant.
            if (m == 3)
                step.state = keep;
            return step;
        }
        // The layer already holds the current pixels, so the mode makes no difference and nothing
        // is copied.
        if (state == XpFarAllocator::StateFarOnly)
            return {3, F, actionTake, actionGiveUp, false};
        // As in the near table, mode 0 moves the pixels and gives up the other cache, mode 1
        // copies them and keeps both, and mode 2 keeps both without copying, for a requester that
        // does not need the old pixels.
        static const Step farSteps[4] = {
            {3, F, actionUpdate, actionGiveUp, false},
            {2, F, actionUpdate, actionNone, false},
            {2, F, actionTake, actionNone, false},
            {2, F, actionNone, actionNone, false},
        };
        return farSteps[m];
    }
    // Any state other than the three above. Mode 0 settles on one cache; the other modes lead to
    // the state that keeps both.
    default:
        if (!far)
        {
            if (m == 0)
                return {1, N, actionGiveUp, actionTake, false};
            return m == 1 ? Step{2, N, actionNone, actionUpdate, false}
                          : Step{2, N, actionNone, actionTake, false};
        }
        if (m == 0)
            return {3, F, actionTake, actionGiveUp, false};
        return m == 1 ? Step{2, F, actionUpdate, actionNone, false}
                      : Step{2, F, actionTake, actionNone, false};
    }
}
} // namespace

// Caches ------------------------------------------------------------------------------------------

void _XpNearCache::initialize(long width, long height, long rowBytes)
{
    // Releasing first means that each early return below leaves an empty, purged cache.
    // AllocateBySize recognizes failure by the null m_memory.
    internalRelease();
    const long absHeight = height < 0 ? -height : height;
    const long absRowBytes = rowBytes < 0 ? -rowBytes : rowBytes;
    const long bytes = XpPixmapBlockBytes(absRowBytes, absHeight);
    // A pixel takes 4 bytes. The bound on width keeps width * 4 within 32 bits, and a row may be
    // longer than its pixels but not shorter. Negative heights and row lengths were made positive
    // above.
    if (width < 1 || absHeight < 1 || width > INT32_MAX / 4 || absRowBytes < width * 4 || bytes <= 0)
        return;
    const long page = ::sysconf(_SC_PAGESIZE) > 0 ? ::sysconf(_SC_PAGESIZE) : 4096;
    void* memory = nullptr;
    if (::posix_memalign(&memory, static_cast<size_t>(page), static_cast<size_t>(bytes)) != 0)
        return;
    auto* context = new (std::nothrow) XpBitmapImage;
    if (!context)
    {
        std::free(memory);
        return;
    }
    // The context points into the block but does not own it; internalRelease frees the two
    // separately.
    context->m_data = static_cast<unsigned char*>(memory);
    context->m_width = static_cast<int32_t>(width);
    context->m_height = static_cast<int32_t>(absHeight);
    context->m_rowBytes = static_cast<int32_t>(absRowBytes);
    context->m_premultiplied = true;
    m_memory = memory;
    m_context = context;
    m_size = bytes;
    m_purged = false;
}

void _XpNearCache::internalRelease()
{
    // The context goes before the block its m_data points into.
    delete m_context;
    m_context = nullptr;
    std::free(m_memory);
    m_memory = nullptr;
    m_size = 0;
    m_purged = true;
}

void _XpFarCache::releaseLayer()
{
    delete m_layer;
    m_layer = nullptr;
    // This pointer was obtained from the layer, so it must not outlive it.
    m_layerContext = nullptr;
}

void _XpFarCache::initialize()
{
    releaseLayer();
    // Without a reference context the layer stays null, which transition takes as a reason to stay
    // in main memory.
    if (!m_referenceContext)
        return;
    m_layer = m_referenceContext->CreateLayer(m_width, m_height);
    if (m_layer)
        m_layerContext = m_layer->GetContext();
}

// Header ------------------------------------------------------------------------------------------

void XpFarAllocator::Header::farinit(const XpSharedPtr<XpDrawingContext>& context)
{
    if (m_allocator->m_farCache)
        m_allocator->m_farCache->SetRefCtx(context);
}

XpDrawingContext* XpFarAllocator::Header::GetFarReferenceContext() const
{
    return m_allocator->m_farCache ? m_allocator->m_farCache->m_referenceContext.get() : nullptr;
}

XpDrawingLayer* XpFarAllocator::Header::GetFarSurface() const
{
    return m_allocator->m_farCache ? m_allocator->m_farCache->m_layer : nullptr;
}

// Allocator ---------------------------------------------------------------------------------------

void* XpFarAllocator::AllocateBySize(long width, long height, long rowBytes)
{
    // An earlier allocation is dropped first, so pointers handed out for it become invalid.
    Release(nullptr);
    m_header = new (std::nothrow) Header(this);
    m_nearCache = new (std::nothrow) _XpNearCache;
    if (m_nearCache)
        m_nearCache->initialize(width, height, rowBytes);
    m_farCache = new (std::nothrow) _XpFarCache(width, height);
    // Any missing part undoes the whole allocation. A far cache without a layer is no failure,
    // since the layer comes later.
    if (!m_header || !m_nearCache || !m_farCache || !m_nearCache->m_memory)
    {
        Release(nullptr);
        return nullptr;
    }
    return m_nearCache->m_memory;
}

void XpFarAllocator::Release(void*)
{
    delete m_header;
    m_header = nullptr;
    delete m_nearCache;
    m_nearCache = nullptr;
    delete m_farCache;
    m_farCache = nullptr;
}

void* XpFarAllocator::PrivateHandle() const
{
    // The answer follows the cache chosen by the last transition, so a handle fetched earlier may
    // belong to the other cache or to a destroyed layer.
    if (m_memory == Far)
        return m_farCache ? m_farCache->m_layerContext : nullptr;
    return m_nearCache ? m_nearCache->m_context : nullptr;
}

void XpFarAllocator::validate(Memory memory)
{
    if (!m_farCache || !m_nearCache)
        return;
    // The layer performs the copy in both directions, so it is needed even when main memory is the
    // target.
    const bool copyPossible = m_farCache->m_layer && !m_nearCache->m_purged && m_nearCache->m_context;
    if (memory == Far)
    {
        // Copies when the source is current and the target is not. A take clears the target's flag
        // beforehand and so skips the copy.
        if (!m_nearCache->m_stale && m_farCache->m_stale && copyPossible)
            m_farCache->m_layer->DrawBitmap(*m_nearCache->m_context);
        m_farCache->m_stale = false;
    }
    else
    {
        if (!m_farCache->m_stale && m_nearCache->m_stale && copyPossible)
            m_farCache->m_layer->DrawInto(*m_nearCache->m_context);
        m_nearCache->m_stale = false;
    }
}

long XpFarAllocator::transition(Memory memory, Mode mode, bool write)
{
    // Only the header calls this, and it exists only while the caches do.
    if (!m_farCache || !m_nearCache)
        return m_state;
    Step step = planStep(m_state, memory, mode);

    if (step.far == actionUpdate || step.far == actionTake)
    {
        if (m_farCache->m_referenceContext && !m_farCache->m_layer)
            m_farCache->initialize();
        // Reached when no reference context was set or CreateLayer gave nothing.
        if (!m_farCache->m_referenceContext || !m_farCache->m_layer)
        {
            // Without a reference context (or a layer made from it) the pixels stay in main memory.
            step.memory = Near;
            // Replaces whatever was planned for the near cache. A planned give-up would otherwise
            // discard the pixels although no layer received them.
            step.near = actionTake;
        }
        else
        {
            if (step.far == actionTake)
                m_farCache->m_stale = false;
            validate(Far);
        }
    }
    if (step.near == actionUpdate)
    {
        // Must precede validate, which refuses to copy while the near cache counts as purged.
        m_nearCache->m_purged = false;
        validate(Near);
    }
    else if (step.near == actionTake)
    {
        m_nearCache->m_stale = false;
        m_nearCache->m_purged = false;
        validate(Near);
    }
    else if (step.near == actionGiveUp)
    {
        m_nearCache->m_stale = true;
        m_nearCache->m_purged = true;
    }
    // Comes after the near update, because the layer is the source of that copy. In the same way,
    // the far update above runs before the near cache is given up.
    if (step.far == actionGiveUp)
    {
        m_farCache->m_stale = true;
        m_farCache->releaseLayer();
    }

    // The cache not being written falls behind, so a later update copies the new pixels back into
    // it.
    if (write && !step.clearWrite)
    {
        if (step.memory == Far)
            m_nearCache->m_stale = true;
        else
            m_farCache->m_stale = true;
    }
    m_memory = step.memory;
    m_state = step.state;
    return m_state;
}
