/*
 * Loads pictures, reads and edits their TIFF tags in place, turns and recolours pixmaps, and
 * stores files through a temporary. The path forms open the file and pass it on, at offset 0, to
 * the forms that take an open file. Those rest on a few format hooks, chiefly the scaled Load,
 * seekToTiffPart and getMainImageDimensionImpl, whose defaults at the end just return an error.
 * Tag work first calls seekToTiffPart and then goes on from the position it leaves. Loads and
 * getters that return a pointer report failure through the shared m_error, while functions
 * returning long hand the code back directly.
 */
#include "XpImageIo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <string>

#include "XpFile.h"
#include "XpFileErrors.h"
#include "XpFileOperation.h"
#include "XpFormatChecker.h"
#include "XpGammaTable.h"
#include "XpIccProfile.h"
#include "XpMemoryFile.h"
#include "XpPixmapTools.h"
#include "XpSystemInfo.h"
#include "XpTiffTagIFD.h"
#include "plat/AtomicFile.h"
#include "plat/FileManager.h"

namespace
{

constexpr unsigned short kTagInterColorProfile = 34675;

constexpr long kShareNone = 2; // no advisory lock

// Runs work on the file at path opened with mode; the open's code when it fails. The file is
// closed again before returning.
template <class Work>
long withOpenFile(const XpStringT<char>& path, long mode, Work work)
{
    XpFile file(path);
    if (long result = file.Open(mode, kShareNone))
    {
        return result;
    }
    work(file);
    file.Close();
    return 0;
}

// The date the in-place edits write into DateTime: now, local time.
XpDateTime currentDateTime()
{
    const long seconds = static_cast<long>(XpSystemInfo::GetCurrentTime());
    return XpDateTime(seconds);
}

// Mirrors a display pixmap in place, left to right or top to bottom.
void mirrorInPlace(XpPixmapCache& pixmap, bool topToBottom)
{
    if (!XpPixmapHoldsPixels(pixmap))
    {
        return;
    }
    auto* plane = pixmap.GetPlane0();
    const long width = pixmap.Width();
    const long height = pixmap.Height();
    if (topToBottom)
    {
        // Only half the rows are visited, as each swap settles two. With a height of 5, rows 0 and
        // 1 trade places with 4 and 3, and row 2 stays where it is.
        for (long y = 0; y < height / 2; ++y)
        {
            std::swap_ranges(plane->GetLine(y), plane->GetLine(y) + width, plane->GetLine(height - 1 - y));
        }
        return;
    }
    for (long y = 0; y < height; ++y)
    {
        std::reverse(plane->GetLine(y), plane->GetLine(y) + width);
    }
}

bool groupIsJpegOrTiff(XpFileType type)
{
    const uint32_t group = xpFileTypeGroupOf(type);
    return group == xpFileTypeGroupJpeg || group == xpFileTypeGroupTiff;
}

// Linear values in 1/65536 of the decoded 2.2 curve, a matrix in 1/1024, the sRGB curve back.
template <class Matrix>
void convertToSRGB(XpPixmapCache* pixmap, Matrix matrix)
{
    if (pixmap == nullptr || !XpPixmapHoldsPixels(*pixmap) || pixmap->GetPlane0() == nullptr)
    {
        return;
    }
    const uint16_t* decode = xsGammaTbl().m_decodeGamma22;
    const uint16_t* encode = xsGammaTbl().m_encodeSRGB;
    // The matrices have negative terms and gains above one, so their results can leave the 16-bit
    // range. Clamping comes before the lookup because x is used as an index into encode. The table
    // holds 16-bit values, of which the upper byte is kept.
    const auto toByte = [encode](long x) -> unsigned char
    {
        if (x < 0)
        {
            return 0;
        }
        if (x > 65535)
        {
            return 255;
        }
        return static_cast<unsigned char>(encode[x] >> 8);
    };
    const auto* plane = pixmap->GetPlane0();
    for (long y = 0; y < plane->m_height; ++y)
    {
        XpPixelRGBA<unsigned char>* pixel = plane->GetLine(y);
        for (long x = 0; x < plane->m_width; ++x, ++pixel)
        {
            // Multiplying by 257 spreads a byte over the full 16-bit index range: 0 stays 0, 128
            // becomes 32896 and 255 becomes 65535.
            const long r = decode[pixel->r * 257];
            const long g = decode[pixel->g * 257];
            const long b = decode[pixel->b * 257];
            long outR, outG, outB;
            matrix(r, g, b, outR, outG, outB);
            pixel->r = toByte(outR);
            pixel->g = toByte(outG);
            pixel->b = toByte(outB);
        }
    }
}

long fileErrorFromErrno(int err)
{
    // The plat functions return their error as a value, while getXpErr is given only the open
    // mode; the number therefore travels to it through errno.
    errno = err;
    return XpFile::getXpErr(XpAbstractFile::modeWrite);
}

} // namespace

// ---- Path forms ---------------------------------------------------------------------------------

XpPixmapCache* XpImageIo::LoadByPathname(XpStringT<char> path, long scale,
                                         XpImageIoProgressCallback* callback, bool b1, bool b2)
{
    XpPixmapCache* pixmap = nullptr;
    if (long open = withOpenFile(path, XpAbstractFile::modeRead,
                                 [&](XpFile& file) { pixmap = Load(&file, 0, scale, callback, b1, b2); }))
    {
        m_error = open;
    }
    return pixmap;
}

XpPixmapCache* XpImageIo::LoadByPathname(XpStringT<char> path, XpSizeTemplate<long> size,
                                         XpImageIoProgressCallback* callback, bool b1, bool b2)
{
    XpPixmapCache* pixmap = nullptr;
    if (long open = withOpenFile(path, XpAbstractFile::modeRead,
                                 [&](XpFile& file) { pixmap = Load(&file, 0, size, callback, b1, b2); }))
    {
        m_error = open;
    }
    return pixmap;
}

XpPixmapCache* XpImageIo::LoadThumbnailByPathname(XpStringT<char> path)
{
    XpPixmapCache* pixmap = nullptr;
    if (long open = withOpenFile(path, XpAbstractFile::modeRead,
                                 [&](XpFile& file) { pixmap = LoadThumbnail(&file, 0); }))
    {
        m_error = open;
    }
    return pixmap;
}

// The code is returned, not stored: a failed open leaves m_error untouched here, unlike in the
// path forms that return a pointer.
long XpImageIo::GetMainImageDimensionByPathname(XpStringT<char> path, XpSizeTemplate<long>* size)
{
    long result = 0;
    if (long open = withOpenFile(path, XpAbstractFile::modeRead,
                                 [&](XpFile& file) { result = GetMainImageDimension(&file, 0, size); }))
    {
        return open;
    }
    return result;
}

long XpImageIo::GetMainImageDimensionIgnoreOrientationTagByPathname(XpStringT<char> path,
                                                                    XpSizeTemplate<long>* size)
{
    long result = 0;
    if (long open = withOpenFile(path, XpAbstractFile::modeRead,
                                 [&](XpFile& file)
                                 { result = GetMainImageDimensionIgnoreOrientationTag(&file, 0, size); }))
    {
        return open;
    }
    return result;
}

long XpImageIo::GetAvailableDimensionByPathname(XpStringT<char> path, XpSizeTemplate<long>* size)
{
    return GetMainImageDimensionByPathname(path, size);
}

XpSharedPtr<XpTiffTagManager> XpImageIo::GetTiffTagManagerByPathname(XpStringT<char> path)
{
    XpSharedPtr<XpTiffTagManager> tags;
    if (long open = withOpenFile(path, XpAbstractFile::modeRead,
                                 [&](XpFile& file) { tags = GetTiffTagManager(&file, 0); }))
    {
        m_error = open;
    }
    return tags;
}

icc_profile* XpImageIo::GetICCProfileByPathname(XpStringT<char> path)
{
    icc_profile* profile = nullptr;
    if (long open = withOpenFile(path, XpAbstractFile::modeRead,
                                 [&](XpFile& file) { profile = GetICCProfile(&file, 0); }))
    {
        m_error = open;
    }
    return profile;
}

XpMemoryFile* XpImageIo::GetICCProfileAsBytesByPathname(XpStringT<char> path)
{
    XpMemoryFile* bytes = nullptr;
    if (long open = withOpenFile(path, XpAbstractFile::modeRead,
                                 [&](XpFile& file) { bytes = GetICCProfileAsBytes(&file, 0); }))
    {
        m_error = open;
    }
    return bytes;
}

// The in-place edits open for reading and writing, which would create a missing file: they ask
// first, so a wrong path never leaves an empty file behind.
long XpImageIo::RotateRelativeByPathname(XpStringT<char> path, xpRotateDirection direction)
{
    if (!XpFileOperation::IsFileAvailable(path))
    {
        return xperrFileNotFound;
    }
    long result = 0;
    if (long open = withOpenFile(path, XpAbstractFile::modeReadWrite,
                                 [&](XpFile& file) { result = RotateRelative(&file, 0, direction); }))
    {
        return open;
    }
    return result;
}

long XpImageIo::SetTiffDateTimeByPathname(XpStringT<char> path, XpDateTime dateTime, bool setFileDate)
{
    if (!XpFileOperation::IsFileAvailable(path))
    {
        return xperrFileNotFound;
    }
    long result = 0;
    if (long open =
            withOpenFile(path, XpAbstractFile::modeReadWrite,
                         [&](XpFile& file) { result = SetTiffDateTime(&file, 0, dateTime, setFileDate); }))
    {
        return open;
    }
    return result;
}

long XpImageIo::SetTiffDateTimeOriginalByPathname(XpStringT<char> path, XpDateTime dateTime)
{
    if (!XpFileOperation::IsFileAvailable(path))
    {
        return xperrFileNotFound;
    }
    long result = 0;
    if (long open = withOpenFile(path, XpAbstractFile::modeReadWrite,
                                 [&](XpFile& file) { result = SetTiffDateTimeOriginal(&file, 0, dateTime); }))
    {
        return open;
    }
    return result;
}

// ---- Loads and queries ----------------------------------------------------------------------------

XpPixmapCache* XpImageIo::Load(XpAbstractFile* file, long long offset, XpSizeTemplate<long> size,
                               XpImageIoProgressCallback* callback, bool b1, bool b2)
{
    // Both sides are divisors below, so zero has to be turned away before the ratio is worked out.
    if (size.w < 1 || size.h < 1)
    {
        m_error = xperrImageBadParameter;
        return nullptr;
    }
    XpSizeTemplate<long> full;
    if (long result = GetMainImageDimension(file, offset, &full))
    {
        m_error = result;
        return nullptr;
    }
    // The side that must shrink more decides, and the scale is the largest of 1, 2, 4 and 8 not
    // above that ratio. For 6000 x 4000 asked for at 1000 x 1000 the ratios are 6 and 4, so 6 is
    // taken and the scale is 4. Rounding down to a step leaves the remaining reduction to Resize.
    const long ratio = std::max(full.w / size.w, full.h / size.h);
    const long scale = ratio >= 8 ? 8 : ratio >= 4 ? 4 : ratio >= 2 ? 2 : 1;
    XpPixmapCache* pixmap = Load(file, offset, scale, callback, b1, b2);
    if (pixmap == nullptr)
    {
        return nullptr;
    }
    long fitW = 0;
    long fitH = 0;
    XpRectTemplate<long>::GetFitRect(pixmap->Width(), pixmap->Height(), size.w, size.h, fitW, fitH);
    // A very long, narrow picture can fit with a side that rounds to zero; one pixel is the least
    // Resize is asked for.
    fitW = std::max(fitW, 1L);
    fitH = std::max(fitH, 1L);
    if (fitW == pixmap->Width() && fitH == pixmap->Height())
    {
        return pixmap;
    }
    // Resize works on the pixmap itself. If it fails, the pixmap is still owned here and must be
    // freed before null is returned.
    if (long result = XpPixmapTools::Resize(*pixmap, fitW, fitH))
    {
        m_error = result;
        delete pixmap;
        return nullptr;
    }
    return pixmap;
}

long XpImageIo::GetMainImageDimension(XpAbstractFile* file, long long offset, XpSizeTemplate<long>* size)
{
    return getMainImageDimensionImpl(file, offset, size, false);
}

long XpImageIo::GetMainImageDimensionIgnoreOrientationTag(XpAbstractFile* file, long long offset,
                                                          XpSizeTemplate<long>* size)
{
    return getMainImageDimensionImpl(file, offset, size, true);
}

// Reads the tags from wherever seekToTiffPart leaves the file, so a format whose hook fails yields
// an empty pointer and the hook's code in m_error. Success clears m_error, which lets a caller
// tell an earlier failure from this call.
XpSharedPtr<XpTiffTagManager> XpImageIo::GetTiffTagManager(XpAbstractFile* file, long long offset)
{
    if (file == nullptr)
    {
        m_error = xperrFileBadPath;
        return XpSharedPtr<XpTiffTagManager>();
    }
    if (long result = seekToTiffPart(file, offset))
    {
        m_error = result;
        return XpSharedPtr<XpTiffTagManager>();
    }
    try
    {
        XpSharedPtr<XpTiffTagManager> tags(new XpTiffTagManager);
        if (!tags->Load(file, makerNoteHint()))
        {
            m_error = xperrImageBadFormat;
            return XpSharedPtr<XpTiffTagManager>();
        }
        m_error = 0;
        return tags;
    }
    catch (const std::bad_alloc&)
    {
        m_error = xperrNoMemory;
        return XpSharedPtr<XpTiffTagManager>();
    }
}

// Copies the profile out of the tag into a memory file that the caller must delete. Only the first
// IFD is searched, without descending further. The copy is needed because the tag data belongs to
// tags, which is released on return.
XpMemoryFile* XpImageIo::GetICCProfileAsBytes(XpAbstractFile* file, long long offset)
{
    const XpSharedPtr<XpTiffTagManager> tags = GetTiffTagManager(file, offset);
    if (!tags)
    {
        m_error = xperrImageBadFormat;
        return nullptr;
    }
    const XpTiffTagIFD* ifd0 = tags->GetNthIFD(0);
    const XpTiffTagDataBase* data =
        ifd0 != nullptr ? ifd0->FindTagData(kTagInterColorProfile, false) : nullptr;
    // The profile is a run of bytes; any wider type would come back in the host's byte order.
    if (data == nullptr || (data->GetType() != xpTiffFieldUndefined && data->GetType() != xpTiffFieldByte) ||
        data->GetCount() == 0 || data->GetRawData() == nullptr)
    {
        m_error = xperrImageTagNotFound;
        return nullptr;
    }
    auto* bytes = new (std::nothrow) XpMemoryFile;
    if (bytes == nullptr)
    {
        m_error = xperrNoMemory;
        return nullptr;
    }
    if (long result =
            bytes->Write(data->GetRawData(), static_cast<long long>(data->GetRawDataSize()), nullptr))
    {
        delete bytes;
        m_error = result;
        return nullptr;
    }
    // Writing left the position at the end; a reader given the file as it stands would find
    // nothing.
    bytes->Seek(0, XpAbstractFile::seekBegin);
    m_error = 0;
    return bytes;
}

// Parses the bytes from GetICCProfileAsBytes into a new profile that the caller must delete. If
// the bytes cannot be had, m_error already holds the reason and is left alone.
icc_profile* XpImageIo::GetICCProfile(XpAbstractFile* file, long long offset)
{
    XpMemoryFile* bytes = GetICCProfileAsBytes(file, offset);
    if (bytes == nullptr)
    {
        return nullptr;
    }
    auto* profile = new (std::nothrow) icc_profile;
    if (profile == nullptr)
    {
        delete bytes;
        m_error = xperrNoMemory;
        return nullptr;
    }
    long result = bytes->Seek(0, XpAbstractFile::seekBegin);
    if (result == 0)
    {
        // A bad_alloc from the parser is turned into a code here, so that both bytes and profile
        // are still freed below.
        try
        {
            result = profile->read(*bytes);
        }
        catch (const std::bad_alloc&)
        {
            result = xperrNoMemory;
        }
    }
    // The parsed profile is used without the bytes from here on, so they are freed before the
    // result is looked at, on success and failure alike.
    delete bytes;
    if (result != 0)
    {
        delete profile;
        m_error = result;
        return nullptr;
    }
    return profile;
}

// ---- In-place edits -------------------------------------------------------------------------------

long XpImageIo::RotateRelative(XpAbstractFile* file, long long offset, xpRotateDirection direction)
{
    if (file == nullptr)
    {
        return xperrFileBadPath;
    }
    if (long result = seekToTiffPart(file, offset))
    {
        return result;
    }
    const long long base = file->GetCurrentPosition();
    const long result = XpTiffTagManager::RotateIFDs(*file, base, direction, false);
    // The date is touched only after the rotation has succeeded, and its own outcome is not passed
    // on: the returned code speaks for the rotation alone.
    if (result == 0)
    {
        XpTiffTagManager::SetDateTime(*file, base, currentDateTime(), true);
    }
    return result;
}

long XpImageIo::SetTiffDateTime(XpAbstractFile* file, long long offset, XpDateTime dateTime, bool setFileDate)
{
    if (file == nullptr)
    {
        return xperrFileBadPath;
    }
    if (long result = seekToTiffPart(file, offset))
    {
        return result;
    }
    return XpTiffTagManager::SetDateTime(*file, file->GetCurrentPosition(), dateTime, setFileDate);
}

// Writes the original date and, if that worked, also sets DateTime to the present moment. The two
// dates thus differ on purpose: dateTime goes only into the first.
long XpImageIo::SetTiffDateTimeOriginal(XpAbstractFile* file, long long offset, XpDateTime dateTime)
{
    if (file == nullptr)
    {
        return xperrFileBadPath;
    }
    if (long result = seekToTiffPart(file, offset))
    {
        return result;
    }
    const long long base = file->GetCurrentPosition();
    const long result = XpTiffTagManager::SetDateTimeOriginal(*file, base, dateTime);
    if (result == 0)
    {
        // Best effort: the original date is what was asked for.
        XpTiffTagManager::SetDateTime(*file, base, currentDateTime(), true);
    }
    return result;
}

long XpImageIo::GetRating(XpStringT<char> path, unsigned long* rating)
{
    // The type is settled from the path before the file is opened. It rules out one type at once
    // and later tells AccessRating whether the file belongs to the JPEG or TIFF group.
    const XpFileType type = XpFormatChecker::GetFileTypeQuickly(path);
    if (type == xpFileTypeKxf)
    {
        return xperrImageTagNotFound;
    }
    long result = 0;
    if (long open = withOpenFile(path, XpAbstractFile::modeRead,
                                 [&](XpFile& file)
                                 {
                                     result = seekToTiffPart(&file, 0);
                                     if (result == 0)
                                     {
                                         result = XpTiffTagManager::AccessRating(
                                             file, file.GetCurrentPosition(), false, rating,
                                             groupIsJpegOrTiff(type));
                                     }
                                 }))
    {
        return open;
    }
    return result;
}

long XpImageIo::SetRating(XpStringT<char> path, unsigned long rating)
{
    const XpFileType type = XpFormatChecker::GetFileTypeQuickly(path);
    if (type == xpFileTypeKxf)
    {
        return xperrImageTagNotFound;
    }
    // Opening for writing would create a missing file.
    if (!XpFileOperation::IsFileAvailable(path))
    {
        return xperrFileNotFound;
    }
    long result = 0;
    if (long open = withOpenFile(path, XpAbstractFile::modeReadWrite,
                                 [&](XpFile& file)
                                 {
                                     result = seekToTiffPart(&file, 0);
                                     if (result == 0)
                                     {
                                         // The same AccessRating call serves GetRating and
                                         // SetRating; the third argument selects writing. Here the
                                         // pointer leads to this function's own copy of the
                                         // rating, which lives until the lambda has run.
                                         result = XpTiffTagManager::AccessRating(
                                             file, file.GetCurrentPosition(), true, &rating,
                                             groupIsJpegOrTiff(type));
                                     }
                                 }))
    {
        return open;
    }
    return result;
}

// ---- Tag lookups ----------------------------------------------------------------------------------

namespace
{

// The entry of the tag when its type is T's and it holds a value.
template <class T>
const XpTiffTagData<T>* findTyped(const XpTiffTagIFD* ifd, unsigned short tag, bool recursive)
{
    // The cast below is valid only because the stored type has been compared with T::kType first.
    // A null ifd, an absent tag, an empty entry and one of another type all give null, so the
    // callers report each of them as xperrImageTagNotFound.
    const XpTiffTagDataBase* data = ifd != nullptr ? ifd->FindTagData(tag, recursive) : nullptr;
    if (data == nullptr || data->GetCount() == 0 || data->GetType() != T::kType)
    {
        return nullptr;
    }
    return static_cast<const XpTiffTagData<T>*>(data);
}

} // namespace

long XpImageIo::getShortValue(const XpTiffTagIFD* ifd, unsigned short tag, unsigned short* out,
                              bool recursive)
{
    const auto* data = findTyped<XpTiffTagTypeShort>(ifd, tag, recursive);
    if (data == nullptr)
    {
        return xperrImageTagNotFound;
    }
    // With a null out the call still tells whether the tag is there with the right type, through
    // its return code.
    if (out != nullptr)
    {
        *out = data->GetData(0);
    }
    return 0;
}

long XpImageIo::getLongValue(const XpTiffTagIFD* ifd, unsigned short tag, unsigned long* out, bool recursive)
{
    const auto* data = findTyped<XpTiffTagTypeLong>(ifd, tag, recursive);
    if (data == nullptr)
    {
        return xperrImageTagNotFound;
    }
    if (out != nullptr)
    {
        *out = data->GetData(0);
    }
    return 0;
}

long XpImageIo::getShortOrLongValue(const XpTiffTagIFD* ifd, unsigned short tag, unsigned long* out,
                                    bool recursive)
{
    // SHORT is tried first and widened; only when no such entry is found does the LONG lookup
    // decide, and its code is the one returned. A tag holding the SHORT 640 and one holding the
    // LONG 640 therefore give the same result.
    if (const auto* data = findTyped<XpTiffTagTypeShort>(ifd, tag, recursive))
    {
        if (out != nullptr)
        {
            *out = data->GetData(0);
        }
        return 0;
    }
    return getLongValue(ifd, tag, out, recursive);
}

long XpImageIo::getShortOrLongArray(const XpTiffTagIFD* ifd, unsigned short tag,
                                    std::vector<unsigned long>* out, bool recursive)
{
    const auto* shorts = findTyped<XpTiffTagTypeShort>(ifd, tag, recursive);
    // At most one of the two pointers is set, and the loop below relies on that when it picks its
    // source by testing shorts alone.
    const auto* longs = shorts == nullptr ? findTyped<XpTiffTagTypeLong>(ifd, tag, recursive) : nullptr;
    if (shorts == nullptr && longs == nullptr)
    {
        return xperrImageTagNotFound;
    }
    if (out == nullptr)
    {
        return 0;
    }
    try
    {
        const unsigned long count = shorts != nullptr ? shorts->GetCount() : longs->GetCount();
        // Values are appended to whatever out already holds. The room for all of them is reserved
        // up front, so running out of memory is met here, before the first value is added, and out
        // keeps its old contents.
        out->reserve(out->size() + count);
        for (unsigned long i = 0; i < count; ++i)
        {
            out->push_back(shorts != nullptr ? shorts->GetData(i) : longs->GetData(i));
        }
    }
    catch (const std::bad_alloc&)
    {
        return xperrNoMemory;
    }
    return 0;
}

// ---- Pixels ---------------------------------------------------------------------------------------

XpPixmapCache* XpImageIo::rotateXpPixmapCache(XpPixmapCache* pixmap, unsigned short orientation)
{
    if (pixmap == nullptr)
    {
        m_error = xperrNoMemory;
        return nullptr;
    }
    // 2, 4, 5 and 7 are 1, 3, 8 and 6 applied to the image mirrored left to right. After the
    // turn that mirror is top to bottom: 4 is a top-to-bottom mirror alone, 5 and 7 a quarter
    // turn followed by one.
    XpPixmapCache* rotated = nullptr;
    switch (orientation)
    {
    case 6:
    case 7:
        rotated = XpPixmapTools::RotatePixmap<XpPixmapTools::RotateRight90<XpPixmapCache>,
                                              XpPixmapTools::CopyXpint32u>(pixmap);
        break;
    case 8:
    case 5:
        rotated = XpPixmapTools::RotatePixmap<XpPixmapTools::RotateLeft90<XpPixmapCache>,
                                              XpPixmapTools::CopyXpint32u>(pixmap);
        break;
    case 3:
        rotated = XpPixmapTools::RotatePixmap<XpPixmapTools::RotateLeft180<XpPixmapCache>,
                                              XpPixmapTools::CopyXpint32u>(pixmap);
        break;
    case 2:
        mirrorInPlace(*pixmap, false);
        return pixmap;
    case 4:
        mirrorInPlace(*pixmap, true);
        return pixmap;
    // Orientation 1 and values outside 2 to 8 end up here, and the pixmap goes back as it came.
    default:
        break;
    }
    if (rotated == nullptr)
    {
        return pixmap;
    }
    delete pixmap;
    // Take rows AB and CD with orientation 5: the left turn gives BD and AC, and swapping top and
    // bottom gives AC and BD, rows and columns exchanged. The mirror must follow the turn, as the
    // existing pixmap is already gone.
    if (orientation == 5 || orientation == 7)
    {
        mirrorInPlace(*rotated, true);
    }
    return rotated;
}

void XpImageIo::aRGB_to_sRGB(XpPixmapCache* pixmap)
{
    convertToSRGB(pixmap,
                  [](long r, long g, long b, long& outR, long& outG, long& outB)
                  {
                      // The red and blue rows each add up to 1024, so a grey comes out unchanged.
                      // Full green alone gives a red of -26112, which toByte lifts to 0; full red
                      // alone gives 91646, which it holds at 255.
                      outR = (1432 * r - 408 * g) >> 10;
                      outG = g;
                      outB = (1068 * b - 44 * g) >> 10;
                  });
}

void XpImageIo::WideD50_to_sRGB(XpPixmapCache* pixmap)
{
    convertToSRGB(pixmap,
                  [](long r, long g, long b, long& outR, long& outG, long& outB)
                  {
                      // The rows add up to 1023, 1024 and 1023, so greys stay within about a
                      // thousandth: for 65535 in all channels, red and blue become 65471 and green
                      // stays 65535.
                      outR = (1936 * r - 845 * g - 68 * b) >> 10;
                      outG = (1296 * g - 204 * r - 68 * b) >> 10;
                      outB = (1110 * b - 14 * r - 73 * g) >> 10;
                  });
}

// ---- Atomic store ---------------------------------------------------------------------------------

long XpImageIo::StoreByPathnameAtomically(const XpStringT<char>& path,
                                          const std::function<long(XpAbstractFile&)>& write)
{
    if (path.IsEmpty() || !write)
    {
        return xperrFileInvalidArgument;
    }
    std::string target;
    std::string temporary;
    try
    {
        target = path.GetBuffer();
        // back() needs a string that is not empty, which the check at the top ensures. A
        // directory, or a path written like one, cannot be replaced by a file.
        if (target.back() == '/' || XpFileOperation::IsDirAvailable(path))
        {
            return xperrFileBadPath;
        }
        int fd = -1;
        if (int err = plat::CreateTemporaryBeside(target, temporary, fd))
        {
            return err == ENOMEM ? xperrNoMemory : fileErrorFromErrno(err);
        }
        // A replaced file keeps its permissions.
        struct stat existing;
        // This copies the mode bits while the descriptor is still open. If there is no regular
        // file at the target, the temporary keeps the mode it was created with.
        if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        {
            ::fchmod(fd, existing.st_mode & 07777);
        }
        ::close(fd);
    }
    catch (const std::bad_alloc&)
    {
        return xperrNoMemory;
    }

    // The inner block ends the life of the XpFile before the temporary is synced and renamed by
    // name.
    long result = 0;
    {
        XpFile file(XpStringT<char>(temporary.c_str()));
        result = file.Open(XpAbstractFile::modeWrite, kShareNone);
        if (result == 0)
        {
            try
            {
                result = write(file);
            }
            catch (const std::bad_alloc&)
            {
                result = xperrNoMemory;
            }
            catch (...)
            {
                file.Close();
                ::unlink(temporary.c_str());
                throw;
            }
            if (result == 0)
            {
                result = file.Flush();
            }
            // Close runs even after a failed write or flush, but its code counts only if nothing
            // failed earlier, so the first error is the one reported.
            const long closed = file.Close();
            if (result == 0)
            {
                result = closed;
            }
        }
    }
    if (result == 0)
    {
        // The data has to reach the disk before the rename; otherwise a crash could leave the
        // target's name on a file whose contents were never written.
        int err = plat::SyncFile(temporary);
        if (err == 0)
        {
            err = plat::RenameIntoPlace(temporary, target);
        }
        if (err != 0)
        {
            result = fileErrorFromErrno(err);
        }
    }
    if (result != 0)
    {
        ::unlink(temporary.c_str());
    }
    return result;
}

// ---- Defaults of the format hooks -----------------------------------------------------------------

XpPixmapCache* XpImageIo::Load(XpAbstractFile*, long long, long, XpImageIoProgressCallback*, bool, bool)
{
    m_error = xperrImageNotSupported;
    return nullptr;
}

// A format that does not replace this hook has no tag access: GetTiffTagManager, the in-place
// edits and the ratings all stop at this code.
long XpImageIo::seekToTiffPart(XpAbstractFile*, long long)
{
    return xperrImageBadFormat;
}

// Checks that the two bytes at offset are "II" or "MM", the byte order marks that open a TIFF
// header, and leaves the file at offset again. Mixed letters such as "IM" give
// xperrImageBadFormat. The caller chooses through shortRead which code stands for a file that ends
// before both bytes.
long XpImageIo::seekToTiffMark(XpAbstractFile* file, long long offset, long shortRead)
{
    if (file == nullptr)
    {
        return xperrFileBadPath;
    }
    if (long result = file->Seek(offset, XpAbstractFile::seekBegin))
    {
        return result;
    }
    unsigned char mark[2] = {};
    long long done = 0;
    long result = file->Read(mark, 2, &done);
    if (result == 0 && done != 2)
    {
        result = shortRead;
    }
    if (result == 0 && !((mark[0] == 'I' && mark[1] == 'I') || (mark[0] == 'M' && mark[1] == 'M')))
    {
        result = xperrImageBadFormat;
    }
    // The position is put back even when the check has failed. The failure of the check takes
    // precedence, and the code of this seek is returned only if the mark was good.
    const long back = file->Seek(offset, XpAbstractFile::seekBegin);
    return result != 0 ? result : back;
}

long XpImageIo::getMainImageDimensionImpl(XpAbstractFile*, long long, XpSizeTemplate<long>*, bool)
{
    return xperrImageNotSupported;
}
