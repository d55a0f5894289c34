/*
 * Keeps one image for the preview as thumbnail, high-resolution picture, full-resolution picture
 * and a crop in the disk cache, and paints the best one available. BeginLoadFullResolution queues
 * loading steps on a shared queue, and the last step marks the pixmap available. The larger
 * pictures are held here by weak pointers; a shared memory cache and a map with one full picture
 * per owner keep them alive. m_lock guards the pictures, direction and size, and is taken before
 * the locks of the map and the disk cache. InitializeCommon has to succeed before loading can
 * start.
 */
#include "XpMultiResolutionPixmap.h"

#include <cstdint>

#include "XpDiskCache.h"
#include "XpDiskCacheLRU.h"
#include "XpDiskCachedPixmapBase.h"
#include "XpImageLoaderUtility.h"
#include "XpPixmapPainter.h"
#include "XpSystemInfo.h"

namespace
{

// A full-resolution decode above this is refused whatever the machine (a hostile file may declare
// 65535 x 65535).
constexpr std::uint64_t kMaxFullDecodePixels = 400000000;

// Quarter turns counter-clockwise that take a picture from one direction to another: a clockwise turn
// moves the direction by 3, a counter-clockwise one by 1.
long TurnsBetween(XpRotateDirection from, XpRotateDirection to)
{
    // The remainder of a negative difference is negative in C++, hence the added 4. From 1 to 0
    // gives -1, then 3: three turns counter-clockwise, or one clockwise. From 3 to 0 gives -3,
    // then 1.
    return ((static_cast<long>(to.Get()) - static_cast<long>(from.Get())) % 4 + 4) % 4;
}

// The picture turned by that many quarter turns counter-clockwise; empty when a turn fails.
XpSharedPtr<XpPixmapBase> TurnPixmap(XpSharedPtr<XpPixmapBase> pixmap, long turns)
{
    // Three counter-clockwise turns are done as a single clockwise one, and zero turns give back
    // the same pixmap, not a copy.
    switch (turns)
    {
    case 1:
        return RotatePixmap(pixmap, false);
    case 2:
    {
        const XpSharedPtr<XpPixmapBase> once = RotatePixmap(pixmap, true);
        // A failed first turn is returned as it is, empty, instead of being turned again.
        return once ? RotatePixmap(once, true) : once;
    }
    case 3:
        return RotatePixmap(pixmap, true);
    default:
        return pixmap;
    }
}

// An odd number of quarter turns swaps the sides: 3000 x 2000 becomes 2000 x 3000 after one turn
// or three, and is unchanged after two.
XpSizeTemplate<long> TurnSize(XpSizeTemplate<long> size, long turns)
{
    return (turns & 1) != 0 ? XpSizeTemplate<long>(size.h, size.w) : size;
}

} // namespace

// The cost counted against the memory cache's limit, at four bytes a pixel: 160 x 120 counts as
// 76,800. An empty pointer costs nothing.
long XpMultiResolutionPixmap::PixmapByteSize::operator()(const XpSharedPtr<XpPixmapBase>& pixmap) const
{
    return pixmap ? long(pixmap->Width()) * long(pixmap->Height()) * 4 : 0;
}

// Compares the owner the queued pixmap has now, not the one it had when the step was added.
// BeginLoadFullResolution depends on this.
bool XpMultiResolutionPixmap::CompareOwnerID::operator()(const LoadQueue::Entry& entry) const
{
    return entry.first.first && entry.first.first->m_ownerID.load() == owner;
}

XpMultiResolutionPixmap::XpMultiResolutionPixmap() : m_diskCache(new XpDiskCache<XpDiskCachedPixmapBase>())
{
    InitializeSingleton();
}

// Takes this pixmap's pictures out of the shared holders, which would otherwise keep them after it
// is gone, and then invalidates its disk cache.
XpMultiResolutionPixmap::~XpMultiResolutionPixmap()
{
    const XpSharedPtr<XpPixmapBase> full = m_pixmapFull.lock();
    if (full)
    {
        XpSingleLock hold(&m_fullResolutionMap->m_cs);
        auto& map = m_fullResolutionMap->m_value;
        const auto found = map.find(m_ownerID.load());
        // The owner's slot may already hold the picture of another image, so it is erased only if
        // it is still this one.
        if (found != map.end() && found->second == full)
            map.erase(found);
    }
    const XpSharedPtr<XpPixmapBase> high = m_pixmapHigh.lock();
    if (high)
        m_memoryCache->erase(high);
    StampDiskCache();
    XpSingleLock hold(&m_diskCache->GetLock());
    m_diskCache->GetObject().InvalidateDiskCache();
}

void XpMultiResolutionPixmap::InitializeSingleton()
{
    // Pixmaps may be made on several threads; the set-up runs once per instance of the shared objects.
    static std::mutex setUp;
    // The queue lives to the end of the process: the last pixmap may die on the queue's own thread,
    // which must never be the one that stops it.
    static XpSharedPtr<LoadQueue> keptQueue;
    // Weak, so that it does not keep the cache alive. Once the cache has died, the comparison
    // below fails for its successor, which then gets its limit as well.
    static XpWeakPtr<MemoryCache> budgetedCache;
    std::lock_guard<std::mutex> hold(setUp);
    if (!keptQueue)
    {
        keptQueue = m_loadQueue.m_instance;
        keptQueue->Initialize(XpStringT<char>("CommandQueue_LoadPixmap"), nullptr);
    }
    if (budgetedCache.lock().get() != m_memoryCache.m_instance.get())
    {
        m_memoryCache->SetLimit(kMemoryCacheBytes);
        budgetedCache = m_memoryCache.m_instance;
    }
}

// The size is checked before anything is stored, so a refused call leaves the pixmap as it was.
// True does not promise a reader: m_imageIo is stored without a test.
bool XpMultiResolutionPixmap::InitializeCommon(XpSharedPtr<XpMultiResolutionPixmap> self,
                                               const XpStringT<char>& path, XpFileType type, long version,
                                               XpSizeTemplate<long> size, XpRotateDirection direction,
                                               XpSharedPtr<XpPixmapBase> thumbnail)
{
    if (size.w <= 0 || size.h <= 0)
        return false;
    std::lock_guard<std::mutex> hold(m_lock);
    // Kept as a weak reference, since a strong one would make the pixmap hold itself alive. The
    // queue steps are given a strong reference taken from it.
    m_self = self;
    m_path = path;
    m_fileType = type;
    m_version = version;
    m_sizeFullResolution = size;
    m_rotateDirection = direction;
    m_thumbnail = thumbnail;
    m_imageIo = XpImageIoUtil::GetImageIoByPathName(path.GetBuffer());
    return true;
}

// There is room for one listener; a second call replaces the first.
XpMultiResolutionPixmap& XpMultiResolutionPixmap::AddListener(Listener listener)
{
    m_listener.store(listener);
    return *this;
}

void XpMultiResolutionPixmap::NotifyUpdatePreview(long version)
{
    // Loaded once into a local, so the pointer tested is the pointer called even if AddListener
    // runs in between.
    const Listener listener = m_listener.load();
    if (listener != nullptr)
        listener(m_path, version);
}

bool XpMultiResolutionPixmap::TestPixmapAvailable() const
{
    return m_available.load();
}

XpRotateDirection XpMultiResolutionPixmap::GetRotateDirection() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_rotateDirection;
}

XpSizeTemplate<long> XpMultiResolutionPixmap::GetSizeFullResolution()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_sizeFullResolution;
}

XpSharedPtr<XpPixmapBase> XpMultiResolutionPixmap::GetThumbnailPixmap()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_thumbnail;
}

// Gives the power of two by which the longer side has to be divided to fit the limit. For 6000 x
// 4000 and a limit of 1500 the side goes 6000, 3000, 1500 and the ratio is 4. A picture that
// already fits gives 1.
long XpMultiResolutionPixmap::CalcReasonableShrinkRatio(XpSizeTemplate<long> size, long limit)
{
    long longer = size.w > size.h ? size.w : size.h;
    long ratio = 1;
    // The test against zero ends the loop for a negative limit, which halving would never reach.
    while (longer > limit && longer > 0)
    {
        longer /= 2;
        ratio *= 2;
    }
    return ratio;
}

bool XpMultiResolutionPixmap::TestFullDecodeAffordable(XpSizeTemplate<long> size)
{
    if (size.w <= 0 || size.h <= 0)
        return false;
    // Widened before multiplying, because 65535 x 65535 does not fit a signed 32-bit number.
    const std::uint64_t pixels = std::uint64_t(size.w) * std::uint64_t(size.h);
    if (pixels > kMaxFullDecodePixels)
        return false;
    const std::uint64_t memory = XpSystemInfo::GetTotalPhysicalBytes();
    // The decoded picture, at four bytes a pixel, may take up to a quarter of the physical memory:
    // 6000 x 4000 needs 96 MB and so a machine with at least 384 MB. A reported memory of zero
    // skips this test and leaves the pixel limit alone to decide.
    return memory == 0 || pixels * 4 <= memory / 4;
}

// Loading ---------------------------------------------------------------------------------------------

void XpMultiResolutionPixmap::BeginLoadFullResolution(bool full, const XpRectTemplate<long>& rect, long owner)
{
    // Empty until InitializeCommon has stored the reference, in which case there is nothing to
    // load. The strong pointer is handed to the queue with each step.
    const XpSharedPtr<XpMultiResolutionPixmap> self = m_self.lock();
    if (!self)
        return;
    // A pane asks again on every scroll: when nothing would be loaded, the request costs no allocation
    // and no turn of the loading thread.
    if (HoldsLoadedPictures(full, owner))
        return;
    m_available.store(false);
    m_loadQueue->Suspend(false);
    // Stored before the removal below, which compares current owners: this pixmap's earlier steps
    // are then removed too, even if they were queued for a different owner.
    m_ownerID.store(owner);
    m_loadQueue->Remove(CompareOwnerID{owner});
    m_loadQueue->Add(self, &XpMultiResolutionPixmap::OnDelayTime, rect, false);
    m_loadQueue->Add(self, &XpMultiResolutionPixmap::OnLoadDiskCache, rect, false);
    m_loadQueue->Add(self, &XpMultiResolutionPixmap::OnLoadPixmap_ResolutionHigh, rect, false);
    // JPEG and TIFF get the full-resolution step on every queued request, other types only when
    // asked. HoldsLoadedPictures repeats this condition, and the two have to agree.
    if (m_fileType == xpFileTypeJpeg || m_fileType == xpFileTypeTiff || full)
        m_loadQueue->Add(self, &XpMultiResolutionPixmap::OnLoadPixmap_ResolutionFull, rect, false);
    // Added last, so that availability is reported after the loading steps queued before it.
    m_loadQueue->Add(self, &XpMultiResolutionPixmap::OnPixmapAvailable, rect, false);
    m_loadQueue->Resume();
}

// Tells whether a request can be answered from what is in memory. A true result is not a mere
// query: it has already moved the pixmap to the new owner and, if the full picture is wanted,
// stored it in that owner's slot.
bool XpMultiResolutionPixmap::HoldsLoadedPictures(bool full, long owner)
{
    // Steps of this pixmap, or another's for the same owner, still to run: the request replaces them.
    if (!m_available.load() || !m_loadQueue->IsIdle())
        return false;
    const bool wantsFull = m_fileType == xpFileTypeJpeg || m_fileType == xpFileTypeTiff || full;
    std::lock_guard<std::mutex> hold(m_lock);
    // The memory cache may have dropped the picture since it was loaded, and then the steps have
    // to run again.
    if (m_pixmapHigh.expired())
        return false;
    // A crop paged out is read back by the disk-cache step.
    if (!m_diskCacheRect.IsEmpty() && !DiskCachePixmap())
        return false;
    if (!wantsFull)
    {
        m_ownerID.store(owner);
        return true;
    }
    // Locked into a strong pointer here, so the picture cannot vanish between the test and its
    // storing below.
    const XpSharedPtr<XpPixmapBase> picture = m_pixmapFull.lock();
    if (!picture)
        return false;
    // The owner holds the picture as its full-resolution step would have left it.
    m_ownerID.store(owner);
    StoreFullResolutionLocked(picture);
    return true;
}

// The queue is shared, so this affects the steps of other pixmaps too. Resume is not called here
// but in BeginLoadFullResolution and SetRotateDirection. A pixmap whose last step was dropped
// stays unavailable, which makes its next request queue the steps afresh.
void XpMultiResolutionPixmap::StopCommandQueue()
{
    m_loadQueue->Suspend(false);
    m_loadQueue->Clear();
}

void XpMultiResolutionPixmap::OnDelayTime(XpSharedPtr<XpSignal>, XpRectTemplate<long>)
{
}

void XpMultiResolutionPixmap::OnLoadDiskCache(XpSharedPtr<XpSignal> signal, XpRectTemplate<long> rect)
{
    // The listener hears of this step only when a crop was there to be shown.
    if (LoadDiskCache(signal, rect))
        NotifyUpdatePreview(m_version);
}

void XpMultiResolutionPixmap::OnLoadPixmap_ResolutionHigh(XpSharedPtr<XpSignal> signal,
                                                          XpRectTemplate<long> rect)
{
    // The returned pixmap serves just as a sign of success; the picture marked as used is looked
    // up again under the lock.
    const XpSharedPtr<XpPixmapBase> pixmap = LoadPixmap_ResolutionHigh(signal, rect);
    if (!pixmap)
        return;
    // The picture as it is now: a turn since its publication replaced it.
    std::lock_guard<std::mutex> hold(m_lock);
    const XpSharedPtr<XpPixmapBase> current = m_pixmapHigh.lock();
    if (current)
        m_memoryCache->NotifyUsed(current, PixmapByteSize());
}

void XpMultiResolutionPixmap::OnLoadPixmap_ResolutionFull(XpSharedPtr<XpSignal> signal,
                                                          XpRectTemplate<long> rect)
{
    const XpSharedPtr<XpPixmapBase> pixmap = LoadPixmap_ResolutionFull(signal, rect);
    std::lock_guard<std::mutex> hold(m_lock);
    // A failed load stores an empty pointer, so the owner lets go of the picture it held before,
    // which may belong to another image.
    StoreFullResolutionLocked(pixmap ? m_pixmapFull.lock() : pixmap);
}

// The caller holds m_lock; the map's own lock is taken inside it. Assigning to the slot releases
// the owner's previous picture, which limits an owner to one full-resolution picture at a time.
void XpMultiResolutionPixmap::StoreFullResolutionLocked(const XpSharedPtr<XpPixmapBase>& pixmap)
{
    XpSingleLock hold(&m_fullResolutionMap->m_cs);
    m_fullResolutionMap->m_value[m_ownerID.load()] = pixmap;
}

void XpMultiResolutionPixmap::OnPixmapAvailable(XpSharedPtr<XpSignal>, XpRectTemplate<long>)
{
    m_available.store(true);
}

XpSharedPtr<XpPixmapBase> XpMultiResolutionPixmap::LoadDiskCache(XpSharedPtr<XpSignal>, XpRectTemplate<long>)
{
    m_diskCache->PageIn();
    StampDiskCache();
    XpSingleLock hold(&m_diskCache->GetLock());
    return m_diskCache->GetObject().GetPixmap();
}

// Notes direction and size under one lock, so that they belong together. A step takes this note
// before its work, and the publishing methods use it to detect a turn made in the meantime.
XpMultiResolutionPixmap::StepStart XpMultiResolutionPixmap::BeginStep() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return StepStart{m_rotateDirection, m_sizeFullResolution};
}

// The strong pointer returned keeps the picture alive for the caller after the lock is released;
// it is empty if the picture is gone.
XpSharedPtr<XpPixmapBase> XpMultiResolutionPixmap::LiveHighResolution() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_pixmapHigh.lock();
}

XpSharedPtr<XpPixmapBase> XpMultiResolutionPixmap::LiveFullResolution() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_pixmapFull.lock();
}

XpSharedPtr<XpPixmapBase> XpMultiResolutionPixmap::PublishHighResolution(XpSharedPtr<XpPixmapBase> pixmap,
                                                                         const StepStart& start)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // A step that began at direction 0 and finds 3 now was overtaken by one clockwise turn;
    // TurnsBetween gives 3 and the result is turned once clockwise before it is stored.
    const XpSharedPtr<XpPixmapBase> turned =
        TurnPixmap(pixmap, TurnsBetween(start.direction, m_rotateDirection));
    if (turned)
    {
        m_pixmapHigh = turned;
        // Held at once, so that a turn before the step ends finds it alive.
        m_memoryCache->NotifyUsed(turned, PixmapByteSize());
    }
    return turned;
}

XpSharedPtr<XpPixmapBase> XpMultiResolutionPixmap::PublishFullResolution(XpSharedPtr<XpPixmapBase> pixmap,
                                                                         const StepStart& start,
                                                                         XpRectTemplate<long>* rect)
{
    std::lock_guard<std::mutex> hold(m_lock);
    const long turns = TurnsBetween(start.direction, m_rotateDirection);
    const XpSharedPtr<XpPixmapBase> turned = TurnPixmap(pixmap, turns);
    // When the turn fails, neither the stored picture nor the caller's rectangle has been touched.
    if (!turned)
        return turned;
    m_pixmapFull = turned;
    // Held by the owner at once, so that a turn before the step ends finds it alive.
    StoreFullResolutionLocked(turned);
    if (rect != nullptr)
        rect->RotateRect(turns, start.size.w, start.size.h);
    return turned;
}

XpRectTemplate<long> XpMultiResolutionPixmap::DiskCacheRect() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_diskCacheRect;
}

void XpMultiResolutionPixmap::StampDiskCache()
{
    m_diskCache->Stamp();
}

XpSharedPtr<XpPixmapBase> XpMultiResolutionPixmap::DiskCachePixmap()
{
    XpSingleLock hold(&m_diskCache->GetLock());
    return m_diskCache->GetObject().GetPixmap();
}

// Takes the lock and passes on to RegisterDiskCacheLocked. OnRotateDirection already holds m_lock,
// a std::mutex that must not be locked twice by one thread, and so calls the inner method
// directly.
bool XpMultiResolutionPixmap::RegisterDiskCache(XpSharedPtr<XpPixmapBase> pixmap, XpRectTemplate<long> rect)
{
    std::lock_guard<std::mutex> hold(m_lock);
    return RegisterDiskCacheLocked(pixmap, rect);
}

bool XpMultiResolutionPixmap::RegisterDiskCacheFromStep(XpSharedPtr<XpPixmapBase> pixmap,
                                                        XpRectTemplate<long> rect, const StepStart& start)
{
    std::lock_guard<std::mutex> hold(m_lock);
    const long turns = TurnsBetween(start.direction, m_rotateDirection);
    const XpSharedPtr<XpPixmapBase> turned = TurnPixmap(pixmap, turns);
    if (!turned)
        return false;
    // Picture and rectangle get the same number of turns, so the crop still covers the same part
    // of the image.
    rect.RotateRect(turns, start.size.w, start.size.h);
    return RegisterDiskCacheLocked(turned, rect);
}

// The caller holds m_lock. True means that the crop for this rectangle is held, whether taken now
// or earlier; false covers both a refused rectangle and a failed write.
bool XpMultiResolutionPixmap::RegisterDiskCacheLocked(const XpSharedPtr<XpPixmapBase>& pixmap,
                                                      const XpRectTemplate<long>& rect)
{
    // The held crop counts only while it can still be painted: one whose file was lost is taken again.
    if (rect == m_diskCacheRect && (m_diskCache->IsEnableDiskCache() || DiskCachePixmap()))
        return true;
    // A rectangle as large as the whole image is not a crop and is left to the ordinary pictures.
    if (rect.Width() == m_sizeFullResolution.w && rect.Height() == m_sizeFullResolution.h)
        return false;
    if (!pixmap)
        return false;
    // A crop reaching outside the picture would be read outside its pixels.
    if (rect.IsEmpty() || rect.left < 0 || rect.top < 0 || rect.right > pixmap->Width() ||
        rect.bottom > pixmap->Height())
        return false;
    StampDiskCache();
    XpSingleLock hold(&m_diskCache->GetLock());
    if (!m_diskCache->GetObject().Initialize(pixmap, rect))
    {
        // Forgotten on failure, so that PaintTo does not match a rectangle whose pixels were not
        // stored.
        m_diskCacheRect = XpRectTemplate<long>();
        return false;
    }
    m_diskCacheRect = rect;
    return true;
}

// Painting --------------------------------------------------------------------------------------------

void XpMultiResolutionPixmap::PaintTo(XpPixmapPainter& painter, const XpRectTemplate<long>& destination,
                                      const XpRectTemplate<long>& source)
{
    // Both rectangles must have an area; an empty one is reported by a thrown error code before
    // any state is read.
    if (destination.IsEmpty())
        throw xpPreviewErrorEmptyDestination;
    if (source.IsEmpty())
        throw xpPreviewErrorEmptySource;
    StampDiskCache();

    XpRectTemplate<long> diskCacheRect;
    XpSizeTemplate<long> size;
    XpSharedPtr<XpPixmapBase> pictures[3];
    {
        // Everything needed is copied under the lock, and painting then runs without it. The local
        // strong pointers keep the pictures alive even if the cache drops them or a turn replaces
        // them meanwhile.
        std::lock_guard<std::mutex> hold(m_lock);
        diskCacheRect = m_diskCacheRect;
        size = m_sizeFullResolution;
        pictures[0] = m_pixmapFull.lock();
        pictures[1] = m_pixmapHigh.lock();
        pictures[2] = m_thumbnail;
    }
    // The crop serves only a request for exactly its own rectangle. It holds just those pixels, so
    // it is drawn from its own origin, not from the source position.
    if (source == diskCacheRect)
    {
        const XpSharedPtr<XpPixmapBase> cached = DiskCachePixmap();
        if (cached)
        {
            painter.DrawPixmap(cached, XpRectTemplate<long>(0, 0, cached->Width(), cached->Height()),
                               destination);
            return;
        }
    }
    // Ordered from the sharpest to the coarsest: full, high, thumbnail. The first one that can be
    // painted ends the search.
    for (const XpSharedPtr<XpPixmapBase>& picture : pictures)
    {
        if (PaintReducedResolutionPixmap(painter, destination, picture, size, source))
            return;
    }
    // With nothing loaded yet the area is filled with opaque black instead of keeping its old
    // content.
    painter.FillRect(destination, XpColor(0, 0, 0, 255));
}

bool XpMultiResolutionPixmap::PaintReducedResolutionPixmap(XpPixmapPainter& painter,
                                                           const XpRectTemplate<long>& destination,
                                                           const XpSharedPtr<XpPixmapBase>& pixmap,
                                                           XpSizeTemplate<long> reference,
                                                           const XpRectTemplate<long>& source)
{
    if (!pixmap || pixmap->Width() <= 0 || pixmap->Height() <= 0)
        return false;
    if (reference.w == 0 && reference.h == 0)
        return false;
    // Whole-number shrinks, used just to reject a picture larger than the reference. A zero
    // reference side also gives 0 here, which keeps it from becoming a divisor below.
    const long shrinkX = reference.w / pixmap->Width();
    const long shrinkY = reference.h / pixmap->Height();
    // A picture wider or taller than the stored size has no whole shrink: the next picture is used.
    if (shrinkX == 0 || shrinkY == 0)
        return false;
    // By the picture's own scale rather than the whole shrink: a camera's screennail is rarely an exact
    // fraction of the image, and a part reaching past the picture would be painted short of the
    // destination's right and bottom.
    const auto scaled = [](long value, long pictureLength, long referenceLength)
    { return static_cast<long>(static_cast<long long>(value) * pictureLength / referenceLength); };
    // The source is given in full-resolution coordinates. For a 6000 x 4000 image and a picture of
    // 1616 x 1080, the source (3000, 2000, 6000, 4000) becomes (808, 540, 1616, 1080). Dividing by
    // the whole shrink of 3 would put the right edge at 2000, outside the picture.
    const XpRectTemplate<long> reduced(scaled(source.left, pixmap->Width(), reference.w),
                                       scaled(source.top, pixmap->Height(), reference.h),
                                       scaled(source.right, pixmap->Width(), reference.w),
                                       scaled(source.bottom, pixmap->Height(), reference.h));
    painter.DrawPixmap(pixmap, reduced, destination);
    return true;
}

// Turning ---------------------------------------------------------------------------------------------

void XpMultiResolutionPixmap::SetRotateDirection(bool clockwise)
{
    // A step that noted its start before the turn is corrected when it publishes, through
    // TurnsBetween.
    m_loadQueue->Suspend(false);
    OnRotateDirection(clockwise);
    m_loadQueue->Resume();
}

// Turns the pictures in memory by a quarter, all or none. m_lock is held from reading the old
// pictures to storing the new direction, so a publishing step sees the state either before or
// after the turn.
void XpMultiResolutionPixmap::OnRotateDirection(bool clockwise)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const XpSharedPtr<XpPixmapBase> high = m_pixmapHigh.lock();
        const XpSharedPtr<XpPixmapBase> full = m_pixmapFull.lock();
        const XpSharedPtr<XpPixmapBase> turnedThumbnail = RotatePixmap(m_thumbnail, clockwise);
        const XpSharedPtr<XpPixmapBase> turnedHigh = RotatePixmap(high, clockwise);
        const XpSharedPtr<XpPixmapBase> turnedFull = RotatePixmap(full, clockwise);
        // An empty result is fine for a picture that was not there, but for one that was it means
        // a failed turn. Nothing has been stored at this point, so returning leaves pictures,
        // direction and size consistent, and no update is announced.
        if (bool(turnedThumbnail) != bool(m_thumbnail) || bool(turnedHigh) != bool(high) ||
            bool(turnedFull) != bool(full))
            return;

        m_thumbnail = turnedThumbnail;
        if (turnedHigh)
        {
            m_pixmapHigh = turnedHigh;
            // The unturned picture would otherwise stay counted and held until it is evicted.
            m_memoryCache->erase(high);
            m_memoryCache->NotifyUsed(turnedHigh, PixmapByteSize());
        }
        if (turnedFull)
        {
            XpRectTemplate<long> rect = m_diskCacheRect;
            // Needs the size from before the turn, which is why m_sizeFullResolution is swapped
            // only at the end.
            rect.RotateRect(clockwise ? xpRotateRight : xpRotateLeft, m_sizeFullResolution.w,
                            m_sizeFullResolution.h);
            StampDiskCache();
            // Cleared first because a turned rectangle can equal the old one, a centred square for
            // example, and RegisterDiskCacheLocked would then keep the unturned crop.
            m_diskCacheRect = XpRectTemplate<long>();
            RegisterDiskCacheLocked(turnedFull, rect);
            m_pixmapFull = turnedFull;
            XpSingleLock mapHold(&m_fullResolutionMap->m_cs);
            auto& map = m_fullResolutionMap->m_value;
            const auto found = map.find(m_ownerID.load());
            // Only this pixmap's own picture: the owner may have moved on to another image.
            if (found != map.end() && found->second == full)
                found->second = turnedFull;
        }
        // Same numbering as in TurnsBetween: clockwise from 0 goes to 3, then 2, 1 and back to 0.
        // Adding 3 instead of subtracting 1 keeps the value from going negative.
        const long direction = static_cast<long>(m_rotateDirection.Get());
        m_rotateDirection =
            static_cast<xpRotateDirection>(clockwise ? (direction + 3) % 4 : (direction + 1) % 4);
        m_sizeFullResolution = TurnSize(m_sizeFullResolution, 1);
    }
    // Called after the block has released m_lock, because a listener that asks for the thumbnail
    // or the size would otherwise lock the same mutex again. A turn passes -1 where the disk-cache
    // step passes m_version.
    NotifyUpdatePreview(-1);
}
