/*
 * Writes a new raw file: a header of fixed length built in memory, then the source's raw strip
 * copied unchanged behind it. CZrwWriter::DoSave drives this; CZrwHeader::getSource must parse the
 * source before createHeader builds the IFDs. Each builder queues entries in m_pending through the
 * setifd family, and flushIfd then lays the queue out at a fixed position in m_buffer and empties
 * it. Values come from the source's entry, from the context's records or from built-in defaults.
 * The private block is scrambled once its IFDs are complete.
 */
#include "ZrwWriter.h"

#include "ByteOrder.h"
#include "KXFBase.h"
#include "KxfContext.h"
#include "MSequence.h"
#include "Parser.h"
#include "XpErrors.h"
#include "XpFileErrors.h"
#include "Zrw.h"

#include <cstring>
#include <new>
#include <string>

using tavu_morvane::Adjuster;
using tavu_morvane::Parameter;
using tavu_ostrel_utility::LoadLE32;
using tavu_ostrel_utility::StoreLE16;
using tavu_ostrel_utility::StoreLE32;

namespace
{

// Which source IFD a table copies from; mode IFD j is kBlockMode + j.
enum : int
{
    kBlock0th,
    kBlockExif,
    kBlockMakerNote,
    kBlockInteroperability,
    kBlock1st,
    kBlockPrivateData,
    kBlockMain,
    kBlockApplication,
    kBlockRaw,
    // Far above the fixed blocks, so that subtracting it tells them apart: 102 is mode 2, while 8
    // gives a negative index.
    kBlockMode = 100,
};

constexpr uint16_t kByte = 1;
constexpr uint16_t kAscii = 2;
constexpr uint16_t kShort = 3;
constexpr uint16_t kLong = 4;
constexpr uint16_t kRational = 5;
constexpr uint16_t kUndefined = 7;
constexpr uint16_t kSShort = 8;
constexpr uint16_t kSLong = 9;
constexpr uint16_t kSRational = 10;

// The strip is copied in pieces of this size, so memory use does not grow with the raw data.
constexpr int64_t kCopyPiece = 16384;
constexpr int kCurveSlots = 4;
// Also the size of the local arrays in createApplication, which is why the point count is clamped
// to it there.
constexpr int kMaxCurvePoints = 10;

// Element sizes as TIFF lays them out.
int ElementSize(uint16_t type)
{
    // Types 11 and 12 take 4 and 8 bytes here, but one byte each in the reader; SourceBytes
    // compares the two sizes to find such data.
    switch (type)
    {
    case 3:
    case 8:
        return 2;
    case 4:
    case 9:
    case 11:
        return 4;
    case 5:
    case 10:
    case 12:
        return 8;
    default:
        return 1;
    }
}

bool IsInteger(uint16_t type)
{
    // ASCII and the rationals are left out, so ConvertElements refuses to change their width.
    return type == 1 || type == 3 || type == 4 || type == 6 || type == 7 || type == 8 || type == 9;
}

bool IsSigned(uint16_t type)
{
    return type == 6 || type == 8 || type == 9;
}

// Gives null for an unknown block and for a mode index past the end of m_modes. Callers treat null
// like a missing entry and fall back to their default.
CIfdBlock const* SourceBlock(CZrw const& zrw, int block)
{
    switch (block)
    {
    case kBlock0th:
        return &zrw.m_0th;
    case kBlockExif:
        return &zrw.m_exif;
    case kBlockMakerNote:
        return &zrw.m_makerNote;
    case kBlockInteroperability:
        return &zrw.m_interoperability;
    case kBlock1st:
        return &zrw.m_1st;
    case kBlockPrivateData:
        return &zrw.m_privateData;
    case kBlockMain:
        return &zrw.m_privateMain;
    case kBlockApplication:
        return &zrw.m_application;
    case kBlockRaw:
        return &zrw.m_raw;
    default:
        break;
    }
    const int mode = block - kBlockMode;
    return mode >= 0 && size_t(mode) < zrw.m_modes.size() ? &zrw.m_modes[size_t(mode)] : nullptr;
}

// The bytes of a source entry as the file holds them; false when they were not loaded (too large) or
// the entry is malformed.
bool SourceBytes(CIfd const& entry, std::vector<uint8_t>& out)
{
    if (entry.count < 0)
        return false;
    const int64_t size = int64_t(ElementSize(entry.type)) * entry.count;
    // Inline data is the first bytes of the little-endian value field: one SHORT with value 6
    // gives 06 00.
    if (size <= 4)
    {
        uint8_t field[4];
        StoreLE32(field, entry.value);
        out.assign(field, field + size);
        return true;
    }
    // The reader's FLOAT and DOUBLE count one byte per element: such data is not what TIFF says.
    if (entry.data == nullptr || entry.size != size)
        return false;
    out.assign(entry.data.get(), entry.data.get() + size);
    return true;
}

// Integer elements converted to another integer type's width; same-width data stays byte for byte.
bool ConvertElements(std::vector<uint8_t> const& in, uint16_t from, uint16_t to, uint32_t count,
                     std::vector<uint8_t>& out)
{
    // in must hold count elements of type from. Elements are taken and stored as little-endian.
    const int a = ElementSize(from), b = ElementSize(to);
    // Only the width matters here, so types that are not integers also pass when both sides have
    // the same element size.
    if (a == b)
    {
        out = in;
        return true;
    }
    if (!IsInteger(from) || !IsInteger(to))
        return false;
    out.assign(size_t(count) * size_t(b), 0);
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t v = 0;
        for (int k = 0; k < a; ++k)
            v |= uint32_t(in[size_t(i) * a + k]) << (8 * k);
        // Widening a signed value repeats its sign: SSHORT 0xFFFE (-2) becomes 0xFFFFFFFE in a
        // SLONG. Four-byte input has no bits left to fill, and shifting by 32 would be undefined.
        if (IsSigned(from) && a < 4 && (v >> (8 * a - 1)) != 0)
            v |= ~0u << (8 * a);
        // Narrowing keeps the low bytes: LONG 70000 becomes 4464 in a SHORT.
        for (int k = 0; k < b; ++k)
            out[size_t(i) * b + k] = uint8_t(v >> (8 * k));
    }
    return true;
}

// Stops at the first zero byte, so a name padded with zeros compares equal to the plain one. Data
// without a terminator is taken whole.
std::string NameOf(std::vector<uint8_t> const& bytes)
{
    std::string name;
    for (uint8_t c : bytes)
    {
        if (c == 0)
            break;
        name.push_back(char(c));
    }
    return name;
}

// Maker-note 0xB025 as the dynamic-range level and mode of the record.
uint8_t DynamicRangeLevel(int v)
{
    // Maps 8 to 12 onto 10, 30, 50, 70 and 90. Anything else gives 0, including the -1 that
    // createEncrypted passes for a missing tag.
    switch (v)
    {
    case 8:
        return 10;
    case 9:
        return 30;
    case 10:
        return 50;
    case 11:
        return 70;
    case 12:
        return 90;
    default:
        return 0;
    }
}

uint8_t DynamicRangeMode(int v)
{
    // 1 and 2 carry over unchanged, and the whole range with a level of its own, 8 to 12, becomes
    // mode 3.
    if (v == 1 || v == 2)
        return uint8_t(v);
    return v >= 8 && v <= 12 ? 3 : 0;
}

} // namespace

// ---- CZrwHeader --------------------------------------------------------------------------------------

CZrwHeader::CZrwHeader() = default;

CZrwHeader::~CZrwHeader() = default;

// Must succeed before createHeader. On failure m_source is dropped again, so the getters answer -1
// and createHeader refuses to run.
bool CZrwHeader::getSource(XpAbstractFile& source)
{
    m_source = std::make_unique<CZrw>();
    m_width = m_height = 0;
    if (!m_source->Load(source))
    {
        m_source.reset();
        return false;
    }
    auto value16 = [&](uint16_t tag) -> int32_t
    {
        CIfd const* entry = m_source->m_raw.gettagifd(tag);
        if (entry == nullptr)
            return 0;
        // A SHORT fills the low half of the value field; the mask drops whatever stands in the
        // upper half. A missing tag gives 0.
        return entry->type == kShort || entry->type == kSShort ? int32_t(entry->value & 0xFFFF)
                                                               : int32_t(entry->value);
    };
    m_width = value16(256);
    m_height = value16(257);
    return true;
}

// Answers -1 without a source or without the tag, so that callers can tell a missing strip from a
// stored 0.
int64_t CZrwHeader::GetRawDataOffset() const
{
    CIfd const* entry = m_source != nullptr ? m_source->m_raw.gettagifd(273) : nullptr;
    return entry != nullptr ? int64_t(entry->value) : -1;
}

int64_t CZrwHeader::GetRawDataCount() const
{
    CIfd const* entry = m_source != nullptr ? m_source->m_raw.gettagifd(279) : nullptr;
    return entry != nullptr ? int64_t(entry->value) : -1;
}

// The value goes into the entry's 4-byte field as it stands. This suits both inline values and
// offsets to fixed areas, and count is not checked against it.
void CZrwHeader::setifd(uint16_t tag, uint16_t type, uint32_t count, uint32_t value)
{
    PendingEntry e;
    e.tag = tag;
    e.type = type;
    e.count = count;
    e.rawValue = true;
    e.value = value;
    m_pending.push_back(std::move(e));
}

// Copies the bytes into the queue, so the caller may reuse its buffer at once. flushIfd later
// decides whether they go inline or out of line. length must match count times the element size of
// type.
void CZrwHeader::setifd(uint16_t tag, uint16_t type, uint32_t count, void const* bytes, uint32_t length)
{
    PendingEntry e;
    e.tag = tag;
    e.type = type;
    e.count = count;
    auto const* p = static_cast<uint8_t const*>(bytes);
    if (length > 0)
        e.bytes.assign(p, p + length);
    m_pending.push_back(std::move(e));
}

// Queues a copy of the source's entry, converted to type, or under its own type with keepType,
// when the type argument is ignored. On false nothing was queued, so the caller can still add its
// own default under the same tag.
bool CZrwHeader::setifdcopy(int block, uint16_t tag, uint16_t type, bool keepType)
{
    CIfdBlock const* from = SourceBlock(*m_source, block);
    CIfd const* entry = from != nullptr ? from->gettagifd(tag) : nullptr;
    std::vector<uint8_t> bytes;
    if (entry == nullptr || !SourceBytes(*entry, bytes))
        return false;
    const uint16_t to = keepType ? entry->type : type;
    // Undefined data is bytes whatever the source called them: all of them are kept.
    if (to == kUndefined)
    {
        // The count becomes the number of bytes: two SHORTs turn into 4 undefined bytes.
        setifd(tag, to, uint32_t(bytes.size()), bytes.data(), uint32_t(bytes.size()));
        return true;
    }
    std::vector<uint8_t> converted;
    if (!ConvertElements(bytes, entry->type, to, uint32_t(entry->count), converted))
        return false;
    setifd(tag, to, uint32_t(entry->count), converted.data(), uint32_t(converted.size()));
    return true;
}

// One element: numerator first, then denominator, each as a 32-bit little-endian word. Signed
// rationals pass their bits through the same parameters.
void CZrwHeader::setrationalifd(uint16_t tag, uint16_t type, uint32_t numerator, uint32_t denominator)
{
    uint8_t bytes[8];
    StoreLE32(bytes, numerator);
    StoreLE32(bytes + 4, denominator);
    setifd(tag, type, 1, bytes, 8);
}

void CZrwHeader::setsingleshort(uint16_t tag, uint16_t type, uint16_t value)
{
    // Widening from uint16_t leaves the upper half of the field zero, also for negative values
    // passed as their 16-bit pattern.
    setifd(tag, type, 1, value);
}

// Queues little-endian 16-bit elements: {1, 2} becomes 01 00 02 00 and fits the value field. A
// count of 0 gives an entry without data, as createApplication uses it for an empty curve.
void CZrwHeader::setshortarrayifd(uint16_t tag, uint16_t type, int16_t const* values, int count)
{
    // Element i at the data's start + 2i, the value field included.
    std::vector<uint8_t> bytes(size_t(count) * 2);
    for (int i = 0; i < count; ++i)
        StoreLE16(bytes.data() + 2 * i, uint16_t(values[i]));
    setifd(tag, type, uint32_t(count), bytes.data(), uint32_t(bytes.size()));
}

void CZrwHeader::setshortarrayifd(uint16_t tag, uint16_t type, uint16_t const* values, int count)
{
    // Signed and unsigned shorts may alias each other, and the bits are stored unchanged either
    // way.
    setshortarrayifd(tag, type, reinterpret_cast<int16_t const*>(values), count);
}

// count and value describe the fallback alone; a copied entry brings the count of the source. A
// fallback count of 0 keeps the tag present but empty.
void CZrwHeader::copyOr(int block, uint16_t tag, uint16_t type, uint32_t count, uint32_t value)
{
    if (!setifdcopy(block, tag, type))
        setifd(tag, type, count, value);
}

void CZrwHeader::copyOrBytes(int block, uint16_t tag, uint16_t type, uint32_t count, void const* bytes,
                             uint32_t length)
{
    if (!setifdcopy(block, tag, type))
        setifd(tag, type, count, bytes, length);
}

// Both rational types share one layout, so a source of either kind is copied byte for byte under
// the requested type.
void CZrwHeader::copyOrRational(int block, uint16_t tag, uint16_t type, uint32_t numerator,
                                uint32_t denominator)
{
    CIfdBlock const* from = SourceBlock(*m_source, block);
    CIfd const* entry = from != nullptr ? from->gettagifd(tag) : nullptr;
    // Only rational data is taken as a rational.
    if (entry != nullptr && (entry->type == kRational || entry->type == kSRational) &&
        setifdcopy(block, tag, type))
        return;
    setrationalifd(tag, type, numerator, denominator);
}

// Short source data is taken over as count and raw 4-byte field, without the width conversion
// setifdcopy would do, and is labelled with the requested type. A SHORT 6 whose upper half is zero
// thus becomes LONG 6.
void CZrwHeader::sourceValueOr(int block, uint16_t tag, uint16_t type, uint32_t count, uint32_t value)
{
    CIfdBlock const* from = SourceBlock(*m_source, block);
    CIfd const* entry = from != nullptr ? from->gettagifd(tag) : nullptr;
    if (entry != nullptr && entry->count >= 0 && int64_t(ElementSize(entry->type)) * entry->count <= 4)
    {
        setifd(tag, type, uint32_t(entry->count), entry->value);
        return;
    }
    // Data out of line in the source: its value field is an offset there, so the data itself is copied.
    if (entry == nullptr || !setifdcopy(block, tag, type))
        setifd(tag, type, count, value);
}

// Lays the queued entries out as one IFD at `at`, in the order they were queued: a 2-byte count,
// 12 bytes per entry, the next pointer, then out-of-line data up to end. Given an overflow cursor,
// data that no longer fits may continue there up to overflowEnd. False means something did not
// fit, and the area may then be partly written.
bool CZrwHeader::flushIfd(uint32_t at, uint32_t end, uint32_t next, uint32_t* dataEnd, uint32_t* overflow,
                          uint32_t overflowEnd)
{
    std::vector<PendingEntry> entries;
    // Taking the queue over by swap leaves m_pending empty on every way out, so no entry can slip
    // into the next IFD.
    entries.swap(m_pending);
    // Three entries at 1000 give 1000 + 2 + 36 + 4 = 1042, the first byte free for data. The
    // 64-bit sum cannot wrap before it is compared.
    const uint64_t tableEnd = uint64_t(at) + 2 + 12 * uint64_t(entries.size()) + 4;
    if (entries.size() > 0xFFFF || tableEnd > end || end > m_buffer.size())
        return false;
    uint8_t* buffer = m_buffer.data();
    StoreLE16(buffer + at, uint16_t(entries.size()));
    m_cursor = uint32_t(tableEnd);
    for (size_t i = 0; i < entries.size(); ++i)
    {
        PendingEntry const& e = entries[i];
        uint8_t* slot = buffer + at + 2 + 12 * i;
        StoreLE16(slot, e.tag);
        StoreLE16(slot + 2, e.type);
        StoreLE32(slot + 4, e.count);
        if (e.rawValue)
        {
            StoreLE32(slot + 8, e.value);
            continue;
        }
        const uint64_t size = e.bytes.size();
        // A rational goes out of line whatever its size, since its value field is always read as
        // an offset.
        const bool rational = e.type == kRational || e.type == kSRational;
        // Short data is left-justified in the field. The bytes behind it keep the zeros
        // createHeader filled the buffer with.
        if (size <= 4 && !rational)
        {
            if (size > 0) // an empty vector's data may be null
                std::memcpy(slot + 8, e.bytes.data(), size);
            continue;
        }
        // Chosen anew for each entry: after a large one has gone to the overflow area, a smaller
        // one can still use the space left in the main area.
        uint32_t* cursor = &m_cursor;
        if (uint64_t(m_cursor) + size > end)
        {
            if (overflow == nullptr || uint64_t(*overflow) + size > overflowEnd)
                return false;
            cursor = overflow;
        }
        std::memcpy(buffer + *cursor, e.bytes.data(), size);
        // The next data starts on an even offset: 9 bytes at 1000 move the cursor to 1010, and so
        // do 10 bytes.
        StoreLE32(slot + 8, *cursor);
        *cursor = uint32_t((uint64_t(*cursor) + size + 1) & ~uint64_t(1));
    }
    StoreLE32(buffer + at + 2 + 12 * entries.size(), next);
    // The even position behind this IFD's data, where createEncrypted places the mode list and
    // then one mode IFD after another.
    if (dataEnd != nullptr)
        *dataEnd = m_cursor;
    // An odd end rounded up may lie one byte past the area; nothing is written there.
    return m_cursor <= end + 1;
}

// Builds the whole header in m_buffer, ready for DoSave to write. context is kept as a plain
// pointer and the builders read through it, so it has to outlive this call.
bool CZrwHeader::createHeader(int length, tavu_ostrel_utility::KXF* context)
{
    m_context = context;
    m_length = length;
    m_pending.clear();
    // The areas lie at constant positions laid out for one header size, hence the exact length.
    // The strip tags are checked here so that the builders need not start without them.
    if (m_source == nullptr || context == nullptr || length != kHeaderLength || GetRawDataOffset() < 0 ||
        GetRawDataCount() < 0)
        return false;
    // The as-shot record, else the codec's own (models without an as-shot mode record).
    m_asShot = context->GetAsShotParameter();
    if (m_asShot == nullptr && context->GetParser() != nullptr)
        m_asShot = context->GetParser()->SourceAdjusterAsShot();
    if (m_asShot == nullptr || context->GetAdjuster() == nullptr)
        return false;
    try
    {
        m_buffer.assign(size_t(length), 0);
        // The TIFF header: II for little-endian, the number 42, and 8 as the offset of IFD0. That
        // offset has to agree with kIfd0At.
        static constexpr uint8_t kHeader[8] = {0x49, 0x49, 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00};
        std::memcpy(m_buffer.data(), kHeader, sizeof kHeader);
        // The builders share m_pending, so each must flush its own entries before the next one
        // runs. The first failure skips the rest.
        const bool built = create0th() && createExif() && createMakerNote() && createInteroperability() &&
                           create1st() && createGPS() && createDevlopingInfomation() && createEncrypted() &&
                           createApplication() && createRAWMain();
        if (!built)
        {
            // A header built halfway is thrown away, so that its buffer cannot be written by
            // mistake.
            m_buffer.clear();
            m_buffer.shrink_to_fit();
            m_pending.clear();
        }
        return built;
    }
    catch (std::bad_alloc const&)
    {
        m_buffer.clear();
        m_pending.clear();
        return false;
    }
}

// Fills IFD0, whose pointer tags name the fixed areas that the other builders write. Each constant
// used here must be the same one the matching flushIfd call starts at.
bool CZrwHeader::create0th()
{
    setifd(254, kLong, 1, 1);
    setifd(259, kShort, 1, 6);
    setifd(270, kAscii, 9, "TAVU DSC", 9);
    setifd(271, kAscii, 6, "TAVU ", 6);
    {
        CIfd const* model = m_source->m_0th.gettagifd(272);
        std::vector<uint8_t> bytes;
        // Up to 9 characters are copied with their own count, and a longer name is cut to its
        // first 9 bytes. A missing one becomes eight blanks and a terminator.
        if (model != nullptr && SourceBytes(*model, bytes) && model->count < 10)
            setifd(272, kAscii, uint32_t(model->count), bytes.data(), uint32_t(bytes.size()));
        else if (model != nullptr && SourceBytes(*model, bytes))
            setifd(272, kAscii, 9, bytes.data(), 9);
        else
            setifd(272, kAscii, 9, "        ", 9);
    }
    {
        CIfd const* entry = m_source->m_0th.gettagifd(274);
        setifd(274, kShort, 1, entry != nullptr ? entry->value : 1);
    }
    copyOrRational(kBlock0th, 282, kRational, 350, 1);
    copyOrRational(kBlock0th, 283, kRational, 350, 1);
    setifd(296, kShort, 1, 2);
    static constexpr char kSoftware[] = "Mireal Suite ver. 3";
    // sizeof counts the terminator, which TIFF includes in the count of ASCII data: 19 characters
    // give 20.
    setifd(305, kAscii, sizeof kSoftware, kSoftware, sizeof kSoftware);
    copyOrBytes(kBlock0th, 306, kAscii, 20, "0000:00:00 00:00:00", 20);
    setifd(330, kLong, 1, kRawIfdAt);
    setifd(513, kLong, 1, kPreviewAt);
    setifd(514, kLong, 1, kPreviewLength);
    setifd(34665, kLong, 1, kExifAt);
    // An offset stored as four BYTEs: they fit the value field exactly, and the reader takes that
    // field as a 32-bit word.
    setifd(50740, kByte, 4, kDevelopmentInfoAt);
    // The data of this IFD must end before the Exif IFD. The next pointer leads to the second IFD,
    // which the reader requires.
    return flushIfd(kIfd0At, kExifAt, kIfd1At);
}

bool CZrwHeader::createExif()
{
    // Exposure time and F-number are taken only from RATIONAL data, and just the first element.
    // Anything else becomes 0/0.
    for (uint16_t tag : {uint16_t(0x829A), uint16_t(0x829D)})
    {
        CIfd const* entry = m_source->m_exif.gettagifd(tag);
        std::vector<uint8_t> bytes;
        if (entry != nullptr && entry->type == kRational && SourceBytes(*entry, bytes) && bytes.size() >= 8)
            setifd(tag, kRational, 1, bytes.data(), 8);
        else
            setrationalifd(tag, kRational, 0, 0);
    }
    sourceValueOr(kBlockExif, 0x8822, kShort, 1, 0);
    sourceValueOr(kBlockExif, 0x8827, kShort, 1, 0);
    // Loading the text as a little-endian word (0x31323230) makes flushIfd store the characters
    // 0221 in their original order.
    sourceValueOr(kBlockExif, 0x9000, kUndefined, 4, LoadLE32(reinterpret_cast<uint8_t const*>("0221")));
    copyOrBytes(kBlockExif, 0x9003, kAscii, 20, "0000:00:00 00:00:00", 20);
    copyOrBytes(kBlockExif, 0x9004, kAscii, 20, "0000:00:00 00:00:00", 20);
    static constexpr uint8_t kComponents[4] = {1, 2, 3, 0};
    copyOrBytes(kBlockExif, 0x9101, kUndefined, 4, kComponents, 4);
    copyOrRational(kBlockExif, 0x9102, kRational, 8, 1);
    copyOrRational(kBlockExif, 0x9203, kSRational, 0, 1);
    copyOrRational(kBlockExif, 0x9204, kSRational, 0, 10);
    copyOrRational(kBlockExif, 0x9205, kRational, 0, 100);
    sourceValueOr(kBlockExif, 0x9207, kShort, 1, 0);
    sourceValueOr(kBlockExif, 0x9208, kShort, 1, 0);
    sourceValueOr(kBlockExif, 0x9209, kShort, 1, 0);
    copyOrRational(kBlockExif, 0x920A, kRational, 0, 10);
    // The count is the maker note's length in bytes and the value its fixed position, so the raw
    // form of setifd is needed despite the undefined type.
    setifd(0x927C, kUndefined, kMakerNoteLength, kMakerNoteAt);
    static constexpr uint8_t kComment[64] = {};
    setifd(0x9286, kUndefined, 64, kComment, 64);
    setifd(0xA000, kUndefined, 4, LoadLE32(reinterpret_cast<uint8_t const*>("0100")));
    sourceValueOr(kBlockExif, 0xA001, kShort, 1, 1);
    sourceValueOr(kBlockExif, 0xA002, kLong, 1, uint32_t(m_width));
    sourceValueOr(kBlockExif, 0xA003, kLong, 1, uint32_t(m_height));
    setifd(0xA005, kLong, 1, kInteroperabilityAt);
    sourceValueOr(kBlockExif, 0xA300, kUndefined, 1, 3);
    sourceValueOr(kBlockExif, 0xA301, kUndefined, 1, 1);
    for (uint16_t tag = 0xA401; tag <= 0xA403; ++tag)
        sourceValueOr(kBlockExif, tag, kShort, 1, 0);
    copyOrRational(kBlockExif, 0xA404, kRational, 0, 1);
    for (uint16_t tag : {0xA405, 0xA406, 0xA408, 0xA409, 0xA40A})
        sourceValueOr(kBlockExif, tag, kShort, 1, 0);
    // The space before the maker note is limited while copied source data varies in length. What
    // does not fit goes to the area between kExifOverflowAt and the thumbnail.
    uint32_t overflow = kExifOverflowAt;
    return flushIfd(kExifAt, kMakerNoteAt, 0, nullptr, &overflow, kThumbnailAt);
}

bool CZrwHeader::createMakerNote()
{
    const int B = kBlockMakerNote;
    // Tags missing from the source are still written, with count 0 and no data.
    for (uint16_t tag : {0x0010, 0x0018, 0x0020})
        copyOr(B, tag, kUndefined, 0, 0);
    sourceValueOr(B, 0x0102, kLong, 1, 0);
    copyOrRational(B, 0x0104, kSRational, 0, 1);
    sourceValueOr(B, 0x0105, kLong, 1, 0);
    sourceValueOr(B, 0x0112, kLong, 1, 0);
    copyOr(B, 0x0114, kUndefined, 0, 0);
    sourceValueOr(B, 0x0115, kLong, 1, 0);
    copyOr(B, 0x0116, kUndefined, 0, 0);
    sourceValueOr(B, 0x2000, kUndefined, 1, 0);
    sourceValueOr(B, 0x2002, kLong, 1, 0);
    static constexpr uint8_t kZeros[256] = {};
    copyOrBytes(B, 0x2003, kAscii, 256, kZeros, 256);
    // These tags are written only when the source has them. The empty fallback applies if the
    // entry is there but its data cannot be copied.
    for (uint16_t tag = 0x2004; tag <= 0x2009; ++tag)
    {
        if (m_source->m_makerNote.gettagifd(tag) != nullptr)
            sourceValueOr(B, tag, kSLong, 0, 0);
    }
    setifd(0xB000, kByte, 4, 0x00000103); // 3, 1, 0, 0: format version 4
    sourceValueOr(B, 0xB001, kShort, 1, 256);
    copyOrBytes(B, 0xB020, kAscii, 2, "-", 2);
    for (uint16_t tag : {0xB021, 0xB022, 0xB023, 0xB024, 0xB025, 0xB026, 0xB027, 0xB029})
        sourceValueOr(B, tag, kLong, 1, 0);
    copyOrBytes(B, 0xB02A, kByte, 8, kZeros, 8);
    {
        // Height goes before width. The same array serves both tags, which works because the queue
        // holds copies of the bytes.
        uint8_t size[8];
        StoreLE32(size, uint32_t(m_height));
        StoreLE32(size + 4, uint32_t(m_width));
        copyOrBytes(B, 0xB02B, kLong, 2, size, 8);
        StoreLE32(size, 1080);
        StoreLE32(size + 4, 1616);
        copyOrBytes(B, 0xB02C, kLong, 2, size, 8);
    }
    return flushIfd(kMakerNoteAt, kInteroperabilityAt, 0);
}

bool CZrwHeader::createInteroperability()
{
    // Four bytes each: R98 includes its terminator, while 0100 is undefined data and leaves it
    // out.
    copyOrBytes(kBlockInteroperability, 1, kAscii, 4, "R98", 4);
    copyOrBytes(kBlockInteroperability, 2, kUndefined, 4, "0100", 4);
    return flushIfd(kInteroperabilityAt, kIfd1At, 0);
}

bool CZrwHeader::create1st()
{
    const int B = kBlock1st;
    sourceValueOr(B, 254, kLong, 1, 1);
    setifd(259, kShort, 1, 6);
    copyOrBytes(B, 271, kAscii, 6, "TAVU ", 6);
    copyOrBytes(B, 272, kAscii, 9, "        ", 9);
    {
        CIfd const* entry = m_source->m_1st.gettagifd(274);
        setifd(274, kShort, 1, entry != nullptr ? entry->value : 1);
    }
    copyOrRational(B, 282, kRational, 72, 1);
    copyOrRational(B, 283, kRational, 72, 1);
    setifd(296, kShort, 1, 2);
    copyOrBytes(B, 306, kAscii, 20, "0000:00:00 00:00:00", 20);
    setifd(513, kLong, 1, kThumbnailAt);
    setifd(514, kLong, 1, kThumbnailLength);
    // The limit is the Exif overflow area: createExif may already have put data there, which this
    // IFD must not overwrite. A next pointer of 0 ends the IFD chain.
    return flushIfd(kIfd1At, kExifOverflowAt, 0);
}

bool CZrwHeader::createGPS()
{
    return true;
}

// Writes the IFD through which a reader finds the private block and the application IFD. It stays
// unscrambled, since it carries the seed needed to decipher the block.
bool CZrwHeader::createDevlopingInfomation()
{
    setifd(0x7200, kLong, 1, kPrivateBlockAt);
    // The length of the whole reserved area, not of the part createEncrypted ends up using.
    setifd(0x7201, kLong, 1, kPrivateBlockLength);
    setifd(0x7202, kShort, 1, 0);
    setifd(0x7220, kShort, 1, 1);
    // Must be the seed createEncrypted scrambles with, or the block cannot be deciphered again.
    setifd(0x7221, kUndefined, 4, kPrivateSeed);
    setifd(0x7240, kLong, 1, kApplicationAt);
    // A 0 here tells GetHistoryIFDbyIndex that the file has no history.
    setifd(0x7241, kLong, 1, 0);
    copyOr(kBlockPrivateData, 0x7250, kShort, 0, 0);
    sourceValueOr(kBlockPrivateData, 0x7251, kShort, 1, 0);
    return flushIfd(kDevelopmentInfoAt, kPrivateBlockAt, 0);
}

// Queues one tag from the matching field of a parameter record. Runs of neighbouring tags are
// looked up in tables by their distance from the first tag, the others in the switch below.
// createEncrypted and saveDevMode both rely on this one mapping.
void CZrwHeader::setrecordtag(uint16_t tag, Parameter const& r)
{
    // The order of each table follows the tag numbers: 0x7843 - 0x7841 = 2 selects
    // absChromaDefMtxDeltaA. Inserting or moving an element would shift the values of all later
    // tags.
    int16_t const* const chroma[6] = {r.absCaptureChromaDefMtx, r.absChromaDefMtxBase,
                                      r.absChromaDefMtxDeltaA,  r.absChromaDefMtxDeltaD,
                                      r.absChromaDefMtxDeltaF,  r.absChromaDefMtxDeltaSt};
    int16_t const* const ycbcr[6] = {r.absCaptureYCbCrMtx, r.absYCbCrMtxBase,   r.absYCbCrMtxDeltaA,
                                     r.absYCbCrMtxDeltaD,  r.absYCbCrMtxDeltaF, r.absYCbCrMtxDeltaSt};
    int16_t const* const presets[14] = {
        r.absPresetWhiteBalanceD55,   r.absPresetWhiteBalanceCloud, r.absPresetWhiteBalanceA,
        r.absPresetWhiteBalanceSt,    r.absPresetWhiteBalance4500K, r.absPresetWhiteBalanceShade,
        r.absPresetWhiteBalanceF6,    r.absPresetWhiteBalanceF8,    r.absPresetWhiteBalanceF10,
        r.absPresetWhiteBalanceFA,    r.absPresetWhiteBalance8500K, r.absPresetWhiteBalance6000K,
        r.absPresetWhiteBalance3200K, r.absPresetWhiteBalance2500K};
    uint16_t const demosaic[13] = {r.demoGApComGain,
                                   r.demoGApComThreshold,
                                   r.demoDiagonalGApComGain,
                                   r.demoDiagonalGApComThreshold,
                                   r.demoYApComGain,
                                   r.demoYApComThreshold,
                                   r.demoYApComKneeGain,
                                   r.demoYApComKneeThreshold,
                                   r.demoCorrelationGain,
                                   r.demoCorrelationThreshold,
                                   r.demoCorrelationCompensate,
                                   r.demoZipperReduction,
                                   r.demoGAttenuation};
    // The record holds these as 32-bit values, but the file takes only their low 16 bits: -3 is
    // stored as 0xFFFD.
    int32_t const noise[32] = {r.bsnrClpOfst,
                               r.bsnrClpGr,
                               r.bsnrClpR,
                               r.bsnrClpB,
                               r.bsnrClpGb,
                               r.bsnrThreshP0,
                               r.bsnrThreshP1,
                               r.bsnrThreshTh0,
                               r.bsnrThreshGain,
                               r.bsnrSigmaEpR,
                               r.bsnrSigmaEpG,
                               r.bsnrSigmaEpB,
                               r.bsnrHighGainR,
                               r.bsnrHighGainG,
                               r.bsnrHighGainB,
                               r.bsnrHighLimitR,
                               r.bsnrHighLimitG,
                               r.bsnrHighLimitB,
                               r.cnrClpR,
                               r.cnrClpG,
                               r.cnrClpB,
                               r.cnrThreshCr,
                               r.cnrThreshCb,
                               r.cnrThreshMask,
                               r.bsnrBrendLThreshGr,
                               r.bsnrBrendLThreshR,
                               r.bsnrBrendLThreshB,
                               r.bsnrBrendLThreshGb,
                               r.bsnrBrendLLThreshGr,
                               r.bsnrBrendLLThreshR,
                               r.bsnrBrendLLThreshB,
                               r.bsnrBrendLLThreshGb};
    int16_t const highlight[8] = {r.hdcmEraseLevel, r.hdcmThR,  r.hdcmThG,       r.hdcmThB,
                                  r.hdcmYBend,      r.hdcmYEnd, r.hdcmYEndFinal, r.hdcmTCSRate};

    if (tag >= 0x7841 && tag <= 0x7846)
        return setshortarrayifd(tag, kSShort, chroma[tag - 0x7841], 8);
    if (tag >= 0x7861 && tag <= 0x7866)
        return setshortarrayifd(tag, kSShort, ycbcr[tag - 0x7861], 9);
    if (tag >= 0x7820 && tag <= 0x782D)
        return setshortarrayifd(tag, kSShort, presets[tag - 0x7820], 3);
    if (tag >= 0x78B0 && tag <= 0x78BC)
        return setsingleshort(tag, kShort, demosaic[tag - 0x78B0]);
    // From 0x78D8, index 24 and bsnrBrendLThreshGr, the last eight values are written as signed;
    // those before it are unsigned.
    if (tag >= 0x78C0 && tag <= 0x78DF)
        return setsingleshort(tag, tag >= 0x78D8 ? kSShort : kShort, uint16_t(noise[tag - 0x78C0]));
    if (tag >= 0x7882 && tag <= 0x7889)
        return setsingleshort(tag, kSShort, uint16_t(highlight[tag - 0x7882]));
    switch (tag)
    {
    case 0x7310:
        return setshortarrayifd(tag, kShort, r.DigitalClamp, 4);
    case 0x7311:
        return setsingleshort(tag, kShort, r.DigitalAEGain);
    case 0x7312:
        return setshortarrayifd(tag, kSShort, r.AutoLevelBalance, 4);
    case 0x7313:
        return setshortarrayifd(tag, kSShort, r.LevelBalance, 4);
    case 0x7314:
        return setshortarrayifd(tag, kSShort, r.AutoWhiteBalance, 3);
    case 0x7315:
        return setshortarrayifd(tag, kSShort, r.WhiteBalance, 3);
    case 0x7847:
        return setshortarrayifd(tag, kSShort, r.absAutoChromaMtxBlendRatio, 4);
    case 0x7848:
        return setshortarrayifd(tag, kSShort, r.absCaptureChromaMtxBlendRatio, 4);
    case 0x7867:
        return setshortarrayifd(tag, kSShort, r.absAutoYCbCrMtxBlendRatio, 4);
    case 0x7868:
        return setshortarrayifd(tag, kSShort, r.absCaptureYCbCrMtxBlendRatio, 4);
    case 0x7800:
        return setshortarrayifd(tag, kSShort, r.absLinearMtx, 9);
    case 0x7801:
        return setshortarrayifd(tag, kSShort, r.absYMtx, 3);
    case 0x7802:
        return setshortarrayifd(tag, kSShort, r.absMainGamma, 512);
    case 0x7803:
        return setshortarrayifd(tag, kSShort, r.absYGamma, 512);
    case 0x7804:
        return setshortarrayifd(tag, kSShort, r.absOptionalLinearMtx, 3);
    case 0x78BD:
        return setshortarrayifd(tag, kShort, r.demoChromaInterpolationGain, 2);
    case 0x78BE:
        return setshortarrayifd(tag, kShort, r.demoChromaBalance, 2);
    case 0x78BF:
        return setsingleshort(tag, kShort, r.demoArtefactReductionGain);
    case 0x78A0:
        // Switches are stored as exactly 0 or 1.
        return setsingleshort(tag, kShort, r.bsnrEnable ? 1 : 0);
    case 0x78A1:
        return setsingleshort(tag, kShort, r.cnrEnable ? 1 : 0);
    case 0x7849:
        return setsingleshort(tag, kSShort, uint16_t(r.absDrawLevelHalfRadius));
    case 0x784A:
        return setsingleshort(tag, kSShort, uint16_t(r.absDrawLevelQuarterRadius));
    case 0x784B:
        return setsingleshort(tag, kSShort, uint16_t(r.absDrawLevelZeroDistance));
    case 0x784C:
        return setshortarrayifd(tag, kSShort, r.absDrawGain, 4);
    case 0x784D:
        return setshortarrayifd(tag, kSShort, r.absSaturationDrawGain, 4);
    case 0x784E:
        return setshortarrayifd(tag, kSShort, r.absDrawCbCrOffset, 8);
    case 0x784F:
        return setshortarrayifd(tag, kSShort, r.absDrawCenter, 2);
    case 0x7850:
        return setsingleshort(tag, kShort, uint16_t(r.absDrawThrough));
    case 0x7870:
        return setsingleshort(tag, kShort, uint16_t(r.hdcmNodeUpGain));
    case 0x7871:
        return setsingleshort(tag, kShort, uint16_t(r.hdcmSmWidth));
    case 0x787A:
        return setsingleshort(tag, kShort, uint16_t(r.hdcmStartComp));
    case 0x787B:
        return setsingleshort(tag, kShort, uint16_t(r.hdcmEndComp));
    case 0x787D:
        return setsingleshort(tag, kShort, uint16_t(r.hdcmEnable));
    case 0x787E:
        return setsingleshort(tag, kShort, uint16_t(r.absYHighChromaSuppressGain));
    case 0x787F:
        return setsingleshort(tag, kShort, uint16_t(r.absYHighChromaSuppressThreshold));
    case 0x7880:
        return setsingleshort(tag, kShort, uint16_t(r.absYLowChromaSuppressGain));
    case 0x7881:
        return setsingleshort(tag, kShort, uint16_t(r.absYLowChromaSuppressThreshold));
    case 0x788A:
        return setshortarrayifd(tag, kShort, r.hdcmCompFunc, 8);
    case 0x788B:
        return setshortarrayifd(tag, kShort, r.hdcmBlendFunc_bright, 29);
    case 0x788C:
        return setshortarrayifd(tag, kShort, r.hdcmBlendFunc_dark, 29);
    case 0x788D:
        return setsingleshort(tag, kShort, uint16_t(r.hdcmStartCompM1EV));
    case 0x788E:
        return setsingleshort(tag, kShort, uint16_t(r.hdcmEndCompM1EV));
    case 0x788F:
        return setsingleshort(tag, kShort, uint16_t(r.hdcmStartCompM2EV));
    case 0x7890:
        return setsingleshort(tag, kShort, uint16_t(r.hdcmEndCompM2EV));
    case 0x7771:
        return setsingleshort(tag, kShort, uint16_t(r.colorSpace));
    case 0x78EB:
        return setsingleshort(tag, kShort, r.wdrEnable ? 1 : 0);
    case 0x78EC:
        return setifd(tag, kByte, 1, r.wdrLvAuto);
    case 0x78ED:
        return setifd(tag, kByte, 1, r.wdrModeAuto);
    // A tag without a field in the record queues nothing, so the IFD simply lacks it.
    default:
        return;
    }
}

// Fills the private block: the main IFD, the mode list, then one IFD per mode, and scrambles the
// used part at the end. Matrices, gains and noise values come from the as-shot record. The drawing
// and dynamic-range tags prefer the source's own entry and use the record or a constant when there
// is none.
bool CZrwHeader::createEncrypted()
{
    Parameter const& r = *m_asShot;
    const int M = kBlockMain;
    CIfdBlock const& sourceMain = m_source->m_privateMain;

    for (uint16_t tag : {0x7310, 0x7311, 0x7312, 0x7313, 0x7314, 0x7315})
        setrecordtag(tag, r);
    setsingleshort(0x7316, kShort, 0);
    for (uint16_t tag = 0x7841; tag <= 0x7848; ++tag)
        setrecordtag(tag, r);
    for (uint16_t tag = 0x7861; tag <= 0x7868; ++tag)
        setrecordtag(tag, r);
    for (uint16_t tag = 0x7800; tag <= 0x7804; ++tag)
        setrecordtag(tag, r);
    {
        // The first of the two tags that the source has supplies the value, and 0 stands in when
        // it has neither.
        CIfd const* space = sourceMain.gettagifd(0x74C6);
        if (space == nullptr)
            space = sourceMain.gettagifd(0x7771);
        setifd(0x74C6, kShort, 1, space != nullptr ? space->value : 0);
    }
    for (uint16_t tag = 0x7820; tag <= 0x782D; ++tag)
        setrecordtag(tag, r);
    for (uint16_t tag = 0x78B0; tag <= 0x78BF; ++tag)
        setrecordtag(tag, r);
    setrecordtag(0x78A0, r);
    setrecordtag(0x78A1, r);
    for (uint16_t tag = 0x78C0; tag <= 0x78DF; ++tag)
        setrecordtag(tag, r);
    for (uint16_t tag = 0x7849; tag <= 0x784E; ++tag)
    {
        // keepType leaves the entry in the type the source used, so the 0 passed as type has no
        // effect.
        if (!setifdcopy(M, tag, 0, true))
            setrecordtag(tag, r);
    }
    static constexpr uint8_t kDrawCenter[4] = {0xFB, 0x18, 0x21, 0x00};
    setifd(0x784F, kSShort, 2, kDrawCenter, 4);
    setrecordtag(0x7850, r);
    for (uint16_t tag : {0x7870, 0x7871, 0x787A, 0x787B, 0x787D, 0x787E, 0x787F, 0x7880, 0x7881})
        setrecordtag(tag, r);
    for (uint16_t tag = 0x7882; tag <= 0x7890; ++tag)
        setrecordtag(tag, r);
    setifd(0x7770, kAscii, 7, "AsShot", 7);
    if (!setifdcopy(M, 0x7771, 0, true))
        setrecordtag(0x7771, r);
    setifdcopy(M, 0x78E1, 0, true); // only when the source has it
    for (uint16_t tag : {0x78EB, 0x78EC, 0x78ED})
    {
        if (!setifdcopy(M, tag, 0, true))
            setrecordtag(tag, r);
    }
    {
        CIfd const* range = m_source->m_makerNote.gettagifd(0xB025);
        // -1 marks a missing maker-note tag and leads to level 0 and mode 0. A value of 10 gives
        // level 50 and mode 3.
        const int v = range != nullptr ? int(range->value & 0xFFFF) : -1;
        if (!setifdcopy(M, 0x78EE, 0, true))
            setifd(0x78EE, kByte, 1, DynamicRangeLevel(v));
        if (!setifdcopy(M, 0x78EF, 0, true))
            setifd(0x78EF, kByte, 1, DynamicRangeMode(v));
    }
    // The three helpers below share one rule: the source's entry in its own type comes first, the
    // listed default second. They differ only in the type of that default.
    auto shorts = [&](uint16_t tag, std::vector<uint16_t> const& values)
    {
        if (!setifdcopy(M, tag, 0, true))
            setshortarrayifd(tag, kShort, values.data(), int(values.size()));
    };
    auto sshort = [&](uint16_t tag, int16_t value)
    {
        if (!setifdcopy(M, tag, 0, true))
            setsingleshort(tag, kSShort, uint16_t(value));
    };
    auto bytes = [&](uint16_t tag, std::vector<uint8_t> const& values)
    {
        if (!setifdcopy(M, tag, 0, true))
            setifd(tag, kByte, uint32_t(values.size()), values.data(), uint32_t(values.size()));
    };
    shorts(0x78F0, {1024, 922, 717, 512, 307, 102, 0});
    shorts(0x78F1, std::vector<uint16_t>(7, 32767));
    shorts(0x78F2, std::vector<uint16_t>(7, 0));
    {
        std::vector<uint16_t> gamma;
        // Seven groups of three, so the default holds 21 values.
        for (int k = 0; k < 7; ++k)
            gamma.insert(gamma.end(), {2048, 2048, 4096});
        shorts(0x78F3, gamma);
    }
    bytes(0x78F4, std::vector<uint8_t>(7, 3));
    bytes(0x78F5, std::vector<uint8_t>(7, 115));
    bytes(0x78F6, std::vector<uint8_t>(7, 0));
    bytes(0x78F7, std::vector<uint8_t>(4, 32));
    shorts(0x78F8, {4095});
    shorts(0x78F9, {8191});
    bytes(0x78FA, {0});
    bytes(0x78FB, {4});
    bytes(0x78FC, {9, 9});
    bytes(0x78FD, std::vector<uint8_t>(25, 128));
    shorts(0x78FE, {2048});
    bytes(0x7901, {38});
    bytes(0x7902, {38});
    shorts(0x7903, {2048});
    bytes(0x7908, {7});
    for (uint16_t tag = 0x7909; tag <= 0x790C; ++tag)
        sshort(tag, 32767);
    for (uint16_t tag = 0x790D; tag <= 0x790F; ++tag)
        shorts(tag, {65535});
    shorts(0x7910, {1024});
    shorts(0x7911, {8192});
    shorts(0x7912, {8192});
    for (uint16_t tag = 0x7913; tag <= 0x7915; ++tag)
        shorts(tag, {0});
    shorts(0x7916, {2048});
    shorts(0x7917, {2048});
    shorts(0x7918, {4096});
    sshort(0x7919, 0);
    shorts(0x791A, {640});
    bytes(0x791B, {3});
    bytes(0x791C, {77});
    bytes(0x791D, {0});
    shorts(0x791E, {65535});
    shorts(0x791F, {65535});
    shorts(0x7920, {0});
    {
        const XpRectTemplate<long> area = m_context->GetEffectivePixelsArea();
        // The tag holds left, top, right, bottom, each cut to 16 bits; ZrwImport::SetArea reads it
        // back by the same four indices.
        const uint16_t values[4] = {uint16_t(area.left), uint16_t(area.top), uint16_t(area.right),
                                    uint16_t(area.bottom)};
        shorts(0x74C3, std::vector<uint16_t>(values, values + 4));
    }
    static constexpr uint8_t kSepiaChroma[4] = {0xEE, 0xFF, 0x0D, 0x00};
    if (!setifdcopy(M, 0x74C5, 0, true))
        setifd(0x74C5, kSShort, 2, kSepiaChroma, 4);

    // The mode list: 4 bytes per source mode at the data cursor, the mode IFDs behind it.
    CIfd const* list = sourceMain.gettagifd(0x74C0);
    const uint32_t sourceModes = uint32_t(m_source->m_modes.size());
    // A placeholder with count 0: the positions of the mode IFDs are known only after they are
    // written, so the entry is patched further down.
    setifd(0x74C0, kLong, 0, 0);
    // Must be taken before flushIfd empties the queue. Entries keep their queue order, so this
    // index also finds the slot in the written table.
    const size_t listEntry = m_pending.size() - 1;
    const uint32_t blockEnd = kPrivateBlockAt + kPrivateBlockLength;
    uint32_t dataEnd = 0;
    if (!flushIfd(kPrivateBlockAt, blockEnd, 0, &dataEnd))
        return false;
    const uint32_t listAt = dataEnd;
    // Space is reserved for every source mode, even if some are skipped later: three modes with
    // the list at 5000 put the first mode IFD at 5012.
    uint32_t at = listAt + 4 * sourceModes;
    if (at > blockEnd)
        return false;
    std::vector<uint32_t> written;
    for (uint32_t j = 0; j < sourceModes; ++j)
    {
        CIfd const* name = m_source->m_modes[j].gettagifd(0x7770);
        std::vector<uint8_t> text;
        // A mode without a readable name is left out, as are those with an unknown name or no
        // record in the context. The written list then is shorter than the source's.
        if (name == nullptr || !SourceBytes(*name, text))
            continue;
        const std::string modeName = NameOf(text);
        const tavu_morvane::color_mode mode =
            vendor_transferred::KXFBase::ColorModeByString(modeName.c_str());
        Parameter const* record =
            mode != tavu_morvane::ColorModeUnknown ? m_context->ParameterForColorMode(mode) : nullptr;
        if (record == nullptr)
            continue;
        uint32_t end = 0;
        // Each mode IFD starts where the data of the previous one ended, so the modes are packed
        // without fixed positions.
        if (!saveDevMode(int(j), *record, at, &end))
            return false;
        written.push_back(at);
        at = end;
    }
    // The main IFD is already in the buffer, so count and value are patched straight into its
    // table slot.
    uint8_t* slot = m_buffer.data() + kPrivateBlockAt + 2 + 12 * listEntry;
    if (list != nullptr)
    {
        StoreLE32(slot + 4, uint32_t(written.size()));
        // A single LONG fits the value field and is stored there. Two or more need the list
        // reserved at listAt, and the field holds its offset.
        if (written.size() == 1)
            StoreLE32(slot + 8, written[0]);
        else if (written.size() > 1)
        {
            StoreLE32(slot + 8, listAt);
            for (size_t i = 0; i < written.size(); ++i)
                StoreLE32(m_buffer.data() + listAt + 4 * i, written[i]);
        }
    }

    // Whole words from the block start: a last partial word would be left plain and read scrambled.
    uint32_t end = kPrivateBlockAt + ((at - kPrivateBlockAt + 3) & ~3u);
    // 10 used bytes round up to 12; the cap keeps that rounding from reaching past the block.
    if (end > blockEnd)
        end = blockEnd;
    // This has to be the last step: anything patched in later would be plain bytes in the
    // scrambled part and come out garbled. The reader undoes it with the same call, starting like
    // this one at the first byte of the block.
    vendor_transferred::MSequence keystream(kPrivateSeed);
    keystream.Shuffle(m_buffer.data() + kPrivateBlockAt, m_buffer.data() + end);
    return true;
}

// Writes the IFD of one mode at `at` and reports in end where the next one may start. sourceMode
// indexes the source's m_modes, and r is the context's record for the same colour mode, used where
// the source has no entry.
bool CZrwHeader::saveDevMode(int sourceMode, Parameter const& r, uint32_t at, uint32_t* end)
{
    const int B = kBlockMode + sourceMode;
    auto copyOrRecord = [&](uint16_t tag)
    {
        if (!setifdcopy(B, tag, 0, true))
            setrecordtag(tag, r);
    };
    // Unlike the groups below, these matrices come from the record even when the source mode has
    // its own.
    for (uint16_t tag = 0x7842; tag <= 0x7846; ++tag)
        setrecordtag(tag, r);
    for (uint16_t tag = 0x7862; tag <= 0x7866; ++tag)
        copyOrRecord(tag);
    for (uint16_t tag = 0x7312; tag <= 0x7315; ++tag)
        copyOrRecord(tag);
    for (uint16_t tag = 0x7800; tag <= 0x7804; ++tag)
        copyOrRecord(tag);
    for (uint16_t tag = 0x78B0; tag <= 0x78BF; ++tag)
        copyOrRecord(tag);
    copyOrRecord(0x78A0);
    copyOrRecord(0x78A1);
    for (uint16_t tag = 0x78C0; tag <= 0x78DF; ++tag)
        copyOrRecord(tag);
    for (uint16_t tag = 0x7849; tag <= 0x7850; ++tag)
        copyOrRecord(tag);
    for (uint16_t tag : {0x7870, 0x7871, 0x787A, 0x787B, 0x787D, 0x787E, 0x787F, 0x7880, 0x7881})
        copyOrRecord(tag);
    for (uint16_t tag = 0x7882; tag <= 0x788C; ++tag)
        copyOrRecord(tag);
    static constexpr uint16_t kOverExposure[4] = {9600, 19200, 6400, 16320};
    for (uint16_t k = 0; k < 4; ++k)
    {
        // Looked up in the source's main IFD, not in the mode's own, with the constant for this
        // tag as fallback.
        if (!setifdcopy(kBlockMain, uint16_t(0x788D + k), 0, true))
            setsingleshort(uint16_t(0x788D + k), kShort, kOverExposure[k]);
    }
    {
        // Names shorter than 5 bytes are padded so that they lie out of line.
        CIfd const* name = m_source->m_modes[size_t(sourceMode)].gettagifd(0x7770);
        std::vector<uint8_t> text;
        if (name == nullptr || !SourceBytes(*name, text))
            return false;
        // Raw with its terminator takes 4 bytes and would fit the value field; the fifth byte
        // makes flushIfd store it behind the table.
        if (text.size() < 5)
            text.resize(5, 0);
        setifd(0x7770, kAscii, uint32_t(text.size()), text.data(), uint32_t(text.size()));
    }
    copyOrRecord(0x7771);
    // All modes share the end of the private block as their limit, so a mode that does not fit
    // makes the header fail.
    return flushIfd(at, kPrivateBlockAt + kPrivateBlockLength, 0, end);
}

// Stores the user's current settings from the adjuster, the parser and the tone curves. Nothing
// here is copied from the source's application IFD.
bool CZrwHeader::createApplication()
{
    Adjuster const& a = *m_context->GetAdjuster();
    setifd(0x8000, kLong, 1, uint32_t(a.userSelectColorMode));
    setifd(0x8002, kLong, 1, uint32_t(a.userWhiteBalanceMode));
    setifd(0x8013, kShort, 1, uint16_t(a.userColorTemp));
    // The order fixes the tags: userTempAdjust goes to 0x8014 and userThreshold, the tenth, to
    // 0x801D. The values are signed, so their bits travel through uint32_t into a SLONG.
    int const values[] = {
        a.userTempAdjust, a.userColorRendering, a.userSaturation, a.userContrast,   a.userExposure,
        a.userHue,        a.userApComGain,      a.userOvershoot,  a.userUndershoot, a.userThreshold};
    for (int k = 0; k < 10; ++k)
        setifd(uint16_t(0x8014 + k), kSLong, 1, uint32_t(values[k]));
    setifd(0x801E, kShort, 1, uint16_t(a.userEnableNR));
    const uint16_t gray[4] = {uint16_t(a.userGrayPointX0), uint16_t(a.userGrayPointY0),
                              uint16_t(a.userGrayPointX1), uint16_t(a.userGrayPointY1)};
    setshortarrayifd(0x8021, kShort, gray, 4);
    setifd(0x8022, kShort, 1, uint16_t(a.userTREMode));
    setifd(0x8023, kSLong, 1, uint32_t(a.userTREShadow));
    setifd(0x8024, kSLong, 1, uint32_t(a.userTREHilite));
    setifd(0x8026, kShort, 1, uint16_t(a.userFlagHueTurnBlock));
    setifd(0x8027, kSLong, 1, uint32_t(a.userNRAmount));
    setifd(0x8028, kSLong, 1, uint32_t(a.userNREdge));
    setifd(0x8029, kSLong, 1, uint32_t(a.userNRChroma));
    setifd(0x802D, kSLong, 1, uint32_t(a.userTREShadowDetail));
    // Stays zero when the context has no parser, so the three tags are written in either case.
    int pi[3] = {0, 0, 0};
    if (vendor_transferred::Parser* parser = m_context->GetParser())
        parser->getPIParameters(pi[0], pi[1], pi[2]);
    for (int k = 0; k < 3; ++k)
        setifd(uint16_t(0x8030 + k), kSLong, 1, uint32_t(pi[k]));
    the_curve::ToneCurve** curves = m_context->GetToneCurves();
    for (int c = 0; c < kCurveSlots; ++c)
    {
        // Neither the array nor a single slot has to exist: a missing curve counts as 0 points and
        // yields two empty entries.
        the_curve::ToneCurve const* curve = curves != nullptr ? curves[c] : nullptr;
        int n = curve != nullptr ? curve->numPoints : 0;
        // Clamped to the local arrays: -2 becomes 0 and 16 becomes 10, which drops the points
        // beyond the tenth.
        n = n < 0 ? 0 : n > kMaxCurvePoints ? kMaxCurvePoints : n;
        uint16_t x[kMaxCurvePoints], y[kMaxCurvePoints];
        for (int j = 0; j < n; ++j)
        {
            x[j] = uint16_t(curve->points[j][0]);
            y[j] = uint16_t(curve->points[j][1]);
        }
        // The x and y values of a curve lie four tags apart: curve 2 uses 0x9002 and 0x9006. Only
        // the n filled elements are read from the arrays.
        setshortarrayifd(uint16_t(0x9000 + c), kShort, x, n);
        setshortarrayifd(uint16_t(0x9004 + c), kShort, y, n);
    }
    setifd(0x9008, kLong, 1, 0);
    return flushIfd(kApplicationAt, kRawIfdAt, 0);
}

// Describes the raw strip. Since the strip is copied unchanged, the tags that say how it is coded
// come from the source where possible, with the context or a constant as fallback.
bool CZrwHeader::createRAWMain()
{
    const int B = kBlockRaw;
    setifd(254, kLong, 1, 0);
    setifd(256, kShort, 1, uint16_t(m_width));
    setifd(257, kShort, 1, uint16_t(m_height));
    sourceValueOr(B, 258, kShort, 1, 12);
    // Without a compression tag the context's coding decides: plain samples, or coded ones named by 0x7000.
    int coding = 0;
    if (vendor_transferred::Parser* parser = m_context->GetParser())
        coding = parser->RawCoding();
    sourceValueOr(B, 259, kShort, 1, coding == 0 ? 1 : 0x7FFF);
    sourceValueOr(B, 262, kShort, 1, 0);
    sourceValueOr(B, 277, kShort, 1, 1);
    sourceValueOr(B, 284, kShort, 1, 1);
    copyOrRational(B, 282, kRational, 350, 1);
    copyOrRational(B, 283, kRational, 350, 1);
    setifd(296, kShort, 1, 2);
    // Two SHORTs packed in one word, stored as 02 00 02 00: a pattern of 2 by 2. The next default
    // is stored as 00 01 01 02, in TIFF's colour codes red, green, green, blue.
    sourceValueOr(B, 33421, kShort, 2, 0x00020002);
    sourceValueOr(B, 33422, kByte, 4, 0x02010100);
    sourceValueOr(B, 0x7000, kShort, 1, coding == 0 ? 1 : uint32_t(coding));
    sourceValueOr(B, 0x7001, kShort, 1, 1);
    static constexpr uint16_t kThresholds[4] = {8000, 10400, 12900, 14100};
    static constexpr uint16_t kOffsets[4] = {4000, 7200, 10050, 12075};
    if (!setifdcopy(B, 0x7010, kShort))
        setshortarrayifd(0x7010, kShort, kThresholds, 4);
    if (!setifdcopy(B, 0x7011, kShort))
        setshortarrayifd(0x7011, kShort, kOffsets, 4);
    sourceValueOr(B, 0x7020, kSShort, 1, 3);
    // DoSave writes the strip directly behind the header, so its offset is the header's length,
    // whatever it was in the source.
    setifd(273, kLong, 1, uint32_t(kHeaderLength));
    sourceValueOr(B, 278, kShort, 1, uint32_t(m_height));
    {
        // There is no default for the strip's length, as a wrong one would make the raw data
        // unreadable.
        CIfd const* counts = m_source->m_raw.gettagifd(279);
        if (counts == nullptr)
            return false;
        setifd(279, kLong, uint32_t(counts->count), counts->value);
    }
    return flushIfd(kRawIfdAt, kPreviewAt, 0);
}

// ---- CZrwWriter --------------------------------------------------------------------------------------

CZrwWriter::CZrwWriter(XpAbstractFile& destination, XpAbstractFile& source, tavu_ostrel_utility::KXF* context)
    : m_context(context), m_destination(destination), m_source(source)
{
}

CZrwWriter::~CZrwWriter() = default;

// Returns xperrNone or the first error met. The destination is written from its current position
// on and is not rewound, and after a write error it may hold part of the file.
long CZrwWriter::DoSave()
{
    int64_t offset = 0, count = 0;
    std::vector<uint8_t> piece;
    {
        CZrwHeader header;
        // The source is rewound first because CZrw::Load expects the file header at the current
        // position.
        if (m_source.Seek(0, XpAbstractFile::seekBegin) != 0 || !header.getSource(m_source))
            return xperrGeneric;
        offset = header.GetRawDataOffset();
        count = header.GetRawDataCount();
        if (offset < 0 || count < 0 || !header.createHeader(CZrwHeader::kHeaderLength, m_context))
            return xperrGeneric;
        // A source that cannot hold its strip is refused before anything is written.
        const long long size = m_source.GetSize();
        // The check is skipped when the stream reports a negative size; the copy loop then finds a
        // missing end by itself.
        if (size >= 0 && offset + count > size)
            return xperrFileEndOfFile;
        long long done = 0;
        if (const long error = m_destination.Write(header.GetBuffer(), header.GetLength(), &done))
            return error;
        // A write that reports success but took fewer bytes than asked for still counts as failed.
        if (done != header.GetLength())
            return xperrFileWriteFailed;
    }
    // Parsing has left the source at some other position, so the copy has to seek to the strip.
    if (m_source.Seek(offset, XpAbstractFile::seekBegin) != 0)
        return xperrFileReadFailed;
    try
    {
        piece.resize(size_t(kCopyPiece));
    }
    catch (std::bad_alloc const&)
    {
        return xperrNoMemory;
    }
    int64_t copied = 0;
    while (copied < count)
    {
        // The last piece is what remains: 40000 bytes go as 16384, 16384 and 7232.
        const int64_t want = count - copied < kCopyPiece ? count - copied : kCopyPiece;
        long long got = 0;
        if (const long error = m_source.Read(piece.data(), want, &got))
            return error;
        // A short read is fine, because exactly the bytes received are written and counted. A read
        // of nothing would never finish the loop and is taken as the end of the file.
        if (got <= 0 || got > want)
            return xperrFileEndOfFile;
        long long done = 0;
        if (const long error = m_destination.Write(piece.data(), got, &done))
            return error;
        if (done != got)
            return xperrFileWriteFailed;
        copied += got;
    }
    return xperrNone;
}
