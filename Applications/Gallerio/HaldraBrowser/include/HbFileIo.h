#pragma once

#include "HbContents.h"
#include "XpDateTime.h"
#include "XpFileType.h"
#include "XpGeometry.h"
#include "XpImageIo.h"
#include "XpPixmap.h"
#include "XpRotateDirection.h"
#include "XpSharedPtr.h"
#include "XpString.h"
#include "XpTiffTagManager.h"

// Browser-core result codes of the file operations.
enum : long
{
    hbResultFileNotFound = 0xC306,
    hbResultFileReadOnly = 0xC308,
    hbResultNoImageIo = 0xC309,
    hbResultFileFailed = 0xC30A,
    hbResultFileAccessDenied = 0xC30B,
    hbResultNotForFormat = 0xC30C,
};

// The browser core's door to image files: reads thumbnails, images, sizes and tags, and edits the
// orientation and date tags in place, with the image foundation's reader/writer of the file's type.
//
// An image-IO object keeps per-call state and is used by one thread at a time, while reads run on
// the decode thread and edits on the caller's: every call makes its own object (they are cheap), so
// the class needs no lock.
class HbFileIo
{
public:
    HbFileIo() = default;
    virtual ~HbFileIo() = default;
    HbFileIo(const HbFileIo&) = delete;
    HbFileIo& operator=(const HbFileIo&) = delete;

    // A new object for the type (JPEG family, TIFF, the maker's raw types), or empty.
    static XpSharedPtr<XpImageIo> getImageIo(XpFileType type);
    // By the extension alone.
    static XpSharedPtr<XpImageIo> getImageIo(const XpStringT<char>& path);
    // By extension and content.
    static XpFileType GetFileType(const XpStringT<char>& path);

    // Thumbnails of the image loader's property; empty when it has none.
    XpSharedPtr<XpPixmapBase> ReadThumbnail(const XpStringT<char>& path);
    XpSharedPtr<XpPixmapBase> ReadThumbnail(const XpSharedPtr<HbContents>& item, long index);
    XpSharedPtr<XpPixmapBase> ReadVersionThumbnail(const XpSharedPtr<HbContents>& item, long version);
    // The main image fitted into size.
    XpSharedPtr<XpPixmapBase> ReadResizedImage(const XpStringT<char>& path, const XpSizeTemplate<long>& size);
    // Fitted into 160 x 160 and sharpened.
    XpSharedPtr<XpPixmapBase> ReadFineThumbnail(const XpStringT<char>& path);
    XpSharedPtr<XpTiffTagManager> ReadTiffTag(const XpStringT<char>& path);
    XpSharedPtr<XpTiffTagManager> ReadTiffTag(const XpSharedPtr<HbContents>& item);

    bool GetImageSize(const XpStringT<char>& path, XpSizeTemplate<long>& size);
    bool GetImageSize(const XpSharedPtr<HbContents>& item, XpSizeTemplate<long>& size);
    bool GetAvailableImageSize(const XpSharedPtr<HbContents>& item, XpSizeTemplate<long>& size);
    // 2 for uncalibrated colour (Exif ColorSpace 0xFFFF), else 1 (sRGB).
    long GetColorSpace(const XpStringT<char>& path);
    // False, date untouched, for movies and files without a shot date.
    bool GetDateTimeOriginal(const XpSharedPtr<HbContents>& item, XpDateTime& date);

    // In-place edits: 0 or a browser-core code.
    long RotateRelativeByPathname(const XpStringT<char>& path, xpRotateDirection direction);
    long RotateAnywayRelativeByPathname(const XpStringT<char>& path, xpRotateDirection direction);
    long SetTiffDateTimeByPathname(const XpStringT<char>& path, const XpDateTime& date);
    long SetTiffDateTimeOriginalByPathname(const XpStringT<char>& path, const XpDateTime& date);
    // No lossless re-encoding is offered: 0xC309 without an object for the path, else 0xC30A.
    long losslessJpegRotation(const XpStringT<char>& path, xpRotateDirection direction);

    // The browser-core code of an image foundation result for path.
    static long TranslateResult(long result, const XpStringT<char>& path);
};
