/*
 * Crops, blits, sharpens and converts pixmaps held in memory. Cropping either replaces the pixels
 * of the given pixmap or leaves it alone and returns a new one, and both forms copy rows through
 * the same helper. Sharpening goes from one set of rows to another, so the call that works on a
 * single pixmap puts a scratch buffer in between. The conversions form a chain, from packed 4:2:2
 * bytes to planar 4:2:0, then to 4:4:4, then to RGBA, and each step returns a new pixmap that the
 * caller owns, or null.
 */
#include "XpPixmapTools.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "XpPixmapRows.h"

namespace
{
template <class P>
constexpr long pixelBytes = long(sizeof(typename P::PixelType));

// Copies a block the size of target out of source, starting at (left, top). Nothing is checked
// here, so callers must first make sure that the block lies inside the source. With four-byte
// pixels, left = 10 starts 40 bytes into each source row.
template <class P>
void copyRect(const P& source, long left, long top, const XpPixmapRows& target)
{
    const XpPixmapRows from = XpPixmapRows::Of(source);
    for (long y = 0; y < target.height; ++y)
        std::memcpy(target.Line<unsigned char>(y), from.Line<unsigned char>(top + y) + left * pixelBytes<P>,
                    size_t(target.width * pixelBytes<P>));
}

// overwrite: P is one plane of unpadded rows, so the copies below write every byte of both blocks and
// neither needs its white fill first.
template <class P, bool overwrite = false>
long clipByRect(P& pixmap, XpRectTemplate<long> rect)
{
    // The rectangle must lie wholly inside the pixmap; unlike clippedPixmap, this one trims
    // nothing to fit.
    if (rect.left < 0 || rect.top < 0 || rect.right > pixmap.m_width || rect.bottom > pixmap.m_height)
        return xperrGeneric;
    const auto create = [](P& made, long width, long height)
    { return overwrite ? made.CreateForOverwrite(width, height) : made.Create(width, height); };
    // An empty or inverted rectangle fails this creation, leaving the pixmap as it was.
    P clipped;
    if (const long error = create(clipped, rect.Width(), rect.Height()))
        return error;
    // The crop is finished in a second pixmap first, because Destroy gives up the very pixels it
    // is copied from.
    copyRect(pixmap, rect.left, rect.top, XpPixmapRows::Of(clipped));
    pixmap.Destroy();
    // From here on the old pixels are gone, so an error from this creation, unlike the earlier
    // ones, does not leave the pixmap as it was.
    const long error = create(pixmap, clipped.m_width, clipped.m_height);
    // Both blocks were made by the same kind of creation with the same size, so one copy of the
    // whole block carries over every row.
    if (error == 0)
        std::memcpy(pixmap.m_data, clipped.m_data, size_t(clipped.m_length));
    return error;
}

// Trims the rectangle to the pixmap and returns the overlap as a new pixmap. For a 100 x 50
// pixmap, left 90, top 40, right 120 and bottom 60 give a 10 x 10 result. Null stands for no
// overlap, a source without pixels or a failed allocation alike.
template <class P>
P* clippedPixmap(const P& pixmap, XpRectTemplate<long> rect)
{
    const long left = std::max(rect.left, 0L);
    const long top = std::max(rect.top, 0L);
    const long right = std::min(rect.right, long(pixmap.m_width));
    const long bottom = std::min(rect.bottom, long(pixmap.m_height));
    if (right <= left || bottom <= top || !XpPixmapHoldsPixels(pixmap))
        return nullptr;
    P* clipped = XpNewPixmap<P>(right - left, bottom - top);
    if (!clipped)
        return nullptr;
    copyRect(pixmap, left, top, XpPixmapRows::Of(*clipped));
    return clipped;
}

// 3 x 3 sharpening of 8-bit RGBA in 1/256: each of the eight neighbours weighs -weight, the centre
// 256 + 8 x weight, so a uniform area is kept. Truncated by the arithmetic shift.
void _sharpness_fixed(const XpPixmapRows& source, const XpPixmapRows& target, int weight)
{
    const long width = source.width;
    const long height = source.height;
    // With a weight of 8 the centre weighs 256 + 64 = 320 and the eight neighbours together -64,
    // which leaves 256, a factor of one.
    const int32_t centre = 256 + 8 * weight;
    const long rowBytes = 4 * width;
    // The outermost rows and columns lack a full ring of neighbours, so they are copied unchanged:
    // whole rows here, the first and last pixel of the other rows inside the loop.
    std::memcpy(target.Line<unsigned char>(0), source.Line<const unsigned char>(0), size_t(rowBytes));
    if (height > 1)
        std::memcpy(target.Line<unsigned char>(height - 1), source.Line<const unsigned char>(height - 1),
                    size_t(rowBytes));
    for (long y = 1; y < height - 1; ++y)
    {
        const unsigned char* above = source.Line<const unsigned char>(y - 1);
        const unsigned char* row = source.Line<const unsigned char>(y);
        const unsigned char* below = source.Line<const unsigned char>(y + 1);
        unsigned char* d = target.Line<unsigned char>(y);
        std::memcpy(d, row, 4);
        std::memcpy(d + rowBytes - 4, row + rowBytes - 4, 4);
        // This runs over bytes, not pixels. A step of 4 reaches the same channel of the next
        // pixel, so alpha is filtered just like the colours.
        for (long e = 4; e < rowBytes - 4; ++e)
        {
            const int32_t n = int32_t(above[e - 4]) + above[e] + above[e + 4] + row[e - 4] + row[e + 4] +
                              below[e - 4] + below[e] + below[e + 4];
            // At weight 8, a centre of 100 among neighbours of 90 gives (32000 - 5760) >> 8 = 102.
            // Strong edges leave the byte range, for example 0 among neighbours of 255 gives -64,
            // hence the clamp below.
            const int32_t v = (centre * int32_t(row[e]) - weight * n) >> 8;
            d[e] = (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
}

constexpr int sharpnessWeight = 8;
} // namespace

long XpPixmapTools::ClipByRect(XpPixmapCache& pixmap, XpRectTemplate<long> rect)
{
    // The overwriting creation skips the white fill, which is right only while rows have no
    // padding bytes; the assertion ties this to the four-byte pixel. The other overloads keep the
    // filling creation.
    static_assert(sizeof(XpPixmapCache::PixelType) == 4);
    return clipByRect<XpPixmapCache, true>(pixmap, rect);
}

long XpPixmapTools::ClipByRect(XpPixmapRGB8& pixmap, XpRectTemplate<long> rect)
{
    return clipByRect(pixmap, rect);
}

long XpPixmapTools::ClipByRect(XpPixmapRGB16& pixmap, XpRectTemplate<long> rect)
{
    return clipByRect(pixmap, rect);
}

long XpPixmapTools::ClipByRect(XpPixmapYCbCr444& pixmap, XpRectTemplate<long> rect)
{
    return clipByRect(pixmap, rect);
}

XpPixmapCache* XpPixmapTools::ClippedPixmap(const XpPixmapCache& pixmap, XpRectTemplate<long> rect)
{
    return clippedPixmap(pixmap, rect);
}

XpPixmapYCbCr444* XpPixmapTools::ClippedPixmap(const XpPixmapYCbCr444& pixmap, XpRectTemplate<long> rect)
{
    return clippedPixmap(pixmap, rect);
}

// Copies source into target with its top left corner at (x, y) and cuts off what passes the right
// and bottom edges. A source 100 wide, placed at x = 60 in a target 128 wide, keeps 68 columns.
// Having nothing left to copy counts as success, while a negative offset is an error.
long XpPixmapTools::BitBlt(XpPixmapCache& target, XpPixmapCache& source, long x, long y)
{
    // A pixmap cannot be copied onto itself, since memcpy does not allow overlapping ranges.
    if ((!XpPixmapHoldsPixels(target) && XpPixmapHoldsPixels(source)) || &target == &source || x < 0 || y < 0)
        return xperrGeneric;
    const long rows = std::min(long(target.m_height) - y, long(source.m_height));
    const long columns = std::min(long(target.m_width) - x, long(source.m_width));
    if (rows <= 0 || columns <= 0)
        return 0;
    const XpPixmapRows from = XpPixmapRows::Of(source);
    const XpPixmapRows to = XpPixmapRows::Of(target);
    for (long row = 0; row < rows; ++row)
        std::memcpy(to.Line<unsigned char>(y + row) + 4 * x, from.Line<unsigned char>(row),
                    size_t(4 * columns));
    return 0;
}

long XpPixmapTools::SharpnessFixed(XpPixmapCache& pixmap)
{
    if (!XpPixmapHoldsPixels(pixmap))
        return xperrGeneric;
    // The pixmap is written only after the whole result stands in the scratch rows, so a failed
    // allocation leaves it untouched.
    XpScratchRows sharpened;
    if (!sharpened.Allocate(pixmap.m_width, pixmap.m_height, 4))
        return xperrNoMemory;
    const XpPixmapRows rows = XpPixmapRows::Of(pixmap);
    _sharpness_fixed(rows, sharpened.Rows(), sharpnessWeight);
    XpCopyRows(sharpened.Rows(), rows, 4 * rows.width);
    return 0;
}

long XpPixmapTools::SharpnessFixed(XpPixmapCache& target, XpPixmapCache& source)
{
    // Sharpening in place would read pixels it has already changed.
    if (&target == &source)
        return SharpnessFixed(target);
    // The filter takes its size from the source alone and writes that many rows to the target, so
    // the two sizes must agree.
    if (!XpPixmapHoldsPixels(source) || !XpPixmapHoldsPixels(target) || target.m_width != source.m_width ||
        target.m_height != source.m_height)
        return xperrGeneric;
    _sharpness_fixed(XpPixmapRows::Of(source), XpPixmapRows::Of(target), sharpnessWeight);
    return 0;
}

// Splits packed rows with the byte order Y Cb Y Cr, two bytes per pixel, into three planes. The
// length of data is not known here, so the caller must supply height full rows. A rowBytes of 0
// means that the rows follow each other without a gap.
XpPixmapYUV420* XpPixmapTools::GetPixmapYUV420_From_YUV422(const unsigned char* data, long width, long height,
                                                           long rowBytes)
{
    if (!data)
        return nullptr;
    auto* pixmap = XpNewPixmap<XpPixmapYUV420>(width, height);
    if (!pixmap)
        return nullptr;
    if (rowBytes == 0)
        rowBytes = 2 * width;
    const auto* yPlane = pixmap->GetPlane0();
    for (long y = 0; y < yPlane->m_height; ++y)
    {
        const unsigned char* in = data + y * rowBytes;
        auto* out = yPlane->GetLine(y);
        for (long x = 0; x < yPlane->m_width; ++x)
            out[x].y = in[2 * x];
    }
    // Chroma rows alternate: Cb from the even input rows, Cr from the odd ones.
    const auto* cbPlane = pixmap->GetPlane1();
    const auto* crPlane = pixmap->GetPlane2();
    // Samples are picked, not averaged. Sample j = 3 of chroma row i = 2 takes Cb from byte 13 of
    // input row 4 and Cr from byte 15 of input row 5.
    for (long i = 0; i < cbPlane->m_height; ++i)
    {
        const unsigned char* even = data + 2 * i * rowBytes;
        const unsigned char* odd = even + rowBytes;
        auto* cb = cbPlane->GetLine(i);
        auto* cr = crPlane->GetLine(i);
        for (long j = 0; j < cbPlane->m_width; ++j)
        {
            cb[j].cb = even[4 * j + 1];
            cr[j].cr = odd[4 * j + 3];
        }
    }
    return pixmap;
}

// Brings chroma up to full size by repetition: the pixels of a 2 x 2 block share one Cb and one Cr
// sample, with no blending between blocks.
XpPixmapYCbCr444* XpPixmapTools::GetPixmapYCbCr444_8_From_YUV420_8(const XpPixmapYUV420* source)
{
    if (!source || !XpPixmapHoldsPixels(*source))
        return nullptr;
    auto* pixmap = XpNewPixmap<XpPixmapYCbCr444>(source->m_width, source->m_height);
    if (!pixmap)
        return nullptr;
    const auto* yPlane = source->GetPlane0();
    const auto* cbPlane = source->GetPlane1();
    const auto* crPlane = source->GetPlane2();
    const long width = source->m_width;
    const long chromaWidth = cbPlane->m_width;
    const long chromaHeight = cbPlane->m_height;
    for (long y = 0; y < source->m_height; ++y)
    {
        const auto* luma = yPlane->GetLine(y);
        auto* out = pixmap->GetPlane0()->GetLine(y);
        for (long x = 0; x < width; ++x)
            out[x].y = luma[x].y;
        // A pixmap one pixel wide or high has no chroma samples: its pixels are neutral.
        if (chromaWidth == 0 || chromaHeight == 0)
        {
            for (long x = 0; x < width; ++x)
                out[x].SetCb(128).SetCr(128);
            continue;
        }
        // A last row beyond the chroma plane reuses the final chroma row. With two chroma rows,
        // luma rows 0 to 3 use y / 2 and a row 4 falls back on row 1. Columns are treated the same
        // way below.
        const long cy = y < 2 * chromaHeight ? y / 2 : chromaHeight - 1;
        const auto* cb = cbPlane->GetLine(cy);
        const auto* cr = crPlane->GetLine(cy);
        for (long x = 0; x < width; ++x)
        {
            const long cx = x < 2 * chromaWidth ? x / 2 : chromaWidth - 1;
            out[x].cb = cb[cx].cb;
            out[x].cr = cr[cx].cr;
        }
    }
    return pixmap;
}

XpPixmapCache* XpPixmapTools::GetPixmapCache_From_YCbCr444_8(const XpPixmapYCbCr444* source)
{
    if (!source || !XpPixmapHoldsPixels(*source))
        return nullptr;
    auto* pixmap = XpNewPixmap<XpPixmapCache>(source->m_width, source->m_height);
    if (!pixmap)
        return nullptr;
    // Components widened to 16 bits (chroma centred on 0), coefficients in 1/1024.
    auto narrow = [](int32_t v) -> unsigned char {
        // Keeps the high byte of a 16-bit value after clamping, since the sums below can fall
        // under 0 or rise above 65535.
        return v <= 0 ? 0 : v > 0xFFFE ? 255 : (unsigned char)(v >> 8);
    };
    for (long y = 0; y < source->m_height; ++y)
    {
        const auto* in = source->GetPlane0()->GetLine(y);
        auto* out = pixmap->GetPlane0()->GetLine(y);
        for (long x = 0; x < source->m_width; ++x)
        {
            // The factor 257 stretches a byte over the full 16-bit range: 0 stays 0 and 255
            // becomes 65535.
            const int32_t y16 = int32_t(in[x].y) * 257;
            const int32_t cb = int32_t(in[x].cb) * 257 - 32768;
            const int32_t cr = int32_t(in[x].cr) * 257 - 32768;
            // The factors are 1.402, 0.344, 0.714 and 1.772 times 1024, the usual full-range
            // BT.601 set. With Y = 0 and Cr = 255, red is (1436 x 32767) >> 10 = 45950, which
            // narrows to 179. The largest sums stay well within 32 bits.
            out[x]
                .SetR(narrow((y16 * 1024 + 1436 * cr) >> 10))
                .SetG(narrow((y16 * 1024 - 352 * cb - 731 * cr) >> 10))
                .SetB(narrow((y16 * 1024 + 1815 * cb) >> 10));
            out[x].a = 255;
        }
    }
    return pixmap;
}
