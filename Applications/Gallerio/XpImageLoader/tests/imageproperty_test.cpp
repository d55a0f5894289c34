/*
 * Checks what an image property reads from generated JPEG, TIFF and raw files, and how it behaves
 * afterwards. Most tests describe the metadata in an Exif structure, turn it into bytes, write
 * these to a temporary folder and pass the path to Initialize, which fills in type, size,
 * orientation, model, rating and lens. Thumbnails come only with the later call of
 * InitializePixmap, and Rotate then turns picture and orientation together. The tests also cover
 * limits of the formats, clamping of version numbers, turns made while other threads read, and
 * files the property does not support.
 */
#include "PropertyFixture.h"
#include "XpImageIoKXF_RAW.h"
#include "XpImageProperty.h"
#include "XpTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "FirstGenFixture.h"
#include "Kx2Fixture.h"
#include "XpDevelopmentParameters.h"
#include "ZrwFixture.h"

namespace
{

using propfixture::Bytes;
using propfixture::Exif;

// What GetRate returns when no rating could be read, to keep that apart from a real rating.
constexpr unsigned long kNoRating = 0x7FFFFFFF;
// What GetOrientation returns when the file has no orientation or stores 0.
constexpr long kNoOrientation = 0x7FFFFFFF;
// The type expected of ZRW files other than the first generation, even when they hold a single
// version or no history at all.
constexpr XpFileType kZrwWithVersions = static_cast<XpFileType>(0x10030402);

class ImagePropertyTest : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite, so the raw reader is registered before any
    // property opens a file.
    static void SetUpTestSuite() { XpImageIoKXF_RAW::Register(); }

    // Returns the path, so a test can write a file and initialize a property from it in one
    // expression.
    std::string Write(const std::string& name, const Bytes& bytes)
    {
        const std::string path = m_folder.Path(name);
        propfixture::WriteBytes(path, bytes);
        return path;
    }

    xptest::TempFolder m_folder{"imageproperty"};
};

XpStringT<char> Str(const std::string& text)
{
    return XpStringT<char>(text.c_str());
}

// Builds a std::string from the buffer, which must therefore not be null even for a text that was
// never set.
std::string Text(const XpStringT<char>& text)
{
    return text.GetBuffer();
}

// The colour of a pixmap's centre pixel.
std::vector<int> Centre(const XpSharedPtr<XpPixmapBase>& pixmap)
{
    // A dynamic_cast of a null pointer gives null, so a missing thumbnail and a pixmap of another
    // type both end in an empty result. Callers check for three values before they index it.
    const auto* cache = dynamic_cast<const XpPixmapCache*>(pixmap.get());
    if (cache == nullptr || cache->Width() == 0)
        return {};
    const auto& pixel = cache->GetPlane0()->GetLine(cache->Height() / 2)[cache->Width() / 2];
    return {pixel.r, pixel.g, pixel.b};
}

// Flattens a pixmap for exact comparison. The size goes in front, because 2 x 1 and 1 x 2 pixels
// could otherwise give the same bytes. Each side is held in one byte, which is enough for the
// thumbnails compared here, at most 255 pixels a side.
std::vector<uint8_t> Pixels(const XpSharedPtr<XpPixmapBase>& pixmap)
{
    const auto* cache = dynamic_cast<const XpPixmapCache*>(pixmap.get());
    std::vector<uint8_t> out;
    if (cache == nullptr)
        return out;
    out.push_back(uint8_t(cache->Width()));
    out.push_back(uint8_t(cache->Height()));
    for (long y = 0; y < cache->Height(); ++y)
    {
        const auto* row = reinterpret_cast<const uint8_t*>(cache->GetPlane0()->GetLine(y));
        // Four bytes per pixel, alpha included. Rows are fetched one by one, so any padding
        // between them stays out of the comparison.
        out.insert(out.end(), row, row + 4 * cache->Width());
    }
    return out;
}

// No picture gives a default size, so a size check can fail normally and needs no null check
// first.
XpSizeTemplate<long> SizeOf(const XpSharedPtr<XpPixmapBase>& pixmap)
{
    const auto* cache = dynamic_cast<const XpPixmapCache*>(pixmap.get());
    return cache != nullptr ? XpSizeTemplate<long>(cache->Width(), cache->Height()) : XpSizeTemplate<long>();
}

// Lens record: the maker's bit, 18-70 mm, F3.5-5.6.
const Bytes kLensSpec = {0x01, 0x00, 0x18, 0x00, 0x70, 0x35, 0x56, 0x00};

// The common starting point: tests copy it and change only the fields they are about. The lens
// code 2550 is ten times the table code 255, so the raw and the reduced code can be told apart.
Exif FullExif()
{
    Exif e;
    e.model = "VX-Z258";
    e.orientation = 6;
    e.dateTimeOriginal = "2025:03:04 05:06:07";
    e.rating = 4;
    e.lensCode = 2550;
    e.lensSpec = kLensSpec;
    return e;
}

// Asks the tag manager for the name behind kLensSpec, so the tests need not spell it out; 8 is the
// length of that record.
std::string LensName()
{
    XpStringT<char> name;
    XpTiffTagManager::ConvertNewLensIdToLensName(name, kLensSpec.data(), 8);
    return Text(name);
}

// ---- JPEG --------------------------------------------------------------------------------------

TEST_F(ImagePropertyTest, JpegExifIsFoundWhereverItsSegmentStands)
{
    Exif bigEndian = FullExif();
    bigEndian.bigEndian = true;
    Exif noHeader = FullExif();
    noHeader.makerHeader = nullptr;
    Exif thirtyBytes = FullExif();
    // With its terminator this model takes exactly 30 bytes, the longest that is still read. One
    // letter more makes 31 bytes, and the model then comes back empty while the other tags are
    // read as usual.
    thirtyBytes.model = std::string(29, 'M');
    Exif tooLong = FullExif();
    tooLong.model = std::string(30, 'M');
    struct Case
    {
        std::string name;
        Bytes file;
        unsigned long rating;
        long orientation;
        long lensCode;
        std::string model;
    };
    // All cases wrap the same 64 x 48 picture, so differences in the results come from the Exif
    // segment alone.
    const Bytes base = rawfixture::MakeJpeg(64, 48);
    const std::vector<Case> cases = {
        {"first.jpg", propfixture::WithApp1(base, propfixture::ExifTiff(FullExif())), 4, 6, 2550, "VX-Z258"},
        {"after-app0.jpg", propfixture::WithApp1(base, propfixture::ExifTiff(FullExif()), true), 4, 6, 2550,
         "VX-Z258"},
        {"motorola.jpg", propfixture::WithApp1(base, propfixture::ExifTiff(bigEndian)), 4, 6, 2550,
         "VX-Z258"},
        // Another maker's note is not read in a JPEG.
        {"no-header.jpg", propfixture::WithApp1(base, propfixture::ExifTiff(noHeader)), kNoRating, 6, -1,
         "VX-Z258"},
        {"model30.jpg", propfixture::WithApp1(base, propfixture::ExifTiff(thirtyBytes)), 4, 6, 2550,
         std::string(29, 'M')},
        {"model31.jpg", propfixture::WithApp1(base, propfixture::ExifTiff(tooLong)), 4, 6, 2550, ""},
        {"bare.jpg", base, kNoRating, kNoOrientation, -1, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        XpImageProperty property;
        ASSERT_TRUE(property.Initialize(Str(Write(c.name, c.file))));
        EXPECT_EQ(property.GetFileType(), xpFileTypeJpeg);
        // A JPEG counts no versions at all, whereas a raw file without a history counts one.
        EXPECT_EQ(property.GetZRWv2Version(), 0);
        EXPECT_EQ(property.GetMainDimention(false).w, 64);
        EXPECT_EQ(property.GetMainDimention(false).h, 48);
        EXPECT_EQ(property.GetRate(), c.rating);
        EXPECT_EQ(property.GetOrientation(), c.orientation);
        EXPECT_EQ(property.GetLenzRawCode(), c.lensCode);
        EXPECT_EQ(Text(property.GetModelName()), c.model);
        // The lens name comes from the same maker note as the code, so where the code is -1 the
        // name has to be empty.
        EXPECT_EQ(Text(property.GetLenzNameMakerNote()), c.lensCode == -1 ? "" : LensName());
        // Leaves out the bare file, which has no Exif and so no date. Asked for the upright size,
        // orientation 6 swaps 64 x 48, and the width becomes 48.
        if (c.orientation == 6)
        {
            EXPECT_EQ(property.GetMainDimention(true).w, 48);
            EXPECT_EQ(property.GetTime().GetYear(), 2025);
            EXPECT_EQ(property.GetTime().GetSecond(), 7);
        }
    }
}

TEST_F(ImagePropertyTest, ModelOfThirtyBytesWithoutTerminatorIsKeptWhole)
{
    Exif e = FullExif();
    // The ordinary model is emptied so that the raw bytes, written without a terminator, are the
    // only model in the file.
    e.model.clear();
    e.rawModel = Bytes(30, 'Q');
    // The JPEG and the TIFF reader each have to stop after 30 bytes by themselves, since no null
    // ends the text. Only the TIFF needs a strip of pixels; the JPEG brings its own picture.
    for (bool tiff : {false, true})
    {
        SCOPED_TRACE(tiff);
        e.width = e.height = 8;
        e.strip = tiff ? propfixture::RgbStrip(8, 8) : Bytes();
        const Bytes file = tiff ? propfixture::ExifTiff(e)
                                : propfixture::WithApp1(rawfixture::MakeJpeg(8, 8), propfixture::ExifTiff(e));
        XpImageProperty property;
        ASSERT_TRUE(property.Initialize(Str(Write(tiff ? "m.tif" : "m.jpg", file))));
        EXPECT_EQ(Text(property.GetModelName()), std::string(30, 'Q'));
    }
}

TEST_F(ImagePropertyTest, JpegWithoutBaselineFrameIsMeasuredByTheReader)
{
    Exif e = FullExif();
    e.orientation = 1;
    const std::string baseline =
        Write("baseline.jpg", propfixture::WithApp1(rawfixture::MakeJpeg(80, 56), propfixture::ExifTiff(e)));
    const std::string progressive = m_folder.Path("progressive.jpg");
    // The tool rewrites the picture as progressive, and its option to copy everything keeps the
    // Exif segment. The quotes hold the paths together in the shell.
    const std::string command =
        "jpegtran -progressive -copy all -outfile '" + progressive + "' '" + baseline + "'";
    if (std::system(command.c_str()) != 0)
        GTEST_SKIP() << "jpegtran is not installed";
    const Bytes bytes = propfixture::ReadBytes(progressive);
    const Bytes sof0 = {0xFF, 0xC0};
    // Makes sure that the baseline frame marker is nowhere in the file, so the size below cannot
    // have come from such a frame.
    ASSERT_EQ(std::search(bytes.begin(), bytes.end(), sof0.begin(), sof0.end()), bytes.end());
    XpImageProperty property;
    ASSERT_TRUE(property.Initialize(Str(progressive)));
    EXPECT_EQ(property.GetMainDimention(false).w, 80);
    EXPECT_EQ(property.GetMainDimention(false).h, 56);
}

TEST_F(ImagePropertyTest, JpegFrameOfNoSizeThrows305)
{
    Bytes bytes = propfixture::WithApp1(rawfixture::MakeJpeg(32, 32), propfixture::ExifTiff(FullExif()));
    const Bytes sof0 = {0xFF, 0xC0};
    // Points at the first baseline frame marker; the next check stops the test before an end
    // iterator could be moved on.
    auto at = std::search(bytes.begin(), bytes.end(), sof0.begin(), sof0.end());
    ASSERT_NE(at, bytes.end());
    // After the marker come two bytes of length and one of precision, so height and width are the
    // four bytes from offset 5 to 8. The end of the range, 9, is exclusive.
    std::fill(at + 5, at + 9, 0);
    XpImageProperty property;
    try
    {
        property.Initialize(Str(Write("empty.jpg", bytes)));
        // Reached only if Initialize returns normally; whatever it returned, the missing exception
        // is the failure.
        ADD_FAILURE() << "no error number thrown";
    }
    catch (long number)
    {
        EXPECT_EQ(number, 305);
    }
}

// ---- TIFF --------------------------------------------------------------------------------------

TEST_F(ImagePropertyTest, TiffSizeTagsAndTheReadersMeasurement)
{
    struct Case
    {
        std::string name;
        bool bigEndian;
        // The TIFF field type of the width and height tags: 3 is SHORT with two bytes, 4 is LONG
        // with four.
        uint16_t sizeType;
        const char* makerHeader;
    };
    // A big-endian LONG gives its high half, 0: the reader then measures the image.
    const Case cases[] = {
        {"le-short.tif", false, 3, "TAVU DSC "},
        {"le-long.tif", false, 4, "TAVU CAM "},
        {"be-short.tif", true, 3, nullptr},
        {"be-long.tif", true, 4, "TAVU DSC "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Exif e = FullExif();
        e.orientation = 1;
        e.bigEndian = c.bigEndian;
        e.sizeType = c.sizeType;
        e.makerHeader = c.makerHeader;
        e.width = 40;
        e.height = 30;
        // Real pixels of the stated size, because in the last case the reader has to measure the
        // picture itself.
        e.strip = propfixture::RgbStrip(40, 30);
        XpImageProperty property;
        ASSERT_TRUE(property.Initialize(Str(Write(c.name, propfixture::ExifTiff(e)))));
        EXPECT_EQ(property.GetFileType(), xpFileTypeTiff);
        // In the big-endian LONG case 40 is stored as 00 00 00 28 in hexadecimal; the first two
        // bytes give 0, so the 40 found here comes from the reader's measurement.
        EXPECT_EQ(property.GetMainDimention(false).w, 40);
        EXPECT_EQ(property.GetMainDimention(false).h, 30);
        // The TIFF helper walks a maker note with or without the maker's header.
        EXPECT_EQ(property.GetRate(), 4u);
        // The stored code is 2550, of which the table code is a tenth.
        EXPECT_EQ(property.GetLenzCode(), 255);
        EXPECT_EQ(Text(property.GetModelName()), "VX-Z258");
        ASSERT_TRUE(property.InitializePixmap(Str(m_folder.Path(c.name))));
        EXPECT_TRUE(property.GetPixmap(0));
    }
}

// ---- Raw files ----------------------------------------------------------------------------------

// A raw-style structure (no image data) with a history of `versions` picture versions; -1: none.
Bytes RawWithHistory(Exif e, int versions)
{
    // The structure is passed by value, so setting this flag leaves the caller's copy alone.
    e.developmentInfo = true;
    Bytes file = propfixture::ExifTiff(e);
    // Zero still appends a history, one with no versions in it; only a negative number leaves the
    // block out.
    if (versions >= 0)
        file = rawfixture::AppendHistory(
            file, rawfixture::MakeHistoryBlock(propfixture::Versions(versions, 64, 48)));
    return file;
}

// A history IFD holding only the current-version tag.
Bytes HistoryWithoutList()
{
    return {1, 0, 0x00, 0xD0, 4, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

TEST_F(ImagePropertyTest, RawTypeVersionsAndSize)
{
    Exif plain;
    plain.model = "VX-Q9";
    Exif firstGeneration = plain;
    // The software text marks the first generation, and its case matters: this file counts one
    // version although two are appended, while the same text in small letters gives the newer type
    // and both versions.
    firstGeneration.software = "VL-D1 v1.00";
    Exif laterSoftware = plain;
    laterSoftware.software = "vl-d1 v1.00";
    Exif known = plain;
    known.model = "vx-c3";
    Exif sized = plain;
    // The first number is the height and the second the width, so 2000 and 3000 are expected as
    // 3000 wide and 2000 high.
    sized.fullSize[0] = 2000;
    sized.fullSize[1] = 3000;
    Exif sizedBig = sized;
    sizedBig.bigEndian = true;
    Exif huge = known;
    // 70000 is more than 16 bits can hold. The size tags are then passed over as a pair, and the
    // result is the size kept for the model, 3888 x 2592.
    huge.fullSize[0] = 70000;
    huge.fullSize[1] = 3000;
    struct Case
    {
        std::string name;
        Bytes file;
        XpFileType type;
        long versions;
        long width, height;
    };
    // The size is taken from the tags if they are usable, else from the model, and for the unknown
    // model VX-Q9 it is 1500 x 1000. A KX2 file counts one version even with a history of two.
    const std::vector<Case> cases = {
        {"first-generation.ZRW", RawWithHistory(firstGeneration, 2), xpFileTypeZrw, 1, 1500, 1000},
        {"case-differs.ZRW", RawWithHistory(laterSoftware, 2), kZrwWithVersions, 2, 1500, 1000},
        {"no-list.ZRW", rawfixture::AppendHistory(RawWithHistory(plain, -1), HistoryWithoutList()),
         kZrwWithVersions, 1, 1500, 1000},
        {"no-history.ZRW", RawWithHistory(plain, -1), kZrwWithVersions, 1, 1500, 1000},
        {"three.ZRW", RawWithHistory(plain, 3), kZrwWithVersions, 3, 1500, 1000},
        {"known.ZRW", RawWithHistory(known, 1), kZrwWithVersions, 1, 3888, 2592},
        {"sized.ZRW", RawWithHistory(sized, 1), kZrwWithVersions, 1, 3000, 2000},
        {"sized-motorola.ZRW", RawWithHistory(sizedBig, -1), kZrwWithVersions, 1, 3000, 2000},
        {"huge.ZRW", RawWithHistory(huge, 1), kZrwWithVersions, 1, 3888, 2592},
        {"versions.KX2", RawWithHistory(plain, 2), xpFileTypeKx2, 1, 1500, 1000},
        {"no-development.KX2", propfixture::ExifTiff(plain), xpFileTypeKx2, 1, 1500, 1000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        XpImageProperty property;
        ASSERT_TRUE(property.Initialize(Str(Write(c.name, c.file))));
        EXPECT_EQ(property.GetFileType(), c.type);
        EXPECT_EQ(property.GetZRWv2Version(), c.versions);
        EXPECT_EQ(property.GetMainDimention(false).w, c.width);
        EXPECT_EQ(property.GetMainDimention(false).h, c.height);
    }
}

TEST_F(ImagePropertyTest, VersionScreennailsAreTheThumbnails)
{
    Exif e = FullExif();
    // The image is 640 x 480, the same 4:3 as the 64 x 48 screennails, so each fills its thumbnail
    // and the centre pixel shows its colour.
    e.fullSize[0] = 480;
    e.fullSize[1] = 640;
    e.orientation = 1;
    const std::string path = Write("v.ZRW", RawWithHistory(e, 3));
    XpImageProperty property;
    ASSERT_TRUE(property.Initialize(Str(path)));
    ASSERT_EQ(property.GetZRWv2Version(), 3);
    EXPECT_FALSE(property.GetPixmap(0)) << "thumbnails wait for InitializePixmap";
    ASSERT_TRUE(property.InitializePixmap(Str(path)));
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const std::vector<int> centre = Centre(property.GetPixmap(i));
        ASSERT_EQ(centre.size(), 3u);
        // Red rises through 40, 120 and 200 while green falls through 200, 140 and 80, so each
        // version has its own colour; the tolerance of 6 allows for JPEG loss.
        EXPECT_NEAR(centre[0], 40 + 80 * i, 6);
        EXPECT_NEAR(centre[1], 200 - 60 * i, 6);
        // A 64 x 48 screennail at an eighth.
        EXPECT_EQ(SizeOf(property.GetPixmap(i)).w, 8);
        EXPECT_EQ(SizeOf(property.GetPixmap(i)).h, 6);
    }
    // Versions outside the range are clamped to the nearest end, and the same pixmap is returned,
    // not a copy.
    EXPECT_EQ(property.GetPixmap(-5).get(), property.GetPixmap(0).get());
    EXPECT_EQ(property.GetPixmap(99).get(), property.GetPixmap(2).get());
}

TEST_F(ImagePropertyTest, LensCodesOfTenTimesTheTableCode)
{
    struct Case
    {
        int64_t stored;
        long code;
    };
    // A code above 255 is divided by ten and the remainder dropped, so 256 gives 25; codes up to
    // 255 stay as they are. The raw code keeps the stored value in each case.
    const Case cases[] = {{2550, 255}, {255, 255}, {-1, -1}, {256, 25}, {0, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stored);
        Exif e = FullExif();
        e.lensCode = c.stored;
        XpImageProperty property;
        ASSERT_TRUE(property.Initialize(Str(Write(
            "lens.jpg", propfixture::WithApp1(rawfixture::MakeJpeg(16, 16), propfixture::ExifTiff(e))))));
        EXPECT_EQ(property.GetLenzCode(), c.code);
        EXPECT_EQ(property.GetLenzRawCode(), c.stored);
    }
}

TEST_F(ImagePropertyTest, FourQuarterTurnsComeBackToTheStart)
{
    struct Case
    {
        uint16_t orientation;
        std::vector<long> clockwise;
        std::vector<long> counterClockwise;
    };
    // Clockwise the orientation runs 1, 6, 3, 8 and back to 1, and the other way in reverse. The
    // mirrored values 2 and 5 stay unchanged, as does a missing orientation, although the picture
    // itself still turns.
    const Case cases[] = {
        {1, {6, 3, 8, 1}, {8, 3, 6, 1}},
        {3, {8, 1, 6, 3}, {6, 1, 8, 3}},
        {2, {2, 2, 2, 2}, {2, 2, 2, 2}},
        {5, {5, 5, 5, 5}, {5, 5, 5, 5}},
        {0, {kNoOrientation, kNoOrientation, kNoOrientation, kNoOrientation}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.orientation);
        Exif e = FullExif();
        e.orientation = c.orientation;
        // An Exif thumbnail of other proportions than a quarter turn keeps.
        e.thumbnail = rawfixture::QuadrantJpeg(32, 16);
        const std::string path =
            Write("turn.jpg", propfixture::WithApp1(rawfixture::MakeJpeg(64, 32), propfixture::ExifTiff(e)));
        for (bool clockwise : {true, false})
        {
            const std::vector<long>& expected = clockwise ? c.clockwise : c.counterClockwise;
            // An empty list means that this direction is not tested for the row.
            if (expected.empty())
                continue;
            XpImageProperty property;
            ASSERT_TRUE(property.Initialize(Str(path)));
            ASSERT_TRUE(property.InitializePixmap(Str(path)));
            const std::vector<uint8_t> start = Pixels(property.GetPixmap(0));
            const XpSizeTemplate<long> startSize = SizeOf(property.GetPixmap(0));
            // Guards the comparison at the end, which would also hold between two missing
            // thumbnails.
            ASSERT_FALSE(start.empty());
            for (size_t turn = 0; turn < 4; ++turn)
            {
                ASSERT_TRUE(property.Rotate(clockwise));
                EXPECT_EQ(property.GetOrientation(), expected[turn]) << "turn " << turn;
                const XpSizeTemplate<long> size = SizeOf(property.GetPixmap(0));
                // The first and third turns leave the picture on its side with width and height
                // swapped; the second and fourth bring the sides back.
                EXPECT_EQ(size.w, turn % 2 == 0 ? startSize.h : startSize.w);
            }
            // The bytes must match exactly: a quarter turn only moves pixels, so four of them may
            // lose nothing.
            EXPECT_EQ(Pixels(property.GetPixmap(0)), start);
        }
    }
}

TEST_F(ImagePropertyTest, TurnsGoTheRequestedWay)
{
    Exif e = FullExif();
    e.orientation = 1;
    e.thumbnail = rawfixture::QuadrantJpeg(32, 16);
    const std::string path =
        Write("way.jpg", propfixture::WithApp1(rawfixture::MakeJpeg(64, 32), propfixture::ExifTiff(e)));
    XpImageProperty property;
    ASSERT_TRUE(property.Initialize(Str(path)));
    ASSERT_TRUE(property.InitializePixmap(Str(path)));
    ASSERT_TRUE(property.Rotate(true));
    // The shared pointer is a temporary that ends with this statement. The plain pointer stays
    // valid only because the property still holds the pixmap, so no further turn may come before
    // its last use.
    const auto* turned = dynamic_cast<const XpPixmapCache*>(property.GetPixmap(0).get());
    ASSERT_NE(turned, nullptr);
    // Clockwise, the red top-left quadrant lands top-right.
    const auto& topRight = turned->GetPlane0()->GetLine(1)[turned->Width() - 2];
    EXPECT_GT(topRight.r, 200);
    EXPECT_LT(topRight.g, 60);
}

TEST_F(ImagePropertyTest, ReadersSeeWholeTurnsWhileTheUserRotates)
{
    Exif e = FullExif();
    e.orientation = 1;
    e.thumbnail = rawfixture::QuadrantJpeg(32, 16);
    const std::string path =
        Write("race.jpg", propfixture::WithApp1(rawfixture::MakeJpeg(64, 32), propfixture::ExifTiff(e)));
    XpImageProperty property;
    ASSERT_TRUE(property.Initialize(Str(path)));
    ASSERT_TRUE(property.InitializePixmap(Str(path)));
    // Tells the three helper threads to stop; being atomic, it can be read by them while this
    // thread writes it.
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    // Each value is read by its own call and a turn may fall between two calls, so every value is
    // checked on its own and never against the others. A half-finished turn would show as a mixed
    // size such as 32 x 32 or an orientation outside the cycle.
    auto reader = [&]
    {
        while (!done.load())
        {
            const XpSizeTemplate<long> size = SizeOf(property.GetPixmap(0));
            const long orientation = property.GetOrientation();
            const XpSizeTemplate<long> shown = property.GetMainDimention(true);
            if (!((size.w == 32 && size.h == 16) || (size.w == 16 && size.h == 32)))
                ++torn;
            if (orientation != 1 && orientation != 6 && orientation != 3 && orientation != 8)
                ++torn;
            if (!((shown.w == 64 && shown.h == 32) || (shown.w == 32 && shown.h == 64)))
                ++torn;
        }
    };
    std::thread first(reader);
    std::thread second(reader);
    // A late thumbnail load finds the slot filled and must not undo a turn.
    std::thread loader(
        [&]
        {
            while (!done.load())
                property.InitializePixmap(Str(path));
        });
    // Every third turn, beginning with the first, goes counter-clockwise. That makes 133 - 67 = 66
    // turns clockwise, or 16 full circles and two quarters, so the orientation must end at 3.
    for (int turn = 0; turn < 200; ++turn)
        ASSERT_TRUE(property.Rotate(turn % 3 != 0));
    // Has to come before the joins, because the helper threads loop until they see it.
    done = true;
    first.join();
    second.join();
    loader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(property.GetOrientation(), 3) << "133 clockwise and 67 counter-clockwise turns: a half turn";
}

// ---- Development parameters --------------------------------------------------------------------

TEST_F(ImagePropertyTest, DevelopmentParametersAreNamedAndCachedPerVersion)
{
    // The history holds versions 0 to 2, so the requests for -2 and 99 below are clamped to the
    // first and the last.
    const std::string path = Write("dev.ZRW", RawWithHistory(FullExif(), 3));
    XpImageProperty property;
    ASSERT_TRUE(property.Initialize(Str(path)));
    const XpSharedPtr<XpDevelopmentParameters> first =
        property.GetDevelopmentParameters(Str(path), -2, Str("Original"), Str("Version %ld"));
    ASSERT_TRUE(first);
    EXPECT_EQ(Text(first->GetName()), "dev.ZRW - Original");
    const XpSharedPtr<XpDevelopmentParameters> last =
        property.GetDevelopmentParameters(Str(path), 99, Str("Original"), Str("Version %ld"));
    ASSERT_TRUE(last);
    // Version 0 takes the fixed name and later ones the pattern with their number, each after the
    // file name.
    EXPECT_EQ(Text(last->GetName()), "dev.ZRW - Version 2");
    // The parameters of a version are built once: this call names version 2 directly, gives other
    // texts, and still gets the object built for 99.
    EXPECT_EQ(property.GetDevelopmentParameters(Str(path), 2, Str("x"), Str("%s %n")).get(), last.get());
    EXPECT_NE(first.get(), last.get());

    const std::string kx2 = Write("dev.KX2", RawWithHistory(FullExif(), -1));
    XpImageProperty single;
    ASSERT_TRUE(single.Initialize(Str(kx2)));
    const XpSharedPtr<XpDevelopmentParameters> only =
        single.GetDevelopmentParameters(Str(kx2), 0, Str("Original"), Str("V%ld"));
    ASSERT_TRUE(only);
    // A file with a single version is named by its file name alone, without the text for the
    // original.
    EXPECT_EQ(Text(only->GetName()), "dev.KX2");

    const std::string jpeg = Write("dev.jpg", rawfixture::MakeJpeg(16, 16));
    XpImageProperty none;
    ASSERT_TRUE(none.Initialize(Str(jpeg)));
    // A JPEG has no development parameters, so the result is null and no empty object.
    EXPECT_FALSE(none.GetDevelopmentParameters(Str(jpeg), 0, Str("Original"), Str("V%ld")));
}

// ---- A folder of every kind ---------------------------------------------------------------------

struct Expected
{
    // A generated file and what its property must report. The size is that of the image as stored,
    // not turned upright.
    std::string name;
    Bytes file;
    XpFileType type;
    long versions;
    long width, height;
    long orientation;
    std::string model;
    long thumbnails; // slots holding a picture after InitializePixmap
    // The size of the picture in slot 0, after cropping, scaling and turning.
    long thumbnailWidth, thumbnailHeight;
};

// Adds a preview of a single colour to a raw file, from which the thumbnail of a file without
// version screennails is made.
Bytes WithPreview(const Bytes& raw, int width, int height)
{
    return rawfixture::AddCameraExtras(
        raw, rawfixture::SolidJpeg(width, height, rawfixture::Rgb{90, 120, 150}), "2024:02:03 04:05:06");
}

Bytes Zrw(int versions)
{
    rawfixture::ZrwFile desc = rawfixture::Model257Zrw(64, 48);
    // A file with several versions gets a history whose screennails are 96 x 64. A single version
    // gets no history and a preview of that size instead, so the two sources of thumbnails are
    // tested apart.
    if (versions > 1)
        desc.history = rawfixture::MakeHistoryBlock(propfixture::Versions(versions, 96, 64));
    const Bytes file = rawfixture::MakeZrwFile(desc);
    return versions > 1 ? file : WithPreview(file, 96, 64);
}

// Thumbnails: the writer's Exif thumbnail cut to the image's proportions; a reduced decode fitted
// into 160 x 120; a raw file's preview cut to the sensor's 4:3; version screennails at an eighth,
// centred on a canvas of the image's proportions.
std::vector<Expected> EveryKind()
{
    rawfixture::Kx2File kx2;
    kx2.width = 64;
    kx2.height = 48;
    kx2.modes = {{"Standard", 1, 0}};
    rawfixture::FirstGenFile firstGen;
    firstGen.width = 64;
    firstGen.height = 48;
    const std::string writer = "Gallerio tests";
    std::vector<Expected> kinds;
    for (int i = 0; i < 3; ++i)
    {
        const std::string n = std::to_string(i);
        // The widths are 320, 336 and 352. At 160 wide the expected heights are 160 * 240 / width
        // in whole numbers: 120, 114 and 109.
        const int width = 320 + 16 * i;
        kinds.push_back({"exif" + n + ".jpg", propfixture::StoredJpeg(width, 240, uint32_t(i)),
                         xpFileTypeJpeg, 0, width, 240, 1, writer, 1, 160, 160 * 240 / width});
        // Without an Exif thumbnail the picture is reduced by 0.8 to fit: heights of 100, 108 and
        // 116 become 80, 86.4 and 92.8, and the fractions are dropped. The extension in capitals
        // must be recognised as well.
        kinds.push_back({"plain" + n + ".JPG", rawfixture::MakeJpeg(200, 100 + 8 * i), xpFileTypeJpeg, 0, 200,
                         100 + 8 * i, kNoOrientation, "", 1, 160, 80 + 6 * i});
    }
    // A picture smaller than the 160 x 120 box is enlarged to fit it: 100 x 50 becomes 160 x 80.
    kinds.push_back(
        {"rgb8.tif", propfixture::StoredTiff(100, 50, 8), xpFileTypeTiff, 0, 100, 50, 1, writer, 1, 160, 80});
    // For a tall picture the height sets the scale: 90 becomes 120, and 60 becomes 80.
    kinds.push_back({"rgb16.TIFF", propfixture::StoredTiff(60, 90, 16), xpFileTypeTiff, 0, 60, 90, 1, writer,
                     1, 80, 120});
    // The 96 x 64 preview is cut to 4:3 at its full height: 64 * 4 / 3 is 85 in whole numbers.
    kinds.push_back({"camera.KX2", WithPreview(rawfixture::MakeKx2(kx2, nullptr), 96, 64), xpFileTypeKx2, 1,
                     1500, 1000, kNoOrientation, "VX-B2", 1, 85, 64});
    kinds.push_back(
        {"one.ZRW", Zrw(1), kZrwWithVersions, 1, 1500, 1000, kNoOrientation, "VX-Z257", 1, 85, 64});
    // An eighth of 96 x 64 is 12 x 8. The image of 1500 x 1000 has the same 3:2 proportions, so
    // the canvas adds no border.
    kinds.push_back(
        {"two.ZRW", Zrw(2), kZrwWithVersions, 2, 1500, 1000, kNoOrientation, "VX-Z257", 2, 12, 8});
    kinds.push_back(
        {"three.zrw", Zrw(3), kZrwWithVersions, 3, 1500, 1000, kNoOrientation, "VX-Z257", 3, 12, 8});
    // The only entry stored on its side: its preview is cut to 85 x 64 as above and then turned by
    // orientation 6 to 64 x 85.
    kinds.push_back({"first.ZRW", WithPreview(rawfixture::MakeFirstGen(firstGen, nullptr), 96, 64),
                     xpFileTypeZrw, 1, 3872, 2592, 6, "VL-D1", 1, 64, 85});
    return kinds;
}

TEST_F(ImagePropertyTest, AGeneratedFolderOfEveryKind)
{
    for (const Expected& e : EveryKind())
    {
        SCOPED_TRACE(e.name);
        const std::string path = Write(e.name, e.file);
        XpImageProperty property;
        ASSERT_TRUE(property.Initialize(Str(path)));
        EXPECT_EQ(property.GetFileType(), e.type);
        EXPECT_EQ(property.GetZRWv2Version(), e.versions);
        EXPECT_EQ(property.GetMainDimention(false).w, e.width);
        EXPECT_EQ(property.GetMainDimention(false).h, e.height);
        EXPECT_EQ(property.GetOrientation(), e.orientation);
        EXPECT_EQ(Text(property.GetModelName()), e.model);
        EXPECT_TRUE(property.InitializePixmap(Str(path)));
        long thumbnails = 0;
        // JPEG and TIFF files report no versions but still have one thumbnail, so at least slot 0
        // is looked at. Going beyond the versions would count the last picture again, because
        // GetPixmap clamps its index.
        for (long i = 0; i < std::max(1L, e.versions); ++i)
            thumbnails += property.GetPixmap(i) ? 1 : 0;
        EXPECT_EQ(thumbnails, e.thumbnails);
        EXPECT_EQ(SizeOf(property.GetPixmap(0)).w, e.thumbnailWidth);
        EXPECT_EQ(SizeOf(property.GetPixmap(0)).h, e.thumbnailHeight);
    }
}

// ---- Without a helper --------------------------------------------------------------------------

TEST_F(ImagePropertyTest, UnsupportedFilesGiveDefaults)
{
    // The extensions stand for kinds of file that the property has no reader for; the contents are
    // the same meaningless bytes each time.
    for (const char* name : {"movie.mp4", "notes.txt", "side.modd"})
    {
        SCOPED_TRACE(name);
        XpImageProperty property;
        // Initialize reports false and does not throw. The property must remain usable afterwards,
        // which the calls below check.
        EXPECT_FALSE(property.Initialize(Str(Write(name, Bytes(64, 0x41)))));
        EXPECT_EQ(property.GetFileType(), 0u);
        EXPECT_EQ(property.GetZRWv2Version(), 0);
        // Without a reader the lens code keeps its default of 0, unlike the -1 of a supported file
        // that has no lens code.
        EXPECT_EQ(property.GetLenzCode(), 0);
        EXPECT_EQ(property.GetMainDimention(true).w, 0);
        EXPECT_FALSE(property.GetPixmap(0));
        // There is no picture and no orientation to turn, so Rotate fails, and a later attempt to
        // load a thumbnail fails as well.
        EXPECT_FALSE(property.Rotate(true));
        EXPECT_FALSE(property.InitializePixmap(Str(m_folder.Path(name))));
    }
}

} // namespace
