#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "XpDateTime.h"
#include "XpFileType.h"
#include "XpGeometry.h"
#include "XpPixmap.h"
#include "XpSharedPtr.h"
#include "XpString.h"

class XpAbstractFile;
class XpFile;

// One IFD entry as the file lays it out. Tag, type and count are in host order; the value field
// keeps the file's four bytes and is converted where it is used.
struct XpImagePropertyIFDRecord
{
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    unsigned char value[4] = {0, 0, 0, 0};
};

// The tags a helper wants: every key is inserted beforehand with no record, and an IFD walk
// attaches records only to keys already present.
typedef std::map<uint16_t, std::unique_ptr<XpImagePropertyIFDRecord>> XpImagePropertyTagMap;

// Reads what the browser shows of one file without decoding the image: the helpers walk the
// TIFF structure themselves and keep only the few tags they registered. Every offset and length
// taken from a file is checked against the buffer or the file before it is followed.
class XpImagePropertyHelper
{
public:
    XpImagePropertyHelper();
    virtual ~XpImagePropertyHelper();
    XpImagePropertyHelper(const XpImagePropertyHelper&) = delete;
    XpImagePropertyHelper& operator=(const XpImagePropertyHelper&) = delete;

    virtual bool Initialize(const XpStringT<char>& path) = 0;
    virtual bool InitializePixmap(const XpStringT<char>& path) = 0;

    XpFileType GetFileType() const { return m_fileType; }
    long GetVersionCount() const { return m_versionCount; }
    unsigned long GetRate() const { return m_rating; }
    long GetOrientation() const;
    void SetOrientation(long orientation);
    XpSizeTemplate<long> GetImageSize() const { return m_imageSize; }
    XpDateTime GetTime() const { return m_dateTime; }
    XpStringT<char> GetModelName() const { return m_model; }
    XpStringT<char> GetLenzName() const { return m_lensName; }
    long GetLenzCode() const { return m_lensCode; }

    // Thumbnails are read and replaced from several threads; these copy under the helper's lock.
    long GetPixmapCount() const;
    XpSharedPtr<XpPixmapBase> GetPixmap(long index) const;
    std::vector<XpSharedPtr<XpPixmapBase>> GetPixmaps() const;
    void SetPixmaps(std::vector<XpSharedPtr<XpPixmapBase>> pixmaps);
    void SetPixmap(long index, XpSharedPtr<XpPixmapBase> pixmap);

    // The 8-byte TIFF header: byte order (sets the swap flag), 42, the IFD0 offset.
    bool AnalyzeTiffTagHeader(const unsigned char* bytes, long* ifd0Offset);
    // The IFD at offset inside buffer; false when it is corrupt or leaves the buffer (records
    // attached so far stay).
    bool AnalyzeIFD(const unsigned char* buffer, size_t size, long offset, XpImagePropertyTagMap& map);
    // The IFD at base + offset of the file.
    bool AnalyzeIFD(XpAbstractFile& file, long long base, long offset, XpImagePropertyTagMap& map);
    static bool IsValidIFD_Type(uint16_t type);
    // Whether the maker note at offset begins with one of the maker's 12-byte headers.
    static bool IsSkipTavuMakerNoteHeader(const unsigned char* buffer, size_t size, long offset);
    // The same in the file; the file position is restored.
    static bool IsSkipTavuMakerNoteHeader(XpAbstractFile& file, long long base, long offset);
    static void ReleaseMap(XpImagePropertyTagMap& map);

protected:
    // The record of a wanted tag that the walk found, or null.
    static const XpImagePropertyIFDRecord* Find(const XpImagePropertyTagMap& map, uint16_t tag);
    uint32_t GetLong(const XpImagePropertyIFDRecord& record) const;
    uint16_t GetShort(const XpImagePropertyIFDRecord& record) const;
    // The value of an offset tag, or -1 when it is absent or does not fit a long.
    long GetOffset(const XpImagePropertyTagMap& map, uint16_t tag) const;
    // count bytes of record's data, inline or at base + offset of the file (or of buffer when
    // buffer is not null), into out; false when they are not all there.
    bool ReadValueBytes(const XpImagePropertyIFDRecord& record, XpAbstractFile* file, long long base,
                        const unsigned char* buffer, size_t size, unsigned char* out, size_t count);
    // Orientation, model, date, rating, lens name and lens code from the three maps.
    void PreserveCommon(const XpImagePropertyTagMap& ifd0, const XpImagePropertyTagMap& exif,
                        const XpImagePropertyTagMap& makerNote, XpAbstractFile* file, long long base,
                        const unsigned char* buffer, size_t size);
    // Opens path for reading as an untrusted file: a regular file only, never blocking.
    static bool OpenForReading(XpFile& file, const XpStringT<char>& path);
    // The TIFF header at the file's position (its base), then IFD0, its Exif IFD and the maker note
    // in it; false when the header is not one.
    bool AnalyzeTiffStructure(XpFile& file, long long& base, XpImagePropertyTagMap& ifd0,
                              XpImagePropertyTagMap& exif, XpImagePropertyTagMap& makerNote);
    // The only thumbnail of a JPEG or TIFF file: the embedded one, else a reduced decode. Throws
    // missingSlot (as long) when the property has no thumbnail slot.
    bool InitializeSingleThumbnail(const XpStringT<char>& path, long missingSlot);

    XpFileType m_fileType = static_cast<XpFileType>(0);
    long m_versionCount = 0;
    unsigned long m_rating = 0x7FFFFFFF;
    long m_orientation = 0x7FFFFFFF;
    XpSizeTemplate<long> m_imageSize;
    XpDateTime m_dateTime;
    XpStringT<char> m_model;
    XpStringT<char> m_lensName;
    long m_lensCode = -1;
    std::vector<XpSharedPtr<XpPixmapBase>> m_pixmaps;
    bool m_byteSwap = false;
    long m_ifd0Offset = -1;
    long m_exifOffset = -1;
    long m_makerNoteOffset = -1;
    // Bytes of the open file from the TIFF header's base to its end; bounds every file walk.
    long long m_fileSize = 0;

private:
    mutable std::mutex m_pixmapLock; // guards m_pixmaps and m_orientation
};

class XpImagePropertyHelperJpeg : public XpImagePropertyHelper
{
public:
    XpImagePropertyHelperJpeg();
    ~XpImagePropertyHelperJpeg() override;

    bool Initialize(const XpStringT<char>& path) override;
    // Throws 88 when there is no thumbnail slot.
    bool InitializePixmap(const XpStringT<char>& path) override;

    void PrepareInformationMap();
    // From the file's position, the segment of marker: the file is left at its data and length
    // receives its data length. Stops at the start of scan and at the end of image.
    bool SeekToMarkerSegment(XpAbstractFile& file, unsigned char marker, long* length);
    bool GetInformationAPP1(XpAbstractFile& file);
    // Throws 305 when the frame header gives 0 by 0.
    bool GetInformationSOF(XpAbstractFile& file);
    bool InitializeFromExif(XpAbstractFile& file);
    void PreserveInformation(const unsigned char* buffer, size_t size);

private:
    XpImagePropertyTagMap m_ifd0Map;
    XpImagePropertyTagMap m_exifMap;
    XpImagePropertyTagMap m_makerNoteMap;
};

class XpImagePropertyHelperTiff : public XpImagePropertyHelper
{
public:
    XpImagePropertyHelperTiff();
    ~XpImagePropertyHelperTiff() override;

    // Throws 115 when the reader measures 0 by 0.
    bool Initialize(const XpStringT<char>& path) override;
    // Throws 123 when there is no thumbnail slot.
    bool InitializePixmap(const XpStringT<char>& path) override;

    void PrepareInformationMap();
    void PreserveInformation(XpAbstractFile& file, long long base);

private:
    XpImagePropertyTagMap m_ifd0Map;
    XpImagePropertyTagMap m_exifMap;
    XpImagePropertyTagMap m_makerNoteMap;
};

class XpImagePropertyHelperRAW : public XpImagePropertyHelper
{
public:
    XpImagePropertyHelperRAW();
    ~XpImagePropertyHelperRAW() override;

    bool Initialize(const XpStringT<char>& path) override;
    bool InitializePixmap(const XpStringT<char>& path) override;

    void PrepareInformationMap();
    // A first-generation ZRW: Software begins with "VL-D1 v". The file position is restored.
    bool IsZRW_v1(XpAbstractFile& file, long long base);
    // The version count from the history IFD; false when the file cannot hold the count it claims.
    bool PreserveHistoryIFD(XpAbstractFile& file, long long base, long offset);
    void PreserveInformation(XpAbstractFile& file, long long base);
    // By maker-note 0xB02B, else by the model.
    void GetImageSize(XpAbstractFile& file, long long base, const XpStringT<char>& model,
                      XpSizeTemplate<long>* size);

private:
    long m_developmentInfoOffset = -1;
    long m_historyOffset = -1;
    XpImagePropertyTagMap m_ifd0Map;
    XpImagePropertyTagMap m_exifMap;
    XpImagePropertyTagMap m_makerNoteMap;
    XpImagePropertyTagMap m_developmentInfoMap;
    XpImagePropertyTagMap m_historyMap;
};
