/*
 * Checks the raw decoders for codings 0 to 3: plain 16-bit samples, packed 12-bit pairs, ADRC
 * blocks followed by a polyline, and the Dwyle difference code. Fixture encoders produce the
 * bytes, CodecProbe decodes them into a plane filled beforehand with a sentinel, and the result is
 * compared pixel by pixel with the expected values. The source has to be set before decoding, and
 * coding 2 also gets its polyline first. Hand-computed values pin down each format, round trips
 * cover whole images, and the last tests feed short, oversized or refused input.
 */
#include "CodecProbe.h"
#include "PlaneChecks.h"
#include "RawFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tavu_morvane;
using namespace rawfixture;

namespace
{

// As a number this is 23130. It is not a multiple of 4, so no sample of codings 1 and 3 can equal
// it, and the version 2 polyline ends at 16383, below it. Only plain 16-bit data could produce it
// by chance.
constexpr short kSentinel = 0x5A5A;

// The constructor uses EXPECT because the ASSERT macros return from the function and do not
// compile in a constructor. Filling comes after Init, since the plane needs its size first.
struct Target
{
    Plane plane;
    Target(int width, int height)
    {
        EXPECT_EQ(plane.Init(width, height, 0), ErrorNone);
        plane.Fill(kSentinel);
    }
    // The cast brings samples into the range 0 to 65535, so 0xFFFF compares as 65535 even if it is
    // handed back as -1.
    uint16_t At(int x, int y) const { return uint16_t(plane.GetPixel(x, y)); }
};

// Pixel p (row-major) holds expected[p] for p < decoded, else the sentinel; nothing outside the image.
::testing::AssertionResult Holds(Target const& t, std::vector<uint16_t> const& expected, size_t decoded)
{
    const int w = t.plane.Width(), h = t.plane.Height();
    for (size_t p = 0; p < size_t(w) * size_t(h); ++p)
    {
        const int x = int(p % size_t(w)), y = int(p / size_t(w));
        // The list may be longer than the image, and the surplus is ignored. If it is shorter than
        // the decoded count, at() throws and the test fails instead of reading past the end. An
        // empty list with a count of 0 checks that the image was left alone.
        const uint16_t want = p < decoded ? expected.at(p) : uint16_t(kSentinel);
        if (t.At(x, y) != want)
            return ::testing::AssertionFailure()
                   << "(" << x << ", " << y << ") = " << t.At(x, y) << ", not " << want;
    }
    return OnlyRegionWritten(t.plane, 0, 0, w - 1, h - 1, kSentinel);
}

// Codings 1 and 3 deliver 12-bit samples scaled by four, so 4095 becomes 16380. The list is taken
// by value, which leaves the caller's samples unscaled.
std::vector<uint16_t> Times4(std::vector<uint16_t> v)
{
    for (auto& s : v)
        s = uint16_t(s * 4);
    return v;
}

} // namespace

TEST(RawDecodeTest, WorkedValuesOfThePlainCodings)
{
    // In coding 1 three bytes hold two samples. For AB CD EF the first takes AB as its low byte
    // and the low digit of CD as its top, giving 0xDAB. The second takes EF as its upper part and
    // the remaining C as its lowest digit, giving 0xEFC.
    struct Case
    {
        int coding;
        bool big;
        Bytes data;
        std::vector<uint16_t> expected;
    } const cases[] = {
        {0, true, {0x12, 0x34}, {0x1234}},
        {0, false, {0x12, 0x34}, {0x3412}},
        {0, false, {0x00, 0x80, 0xFF, 0xFF}, {0x8000, 0xFFFF}}, // stored as they are
        {1, false, {0xAB, 0xCD, 0xEF}, {0xDAB * 4, 0xEFC * 4}},
        {1, true, {0xFF, 0xFF, 0xFF}, {0xFFF * 4, 0xFFF * 4}}, // byte order does not matter
    };
    for (auto const& c : cases)
    {
        Bytes data = c.data;
        CodecProbe codec;
        codec.SetSource(data.data(), int(data.size()), int(c.expected.size()), c.coding, c.big);
        Target t(int(c.expected.size()), 1);
        ASSERT_EQ(codec.SetRawToPlane(&t.plane), ErrorNone);
        EXPECT_TRUE(Holds(t, c.expected, c.expected.size())) << c.coding;
    }
}

TEST(RawDecodeTest, PlainAndPackedRoundTrip)
{
    // The packed cases use even widths because the samples come in pairs. The single-column and
    // odd widths are left to the plain coding. One packed case sets the big-endian flag, although
    // its encoder takes no byte order, to show that the flag has no effect there.
    struct Case
    {
        int coding;
        bool big;
        int width, height;
    } const cases[] = {
        {0, false, 1, 5},   {0, false, 7, 3}, {0, true, 7, 3},   {0, true, 33, 4},
        {0, false, 256, 2}, {1, false, 2, 3}, {1, false, 34, 5}, {1, true, 256, 2},
    };
    for (auto const& c : cases)
    {
        std::vector<uint16_t> values =
            Scene(c.width, c.height, c.coding == 0 ? 16 : 12, 6, uint32_t(c.width));
        // Makes sure that the largest value of the range occurs: 0xFFFF as it is, or 0xFFF, which
        // comes out as 16380.
        values[0] = c.coding == 0 ? 0xFFFF : 0xFFF;
        Bytes data = c.coding == 0 ? EncodePlain16(values, c.big) : EncodePacked12(values);
        CodecProbe codec;
        codec.SetSource(data.data(), int(data.size()), c.width, c.coding, c.big);
        Target t(c.width, c.height);
        ASSERT_EQ(codec.SetRawToPlane(&t.plane), ErrorNone);
        EXPECT_TRUE(Holds(t, c.coding == 0 ? values : Times4(values), values.size()))
            << c.coding << " " << c.width << "x" << c.height << (c.big ? " BE" : " LE");
    }
}

// A block describes 16 values by a maximum, a minimum, the positions of both, and 14 differences
// of 7 bits. The differences fill the remaining positions in ascending order, shifted left and
// added to the minimum.
TEST(RawDecodeTest, AdrcBlockCases)
{
    auto block = [](int maximum, int minimum, int indexMax, int indexMin, int diff)
    {
        AdrcBlock b;
        b.maximum = maximum, b.minimum = minimum, b.indexMax = indexMax, b.indexMin = indexMin;
        // Gives each position its own difference so that a misplaced one shows. The remainder
        // keeps them within 7 bits: starting at 127, the next is 136 - 128 = 8.
        for (int k = 0; k < 14; ++k)
            b.diff[k] = (diff + 9 * k) % 128;
        return b;
    };
    // The shift is the smallest that brings the range below 128 << shift. A range of 128 needs 1
    // and 2047 needs 4. For 1200 - 100 = 1100 it is 4 as well, so 127 gives 100 + 2032 = 2132,
    // limited to 2047. With both indices at 4, fifteen positions are free for 14 differences,
    // which leaves position 15 at the minimum.
    struct Case
    {
        const char* name;
        AdrcBlock b;
        int position; // a position to check against the hand-computed value
        int expected;
    } const cases[] = {
        {"range 127: shift 0", block(227, 100, 0, 1, 5), 2, 100 + 5},
        {"range 128: shift 1", block(228, 100, 0, 1, 5), 2, 100 + (5 << 1)},
        {"range 2047: shift 4", block(2047, 0, 15, 14, 3), 0, 3 << 4},
        {"127 << 4 over 100 is limited", block(1200, 100, 0, 1, 127), 2, 2047},
        {"minimum at its index", block(1200, 100, 7, 3, 1), 3, 100},
        {"maximum at its index", block(1200, 100, 7, 3, 1), 7, 1200},
        {"negative range: shift 0", block(10, 500, 0, 1, 20), 2, 520},
        {"equal indices: the spare position is the minimum", block(900, 300, 4, 4, 50), 15, 300},
        {"equal indices: the index is the minimum", block(900, 300, 4, 4, 50), 4, 300},
    };
    for (auto const& c : cases)
    {
        Bytes bytes = EncodeAdrcBlock(c.b);
        unsigned int words[4];
        // Builds the words byte by byte with the lowest byte first, so the result does not depend
        // on the byte order of the host.
        for (int k = 0; k < 4; ++k)
            words[k] = unsigned(bytes[size_t(4 * k)]) | unsigned(bytes[size_t(4 * k + 1)]) << 8 |
                       unsigned(bytes[size_t(4 * k + 2)]) << 16 | unsigned(bytes[size_t(4 * k + 3)]) << 24;
        unsigned short out[16];
        CodecProbe codec;
        codec.DecodeADRC(words, out);
        EXPECT_EQ(out[c.position], c.expected) << c.name;
        // The hand-computed position anchors the fixture's own calculation, which then covers all
        // 16 positions.
        const auto all = AdrcValues(c.b);
        for (int j = 0; j < 16; ++j)
            EXPECT_EQ(out[j], all[size_t(j)]) << c.name << " @" << j;
    }
}

TEST(RawDecodeTest, PolylineWorkedValues)
{
    CodecProbe codec;
    codec.SetPolyline(kVersion2Polyline.threshold, kVersion2Polyline.offset);
    // The values sit on both sides of a joint: the slope is 2 up to 1000 and 4 from there, so 1001
    // gives 2004. At 1300 it is 8 x 1300 - 7200 = 3200. In the last row 0x800 | 1000 is 3048, and
    // dropping the twelfth bit leaves 1000 again.
    struct Case
    {
        uint16_t in, out;
    } const cases[] = {{1000, 2000},         {1001, 2004},        {2047, 16383}, {0, 0},
                       {1300, 10400 - 7200}, {0x800 | 1000, 2000}}; // only the low 11 bits count
    for (auto const& c : cases)
    {
        unsigned short s = c.in;
        codec.DecodeOresen(&s);
        EXPECT_EQ(s, c.out) << c.in;
    }
    // The five segments join without steps.
    for (uint16_t x = 0; x < 2047; ++x)
    {
        unsigned short a = x, b = uint16_t(x + 1);
        codec.DecodeOresen(&a);
        codec.DecodeOresen(&b);
        EXPECT_LE(a, b) << x;
        EXPECT_EQ(a, PolylineValue(kVersion2Polyline, x)) << x;
    }
}

TEST(RawDecodeTest, AdrcStreamRoundTrip)
{
    // Thresholds and offsets unlike the version 2 ones show that the decoder uses the table it was
    // given.
    const Polyline odd = {{800, 4000, 9000, 15000}, {100, 2000, 6000, 12000}};
    // A chunk covers 32 samples. 64 x 4 has two per row, while 40 x 6 has 240 samples, or seven
    // and a half chunks. 2 x 17 has 34, so two samples spill into a second chunk that is otherwise
    // unused.
    struct Case
    {
        int width, height, noise;
        Polyline polyline;
    } const cases[] = {
        {64, 4, 5, kVersion2Polyline}, // whole chunks per row
        {40, 6, 9, kVersion2Polyline}, // chunks run over row ends
        {2, 17, 11, odd},
        {96, 3, 3, odd},
    };
    for (auto const& c : cases)
    {
        std::vector<uint16_t> samples = Scene(c.width, c.height, 11, c.noise, 7);
        std::vector<uint16_t> values;
        // The block coding loses low bits whenever the shift is not zero, so the decoded image is
        // compared with the values the encoder reports for its blocks and not with the original
        // samples. The polyline is applied to them afterwards, as in the decoder.
        Bytes data = EncodeAdrc(samples, c.width, &values);
        for (auto& v : values)
            v = PolylineValue(c.polyline, v);
        CodecProbe codec;
        codec.SetSource(data.data(), int(data.size()), c.width, 2);
        codec.SetPolyline(c.polyline.threshold, c.polyline.offset);
        Target t(c.width, c.height);
        ASSERT_EQ(codec.SetRawToPlane(&t.plane), ErrorNone);
        EXPECT_TRUE(Holds(t, values, values.size())) << c.width << "x" << c.height;
    }
}

// A prefix code names a category, the number of bits that follow. A leading 1 there means a
// positive difference, and otherwise 2^n - 1 is subtracted, so 00 is 0 - 3 = -3. The running sum
// is stored times four in 16 bits, which turns -3 into 65524.
TEST(RawDecodeTest, DwyleWorkedStreams)
{
    // In the case with eleven zeros, 111 gives +1. The zeros match no code, so category 1 is kept
    // and only one zero is consumed, as the value -1, and the sum returns to 0. The ten zeros left
    // and the next 1 form the code of category 12, whose bits add 2048, stored as 8192.
    struct Case
    {
        const char* name;
        std::string bits;
        std::vector<uint16_t> first; // the first samples decoded
    } const cases[] = {
        {"011 leaves 0", "011", {0}},
        {"11 then 1 is +1", "111", {4}},
        {"11 then 0 is -1", "110", {65532}},
        {"10 then 00 is -3", "1000", {uint16_t(65536 - 12)}},
        {"010 then 100 is +4", "010100", {16}},
        {"00001 (category 6) then 100000", "00001100000", {128}},
        {"category 12",
         "00000000001"
         "100000000000",
         {8192}},
        {"eleven zeros repeat the category and eat nothing",
         "111"
         "00000000000"
         "1"
         "100000000000",
         {4, 0, 8192}},
        {"predictor runs on",
         "111"
         "111"
         "011"
         "110",
         {4, 8, 8, 4}},
    };
    for (auto const& c : cases)
    {
        // The rest decodes as zero differences ("011").
        BitWriter writer;
        writer.Put(c.bits);
        // One column of this shape takes 16 samples, so 64 extra ones are more than enough to keep
        // the reader inside real data.
        for (int i = 0; i < 64; ++i)
            writer.Put("011");
        const Bytes data = writer.Finish();
        // One column, half-columns of 8: sample i of the stream lands in row 2i for i < 4.
        Target t(1, 8);
        ASSERT_EQ(CodecProbe::DecodeDwyle(data.data(), int64_t(data.size()), 8, 1, &t.plane), ErrorNone);
        for (size_t i = 0; i < c.first.size(); ++i)
            EXPECT_EQ(t.At(0, int(2 * i)), c.first[i]) << c.name << " sample " << i;
        EXPECT_TRUE(OnlyRegionWritten(t.plane, 0, 0, 0, 7, kSentinel)) << c.name;
    }
}

TEST(RawDecodeTest, DwyleRoundTripAndColumnOrder)
{
    struct Case
    {
        int halfHeight, columns, noise;
    } const cases[] = {{6, 3, 4}, {8, 5, 12}, {20, 2, 9}, {15, 27, 9}}; // the last: 8 x 8 tiles and leftovers
    for (auto const& c : cases)
    {
        // A column is stored as two halves, one for the even rows and one for the odd. Each half
        // has four samples without a row in the image, hence the 8 taken off: a half height of 15
        // gives 22 rows.
        const int rows = 2 * c.halfHeight - 8;
        std::vector<uint16_t> values = Scene(c.columns, rows, 12, c.noise, 3);
        values[0] = 4095; // top left: decoded last
        // These are the eight samples per column that have no row. They jump widely, 0, 811, 1622
        // and so on, so that one landing in the image by mistake would be noticed.
        std::vector<uint16_t> hidden(size_t(8 * c.columns));
        for (size_t i = 0; i < hidden.size(); ++i)
            hidden[i] = uint16_t((i * 811) % 4096);
        Bytes data = EncodeDwyle(values, c.halfHeight, c.columns, hidden);
        Target t(c.columns, rows);
        ASSERT_EQ(
            CodecProbe::DecodeDwyle(data.data(), int64_t(data.size()), c.halfHeight, c.columns, &t.plane),
            ErrorNone);
        EXPECT_TRUE(Holds(t, Times4(values), values.size())) << c.halfHeight << "x" << c.columns;
    }
    // The first value of the stream lands in the rightmost column, row 0; its neighbour below comes from
    // the second half-column.
    std::vector<uint16_t> values(3 * 4, 0);
    values[2] = 1;     // row 0, column 2
    values[3 + 2] = 2; // row 1, column 2
    values[0] = 3;     // row 0, column 0
    Bytes data = EncodeDwyle(values, 6, 3);
    BitWriter first;
    PutDwyleDifference(first, 1);
    const Bytes head = first.Finish();
    // Only the top three bits are compared, because the bits after them already belong to the next
    // sample.
    EXPECT_EQ(data[0] & 0xE0, head[0] & 0xE0); // "111": +1 comes first
    Target t(3, 4);
    ASSERT_EQ(CodecProbe::DecodeDwyle(data.data(), int64_t(data.size()), 6, 3, &t.plane), ErrorNone);
    EXPECT_EQ(t.At(2, 0), 4);
    EXPECT_EQ(t.At(2, 1), 8);
    EXPECT_EQ(t.At(0, 0), 12);
}

// The half height is not passed in here: the codec has to derive it from the model. 1304 gives
// 2600 rows and 1536 gives 3064.
TEST(RawDecodeTest, DwyleFullGeometryByModel)
{
    struct Case
    {
        model_id model;
        int halfHeight, columns;
    } const cases[] = {{ModelJuniper, 1304, 3880}, {ModelMaple, 1304, 3880}, {ModelLarch, 1536, 4600}};
    for (auto const& c : cases)
    {
        const int rows = 2 * c.halfHeight - 8;
        std::vector<uint16_t> values = Scene(c.columns, rows, 12, 5, uint32_t(c.model));
        Bytes data = EncodeDwyle(values, c.halfHeight, c.columns);
        CodecProbe codec;
        codec.SetSource(data.data(), int(data.size()), c.columns, 3, false, c.model);
        Target t(c.columns, rows);
        ASSERT_EQ(codec.SetRawToPlane(&t.plane), ErrorNone) << c.model;
        EXPECT_TRUE(Holds(t, Times4(values), values.size())) << c.model;
        // One row fewer cannot take the image: refused, nothing written.
        Target small(c.columns, rows - 1);
        // The size has to be checked before the first sample is written, since a refusal halfway
        // would leave part of the image changed.
        EXPECT_EQ(codec.SetRawToPlane(&small.plane), ErrorFormat);
        EXPECT_TRUE(Holds(small, {}, 0));
    }
    // Coding 3 has no geometry for these models, so the decoder must refuse them even though the
    // data and plane are present.
    for (model_id model : {ModelElm, ModelFir, ModelHazel, ModelOak, ModelUnknown})
    {
        Bytes data(64, 0);
        CodecProbe codec;
        codec.SetSource(data.data(), 64, 8, 3, false, model);
        Target t(8, 8);
        EXPECT_EQ(codec.SetRawToPlane(&t.plane), ErrorFormat) << model;
        EXPECT_TRUE(Holds(t, {}, 0));
    }
}

// Data one byte and one group short, and more data than the plane: decoded as far as whole groups go,
// never read past the length (ASan), never written outside the plane.
TEST(RawDecodeTest, ShortAndLongDataStayInBounds)
{
    // 40 x 3 makes 120 samples, which is not a whole number of 32-sample groups, so coding 2 ends
    // in a partly used group.
    const int width = 40, height = 3;
    struct Case
    {
        int coding;
        size_t group;   // bytes per group
        size_t samples; // per group
    } const cases[] = {{0, 2, 1}, {1, 3, 2}, {2, 32, 32}};
    for (auto const& c : cases)
    {
        // Two rows more than the plane holds are encoded, so the full length offers 200 samples
        // for 120 pixels.
        std::vector<uint16_t> values = Scene(width, height + 2,
                                             c.coding == 0   ? 16
                                             : c.coding == 1 ? 12
                                                             : 11,
                                             4, 5);
        std::vector<uint16_t> expected = values;
        Bytes full;
        if (c.coding == 0)
            full = EncodePlain16(values, true);
        else if (c.coding == 1)
            full = EncodePacked12(values), expected = Times4(values);
        else
        {
            full = EncodeAdrc(values, width, &expected);
            for (auto& v : expected)
                v = PolylineValue(kVersion2Polyline, v);
        }
        // Rounds up to whole groups: 240 bytes for coding 0, 180 for coding 1, and 4 x 32 = 128
        // for coding 2.
        const size_t needed = (size_t(width) * height + c.samples - 1) / c.samples * c.group;
        for (size_t length :
             {needed - 1, needed - c.group, needed - c.group - 1, size_t(1), size_t(0), full.size()})
        {
            // An exact-size copy so that ASan sees any read past the length.
            Bytes data(full.begin(), full.begin() + long(length));
            CodecProbe codec;
            codec.SetSource(data.empty() ? nullptr : data.data(), int(length), width, c.coding, true);
            codec.SetPolyline(kVersion2Polyline.threshold, kVersion2Polyline.offset);
            Target t(width, height);
            ASSERT_EQ(codec.SetRawToPlane(&t.plane), ErrorNone);
            // A group that is cut contributes nothing. With 127 bytes, coding 2 has three whole
            // groups and decodes 96 samples, and the other 24 pixels must keep the sentinel.
            const size_t decoded = std::min(length / c.group * c.samples, size_t(width) * height);
            EXPECT_TRUE(Holds(t, expected, decoded)) << "coding " << c.coding << ", " << length << " bytes";
        }
    }
    // Coding 3 cut short: the bit reader runs on zeros; the first column decoded is still exact.
    const int halfHeight = 10, columns = 4, rows = 2 * halfHeight - 8;
    std::vector<uint16_t> values = Scene(columns, rows, 12, 8, 9);
    const Bytes full = EncodeDwyle(values, halfHeight, columns);
    for (size_t length : {full.size() - 1, full.size() / 2, size_t(0)})
    {
        Bytes data(full.begin(), full.begin() + long(length));
        Target t(columns, rows);
        ASSERT_EQ(CodecProbe::DecodeDwyle(data.empty() ? nullptr : data.data(), int64_t(length), halfHeight,
                                          columns, &t.plane),
                  ErrorNone);
        EXPECT_TRUE(OnlyRegionWritten(t.plane, 0, 0, columns - 1, rows - 1, kSentinel)) << length;
        // Columns are decoded from right to left, so a missing last byte can only affect the end
        // of the stream, on the left side. For the shorter lengths only the bounds are checked.
        if (length == full.size() - 1)
        {
            for (int y = 0; y < rows; ++y)
                EXPECT_EQ(t.At(columns - 1, y), uint16_t(values[size_t(y * columns + columns - 1)] * 4)) << y;
        }
    }
}

// A refusal means ErrorFormat and an untouched plane. The 96 bytes are enough for the 8 x 2 image,
// so it is the coding or the width that causes the refusal and not a lack of data.
TEST(RawDecodeTest, RefusedInputsLeaveThePlaneAlone)
{
    Bytes data(96, 0x11);
    struct Case
    {
        const char* name;
        int coding, width;
    } const cases[] = {
        {"unknown coding", 4, 8}, {"negative coding", -1, 8}, {"rows wider than the plane", 0, 9},
        {"no width", 1, 0},       {"negative width", 2, -2},
    };
    for (auto const& c : cases)
    {
        CodecProbe codec;
        codec.SetSource(data.data(), int(data.size()), c.width, c.coding);
        Target t(8, 2);
        EXPECT_EQ(codec.SetRawToPlane(&t.plane), ErrorFormat) << c.name;
        EXPECT_TRUE(Holds(t, {}, 0)) << c.name;
    }
    CodecProbe codec;
    codec.SetSource(data.data(), int(data.size()), 8, 0);
    EXPECT_EQ(codec.SetRawToPlane(nullptr), ErrorFormat);
    // A plane without Init has no size, so it is refused in the same way as a null pointer.
    Plane empty;
    EXPECT_EQ(codec.SetRawToPlane(&empty), ErrorFormat);
    // An odd width in the paired codings: the half pair at each row's end has no column.
    for (int coding : {1, 2})
    {
        // Five columns take two and a half pairs. The values are not compared, only that the extra
        // sample of a pair does not land outside the 5 x 3 image.
        CodecProbe odd;
        odd.SetSource(data.data(), int(data.size()), 5, coding);
        odd.SetPolyline(kVersion2Polyline.threshold, kVersion2Polyline.offset);
        Target t(5, 3);
        EXPECT_EQ(odd.SetRawToPlane(&t.plane), ErrorNone);
        EXPECT_TRUE(OnlyRegionWritten(t.plane, 0, 0, 4, 2, kSentinel)) << coding;
    }
}
