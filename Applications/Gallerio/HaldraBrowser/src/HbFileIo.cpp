/*
 * Reads and edits image files given by path or by item. Thumbnails come from the properties held
 * by the shared image loader, while resized images, tags and dimensions go through a codec object
 * that getImageIo creates for the file type. Readers report failure with an empty pointer, false
 * or a default value. Editors follow one path: get the codec, change the file, flush it to disk on
 * success, and have TranslateResult turn the library's error code into the hbResult values the
 * commands use.
 */
#include "HbFileIo.h"

#include <fcntl.h>
#include <unistd.h>

#include "XpFileErrors.h"
#include "XpFileOperation.h"
#include "XpFormatChecker.h"
#include "XpImageErrors.h"
#include "XpImageIoJpeg.h"
#include "XpImageIoKXF_RAW.h"
#include "XpImageIoTiff.h"
#include "XpImageLoader.h"
#include "XpPixmapTools.h"

namespace
{

// Compares bits 8 to 15 alone, so 0x10000102 and 0x10000105 both count, whatever their low byte
// is.
bool IsJpegFamily(XpFileType type)
{
    return ((static_cast<unsigned long>(type) >> 8) & 0xFF) == 1;
}

// The index selects a pixmap inside the property: the ReadThumbnail overloads pass 0,
// ReadVersionThumbnail passes the version. An empty path, an absent loader or a file without a
// property gives an empty pointer.
XpSharedPtr<XpPixmapBase> LoaderPixmap(const XpStringT<char>& path, long index)
{
    if (path.IsEmpty() || !st_pImageLoader)
        return XpSharedPtr<XpPixmapBase>();
    XpSharedPtr<XpImageProperty> property = st_pImageLoader->GetImageProperty(path);
    if (!property)
        return XpSharedPtr<XpPixmapBase>();
    return property->GetPixmap(index);
}

// The editors overwrite values in place; the data reaches the disk before the edit counts as done, so
// a crash right after a reported success cannot leave the old values.
void SyncData(const XpStringT<char>& path)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO, O_NOFOLLOW refuses a symbolic link as the
    // last path component, and O_CLOEXEC keeps the descriptor out of started programs. Reading
    // rights are enough, because the flush covers the file's data whichever descriptor wrote it.
    const int fd = ::open(path.GetBuffer(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::close(fd);
}

} // namespace

XpSharedPtr<XpImageIo> HbFileIo::getImageIo(XpFileType type)
{
    // Tested ahead of the switch because the family is a range of values rather than a single one.
    // A type without a codec gives an empty pointer, which callers must check before use.
    if (IsJpegFamily(type))
        return XpSharedPtr<XpImageIo>(new XpImageIoJpeg());
    switch (type)
    {
    case xpFileTypeTiff:
        return XpSharedPtr<XpImageIo>(new XpImageIoTiff());
    case xpFileTypeKxf:
    case xpFileTypeKx2:
    case xpFileTypeZrw:
        return XpSharedPtr<XpImageIo>(new XpImageIoKXF_RAW(type));
    default:
        return XpSharedPtr<XpImageIo>();
    }
}

XpSharedPtr<XpImageIo> HbFileIo::getImageIo(const XpStringT<char>& path)
{
    return getImageIo(XpFormatChecker::GetFileTypeQuickly(path));
}

XpFileType HbFileIo::GetFileType(const XpStringT<char>& path)
{
    return XpFormatChecker::GetFileType(path);
}

XpSharedPtr<XpPixmapBase> HbFileIo::ReadThumbnail(const XpStringT<char>& path)
{
    return LoaderPixmap(path, 0);
}

XpSharedPtr<XpPixmapBase> HbFileIo::ReadThumbnail(const XpSharedPtr<HbContents>& item, long index)
{
    if (!item)
        return XpSharedPtr<XpPixmapBase>();
    // Two different indices meet here: the parameter picks one of the item's files, and the 0
    // picks the pixmap within that file.
    return LoaderPixmap(item->GetFilePath(index), 0);
}

XpSharedPtr<XpPixmapBase> HbFileIo::ReadVersionThumbnail(const XpSharedPtr<HbContents>& item, long version)
{
    if (!item)
        return XpSharedPtr<XpPixmapBase>();
    // The reverse of the overload above: the file is fixed and the version picks the pixmap.
    return LoaderPixmap(item->GetFilePath(0), version);
}

XpSharedPtr<XpPixmapBase> HbFileIo::ReadResizedImage(const XpStringT<char>& path, const XpSizeTemplate<long>& size)
{
    XpSharedPtr<XpImageIo> io = getImageIo(path);
    if (!io)
        return XpSharedPtr<XpPixmapBase>();
    // The shared pointer takes over the raw pixmap the codec returns; a null one becomes an empty
    // result.
    return XpSharedPtr<XpPixmapBase>(io->LoadByPathname(path, size, nullptr, true, true));
}

XpSharedPtr<XpPixmapBase> HbFileIo::ReadFineThumbnail(const XpStringT<char>& path)
{
    XpSharedPtr<XpPixmapBase> pixmap = ReadResizedImage(path, XpSizeTemplate<long>(160, 160));
    // An empty result passes straight through to the caller, and a pixmap without pixels is
    // returned unsharpened.
    if (pixmap && XpPixmapHoldsPixels(*pixmap))
    {
        // ReadResizedImage only ever gives display pixmaps.
        XpPixmapTools::SharpnessFixed(static_cast<XpPixmapCache&>(*pixmap));
    }
    return pixmap;
}

XpSharedPtr<XpTiffTagManager> HbFileIo::ReadTiffTag(const XpStringT<char>& path)
{
    XpSharedPtr<XpImageIo> io = getImageIo(path);
    if (!io)
        return XpSharedPtr<XpTiffTagManager>();
    return io->GetTiffTagManagerByPathname(path);
}

XpSharedPtr<XpTiffTagManager> HbFileIo::ReadTiffTag(const XpSharedPtr<HbContents>& item)
{
    if (!item)
        return XpSharedPtr<XpTiffTagManager>();
    // The type recorded in the item decides whether the file is looked at for tags at all; the
    // codec is then chosen anew from the path.
    const XpFileType type = item->GetFileType(0);
    if (IsJpegFamily(type) || type == xpFileTypeTiff || type == xpFileTypeZrw || type == 0x10020401 ||
        type == xpFileTypeKx2 || type == xpFileTypeKxf)
        return ReadTiffTag(item->GetFilePath(0));
    return XpSharedPtr<XpTiffTagManager>();
}

bool HbFileIo::GetImageSize(const XpStringT<char>& path, XpSizeTemplate<long>& size)
{
    XpSharedPtr<XpImageIo> io = getImageIo(path);
    return io && io->GetMainImageDimensionByPathname(path, &size) == 0;
}

bool HbFileIo::GetImageSize(const XpSharedPtr<HbContents>& item, XpSizeTemplate<long>& size)
{
    if (!item)
        return false;
    // A size already known to the item saves opening the file. Otherwise the codec follows the
    // item's recorded type, not a fresh look at the file as in the path overload.
    if (item->GetImageSize(size))
        return true;
    XpSharedPtr<XpImageIo> io = getImageIo(item->GetFileType(0));
    return io && io->GetMainImageDimensionByPathname(item->GetFilePath(0), &size) == 0;
}

bool HbFileIo::GetAvailableImageSize(const XpSharedPtr<HbContents>& item, XpSizeTemplate<long>& size)
{
    if (!item)
        return false;
    XpSharedPtr<XpImageIo> io = getImageIo(item->GetFileType(0));
    return io && io->GetAvailableDimensionByPathname(item->GetFilePath(0), &size) == 0;
}

long HbFileIo::GetColorSpace(const XpStringT<char>& path)
{
    XpSharedPtr<XpTiffTagManager> tags = ReadTiffTag(path);
    // Missing tags, a missing entry and an empty entry all give the default 1, so callers cannot
    // tell them from a file that states it.
    if (!tags)
        return 1;
    const XpTiffTagDataBase* data = tags->FindTagData(0xA001, true);
    if (data == nullptr || data->GetCount() < 1 || data->GetRawData() == nullptr)
        return 1;
    unsigned long value = 0;
    // TIFF type 3 is a 16-bit value and type 4 a 32-bit one, so each needs its own read width. Any
    // other type leaves 0, which also ends as 1; only 0xFFFF gives 2.
    if (data->GetType() == 3)
        value = *static_cast<const uint16_t*>(data->GetRawData());
    else if (data->GetType() == 4)
        value = *static_cast<const uint32_t*>(data->GetRawData());
    return value == 0xFFFF ? 2 : 1;
}

bool HbFileIo::GetDateTimeOriginal(const XpSharedPtr<HbContents>& item, XpDateTime& date)
{
    if (!item || item->GetFileType(0) == xpFileTypeMpeg2TransportHdmv)
        return false;
    // Read into a local first, so the caller's date is unchanged when the call returns false.
    XpDateTime found;
    if (!XpFormatChecker::GetOriginalDateTime(item->GetFilePath(0), found))
        return false;
    date = found;
    return true;
}

long HbFileIo::TranslateResult(long result, const XpStringT<char>& path)
{
    switch (result)
    {
    case 0:
        return 0;
    case xperrFileNotFound:
        return hbResultFileNotFound;
    case xperrFileAccessDenied:
        // The library has one code for a refused access; the path is needed to tell a read-only
        // file from other refusals.
        return XpFileOperation::IsReadOnly(path) ? hbResultFileReadOnly : hbResultFileAccessDenied;
    case xperrImageTagNotFound:
        return hbResultNotForFormat;
    case xperrImageNotSupported:
        return hbResultNoImageIo;
    default:
        // Codes not listed above are merged into one general failure, so a caller that needs a
        // finer reason must have it added here.
        return hbResultFileFailed;
    }
}

long HbFileIo::RotateRelativeByPathname(const XpStringT<char>& path, xpRotateDirection direction)
{
    XpSharedPtr<XpImageIo> io = getImageIo(path);
    if (!io)
        return hbResultNoImageIo;
    const long result = io->RotateRelativeByPathname(path, direction);
    // Only a successful edit is flushed, and before the result is returned, so success is not
    // reported ahead of the flush.
    if (result == 0)
        SyncData(path);
    return TranslateResult(result, path);
}

long HbFileIo::RotateAnywayRelativeByPathname(const XpStringT<char>& path, xpRotateDirection direction)
{
    XpSharedPtr<XpImageIo> io = getImageIo(path);
    if (!io)
        return hbResultNoImageIo;
    const long result = io->RotateRelativeByPathname(path, direction);
    // Only a JPEG without the needed tag takes this way. Another format with the same error goes
    // on to TranslateResult and gives hbResultNotForFormat.
    if (result == xperrImageTagNotFound && XpFormatChecker::IsJpegFileType(path))
        return losslessJpegRotation(path, direction);
    if (result == 0)
        SyncData(path);
    return TranslateResult(result, path);
}

long HbFileIo::SetTiffDateTimeByPathname(const XpStringT<char>& path, const XpDateTime& date)
{
    XpSharedPtr<XpImageIo> io = getImageIo(path);
    if (!io)
        return hbResultNoImageIo;
    const long result = io->SetTiffDateTimeByPathname(path, date, true);
    if (result == 0)
        SyncData(path);
    return TranslateResult(result, path);
}

long HbFileIo::SetTiffDateTimeOriginalByPathname(const XpStringT<char>& path, const XpDateTime& date)
{
    XpSharedPtr<XpImageIo> io = getImageIo(path);
    if (!io)
        return hbResultNoImageIo;
    const long result = io->SetTiffDateTimeOriginalByPathname(path, date);
    // Flushed under the same condition as the other editors, before the code is translated.
    if (result == 0)
        SyncData(path);
    return TranslateResult(result, path);
}

long HbFileIo::losslessJpegRotation(const XpStringT<char>& path, xpRotateDirection)
{
    return getImageIo(path) ? hbResultFileFailed : hbResultNoImageIo;
}
