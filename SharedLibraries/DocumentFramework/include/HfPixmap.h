#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "HfObject.h"
#include "HfTile.h"
#include "HfTypes.h"
#include "XpPixmap.h"
#include "XpSharedPtr.h"

namespace tavu_morvane
{
class Manager;
class Plane;
} // namespace tavu_morvane

namespace tavu_ostrel_utility
{
class OWAllocator;
class OWPixmap;
} // namespace tavu_ostrel_utility

// A document pixmap: one pixel object of an image at one resolution level, with the pixmap it is
// converted from, its turn relative to that source, its colour space and the tiles that record which
// rectangles hold converted pixels. The conversion source is held strongly, so a display cache keeps
// its whole chain alive; tiles hold the pixmap weakly.
class HfPixmap : public HfObject
{
public:
    HfPixmap();
    ~HfPixmap() override;
    HfPixmap(const HfPixmap&) = delete;
    HfPixmap& operator=(const HfPixmap&) = delete;

    virtual hfPixmapType GetPixmapType() const = 0;
    // Same kind, pixels and parameters; a tile array of the same rectangles, all invalid. Empty when
    // the copy cannot be made.
    virtual XpSharedPtr<HfPixmap> Clone() const = 0;
    // Turns the pixels to a new absolute direction; only the display cache does anything.
    virtual void Rotate(hfRotateDirection direction);
    // Replaces the pixel object by a new one of width x height; parameters and tiles stay. 0,
    // xperrNoMemory, or the pixel object's code (the pixmap then has none).
    virtual long Create(long width, long height);
    // Installs the kind's empty pixel object: 0 or xperrNoMemory.
    virtual long createPixmap() = 0;
    // Copies pixels and parameters into `dst`, a pixmap of the same kind, and returns it; empty when
    // `dst` cannot be sized (the rest of `dst` is then unchanged).
    virtual XpSharedPtr<HfPixmap> copyParams(XpSharedPtr<HfPixmap> dst) const;

    hfImageResolution GetResolution() const { return m_resolution; }
    void SetResolution(hfImageResolution resolution) { m_resolution = resolution; }
    hfRotateDirection GetRotateDirection() const { return m_rotateDirection; }
    void SetRotateDirection(hfRotateDirection direction) { m_rotateDirection = direction; }
    hfColorSpace GetColorSpace() const { return m_colorSpace; }
    void SetColorSpace(hfColorSpace colorSpace) { m_colorSpace = colorSpace; }
    void SetConvertSource(XpSharedPtr<HfPixmap> source) { m_convertSource = source; }
    XpSharedPtr<HfPixmap> GetConvertSource() const { return m_convertSource; }
    bool IsOriginal() const { return !m_convertSource; }

    HfTileArray& GetTileArray() { return m_tileArray; }
    const HfTileArray& GetTileArray() const { return m_tileArray; }

    // Null when the pixmap has no pixel object; the four below then report null and 0.
    XpPixmapBase* GetPixmap() const { return m_pixmap; }
    void* GetBuffer() const;
    long GetBufferBytes() const;
    long Width() const;
    long Height() const;

    // Frees the pixel object unless detached, and forgets it.
    void releaseBuffer();
    // The caller takes the pixel object over: the pixmap keeps pointing at it but never frees it. A
    // pixel object installed later (Create, a turn) is the pixmap's own again.
    XpPixmapBase* DetachPixmapBase();

protected:
    // Installs an already turned pixel object: turns the tiles with the current, unturned size,
    // frees the old pixel object unless detached, and records the new direction.
    void rotateParams(hfRotateDirection direction, XpPixmapBase* rotated);
    // Frees the current pixel object unless detached and installs `pixel` (may be null).
    void setPixelObject(XpPixmapBase* pixel);
    // Called whenever the pixel object was freed or replaced, except from the destructor.
    virtual void pixelObjectReleased() {}
    bool isDetached() const { return m_detached; }

private:
    XpPixmapBase* m_pixmap = nullptr;
    HfTileArray m_tileArray;
    hfImageResolution m_resolution;
    XpSharedPtr<HfPixmap> m_convertSource;
    hfRotateDirection m_rotateDirection = hfRotateNone;
    hfColorSpace m_colorSpace = hfColorSpaceSRGB;
    bool m_detached = false;
};

// The kinds over the image foundation's pixmaps: one pixel-object type each.
template <class PixelObject>
class HfXpPixmap : public HfPixmap
{
public:
    typedef PixelObject PixelObjectType;

    long createPixmap() override;
    // The pixel object with its concrete type, null when none.
    PixelObject* GetPixmap() const { return static_cast<PixelObject*>(HfPixmap::GetPixmap()); }
};

// 1: 8-bit RGB output.
class HfPixmapRGB_8 : public HfXpPixmap<XpPixmapRGB8>
{
public:
    hfPixmapType GetPixmapType() const override { return hfPixmapTypeRGB8; }
    XpSharedPtr<HfPixmap> Clone() const override;
};

// 2: 16-bit RGB output.
class HfPixmapRGB_16 : public HfXpPixmap<XpPixmapRGB16>
{
public:
    hfPixmapType GetPixmapType() const override { return hfPixmapTypeRGB16; }
    XpSharedPtr<HfPixmap> Clone() const override;
};

// 4: the raw file's image. Geometry and tiles only: the dummy allocator hands out a placeholder
// address and no memory, since the samples stay in the raw-file context.
class HfPixmapKXF : public HfXpPixmap<XpPixmapRawGeometry>
{
public:
    hfPixmapType GetPixmapType() const override { return hfPixmapTypeKXF; }
    XpSharedPtr<HfPixmap> Clone() const override;
};

// 6: YCbCr 4:4:4 8-bit output; the converter's only.
class HfPixmapYCbCr444_8 : public HfXpPixmap<XpPixmapYCbCr444>
{
public:
    hfPixmapType GetPixmapType() const override { return hfPixmapTypeYCbCr; }
    XpSharedPtr<HfPixmap> Clone() const override;
};

// The memory of one display cache that a newer one replaced, kept for the next cache of the same size
// of the same image: a development step then costs no fresh block, and no page faults on it. Caches
// die on any thread, so it has a lock of its own.
class HfPixmapCacheSpare
{
public:
    HfPixmapCacheSpare() = default;
    ~HfPixmapCacheSpare();
    HfPixmapCacheSpare(const HfPixmapCacheSpare&) = delete;
    HfPixmapCacheSpare& operator=(const HfPixmapCacheSpare&) = delete;

    // Takes `pixel` over; the one kept before goes.
    void Keep(XpPixmapCache* pixel);
    // The kept pixel object, handed over, when it is width x height; otherwise null and it stays.
    XpPixmapCache* Take(long width, long height);
    // Makes and keeps a white pixel object of width x height unless one is kept already, so that the
    // first display cache of that size finds its memory faulted in and white. For a thread other than
    // the one that makes the cache: the fill of a full-size one is long.
    void PrepareWhite(long width, long height);
    void Clear();

private:
    std::mutex m_lock;
    XpPixmapCache* m_pixel = nullptr;
};

// 7 to 10: display caches, alike but for their number, in platform image bitmaps.
class HfPixmapCache : public HfXpPixmap<XpPixmapCache>
{
public:
    explicit HfPixmapCache(hfPixmapType type) : m_type(type) {}
    ~HfPixmapCache() override;

    hfPixmapType GetPixmapType() const override { return m_type; }
    XpSharedPtr<HfPixmap> Clone() const override;
    void Rotate(hfRotateDirection direction) override;

    // Like Create, but takes the spare's memory when it has this size: `reused` then tells that the
    // pixels are those of the cache it came from (opaque, as conversions leave alpha alone), not white.
    long CreateFromSpare(long width, long height, const std::shared_ptr<HfPixmapCacheSpare>& spare, bool& reused);
    // Set when a newer cache replaces this one: the pixel object goes to the spare when the last
    // holder lets go of this cache, so that no conversion still writing into it can be overtaken.
    void RetireInto(const std::shared_ptr<HfPixmapCacheSpare>& spare) { m_retiredInto = spare; }
    // A step that changed alpha was applied (the aspect mask): the memory is then never handed on.
    void MarkAlphaChanged() { m_alphaChanged.store(true, std::memory_order_relaxed); }

private:
    hfPixmapType m_type;
    std::weak_ptr<HfPixmapCacheSpare> m_retiredInto;
    std::atomic<bool> m_alphaChanged{false};
};

// 5: the engine's output, three planes of signed 16-bit samples in the wide-gamut working space.
// Usually views the engine's own planes rather than planes of its own.
class HfPixmapOstrel : public HfPixmap
{
public:
    HfPixmapOstrel();
    // Takes ownership of `pixmap` (may be null).
    explicit HfPixmapOstrel(tavu_ostrel_utility::OWPixmap* pixmap);
    ~HfPixmapOstrel() override;

    hfPixmapType GetPixmapType() const override { return hfPixmapTypeOstrel; }
    XpSharedPtr<HfPixmap> Clone() const override;
    long createPixmap() override;
    XpSharedPtr<HfPixmap> copyParams(XpSharedPtr<HfPixmap> dst) const override;
    virtual tavu_ostrel_utility::OWPixmap* GetPixmap() const;

    // Views three engine planes in place, replacing what the engine pixmap viewed or owned. `owner`,
    // when given, is the raw layer's allocator the planes belong to: the pixmap holds one of its
    // references until it lets the planes go, so the planes outlive every pixmap that views them (a
    // detached engine pixmap is not covered: its taker keeps the planes alive).
    // 0; xperrGeneric when there is no engine pixmap or a plane is null (the engine pixmap is then
    // empty and no reference is taken).
    long AttachPlanes(const tavu_morvane::Plane* r, const tavu_morvane::Plane* g, const tavu_morvane::Plane* b,
                      tavu_ostrel_utility::OWAllocator* owner);
    // The same for planes of an engine manager: the pixmap holds the manager until it lets the planes
    // go, so a closed document's engine outlives the pixmaps that still view its planes.
    long AttachPlanes(const tavu_morvane::Plane* r, const tavu_morvane::Plane* g, const tavu_morvane::Plane* b,
                      XpSharedPtr<tavu_morvane::Manager> owner);

protected:
    void pixelObjectReleased() override;

private:
    void releasePlaneOwner();

    tavu_ostrel_utility::OWAllocator* m_planeOwner = nullptr; // one reference held
    XpSharedPtr<tavu_morvane::Manager> m_planeManager;
};

// Wraps a new pixmap; empty (and the pixmap freed) when the shared record cannot be had.
XpSharedPtr<HfPixmap> HfSharePixmap(HfPixmap* pixmap);
