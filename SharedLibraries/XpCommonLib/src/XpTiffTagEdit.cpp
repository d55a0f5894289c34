// In-place editors: they walk the IFDs in the file and overwrite values of fixed size where they
// stand. Nothing is created or moved, and nothing is written outside the bytes a found entry
// names, so the file's size and layout never change.

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <vector>

#include "XpImageErrors.h"
#include "XpTiffTagIo.h"
#include "XpTiffTagManager.h"

using namespace xp_tifftag;

// Reads the header at the front of a TIFF part. The editors below then work with plain positions
// and a byte-order flag instead of a loaded manager.
struct XpTiffTagEditAccess
{
    static bool CheckHeader(XpAbstractFile& file, long long base, long long end, bool& big, long long& ifd0)
    {
        // A temporary manager does the parsing. The byte order is asked of it afterwards, so that
        // step has to follow a successful header check; on failure big keeps its old value.
        XpTiffTagManager probe;
        if (!probe.checkTiffHeader(file, base, end, ifd0))
        {
            return false;
        }
        big = probe.GetEndianType() == XpTiffTagManager::endianTypeBig;
        return true;
    }
};

namespace
{

// The 19 characters of YYYY:MM:DD HH:MM:SS and the closing NUL. The same number sizes the buffer
// in Writes::Item, so no planned value may be longer.
constexpr long kDateBytes = 20;
constexpr long kFaceInfoBytes = 72;
// The face information holds its own copy of the date in bytes 6 to 25 of its 72.
constexpr long kFaceDateAt = 6;

// The open file and where its TIFF part lies. Offsets stored in the file count from base, whereas
// ifd0, end and the positions passed between the helpers count from the start of the file.
struct Tiff
{
    XpAbstractFile& file;
    long long base = 0;
    long long end = 0;
    bool big = false;
    long long ifd0 = 0;
};

// Fills in what a Tiff made from file and base still lacks, so it has to return 0 before end, big
// or ifd0 is used. The end is that of the whole file, also when the TIFF part sits inside a larger
// one.
long OpenTiff(Tiff& t)
{
    t.end = t.file.GetSize();
    if (!XpTiffTagEditAccess::CheckHeader(t.file, t.base, t.end, t.big, t.ifd0) || t.ifd0 >= t.end - 2)
    {
        return xperrImageBadFormat;
    }
    return 0;
}

// One 12-byte entry: tag in bytes 0 to 1, type in 2 to 3, count in 4 to 7, value or offset in 8 to
// 11. A position of 0 means that no entry was found, since a real one follows the two count bytes
// of its IFD and so lies at 2 or later.
struct Entry
{
    unsigned short tag = 0;
    unsigned short type = 0;
    std::uint32_t count = 0;
    // The four value bytes read as one 32-bit number. For a SHORT this need not be the value: a
    // big-endian 1 is stored as 00 01 00 00 and reads as 65536 here. Short values are therefore
    // read and written through ValueField.
    std::uint32_t value = 0;
    long long position = 0; // of the 12-byte entry
    // A value of up to four bytes stands here in the entry itself; for a longer one this field
    // holds the offset to it.
    long long ValueField() const { return position + 8; }
};

// The entry table of an IFD, as far as it can be read.
std::vector<Entry> ReadEntries(const Tiff& t, long long ifd)
{
    std::vector<Entry> entries;
    unsigned char head[2];
    // A position without room for the count gives an empty list, as do a failed read and a lack of
    // memory. A search for a tag then ends as if the tag were missing.
    if (ifd < 0 || ifd >= t.end - 2 || ReadAt(t.file, ifd, head, 2) != 0)
    {
        return entries;
    }
    const long long count = Get16(head, t.big);
    // The stored count may promise more entries than the file can hold, so it is cut to the whole
    // ones that fit. With 100 bytes from the IFD to the end, (100 - 2) / 12 allows 8 entries at
    // most.
    const long long whole = std::min(count, (t.end - ifd - 2) / 12);
    try
    {
        std::vector<unsigned char> table(static_cast<std::size_t>(12 * whole));
        long long done = 0;
        if (whole > 0 && t.file.Seek(ifd + 2, XpAbstractFile::seekBegin) == 0)
        {
            t.file.Read(table.data(), 12 * whole, &done);
        }
        // Only bytes that really arrived are decoded: a short read of 30 bytes yields two entries
        // and drops the six bytes left over.
        entries.reserve(static_cast<std::size_t>(done / 12));
        for (long long i = 0; i < done / 12; ++i)
        {
            const unsigned char* p = table.data() + 12 * i;
            Entry e;
            e.tag = Get16(p, t.big);
            e.type = Get16(p + 2, t.big);
            e.count = Get32(p + 4, t.big);
            e.value = Get32(p + 8, t.big);
            e.position = ifd + 2 + 12 * i;
            entries.push_back(e);
        }
    }
    catch (const std::bad_alloc&)
    {
        entries.clear();
    }
    return entries;
}

// The first entry of the tag whose count lies in [minCount, maxCount], whose type is type or
// altType (when not 0) and, unless trustOffset, whose value read as an offset lies inside the
// file. Its base + value, or 0 when none matches.
long long getSubIfdPos(const Tiff& t, long long ifd, unsigned short tag, unsigned short type,
                       unsigned short altType, std::uint32_t minCount, std::uint32_t maxCount,
                       bool trustOffset, Entry* found)
{
    for (const Entry& e : ReadEntries(t, ifd))
    {
        if (e.tag != tag || e.count < minCount || e.count > maxCount)
        {
            continue;
        }
        // An altType of 0 means that there is no second type, so an entry whose own type field is
        // 0 must not match it.
        if (e.type != type && (altType == 0 || e.type != altType))
        {
            continue;
        }
        // The sum is made in 64 bits, so adding a 32-bit offset does not wrap. This proves only
        // that the first byte lies before the end; callers that need a longer block also ask
        // Inside. trustOffset is for entries whose field holds the value itself, where the number
        // is no offset.
        if (!trustOffset && t.base + e.value >= t.end)
        {
            continue;
        }
        if (found != nullptr)
        {
            *found = e;
        }
        return t.base + e.value;
    }
    return 0;
}

// Whether `bytes` bytes from position lie inside the file.
bool Inside(const Tiff& t, long long position, long long bytes)
{
    // The length is subtracted from the end rather than added to the position, so a very large
    // position cannot overflow the comparison.
    return position >= 0 && bytes >= 0 && position <= t.end - bytes;
}

// The offset of the next IFD stands right after the last entry: an IFD at 8 with 10 entries has it
// at 8 + 2 + 120 = 130. The stored count is used uncut, because the place depends on it. A stored
// 0 ends the chain, and a place that cannot be read is treated the same way.
long long NextIfd(const Tiff& t, long long ifd)
{
    unsigned char bytes[4];
    if (ReadAt(t.file, ifd, bytes, 2) != 0)
    {
        return 0;
    }
    const long long at = ifd + 2 + 12LL * Get16(bytes, t.big);
    if (!Inside(t, at, 4) || ReadAt(t.file, at, bytes, 4) != 0)
    {
        return 0;
    }
    const std::uint32_t offset = Get32(bytes, t.big);
    return offset == 0 ? 0 : t.base + offset;
}

// Gives 0 when IFD0 has no single pointer, of type LONG or IFD, to a place inside the file.
// Callers have to test for that before they search further.
long long ExifIfd(const Tiff& t)
{
    return getSubIfdPos(t, t.ifd0, XpTiffTagManager::tagExifIFD, xpTiffFieldLong, xpTiffFieldIfd, 1, 1, false,
                        nullptr);
}

// The maker-note IFD below the Exif IFD: 12 bytes after the data when they are the maker's
// header, otherwise the data itself. 0 when there is no maker note.
long long MakerNoteIfd(const Tiff& t, long long exif, bool& header)
{
    header = false;
    // Without this test position 0 would be searched as an IFD, and the first bytes of the file
    // would be taken for an entry count.
    if (exif == 0)
    {
        return 0;
    }
    // Five bytes or more do not fit in the entry, so the minimum count makes sure that the value
    // is an offset and not the data.
    const long long data = getSubIfdPos(t, exif, XpTiffTagManager::tagMakerNote, xpTiffFieldUndefined, 0, 5,
                                        65536, false, nullptr);
    if (data == 0)
    {
        return 0;
    }
    unsigned char bytes[12];
    // Data that starts fewer than 12 bytes before the end cannot hold a header, but still counts
    // as a maker note without one.
    if (Inside(t, data, 12) && ReadAt(t.file, data, bytes, 12) == 0 &&
        (std::memcmp(bytes, XpTiffTagManager::kMakerNoteHeaderDsc, 12) == 0 ||
         std::memcmp(bytes, XpTiffTagManager::kMakerNoteHeaderCam, 12) == 0))
    {
        header = true;
        return data + 12;
    }
    return data;
}

// The face information (at least 72 bytes) of a maker note with the header; 0 when missing.
long long FaceInfo(const Tiff& t)
{
    bool header = false;
    const long long makerNote = MakerNoteIfd(t, ExifIfd(t), header);
    if (makerNote == 0 || !header)
    {
        return 0;
    }
    // The minimum count makes sure that the entry claims the 72 bytes which the callers use, and
    // the test below that the file has them.
    const long long face = getSubIfdPos(t, makerNote, XpTiffTagManager::tagFaceInfo, xpTiffFieldUndefined, 0,
                                        kFaceInfoBytes, 0x40000000, false, nullptr);
    return face != 0 && Inside(t, face, kFaceInfoBytes) ? face : 0;
}

// Writes in the byte order of the file. The other two bytes of a SHORT entry's value field stay as
// they were.
long Write16(const Tiff& t, long long position, std::uint16_t value)
{
    unsigned char bytes[2];
    Put16(bytes, value, t.big);
    return WriteAt(t.file, position, bytes, 2, true);
}

long Write32(const Tiff& t, long long position, std::uint32_t value)
{
    unsigned char bytes[4];
    Put32(bytes, value, t.big);
    return WriteAt(t.file, position, bytes, 4, true);
}

long Read32(const Tiff& t, long long position, std::uint32_t& value)
{
    unsigned char bytes[4];
    if (long result = ReadAt(t.file, position, bytes, 4))
    {
        return result;
    }
    value = Get32(bytes, t.big);
    return 0;
}

// The values an edit changes, each found (and read where it matters) before the first is
// written: an edit that fails on a missing or unreadable value leaves the file as it was.
class Writes
{
public:
    // The length must not exceed kDateBytes, the size of the buffer in an Item. The bytes are
    // copied, so the caller's buffer may go away before Commit.
    void Add(long long position, const unsigned char* bytes, long length)
    {
        Item item{position, {}, length};
        std::memcpy(item.bytes, bytes, static_cast<std::size_t>(length));
        m_items.push_back(item);
    }
    // Writes in the order of planning and stops at the first failure; the items before it are in
    // the file by then.
    long Commit(const Tiff& t) const
    {
        for (const Item& item : m_items)
        {
            if (long result = WriteAt(t.file, item.position, item.bytes, item.length, true))
            {
                return result;
            }
        }
        return 0;
    }

private:
    struct Item
    {
        long long position;
        unsigned char bytes[kDateBytes];
        long length;
    };
    std::vector<Item> m_items;
};

// Plans an ASCII x 20 date-time of the IFD, written whole; 0x8601 when missing.
long PlanDate(const Tiff& t, long long ifd, unsigned short tag, const unsigned char (&text)[kDateBytes],
              Writes& writes)
{
    // Twenty bytes do not fit in the entry, so the value is an offset to the text. An entry with
    // another count is treated as missing, because exactly 20 bytes are going to be written at
    // that place.
    const long long at =
        getSubIfdPos(t, ifd, tag, xpTiffFieldAscii, 0, kDateBytes, kDateBytes, false, nullptr);
    if (at == 0 || !Inside(t, at, kDateBytes))
    {
        return xperrImageTagNotFound;
    }
    writes.Add(at, text, kDateBytes);
    return 0;
}

void DateBytes(const XpDateTime& dateTime, unsigned char (&bytes)[kDateBytes])
{
    // The zeroed buffer supplies the closing NUL and the cut at 19 preserves it. A year of five
    // digits would give 20 characters, of which the last is dropped.
    const XpStringT<char> text = XpTiffTagManager::MakeDateStringForTiff(dateTime);
    std::memset(bytes, 0, kDateBytes);
    std::memcpy(bytes, text.GetBuffer(), std::min<std::size_t>(static_cast<std::size_t>(text.Length()), 19));
}

// Plans the turned Orientation of one IFD. The eight values are the quarter turns to the left
// of the stored image, as is or mirrored left to right first: turning keeps the mirror.
long PlanTurn(const Tiff& t, long long ifd, long direction, bool reset, Writes& writes)
{
    // The row says whether the image is mirrored and the column how many quarter turns to the left
    // it has, so a turn is a step along the row and never changes the row.
    static constexpr std::uint16_t turns[2][4] = {{1, 8, 3, 6}, {2, 5, 4, 7}};
    Entry e;
    // A single SHORT stands in the entry itself, so its value must not be checked as an offset.
    if (getSubIfdPos(t, ifd, XpTiffTagManager::tagOrientation, xpTiffFieldShort, 0, 1, 1, true, &e) == 0)
    {
        return xperrImageTagNotFound;
    }
    std::uint16_t current = 1;
    // A reset ignores the stored value and counts from 1, so the direction alone decides the
    // result; direction 0 then gives 1.
    if (!reset)
    {
        unsigned char bytes[2];
        if (long result = ReadAt(t.file, e.ValueField(), bytes, 2))
        {
            return result;
        }
        current = Get16(bytes, t.big);
    }
    // Any other value counts as 1.
    long mirrored = 0;
    long s = 0;
    for (long m = 0; m < 2; ++m)
    {
        for (long k = 0; k < 4; ++k)
        {
            if (turns[m][k] == current)
            {
                mirrored = m;
                s = k;
            }
        }
    }
    // In C++ the remainder of a negative number is negative, so 4 is added to bring the direction
    // into 0 to 3. Direction -1 with a stored 1 gives (-1 + 4) % 4 = 3 and s = 0, hence index 3
    // and value 6. Direction 1 with a stored 6 gives (1 + 3) % 4 = 0 and value 1.
    const long index = ((direction % 4 + 4) % 4 + s) % 4;
    unsigned char bytes[2];
    Put16(bytes, turns[mirrored][index], t.big);
    writes.Add(e.ValueField(), bytes, 2);
    return 0;
}

// Plans a value in IFD0 and, when there is an IFD1, the same value there. IFD1 may lack it;
// every other failure fails the edit.
template <class Plan>
long PlanIfd0AndIfd1(const Tiff& t, Plan plan)
{
    // A value missing from IFD0 ends the edit before IFD1 is looked at.
    if (long result = plan(t.ifd0))
    {
        return result;
    }
    const long long ifd1 = NextIfd(t, t.ifd0);
    const long result = ifd1 != 0 ? plan(ifd1) : 0;
    return result == xperrImageTagNotFound ? 0 : result;
}

// All 20 bytes are compared, the closing one too. They are unsigned because std::tolower is
// defined only for values that fit an unsigned char, and EOF.
bool SameDateIgnoringCase(const unsigned char* a, const unsigned char* b)
{
    for (long k = 0; k < kDateBytes; ++k)
    {
        if (std::tolower(a[k]) != std::tolower(b[k]))
        {
            return false;
        }
    }
    return true;
}

long SetExifDate(XpAbstractFile& file, long long base, unsigned short tag, const XpDateTime& dateTime)
{
    Tiff t{file, base};
    if (long result = OpenTiff(t))
    {
        return result;
    }
    const long long exif = ExifIfd(t);
    // No Exif IFD, or none with the tag in its 20-byte form, means that there is nothing to
    // change. The answer is 0 then, so 0 alone does not prove that a date was written.
    if (exif == 0)
    {
        return 0;
    }
    unsigned char text[kDateBytes];
    DateBytes(dateTime, text);
    Writes writes;
    const long result = PlanDate(t, exif, tag, text, writes);
    if (result != 0)
    {
        return result == xperrImageTagNotFound ? 0 : result;
    }
    return writes.Commit(t);
}

} // namespace

XpStringT<char> XpTiffTagManager::MakeDateStringForTiff(const XpDateTime& dateTime)
{
    // The zero padding gives a fixed width: 9 March 2024, five past seven, becomes 2024:03:09
    // 07:05:00. These are 19 characters; the NUL that the TIFF count of 20 includes is added by
    // DateBytes.
    XpStringT<char> text;
    text.Format("%04ld:%02ld:%02ld %02ld:%02ld:%02ld", dateTime.GetYear(), dateTime.GetMonth(),
                dateTime.GetDay(), dateTime.GetHour(), dateTime.GetMinute(), dateTime.GetSecond());
    return text;
}

XpStringT<char> XpTiffTagManager::MakeCurrentDateStringForTiff()
{
    return MakeDateStringForTiff(XpDateTime::GetNow());
}

// Each IFD is turned from its own stored value. Both turns are planned before either is written,
// so an unreadable value in IFD1 leaves IFD0 unturned as well.
long XpTiffTagManager::RotateIFDs(XpAbstractFile& file, long long base, xpRotateDirection direction,
                                  bool reset)
{
    Tiff t{file, base};
    if (long result = OpenTiff(t))
    {
        return result;
    }
    Writes writes;
    if (long result = PlanIfd0AndIfd1(
            t, [&](long long ifd) { return PlanTurn(t, ifd, static_cast<long>(direction), reset, writes); }))
    {
        return result;
    }
    return writes.Commit(t);
}

// The return value says whether the face information is there, and dateMatches whether the date in
// it equals the DateTime of IFD0. With nothing to compare, such as a missing DateTime, the answer
// can be true with dateMatches false.
bool XpTiffTagManager::ExistsFaceInfoInFile(XpAbstractFile& file, long long base, bool& dateMatches)
{
    dateMatches = false;
    Tiff t{file, base};
    if (OpenTiff(t) != 0)
    {
        return false;
    }
    const long long face = FaceInfo(t);
    unsigned char info[kFaceInfoBytes];
    if (face == 0 || ReadAt(t.file, face, info, kFaceInfoBytes) != 0)
    {
        return false;
    }
    const long long date = getSubIfdPos(t, t.ifd0, XpTiffTagManager::tagDateTime, xpTiffFieldAscii, 0,
                                        kDateBytes, kDateBytes, false, nullptr);
    unsigned char text[kDateBytes];
    if (date != 0 && Inside(t, date, kDateBytes) && ReadAt(t.file, date, text, kDateBytes) == 0)
    {
        dateMatches = SameDateIgnoringCase(text, info + kFaceDateAt);
    }
    return true;
}

long XpTiffTagManager::SetDateTime(XpAbstractFile& file, long long base, const XpDateTime& dateTime,
                                   bool setFileDate)
{
    Tiff t{file, base};
    if (long result = OpenTiff(t))
    {
        return result;
    }
    unsigned char text[kDateBytes];
    DateBytes(dateTime, text);
    bool faceMatched = false;
    // This has to come before the commit: it compares the face date with the DateTime still in the
    // file, and the new date would spoil that comparison.
    const bool face = ExistsFaceInfoInFile(file, base, faceMatched);

    Writes writes;
    if (long result = PlanIfd0AndIfd1(
            t, [&](long long ifd) { return PlanDate(t, ifd, XpTiffTagManager::tagDateTime, text, writes); }))
    {
        return result;
    }
    // The face date follows the new DateTime only if it agreed with the old one. A face date that
    // already differed is left alone.
    if (face && faceMatched)
    {
        const long long info = FaceInfo(t);
        if (info == 0)
        {
            return xperrImageTagNotFound;
        }
        writes.Add(info + kFaceDateAt, text, kDateBytes);
    }
    const long result = writes.Commit(t);
    // The date of the file itself is set only after the values have been written, and the outcome
    // of that call does not change the result.
    if (result == 0 && setFileDate)
    {
        file.SetDateTime(nullptr, &dateTime, nullptr);
    }
    return result;
}

long XpTiffTagManager::SetDateTimeOriginal(XpAbstractFile& file, long long base, const XpDateTime& dateTime)
{
    return SetExifDate(file, base, XpTiffTagManager::tagDateTimeOriginal, dateTime);
}

long XpTiffTagManager::SetDateTimeDigitized(XpAbstractFile& file, long long base, const XpDateTime& dateTime)
{
    return SetExifDate(file, base, XpTiffTagManager::tagDateTimeDigitized, dateTime);
}

long XpTiffTagManager::AccessRating(XpAbstractFile& file, long long base, bool write, unsigned long* rating,
                                    bool requireHeader)
{
    if (rating == nullptr)
    {
        return xperrGeneric;
    }
    Tiff t{file, base};
    if (long result = OpenTiff(t))
    {
        return result;
    }
    bool header = false;
    const long long makerNote = MakerNoteIfd(t, ExifIfd(t), header);
    // Without requireHeader, a maker note that has no known header is searched as an IFD from its
    // first byte.
    if (makerNote == 0 || (requireHeader && !header))
    {
        return xperrImageTagNotFound;
    }
    // The entry is found by its position: a rating of 0 in a file whose TIFF part starts at byte 0 (a raw
    // file) gives the answer 0 too, and an unrated file must stay ratable.
    Entry e;
    getSubIfdPos(t, makerNote, XpTiffTagManager::tagRating, xpTiffFieldLong, 0, 1, 1, true, &e);
    if (e.position == 0)
    {
        return xperrImageTagNotFound;
    }
    // The rating is one LONG held in the entry, so writing changes just those four bytes; tag,
    // type and count stay.
    if (write)
    {
        return Write32(t, e.ValueField(), static_cast<std::uint32_t>(*rating));
    }
    std::uint32_t value = 0;
    const long result = Read32(t, e.ValueField(), value);
    if (result == 0)
    {
        *rating = value;
    }
    return result;
}

long XpTiffTagManager::AccessCurrentVersionIndex(XpAbstractFile& file, long long base, bool write,
                                                 unsigned long* index)
{
    if (index == nullptr)
    {
        return xperrGeneric;
    }
    Tiff t{file, base};
    if (long result = OpenTiff(t))
    {
        return result;
    }
    // 50740 holds the offset of the development information in its four BYTE values, or, as the tag
    // tree also reads it, as one LONG or IFD.
    long long development =
        getSubIfdPos(t, t.ifd0, tagDevelopmentInfo, xpTiffFieldByte, 0, 4, 4, false, nullptr);
    // Neither form needs decoding of its own. Four BYTE values fill the value field just as one
    // LONG does, and getSubIfdPos reads that field as one number in the byte order of the file.
    if (development == 0)
    {
        development = getSubIfdPos(t, t.ifd0, tagDevelopmentInfo, xpTiffFieldLong, xpTiffFieldIfd, 1, 1,
                                   false, nullptr);
    }
    const long long history = development == 0 ? 0
                                               : getSubIfdPos(t, development, tagHistoryIFD, xpTiffFieldLong,
                                                              0, 1, 1, false, nullptr);
    // The entry's value is the index itself: 0 is a valid index, so the entry is found by its position.
    Entry e;
    if (history != 0)
    {
        getSubIfdPos(t, history, tagCurrentPicVersion, xpTiffFieldLong, 0, 1, 1, true, &e);
    }
    // A break anywhere in the chain from IFD0 over the development information to the history IFD
    // also leaves the position at 0, so each of these cases ends here.
    if (e.position == 0)
    {
        return xperrImageTagNotFound;
    }
    if (write)
    {
        return Write32(t, e.ValueField(), static_cast<std::uint32_t>(*index));
    }
    std::uint32_t value = 0;
    const long result = Read32(t, e.ValueField(), value);
    if (result == 0)
    {
        *index = value;
    }
    return result;
}

long XpTiffTagManager::SetJpegInterchangeFrmat(XpAbstractFile& file, long long base, unsigned long offset,
                                               unsigned long length)
{
    Tiff t{file, base};
    if (long result = OpenTiff(t))
    {
        return result;
    }
    for (const Entry& e : ReadEntries(t, t.ifd0))
    {
        // The walk ends at the first entry whose type has a unit of 0 or whose data would be
        // larger than the TIFF part, and later entries are not touched. The product is made in 64
        // bits because a 32-bit count times the unit could wrap.
        const unsigned long unit = FieldUnit(e.type);
        if (unit == 0 || static_cast<long long>(e.count) * static_cast<long long>(unit) > t.end - t.base)
        {
            break;
        }
        if (e.type != xpTiffFieldLong)
        {
            continue;
        }
        long result = 0;
        if (e.tag == XpTiffTagManager::tagJpegInterchangeFormat)
        {
            result = Write32(t, e.ValueField(), static_cast<std::uint32_t>(offset));
        }
        else if (e.tag == XpTiffTagManager::tagJpegInterchangeFormatLength)
        {
            result = Write32(t, e.ValueField(), static_cast<std::uint32_t>(length));
        }
        if (result != 0)
        {
            return result;
        }
    }
    return 0;
}

long XpTiffTagManager::SetScreennailInfoOffset(XpAbstractFile& file, long long base, unsigned long offset,
                                               unsigned long length)
{
    Tiff t{file, base};
    if (long result = OpenTiff(t))
    {
        return result;
    }
    bool header = false;
    const long long makerNote = MakerNoteIfd(t, ExifIfd(t), header);
    Entry e;
    // Any count is accepted, even 0, because both the count and the offset are about to be
    // replaced.
    if (makerNote == 0 || !header ||
        getSubIfdPos(t, makerNote, XpTiffTagManager::tagScreennail, xpTiffFieldUndefined, 0, 0, 0xFFFFFFFF,
                     true, &e) == 0)
    {
        return 0;
    }
    // In an entry the count stands at byte 4 and the offset at byte 8, so the length goes first
    // although it is the second parameter. One write of eight bytes covers both and leaves tag and
    // type alone.
    unsigned char bytes[8];
    Put32(bytes, static_cast<std::uint32_t>(length), t.big);
    Put32(bytes + 4, static_cast<std::uint32_t>(offset), t.big);
    return WriteAt(t.file, e.position + 4, bytes, 8, true);
}

long XpTiffTagManager::SetExifColorSpace(XpAbstractFile& file, long long base, unsigned short colorSpace)
{
    Tiff t{file, base};
    if (long result = OpenTiff(t))
    {
        return result;
    }
    const long long exif = ExifIfd(t);
    Entry e;
    if (exif == 0 ||
        getSubIfdPos(t, exif, XpTiffTagManager::tagColorSpace, xpTiffFieldShort, 0, 1, 1, true, &e) == 0)
    {
        return 0;
    }
    return Write16(t, e.ValueField(), colorSpace);
}

// Edits a copy of the whole IFD0 table in memory and writes it back in one go, so a failed read or
// a lack of memory leaves the file as it was.
long XpTiffTagManager::DeleteGpsIfd(XpAbstractFile& file, long long base)
{
    Tiff t{file, base};
    if (long result = OpenTiff(t))
    {
        return result;
    }
    unsigned char head[2];
    if (long result = ReadAt(t.file, t.ifd0, head, 2))
    {
        return result;
    }
    const long n = Get16(head, t.big);
    // The limit stops a damaged count from asking for a large buffer: at most 2 + 12 * 1000 + 4 =
    // 12006 bytes are read.
    if (n > 1000)
    {
        return xperrImageBadFormat;
    }
    if (n == 0)
    {
        return 0;
    }
    const long size = 2 + 12 * n + 4;
    std::vector<unsigned char> ifd;
    try
    {
        ifd.resize(static_cast<std::size_t>(size));
    }
    catch (const std::bad_alloc&)
    {
        return xperrNoMemory;
    }
    if (long result = ReadAt(t.file, t.ifd0, ifd.data(), size))
    {
        return result;
    }
    long count = n;
    // Runs from the last entry to the first, so closing a gap moves only entries that have already
    // been looked at and none is skipped.
    for (long i = n - 1; i >= 0; --i)
    {
        unsigned char* entry = ifd.data() + 2 + 12 * i;
        if (Get16(entry, t.big) == tagGpsIFD)
        {
            // Later entries and the next-IFD offset move down over it.
            const long after = 2 + 12 * count + 4 - (2 + 12 * (i + 1));
            // With three entries and a match at i = 1, after is 42 - 26 = 16 bytes: the one later
            // entry and the four bytes of the next-IFD offset.
            std::memmove(entry, entry + 12, static_cast<std::size_t>(after));
            --count;
        }
    }
    if (count == n)
    {
        return 0;
    }
    Put16(ifd.data(), static_cast<std::uint16_t>(count), t.big);
    // The buffer is written at its old size. The shorter table ends before it, and the last 12
    // bytes for each removed entry are no longer part of the IFD.
    return WriteAt(t.file, t.ifd0, ifd.data(), size, true);
}
