#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "XpFileType.h"
#include "XpGeometry.h"
#include "XpImageIo.h"
#include "XpPixmap.h"
#include "XpRotateDirection.h"
#include "XpSharedPtr.h"
#include "XpSignal.h"
#include "XpSingleton.h"
#include "XpString.h"
#include "XpThreadPattern.h"
#include "XpThreadSafe.h"

class XpPixmapPainter;
class XpDiskCachedPixmapBase;
template <class T>
class XpDiskCache;
template <class T>
class LRU;

// Error numbers the previews throw, bare longs as the loader's own are.
constexpr long xpPreviewErrorEmptyDestination = 45;
constexpr long xpPreviewErrorEmptySource = 46;
constexpr long xpPreviewErrorHighNotDecoded = 54;
constexpr long xpPreviewErrorScreennailNotLoaded = 65;
constexpr long xpPreviewErrorFullNotDecoded = 68;

// The preview of one version of one image file. It starts with the property's thumbnail and, on
// request, loads better pictures on one shared background queue: the crop last shown at full
// resolution (kept in the disk cache), a high-resolution picture and the full-resolution picture.
// PaintTo paints the best one there is; every arrival is announced to the listener.
//
// Threads: BeginLoadFullResolution, PaintTo and SetRotateDirection belong to the main thread; the
// steps run on the queue's thread "CommandQueue_LoadPixmap". The pictures, the size, the direction
// and the disk-cache rectangle are guarded by the pixmap's lock: a turn and the publication of a
// step's picture never interleave, and a step that finds the direction changed since it began turns
// its picture to the current one before it publishes it. The lock is taken before the full-resolution
// map's and the disk-cache entry's, and nothing is called back while it is held.
class XpMultiResolutionPixmap
{
public:
    typedef XpThreadPattern_CommandQueue<XpMultiResolutionPixmap, XpRectTemplate<long>> LoadQueue;
    typedef XpThreadSafe<std::map<long, XpSharedPtr<XpPixmapBase>>> FullResolutionMap;
    typedef LRU<XpSharedPtr<XpPixmapBase>> MemoryCache;
    // Called with the path and the version (-1 after a turn) on the thread that finished a step.
    typedef void (*Listener)(const XpStringT<char>& path, long version);

    // The memory cache's budget, counted as width x height x 4 per pixmap.
    static constexpr long kMemoryCacheBytes = 209715200;
    // The longer side of a high-resolution JPEG picture is at most this.
    static constexpr long kHighResolutionLimit = 1500;

    // The memory cache's size function: width x height x 4, 0 for none.
    struct PixmapByteSize
    {
        long operator()(const XpSharedPtr<XpPixmapBase>& pixmap) const;
    };
    // True for a queued step whose pixmap has the owner id.
    struct CompareOwnerID
    {
        long owner;
        bool operator()(const LoadQueue::Entry& entry) const;
    };

    virtual ~XpMultiResolutionPixmap();
    XpMultiResolutionPixmap(const XpMultiResolutionPixmap&) = delete;
    XpMultiResolutionPixmap& operator=(const XpMultiResolutionPixmap&) = delete;

    // False for a size without area; the raw kind also refuses to start without a thumbnail.
    virtual bool Initialize(XpSharedPtr<XpMultiResolutionPixmap> self, const XpStringT<char>& path,
                            XpFileType type, long version, XpSizeTemplate<long> size,
                            XpRotateDirection direction, XpSharedPtr<XpPixmapBase> thumbnail) = 0;
    XpMultiResolutionPixmap& AddListener(Listener listener);
    // Throws xpPreviewErrorEmptyDestination or xpPreviewErrorEmptySource for an empty rectangle;
    // otherwise paints something, black at worst. source is in full-resolution pixels.
    virtual void PaintTo(XpPixmapPainter& painter, const XpRectTemplate<long>& destination,
                         const XpRectTemplate<long>& source);
    // Queues the steps for the visible rectangle rect (full-resolution pixels) after dropping the
    // queued steps of every pixmap of the same owner; full asks raw files for the developed picture.
    // When everything those steps would bring is already held, only the owner changes.
    virtual void BeginLoadFullResolution(bool full, const XpRectTemplate<long>& rect, long owner);
    virtual XpSizeTemplate<long> GetSizeFullResolution();
    virtual XpSharedPtr<XpPixmapBase> GetThumbnailPixmap();
    // A quarter turn of every picture held, the size and the disk-cache rectangle.
    virtual void SetRotateDirection(bool clockwise);
    virtual void NotifyUpdatePreview(long version);
    // Suspends the shared queue without waiting and empties it.
    virtual void StopCommandQueue();
    bool TestPixmapAvailable() const;
    XpRotateDirection GetRotateDirection() const;

    // The steps. They run on the queue's thread and throw the error numbers above when nothing was
    // decoded.
    virtual XpSharedPtr<XpPixmapBase> LoadDiskCache(XpSharedPtr<XpSignal> signal, XpRectTemplate<long> rect);
    virtual XpSharedPtr<XpPixmapBase> LoadPixmap_ResolutionHigh(XpSharedPtr<XpSignal> signal,
                                                                XpRectTemplate<long> rect) = 0;
    virtual XpSharedPtr<XpPixmapBase> LoadPixmap_ResolutionFull(XpSharedPtr<XpSignal> signal,
                                                                XpRectTemplate<long> rect) = 0;
    // Keeps the crop of rect (in the pixmap's current orientation) in the disk cache. True at once
    // for the rectangle already held; false for the whole picture, which is never disk-cached, for a
    // rectangle outside the pixmap and without a pixmap.
    virtual bool RegisterDiskCache(XpSharedPtr<XpPixmapBase> pixmap, XpRectTemplate<long> rect);

    // The smallest power of two r for which the longer side, halved as often, is at most limit.
    static long CalcReasonableShrinkRatio(XpSizeTemplate<long> size, long limit);
    // Whether a full-resolution picture of this size may be decoded at all: at most 400 megapixels
    // and a quarter of the machine's memory.
    static bool TestFullDecodeAffordable(XpSizeTemplate<long> size);

protected:
    XpMultiResolutionPixmap();

    // What a step saw when it began: a picture published later is turned by whatever came since.
    struct StepStart
    {
        XpRotateDirection direction;
        XpSizeTemplate<long> size;
    };

    bool InitializeCommon(XpSharedPtr<XpMultiResolutionPixmap> self, const XpStringT<char>& path,
                          XpFileType type, long version, XpSizeTemplate<long> size,
                          XpRotateDirection direction, XpSharedPtr<XpPixmapBase> thumbnail);
    StepStart BeginStep() const;
    XpSharedPtr<XpPixmapBase> LiveHighResolution() const;
    XpSharedPtr<XpPixmapBase> LiveFullResolution() const;
    // Store the step's picture, turned to the current direction, and return what was stored (empty
    // when the turn failed). rect, when given, is turned along with it.
    XpSharedPtr<XpPixmapBase> PublishHighResolution(XpSharedPtr<XpPixmapBase> pixmap, const StepStart& start);
    XpSharedPtr<XpPixmapBase> PublishFullResolution(XpSharedPtr<XpPixmapBase> pixmap, const StepStart& start,
                                                    XpRectTemplate<long>* rect);
    // Keeps the crop of rect out of a picture that a step made in the direction it began with.
    bool RegisterDiskCacheFromStep(XpSharedPtr<XpPixmapBase> pixmap, XpRectTemplate<long> rect,
                                   const StepStart& start);
    // The disk-cache rectangle, or an empty one, and its use stamp.
    XpRectTemplate<long> DiskCacheRect() const;
    void StampDiskCache();
    // The disk-cache entry's crop when it is in memory.
    XpSharedPtr<XpPixmapBase> DiskCachePixmap();

    XpSingleton<FullResolutionMap> m_fullResolutionMap;
    XpSingleton<MemoryCache> m_memoryCache;
    XpSingleton<LoadQueue> m_loadQueue;
    std::atomic<bool> m_available{true};
    XpWeakPtr<XpMultiResolutionPixmap> m_self;
    XpStringT<char> m_path;
    long m_version = 0;
    XpFileType m_fileType = XpFileType(0);
    // Used by the load thread only.
    XpSharedPtr<XpImageIo> m_imageIo;
    std::atomic<Listener> m_listener{nullptr};
    std::atomic<long> m_ownerID{0};

    // The pixmap's lock and what it guards.
    mutable std::mutex m_lock;
    XpSizeTemplate<long> m_sizeFullResolution;
    XpSharedPtr<XpPixmapBase> m_thumbnail;
    XpWeakPtr<XpPixmapBase> m_pixmapHigh;
    XpWeakPtr<XpPixmapBase> m_pixmapFull;
    XpRectTemplate<long> m_diskCacheRect;
    XpRotateDirection m_rotateDirection;

    std::unique_ptr<XpDiskCache<XpDiskCachedPixmapBase>> m_diskCache;

private:
    void InitializeSingleton();
    void OnDelayTime(XpSharedPtr<XpSignal> signal, XpRectTemplate<long> rect);
    void OnLoadDiskCache(XpSharedPtr<XpSignal> signal, XpRectTemplate<long> rect);
    void OnLoadPixmap_ResolutionHigh(XpSharedPtr<XpSignal> signal, XpRectTemplate<long> rect);
    void OnLoadPixmap_ResolutionFull(XpSharedPtr<XpSignal> signal, XpRectTemplate<long> rect);
    void OnPixmapAvailable(XpSharedPtr<XpSignal> signal, XpRectTemplate<long> rect);
    void OnRotateDirection(bool clockwise);
    // True, with the owner set as a load would leave it, when every picture a load for full would bring
    // is held and nothing of the loading queue is pending: a request that could only repeat what is
    // shown. The disk cache then keeps the crop of the last load that ran.
    bool HoldsLoadedPictures(bool full, long owner);
    // Puts the picture under the owner id in the map of full-resolution pictures.
    void StoreFullResolutionLocked(const XpSharedPtr<XpPixmapBase>& pixmap);
    bool RegisterDiskCacheLocked(const XpSharedPtr<XpPixmapBase>& pixmap, const XpRectTemplate<long>& rect);
    // Paints source (full-resolution pixels) of a picture whose full-resolution size is reference;
    // false, nothing painted, when the picture is missing or larger than the reference.
    static bool PaintReducedResolutionPixmap(XpPixmapPainter& painter,
                                             const XpRectTemplate<long>& destination,
                                             const XpSharedPtr<XpPixmapBase>& pixmap,
                                             XpSizeTemplate<long> reference,
                                             const XpRectTemplate<long>& source);
};
