#pragma once

#include <cstdint>
#include <vector>

#include "XpMemoryFile.h"
#include "XpString.h"
#include "XpTiffTag.h"

// GPS elements carry the Exif GPS tags 0 to 30 between a GPS IFD and the rest of the system.
// m_valid: the tag was present, or is to be written.
class XpGPSElement
{
public:
    virtual ~XpGPSElement() = default;
    virtual void Reset() { m_valid = false; }

    bool m_valid = false;
};

class XpGPSVer : public XpGPSElement
{
public:
    unsigned char m_version[4] = {};
};

class XpGPSRef : public XpGPSElement
{
public:
    char m_ref = 0;
};

class XpGPSRational : public XpGPSElement
{
public:
    std::uint32_t m_numerator = 0;
    std::uint32_t m_denominator = 0;
};

class XpGPSRational3 : public XpGPSElement
{
public:
    std::uint32_t m_numerators[3] = {};
    std::uint32_t m_denominators[3] = {};
};

class XpGPSAnyString : public XpGPSElement
{
public:
    void SetString(const char* text);

    XpStringT<char> m_text;
};

class XpGPSUndef : public XpGPSElement
{
public:
    void Reset() override;

    XpMemoryFile m_bytes;
};

class XpGPSDateStamp : public XpGPSElement
{
public:
    // Keeps at most 10 characters ("YYYY:MM:DD").
    void SetString(const char* text);

    char m_date[11] = {};
};

class XpGPSShort : public XpGPSElement
{
public:
    std::uint16_t m_value = 0;
};

// One element per Exif GPS tag, in tag order; all invalid when made.
class XpGPSInfo
{
public:
    XpGPSInfo() = default;
    XpGPSInfo(const XpGPSInfo&) = delete;
    XpGPSInfo& operator=(const XpGPSInfo&) = delete;

    XpGPSVer m_version;             // 0
    XpGPSRef m_latitudeRef;         // 1: 'N' or 'S'
    XpGPSRational3 m_latitude;      // 2: degrees, minutes, seconds
    XpGPSRef m_longitudeRef;        // 3: 'E' or 'W'
    XpGPSRational3 m_longitude;     // 4
    XpGPSRef m_altitudeRef;         // 5 (a BYTE in the file)
    XpGPSRational m_altitude;       // 6
    XpGPSRational3 m_timeStamp;     // 7
    XpGPSAnyString m_satellites;    // 8
    XpGPSRef m_status;              // 9
    XpGPSRef m_measureMode;         // 10
    XpGPSRational m_dop;            // 11
    XpGPSRef m_speedRef;            // 12
    XpGPSRational m_speed;          // 13
    XpGPSRef m_trackRef;            // 14
    XpGPSRational m_track;          // 15
    XpGPSRef m_imgDirectionRef;     // 16
    XpGPSRational m_imgDirection;   // 17
    XpGPSAnyString m_mapDatum;      // 18
    XpGPSRef m_destLatitudeRef;     // 19
    XpGPSRational3 m_destLatitude;  // 20
    XpGPSRef m_destLongitudeRef;    // 21
    XpGPSRational3 m_destLongitude; // 22
    XpGPSRef m_destBearingRef;      // 23
    XpGPSRational m_destBearing;    // 24
    XpGPSRef m_destDistanceRef;     // 25
    XpGPSRational m_destDistance;   // 26
    XpGPSUndef m_processingMethod;  // 27
    XpGPSUndef m_areaInformation;   // 28
    XpGPSDateStamp m_dateStamp;     // 29
    XpGPSShort m_differential;      // 30
};

// One image file directory: its entries in their current order (file order after loading,
// ascending tags after SortTagData), at most one per tag number. It owns its entries.
class XpTiffTagIFD
{
public:
    // AddAscii's length meaning "the text's length plus its NUL" (also (unsigned long)-1).
    static constexpr unsigned long kAsciiWithNul = 0xFFFFFFFFUL;

    XpTiffTagIFD() = default;
    virtual ~XpTiffTagIFD();
    XpTiffTagIFD(const XpTiffTagIFD&) = delete;
    XpTiffTagIFD& operator=(const XpTiffTagIFD&) = delete;

    // A deep copy with the same flags and offset, or null when memory runs out.
    XpTiffTagIFD* Clone() const;

    // Takes ownership; replaces an entry of the same tag in its place, otherwise appends. Returns
    // the entry count minus one, or -1 (null data, or memory ran out: the data is then destroyed).
    long AddTagData(XpTiffTagDataBase* data);
    void RemoveTagData(unsigned long index);
    void RemoveAllTagData();
    XpTiffTagDataBase* GetTagData(unsigned long index) const;
    unsigned long GetTagDataCount() const { return static_cast<unsigned long>(m_tagData.size()); }
    long long GetIfdOffsetAsOfLoading() const { return m_ifdOffsetAsOfLoading; }

    // Depth first: with recursive set, the sub-IFDs of a pointer entry are searched at the place
    // of that entry; the maker note (37500) and 45096 are never entered.
    XpTiffTagDataBase* FindTagData(unsigned short tag, bool recursive) const;
    bool ExistsTag(unsigned short tag, bool recursive) const
    {
        return FindTagData(tag, recursive) != nullptr;
    }

    // 0 when the tag is missing, of another type (an IFD entry is not a LONG) or index is not
    // below its count. The rational forms give numerator / denominator, 0 for a zero denominator.
    unsigned char FindByte(unsigned short tag, bool recursive, unsigned long index = 0) const;
    unsigned short FindShort(unsigned short tag, bool recursive, unsigned long index = 0) const;
    unsigned long FindLong(unsigned short tag, bool recursive, unsigned long index = 0) const;
    long FindSLong(unsigned short tag, bool recursive, unsigned long index = 0) const;
    unsigned char FindUndefined(unsigned short tag, bool recursive, unsigned long index = 0) const;
    double FindRational(unsigned short tag, bool recursive, unsigned long index = 0) const;
    double FindSRational(unsigned short tag, bool recursive, unsigned long index = 0) const;
    float FindFloat(unsigned short tag, bool recursive, unsigned long index = 0) const;
    double FindDouble(unsigned short tag, bool recursive, unsigned long index = 0) const;
    // The text of an ASCII entry (valid while the entry lives), "" when missing or not ASCII.
    const char* FindAsciiA(unsigned short tag, bool recursive) const;
    // The same text as a string of its own.
    XpStringT<char> FindAscii(unsigned short tag, bool recursive) const;

    // Each adds one value (unless said otherwise) through AddTagData and returns its result.
    long AddByte(unsigned short tag, unsigned char value);
    long AddShort(unsigned short tag, unsigned short value);
    long AddLong(unsigned short tag, unsigned long value);
    long AddSLong(unsigned short tag, long value);
    long AddRational(unsigned short tag, unsigned long numerator, unsigned long denominator);
    long AddSRational(unsigned short tag, long numerator, long denominator);
    long AddFloat(unsigned short tag, float value);
    long AddDouble(unsigned short tag, double value);
    // count = length, the bytes copied.
    long AddUndefined(unsigned short tag, const unsigned char* bytes, unsigned long length);
    // count = length: the text copied into length zeroed bytes (a longer text is cut, without a
    // terminator); kAsciiWithNul stores the text and its NUL.
    long AddAscii(unsigned short tag, const char* text, unsigned long length = kAsciiWithNul);

    // Ascending tags; every pointer entry's count becomes its number of sub-IFDs.
    void SortTagData();
    // Bytes the IFD takes when written: entries, next offset, maker-note header, data area and,
    // with withChildren, every IFD below it.
    unsigned long long GetIFDSize(bool withChildren) const;
    void Dump() const;

    // Reads the 31 GPS tags of this IFD (not its sub-IFDs).
    void GetGpsInfo(XpGPSInfo& info) const;
    // Adds the valid elements as entries, replacing those tags; 0, or 0x8401 after which nothing
    // more is added.
    long AddGpsInfo(XpGPSInfo& info);

    bool IsMakerNote() const { return m_isMakerNote; }
    void SetMakerNote(bool makerNote) { m_isMakerNote = makerNote; }
    bool IsMakerNoteCam() const { return m_makerNoteCam; }
    void SetMakerNoteCam(bool cam) { m_makerNoteCam = cam; }
    bool HasRelativeOffsets() const { return m_relativeOffsets; }
    void SetRelativeOffsets(bool relative) { m_relativeOffsets = relative; }

private:
    friend class XpTiffTagManager;
    friend class XpTiffTagTreeIo;

    static bool tagSortFunc(const XpTiffTagDataBase* a, const XpTiffTagDataBase* b);

    void getGpsRefFromIFD(unsigned short tag, XpGPSRef& element) const;
    void getGpsRationalFromIFD(unsigned short tag, XpGPSRational& element) const;
    void getGpsRational3FromIFD(unsigned short tag, XpGPSRational3& element) const;
    void getGpsAsciiFromIFD(unsigned short tag, XpGPSAnyString& element) const;
    void getGpsUndefFromIFD(unsigned short tag, XpGPSUndef& element) const;
    void getGpsDateStampFromIFD(unsigned short tag, XpGPSDateStamp& element) const;
    void getGpsShortFromIFD(unsigned short tag, XpGPSShort& element) const;
    void setGpsRefToIFD(long& error, unsigned short tag, const XpGPSRef& element);
    void setGpsRationalToIFD(long& error, unsigned short tag, const XpGPSRational& element);
    void setGpsRational3ToIFD(long& error, unsigned short tag, const XpGPSRational3& element);
    void setGpsAsciiToIFD(long& error, unsigned short tag, const XpGPSAnyString& element);
    void setGpsUndefToIFD(long& error, unsigned short tag, XpGPSUndef& element);
    void setGpsDateStampToIFD(long& error, unsigned short tag, const XpGPSDateStamp& element);
    void setGpsShortToIFD(long& error, unsigned short tag, const XpGPSShort& element);

    std::vector<XpTiffTagDataBase*> m_tagData;
    // Values and sub-IFDs located from the IFD's own position (history and picture versions).
    bool m_relativeOffsets = false;
    // A maker note whose header is the "CAM" variant rather than "DSC".
    bool m_makerNoteCam = false;
    // A maker note: preceded by the 12-byte header, which counts in its size.
    bool m_isMakerNote = false;
    // Absolute file position it was read from; 0 when built in memory.
    long long m_ifdOffsetAsOfLoading = 0;
};
