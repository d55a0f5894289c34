#pragma once

#include "XpImageIo.h"

// Writes JPEG files from 8-bit YCbCr pixmaps without a colour conversion, with the same Exif
// block, thumbnail, profile chunks and screennail record as XpImageIoJpeg::Store. Reads no images.
class XpImageIoJpegYCbCr : public XpImageIo
{
public:
    XpImageIoJpegYCbCr() = default;
    XpImageIoJpegYCbCr(bool adobeRgb, long quality, XpStringT<char> software)
        : m_adobeRgb(adobeRgb), m_quality(quality), m_software(software)
    {
    }
    ~XpImageIoJpegYCbCr() override = default;

    using XpImageIo::Load;

    // Null, the error left as it was.
    XpPixmapCache* Load(XpAbstractFile* file, long long offset, long scale, XpImageIoProgressCallback* callback,
                        bool b1, bool b2) override;
    XpPixmapCache* LoadThumbnail(XpAbstractFile* file, long long offset) override;
    XpMemoryFile* GetICCProfileAsBytes(XpAbstractFile* file, long long offset) override;

    long Store(XpPixmapYCbCr444* pixmap, XpSharedPtr<XpTiffTagManager> tags, XpAbstractFile* file,
               XpImageIoProgressCallback* callback, XpRectTemplate<long> rect, xpRotateDirection direction,
               XpAbstractFile* profile, bool dropScreennailSize, XpSizeTemplate<long>* size);
    long setExifInfo(XpAbstractFile& out, XpPixmapYCbCr444* pixmap, XpRectTemplate<long> rect,
                     XpSharedPtr<XpTiffTagManager> tags, xpRotateDirection direction, bool sRGB,
                     bool dropScreennailSize);
    long makeThumbnail(XpAbstractFile* out, XpPixmapYCbCr444* pixmap, XpRectTemplate<long> rect);

protected:
    long seekToTiffPart(XpAbstractFile* file, long long offset) override;
    // xperrImageBadFormat: this object reads no images.
    long getMainImageDimensionImpl(XpAbstractFile* file, long long offset, XpSizeTemplate<long>* size,
                                   bool ignoreOrientation) override;

    bool m_adobeRgb = false;
    long m_quality = 70;
    XpStringT<char> m_software;
};
