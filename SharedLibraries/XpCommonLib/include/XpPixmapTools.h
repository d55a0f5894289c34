#pragma once

#include <cstdint>
#include <cstring>

#include "XpErrors.h"
#include "XpGeometry.h"
#include "XpPixmap.h"

// The Lanczos resampler of RGBA pixmaps: per axis, a table of taps (source indices and weights)
// for every output sample, then a fixed-point filter pass.
namespace Lanczos3
{
// One axis of one pass. Owns its arrays; clearParameter (or the destructor) frees them.
struct Parameter
{
    int32_t m_count = 0;           // output samples n on this axis
    int32_t m_taps = 0;            // taps per output sample
    int32_t** m_weights = nullptr; // n arrays of m_taps weights in 1/65536
    int32_t** m_indices = nullptr; // n arrays of m_taps source indices (byte offsets of rows after
                                   // verticalFilter has used them)

    Parameter() = default;
    ~Parameter();
    Parameter(const Parameter&) = delete;
    Parameter& operator=(const Parameter&) = delete;
};

void clearParameter(Parameter& parameter);

// Tables for N source samples onto M outputs: 6 taps, for enlarging. 0; xperrGeneric for a count
// below 1; xperrNoMemory. On failure the parameter is empty.
long setupInterpolationParameter(long sourceCount, long targetCount, Parameter& parameter);
// Tables with (M + 6N - 1) / M taps, the kernel stretched to the output's spacing.
long setupDecimationParameter(long sourceCount, long targetCount, Parameter& parameter);

// 8-bit RGBA rows: `rows` rows of `parameter.m_count` output pixels, each from the taps of the
// source row.
void horizontalFilter(const unsigned char* source, long sourceRowBytes, unsigned char* target,
                      long targetRowBytes, long rows, const Parameter& parameter);
// `parameter.m_count` output rows of `width` pixels. Turns the stored indices into byte offsets of
// source rows first, so a parameter serves one vertical pass.
void verticalFilter(const unsigned char* source, long sourceRowBytes, unsigned char* target,
                    long targetRowBytes, long width, Parameter& parameter);
} // namespace Lanczos3

// Whole-pixmap operations: resizing, quarter and half turns, clipping, blitting, sharpening and
// the YCbCr conversions. Errors are 0, xperrGeneric (bad argument or no pixels) or xperrNoMemory.
class XpPixmapTools
{
public:
    // Resizing --------------------------------------------------------------------------------
    //
    // Exact halving and thirding of both axes use box filters; otherwise each axis is done on its
    // own: pairs when halved, an area average when shrunk, a cubic zoom when enlarged. All in
    // integer or fixed point.
    //
    // Resize(target, source) fills the already created target (its size is the requested size).
    // Resize(pixmap, w, h) recreates the pixmap at the new size. When memory runs out they return
    // xperrNoMemory: before the pixmap was recreated it is left as it was; when the recreation
    // itself fails it is left empty.
    static long Resize(XpPixmapCache& target, const XpPixmapCache& source);
    static long Resize(XpPixmapCache& pixmap, long width, long height);
    static long Resize(XpPixmapRGB8& target, const XpPixmapRGB8& source);
    static long Resize(XpPixmapRGB8& pixmap, long width, long height);
    static long Resize(XpPixmapRGB16& target, const XpPixmapRGB16& source);
    static long Resize(XpPixmapRGB16& pixmap, long width, long height);
    // YCbCr pixels are resized component by component exactly as RGB pixels.
    static long Resize(XpPixmapYCbCr444& target, XpPixmapYCbCr444& source);
    static long Resize(XpPixmapYCbCr444& pixmap, long width, long height);
    static long Resize(XpPixmapCrCbY16& target, XpPixmapCrCbY16& source);
    static long Resize(XpPixmapCrCbY16& pixmap, long width, long height);

    // The Lanczos resampler. The target form builds decimation tables on both axes, also when
    // enlarging; the in-place form interpolates when an axis grows.
    static long ResizeLanczos3(XpPixmapCache& target, XpPixmapCache& source);
    static long ResizeLanczos3(XpPixmapCache& pixmap, long width, long height);

    // Rotations ---------------------------------------------------------------------------------
    //
    // A direction holds the source plane and says where the first source pixel goes in the new
    // plane and how the write position moves: per source pixel, and per source row (from the
    // start of the previous row's writes). A copy policy moves one RGBA pixel.

    struct CopyXpint32u
    {
        static void Copy(unsigned char* target, const unsigned char* source)
        {
            uint32_t pixel;
            std::memcpy(&pixel, source, sizeof pixel);
            std::memcpy(target, &pixel, sizeof pixel);
        }
    };

    struct CopyRGBA
    {
        static void Copy(unsigned char* target, const unsigned char* source)
        {
            target[0] = source[0];
            target[1] = source[1];
            target[2] = source[2];
            target[3] = source[3];
        }
    };

    // Counter-clockwise: source (x, y) goes to (y, W - 1 - x).
    template <class P>
    class RotateLeft90
    {
    public:
        typedef P pixmap_type;
        typedef typename P::Plane0Type plane_type;

        explicit RotateLeft90(const plane_type* source) : m_source(source) {}
        long NewWidth() const { return m_source->m_height; }
        long NewHeight() const { return m_source->m_width; }
        unsigned char* Start(plane_type* plane) const
        {
            return static_cast<unsigned char*>(plane->m_data) +
                   long(m_source->m_width - 1) * plane->m_rowBytes;
        }
        long PixelStep(const plane_type* plane) const { return -long(plane->m_rowBytes); }
        long RowStep(const plane_type*) const { return long(sizeof(typename P::PixelType)); }

    private:
        const plane_type* m_source;
    };

    // Clockwise: source (x, y) goes to (H - 1 - y, x).
    template <class P>
    class RotateRight90
    {
    public:
        typedef P pixmap_type;
        typedef typename P::Plane0Type plane_type;

        explicit RotateRight90(const plane_type* source) : m_source(source) {}
        long NewWidth() const { return m_source->m_height; }
        long NewHeight() const { return m_source->m_width; }
        unsigned char* Start(plane_type* plane) const
        {
            return static_cast<unsigned char*>(plane->m_data) +
                   long(m_source->m_height - 1) * long(sizeof(typename P::PixelType));
        }
        long PixelStep(const plane_type* plane) const { return plane->m_rowBytes; }
        long RowStep(const plane_type*) const { return -long(sizeof(typename P::PixelType)); }

    private:
        const plane_type* m_source;
    };

    // Half turn: source (x, y) goes to (W - 1 - x, H - 1 - y).
    template <class P>
    class RotateLeft180
    {
    public:
        typedef P pixmap_type;
        typedef typename P::Plane0Type plane_type;

        explicit RotateLeft180(const plane_type* source) : m_source(source) {}
        long NewWidth() const { return m_source->m_width; }
        long NewHeight() const { return m_source->m_height; }
        unsigned char* Start(plane_type* plane) const
        {
            return static_cast<unsigned char*>(plane->m_data) +
                   long(plane->m_height - 1) * plane->m_rowBytes +
                   long(plane->m_width - 1) * long(sizeof(typename P::PixelType));
        }
        long PixelStep(const plane_type*) const { return -long(sizeof(typename P::PixelType)); }
        long RowStep(const plane_type* plane) const { return -long(plane->m_rowBytes); }

    private:
        const plane_type* m_source;
    };

    // A new turned pixmap that the caller owns, or null when the source holds no pixels or the
    // new one cannot be created.
    template <class Direction, class Copy>
    static typename Direction::pixmap_type* RotatePixmap(const typename Direction::pixmap_type* source)
    {
        typedef typename Direction::pixmap_type P;
        static_assert(sizeof(typename P::PixelType) == 4, "the copy policies move one RGBA pixel");
        if (!source || !XpPixmapHoldsPixels(*source))
            return nullptr;
        const auto* sourcePlane = source->GetPlane0();
        const Direction direction(sourcePlane);
        P* rotated = XpNewPixmap<P>(direction.NewWidth(), direction.NewHeight());
        if (!rotated)
            return nullptr;
        auto* plane = rotated->GetPlane0();
        const long pixelStep = direction.PixelStep(plane);
        const long rowStep = direction.RowStep(plane);
        unsigned char* rowStart = direction.Start(plane);
        const long width = sourcePlane->m_width;
        for (long y = 0; y < sourcePlane->m_height; ++y, rowStart += rowStep)
        {
            const auto* from = reinterpret_cast<const unsigned char*>(sourcePlane->GetLine(y));
            unsigned char* to = rowStart;
            for (long x = 0; x < width; ++x, from += 4, to += pixelStep)
                Copy::Copy(to, from);
        }
        return rotated;
    }

    // Clipping and blitting -----------------------------------------------------------------------

    // Replaces the pixmap by its part inside `rect` (right and bottom exclusive). xperrGeneric,
    // the pixmap unchanged, when the rectangle reaches outside it or is empty; otherwise the code
    // of recreating the pixmap at the rectangle's size.
    static long ClipByRect(XpPixmapCache& pixmap, XpRectTemplate<long> rect);
    static long ClipByRect(XpPixmapRGB8& pixmap, XpRectTemplate<long> rect);
    static long ClipByRect(XpPixmapRGB16& pixmap, XpRectTemplate<long> rect);
    static long ClipByRect(XpPixmapYCbCr444& pixmap, XpRectTemplate<long> rect);

    // A new copy (the caller owns it) of the part of the pixmap inside `rect` clamped to the
    // pixmap, or null when that part is empty or cannot be created.
    static XpPixmapCache* ClippedPixmap(const XpPixmapCache& pixmap, XpRectTemplate<long> rect);
    static XpPixmapYCbCr444* ClippedPixmap(const XpPixmapYCbCr444& pixmap, XpRectTemplate<long> rect);

    // Copies `source` into `target` with its top-left at (x, y), clipped to the target.
    // xperrGeneric when the target has no pixels but the source has, when both are one object or
    // when x or y is negative.
    static long BitBlt(XpPixmapCache& target, XpPixmapCache& source, long x, long y);

    // Sharpening ----------------------------------------------------------------------------------

    // A fixed 3 x 3 sharpening in 1/256: centre 1.25, each neighbour -1/32; the border pixels are
    // kept. The in-place form needs one temporary (its creation code on failure).
    static long SharpnessFixed(XpPixmapCache& pixmap);
    // Writes the sharpened source into the target; xperrGeneric unless both hold pixels of the
    // same size.
    static long SharpnessFixed(XpPixmapCache& target, XpPixmapCache& source);

    // YCbCr conversions ---------------------------------------------------------------------------

    // Packed 4:2:2 (Y0, Cb, Y1, Cr per pair of pixels; rowBytes 0 means 2 x width) to planar
    // 4:2:0, chroma rows taken alternately: Cb from the even rows, Cr from the odd ones. The caller
    // supplies `height` rows of at least 2 x width bytes. A new pixmap or null.
    static XpPixmapYUV420* GetPixmapYUV420_From_YUV422(const unsigned char* data, long width, long height,
                                                       long rowBytes);
    // Planar 4:2:0 to 4:4:4 by nearest-neighbour upsampling of the chroma. A new pixmap or null.
    static XpPixmapYCbCr444* GetPixmapYCbCr444_8_From_YUV420_8(const XpPixmapYUV420* source);
    // Full-range BT.601 YCbCr to opaque RGBA in 1/1024. A new pixmap or null.
    static XpPixmapCache* GetPixmapCache_From_YCbCr444_8(const XpPixmapYCbCr444* source);

private:
    template <class P, typename T, int C>
    static long ResizeImpl(P& target, const P& source);
    template <class P, typename T, int C>
    static long ResizeImpl(P& pixmap, long width, long height);
};
