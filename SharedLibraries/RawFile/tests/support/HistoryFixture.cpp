/*
 * Makes version histories, puts them into finished ZRW bytes, and reads them back with a parser
 * that does not use the writer's IFD code. MakeHistoryBlock produces a block whose offsets count
 * from its own start or from the IFD holding them, so AppendHistory can place it at the end of a
 * file and just patch the 0x7241 entry. The functions that edit a file append new data and
 * redirect pointers, because growing a table in place would overwrite what follows it.
 * ParseHistory checks the exact packing that MakeHistoryBlock produces and records the first
 * deviation.
 */
#include "HistoryFixture.h"

#include "LeBytes.h"
#include "XpImageIoJpeg.h"
#include "XpMemoryFile.h"
#include "XpPixmap.h"

#include <algorithm>
#include <stdexcept>

namespace rawfixture
{

namespace
{

// The default of 1 fits BYTE, ASCII and UNDEFINED. Types with 8-byte elements have no case here
// and must not be passed in.
uint32_t ElementSize(uint16_t type)
{
    switch (type)
    {
    case 3:
    case 8:
        return 2;
    case 4:
    case 9:
        return 4;
    default:
        return 1;
    }
}

// Overwrites bytes that already exist, low byte first; the caller must have sized the buffer,
// since nothing is checked or extended here.
void Put16(Bytes& out, size_t at, uint16_t v)
{
    out[at] = uint8_t(v), out[at + 1] = uint8_t(v >> 8);
}

void Put32(Bytes& out, size_t at, uint32_t v)
{
    Put16(out, at, uint16_t(v)), Put16(out, at + 2, uint16_t(v >> 16));
}

struct RawEntry
{
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    Bytes data; // element bytes, little-endian
    // Forces the data out of line however short it is, and lets count stay 1 although data holds a
    // whole JPEG: the entry is a LONG whose value is the JPEG's offset.
    bool screennail = false;
};

// Takes the low bytes of each value, low byte first. Signed numbers arrive already cast to
// uint32_t, so -5 as type 9 becomes FB FF FF FF.
Bytes Elements(uint16_t type, std::vector<uint32_t> const& values)
{
    Bytes out;
    for (uint32_t v : values)
        for (uint32_t b = 0; b < ElementSize(type); ++b)
            out.push_back(uint8_t(v >> (8 * b)));
    return out;
}

// The count includes the closing zero, so text of up to 3 characters fits inline in the value
// field.
RawEntry Ascii(uint16_t tag, std::string const& text)
{
    Bytes data(text.begin(), text.end());
    data.push_back(0);
    return RawEntry{tag, 2, uint32_t(data.size()), data};
}

// One IFD with its data area; offsets count from the IFD's start.
Bytes BuildIfd(std::vector<RawEntry> entries)
{
    // TIFF wants ascending tags, and callers add theirs in no particular order. Values are placed
    // in the same order further down, which is the packing ReadVersion checks.
    std::stable_sort(entries.begin(), entries.end(),
                     [](RawEntry const& a, RawEntry const& b) { return a.tag < b.tag; });
    const size_t n = entries.size();
    // The last four bytes stay zero, meaning no next IFD.
    Bytes out(2 + 12 * n + 4, 0);
    Put16(out, 0, uint16_t(n));
    for (size_t i = 0; i < n; ++i)
    {
        RawEntry const& e = entries[i];
        const size_t at = 2 + 12 * i;
        Put16(out, at, e.tag);
        Put16(out, at + 2, e.type);
        Put32(out, at + 4, e.count);
        if (e.data.size() <= 4 && !e.screennail)
        {
            for (size_t b = 0; b < e.data.size(); ++b)
                out[at + 8 + b] = e.data[b];
            continue;
        }
        // The current size is where this value will land. With 3 entries the table takes 42 bytes,
        // so a first value of 5 bytes sits at 42, is padded to 48, and the next one starts there.
        // The padding also makes the finished IFD even in length, so that blocks put one after
        // another all start on even offsets.
        Put32(out, at + 8, uint32_t(out.size()));
        out.insert(out.end(), e.data.begin(), e.data.end());
        if (out.size() % 2 != 0)
            out.push_back(0);
    }
    return out;
}

// The entries of the IFD at `at`: tag, type, count, value field.
struct Table
{
    std::vector<std::array<uint32_t, 4>> entries;
    uint32_t next = 0;
};

// Reads the value field as one 32-bit number whatever the type. WriteTable puts the same four
// bytes back, so inline values and offsets both survive the copy unchanged. Throws if the table
// does not fit in the file.
Table ReadTable(Bytes const& file, uint32_t at)
{
    Table t;
    if (size_t(at) + 2 > file.size())
        throw std::runtime_error("IFD outside the file");
    const uint16_t n = Get16(file, at);
    if (size_t(at) + 2 + 12 * size_t(n) + 4 > file.size())
        throw std::runtime_error("IFD table outside the file");
    for (uint16_t i = 0; i < n; ++i)
    {
        const size_t e = size_t(at) + 2 + 12 * i;
        t.entries.push_back({Get16(file, e), Get16(file, e + 2), Get32(file, e + 4), Get32(file, e + 8)});
    }
    t.next = Get32(file, size_t(at) + 2 + 12 * n);
    return t;
}

// Returns the file position of the 12-byte entry, not its value: callers add 4 for the count and 8
// for the value field. 0 can mean "absent" because the header occupies that position. The table's
// extent is not checked here.
uint32_t EntryOffset(Bytes const& file, uint32_t ifd, uint16_t tag)
{
    const uint16_t n = Get16(file, ifd);
    for (uint16_t i = 0; i < n; ++i)
        if (Get16(file, size_t(ifd) + 2 + 12 * i) == tag)
            return ifd + 2 + 12 * i;
    return 0;
}

// Existing bytes keep their positions, so offsets stored earlier stay valid. TIFF values and IFDs
// begin on even offsets, hence the padding.
uint32_t AppendEven(Bytes& file, Bytes const& bytes)
{
    if (file.size() % 2 != 0)
        file.push_back(0);
    const uint32_t at = uint32_t(file.size());
    file.insert(file.end(), bytes.begin(), bytes.end());
    return at;
}

Bytes WriteTable(std::vector<std::array<uint32_t, 4>> entries, uint32_t next)
{
    // Replace adds unknown tags at the end, so the order has to be restored before writing.
    std::stable_sort(entries.begin(), entries.end(),
                     [](auto const& a, auto const& b) { return a[0] < b[0]; });
    Bytes out(2 + 12 * entries.size() + 4, 0);
    Put16(out, 0, uint16_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i)
    {
        Put16(out, 2 + 12 * i, uint16_t(entries[i][0]));
        Put16(out, 4 + 12 * i, uint16_t(entries[i][1]));
        Put32(out, 6 + 12 * i, entries[i][2]);
        Put32(out, 10 + 12 * i, entries[i][3]);
    }
    Put32(out, out.size() - 4, next);
    return out;
}

void Replace(std::vector<std::array<uint32_t, 4>>& entries, std::array<uint32_t, 4> entry)
{
    for (auto& e : entries)
        if (e[0] == entry[0])
        {
            e = entry;
            return;
        }
    entries.push_back(entry);
}

} // namespace

// Gives the version tags values that follow from tag and salt, so a mixed-up tag or version shows
// up in a comparison. 0x8031 and 0x8032 are the exception: they are 10 and 20 for every salt. The
// tags added after the loop are out of order, which BuildIfd puts right. Salt should not be
// negative, or the remainders could fall below the enumerations' ranges.
std::vector<HistoryTag> DistinctVersionTags(int salt)
{
    // Tag, type: the version IFD's adjuster table.
    static const std::pair<uint16_t, uint16_t> kTags[] = {
        {0x8000, 4}, {0x8001, 4}, {0x8002, 4}, {0x8013, 3}, {0x8014, 9}, {0x8015, 9},
        {0x8016, 9}, {0x8017, 9}, {0x8018, 9}, {0x8019, 9}, {0x801A, 9}, {0x801B, 9},
        {0x801C, 9}, {0x801D, 9}, {0x801E, 3}, {0x8022, 3}, {0x8023, 9}, {0x8024, 9},
        {0x8026, 3}, {0x8027, 9}, {0x8028, 9}, {0x8029, 9}, {0x802D, 9},
    };
    std::vector<HistoryTag> tags;
    for (auto const& [tag, type] : kTags)
    {
        // Tags lie 16 apart, which leaves room for the salt. Signed tags with an odd number turn
        // negative to exercise sign handling: 0x8015 with salt 3 gives 21 * 16 + 3 = 339, stored
        // as -339.
        int32_t v = (tag & 0xFF) * 16 + salt;
        if (type == 9 && (tag & 1) != 0)
            v = -v;
        // The three enumerations: values inside their ranges (18 colour modes, 8 effects, 14 balances).
        if (tag == 0x8000)
            v = 2 + salt % 16;
        else if (tag == 0x8001)
            v = 2 + salt % 6;
        else if (tag == 0x8002)
            v = 2 + salt % 12;
        tags.push_back(HistoryTag{tag, type, {uint32_t(v)}});
    }
    tags.push_back(HistoryTag{
        0x8021, 3, {uint32_t(10 + salt), uint32_t(20 + salt), uint32_t(30 + salt), uint32_t(40 + salt)}});
    tags.push_back(HistoryTag{0x8030, 9, {uint32_t(70 + salt)}});
    tags.push_back(HistoryTag{0x8031, 9, {10}});
    tags.push_back(HistoryTag{0x8032, 9, {20}});
    return tags;
}

// Lays out the history IFD, then the offset list if there is one, then the version IFDs without
// gaps. Offsets in the history IFD count from the start of the block, those in a version IFD from
// that IFD, so the block can be moved without patching.
Bytes MakeHistoryBlock(HistoryDesc const& desc)
{
    std::vector<Bytes> children;
    for (HistoryVersion const& v : desc.versions)
    {
        std::vector<RawEntry> entries;
        for (HistoryTag const& t : v.tags)
            entries.push_back(RawEntry{t.tag, t.type, uint32_t(t.values.size()), Elements(t.type, t.values)});
        for (int c = 0; c < 4; ++c)
        {
            // An empty X list drops the whole curve, Y included. Otherwise X and Y keep their own
            // counts, so a test can make them differ.
            if (v.curveX[c].empty())
                continue;
            std::vector<uint32_t> xs, ys;
            for (int16_t x : v.curveX[c])
                xs.push_back(uint16_t(x));
            for (int16_t y : v.curveY[c])
                ys.push_back(uint16_t(y));
            entries.push_back(RawEntry{uint16_t(0x9000 + c), 3, uint32_t(xs.size()), Elements(3, xs)});
            entries.push_back(RawEntry{uint16_t(0x9004 + c), 3, uint32_t(ys.size()), Elements(3, ys)});
        }
        entries.push_back(Ascii(0xD100, v.original));
        entries.push_back(Ascii(0xD101, v.modified));
        if (!v.screennail.empty())
        {
            RawEntry jpeg{0x0201, 4, 1, v.screennail, true};
            entries.push_back(jpeg);
            // The extra makes the claimed length disagree with the bytes stored: 1000 bytes with
            // an extra of -10 are recorded as 990.
            const int64_t length = int64_t(v.screennail.size()) + v.screennailLengthExtra;
            entries.push_back(RawEntry{0x0202, 4, 1, Elements(4, {uint32_t(length)})});
        }
        children.push_back(BuildIfd(entries));
    }

    const size_t n = desc.versions.size();
    // Two entries take 2 + 2 * 12 + 4 = 30 bytes. A single offset fits in the entry's value field,
    // so the list exists only from two versions up: three versions give 42, where the first
    // version IFD begins.
    const size_t historySize = 30 + (n >= 2 ? 4 * n : 0);
    Bytes out(historySize, 0);
    Put16(out, 0, 2);
    Put16(out, 2, 0xD000), Put16(out, 4, 4), Put32(out, 6, 1), Put32(out, 10, desc.current);
    // The second entry starts at 14, which puts its count at 18 and its value field at 22.
    // ClaimVersions relies on these positions.
    Put16(out, 14, 0xD001), Put16(out, 16, 4), Put32(out, 18, uint32_t(n));
    uint32_t childAt = uint32_t(historySize);
    for (size_t i = 0; i < n; ++i)
    {
        // For a single version the value field is the offset itself; for more it points to the
        // list at 30, set after the loop.
        if (n == 1)
            Put32(out, 22, childAt);
        else
            Put32(out, 30 + 4 * i, childAt);
        childAt += uint32_t(children[i].size());
    }
    if (n >= 2)
        Put32(out, 22, 30);
    for (Bytes const& child : children)
        out.insert(out.end(), child.begin(), child.end());
    return out;
}

// Spoils the version list of a history at `at`, in a copy of the file. Fewer than two versions are
// refused because the value field then holds no pointer to a list.
Bytes ClaimVersions(Bytes file, uint32_t at, VersionClaim how, uint32_t count)
{
    const uint32_t n = Get32(file, at + 18);
    if (n < 2)
        throw std::runtime_error("a history of two versions or more");
    if (how == VersionClaim::Count)
    {
        Put32(file, at + 18, count);
        // The list starts inside the original file, so 4 extra bytes per claimed version ensure
        // that the claimed list still ends within the file. A reader cannot reject the count just
        // for running past the end.
        file.resize(file.size() + 4 * size_t(count), 0);
    }
    else
    {
        const uint32_t offsets = at + Get32(file, at + 22);
        // Points every version at the first one: offsets 42, 142, 242 become 42, 42, 42.
        for (uint32_t i = 1; i < n; ++i)
            Put32(file, offsets + 4 * i, Get32(file, offsets));
    }
    return file;
}

// Follows header, IFD0, 50740 and the development IFD to an existing 0x7241 entry, and throws if a
// tag on that path is missing. Count and value field are overwritten, while the entry's type stays
// as it was. `at` receives the block's file position, the one ClaimVersions expects.
Bytes AppendHistory(Bytes file, Bytes const& block, uint32_t* at)
{
    const uint32_t ifd0 = Get32(file, 4);
    const uint32_t pointer = EntryOffset(file, ifd0, 50740);
    if (pointer == 0)
        throw std::runtime_error("no development information");
    const uint32_t development = Get32(file, pointer + 8);
    const uint32_t entry = EntryOffset(file, development, 0x7241);
    if (entry == 0)
        throw std::runtime_error("no 0x7241 entry");
    const uint32_t position = AppendEven(file, block);
    Put32(file, entry + 4, 1);
    Put32(file, entry + 8, position);
    if (at != nullptr)
        *at = position;
    return file;
}

// Rewrites IFD0, and the Exif IFD when an original date is given, as extended copies at the end of
// the file. An empty preview or original date leaves that part alone, and a digitized date takes
// effect only together with an original one. Dates are stored by offset, so they need at least 4
// characters: with the closing zero that exceeds the 4 bytes kept inline.
Bytes AddCameraExtras(Bytes file, Bytes const& preview, std::string const& dateTimeOriginal,
                      std::string const& dateTimeDigitized)
{
    const uint32_t ifd0 = Get32(file, 4);
    Table t0 = ReadTable(file, ifd0);
    if (!dateTimeOriginal.empty())
    {
        const uint32_t exifEntry = EntryOffset(file, ifd0, 34665);
        if (exifEntry == 0)
            throw std::runtime_error("no Exif IFD");
        const uint32_t exif = Get32(file, exifEntry + 8);
        Table te = ReadTable(file, exif);
        Bytes text(dateTimeOriginal.begin(), dateTimeOriginal.end());
        text.push_back(0);
        const uint32_t textAt = AppendEven(file, text);
        Replace(te.entries, {36867, 2, uint32_t(text.size()), textAt});
        if (!dateTimeDigitized.empty())
        {
            Bytes digitized(dateTimeDigitized.begin(), dateTimeDigitized.end());
            digitized.push_back(0);
            const uint32_t digitizedAt = AppendEven(file, digitized);
            Replace(te.entries, {36868, 2, uint32_t(digitized.size()), digitizedAt});
        }
        const uint32_t newExif = AppendEven(file, WriteTable(te.entries, te.next));
        // Must happen before IFD0 is written below, since the new IFD0 has to lead to the new Exif
        // copy.
        Replace(t0.entries, {34665, 4, 1, newExif});
    }
    if (!preview.empty())
    {
        const uint32_t previewAt = AppendEven(file, preview);
        Replace(t0.entries, {0x0201, 4, 1, previewAt});
        Replace(t0.entries, {0x0202, 4, 1, uint32_t(preview.size())});
    }
    const uint32_t newIfd0 = AppendEven(file, WriteTable(t0.entries, t0.next));
    // The header switches to the new table last. The old IFD0 stays in the file unreferenced, and
    // the copied next offset keeps the IFD chain intact.
    Put32(file, 4, newIfd0);
    return file;
}

// Leaves the live IFD0 at the end of the file and makes the old one either misleading or blank.
// With a stale date the old table stays readable but leads to an Exif IFD carrying that date;
// without one it is zeroed.
Bytes MoveIfd0ToEnd(Bytes file, std::string const& current, std::string const& stale)
{
    const uint32_t old = Get32(file, 4);
    const uint32_t oldExifEntry = EntryOffset(file, old, 34665);
    if (oldExifEntry == 0)
        throw std::runtime_error("no Exif IFD");
    const size_t oldSize = 2 + 12 * size_t(Get16(file, old)) + 4;
    if (!stale.empty())
    {
        const Table exif = ReadTable(file, Get32(file, oldExifEntry + 8));
        Bytes text(stale.begin(), stale.end());
        text.push_back(0);
        Table staleExif = exif;
        Replace(staleExif.entries, {36867, 2, uint32_t(text.size()), AppendEven(file, text)});
        const uint32_t staleExifAt = AppendEven(file, WriteTable(staleExif.entries, staleExif.next));
        file = AddCameraExtras(file, {}, current);
        // Has to come after AddCameraExtras, which copies the old IFD0: redirected earlier, the
        // new IFD0 would be built from the stale Exif IFD.
        Put32(file, oldExifEntry + 8, staleExifAt);
        return file;
    }
    file = AddCameraExtras(file, {}, current);
    // Clears the table alone, 126 bytes for 10 entries. Its out-of-line values must survive
    // because the new IFD0 still points to them, and the clearing must wait until the table has
    // been copied.
    std::fill(file.begin() + old, file.begin() + old + long(oldSize), 0);
    return file;
}

// Calls `pixel` once per position, row by row, and throws when the pixmap or the encoder returns
// nonzero.
Bytes EncodeJpeg(int width, int height, int quality, std::function<Rgb(int, int)> const& pixel)
{
    XpPixmapCache pixmap;
    if (pixmap.Create(width, height) != 0)
        throw std::runtime_error("no pixmap");
    auto* plane = pixmap.GetPlane0();
    for (int y = 0; y < height; ++y)
    {
        auto* row = plane->GetLine(y);
        for (int x = 0; x < width; ++x)
        {
            const Rgb c = pixel(x, y);
            row[x].r = c.r, row[x].g = c.g, row[x].b = c.b, row[x].a = 255;
        }
    }
    XpMemoryFile out;
    XpImageIoJpeg encoder;
    if (encoder.StorePlaneJpeg(&pixmap, &out, quality) != 0)
        throw std::runtime_error("JPEG encoding failed");
    // Copies the bytes out, as the memory file is destroyed on return.
    return Bytes(out.GetBuffer(), out.GetBuffer() + out.GetSize());
}

Bytes MakeJpeg(int width, int height, int quality)
{
    return EncodeJpeg(width, height, quality,
                      [&](int x, int y)
                      {
                          // The max keeps a picture one pixel wide or high from dividing by zero.
                          // At width 256, red equals x.
                          return Rgb{uint8_t(x * 255 / std::max(1, width - 1)),
                                     uint8_t(y * 255 / std::max(1, height - 1)), uint8_t((x + y) & 0xFF)};
                      });
}

// ---- Independent parser --------------------------------------------------------------------------

namespace
{

// Keeps the first problem, the one nearest the cause. Returning void lets callers write `return
// Problem(...), value`.
void Problem(ParsedHistory& h, std::string const& what)
{
    if (h.problem.empty())
        h.problem = what;
}

// Reads the IFD at `at` whose offsets count from `at`. Its out-of-line values, the screennail included,
// must fill its data area in tag order, each on an even offset; blockEnd receives the area's end.
bool ReadVersion(Bytes const& file, uint32_t at, ParsedVersion& v, ParsedHistory& h, uint32_t& blockEnd)
{
    v.at = at;
    if (size_t(at) + 2 > file.size())
        return Problem(h, "version IFD outside the file"), false;
    const uint16_t n = Get16(file, at);
    v.dataStart = at + 12 * n + 6;
    if (v.dataStart > file.size())
        return Problem(h, "version table outside the file"), false;
    // Starting at -1 lets tag 0 come first. Repeated tags are reported too, since the order must
    // rise strictly.
    int previous = -1;
    for (uint16_t i = 0; i < n; ++i)
    {
        const size_t e = size_t(at) + 2 + 12 * i;
        ParsedEntry p;
        const uint16_t tag = Get16(file, e);
        p.type = Get16(file, e + 2);
        p.count = Get32(file, e + 4);
        p.field = Get32(file, e + 8);
        if (int(tag) <= previous)
            Problem(h, "version tags not ascending");
        previous = tag;
        v.order.push_back(tag);
        const uint64_t bytes = uint64_t(p.count) * ElementSize(p.type);
        // The 64-bit product cannot wrap for a huge count, and values above 16 MiB are left
        // unread. 0x0201 is skipped because its length is known only once 0x0202 has been read.
        if (tag != 0x0201 && bytes <= (uint64_t(1) << 24))
        {
            const uint64_t from = bytes > 4 ? uint64_t(at) + p.field : uint64_t(e + 8);
            if (from + bytes > file.size())
                return Problem(h, "value outside the file"), false;
            for (uint32_t k = 0; k < p.count; ++k)
            {
                const size_t pos = size_t(from) + size_t(k) * ElementSize(p.type);
                const uint32_t size = ElementSize(p.type);
                p.values.push_back(size == 1 ? file[pos] : size == 2 ? Get16(file, pos) : Get32(file, pos));
            }
        }
        v.entries[tag] = p;
    }
    // A second pass checks the packing once the whole table is known. The cursor is the file
    // position where the next out-of-line value must begin.
    uint64_t cursor = v.dataStart;
    for (uint16_t tag : v.order)
    {
        ParsedEntry const& p = v.entries[tag];
        uint64_t bytes = uint64_t(p.count) * ElementSize(p.type);
        if (tag == 0x0201)
        {
            auto length = v.entries.find(0x0202);
            bytes =
                length != v.entries.end() && !length->second.values.empty() ? length->second.values[0] : 0;
            if (p.type != 4 || p.count != 1)
                Problem(h, "0x0201 not a LONG of count 1");
            if (uint64_t(at) + p.field + bytes <= file.size())
                v.screennail.assign(file.begin() + long(at + p.field),
                                    file.begin() + long(at + p.field + bytes));
            else
                Problem(h, "screennail outside the file");
        }
        else if (bytes <= 4)
            continue;
        if (uint64_t(at) + p.field != cursor)
            Problem(h, "value of tag " + std::to_string(tag) + " not where the data area continues");
        // Continues from where the value really is, so one misplaced value is not reported again
        // for those behind it. Odd lengths round up: 5 bytes at 100 move the cursor to 106.
        cursor = uint64_t(at) + p.field + ((bytes + 1) & ~uint64_t(1));
    }
    blockEnd = uint32_t(cursor);
    return true;
}

} // namespace

// Walks from the header to the 0x7241 entry and on through the versions. `ok` tells that the
// development IFD was reached; `problem` holds layout faults, so both need checking. A missing
// entry, or one with offset 0, is a file without history and not a problem.
ParsedHistory ParseHistory(Bytes const& file)
{
    ParsedHistory h;
    if (file.size() < 8 || file[0] != 'I' || file[1] != 'I' || Get16(file, 2) != 42)
        return Problem(h, "no little-endian header"), h;
    const uint32_t ifd0 = Get32(file, 4);
    if (size_t(ifd0) + 2 > file.size())
        return Problem(h, "IFD0 outside the file"), h;
    const uint32_t pointer = EntryOffset(file, ifd0, 50740);
    if (pointer == 0)
        return Problem(h, "no 50740"), h;
    const uint32_t development = Get32(file, pointer + 8);
    if (size_t(development) + 2 > file.size())
        return Problem(h, "development IFD outside the file"), h;
    h.entryAt = EntryOffset(file, development, 0x7241);
    h.ok = true;
    if (h.entryAt == 0)
        return h;
    h.entryCount = Get32(file, h.entryAt + 4);
    h.at = Get32(file, h.entryAt + 8);
    if (h.at == 0)
        return h;
    if (size_t(h.at) + 2 > file.size())
        return Problem(h, "history outside the file"), h;
    const uint16_t n = Get16(file, h.at);
    if (size_t(h.at) + 2 + 12 * size_t(n) + 4 > file.size())
        return Problem(h, "history table outside the file"), h;
    if (n != 2)
        Problem(h, "history IFD of " + std::to_string(n) + " entries");
    for (uint16_t i = 0; i < n; ++i)
    {
        const size_t e = size_t(h.at) + 2 + 12 * i;
        const uint16_t tag = Get16(file, e);
        h.historyOrder.push_back(tag);
        if (tag == 0xD000)
            h.current = Get32(file, e + 8);
        if (tag == 0xD001)
        {
            h.listType = Get16(file, e + 2);
            h.listCount = Get32(file, e + 4);
            h.listField = Get32(file, e + 8);
        }
    }
    if (Get32(file, size_t(h.at) + 2 + 12 * n) != 0)
        Problem(h, "history next-IFD offset not 0");
    const uint32_t count = h.listCount;
    // Same sum as in MakeHistoryBlock: 30 bytes for two entries, plus 4 per version from two
    // versions up.
    h.historySize = 12 * n + 6 + (count >= 2 ? 4 * count : 0);
    std::vector<uint32_t> offsets;
    if (count == 1)
        offsets.push_back(h.listField);
    else if (count >= 2)
    {
        if (h.listField != 12u * n + 6)
            Problem(h, "offset array not at the start of the history's data area");
        for (uint32_t i = 0; i < count; ++i)
        {
            const size_t pos = size_t(h.at) + h.listField + 4 * size_t(i);
            // Stops at the first offset beyond the file, so the file size bounds this loop however
            // large the claimed count is.
            if (pos + 4 > file.size())
                return Problem(h, "offset array outside the file"), h;
            offsets.push_back(Get32(file, pos));
        }
    }
    // Where the next version IFD must start, counted from the history IFD. A wrong offset is noted
    // but still followed, whereas an unreadable version ends the parse with those read so far.
    uint32_t expected = h.historySize;
    for (uint32_t rel : offsets)
    {
        if (rel != expected)
            Problem(h, "version IFD not right after the previous block");
        ParsedVersion v;
        uint32_t blockEnd = 0;
        if (!ReadVersion(file, h.at + rel, v, h, blockEnd))
            return h;
        // blockEnd is a file position, while the listed offsets are relative to the history IFD.
        expected = blockEnd - h.at;
        h.versions.push_back(std::move(v));
    }
    return h;
}

} // namespace rawfixture
