// The writing side of XpImageIoJpeg: 8-bit RGB pixmaps with the rebuilt Exif block, and bare
// streams of RGBA planes.

#include "XpImageIoJpeg.h"

#include "XpExifRebuild.h"
#include "XpJpegWriter.h"

// The feed named in the template argument must match the pixmap type: XpJpegRgbFeed serves
// XpPixmapRGB8 here and again in setExifInfo and makeThumbnail below. The three members travel in
// one fields value, in the order the struct is initialised.
long XpImageIoJpeg::Store(XpPixmapRGB8* pixmap, XpSharedPtr<XpTiffTagManager> tags, XpAbstractFile* file,
                          XpImageIoProgressCallback* callback, XpRectTemplate<long> rect,
                          xpRotateDirection direction, XpAbstractFile* profile, bool dropScreennailSize,
                          XpSizeTemplate<long>* size)
{
    const XpJpegWriterFields fields{m_adobeRgb, m_quality, m_software};
    return XpJpegStore<XpJpegRgbFeed>(*this, fields, pixmap, tags, file, callback, rect, direction, profile,
                                      dropScreennailSize, size);
}

// Both pointers are checked because the call dereferences them. The quality is the caller's
// argument, not m_quality, and it is passed on without a range check here.
long XpImageIoJpeg::StorePlaneJpeg(XpPixmapCache* pixmap, XpAbstractFile* file, long quality)
{
    if (pixmap == nullptr || file == nullptr)
    {
        return xperrImageBadParameter;
    }
    return XpJpegEncodePixmap<XpJpegRgbaFeed>(*file, *pixmap, quality);
}

long XpImageIoJpeg::setExifInfo(XpAbstractFile& out, XpPixmapRGB8* pixmap, XpRectTemplate<long> rect,
                                XpSharedPtr<XpTiffTagManager> tags, xpRotateDirection direction, bool sRGB,
                                bool dropScreennailSize)
{
    return XpJpegSetExifInfo<XpJpegRgbFeed>(out, pixmap, rect, tags, direction, sRGB, dropScreennailSize,
                                            m_software);
}

// The rectangle has no name and is not passed on, so a caller's crop has no influence on the
// thumbnail at this point.
long XpImageIoJpeg::makeThumbnail(XpAbstractFile* out, XpPixmapRGB8* pixmap, XpRectTemplate<long>)
{
    return XpJpegMakeThumbnail<XpJpegRgbFeed>(out, pixmap);
}
