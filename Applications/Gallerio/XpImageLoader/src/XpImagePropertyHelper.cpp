/*
 * Walks the TIFF tables of an image, keeps the few values wanted from them, and holds the image's
 * pixmaps and orientation behind m_pixmapLock. AnalyzeTiffStructure goes from the header to IFD0,
 * the Exif IFD and the maker note, filling maps whose keys the caller has set beforehand. It also
 * sets the byte order and m_fileSize, so for a file it has to run before PreserveCommon, which
 * turns the filled records into members. Offsets in a file count from base, the position of the
 * TIFF header. InitializeSingleThumbnail stands apart and fills pixmap slot 0 on demand.
 */
#include "XpImagePropertyHelper.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "XpAbstractFile.h"
#include "XpFile.h"
#include "XpImageIo.h"
#include "XpTiffTagManager.h"

namespace
{

// A zero-filled text buffer one byte longer than the longest text kept, so it always ends.
constexpr size_t kTextBuffer = 31;
constexpr uint32_t kLongestText = 30;

// Copied with memcpy because a value may start at an odd address. The bytes 00 2A load as 0x2A00
// on a little-endian host, and the swap makes that 0x002A, or 42.
uint16_t load16(const unsigned char* bytes, bool swap)
{
    uint16_t value;
    std::memcpy(&value, bytes, sizeof value);
    return swap ? static_cast<uint16_t>((value >> 8) | (value << 8)) : value;
}

uint32_t load32(const unsigned char* bytes, bool swap)
{
    uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return swap ? __builtin_bswap32(value) : value;
}

// Bytes per element of each TIFF type; 0 for the types a walk accepts without a known size.
uint32_t typeSize(uint16_t type)
{
    switch (type)
    {
    case 1: // BYTE
    case 2: // ASCII
    case 6: // SBYTE
    case 7: // UNDEFINED
        return 1;
    case 3: // SHORT
    case 8: // SSHORT
        return 2;
    case 4:  // LONG
    case 9:  // SLONG
    case 11: // FLOAT
    case 13: // IFD
        return 4;
    case 5:  // RATIONAL
    case 10: // SRATIONAL
    case 12: // DOUBLE
        return 8;
    default:
        return 0;
    }
}

} // namespace

XpImagePropertyHelper::XpImagePropertyHelper() = default;

XpImagePropertyHelper::~XpImagePropertyHelper() = default;

long XpImagePropertyHelper::GetOrientation() const
{
    std::lock_guard<std::mutex> guard(m_pixmapLock);
    return m_orientation;
}

void XpImagePropertyHelper::SetOrientation(long orientation)
{
    std::lock_guard<std::mutex> guard(m_pixmapLock);
    m_orientation = orientation;
}

long XpImagePropertyHelper::GetPixmapCount() const
{
    std::lock_guard<std::mutex> guard(m_pixmapLock);
    return static_cast<long>(m_pixmaps.size());
}

XpSharedPtr<XpPixmapBase> XpImagePropertyHelper::GetPixmap(long index) const
{
    std::lock_guard<std::mutex> guard(m_pixmapLock);
    if (m_pixmaps.empty())
    {
        return XpSharedPtr<XpPixmapBase>();
    }
    // Out-of-range indexes are clamped here, so 5 of 3 pixmaps gives the last one, whereas
    // SetPixmap ignores them.
    index = std::max(0L, std::min(index, static_cast<long>(m_pixmaps.size()) - 1));
    return m_pixmaps[static_cast<size_t>(index)];
}

std::vector<XpSharedPtr<XpPixmapBase>> XpImagePropertyHelper::GetPixmaps() const
{
    std::lock_guard<std::mutex> guard(m_pixmapLock);
    return m_pixmaps;
}

void XpImagePropertyHelper::SetPixmaps(std::vector<XpSharedPtr<XpPixmapBase>> pixmaps)
{
    std::lock_guard<std::mutex> guard(m_pixmapLock);
    // After the swap the old set sits in the parameter, which outlives the guard, so the old
    // pixmaps are let go after the lock is released.
    m_pixmaps.swap(pixmaps);
}

void XpImagePropertyHelper::SetPixmap(long index, XpSharedPtr<XpPixmapBase> pixmap)
{
    std::lock_guard<std::mutex> guard(m_pixmapLock);
    if (index >= 0 && static_cast<size_t>(index) < m_pixmaps.size())
    {
        m_pixmaps[static_cast<size_t>(index)] = pixmap;
    }
}

// Needs 8 readable bytes. Sets m_byteSwap, on which all later loads depend. The bytes "II", 2A 00,
// 08 00 00 00 give offset 8; offsets above 0x7FFFFFFF are refused, so the result also fits a
// 32-bit long.
bool XpImagePropertyHelper::AnalyzeTiffTagHeader(const unsigned char* bytes, long* ifd0Offset)
{
    if (bytes[0] == 'I' && bytes[1] == 'I')
    {
        m_byteSwap = false;
    }
    else if (bytes[0] == 'M' && bytes[1] == 'M')
    {
        m_byteSwap = true;
    }
    else
    {
        return false;
    }
    // The swap flag says "big-endian file"; on a big-endian host nothing would need swapping,
    // but the suite runs on little-endian hosts only.
    if (load16(bytes + 2, m_byteSwap) != 42)
    {
        return false;
    }
    const uint32_t offset = load32(bytes + 4, m_byteSwap);
    if (offset > 0x7FFFFFFFu)
    {
        return false;
    }
    *ifd0Offset = static_cast<long>(offset);
    return true;
}

bool XpImagePropertyHelper::IsValidIFD_Type(uint16_t type)
{
    return (type >= 1 && type <= 13) || type == 0x8004;
}

bool XpImagePropertyHelper::AnalyzeIFD(const unsigned char* buffer, size_t size, long offset,
                                       XpImagePropertyTagMap& map)
{
    // The offset is compared with size before the subtraction, which is unsigned and would
    // otherwise wrap to a huge remainder.
    if (buffer == nullptr || offset < 0 || static_cast<size_t>(offset) > size ||
        size - static_cast<size_t>(offset) < 2)
    {
        return false;
    }
    const size_t start = static_cast<size_t>(offset);
    const uint16_t count = load16(buffer + start, m_byteSwap);
    // An entry takes 12 bytes: tag 2, type 2, count 4, value 4. With 30 bytes from the table's
    // start, (30 - 2) / 12 leaves room for 2, so a count of 3 fails at the third entry, and what
    // the first two stored stays in the map.
    const size_t room = (size - start - 2) / 12;
    for (size_t i = 0; i < count; ++i)
    {
        if (i >= room)
        {
            return false;
        }
        const unsigned char* entry = buffer + start + 2 + 12 * i;
        auto record = std::make_unique<XpImagePropertyIFDRecord>();
        record->tag = load16(entry, m_byteSwap);
        record->type = load16(entry + 2, m_byteSwap);
        record->count = load32(entry + 4, m_byteSwap);
        // Kept in file byte order, since it may be a number, an offset or plain text; GetLong and
        // GetShort swap when they read it.
        std::memcpy(record->value, entry + 8, 4);
        if (!IsValidIFD_Type(record->type))
        {
            return false;
        }
        // Tags the caller did not enter as keys are passed over. If a tag occurs twice, the later
        // entry replaces the earlier one.
        auto found = map.find(record->tag);
        if (found != map.end())
        {
            found->second = std::move(record);
        }
    }
    return true;
}

bool XpImagePropertyHelper::AnalyzeIFD(XpAbstractFile& file, long long base, long offset,
                                       XpImagePropertyTagMap& map)
{
    // Relies on m_fileSize, which counts from base just as offset does.
    if (offset < 0 || offset > m_fileSize - 2 || file.Seek(base + offset, XpAbstractFile::seekBegin) != 0)
    {
        return false;
    }
    unsigned char countBytes[2];
    long long done = 0;
    if (file.Read(countBytes, 2, &done) != 0 || done != 2)
    {
        return false;
    }
    const uint16_t count = load16(countBytes, m_byteSwap);
    // Only the entries the file holds are read; a table that runs past the end fails after them.
    const long long room = (m_fileSize - offset - 2) / 12;
    // Limits the allocation to what the file can hold: a count of 65535 with 100 bytes left after
    // it reads 100 / 12 = 8 entries. The count is still copied unchanged in front of the table,
    // which lets the buffer form notice the shortfall.
    const long long present = std::min<long long>(count, room);
    std::vector<unsigned char> table(static_cast<size_t>(present) * 12 + 2);
    std::memcpy(table.data(), countBytes, 2);
    if (present > 0 && (file.Read(table.data() + 2, present * 12, &done) != 0 || done != present * 12))
    {
        return false;
    }
    // The buffer form ends with failure at the first entry the table does not hold.
    return AnalyzeIFD(table.data(), table.size(), 0, map);
}

bool XpImagePropertyHelper::IsSkipTavuMakerNoteHeader(const unsigned char* buffer, size_t size, long offset)
{
    if (buffer == nullptr || offset < 0 || static_cast<size_t>(offset) > size ||
        size - static_cast<size_t>(offset) < XpTiffTagManager::kMakerNoteHeaderSize)
    {
        return false;
    }
    const unsigned char* header = buffer + offset;
    return std::memcmp(header, XpTiffTagManager::kMakerNoteHeaderDsc,
                       XpTiffTagManager::kMakerNoteHeaderSize) == 0 ||
           std::memcmp(header, XpTiffTagManager::kMakerNoteHeaderCam,
                       XpTiffTagManager::kMakerNoteHeaderSize) == 0;
}

bool XpImagePropertyHelper::IsSkipTavuMakerNoteHeader(XpAbstractFile& file, long long base, long offset)
{
    if (offset < 0)
    {
        return false;
    }
    // The position is saved and put back at the end, so the check does not disturb a caller that
    // is reading on.
    const long long position = file.GetCurrentPosition();
    unsigned char header[XpTiffTagManager::kMakerNoteHeaderSize];
    long long done = 0;
    bool matches = false;
    if (file.Seek(base + offset, XpAbstractFile::seekBegin) == 0 &&
        file.Read(header, sizeof header, &done) == 0 && done == static_cast<long long>(sizeof header))
    {
        matches = IsSkipTavuMakerNoteHeader(header, sizeof header, 0);
    }
    file.Seek(position, XpAbstractFile::seekBegin);
    return matches;
}

// Empties the records but keeps the keys, because AnalyzeIFD fills only keys that are present; a
// cleared map would collect nothing on the next walk.
void XpImagePropertyHelper::ReleaseMap(XpImagePropertyTagMap& map)
{
    for (auto& entry : map)
    {
        entry.second.reset();
    }
}

// Null means either that the tag was not asked for or that the walk did not meet it.
const XpImagePropertyIFDRecord* XpImagePropertyHelper::Find(const XpImagePropertyTagMap& map, uint16_t tag)
{
    auto found = map.find(tag);
    return found != map.end() ? found->second.get() : nullptr;
}

uint32_t XpImagePropertyHelper::GetLong(const XpImagePropertyIFDRecord& record) const
{
    return load32(record.value, m_byteSwap);
}

// A SHORT sits in the first two bytes of the value field. In a big-endian file 00 06 00 00 is 6
// here, while GetLong would make it 393216.
uint16_t XpImagePropertyHelper::GetShort(const XpImagePropertyIFDRecord& record) const
{
    return load16(record.value, m_byteSwap);
}

// Both a missing record and a value above 0x7FFFFFFF give -1, so callers have one case to test.
long XpImagePropertyHelper::GetOffset(const XpImagePropertyTagMap& map, uint16_t tag) const
{
    const XpImagePropertyIFDRecord* record = Find(map, tag);
    if (record == nullptr)
    {
        return -1;
    }
    const uint32_t value = GetLong(*record);
    return value > 0x7FFFFFFFu ? -1 : static_cast<long>(value);
}

// Copies count bytes of a value to out in file order, from the record itself, from buffer if
// given, or else from file. Offsets count from the start of buffer or from base.
bool XpImagePropertyHelper::ReadValueBytes(const XpImagePropertyIFDRecord& record, XpAbstractFile* file,
                                           long long base, const unsigned char* buffer, size_t size,
                                           unsigned char* out, size_t count)
{
    const uint32_t elementSize = typeSize(record.type);
    // Values of up to 4 bytes are stored in place of the offset: two SHORTs are inline, five ASCII
    // bytes are not. The product is taken in 64 bits, as 0x40000000 times 4 would wrap to 0 in 32.
    // Type 0x8004 has size 0 and is read through its offset.
    if (elementSize != 0 && static_cast<unsigned long long>(record.count) * elementSize <= 4)
    {
        std::memcpy(out, record.value, std::min<size_t>(count, 4));
        return count <= 4;
    }
    const unsigned long long offset = GetLong(record);
    if (buffer != nullptr)
    {
        if (offset > size || size - offset < count)
        {
            return false;
        }
        std::memcpy(out, buffer + offset, count);
        return true;
    }
    if (file == nullptr || offset + count > static_cast<unsigned long long>(m_fileSize))
    {
        return false;
    }
    const long long position = file->GetCurrentPosition();
    long long done = 0;
    const bool read = file->Seek(base + static_cast<long long>(offset), XpAbstractFile::seekBegin) == 0 &&
                      file->Read(out, static_cast<long long>(count), &done) == 0 &&
                      done == static_cast<long long>(count);
    file->Seek(position, XpAbstractFile::seekBegin);
    return read;
}

// Tags are those of TIFF and Exif: 274 is Orientation, 272 Model, 36867 DateTimeOriginal. A record
// that is missing or cannot be read leaves its member as it was. Maker note values are read with
// the same base as the rest.
void XpImagePropertyHelper::PreserveCommon(const XpImagePropertyTagMap& ifd0,
                                           const XpImagePropertyTagMap& exif,
                                           const XpImagePropertyTagMap& makerNote, XpAbstractFile* file,
                                           long long base, const unsigned char* buffer, size_t size)
{
    if (const XpImagePropertyIFDRecord* record = Find(ifd0, 274))
    {
        SetOrientation(GetShort(*record));
    }
    if (const XpImagePropertyIFDRecord* record = Find(ifd0, 272);
        record != nullptr && record->count <= kLongestText)
    {
        char text[kTextBuffer] = {};
        if (ReadValueBytes(*record, file, base, buffer, size, reinterpret_cast<unsigned char*>(text),
                           record->count))
        {
            m_model = XpStringT<char>(text);
        }
    }
    // All six fields must parse before the time is taken over. The standard text has 19 characters
    // and a terminator, 20 bytes, well within the limit of 30.
    if (const XpImagePropertyIFDRecord* record = Find(exif, 36867);
        record != nullptr && record->count <= kLongestText)
    {
        char text[kTextBuffer] = {};
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
        if (ReadValueBytes(*record, file, base, buffer, size, reinterpret_cast<unsigned char*>(text),
                           record->count) &&
            std::sscanf(text, "%04d:%02d:%02d %02d:%02d:%02d", &year, &month, &day, &hour, &minute,
                        &second) == 6)
        {
            m_dateTime = XpDateTime(year, month, day, hour, minute, second);
        }
    }
    if (const XpImagePropertyIFDRecord* record = Find(makerNote, 0x2002))
    {
        m_rating = GetLong(*record);
    }
    if (const XpImagePropertyIFDRecord* record = Find(makerNote, 0xB02A);
        record != nullptr && record->count == 8)
    {
        unsigned char bytes[8] = {};
        XpStringT<char> name;
        if (ReadValueBytes(*record, file, base, buffer, size, bytes, sizeof bytes) &&
            XpTiffTagManager::ConvertNewLensIdToLensName(name, bytes, sizeof bytes) == 0)
        {
            m_lensName = name;
        }
    }
    if (const XpImagePropertyIFDRecord* record = Find(makerNote, 0xB027))
    {
        m_lensCode = static_cast<long>(GetLong(*record));
    }
}

bool XpImagePropertyHelper::OpenForReading(XpFile& file, const XpStringT<char>& path)
{
    return file.Open(path, XpAbstractFile::modeRead | XpAbstractFile::modeUntrusted, 2) == 0;
}

// The file must stand at the TIFF header on entry. Only a bad header gives false; results of the
// table walks are ignored, so entries read before a broken one still count. The maps need the keys
// 34665 in ifd0 and 37500 in exif, or GetOffset gives -1 and the descent stops there.
bool XpImagePropertyHelper::AnalyzeTiffStructure(XpFile& file, long long& base, XpImagePropertyTagMap& ifd0,
                                                 XpImagePropertyTagMap& exif, XpImagePropertyTagMap& makerNote)
{
    base = file.GetCurrentPosition();
    m_fileSize = file.GetSize() - base;
    unsigned char header[8];
    long long done = 0;
    if (file.Read(header, 8, &done) != 0 || done != 8 || !AnalyzeTiffTagHeader(header, &m_ifd0Offset))
    {
        return false;
    }
    AnalyzeIFD(file, base, m_ifd0Offset, ifd0);
    m_exifOffset = GetOffset(ifd0, 34665);
    if (m_exifOffset != -1)
    {
        AnalyzeIFD(file, base, m_exifOffset, exif);
        m_makerNoteOffset = GetOffset(exif, 37500);
        if (m_makerNoteOffset != -1)
        {
            // The table follows directly after a recognised 12-byte header; otherwise it starts at
            // the maker note itself.
            const long skip = IsSkipTavuMakerNoteHeader(file, base, m_makerNoteOffset) ? 12 : 0;
            AnalyzeIFD(file, base, m_makerNoteOffset + skip, makerNote);
        }
    }
    return true;
}

// The caller must have set at least one slot, empty or not; otherwise missingSlot is thrown as a
// plain long. A filled slot 0 returns at once. True does not promise a pixmap: if all loads give
// null, the slot stays empty and the next call tries again.
bool XpImagePropertyHelper::InitializeSingleThumbnail(const XpStringT<char>& path, long missingSlot)
{
    if (GetPixmapCount() < 1)
    {
        throw missingSlot;
    }
    if (GetPixmap(0))
    {
        return true;
    }
    XpFile file;
    if (!OpenForReading(file, path))
    {
        return false;
    }
    XpSharedPtr<XpImageIo> reader = XpImageIoUtil::GetImageIoByPathName(path.GetBuffer());
    if (!reader)
    {
        return false;
    }
    const XpSizeTemplate<long> thumbnailSize(160, 120);
    // Tried in order until one gives a pixmap: the thumbnail, a 160 by 120 load through the open
    // file, and the same size loaded by path.
    XpPixmapCache* pixmap = reader->LoadThumbnail(&file, 0);
    if (pixmap == nullptr)
    {
        pixmap = reader->Load(&file, 0, thumbnailSize, nullptr, true, true);
    }
    if (pixmap == nullptr)
    {
        pixmap = reader->LoadByPathname(path, thumbnailSize, nullptr, true, true);
    }
    SetPixmap(0, pixmap != nullptr ? XpSharedPtr<XpPixmapBase>(pixmap) : XpSharedPtr<XpPixmapBase>());
    return true;
}
