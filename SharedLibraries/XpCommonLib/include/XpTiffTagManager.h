#pragma once

#include <cstdint>
#include <vector>

#include "XpDateTime.h"
#include "XpGlobalPosition.h"
#include "XpRotateDirection.h"
#include "XpString.h"
#include "XpTiffTag.h"
#include "XpTiffTagIFD.h"

class XpAbstractFile;
class XpStringsManager;
class XpStringsManagerList;

// The TIFF/Exif tag tree of one file: the chain of top-level IFDs (IFD0, IFD1, ...) below a root
// entry and every IFD reached through pointer tags, maker note and raw files' private IFDs
// included. Not locked: one thread builds or edits a tree at a time.
//
// Reading trusts nothing in the file: every count, offset and size is checked against the
// file's length before anything is allocated or read, an IFD is read at most once (so reference
// cycles end), nesting is limited, and the bytes a tree may claim are bounded by a multiple of
// the file's length, so a tree never costs more memory than in proportion to its file.
class XpTiffTagManager
{
public:
    enum EndianType : long
    {
        endianTypeLittle = 0, // "II"
        endianTypeBig = 1,    // "MM"
    };

    // How Load treats the maker note (37500).
    enum MakerNoteHint : long
    {
        makerNoteProbeHeader = 0, // an IFD only behind the maker's 12-byte header (JPEG, TIFF)
        makerNoteKeepBytes = 1,   // never parsed: UNDEFINED bytes
        makerNoteParseAlways = 2, // always an IFD, and 50740 as BYTE x 4 is a pointer (KX2, ZRW)
    };

    // Private tags.
    enum : unsigned short
    {
        tagSubIFDs = 330,
        tagExifIFD = 34665,
        tagGpsIFD = 34853,
        tagInteroperabilityIFD = 40965,
        tagMakerNote = 37500,
        tagKMMakerNote = 45096,        // 0xB028, inside the maker note
        tagDevelopmentInfo = 50740,    // 0xC634
        tagApplicationIFD = 0x7240,    // inside the development information
        tagHistoryIFD = 0x7241,        // inside the development information; LONG x 1
        tagCurrentPicVersion = 0xD000, // inside the history IFD
        tagPicVersionIFDs = 0xD001,    // inside the history IFD, offsets from the history IFD
    };

    // Standard TIFF and Exif tags the library itself reads or edits.
    enum : unsigned short
    {
        tagImageWidth = 256,
        tagImageLength = 257,
        tagMake = 271,
        tagModel = 272,
        tagOrientation = 274,
        tagSoftware = 305,
        tagDateTime = 306,
        tagJpegInterchangeFormat = 0x0201,
        tagJpegInterchangeFormatLength = 0x0202,
        tagExposureTime = 33434,
        tagFNumber = 33437,
        tagExposureProgram = 34850,
        tagIsoSpeed = 34855,
        tagDateTimeOriginal = 36867,
        tagDateTimeDigitized = 36868,
        tagShutterSpeedValue = 37377,
        tagApertureValue = 37378,
        tagExposureBias = 37380,
        tagMaxAperture = 37381,
        tagMeteringMode = 37383,
        tagLightSource = 37384,
        tagFlash = 37385,
        tagFocalLength = 37386,
        tagColorSpace = 40961,
        tagWhiteBalance = 41987,
        tagFocalLength35mm = 41989,
        tagContrast = 41992,
        tagSaturation = 41993,
        tagSharpness = 41994,
        tagImageUniqueID = 42016,
    };

    // Maker-note tags the library itself reads or edits.
    enum : unsigned short
    {
        tagScreennail = 0x2001,
        tagRating = 0x2002,
        tagFaceInfo = 0x3000,
        tagLensId = 45095,          // 0xB027
        tagLensDescription = 45098, // 0xB02A
    };

    // The two 12-byte maker-note headers ("TAVU DSC " or "TAVU CAM " and three zero bytes).
    static constexpr unsigned long kMakerNoteHeaderSize = 12;
    static const unsigned char kMakerNoteHeaderDsc[12];
    static const unsigned char kMakerNoteHeaderCam[12];

    XpTiffTagManager() = default;
    virtual ~XpTiffTagManager();
    XpTiffTagManager(const XpTiffTagManager&) = delete;
    XpTiffTagManager& operator=(const XpTiffTagManager&) = delete;

    // Destroys any tree and makes an empty root; true.
    bool Create();
    // Destroys the tree; no root afterwards.
    void RemoveAllData();
    // Same byte order, deep copy of the root; null without a root or when memory runs out.
    XpTiffTagManager* Clone() const;

    void SetEndianType(EndianType type) { m_bigEndian = type == endianTypeBig; }
    void SetEndianType(long type) { m_bigEndian = type == endianTypeBig; }
    EndianType GetEndianType() const { return m_bigEndian ? endianTypeBig : endianTypeLittle; }

    // Reads the tree from the file's current position (the TIFF header). False only for a bad
    // header (the tree is then empty); IFDs that fail part way keep what was read.
    bool Load(XpAbstractFile& file, MakerNoteHint hint = makerNoteProbeHeader);
    bool Load(XpAbstractFile* file, MakerNoteHint hint = makerNoteProbeHeader)
    {
        return file != nullptr && Load(*file, hint);
    }
    bool Load(XpAbstractFile& file, long hint) { return Load(file, static_cast<MakerNoteHint>(hint)); }
    bool Load(XpAbstractFile* file, long hint) { return Load(file, static_cast<MakerNoteHint>(hint)); }

    // Writes the tree as a TIFF structure at the file's current position (every IFD sorted);
    // the bytes written, 0 without a root.
    long long Store(XpAbstractFile& file);
    long long Store(XpAbstractFile* file) { return file != nullptr ? Store(*file) : 0; }
    // Writes one IFD and all IFDs below it at the absolute position, each one's offsets counted
    // from its own start, in this manager's byte order; the bytes written. The caller writes the
    // pointer to it.
    long long StoreIfdTree_withRelativeOffsets(XpAbstractFile& file, long long position,
                                               XpTiffTagIFD* ifd) const;
    long long StoreIfdTree_withRelativeOffsets(XpAbstractFile* file, long long position,
                                               XpTiffTagIFD* ifd) const
    {
        return file != nullptr ? StoreIfdTree_withRelativeOffsets(*file, position, ifd) : 0;
    }

    // A root with at least one top-level IFD.
    bool IsValid() const;
    XpTiffTagDataIFD* GetRootIFD() const { return m_root; }
    unsigned long GetIFDCount() const;
    XpTiffTagIFD* GetNthIFD(unsigned long n) const;
    XpTiffTagDataBase* FindTagData(unsigned short tag, bool recursive) const;

    // Each null when a step is missing; each looks at the direct entries of its parent only.
    XpTiffTagIFD* GetExifIFD() const;
    XpTiffTagIFD* GetGpsIFD() const;
    XpTiffTagIFD* GetRawMainIFD() const;
    XpTiffTagIFD* GetMakerNoteIFD() const;
    XpTiffTagIFD* GetKMMakerNoteIFD() const;
    XpTiffTagIFD* GetDevelopmentInfoIFD() const;
    XpTiffTagIFD* GetApplicationIFD() const;
    XpTiffTagIFD* GetHistoryIFD() const;
    XpTiffTagIFD* GetNthPicVersionIFD(unsigned long n) const;
    unsigned long GetCurrentPicVersionIndex() const;
    // The count of the history IFD's 0xD001 entry (offsets as read; version IFDs after a sort).
    unsigned long GetNumPictureVersions() const;
    void Dump() const {}

    // The GPS IFD as a position; true and the position set only when the result is valid.
    bool GetGlobalPosition(XpGlobalPosition& position) const;

    // ---- In-place editors: change values of fixed size where they stand in the file, never
    // its size or layout. base is the file position of the TIFF header. Results: 0, 0x8601 (a
    // required IFD or tag missing with the type and count asked for), 0x8602 (no valid TIFF
    // header), 0x8401, or the file's read or write error.

    // Turns the Orientation of IFD0 and IFD1 by direction (quarter turns to the left); a mirrored
    // orientation stays mirrored. Nothing is written unless every Orientation can be.
    static long RotateIFDs(XpAbstractFile& file, long long base, xpRotateDirection direction, bool reset);
    // DateTime of IFD0 and IFD1, the face information's date when it matched the old one and,
    // with setFileDate, the file's modification date.
    static long SetDateTime(XpAbstractFile& file, long long base, const XpDateTime& dateTime,
                            bool setFileDate);
    static long SetDateTimeOriginal(XpAbstractFile& file, long long base, const XpDateTime& dateTime);
    static long SetDateTimeDigitized(XpAbstractFile& file, long long base, const XpDateTime& dateTime);
    // Reads into or writes from *rating (32 bits, maker-note 0x2002).
    static long AccessRating(XpAbstractFile& file, long long base, bool write, unsigned long* rating,
                             bool requireHeader);
    // Reads into or writes from *index (32 bits, 0xD000 of the history IFD).
    static long AccessCurrentVersionIndex(XpAbstractFile& file, long long base, bool write,
                                          unsigned long* index);
    static long SetJpegInterchangeFrmat(XpAbstractFile& file, long long base, unsigned long offset,
                                        unsigned long length);
    static long SetScreennailInfoOffset(XpAbstractFile& file, long long base, unsigned long offset,
                                        unsigned long length);
    static long SetExifColorSpace(XpAbstractFile& file, long long base, unsigned short colorSpace);
    static long DeleteGpsIfd(XpAbstractFile& file, long long base);
    // Whether the maker note holds the face information; dateMatches: its date equals IFD0's
    // DateTime (ignoring case).
    static bool ExistsFaceInfoInFile(XpAbstractFile& file, long long base, bool& dateMatches);
    // "%04ld:%02ld:%02ld %02ld:%02ld:%02ld" (19 characters; 20 bytes are stored with the NUL).
    static XpStringT<char> MakeDateStringForTiff(const XpDateTime& dateTime);
    static XpStringT<char> MakeCurrentDateStringForTiff();

    // ---- Numbers and texts of the tree.

    // Exposure time of an APEX value from -5 to 12.
    static bool ApexToShutterSpeedValue(long apex, XpTiffTagTypeRational::value_type& value);
    static XpStringT<char> ApexToShutterSpeedString(long apex);
    // ExposureTime, else the APEX ShutterSpeedValue rounded to the table.
    bool GetShutterSpeedValue(XpTiffTagTypeRational::value_type& value) const;
    XpStringT<char> GetShutterSpeedString() const;
    static XpStringT<char> GetExportureTimeString(long numerator, long denominator);
    static double calcFNumberFromApertureValue(double av);
    // FNumber, else sqrt(2) to the ApertureValue; whether a value was stored.
    bool GetFNumber(double& fnumber) const;
    // The first value of the tag anywhere in the tree as a number; 0 for texts, bytes, pointers
    // and missing tags.
    double ToDouble(unsigned short tag) const;
    // The Exif ImageUniqueID (32 hexadecimal digits) as two 64-bit halves.
    long GetImageUniqueID(std::uint64_t (&id)[2]) const;
    bool IsAdobeRGB() const;
    long GetPicturemood() const;
    long GetTavuProMode() const;
    bool IsMultiFramePhoto() const;
    unsigned long GetKXFCompression() const;
    bool ExistsFaceInfo(bool* dateMatches = nullptr) const;
    static long BCD2ByteToInt(unsigned char high, unsigned char low);
    static XpStringT<char> BCD1ByteToFNum(unsigned char value);
    // Composes a lens name from the maker's 8-byte lens description; 0, or 0x8601 (name untouched)
    // when length is not 8 or every byte is 0.
    static long ConvertNewLensIdToLensName(XpStringT<char>& name, const unsigned char* bytes,
                                           unsigned long length);

    // Display texts; empty when the IFD is null or the tag is missing.
    static XpStringT<char> getTagValue(const XpTiffTagIFD* ifd, const XpStringT<char>& group,
                                       unsigned short tag, const XpStringsManagerList& strings);
    XpStringT<char> TiffToString(unsigned short tag, const XpTiffTagIFD* ifd,
                                 const XpStringsManagerList& strings) const;
    XpStringT<char> ExifToString(unsigned short tag, const XpTiffTagIFD* ifd,
                                 const XpStringsManagerList& strings) const;
    void ExifToStrings(unsigned short tag, const XpTiffTagIFD* ifd, const XpStringsManagerList& strings,
                       std::vector<XpStringT<char>>& texts) const;
    XpStringT<char> MakerNoteToString(unsigned short tag, const XpTiffTagIFD* ifd,
                                      const XpStringsManagerList& strings,
                                      const XpStringsManager& lensTable) const;

private:
    friend struct XpTiffTagEditAccess;

    // Bytes 0..7 at base: byte order (sets m_bigEndian), 42, and IFD0 before the end.
    bool checkTiffHeader(XpAbstractFile& file, long long base, long long end, long long& ifd0Position);

    XpTiffTagDataIFD* m_root = nullptr;
    bool m_bigEndian = false;
};
