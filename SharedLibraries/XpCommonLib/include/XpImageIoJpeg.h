#pragma once

#include "XpImageIo.h"

// JPEG files through libjpeg: decoding at 1/1, 1/2, 1/4 or 1/8 into display or RGB pixmaps, the
// Exif thumbnail, the frame size, the Exif tag tree and the embedded ICC profile; encoding RGB
// pixmaps with a rebuilt Exif block, a 160 x 120 thumbnail, the ICC profile and the screennail
// record. Only YCbCr and greyscale JPEGs decode (RGB, CMYK and YCCK ones fail with
// xperrImageBadFormat, as do frames that claim far more pixels than the bytes from the stream's
// start to the end of the file can describe).
class XpImageIoJpeg : public XpImageIo
{
public:
    XpImageIoJpeg() = default;
    XpImageIoJpeg(bool adobeRgb, long quality, XpStringT<char> software)
        : m_adobeRgb(adobeRgb), m_quality(quality), m_software(software)
    {
    }
    ~XpImageIoJpeg() override = default;

    using XpImageIo::Load;

    // Reading ------------------------------------------------------------------------------------

    // Uncalibrated images are converted to sRGB and the orientation is applied; the flags are
    // ignored.
    XpPixmapCache* Load(XpAbstractFile* file, long long offset, long scale, XpImageIoProgressCallback* callback,
                        bool b1, bool b2) override;
    // Untouched pixels: no colour conversion, no rotation.
    XpPixmapRGB8* LoadRGB(XpAbstractFile* file, long long offset, XpImageIoProgressCallback* callback, long scale);
    XpPixmapCache* LoadThumbnail(XpAbstractFile* file, long long offset) override;
    XpMemoryFile* GetICCProfileAsBytes(XpAbstractFile* file, long long offset) override;
    // The last load decoded a picture from damaged or cut-short data: part of it is missing.
    bool WasIncomplete() const { return m_incomplete; }
    // The last load failed on a stream in a colour model the suite does not decode (CMYK, YCCK, RGB).
    bool WasOtherColourModel() const { return m_otherColourModel; }

    // Writing ------------------------------------------------------------------------------------

    // pixmap's rect (all zero: the whole pixmap), resized to *size when given, into file (empty,
    // open for writing). direction 0 to 3 is recorded in the Orientation tags, 4 keeps the source's.
    long Store(XpPixmapRGB8* pixmap, XpSharedPtr<XpTiffTagManager> tags, XpAbstractFile* file,
               XpImageIoProgressCallback* callback, XpRectTemplate<long> rect, xpRotateDirection direction,
               XpAbstractFile* profile, bool dropScreennailSize, XpSizeTemplate<long>* size);
    // The whole pixmap as a bare JPEG stream.
    long StorePlaneJpeg(XpPixmapCache* pixmap, XpAbstractFile* file, long quality);
    // Rebuilds tags for the written image and writes the APP1 data ("Exif\0\0", the TIFF
    // structure, the thumbnail) into out.
    long setExifInfo(XpAbstractFile& out, XpPixmapRGB8* pixmap, XpRectTemplate<long> rect,
                     XpSharedPtr<XpTiffTagManager> tags, xpRotateDirection direction, bool sRGB,
                     bool dropScreennailSize);
    // The 160 x 120 thumbnail stream into out; rect is not used.
    long makeThumbnail(XpAbstractFile* out, XpPixmapRGB8* pixmap, XpRectTemplate<long> rect);

    // The canvas the decoder centres the image on (0: none); set by the owner before a load.
    long m_targetWidth = 0;
    long m_targetHeight = 0;

protected:
    long seekToTiffPart(XpAbstractFile* file, long long offset) override;
    long getMainImageDimensionImpl(XpAbstractFile* file, long long offset, XpSizeTemplate<long>* size,
                                   bool ignoreOrientation) override;

    // pixelType 1: an XpPixmapRGB8; otherwise an XpPixmapCache.
    XpPixmapBase* loadImpl(long pixelType, bool thumbnail, XpAbstractFile* file,
                           XpImageIoProgressCallback* callback, long scale);

    bool m_adobeRgb = false;
    long m_quality = 70;
    XpStringT<char> m_software;
    unsigned short m_orientation = 0;
    long m_mainWidth = 0;
    long m_mainHeight = 0;
    bool m_uncalibrated = false;
    bool m_incomplete = false;
    bool m_otherColourModel = false;
};
