/*
 * Reads the TIFF tag tree of a file into memory, answers lookups in it and writes it back. Load
 * checks the 8-byte header, then follows the chain of top-level IFDs, and LoadIFD descends from
 * each into its sub-IFDs; one LoadContext carries the byte budget and the visited positions
 * through the whole tree. For writing, SortTree must run first, then BlockSize gives the space
 * that WriteBlock fills, so those two have to agree on every byte. The byte order found by the
 * header check is kept and used again by the writers.
 */
#include "XpTiffTagManager.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "XpTiffTagIo.h"

using namespace xp_tifftag;

// Compared and written as all 12 bytes, trailing zeros included, so neither header may change
// length without the probe and the writer changing too.
const unsigned char XpTiffTagManager::kMakerNoteHeaderDsc[12] = {'T', 'A', 'V', 'U', ' ', 'D',
                                                                 'S', 'C', ' ', 0,   0,   0};
const unsigned char XpTiffTagManager::kMakerNoteHeaderCam[12] = {'T', 'A', 'V', 'U', ' ', 'C',
                                                                 'A', 'M', ' ', 0,   0,   0};

namespace xp_tifftag
{

// Nesting below a top-level IFD; real trees go about six deep (IFD0, development information,
// history, picture version, ...).
constexpr int kMaxDepth = 32;
// The file bytes a tree may claim (entries, IFD heads, value data), per byte of the file. A sound
// file claims each byte once; a hostile one that points many entries at the same data stops here.
constexpr unsigned long long kClaimsPerFileByte = 4;
// Keeps very small files from running out of budget: 100 bytes of file give 4 * 100 + 4096 = 4496
// claimable bytes.
constexpr unsigned long long kClaimAllowance = 4096;

// State of one Load call, passed by reference through every recursion, so budget and visited
// positions count for the whole tree and not per IFD.
struct LoadContext
{
    WindowReader& reader;
    // Absolute file position of the TIFF header; offsets stored in the file count from here unless
    // an IFD uses relative ones.
    long long base;
    // Absolute end of the file, not a length from base.
    long long end;
    bool big;
    XpTiffTagManager::MakerNoteHint hint;
    unsigned long long budget;
    std::unordered_set<long long> visited;
};

// Takes bytes from the budget before they are read. An overdraft empties the budget, so every
// later claim of at least one byte fails too and the whole load winds down instead of carrying on
// with smaller pieces.
bool Claim(LoadContext& ctx, unsigned long long bytes)
{
    if (bytes > ctx.budget)
    {
        ctx.budget = 0;
        return false;
    }
    ctx.budget -= bytes;
    return true;
}

// Marks an IFD position as read; false when it was read before (a reference cycle or a shared IFD).
bool Visit(LoadContext& ctx, long long position)
{
    // Running out of memory counts as already visited: the IFD is left out, since without the
    // record a cycle could no longer be noticed.
    try
    {
        return ctx.visited.insert(position).second;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

// Which known header stands before a maker note. LoadIFD keeps it on the sub-IFD so that the
// writer can put the same header back.
enum class HeaderKind
{
    None,
    Dsc,
    Cam,
};

HeaderKind ProbeMakerNote(LoadContext& ctx, long long position)
{
    unsigned char bytes[12];
    // The bound leaves room for all 12 bytes before the end of the file. A position out of range
    // or a failed read simply means no header, not an error for the IFD.
    if (position < 0 || position > ctx.end - 12 || ctx.reader.Read(position, bytes, 12) != 0)
    {
        return HeaderKind::None;
    }
    if (std::memcmp(bytes, XpTiffTagManager::kMakerNoteHeaderDsc, 12) == 0)
    {
        return HeaderKind::Dsc;
    }
    if (std::memcmp(bytes, XpTiffTagManager::kMakerNoteHeaderCam, 12) == 0)
    {
        return HeaderKind::Cam;
    }
    return HeaderKind::None;
}

} // namespace xp_tifftag

// The reader and the writers, kept out of the public header.
class XpTiffTagTreeIo
{
public:
    // Fills ifd from the file. On false, the entries read so far stay in ifd, next is 0 and no
    // sub-IFD has been followed; the caller decides whether to keep the partial result.
    static bool LoadIFD(LoadContext& ctx, XpTiffTagIFD* ifd, long long position, long long& next, int depth);

    // Chooses what the written offsets count from; the same value is handed down to every sub-IFD
    // block.
    struct Layout
    {
        bool relativeTree; // StoreIfdTree_withRelativeOffsets: every offset from the holding IFD
        bool big;
        long long tiffBase; // origin of absolute offsets
    };
    // Must give exactly the space WriteBlock uses, as it sets both the buffer size and the
    // positions of the blocks that follow.
    static unsigned long long BlockSize(const XpTiffTagIFD* ifd, bool withChildren, bool relativeTree);
    static void SortTree(XpTiffTagIFD* ifd);
    static long WriteBlock(XpAbstractFile& file, const Layout& layout, const XpTiffTagIFD* ifd,
                           long long start, std::uint32_t next);
};

// ---- Reading -------------------------------------------------------------------------------------

bool XpTiffTagTreeIo::LoadIFD(LoadContext& ctx, XpTiffTagIFD* ifd, long long position, long long& next,
                              int depth)
{
    ifd->m_ifdOffsetAsOfLoading = position;
    next = 0;
    // The claim of 6 covers the 2-byte entry count and the 4-byte next offset; the entries claim
    // their 12 bytes one at a time below.
    if (position < 0 || position >= ctx.end - 2 || !Claim(ctx, 6))
    {
        return false;
    }
    unsigned char head[2];
    if (ctx.reader.Read(position, head, 2) != 0)
    {
        return false;
    }
    const unsigned count = Get16(head, ctx.big);
    // The entries and the next-IFD offset, as far as the file holds them.
    const long long wanted = 12LL * count + 4;
    // A table cut off by the end of the file still yields its whole entries. With 10 entries, 124
    // bytes are wanted; if 50 are left, four entries (48 bytes) load and the fifth ends the IFD.
    const long long available = std::min(wanted, ctx.end - (position + 2));
    std::vector<unsigned char> table;
    try
    {
        table.resize(static_cast<std::size_t>(available));
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    if (available > 0 && ctx.reader.Read(position + 2, table.data(), available) != 0)
    {
        return false;
    }

    // Tags met so far: a new tag is appended at once; a repeated one replaces the earlier entry
    // through an index made at the first repetition (an IFD of 65535 entries must not cost a
    // quadratic search).
    std::vector<bool> seen;
    // Stays empty until a tag repeats, and emptiness is the sign that it has not been built yet.
    // Once built, it must be told of each new tag as well.
    std::unordered_map<unsigned short, std::size_t> where;
    try
    {
        seen.resize(65536);
        ifd->m_tagData.reserve(count);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    HeaderKind makerNoteHeader = HeaderKind::None;
    for (unsigned i = 0; i < count; ++i)
    {
        if (12LL * (i + 1) > available || !Claim(ctx, 12))
        {
            return false;
        }
        const unsigned char* entry = table.data() + 12 * i;
        const unsigned short tag = Get16(entry, ctx.big);
        unsigned short type = Get16(entry + 2, ctx.big);
        unsigned long n = Get32(entry + 4, ctx.big);
        const unsigned long unit = FieldUnit(type);
        // Multiplied in 64 bits, because a 32-bit product can wrap: 0x40000000 LONG values of 4
        // bytes would come out as 0 and pass. An unknown field type or a value larger than the
        // data from the header to the end of the file ends the IFD.
        if (unit == 0 || static_cast<long long>(n) * static_cast<long long>(unit) > ctx.end - ctx.base)
        {
            return false;
        }
        // Only this entry is passed over; the IFD goes on loading, and an earlier entry with the
        // same tag is kept.
        if (tag == XpTiffTagManager::tagHistoryIFD && type == xpTiffFieldLong && n != 1)
        {
            continue;
        }
        // Four BYTE values fill the same 4-byte field as one LONG, so changing type and count
        // reinterprets the field as an offset without touching the data.
        if (tag == XpTiffTagManager::tagDevelopmentInfo && type == xpTiffFieldByte && n == 4 &&
            ctx.hint == XpTiffTagManager::makerNoteParseAlways)
        {
            type = xpTiffFieldLong;
            n = 1;
        }
        if (tag == XpTiffTagManager::tagMakerNote)
        {
            // An empty maker note has nothing to probe and gets no entry in the tree.
            if (n == 0)
            {
                continue;
            }
            if (ctx.hint != XpTiffTagManager::makerNoteKeepBytes)
            {
                // The kind found here is used again when the sub-IFDs are read below, where it
                // decides how many bytes to skip.
                makerNoteHeader = ProbeMakerNote(ctx, ctx.base + Get32(entry + 8, ctx.big));
                // Retyped as one LONG, the value field is the offset of a sub-IFD. Without a known
                // header the note stays a block of raw bytes, unless the hint demands parsing.
                if (makerNoteHeader != HeaderKind::None || ctx.hint == XpTiffTagManager::makerNoteParseAlways)
                {
                    type = xpTiffFieldLong;
                    n = 1;
                }
            }
        }
        // Counted after the retyping above, so a parsed maker note of 30000 bytes claims nothing
        // here and its own IFD claims what it reads. Values of up to 4 bytes lie inside the entry
        // and are already paid for.
        const unsigned long long bytes = static_cast<unsigned long long>(n) * FieldUnit(type);
        if (bytes > 4 && !Claim(ctx, bytes))
        {
            return false;
        }
        XpTiffTagDataBase* value = CreateValue(tag, type, n, ctx.base, ctx.reader, ctx.big,
                                               ifd->m_relativeOffsets, position, entry + 8);
        if (value == nullptr)
        {
            return false;
        }
        try
        {
            // First repetition in this IFD: index all entries loaded so far by their place in the
            // list.
            if (seen[tag] && where.empty())
            {
                for (std::size_t k = 0; k < ifd->m_tagData.size(); ++k)
                {
                    where.emplace(ifd->m_tagData[k]->GetTag(), k);
                }
            }
            if (seen[tag])
            {
                // The later entry wins but takes the earlier one's place, so the indices held in
                // the map stay right.
                XpTiffTagDataBase*& earlier = ifd->m_tagData[where.at(tag)];
                delete earlier;
                earlier = value;
            }
            else
            {
                seen[tag] = true;
                if (!where.empty())
                {
                    where.emplace(tag, ifd->m_tagData.size());
                }
                ifd->m_tagData.push_back(value); // capacity reserved above
            }
        }
        catch (const std::exception&)
        {
            // Whatever throws here does so before the IFD has taken the value, so it is still ours
            // to delete.
            delete value;
            return false;
        }
    }

    // The table was cut within the next-IFD offset. All entries are loaded, but their sub-IFDs are
    // not followed.
    if (available < wanted)
    {
        return false;
    }
    const std::uint32_t nextOffset = Get32(table.data() + 12 * count, ctx.big);
    // Not kept through the recursion below, so nesting never holds more than one entry table.
    std::vector<unsigned char>().swap(table);
    if (nextOffset != 0)
    {
        // An IFD naming itself as its successor is treated as the last one, since 0 tells Load to
        // stop.
        next = ctx.base + nextOffset;
        if (next == position)
        {
            next = 0;
        }
    }

    // Sub-IFDs are followed only after the whole table is read, so a pointer replaced by a later
    // entry of the same tag is never followed and the maker-note header kind is final.
    for (unsigned long e = 0; e < ifd->GetTagDataCount(); ++e)
    {
        XpTiffTagDataBase* data = ifd->GetTagData(e);
        if (data->GetType() != xpTiffFieldIfdEntry)
        {
            continue;
        }
        auto* pointer = static_cast<XpTiffTagDataIFD*>(data);
        const unsigned short tag = pointer->GetTag();
        const unsigned long offsets = pointer->GetCount();
        for (unsigned long k = 0; k < offsets; ++k)
        {
            const std::uint32_t v = pointer->GetData(k);
            if (v == 0)
            {
                continue;
            }
            // Picture versions count from the IFD that holds them, other pointers from the TIFF
            // header. With this IFD at 5000, a base of 12 and a stored 300, that gives 5300 or
            // 312. WriteBlock chooses its pointer origin to match.
            long long at = (tag == XpTiffTagManager::tagPicVersionIFDs ? position : ctx.base) + v;
            // A pointer back to the IFD that holds it ends this entry's list; the entry itself
            // stays in the tree.
            if (at == position && tag != XpTiffTagManager::tagPicVersionIFDs)
            {
                break;
            }
            auto* sub = new (std::nothrow) XpTiffTagIFD;
            if (sub == nullptr)
            {
                return true; // what was read stays; nothing more fits in memory
            }
            const bool makerNote = tag == XpTiffTagManager::tagMakerNote;
            if (makerNote)
            {
                sub->m_isMakerNote = true;
                sub->m_makerNoteCam = makerNoteHeader == HeaderKind::Cam;
                // The IFD begins behind the header, so the position is moved before Visit and
                // LoadIFD see it.
                if (makerNoteHeader != HeaderKind::None)
                {
                    at += XpTiffTagManager::kMakerNoteHeaderSize;
                }
            }
            // Has to be set before LoadIFD runs, which passes the flag on to CreateValue for every
            // value. It is not inherited: each sub-IFD gets it from the tag that points to it.
            if (tag == XpTiffTagManager::tagHistoryIFD || tag == XpTiffTagManager::tagPicVersionIFDs)
            {
                sub->m_relativeOffsets = true;
            }
            // An IFD already read (a cycle, or two pointers at one IFD) is not read again.
            if (!Visit(ctx, at))
            {
                delete sub;
                continue;
            }
            // Sub-IFDs have no successors in this tree, so their next offset is read and dropped.
            long long ignored = 0;
            const bool ok = depth < kMaxDepth && LoadIFD(ctx, sub, at, ignored, depth + 1);
            // A sub-IFD that fails to load completely is discarded. A maker note is the exception:
            // its partial entries are kept unless the hint was to parse always.
            if (ok || (makerNote && ctx.hint != XpTiffTagManager::makerNoteParseAlways))
            {
                pointer->AddIFD(sub);
            }
            else
            {
                delete sub;
            }
        }
    }
    return true;
}

XpTiffTagManager::~XpTiffTagManager()
{
    delete m_root;
}

// Starts an empty tree; IsValid stays false until an IFD is added to the root.
bool XpTiffTagManager::Create()
{
    RemoveAllData();
    m_root = new (std::nothrow) XpTiffTagDataIFD(0);
    return m_root != nullptr;
}

void XpTiffTagManager::RemoveAllData()
{
    delete m_root;
    m_root = nullptr;
}

// Returns a new manager that the caller must delete, or null when there is no tree or memory runs
// out. The byte order goes along, so the copy stores in the same order.
XpTiffTagManager* XpTiffTagManager::Clone() const
{
    if (m_root == nullptr)
    {
        return nullptr;
    }
    auto* copy = new (std::nothrow) XpTiffTagManager;
    if (copy == nullptr)
    {
        return nullptr;
    }
    copy->m_bigEndian = m_bigEndian;
    copy->m_root = static_cast<XpTiffTagDataIFD*>(m_root->Clone());
    if (copy->m_root == nullptr)
    {
        delete copy;
        return nullptr;
    }
    return copy;
}

// Finds the byte order and the absolute position of the first IFD. With base 12 and a stored
// offset of 8, that is 20. The byte order member is set before the later checks, so it can change
// even when the result is false.
bool XpTiffTagManager::checkTiffHeader(XpAbstractFile& file, long long base, long long end,
                                       long long& ifd0Position)
{
    unsigned char header[8];
    if (base < 0 || end < 8 || base > end - 8 || ReadAt(file, base, header, 8) != 0)
    {
        return false;
    }
    if (header[0] == 'I' && header[1] == 'I')
    {
        m_bigEndian = false;
    }
    else if (header[0] == 'M' && header[1] == 'M')
    {
        m_bigEndian = true;
    }
    else
    {
        return false;
    }
    if (Get16(header + 2, m_bigEndian) != 42)
    {
        return false;
    }
    ifd0Position = base + Get32(header + 4, m_bigEndian);
    return ifd0Position < end;
}

// Reads from the file's current position, so the TIFF data may start inside a larger file. False
// means that the header was not accepted. Damage further on or lack of memory still gives true
// with whatever was loaded, so callers need IsValid as well.
bool XpTiffTagManager::Load(XpAbstractFile& file, MakerNoteHint hint)
{
    RemoveAllData();
    const long long base = file.GetCurrentPosition();
    const long long end = file.GetSize();
    long long position = 0;
    if (!checkTiffHeader(file, base, end, position))
    {
        return false;
    }
    m_root = new (std::nothrow) XpTiffTagDataIFD(0);
    if (m_root == nullptr)
    {
        return true;
    }
    WindowReader reader(file, end);
    // Copies m_bigEndian, so it must come after checkTiffHeader. A million bytes from base to end
    // give a budget of 4004096.
    LoadContext ctx{
        reader,      base, end,
        m_bigEndian, hint, static_cast<unsigned long long>(end - base) * kClaimsPerFileByte + kClaimAllowance,
        {}};
    // Ends a chain that runs in a circle, and also one that reaches an IFD already read as a
    // sub-IFD, as both kinds share the visited set.
    while (Visit(ctx, position))
    {
        auto* ifd = new (std::nothrow) XpTiffTagIFD;
        if (ifd == nullptr)
        {
            break;
        }
        // Added before it is loaded, so that the entries of a damaged IFD remain available.
        m_root->AddIFD(ifd);
        long long next = 0;
        if (!XpTiffTagTreeIo::LoadIFD(ctx, ifd, position, next, 0) || next == 0)
        {
            break;
        }
        position = next;
    }
    return true;
}

// ---- Writing -------------------------------------------------------------------------------------

unsigned long long XpTiffTagTreeIo::BlockSize(const XpTiffTagIFD* ifd, bool withChildren, bool relativeTree)
{
    // This size counts the maker-note header, which a relative tree does not write; hence the
    // subtraction below.
    unsigned long long size = ifd->GetIFDSize(false);
    if (relativeTree && ifd->m_isMakerNote)
    {
        size -= XpTiffTagManager::kMakerNoteHeaderSize;
    }
    if (withChildren)
    {
        for (const XpTiffTagDataBase* data : ifd->m_tagData)
        {
            if (data->GetType() == xpTiffFieldIfdEntry)
            {
                const auto* pointer = static_cast<const XpTiffTagDataIFD*>(data);
                for (unsigned long k = 0; k < pointer->GetIFDCount(); ++k)
                {
                    size += BlockSize(pointer->GetIFD(k), true, relativeTree);
                }
            }
        }
    }
    return size;
}

// TIFF wants the entries of an IFD in ascending tag order. The sort changes the tree in memory,
// and also fixes the order in which WriteBlock meets and places the sub-IFDs.
void XpTiffTagTreeIo::SortTree(XpTiffTagIFD* ifd)
{
    ifd->SortTagData();
    for (XpTiffTagDataBase* data : ifd->m_tagData)
    {
        if (data->GetType() == xpTiffFieldIfdEntry)
        {
            auto* pointer = static_cast<XpTiffTagDataIFD*>(data);
            for (unsigned long k = 0; k < pointer->GetIFDCount(); ++k)
            {
                SortTree(pointer->GetIFD(k));
            }
        }
    }
}

// One block at the absolute position start: [maker-note header] count, entries, next offset, data
// area, then the block of every sub-IFD in the order met. Value offsets count from the layout's
// origin, or from this IFD when it keeps relative offsets (as the reader expects them); pointers to
// picture versions (0xD001) always count from this IFD.
long XpTiffTagTreeIo::WriteBlock(XpAbstractFile& file, const Layout& layout, const XpTiffTagIFD* ifd,
                                 long long start, std::uint32_t next)
{
    const bool header = ifd->m_isMakerNote && !layout.relativeTree;
    const long long ifdStart = start + (header ? XpTiffTagManager::kMakerNoteHeaderSize : 0);
    const long long valueOrigin = layout.relativeTree || ifd->m_relativeOffsets ? ifdStart : layout.tiffBase;
    const std::size_t count = ifd->m_tagData.size();
    // Entry count, 12 bytes per entry and the next offset: three entries take 2 + 36 + 4 = 42
    // bytes, and the data area starts right behind them.
    const long long tableSize = 2 + 12LL * static_cast<long long>(count) + 4;
    long long dataCursor = ifdStart + tableSize;
    // Sub-IFDs start behind this IFD's own data area. Their offsets are known before any of them
    // is written.
    long long childCursor = start + static_cast<long long>(BlockSize(ifd, false, layout.relativeTree));

    std::vector<unsigned char> block;
    std::vector<std::pair<const XpTiffTagIFD*, long long>> children;
    try
    {
        // The new bytes are zero, which gives defined contents to padding and to value fields that
        // are not filled completely.
        block.resize(static_cast<std::size_t>(childCursor - start));
        // A maker note not marked as Cam gets the Dsc header, including one that was read without
        // any header.
        if (header)
        {
            std::memcpy(block.data(),
                        ifd->m_makerNoteCam ? XpTiffTagManager::kMakerNoteHeaderCam
                                            : XpTiffTagManager::kMakerNoteHeaderDsc,
                        12);
        }
        unsigned char* table = block.data() + (ifdStart - start);
        Put16(table, static_cast<std::uint16_t>(count), layout.big);
        for (std::size_t i = 0; i < count; ++i)
        {
            const XpTiffTagDataBase* data = ifd->m_tagData[i];
            unsigned char* entry = table + 2 + 12 * i;
            // The mask leaves the field type as stored in the file; the unmasked type is what
            // marks a sub-IFD pointer below.
            unsigned short type = data->GetType() & xpTiffFieldTypeMask;
            std::uint32_t n = static_cast<std::uint32_t>(data->GetCount());
            unsigned char* field = entry + 8;
            if (data->GetType() == xpTiffFieldIfdEntry)
            {
                const auto* pointer = static_cast<const XpTiffTagDataIFD*>(data);
                const unsigned long k = pointer->GetIFDCount();
                const long long pointerOrigin =
                    layout.relativeTree || data->GetTag() == XpTiffTagManager::tagPicVersionIFDs
                        ? ifdStart
                        : layout.tiffBase;
                n = static_cast<std::uint32_t>(k);
                unsigned char* offsets = field;
                // A single pointer sits in the entry itself. Several go to a list in the data
                // area, with the field holding the offset of that list; with none, the list is
                // empty and the count is 0.
                if (k != 1)
                {
                    Put32(field, static_cast<std::uint32_t>(dataCursor - valueOrigin), layout.big);
                    offsets = block.data() + (dataCursor - start);
                    dataCursor += 4LL * static_cast<long long>(k);
                }
                for (unsigned long j = 0; j < k; ++j)
                {
                    const XpTiffTagIFD* child = pointer->GetIFD(j);
                    Put32(offsets + 4 * j, static_cast<std::uint32_t>(childCursor - pointerOrigin),
                          layout.big);
                    children.emplace_back(child, childCursor);
                    // Sized with its children, because the next sibling starts behind the whole
                    // subtree: a child at 1000 with 200 bytes in all puts the next one at 1200.
                    childCursor += static_cast<long long>(BlockSize(child, true, layout.relativeTree));
                }
                if (data->GetTag() == XpTiffTagManager::tagMakerNote && k == 1 && !layout.relativeTree)
                {
                    // The maker note is stored as the bytes of its block, header included.
                    type = xpTiffFieldUndefined;
                    n = static_cast<std::uint32_t>(BlockSize(pointer->GetIFD(0), true, false));
                }
            }
            else
            {
                const unsigned long long size = data->GetRawDataSize();
                // Values are padded to an even length so that offsets in the data area keep their
                // alignment. Three bytes become 4 and stay in the entry; five become 6 and move to
                // the data area.
                const unsigned long long padded = (size + 1) & ~1ULL;
                unsigned char* out = field;
                if (padded > 4)
                {
                    Put32(field, static_cast<std::uint32_t>(dataCursor - valueOrigin), layout.big);
                    out = block.data() + (dataCursor - start);
                    dataCursor += static_cast<long long>(padded);
                }
                if (size > 0)
                {
                    // The swap works on the copy in the block, so the value in the tree keeps the
                    // host's order.
                    std::memcpy(out, data->GetRawData(), static_cast<std::size_t>(size));
                    SwapGrains(out, size, data->GetGrain(), layout.big);
                }
                if (layout.relativeTree && data->GetTag() == XpTiffTagManager::tagJpegInterchangeFormat &&
                    type == xpTiffFieldUndefined)
                {
                    // The interchange-format data held as bytes: a LONG offset to them.
                    type = xpTiffFieldLong;
                    n = 1;
                }
            }
            Put16(entry, data->GetTag(), layout.big);
            Put16(entry + 2, type, layout.big);
            Put32(entry + 4, n, layout.big);
        }
        Put32(table + 2 + 12 * count, next, layout.big);
    }
    catch (const std::bad_alloc&)
    {
        return xperrNoMemory;
    }
    if (long result = WriteAt(file, start, block.data(), static_cast<long long>(block.size()), false))
    {
        return result;
    }
    // Each child goes to the position already written into its pointer, with no successor. The
    // first failure stops the rest and is returned.
    for (const auto& [child, at] : children)
    {
        if (long result = WriteBlock(file, layout, child, at, 0))
        {
            return result;
        }
    }
    return 0;
}

// Writes header and tree at the current position and returns the bytes up to the end of the last
// complete top-level IFD, header included, or 0 when there is no tree. The tags in memory are
// sorted on the way.
long long XpTiffTagManager::Store(XpAbstractFile& file)
{
    if (m_root == nullptr)
    {
        return 0;
    }
    const long long start = file.GetCurrentPosition();
    if (start < 0)
    {
        return 0;
    }
    unsigned char header[8] = {static_cast<unsigned char>(m_bigEndian ? 'M' : 'I'),
                               static_cast<unsigned char>(m_bigEndian ? 'M' : 'I')};
    Put16(header + 2, 42, m_bigEndian);
    // The first IFD follows the header directly, which is why offset starts at 8 below.
    Put32(header + 4, 8, m_bigEndian);
    WriteAt(file, start, header, 8, false);
    const XpTiffTagTreeIo::Layout layout{false, m_bigEndian, start};
    long long offset = 8;
    const unsigned long count = m_root->GetIFDCount();
    for (unsigned long i = 0; i < count; ++i)
    {
        XpTiffTagIFD* ifd = m_root->GetIFD(i);
        XpTiffTagTreeIo::SortTree(ifd);
        const long long size = static_cast<long long>(XpTiffTagTreeIo::BlockSize(ifd, true, false));
        // Computed before writing, as it goes into the block itself. An IFD at offset 8 with 500
        // bytes including sub-IFDs names 508 as its successor; the last one stores 0.
        const std::uint32_t next = i + 1 < count ? static_cast<std::uint32_t>(offset + size) : 0;
        if (XpTiffTagTreeIo::WriteBlock(file, layout, ifd, start + offset, next) != 0)
        {
            break;
        }
        offset += size;
    }
    // Leaves the file positioned behind the last IFD written, for callers that append more data.
    file.Seek(start + offset, XpAbstractFile::seekBegin);
    return file.GetCurrentPosition() - start;
}

// Writes one IFD with its sub-IFDs and no TIFF header. As every offset counts from the IFD that
// holds it, the bytes do not depend on where they are placed. Returns the total size, or 0 on
// failure, and leaves the file positioned behind the block.
long long XpTiffTagManager::StoreIfdTree_withRelativeOffsets(XpAbstractFile& file, long long position,
                                                             XpTiffTagIFD* ifd) const
{
    if (ifd == nullptr || position < 0)
    {
        return 0;
    }
    XpTiffTagTreeIo::SortTree(ifd);
    const long long size = static_cast<long long>(XpTiffTagTreeIo::BlockSize(ifd, true, true));
    const XpTiffTagTreeIo::Layout layout{true, m_bigEndian, position};
    if (XpTiffTagTreeIo::WriteBlock(file, layout, ifd, position, 0) != 0)
    {
        return 0;
    }
    file.Seek(position + size, XpAbstractFile::seekBegin);
    return size;
}

// ---- Lookups -------------------------------------------------------------------------------------

namespace
{

// Accepts a null parent, so the getters below can be chained without checks: a missing link
// anywhere gives null at the end.
XpTiffTagIFD* SubIfd(const XpTiffTagIFD* parent, unsigned short tag, unsigned long n = 0)
{
    if (parent == nullptr)
    {
        return nullptr;
    }
    const XpTiffTagDataBase* data = parent->FindTagData(tag, false);
    // The type check guards the cast: a maker note kept as raw bytes has the same tag but is not a
    // pointer entry.
    if (data == nullptr || data->GetType() != xpTiffFieldIfdEntry)
    {
        return nullptr;
    }
    return static_cast<const XpTiffTagDataIFD*>(data)->GetIFD(n);
}

} // namespace

bool XpTiffTagManager::IsValid() const
{
    return m_root != nullptr && m_root->GetIFDCount() > 0;
}

unsigned long XpTiffTagManager::GetIFDCount() const
{
    return m_root != nullptr ? m_root->GetIFDCount() : 0;
}

XpTiffTagIFD* XpTiffTagManager::GetNthIFD(unsigned long n) const
{
    return m_root != nullptr ? m_root->GetIFD(n) : nullptr;
}

XpTiffTagDataBase* XpTiffTagManager::FindTagData(unsigned short tag, bool recursive) const
{
    return m_root != nullptr ? m_root->FindTagData(tag, recursive) : nullptr;
}

XpTiffTagIFD* XpTiffTagManager::GetExifIFD() const
{
    return SubIfd(GetNthIFD(0), tagExifIFD);
}

XpTiffTagIFD* XpTiffTagManager::GetGpsIFD() const
{
    return SubIfd(GetNthIFD(0), tagGpsIFD);
}

// Takes the first of the sub-IFDs when the entry holds several.
XpTiffTagIFD* XpTiffTagManager::GetRawMainIFD() const
{
    return SubIfd(GetNthIFD(0), tagSubIFDs);
}

XpTiffTagIFD* XpTiffTagManager::GetMakerNoteIFD() const
{
    return SubIfd(GetExifIFD(), tagMakerNote);
}

XpTiffTagIFD* XpTiffTagManager::GetKMMakerNoteIFD() const
{
    return SubIfd(GetMakerNoteIFD(), tagKMMakerNote);
}

XpTiffTagIFD* XpTiffTagManager::GetDevelopmentInfoIFD() const
{
    return SubIfd(GetNthIFD(0), tagDevelopmentInfo);
}

XpTiffTagIFD* XpTiffTagManager::GetApplicationIFD() const
{
    return SubIfd(GetDevelopmentInfoIFD(), tagApplicationIFD);
}

XpTiffTagIFD* XpTiffTagManager::GetHistoryIFD() const
{
    return SubIfd(GetDevelopmentInfoIFD(), tagHistoryIFD);
}

XpTiffTagIFD* XpTiffTagManager::GetNthPicVersionIFD(unsigned long n) const
{
    return SubIfd(GetHistoryIFD(), tagPicVersionIFDs, n);
}

// Gives 0 without a history IFD too, so the result alone does not show that a version exists.
unsigned long XpTiffTagManager::GetCurrentPicVersionIndex() const
{
    const XpTiffTagIFD* history = GetHistoryIFD();
    return history != nullptr ? history->FindLong(tagCurrentPicVersion, false) : 0;
}

unsigned long XpTiffTagManager::GetNumPictureVersions() const
{
    const XpTiffTagIFD* history = GetHistoryIFD();
    const XpTiffTagDataBase* data =
        history != nullptr ? history->FindTagData(tagPicVersionIFDs, false) : nullptr;
    return data != nullptr ? data->GetCount() : 0;
}

// ---- Position ------------------------------------------------------------------------------------

namespace
{

// Degrees from degrees, minutes and seconds, each with its own denominator (seconds are commonly
// stored in hundredths). Cameras without a fix write 0/0: degrees or minutes with a zero
// denominator make the coordinate unusable, seconds count 0 when their numerator is 0.
bool Degrees(const XpGPSRational3& dms, double& degrees)
{
    // 35/1, 30/1 and 1800/100 add up to 35 + 0.5 + 0.005 = 35.505 degrees.
    static constexpr double scale[3] = {1.0, 60.0, 3600.0};
    double sum = 0.0;
    for (int k = 0; k < 3; ++k)
    {
        // Tested before the denominator, so that seconds of 0/0 are passed over instead of failing
        // the coordinate.
        if (k == 2 && dms.m_numerators[k] == 0)
        {
            continue;
        }
        if (dms.m_denominators[k] == 0)
        {
            return false;
        }
        sum += double(dms.m_numerators[k]) / (double(dms.m_denominators[k]) * scale[k]);
    }
    degrees = sum;
    return true;
}

// Signed degrees: the positive letter keeps the value and the negative one flips it, so 35.5 with
// S gives -35.5. Any other letter gives kMissing, since the hemisphere would be unknown.
double Coordinate(const XpGPSRef& ref, const XpGPSRational3& dms, char positive, char negative)
{
    double degrees = 0.0;
    if (!ref.m_valid || !dms.m_valid || !Degrees(dms, degrees))
    {
        return XpGlobalPosition::kMissing;
    }
    if (ref.m_ref == positive)
    {
        return degrees;
    }
    if (ref.m_ref == negative)
    {
        return -degrees;
    }
    return XpGlobalPosition::kMissing;
}

} // namespace

// The caller's position is overwritten only when the combined result is valid; otherwise it keeps
// its old value.
bool XpTiffTagManager::GetGlobalPosition(XpGlobalPosition& position) const
{
    const XpTiffTagIFD* gps = GetGpsIFD();
    if (gps == nullptr)
    {
        return false;
    }
    XpGPSInfo info;
    gps->GetGpsInfo(info);
    const XpGlobalPosition result(Coordinate(info.m_latitudeRef, info.m_latitude, 'N', 'S'),
                                  Coordinate(info.m_longitudeRef, info.m_longitude, 'E', 'W'));
    if (!result.IsValid())
    {
        return false;
    }
    position = result;
    return true;
}
