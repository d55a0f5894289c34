/*
 * Checks TIFF access layer by layer: bounded reads and writes in a given byte order over a buffer
 * or a file, the entry tables on top of them, the header with its two tables, and the container
 * for entries. Most tests describe a small tree with TiffLayout, build it into bytes, Init a
 * TIFFBase over those bytes and then an IFD over that base, so bytes and base must outlive the
 * table. An entry's value exists twice, in the buffer and cached in the table, and several tests
 * pin down which of the two a call changes. New and deleted entries are saved before another table
 * reads them back.
 */
#include "RawFixture.h"
#include "RawTiff.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

using namespace vendor_transferred;
using rawfixture::Bytes;
using rawfixture::TiffLayout;

namespace
{

// A private-block-like buffer: IFD 0 at index 0, offsets stored as origin + index.
struct Block
{
    // `base` points into `bytes` and `ifd` is given the address of `base`, so a Block is used
    // where it was built; a copy would still refer to the original.
    Bytes bytes;
    TIFFBase base;
    IFD ifd;
    bool ok = false;

    Block(TiffLayout& layout, int origin)
    {
        bytes = layout.Build(uint32_t(origin), false);
        // The buffer starts with the table itself and has no byte-order mark, so the order is
        // passed by hand. `ok` carries the result because a constructor cannot return one.
        base.Init(bytes.data(), int(bytes.size()), origin, layout.BigEndian() ? 'M' : 'I');
        ok = ifd.Init(&base, 0);
    }
};

} // namespace

TEST(RawTiffTest, ByteAccessReachesTheLastByteAndNothingBeyond)
{
    unsigned char buffer[12] = {'I', 'I', 42, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    TIFFBase base;
    ASSERT_TRUE(base.Init(buffer, 12));
    struct Case
    {
        long offset, size;
        int expected;
    } const cases[] = {
        {8, 4, 0x08070605},                                       // ends on the last byte
        {7, 4, 0x07060504}, {9, 4, -1},                           // one past
        {11, 1, 8},         {12, 1, -1}, {-1, 1, -1}, {0, 5, -1}, // more than 4 bytes
        {4, -1, -1},        {0, 0, 0},
    };
    // -1 is the answer to a refused read, while a size of 0 is accepted and gives 0. With
    // little-endian order, the bytes 5, 6, 7, 8 at offset 8 read as 0x08070605.
    for (auto const& c : cases)
        EXPECT_EQ(base.Get(c.offset, c.size), c.expected) << c.offset << "+" << c.size;

    base.Set(9, 4, 0x11223344); // would end past the buffer: nothing written
    EXPECT_EQ(std::memcmp(buffer + 8, "\x05\x06\x07\x08", 4), 0);
    // Offset 8 plus 4 bytes ends exactly at 12, the buffer's length, so this write goes through
    // where the one at 9 did not. The low byte 0x44 comes first.
    base.Set(8, 4, 0x11223344);
    EXPECT_EQ(base.Get4(8), 0x11223344);
    EXPECT_EQ(buffer[8], 0x44);

    // Sign extension of the short forms; -1 is also what 0xFF/0xFFFF read as.
    buffer[10] = 0x80, buffer[11] = 0xFF;
    // The bytes 80 FF read as -128 through Get2, which extends the sign, and as 65408 through Get,
    // which does not. A result of -1 is therefore clear proof of failure only from Get with fewer
    // than four bytes.
    EXPECT_EQ(base.Get1(10), -128);
    EXPECT_EQ(base.Get2(10), int(int16_t(0xFF80)));
    EXPECT_EQ(base.Get(10, 2), 0xFF80);
    EXPECT_EQ(base.Get1(11), -1);
}

TEST(RawTiffTest, ByteSourceNeedsOneSourceAndAMark)
{
    unsigned char good[4] = {'M', 'M', 0, 42};
    unsigned char bad[4] = {'I', 'M', 0, 42};
    TIFFBase base;
    // Both mark bytes must be the same letter, and a one-byte buffer is too short to hold them.
    // The refused calls leave the object fit for the Init that follows.
    EXPECT_FALSE(base.Init(bad, 4));
    EXPECT_FALSE(base.Init(good, 1));
    EXPECT_FALSE(base.Init(static_cast<File*>(nullptr)));
    ASSERT_TRUE(base.Init(good, 4));
    EXPECT_EQ(base.Get2(2), 42);
    // Unset order: every access fails.
    TIFFBase raw;
    // The buffer does begin with MM, but the order given as the fourth argument wins over the
    // mark, and 0 is neither 'I' nor 'M'.
    raw.Init(good, 4, 0, 0);
    EXPECT_EQ(raw.Get(0, 1), -1);
}

TEST(RawTiffTest, IfdEntryLimitsAndTypes)
{
    // The table is accepted or refused as a whole: one bad entry at its end is enough. The edges
    // shown are 1023 entries, type 12 and tag 0xFFFE, each with its first refused neighbour, and
    // type 0 below the range.
    struct Case
    {
        const char* name;
        int entries;
        uint16_t badTag, badType; // the last entry's tag and type
        bool big;
        bool expected;
    } const cases[] = {
        {"1023 entries", 1023, 0x8000, 3, false, true},
        {"1024 entries", 1024, 0x8000, 3, false, false},
        {"1023 entries, big-endian", 1023, 0x8000, 3, true, true},
        {"type 0", 3, 0x0100, 0, false, false},
        {"type 13", 3, 0x0100, 13, true, false},
        {"type 12", 3, 0x0100, 12, false, true},
        {"tag 0xFFFF", 3, 0xFFFF, 3, false, false},
        {"tag 0xFFFE", 3, 0xFFFE, 3, true, true},
    };
    for (auto const& c : cases)
    {
        TiffLayout layout(c.big);
        const int ifd = layout.AddIfd();
        // The fillers take tags from 1 up, leaving the last place for the entry under test. With
        // 1023 entries they reach 1022, which includes 0x0100, so the long tables use 0x8000 to
        // keep the tested tag unique.
        for (int i = 0; i + 1 < c.entries; ++i)
            layout.Raw(ifd, uint16_t(i + 1), 3, 1, uint32_t(i));
        layout.Raw(ifd, c.badTag, c.badType, 1, 7);
        Bytes bytes = layout.Build();
        TIFFBase base;
        ASSERT_TRUE(base.Init(bytes.data(), int(bytes.size())));
        IFD table;
        EXPECT_EQ(table.Init(&base, 8), c.expected) << c.name;
        if (c.expected)
        {
            EXPECT_EQ(table.NumEntries(), c.entries) << c.name;
            // 0x8000 becomes negative as a short and must still be found. The value is the whole
            // four-byte field, so 7 comes back in either byte order although the entry's type is a
            // two-byte one.
            EXPECT_EQ(table.TagValue(short(c.badTag)), 7) << c.name; // the value field as written
        }
    }
    // A count of 0xFFFFFFFF is refused like a failed read.
    TiffLayout layout;
    const int ifd = layout.AddIfd();
    // As a signed 32-bit integer this count is -1, the same value a failed read gives.
    layout.Raw(ifd, 0x100, 4, 0xFFFFFFFF, 0);
    Bytes bytes = layout.Build();
    TIFFBase base;
    base.Init(bytes.data(), int(bytes.size()));
    IFD table;
    EXPECT_FALSE(table.Init(&base, 8));
}

TEST(RawTiffTest, HeaderNeedsBothIfds)
{
    for (bool second : {true, false})
    {
        TiffLayout layout;
        const int a = layout.AddIfd();
        const int b = layout.AddIfd();
        layout.Short(a, 256, {1});
        layout.Short(b, 256, {2});
        layout.SetNext(a, second ? b : -1);
        Bytes bytes = layout.Build();
        TIFFBase base;
        base.Init(bytes.data(), int(bytes.size()));
        TIFF tiff;
        EXPECT_EQ(tiff.Init(&base), second);
        // A missing second table leaves no first one either, so callers never see a half-loaded
        // header.
        EXPECT_EQ(tiff.FirstIFD() != nullptr, second);
        if (second)
        {
            EXPECT_EQ(tiff.SecondIFD()->TagValue(256), 2);
        }
    }
    Bytes notTiff = {'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    TIFFBase base;
    base.Init(notTiff.data(), int(notTiff.size()));
    TIFF tiff;
    EXPECT_FALSE(tiff.Init(&base));
}

TEST(RawTiffTest, ElementAccessInlineOutOfLineAndHalves)
{
    // Origin 1000: every stored offset is 1000 + the buffer index.
    for (bool big : {false, true})
    {
        TiffLayout layout(big);
        const int ifd = layout.AddIfd();
        layout.Short(ifd, 0x10, {0x1234, 0x5678});         // inline pair
        layout.Short(ifd, 0x11, {0x0102, 0x0304, 0x0506}); // out of line
        layout.Rational(ifd, 0x12, {{1, 2}, {3, 4}});
        layout.Long(ifd, 0x13, {0xCAFEF00D});
        layout.Undefined(ifd, 0x14, {0x81, 0x02, 0x03, 0xF4}, 1); // BYTE x 4
        Block block(layout, 1000);
        ASSERT_TRUE(block.ok);
        IFD& t = block.ifd;
        // A `size` or `count` of 0 takes the entry's own. The index counts elements of the type,
        // except for RATIONAL, where it counts 32-bit halves: {1, 2}, {3, 4} has indexes 0 to 3,
        // and index 3 gives 4.
        struct Case
        {
            short tag;
            int index;
            entry_ref ref;
            int size, count;
            int expected;
        } const cases[] = {
            {0x10, 0, ref_auto, 0, 0, 0x1234},
            {0x10, 1, ref_auto, 0, 0, 0x5678},
            {0x10, 1, ref_inline, 2, 0, 0x5678},
            {0x11, 2, ref_auto, 0, 0, 0x0506},
            {0x11, 0, ref_offset, 0, 0, 0x0102},
            {0x11, 0, ref_auto, 2, 1, -2}, // count 1 chooses inline: the value field holds the offset
            {0x12, 0, ref_auto, 0, 0, 1},  // RATIONAL as 32-bit halves
            {0x12, 1, ref_auto, 0, 0, 2},
            {0x12, 3, ref_auto, 0, 0, 4},
            {0x13, 0, ref_auto, 0, 0, int(0xCAFEF00D)},
            {0x14, 3, ref_auto, 0, 0, 0xF4},
            {0x14, 0, ref_auto, 3, 0, -1}, // size 3 is no size
            {0x14, 0, ref_auto, 0, -1, -1},
            {0x15, 0, ref_auto, 0, 0, -1}, // absent
        };
        for (auto const& c : cases)
        {
            int expected = c.expected;
            // -2 is a placeholder, as the offset is known only after the layout is built. An
            // offset of 1100, for example, reads as 0 in MM order, where the high half comes
            // first, and as 1100 in II order.
            if (expected == -2) // the offset of 0x11's data, as the raw inline SHORT 0 reads in this order
            {
                const uint32_t offset = uint32_t(t.TagValue(0x11));
                expected = big ? int(offset >> 16) : int(offset & 0xFFFF);
            }
            EXPECT_EQ(t.Get(c.tag, c.index, c.ref, c.size, c.count), expected)
                << (big ? "MM " : "II ") << std::hex << c.tag << " [" << c.index << "]";
        }
        // The cached value is the field as one integer in the tree's order.
        EXPECT_EQ(t.TagValue(0x10), big ? 0x12345678 : 0x56781234);
        // Word and Byte look into the four-byte value field. Byte extends the sign, so 0x81 gives
        // -127, and index 4 lies past the field and gives -1.
        EXPECT_EQ(t.Word(0x10, 0), 0x1234);
        EXPECT_EQ(t.Byte(0x14, 0), int(int8_t(0x81)));
        EXPECT_EQ(t.Byte(0x14, 4), -1);
        EXPECT_EQ(t.CountField(0x11), 3);
        EXPECT_EQ(t.CountField(0x15), -1);
        // An out-of-line value at file offset 1000 + k lies at buffer index k.
        const int k = t.TagValue(0x11) - 1000;
        // An ASSERT, because the next lines use `k` as a buffer index.
        ASSERT_GT(k, 0);
        EXPECT_EQ(block.base.Get2(k), 0x0102);
        // The value comes first, then the tag. Element 1 of the SHORT array lies two bytes after
        // its start, hence `k + 2`.
        t.Set(0x7777, 0x11, 1, ref_auto, 0, 0);
        EXPECT_EQ(block.base.Get2(k + 2), 0x7777);
    }
}

TEST(RawTiffTest, InlineWritesStayInTheValueField)
{
    TiffLayout layout;
    const int ifd = layout.AddIfd();
    layout.Short(ifd, 0x10, {1, 2});
    layout.Short(ifd, 0x11, {3});
    Block block(layout, 0);
    ASSERT_TRUE(block.ok);
    const Bytes before = block.bytes;
    // The first entry fills bytes 2 to 13 with its field at 10 to 13, so element 2 would land on
    // byte 14. The whole buffer is compared afterwards to catch a stray write anywhere in it.
    block.ifd.Set(9, 0x10, 2, ref_inline, 2, 0); // element 2 would be the next entry's tag
    block.ifd.Set(9, 0x10, -1, ref_inline, 2, 0);
    block.ifd.Set(9, 0x10, 1, ref_inline, 8, 0); // halves 1 of an 8-byte type: bytes 4..7 of the field
    EXPECT_EQ(block.bytes, before);
    block.ifd.Set(9, 0x10, 1, ref_inline, 2, 0);
    EXPECT_EQ(block.ifd.Get(0x10, 1, ref_inline, 2, 0), 9);
    // SetByte and SetWord change the buffer, not the cached value.
    const int cached = block.ifd.TagValue(0x11);
    // The word goes to bytes 2 and 3 of the field and the byte to byte 0, so neither overwrites
    // the other and both can be read back.
    block.ifd.SetWord(0x4444, 0x11, 1);
    block.ifd.SetByte(0x55, 0x11, 0);
    EXPECT_EQ(block.ifd.TagValue(0x11), cached);
    EXPECT_EQ(block.ifd.Word(0x11, 1), 0x4444);
    EXPECT_EQ(block.ifd.Byte(0x11, 0), 0x55);
}

TEST(RawTiffTest, StringsInlineAndOutOfLine)
{
    for (bool big : {false, true})
    {
        TiffLayout layout(big);
        const int ifd = layout.AddIfd();
        layout.Ascii(ifd, 0x20, "BW");           // count 3
        layout.Ascii(ifd, 0x21, "Red");          // count 4: inline
        layout.Ascii(ifd, 0x22, "Blue");         // count 5: out of line
        layout.Ascii(ifd, 0x23, "", 64);         // room for a string
        layout.Raw(ifd, 0x24, 2, 0x7FFFFFFF, 8); // longer than the whole buffer
        Block block(layout, 1000);
        ASSERT_TRUE(block.ok);
        IFD& t = block.ifd;
        struct Case
        {
            short tag;
            entry_ref ref;
            const char* expected;
        } const cases[] = {
            {0x20, ref_auto, "BW"},   {0x21, ref_auto, "Red"},    {0x21, ref_inline, "Red"},
            {0x22, ref_auto, "Blue"}, {0x22, ref_offset, "Blue"},
        };
        for (auto const& c : cases)
        {
            // CopyString hands over a string of its own that the caller must free, which
            // AutoDelete does here.
            AutoDelete text(t.CopyString(c.tag, c.ref));
            ASSERT_NE(text.Get(), nullptr);
            EXPECT_STREQ(text.Get(), c.expected);
        }
        // The three ways to get null: a count no buffer here can satisfy, a tag that is absent,
        // and a reference kind outside those used above.
        EXPECT_EQ(t.CopyString(0x24, ref_auto), nullptr);
        EXPECT_EQ(t.CopyString(0x25, ref_auto), nullptr);
        EXPECT_EQ(t.CopyString(0x20, entry_ref(7)), nullptr);

        // "abc" goes inline with count 4, the cached value reloaded from the field.
        ASSERT_EQ(t.SaveString("abc", 0x20, ref_auto), 0);
        Entry* e = t.EntryWithTag(0x20);
        EXPECT_EQ(e->Type(), 2);
        EXPECT_EQ(e->Count(), 4);
        // The letters with their terminator fill the field: 61 62 63 00 is 0x61626300 in MM order
        // and 0x00636261 in II order.
        const int expected = big ? int('a') << 24 | 'b' << 16 | 'c' << 8 : 'c' << 16 | 'b' << 8 | 'a';
        EXPECT_EQ(e->Value(), expected);
        // Longer than 4 bytes: refused inline, written at the offset.
        EXPECT_EQ(t.SaveString("Sepia", 0x20, ref_inline), -1);
        EXPECT_EQ(t.SaveString("Autumnleaves", 0x23, ref_offset), 0);
        AutoDelete copy(t.CopyString(0x23, ref_offset));
        EXPECT_STREQ(copy.Get(), "Autumnleaves");
        EXPECT_EQ(t.SaveString("", 0x23, ref_offset), 0);
        // An offset whose string would run past the buffer writes nothing.
        const Bytes before = block.bytes;
        // Only the cached value moves, to three bytes before the end of the buffer, while
        // "Portrait" needs nine. The comparison below would fail if either this call or the
        // refused save had touched the bytes.
        t.SetTagValue(1000 + int(block.bytes.size()) - 3, 0x22);
        EXPECT_EQ(t.SaveString("Portrait", 0x22, ref_offset), -1);
        EXPECT_EQ(block.bytes, before);
    }
}

TEST(RawTiffTest, NewEntryReusesInPlaceAndSaveWritesTheTable)
{
    TiffLayout layout(true);
    const int ifd = layout.AddIfd();
    layout.Short(ifd, 0x10, {1});
    layout.Short(ifd, 0x20, {2});
    layout.Raw(ifd, 0, 0, 0, 0); // room for a third entry
    layout.SetNextRaw(ifd, 0x01020304);
    Bytes bytes = layout.Build();
    // The buffer grows before Init, because a resize may move the bytes and leave the base with a
    // stale pointer.
    bytes.resize(bytes.size() + 16, 0);
    TIFFBase base;
    ASSERT_TRUE(base.Init(bytes.data(), int(bytes.size())));
    // Read only the first two entries: patch the count.
    base.Set2(8, 2);
    // With two entries the link to the next table sits at 8 + 2 + 2 * 12 = 34, on top of the third
    // entry's first bytes, so it has to be written there for Init to find it.
    base.Set4(8 + 2 + 24, 0x01020304);
    IFD t;
    ASSERT_TRUE(t.Init(&base, 8));
    ASSERT_EQ(t.Next(), 0x01020304);

    // A tag that is already present keeps its entry and place, index 0 at offset 8 + 2, and only
    // takes the new type, count and value.
    Entry* reused = t.NewEntry(0x10, 4, 1, 77);
    EXPECT_EQ(reused, t.EntryAtIndex(0));
    EXPECT_EQ(reused->Position(), 10);
    // The new entry occupies offset 34, where the link was, so after Save the link has to stand
    // behind it, at 46. The value 0x00050000 is the SHORT 5 at the front of a big-endian field,
    // which Get reads back as 5.
    Entry* added = t.NewEntry(0x30, 3, 1, 0x00050000);
    EXPECT_EQ(added, t.EntryAtIndex(2));
    EXPECT_EQ(added->Position(), 8 + 2 + 24);
    t.Save();
    IFD again;
    ASSERT_TRUE(again.Init(&base, 8));
    EXPECT_EQ(again.NumEntries(), 3);
    EXPECT_EQ(again.TagValue(0x10), 77);
    EXPECT_EQ(again.EntryWithTag(0x10)->Type(), 4);
    EXPECT_EQ(again.Get(0x30, 0, ref_auto, 0, 0), 5);
    EXPECT_EQ(again.Next(), 0x01020304);

    // Removing the first entry moves the later ones up.
    EXPECT_TRUE(again.DelEntry(0x10));
    EXPECT_FALSE(again.DelEntry(0x10));
    // Save is needed again for the removal to reach the buffer. Two entries remain, so the link is
    // read from offset 34 once more.
    again.Save();
    IFD third;
    ASSERT_TRUE(third.Init(&base, 8));
    EXPECT_EQ(third.NumEntries(), 2);
    EXPECT_EQ(third.TagValue(0x20), 2 << 16);
    EXPECT_EQ(third.Next(), 0x01020304);
}

TEST(RawTiffTest, NewEntryStopsAtTheLimit)
{
    // The table starts at 2, so 1024 entries and the link would end at 12296, within the 12302
    // bytes. The refusal below therefore comes from the limit of 1023 and not from lack of room.
    Bytes bytes(2 + 12 * 1024 + 4 + 8, 0);
    bytes[0] = bytes[1] = 'I';
    TIFFBase base;
    ASSERT_TRUE(base.Init(bytes.data(), int(bytes.size())));
    IFD t;
    ASSERT_TRUE(t.Init(&base, 2)); // zero entries
    for (int i = 0; i < 1023; ++i)
        ASSERT_NE(t.NewEntry(short(i + 1), 3, 1, i), nullptr);
    EXPECT_EQ(t.NewEntry(short(2000), 3, 1, 0), nullptr);
    EXPECT_NE(t.NewEntry(short(5), 3, 1, 0), nullptr); // reuse still works
}

TEST(RawTiffTest, ContainerGrowsByTen)
{
    Container<Entry> container;
    for (int i = 0; i < 21; ++i)
    {
        container.New();
        // Capacity goes up only when an element no longer fits: 10 for the first ten, 20 from the
        // eleventh, 30 at the twenty-first.
        EXPECT_EQ(container.Capacity(), 10 * (i / 10 + 1));
    }
    // The addresses are taken before the deletions and still match afterwards at lower indexes, so
    // closing a gap does not move the elements themselves. Del accepts an index or an address, and
    // an index out of range changes nothing.
    Entry* fourth = container.At(3);
    Entry* fifth = container.At(4);
    container.Del(2);
    EXPECT_EQ(container.At(2), fourth);
    container.Del(fourth);
    EXPECT_EQ(container.At(2), fifth);
    EXPECT_EQ(container.Count(), 19);
    container.Del(99);
    EXPECT_EQ(container.Count(), 19);
}

TEST(RawTiffTest, FileSourceReadsAndWrites)
{
    const auto path = std::filesystem::path(::testing::TempDir()) / "rawtiff_file.bin";
    {
        File out;
        ASSERT_TRUE(out.Open(path.c_str(), true));
        // Opening a File that is already open is refused without recording an error, unlike the
        // missing file below, whose LastError is not 0.
        EXPECT_FALSE(out.Open(path.c_str(), true));
        EXPECT_EQ(out.LastError(), 0);
        // The length is given explicitly because the text contains zero bytes. The inner scope
        // ends the writer before the file is opened for reading.
        ASSERT_TRUE(out.Write("MM\0\x2A\0\0\0\x08", 8, 0));
    }
    File in;
    EXPECT_FALSE(in.Read(nullptr, 1, 0));
    ASSERT_TRUE(in.Open(path.c_str(), false));
    EXPECT_EQ(in.Length(), 8);
    TIFFBase base;
    ASSERT_TRUE(base.Init(&in));
    EXPECT_EQ(base.Order(), 'M');
    EXPECT_EQ(base.Get2(2), 42);
    EXPECT_EQ(base.Get4(4), 8);
    // Bytes 6 to 9 are asked of an eight-byte file; the two that exist are not returned as a
    // partial value.
    EXPECT_EQ(base.Get(6, 4), -1); // short read
    File missing;
    EXPECT_FALSE(missing.Open((path.string() + ".none").c_str(), false));
    EXPECT_NE(missing.LastError(), 0);
    std::filesystem::remove(path);
}
