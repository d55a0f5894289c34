// Tag values, the value factory, IFDs and GPS elements.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <tuple>

#include "XpErrors.h"
#include "XpTiffTagManager.h"
#include "tifftag_testutil.h"

using namespace tagtest;

namespace
{

// Copies the characters up to the first NUL, so that the assertions compare contents rather than
// string objects.
std::string S(const XpStringT<char>& text)
{
    return std::string(text.GetBuffer());
}

// Builds a value whose count is the number of listed elements. Nothing is added to the list, so a
// text that needs its NUL must name it: {'h', 'i', 0} gives count 3, {'a', 'b'} gives count 2.
template <typename T>
std::unique_ptr<XpTiffTagData<T>> Value(unsigned short tag,
                                        std::initializer_list<typename T::value_type> values)
{
    auto data = std::make_unique<XpTiffTagData<T>>(tag, values.size());
    unsigned long i = 0;
    for (const auto& v : values)
    {
        // SetData takes the value first and the index second; with integer types a swap would
        // still compile.
        data->SetData(v, i++);
    }
    return data;
}

// Reads one entry through the public factory from a file laid out by the builder.
XpTiffTagDataBase* Read(const TiffBuilder& b, long long valueField, unsigned short tag, unsigned short type,
                        unsigned long count, bool relative = false, long long ifdPosition = 0)
{
    // The file is shared by successive calls, so it is cut to zero length and rewound first.
    // Otherwise the tail of a longer earlier layout would remain behind the new bytes, and the
    // tests for values past the end of the file would find data there.
    static XpMemoryFile file;
    file.SetSize(0);
    file.Seek(0, XpAbstractFile::seekBegin);
    Fill(file, b.bytes, valueField);
    // Create reads the value field at the current file position, which Fill has just set to
    // valueField. The caller owns the returned object, and null means that the entry was refused.
    return XpTiffTagDataFactory::Create(tag, type, count, 0, &file, b.big, relative, ifdPosition);
}

} // namespace

TEST(TiffTagValue, EveryFieldTypeHasItsSizeGrainAndText)
{
    struct Case
    {
        std::function<std::unique_ptr<XpTiffTagDataBase>()> make;
        unsigned short type;
        unsigned long size;
        // The grain is the width of the unit inside a value, which differs from the size for the
        // two rational types: 8 bytes made of two 4-byte numbers, so size 8 and grain 4. A DOUBLE
        // is one unit of 8.
        unsigned long grain;
        const char* text0;
    };
    const Case cases[] = {
        {[] { return Value<XpTiffTagTypeByte>(1, {200}); }, 1, 1, 1, "200"},
        {[] {
             return Value<XpTiffTagTypeAscii>(1, {'h', 'i', 0});
         },
         2, 1, 1, "hi"},
        {[] { return Value<XpTiffTagTypeShort>(1, {65535}); }, 3, 2, 2, "65535"},
        {[] { return Value<XpTiffTagTypeLong>(1, {0xFFFFFFFFu}); }, 4, 4, 4, "-1"},
        {[] {
             return Value<XpTiffTagTypeRational>(1, {{1, 250}});
         },
         5, 8, 4, "1/250"},
        {[] { return Value<XpTiffTagTypeSByte>(1, {-5}); }, 6, 1, 1, "-5"},
        {[] {
             return Value<XpTiffTagTypeUndefined>(1, {'a', 'b'});
         },
         7, 1, 1, "ab"},
        {[] { return Value<XpTiffTagTypeSShort>(1, {-300}); }, 8, 2, 2, "-300"},
        {[] { return Value<XpTiffTagTypeSLong>(1, {-70000}); }, 9, 4, 4, "-70000"},
        {[] {
             return Value<XpTiffTagTypeSRational>(1, {{-1, 3}});
         },
         10, 8, 4, "-1/3"},
        {[] { return Value<XpTiffTagTypeFloat>(1, {1.5f}); }, 11, 4, 4, "1.500000"},
        {[] { return Value<XpTiffTagTypeDouble>(1, {-0.25}); }, 12, 8, 8, "-0.250000"},
    };
    for (const Case& c : cases)
    {
        const auto data = c.make();
        SCOPED_TRACE(c.type);
        EXPECT_EQ(data->GetType(), c.type);
        EXPECT_EQ(data->GetSize(), c.size);
        EXPECT_EQ(data->GetGrain(), c.grain);
        // The raw size covers the counted elements and leaves out the zero element kept behind
        // them. Three ASCII characters give 3, one RATIONAL gives 8.
        EXPECT_EQ(data->GetRawDataSize(), data->GetCount() * c.size);
        EXPECT_EQ(S(data->ToString(0)), c.text0);
        const std::unique_ptr<XpTiffTagDataBase> copy(data->Clone());
        ASSERT_NE(copy, nullptr);
        // Different buffers prove that the clone does not share storage; the equal text on the
        // next line proves that the contents came along.
        EXPECT_NE(copy->GetRawData(), data->GetRawData());
        EXPECT_EQ(S(copy->ToString(0)), c.text0);
    }
}

TEST(TiffTagValue, TextsIgnoreTheIndexAndStopAtTheFirstNul)
{
    auto ascii = Value<XpTiffTagTypeAscii>(270, {'a', 'b', 'c', 'd'}); // stored without a NUL
    // Four characters with no NUL of their own still end correctly, because the buffer holds a
    // zero element after the counted ones.
    EXPECT_EQ(S(ascii->ToString(0)), "abcd");
    EXPECT_EQ(S(ascii->ToString(7)), "abcd");
    auto undefined = Value<XpTiffTagTypeUndefined>(37510, {0, 'x', 'y'});
    // The first byte is already NUL, so the text is empty although x and y follow and the index
    // asks for the third byte.
    EXPECT_EQ(S(undefined->ToString(2)), "");
    XpTiffTagData<XpTiffTagTypeAscii> longText(270, 400);
    std::memset(longText.GetRawData(), 'z', 400);
    // The text is cut at 255 characters even though 400 bytes are stored, so long values have to
    // be read through the raw data.
    EXPECT_EQ(longText.ToString(0).Length(), 255);
}

TEST(TiffTagValue, OutOfRangeIndexesChangeNothing)
{
    auto shorts = Value<XpTiffTagTypeShort>(258, {8, 8, 8});
    // Index 3 is the first one past a count of 3. A write there would land in the extra zero
    // element, inside the allocation and therefore without a crash, which is why the raw buffer is
    // inspected below as well.
    shorts->SetData(99, 3);
    EXPECT_EQ(shorts->GetData(3), 0);
    EXPECT_EQ(S(shorts->ToString(3)), "");
    EXPECT_EQ(static_cast<const unsigned short*>(shorts->GetRawData())[3], 0); // the extra zero element
}

TEST(TiffTagValue, DumpLineShowsAtMostTwentyValues)
{
    auto one = Value<XpTiffTagTypeShort>(274, {6});
    // The tag is padded to five columns and repeated as four hex digits, then come the count in
    // three columns, the type in parentheses and the values. Spaces matter in this comparison.
    EXPECT_EQ(S(one->DumpLine()), "  274(0x0112) x   1 (3) = 6");
    XpTiffTagData<XpTiffTagTypeLong> many(273, 25);
    for (unsigned long i = 0; i < 25; ++i)
    {
        many.SetData(i, i);
    }
    // The count still says 25, but the list ends after the twentieth value, 19, with no mark that
    // more follow.
    EXPECT_EQ(
        S(many.DumpLine()),
        "  273(0x0111) x  25 (4) = 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19");
    XpTiffTagDataIFD pointer(34665, 1);
    EXPECT_EQ(S(pointer.DumpLine()), "34665(0x8769) x   1 (4) = 0"); // an IFD entry prints as LONG
    // ASCII values give no dump line at all, so the result is empty rather than a line without
    // values.
    EXPECT_EQ(S(Value<XpTiffTagTypeAscii>(271, {'x', 0})->DumpLine()), "");
}

TEST(TiffTagFactory, ChoosesTheClassByTypeAndTag)
{
    TiffBuilder b;
    // Four zero bytes are enough for the whole table: a single SHORT, LONG or IFD offset fits in
    // the value field, so no case follows an offset.
    b.u32(0);
    // The class depends on tag and type together. Type 13 becomes an IFD entry for a pointer tag
    // such as 34665 but a plain LONG for 256, and a pointer tag stored as SHORT stays a SHORT.
    // Types 0 and 14 lie outside the accepted range and give null.
    const struct
    {
        unsigned short tag;
        unsigned short type;
        unsigned short expected; // 0: null
    } cases[] = {
        {34665, 13, xpTiffFieldIfdEntry},
        {34665, 4, xpTiffFieldIfdEntry},
        {256, 13, xpTiffFieldLong},
        {0xD001, 4, xpTiffFieldIfdEntry},
        {45096, 4, xpTiffFieldIfdEntry},
        {50740, 4, xpTiffFieldIfdEntry},
        {34665, 3, xpTiffFieldShort},
        {1, 0, 0},
        {1, 14, 0},
    };
    for (const auto& c : cases)
    {
        std::unique_ptr<XpTiffTagDataBase> value(Read(b, 0, c.tag, c.type, 1));
        SCOPED_TRACE(std::to_string(c.tag) + "/" + std::to_string(c.type));
        if (c.expected == 0)
        {
            EXPECT_EQ(value, nullptr);
        }
        else
        {
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(value->GetType(), c.expected);
        }
    }
}

TEST(TiffTagFactory, ReadsInlineValuesAndValuesAtTheirOffset)
{
    TiffBuilder b;
    b.text("abcd", 4);  // 0: a 4-byte value field
    b.u32(8);           // 4: a value field holding an offset
    b.text("hello", 5); // 8
    // Four ASCII characters take exactly four bytes, the most that the value field can hold, so
    // they are read in place.
    std::unique_ptr<XpTiffTagDataBase> inlined(Read(b, 0, 270, 2, 4));
    ASSERT_NE(inlined, nullptr);
    EXPECT_EQ(S(inlined->ToString(0)), "abcd");
    // With five bytes the value no longer fits, so the field at 4 is taken as an offset, and its
    // content 8 leads to the text.
    std::unique_ptr<XpTiffTagDataBase> atOffset(Read(b, 4, 270, 2, 5));
    ASSERT_NE(atOffset, nullptr);
    EXPECT_EQ(S(atOffset->ToString(0)), "hello");
    // Relative offsets count from the IFD position.
    b.put32(4, 4);
    // The offset is now 4, which taken from the start of the file is the value field itself. Its
    // little-endian bytes are 04 00 00 00, so the text is one character followed by a NUL.
    std::unique_ptr<XpTiffTagDataBase> absolute(Read(b, 4, 270, 2, 5));
    ASSERT_NE(absolute, nullptr);
    EXPECT_EQ(S(absolute->ToString(0)), "\x04");
    // With the IFD position 4 as base the same offset leads to 4 + 4 = 8, where the text begins.
    std::unique_ptr<XpTiffTagDataBase> relative(Read(b, 4, 270, 2, 5, true, 4));
    ASSERT_NE(relative, nullptr);
    EXPECT_EQ(S(relative->ToString(0)), "hello");
}

TEST(TiffTagFactory, RefusesValuesPastTheEndBeforeAllocating)
{
    TiffBuilder b;
    b.u32(8);
    b.text("hell", 4);
    EXPECT_EQ(Read(b, 0, 270, 2, 5), nullptr);           // one byte short
    EXPECT_EQ(Read(b, 0, 270, 12, 0xFFFFFFFF), nullptr); // 32 GiB of doubles
    TiffBuilder c;
    // 0xFFFFFFF0 + 100 would wrap to 84 in 32 bits, so the end of the value has to be computed in
    // a wider type.
    c.u32(0xFFFFFFF0); // offset whose end overflows 32 bits
    EXPECT_EQ(Read(c, 0, 270, 2, 100), nullptr);
    TiffBuilder d;
    d.u16(7); // the value field itself is cut off by the end of the file
    // Two SHORTs need four bytes and so belong in the value field, but the file ends after two of
    // them.
    EXPECT_EQ(Read(d, 0, 274, 3, 2), nullptr);
}

TEST(TiffTagFactory, BigEndianValuesArriveInHostOrder)
{
    TiffBuilder b(true);
    // The field at 0 first points to the RATIONAL at 4 and is later patched to 12, where the
    // DOUBLE starts, so one layout serves both reads.
    b.u32(4);
    b.u32(1), b.u32(250);        // RATIONAL
    // A DOUBLE has to be swapped as one unit of eight bytes. Swapping its halves separately, as is
    // right for the RATIONAL, would leave the two 32-bit words exchanged on a little-endian host.
    b.u32(0x3FF00000), b.u32(0); // DOUBLE 1.0
    std::unique_ptr<XpTiffTagDataBase> rational(Read(b, 0, 33434, 5, 1));
    ASSERT_NE(rational, nullptr);
    const auto r = static_cast<XpTiffTagData<XpTiffTagTypeRational>*>(rational.get())->GetData(0);
    EXPECT_EQ(r.numerator, 1u);
    EXPECT_EQ(r.denominator, 250u);
    b.put32(0, 12);
    std::unique_ptr<XpTiffTagDataBase> dbl(Read(b, 0, 1, 12, 1));
    ASSERT_NE(dbl, nullptr);
    EXPECT_EQ(static_cast<XpTiffTagData<XpTiffTagTypeDouble>*>(dbl.get())->GetData(0), 1.0);
}

TEST(TiffTagDataIFD, OwnsClonesAndCountsItsSubIfds)
{
    // The declared count of 7 is deliberately different from the three children added below, so
    // the test can see UpdateCount replace it.
    XpTiffTagDataIFD pointer(330, 7);
    for (int k = 0; k < 3; ++k)
    {
        auto* ifd = new XpTiffTagIFD;
        ifd->AddShort(256, static_cast<unsigned short>(k));
        // The pointer entry takes ownership of the child, so nothing here deletes it.
        pointer.AddIFD(ifd);
    }
    pointer.UpdateCount();
    EXPECT_EQ(pointer.GetCount(), 3u);
    for (unsigned long k = 0; k < 3; ++k)
    {
        // The values of a pointer entry are file offsets, not children; adding IFDs and updating
        // the count leaves them zero.
        EXPECT_EQ(pointer.GetData(k), 0u);
    }
    EXPECT_EQ(pointer.GetIFD(3), nullptr);
    std::unique_ptr<XpTiffTagDataBase> copy(pointer.Clone());
    auto* clone = static_cast<XpTiffTagDataIFD*>(copy.get());
    ASSERT_EQ(clone->GetIFDCount(), 3u);
    EXPECT_NE(clone->GetIFD(1), pointer.GetIFD(1));
    // Replacing the entry in the clone must not reach the original, whose second child keeps the
    // value 1 set in the loop.
    clone->GetIFD(1)->AddShort(256, 77);
    EXPECT_EQ(pointer.GetIFD(1)->FindShort(256, false), 1);
    // All three children hold tag 256; the search goes through them in order and returns the entry
    // of the first, not a copy of it.
    EXPECT_EQ(pointer.FindTagData(256, false), pointer.GetIFD(0)->GetTagData(0));
    pointer.RemoveIFD(0);
    // An index past the end is ignored, so of the two calls just the first takes effect and 3
    // children become 2.
    pointer.RemoveIFD(9);
    EXPECT_EQ(pointer.GetIFDCount(), 2u);
}

TEST(TiffTagIFD, AddingATagAgainReplacesItInPlace)
{
    XpTiffTagIFD ifd;
    EXPECT_EQ(ifd.AddAscii(270, "text"), 0);
    EXPECT_EQ(ifd.AddShort(274, 1), 1);
    // The returned number is not the position of the replaced entry: the call gives 1, while the
    // entry stays at index 0 and has changed from ASCII to SHORT.
    EXPECT_EQ(ifd.AddShort(270, 5), 1);
    EXPECT_EQ(ifd.GetTagDataCount(), 2u);
    EXPECT_EQ(ifd.GetTagData(0)->GetType(), xpTiffFieldShort);
    EXPECT_EQ(ifd.FindShort(270, false), 5);
    // A null value is refused with -1 instead of being stored.
    EXPECT_EQ(ifd.AddTagData(nullptr), -1);
}

TEST(TiffTagIFD, LookupsSkipPointersOfOtherTypesAndNeverEnterMakerNotes)
{
    // The tree is IFD0 with 34665 to the Exif IFD, 37500 to the note and 45096 to the innermost
    // IFD. Each level becomes the property of the pointer above it, so the local raw pointers stay
    // usable as long as ifd0 lives.
    XpTiffTagIFD ifd0;
    auto* exifPointer = new XpTiffTagDataIFD(34665);
    auto* exif = new XpTiffTagIFD;
    exif->AddRational(33434, 1, 250);
    exif->AddRational(33437, 5, 0);
    auto* notePointer = new XpTiffTagDataIFD(37500);
    auto* note = new XpTiffTagIFD;
    note->AddLong(0x2002, 3);
    auto* kmPointer = new XpTiffTagDataIFD(45096);
    auto* km = new XpTiffTagIFD;
    km->AddLong(0x2003, 4);
    kmPointer->AddIFD(km);
    note->AddTagData(kmPointer);
    notePointer->AddIFD(note);
    exif->AddTagData(notePointer);
    exifPointer->AddIFD(exif);
    ifd0.AddTagData(exifPointer);
    // This entry is added after the Exif pointer on purpose: a recursive search that entered the
    // note on its way would meet the value 3 there before reaching this 9.
    ifd0.AddLong(0x2002, 9);

    // A pointer entry is not accepted as a LONG, so the lookup gives the default 0, although
    // ExistsTag does see the tag.
    EXPECT_EQ(ifd0.FindLong(34665, false), 0u);
    EXPECT_TRUE(ifd0.ExistsTag(34665, false));
    // The second argument decides whether lookups descend: 33434 is in the Exif IFD, so it is
    // missing here and found two lines later.
    EXPECT_FALSE(ifd0.ExistsTag(33434, false));
    EXPECT_DOUBLE_EQ(ifd0.FindRational(33434, true), 1.0 / 250);
    EXPECT_EQ(ifd0.FindRational(33437, true), 0.0); // zero denominator
    EXPECT_EQ(ifd0.FindShort(33434, true), 0);      // wrong type
    EXPECT_EQ(ifd0.FindLong(0x2002, true), 9u);     // its own entry, the maker note's is never seen
    EXPECT_FALSE(ifd0.ExistsTag(0x2003, true));
    // Starting one level lower makes no difference, because the note hangs below the Exif IFD and
    // its pointer is skipped from there too.
    EXPECT_FALSE(exif->ExistsTag(0x2003, true));
    EXPECT_EQ(ifd0.FindLong(0x2002, false, 1), 0u); // index past the count
    // A missing text gives an empty string and not null, so callers can use the result without a
    // check.
    EXPECT_STREQ(ifd0.FindAsciiA(270, false), "");
}

TEST(TiffTagIFD, SizeCountsEntriesDataAndChildren)
{
    XpTiffTagIFD ifd;
    auto* two = new XpTiffTagData<XpTiffTagTypeRational>(318, 2);
    ifd.AddTagData(two);
    ifd.AddAscii(270, "abcd"); // 5 bytes
    ifd.AddShort(274, 1);
    // The entry count takes 2 bytes, three entries 36 and the next-IFD offset 4, together 42. The
    // two rationals add 16 and the text 5, rounded up to 6 to stay even; the SHORT sits inside its
    // entry. 42 + 16 + 6 = 64.
    EXPECT_EQ(ifd.GetIFDSize(false), 64u);

    XpTiffTagIFD note;
    note.SetMakerNote(true);
    // An empty IFD takes 2 + 4 = 6 bytes, so the maker-note flag accounts for 12 more.
    EXPECT_EQ(note.GetIFDSize(false), 18u);

    auto* pointer = new XpTiffTagDataIFD(330);
    pointer->AddIFD(new XpTiffTagIFD);
    pointer->AddIFD(new XpTiffTagIFD);
    ifd.AddTagData(pointer);
    // One more entry, two offsets in the data area, two empty children of 6 bytes.
    EXPECT_EQ(ifd.GetIFDSize(false), 64u + 12 + 8);
    EXPECT_EQ(ifd.GetIFDSize(true), 64u + 12 + 8 + 6 + 6);
}

TEST(TiffTagIFD, AsciiLengthsFillOrCut)
{
    XpTiffTagIFD ifd;
    ifd.AddAscii(270, "abc", XpTiffTagIFD::kAsciiWithNul);
    EXPECT_EQ(ifd.FindTagData(270, false)->GetCount(), 4u);
    // A length shorter than the text cuts it and stores no NUL: three bytes, which still read back
    // as a terminated string.
    ifd.AddAscii(271, "abcdef", 3);
    EXPECT_EQ(ifd.FindTagData(271, false)->GetCount(), 3u);
    EXPECT_STREQ(ifd.FindAsciiA(271, false), "abc");
    // A longer length is filled up with zero bytes, so the count is the requested 6 and not the
    // text length plus one.
    ifd.AddAscii(272, "ab", 6);
    EXPECT_EQ(std::memcmp(ifd.FindTagData(272, false)->GetRawData(), "ab\0\0\0\0", 6), 0);
    // The largest unsigned value is not taken as a length but means the text with its NUL, here 1
    // + 1 = 2 bytes.
    ifd.AddAscii(305, "x", static_cast<unsigned long>(-1));
    EXPECT_EQ(ifd.FindTagData(305, false)->GetCount(), 2u);
    EXPECT_EQ(S(ifd.FindAscii(270, false)), "abc");
}

TEST(TiffTagIFD, SortOrdersTagsAndRecountsPointers)
{
    XpTiffTagIFD ifd;
    ifd.AddShort(274, 1);
    auto* pointer = new XpTiffTagDataIFD(34665, 5);
    pointer->AddIFD(new XpTiffTagIFD);
    ifd.AddTagData(pointer);
    ifd.AddShort(256, 1);
    // Sorting does two jobs: it puts the tags in ascending order and sets the count of a pointer
    // entry to its real number of children, here from 5 to 1.
    ifd.SortTagData();
    EXPECT_EQ(ifd.GetTagData(0)->GetTag(), 256);
    EXPECT_EQ(ifd.GetTagData(1)->GetTag(), 274);
    EXPECT_EQ(ifd.GetTagData(2)->GetCount(), 1u);
    ifd.RemoveTagData(0);
    EXPECT_EQ(ifd.GetTagDataCount(), 2u);
}

TEST(TiffTagIFD, CloneIsDeepAndKeepsTheFlags)
{
    XpTiffTagIFD ifd;
    ifd.SetMakerNote(true);
    ifd.SetMakerNoteCam(true);
    ifd.SetRelativeOffsets(true);
    ifd.AddAscii(270, "text");
    std::unique_ptr<XpTiffTagIFD> copy(ifd.Clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->IsMakerNote());
    EXPECT_TRUE(copy->IsMakerNoteCam());
    // SameIfd compares the two maker-note flags but not this one, so it needs its own check.
    EXPECT_TRUE(copy->HasRelativeOffsets());
    EXPECT_TRUE(SameIfd(&ifd, copy.get(), "clone"));
    copy->AddAscii(270, "other");
    EXPECT_STREQ(ifd.FindAsciiA(270, false), "text");
}

TEST(TiffTagGps, ElementsSurviveAnIfdAndBack)
{
    XpGPSInfo in;
    in.m_version.m_valid = true;
    std::memcpy(in.m_version.m_version, "\x02\x02\x00\x00", 4);
    in.m_latitudeRef.m_valid = true;
    in.m_latitudeRef.m_ref = 'S';
    in.m_latitude.m_valid = true;
    in.m_latitude.m_numerators[0] = 35, in.m_latitude.m_denominators[0] = 1;
    in.m_latitude.m_numerators[1] = 30, in.m_latitude.m_denominators[1] = 1;
    in.m_altitudeRef.m_valid = true;
    in.m_altitudeRef.m_ref = 1;
    in.m_altitude.m_valid = true;
    in.m_altitude.m_numerator = 1234, in.m_altitude.m_denominator = 10;
    in.m_mapDatum.SetString("WGS-84");
    in.m_processingMethod.m_valid = true;
    // The length is given explicitly because the value contains NULs: eight bytes of character
    // code and three of text make 11. A string copy would end after the first five.
    in.m_processingMethod.m_bytes.Write("ASCII\0\0\0GPS", 11, nullptr);
    // The date field takes ten characters, so the trailing xyz must be gone after writing.
    in.m_dateStamp.SetString("2021:03:04xyz");
    in.m_differential.m_valid = true;
    in.m_differential.m_value = 1;

    XpTiffTagIFD gps;
    // Tag 9 has no valid element in the info, and AddGpsInfo must neither overwrite nor remove
    // such an entry.
    gps.AddAscii(9, "A"); // left alone: its element is invalid
    ASSERT_EQ(gps.AddGpsInfo(in), 0);
    EXPECT_EQ(gps.FindTagData(1, false)->GetType(), xpTiffFieldAscii);
    // A reference is one letter plus its NUL, hence count 2; the altitude reference is a BYTE
    // instead.
    EXPECT_EQ(gps.FindTagData(1, false)->GetCount(), 2u);
    EXPECT_EQ(gps.FindTagData(5, false)->GetType(), xpTiffFieldByte);
    EXPECT_EQ(gps.FindTagData(2, false)->GetCount(), 3u);
    EXPECT_STREQ(gps.FindAsciiA(29, false), "2021:03:04");
    EXPECT_STREQ(gps.FindAsciiA(9, false), "A");

    XpGPSInfo out;
    // Setting the flag beforehand shows that GetGpsInfo clears elements the IFD does not contain,
    // so a reused object carries nothing over.
    out.m_speed.m_valid = true; // reset by the read
    gps.GetGpsInfo(out);
    EXPECT_TRUE(out.m_version.m_valid);
    EXPECT_EQ(std::memcmp(out.m_version.m_version, "\x02\x02\x00\x00", 4), 0);
    EXPECT_EQ(out.m_latitudeRef.m_ref, 'S');
    EXPECT_EQ(out.m_latitude.m_numerators[1], 30u);
    EXPECT_EQ(out.m_altitudeRef.m_ref, 1);
    EXPECT_EQ(out.m_altitude.m_numerator, 1234u);
    EXPECT_EQ(S(out.m_mapDatum.m_text), "WGS-84");
    EXPECT_EQ(out.m_processingMethod.m_bytes.GetSize(), 11);
    EXPECT_STREQ(out.m_dateStamp.m_date, "2021:03:04");
    EXPECT_EQ(out.m_differential.m_value, 1);
    EXPECT_FALSE(out.m_speed.m_valid);
    EXPECT_FALSE(out.m_longitude.m_valid);
}

TEST(TiffTagGps, ShortOrForeignValuesReadAsZeroBeyondTheirData)
{
    XpTiffTagIFD gps;
    // The version has four bytes but the entry supplies two; the missing ones must read as zero
    // and not as whatever follows the buffer.
    auto* version = new XpTiffTagData<XpTiffTagTypeByte>(0, 2);
    version->SetData(2, 0);
    version->SetData(3, 1);
    gps.AddTagData(version);
    // The data is taken as raw bytes whatever its type. Three SHORTs are six bytes, so the first
    // numerator is formed from 7 and 0, giving 7 on a little-endian host, and the third numerator
    // lies past the data and reads as 0.
    auto* latitude = new XpTiffTagData<XpTiffTagTypeShort>(2, 3); // three SHORTs, not rationals
    latitude->SetData(7, 0);
    gps.AddTagData(latitude);
    gps.AddShort(1, 'N'); // a reference of the wrong type still gives its first byte
    XpGPSInfo info;
    gps.GetGpsInfo(info);
    EXPECT_EQ(std::memcmp(info.m_version.m_version, "\x02\x03\x00\x00", 4), 0);
    EXPECT_TRUE(info.m_latitude.m_valid);
    EXPECT_EQ(info.m_latitude.m_numerators[0], 7u);
    EXPECT_EQ(info.m_latitude.m_numerators[2], 0u);
    EXPECT_EQ(info.m_latitudeRef.m_ref, 'N');
}

TEST(TiffTagGps, PositionFromDegreesMinutesAndSeconds)
{
    // The six numbers are numerator and denominator of degrees, minutes and seconds. {35, 1, 3030,
    // 100, 0, 1} is 35 + 30.30 / 60 = 35.505, and S or W makes the result negative. A null ref
    // leaves the reference element invalid.
    struct Coordinate
    {
        const char* ref;
        std::uint32_t v[6];
    };
    const struct Case
    {
        Coordinate lat;
        Coordinate lon;
        bool valid;
        double latitude;
        double longitude;
    } cases[] = {
        {{"S", {35, 1, 30, 1, 0, 1}}, {"E", {10, 1, 0, 1, 0, 1}}, true, -35.5, 10.0},
        {{"N", {35, 1, 3030, 100, 0, 1}}, {"W", {139, 1, 45, 1, 0, 1}}, true, 35.505, -139.75},
        // Seconds in hundredths, as many writers store them.
        {{"N", {35, 1, 30, 1, 1234, 100}}, {"E", {0, 1, 0, 1, 36, 1}}, true, 35.5 + 12.34 / 3600, 0.01},
        {{nullptr, {35, 1, 30, 1, 0, 1}}, {"E", {10, 1, 0, 1, 0, 1}}, false, 0, 0},
        {{"X", {35, 1, 30, 1, 0, 1}}, {"E", {10, 1, 0, 1, 0, 1}}, false, 0, 0},
        {{"N", {35, 1, 30, 0, 0, 1}}, {"E", {10, 1, 0, 1, 0, 1}}, false, 0, 0},
        {{"N", {95, 1, 0, 1, 0, 1}}, {"E", {10, 1, 0, 1, 0, 1}}, false, 0, 0},
        // Cameras without a fix write 0/0: seconds of 0/0 count 0, degrees or minutes of 0/0 leave
        // the coordinate unset.
        {{"N", {35, 1, 30, 1, 0, 0}}, {"E", {10, 1, 0, 1, 0, 0}}, true, 35.5, 10.0},
        {{"N", {35, 1, 0, 0, 0, 0}}, {"E", {10, 1, 0, 1, 0, 1}}, false, 0, 0},
        {{"N", {0, 0, 0, 0, 0, 0}}, {"E", {10, 1, 0, 1, 0, 1}}, false, 0, 0},
        {{"N", {35, 1, 30, 1, 0, 1}}, {"E", {0, 0, 30, 1, 0, 1}}, false, 0, 0},
        {{"N", {35, 1, 30, 1, 12, 0}}, {"E", {10, 1, 0, 1, 0, 1}}, false, 0, 0},
    };
    for (const Case& c : cases)
    {
        XpTiffTagManager tags;
        // Create has to come before GetRootIFD, since the root it returns is where ifd0 is
        // attached.
        tags.Create();
        auto* ifd0 = new XpTiffTagIFD;
        auto* pointer = new XpTiffTagDataIFD(34853);
        auto* gps = new XpTiffTagIFD;
        XpGPSInfo info;
        // The tuples hold pointers, so the loop fills info itself for latitude and longitude in
        // turn. A tuple of values would change copies and leave info empty.
        for (const auto& [coordinate, ref, rational] :
             {std::tuple{&c.lat, &info.m_latitudeRef, &info.m_latitude},
              std::tuple{&c.lon, &info.m_longitudeRef, &info.m_longitude}})
        {
            if (coordinate->ref != nullptr)
            {
                ref->m_valid = true;
                ref->m_ref = coordinate->ref[0];
            }
            // The element is marked valid even for 0/0, so a refused row is refused for its
            // numbers or its reference and not because the entry is absent.
            rational->m_valid = true;
            for (int k = 0; k < 3; ++k)
            {
                rational->m_numerators[k] = coordinate->v[2 * k];
                rational->m_denominators[k] = coordinate->v[2 * k + 1];
            }
        }
        gps->AddGpsInfo(info);
        pointer->AddIFD(gps);
        ifd0->AddTagData(pointer);
        tags.GetRootIFD()->AddIFD(ifd0);

        // The starting position differs from every expected result, which makes an unwanted write
        // visible: a failed conversion must leave both coordinates at 1 and 2, even when one of
        // them was usable.
        XpGlobalPosition position(1, 2);
        SCOPED_TRACE(c.latitude);
        EXPECT_EQ(tags.GetGlobalPosition(position), c.valid);
        if (c.valid)
        {
            EXPECT_NEAR(position.latitude, c.latitude, 1e-12);
            EXPECT_NEAR(position.longitude, c.longitude, 1e-12);
        }
        else
        {
            EXPECT_EQ(position, XpGlobalPosition(1, 2));
        }
    }
    // Without Create the manager has no tree to search, and the lookup must fail quietly and leave
    // the position alone.
    XpTiffTagManager empty;
    XpGlobalPosition untouched(1, 2);
    EXPECT_FALSE(empty.GetGlobalPosition(untouched));
    EXPECT_EQ(untouched, XpGlobalPosition(1, 2));
}
