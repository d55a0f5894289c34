/*
 * Decodes uncompressed grey, RGB and CMYK strips of 8 or 16 bits into one of four pixmap types.
 * The tag tree is read first, readStripLayout then checks IFD0 against the bytes in the file and
 * fills a StripLayout, and only after that does the loader allocate, pick one row converter and
 * read row by row. If the strips overrun the end by a few bytes, the loader can append filler to
 * the file on disk and run the same check again. LoadByPathname builds on this with orientation,
 * resizing and colour conversion. The loader leaves orientation, colour flag, missing byte count
 * and error code in members.
 */
#include "XpImageIoTiff.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "XpFile.h"
#include "XpFileErrors.h"
#include "XpIccProfile.h"
#include "XpPixmapTools.h"
#include "XpTiffTagIFD.h"
#include "XpTiffTagManager.h"

namespace
{

enum : unsigned short
{
    kTagBitsPerSample = 258,
    kTagCompression = 259,
    kTagPhotometric = 262,
    kTagStripOffsets = 273,
    kTagSamplesPerPixel = 277,
    kTagRowsPerStrip = 278,
    kTagStripByteCounts = 279,
    kTagPlanarConfiguration = 284,
};

// Values of the TIFF PhotometricInterpretation tag. Kinds not listed, such as palette images, are
// refused by readStripLayout.
enum : unsigned short
{
    kPhotometricWhiteIsZero = 0,
    kPhotometricBlackIsZero = 1,
    kPhotometricRgb = 2,
    kPhotometricSeparated = 5,
};

// Exif's ColorSpace value for pixels that are not declared as sRGB. It does not say which space
// they are in, so LoadByPathname asks the embedded profile.
constexpr unsigned short kColorSpaceUncalibrated = 0xFFFF;

// Strips that run past the end by fewer bytes than this may be repaired.
constexpr long long kMaxRepairableBytes = 19;
// The filler appended by the repair (the old end-of-file mark).
constexpr unsigned char kRepairFiller = 0x1A;

constexpr long kShareNone = 2; // no advisory lock

// The subset's description of IFD0's pixel data. Offsets count from the TIFF header.
struct StripLayout
{
    unsigned long long width = 0;
    unsigned long long height = 0;
    unsigned long bits = 0;
    unsigned long samples = 0;
    unsigned short photometric = 0;
    // Bytes of one packed row, without padding. A row of 100 RGB pixels at 16 bits takes 3 x 100 x
    // 16 / 8 = 600.
    unsigned long long rowBytes = 0;
    // Both arrays have one entry per strip and share their index; readStripLayout refuses arrays
    // of different lengths.
    std::vector<unsigned long> offsets;
    std::vector<unsigned long> byteCounts;
};

// Every check of the subset against the bytes that follow the TIFF header (available). missing
// receives what the first strip running past the end lacks.
long readStripLayout(const XpTiffTagIFD* ifd, long long available, StripLayout& layout, long long& missing)
{
    missing = 0;
    if (ifd == nullptr)
    {
        return xperrImageTagNotFound;
    }
    unsigned long width = 0;
    unsigned long height = 0;
    if (long result = XpImageIo::getShortOrLongValue(ifd, XpTiffTagManager::tagImageWidth, &width, false))
    {
        return result;
    }
    if (long result = XpImageIo::getShortOrLongValue(ifd, XpTiffTagManager::tagImageLength, &height, false))
    {
        return result;
    }

    const XpTiffTagDataBase* bitsData = ifd->FindTagData(kTagBitsPerSample, false);
    // The type must be SHORT because the cast below relies on it, and an empty tag is refused
    // because value 0 is read straight away.
    if (bitsData == nullptr || bitsData->GetType() != xpTiffFieldShort || bitsData->GetCount() == 0)
    {
        return xperrImageTagNotFound;
    }
    const auto* bitsValues = static_cast<const XpTiffTagData<XpTiffTagTypeShort>*>(bitsData);
    const unsigned long bits = bitsValues->GetData(0);
    if (bits != 8 && bits != 16)
    {
        return xperrImageBadTagValue;
    }
    // Samples of different depths would be read at the depth of the first.
    for (unsigned long i = 1; i < bitsValues->GetCount(); ++i)
    {
        if (bitsValues->GetData(i) != bits)
        {
            return xperrImageBadTagValue;
        }
    }

    unsigned short planar = 1;
    // A missing tag leaves the preset 1, which is the TIFF default: samples interleaved pixel by
    // pixel. Separate planes are refused because convertRow expects the samples of a pixel side by
    // side.
    if (XpImageIo::getShortValue(ifd, kTagPlanarConfiguration, &planar, false) == 0 && planar != 1)
    {
        return xperrImageBadTagValue;
    }
    unsigned short compression = 0;
    if (long result = XpImageIo::getShortValue(ifd, kTagCompression, &compression, false))
    {
        return result;
    }
    // 1 means uncompressed. The loader gives the strip bytes directly to the row converter, so
    // nothing else can be accepted. Unlike the planar tag, this one has to be present.
    if (compression != 1)
    {
        return xperrImageBadTagValue;
    }
    unsigned short samples = 0;
    if (long result = XpImageIo::getShortValue(ifd, kTagSamplesPerPixel, &samples, false))
    {
        return result;
    }
    if (samples != 1 && samples != 3 && samples != 4)
    {
        return xperrImageBadTagValue;
    }
    unsigned short photometric = 0;
    if (long result = XpImageIo::getShortValue(ifd, kTagPhotometric, &photometric, false))
    {
        return result;
    }
    // The pairing has to be settled here because converterFor looks at the sample count alone for
    // 3 and 4 samples. RGB with a fourth channel, for instance, is refused; otherwise it would be
    // converted as CMYK.
    const bool photometricFits = (samples == 1 && (photometric == kPhotometricWhiteIsZero ||
                                                   photometric == kPhotometricBlackIsZero)) ||
                                 (samples == 3 && photometric == kPhotometricRgb) ||
                                 (samples == 4 && photometric == kPhotometricSeparated);
    if (!photometricFits)
    {
        return xperrImageBadTagValue;
    }
    // This must come before the divisions below: a zero height would end up as a zero
    // rowsPerStrip, and a zero width would make rowBytes zero.
    if (width == 0 || height == 0)
    {
        return xperrImageBadTagValue;
    }

    // Without the tag the whole image counts as one strip, so the height is the preset.
    unsigned long rowsPerStrip = height;
    if (XpImageIo::getShortOrLongValue(ifd, kTagRowsPerStrip, &rowsPerStrip, false) == 0 && rowsPerStrip == 0)
    {
        return xperrImageBadFormat;
    }
    // The tag may hold a huge value to mean a single strip, so it is cut to the height. The strip
    // count is then rounded up: 100 rows at 16 per strip give (100 + 15) / 16 = 7 strips, the last
    // with 4 rows.
    rowsPerStrip = std::min(rowsPerStrip, height);
    const unsigned long long strips =
        (static_cast<unsigned long long>(height) + rowsPerStrip - 1) / rowsPerStrip;

    // Drops what an earlier check left, since the loader passes the same object again after a
    // repair. An error returned before this point leaves the caller's layout unchanged.
    layout = StripLayout();
    if (long result = XpImageIo::getShortOrLongArray(ifd, kTagStripOffsets, &layout.offsets, false))
    {
        return result;
    }
    if (long result = XpImageIo::getShortOrLongArray(ifd, kTagStripByteCounts, &layout.byteCounts, false))
    {
        return result;
    }
    if (layout.offsets.size() != strips || layout.byteCounts.size() != strips)
    {
        return xperrImageBadFormat;
    }

    layout.width = width;
    layout.height = height;
    layout.bits = bits;
    layout.samples = samples;
    layout.photometric = photometric;
    // At most 2^32 x 4 x 16 / 8: no overflow in 64 bits.
    layout.rowBytes = static_cast<unsigned long long>(samples) * width * bits / 8;

    // The whole rows of the strips must cover the image, or rows would stay unset. The bytes they
    // use must also fit between the first and the last strip used, as they do when strips do not
    // overlap; so the image is never larger than the file.
    unsigned long long rowsLeft = height;
    unsigned long long usedBytes = 0;
    // Starts at the maximum so that the first strip used sets it.
    unsigned long long firstUsed = UINT64_MAX;
    unsigned long long endUsed = 0;
    for (std::size_t i = 0; i < strips && rowsLeft > 0; ++i)
    {
        // Only whole rows count. With 600 bytes per row, a strip of 6100 bytes gives 10 rows and
        // its last 100 bytes are ignored; a strip shorter than one row gives none. The loader
        // repeats this division, so the two must stay the same.
        const unsigned long long rows =
            std::min<unsigned long long>(layout.byteCounts[i] / layout.rowBytes, rowsLeft);
        if (rows == 0)
        {
            continue;
        }
        rowsLeft -= rows;
        usedBytes += rows * layout.rowBytes;
        firstUsed = std::min<unsigned long long>(firstUsed, layout.offsets[i]);
        endUsed = std::max<unsigned long long>(endUsed, static_cast<unsigned long long>(layout.offsets[i]) +
                                                            layout.byteCounts[i]);
    }
    // Two strips that both point at offset 8 with 6000 bytes would claim 12000 bytes from a span
    // of 6008 - 8 = 6000, and are refused. Once rowsLeft is 0 at least one strip was used, so
    // firstUsed is set and the subtraction cannot wrap.
    if (rowsLeft > 0 || usedBytes > endUsed - firstUsed)
    {
        return xperrImageBadFormat;
    }

    // What the file lacks for every strip to fit, so one repair mends a file cut anywhere.
    const unsigned long long size = available > 0 ? static_cast<unsigned long long>(available) : 0;
    // The furthest end of all strips counts, including those not needed for the image. With 1000
    // bytes available and strips ending at 900 and 1012, missing becomes 12.
    unsigned long long end = 0;
    for (std::size_t i = 0; i < strips; ++i)
    {
        end = std::max(end, static_cast<unsigned long long>(layout.offsets[i]) + layout.byteCounts[i]);
    }
    if (end > size)
    {
        missing = static_cast<long long>(end - size);
        // By now the layout is completely filled and only the file's length is at fault. The
        // loader takes this code, together with a positive missing count, as its cue to consider a
        // repair.
        return xperrFileReadFailed;
    }
    return 0;
}

// ---- Pixel conversion ----------------------------------------------------------------------------

enum class SourceKind
{
    whiteIsZero,
    blackIsZero,
    rgb,
    cmyk,
};

// Sample i of a row widened to 16 bits (an 8-bit sample s counts as s x 257).
template <unsigned Bits, bool Big>
inline uint32_t sampleAt(const unsigned char* row, std::size_t i)
{
    if constexpr (Bits == 8)
    {
        // The factor spreads a byte over the full range: 255 becomes 65535. Since s x 257 is s x
        // 256 + s, a later shift by 8 returns exactly the original byte.
        return row[i] * 257u;
    }
    else
    {
        // The value is built from single bytes, so neither the machine's byte order nor the
        // alignment of the row matters. Bytes 0x12 0x34 give 0x1234 when Big and 0x3412 otherwise.
        const unsigned char* p = row + 2 * i;
        return Big ? (uint32_t(p[0]) << 8 | p[1]) : (uint32_t(p[1]) << 8 | p[0]);
    }
}

// The overloads of putPixel choose the output format by the pixel type. Each takes 16-bit values
// held in 32 bits, so the arguments must not exceed 65535.
inline void putPixel(XpPixelRGB<unsigned short>& out, uint32_t r, uint32_t g, uint32_t b)
{
    out.r = static_cast<unsigned short>(r);
    out.g = static_cast<unsigned short>(g);
    out.b = static_cast<unsigned short>(b);
}

inline void putPixel(XpPixelRGBA<unsigned char>& out, uint32_t r, uint32_t g, uint32_t b)
{
    // Keeps the high byte without rounding, so 0x12FF becomes 0x12.
    out.r = static_cast<unsigned char>(r >> 8);
    out.g = static_cast<unsigned char>(g >> 8);
    out.b = static_cast<unsigned char>(b >> 8);
    out.a = 255;
}

inline void putPixel(XpPixelRGB<unsigned char>& out, uint32_t r, uint32_t g, uint32_t b)
{
    out.r = static_cast<unsigned char>(r >> 8);
    out.g = static_cast<unsigned char>(g >> 8);
    out.b = static_cast<unsigned char>(b >> 8);
}

// Coefficients in 1/1024; chroma offset by 32768, so grey gives Y = g and Cb = Cr = 32768.
inline void putPixel(XpPixelCrCbY<unsigned short>& out, uint32_t r32, uint32_t g32, uint32_t b32)
{
    // Signed copies are needed because the chroma sums below can be negative; in unsigned
    // arithmetic they would wrap.
    const long r = r32;
    const long g = g32;
    const long b = b32;
    // The weights add up to 1024, so white stays at 65535 and the sum cannot leave 16 bits.
    out.y = static_cast<unsigned short>((306 * r + 601 * g + 117 * b) >> 10);
    // The negative weights add up to -512, which balances the positive one. Pure blue gives 512 x
    // 65535 >> 10 = 32767, and 65535 after the offset. The opposite extreme relies on the shift
    // rounding down to -32768, which ends at 0, so no clamp is needed.
    out.cb = static_cast<unsigned short>(((512 * b - 173 * r - 339 * g) >> 10) + 32768);
    out.cr = static_cast<unsigned short>(((512 * r - 429 * g - 83 * b) >> 10) + 32768);
}

// Kind, depth and byte order are template arguments, so the loop makes no format decisions at run
// time. The row must hold all samples of width pixels, and out must have room for width pixels.
template <class Pixel, SourceKind Kind, unsigned Bits, bool Big>
void convertRow(const unsigned char* row, Pixel* out, std::size_t width)
{
    for (std::size_t x = 0; x < width; ++x)
    {
        if constexpr (Kind == SourceKind::rgb)
        {
            putPixel(out[x], sampleAt<Bits, Big>(row, 3 * x), sampleAt<Bits, Big>(row, 3 * x + 1),
                     sampleAt<Bits, Big>(row, 3 * x + 2));
        }
        else if constexpr (Kind == SourceKind::cmyk)
        {
            // Each channel is white minus its ink minus black, cut at zero; the ink profile plays
            // no part. In 8-bit terms, cyan 128 and black 64 give 65535 - 32896 - 16448 = 16191
            // for red. Cyan 200 and black 100 would give -11565, hence the signed arithmetic and
            // the clamp.
            const long k = sampleAt<Bits, Big>(row, 4 * x + 3);
            const auto ink = [&](std::size_t i)
            { return static_cast<uint32_t>(std::max(0L, 65535 - long(sampleAt<Bits, Big>(row, i)) - k)); };
            putPixel(out[x], ink(4 * x), ink(4 * x + 1), ink(4 * x + 2));
        }
        else
        {
            uint32_t g = sampleAt<Bits, Big>(row, x);
            if constexpr (Kind == SourceKind::whiteIsZero)
            {
                // Turns the scale round so that a stored 0 comes out as white, 65535.
                g = 65535 - g;
            }
            putPixel(out[x], g, g, g);
        }
    }
}

template <class Pixel>
using RowConverter = void (*)(const unsigned char*, Pixel*, std::size_t);

template <class Pixel, SourceKind Kind>
RowConverter<Pixel> converterFor(unsigned long bits, bool big)
{
    // Byte order has no meaning for single bytes, so one instance serves both orders.
    if (bits == 8)
    {
        return &convertRow<Pixel, Kind, 8, false>;
    }
    return big ? &convertRow<Pixel, Kind, 16, true> : &convertRow<Pixel, Kind, 16, false>;
}

template <class Pixel>
RowConverter<Pixel> converterFor(const StripLayout& layout, bool big)
{
    // The default case stands for one sample, which holds only for a layout that passed
    // readStripLayout. A new sample count must be added in both places.
    switch (layout.samples)
    {
    case 3:
        return converterFor<Pixel, SourceKind::rgb>(layout.bits, big);
    case 4:
        return converterFor<Pixel, SourceKind::cmyk>(layout.bits, big);
    default:
        return layout.photometric == kPhotometricWhiteIsZero
                   ? converterFor<Pixel, SourceKind::whiteIsZero>(layout.bits, big)
                   : converterFor<Pixel, SourceKind::blackIsZero>(layout.bits, big);
    }
}

// Appends count filler bytes to the file at path, which must still be expectedSize bytes long
// (so a file replaced or removed meanwhile is never touched). 0 once the bytes are written.
long appendFiller(const XpStringT<char>& path, long long expectedSize, long long count)
{
    if (XpFile::GetSize(path.GetBuffer()) != expectedSize)
    {
        return xperrFileReadFailed;
    }
    XpFile file(path);
    if (long result = file.Open(XpAbstractFile::modeReadWrite, kShareNone))
    {
        return result;
    }
    // The size was checked by path before opening, and the end position checks it again on the
    // opened file, in case it changed in between. The seek also puts the position where the filler
    // must go.
    long result = file.Seek(0, XpAbstractFile::seekEnd);
    if (result == 0 && file.GetCurrentPosition() != expectedSize)
    {
        result = xperrFileReadFailed;
    }
    if (result == 0)
    {
        const std::vector<unsigned char> filler(static_cast<std::size_t>(count), kRepairFiller);
        long long done = 0;
        result = file.WriteFlush(filler.data(), count, &done);
        // A write that reports success but stores fewer bytes still counts as a failure.
        if (result == 0 && done != count)
        {
            result = xperrFileWriteFailed;
        }
    }
    // The file is closed on success and failure alike. An earlier error takes precedence, but a
    // failing close after a good write is reported too.
    const long closed = file.Close();
    return result != 0 ? result : closed;
}

} // namespace

// ---- Reading --------------------------------------------------------------------------------------

long XpImageIoTiff::seekToTiffPart(XpAbstractFile* file, long long offset)
{
    return seekToTiffMark(file, offset, xperrFileEndOfFile);
}

// Works from the tags alone and does not check the strips, so it can report a size for an image
// the loader refuses. A null size is accepted; the result code then tells whether the dimensions
// could be read.
long XpImageIoTiff::getMainImageDimensionImpl(XpAbstractFile* file, long long offset,
                                              XpSizeTemplate<long>* size, bool ignoreOrientation)
{
    XpSharedPtr<XpTiffTagManager> tags = GetTiffTagManager(file, offset);
    if (!tags)
    {
        return xperrImageBadFormat;
    }
    const XpTiffTagIFD* ifd0 = tags->GetNthIFD(0);
    if (ifd0 == nullptr)
    {
        return xperrImageTagNotFound;
    }
    unsigned long width = 0;
    unsigned long height = 0;
    if (long result = getShortOrLongValue(ifd0, XpTiffTagManager::tagImageWidth, &width, false))
    {
        return result;
    }
    if (long result = getShortOrLongValue(ifd0, XpTiffTagManager::tagImageLength, &height, false))
    {
        return result;
    }
    unsigned short orientation = 0;
    // Orientations 5 to 8 include a quarter turn, so a stored 6000 x 4000 image with orientation 6
    // is reported as 4000 x 6000. A missing tag leaves the sides as stored.
    if (!ignoreOrientation &&
        getShortValue(ifd0, XpTiffTagManager::tagOrientation, &orientation, true) == 0 && orientation >= 5 &&
        orientation <= 8)
    {
        std::swap(width, height);
    }
    if (size != nullptr)
    {
        *size = XpSizeTemplate<long>(static_cast<long>(width), static_cast<long>(height));
    }
    return 0;
}

// fileSize must count from the TIFF header, as the strip offsets do. The layout is thrown away;
// what remains is the result code and m_missingBytes.
long XpImageIoTiff::checkTags(XpTiffTagIFD* ifd, long long fileSize)
{
    StripLayout layout;
    return readStripLayout(ifd, fileSize, layout, m_missingBytes);
}

// Returns a pixmap the caller owns, or null. The pixels come out as stored: orientation and the
// uncalibrated flag are recorded in members for the caller to act on, not applied here. Leaving
// out either of the two callbacks turns repair off.
template <class P>
P* XpImageIoTiff::LoadRetrySpecifiedPixmapType(XpAbstractFile* file, long long offset,
                                               XpImageIoProgressCallback* callback,
                                               ShallRepairFunction shallRepair, RepairedFunction repaired)
{
    using Pixel = typename P::PixelType;

    // The tag tree also checks the byte-order mark and leaves the file at offset.
    XpSharedPtr<XpTiffTagManager> tags = GetTiffTagManager(file, offset);
    if (!tags)
    {
        return nullptr;
    }
    XpTiffTagIFD* ifd0 = tags->GetNthIFD(0);
    if (ifd0 == nullptr)
    {
        m_error = xperrImageBadFormat;
        return nullptr;
    }
    // Cleared first because the result of the lookup is ignored: without the tag, the orientation
    // of a previously loaded file would otherwise remain.
    m_orientation = 0;
    getShortValue(ifd0, XpTiffTagManager::tagOrientation, &m_orientation, true);
    unsigned short colorSpace = 0;
    m_uncalibrated = getShortValue(ifd0, XpTiffTagManager::tagColorSpace, &colorSpace, true) == 0 &&
                     colorSpace == kColorSpaceUncalibrated;
    m_missingBytes = 0;

    // Strip offsets count from the TIFF header, so the file is measured from there.
    const long long fileSize = file->GetSize();
    StripLayout layout;
    // A TIFF part at offset 1000 of a 5000-byte file has 4000 bytes available for its strips.
    m_error = readStripLayout(ifd0, fileSize - offset, layout, m_missingBytes);

    // Null for a file that is not an XpFile, such as one in memory. The repair works through a
    // path, so it is not attempted there.
    auto* diskFile = dynamic_cast<XpFile*>(file);
    if (m_error == xperrFileReadFailed && shallRepair != nullptr && repaired != nullptr &&
        diskFile != nullptr && m_missingBytes >= 1 && m_missingBytes <= kMaxRepairableBytes)
    {
        const XpStringT<char> path = diskFile->GetPath();
        // The callback is asked last, once every other condition for a repair holds. If it
        // declines, or the append fails, m_error keeps the read failure and the load ends below.
        if (shallRepair(path) && appendFiller(path, fileSize, m_missingBytes) == 0)
        {
            // The size is asked for again because the file has grown. The full check is repeated,
            // and repaired is called only if it passes.
            m_error = readStripLayout(ifd0, file->GetSize() - offset, layout, m_missingBytes);
            if (m_error == 0)
            {
                repaired(path);
            }
        }
    }
    if (m_error != 0)
    {
        // A load reports a missing tag as a bad format, whereas checkTags passes the original code
        // through.
        if (m_error == xperrImageTagNotFound)
        {
            m_error = xperrImageBadFormat;
        }
        return nullptr;
    }

    // One row buffer; each row is converted as it is read. The checks above bound rowBytes and the
    // pixmap by the file's size.
    std::unique_ptr<unsigned char[]> row(new (std::nothrow) unsigned char[layout.rowBytes]);
    // The smart pointer frees the pixmap on each early return below; ownership leaves with release
    // at the end.
    std::unique_ptr<P> pixmap(new (std::nothrow) P);
    if (!row || !pixmap)
    {
        m_error = xperrNoMemory;
        return nullptr;
    }
    if (long result = pixmap->Create(static_cast<long>(layout.width), static_cast<long>(layout.height)))
    {
        m_error = result;
        return nullptr;
    }
    // Samples have the same byte order as the tags, so the tree's endian type selects the
    // converter once for the whole image.
    const RowConverter<Pixel> convert =
        converterFor<Pixel>(layout, tags->GetEndianType() == XpTiffTagManager::endianTypeBig);
    auto* plane = pixmap->GetPlane0();

    unsigned long long y = 0;
    long lastReported = 0;
    for (std::size_t strip = 0; strip < layout.offsets.size() && y < layout.height; ++strip)
    {
        // Rows are counted by bytes, exactly as in readStripLayout. That check proved these counts
        // cover the height, so y reaches it and no row of the new pixmap stays unset.
        const unsigned long long rows = layout.byteCounts[strip] / layout.rowBytes;
        if (rows == 0)
        {
            continue;
        }
        // Each strip needs its own seek, since strips may lie in any order and may end in spare
        // bytes that were not read.
        if (long result =
                file->Seek(offset + static_cast<long long>(layout.offsets[strip]), XpAbstractFile::seekBegin))
        {
            m_error = result;
            return nullptr;
        }
        for (unsigned long long r = 0; r < rows && y < layout.height; ++r, ++y)
        {
            long long done = 0;
            long result = file->Read(row.get(), static_cast<long long>(layout.rowBytes), &done);
            // A short read can come with a success code. Without this test the row buffer would
            // still hold bytes of the previous row, and they would be converted as image data.
            if (result == 0 && done != static_cast<long long>(layout.rowBytes))
            {
                result = xperrFileReadFailed;
            }
            if (result != 0)
            {
                m_error = result;
                return nullptr;
            }
            if (callback != nullptr)
            {
                const long percent = static_cast<long>(100 * y / layout.height);
                // Reports in steps of at least 5 percent. An image of 200 rows first reports 5 at
                // row 10 and last reports 95, so a caller must not wait for 100.
                if (percent - lastReported > 4 || lastReported - percent > 4)
                {
                    callback->ProgressCallback(percent);
                    lastReported = percent;
                }
            }
            convert(row.get(), plane->GetLine(static_cast<long>(y)), static_cast<std::size_t>(layout.width));
        }
    }
    m_error = 0;
    return pixmap.release();
}

// The template body lives in this source file, so other files can link only the types instantiated
// here. A further type needs a PixelType, a matching putPixel overload and its own line in this
// list.
template XpPixmapRGB16* XpImageIoTiff::LoadRetrySpecifiedPixmapType<XpPixmapRGB16>(XpAbstractFile*, long long,
                                                                                   XpImageIoProgressCallback*,
                                                                                   ShallRepairFunction,
                                                                                   RepairedFunction);
template XpPixmapCache* XpImageIoTiff::LoadRetrySpecifiedPixmapType<XpPixmapCache>(XpAbstractFile*, long long,
                                                                                   XpImageIoProgressCallback*,
                                                                                   ShallRepairFunction,
                                                                                   RepairedFunction);
template XpPixmapCrCbY16* XpImageIoTiff::LoadRetrySpecifiedPixmapType<XpPixmapCrCbY16>(
    XpAbstractFile*, long long, XpImageIoProgressCallback*, ShallRepairFunction, RepairedFunction);
template XpPixmapRGB8* XpImageIoTiff::LoadRetrySpecifiedPixmapType<XpPixmapRGB8>(XpAbstractFile*, long long,
                                                                                 XpImageIoProgressCallback*,
                                                                                 ShallRepairFunction,
                                                                                 RepairedFunction);

// The size is a box to fit into, not the exact result, and the progress callback is not used. The
// order matters: rotation comes before fitting, so the box applies to the upright image. The
// caller owns the returned pixmap.
XpPixmapCache* XpImageIoTiff::LoadByPathname(XpStringT<char> path, XpSizeTemplate<long> size,
                                             XpImageIoProgressCallback*, bool convertColour,
                                             bool applyOrientation)
{
    if (size.w < 1 || size.h < 1)
    {
        m_error = xperrImageBadParameter;
        return nullptr;
    }
    XpFile file(path);
    if (long result = file.Open(XpAbstractFile::modeRead, kShareNone))
    {
        m_error = result;
        return nullptr;
    }
    XpPixmapCache* pixmap = LoadSpecifiedPixmapType<XpPixmapCache>(&file, 0, nullptr);
    if (pixmap == nullptr)
    {
        file.Close();
        return nullptr;
    }
    XpSharedPtr<XpTiffTagManager> tags;
    if (applyOrientation)
    {
        tags = GetTiffTagManager(&file, 0);
    }
    file.Close();
    if (tags && tags->GetNthIFD(0) != nullptr)
    {
        unsigned short orientation = 0;
        getShortValue(tags->GetNthIFD(0), XpTiffTagManager::tagOrientation, &orientation, false);
        // The returned pointer replaces the old one, and everything below works with the rotated
        // sides.
        pixmap = rotateXpPixmapCache(pixmap, orientation);
    }

    if (pixmap->Width() != size.w || pixmap->Height() != size.h)
    {
        long width = 0;
        long height = 0;
        // Keeps the proportions: 6000 x 4000 in a box of 300 x 300 becomes 300 x 200. For 10000 x
        // 10 in 100 x 100 the short side would round to 0, which the limit below raises to 1.
        XpRectTemplate<long>::GetFitRect(pixmap->Width(), pixmap->Height(), size.w, size.h, width, height);
        // A very thin image still keeps one pixel across.
        if (long result = XpPixmapTools::Resize(*pixmap, std::max(width, 1L), std::max(height, 1L)))
        {
            m_error = result;
            // The pixmap is a plain pointer in this method, so this exit has to free it itself.
            delete pixmap;
            return nullptr;
        }
    }

    const XpTiffTagIFD* exif = tags ? tags->GetExifIFD() : nullptr;
    unsigned short colorSpace = 0;
    if (convertColour && exif != nullptr &&
        getShortValue(exif, XpTiffTagManager::tagColorSpace, &colorSpace, false) == 0 &&
        colorSpace == kColorSpaceUncalibrated)
    {
        // Without a readable profile the pixels stay as they are. With one, its description
        // decides: "Wide Gamut RGB" in any letter case takes the D50 conversion, and any other
        // name is treated as aRGB. The profile belongs to this method and is deleted after use.
        if (icc_profile* profile = GetICCProfileByPathname(path))
        {
            const XpStringT<char> description = profile->get_tag("desc").get_text_description().get_ascii();
            if (description.CompareNoCase("Wide Gamut RGB") == 0)
            {
                WideD50_to_sRGB(pixmap);
            }
            else
            {
                aRGB_to_sRGB(pixmap);
            }
            delete profile;
        }
    }
    // Orientation, colour tag and profile are optional, so a failed lookup among them must not
    // leave an error beside a valid pixmap.
    m_error = 0;
    return pixmap;
}

// Returns null for any file and records no error code, so callers must be ready for a TIFF without
// a thumbnail.
XpPixmapCache* XpImageIoTiff::LoadThumbnail(XpAbstractFile*, long long)
{
    return nullptr;
}
