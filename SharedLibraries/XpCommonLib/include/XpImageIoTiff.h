#pragma once

#include "XpImageIo.h"

// TIFF files: reads the first image of uncompressed strip files of 8 or 16 bits, grey, RGB or
// CMYK, in either byte order; writes uncompressed little-endian 8- or 16-bit RGB files with a
// rebuilt IFD0, an Exif IFD and the embedded profile.
class XpImageIoTiff : public XpImageIo
{
public:
    XpImageIoTiff() = default;
    XpImageIoTiff(bool adobeRgb, long bitsPerSample, XpStringT<char> software)
        : m_adobeRgb(adobeRgb), m_bitsPerSample(bitsPerSample), m_software(software)
    {
    }
    ~XpImageIoTiff() override = default;

    using XpImageIo::Load;
    using XpImageIo::LoadByPathname;

    // Asked with the file's path when a strip runs 1 to 19 bytes past its end; answers whether to
    // append the missing bytes. Then told with the path once the repaired file checks.
    typedef bool (*ShallRepairFunction)(XpStringT<char> const&);
    typedef void (*RepairedFunction)(XpStringT<char> const&);

    // P: XpPixmapRGB16, XpPixmapCache, XpPixmapCrCbY16 or XpPixmapRGB8.
    template <class P>
    P* LoadRetrySpecifiedPixmapType(XpAbstractFile* file, long long offset, XpImageIoProgressCallback* callback,
                                    ShallRepairFunction shallRepair, RepairedFunction repaired);
    template <class P>
    P* LoadSpecifiedPixmapType(XpAbstractFile* file, long long offset, XpImageIoProgressCallback* callback)
    {
        return LoadRetrySpecifiedPixmapType<P>(file, offset, callback, nullptr, nullptr);
    }

    // b1: convert uncalibrated colour to sRGB; b2: apply the orientation tag. The callback is not
    // used.
    XpPixmapCache* LoadByPathname(XpStringT<char> path, XpSizeTemplate<long> size,
                                  XpImageIoProgressCallback* callback, bool convertColour,
                                  bool applyOrientation) override;
    // Null, the error left as it was.
    XpPixmapCache* LoadThumbnail(XpAbstractFile* file, long long offset) override;

    // The checks of the subset read. fileSize: the bytes from the TIFF header to the end of the
    // file, since strip offsets count from the header. Sets the missing bytes on 0x8110.
    long checkTags(XpTiffTagIFD* ifd, long long fileSize);

    // pixmap: an XpPixmapRGB8 for 8 bits per sample, an XpPixmapRGB16 for 16.
    long Store(XpPixmapBase* pixmap, XpSharedPtr<XpTiffTagManager> tags, XpAbstractFile* file,
               XpImageIoProgressCallback* callback, XpRectTemplate<long> rect, xpRotateDirection direction,
               XpAbstractFile* profile, XpSizeTemplate<long>* size);
    long setExifInfo(XpAbstractFile& out, unsigned long width, unsigned long height, unsigned long bitsPerSample,
                     bool sRGB, XpSharedPtr<XpTiffTagManager> tags, xpRotateDirection direction,
                     XpAbstractFile* profile);

    // The bytes the last checked file lacks for every strip to lie inside it (0 when none).
    long long GetMissingBytes() const { return m_missingBytes; }

protected:
    long seekToTiffPart(XpAbstractFile* file, long long offset) override;
    long getMainImageDimensionImpl(XpAbstractFile* file, long long offset, XpSizeTemplate<long>* size,
                                   bool ignoreOrientation) override;

    bool m_adobeRgb = false;
    long m_bitsPerSample = 8;
    XpStringT<char> m_software;
    unsigned short m_orientation = 0;
    long long m_missingBytes = 0;
    bool m_uncalibrated = false;
};

// Instantiated in the library for the four pixmap types.
extern template XpPixmapRGB16* XpImageIoTiff::LoadRetrySpecifiedPixmapType<XpPixmapRGB16>(
    XpAbstractFile*, long long, XpImageIoProgressCallback*, ShallRepairFunction, RepairedFunction);
extern template XpPixmapCache* XpImageIoTiff::LoadRetrySpecifiedPixmapType<XpPixmapCache>(
    XpAbstractFile*, long long, XpImageIoProgressCallback*, ShallRepairFunction, RepairedFunction);
extern template XpPixmapCrCbY16* XpImageIoTiff::LoadRetrySpecifiedPixmapType<XpPixmapCrCbY16>(
    XpAbstractFile*, long long, XpImageIoProgressCallback*, ShallRepairFunction, RepairedFunction);
extern template XpPixmapRGB8* XpImageIoTiff::LoadRetrySpecifiedPixmapType<XpPixmapRGB8>(
    XpAbstractFile*, long long, XpImageIoProgressCallback*, ShallRepairFunction, RepairedFunction);
