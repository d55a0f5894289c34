// The ZRW stream reader on generated files: every entry of the private main and mode IFDs equals the
// generator's, for versions 3 and 4, enciphered and plain; the outer IFDs; picture versions by index from
// a history block laid out here; and the refusals of hostile files (short reads, bad counts, data and
// private blocks beyond the file).

#include "HistoryFixture.h"
#include "XpDevelopmentParameters.h"
#include "Zrw.h"
#include "ZrwFixture.h"

#include "XpFile.h"
#include "XpMemoryFile.h"
#include "XpTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

using namespace rawfixture;

namespace
{

// Builds the value byte by byte, so it needs no alignment and gives the same result on any host:
// the bytes 11 22 33 44 read as 0x44332211. The cast comes before the shift because p[3] << 24 on
// a plain int could reach the sign bit.
uint32_t Le32(uint8_t const* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Appends the low byte first and drops whatever lies above 16 bits, so a caller may pass a wider
// value.
void Put16(Bytes& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// The low half goes first, which together with Put16 gives little-endian order: 0x12345678 is
// written as 78 56 34 12.
void Put32(Bytes& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// A read-only stream over a copy of the bytes.
struct Stream
{
    // `bytes` must stay declared before `file`. Members are initialised in declaration order, and
    // `file` is built on the data pointer of this object's own copy, so a temporary can be passed
    // in.
    explicit Stream(Bytes const& b) : bytes(b), file(bytes.data(), (long long)bytes.size(), false) {}
    Bytes bytes;
    XpMemoryFile file;
};

// Element i of an entry's values as the generator stores them (RATIONAL: numerators and denominators
// in turn).
uint32_t ElementAt(CIfd const& entry, size_t i)
{
    // There is no check of i against the stored length; callers compare the entry's count first or
    // know the layout.
    unsigned char const* p = entry.GetValuePtr();
    EXPECT_NE(p, nullptr);
    // EXPECT_NE records the failure but does not return, so this test keeps the null pointer from
    // being read. The marker value then shows up in the caller's comparison.
    if (p == nullptr)
        return 0xDEADBEEF;
    switch (entry.type)
    {
    case 1:
    case 7:
        return p[i];
    case 3:
    case 8:
        // Signed shorts are not sign-extended: a stored 0xFFFE comes back as 65534, which matches
        // the unsigned values the generator holds.
        return uint32_t(p[2 * i] | p[2 * i + 1] << 8);
    default:
        // All other types are read as 32-bit words. For a RATIONAL, index 2k is therefore
        // numerator k and index 2k + 1 its denominator.
        return Le32(p + 4 * i);
    }
}

size_t ElementCount(TagValues const& t)
{
    return t.values.size();
}

// The ASSERTs in here leave only this helper; the calling test carries on with its next check.
// `where` names the block in the failure trace.
void ExpectTags(CIfdBlock& block, TagSet const& tags, std::string const& where)
{
    for (TagValues const& t : tags)
    {
        SCOPED_TRACE(where + " tag " + std::to_string(t.tag));
        CIfd* entry = block.gettagifd(t.tag);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->type, t.type);
        // A RATIONAL takes two generator values per counted element, so six values mean a count of
        // 3. The loop below still compares all six words.
        const size_t n = t.type == 5 ? ElementCount(t) / 2 : ElementCount(t);
        ASSERT_EQ(entry->count, int32_t(n));
        // A value wider than 16 bits loses its upper half in a SHORT entry, so the expected side
        // is masked the same way: 0x12345 is compared as 0x2345.
        for (size_t i = 0; i < t.values.size(); ++i)
            EXPECT_EQ(ElementAt(*entry, i), t.type == 3 || t.type == 8 ? t.values[i] & 0xFFFF : t.values[i])
                << "element " << i;
    }
}

std::string Text(CIfd const* entry)
{
    if (entry == nullptr || entry->GetValuePtr() == nullptr)
        return "<none>";
    auto const* p = reinterpret_cast<char const*>(entry->GetValuePtr());
    // strnlen stops at the entry's count, so text without a terminating zero is not read past its
    // end; a terminator that is there is left out of the result.
    return std::string(p, strnlen(p, size_t(entry->count)));
}

// Describes a file with three modes whose names, spaces and tag arguments all differ, so that a
// reader returning the wrong mode is noticed. Picture values and history are left to the caller.
ZrwFile WithModes(int version, uint32_t cipher, bool pair)
{
    ZrwFile d;
    d.version = version;
    d.model = version == 4 ? 257 : 258;
    d.cipher = cipher;
    d.blockOffsetPair = pair;
    d.main = DistinctMainTags(version, 0);
    const char* names[] = {"Standard", "BW", "Sepia"};
    for (int i = 0; i < 3; ++i)
    {
        ZrwMode m;
        m.name = names[i];
        m.space = uint32_t(i + 1);
        // The modes get 0x100, 0x200 and 0x300 here, while the main IFD gets 0.
        m.tags = DistinctModeTags(version, uint32_t(0x100 * (i + 1)));
        d.modes.push_back(m);
    }
    return d;
}

// ---- A history block laid out as the relative-offset tree writer does it -----------------------------

struct HEntry
{
    uint16_t tag;
    uint16_t type;
    // Counts elements, not bytes: four SHORTs have a count of 4 and eight bytes. LayIfd goes by
    // the byte length alone when it decides where the value goes.
    uint32_t count;
    Bytes bytes; // in file order
};

HEntry HLong(uint16_t tag, uint32_t v)
{
    Bytes b;
    Put32(b, v);
    return {tag, 4, 1, b};
}

HEntry HShorts(uint16_t tag, std::vector<uint16_t> const& v)
{
    Bytes b;
    for (uint16_t x : v)
        Put16(b, x);
    return {tag, 3, uint32_t(v.size()), b};
}

HEntry HAscii(uint16_t tag, std::string const& text)
{
    Bytes b(text.begin(), text.end());
    // The terminating zero is part of the value and of the count, so a 19-character date has a
    // count of 20.
    b.push_back(0);
    return {tag, 2, uint32_t(b.size()), b};
}

// One IFD at relative position 0: table, next = 0, data area (each value rounded up to even); offsets
// count from the IFD's start. `extra` lands at the start of the data area (the version-offset array).
Bytes LayIfd(std::vector<HEntry> entries, Bytes const& extraData = {}, uint32_t* extraAt = nullptr)
{
    // TIFF wants the entries of an IFD in ascending tag order. Sorting here lets callers add tags
    // in any order, as HistoryBlock does with 0x9001 after 0xD100.
    std::sort(entries.begin(), entries.end(), [](HEntry const& a, HEntry const& b) { return a.tag < b.tag; });
    const uint32_t n = uint32_t(entries.size());
    Bytes table, data;
    // Two bytes of count, 12 per entry and four for the next offset: two entries put the data area
    // at 30, three at 42.
    const uint32_t dataStart = 12 * n + 6;
    // Without `extraAt` the extra data is ignored. With it, the array goes in before any entry's
    // value, so its position depends only on the number of entries.
    if (extraAt != nullptr)
    {
        *extraAt = dataStart;
        data = extraData;
        if (data.size() % 2)
            data.push_back(0);
    }
    Put16(table, n);
    for (HEntry const& e : entries)
    {
        Put16(table, e.tag);
        Put16(table, e.type);
        Put32(table, e.count);
        // A value of up to four bytes sits in the entry itself, padded with zeros at the end; a
        // longer one goes to the data area.
        if (e.bytes.size() <= 4)
        {
            Bytes field = e.bytes;
            field.resize(4, 0);
            table.insert(table.end(), field.begin(), field.end());
        }
        else
        {
            // The offset is taken before the value is appended. For a version with three tags the
            // four gray points land at 42 and the 20-byte date at 50, 70 bytes in all.
            Put32(table, dataStart + uint32_t(data.size()));
            data.insert(data.end(), e.bytes.begin(), e.bytes.end());
            if (data.size() % 2)
                data.push_back(0);
        }
    }
    Put32(table, 0);
    table.insert(table.end(), data.begin(), data.end());
    return table;
}

// What HistoryBlock stores for one picture version. `redY` is written only when `redX` has points,
// so fill both or neither.
struct Version
{
    uint32_t colorMode;
    std::vector<uint16_t> grayPoints;
    std::string date;
    std::vector<uint16_t> redX, redY; // curve tags 0x9001/0x9005 when not empty
};

// Returns the history IFD followed by the version IFDs. The offsets under 0xD001 count from the
// start of the block, so it can be placed anywhere in a file; `current` goes into 0xD000
// unchecked. At least one version is needed.
Bytes HistoryBlock(std::vector<Version> const& versions, uint32_t current)
{
    std::vector<Bytes> ifds;
    for (Version const& v : versions)
    {
        std::vector<HEntry> tags = {HLong(0x8000, v.colorMode), HShorts(0x8021, v.grayPoints),
                                    HAscii(0xD100, v.date)};
        // The comma joins both pushes into one statement, so the `if` governs the two curve tags
        // together.
        if (!v.redX.empty())
            tags.push_back(HShorts(0x9001, v.redX)), tags.push_back(HShorts(0x9005, v.redY));
        ifds.push_back(LayIfd(tags));
    }
    const uint32_t n = uint32_t(versions.size());
    // Lay the history IFD twice: its size fixes where the children start.
    auto lay = [&](std::vector<uint32_t> const& at)
    {
        // A single LONG fits in the entry, so with one version 0xD001 holds the version's offset
        // itself. From two versions on it holds the offset of an array, and a reader has to tell
        // the two apart by the count.
        if (n == 1)
            return LayIfd({HLong(0xD000, current), HLong(0xD001, at[0])});
        Bytes array;
        for (uint32_t a : at)
            Put32(array, a);
        uint32_t arrayAt = 0;
        // The entry claims n values but carries only four placeholder bytes, so LayIfd keeps it
        // inline and leaves a field that can be patched afterwards.
        Bytes probe = LayIfd({HLong(0xD000, current), {0xD001, 4, n, Bytes(4, 0)}}, array, &arrayAt);
        // The array sits at the data area's start: point 0xD001 there.
        const size_t field = 2 + 12 * 1 + 8;
        std::memcpy(probe.data() + field, &arrayAt, 4);
        return probe;
    };
    // The first pass uses zero offsets just to learn the size. Offsets have a fixed width, so the
    // second pass has the same length: 30 bytes for one version, 42 for three.
    Bytes head = lay(std::vector<uint32_t>(n, 0));
    std::vector<uint32_t> at;
    uint32_t pos = uint32_t(head.size());
    // Each version starts where the one before it ends. For kThreeVersions, with 70, 106 and 70
    // bytes, the positions are 42, 112 and 218.
    for (Bytes const& ifd : ifds)
        at.push_back(pos), pos += uint32_t(ifd.size());
    Bytes block = lay(at);
    for (Bytes const& ifd : ifds)
        block.insert(block.end(), ifd.begin(), ifd.end());
    return block;
}

// Tests rely on these values by index: colour mode 17 at index 2, and at index 1 the colour mode
// that reads as vivid, the only red curve, and gray points above 0x7FFF that would turn negative
// if read as signed shorts.
const std::vector<Version> kThreeVersions = {
    {1, {10, 20, 30, 40}, "2026:01:02 03:04:05", {}, {}},
    {4, {0, 0xFFFF, 0x8000, 0x7FFF}, "2026:02:03 04:05:06", {0, 255, 511}, {0, 300, 511}},
    {17, {1, 2, 3, 4}, "2026:03:04 05:06:07", {}, {}},
};

} // namespace

// ---- Files from the generator ------------------------------------------------------------------------

TEST(ZrwReaderTest, GeneratedFilesReadEntryForEntry)
{
    struct Case
    {
        int version;
        uint32_t cipher;
        bool pair;
    };
    const Case cases[] = {{3, 1, false}, {3, 1, true}, {4, 1, false}, {4, 0, false}, {4, 2, true}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE("version " + std::to_string(c.version) + " cipher " + std::to_string(c.cipher) +
                     (c.pair ? " pair" : ""));
        ZrwFile d = WithModes(c.version, c.cipher, c.pair);
        std::vector<uint16_t> plane;
        d.values = Scene(d.width, d.height, 16, 4, 7);
        Stream s(MakeZrwFile(d, &plane));
        CZrw zrw;
        ASSERT_TRUE(zrw.Load(s.file));

        EXPECT_EQ(Text(zrw.m_0th.gettagifd(272)), "VX-Z" + std::to_string(d.model));
        EXPECT_EQ(zrw.m_1st.gettagifd(256)->value, 160u);
        EXPECT_EQ(zrw.m_makerNote.gettagifd(0xB001)->value, uint32_t(d.model));
        // The second byte of 0xB000 is what differs between the two versions here: 1 for version
        // 4, 0 for version 3.
        EXPECT_EQ(ElementAt(*zrw.m_makerNote.gettagifd(0xB000), 1), c.version == 4 ? 1u : 0u);
        EXPECT_EQ(Text(zrw.m_interoperability.gettagifd(1)), "R98");
        EXPECT_NE(zrw.m_application.gettagifd(0x0001), nullptr);
        EXPECT_EQ(zrw.m_privateData.gettagifd(0x7221)->value, d.seed);

        // The strip is the samples as the plain coding stores them.
        EXPECT_EQ(zrw.m_raw.gettagifd(256)->value, uint32_t(d.width));
        // Encodes the samples again, apart from the file, so both position and content of the
        // strip are checked. The size and range asserts below must come before std::equal, which
        // would otherwise run past the stream.
        const Bytes strip = EncodePlain16(d.values, false);
        ASSERT_EQ(zrw.getRawDataCount(), long(strip.size()));
        const long at = zrw.getRawDataOffset();
        ASSERT_LE(size_t(at) + strip.size(), s.bytes.size());
        EXPECT_TRUE(std::equal(strip.begin(), strip.end(), s.bytes.begin() + at));

        ExpectTags(zrw.m_privateMain, d.main, "main");
        // The value field is four bytes wide but the expected value is a SHORT, so only the low
        // half is compared.
        EXPECT_EQ(zrw.m_privateMain.gettagifd(0x74C6)->value & 0xFFFF, d.spaceUser);
        ASSERT_EQ(zrw.GetModeCount(), 3);
        for (long j = 0; j < 3; ++j)
        {
            CIfdBlock* mode = zrw.GetModeBlock(j);
            EXPECT_EQ(Text(mode->gettagifd(0x7770)), d.modes[size_t(j)].name);
            EXPECT_EQ(mode->gettagifd(0x7771)->value & 0xFFFF, d.modes[size_t(j)].space);
            ExpectTags(*mode, d.modes[size_t(j)].tags, "mode " + std::to_string(j));
        }
        // With three modes the valid indexes are 0 to 2; one past the end gives null.
        EXPECT_EQ(zrw.GetModeBlock(3), nullptr);
    }
}

TEST(ZrwReaderTest, ReadsADiskFile)
{
    xptest::TempFolder folder;
    const std::string path = folder.Path("a.ZRW");
    ZrwFile d = WithModes(4, 1, false);
    d.history = HistoryBlock(kThreeVersions, 2);
    const Bytes bytes = MakeZrwFile(d);
    ASSERT_TRUE(
        xptest::WriteFile(path, std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size())));
    XpFile file;
    ASSERT_EQ(file.Open(XpStringT<char>(path.c_str()), XpAbstractFile::modeRead, 1), 0);
    CZrw zrw;
    ASSERT_TRUE(zrw.Load(file));
    EXPECT_EQ(zrw.GetModeCount(), 3);
    ExpectTags(zrw.m_privateMain, d.main, "main");
    // Load leaves the file position somewhere in the file, so the tests rewind before asking for a
    // history version.
    file.Seek(0, XpAbstractFile::seekBegin);
    // The returned block belongs to the caller; the unique_ptr frees it.
    std::unique_ptr<CIfdBlock> v(CZrw::GetHistoryIFDbyIndex(file, 2));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->gettagifd(0x8000)->value, 17u);

    // A settings record straight from a stored version.
    file.Seek(0, XpAbstractFile::seekBegin);
    v.reset(CZrw::GetHistoryIFDbyIndex(file, 1));
    ASSERT_NE(v, nullptr);
    XpDevelopmentParameters params;
    ASSERT_EQ(params.CreateFromHistoryIfd(v.get()), 0);
    tavu_morvane::Adjuster const& a = *params.GetCurrentAdjuster();
    EXPECT_EQ(params.GetCurrentColorMode(), xpColorModeVivid);
    // 0xFFFF and 0x8000 have to arrive as 65535 and 32768, not as negative numbers.
    EXPECT_EQ(std::vector<int>({a.userGrayPointX0, a.userGrayPointY0, a.userGrayPointX1, a.userGrayPointY1}),
              std::vector<int>({0, 0xFFFF, 0x8000, 0x7FFF}));
    auto const& r = params.GetToneCurve(xpToneCurveR)->GetControlPoints();
    ASSERT_EQ(r.size(), 3u);
    // Stored curve points run from 0 to 511 and are scaled to 0..1, so the middle point (255, 300)
    // becomes about (0.499, 0.587).
    EXPECT_NEAR(r[1].x, 255.0 / 511.0, 1e-12);
    EXPECT_NEAR(r[1].y, 300.0 / 511.0, 1e-12);
    // This version stores tags for the red curve only, so green has to stay at its straight
    // default.
    EXPECT_TRUE(params.GetToneCurve(xpToneCurveG)->IsStraight());
}

TEST(ZrwReaderTest, LayoutCases)
{
    // IFD0 is where the header names it. Another program's metadata edit moved it to the end, leaving the
    // old one at byte 8 as stale bytes (an older date) or not at all.
    ZrwFile d = WithModes(4, 1, false);
    // A copy, because the later blocks of this test build from `d` without a history.
    ZrwFile withHistory = d;
    withHistory.history = HistoryBlock(kThreeVersions, 2);
    const Bytes good = MakeZrwFile(withHistory);
    for (char const* stale : {"2019:08:09 10:11:12", ""})
    {
        SCOPED_TRACE(*stale != '\0' ? "stale IFD0 at 8" : "IFD0 at 8 gone");
        Stream s(MoveIfd0ToEnd(good, "2025:03:04 05:06:07", stale));
        CZrw zrw;
        ASSERT_TRUE(zrw.Load(s.file));
        // The date tells the two IFD0s apart: the stale one carries an older date, so reading it
        // at byte 8 would fail here.
        EXPECT_EQ(Text(zrw.m_exif.gettagifd(36867)), "2025:03:04 05:06:07");
        ExpectTags(zrw.m_privateMain, d.main, "main");
        s.file.Seek(0, XpAbstractFile::seekBegin);
        std::unique_ptr<CIfdBlock> v(CZrw::GetHistoryIFDbyIndex(s.file, 2));
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->gettagifd(0x8000)->value, 17u);
    }
    // A header that names no IFD0 inside the file, or one inside the header itself.
    for (uint32_t at : {0u, 4u, uint32_t(good.size()) - 1, 0x7FFFFFF0u})
    {
        SCOPED_TRACE(at);
        Bytes bytes = good;
        // Bytes 4 to 7 of the header hold IFD0's offset, low byte first. Offsets 0 and 4 fall
        // inside the eight-byte header, size - 1 leaves one byte where the count needs two, and
        // 0x7FFFFFF0 is far past the end.
        bytes[4] = uint8_t(at), bytes[5] = uint8_t(at >> 8), bytes[6] = uint8_t(at >> 16),
        bytes[7] = uint8_t(at >> 24);
        Stream s(bytes);
        CZrw zrw;
        EXPECT_FALSE(zrw.Load(s.file));
        s.file.Seek(0, XpAbstractFile::seekBegin);
        EXPECT_EQ(CZrw::GetHistoryIFDbyIndex(s.file, 0), nullptr);
    }
    // The private block alone, deciphered by a reader that has read nothing else.
    {
        Stream s(MakeZrwFile(d));
        CZrw outer;
        ASSERT_TRUE(outer.Load(s.file));
        CZrw block;
        // The three arguments come from the outer private data: the seed from 0x7221, then 0x7200
        // and 0x7201. `block` has loaded nothing itself, so nothing from an earlier Load can help
        // it.
        ASSERT_TRUE(block.LoadDecypher(s.file, long(outer.m_privateData.gettagifd(0x7221)->value),
                                       long(outer.m_privateData.gettagifd(0x7200)->value),
                                       long(outer.m_privateData.gettagifd(0x7201)->value)));
        ExpectTags(block.m_privateMain, d.main, "main");
        EXPECT_EQ(block.GetModeCount(), 3);
        // Keeps the block's start but passes the whole file's size as the last argument, so the
        // block would reach past the end.
        EXPECT_FALSE(block.LoadDecypher(s.file, 1, long(outer.m_privateData.gettagifd(0x7200)->value),
                                        long(s.bytes.size())));
    }
    // 64 modes, the most a file may list.
    {
        ZrwFile many = d;
        // resize keeps the first three modes and fills up with copies of the second, so the last
        // one, index 63, must read "BW".
        many.modes.resize(64, d.modes[1]);
        Stream s(MakeZrwFile(many));
        CZrw zrw;
        ASSERT_TRUE(zrw.Load(s.file));
        ASSERT_EQ(zrw.GetModeCount(), 64);
        EXPECT_EQ(Text(zrw.GetModeBlock(63)->gettagifd(0x7770)), "BW");
    }
    // A main IFD without a mode list gives no modes.
    d.modes.clear();
    {
        Stream s(MakeZrwFile(d));
        CZrw zrw;
        ASSERT_TRUE(zrw.Load(s.file));
        EXPECT_EQ(zrw.GetModeCount(), 0);
        // Shows that the main IFD was read, so the mode count of 0 is not just the sign of a load
        // that stopped early.
        EXPECT_NE(zrw.m_privateMain.gettagifd(0x74C3), nullptr);
    }
}

// ---- Refusals ----------------------------------------------------------------------------------------

TEST(ZrwReaderTest, RefusesHostileFiles)
{
    const Bytes good = MakeZrwFile(WithModes(3, 1, false));
    struct Case
    {
        std::string name;
        std::function<Bytes()> make;
    };
    // Wraps a change to the file description in a function that builds the file only when its case
    // runs. The inner lambda copies `change`, because the parameter is gone by the time it is
    // called.
    auto with = [](std::function<void(ZrwFile&)> change)
    {
        return [change]()
        {
            ZrwFile d = WithModes(3, 1, false);
            change(d);
            return MakeZrwFile(d);
        };
    };
    // The cuts are prefix lengths: 8 is the bare header, 5 ends inside it, and 8 + 2 + 24 + 5 = 39
    // ends five bytes into IFD0's third entry. 65 modes is one more than LayoutCases loads.
    const Case cases[] = {
        {"big-endian header",
         [&]
         {
             Bytes b = good;
             b[0] = b[1] = 'M';
             return b;
         }},
        {"header only", [&] { return Bytes(good.begin(), good.begin() + 8); }},
        {"short header", [&] { return Bytes(good.begin(), good.begin() + 5); }},
        {"cut in IFD0's table", [&] { return Bytes(good.begin(), good.begin() + 8 + 2 + 12 * 2 + 5); }},
        {"cut before the private block ends", [&] { return Bytes(good.begin(), good.end() - 4); }},
        {"private length beyond the file", with([](ZrwFile& d) { d.blockLengthExtra = 1 << 20; })},
        {"private length of 2 GiB", with([](ZrwFile& d) { d.blockLengthExtra = int64_t(0x7FFFFFF0); })},
        {"private block four bytes short", with([](ZrwFile& d) { d.blockLengthExtra = -4; })},
        {"no interoperability IFD", with([](ZrwFile& d) { d.interoperability = false; })},
        {"65 modes", with([](ZrwFile& d) { d.modes.resize(65, d.modes[0]); })},
        {"mode offset beyond the block", with(
                                             [](ZrwFile& d)
                                             {
                                                 // The generator's modes are removed so that the
                                                 // hand-made 0x74C0 is the file's mode list.
                                                 d.modes.clear();
                                                 SetTag(d.main, 0x74C0, 4, {0xFFFFFF00u});
                                             })},
        {"mode list of SHORTs", with(
                                    [](ZrwFile& d)
                                    {
                                        d.modes.clear();
                                        // Two SHORTs take the same four bytes as one LONG offset,
                                        // so it is the type that has to be refused.
                                        SetTag(d.main, 0x74C0, 3, {8, 8});
                                    })},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        Stream s(c.make());
        CZrw zrw;
        EXPECT_FALSE(zrw.Load(s.file));
    }
}

// One entry read from a stream laid out by hand: the entry at 0, its data where the value points.
TEST(ZrwReaderTest, EntryCases)
{
    struct Case
    {
        std::string name;
        uint16_t type;
        // Kept unsigned so that counts such as 0x80000000, negative as int32_t, can be written. A
        // RATIONAL count of 0x7FFFFFFF needs 0x3FFFFFFF8 bytes, which cut to 32 bits would look
        // like another size.
        uint32_t count;
        // An offset into the stream when the value does not fit in four bytes, otherwise the value
        // itself. Two LONGs at 12 end exactly at 20 and pass; at 13 they would need byte 21 and
        // fail.
        uint32_t value;
        uint32_t streamSize; // at least 12; data bytes are i & 0xFF
        int64_t budget;      // < 0: none
        bool ok;
        // Bytes expected, by the reader's own sizes: a FLOAT counts one byte per element, so four
        // stay inline and five go out of line, and eight DOUBLEs make 8 bytes. The 17 MiB entry is
        // accepted with size 0.
        int32_t size;
        bool hasData;
    };
    const Case cases[] = {
        {"FLOAT x 4 inline", 11, 4, 0x44332211, 12, -1, true, 4, false},
        {"FLOAT x 5 out of line", 11, 5, 12, 17, -1, true, 5, true},
        {"SHORT x 3", 3, 3, 12, 18, -1, true, 6, true},
        {"SSHORT x 2 inline", 8, 2, 0xFFFE0001, 12, -1, true, 4, false},
        {"RATIONAL x 1", 5, 1, 14, 22, -1, true, 8, true},
        {"DOUBLE x 8 counts 8 bytes", 12, 8, 12, 20, -1, true, 8, true},
        {"data ends at the file's end", 4, 2, 12, 20, -1, true, 8, true},
        {"data one byte beyond", 4, 2, 13, 20, -1, false, 0, false},
        {"offset beyond the file", 4, 2, 0xFFFFFFF0, 20, -1, false, 0, false},
        {"negative count", 1, 0x80000000, 12, 20, -1, false, 0, false},
        {"count -1", 4, 0xFFFFFFFF, 12, 20, -1, false, 0, false},
        {"huge count", 4, 0x20000000, 12, 20, -1, false, 0, false},
        {"count x size past 32 bits", 5, 0x7FFFFFFF, 12, 20, -1, false, 0, false},
        {"within the budget", 4, 2, 12, 20, 8, true, 8, true},
        {"beyond the budget", 4, 2, 12, 20, 7, false, 0, false},
        {"17 MiB kept without data", 1, (17u << 20), 12, 12 + (17u << 20), -1, true, 0, false},
        {"zero count", 4, 0, 0x12345678, 12, -1, true, 0, false},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes b;
        Put16(b, 0x1234);
        Put16(b, c.type);
        Put32(b, c.count);
        Put32(b, c.value);
        // The entry fills bytes 0 to 11, so data starts at 12. Each byte equals the low byte of
        // its own position, which lets the check below work out the expected data from the offset
        // alone.
        for (uint32_t i = 12; i < c.streamSize; ++i)
            b.push_back(uint8_t(i));
        Stream s(b);
        CIfd entry;
        int64_t budget = c.budget;
        // A null budget means no limit. Otherwise the budget is both input and output: eight bytes
        // of data pass with 8 and are refused with 7.
        EXPECT_EQ(entry.Read(s.file, c.budget >= 0 ? &budget : nullptr), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(entry.tag, 0x1234);
        EXPECT_EQ(entry.count, int32_t(c.count));
        EXPECT_EQ(entry.value, c.value);
        EXPECT_EQ(entry.size, c.size);
        EXPECT_EQ(entry.data != nullptr, c.hasData);
        // Reading the data elsewhere must not move the caller: the position ends right behind the
        // entry, where the next one in a table starts.
        EXPECT_EQ(s.file.GetCurrentPosition(), 12);
        if (c.hasData)
        {
            for (int32_t i = 0; i < c.size; ++i)
                EXPECT_EQ(entry.GetValuePtr()[i], uint8_t(c.value + uint32_t(i)));
            if (c.budget >= 0)
            {
                // A successful read takes the data's size off the budget, so several entries can
                // share one limit.
                EXPECT_EQ(budget, c.budget - c.size);
            }
        }
        else if (c.size == 0 && c.count != 0)
            EXPECT_EQ(entry.GetValuePtr(), nullptr); // not the offset bytes
        else
            EXPECT_EQ(Le32(entry.GetValuePtr()), c.value);
    }
}

TEST(ZrwReaderTest, IfdCases)
{
    // Two entries, next offset 0x1234.
    Bytes ifd;
    Put16(ifd, 2);
    Put16(ifd, 256), Put16(ifd, 4), Put32(ifd, 1), Put32(ifd, 640);
    // A SHORT written as 32 bits leaves the upper half of the field zero, so `value` can be
    // compared directly.
    Put16(ifd, 257), Put16(ifd, 3), Put32(ifd, 1), Put32(ifd, 480);
    Put32(ifd, 0x1234);
    {
        Stream s(ifd);
        CIfdBlock block;
        ASSERT_TRUE(CZrw::LoadIfd(block, s.file, 0));
        EXPECT_EQ(block.getcount(), 2);
        EXPECT_EQ(block.gettagifd(257)->value, 480u);
        EXPECT_EQ(block.m_next, 0x1234u);
        EXPECT_EQ(block.getifd(2), nullptr);
        EXPECT_EQ(block.getifd(-1), nullptr);
        EXPECT_EQ(block.gettagifd(258), nullptr);

        // A count of 0 leaves the entries.
        Bytes empty;
        Put16(empty, 0);
        Put32(empty, 0);
        Stream e(empty);
        // Loads into the block that already holds two entries; the next offset is still replaced,
        // here by 0.
        ASSERT_TRUE(CZrw::LoadIfd(block, e.file, 0));
        EXPECT_EQ(block.getcount(), 2);
        EXPECT_EQ(block.m_next, 0u);
    }
    // The table claims more entries than the stream holds, or the next offset is cut.
    for (size_t cut : {size_t(1), size_t(2 + 12), ifd.size() - 1})
    {
        // The whole IFD has 30 bytes. A cut at 1 halves the count, 14 leaves one of the two
        // entries, and 29 takes the last byte of the next offset.
        Stream s(Bytes(ifd.begin(), ifd.begin() + long(cut)));
        CIfdBlock block;
        EXPECT_FALSE(CZrw::LoadIfd(block, s.file, 0)) << cut;
    }
    Bytes many = ifd;
    // Claims 65535 entries, which would need 786426 bytes, in a stream of 30.
    many[0] = 0xFF, many[1] = 0xFF;
    Stream s(many);
    CIfdBlock block;
    EXPECT_FALSE(CZrw::LoadIfd(block, s.file, 0));
    EXPECT_EQ(block.getcount(), 0); // nothing made for a table that is not there
}

TEST(ZrwReaderTest, ByteOrderAndFirstGeneration)
{
    Bytes b = {'M', 'M', 0, 42, 0, 0, 0, 8};
    Stream s(b);
    // Starts away from 0 to show that the byte order is read from the file's start whatever the
    // position, and that the position is put back.
    s.file.Seek(5, XpAbstractFile::seekBegin);
    EXPECT_TRUE(CZrw::IsBigEndian(s.file));
    EXPECT_EQ(s.file.GetCurrentPosition(), 5);
    Stream little(Bytes{'I', 'I', 42, 0});
    EXPECT_FALSE(CZrw::IsBigEndian(little.file));

    struct Case
    {
        std::string software;
        bool first;
    };
    // The match is a case-sensitive prefix, "VL-D1 v": nothing needs to follow it, but a capital V
    // or a missing " v" fails.
    const Case cases[] = {{"VL-D1 v1.00", true}, {"VL-D1 v", true},   {"vl-d1 v1.00", false},
                          {"VL-D1", false},      {"VL-D1 V2", false}, {"", false}};
    for (Case const& c : cases)
    {
        CIfdBlock block;
        // The empty case makes a block with no entries at all, so it tests a missing tag 305
        // rather than an empty text.
        block.SetCount(c.software.empty() ? 0 : 1);
        if (!c.software.empty())
        {
            CIfd* e = block.getifd(0);
            // SetValue gets only a pointer, so the type and count must be set first. The count
            // includes the terminating zero.
            e->Set(305, 2, long(c.software.size() + 1), 0);
            e->SetValue(reinterpret_cast<unsigned char const*>(c.software.c_str()));
        }
        EXPECT_EQ(CZrw::IsZRW100(block), c.first) << c.software;
    }
}

// ---- Picture versions by index -----------------------------------------------------------------------

TEST(ZrwReaderTest, HistoryVersionsByIndex)
{
    // One version tests the offset stored in the entry itself, three the offset array.
    for (size_t n : {size_t(1), size_t(3)})
    {
        SCOPED_TRACE(std::to_string(n) + " versions");
        std::vector<Version> versions(kThreeVersions.begin(), kThreeVersions.begin() + long(n));
        ZrwFile d = WithModes(4, 1, false);
        d.history = HistoryBlock(versions, uint32_t(n - 1));
        Stream s(MakeZrwFile(d));
        for (size_t i = 0; i < n; ++i)
        {
            s.file.Seek(0, XpAbstractFile::seekBegin);
            std::unique_ptr<CIfdBlock> v(CZrw::GetHistoryIFDbyIndex(s.file, int(i)));
            ASSERT_NE(v, nullptr) << i;
            EXPECT_EQ(v->gettagifd(0x8000)->value, versions[i].colorMode);
            CIfd* gray = v->gettagifd(0x8021);
            ASSERT_NE(gray, nullptr);
            for (size_t k = 0; k < 4; ++k)
                EXPECT_EQ(ElementAt(*gray, k), versions[i].grayPoints[k]);
            EXPECT_EQ(Text(v->gettagifd(0xD100)), versions[i].date);
        }
        // The first index past the end and a negative one must both give null rather than the
        // nearest version.
        for (int index : {int(n), -1})
        {
            s.file.Seek(0, XpAbstractFile::seekBegin);
            EXPECT_EQ(CZrw::GetHistoryIFDbyIndex(s.file, index), nullptr) << index;
        }
        // The whole file still loads with a history behind its private data.
        s.file.Seek(0, XpAbstractFile::seekBegin);
        CZrw zrw;
        EXPECT_TRUE(zrw.Load(s.file));
    }
}

TEST(ZrwReaderTest, HistoryRefusals)
{
    struct Case
    {
        // Changes the description before the file is built; `damage` then alters the finished
        // bytes.
        std::string name;
        std::function<void(ZrwFile&)> change;
        std::function<void(Bytes&)> damage;
    };
    auto none = [](Bytes&) {};
    const Case cases[] = {
        {"no history", [](ZrwFile& d) { d.history.clear(); }, none},
        {"big-endian", [](ZrwFile&) {}, [](Bytes& b) { b[0] = b[1] = 'M'; }},
        {"no version list", [](ZrwFile& d) { d.history = LayIfd({HLong(0xD000, 0)}); }, none},
        {"version beyond the file",
         [](ZrwFile& d) {
             d.history = LayIfd({HLong(0xD000, 0), HLong(0xD001, 0x7FFFFFF0)});
         },
         none},
        {"version IFD cut",
         [](ZrwFile& d)
         {
             // Only the first 8 of these 30 bytes are kept: the count and part of the first entry.
             Bytes v = LayIfd({HLong(0x8000, 2), HLong(0x8001, 3)});
             Bytes h = LayIfd({HLong(0xD000, 0), HLong(0xD001, 0)});
             // The history IFD is laid once with a zero offset to learn its size, 30 bytes, then
             // again pointing at that position, where the version is appended.
             const uint32_t at = uint32_t(h.size());
             h = LayIfd({HLong(0xD000, 0), HLong(0xD001, at)});
             h.insert(h.end(), v.begin(), v.begin() + 8); // the table claims two entries
             // Put the history at the very end: a cut version read fails, not spills into later data.
             d.history = h;
         },
         none},
        {"version count too large for its array",
         [](ZrwFile& d) {
             // 0x40000000 offsets of four bytes make exactly 2^32 bytes, which is 0 in 32-bit
             // arithmetic, so a size check must use a wider type.
             d.history = LayIfd({HLong(0xD000, 0), {0xD001, 4, 0x40000000, Bytes(4, 0)}});
         },
         none},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        ZrwFile d = WithModes(4, 1, false);
        // Each case starts from a valid history with one version, so index 0 would be found but
        // for the case's own change.
        d.history = HistoryBlock({kThreeVersions[0]}, 0);
        c.change(d);
        Bytes b = MakeZrwFile(d);
        c.damage(b);
        if (c.name == "version IFD cut")
        {
            // Trim the file right behind the history block, so that the cut table meets the file's end.
            const Bytes& h = d.history;
            // Finds the block by its content, which works because the history is stored in the
            // file as it was given.
            auto it = std::search(b.begin(), b.end(), h.begin(), h.end());
            ASSERT_NE(it, b.end());
            b.erase(it + long(h.size()), b.end());
        }
        Stream s(b);
        EXPECT_EQ(CZrw::GetHistoryIFDbyIndex(s.file, 0), nullptr);
    }
}

// Seeds for fuzz/zrwreader_fuzz.cpp: XP_WRITE_SEEDS=FOLDER rawfile_tests --gtest_filter=ZrwReaderTest.WritesFuzzSeeds
TEST(ZrwReaderTest, WritesFuzzSeeds)
{
    // An ordinary test run does not set the variable, so it skips this test and writes no files.
    const char* folder = std::getenv("XP_WRITE_SEEDS");
    if (folder == nullptr)
        GTEST_SKIP() << "XP_WRITE_SEEDS not set";
    struct Seed
    {
        std::string name;
        int version;
        uint32_t cipher;
        bool pair;
        size_t versions;
    };
    const Seed seeds[] = {{"zrw_v3", 3, 1, false, 0},
                          {"zrw_v4_plain_history3", 4, 0, false, 3},
                          {"zrw_v4_pair_history1", 4, 1, true, 1}};
    for (Seed const& seed : seeds)
    {
        ZrwFile d = WithModes(seed.version, seed.cipher, seed.pair);
        // A picture of 8 by 4 samples and two modes keep the seeds small.
        d.width = 8, d.height = 4;
        d.hasArea = false;
        d.modes.resize(2);
        // With a count of 0 the description keeps the empty history that WithModes left. Otherwise
        // the first versions of kThreeVersions are used, with version 0 as the current one.
        if (seed.versions > 0)
            d.history = HistoryBlock(
                std::vector<Version>(kThreeVersions.begin(), kThreeVersions.begin() + long(seed.versions)),
                0);
        const Bytes bytes = MakeZrwFile(d);
        ASSERT_TRUE(
            xptest::WriteFile(std::string(folder) + "/" + seed.name,
                              std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size())));
    }
}
