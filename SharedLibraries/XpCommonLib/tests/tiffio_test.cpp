// TIFF reading and writing: the subset read and its refusals, the pixel conversions, the repair of
// short files, the strip layout and the rebuilt tags of written files, round trips, and what
// Debian's TIFF tools make of the files written.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "XpFile.h"
#include "XpFileErrors.h"
#include "XpImageErrors.h"
#include "XpImageIoTiff.h"
#include "XpMemoryFile.h"
#include "XpTestSupport.h"
#include "XpTiffTagManager.h"
#include "tifftag_testutil.h"

using namespace tagtest;

namespace
{

const char* const kSoftware = "Tavu Mireal Test";

// ---- Fixture files made with our own tag-tree writer ---------------------------------------------

// Pixel data starts here in fixtures, whatever the tags take, so edits may resize IFD0.
constexpr std::uint32_t kDataAt = 4096;

// The defaults describe a little-endian 4 x 3 image of 8-bit RGB: rows of 12 bytes in strips of 24
// and 12 bytes, 36 bytes of pixels from 4096 to 4132. Many tests below change one field or one tag
// and rely on these numbers.
struct Spec
{
    bool big = false;
    unsigned long width = 4;
    unsigned long height = 3;
    unsigned bits = 8;
    unsigned samples = 3;
    unsigned photometric = 2;
    long rowsPerStrip = 2; // below 0: no RowsPerStrip tag
    // Sample c of pixel (x, y); 8-bit files keep the low byte.
    std::function<unsigned(unsigned long x, unsigned long y, unsigned c)> value =
        [](unsigned long x, unsigned long y, unsigned c)
    { return static_cast<unsigned>(x * 4099 + y * 997 + c * 31337) & 0xFFFF; };
};

// Exact because the fixtures use 8 or 16 bits, so a row fills whole bytes: 4 pixels of 3 samples
// at 8 bits give 12.
unsigned long RowBytes(const Spec& s)
{
    return s.width * s.samples * s.bits / 8;
}

template <class T>
void AddArray(XpTiffTagIFD& ifd, unsigned short tag, const std::vector<typename T::value_type>& values)
{
    // The entry is sized by the values given, so an edit can also set fewer of them than the image
    // needs. Nothing here deletes the entry after it is handed to the directory.
    auto* data = new XpTiffTagData<T>(tag, values.size());
    for (unsigned long i = 0; i < values.size(); ++i)
    {
        data->SetData(values[i], i);
    }
    ifd.AddTagData(data);
}

// A strip file: IFD0 at 8, the rows back to back from kDataAt in strips of rowsPerStrip rows.
// edit runs last and may change any tag.
Bytes MakeTiff(const Spec& s, const std::function<void(XpTiffTagIFD&)>& edit = nullptr)
{
    XpTiffTagManager tags;
    tags.Create();
    // The tree's byte order has to match the one given to TiffBuilder below, which writes the
    // samples behind the stored tags.
    tags.SetEndianType(s.big ? XpTiffTagManager::endianTypeBig : XpTiffTagManager::endianTypeLittle);
    auto* ifd0 = new XpTiffTagIFD;
    tags.GetRootIFD()->AddIFD(ifd0);

    const unsigned long rowBytes = RowBytes(s);
    // With rowsPerStrip 0 or less the whole image forms one strip, which also keeps a zero out of
    // the division below.
    const unsigned long rows = s.rowsPerStrip > 0 ? static_cast<unsigned long>(s.rowsPerStrip) : s.height;
    // Rounded up, so that a partial last strip counts: 3 rows at 2 per strip give (3 + 2 - 1) / 2
    // = 2.
    const unsigned long strips = (s.height + rows - 1) / rows;
    ifd0->AddLong(256, s.width);
    ifd0->AddLong(257, s.height);
    // BitsPerSample holds one depth per sample: three entries of 8 for the default.
    AddArray<XpTiffTagTypeShort>(*ifd0, 258, std::vector<std::uint16_t>(s.samples, s.bits));
    ifd0->AddShort(259, 1);
    ifd0->AddShort(262, s.photometric);
    ifd0->AddShort(277, s.samples);
    if (s.rowsPerStrip >= 0)
    {
        ifd0->AddLong(278, static_cast<unsigned long>(s.rowsPerStrip));
    }
    ifd0->AddShort(284, 1);
    std::vector<std::uint32_t> offsets;
    std::vector<std::uint32_t> counts;
    for (unsigned long i = 0; i < strips; ++i)
    {
        // Strip i starts after i full strips. The default gives 4096 and 4120, with byte counts of
        // 24 and min(2, 3 - 2) * 12 = 12.
        offsets.push_back(kDataAt + i * rows * rowBytes);
        counts.push_back(std::min(rows, s.height - i * rows) * rowBytes);
    }
    AddArray<XpTiffTagTypeLong>(*ifd0, 273, offsets);
    AddArray<XpTiffTagTypeLong>(*ifd0, 279, counts);
    // The edit sees the complete directory before it is stored, but the samples below are still
    // written from the Spec. A test can thus make the tags disagree with the bytes that follow.
    if (edit)
    {
        edit(*ifd0);
    }

    TiffBuilder b(s.big);
    b.bytes = StoreBytes(tags);
    // If the tags grew past kDataAt, the offsets written above would point into them rather than
    // at the pixels.
    EXPECT_LE(b.size(), kDataAt);
    b.pad(kDataAt);
    for (unsigned long y = 0; y < s.height; ++y)
    {
        for (unsigned long x = 0; x < s.width; ++x)
        {
            for (unsigned c = 0; c < s.samples; ++c)
            {
                const unsigned v = s.value(x, y, c);
                // An 8-bit sample keeps its low byte. A 16-bit one goes out in the builder's byte
                // order, so big-endian fixtures have big-endian samples as well.
                s.bits == 8 ? b.u8(v & 0xFF) : b.u16(v);
            }
        }
    }
    return b.bytes;
}

void RemoveTag(XpTiffTagIFD& ifd, unsigned short tag)
{
    for (unsigned long i = 0; i < ifd.GetTagDataCount(); ++i)
    {
        if (ifd.GetTagData(i)->GetTag() == tag)
        {
            // Returns after the first match, since removing an entry changes the count the loop
            // runs on.
            ifd.RemoveTagData(i);
            return;
        }
    }
}

// Component c of pixel (x, y).
template <class P>
typename P::PixelType::ComponentType& at(const P& pixmap, long x, long y, long c)
{
    using C = typename P::PixelType::ComponentType;
    // The quotient is the number of components in a pixel, counting alpha where there is one: 3
    // for RGB8, 4 for the cache pixmap. c counts in memory order, which is Cr, Cb, Y for
    // XpPixmapCrCbY16.
    return reinterpret_cast<C*>(
        pixmap.GetPlane0()->GetLine(y))[x * long(sizeof(typename P::PixelType) / sizeof(C)) + c];
}

void Truncate(Bytes& bytes, std::size_t by)
{
    // The cut must not exceed the size, or the unsigned subtraction wraps to a huge length.
    bytes.resize(bytes.size() - by);
}

// Loads pixmap type P from bytes at offset; null with the error in *error.
template <class P>
std::unique_ptr<P> LoadBytesAs(const Bytes& bytes, long* error = nullptr, long long offset = 0)
{
    // The memory file and the reader live only during this call. The pixmap that comes back is the
    // caller's to delete, which the unique_ptr does.
    XpMemoryFile file;
    Fill(file, bytes);
    XpImageIoTiff io;
    std::unique_ptr<P> pixmap(io.LoadSpecifiedPixmapType<P>(&file, offset, nullptr));
    if (error != nullptr)
    {
        *error = io.GetError();
    }
    return pixmap;
}

template <class P>
std::vector<long> Components(const P& pixmap)
{
    using C = typename P::PixelType::ComponentType;
    // Each row is fetched through GetLine, so spare bytes between rows would not enter the result
    // and pixmaps can be compared by value. Alpha is included for types that have it.
    std::vector<long> values;
    for (long y = 0; y < pixmap.Height(); ++y)
    {
        const auto* row = reinterpret_cast<const C*>(pixmap.GetPlane0()->GetLine(y));
        for (long i = 0; i < pixmap.Width() * long(sizeof(typename P::PixelType) / sizeof(C)); ++i)
        {
            values.push_back(row[i]);
        }
    }
    return values;
}

// ---- Reading: conversions -------------------------------------------------------------------------

struct Rgb16
{
    long r, g, b;
};

// The four targets of one 16-bit RGB result.
void ExpectAllTargets(const Bytes& tiff, Rgb16 want, const std::string& what)
{
    SCOPED_TRACE(what);
    auto rgb16 = LoadBytesAs<XpPixmapRGB16>(tiff);
    auto rgba8 = LoadBytesAs<XpPixmapCache>(tiff);
    auto rgb8 = LoadBytesAs<XpPixmapRGB8>(tiff);
    auto crcby = LoadBytesAs<XpPixmapCrCbY16>(tiff);
    ASSERT_TRUE(rgb16 && rgba8 && rgb8 && crcby);
    EXPECT_EQ(Components(*rgb16), (std::vector<long>{want.r, want.g, want.b}));
    // The 8-bit targets take the high byte without rounding: 0xABCD becomes 0xAB. Alpha, which the
    // source lacks, is 255.
    EXPECT_EQ(Components(*rgba8), (std::vector<long>{want.r >> 8, want.g >> 8, want.b >> 8, 255}));
    EXPECT_EQ(Components(*rgb8), (std::vector<long>{want.r >> 8, want.g >> 8, want.b >> 8}));
    // Integer weights in units of 1/1024. Those of Y add up to 1024 and those of Cb and Cr to 0,
    // so a grey v gives Y = v and puts both differences at 32768, the middle. White is stored as
    // 32768, 32768, 65535.
    const long y = (306 * want.r + 601 * want.g + 117 * want.b) >> 10;
    const long cb = ((512 * want.b - 173 * want.r - 339 * want.g) >> 10) + 32768;
    const long cr = ((512 * want.r - 429 * want.g - 83 * want.b) >> 10) + 32768;
    EXPECT_EQ(Components(*crcby), (std::vector<long>{cr, cb, y}));
}

TEST(TiffRead, ConvertsEverySourceKindIntoTheFourPixmapTypes)
{
    struct Case
    {
        const char* what;
        unsigned bits, samples, photometric;
        bool big;
        std::vector<unsigned> pixel;
        Rgb16 want;
    };
    // Eight bits widen by 257, so 10 becomes 2570 and 255 becomes 65535. CMYK subtracts ink and
    // black and stops at 0: red of "cmyk mixed" is (255 - 100 - 20) * 257 = 34695, and at 16 bits
    // 65535 - 0x8000 - 0x8000 falls below 0 and gives 0. White-is-zero grey is inverted: (255 -
    // 55) * 257 = 51400.
    const Case cases[] = {
        {"rgb 8", 8, 3, 2, false, {10, 128, 255}, {2570, 32896, 65535}},
        {"rgb 16 II", 16, 3, 2, false, {0x1234, 0xABCD, 0x00FF}, {0x1234, 0xABCD, 0x00FF}},
        {"rgb 16 MM", 16, 3, 2, true, {0x1234, 0xABCD, 0x00FF}, {0x1234, 0xABCD, 0x00FF}},
        {"cmyk no ink", 8, 4, 5, false, {0, 0, 0, 0}, {65535, 65535, 65535}},
        {"cmyk full cyan", 8, 4, 5, false, {255, 0, 0, 0}, {0, 65535, 65535}},
        {"cmyk full black", 8, 4, 5, false, {10, 20, 30, 255}, {0, 0, 0}},
        {"cmyk mixed", 8, 4, 5, false, {100, 50, 0, 20}, {34695, 47545, 60395}},
        {"cmyk 16 MM", 16, 4, 5, true, {0x8000, 0, 0, 0x8000}, {0, 32767, 32767}},
        {"grey black-is-zero 8", 8, 1, 1, false, {200}, {51400, 51400, 51400}},
        {"grey black-is-zero 16", 16, 1, 1, false, {0x1234}, {0x1234, 0x1234, 0x1234}},
        {"grey white-is-zero 255", 8, 1, 0, false, {255}, {0, 0, 0}},
        {"grey white-is-zero 55", 8, 1, 0, false, {55}, {51400, 51400, 51400}},
        {"grey white-is-zero 16 MM", 16, 1, 0, true, {0x1234}, {0xEDCB, 0xEDCB, 0xEDCB}},
    };
    for (const Case& c : cases)
    {
        Spec s;
        s.width = 1;
        s.height = 1;
        s.bits = c.bits;
        s.samples = c.samples;
        s.photometric = c.photometric;
        s.big = c.big;
        s.value = [&](unsigned long, unsigned long, unsigned k) { return c.pixel[k]; };
        ExpectAllTargets(MakeTiff(s), c.want, c.what);
    }
}

TEST(TiffRead, BigAndLittleEndianFilesOfOneImageLoadAlike)
{
    Spec s;
    s.width = 37;
    s.height = 11;
    s.bits = 16;
    // 11 rows at 4 per strip make strips of 4, 4 and 3 rows, so the byte order is also tried
    // across strip borders.
    s.rowsPerStrip = 4;
    s.big = false;
    auto little = LoadBytesAs<XpPixmapRGB16>(MakeTiff(s));
    s.big = true;
    auto big = LoadBytesAs<XpPixmapRGB16>(MakeTiff(s));
    ASSERT_TRUE(little && big);
    EXPECT_EQ(Components(*little), Components(*big));
    // Ties the result to the generator, as two loads wrong in the same way would pass the
    // comparison above.
    EXPECT_EQ(at(*little, 5, 7, 1), s.value(5, 7, 1));
}

// ---- Reading: strips ------------------------------------------------------------------------------

TEST(TiffRead, StripsWithoutRowsPerStripOrWithSpareBytesAndRows)
{
    Spec one;
    one.rowsPerStrip = -1; // one strip
    auto a = LoadBytesAs<XpPixmapRGB8>(MakeTiff(one));
    ASSERT_TRUE(a);
    // The last sample of the last row is right only if the reader treats the absent tag as one
    // strip of full height.
    EXPECT_EQ(at(*a, 3, 2, 2), one.value(3, 2, 2) & 0xFF);

    // The first strip claims 1.5 rows more than it has: the half row is ignored and its whole
    // extra row is the next strip's first row again. The last strip claims a row past the image.
    Spec spare;
    spare.height = 3;
    spare.rowsPerStrip = 2;
    const unsigned long rowBytes = RowBytes(spare);
    Bytes bytes =
        MakeTiff(spare,
                 [&](XpTiffTagIFD& ifd)
                 {
                     // Rows are 12 bytes, so the counts are 30 and 24. The first gives two whole
                     // rows and drops 6 bytes; the second gives two rows, of which the image needs
                     // one.
                     AddArray<XpTiffTagTypeLong>(
                         ifd, 279, {std::uint32_t(2 * rowBytes + rowBytes / 2), std::uint32_t(2 * rowBytes)});
                 });
    // Makes the file long enough for the second count: 4120 + 24 = 4144 bytes. The 0xEE filling
    // would show in the comparison if the surplus row were used.
    bytes.resize(bytes.size() + rowBytes, 0xEE);
    long error = -1;
    auto b = LoadBytesAs<XpPixmapRGB8>(bytes, &error);
    ASSERT_TRUE(b) << std::hex << error;
    EXPECT_EQ(Components(*b), Components(*LoadBytesAs<XpPixmapRGB8>(MakeTiff(spare))));
}

TEST(TiffRead, LoadsATiffThatStartsInsideALargerFile)
{
    Spec s;
    Bytes inner = MakeTiff(s);
    Bytes outer = inner;
    // Offsets inside a TIFF count from its own header. With 300 bytes put in front they are right
    // only if the reader adds the start offset to them.
    outer.insert(outer.begin(), 300, 0x55);
    long error = -1;
    auto moved = LoadBytesAs<XpPixmapRGB8>(outer, &error, 300);
    ASSERT_TRUE(moved) << std::hex << error;
    EXPECT_EQ(Components(*moved), Components(*LoadBytesAs<XpPixmapRGB8>(inner)));

    // The strips are measured from the TIFF header: one byte short is short at any offset.
    outer.pop_back();
    EXPECT_FALSE(LoadBytesAs<XpPixmapRGB8>(outer, &error, 300));
    EXPECT_EQ(error, 0x8110);
}

TEST(TiffRead, RefusesFilesOutsideTheSubset)
{
    struct Case
    {
        const char* what;
        long error;
        std::function<void(Spec&)> spec;
        std::function<void(XpTiffTagIFD&)> edit;
    };
    const auto none = [](Spec&) {};
    // The codes fall in three groups: 0x8603 for values the reader does not support, a zero width
    // included, 0x8602 for tags that are absent, of the wrong type or at odds with each other, and
    // 0x8110 for strips that reach past the end of the file.
    const Case cases[] = {
        {"LZW", 0x8603, none, [](XpTiffTagIFD& ifd) { ifd.AddShort(259, 5); }},
        {"palette", 0x8603, [](Spec& s) { s.samples = 1, s.photometric = 3; }, nullptr},
        {"rgb with alpha", 0x8603, [](Spec& s) { s.samples = 4, s.photometric = 2; }, nullptr},
        {"cmyk with 3 samples", 0x8603, [](Spec& s) { s.photometric = 5; }, nullptr},
        {"12 bits", 0x8603, none,
         [](XpTiffTagIFD& ifd) {
             AddArray<XpTiffTagTypeShort>(ifd, 258, {12, 12, 12});
         }},
        {"mixed bits", 0x8603, none,
         [](XpTiffTagIFD& ifd) {
             AddArray<XpTiffTagTypeShort>(ifd, 258, {8, 16, 8});
         }},
        {"planar", 0x8603, none, [](XpTiffTagIFD& ifd) { ifd.AddShort(284, 2); }},
        {"zero width", 0x8603, none, [](XpTiffTagIFD& ifd) { ifd.AddLong(256, 0); }},
        {"tiled", 0x8602, none,
         [](XpTiffTagIFD& ifd)
         {
             // Tile tags 322 to 325 take over, and the directory has no strip offsets left.
             RemoveTag(ifd, 273);
             ifd.AddLong(322, 16), ifd.AddLong(323, 16), ifd.AddLong(324, kDataAt), ifd.AddLong(325, 36);
         }},
        {"rows per strip 0", 0x8602, none, [](XpTiffTagIFD& ifd) { ifd.AddLong(278, 0); }},
        {"too few strip offsets", 0x8602, none, [](XpTiffTagIFD& ifd) { ifd.AddLong(273, kDataAt); }},
        {"no width", 0x8602, none, [](XpTiffTagIFD& ifd) { RemoveTag(ifd, 256); }},
        {"no compression", 0x8602, none, [](XpTiffTagIFD& ifd) { RemoveTag(ifd, 259); }},
        {"bits as LONG", 0x8602, none, [](XpTiffTagIFD& ifd) { ifd.AddLong(258, 8); }},
        // Whole rows: 2 + 0 (short strip), fewer than the 3 rows of the image.
        {"strips short of rows", 0x8602, none,
         [](XpTiffTagIFD& ifd) {
             AddArray<XpTiffTagTypeLong>(ifd, 279, {24, 11});
         }},
        // Both strips point at the same bytes: more rows than the bytes they lie in.
        {"overlapping strips", 0x8602, [](Spec& s) { s.height = 4; },
         [](XpTiffTagIFD& ifd) {
             AddArray<XpTiffTagTypeLong>(ifd, 273, {kDataAt, kDataAt});
         }},
        {"strip past the end", 0x8110, none,
         [](XpTiffTagIFD& ifd) {
             // The second strip would start at 5096, past the end of the file at 4132.
             AddArray<XpTiffTagTypeLong>(ifd, 273, {kDataAt, kDataAt + 1000});
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Spec s;
        // The Spec shapes pixels and tags alike; the edit then changes the tags alone.
        c.spec(s);
        long error = 0;
        EXPECT_FALSE(LoadBytesAs<XpPixmapRGB16>(MakeTiff(s, c.edit), &error));
        EXPECT_EQ(error, c.error);
    }

    long error = 0;
    Bytes notTiff = MakeTiff(Spec());
    notTiff[0] = 'X';
    EXPECT_FALSE(LoadBytesAs<XpPixmapCache>(notTiff, &error));
    EXPECT_EQ(error, 0x8602);
}

// Claims of a huge image over a few bytes are refused before anything of their size is allocated.
TEST(TiffRead, HostileSizesFailWithoutHugeAllocations)
{
    struct Case
    {
        unsigned long width, height;
        unsigned bits, samples, photometric;
        std::uint32_t rowsPerStrip, count;
    };
    // The sizes are chosen for the arithmetic: 65535 x 65535 x 8 bytes is about 34 GB, past 32
    // bits, and 0xFFFFFFFF squared x 8 no longer fits 64 bits. A product that wrapped to a small
    // number could pass for a file that holds all its rows.
    const Case cases[] = {
        {65535, 65535, 16, 4, 5, 65535, 0xFFFFFFFF},
        {0xFFFFFFFF, 0xFFFFFFFF, 16, 4, 5, 0xFFFFFFFF, 0xFFFFFFFF},
        {0xFFFFFFFF, 1, 8, 1, 1, 1, 0xFFFFFFFF},
        {1, 0xFFFFFFFF, 8, 1, 1, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const Case& c : cases)
    {
        Spec s;
        // The file itself is built for one pixel. The edit then overwrites its size, strip offset
        // and byte count with the claims.
        s.width = 1, s.height = 1, s.bits = c.bits, s.samples = c.samples, s.photometric = c.photometric;
        Bytes bytes = MakeTiff(s,
                               [&](XpTiffTagIFD& ifd)
                               {
                                   ifd.AddLong(256, c.width);
                                   ifd.AddLong(257, c.height);
                                   ifd.AddLong(278, c.rowsPerStrip);
                                   ifd.AddLong(273, 8);
                                   ifd.AddLong(279, c.count);
                               });
        long error = 0;
        EXPECT_FALSE(LoadBytesAs<XpPixmapRGB16>(bytes, &error));
        // Which check stops the load depends on the case, so either code will do; what counts is
        // that no pixmap comes back.
        EXPECT_TRUE(error == 0x8602 || error == 0x8110) << std::hex << error;
        EXPECT_FALSE(LoadBytesAs<XpPixmapCache>(bytes, &error));
    }
}

TEST(TiffRead, SizeQueriesFollowTheOrientationUnlessAskedNotTo)
{
    Spec s;
    s.width = 6;
    s.height = 2;
    XpMemoryFile file;
    Fill(file, MakeTiff(s, [](XpTiffTagIFD& ifd) { ifd.AddShort(274, 6); }));
    XpImageIoTiff io;
    XpSizeTemplate<long> size;
    // Orientation 6 is a quarter turn, so the stored 6 x 2 is reported as 2 x 6. The other query
    // gives the stored size.
    ASSERT_EQ(io.GetMainImageDimension(&file, 0, &size), 0);
    EXPECT_EQ(size, XpSizeTemplate<long>(2, 6));
    ASSERT_EQ(io.GetMainImageDimensionIgnoreOrientationTag(&file, 0, &size), 0);
    EXPECT_EQ(size, XpSizeTemplate<long>(6, 2));

    XpMemoryFile noWidth;
    Fill(noWidth, MakeTiff(s, [](XpTiffTagIFD& ifd) { RemoveTag(ifd, 256); }));
    // A size query reports the absent width as 0x8601, while loading the pixels of such a file
    // gives 0x8602.
    EXPECT_EQ(io.GetMainImageDimension(&noWidth, 0, &size), 0x8601);
    EXPECT_EQ(io.LoadThumbnail(&file, 0), nullptr);
}

TEST(TiffRead, ProgressIsReportedInStepsOfMoreThanFourPercent)
{
    struct Recorder : XpImageIoProgressCallback
    {
        std::vector<long> seen;
        long ProgressCallback(long percent) override
        {
            seen.push_back(percent);
            return 1; // readers ignore the answer
        }
    } recorder;
    Spec s;
    s.height = 100;
    s.rowsPerStrip = 7;
    XpMemoryFile file;
    Fill(file, MakeTiff(s));
    XpImageIoTiff io;
    std::unique_ptr<XpPixmapRGB8> pixmap(io.LoadSpecifiedPixmapType<XpPixmapRGB8>(&file, 0, &recorder));
    ASSERT_TRUE(pixmap);
    // One row is one percent here. A report needs more than 4 percent since the last one, which
    // gives 5, 10 and so on; 95 is the last, as no final 100 is sent. The strips of 7 rows leave
    // no trace in the list.
    EXPECT_EQ(recorder.seen,
              (std::vector<long>{5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70, 75, 80, 85, 90, 95}));
}

// ---- Reading: the repair of short files -----------------------------------------------------------

struct RepairLog
{
    // Static, because the loader takes plain function pointers with no argument to carry an
    // object. The record therefore lasts across loads, and Reset has to come before each one that
    // is checked.
    static inline bool answer = false;
    static inline std::vector<std::string> asked;
    static inline std::vector<std::string> told;

    static void Reset(bool agree)
    {
        answer = agree;
        asked.clear();
        told.clear();
    }
    static bool ShallRepair(const XpStringT<char>& path)
    {
        asked.push_back(path.GetBuffer());
        return answer;
    }
    static void Repaired(const XpStringT<char>& path) { told.push_back(path.GetBuffer()); }
};

TEST(TiffRepair, AppendsTheMissingBytesOnlyWhenAskedAndAgreed)
{
    xptest::TempFolder folder("tiffio");
    const Bytes whole = MakeTiff(Spec());
    Bytes expected = whole;
    // This is what the repaired file should be: the last 5 of the 36 pixel bytes replaced by 0x1A,
    // and the length back at its original value.
    Truncate(expected, 5);
    expected.insert(expected.end(), 5, 0x1A);
    auto reference = LoadBytesAs<XpPixmapRGB8>(expected);
    ASSERT_TRUE(reference);

    struct Case
    {
        const char* what;
        std::size_t shortBy;
        bool agree;
        bool offered;
        bool repairs;
    };
    // The limit lies between the last two rows: with 19 bytes missing the repair is offered, with
    // 20 it is not, even to a caller who would agree.
    const Case cases[] = {
        {"5 short, agreed", 5, true, true, true},
        {"5 short, refused", 5, false, true, false},
        {"19 short, agreed", 19, true, true, true},
        {"20 short", 20, true, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string path = folder.Path("short.tif");
        Bytes bytes = whole;
        Truncate(bytes, c.shortBy);
        WriteFileBytes(path, bytes);
        RepairLog::Reset(c.agree);

        XpFile file(path.c_str());
        // The file is opened for reading, and still the bytes on disk have grown after an agreed
        // repair.
        ASSERT_EQ(file.Open(XpAbstractFile::modeRead, 2), 0);
        XpImageIoTiff io;
        std::unique_ptr<XpPixmapRGB8> pixmap(io.LoadRetrySpecifiedPixmapType<XpPixmapRGB8>(
            &file, 0, nullptr, &RepairLog::ShallRepair, &RepairLog::Repaired));
        // Closed before the bytes are read back, so that the comparison sees the file as it was
        // left.
        file.Close();

        EXPECT_EQ(RepairLog::asked, c.offered ? std::vector<std::string>{path} : std::vector<std::string>{});
        const Bytes after = ReadFileBytes(path);
        if (c.repairs)
        {
            ASSERT_TRUE(pixmap) << std::hex << io.GetError();
            EXPECT_EQ(RepairLog::told, std::vector<std::string>{path});
            ASSERT_EQ(after.size(), whole.size());
            // Just the tail is compared, as it must be the filler whatever number was cut. For 5
            // bytes the whole file and its pixels are checked too.
            EXPECT_TRUE(std::equal(after.begin() + long(bytes.size()), after.end(),
                                   std::vector<unsigned char>(c.shortBy, 0x1A).begin()));
            if (c.shortBy == 5)
            {
                EXPECT_EQ(after, expected);
                EXPECT_EQ(Components(*pixmap), Components(*reference));
            }
        }
        else
        {
            EXPECT_FALSE(pixmap);
            EXPECT_EQ(io.GetError(), 0x8110);
            // The number is reported also when no repair was offered, as with 20.
            EXPECT_EQ(io.GetMissingBytes(), static_cast<long long>(c.shortBy));
            EXPECT_TRUE(RepairLog::told.empty());
            EXPECT_EQ(after, bytes);
        }
    }
}

TEST(TiffRepair, NeverTouchesAFileItCannotNameOrThatFailsOtherwise)
{
    xptest::TempFolder folder("tiffio");
    Bytes bytes = MakeTiff(Spec());
    Truncate(bytes, 5);

    // A memory file has no path: nothing is asked.
    RepairLog::Reset(true);
    XpMemoryFile memory;
    Fill(memory, bytes);
    XpImageIoTiff io;
    EXPECT_EQ(io.LoadRetrySpecifiedPixmapType<XpPixmapRGB8>(&memory, 0, nullptr, &RepairLog::ShallRepair,
                                                            &RepairLog::Repaired),
              nullptr);
    EXPECT_EQ(io.GetError(), 0x8110);
    EXPECT_TRUE(RepairLog::asked.empty());

    // Without the notice function there is no repair either.
    const std::string path = folder.Path("short.tif");
    WriteFileBytes(path, bytes);
    XpFile file(path.c_str());
    ASSERT_EQ(file.Open(XpAbstractFile::modeRead, 2), 0);
    // Both callbacks are needed: with a question but no way to tell of the outcome, the question
    // is not even asked.
    EXPECT_EQ(
        io.LoadRetrySpecifiedPixmapType<XpPixmapRGB8>(&file, 0, nullptr, &RepairLog::ShallRepair, nullptr),
        nullptr);
    EXPECT_TRUE(RepairLog::asked.empty());

    // A file that fails its rows as well as its size is refused before any repair is offered.
    Bytes broken = MakeTiff(Spec(),
                            [](XpTiffTagIFD& ifd) {
                                // Rows are 12 bytes, so 11 leave the second strip without a whole
                                // row, and cutting 5 bytes off the file makes it short as well.
                                // 0x8602 must win, as filling up the file would not supply the
                                // row.
                                AddArray<XpTiffTagTypeLong>(ifd, 279, {24, 11});
                            });
    Truncate(broken, 5);
    // Rewritten while the XpFile from above is still open. The 0x8602 below shows that the new
    // content is read, as the old one was merely short.
    WriteFileBytes(path, broken);
    EXPECT_EQ(io.LoadRetrySpecifiedPixmapType<XpPixmapRGB8>(&file, 0, nullptr, &RepairLog::ShallRepair,
                                                            &RepairLog::Repaired),
              nullptr);
    EXPECT_EQ(io.GetError(), 0x8602);
    EXPECT_TRUE(RepairLog::asked.empty());
    EXPECT_EQ(ReadFileBytes(path), broken);
    file.Close();
}

// ---- Reading by path -------------------------------------------------------------------------------

TEST(TiffRead, LoadByPathnameTurnsByTheOrientationThenFits)
{
    xptest::TempFolder folder("tiffio");
    Spec s;
    s.width = 4;
    s.height = 2;
    s.value = [](unsigned long x, unsigned long y, unsigned c) {
        // Red encodes the column and green the row, so a pixel still tells where it came from
        // after the turn.
        return unsigned(c == 0 ? x * 50 : c == 1 ? y * 90 : 7);
    };
    const std::string path = folder.Path("turned.tif");
    WriteFileBytes(path, MakeTiff(s, [](XpTiffTagIFD& ifd) { ifd.AddShort(274, 8); }));

    XpImageIoTiff io;
    std::unique_ptr<XpPixmapCache> turned(
        io.LoadByPathname(path.c_str(), XpSizeTemplate<long>(2, 4), nullptr, false, true));
    ASSERT_TRUE(turned) << std::hex << io.GetError();
    ASSERT_EQ(turned->Width(), 2);
    ASSERT_EQ(turned->Height(), 4);
    // A quarter turn left: source (x, y) lands on (y, W - 1 - x).
    for (long y = 0; y < 2; ++y)
    {
        for (long x = 0; x < 4; ++x)
        {
            // Source column x ends up in row 3 - x and source row y in column y. Source pixel (3,
            // 0) with red 150 is thus at the top left.
            const auto& p = turned->GetPlane0()->GetLine(3 - x)[y];
            EXPECT_EQ(p.r, x * 50);
            EXPECT_EQ(p.g, y * 90);
            EXPECT_EQ(p.a, 255);
        }
    }

    std::unique_ptr<XpPixmapCache> fitted(
        io.LoadByPathname(path.c_str(), XpSizeTemplate<long>(100, 100), nullptr, false, true));
    ASSERT_TRUE(fitted);
    // The turned image is 2 x 4. Fitting it into 100 x 100 is bound by the height, factor 25,
    // which gives 50 x 100; small images are enlarged.
    EXPECT_EQ(fitted->Width(), 50);
    EXPECT_EQ(fitted->Height(), 100);

    // The last argument is the orientation request. Without it the image stays 4 x 2, and the 8 x
    // 8 box gives factor 2, hence 8 x 4.
    std::unique_ptr<XpPixmapCache> upright(
        io.LoadByPathname(path.c_str(), XpSizeTemplate<long>(8, 8), nullptr, false, false));
    ASSERT_TRUE(upright);
    EXPECT_EQ(upright->Width(), 8);
    EXPECT_EQ(upright->Height(), 4);

    EXPECT_EQ(io.LoadByPathname(folder.Path("missing.tif").c_str(), XpSizeTemplate<long>(8, 8), nullptr,
                                false, false),
              nullptr);
    EXPECT_EQ(io.GetError(), 0x8105);
}

// A minimal profile: the 128-byte header and a "desc" text.
Bytes MakeProfile(const char* description)
{
    // ICC numbers are big-endian, whatever byte order the TIFF around them uses.
    TiffBuilder b(true);
    b.pad(128);
    b.u32(1);
    b.text("desc", 4);
    // The element starts after the 128-byte header, the 4-byte tag count and one table entry of 12
    // bytes: 144.
    b.u32(144);
    const std::uint32_t length = std::uint32_t(std::strlen(description)) + 1;
    // Type, reserved field and length take 12 bytes before the text, and the length includes the
    // NUL. "Adobe RGB (1998)" gives 17, so an element of 29 bytes.
    b.u32(12 + length);
    b.text("desc", 4);
    b.u32(0);
    b.u32(length);
    b.text(description, length);
    // The header opens with the total size, known only now: 144 + 29 = 173 bytes for the same
    // example.
    b.put32(0, static_cast<std::uint32_t>(b.size()));
    return b.bytes;
}

TEST(TiffRead, LoadByPathnameConvertsUncalibratedColourByTheProfile)
{
    xptest::TempFolder folder("tiffio");
    Spec s;
    s.width = 3;
    s.height = 2;
    // The largest sample is 40 + 120 + 30 + 40 = 230, so nothing is cut when stored in 8 bits.
    s.value = [](unsigned long x, unsigned long y, unsigned c)
    { return unsigned(40 + 60 * x + 30 * y + 20 * c); };
    const std::string plainPath = folder.Path("plain.tif");
    WriteFileBytes(plainPath, MakeTiff(s));
    XpImageIoTiff io;
    const XpSizeTemplate<long> size(3, 2);
    std::unique_ptr<XpPixmapCache> plain(io.LoadByPathname(plainPath.c_str(), size, nullptr, true, true));
    ASSERT_TRUE(plain);

    struct Case
    {
        const char* description;
        void (*convert)(XpPixmapCache*);
    };
    // The description inside the profile selects the conversion, and each case pairs it with the
    // function whose result is expected.
    for (const Case& c : {Case{"Adobe RGB (1998)", &XpImageIo::aRGB_to_sRGB},
                          Case{"wide gamut rgb", &XpImageIo::WideD50_to_sRGB}})
    {
        SCOPED_TRACE(c.description);
        const Bytes profile = MakeProfile(c.description);
        const std::string path = folder.Path("uncalibrated.tif");
        WriteFileBytes(path, MakeTiff(s,
                                      [&](XpTiffTagIFD& ifd)
                                      {
                                          ifd.AddUndefined(34675, profile.data(), profile.size());
                                          auto* pointer = new XpTiffTagDataIFD(34665);
                                          auto* exif = new XpTiffTagIFD;
                                          // 0xFFFF marks the colour space as uncalibrated, which
                                          // sends the loader to the profile.
                                          exif->AddShort(0xA001, 0xFFFF);
                                          pointer->AddIFD(exif);
                                          ifd.AddTagData(pointer);
                                      }));
        // The expected pixels are the plain load run through the same conversion. It works on a
        // clone, as plain itself is needed unchanged below.
        std::unique_ptr<XpPixmapCache> want(static_cast<XpPixmapCache*>(plain->Clone()));
        c.convert(want.get());
        std::unique_ptr<XpPixmapCache> converted(io.LoadByPathname(path.c_str(), size, nullptr, true, true));
        ASSERT_TRUE(converted);
        // Guards the next check: if the conversion changed nothing, equality there would prove
        // nothing.
        EXPECT_NE(Components(*want), Components(*plain));
        EXPECT_EQ(Components(*converted), Components(*want));
        // Without the orientation request there is no tree, and so no conversion.
        std::unique_ptr<XpPixmapCache> kept(io.LoadByPathname(path.c_str(), size, nullptr, true, false));
        ASSERT_TRUE(kept);
        EXPECT_EQ(Components(*kept), Components(*plain));
    }
}

// ---- Writing ----------------------------------------------------------------------------------------

template <class P>
std::unique_ptr<P> Pattern(long w, long h, unsigned seed = 1)
{
    using C = typename P::PixelType::ComponentType;
    auto pixmap = std::make_unique<P>();
    EXPECT_EQ(pixmap->Create(w, h), 0);
    for (long y = 0; y < h; ++y)
    {
        C* row = reinterpret_cast<C*>(pixmap->GetPlane0()->GetLine(y));
        // Fills three components per pixel, so it suits the RGB pixmaps and would leave part of a
        // four-component one unset.
        for (long i = 0; i < 3 * w; ++i)
        {
            // Repeatable noise: the same seed gives the same picture. The multiplication spreads
            // neighbouring positions, and the shift drops the 7 lowest bits before the cast keeps
            // 8 or 16.
            row[i] = static_cast<C>((i * 7919u + y * 104729u + seed * 31u) * 2654435761u >> 7);
        }
    }
    return pixmap;
}

Bytes StoreToBytes(XpImageIoTiff& io, XpPixmapBase* pixmap, XpSharedPtr<XpTiffTagManager> tags = {},
                   xpRotateDirection direction = xpRotateNone, XpAbstractFile* profile = nullptr,
                   long* result = nullptr, XpRectTemplate<long> rect = XpRectTemplate<long>(0, 0, 0, 0),
                   XpSizeTemplate<long>* size = nullptr)
{
    XpMemoryFile file;
    // A caller that passes result checks the code itself; without it a code other than 0 fails the
    // test. The default rectangle 0, 0, 0, 0 stands for the whole pixmap.
    const long code = io.Store(pixmap, tags, &file, nullptr, rect, direction, profile, size);
    if (result != nullptr)
    {
        *result = code;
    }
    else
    {
        EXPECT_EQ(code, 0);
    }
    return Contents(file);
}

std::vector<unsigned long> Longs(const XpTiffTagIFD* ifd, unsigned short tag)
{
    std::vector<unsigned long> values;
    // Reads SHORT and LONG entries into one type, so the tests need not care which of them the
    // writer chose.
    XpImageIo::getShortOrLongArray(ifd, tag, &values, false);
    return values;
}

TEST(TiffWrite, StripLayoutFollowsTheSixtyFourKibibyteRule)
{
    struct Case
    {
        unsigned long width, height, bits;
        unsigned long rowsPerStrip, strips, lastBytes;
    };
    // At 3000 pixels and 8 bits a row is 9000 bytes, and 65536 / 9000 gives 7 rows. 2000 rows fill
    // 285 strips and leave 5 rows, 45000 bytes, for the 286th. With 2002 rows the last one is
    // full, 7 x 9000 = 63000. 21845 pixels make 65535 bytes, a single row just under the limit.
    const Case cases[] = {
        {3000, 2000, 8, 7, 286, 45000}, {3000, 2000, 16, 3, 667, 36000},
        {3000, 2002, 8, 7, 286, 63000}, // a multiple of the rows per strip: full strips only
        {30000, 3, 8, 1, 3, 90000},     // rows longer than a strip: a strip each
        {21845, 4, 8, 1, 4, 65535},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.bits));
        XpImageIoTiff io(false, long(c.bits), kSoftware);
        XpSharedPtr<XpTiffTagManager> tags(new XpTiffTagManager);
        tags->Create();
        XpMemoryFile structure;
        // Writes the structure alone, without pixels, so large sizes can be tried without a
        // pixmap.
        ASSERT_EQ(io.setExifInfo(structure, c.width, c.height, c.bits, true, tags, xpRotateNone, nullptr), 0);
        XpTiffTagManager read;
        ASSERT_TRUE(LoadBytes(read, Contents(structure)));
        const XpTiffTagIFD* ifd0 = read.GetNthIFD(0);
        EXPECT_EQ(Longs(ifd0, 278), std::vector<unsigned long>{c.rowsPerStrip});
        const auto counts = Longs(ifd0, 279);
        const auto offsets = Longs(ifd0, 273);
        ASSERT_EQ(counts.size(), c.strips);
        ASSERT_EQ(offsets.size(), c.strips);
        EXPECT_EQ(counts.back(), c.lastBytes);
        const unsigned long rowBytes = c.width * c.bits * 3 / 8;
        EXPECT_EQ(counts.front(), c.rowsPerStrip * rowBytes);
        // Back to back from the end of the structure.
        EXPECT_EQ(offsets.front(), static_cast<unsigned long>(structure.GetSize()));
        for (std::size_t i = 1; i < offsets.size(); ++i)
        {
            ASSERT_EQ(offsets[i], offsets[i - 1] + counts[i - 1]);
        }
        unsigned long long total = 0;
        for (unsigned long n : counts)
        {
            total += n;
        }
        // Together with the unbroken offsets this shows that no row is lost or stored twice.
        EXPECT_EQ(total, static_cast<unsigned long long>(c.height) * rowBytes);
    }
}

// A source tree with Exif, GPS, interoperability, a maker note and an IFD1.
XpSharedPtr<XpTiffTagManager> SourceTags()
{
    // The tree mixes tags that a written file should keep, replace or drop. Some values would be
    // wrong in the new file, such as 77 for the Exif width and 1/3 for the white point, so a
    // leftover is recognised.
    XpSharedPtr<XpTiffTagManager> tags(new XpTiffTagManager);
    tags->Create();
    auto* ifd0 = new XpTiffTagIFD;
    ifd0->AddAscii(271, "Maker");
    ifd0->AddShort(274, 6);
    ifd0->AddLong(513, 1234);
    ifd0->AddShort(531, 1);
    ifd0->AddLong(322, 256); // a tile width a TIFF source may carry
    ifd0->AddShort(338, 2);  // and an alpha sample
    // The source's own colour description, which no export may carry over.
    const unsigned char staleProfile[] = {1, 2, 3, 4};
    ifd0->AddUndefined(34675, staleProfile, sizeof staleProfile);
    ifd0->AddRational(318, 1, 3);
    auto* exifPointer = new XpTiffTagDataIFD(34665);
    auto* exif = new XpTiffTagIFD;
    exif->AddAscii(36867, "2001:02:03 04:05:06");
    exif->AddLong(0xA002, 77);
    exif->AddShort(0xA001, 1);
    auto* interopPointer = new XpTiffTagDataIFD(40965);
    auto* interop = new XpTiffTagIFD;
    interop->AddAscii(1, "R98");
    interopPointer->AddIFD(interop);
    exif->AddTagData(interopPointer);
    auto* notePointer = new XpTiffTagDataIFD(37500);
    auto* note = new XpTiffTagIFD;
    note->SetMakerNote(true);
    note->AddLong(0x0002, 5);
    // This maker note entry survives the writing, while 0x0002 and 0x3000 are dropped, as the tag
    // test below checks.
    note->AddLong(0x2002, 3);
    Bytes face(80, 0);
    face[26] = 10, face[28] = 20; // a face frame of 10 x 20: not the written size
    note->AddUndefined(0x3000, face.data(), face.size());
    notePointer->AddIFD(note);
    exif->AddTagData(notePointer);
    exifPointer->AddIFD(exif);
    ifd0->AddTagData(exifPointer);
    auto* gpsPointer = new XpTiffTagDataIFD(34853);
    auto* gps = new XpTiffTagIFD;
    gps->AddAscii(1, "N");
    gpsPointer->AddIFD(gps);
    ifd0->AddTagData(gpsPointer);
    tags->GetRootIFD()->AddIFD(ifd0);
    // A second directory that must not reach the written file, which ends up with one IFD.
    auto* ifd1 = new XpTiffTagIFD;
    ifd1->AddShort(259, 6);
    tags->GetRootIFD()->AddIFD(ifd1);
    return tags;
}

TEST(TiffWrite, LayoutSamplesAndTheRoundTripsAreExact)
{
    for (long bits : {8L, 16L})
    {
        SCOPED_TRACE(bits);
        XpImageIoTiff io(false, bits, kSoftware);
        auto tags = SourceTags();
        XpTiffTagManager before;
        ASSERT_TRUE(LoadBytes(before, StoreBytes(*tags)));
        std::unique_ptr<XpPixmapBase> source;
        if (bits == 8)
        {
            source = Pattern<XpPixmapRGB8>(123, 45);
        }
        else
        {
            auto pixmap = Pattern<XpPixmapRGB16>(123, 45);
            // A known first sample makes the byte order visible: 0x34 before 0x12 in the file
            // means little-endian.
            at(*pixmap, 0, 0, 0) = 0x1234;
            source = std::move(pixmap);
        }
        const Bytes bytes = StoreToBytes(io, source.get(), tags, xpRotateNone);

        // The caller's tree is left as it was.
        XpTiffTagManager after;
        ASSERT_TRUE(LoadBytes(after, StoreBytes(*tags)));
        EXPECT_TRUE(SameTree(before, after));

        XpTiffTagManager read;
        ASSERT_TRUE(LoadBytes(read, bytes));
        ASSERT_EQ(read.GetIFDCount(), 1u);
        const XpTiffTagIFD* ifd0 = read.GetNthIFD(0);
        const unsigned long first = Longs(ifd0, 273).front();
        // 8 bytes of header come first, then the directory with what it refers to, then at once
        // the pixels.
        EXPECT_EQ(first, 8 + ifd0->GetIFDSize(true));
        // 123 x 45 x 3 is 16605 bytes at 8 bits and 33210 at 16, with nothing after them.
        EXPECT_EQ(bytes.size(), first + 123u * 45u * 3u * unsigned(bits) / 8u);
        if (bits == 16)
        {
            EXPECT_EQ(bytes[first], 0x34);
            EXPECT_EQ(bytes[first + 1], 0x12);
        }

        long error = -1;
        if (bits == 8)
        {
            auto back = LoadBytesAs<XpPixmapRGB8>(bytes, &error);
            ASSERT_TRUE(back) << std::hex << error;
            EXPECT_EQ(Components(*back), Components(static_cast<XpPixmapRGB8&>(*source)));
        }
        else
        {
            auto back = LoadBytesAs<XpPixmapRGB16>(bytes, &error);
            ASSERT_TRUE(back) << std::hex << error;
            EXPECT_EQ(Components(*back), Components(static_cast<XpPixmapRGB16&>(*source)));
        }
    }
}

struct TagExpectation
{
    unsigned short tag;
    bool present;
};

TEST(TiffWrite, RebuildsTheTagsForSRGBAndForAdobeRGB)
{
    auto pixmap = Pattern<XpPixmapRGB8>(16, 8);
    for (bool adobe : {false, true})
    {
        SCOPED_TRACE(adobe ? "Adobe RGB" : "sRGB");
        XpImageIoTiff io(adobe, 8, kSoftware);
        XpTiffTagManager read;
        ASSERT_TRUE(LoadBytes(read, StoreToBytes(io, pixmap.get(), SourceTags(), xpRotateRight)));
        const XpTiffTagIFD* ifd0 = read.GetNthIFD(0);
        const XpTiffTagIFD* exif = read.GetExifIFD();
        ASSERT_TRUE(ifd0 && exif);
        EXPECT_EQ(ifd0->FindLong(254, false), 0u);
        EXPECT_EQ(ifd0->FindLong(256, false), 16u);
        EXPECT_EQ(ifd0->FindLong(257, false), 8u);
        // Index 2 asks for the third sample's depth, so the tag has to hold three values.
        EXPECT_EQ(ifd0->FindShort(258, false, 2), 8);
        EXPECT_EQ(ifd0->FindShort(262, false), 2);
        EXPECT_EQ(ifd0->FindShort(274, false), 6);
        EXPECT_STREQ(ifd0->FindAsciiA(271, false), "Maker");
        EXPECT_STREQ(ifd0->FindAsciiA(272, false), kSoftware);
        EXPECT_STREQ(ifd0->FindAsciiA(305, false), kSoftware);
        // The time of writing varies from run to run, so just the length of "YYYY:MM:DD HH:MM:SS"
        // is checked.
        EXPECT_EQ(std::strlen(ifd0->FindAsciiA(306, false)), 19u);
        EXPECT_EQ(ifd0->FindRational(282, false), 350.0);
        EXPECT_EQ(ifd0->FindShort(296, false), 2);
        // These described the source's own data, such as its tile width, alpha sample and profile,
        // and would be false for the new pixels.
        for (unsigned short gone : {513, 531, 322, 338, 34675})
        {
            EXPECT_FALSE(ifd0->ExistsTag(gone, false)) << gone;
        }
        EXPECT_TRUE(read.GetGpsIFD() != nullptr);
        // The source's 1/3 in 318 must go either way: the tag is removed for sRGB and rewritten
        // for Adobe RGB. Index 1 below is the y of the white point, index 5 the y of the blue
        // primary.
        EXPECT_EQ(ifd0->ExistsTag(318, false), adobe);
        EXPECT_EQ(ifd0->ExistsTag(319, false), adobe);
        if (adobe)
        {
            EXPECT_DOUBLE_EQ(ifd0->FindRational(318, false, 1), 0.329);
            EXPECT_DOUBLE_EQ(ifd0->FindRational(319, false, 5), 0.06);
        }

        EXPECT_EQ(exif->FindShort(0xA001, false), adobe ? 0xFFFF : 1);
        EXPECT_EQ(exif->ExistsTag(0xA500, false), adobe);
        EXPECT_FALSE(exif->ExistsTag(0xA002, false));
        EXPECT_STREQ(exif->FindAsciiA(36867, false), "2001:02:03 04:05:06");
        EXPECT_TRUE(exif->ExistsTag(36868, false));
        // The version is four characters without a NUL, so the length is given.
        EXPECT_EQ(
            std::string(reinterpret_cast<const char*>(exif->FindTagData(0x9000, false)->GetRawData()), 4),
            "0221");
        const XpTiffTagDataBase* interop = exif->FindTagData(40965, false);
        // The source's "R98" entry is dropped for sRGB and becomes "R03", the mark of Adobe RGB,
        // in the other case.
        EXPECT_EQ(interop != nullptr, adobe);
        if (adobe)
        {
            const auto* ifd = static_cast<const XpTiffTagDataIFD*>(interop)->GetIFD(0);
            EXPECT_STREQ(ifd->FindAsciiA(1, false), "R03");
        }

        const XpTiffTagIFD* note = read.GetMakerNoteIFD();
        ASSERT_TRUE(note);
        EXPECT_FALSE(note->ExistsTag(0x0002, false));
        EXPECT_FALSE(note->ExistsTag(0x3000, false));
        EXPECT_TRUE(note->ExistsTag(0x2002, false));
    }

    // Direction 4 keeps the source's orientation; no source tags gives a fresh tree.
    XpImageIoTiff io(false, 8, kSoftware);
    XpTiffTagManager kept;
    ASSERT_TRUE(LoadBytes(kept, StoreToBytes(io, pixmap.get(), SourceTags(), xpRotateDirection(4))));
    EXPECT_EQ(kept.GetNthIFD(0)->FindShort(274, false), 6);
    XpTiffTagManager fresh;
    ASSERT_TRUE(LoadBytes(fresh, StoreToBytes(io, pixmap.get())));
    EXPECT_STREQ(fresh.GetNthIFD(0)->FindAsciiA(271, false), "TAVU");
    EXPECT_EQ(fresh.GetNthIFD(0)->FindShort(274, false), 1);
}

TEST(TiffWrite, EmbedsTheProfileFromAnyFile)
{
    xptest::TempFolder folder("tiffio");
    const Bytes profile = MakeProfile("Adobe RGB (1998)");
    const std::string path = folder.Path("profile.icc");
    WriteFileBytes(path, profile);
    auto pixmap = Pattern<XpPixmapRGB8>(4, 4);
    XpImageIoTiff io(false, 8, kSoftware);

    XpMemoryFile memoryProfile;
    Fill(memoryProfile, profile);
    XpFile diskProfile(path.c_str());
    ASSERT_EQ(diskProfile.Open(XpAbstractFile::modeRead, 2), 0);
    // The profile in memory and the one on disk go through the same abstract file type.
    for (XpAbstractFile* source :
         {static_cast<XpAbstractFile*>(&memoryProfile), static_cast<XpAbstractFile*>(&diskProfile)})
    {
        XpMemoryFile file;
        Fill(file, StoreToBytes(io, pixmap.get(), {}, xpRotateNone, source));
        std::unique_ptr<XpMemoryFile> embedded(io.GetICCProfileAsBytes(&file, 0));
        ASSERT_TRUE(embedded);
        EXPECT_EQ(Contents(*embedded), profile);
        XpTiffTagManager read;
        ASSERT_TRUE(LoadBytes(read, Contents(file)));
        EXPECT_EQ(read.GetExifIFD()->FindShort(0xA001, false), 0xFFFF); // a profile is not sRGB
    }
    diskProfile.Close();
}

TEST(TiffWrite, RectangleSizeAndErrors)
{
    auto pixmap = Pattern<XpPixmapRGB16>(20, 10);
    XpImageIoTiff io(false, 16, kSoftware);

    long result = -1;
    // Right and bottom are exclusive: 15 - 5 = 10 wide and 7 - 2 = 5 high. Pixel (9, 4) of the
    // result is thus (14, 6) of the source.
    const Bytes clipped =
        StoreToBytes(io, pixmap.get(), {}, xpRotateNone, nullptr, &result, XpRectTemplate<long>(5, 2, 15, 7));
    ASSERT_EQ(result, 0);
    auto back = LoadBytesAs<XpPixmapRGB16>(clipped);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->Width(), 10);
    ASSERT_EQ(back->Height(), 5);
    EXPECT_EQ(at(*back, 0, 0, 2), at(*pixmap, 5, 2, 2));
    EXPECT_EQ(at(*back, 9, 4, 1), at(*pixmap, 14, 6, 1));

    XpSizeTemplate<long> size(7, 3);
    auto resized = LoadBytesAs<XpPixmapRGB16>(StoreToBytes(io, pixmap.get(), {}, xpRotateNone, nullptr,
                                                           &result, XpRectTemplate<long>(0, 0, 0, 0), &size));
    ASSERT_EQ(result, 0);
    ASSERT_TRUE(resized);
    EXPECT_EQ(resized->Width(), 7);
    EXPECT_EQ(resized->Height(), 3);

    struct Case
    {
        const char* what;
        XpRectTemplate<long> rect;
        long error;
    };
    // A right edge of 21 on 20 columns, a negative top and a zero width: the rectangle is refused,
    // not clipped to fit. The empty one lies away from the origin and is not taken for the
    // default.
    const Case cases[] = {
        {"wider than the pixmap", XpRectTemplate<long>(0, 0, 21, 10), 0x8604},
        {"above the pixmap", XpRectTemplate<long>(0, -1, 5, 5), 0x8604},
        {"empty", XpRectTemplate<long>(3, 3, 3, 8), 0x8604},
    };
    for (const Case& c : cases)
    {
        StoreToBytes(io, pixmap.get(), {}, xpRotateNone, nullptr, &result, c.rect);
        EXPECT_EQ(result, c.error) << c.what;
    }

    XpImageIoTiff anonymous(false, 16, "");
    StoreToBytes(anonymous, pixmap.get(), {}, xpRotateNone, nullptr, &result);
    EXPECT_EQ(result, 0x8606);
    // The depth decides the pixmap type: an 8-bit writer refuses a 16-bit pixmap.
    XpImageIoTiff eight(false, 8, kSoftware);
    StoreToBytes(eight, pixmap.get(), {}, xpRotateNone, nullptr, &result);
    EXPECT_EQ(result, 0x8604);

    struct Stopper : XpImageIoProgressCallback
    {
        long calls = 0;
        // A nonzero answer stops the writer, unlike the readers. The count staying at 2 shows that
        // it is not asked again.
        long ProgressCallback(long) override { return ++calls == 2 ? 1 : 0; }
    } stopper;
    XpMemoryFile file;
    EXPECT_EQ(io.Store(pixmap.get(), {}, &file, &stopper, XpRectTemplate<long>(0, 0, 0, 0), xpRotateNone,
                       nullptr, nullptr),
              0x8607);
    EXPECT_EQ(stopper.calls, 2);
}

TEST(TiffWrite, RefusesImagesThatATiffCannotAddress)
{
    XpImageIoTiff io(false, 16, kSoftware);
    XpSharedPtr<XpTiffTagManager> tags(new XpTiffTagManager);
    tags->Create();
    XpMemoryFile out;
    // 65535 x 65535 x 6 bytes is about 25.8 GB, beyond 32-bit offsets. The product of the next
    // line exceeds 64 bits as well.
    EXPECT_EQ(io.setExifInfo(out, 65535, 65535, 16, true, tags, xpRotateNone, nullptr), 0x8604);
    EXPECT_EQ(io.setExifInfo(out, 0xFFFFFFFFUL, 0xFFFFFFFFUL, 16, true, tags, xpRotateNone, nullptr), 0x8604);
    EXPECT_EQ(io.setExifInfo(out, 0, 10, 8, true, tags, xpRotateNone, nullptr), 0x8604);
    EXPECT_EQ(io.setExifInfo(out, 10, 10, 12, true, tags, xpRotateNone, nullptr), 0x8604);
    // The refusals come before any output, so the file is still empty after four of them.
    EXPECT_EQ(out.GetSize(), 0);
}

// ---- Debian's TIFF tools --------------------------------------------------------------------------

struct ToolRun
{
    int status = -1;
    std::string out;
    std::string err;
};

ToolRun RunTool(const xptest::TempFolder& folder, const std::string& command)
{
    const std::string out = folder.Path("tool.out");
    const std::string err = folder.Path("tool.err");
    // The two output files are overwritten by the next run, so they are read back before
    // returning.
    const int raw = std::system((command + " >" + out + " 2>" + err).c_str());
    ToolRun run;
    // -1 marks a tool that did not exit by itself, for instance one killed by a signal, and
    // differs from any exit status.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = xptest::ReadFile(out);
    run.err = xptest::ReadFile(err);
    return run;
}

// GTEST_SKIP returns from the function it stands in, so the macro belongs directly in a test body;
// inside a helper it would leave just the helper.
#define REQUIRE_TOOL(name)                                                                                   \
    if (!HaveTool(name))                                                                                     \
    {                                                                                                        \
        GTEST_SKIP() << name << " is not installed (Debian package: "                                        \
                     << (std::string(name) == "convert" ? "imagemagick" : "libtiff-tools") << ")";           \
    }

// A binary PPM of the pixmap: maxval 255 or 65535 (samples big-endian).
template <class P>
std::string Ppm(const P& pixmap)
{
    using C = typename P::PixelType::ComponentType;
    // The P6 format has three samples per pixel, so this is for the RGB pixmaps.
    std::string ppm = "P6\n" + std::to_string(pixmap.Width()) + " " + std::to_string(pixmap.Height()) + "\n" +
                      (sizeof(C) == 1 ? "255\n" : "65535\n");
    for (long v : Components(pixmap))
    {
        if (sizeof(C) == 2)
        {
            ppm.push_back(static_cast<char>(v >> 8));
        }
        ppm.push_back(static_cast<char>(v & 0xFF));
    }
    return ppm;
}

TEST(TiffTools, TiffinfoAndTiffdumpReadOurFilesWithoutComplaint)
{
    REQUIRE_TOOL("tiffinfo");
    REQUIRE_TOOL("tiffdump");
    xptest::TempFolder folder("tiffio");
    const Bytes profile = MakeProfile("Adobe RGB (1998)");
    XpMemoryFile profileFile;
    Fill(profileFile, profile);
    struct Case
    {
        long bits;
        bool adobe;
        bool sourceTags;
        bool withProfile;
    };
    for (const Case& c : {Case{8, false, false, false}, Case{16, false, true, false},
                          Case{8, true, true, true}, Case{16, true, false, true}})
    {
        SCOPED_TRACE(std::to_string(c.bits) + (c.adobe ? " adobe" : " srgb"));
        XpImageIoTiff io(c.adobe, c.bits, kSoftware);
        std::unique_ptr<XpPixmapBase> pixmap;
        if (c.bits == 8)
        {
            // 500 rows of 900 bytes at 72 rows a strip make 7 strips, so the tools walk through
            // more than one.
            pixmap = Pattern<XpPixmapRGB8>(300, 500);
        }
        else
        {
            pixmap = Pattern<XpPixmapRGB16>(300, 500);
        }
        const std::string path = folder.Path("ours.tif");
        WriteFileBytes(path, StoreToBytes(io, pixmap.get(),
                                          c.sourceTags ? SourceTags() : XpSharedPtr<XpTiffTagManager>(),
                                          xpRotateNone, c.withProfile ? &profileFile : nullptr));
        for (const std::string& command : {"tiffinfo -D -s " + path, "tiffdump " + path})
        {
            const ToolRun run = RunTool(folder, command);
            EXPECT_EQ(run.status, 0) << command << "\n" << run.err;
            // libtiff's table of Exif tags lacks the interoperability pointer (0xA005) that Exif
            // puts in the Exif IFD, so tiffinfo names it when it reads the Exif IFD of an Adobe
            // RGB file. Nothing else may be said.
            std::string err = run.err;
            const std::string known =
                "TIFFReadCustomDirectory: Warning, Unknown field with tag 40965 (0xa005) encountered.\n";
            // The warning is let through only for tiffinfo, only for Adobe RGB and only if it is
            // the whole output; anything beside it still fails.
            if (c.adobe && command.rfind("tiffinfo", 0) == 0 && err == known)
            {
                err.clear();
            }
            EXPECT_EQ(err, "") << command;
        }
        const ToolRun info = RunTool(folder, "tiffinfo " + path);
        EXPECT_NE(info.out.find("Image Width: 300 Image Length: 500"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("Bits/Sample: " + std::to_string(c.bits)), std::string::npos) << info.out;
    }
}

// tiffcmp -t goes on past differences in tags (it lists them: resolution, software, rows per
// strip) and compares the decoded rows, naming the first differing one as "Scanline ..." and
// exiting with 1. Without -t it stops at the first tag difference, before any pixel.
TEST(TiffTools, TiffcmpFindsOurPixelsEqualToConvertsFromTheSamePixels)
{
    REQUIRE_TOOL("tiffcmp");
    REQUIRE_TOOL("convert");
    xptest::TempFolder folder("tiffio");
    for (long bits : {8L, 16L})
    {
        SCOPED_TRACE(bits);
        XpImageIoTiff io(false, bits, kSoftware);
        std::unique_ptr<XpPixmapBase> pixmap;
        std::string ppm;
        if (bits == 8)
        {
            auto p = Pattern<XpPixmapRGB8>(211, 97, 3);
            // Made while p still has its pixel type; afterwards the pixmap is held as its base
            // class.
            ppm = Ppm(*p);
            pixmap = std::move(p);
        }
        else
        {
            auto p = Pattern<XpPixmapRGB16>(211, 97, 3);
            ppm = Ppm(*p);
            pixmap = std::move(p);
        }
        const std::string ppmPath = folder.Path("in.ppm");
        ASSERT_TRUE(xptest::WriteFile(ppmPath, ppm));
        const std::string theirs = folder.Path("theirs.tif");
        const std::string ours = folder.Path("ours.tif");
        const std::string depth = std::to_string(bits);
        // Stored uncompressed, as the reader refuses LZW, and at the depth of the pixmap it is
        // compared with.
        ToolRun made =
            RunTool(folder, "convert " + ppmPath + " -depth " + depth + " -compress none " + theirs);
        ASSERT_EQ(made.status, 0) << made.err;
        WriteFileBytes(ours, StoreToBytes(io, pixmap.get()));

        const ToolRun same = RunTool(folder, "tiffcmp -t " + ours + " " + theirs);
        EXPECT_EQ(same.status, 0) << same.out << same.err;
        EXPECT_EQ(same.out.find("Scanline"), std::string::npos) << same.out;

        // Changing one sample of ours is seen, so the comparison did look at the pixels.
        Bytes changed = ReadFileBytes(ours);
        // The pixels end the file and the image is 211 x 97, so the last byte belongs to pixel 210
        // of row 96, which is where the tool must point. At 16 bits it is the high byte of the
        // sample.
        changed.back() ^= 0x40;
        WriteFileBytes(ours, changed);
        const ToolRun differs = RunTool(folder, "tiffcmp -t " + ours + " " + theirs);
        EXPECT_EQ(differs.status, 1) << differs.out;
        EXPECT_NE(differs.out.find("Scanline 96, pixel 210"), std::string::npos) << differs.out;

        // Their file read by our reader gives our pixels back.
        long error = -1;
        const Bytes theirBytes = ReadFileBytes(theirs);
        if (bits == 8)
        {
            auto back = LoadBytesAs<XpPixmapRGB8>(theirBytes, &error);
            ASSERT_TRUE(back) << std::hex << error;
            EXPECT_EQ(Components(*back), Components(static_cast<XpPixmapRGB8&>(*pixmap)));
        }
        else
        {
            auto back = LoadBytesAs<XpPixmapRGB16>(theirBytes, &error);
            ASSERT_TRUE(back) << std::hex << error;
            EXPECT_EQ(Components(*back), Components(static_cast<XpPixmapRGB16&>(*pixmap)));
        }
    }
}

TEST(TiffTools, ABigEndianFileFromConvertLoadsLikeTheLittleEndianOne)
{
    REQUIRE_TOOL("convert");
    xptest::TempFolder folder("tiffio");
    auto pixmap = Pattern<XpPixmapRGB16>(64, 33, 5);
    const std::string ppmPath = folder.Path("in.ppm");
    ASSERT_TRUE(xptest::WriteFile(ppmPath, Ppm(*pixmap)));
    std::vector<long> loaded[2];
    // convert's -endian does not reach its TIFF coder; the coder's own define does.
    const char* endians[2] = {"lsb", "msb"};
    for (int i = 0; i < 2; ++i)
    {
        const std::string out = folder.Path(std::string(endians[i]) + ".tif");
        const ToolRun made =
            RunTool(folder, "convert " + ppmPath +
                                " -depth 16 -compress none -define tiff:endian=" + endians[i] + " " + out);
        ASSERT_EQ(made.status, 0) << made.err;
        const Bytes bytes = ReadFileBytes(out);
        ASSERT_GE(bytes.size(), 2u);
        // 'I' opens a little-endian TIFF and 'M' a big-endian one, so this shows that the define
        // took effect.
        EXPECT_EQ(bytes[0], i == 0 ? 'I' : 'M');
        long error = -1;
        auto back = LoadBytesAs<XpPixmapRGB16>(bytes, &error);
        ASSERT_TRUE(back) << std::hex << error;
        loaded[i] = Components(*back);
    }
    EXPECT_EQ(loaded[0], loaded[1]);
    // Comparing with the source as well rules out two loads that are equal but wrong.
    EXPECT_EQ(loaded[1], Components(*pixmap));
}

} // namespace
