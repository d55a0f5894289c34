/*
 * Loads the IFD tree of a little-endian raw file into CIfdBlock tables. CZrw::Load finds IFD0,
 * LoadIfdBlocks follows pointer tags from parent to child, and loadPrivateBlock copies the private
 * block into memory, deciphers it if needed and parses its main and mode IFDs from that copy.
 * CIfd::Read keeps data of up to 4 bytes in the value field and loads longer data from its offset,
 * charging it to a byte budget that one load shares. GetHistoryIFDbyIndex makes its own walk from
 * IFD0 with local blocks and a local budget.
 */
#include "Zrw.h"

#include "ByteOrder.h"
#include "MSequence.h"
#include "RawTagNumbers.h"
#include "XpMemoryFile.h"

#include <cstring>

namespace
{

namespace vt = vendor_transferred;
using tavu_ostrel_utility::LoadLE16;
using tavu_ostrel_utility::LoadLE32;

constexpr uint16_t kTagHistory = 0x7241;
constexpr uint16_t kTagVersionList = 0xD001;

// Reads exactly `size` bytes; a stream may hand out fewer per call.
bool readFully(XpAbstractFile& stream, void* buffer, int64_t size)
{
    auto* out = static_cast<unsigned char*>(buffer);
    while (size > 0)
    {
        long long done = 0;
        // A call that succeeds but delivers nothing counts as failure; otherwise the loop would
        // spin forever at the end of the stream.
        if (stream.Read(out, size, &done) != 0 || done <= 0 || done > size)
            return false;
        out += done;
        size -= done;
    }
    return true;
}

// Types outside these cases, 11 and 12 included, count one byte per element. The writer's
// SourceBytes relies on that to notice such data.
int64_t typeSize(uint16_t type)
{
    switch (type)
    {
    case 3:
    case 8:
        return 2;
    case 4:
    case 9:
        return 4;
    case 5:
    case 10:
        return 8;
    default:
        return 1;
    }
}

// Element j of an entry read as 32-bit little-endian words; false when the entry does not hold it.
bool element32(CIfd const& entry, long j, uint32_t& out)
{
    // Three LONGs are 12 bytes: j = 2 needs 12 and passes, j = 3 needs 16 and fails.
    const int64_t bytes = typeSize(entry.type) * int64_t(entry.count);
    if (j < 0 || entry.count < 0 || (j + 1) * 4 > bytes)
        return false;
    // The check above already asked for at least 4 bytes, so here the entry is exactly one word
    // and j is 0.
    if (bytes <= 4)
    {
        out = entry.value;
        return true;
    }
    // Data above kMaxLoadedSize is not loaded, so a valid entry can still have none.
    if (entry.data == nullptr)
        return false;
    out = LoadLE32(entry.data.get() + 4 * j);
    return true;
}

// Seeks to the IFD that `tag` of `parent` points to and reads it with base 0.
bool loadAtTag(CIfdBlock& block, CIfdBlock const& parent, uint16_t tag, XpAbstractFile& stream,
               int64_t* budget)
{
    // A missing tag, a zero pointer and a failed seek give the same answer, and block is untouched
    // in these cases.
    CIfd const* entry = parent.gettagifd(tag);
    if (entry == nullptr || entry->value == 0 || stream.Seek(entry->value, XpAbstractFile::seekBegin) != 0)
        return false;
    return CZrw::LoadIfd(block, stream, 0, budget);
}

// Reads the 8-byte header at the stream's position and seeks to the IFD0 it names. Another program's
// metadata edit may have written IFD0 anew anywhere in the file; what lies behind the header is then
// stale, or not an IFD at all.
bool seekToIfd0(XpAbstractFile& stream)
{
    unsigned char header[8];
    if (!readFully(stream, header, sizeof header) || (header[0] == 'M' && header[1] == 'M'))
        return false;
    const int64_t ifd0 = LoadLE32(header + 4);
    // IFD0 may not overlap the header and needs room for its 2-byte entry count: a 100-byte stream
    // accepts offsets 8 to 98.
    return ifd0 >= int64_t(sizeof header) && ifd0 <= stream.GetSize() - 2 &&
           stream.Seek(ifd0, XpAbstractFile::seekBegin) == 0;
}

} // namespace

// ---- CIfd ------------------------------------------------------------------------------------------

void CIfd::Set(unsigned short newTag, unsigned short newType, long newCount, long newValue)
{
    // The value is kept unsigned, so file offsets of 2 GB and more stay positive when widened to
    // 64 bits.
    tag = newTag;
    type = newType;
    count = int32_t(newCount);
    value = uint32_t(newValue);
}

long CIfd::gettypesize() const
{
    return long(typeSize(type));
}

// For inline data the pointer leads into this object, so it is valid only as long as the entry
// itself stays in place.
unsigned char const* CIfd::GetValuePtr() const
{
    // Decided by the declared size, so an entry whose data was too large to load gives null, not the
    // offset bytes of its value field.
    if (count >= 0 && typeSize(type) * int64_t(count) <= 4)
        return reinterpret_cast<unsigned char const*>(&value);
    return data.get();
}

unsigned char* CIfd::GetValuePtr()
{
    return const_cast<unsigned char*>(static_cast<CIfd const*>(this)->GetValuePtr());
}

// Tag type and count must be set first, since they give the number of bytes read. The old data is
// released before the copy, so bytes must not point into it. Up to 4 bytes are also mirrored in
// the value field, padded with zeros.
void CIfd::SetValue(unsigned char const* bytes)
{
    data.reset();
    size = 0;
    const int64_t n = count < 0 ? 0 : typeSize(type) * int64_t(count);
    if (n <= 0 || bytes == nullptr)
        return;
    data.reset(new unsigned char[size_t(n)]);
    std::memcpy(data.get(), bytes, size_t(n));
    size = int32_t(n);
    if (n <= 4)
    {
        unsigned char field[4] = {};
        std::memcpy(field, bytes, size_t(n));
        value = LoadLE32(field);
    }
}

// Expects the stream at a 12-byte table entry and, on success, leaves it right behind that entry,
// so that LoadIfd can read entries in a row.
bool CIfd::Read(XpAbstractFile& stream, int64_t* budget)
{
    data.reset();
    size = 0;
    unsigned short t = 0, ty = 0;
    long c = 0, v = 0;
    if (!zrwread::rshort(stream, t) || !zrwread::rshort(stream, ty) || !zrwread::rlong(stream, c) ||
        !zrwread::rlong(stream, v))
        return false;
    // Narrowing to 32 bits first turns a stored 0xFFFFFFFF into -1, which the next check refuses,
    // even where long has 64 bits.
    Set(t, ty, long(int32_t(uint32_t(c))), v);
    if (count < 0)
        return false;

    const int64_t bytes = typeSize(type) * int64_t(count);
    if (bytes <= 4)
    {
        size = int32_t(bytes);
        return true;
    }
    // With base -4096, a file offset of 5000 becomes position 904 in the copied private block.
    // Comparing against extent - at avoids a sum that could overflow.
    const int64_t at = int64_t(value) + base;
    const int64_t extent = stream.GetSize();
    if (at < 0 || at > extent || bytes > extent - at)
        return false;
    // Success with data null and size 0: one huge entry does not make the whole IFD fail, but
    // users of the entry must check for missing data.
    if (bytes > kMaxLoadedSize)
        return true; // kept without data
    if (budget != nullptr)
    {
        if (bytes > *budget)
            return false;
        *budget -= bytes;
    }

    // The data lies elsewhere in the stream; without the way back the next table entry would be
    // read from behind it.
    const long long back = stream.GetCurrentPosition();
    std::unique_ptr<unsigned char[]> copy(new unsigned char[size_t(bytes)]);
    if (stream.Seek(at, XpAbstractFile::seekBegin) != 0 || !readFully(stream, copy.get(), bytes) ||
        stream.Seek(back, XpAbstractFile::seekBegin) != 0)
        return false;
    data = std::move(copy);
    size = int32_t(bytes);
    return true;
}

// ---- CIfdBlock --------------------------------------------------------------------------------------

CIfd* CIfdBlock::getifd(long i)
{
    // Pointers returned here stay valid until the next SetCount, which rebuilds the table.
    return i >= 0 && i < getcount() ? &m_ifds[size_t(i)] : nullptr;
}

CIfd const* CIfdBlock::getifd(long i) const
{
    return i >= 0 && i < getcount() ? &m_ifds[size_t(i)] : nullptr;
}

// The first match in table order wins, so a later duplicate of a tag is not reachable this way.
CIfd* CIfdBlock::gettagifd(unsigned short tag)
{
    for (CIfd& entry : m_ifds)
    {
        if (entry.tag == tag)
            return &entry;
    }
    return nullptr;
}

CIfd const* CIfdBlock::gettagifd(unsigned short tag) const
{
    return const_cast<CIfdBlock*>(this)->gettagifd(tag);
}

void CIfdBlock::SetCount(long n)
{
    m_ifds.clear();
    m_ifds.shrink_to_fit();
    if (n > 0)
        m_ifds.resize(size_t(n));
}

// ---- CZrw -------------------------------------------------------------------------------------------

bool CZrw::Load(XpAbstractFile& stream)
{
    // Everything is reset first, so a second Load on the same object cannot mix in entries of an
    // earlier file. After a failure the blocks read so far remain filled.
    for (CIfdBlock* block : {&m_0th, &m_exif, &m_makerNote, &m_interoperability, &m_1st, &m_privateData,
                             &m_privateMain, &m_application, &m_raw})
        *block = CIfdBlock();
    m_modes.clear();
    // Every number is read little-endian; a big-endian file would only give garbage.
    if (!seekToIfd0(stream))
        return false;
    return LoadIfdBlocks(stream);
}

// Parents are loaded before the blocks their tags point to: Exif before maker note and
// interoperability, private data before application. Each block is required, so the first one
// missing ends the load.
bool CZrw::LoadIfdBlocks(XpAbstractFile& stream)
{
    // Copies of entry data never add up to more than the stream holds, however the IFDs overlap.
    m_budget = stream.GetSize();
    int64_t* budget = &m_budget;
    if (!LoadIfd(m_0th, stream, 0, budget))
        return false;
    if (!loadAtTag(m_exif, m_0th, uint16_t(vt::kTagExif), stream, budget) ||
        !loadAtTag(m_makerNote, m_exif, uint16_t(vt::kTagMakerNote), stream, budget) ||
        !loadAtTag(m_interoperability, m_exif, uint16_t(vt::kTagInterop), stream, budget))
        return false;
    // The second IFD hangs on IFD0's next pointer, not on a tag; 0 means there is none, and the
    // load fails.
    if (m_0th.m_next == 0 || stream.Seek(m_0th.m_next, XpAbstractFile::seekBegin) != 0 ||
        !LoadIfd(m_1st, stream, 0, budget))
        return false;
    if (!loadAtTag(m_privateData, m_0th, uint16_t(vt::kTagPrivateData), stream, budget) ||
        !loadAtTag(m_raw, m_0th, uint16_t(vt::kTagSubIfds), stream, budget) ||
        !loadAtTag(m_application, m_privateData, uint16_t(vt::kTagApplication), stream, budget))
        return false;

    CIfd const* offsetTag = m_privateData.gettagifd(uint16_t(vt::kTagBlockOffset));
    CIfd const* lengthTag = m_privateData.gettagifd(uint16_t(vt::kTagBlockLength));
    CIfd const* seedTag = m_privateData.gettagifd(uint16_t(vt::kTagSeed));
    CIfd const* cipherTag = m_privateData.gettagifd(uint16_t(vt::kTagCipher));
    if (offsetTag == nullptr || lengthTag == nullptr)
        return false;
    uint32_t offset = offsetTag->value;
    // With two or more elements the value field is normally an offset to the list, so the block's
    // position is taken from element 0 instead.
    if (offsetTag->count >= 2 && !element32(*offsetTag, 0, offset))
        return false;
    // A switch of 0 marks a plain block, as the version-4 codec reads it.
    const bool decipher = cipherTag == nullptr || cipherTag->value != 0;
    // A plain block needs no seed; the 0 passed for it below is not used.
    if (decipher && seedTag == nullptr)
        return false;
    return loadPrivateBlock(stream, decipher ? seedTag->value : 0, offset, lengthTag->value, decipher);
}

// Reads from the stream's current position: a 2-byte count, 12 bytes per entry and a 4-byte
// pointer to the next IFD. base is added to the offsets of out-of-line data.
bool CZrw::LoadIfd(CIfdBlock& block, XpAbstractFile& stream, long base, int64_t* budget)
{
    unsigned short n = 0;
    if (!zrwread::rshort(stream, n))
        return false;
    if (n != 0)
    {
        // The table itself must be in the stream before any entry is made.
        const int64_t left = stream.GetSize() - stream.GetCurrentPosition();
        // A count of 65535 asks for 786420 bytes, so a short stream is refused before any memory
        // is taken.
        if (int64_t(n) * 12 > left)
            return false;
        block.SetCount(n);
        for (long i = 0; i < n; ++i)
        {
            CIfd* entry = block.getifd(i);
            entry->base = base;
            if (!entry->Read(stream, budget))
                return false;
        }
    }
    long next = 0;
    if (!zrwread::rlong(stream, next))
        return false;
    block.m_next = uint32_t(next);
    return true;
}

bool CZrw::LoadDecypher(XpAbstractFile& stream, long seed, long offset, long length)
{
    // loadPrivateBlock draws on m_budget, which this entry point has to set because LoadIfdBlocks
    // has not run.
    m_budget = stream.GetSize();
    return loadPrivateBlock(stream, uint32_t(seed), offset, length, true);
}

bool CZrw::loadPrivateBlock(XpAbstractFile& stream, uint32_t seed, int64_t offset, int64_t length,
                            bool decipher)
{
    m_modes.clear();
    const int64_t extent = stream.GetSize();
    if (offset < 0 || length <= 0 || offset > extent || length > extent - offset)
        return false;
    std::vector<uint8_t> block(size_t(length), 0);
    if (stream.Seek(offset, XpAbstractFile::seekBegin) != 0 || !readFully(stream, block.data(), length))
        return false;
    // Works on the copy in place; the stream keeps its enciphered bytes.
    if (decipher)
        vt::MSequence(seed).Shuffle(block.data(), block.data() + block.size());

    // Offsets inside the block are file offsets: base -offset finds them in the copy.
    XpMemoryFile copy(block.data(), length, false);
    copy.Seek(0, XpAbstractFile::seekBegin);
    if (!LoadIfd(m_privateMain, copy, long(-offset), &m_budget))
        return false;

    CIfd const* list = m_privateMain.gettagifd(uint16_t(vt::kTagModeList));
    if (list == nullptr)
        return true;
    // CIfd::Read has refused negative counts, so the conversion to size_t below cannot wrap.
    if (list->count > kMaxModeIfds)
        return false;
    // Filled locally and moved into m_modes at the end, so one bad mode IFD leaves the list empty
    // rather than half filled.
    std::vector<CIfdBlock> modes(size_t(list->count));
    for (long j = 0; j < list->count; ++j)
    {
        uint32_t at = 0;
        if (!element32(*list, j, at))
            return false;
        // Mode positions are file offsets too: 6000 with the block at 4096 is position 1904 in the
        // copy.
        const int64_t position = int64_t(at) - offset;
        if (position < 0 || position > length || copy.Seek(position, XpAbstractFile::seekBegin) != 0 ||
            !LoadIfd(modes[size_t(j)], copy, long(-offset), &m_budget))
            return false;
    }
    m_modes = std::move(modes);
    return true;
}

long CZrw::getRawDataOffset() const
{
    CIfd const* entry = m_raw.gettagifd(uint16_t(vt::kTagStripOffsets));
    return entry != nullptr ? long(entry->value) : 0;
}

long CZrw::getRawDataCount() const
{
    CIfd const* entry = m_raw.gettagifd(uint16_t(vt::kTagStripByteCounts));
    return entry != nullptr ? long(entry->value) : 0;
}

bool CZrw::IsBigEndian(XpAbstractFile& stream)
{
    // The position is restored because callers go on reading from where they were. A stream
    // shorter than two bytes counts as not big-endian.
    const long long back = stream.GetCurrentPosition();
    unsigned char order[2] = {};
    const bool read = stream.Seek(0, XpAbstractFile::seekBegin) == 0 && readFully(stream, order, 2);
    stream.Seek(back, XpAbstractFile::seekBegin);
    return read && order[0] == 'M' && order[1] == 'M';
}

bool CZrw::IsZRW100(CIfdBlock& block)
{
    static constexpr char kPrefix[] = "VL-D1 v";
    // The terminator is left out, so 7 characters are compared and any text may follow the prefix.
    constexpr long kLength = sizeof kPrefix - 1;
    CIfd const* software = block.gettagifd(uint16_t(vt::kTagSoftware));
    if (software == nullptr || software->count < kLength)
        return false;
    unsigned char const* text = software->GetValuePtr();
    return text != nullptr && std::memcmp(text, kPrefix, size_t(kLength)) == 0;
}

// Returns a new block that the caller must delete, or null on any failure. The stream must stand
// at the file header on entry, as seekToIfd0 reads from the current position; it is not restored
// afterwards.
CIfdBlock* CZrw::GetHistoryIFDbyIndex(XpAbstractFile& stream, int index)
{
    if (IsBigEndian(stream))
        return nullptr;
    int64_t budget = stream.GetSize();
    CIfdBlock ifd0;
    if (!seekToIfd0(stream) || !LoadIfd(ifd0, stream, 0, &budget) || IsZRW100(ifd0))
        return nullptr;
    CIfdBlock privateData;
    if (!loadAtTag(privateData, ifd0, uint16_t(vt::kTagPrivateData), stream, &budget))
        return nullptr;
    CIfd const* historyTag = privateData.gettagifd(kTagHistory);
    if (historyTag == nullptr || historyTag->value == 0)
        return nullptr;

    // Offsets inside the history IFD count from its own start, those inside a version IFD from that
    // IFD's start.
    const int64_t h = historyTag->value;
    CIfdBlock history;
    if (stream.Seek(h, XpAbstractFile::seekBegin) != 0 || !LoadIfd(history, stream, long(h), &budget))
        return nullptr;
    CIfd const* list = history.gettagifd(kTagVersionList);
    uint32_t element = 0;
    if (list == nullptr || index < 0 || index >= list->count || !element32(*list, index, element))
        return nullptr;
    // With the history IFD at 10000, an element of 200 places the version IFD at 10200, which then
    // becomes the base for that IFD's own offsets.
    const int64_t at = h + int64_t(element);
    if (at > stream.GetSize() || stream.Seek(at, XpAbstractFile::seekBegin) != 0)
        return nullptr;
    auto version = std::make_unique<CIfdBlock>();
    if (!LoadIfd(*version, stream, long(at), &budget))
        return nullptr;
    return version.release();
}

// ---- zrwread ----------------------------------------------------------------------------------------

bool zrwread::rshort(XpAbstractFile& stream, unsigned short& value)
{
    unsigned char b[2];
    if (!readFully(stream, b, 2))
        return false;
    value = LoadLE16(b);
    return true;
}

bool zrwread::rlong(XpAbstractFile& stream, long& value)
{
    unsigned char b[4];
    if (!readFully(stream, b, 4))
        return false;
    // The callers cast the result back to uint32_t, so all 32 bits survive whether long has 32 or
    // 64.
    value = long(LoadLE32(b));
    return true;
}
