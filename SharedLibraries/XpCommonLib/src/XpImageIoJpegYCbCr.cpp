/*
 * Writes XpPixmapYCbCr444 pixmaps as JPEG by passing each request to the shared writer templates
 * with XpJpegYCbCrFeed. Decoding is not offered: the load and profile methods return null and the
 * dimension hook returns an error, whatever they are given. The seek to the TIFF part is the one
 * reading hook that does real work, through the shared helper.
 */
#include "XpImageIoJpegYCbCr.h"

#include "XpExifRebuild.h"
#include "XpJpegBinding.h"
#include "XpJpegWriter.h"

// Returns null without touching the file or recording an error code, so the null itself is all a
// caller learns.
XpPixmapCache* XpImageIoJpegYCbCr::Load(XpAbstractFile*, long long, long, XpImageIoProgressCallback*, bool,
                                        bool)
{
    return nullptr;
}

XpPixmapCache* XpImageIoJpegYCbCr::LoadThumbnail(XpAbstractFile*, long long)
{
    return nullptr;
}

XpMemoryFile* XpImageIoJpegYCbCr::GetICCProfileAsBytes(XpAbstractFile*, long long)
{
    return nullptr;
}

long XpImageIoJpegYCbCr::seekToTiffPart(XpAbstractFile* file, long long offset)
{
    return XpJpegSeekToTiffPart(file, offset);
}

// Fails without writing to the size argument, so the caller's value stays as it was.
long XpImageIoJpegYCbCr::getMainImageDimensionImpl(XpAbstractFile*, long long, XpSizeTemplate<long>*, bool)
{
    return xperrImageBadFormat;
}

long XpImageIoJpegYCbCr::Store(XpPixmapYCbCr444* pixmap, XpSharedPtr<XpTiffTagManager> tags,
                               XpAbstractFile* file, XpImageIoProgressCallback* callback,
                               XpRectTemplate<long> rect, xpRotateDirection direction,
                               XpAbstractFile* profile, bool dropScreennailSize, XpSizeTemplate<long>* size)
{
    const XpJpegWriterFields fields{m_adobeRgb, m_quality, m_software};
    return XpJpegStore<XpJpegYCbCrFeed>(*this, fields, pixmap, tags, file, callback, rect, direction, profile,
                                        dropScreennailSize, size);
}

long XpImageIoJpegYCbCr::setExifInfo(XpAbstractFile& out, XpPixmapYCbCr444* pixmap, XpRectTemplate<long> rect,
                                     XpSharedPtr<XpTiffTagManager> tags, xpRotateDirection direction,
                                     bool sRGB, bool dropScreennailSize)
{
    return XpJpegSetExifInfo<XpJpegYCbCrFeed>(out, pixmap, rect, tags, direction, sRGB, dropScreennailSize,
                                              m_software);
}

long XpImageIoJpegYCbCr::makeThumbnail(XpAbstractFile* out, XpPixmapYCbCr444* pixmap, XpRectTemplate<long>)
{
    return XpJpegMakeThumbnail<XpJpegYCbCrFeed>(out, pixmap);
}
