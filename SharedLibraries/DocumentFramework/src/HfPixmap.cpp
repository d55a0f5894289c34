/*
 * Implements the pixmap kinds that pair a pixel object with its tiles, resolution, rotation and
 * colour space. HfPixmap owns the pixel object, and its replacement goes through setPixelObject,
 * which frees the old one unless it was detached and then tells the subclass. Display caches can
 * hand their memory to a shared one-slot spare when they die, and a later cache of the same size
 * takes it back. The engine kind holds views of planes that others allocate, so it also keeps a
 * reference to their owner and drops it only after the views are gone.
 */
#include "HfPixmap.h"

#include "HfProgramKind.h"
#include "Manager.h"
#include "OWPixmap.h"
#include "XpErrors.h"
#include "XpPixmapTools.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

using tavu_ostrel_utility::OWAllocator;
using tavu_ostrel_utility::OWPixmap;

namespace
{

// Bytes below which a white fill stays on the calling thread.
constexpr size_t kBandedFillBytes = size_t(8) << 20;
// A white fill's share: pages that one thread faults in and writes in about a millisecond.
constexpr size_t kFillChunkBytes = size_t(1) << 20;

// A white fill shared out in chunks that the caller and helper threads take in turn.
struct WhiteFill
{
    unsigned char* data = nullptr;
    size_t bytes = 0;
    size_t chunks = 0;
    std::atomic<size_t> next{0};
    std::atomic<size_t> done{0};
    std::mutex lock;
    std::condition_variable allDone;

    // fetch_add gives each chunk index to exactly one thread, so no two threads write the same
    // bytes. A helper that starts late draws an index of chunks or more and returns without
    // touching data, which may already be freed.
    void Run()
    {
        for (size_t chunk = next.fetch_add(1); chunk < chunks; chunk = next.fetch_add(1))
        {
            const size_t from = chunk * kFillChunkBytes;
            std::memset(data + from, 0xFF, std::min(bytes - from, kFillChunkBytes));
            if (done.fetch_add(1) + 1 == chunks)
            {
                // Without the lock, the notification could fall between the waiter's test of done
                // and its sleep, and the waiter would never wake.
                std::lock_guard<std::mutex> hold(lock);
                allDone.notify_all();
            }
        }
    }
};

// Every byte 0xFF, a large block on several threads: a display cache is made as a file opens, and a
// full-size one's page faults and writes on one thread held the main thread up. The caller works too and
// waits only for chunks already begun: a helper that a busy machine has not run yet finds nothing left
// and ends, instead of being waited for.
void FillWhiteInBands(unsigned char* data, size_t bytes)
{
    if (bytes < kBandedFillBytes)
    {
        std::memset(data, 0xFF, bytes);
        return;
    }
    // Shared ownership, because a detached helper can still read the counters after this function
    // has returned.
    const auto fill = std::make_shared<WhiteFill>();
    fill->data = data;
    fill->bytes = bytes;
    // Rounds up: 8 MiB plus one byte makes 9 chunks, the last one byte long, which is why Run
    // limits the length to bytes - from.
    fill->chunks = (bytes + kFillChunkBytes - 1) / kFillChunkBytes;
    // The caller is one of at most eight workers: 16 hardware threads give 7 helpers, and a count
    // of 1, or 0 for unknown, gives none.
    const unsigned helpers = std::min(std::max(std::thread::hardware_concurrency(), 1u), 8u) - 1;
    for (unsigned i = 0; i < helpers; ++i)
    {
        try
        {
            std::thread([fill] { fill->Run(); }).detach();
        }
        catch (const std::system_error&)
        {
            break; // the caller fills what no helper takes
        }
    }
    fill->Run();
    std::unique_lock<std::mutex> hold(fill->lock);
    // Waits for done, not next: next runs out while other threads are still writing their last
    // chunks, and the caller may use or free the block once this returns.
    fill->allDone.wait(hold, [&] { return fill->done.load() == fill->chunks; });
}

// Takes over fresh, which may be null after a failed allocation. The result is empty if any step
// fails, so callers of Clone must test it.
template <class Kind>
XpSharedPtr<HfPixmap> CloneOf(const Kind& source, Kind* fresh)
{
    XpSharedPtr<HfPixmap> copy = HfSharePixmap(fresh);
    if (!copy)
        return copy;
    return source.copyParams(copy);
}

} // namespace

// Turns a raw pixmap into a shared one without letting a failed allocation of the shared state
// escape as an exception; both that and null give an empty pointer.
XpSharedPtr<HfPixmap> HfSharePixmap(HfPixmap* pixmap)
{
    if (!pixmap)
        return XpSharedPtr<HfPixmap>();
    try
    {
        return XpSharedPtr<HfPixmap>(pixmap);
    }
    catch (const std::bad_alloc&)
    {
        return XpSharedPtr<HfPixmap>();
    }
}

// HfPixmap -------------------------------------------------------------------------------------------

HfPixmap::HfPixmap() : m_resolution(HfFullSizeResolution())
{
}

HfPixmap::~HfPixmap()
{
    // A detached pixel object belongs to whoever called DetachPixmapBase.
    if (!m_detached)
        delete m_pixmap;
}

void HfPixmap::Rotate(hfRotateDirection)
{
}

long HfPixmap::Create(long width, long height)
{
    // The old pixels go before new ones are allocated, so both are not held at once; a failed
    // Create therefore leaves the pixmap empty, not as it was.
    setPixelObject(nullptr);
    // The subclass installs an unsized pixel object of its own type here; Create on that object
    // then allocates the pixels.
    const long created = createPixmap();
    if (created != 0)
        return created;
    if (!m_pixmap)
        return xperrNoMemory;
    const long sized = m_pixmap->Create(width, height);
    if (sized != 0)
    {
        setPixelObject(nullptr);
        return sized;
    }
    return 0;
}

XpSharedPtr<HfPixmap> HfPixmap::copyParams(XpSharedPtr<HfPixmap> dst) const
{
    // Create gives dst its own memory of the same size, so the two pixmaps do not share pixels.
    if (!dst || dst->Create(Width(), Height()) != 0)
        return XpSharedPtr<HfPixmap>();
    // A geometry-only pixel object has no memory to copy.
    if (m_pixmap && XpPixmapHoldsPixels(*m_pixmap) && XpPixmapHoldsPixels(*dst->m_pixmap) &&
        dst->GetBufferBytes() == GetBufferBytes())
    {
        std::memcpy(dst->GetBuffer(), GetBuffer(), static_cast<size_t>(GetBufferBytes()));
    }
    HfTileManager::CloneTileArray(dst, m_tileArray, dst->m_tileArray);
    // The convert source is shared with the copy, not cloned.
    dst->m_convertSource = m_convertSource;
    dst->m_resolution = m_resolution;
    dst->m_rotateDirection = m_rotateDirection;
    dst->m_colorSpace = m_colorSpace;
    return dst;
}

void* HfPixmap::GetBuffer() const
{
    return m_pixmap ? m_pixmap->m_data : nullptr;
}

long HfPixmap::GetBufferBytes() const
{
    return m_pixmap ? m_pixmap->m_length : 0;
}

long HfPixmap::Width() const
{
    return m_pixmap ? m_pixmap->Width() : 0;
}

long HfPixmap::Height() const
{
    return m_pixmap ? m_pixmap->Height() : 0;
}

void HfPixmap::releaseBuffer()
{
    setPixelObject(nullptr);
}

XpPixmapBase* HfPixmap::DetachPixmapBase()
{
    // Ownership passes to the caller, but m_pixmap still points at the object, so it must outlive
    // further use through this pixmap. The flag holds until another pixel object is set.
    m_detached = true;
    return m_pixmap;
}

void HfPixmap::rotateParams(hfRotateDirection direction, XpPixmapBase* rotated)
{
    // Quarter turns from the current direction to the new one, wrapped to 0..3: from 3 to 0 is -3,
    // and -3 & 3 is 1.
    const long turns = (static_cast<long>(direction) - static_cast<long>(m_rotateDirection)) & 3;
    // Must come before the swap below, as Width and Height have to be those of the unrotated
    // pixels.
    HfTileManager::RotateTileArray(m_tileArray, static_cast<unsigned long>(Width()), Height(),
                                   static_cast<hfRotateDirection>(turns));
    // Takes ownership of rotated and frees the pixels it was made from.
    setPixelObject(rotated);
    m_rotateDirection = direction;
}

void HfPixmap::setPixelObject(XpPixmapBase* pixel)
{
    XpPixmapBase* old = m_pixmap;
    // Setting the same object again must not delete it; the detached flag stays as it is too.
    if (old == pixel)
        return;
    m_pixmap = pixel;
    if (old && !m_detached)
        delete old;
    // The detachment was of the old object; the new one is ours.
    m_detached = false;
    // Called after the delete, so a subclass can drop whatever the old pixel object depended on.
    if (old)
        pixelObjectReleased();
}

// Kinds over the image foundation's pixmaps ------------------------------------------------------------

template <class PixelObject>
long HfXpPixmap<PixelObject>::createPixmap()
{
    PixelObject* pixel = new (std::nothrow) PixelObject;
    if (!pixel)
        return xperrNoMemory;
    setPixelObject(pixel);
    return 0;
}

// The template's body is visible only in this source file, so each pixel type in use has to be
// instantiated here.
template class HfXpPixmap<XpPixmapRGB8>;
template class HfXpPixmap<XpPixmapRGB16>;
template class HfXpPixmap<XpPixmapRawGeometry>;
template class HfXpPixmap<XpPixmapYCbCr444>;
template class HfXpPixmap<XpPixmapCache>;

XpSharedPtr<HfPixmap> HfPixmapRGB_8::Clone() const
{
    return CloneOf(*this, new (std::nothrow) HfPixmapRGB_8);
}

XpSharedPtr<HfPixmap> HfPixmapRGB_16::Clone() const
{
    return CloneOf(*this, new (std::nothrow) HfPixmapRGB_16);
}

XpSharedPtr<HfPixmap> HfPixmapKXF::Clone() const
{
    return CloneOf(*this, new (std::nothrow) HfPixmapKXF);
}

XpSharedPtr<HfPixmap> HfPixmapYCbCr444_8::Clone() const
{
    return CloneOf(*this, new (std::nothrow) HfPixmapYCbCr444_8);
}

XpSharedPtr<HfPixmap> HfPixmapCache::Clone() const
{
    return CloneOf(*this, new (std::nothrow) HfPixmapCache(m_type));
}

void HfPixmapCache::Rotate(hfRotateDirection direction)
{
    typedef XpPixmapTools Tools;
    // Same wrapped difference as in rotateParams, so pixels and tiles turn by the same amount. A
    // difference of 0 returns before anything is allocated.
    const long delta = (static_cast<long>(direction) - static_cast<long>(GetRotateDirection())) & 3;
    const XpPixmapCache* pixel = GetPixmap();
    XpPixmapCache* rotated = nullptr;
    switch (delta)
    {
    case 1:
        rotated = Tools::RotatePixmap<Tools::RotateLeft90<XpPixmapCache>, Tools::CopyXpint32u>(pixel);
        break;
    case 2:
        rotated = Tools::RotatePixmap<Tools::RotateLeft180<XpPixmapCache>, Tools::CopyXpint32u>(pixel);
        break;
    case 3:
        rotated = Tools::RotatePixmap<Tools::RotateRight90<XpPixmapCache>, Tools::CopyXpint32u>(pixel);
        break;
    default:
        return;
    }
    // If the rotation gave no pixmap, the old pixels, tiles and direction all stay and still match
    // one another.
    if (rotated)
        rotateParams(direction, rotated);
}

HfPixmapCache::~HfPixmapCache()
{
    // The weak reference lets the spare die first; the pixels are then freed by the base class as
    // usual.
    const std::shared_ptr<HfPixmapCacheSpare> spare = m_retiredInto.lock();
    const XpPixmapCache* pixel = GetPixmap();
    // Detaching stops the base destructor from deleting the memory that the spare now owns. Pixels
    // whose alpha was changed are not passed on, since the next cache may take them without a
    // refill.
    if (spare && pixel && !isDetached() && XpPixmapHoldsPixels(*pixel) &&
        !m_alphaChanged.load(std::memory_order_relaxed))
        spare->Keep(static_cast<XpPixmapCache*>(DetachPixmapBase()));
}

// The reused flag tells the caller that the memory came from the spare and may still show an
// earlier picture; when it is false after success, every byte is 0xFF. On failure the pixmap has
// no pixel object.
long HfPixmapCache::CreateFromSpare(long width, long height, const std::shared_ptr<HfPixmapCacheSpare>& spare,
                                    bool& reused)
{
    reused = false;
    if (XpPixmapCache* kept = spare ? spare->Take(width, height) : nullptr)
    {
        setPixelObject(kept);
        reused = true;
        return 0;
    }
    // As Create, with the white fill shared out.
    setPixelObject(nullptr);
    if (const long created = createPixmap(); created != 0)
        return created;
    XpPixmapCache* pixel = GetPixmap();
    if (pixel == nullptr)
        return xperrNoMemory;
    if (const long sized = pixel->CreateForOverwrite(width, height); sized != 0)
    {
        setPixelObject(nullptr);
        return sized;
    }
    // CreateForOverwrite is used on the understanding that this fill sets the whole buffer before
    // anyone reads it.
    FillWhiteInBands(static_cast<unsigned char*>(GetBuffer()), static_cast<size_t>(GetBufferBytes()));
    return 0;
}

HfPixmapCacheSpare::~HfPixmapCacheSpare()
{
    delete m_pixel;
}

// Takes ownership of pixel and holds one at a time: the latest replaces the one before.
void HfPixmapCacheSpare::Keep(XpPixmapCache* pixel)
{
    XpPixmapCache* old = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        old = m_pixel;
        m_pixel = pixel;
    }
    // Freed outside the lock: a block this size takes a while to unmap.
    delete old;
}

XpPixmapCache* HfPixmapCacheSpare::Take(long width, long height)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Only an exact match is given out. A block of another size stays in the slot until Keep or
    // Clear replaces it.
    if (!m_pixel || m_pixel->Width() != width || m_pixel->Height() != height)
        return nullptr;
    XpPixmapCache* taken = m_pixel;
    // Emptying the slot under the lock hands ownership to the caller, so two caches cannot receive
    // the same block.
    m_pixel = nullptr;
    return taken;
}

// Fills the slot ahead of need. The lock is not held during the allocation and fill, so Take and
// Keep are not held up, and the slot must be tested again afterwards.
void HfPixmapCacheSpare::PrepareWhite(long width, long height)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_pixel)
            return;
    }
    std::unique_ptr<XpPixmapCache> pixel(new (std::nothrow) XpPixmapCache);
    if (!pixel || pixel->CreateForOverwrite(width, height) != 0 || !XpPixmapHoldsPixels(*pixel))
        return;
    FillWhiteInBands(static_cast<unsigned char*>(pixel->m_data), static_cast<size_t>(pixel->m_length));
    // Declared after pixel and so destroyed first: an unused block is freed once the lock is
    // released.
    std::lock_guard<std::mutex> hold(m_lock);
    // A cache retired meanwhile keeps its place: it is the newer picture's memory.
    if (!m_pixel)
        m_pixel = pixel.release();
}

void HfPixmapCacheSpare::Clear()
{
    Keep(nullptr);
}

// HfPixmapOstrel ---------------------------------------------------------------------------------------

HfPixmapOstrel::HfPixmapOstrel()
{
    SetColorSpace(hfColorSpaceWideGamutRGBD50);
}

HfPixmapOstrel::HfPixmapOstrel(OWPixmap* pixmap)
{
    SetColorSpace(hfColorSpaceWideGamutRGBD50);
    // Takes ownership of pixmap, which may be null.
    setPixelObject(pixmap);
}

HfPixmapOstrel::~HfPixmapOstrel()
{
    // The views go before the reference that keeps their planes.
    releaseBuffer();
    releasePlaneOwner();
}

OWPixmap* HfPixmapOstrel::GetPixmap() const
{
    return static_cast<OWPixmap*>(HfPixmap::GetPixmap());
}

long HfPixmapOstrel::createPixmap()
{
    OWPixmap* pixel = new (std::nothrow) OWPixmap;
    if (!pixel)
        return xperrNoMemory;
    setPixelObject(pixel);
    return 0;
}

XpSharedPtr<HfPixmap> HfPixmapOstrel::Clone() const
{
    OWPixmap* source = GetPixmap();
    // The planes are copied before the new pixmap exists and are handed to its constructor, which
    // then owns them.
    OWPixmap* planes = source ? static_cast<OWPixmap*>(source->Clone()) : nullptr;
    HfPixmapOstrel* fresh = new (std::nothrow) HfPixmapOstrel(planes);
    // No pixmap was created to take the planes over, so they are freed here.
    if (!fresh)
        delete planes;
    return CloneOf(*this, fresh);
}

// The base version would call Create on dst and so replace the planes that Clone has just given
// it; only the parameters are copied here.
XpSharedPtr<HfPixmap> HfPixmapOstrel::copyParams(XpSharedPtr<HfPixmap> dst) const
{
    // Clone has copied the planes already.
    if (!dst)
        return dst;
    HfTileManager::CloneTileArray(dst, GetTileArray(), dst->GetTileArray());
    dst->SetConvertSource(GetConvertSource());
    dst->SetResolution(GetResolution());
    dst->SetRotateDirection(GetRotateDirection());
    dst->SetColorSpace(GetColorSpace());
    return dst;
}

// Points the existing pixel object at planes allocated elsewhere. With an owner, one reference is
// held until the planes are replaced or the pixel object goes; without one, the caller must keep
// the planes alive. If a plane is missing, the earlier holder is released all the same and an
// error is returned.
long HfPixmapOstrel::AttachPlanes(const tavu_morvane::Plane* r, const tavu_morvane::Plane* g,
                                  const tavu_morvane::Plane* b, OWAllocator* owner)
{
    OWPixmap* pixel = GetPixmap();
    if (!pixel)
        return xperrGeneric;
    // Taken before the old reference goes, in case both are of one allocator.
    const bool keep = owner && r && g && b;
    if (keep)
        owner->_add_ref();
    pixel->Attach(r, g, b);
    // Follows Attach, so the old planes keep their holder until the views have left them.
    releasePlaneOwner();
    if (!r || !g || !b)
        return xperrGeneric;
    // Stores the reference added above; set after the release, which would otherwise drop it at
    // once.
    if (keep)
        m_planeOwner = owner;
    return 0;
}

// Same order as the allocator version, but the shared pointer does the counting. A pixmap holds
// either an allocator or a manager, since each overload releases both before storing its own.
long HfPixmapOstrel::AttachPlanes(const tavu_morvane::Plane* r, const tavu_morvane::Plane* g,
                                  const tavu_morvane::Plane* b, XpSharedPtr<tavu_morvane::Manager> owner)
{
    OWPixmap* pixel = GetPixmap();
    if (!pixel)
        return xperrGeneric;
    // `owner` keeps the new planes while the old holder goes, should both be one manager.
    pixel->Attach(r, g, b);
    releasePlaneOwner();
    if (!r || !g || !b)
        return xperrGeneric;
    m_planeManager = owner;
    return 0;
}

void HfPixmapOstrel::pixelObjectReleased()
{
    releasePlaneOwner();
}

void HfPixmapOstrel::releasePlaneOwner()
{
    OWAllocator* owner = m_planeOwner;
    // Cleared before the release, so a repeated call cannot release the same reference twice.
    m_planeOwner = nullptr;
    if (owner)
        owner->_release();
    if (m_planeManager)
        m_planeManager.reset();
}
