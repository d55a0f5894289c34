#pragma once

// The JPEG writers' common sequence (XpImageIoJpeg for RGB pixmaps, XpImageIoJpegYCbCr for YCbCr
// ones): one compression loop, the thumbnail and screennail encoders and the whole Store, each a
// template over the pixel feed. The pixel types differ only in how a row reaches the library.

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "XpExifRebuild.h"
#include "XpImageIo.h"
#include "XpJpegBinding.h"
#include "XpMemoryFile.h"
#include "XpPixmapRows.h"
#include "XpPixmapTools.h"
#include "XpThread.h"

// The rows of one image as the library takes them.
class XpJpegRowSource
{
public:
    virtual ~XpJpegRowSource() = default;
    // Row y (0 first) in the input format; valid until the next call. The library only reads it.
    virtual JSAMPROW Row(long y) = 0;
    // Called before Row(y): 0 once the row may be read, else a code that ends the encode.
    virtual long Ready(long y)
    {
        (void)y;
        return 0;
    }
};

struct XpJpegEncodeSpec
{
    long width = 0;
    long height = 0;
    J_COLOR_SPACE space = JCS_EXT_RGBX;
    int components = 4;
    long quality = 70;
    // Told the share of rows done; a non-zero answer ends the encode with xperrImageCancelled.
    XpImageIoProgressCallback* callback = nullptr;
    // Runs right after the library wrote SOI, to add application markers; a non-zero code ends
    // the encode with that code.
    std::function<long(j_compress_ptr)> markers;
};

// The settings of a width x height stream of the feed's pixels.
template <class Feed>
XpJpegEncodeSpec XpJpegSpecFor(long width, long height, long quality)
{
    XpJpegEncodeSpec spec;
    spec.width = width;
    spec.height = height;
    spec.space = Feed::kSpace;
    spec.components = Feed::kComponents;
    spec.quality = quality;
    return spec;
}

// One stream into file with the encoder settings: markers, every row, EOI, then a flush. 0, the
// markers' or the file's code, xperrImageCancelled, or xperrImageEncodeFailed for a library error.
long XpJpegCompress(XpAbstractFile& file, const XpJpegEncodeSpec& spec, XpJpegRowSource& rows);

// The whole profile, or xperrImageBadParameter when it would need more than 255 chunks, or the
// read's code (a short read is xperrFileEndOfFile: a cut profile is never embedded).
long XpJpegReadProfile(XpAbstractFile& profile, std::vector<unsigned char>& bytes);
// One marker segment of n data bytes (at most kXpJpegMaxMarkerData) into file, as the library
// writes one. 0 or the write's code.
long XpJpegWriteSegment(XpAbstractFile& file, int marker, const unsigned char* data, std::size_t n);
// The ICC_PROFILE APP2 chunks of bytes (none for an empty profile) into file. 0 or the write's code.
long XpJpegWriteIccChunks(XpAbstractFile& file, const std::vector<unsigned char>& bytes);
// Appends the screennail record for stream (a whole JPEG stream of size) at the end of file and
// points the maker note's screennail tag at it; app1 is the APP1 data the file holds right after
// SOI. 0 or the write's code.
long XpJpegAppendScreennailRecord(XpAbstractFile& file, XpMemoryFile& stream, XpSizeTemplate<long> size,
                                  XpMemoryFile& app1);

// Largest data of one marker segment.
constexpr long long kXpJpegMaxMarkerData = 65533;
constexpr long kXpJpegThumbnailWidth = 160;
constexpr long kXpJpegThumbnailHeight = 120;
constexpr long kXpJpegThumbnailQuality = 80;
constexpr long kXpJpegScreennailQuality = 93;

// ---- Pixel feeds ---------------------------------------------------------------------------------

// 8-bit RGB pixmaps: 4 bytes per pixel, the fourth ignored by the library.
struct XpJpegRgbFeed
{
    using Pixmap = XpPixmapRGB8;
    using Pixel = Pixmap::PixelType;
    static constexpr J_COLOR_SPACE kSpace = JCS_EXT_RGBX;
    static constexpr int kComponents = 4;
    static constexpr bool kDirectRows = false;
    static constexpr unsigned char kBlack[4] = {0, 0, 0, 0};

    static void Copy(const Pixel* in, long n, unsigned char* out)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(in);
        long x = 0;
        if constexpr (std::endian::native == std::endian::little)
        {
            // Four pixels a step: 12 bytes in as two words, 16 out, each fourth byte zero.
            for (; x + 4 <= n; x += 4, bytes += 12, out += 16)
            {
                std::uint64_t a;
                std::uint32_t c;
                std::memcpy(&a, bytes, 8);
                std::memcpy(&c, bytes + 8, 4);
                const std::uint64_t first = (a & 0xFFFFFF) | ((a >> 24) & 0xFFFFFF) << 32;
                const std::uint64_t second =
                    (a >> 48) | std::uint64_t(c & 0xFF) << 16 | std::uint64_t(c >> 8) << 32;
                std::memcpy(out, &first, 8);
                std::memcpy(out + 8, &second, 8);
            }
        }
        for (; x < n; ++x, bytes += 3, out += 4)
        {
            out[0] = bytes[0];
            out[1] = bytes[1];
            out[2] = bytes[2];
            out[3] = 0;
        }
    }
};

// 8-bit YCbCr pixmaps: coded as they are, no colour conversion.
struct XpJpegYCbCrFeed
{
    using Pixmap = XpPixmapYCbCr444;
    using Pixel = Pixmap::PixelType;
    static constexpr J_COLOR_SPACE kSpace = JCS_YCbCr;
    static constexpr int kComponents = 3;
    static constexpr bool kDirectRows = true;
    static constexpr unsigned char kBlack[3] = {0, 128, 128};

    static void Copy(const Pixel* in, long n, unsigned char* out)
    {
        std::memcpy(out, in, static_cast<std::size_t>(n) * 3);
    }
};

// 8-bit RGBA planes, the alpha byte being the ignored fourth.
struct XpJpegRgbaFeed
{
    using Pixmap = XpPixmapCache;
    using Pixel = Pixmap::PixelType;
    static constexpr J_COLOR_SPACE kSpace = JCS_EXT_RGBX;
    static constexpr int kComponents = 4;
    static constexpr bool kDirectRows = true;
    static constexpr unsigned char kBlack[4] = {0, 0, 0, 0};

    static void Copy(const Pixel* in, long n, unsigned char* out)
    {
        std::memcpy(out, in, static_cast<std::size_t>(n) * 4);
    }
};

// Rows of a rectangle of a pixmap: the pixmap's own rows when the library can read them, else
// through one row buffer.
template <class Feed>
class XpJpegPixmapRows final : public XpJpegRowSource
{
public:
    XpJpegPixmapRows(const typename Feed::Pixmap& pixmap, const XpRectTemplate<long>& rect,
                     XpImageIoProgressCallback* filling = nullptr)
        : m_plane(pixmap.GetPlane0()), m_left(rect.left), m_top(rect.top), m_width(rect.Width()), m_filling(filling)
    {
    }

    // 0, or xperrNoMemory when the row buffer cannot be had.
    long Allocate()
    {
        if constexpr (!Feed::kDirectRows)
        {
            m_buffer.reset(
                new (std::nothrow) unsigned char[static_cast<std::size_t>(m_width) * Feed::kComponents]);
            if (!m_buffer)
            {
                return xperrNoMemory;
            }
        }
        return 0;
    }

    long Ready(long y) override { return m_filling != nullptr ? m_filling->WaitForRows(m_top + y + 1) : 0; }

    JSAMPROW Row(long y) override
    {
        const typename Feed::Pixel* line = m_plane->GetLine(m_top + y) + m_left;
        if constexpr (Feed::kDirectRows)
        {
            return const_cast<JSAMPROW>(reinterpret_cast<const JSAMPLE*>(line));
        }
        else
        {
            Feed::Copy(line, m_width, m_buffer.get());
            return m_buffer.get();
        }
    }

private:
    const typename Feed::Pixmap::Plane0Type* m_plane;
    long m_left;
    long m_top;
    long m_width;
    // Told before each row is read when the pixmap is still being filled.
    XpImageIoProgressCallback* m_filling;
    std::unique_ptr<unsigned char[]> m_buffer;
};

// The thumbnail's rows: the image at (left, top), black around it.
template <class Feed>
class XpJpegThumbnailRows final : public XpJpegRowSource
{
public:
    XpJpegThumbnailRows(const typename Feed::Pixmap& image, long left, long top)
        : m_image(image), m_left(left), m_top(top)
    {
    }

    long Allocate()
    {
        m_buffer.reset(new (std::nothrow) unsigned char[kXpJpegThumbnailWidth * Feed::kComponents]);
        return m_buffer ? 0L : long(xperrNoMemory);
    }

    JSAMPROW Row(long y) override
    {
        unsigned char* out = m_buffer.get();
        for (long x = 0; x < kXpJpegThumbnailWidth; ++x)
        {
            std::memcpy(out + x * Feed::kComponents, Feed::kBlack, Feed::kComponents);
        }
        if (y >= m_top && y < m_top + m_image.Height())
        {
            Feed::Copy(m_image.GetPlane0()->GetLine(y - m_top), m_image.Width(),
                       out + m_left * Feed::kComponents);
        }
        return out;
    }

private:
    const typename Feed::Pixmap& m_image;
    long m_left;
    long m_top;
    std::unique_ptr<unsigned char[]> m_buffer;
};

// ---- Encoders ------------------------------------------------------------------------------------

// The whole pixmap as a bare stream.
template <class Feed>
long XpJpegEncodePixmap(XpAbstractFile& out, const typename Feed::Pixmap& pixmap, long quality)
{
    if (!XpPixmapHoldsPixels(pixmap))
    {
        return xperrImageBadParameter;
    }
    XpJpegPixmapRows<Feed> rows(pixmap, XpRectTemplate<long>(0, 0, pixmap.Width(), pixmap.Height()));
    if (long result = rows.Allocate())
    {
        return result;
    }
    return XpJpegCompress(out, XpJpegSpecFor<Feed>(pixmap.Width(), pixmap.Height(), quality), rows);
}

// The 160 x 120 thumbnail: the pixmap fitted in, centred on black.
template <class Feed>
long XpJpegMakeThumbnail(XpAbstractFile* out, typename Feed::Pixmap* pixmap)
{
    if (out == nullptr || pixmap == nullptr || !XpPixmapHoldsPixels(*pixmap))
    {
        return xperrImageBadParameter;
    }
    long fw = 0;
    long fh = 0;
    XpRectTemplate<long>::GetFitRect(pixmap->Width(), pixmap->Height(), kXpJpegThumbnailWidth,
                                     kXpJpegThumbnailHeight, fw, fh);
    // A very long panorama still gets a line of pixels rather than failing the whole store.
    fw = std::max(fw, 1L);
    fh = std::max(fh, 1L);
    typename Feed::Pixmap small;
    if (long result = small.Create(fw, fh))
    {
        return result;
    }
    if (long result = XpPixmapTools::Resize(small, *pixmap))
    {
        return result;
    }
    if (long result = out->Open(XpAbstractFile::modeWrite, 0))
    {
        return result;
    }
    XpJpegThumbnailRows<Feed> rows(small, (kXpJpegThumbnailWidth - fw) / 2,
                                   (kXpJpegThumbnailHeight - fh) / 2);
    long result = rows.Allocate();
    if (result == 0)
    {
        result = XpJpegCompress(
            *out, XpJpegSpecFor<Feed>(kXpJpegThumbnailWidth, kXpJpegThumbnailHeight, kXpJpegThumbnailQuality),
            rows);
    }
    out->Close();
    return result;
}

// The screennail's stream, made on a thread of its own while the main image is encoded (it only reads
// the image, as the main encode does). A screennail that cannot be made is left out.
template <class Feed>
class XpJpegScreennail
{
public:
    XpJpegScreennail() = default;
    XpJpegScreennail(const XpJpegScreennail&) = delete;
    XpJpegScreennail& operator=(const XpJpegScreennail&) = delete;
    ~XpJpegScreennail() { Wait(); }

    // Begins a screennail of `size` while the image is still being filled: its resize reads each strip
    // of rows once `filling` has it, so it is done about when the image is. Start keeps it when it asks
    // for the same size.
    void Begin(typename Feed::Pixmap& image, XpSizeTemplate<long> size, XpImageIoProgressCallback* filling)
    {
        Launch(image, size, filling);
    }

    void Start(typename Feed::Pixmap& image, const XpTiffTagIFD& makerNote)
    {
        const XpSizeTemplate<long> size = XpExifScreennailSize(image.Width(), image.Height(), &makerNote);
        if (m_stream && m_image == &image && m_size.w == size.w && m_size.h == size.h)
        {
            return;
        }
        Wait();
        Launch(image, size, m_filling);
    }

    // The record behind the image, once the stream is made; 0 or the write's code.
    long Append(XpAbstractFile& file, XpMemoryFile& app1)
    {
        if (!Wait())
        {
            return 0;
        }
        return XpJpegAppendScreennailRecord(file, *m_stream, m_size, app1);
    }

private:
    void Launch(typename Feed::Pixmap& image, XpSizeTemplate<long> size, XpImageIoProgressCallback* filling)
    {
        m_image = &image;
        m_size = size;
        m_filling = filling;
        m_made = false;
        m_stream = std::make_unique<XpMemoryFile>();
        m_thread = XpThreadAllocAndBegin(&XpJpegScreennail::Run, this);
        if (m_thread == nullptr)
        {
            Run(this);
        }
    }

    // True when the stream was made.
    bool Wait()
    {
        if (m_thread != nullptr)
        {
            XpThreadJoinAndFree(m_thread);
            m_thread = nullptr;
        }
        return m_made;
    }

    static void* Run(void* self)
    {
        auto& maker = *static_cast<XpJpegScreennail*>(self);
        std::unique_ptr<XpResizeSourceFilling> gate;
        if (maker.m_filling != nullptr)
        {
            XpImageIoProgressCallback* filling = maker.m_filling;
            gate = std::make_unique<XpResizeSourceFilling>([filling](long end) { return filling->WaitForRows(end); });
        }
        typename Feed::Pixmap screennail;
        maker.m_made = screennail.Create(maker.m_size.w, maker.m_size.h) == 0 &&
                       XpPixmapTools::Resize(screennail, *maker.m_image) == 0 &&
                       XpJpegEncodePixmap<Feed>(*maker.m_stream, screennail, kXpJpegScreennailQuality) == 0 &&
                       maker.m_stream->GetSize() > 0;
        return nullptr;
    }

    typename Feed::Pixmap* m_image = nullptr;
    XpSizeTemplate<long> m_size;
    XpImageIoProgressCallback* m_filling = nullptr;
    std::unique_ptr<XpMemoryFile> m_stream;
    XpThread* m_thread = nullptr;
    bool m_made = false;
};

// ---- Store ---------------------------------------------------------------------------------------

// The fields of the writer object that Store reads.
struct XpJpegWriterFields
{
    bool adobeRgb;
    long quality;
    const XpStringT<char>& software;
};

// A writer's setExifInfo: the rebuilt Exif block of the written rectangle of pixmap into out, the
// thumbnail made from pixmap.
template <class Feed>
long XpJpegSetExifInfo(XpAbstractFile& out, typename Feed::Pixmap* pixmap, XpRectTemplate<long> rect,
                       XpSharedPtr<XpTiffTagManager> tags, xpRotateDirection direction, bool sRGB,
                       bool dropScreennailSize, const XpStringT<char>& software)
{
    if (pixmap == nullptr || !tags)
    {
        return xperrImageBadParameter;
    }
    XpExifJpegImage image;
    image.pixmapWidth = pixmap->Width();
    image.pixmapHeight = pixmap->Height();
    image.width = rect.Width();
    image.height = rect.Height();
    image.direction = direction;
    image.sRGB = sRGB;
    image.dropScreennailSize = dropScreennailSize;
    return XpExifRebuildForJpeg(out, *tags, image, software,
                                [&](XpAbstractFile& thumbnail)
                                { return XpJpegMakeThumbnail<Feed>(&thumbnail, pixmap); });
}

// The Exif block of a store made on a thread of its own (on the caller's when none can be started),
// then the screennail started when the block points at one.
template <class Feed, class Writer>
struct XpJpegExifMaker
{
    Writer& writer;
    typename Feed::Pixmap* image;
    XpRectTemplate<long> rect;
    XpSharedPtr<XpTiffTagManager> edited;
    xpRotateDirection direction;
    bool sRGB;
    bool dropScreennailSize;
    // Told before the whole pixmap is read, when it is still being filled.
    XpImageIoProgressCallback* filling = nullptr;

    XpMemoryFile app1;
    XpJpegScreennail<Feed> screennail;
    bool withScreennail = false;
    long result = 0;
    XpThread* thread = nullptr;

    XpJpegExifMaker(Writer& writer, typename Feed::Pixmap* image, XpRectTemplate<long> rect,
                    XpSharedPtr<XpTiffTagManager> edited, xpRotateDirection direction, bool sRGB,
                    bool dropScreennailSize)
        : writer(writer), image(image), rect(rect), edited(std::move(edited)), direction(direction), sRGB(sRGB),
          dropScreennailSize(dropScreennailSize)
    {
    }
    XpJpegExifMaker(const XpJpegExifMaker&) = delete;
    XpJpegExifMaker& operator=(const XpJpegExifMaker&) = delete;
    ~XpJpegExifMaker() { Wait(); }

    void Start()
    {
        thread = XpThreadAllocAndBegin(&XpJpegExifMaker::Run, this);
        if (thread == nullptr)
        {
            Run(this);
        }
    }

    // 0 or the block's code, once it is made.
    long Wait()
    {
        if (thread != nullptr)
        {
            XpThreadJoinAndFree(thread);
            thread = nullptr;
        }
        return result;
    }

    static void* Run(void* self)
    {
        auto& maker = *static_cast<XpJpegExifMaker*>(self);
        std::unique_ptr<XpResizeSourceFilling> gate;
        if (maker.filling != nullptr)
        {
            // The thumbnail and the screennail shrink the image band by band as it is filled, instead of
            // after it. The screennail is begun at the size the rebuilt maker note will most likely ask
            // for (the rebuild drops the stored size only when told to); Start makes it anew otherwise.
            if (const XpTiffTagIFD* makerNote = maker.edited->GetMakerNoteIFD())
            {
                const XpSizeTemplate<long> size = XpExifScreennailSize(
                    maker.image->Width(), maker.image->Height(), maker.dropScreennailSize ? nullptr : makerNote);
                if (size.w <= kXpExifMaxScreennailWidth)
                {
                    maker.screennail.Begin(*maker.image, size, maker.filling);
                }
            }
            XpImageIoProgressCallback* filling = maker.filling;
            gate = std::make_unique<XpResizeSourceFilling>([filling](long end) { return filling->WaitForRows(end); });
        }
        try
        {
            maker.result = maker.writer.setExifInfo(maker.app1, maker.image, maker.rect, maker.edited,
                                                    maker.direction, maker.sRGB, maker.dropScreennailSize);
        }
        catch (const std::bad_alloc&)
        {
            maker.result = xperrNoMemory;
        }
        gate.reset();
        // A block stands only for a whole image: a filling that failed fails it, as it fails the encode.
        if (maker.filling != nullptr && maker.result == 0)
        {
            maker.result = maker.filling->WaitForRows(maker.image->Height());
            if (maker.result != 0)
            {
                return nullptr;
            }
        }
        // A block too large for one segment is left out rather than failing the image, and without
        // it there is no tag to point at a screennail.
        if (maker.result == 0 && maker.app1.GetSize() > 0 && maker.app1.GetSize() <= kXpJpegMaxMarkerData)
        {
            const XpTiffTagIFD* makerNote = maker.edited->GetMakerNoteIFD();
            maker.withScreennail =
                makerNote != nullptr && makerNote->ExistsTag(XpTiffTagManager::tagScreennail, false);
            if (maker.withScreennail)
            {
                maker.screennail.Start(*maker.image, *makerNote);
            }
        }
        return nullptr;
    }
};

// The file as the library would have written it with the markers given right after SOI: body's SOI,
// the Exif block (left out when it does not fit one segment), the profile's chunks, then the rest of
// body. 0, xperrImageEncodeFailed for a body that does not start with SOI, or the write's code.
long XpJpegWriteHeadAndBody(XpAbstractFile& file, XpMemoryFile& body, XpMemoryFile& app1,
                            const std::vector<unsigned char>& iccBytes);

// A writer's Store; writer.setExifInfo makes the Exif block.
template <class Feed, class Writer>
long XpJpegStore(Writer& writer, const XpJpegWriterFields& fields, typename Feed::Pixmap* pixmap,
                 XpSharedPtr<XpTiffTagManager> tags, XpAbstractFile* file,
                 XpImageIoProgressCallback* callback, XpRectTemplate<long> rect, xpRotateDirection direction,
                 XpAbstractFile* profile, bool dropScreennailSize, XpSizeTemplate<long>* size)
{
    using Pixmap = typename Feed::Pixmap;
    if (fields.software.IsEmpty())
    {
        return xperrImageNoSoftwareName;
    }
    if (pixmap == nullptr || file == nullptr || !XpPixmapHoldsPixels(*pixmap))
    {
        return xperrImageBadParameter;
    }

    const long width = pixmap->Width();
    const long height = pixmap->Height();
    if (rect == XpRectTemplate<long>(0, 0, 0, 0))
    {
        rect.SetRect(0, 0, width, height);
    }
    else if (rect.IsEmpty() || rect.left < 0 || rect.top < 0 || rect.right > width || rect.bottom > height)
    {
        return xperrImageBadParameter;
    }
    Pixmap* image = pixmap;
    Pixmap part;
    const bool resizing = size != nullptr && (size->w != rect.Width() || size->h != rect.Height());
    const bool copied = rect.Width() < width || rect.Height() < height || resizing;
    // A pixmap still being filled is streamed as its rows come, unless a copy of it is encoded.
    XpImageIoProgressCallback* filling = callback;
    if (copied && callback != nullptr)
    {
        if (long result = callback->WaitForRows(height))
        {
            return result;
        }
        filling = nullptr;
    }
    if (rect.Width() < width || rect.Height() < height)
    {
        if (long result = part.Create(rect.Width(), rect.Height()))
        {
            return result;
        }
        const std::size_t rowBytes = static_cast<std::size_t>(rect.Width()) * sizeof(typename Feed::Pixel);
        for (long y = 0; y < rect.Height(); ++y)
        {
            std::memcpy(part.GetPlane0()->GetLine(y), pixmap->GetPlane0()->GetLine(rect.top + y) + rect.left,
                        rowBytes);
        }
        image = &part;
        rect.SetRect(0, 0, part.Width(), part.Height());
    }
    Pixmap resized;
    if (resizing)
    {
        if (long result = resized.Create(size->w, size->h))
        {
            return result;
        }
        if (long result = XpPixmapTools::Resize(resized, *image))
        {
            return result;
        }
        image = &resized;
        rect.SetRect(0, 0, size->w, size->h);
    }

    std::vector<unsigned char> iccBytes;
    if (profile != nullptr)
    {
        if (long result = XpJpegReadProfile(*profile, iccBytes))
        {
            return result;
        }
    }
    const bool sRGB = !fields.adobeRgb && profile == nullptr;

    XpJpegPixmapRows<Feed> rows(*image, rect, filling);
    if (long result = rows.Allocate())
    {
        return result;
    }
    // The caller's tree is never changed: the rebuild edits a copy.
    XpSharedPtr<XpTiffTagManager> edited;
    try
    {
        XpTiffTagManager* copy = nullptr;
        if (tags && tags->GetRootIFD() != nullptr)
        {
            copy = tags->Clone();
        }
        else if ((copy = new (std::nothrow) XpTiffTagManager) != nullptr)
        {
            copy->Create();
            copy->SetEndianType(XpTiffTagManager::endianTypeLittle);
        }
        if (copy == nullptr || copy->GetRootIFD() == nullptr)
        {
            delete copy;
            return xperrNoMemory;
        }
        edited = XpSharedPtr<XpTiffTagManager>(copy);
    }
    catch (const std::bad_alloc&)
    {
        return xperrNoMemory;
    }

    // The Exif block, whose thumbnail reads the whole image, and the screennail are made beside the
    // main encode, which goes into memory: the block belongs right after SOI.
    XpJpegExifMaker<Feed, Writer> exif(writer, image, rect, edited, direction, sRGB, dropScreennailSize);
    exif.filling = filling;
    exif.Start();
    XpMemoryFile body;
    XpJpegEncodeSpec spec = XpJpegSpecFor<Feed>(rect.Width(), rect.Height(), fields.quality);
    spec.callback = callback;
    long result = XpJpegCompress(body, spec, rows);
    if (const long made = exif.Wait(); result == 0)
    {
        result = made;
    }
    if (result == 0)
    {
        result = XpJpegWriteHeadAndBody(*file, body, exif.app1, iccBytes);
    }
    if (result == 0)
    {
        result = file->Flush();
    }
    if (result != 0)
    {
        return result;
    }
    return exif.withScreennail ? exif.screennail.Append(*file, exif.app1) : 0;
}
