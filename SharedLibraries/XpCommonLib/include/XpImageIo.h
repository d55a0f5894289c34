#pragma once

#include <functional>
#include <vector>

#include "XpDateTime.h"
#include "XpFileType.h"
#include "XpGeometry.h"
#include "XpImageErrors.h"
#include "XpPixmap.h"
#include "XpRotateDirection.h"
#include "XpSharedPtr.h"
#include "XpString.h"
#include "XpTiffTagManager.h"

class XpAbstractFile;
class XpMemoryFile;
class XpTiffTagIFD;
class icc_profile;

// Progress of long loads and stores, 0 to 100. A non-zero answer asks a store to stop (it then
// ends with xperrImageCancelled); loads ignore the answer.
class XpImageIoProgressCallback
{
public:
    virtual ~XpImageIoProgressCallback() = default;
    virtual long ProgressCallback(long percent) = 0;
    // For a store whose pixmap is still being filled while it runs: returns once rows [0, end) of the
    // pixmap hold their final pixels, or a non-zero code that ends the store. Called from the store's
    // threads, rows in order; by default every row is final.
    virtual long WaitForRows(long end)
    {
        (void)end;
        return 0;
    }
};

// The reader and writer of one image format. Each format supplies where its TIFF structure starts,
// how its maker note is read and how its main image size is found; the base builds the path forms,
// the fitted load, the tag-tree and profile queries and the in-place edits on them.
//
// Every pixmap result is a heap pixmap the caller owns, or null with the code in GetError(). An
// object is used by one thread at a time.
class XpImageIo
{
public:
    XpImageIo() = default;
    virtual ~XpImageIo() = default;
    XpImageIo(const XpImageIo&) = delete;
    XpImageIo& operator=(const XpImageIo&) = delete;

    long GetError() const { return m_error; }

    // The two flags are passed to the format unchanged (the TIFF object: convert uncalibrated
    // colour to sRGB, apply the orientation tag; the JPEG object ignores them).
    virtual XpPixmapCache* LoadByPathname(XpStringT<char> path, long scale, XpImageIoProgressCallback* callback,
                                          bool b1, bool b2);
    virtual XpPixmapCache* LoadByPathname(XpStringT<char> path, XpSizeTemplate<long> size,
                                          XpImageIoProgressCallback* callback, bool b1, bool b2);
    // Decoded at the power-of-two scale that comes nearest to size without going below it, then
    // fitted into size.
    virtual XpPixmapCache* Load(XpAbstractFile* file, long long offset, XpSizeTemplate<long> size,
                                XpImageIoProgressCallback* callback, bool b1, bool b2);
    virtual XpPixmapCache* LoadThumbnailByPathname(XpStringT<char> path);
    virtual long GetMainImageDimensionByPathname(XpStringT<char> path, XpSizeTemplate<long>* size);
    virtual long GetMainImageDimension(XpAbstractFile* file, long long offset, XpSizeTemplate<long>* size);
    virtual long GetMainImageDimensionIgnoreOrientationTagByPathname(XpStringT<char> path,
                                                                     XpSizeTemplate<long>* size);
    virtual long GetMainImageDimensionIgnoreOrientationTag(XpAbstractFile* file, long long offset,
                                                           XpSizeTemplate<long>* size);
    virtual long GetAvailableDimensionByPathname(XpStringT<char> path, XpSizeTemplate<long>* size);
    virtual XpSharedPtr<XpTiffTagManager> GetTiffTagManagerByPathname(XpStringT<char> path);
    virtual XpSharedPtr<XpTiffTagManager> GetTiffTagManager(XpAbstractFile* file, long long offset);
    virtual icc_profile* GetICCProfile(XpAbstractFile* file, long long offset);
    virtual icc_profile* GetICCProfileByPathname(XpStringT<char> path);
    virtual XpMemoryFile* GetICCProfileAsBytes(XpAbstractFile* file, long long offset);
    virtual XpMemoryFile* GetICCProfileAsBytesByPathname(XpStringT<char> path);
    virtual long RotateRelativeByPathname(XpStringT<char> path, xpRotateDirection direction);
    virtual long RotateRelative(XpAbstractFile* file, long long offset, xpRotateDirection direction);
    virtual long SetTiffDateTimeByPathname(XpStringT<char> path, XpDateTime dateTime, bool setFileDate);
    virtual long SetTiffDateTime(XpAbstractFile* file, long long offset, XpDateTime dateTime, bool setFileDate);
    virtual long SetTiffDateTimeOriginalByPathname(XpStringT<char> path, XpDateTime dateTime);
    virtual long SetTiffDateTimeOriginal(XpAbstractFile* file, long long offset, XpDateTime dateTime);
    // scale: 1, 2, 4 or 8 (the size divided by it, rounded up).
    virtual XpPixmapCache* Load(XpAbstractFile* file, long long offset, long scale,
                                XpImageIoProgressCallback* callback, bool b1, bool b2);
    virtual XpPixmapCache* LoadThumbnail(XpAbstractFile* file, long long offset) = 0;

    // The rating of the maker note (0 to 5); not for KXF files.
    long GetRating(XpStringT<char> path, unsigned long* rating);
    long SetRating(XpStringT<char> path, unsigned long rating);

    // Tag lookups in ifd: 0, or xperrImageTagNotFound when the tag is missing or of another type.
    static long getShortValue(const XpTiffTagIFD* ifd, unsigned short tag, unsigned short* out, bool recursive);
    static long getLongValue(const XpTiffTagIFD* ifd, unsigned short tag, unsigned long* out, bool recursive);
    static long getShortOrLongValue(const XpTiffTagIFD* ifd, unsigned short tag, unsigned long* out,
                                    bool recursive);
    static long getShortOrLongArray(const XpTiffTagIFD* ifd, unsigned short tag, std::vector<unsigned long>* out,
                                    bool recursive);

    // Turns and mirrors a display pixmap as a TIFF orientation value (2 to 8; others leave it)
    // shows the stored image; a new pixmap replaces and frees the one passed in.
    XpPixmapCache* rotateXpPixmapCache(XpPixmapCache* pixmap, unsigned short orientation);

    // Converts a display pixmap in place from Adobe RGB or from Wide Gamut RGB (D50) to sRGB.
    static void aRGB_to_sRGB(XpPixmapCache* pixmap);
    static void WideD50_to_sRGB(XpPixmapCache* pixmap);

    // Writes a new file at path through a temporary file in the same folder: write gets the open
    // temporary file; when it answers 0 the file is flushed and renamed over path, otherwise it is
    // removed and whatever was at path stays untouched. write's code, or the file layer's.
    static long StoreByPathnameAtomically(const XpStringT<char>& path,
                                          const std::function<long(XpAbstractFile&)>& write);

protected:
    virtual XpTiffTagManager::MakerNoteHint makerNoteHint() const
    {
        return XpTiffTagManager::makerNoteProbeHeader;
    }
    // Leaves file at the TIFF header of the image at offset.
    virtual long seekToTiffPart(XpAbstractFile* file, long long offset);
    // Checks for "II" or "MM" at offset and leaves file there; shortRead is the code for a file that ends
    // before the mark.
    static long seekToTiffMark(XpAbstractFile* file, long long offset, long shortRead);
    virtual long getMainImageDimensionImpl(XpAbstractFile* file, long long offset, XpSizeTemplate<long>* size,
                                           bool ignoreOrientation);

    long m_error = 0;
};

// Chooses the image-IO object for a file.
class XpImageIoUtil
{
public:
    // Makes a new object for a type whose format lives in a library above this one.
    typedef XpSharedPtr<XpImageIo> (*Factory)(XpFileType type);

    // A new object for the code, only the caller holding it; empty for a type without one.
    static XpSharedPtr<XpImageIo> GetImageIoByType(XpFileType type);
    // Lets a library that this one may not link (the raw file layer) supply the object of a type
    // that has no built-in one; null removes it. False for a type with a built-in object. Safe from
    // any thread; normally called once at program start-up.
    static bool RegisterImageIo(XpFileType type, Factory factory);
    // From the extension alone.
    static XpSharedPtr<XpImageIo> GetImageIoByPathName(const char* path);
    static XpSharedPtr<XpTiffTagManager> GetTiffTagManagerByPathName(const char* path);
};
