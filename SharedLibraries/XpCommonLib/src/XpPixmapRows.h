#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "XpPixmap.h"

// Plain rows of pixels as the resampling and tool loops see them: a block, its size and its row
// pitch. Shared by the pixmap tools' sources only.
struct XpPixmapRows
{
    unsigned char* data = nullptr;
    long width = 0;
    long height = 0;
    long rowBytes = 0;

    template <typename T>
    T* Line(long y) const
    {
        return reinterpret_cast<T*>(data + y * rowBytes);
    }

    template <class P>
    static XpPixmapRows Of(const P& pixmap)
    {
        const XpPlaneBase* plane = pixmap.GetPlane(0);
        return XpPixmapRows{static_cast<unsigned char*>(pixmap.m_data), pixmap.m_width, pixmap.m_height,
                            plane ? long(plane->m_rowBytes) : 0};
    }
};

// Copies the rows of two blocks of the same size.
inline void XpCopyRows(const XpPixmapRows& source, const XpPixmapRows& target, long rowBytes)
{
    for (long y = 0; y < target.height; ++y)
        std::memcpy(target.data + y * target.rowBytes, source.data + y * source.rowBytes, size_t(rowBytes));
}

// A temporary block of rows in plain memory, freed with the object.
class XpScratchRows
{
public:
    XpScratchRows() = default;
    ~XpScratchRows() { std::free(m_rows.data); }
    XpScratchRows(const XpScratchRows&) = delete;
    XpScratchRows& operator=(const XpScratchRows&) = delete;

    // False when width x height pixels do not fit a pixmap block or cannot be had.
    bool Allocate(long width, long height, long pixelBytes)
    {
        const long rowBytes = XpPixmapBlockBytes(width, pixelBytes);
        const long bytes = rowBytes < 0 ? -1 : XpPixmapBlockBytes(rowBytes, height);
        if (width < 1 || height < 1 || bytes <= 0)
            return false;
        m_rows.data = static_cast<unsigned char*>(std::malloc(size_t(bytes)));
        if (!m_rows.data)
            return false;
        m_rows.width = width;
        m_rows.height = height;
        m_rows.rowBytes = rowBytes;
        return true;
    }

    const XpPixmapRows& Rows() const { return m_rows; }

private:
    XpPixmapRows m_rows;
};

// What every resize into a sized target settles first: a source without pixels or a target
// without a size is refused, and an unchanged size is a plain copy. True when that settled the
// call, with its code in `result`.
template <class P>
bool XpResizeSettledEarly(P& target, const P& source, long& result)
{
    if (!XpPixmapHoldsPixels(source))
    {
        result = xperrGeneric;
        return true;
    }
    if (target.m_width == source.m_width && target.m_height == source.m_height)
    {
        if (&target != &source)
            std::memcpy(target.m_data, source.m_data, size_t(target.m_length));
        result = 0;
        return true;
    }
    if (target.m_width < 1 || target.m_height < 1 || !XpPixmapHoldsPixels(target))
    {
        result = xperrGeneric;
        return true;
    }
    return false;
}

// True when a pixmap of width x height with pixels of `pixelBytes` fits a block.
inline bool XpPixmapSizeFits(long width, long height, long pixelBytes)
{
    const long rowBytes = XpPixmapBlockBytes(width, pixelBytes);
    return width >= 1 && height >= 1 && rowBytes >= 0 && XpPixmapBlockBytes(rowBytes, height) >= 0;
}

// What every in-place resize settles first: a pixmap without pixels or a size below 1 is refused,
// an unchanged size needs nothing, and a size the block cannot hold would only fail after the
// pixmap was released. True when that settled the call, with its code in `result`.
template <class P>
bool XpResizeInPlaceSettledEarly(const P& pixmap, long width, long height, long pixelBytes, long& result)
{
    if (!XpPixmapHoldsPixels(pixmap))
        result = xperrGeneric;
    else if (width == pixmap.m_width && height == pixmap.m_height)
        result = 0;
    else if (width <= 0 || height <= 0)
        result = xperrGeneric;
    else if (!XpPixmapSizeFits(width, height, pixelBytes))
        result = xperrNoMemory;
    else
        return false;
    return true;
}

// Replaces `pixmap` by its resize to width x height. The new image is made while the old one
// still exists when it has no more rows: whole(rows) resizes into scratch rows of the new size,
// copied into the new block. Otherwise the scratch rows are the smaller intermediate image of the
// new width and the old height: across(rows) fills them, then down(rows, target) the new block.
// The pixmap is left as it was unless the new block itself cannot be had.
template <class P, class Whole, class Across, class Down>
long XpReplaceResized(P& pixmap, long width, long height, long pixelBytes, Whole whole, Across across,
                      Down down)
{
    const bool grows = height > pixmap.m_height;
    XpScratchRows scratch;
    if (!scratch.Allocate(width, grows ? pixmap.m_height : height, pixelBytes))
        return xperrNoMemory;
    if (grows)
        across(scratch.Rows());
    else if (const long error = whole(scratch.Rows()))
        return error;
    pixmap.Destroy();
    if (const long error = pixmap.Create(width, height))
        return error;
    if (grows)
        down(scratch.Rows(), XpPixmapRows::Of(pixmap));
    else
        XpCopyRows(scratch.Rows(), XpPixmapRows::Of(pixmap), width * pixelBytes);
    return 0;
}

// Output rows [first, end) of a vertical pass. The source view may hold a strip of the source:
// its row 0 is source row `base`.
struct XpRowRange
{
    long first;
    long end;
    long base;
};

// A resize source still being filled from the top, as an export's pixmap is while its tiles are
// developed: while one of these lives, a Resize called on its thread asks `ready(end)` before it reads
// source rows below `end`. ready answers 0 once rows [0, end) hold their final pixels, else the code
// that ends the resize. The separable shrink waits strip by strip, so it runs beside the filling;
// other kinds wait for the whole source first.
class XpResizeSourceFilling
{
public:
    using Ready = std::function<long(long end)>;
    explicit XpResizeSourceFilling(Ready ready);
    ~XpResizeSourceFilling();
    XpResizeSourceFilling(const XpResizeSourceFilling&) = delete;
    XpResizeSourceFilling& operator=(const XpResizeSourceFilling&) = delete;

    // The filling set on this thread, null when none is.
    static const Ready* Current();

private:
    Ready m_ready;
    const Ready* m_outer;
};

// Runs a separable resize in strips of output rows: each strip's source rows are resized
// horizontally into a buffer of about stripBytes just before the vertical pass reads them, so the
// intermediate rows are still in the cache and the whole intermediate image never exists (a large
// fresh block costs a page fault per page). Rows a strip shares with the one before are moved to
// the front of the buffer rather than resized again.
//   rowsOf(y, first, end)  the source rows [first, end) output row y reads; both grow with y
//   across(first, rows)    resizes source rows first, first + 1, ... into `rows` (its height)
//   down(strip, range)     the vertical pass of range.first to range.end from the strip
// `width` and `pixelBytes` describe the intermediate rows. xperrNoMemory when the buffer cannot
// be had (nothing is written then).
// Output rows [firstRow, endRow) only: bands of one target may be resized apart, each giving exactly
// the rows the whole resize gives. With `ready`, each strip first waits for its source rows (see
// XpResizeSourceFilling); its non-zero code ends the resize.
template <class RowsOf, class Across, class Down>
long XpResizeInStrips(long firstRow, long endRow, long width, long pixelBytes, RowsOf rowsOf, Across across,
                      Down down, const XpResizeSourceFilling::Ready* ready = nullptr)
{
    constexpr long stripBytes = 256 * 1024;
    const long budget = std::max(1L, stripBytes / (width * pixelBytes));
    auto forEachStrip = [&](auto strip)
    {
        for (long y = firstRow; y < endRow;)
        {
            long first = 0;
            long end = 0;
            rowsOf(y, first, end);
            long next = y + 1;
            while (next < endRow)
            {
                long nextFirst = 0;
                long nextEnd = 0;
                rowsOf(next, nextFirst, nextEnd);
                if (nextEnd - first > budget)
                    break;
                end = nextEnd;
                ++next;
            }
            strip(XpRowRange{y, next, first}, end);
            y = next;
        }
    };
    long capacity = 0;
    forEachStrip([&](XpRowRange range, long end) { capacity = std::max(capacity, end - range.base); });
    XpScratchRows buffer;
    if (!buffer.Allocate(width, capacity, pixelBytes))
        return xperrNoMemory;
    const XpPixmapRows& rows = buffer.Rows();
    long held = 0; // source rows [held, heldEnd) are in the buffer
    long heldEnd = 0;
    long result = 0;
    forEachStrip(
        [&](XpRowRange range, long end)
        {
            if (result != 0 || (ready != nullptr && (result = (*ready)(end)) != 0))
                return;
            long kept = 0;
            if (range.base < heldEnd)
            {
                kept = heldEnd - range.base;
                std::memmove(rows.data, rows.Line<unsigned char>(range.base - held),
                             size_t(kept * rows.rowBytes));
            }
            across(range.base + kept, XpPixmapRows{rows.Line<unsigned char>(kept), width,
                                                   end - range.base - kept, rows.rowBytes});
            held = range.base;
            heldEnd = end;
            down(XpPixmapRows{rows.data, width, end - range.base, rows.rowBytes}, range);
        });
    return result;
}

template <class RowsOf, class Across, class Down>
long XpResizeInStrips(long targetRows, long width, long pixelBytes, RowsOf rowsOf, Across across, Down down)
{
    return XpResizeInStrips(0, targetRows, width, pixelBytes, rowsOf, across, down);
}

// Bands of a resize worth a thread each: one per processor (at most 8) when the source has at least
// 4 MP, else one. A whole picture shrunk for its screennail or thumbnail waits on this alone.
long XpResizeBandCount(long sourcePixels, long targetRows);

// Calls work(first, end) for `bands` bands of the rows [0, rows), all but the last on threads of their
// own (a band whose thread cannot start runs here), and returns the first non-zero result.
long XpForRowBandsImpl(long rows, long bands, long (*run)(void*, long, long), void* work);

template <class Work>
long XpForRowBands(long rows, long bands, Work work)
{
    return XpForRowBandsImpl(
        rows, bands, [](void* w, long first, long end) -> long { return (*static_cast<Work*>(w))(first, end); },
        &work);
}
