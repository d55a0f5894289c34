/*
 * Builds small image and video files in memory, many with one field altered, and checks which
 * shooting date XpFormatChecker reports for them. Most tests walk a table of cases: the bytes come
 * from an encoder fixture or a synthetic builder, go through the test class into a temporary
 * folder, and are read back by file name. GetOriginalDateTime exercises the choice of reader by
 * type, while direct calls to the format readers probe damaged sizes and offsets. Expected dates
 * are compared field by field, and a failed read must leave the caller's date unchanged. The test
 * class fixes the time zone, on which comparisons with file modification times depend.
 */
#include "XpFormatChecker.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "formatcheck_testutil.h"

namespace
{

using fctest::Bytes;
using fctest::Chunk;

// Expected date in plain numbers, with the full year. Cases that expect no date leave it as {},
// and those zeros are never compared because the loops check the date only when found is expected.
struct Ymdhms
{
    long year, month, day, hour, minute, second;
};

::testing::AssertionResult IsDate(const XpDateTime& date, const Ymdhms& e)
{
    // GetDateTime also fills in the weekday, which is not compared: it follows from the date, and
    // Ymdhms has no field for it.
    long y, mo, d, h, mi, s, weekday;
    if (!date.GetDateTime(y, mo, d, h, mi, s, weekday))
    {
        return ::testing::AssertionFailure() << "invalid date";
    }
    if (y != e.year || mo != e.month || d != e.day || h != e.hour || mi != e.minute || s != e.second)
    {
        return ::testing::AssertionFailure()
               << y << "-" << mo << "-" << d << " " << h << ":" << mi << ":" << s;
    }
    return ::testing::AssertionSuccess();
}

// A date nobody writes, to see that a failed reader leaves its result alone.
const XpDateTime kUntouched(1901, 2, 3, 4, 5, 6);

// Google Test constructs a new object of this class for each test, so the tests share no files.
// Within one test a repeated name means the same path is written again.
class ShootingDate : public ::testing::Test
{
protected:
    std::string Write(const std::string& name, const Bytes& bytes)
    {
        // A failed write is recorded but does not stop the test, so the checks that follow may
        // fail as a consequence. Look at the first failure reported.
        EXPECT_TRUE(xptest::WriteFile(m_folder.Path(name), bytes));
        return m_folder.Path(name);
    }
    // GetOriginalDateTime of bytes written as name; found tells whether it answered true.
    XpDateTime Original(const std::string& name, const Bytes& bytes, bool& found)
    {
        XpDateTime date = kUntouched;
        // The temporary string from Write lives until the end of this full expression, so the
        // pointer from c_str() stays valid during the call. Storing that pointer for later use
        // would leave it dangling.
        found = XpFormatChecker::GetOriginalDateTime(Write(name, bytes).c_str(), date);
        if (!found)
        {
            // This runs for each failed lookup made through Original, so the tables need no
            // separate check that the date was left alone.
            EXPECT_EQ(date, kUntouched) << name;
        }
        return date;
    }

    // Dates of files count in local time; a zone without daylight saving keeps the tests apart
    // from the calendar.
    xptest::ScopedEnv m_zone{"TZ", std::string("UTC0")};
    xptest::TempFolder m_folder{"shootingdate"};
};

// ---- Stills

TEST_F(ShootingDate, StillsByTheirExifTags)
{
    // The two dates differ on purpose: a reader that took dateTime instead of dateTimeOriginal
    // would return 2021 and miss the expected 2020-01-02 03:04:05.
    fctest::StillTags inExif;
    inExif.dateTime = "2021:03:04 05:06:07";
    inExif.dateTimeOriginal = "2020:01:02 03:04:05";
    fctest::StillTags inIfd0;
    inIfd0.dateTimeOriginalInIfd0 = "2019:12:31 23:59:58";
    fctest::StillTags onlyDateTime;
    onlyDateTime.dateTime = "2021:03:04 05:06:07";
    fctest::StillTags badMonth;
    badMonth.dateTimeOriginal = "2021:13:04 05:06:07";
    fctest::StillTags empty;
    empty.dateTimeOriginal = "";
    fctest::StillTags words;
    words.dateTimeOriginal = "yesterday";

    struct Case
    {
        const char* name;
        Bytes bytes;
        bool found;
        Ymdhms date;
    };
    const Ymdhms shot{2020, 1, 2, 3, 4, 5};
    // The same TIFF bytes under four extensions, and the same JPEG bytes under three, must give
    // the same date. The last rows turn this round: valid Exif bytes under an extension of another
    // format give none.
    const Case cases[] = {
        {"exif.jpg", fctest::StillJpeg(inExif), true, shot},
        {"exif.JPEG", fctest::StillJpeg(inExif), true, shot},
        {"exif.thm", fctest::StillJpeg(inExif), true, shot},
        {"ifd0.jpg", fctest::StillJpeg(inIfd0), true, {2019, 12, 31, 23, 59, 58}},
        {"exiv2.jpg", xptest::ReadFile(XP_TEST_DATA_DIR "/exiv2_exif.jpg"), true, shot},
        {"exif.tif", fctest::StillTiff(inExif), true, shot},
        {"exif.kxf", fctest::StillTiff(inExif), true, shot},
        {"exif.kx2", fctest::StillTiff(inExif), true, shot},
        {"exif.zrw", fctest::StillTiff(inExif), true, shot},
        {"none.jpg", fctest::StillJpeg(onlyDateTime), false, {}},
        {"badmonth.jpg", fctest::StillJpeg(badMonth), false, {}},
        {"empty.jpg", fctest::StillJpeg(empty), false, {}},
        {"words.jpg", fctest::StillJpeg(words), false, {}},
        {"notree.jpg", fctest::JpegWithExif(nullptr), false, {}},
        {"text.jpg", "no image", false, {}},
        // The reader follows the type: a GIF is never read, a TIFF named .jpg is no JPEG.
        {"exif.gif", fctest::StillJpeg(inExif), false, {}},
        {"tiff.jpg", fctest::StillTiff(inExif), false, {}},
        {"zero.jpg", Bytes(), false, {}},
    };
    for (const Case& c : cases)
    {
        bool found = false;
        const XpDateTime date = Original(c.name, c.bytes, found);
        EXPECT_EQ(found, c.found) << c.name;
        if (c.found)
        {
            EXPECT_TRUE(IsDate(date, c.date)) << c.name;
        }
    }

    // Any ASCII tag of the tree, by the type the caller names.
    const std::string path = Write("dt.jpg", fctest::StillJpeg(onlyDateTime));
    XpDateTime date;
    // Tag 306 is the TIFF DateTime tag, which GetOriginalDateTime ignored for the same content in
    // the none.jpg case. The direct call finds it because the caller picks the tag. The file type
    // is also the caller's choice, so the two calls below fail on the very same file.
    EXPECT_TRUE(XpFormatChecker::getDateTimeFromStill(path.c_str(), xpFileTypeJpeg, 306, date));
    EXPECT_TRUE(IsDate(date, {2021, 3, 4, 5, 6, 7}));
    EXPECT_FALSE(XpFormatChecker::getDateTimeFromStill(path.c_str(), xpFileTypeMovieGif, 306, date));
    EXPECT_FALSE(XpFormatChecker::getDateTimeFromStill(path.c_str(), xpFileTypeTiff, 306, date));
}

TEST_F(ShootingDate, DateToShowTakesExifOnlyOneSecondOffTheFile)
{
    fctest::StillTags tags;
    tags.dateTime = "2021:05:06 10:00:01";
    const std::string still = Write("still.jpg", fctest::StillJpeg(tags));
    const long exifSeconds = static_cast<long>(XpDateTime(2021, 5, 6, 10, 0, 1));
    struct Case
    {
        long modifiedOffset; // from the Exif date
        bool exif;
    };
    // The offset is file time minus Exif time. With Exif at 10:00:01, a file time of 10:00:00 or
    // 10:00:02 shows 10:00:01, while 10:00:03 is shown as it stands. At offset 0 both sources
    // agree, so that row cannot tell which one was used.
    const Case cases[] = {{-1, true}, {1, true}, {0, false}, {2, false}, {-2, false}, {3600, false}};
    for (const Case& c : cases)
    {
        // The time is set after the file has been written, since writing would replace it. The
        // loop changes nothing but this time and leaves the content alone.
        ASSERT_TRUE(fctest::SetModified(still, exifSeconds + c.modifiedOffset));
        XpDateTime shown;
        EXPECT_TRUE(XpFormatChecker::GetDateTime(still.c_str(), shown));
        EXPECT_EQ(static_cast<long>(shown), c.exif ? exifSeconds : exifSeconds + c.modifiedOffset)
            << c.modifiedOffset;
    }

    // Movies and other files show their modification date; a missing file the default date.
    const std::string movie = Write("movie.mpg", fctest::Fixture("mpeg2_ps.mpg"));
    ASSERT_TRUE(fctest::SetModified(movie, exifSeconds - 1));
    XpDateTime shown;
    EXPECT_TRUE(XpFormatChecker::GetDateTime(movie.c_str(), shown));
    EXPECT_EQ(static_cast<long>(shown), exifSeconds - 1);
    // Starting from a valid date proves that the call overwrites it: for a missing file it answers
    // true and yet hands back an invalid date, unlike the shooting-date readers, which leave their
    // result alone.
    shown = kUntouched;
    EXPECT_TRUE(XpFormatChecker::GetDateTime(m_folder.Path("missing.jpg").c_str(), shown));
    EXPECT_FALSE(shown.IsValid());
}

// ---- DV AVI

struct DvPack
{
    int block; // 0 to 2: the VAUX blocks of the first DIF sequence
    int k;     // 0 to 14
    std::array<unsigned char, 5> bytes;
};

// The digits are binary-coded decimal, so 24 December 2007 is written as 0x24, 0x12, 0x07. The
// first byte, 0x62, marks the pack as a date; TimePack uses 0x63 and runs from seconds up to
// hours.
DvPack DatePack(int block, int k, unsigned char day, unsigned char month, unsigned char year)
{
    return {block, k, {0x62, 0xFF, day, month, year}};
}

DvPack TimePack(int block, int k, unsigned char seconds, unsigned char minutes, unsigned char hours)
{
    return {block, k, {0x63, 0xFF, seconds, minutes, hours}};
}

// The encoder's DV AVI (cut after the frame's first blocks) with the frame chunk named "00db", as the
// reader wants it, and the packs written into the VAUX blocks.
Bytes DvAvi(const std::vector<DvPack>& packs, const char* frameId = "00db")
{
    Bytes avi = fctest::Fixture("dv_ntsc_head.avi");
    // The search starts at "movi" so that an equal name earlier in the headers cannot match. The
    // replacement must have four characters too, or the offsets and sizes after it would shift.
    const std::size_t frame = avi.find("00dc", avi.find("movi"));
    EXPECT_NE(frame, Bytes::npos);
    avi.replace(frame, 4, frameId);
    // Skips the 8-byte chunk header and three 80-byte DIF blocks, one header and two subcode
    // blocks, so the first VAUX block starts 248 bytes after the chunk name.
    const std::size_t firstVaux = frame + 8 + 3 * 80;
    for (const DvPack& pack : packs)
    {
        const std::size_t block = firstVaux + 80 * std::size_t(pack.block);
        // The top three bits of a DIF block's first byte give its section type, 2 for VAUX: 0x56
        // >> 5 is 2. The cast to an unsigned type comes first because char may be signed and a
        // negative value would shift differently.
        EXPECT_EQ(std::uint8_t(avi[block]) >> 5, 2) << "not a VAUX block";
        for (std::size_t i = 0; i < 5; ++i)
        {
            // A VAUX block has a 3-byte identifier followed by fifteen 5-byte packs. Pack k = 14
            // therefore starts at 3 + 70 = 73 and ends at byte 77, inside the 80 bytes; a larger k
            // would run out of the pack area.
            avi[block + 3 + 5 * std::size_t(pack.k) + i] = char(pack.bytes[i]);
        }
    }
    return avi;
}

TEST_F(ShootingDate, DvDateAndTimePacks)
{
    struct Case
    {
        const char* what;
        std::vector<DvPack> packs;
        bool found;
        Ymdhms date;
    };
    // The century turns at 95: 0x95 means 1995 and 0x94 means 2094. In the masked case day 0xF1
    // becomes 0x31, month 0xF2 becomes 0x12 and hours 0xE3 become 0x23. The order of the two packs
    // within a block does not matter, but both must sit in the same block.
    const Case cases[] = {
        {"plain",
         {DatePack(0, 2, 0x24, 0x12, 0x07), TimePack(0, 3, 0x45, 0x30, 0x23)},
         true,
         {2007, 12, 24, 23, 30, 45}},
        {"year 95",
         {DatePack(0, 2, 0x31, 0x12, 0x95), TimePack(0, 3, 0, 0, 0)},
         true,
         {1995, 12, 31, 0, 0, 0}},
        {"year 94",
         {DatePack(0, 2, 0x31, 0x12, 0x94), TimePack(0, 3, 0, 0, 0)},
         true,
         {2094, 12, 31, 0, 0, 0}},
        // Flag bits above the digits are masked off.
        {"masked",
         {DatePack(0, 2, 0xF1, 0xF2, 0x07), TimePack(0, 3, 0xD9, 0xD8, 0xE3)},
         true,
         {2007, 12, 31, 23, 58, 59}},
        {"time first",
         {TimePack(0, 0, 0x45, 0x30, 0x23), DatePack(0, 14, 0x24, 0x12, 0x07)},
         true,
         {2007, 12, 24, 23, 30, 45}},
        {"second VAUX block",
         {DatePack(2, 5, 0x01, 0x01, 0x10), TimePack(2, 6, 0x01, 0x02, 0x03)},
         true,
         {2010, 1, 1, 3, 2, 1}},
        {"packs in two blocks",
         {DatePack(0, 2, 0x24, 0x12, 0x07), TimePack(1, 3, 0x45, 0x30, 0x23)},
         false,
         {}},
        {"date only", {DatePack(0, 2, 0x24, 0x12, 0x07)}, false, {}},
        {"encoder's packs only", {}, false, {}},
        // Decoded, but no calendar date: no shooting date at all.
        {"30 February", {DatePack(0, 2, 0x30, 0x02, 0x07), TimePack(0, 3, 0, 0, 0)}, false, {}},
        {"79 seconds", {DatePack(0, 2, 0x24, 0x12, 0x07), TimePack(0, 3, 0x79, 0, 0)}, false, {}},
    };
    for (const Case& c : cases)
    {
        bool found = false;
        const XpDateTime date = Original("dv.avi", DvAvi(c.packs), found);
        EXPECT_EQ(found, c.found) << c.what;
        if (c.found)
        {
            EXPECT_TRUE(IsDate(date, c.date)) << c.what;
        }
    }
}

TEST_F(ShootingDate, DvChunkWalk)
{
    const std::vector<DvPack> packs = {DatePack(0, 2, 0x24, 0x12, 0x07), TimePack(0, 3, 0x45, 0x30, 0x23)};
    const Bytes good = DvAvi(packs);
    // Steps back from the list type to the start of its LIST header, so that movi + 4 is the size
    // field. The header list starts at 12, right after "RIFF", the size and the form type.
    const std::size_t movi = good.find("movi") - 8;
    const std::size_t frame = good.find("00db");
    const std::size_t hdrl = 12;
    struct Case
    {
        const char* what;
        std::size_t at;
        uint32_t value;
        bool found;
    };
    // Each row overwrites one 32-bit size. A header list of 0xFFFFFFF8 is the nastiest: 12 + 8 +
    // 0xFFFFFFF8 wraps to 12, the list's own start, so an unchecked walk would never advance. A
    // frame size of 472 passes, which with the 8-byte chunk header makes 480, or six blocks. A
    // frame size beyond the file's end is accepted as long as the packs themselves can be read.
    const Case cases[] = {
        {"good", 4, fctest::Le32(good, 4), true},
        {"RIFF size before the movie list", 4, 4000, false},
        {"negative RIFF size", 4, 0xFFFFFFF0, false},
        {"huge header list", hdrl + 4, 0x7FFFFFF0, false},
        {"negative header list", hdrl + 4, 0xFFFFFFF0, false},
        {"header list of -8", hdrl + 4, 0xFFFFFFF8, false},
        {"movie list too short for its frame", movi + 4, 12, true}, // the first chunk is still read
        {"frame of 0", frame + 4, 0, false},
        {"negative frame", frame + 4, 0x80000000, false},
        {"frame shorter than its VAUX blocks", frame + 4, 200, false},
        {"frame just long enough", frame + 4, 6 * 80 - 8, true},
        {"frame past the file's end", frame + 4, 0x7FFFFFFF, true},
    };
    for (const Case& c : cases)
    {
        Bytes avi = good;
        fctest::PutLe32(avi, c.at, c.value);
        XpDateTime date = kUntouched;
        EXPECT_EQ(XpFormatChecker::getOriginalDateTimeFromDVAVI(Write("walk.avi", avi).c_str(), date),
                  c.found)
            << c.what;
        if (c.found)
        {
            EXPECT_TRUE(IsDate(date, {2007, 12, 24, 23, 30, 45})) << c.what;
        }
    }

    // Chunks before the frame are passed over; a movie list without "00db" has no date.
    Bytes audioFirst = good;
    const Bytes audio = Bytes("01wb", 4) + fctest::Le32Bytes(4) + Bytes(4, '\0');
    audioFirst.insert(frame, audio);
    // The inserted chunk takes 12 bytes: name, size and four bytes of data. Both enclosing sizes
    // grow by 12 to keep the file consistent. The movi offset stays valid because the insertion
    // lies behind it.
    fctest::PutLe32(audioFirst, movi + 4, fctest::Le32(audioFirst, movi + 4) + 12);
    fctest::PutLe32(audioFirst, 4, fctest::Le32(audioFirst, 4) + 12);
    XpDateTime date;
    EXPECT_TRUE(XpFormatChecker::getOriginalDateTimeFromDVAVI(Write("audio.avi", audioFirst).c_str(), date));
    EXPECT_TRUE(IsDate(date, {2007, 12, 24, 23, 30, 45}));
    EXPECT_FALSE(
        XpFormatChecker::getOriginalDateTimeFromDVAVI(Write("dc.avi", DvAvi(packs, "00dc")).c_str(), date));
    // The cut falls 100 bytes into the frame chunk, before the first VAUX block at 248, so there
    // are no packs left to read.
    EXPECT_FALSE(XpFormatChecker::getOriginalDateTimeFromDVAVI(
        Write("cut.avi", good.substr(0, frame + 100)).c_str(), date));
}

// ---- Motion-JPEG AVI

// The maker's Motion-JPEG AVI: the header list holds avih, the stream list (with the maker's stream
// name, so the file classifies as such), the OpenDML list and the "IDIT" chunk with text.
Bytes MjpegWithText(const Bytes& text, bool withOdml = true)
{
    Chunk riff = fctest::ParseRiff(fctest::Fixture("mjpeg.avi"));
    Chunk& hdrl = *riff.Find("LIST", "hdrl");
    Chunk& strl = *hdrl.Find("LIST", "strl");
    // The braced list copies strh and strf before the assignment replaces the old children. These
    // edits to strl also come before the appends to hdrl.children, which may move its elements and
    // leave the reference dangling.
    strl.children = {*strl.Find("strh"), *strl.Find("strf"), fctest::MakeChunk("strd", Bytes(8, '\0')),
                     fctest::MakeChunk("strn", Bytes("TAVU DSC MOVIE\0", 15))};
    // Drops whatever the fixture has after the stream list, so that the chunks appended below
    // follow it directly and in a known order.
    hdrl.children.resize(hdrl.IndexOf("LIST", "strl") + 1);
    if (withOdml)
    {
        hdrl.children.push_back(fctest::MakeList("odml", {fctest::MakeChunk("dmlh", Bytes(248, '\0'))}));
    }
    hdrl.children.push_back(fctest::MakeChunk("IDIT", text));
    return riff.Serialize();
}

TEST_F(ShootingDate, MjpegDateText)
{
    struct Case
    {
        const char* what;
        Bytes text;
        bool found;
        Ymdhms date;
    };
    // The explicit lengths keep the embedded zero byte, which a plain C string would lose. The
    // full text is 26 bytes: 24 characters, a line feed and a zero. The two-letter month has an
    // extra year digit to stay at 26, so its length is not what makes it fail.
    const Case cases[] = {
        {"plain", Bytes("Wed Jan 02 02:03:55 2008\n\0", 26), true, {2008, 1, 2, 2, 3, 55}},
        {"any case", Bytes("fri DEC 31 23:59:59 1999\n\0", 26), true, {1999, 12, 31, 23, 59, 59}},
        // Only three letters of each word count, however long the word.
        {"long words", Bytes("Thursd Sept 4 1:2:3 2008\n\0", 26), true, {2008, 9, 4, 1, 2, 3}},
        {"Dum", Bytes("Wed Dum 02 02:03:55 2008\n\0", 26), false, {}},
        {"unknown month", Bytes("Wed Xyz 02 02:03:55 2008\n\0", 26), false, {}},
        {"two-letter month", Bytes("Wed Ja 02 02:03:55 20080\n\0", 26), false, {}},
        {"no calendar date", Bytes("Wed Feb 30 02:03:55 2008\n\0", 26), false, {}},
        {"missing number", Bytes("Wed Jan xx 02:03:55 2008\n\0", 26), false, {}},
        {"no line feed", Bytes("Wed Jan 02 02:03:55 2008 \0", 26), false, {}},
        {"no terminator", Bytes("Wed Jan 02 02:03:55 2008\nx", 26), false, {}},
        {"25 bytes", Bytes("Wed Jan 02 02:03:55 2008\n", 25), false, {}},
        {"27 bytes", Bytes("Wed Jan 02 02:03:55 2008\n\0\0", 27), false, {}},
    };
    for (const Case& c : cases)
    {
        bool found = false;
        const XpDateTime date = Original("mjpeg.avi", MjpegWithText(c.text), found);
        EXPECT_EQ(found, c.found) << c.what;
        if (c.found)
        {
            EXPECT_TRUE(IsDate(date, c.date)) << c.what;
        }
    }
    // The date chunk must follow the list after the stream list.
    XpDateTime date;
    // With no OpenDML list the date chunk comes straight after the stream list, and it is not
    // found there although its text is valid.
    const Bytes text("Wed Jan 02 02:03:55 2008\n\0", 26);
    EXPECT_FALSE(XpFormatChecker::getOriginalDateTimeFromMJpeg(
        Write("a.avi", MjpegWithText(text, false)).c_str(), date));
    EXPECT_FALSE(
        XpFormatChecker::getOriginalDateTimeFromMJpeg(Write("a.avi", Bytes(999, 'R')).c_str(), date));
}

TEST_F(ShootingDate, MjpegLyingSizes)
{
    const Bytes good = MjpegWithText(Bytes("Wed Jan 02 02:03:55 2008\n\0", 26));
    // Stepping back 8 from the list type gives the start of the LIST header, so adding 4 reaches
    // the size. For "IDIT", a plain chunk, the found position is already the start.
    const std::size_t strl = good.find("strl") - 8;
    const std::size_t odml = good.find("odml") - 8;
    const std::size_t idit = good.find("IDIT");
    struct Case
    {
        std::size_t at;
        uint32_t value;
    };
    // Each would wrap a 32-bit sum or point outside the 1000 bytes read.
    const Case cases[] = {
        {28, 0xFFFFFFFF},       {28, 0xFFFFFFE0},       {28, 968},
        {strl + 4, 0xFFFFFFF0}, {strl + 4, 0xFFFFFFFF}, {odml + 4, 0xFFFFFFF0},
        {odml + 4, 0xFFFFFFF8}, {odml + 4, 990},        {idit + 4, 0xFFFFFFFF},
    };
    for (const Case& c : cases)
    {
        Bytes lie = good;
        fctest::PutLe32(lie, c.at, c.value);
        XpDateTime date = kUntouched;
        EXPECT_FALSE(XpFormatChecker::getOriginalDateTimeFromMJpeg(Write("lie.avi", lie).c_str(), date))
            << c.at << " " << c.value;
        EXPECT_EQ(date, kUntouched);
    }
    // The date chunk's text must lie within the 1000 bytes: push it to end at byte 1000, then 1001.
    for (std::size_t pad : {0, 1})
    {
        Chunk riff = fctest::ParseRiff(good);
        Chunk& hdrl = *riff.Find("LIST", "hdrl");
        Chunk& odmlList = *hdrl.Find("LIST", "odml");
        const std::size_t iditAt = good.find("IDIT");
        // The 34 is the date chunk's 8-byte header plus its 26 bytes of text. Enlarging the chunk
        // in front by 1000 - 34 - iditAt therefore makes the text end at byte 1000. This needs
        // iditAt to be at most 966, as the subtraction is unsigned.
        odmlList.children[0].data.resize(odmlList.children[0].data.size() + (1000 - 34 - iditAt) + pad, '\0');
        XpDateTime date;
        EXPECT_EQ(
            XpFormatChecker::getOriginalDateTimeFromMJpeg(Write("edge.avi", riff.Serialize()).c_str(), date),
            pad == 0)
            << pad;
    }
}

// ---- MPEG-2 program stream

// The 170-byte record of a private stream with the date in 40 bits at bytes 162 to 166.
Bytes AriData(long year, long month, long day, long hour, long minute, long second, unsigned char version = 1,
              const char* magic = "ARI_DATA\x01")
{
    Bytes s(170, '\0');
    s.replace(0, 9, magic, 9);
    s[9] = char(version);
    // From the top the fields take 14, 4, 5, 5, 6 and 6 bits, 40 in all. Nothing is masked, so a
    // value too wide for its field would spill into the next one; month 13 still fits into four
    // bits and stays an invalid month.
    const std::uint64_t bits = std::uint64_t(year) << 26 | std::uint64_t(month) << 22 |
                               std::uint64_t(day) << 17 | std::uint64_t(hour) << 12 |
                               std::uint64_t(minute) << 6 | std::uint64_t(second);
    for (int i = 0; i < 5; ++i)
    {
        // Writes the highest byte first: 2009-07-15 13:45:30 becomes 1F 65 DE DB 5E.
        s[162 + i] = char(bits >> (8 * (4 - i)));
    }
    return s;
}

// A private-stream packet: 0xBD skips 4 bytes before the record, 0xBF 60.
Bytes PrivatePacket(unsigned char streamId, const Bytes& record, std::size_t tail = 0)
{
    const std::size_t skip = streamId == 0xBD ? 4 : 60;
    const Bytes body = Bytes(skip, '\x55') + record + Bytes(tail, '\xAA');
    Bytes p("\x00\x00\x01", 3);
    p += char(streamId);
    // The length is big-endian and counts what follows the 6-byte header. It has 16 bits, so a
    // body above 65535 bytes would be written with a wrong length; the same holds for
    // PaddingPacket.
    p += char(body.size() >> 8);
    p += char(body.size() & 0xFF);
    return p + body;
}

Bytes PaddingPacket(std::size_t length)
{
    Bytes p("\x00\x00\x01\xBE", 4);
    p += char(length >> 8);
    p += char(length & 0xFF);
    return p + Bytes(length, '\xFF');
}

// The encoder's program stream followed by one more pack holding packets.
Bytes ProgramStream(const Bytes& packets)
{
    const Bytes ps = fctest::Fixture("mpeg2_ps.mpg");
    // The first 14 bytes are the fixture's own pack header, repeated so that the added packets
    // follow a valid pack.
    return ps + ps.substr(0, 14) + packets;
}

TEST_F(ShootingDate, ProgramStreamRecord)
{
    const Bytes date = AriData(2009, 7, 15, 13, 45, 30);
    struct Case
    {
        const char* what;
        Bytes packets;
        bool found;
    };
    // The walk depends on the packet lengths: an unknown version or magic is passed over, but a
    // length that leads past the end, or bytes without a start code, ends the search. The first
    // matching record decides even when its date is invalid, so the good one after month 13 is not
    // used.
    const Case cases[] = {
        {"private stream 2", PrivatePacket(0xBF, date, 10), true},
        {"private stream 1", PrivatePacket(0xBD, date), true},
        {"after other records",
         PrivatePacket(0xBF, AriData(2001, 1, 1, 0, 0, 0, 16)) +
             PrivatePacket(0xBD, AriData(2001, 1, 1, 0, 0, 0, 1, "ARI_DATA\x02")) + PrivatePacket(0xBF, date),
         true},
        // A packet shorter than the record: the next header still follows the packet's length.
        {"after a short packet",
         Bytes("\x00\x00\x01\xBD\x00\x02\x00\x00", 8) + PaddingPacket(200) + PrivatePacket(0xBF, date), true},
        {"after padding", PaddingPacket(60000) + PrivatePacket(0xBF, date), true},
        {"invalid date first",
         PrivatePacket(0xBF, AriData(2009, 13, 15, 13, 45, 30)) + PrivatePacket(0xBF, date), false},
        {"cut record", PrivatePacket(0xBF, date).substr(0, 100), false},
        {"lying length", PaddingPacket(10).substr(0, 4) + Bytes("\xFF\xFF", 2) + PrivatePacket(0xBF, date),
         false},
        {"no more start codes", Bytes(16, '\x01') + PrivatePacket(0xBF, date), false},
    };
    for (const Case& c : cases)
    {
        bool found = false;
        const XpDateTime shot = Original("clip.mpg", ProgramStream(c.packets), found);
        EXPECT_EQ(found, c.found) << c.what;
        if (c.found)
        {
            EXPECT_TRUE(IsDate(shot, {2009, 7, 15, 13, 45, 30})) << c.what;
        }
    }

    // The first start code decides.
    Bytes notStart = ProgramStream(PrivatePacket(0xBF, date));
    notStart[2] = 2;
    XpDateTime shot;
    EXPECT_FALSE(XpFormatChecker::getOriginalDateTimeFromMpeg2PS(Write("x.mpg", notStart).c_str(), shot));
    // A stream that classifies as MPEG-1 is not read for a date.
    Bytes mpeg1 = ProgramStream(PrivatePacket(0xBF, date));
    mpeg1[4] = 0x64;
    bool found = true;
    Original("one.mpg", mpeg1, found);
    EXPECT_FALSE(found);
    // The same bytes give a date when the reader is called directly, so it is the classification
    // before it that keeps MPEG-1 out, not the reader itself.
    EXPECT_TRUE(XpFormatChecker::getOriginalDateTimeFromMpeg2PS(Write("one.mpg", mpeg1).c_str(), shot));
}

TEST_F(ShootingDate, ProgramStreamReadOnlyWithinTwoMegabytes)
{
    // The record's header ends at 2048 + 14 + count * 65541 + 6.
    for (std::size_t count : {30u, 31u})
    {
        Bytes padding;
        for (std::size_t i = 0; i < count; ++i)
        {
            padding += PaddingPacket(65535);
        }
        XpDateTime shot;
        const Bytes ps = ProgramStream(padding + PrivatePacket(0xBF, AriData(2009, 7, 15, 13, 45, 30)));
        EXPECT_EQ(XpFormatChecker::getOriginalDateTimeFromMpeg2PS(Write("long.mpg", ps).c_str(), shot),
                  count == 30)
            << count;
    }
}

// ---- HDV transport stream

// The PES packet of private stream 2 that carries the recording date as BCD at bytes 42 to 48.
Bytes HdvPes(unsigned char day, unsigned char month, unsigned char year, unsigned char seconds,
             unsigned char minutes, unsigned char hours, unsigned char streamId = 0xBF)
{
    Bytes pes(60, '\0');
    pes.replace(0, 4, Bytes("\x00\x00\x01", 3) + char(streamId));
    pes[4] = 0;
    // The PES length leaves out the 6 bytes up to and including itself: 60 - 6 = 54.
    pes[5] = 54;
    pes[6] = 0x44;
    pes[7] = 0x39;
    pes[42] = char(day);
    pes[43] = char(month);
    pes[44] = char(year);
    pes[46] = char(seconds);
    pes[47] = char(minutes);
    pes[48] = char(hours);
    return pes;
}

// The encoder's stream marked as HDV, with packet inserted as the fourth packet.
Bytes HdvStream(const Bytes& packet)
{
    Bytes ts = fctest::WithProgramDescriptors(fctest::Fixture("mpeg2_188.m2t"),
                                              fctest::Registration("TSHV", 11), 188, 0);
    // The position is a multiple of 188, so the packets behind it stay aligned. The descriptors
    // are put in first, while the stream is still the plain fixture.
    return ts.insert(3 * 188, packet);
}

TEST_F(ShootingDate, HdvDatePack)
{
    const Bytes pes = HdvPes(0x24, 0x12, 0x07, 0x45, 0x30, 0x23);
    Bytes noMarker = pes;
    // Changes one byte of the pair 0x44 0x39 that the reader expects at bytes 6 and 7; the date
    // itself stays valid.
    noMarker[7] = 0x38;
    struct Case
    {
        const char* what;
        Bytes packet;
        bool found;
        Ymdhms date;
    };
    const Ymdhms shot{2007, 12, 24, 23, 30, 45};
    const Case cases[] = {
        {"payload only", fctest::TsPacket(0x811, true, pes), true, shot},
        {"adaptation field", fctest::TsPacket(0x811, true, pes, 10), true, shot},
        // The date's last byte is the packet's last (index 4 + 135 + 48), then one past it.
        {"adaptation field at the edge", fctest::TsPacket(0x811, true, pes, 134), true, shot},
        {"adaptation field too long", fctest::TsPacket(0x811, true, pes, 135), false, {}},
        {"adaptation field of 183", fctest::TsPacket(0x811, true, pes, 183), false, {}},
        {"masked",
         fctest::TsPacket(0x811, true, HdvPes(0xF1, 0xF2, 0x95, 0xD9, 0xD8, 0xE3)),
         true,
         {1995, 12, 31, 23, 58, 59}},
        {"year 94",
         fctest::TsPacket(0x811, true, HdvPes(0x01, 0x01, 0x94, 0, 0, 0)),
         true,
         {2094, 1, 1, 0, 0, 0}},
        {"other PID", fctest::TsPacket(0x810, true, pes), false, {}},
        {"private stream 1",
         fctest::TsPacket(0x811, true, HdvPes(0x24, 0x12, 0x07, 0x45, 0x30, 0x23, 0xBD)),
         false,
         {}},
        {"no marker", fctest::TsPacket(0x811, true, noMarker), false, {}},
        {"no calendar date", fctest::TsPacket(0x811, true, HdvPes(0x30, 0x02, 0x07, 0, 0, 0)), false, {}},
    };
    for (const Case& c : cases)
    {
        bool found = false;
        const XpDateTime date = Original("hdv.m2t", HdvStream(c.packet), found);
        EXPECT_EQ(found, c.found) << c.what;
        if (c.found)
        {
            EXPECT_TRUE(IsDate(date, c.date)) << c.what;
        }
    }

    // Bytes before the first sync byte are skipped; a stream without one has no date.
    XpDateTime date;
    const Bytes stream = HdvStream(fctest::TsPacket(0x811, true, pes));
    EXPECT_TRUE(XpFormatChecker::getOriginalDateTimeFromMpeg2TS_HDV(
        Write("a.m2t", "\x01\x02\x03" + stream).c_str(), date));
    EXPECT_TRUE(IsDate(date, shot));
    EXPECT_FALSE(XpFormatChecker::getOriginalDateTimeFromMpeg2TS_HDV(
        Write("b.m2t", Bytes(400, '\x11')).c_str(), date));
    // Here sync bytes are plentiful, but 100 bytes cannot hold one 188-byte packet.
    EXPECT_FALSE(XpFormatChecker::getOriginalDateTimeFromMpeg2TS_HDV(
        Write("c.m2t", Bytes(100, '\x47')).c_str(), date));
    // An HDMV stream is not read for a date.
    bool found = true;
    Original("hdmv.m2ts",
             fctest::WithProgramDescriptors(fctest::Fixture("mpeg2_188.m2t"), fctest::Registration("HDMV", 4),
                                            188, 0)
                 .insert(3 * 188, fctest::TsPacket(0x811, true, pes)),
             found);
    EXPECT_FALSE(found);
}

TEST_F(ShootingDate, FilesWithoutAShootingDate)
{
    bool found = true;
    for (const char* name : {"a.gif", "a.mp4", "a.wmv", "a.mmv", "a.png", "a.m2p", "a.avi"})
    {
        // The content is a JPEG with good dates, so a reader that ignored the file type would find
        // one and fail the test.
        Original(name, fctest::StillJpeg({"2021:01:01 00:00:00", "2021:01:01 00:00:00", nullptr, -1}), found);
        EXPECT_FALSE(found) << name;
    }
    // The encoder's movies as they are: no maker's data.
    for (const auto& [name, fixture] :
         {std::pair{"a.mpg", "mpeg2_ps.mpg"}, std::pair{"a.avi", "dv_ntsc_head.avi"},
          std::pair{"a.m2ts", "mpeg2_192.m2ts"}})
    {
        Original(name, fctest::Fixture(fixture), found);
        EXPECT_FALSE(found) << name;
    }
}

} // namespace
