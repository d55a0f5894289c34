#ifndef RAWFILE_OWPIXMAP_H
#define RAWFILE_OWPIXMAP_H

#include "Plane.h"
#include "XpPixmap.h"
#include "XpSyncObject.h"

#include <cstdint>

namespace tavu_ostrel_utility
{

// Channel tags of the views; each carries the pixel flag its view reports.
struct OWPixelR
{
    static constexpr long pixelFlags = xpPixelFlagRed;
};
struct OWPixelG
{
    static constexpr long pixelFlags = xpPixelFlagGreen;
};
struct OWPixelB
{
    static constexpr long pixelFlags = xpPixelFlagBlue;
};
struct OWPixelA
{
    static constexpr long pixelFlags = xpPixelFlagAlpha;
};

// A view of one engine plane as a pixmap plane: rows are read in place at the engine plane's padded
// width, which WidthBytes reports in 16-bit samples, not bytes. The engine plane is not owned.
template <class Pixel>
class OWPlane : public XpPlaneBase
{
public:
    OWPlane() = default;
    ~OWPlane() override = default;

    long GetPlaneDepth() const override { return 16; }
    long GetPlaneComponentDepth() const override { return 16; }
    long GetPlaneNumComponents() const override { return 1; }
    long WidthBytes() const override { return m_stride; }
    long GetPlanePixelFlags() const override { return Pixel::pixelFlags; }

    void Attach(tavu_morvane::Plane const* plane)
    {
        m_plane = const_cast<tavu_morvane::Plane*>(plane);
        m_stride = plane ? plane->WidthWithMargin() : 0;
        m_data = plane ? plane->ImageTop() : nullptr;
        m_width = plane ? plane->Width() : 0;
        m_height = plane ? plane->Height() : 0;
        m_rowBytes = m_stride * 2;
    }

    tavu_morvane::Plane* Detach()
    {
        tavu_morvane::Plane* plane = m_plane;
        Attach(nullptr);
        return plane;
    }

    tavu_morvane::Plane* GetOstrelPlane() const { return m_plane; }
    int16_t* GetBuffer() const { return static_cast<int16_t*>(m_data); }
    // Unchecked; while detached the stride is 0 and the buffer null.
    int16_t* GetLine(long y) const { return GetBuffer() + y * m_stride; }
    int16_t* GetPixel(long x, long y) const { return GetBuffer() + x + y * m_stride; }

    // A clone keeps its source's row layout inside planes of that padded width.
    void SetStride(int32_t stride)
    {
        m_stride = stride;
        m_rowBytes = stride * 2;
    }

private:
    tavu_morvane::Plane* m_plane = nullptr;
    int32_t m_stride = 0; // samples from one row to the next
};

// Owns the three engine planes of an owning OWPixmap. Starts with one reference, the creating pixmap's;
// the last _release deletes the allocator and its planes.
class OWAllocator
{
public:
    OWAllocator();
    ~OWAllocator();
    OWAllocator(OWAllocator const&) = delete;
    OWAllocator& operator=(OWAllocator const&) = delete;

    // Red, green and blue planes of width x height without margin, or null (nothing held) on failure.
    tavu_morvane::Plane** AllocateBySize(long width, long height, long);
    void internalRelease();
    void Release(void*) { internalRelease(); }
    void _add_ref();
    void _release();
    void* Allocate(long) { return nullptr; }
    void* PrivateHandle() const { return nullptr; }
    void* PrivateHeader() const { return const_cast<OWAllocator*>(this); }

private:
    tavu_morvane::Plane* m_planes[3];
    int32_t m_refCount;
    XpCriticalSection m_lock;
};

// Three engine planes (final red, green, blue in the wide-gamut working space) seen as a pixmap: either
// views over planes someone else owns (Attach) or owner of three fresh planes (Create, Clone).
class OWPixmap : public XpPixmapBase
{
public:
    OWPixmap();
    ~OWPixmap() override;

    long Create(long width, long height) override;
    void Destroy() override;
    XpPixmapBase* Clone() const override;
    long GetPlaneCount() const override { return 3; }
    XpPlaneBase* GetPlane(long i) const override;
    long GetPlaneDepth(long i) const override;
    long GetPlaneComponentDepth(long i) const override;
    long GetPlaneNumComponents(long i) const override;
    long GetPlanePixelFlags(long i) const override;
    void* GetPrivateHandle() const override { return nullptr; }
    void* GetPrivateHeader() const override { return nullptr; }

    // Stays empty when any plane is null; the planes stay owned by the caller.
    void Attach(tavu_morvane::Plane const* r, tavu_morvane::Plane const* g, tavu_morvane::Plane const* b);

    OWPlane<OWPixelR>* GetPlane0() const { return const_cast<OWPlane<OWPixelR>*>(&m_red); }
    OWPlane<OWPixelG>* GetPlane1() const { return const_cast<OWPlane<OWPixelG>*>(&m_green); }
    OWPlane<OWPixelB>* GetPlane2() const { return const_cast<OWPlane<OWPixelB>*>(&m_blue); }
    tavu_morvane::Plane* GetOstrelPlane(long i) const;

private:
    XpPlaneBase* m_slots[4];
    OWPlane<OWPixelR> m_red;
    OWPlane<OWPixelG> m_green;
    OWPlane<OWPixelB> m_blue;
    OWAllocator* m_allocator;
};

} // namespace tavu_ostrel_utility

#endif
