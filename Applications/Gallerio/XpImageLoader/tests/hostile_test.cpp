// Files that lie, end early, never end or are no files at all: each gives defaults or false,
// never a hang (the test's time limit) or a crash.

#include "PropertyFixture.h"
#include "XpImageIoKXF_RAW.h"
#include "XpImageProperty.h"
#include "XpTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace
{

using propfixture::Bytes;
using propfixture::Exif;

// The LL suffix makes the shift 64-bit; in a 32-bit int it would overflow. The result, 4294967296,
// is one more than a uint32_t can hold, so an offset near the end, such as this minus 64, still
// fits a TIFF offset field.
constexpr long long kFourGigabytes = 4LL << 30;

XpStringT<char> Str(const std::string& text)
{
    return XpStringT<char>(text.c_str());
}

// The baseline that each damaged file starts from. A case that still reaches the rating reports
// the 3 set here; one that does not reports 0x7FFFFFFF, so this value has to differ from that
// default.
Exif Tags()
{
    Exif e;
    e.model = "VX-Q9";
    e.orientation = 1;
    e.dateTimeOriginal = "2025:03:04 05:06:07";
    e.rating = 3;
    e.lensCode = 120;
    e.lensSpec = {0x01, 0x00, 0x18, 0x00, 0x70, 0x35, 0x56, 0x00};
    return e;
}

Bytes Jpeg(const Bytes& tiff)
{
    return propfixture::WithApp1(rawfixture::MakeJpeg(32, 24), tiff);
}

// The argument is a copy, so the caller's tags stay as they were. The strip must be built with the
// same 16 x 12 as the two size fields.
Bytes Tiff(Exif e = Tags())
{
    e.width = 16;
    e.height = 12;
    e.strip = propfixture::RgbStrip(16, 12);
    return propfixture::ExifTiff(e);
}

// With versions at 0 no history block is appended, which leaves a raw file that has development
// information only.
Bytes Raw(int versions, Exif e = Tags())
{
    e.developmentInfo = true;
    Bytes file = propfixture::ExifTiff(e);
    if (versions > 0)
        file = rawfixture::AppendHistory(
            file, rawfixture::MakeHistoryBlock(propfixture::Versions(versions, 32, 24)));
    return file;
}

Bytes Cut(Bytes bytes, size_t size)
{
    // The min keeps resize from growing the buffer, which would pad it with zero bytes. Cut(jpeg,
    // 2) leaves just the start marker.
    bytes.resize(std::min(size, bytes.size()));
    return bytes;
}

uint32_t ExifIfd(const Bytes& tiff)
{
    // Bytes 4 to 7 of a TIFF header hold the offset of IFD0. An IFD entry is 12 bytes: tag, type,
    // count, then the value at +8, which for tag 34665 is the offset of the Exif IFD.
    return propfixture::Get32(tiff, propfixture::EntryAt(tiff, 0, propfixture::Get32(tiff, 4), 34665) + 8);
}

// The structure with one IFD0 entry changed.
Bytes Ifd0Patched(Bytes tiff, uint16_t tag, std::optional<uint32_t> count, std::optional<uint32_t> value)
{
    propfixture::PatchEntry(tiff, 0, propfixture::Get32(tiff, 4), tag, count, value);
    return tiff;
}

Bytes ExifPatched(Bytes tiff, uint16_t tag, std::optional<uint32_t> count, std::optional<uint32_t> value)
{
    // The Exif IFD is found through IFD0, so this has to run before any patch that breaks the
    // header offset or entry 34665.
    propfixture::PatchEntry(tiff, 0, ExifIfd(tiff), tag, count, value);
    return tiff;
}

Bytes HeaderPatched(Bytes tiff, uint32_t ifd0)
{
    // Apply this last: the other patch helpers find IFD0 through these same four bytes and would
    // follow the new offset.
    propfixture::Put32(tiff, 4, ifd0);
    return tiff;
}

// The maker note's IFD begins 12 bytes after 37500's offset.
Bytes MakerPatched(Bytes tiff, uint16_t tag, std::optional<uint32_t> count, std::optional<uint32_t> value)
{
    const uint32_t note = propfixture::Get32(tiff, propfixture::EntryAt(tiff, 0, ExifIfd(tiff), 37500) + 8);
    propfixture::PatchEntry(tiff, 0, note + 12, tag, count, value);
    return tiff;
}

Bytes IfdCountPatched(Bytes tiff, uint16_t count)
{
    const uint32_t ifd0 = propfixture::Get32(tiff, 4);
    // The count is stored low byte first. A count of 0xFFFF claims 65535 entries of 12 bytes,
    // 786420 bytes in all, far more than the file holds.
    tiff.at(ifd0) = uint8_t(count);
    tiff.at(ifd0 + 1) = uint8_t(count >> 8);
    return tiff;
}

Bytes VersionListPatched(Bytes file, uint32_t count)
{
    // Only the count of entry 0xD001 changes; the offset of its list stays valid. A file without
    // history throws, so a case cannot go on with an unpatched file.
    const rawfixture::ParsedHistory history = rawfixture::ParseHistory(file);
    if (!history.ok)
        throw std::runtime_error("no history");
    propfixture::PatchEntry(file, 0, history.at, 0xD001, count, std::nullopt);
    return file;
}

Bytes HistoryOffsetPatched(Bytes file, uint32_t offset)
{
    const rawfixture::ParsedHistory history = rawfixture::ParseHistory(file);
    if (!history.ok)
        throw std::runtime_error("no history");
    // The history block itself stays in the file; only the entry that leads to it now points
    // elsewhere.
    propfixture::Put32(file, history.entryAt + 8, offset);
    return file;
}

// The defaults stand for a run in which nothing was read; thrown stays 0 unless a reading call
// throws a long.
struct Outcome
{
    bool initialized = false;
    long thrown = 0;
    long versions = 0;
    unsigned long rating = 0;
    long width = 0;
    long height = 0;
};

// Every reading operation on the path; an error number thrown by one ends the run.
Outcome Exercise(const std::string& path)
{
    Outcome outcome;
    XpImageProperty property;
    try
    {
        // The result is only recorded, so the later calls run even after a false and must cope
        // with a property that was not initialized.
        outcome.initialized = property.Initialize(Str(path));
        property.InitializePixmap(Str(path));
        property.GetTiffTagManager(Str(path));
        property.GetDevelopmentParameters(Str(path), 0, Str("Original"), Str("Version %ld"));
    }
    catch (long number)
    {
        // Only a long is caught. An exception of another type leaves this function and fails the
        // test.
        outcome.thrown = number;
    }
    // The getters run after a throw too, and so report whatever the property was left holding.
    outcome.versions = property.GetZRWv2Version();
    outcome.rating = property.GetRate();
    outcome.width = property.GetMainDimention(false).w;
    outcome.height = property.GetMainDimention(false).h;
    return outcome;
}

class HostileFileTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { XpImageIoKXF_RAW::Register(); }

    std::string Write(const std::string& name, const Bytes& bytes)
    {
        const std::string path = m_folder.Path(name);
        propfixture::WriteBytes(path, bytes);
        return path;
    }

    // GoogleTest builds a new fixture object for each test, so each test gets its own folder
    // object.
    xptest::TempFolder m_folder{"hostile"};
};

TEST_F(HostileFileTest, NoFilesAtAll)
{
    for (const char* name : {"pipe.jpg", "pipe.tif", "pipe.ZRW", "pipe.KX2"})
    {
        SCOPED_TRACE(name);
        // No process ever opens the pipe for writing, so a plain blocking open for reading would
        // wait for ever.
        ASSERT_EQ(::mkfifo(m_folder.Path(name).c_str(), 0600), 0);
        const Outcome outcome = Exercise(m_folder.Path(name));
        EXPECT_FALSE(outcome.initialized);
        EXPECT_EQ(outcome.thrown, 0);
    }
    for (const char* name : {"zero.jpg", "zero.tif", "zero.ZRW", "folder.jpg"})
    {
        SCOPED_TRACE(name);
        // The name is turned into a string because == on two char pointers would compare
        // addresses. The links to /dev/zero lead to a device whose data never ends, while a
        // directory can be opened for reading but not read as bytes.
        if (std::string(name) == "folder.jpg")
            std::filesystem::create_directory(m_folder.Path(name));
        else
            std::filesystem::create_symlink("/dev/zero", m_folder.Path(name));
        const Outcome outcome = Exercise(m_folder.Path(name));
        EXPECT_FALSE(outcome.initialized);
        EXPECT_EQ(outcome.thrown, 0);
        EXPECT_EQ(outcome.rating, 0x7FFFFFFFu);
    }
}

TEST_F(HostileFileTest, ShortAndLyingFiles)
{
    const Bytes jpeg = Jpeg(propfixture::ExifTiff(Tags()));
    const Bytes tiff = Tiff();
    const Bytes raw = Raw(2);
    struct Case
    {
        std::string name;
        Bytes file;
        bool initialized;
        long versions;
        unsigned long rating;
    };
    // The versions column is 0 for files that are not raw or fail to initialize, 1 for a raw file
    // whose history cannot be reached, and otherwise the number in the history. So header.ZRW,
    // just 8 bytes, expects 1, and half.ZRW still expects 2. The rating shows how far damage
    // spreads: a bad model or lens offset keeps the 3, a bad Exif or maker note offset loses it.
    // An APP1 length is 16 bits wide, so offset 70000 can never lie inside the segment.
    const std::vector<Case> cases = {
        {"empty.jpg", {}, false, 0, 0x7FFFFFFF},
        {"empty.tif", {}, false, 0, 0x7FFFFFFF},
        {"empty.ZRW", {}, false, 0, 0x7FFFFFFF},
        {"empty.KX2", {}, false, 0, 0x7FFFFFFF},
        {"soi.jpg", Cut(jpeg, 2), false, 0, 0x7FFFFFFF},
        {"header.jpg", Cut(jpeg, 20), false, 0, 0x7FFFFFFF},
        {"half.jpg", Cut(jpeg, jpeg.size() / 2), true, 0, 3},
        {"header.tif", Cut(tiff, 8), false, 0, 0x7FFFFFFF},
        {"half.tif", Cut(tiff, tiff.size() / 2), true, 0, 3},
        {"header.ZRW", Cut(raw, 8), true, 1, 0x7FFFFFFF},
        {"half.ZRW", Cut(raw, raw.size() / 2), true, 2, 3},
        {"history-cut.ZRW", Cut(raw, raw.size() - 40), true, 2, 3},
        // Offsets that point outside the APP1 segment or the file: that walk ends, the rest stays.
        {"ifd0-past.jpg", Jpeg(HeaderPatched(propfixture::ExifTiff(Tags()), 0x7FFFFFF0)), true, 0,
         0x7FFFFFFF},
        {"ifd0-beyond-buffer.jpg", Jpeg(HeaderPatched(propfixture::ExifTiff(Tags()), 70000)), true, 0,
         0x7FFFFFFF},
        {"exif-past.jpg", Jpeg(Ifd0Patched(propfixture::ExifTiff(Tags()), 34665, std::nullopt, 0xFFFFFF00)),
         true, 0, 0x7FFFFFFF},
        {"model-past.jpg", Jpeg(Ifd0Patched(propfixture::ExifTiff(Tags()), 272, std::nullopt, 0xFFFFFFF0)),
         true, 0, 3},
        {"model-in-buffer-tail.jpg",
         Jpeg(Ifd0Patched(propfixture::ExifTiff(Tags()), 272, std::nullopt, 65530)), true, 0, 3},
        {"lens-past.jpg", Jpeg(MakerPatched(propfixture::ExifTiff(Tags()), 0xB02A, std::nullopt, 0x7FFFFFFF)),
         true, 0, 3},
        {"maker-past.jpg", Jpeg(ExifPatched(propfixture::ExifTiff(Tags()), 37500, std::nullopt, 65528)), true,
         0, 0x7FFFFFFF},
        {"entries-past.jpg", Jpeg(IfdCountPatched(propfixture::ExifTiff(Tags()), 0xFFFF)), true, 0, 3},
        {"ifd0-past.tif", HeaderPatched(tiff, 0x7FFFFFF0), false, 0, 0x7FFFFFFF},
        {"exif-past.tif", Ifd0Patched(tiff, 34665, std::nullopt, 0xFFFFFFF0), true, 0, 0x7FFFFFFF},
        {"model-past.tif", Ifd0Patched(tiff, 272, std::nullopt, 0xFFFFFFF0), true, 0, 3},
        {"entries-past.tif", IfdCountPatched(tiff, 0xFFFF), true, 0, 3},
        {"development-past.ZRW", Ifd0Patched(raw, 50740, std::nullopt, 0x7FFFFF00), true, 1, 3},
        {"history-past.ZRW", HistoryOffsetPatched(raw, 0x7FFFFF00), true, 1, 3},
        {"size-past.ZRW",
         Raw(1,
             []
             {
                 // The lambda is called on the spot to pass a changed copy of the tags; fullSize
                 // takes the height first.
                 Exif e = Tags();
                 e.fullSize[0] = 20;
                 e.fullSize[1] = 30;
                 return e;
             }()),
         true, 1, 3},
        // A list of versions far longer than the file.
        {"versions-4g.ZRW", VersionListPatched(raw, 0xFFFFFFFF), false, 0, 0x7FFFFFFF},
        {"versions-long.ZRW", VersionListPatched(raw, uint32_t(raw.size())), false, 0, 0x7FFFFFFF},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The thrown number is not checked here, so a false may mean a plain refusal or an error
        // thrown by Initialize.
        const Outcome outcome = Exercise(Write(c.name, c.file));
        EXPECT_EQ(outcome.initialized, c.initialized);
        EXPECT_EQ(outcome.versions, c.versions);
        EXPECT_EQ(outcome.rating, c.rating);
    }
}

TEST_F(HostileFileTest, MakerNoteSizeSidesBeyondAnyImageCountAsAbsent)
{
    struct Case
    {
        uint32_t height, width;
        std::string model;
        long expectedWidth, expectedHeight;
    };
    // The limit is 65535 per side: 65535 x 65535 is kept, while 65536 is not. One bad side, or a
    // zero, discards both: height 65536 with width 4000 gives 3264 x 2448, not a width of 4000.
    // The size used instead depends on the model.
    const Case cases[] = {
        {0xFFFFFFFF, 0xFFFFFFFF, "VX-Q9", 1500, 1000},
        {65536, 4000, "VX-C1", 3264, 2448},
        {3000, 65536, "VX-C2", 3072, 2304},
        {65535, 65535, "VX-C2", 65535, 65535},
        {0, 4000, "VL-D1", 3872, 2592},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.height) + " x " + std::to_string(c.width));
        Exif e = Tags();
        e.model = c.model;
        e.fullSize[0] = c.height;
        e.fullSize[1] = c.width;
        const Outcome outcome = Exercise(Write("size.ZRW", Raw(1, e)));
        EXPECT_TRUE(outcome.initialized);
        EXPECT_EQ(outcome.width, c.expectedWidth);
        EXPECT_EQ(outcome.height, c.expectedHeight);
    }
}

TEST_F(HostileFileTest, SegmentsBehindTheStartOfScanAreNotRead)
{
    // An Exif segment placed right behind the scan header is scan data, not metadata.
    const Bytes plain = rawfixture::MakeJpeg(32, 24);
    const Bytes sos = {0xFF, 0xDA};
    auto at = std::search(plain.begin(), plain.end(), sos.begin(), sos.end());
    ASSERT_NE(at, plain.end());
    // The search stops on the 0xFF of the marker. Two bytes skip the marker, and the big-endian
    // length counts its own two bytes, so length bytes 00 0C move 2 + 12 = 14 bytes on, to the
    // first byte of scan data.
    const size_t scanData = size_t(at - plain.begin()) + 2 + size_t(at[2] << 8 | at[3]);
    const Bytes withExif = propfixture::WithApp1(plain, propfixture::ExifTiff(Tags()));
    // The added segment sits right behind the two-byte start marker, and the growth in file size
    // is its length.
    const Bytes segment(withExif.begin() + 2, withExif.begin() + 2 + long(withExif.size() - plain.size()));
    Bytes file(plain.begin(), plain.begin() + long(scanData));
    file.insert(file.end(), segment.begin(), segment.end());
    file.insert(file.end(), plain.begin() + long(scanData), plain.end());
    const Outcome outcome = Exercise(Write("scan.jpg", file));
    EXPECT_TRUE(outcome.initialized);
    // The rating in the moved segment is 3, so the default proves it was not read, while the width
    // of 32 shows that the headers before the scan were.
    EXPECT_EQ(outcome.rating, 0x7FFFFFFFu);
    EXPECT_EQ(outcome.width, 32);
}

TEST_F(HostileFileTest, FourGigabyteSparseFiles)
{
    struct Case
    {
        std::string name;
        Bytes head;
    };
    // Starts that send the readers deep into the file: an SOI then nothing, a TIFF header whose
    // IFD0 lies near the end, a raw file whose development information lies in the zeros.
    const Case cases[] = {
        {"big.jpg", {0xFF, 0xD8}},
        {"big-app1.jpg", Cut(Jpeg(propfixture::ExifTiff(Tags())), 40)},
        {"big.tif", HeaderPatched(Tiff(), uint32_t(kFourGigabytes - 64))},
        {"big.ZRW", Ifd0Patched(Raw(0), 50740, std::nullopt, 0xFFFFFF00)},
        {"zeros.ZRW", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = Write(c.name, c.head);
        // Extending the file leaves a hole that reads as zeros and takes almost no disk space. The
        // IFD0 offset of big.tif then falls 64 bytes before the end, inside those zeros.
        ASSERT_EQ(::truncate(path.c_str(), kFourGigabytes), 0);
        const Outcome outcome = Exercise(path);
        EXPECT_EQ(outcome.thrown, 0);
        EXPECT_LE(outcome.versions, 1);
        // Each file goes before the next is made, so a file system without sparse files holds one
        // at a time.
        ASSERT_EQ(::unlink(path.c_str()), 0);
    }
}

} // namespace
