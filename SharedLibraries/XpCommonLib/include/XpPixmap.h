#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "XpErrors.h"
#include "XpGeometry.h"
#include "XpPixmapAllocator.h"

// Pixel types -------------------------------------------------------------------------------------
//
// A pixel is a small record of components of one type, laid out in the order given, with no
// padding. Each type names its component type and reports its component count and flags.
// Chroma components are offset by half their range (128, 0x8000).

enum : long
{
    xpPixelFlagRed = 0x01,
    xpPixelFlagGreen = 0x02,
    xpPixelFlagBlue = 0x04,
    xpPixelFlagAlpha = 0x08,
    xpPixelFlagY = 0x10,
    xpPixelFlagCb = 0x20,
    xpPixelFlagCr = 0x40,
};

template <typename T>
struct XpPixelRGBA
{
    typedef T ComponentType;
    static constexpr long numComponents = 4;
    static constexpr long pixelFlags = xpPixelFlagRed | xpPixelFlagGreen | xpPixelFlagBlue | xpPixelFlagAlpha;

    T r;
    T g;
    T b;
    T a; // no setter: written directly

    XpPixelRGBA& SetR(T value)
    {
        r = value;
        return *this;
    }
    XpPixelRGBA& SetG(T value)
    {
        g = value;
        return *this;
    }
    XpPixelRGBA& SetB(T value)
    {
        b = value;
        return *this;
    }
};

template <typename T>
struct XpPixelRGB
{
    typedef T ComponentType;
    static constexpr long numComponents = 3;
    static constexpr long pixelFlags = xpPixelFlagRed | xpPixelFlagGreen | xpPixelFlagBlue;

    T r;
    T g;
    T b;

    XpPixelRGB& SetR(T value)
    {
        r = value;
        return *this;
    }
    XpPixelRGB& SetG(T value)
    {
        g = value;
        return *this;
    }
    XpPixelRGB& SetB(T value)
    {
        b = value;
        return *this;
    }
};

template <typename T>
struct XpPixelYCbCr
{
    typedef T ComponentType;
    static constexpr long numComponents = 3;
    static constexpr long pixelFlags = xpPixelFlagY | xpPixelFlagCb | xpPixelFlagCr;

    T y;
    T cb;
    T cr;

    XpPixelYCbCr& SetY(T value)
    {
        y = value;
        return *this;
    }
    XpPixelYCbCr& SetCb(T value)
    {
        cb = value;
        return *this;
    }
    XpPixelYCbCr& SetCr(T value)
    {
        cr = value;
        return *this;
    }
};

// YCbCr in the reverse order.
template <typename T>
struct XpPixelCrCbY
{
    typedef T ComponentType;
    static constexpr long numComponents = 3;
    static constexpr long pixelFlags = xpPixelFlagY | xpPixelFlagCb | xpPixelFlagCr;

    T cr;
    T cb;
    T y;
};

template <typename T>
struct XpPixelY
{
    typedef T ComponentType;
    static constexpr long numComponents = 1;
    static constexpr long pixelFlags = xpPixelFlagY;

    T y;
};

template <typename T>
struct XpPixelCb
{
    typedef T ComponentType;
    static constexpr long numComponents = 1;
    static constexpr long pixelFlags = xpPixelFlagCb;

    T cb;
};

template <typename T>
struct XpPixelCr
{
    typedef T ComponentType;
    static constexpr long numComponents = 1;
    static constexpr long pixelFlags = xpPixelFlagCr;

    T cr;
};

// Placeholder of the plane slots a pixmap type does not use.
template <typename T>
struct XpPixelNull
{
    typedef T ComponentType;
    static constexpr long numComponents = 1;
    static constexpr long pixelFlags = 0;

    T v;
};

// One raw sensor sample of the document framework's raw planes; laid out here only.
template <typename T>
struct HfPixelKXF
{
    typedef T ComponentType;
    static constexpr long numComponents = 1;
    static constexpr long pixelFlags = 0;

    T v;
};

static_assert(sizeof(XpPixelRGBA<unsigned char>) == 4 && sizeof(XpPixelRGB<unsigned char>) == 3 &&
                  sizeof(XpPixelRGB<unsigned short>) == 6 && sizeof(XpPixelYCbCr<unsigned char>) == 3 &&
                  sizeof(XpPixelCrCbY<unsigned short>) == 6 && sizeof(HfPixelKXF<unsigned short>) == 2,
              "pixels are packed components");

// Descriptors ---------------------------------------------------------------------------------------

// A plane of pixel type P, subsampled by the codes H and V: for a pixmap of w x h it is
// w >> (H - 1) by h >> (V - 1). Code 1 is full size, 2 half size; the null descriptor (32, 32)
// gives 0 x 0 for every size a pixmap can have. `Unit` is 1 in every descriptor and takes no
// part in the layout.
template <typename P, unsigned long Unit, unsigned long H, unsigned long V>
struct XpPlaneDesc
{
    static_assert(H >= 1 && H <= 32 && V >= 1 && V <= 32, "subsampling codes are 1 to 32");
    typedef P PixelType;
    typedef typename P::ComponentType ComponentType;
    static constexpr unsigned long unit = Unit;
    static constexpr int shiftH = static_cast<int>(H - 1);
    static constexpr int shiftV = static_cast<int>(V - 1);
    static constexpr long pixelBytes = static_cast<long>(sizeof(P));
    static constexpr long depth = pixelBytes * 8;
    static constexpr long componentDepth = static_cast<long>(sizeof(typename P::ComponentType)) * 8;
    static constexpr long numComponents = P::numComponents;
    static constexpr long pixelFlags = P::pixelFlags;

    static long PlaneWidth(long width) { return width >> shiftH; }
    static long PlaneHeight(long height) { return height >> shiftV; }
};

template <typename T>
using XpNullPlaneDesc = XpPlaneDesc<XpPixelNull<T>, 1ul, 32ul, 32ul>;

// A pixmap type: its allocator and its four plane descriptors in plane order.
template <class A, class D0, class D1, class D2, class D3>
struct XpPixmapDesc
{
    typedef A Allocator;
    typedef D0 Plane0Desc;
    typedef D1 Plane1Desc;
    typedef D2 Plane2Desc;
    typedef D3 Plane3Desc;
};

// Planes ------------------------------------------------------------------------------------------

// One plane inside a pixmap's block; it does not own its bytes. Rows are top first and
// contiguous: m_rowBytes is exactly m_width times the pixel size.
class XpPlaneBase
{
public:
    virtual long GetPlaneDepth() const = 0;
    virtual long GetPlaneComponentDepth() const = 0;
    virtual long GetPlaneNumComponents() const = 0;
    virtual long WidthBytes() const = 0;
    virtual long GetPlanePixelFlags() const = 0;
    virtual ~XpPlaneBase() = default;

    XpPlaneBase(const XpPlaneBase&) = delete;
    XpPlaneBase& operator=(const XpPlaneBase&) = delete;

    void* m_data = nullptr;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_rowBytes = 0;

protected:
    XpPlaneBase() = default;
};

template <class Desc>
class XpPlane : public XpPlaneBase
{
public:
    typedef Desc Descriptor;
    typedef typename Desc::PixelType PixelType;

    // Takes the pixmap's full size and applies the descriptor's subsampling.
    XpPlane(void* data, long width, long height)
    {
        m_data = data;
        m_width = static_cast<int32_t>(Desc::PlaneWidth(width));
        m_height = static_cast<int32_t>(Desc::PlaneHeight(height));
        m_rowBytes = static_cast<int32_t>(m_width * Desc::pixelBytes);
    }

    long GetPlaneDepth() const override { return Desc::depth; }
    long GetPlaneComponentDepth() const override { return Desc::componentDepth; }
    long GetPlaneNumComponents() const override { return Desc::numComponents; }
    long WidthBytes() const override { return m_rowBytes; }
    long GetPlanePixelFlags() const override { return Desc::pixelFlags; }

    // Row y; not checked against the height.
    PixelType* GetLine(long y) const
    {
        return reinterpret_cast<PixelType*>(static_cast<unsigned char*>(m_data) + y * m_rowBytes);
    }
};

// Pixmaps -----------------------------------------------------------------------------------------

// A pixmap of up to four planes in one block. Code that does not know the concrete type works
// through this base. Sizes are limited to what the signed 32-bit fields hold.
class XpPixmapBase
{
public:
    virtual ~XpPixmapBase() = default;
    // (Re)allocates the pixmap at width x height: 0; xperrGeneric for a width or height below 1;
    // xperrNoMemory when the block cannot be had or would not fit 32 bits. On failure the pixmap
    // is empty.
    virtual long Create(long width, long height) = 0;
    // Releases the block and the planes; harmless on an empty pixmap.
    virtual void Destroy() = 0;
    // A new pixmap of the same type and content that the caller owns, or null when it cannot be
    // made or this pixmap holds no pixels.
    virtual XpPixmapBase* Clone() const = 0;
    virtual long GetPlaneCount() const = 0;
    // Plane i (0 to 3) after a successful Create; null otherwise.
    virtual XpPlaneBase* GetPlane(long i) const = 0;
    // Traits of plane i (0 to 3) from the pixmap type, pixels or not; 0 for another index.
    virtual long GetPlaneDepth(long i) const = 0;
    virtual long GetPlaneComponentDepth(long i) const = 0;
    virtual long GetPlaneNumComponents(long i) const = 0;
    virtual long GetPlanePixelFlags(long i) const = 0;
    virtual void* GetPrivateHandle() const = 0;
    virtual void* GetPrivateHeader() const = 0;

    long Width() const { return m_width; }
    long Height() const { return m_height; }

    XpPixmapBase(const XpPixmapBase&) = delete;
    XpPixmapBase& operator=(const XpPixmapBase&) = delete;

    void* m_data = nullptr; // first byte of plane 0; null when the pixmap holds no pixels
    int32_t m_length = 0;   // bytes of the block: the sum of the planes' row bytes x rows
    int32_t m_width = 0;
    int32_t m_height = 0;

protected:
    XpPixmapBase() = default;
};

// True when the pixmap's block is real memory: not empty, and not the marker of a pixmap that
// only describes geometry.
inline bool XpPixmapHoldsPixels(const XpPixmapBase& pixmap)
{
    return pixmap.m_data && reinterpret_cast<uintptr_t>(pixmap.m_data) != HfDummyAllocator::marker;
}

// A new pixmap of width x height that the caller owns, or null when it cannot be made.
template <class P>
P* XpNewPixmap(long width, long height)
{
    P* pixmap = new (std::nothrow) P;
    if (pixmap && pixmap->Create(width, height) != 0)
    {
        delete pixmap;
        return nullptr;
    }
    return pixmap;
}

namespace XpPixmapDetail
{
// Bytes of one plane of a pixmap of width x height (both at least 1), or -1 beyond 32 bits.
template <class Desc>
long PlaneBytes(long width, long height)
{
    const long rowBytes = XpPixmapBlockBytes(Desc::PlaneWidth(width), Desc::pixelBytes);
    return rowBytes < 0 ? -1 : XpPixmapBlockBytes(rowBytes, Desc::PlaneHeight(height));
}

template <class Desc>
long PlaneTrait(long which)
{
    switch (which)
    {
    case 0:
        return Desc::depth;
    case 1:
        return Desc::componentDepth;
    case 2:
        return Desc::numComponents;
    default:
        return Desc::pixelFlags;
    }
}

template <class A>
constexpr bool DescribesGeometryOnly()
{
    if constexpr (requires { A::describesGeometryOnly; })
        return A::describesGeometryOnly;
    else
        return false;
}
} // namespace XpPixmapDetail

template <class Desc>
class XpPixmap : public XpPixmapBase
{
public:
    typedef Desc Descriptor;
    typedef typename Desc::Allocator Allocator;
    typedef XpPlane<typename Desc::Plane0Desc> Plane0Type;
    typedef XpPlane<typename Desc::Plane1Desc> Plane1Type;
    typedef XpPlane<typename Desc::Plane2Desc> Plane2Type;
    typedef XpPlane<typename Desc::Plane3Desc> Plane3Type;
    typedef typename Desc::Plane0Desc::PixelType PixelType;

    XpPixmap() = default;
    ~XpPixmap() override { Destroy(); }

    long Create(long width, long height) override { return create(width, height, false); }

    // Create for a caller that writes every pixel: the platform-image allocators skip their white
    // fill, so the block's memory is committed only as it is written.
    long CreateForOverwrite(long width, long height) { return create(width, height, true); }

private:
    long create(long width, long height, bool forOverwrite)
    {
        Destroy();
        if (width < 1 || height < 1)
            return xperrGeneric;
        // Planes lie one after another in descriptor order; null planes have no bytes.
        long bytes[4] = {
            XpPixmapDetail::PlaneBytes<typename Desc::Plane0Desc>(width, height),
            XpPixmapDetail::PlaneBytes<typename Desc::Plane1Desc>(width, height),
            XpPixmapDetail::PlaneBytes<typename Desc::Plane2Desc>(width, height),
            XpPixmapDetail::PlaneBytes<typename Desc::Plane3Desc>(width, height),
        };
        long total = 0;
        for (long b : bytes)
        {
            if (b < 0)
                return xperrNoMemory;
            total += b;
        }
        if (total > INT32_MAX)
            return xperrNoMemory;

        void* block = m_allocator.Allocate(total);
        // Allocating by size gives room for plane 0 alone: only a pixmap whose whole block is
        // plane 0 may take it.
        if (!block && total == bytes[0])
        {
            const long rowBytes =
                XpPixmapBlockBytes(Desc::Plane0Desc::PlaneWidth(width), Desc::Plane0Desc::pixelBytes);
            if constexpr (requires { m_allocator.AllocateBySizeForOverwrite(width, height, rowBytes); })
                block = forOverwrite ? m_allocator.AllocateBySizeForOverwrite(width, height, rowBytes)
                                     : m_allocator.AllocateBySize(width, height, rowBytes);
            else
                block = m_allocator.AllocateBySize(width, height, rowBytes);
        }
        if (!block)
            return xperrNoMemory;

        const uintptr_t start = reinterpret_cast<uintptr_t>(block);
        const uintptr_t offset1 = static_cast<uintptr_t>(bytes[0]);
        const uintptr_t offset2 = offset1 + static_cast<uintptr_t>(bytes[1]);
        const uintptr_t offset3 = offset2 + static_cast<uintptr_t>(bytes[2]);
        m_planes[0] = new (std::nothrow) Plane0Type(block, width, height);
        m_planes[1] = new (std::nothrow) Plane1Type(reinterpret_cast<void*>(start + offset1), width, height);
        m_planes[2] = new (std::nothrow) Plane2Type(reinterpret_cast<void*>(start + offset2), width, height);
        m_planes[3] = new (std::nothrow) Plane3Type(reinterpret_cast<void*>(start + offset3), width, height);
        m_data = block;
        if (!m_planes[0] || !m_planes[1] || !m_planes[2] || !m_planes[3])
        {
            Destroy();
            return xperrNoMemory;
        }
        m_length = static_cast<int32_t>(total);
        m_width = static_cast<int32_t>(width);
        m_height = static_cast<int32_t>(height);
        return 0;
    }

public:
    void Destroy() override
    {
        if (m_data)
            m_allocator.Release(m_data);
        m_data = nullptr;
        m_length = 0;
        for (XpPlaneBase*& plane : m_planes)
        {
            delete plane;
            plane = nullptr;
        }
        m_width = 0;
        m_height = 0;
    }

    XpPixmapBase* Clone() const override
    {
        if (!m_data)
            return nullptr;
        XpPixmap* copy = XpNewPixmap<XpPixmap>(m_width, m_height);
        if (!copy)
            return nullptr;
        if constexpr (!XpPixmapDetail::DescribesGeometryOnly<Allocator>())
            std::memcpy(copy->m_data, m_data, static_cast<size_t>(m_length));
        return copy;
    }

    long GetPlaneCount() const override
    {
        long count = 1;
        count += !isNull<typename Desc::Plane1Desc>();
        count += !isNull<typename Desc::Plane2Desc>();
        count += !isNull<typename Desc::Plane3Desc>();
        return count;
    }

    XpPlaneBase* GetPlane(long i) const override { return i >= 0 && i < 4 ? m_planes[i] : nullptr; }
    long GetPlaneDepth(long i) const override { return trait(i, 0); }
    long GetPlaneComponentDepth(long i) const override { return trait(i, 1); }
    long GetPlaneNumComponents(long i) const override { return trait(i, 2); }
    long GetPlanePixelFlags(long i) const override { return trait(i, 3); }
    void* GetPrivateHandle() const override { return m_allocator.PrivateHandle(); }
    void* GetPrivateHeader() const override { return m_allocator.PrivateHeader(); }

    // The typed plane 0 that pixel loops use with GetLine; null while the pixmap is empty.
    Plane0Type* GetPlane0() const { return static_cast<Plane0Type*>(m_planes[0]); }
    Plane1Type* GetPlane1() const { return static_cast<Plane1Type*>(m_planes[1]); }
    Plane2Type* GetPlane2() const { return static_cast<Plane2Type*>(m_planes[2]); }
    Plane3Type* GetPlane3() const { return static_cast<Plane3Type*>(m_planes[3]); }

protected:
    Allocator m_allocator;
    XpPlaneBase* m_planes[4] = {nullptr, nullptr, nullptr, nullptr}; // planes of D0 to D3, owned

private:
    template <class D>
    static constexpr bool isNull()
    {
        return std::is_same_v<typename D::PixelType, XpPixelNull<typename D::ComponentType>>;
    }

    static long trait(long i, long which)
    {
        switch (i)
        {
        case 0:
            return XpPixmapDetail::PlaneTrait<typename Desc::Plane0Desc>(which);
        case 1:
            return XpPixmapDetail::PlaneTrait<typename Desc::Plane1Desc>(which);
        case 2:
            return XpPixmapDetail::PlaneTrait<typename Desc::Plane2Desc>(which);
        case 3:
            return XpPixmapDetail::PlaneTrait<typename Desc::Plane3Desc>(which);
        default:
            return 0;
        }
    }
};

// The eight pixmap types in use --------------------------------------------------------------------

// 1: the display pixmap of views, caches, previews and thumbnails (premultiplied platform image).
typedef XpPixmap<XpPixmapDesc<XpNSImageAllocator, XpPlaneDesc<XpPixelRGBA<unsigned char>, 1ul, 1ul, 1ul>,
                              XpNullPlaneDesc<unsigned char>, XpNullPlaneDesc<unsigned char>,
                              XpNullPlaneDesc<unsigned char>>>
    XpPixmapCache;
// 2: images of the application's resources (platform image without premultiplication).
typedef XpPixmap<XpPixmapDesc<
    XpNSImageNonPremultipliedAllocator, XpPlaneDesc<XpPixelRGBA<unsigned char>, 1ul, 1ul, 1ul>,
    XpNullPlaneDesc<unsigned char>, XpNullPlaneDesc<unsigned char>, XpNullPlaneDesc<unsigned char>>>
    XpPixmapResource;
// 3: 8-bit RGB images read and written as JPEG or TIFF.
typedef XpPixmap<XpPixmapDesc<XpDefaultAllocator, XpPlaneDesc<XpPixelRGB<unsigned char>, 1ul, 1ul, 1ul>,
                              XpNullPlaneDesc<unsigned char>, XpNullPlaneDesc<unsigned char>,
                              XpNullPlaneDesc<unsigned char>>>
    XpPixmapRGB8;
// 4: 16-bit RGB images (TIFF).
typedef XpPixmap<XpPixmapDesc<XpDefaultAllocator, XpPlaneDesc<XpPixelRGB<unsigned short>, 1ul, 1ul, 1ul>,
                              XpNullPlaneDesc<unsigned short>, XpNullPlaneDesc<unsigned short>,
                              XpNullPlaneDesc<unsigned short>>>
    XpPixmapRGB16;
// 5: YCbCr 4:4:4 output for JPEG.
typedef XpPixmap<XpPixmapDesc<XpDefaultAllocator, XpPlaneDesc<XpPixelYCbCr<unsigned char>, 1ul, 1ul, 1ul>,
                              XpNullPlaneDesc<unsigned char>, XpNullPlaneDesc<unsigned char>,
                              XpNullPlaneDesc<unsigned char>>>
    XpPixmapYCbCr444;
// 6: 16-bit YCbCr images read from TIFF.
typedef XpPixmap<XpPixmapDesc<XpDefaultAllocator, XpPlaneDesc<XpPixelCrCbY<unsigned short>, 1ul, 1ul, 1ul>,
                              XpNullPlaneDesc<unsigned short>, XpNullPlaneDesc<unsigned short>,
                              XpNullPlaneDesc<unsigned short>>>
    XpPixmapCrCbY16;
// 7: planar YCbCr 4:2:0, chroma planes at half width and height.
typedef XpPixmap<
    XpPixmapDesc<XpDefaultAllocator, XpPlaneDesc<XpPixelY<unsigned char>, 1ul, 1ul, 1ul>,
                 XpPlaneDesc<XpPixelCb<unsigned char>, 1ul, 2ul, 2ul>,
                 XpPlaneDesc<XpPixelCr<unsigned char>, 1ul, 2ul, 2ul>, XpNullPlaneDesc<unsigned char>>>
    XpPixmapYUV420;
// 8: geometry of raw sample planes; no pixel memory.
typedef XpPixmap<XpPixmapDesc<HfDummyAllocator, XpPlaneDesc<HfPixelKXF<unsigned short>, 1ul, 1ul, 1ul>,
                              XpNullPlaneDesc<unsigned short>, XpNullPlaneDesc<unsigned short>,
                              XpNullPlaneDesc<unsigned short>>>
    XpPixmapRawGeometry;

// Copies the part of `source` from `origin` on into `target`, whose top-left receives the pixel
// at `origin`; target pixels with no source pixel are left as they were. False when either
// pixmap holds no pixels (or only describes geometry).
template <class PixmapType>
bool CopyPixmap(const PixmapType& source, PixmapType& target, XpPointTemplate<long> origin);

namespace XpPixmapDetail
{
template <class Desc>
void CopyPlane(const XpPlaneBase* sourceBase, XpPlaneBase* targetBase, XpPointTemplate<long> origin)
{
    if (!sourceBase || !targetBase)
        return;
    const auto* source = static_cast<const XpPlane<Desc>*>(sourceBase);
    auto* target = static_cast<XpPlane<Desc>*>(targetBase);
    const long ox = origin.x >> Desc::shiftH;
    const long oy = origin.y >> Desc::shiftV;
    // Target column x reads source column ox + x: keep both inside their planes.
    const long x0 = ox < 0 ? -ox : 0;
    const long y0 = oy < 0 ? -oy : 0;
    const long x1 = std::min<long>(target->m_width, source->m_width - ox);
    const long y1 = std::min<long>(target->m_height, source->m_height - oy);
    if (x0 >= x1 || y0 >= y1)
        return;
    const size_t rowBytes = static_cast<size_t>(x1 - x0) * Desc::pixelBytes;
    for (long y = y0; y < y1; ++y)
        std::memcpy(target->GetLine(y) + x0, source->GetLine(oy + y) + ox + x0, rowBytes);
}
} // namespace XpPixmapDetail

template <class PixmapType>
bool CopyPixmap(const PixmapType& source, PixmapType& target, XpPointTemplate<long> origin)
{
    typedef typename PixmapType::Descriptor Desc;
    if constexpr (XpPixmapDetail::DescribesGeometryOnly<typename PixmapType::Allocator>())
        return false;
    if (!source.m_data || !target.m_data)
        return false;
    XpPixmapDetail::CopyPlane<typename Desc::Plane0Desc>(source.GetPlane(0), target.GetPlane(0), origin);
    XpPixmapDetail::CopyPlane<typename Desc::Plane1Desc>(source.GetPlane(1), target.GetPlane(1), origin);
    XpPixmapDetail::CopyPlane<typename Desc::Plane2Desc>(source.GetPlane(2), target.GetPlane(2), origin);
    XpPixmapDetail::CopyPlane<typename Desc::Plane3Desc>(source.GetPlane(3), target.GetPlane(3), origin);
    return true;
}
