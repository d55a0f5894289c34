#include "XpImageIoJpegYCbCr.h"

#include "XpExifRebuild.h"
#include "XpJpegBinding.h"
#include "XpJpegWriter.h"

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
    return XpJpegStore<XpJpegYCbCrFeed>(
        fields, pixmap, tags, file, callback, rect, profile, size,
        [&](XpAbstractFile& out, XpPixmapYCbCr444* image, XpRectTemplate<long> written,
            XpSharedPtr<XpTiffTagManager> edited, bool sRGB)
        { return setExifInfo(out, image, written, edited, direction, sRGB, dropScreennailSize); });
}

long XpImageIoJpegYCbCr::setExifInfo(XpAbstractFile& out, XpPixmapYCbCr444* pixmap, XpRectTemplate<long> rect,
                                     XpSharedPtr<XpTiffTagManager> tags, xpRotateDirection direction,
                                     bool sRGB, bool dropScreennailSize)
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
    return XpExifRebuildForJpeg(out, *tags, image, m_software,
                                [&](XpAbstractFile& thumbnail)
                                { return makeThumbnail(&thumbnail, pixmap, rect); });
}

long XpImageIoJpegYCbCr::makeThumbnail(XpAbstractFile* out, XpPixmapYCbCr444* pixmap, XpRectTemplate<long>)
{
    return XpJpegMakeThumbnail<XpJpegYCbCrFeed>(out, pixmap);
}
