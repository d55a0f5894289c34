#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "XpFileErrors.h"
#include "XpIccProfile.h"
#include "XpImageIoJpeg.h"
#include "XpJpegBinding.h"
#include "XpMemoryFile.h"
#include "XpPixmapTools.h"
#include "XpTiffTagManager.h"

namespace
{

constexpr unsigned short kColorSpaceUncalibrated = 0xFFFF;
constexpr unsigned int kMarkerLengthLimit = 65535;
constexpr unsigned char kMarginGrey = 32;
constexpr long kThumbnailWidth = 160;
constexpr long kThumbnailHeight = 120;
// The screennail of raw files: 640 x 480 placed on a 717 x 480 canvas is cut back to 640 x 426.
constexpr long kScreennailWidth = 640;
constexpr long kScreennailHeight = 480;
constexpr long kScreennailCanvasWidth = 717;
constexpr long kScreennailClipTop = 27;
constexpr long kScreennailClipBottom = 453;
// Rows handed to the library per call: enough for every row group it produces at once.
constexpr int kRowsPerCall = 16;

bool isValidScale(long scale)
{
    return scale == 1 || scale == 2 || scale == 4 || scale == 8;
}

// Places file at the stream: 0, xperrFileBadPath without a file, or the seek's code.
long seekToStream(XpAbstractFile* file, long long offset)
{
    if (file == nullptr)
    {
        return xperrFileBadPath;
    }
    return file->Seek(offset, XpAbstractFile::seekBegin);
}

// seekToStream, then xperrImageBadParameter for a scale the decoder has no factor for.
long seekToStream(XpAbstractFile* file, long long offset, long scale)
{
    if (long result = seekToStream(file, offset))
    {
        return result;
    }
    return isValidScale(scale) ? 0L : long(xperrImageBadParameter);
}

// A decompressor whose destruction is certain. Every call into the library may throw
// XpJpegLibraryError.
class Decompressor
{
public:
    Decompressor() { std::memset(&m_cinfo, 0, sizeof m_cinfo); }
    ~Decompressor()
    {
        if (m_created)
        {
            jpeg_destroy_decompress(&m_cinfo);
        }
    }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    // Creates the decompressor and sets it to read file from its current position, keeping the
    // segments of `keptMarker` (0: none). The marker check's code, or 0.
    long Open(XpAbstractFile& file, int keptMarker)
    {
        m_cinfo.err = XpJpegInitErrorManager(m_error);
        m_created = true;
        jpeg_create_decompress(&m_cinfo);
        m_cinfo.mem->max_memory_to_use = kXpJpegMaxLibraryMemory;
        if (long result = XpJpegSetSourceManager(&m_cinfo, file))
        {
            return result;
        }
        if (keptMarker != 0)
        {
            jpeg_save_markers(&m_cinfo, keptMarker, kMarkerLengthLimit);
        }
        return 0;
    }

    // 0, or xperrImageBadFormat when the stream holds no complete header.
    long ReadHeader()
    {
        if (jpeg_read_header(&m_cinfo, TRUE) != JPEG_HEADER_OK)
        {
            return xperrImageBadFormat;
        }
        return 0;
    }

    jpeg_decompress_struct* operator->() { return &m_cinfo; }
    jpeg_decompress_struct* get() { return &m_cinfo; }

private:
    jpeg_decompress_struct m_cinfo;
    jpeg_error_mgr m_error;
    bool m_created = false;
};

// The first kept APP1 segment that begins with "Exif" and a zero byte, or null.
jpeg_saved_marker_ptr findExifSegment(jpeg_decompress_struct* cinfo)
{
    for (jpeg_saved_marker_ptr marker = cinfo->marker_list; marker != nullptr; marker = marker->next)
    {
        if (marker->marker == JPEG_APP0 + 1 && marker->data_length > 6 &&
            std::memcmp(marker->data, "Exif\0", 5) == 0)
        {
            return marker;
        }
    }
    return nullptr;
}

// The tag tree after the segment's 6-byte prefix, or null when it does not read.
std::unique_ptr<XpTiffTagManager> readExifTree(jpeg_saved_marker_ptr segment)
{
    if (segment == nullptr)
    {
        return nullptr;
    }
    XpMemoryFile bytes(segment->data + 6, static_cast<long long>(segment->data_length) - 6, false);
    auto tags = std::make_unique<XpTiffTagManager>();
    if (!tags->Load(bytes, XpTiffTagManager::makerNoteProbeHeader))
    {
        return nullptr;
    }
    return tags;
}

unsigned short findShortInIfd0(const XpTiffTagManager& tags, unsigned short tag)
{
    const XpTiffTagIFD* ifd0 = tags.GetNthIFD(0);
    return ifd0 != nullptr ? ifd0->FindShort(tag, true) : 0;
}

bool isQuarterTurn(unsigned short orientation)
{
    return orientation >= 5 && orientation <= 8;
}

// Traits of the two pixmaps the decoder fills straight from the library's rows.
template <class Pixmap>
struct DecodeTarget;

template <>
struct DecodeTarget<XpPixmapCache>
{
    // The library writes 0xFF into the fourth byte, which is the pixmap's opaque alpha.
    static constexpr J_COLOR_SPACE colorSpace = JCS_EXT_RGBX;
    static constexpr long pixelBytes = 4;
    static void FillGrey(XpPixelRGBA<unsigned char>* pixels, long count)
    {
        std::fill_n(pixels, count, XpPixelRGBA<unsigned char>{kMarginGrey, kMarginGrey, kMarginGrey, 255});
    }
};

template <>
struct DecodeTarget<XpPixmapRGB8>
{
    static constexpr J_COLOR_SPACE colorSpace = JCS_EXT_RGB;
    static constexpr long pixelBytes = 3;
    static void FillGrey(XpPixelRGB<unsigned char>* pixels, long count)
    {
        std::fill_n(pixels, count, XpPixelRGB<unsigned char>{kMarginGrey, kMarginGrey, kMarginGrey});
    }
};

// Sets every canvas pixel outside image to the margin grey.
template <class Pixmap>
void fillMargins(Pixmap& pixmap, const XpRectTemplate<long>& image)
{
    auto* plane = pixmap.GetPlane0();
    const long width = pixmap.Width();
    for (long y = 0; y < pixmap.Height(); ++y)
    {
        auto* row = plane->GetLine(y);
        if (y < image.top || y >= image.bottom)
        {
            DecodeTarget<Pixmap>::FillGrey(row, width);
            continue;
        }
        DecodeTarget<Pixmap>::FillGrey(row, image.left);
        DecodeTarget<Pixmap>::FillGrey(row + image.right, width - image.right);
    }
}

// Reads every output row into the pixmap at the image rectangle, reporting progress in steps of
// at least 5 percent.
template <class Pixmap>
void readRows(jpeg_decompress_struct* cinfo, Pixmap& pixmap, const XpRectTemplate<long>& image,
              XpImageIoProgressCallback* callback)
{
    auto* plane = pixmap.GetPlane0();
    const long height = static_cast<long>(cinfo->output_height);
    long reported = 0;
    JSAMPROW rows[kRowsPerCall];
    while (static_cast<long>(cinfo->output_scanline) < height)
    {
        const long first = static_cast<long>(cinfo->output_scanline);
        const long count = std::min<long>(kRowsPerCall, height - first);
        for (long i = 0; i < count; ++i)
        {
            rows[i] = reinterpret_cast<JSAMPROW>(plane->GetLine(image.top + first + i) + image.left);
        }
        const long done = static_cast<long>(jpeg_read_scanlines(cinfo, rows, static_cast<JDIMENSION>(count)));
        if (done == 0)
        {
            break;
        }
        if (callback != nullptr)
        {
            for (long k = first; k < first + done; ++k)
            {
                const long percent = 100 * k / height;
                if (percent >= reported + 5)
                {
                    callback->ProgressCallback(percent);
                    reported = percent;
                }
            }
        }
    }
}

// Starts the library, creates the pixmap at the canvas size, decodes into it and fills the
// margins. The library is started first, so a stream it cannot take (a progressive frame beyond
// its memory cap, or whose scans run dry far too early) fails before the pixmap is allocated.
// Nothing touches the pixmap before its rows are decoded, so a decode stopped early has committed
// only the memory of the rows it wrote. Library errors are thrown; the pixmap is the caller's in
// every case.
template <class Pixmap>
long decodeInto(jpeg_decompress_struct* cinfo, Pixmap& pixmap, long canvasWidth, long canvasHeight,
                const XpRectTemplate<long>& image, XpImageIoProgressCallback* callback)
{
    jpeg_start_decompress(cinfo);
    if (static_cast<long>(cinfo->output_width) != image.right - image.left ||
        static_cast<long>(cinfo->output_height) != image.bottom - image.top ||
        cinfo->output_components != DecodeTarget<Pixmap>::pixelBytes)
    {
        return xperrImageBadFormat;
    }
    // The library writes every pixel of the image, with an opaque fourth byte for RGBX.
    if (long result = pixmap.CreateForOverwrite(canvasWidth, canvasHeight))
    {
        return result;
    }
    readRows(cinfo, pixmap, image, callback);
    fillMargins(pixmap, image);
    jpeg_finish_decompress(cinfo);
    return 0;
}

// The screennail's 640 x 426 band, taken at the image's own columns: the canvas centres the 640
// columns at 38, so a fixed left edge of 39 would keep one margin column.
template <class Pixmap>
long clipScreennail(Pixmap& pixmap, const XpRectTemplate<long>& image)
{
    if (image.right - image.left == kScreennailWidth && image.bottom - image.top == kScreennailHeight &&
        pixmap.Width() == kScreennailCanvasWidth && pixmap.Height() == kScreennailHeight)
    {
        return XpPixmapTools::ClipByRect(pixmap, XpRectTemplate<long>(image.left, kScreennailClipTop,
                                                                      image.left + kScreennailWidth,
                                                                      kScreennailClipBottom));
    }
    return 0;
}

} // namespace

// ---- Hooks of the base ---------------------------------------------------------------------------

long XpImageIoJpeg::seekToTiffPart(XpAbstractFile* file, long long offset)
{
    return XpJpegSeekToTiffPart(file, offset);
}

long XpImageIoJpeg::getMainImageDimensionImpl(XpAbstractFile* file, long long offset,
                                              XpSizeTemplate<long>* size, bool ignoreOrientation)
{
    if (file == nullptr)
    {
        return xperrFileBadPath;
    }
    if (size == nullptr)
    {
        return xperrImageBadParameter;
    }
    if (long result = file->Seek(offset, XpAbstractFile::seekBegin))
    {
        return result;
    }
    try
    {
        Decompressor decompressor;
        if (long result = decompressor.Open(*file, ignoreOrientation ? 0 : JPEG_APP0 + 1))
        {
            return result;
        }
        if (long result = decompressor.ReadHeader())
        {
            return result;
        }
        long width = static_cast<long>(decompressor->image_width);
        long height = static_cast<long>(decompressor->image_height);
        if (!ignoreOrientation)
        {
            const auto tags = readExifTree(findExifSegment(decompressor.get()));
            if (tags && isQuarterTurn(findShortInIfd0(*tags, XpTiffTagManager::tagOrientation)))
            {
                std::swap(width, height);
            }
        }
        size->w = width;
        size->h = height;
        return 0;
    }
    catch (const XpJpegLibraryError&)
    {
        return xperrImageBadFormat;
    }
    catch (const std::bad_alloc&)
    {
        return xperrNoMemory;
    }
}

// ---- Reading -------------------------------------------------------------------------------------

XpPixmapBase* XpImageIoJpeg::loadImpl(long pixelType, bool thumbnail, XpAbstractFile* file,
                                      XpImageIoProgressCallback* callback, long scale)
{
    m_error = 0;
    m_incomplete = false;
    m_otherColourModel = false;
    if (file == nullptr)
    {
        m_error = xperrFileBadPath;
        return nullptr;
    }
    std::unique_ptr<XpPixmapBase> pixmap;
    XpRectTemplate<long> image;
    try
    {
        Decompressor decompressor;
        if (long result = decompressor.Open(*file, JPEG_APP0 + 1))
        {
            m_error = result;
            return nullptr;
        }
        if (long result = decompressor.ReadHeader())
        {
            m_error = result;
            return nullptr;
        }
        jpeg_decompress_struct* cinfo = decompressor.get();
        cinfo->out_color_space =
            pixelType == 1 ? DecodeTarget<XpPixmapRGB8>::colorSpace : DecodeTarget<XpPixmapCache>::colorSpace;
        cinfo->dct_method = JDCT_ISLOW;

        m_uncalibrated = false;
        const jpeg_saved_marker_ptr exif = findExifSegment(cinfo);
        const auto tags = readExifTree(exif);
        if (tags)
        {
            m_mainWidth = static_cast<long>(cinfo->image_width);
            m_mainHeight = static_cast<long>(cinfo->image_height);
            m_orientation = findShortInIfd0(*tags, XpTiffTagManager::tagOrientation);
            m_uncalibrated =
                findShortInIfd0(*tags, XpTiffTagManager::tagColorSpace) == kColorSpaceUncalibrated;
        }

        if (thumbnail)
        {
            const XpTiffTagIFD* ifd1 = tags ? tags->GetNthIFD(1) : nullptr;
            if (ifd1 == nullptr)
            {
                m_error = xperrImageTagNotFound;
                return nullptr;
            }
            unsigned long start = 0;
            if (long result = getLongValue(ifd1, XpTiffTagManager::tagJpegInterchangeFormat, &start, false))
            {
                m_error = result;
                return nullptr;
            }
            const unsigned long available = exif->data_length - 6;
            if (start >= available)
            {
                m_error = xperrImageBadFormat;
                return nullptr;
            }
            XpMemoryFile stream(exif->data + 6 + start, static_cast<long long>(available - start), false);
            // The thumbnail's own stream must not replace what the file's Exif block said.
            const unsigned short orientation = m_orientation;
            const long mainWidth = m_mainWidth;
            const long mainHeight = m_mainHeight;
            const bool uncalibrated = m_uncalibrated;
            XpPixmapBase* result = loadImpl(pixelType, false, &stream, nullptr, 1);
            m_orientation = orientation;
            m_mainWidth = mainWidth;
            m_mainHeight = mainHeight;
            m_uncalibrated = uncalibrated;
            return result;
        }

        // Only YCbCr and greyscale streams decode into the suite's pixels.
        if (cinfo->jpeg_color_space != JCS_YCbCr && cinfo->jpeg_color_space != JCS_GRAYSCALE)
        {
            m_otherColourModel = true;
            m_error = xperrImageBadFormat;
            return nullptr;
        }
        XpJpegBoundFrameByScanData(cinfo);
        if (scale > 1)
        {
            cinfo->scale_num = 1;
            cinfo->scale_denom = static_cast<unsigned int>(scale);
            cinfo->do_fancy_upsampling = FALSE;
            cinfo->do_block_smoothing = FALSE;
            cinfo->quantize_colors = FALSE;
            cinfo->dither_mode = JDITHER_NONE;
            cinfo->two_pass_quantize = FALSE;
        }
        jpeg_calc_output_dimensions(cinfo);
        const long outputWidth = static_cast<long>(cinfo->output_width);
        const long outputHeight = static_cast<long>(cinfo->output_height);
        if (!XpJpegWithinArithmeticBudget(cinfo))
        {
            m_error = xperrImageBadFormat;
            return nullptr;
        }

        long canvasWidth = outputWidth;
        long canvasHeight = outputHeight;
        if (m_targetWidth != 0 && m_targetHeight != 0)
        {
            if (m_targetWidth < 0 || m_targetHeight < 0)
            {
                m_error = xperrImageBadParameter;
                return nullptr;
            }
            XpRectTemplate<long>::GetFitRectOutside(m_targetWidth, m_targetHeight, outputWidth, outputHeight,
                                                    canvasWidth, canvasHeight);
        }
        // Bounded before anything is allocated, so a header cannot claim unbounded memory.
        if (canvasWidth < outputWidth || canvasHeight < outputHeight ||
            canvasWidth > kXpJpegMaxOutputPixels / canvasHeight)
        {
            m_error = xperrNoMemory;
            if (canvasWidth < outputWidth || canvasHeight < outputHeight)
            {
                m_error = xperrImageBadParameter;
            }
            return nullptr;
        }
        const long left = (canvasWidth - outputWidth) / 2;
        const long top = (canvasHeight - outputHeight) / 2;
        image.SetRect(left, top, left + outputWidth, top + outputHeight);

        if (pixelType == 1)
        {
            auto* rgb = new XpPixmapRGB8;
            pixmap.reset(rgb);
            m_error = decodeInto(cinfo, *rgb, canvasWidth, canvasHeight, image, callback);
        }
        else
        {
            auto* rgba = new XpPixmapCache;
            pixmap.reset(rgba);
            m_error = decodeInto(cinfo, *rgba, canvasWidth, canvasHeight, image, callback);
        }
        // The library warns of data that ran out or made no sense, and decodes on with what it has.
        m_incomplete = cinfo->err->num_warnings > 0;
    }
    catch (const XpJpegLibraryError&)
    {
        m_error = xperrImageBadFormat;
    }
    catch (const std::bad_alloc&)
    {
        m_error = xperrNoMemory;
    }

    if (m_error == 0 && pixmap)
    {
        m_error = pixelType == 1 ? clipScreennail(static_cast<XpPixmapRGB8&>(*pixmap), image)
                                 : clipScreennail(static_cast<XpPixmapCache&>(*pixmap), image);
    }
    if (m_error != 0)
    {
        return nullptr;
    }
    return pixmap.release();
}

XpPixmapCache* XpImageIoJpeg::Load(XpAbstractFile* file, long long offset, long scale,
                                   XpImageIoProgressCallback* callback, bool, bool)
{
    m_orientation = 0;
    if (long result = seekToStream(file, offset, scale))
    {
        m_error = result;
        return nullptr;
    }
    auto* pixmap = static_cast<XpPixmapCache*>(loadImpl(0, false, file, callback, scale));
    if (pixmap == nullptr)
    {
        return nullptr;
    }
    if (m_uncalibrated)
    {
        bool wideGamut = false;
        if (icc_profile* profile = GetICCProfile(file, offset))
        {
            const XpStringT<char> description = profile->get_tag("desc").get_text_description().get_ascii();
            wideGamut = description.CompareNoCase("Wide Gamut RGB") == 0;
            delete profile;
        }
        if (wideGamut)
        {
            WideD50_to_sRGB(pixmap);
        }
        else
        {
            aRGB_to_sRGB(pixmap);
        }
    }
    return rotateXpPixmapCache(pixmap, m_orientation);
}

XpPixmapRGB8* XpImageIoJpeg::LoadRGB(XpAbstractFile* file, long long offset,
                                     XpImageIoProgressCallback* callback, long scale)
{
    if (long result = seekToStream(file, offset, scale))
    {
        m_error = result;
        return nullptr;
    }
    return static_cast<XpPixmapRGB8*>(loadImpl(1, false, file, callback, scale));
}

XpPixmapCache* XpImageIoJpeg::LoadThumbnail(XpAbstractFile* file, long long offset)
{
    m_orientation = 0;
    m_mainWidth = 0;
    m_mainHeight = 0;
    if (long result = seekToStream(file, offset))
    {
        m_error = result;
        return nullptr;
    }
    auto* pixmap = static_cast<XpPixmapCache*>(loadImpl(0, true, file, nullptr, 1));
    if (pixmap == nullptr)
    {
        return nullptr;
    }
    if (m_mainWidth > 0 && m_mainHeight > 0 && pixmap->Width() == kThumbnailWidth &&
        pixmap->Height() == kThumbnailHeight)
    {
        // Keep the part of the thumbnail that has the main image's proportions.
        long fitWidth = 0;
        long fitHeight = 0;
        XpRectTemplate<long>::GetFitRect(m_mainWidth, m_mainHeight, kThumbnailWidth, kThumbnailHeight,
                                         fitWidth, fitHeight);
        fitWidth = std::max(fitWidth, 1L);
        fitHeight = std::max(fitHeight, 1L);
        if (fitWidth < kThumbnailWidth || fitHeight < kThumbnailHeight)
        {
            const long left = (kThumbnailWidth - fitWidth) / 2;
            const long top = (kThumbnailHeight - fitHeight) / 2;
            if (long result = XpPixmapTools::ClipByRect(
                    *pixmap, XpRectTemplate<long>(left, top, left + fitWidth, top + fitHeight)))
            {
                m_error = result;
                delete pixmap;
                return nullptr;
            }
        }
    }
    pixmap = rotateXpPixmapCache(pixmap, m_orientation);
    if (m_uncalibrated)
    {
        aRGB_to_sRGB(pixmap);
    }
    return pixmap;
}

XpMemoryFile* XpImageIoJpeg::GetICCProfileAsBytes(XpAbstractFile* file, long long offset)
{
    if (long result = seekToStream(file, offset))
    {
        m_error = result;
        return nullptr;
    }
    std::unique_ptr<XpMemoryFile> bytes;
    try
    {
        Decompressor decompressor;
        if (long result = decompressor.Open(*file, JPEG_APP0 + 2))
        {
            m_error = result;
            return nullptr;
        }
        bytes.reset(new XpMemoryFile);
        if (long result = decompressor.ReadHeader())
        {
            m_error = result;
            return nullptr;
        }
        // Chunks are joined in the order of the file; their sequence numbers are not trusted.
        static const unsigned char kIccPrefix[12] = {'I', 'C', 'C', '_', 'P', 'R',
                                                     'O', 'F', 'I', 'L', 'E', 0};
        constexpr unsigned int kChunkHeader = 14;
        m_error = xperrImageTagNotFound;
        for (jpeg_saved_marker_ptr marker = decompressor->marker_list; marker != nullptr;
             marker = marker->next)
        {
            if (marker->marker != JPEG_APP0 + 2 || marker->data_length < kChunkHeader ||
                std::memcmp(marker->data, kIccPrefix, sizeof kIccPrefix) != 0)
            {
                continue;
            }
            m_error = 0;
            if (marker->data_length > kChunkHeader)
            {
                m_error = bytes->Write(marker->data + kChunkHeader,
                                       static_cast<long long>(marker->data_length - kChunkHeader), nullptr);
            }
            if (m_error != 0)
            {
                break;
            }
        }
    }
    catch (const XpJpegLibraryError&)
    {
        m_error = xperrImageBadFormat;
    }
    catch (const std::bad_alloc&)
    {
        m_error = xperrNoMemory;
    }
    if (m_error != 0)
    {
        return nullptr;
    }
    bytes->Seek(0, XpAbstractFile::seekBegin);
    return bytes.release();
}
