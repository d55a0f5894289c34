// In-place tag editors: each changes only the bytes it names, everything else stays byte for byte.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "XpFile.h"
#include "XpImageErrors.h"
#include "XpTiffTagManager.h"
#include "tifftag_testutil.h"

using namespace tagtest;

namespace
{

constexpr long long kBase = 12; // as inside a JPEG's APP1 segment
// 19 characters plus the terminating NUL make the 20 bytes that a TIFF DateTime value counts.
const char* const kOldDate = "2020:01:02 03:04:05";

// The defaults give a file in which the date, orientation, colour space, rating and GPS edits all
// find their tag. A test switches off or distorts just the part whose absence it wants to see
// handled.
struct Options
{
    bool big = false;
    int orientation0 = 1;
    int orientation1 = 1; // 0: IFD1 without Orientation
    bool orientationAsLong = false;
    bool faceMatches = true;
    bool makerNote = true;
    bool gps = true;
    bool exif = true;
    // 20 includes the NUL. With 19 the tag is present but SetDateTime does not accept it as a date
    // it can overwrite.
    unsigned long dateCount = 20;
    unsigned long dateCount1 = 0; // IFD1's DateTime; 0: as dateCount
};

// A JPEG-like Exif block: 12 bytes of prefix, then the TIFF structure.
Bytes MakeFile(const Options& o)
{
    // The tree is built bottom up with plain new and each node is handed to its parent through
    // AddIFD or AddTagData; nothing here deletes a node afterwards. The nesting is root, then IFD0
    // and IFD1, with Exif and GPS under IFD0 and the maker note under Exif, so leaving out Exif
    // also leaves out the maker note.
    XpTiffTagManager tags;
    tags.Create();
    tags.SetEndianType(static_cast<long>(o.big));
    auto* ifd0 = new XpTiffTagIFD;
    ifd0->AddAscii(271, "Tavu");
    if (o.orientationAsLong)
    {
        ifd0->AddLong(274, static_cast<unsigned long>(o.orientation0));
    }
    else
    {
        ifd0->AddShort(274, static_cast<unsigned short>(o.orientation0));
    }
    ifd0->AddAscii(306, kOldDate, o.dateCount);
    // These two numbers point at no real thumbnail. They only give SetJpegInterchangeFrmat two
    // LONG entries to overwrite.
    ifd0->AddLong(0x0201, 100);
    ifd0->AddLong(0x0202, 200);
    if (o.exif)
    {
        auto* pointer = new XpTiffTagDataIFD(34665);
        auto* exif = new XpTiffTagIFD;
        exif->AddAscii(36867, kOldDate);
        exif->AddAscii(36868, kOldDate);
        exif->AddShort(40961, 1);
        if (o.makerNote)
        {
            auto* notePointer = new XpTiffTagDataIFD(37500);
            auto* note = new XpTiffTagIFD;
            note->SetMakerNote(true);
            note->AddLong(0x2002, 3);
            Bytes face(80, 0);
            // The date sits 6 bytes into the face data and is copied with its NUL, 20 bytes in
            // all. The date test adds the same 6 to find it again, so both places must change
            // together.
            std::memcpy(&face[6], o.faceMatches ? "2020:01:02 03:04:05" : "1999:01:01 00:00:00", 20);
            note->AddUndefined(0x3000, face.data(), static_cast<unsigned long>(face.size()));
            // 16 bytes do not fit the 4-byte value field, so the entry holds a count and an
            // offset, the two numbers SetScreennailInfoOffset rewrites.
            const Bytes screennail(16, 0x77);
            note->AddUndefined(0x2001, screennail.data(), 16);
            notePointer->AddIFD(note);
            exif->AddTagData(notePointer);
        }
        pointer->AddIFD(exif);
        ifd0->AddTagData(pointer);
    }
    if (o.gps)
    {
        auto* pointer = new XpTiffTagDataIFD(34853);
        auto* gps = new XpTiffTagIFD;
        gps->AddAscii(1, "N");
        pointer->AddIFD(gps);
        ifd0->AddTagData(pointer);
    }
    tags.GetRootIFD()->AddIFD(ifd0);
    auto* ifd1 = new XpTiffTagIFD;
    ifd1->AddShort(259, 6);
    if (o.orientation1 != 0)
    {
        ifd1->AddShort(274, static_cast<unsigned short>(o.orientation1));
    }
    // A separate count for IFD1 lets a test pair an unusable date in IFD0 with a usable one in
    // IFD1.
    ifd1->AddAscii(306, kOldDate, o.dateCount1 != 0 ? o.dateCount1 : o.dateCount);
    tags.GetRootIFD()->AddIFD(ifd1);
    // The prefix is filled with 0xEE and not with zeros, so a stray write of zeros into it shows
    // up. An edit that forgot to add kBase would land 12 bytes too early and be caught by
    // OnlyChanged.
    Bytes file(kBase, 0xEE);
    const Bytes tiff = StoreBytes(tags);
    file.insert(file.end(), tiff.begin(), tiff.end());
    return file;
}

// Where things are in a file, found by reading it.
struct Layout
{
    XpTiffTagManager tags;
    bool big = false;
    const Bytes* bytes = nullptr;

    explicit Layout(const Bytes& b,
                    XpTiffTagManager::MakerNoteHint hint = XpTiffTagManager::makerNoteProbeHeader)
        : bytes(&b)
    {
        // A failed load is reported but does not stop the test, because a constructor cannot use
        // the fatal ASSERT macros.
        EXPECT_TRUE(LoadBytes(tags, b, kBase, hint));
        big = tags.GetEndianType() == XpTiffTagManager::endianTypeBig;
    }
    // The 12-byte entry of a tag in an IFD, by file order.
    long long Entry(const XpTiffTagIFD* ifd, unsigned short tag) const
    {
        // An IFD is a 2-byte count followed by 12-byte entries. The loaded IFD offset is already a
        // position in the whole file, so kBase is not added: for an IFD at 20, the third entry (i
        // = 2) lies at 20 + 2 + 24 = 46. The index matches the file only as long as loading kept
        // every earlier entry in its order.
        for (unsigned long i = 0; i < ifd->GetTagDataCount(); ++i)
        {
            if (ifd->GetTagData(i)->GetTag() == tag)
            {
                return ifd->GetIfdOffsetAsOfLoading() + 2 + 12 * static_cast<long long>(i);
            }
        }
        ADD_FAILURE() << "no entry " << tag;
        return 0;
    }
    // An entry holds the tag (2 bytes), type (2) and count (4) before the value, hence the 8.
    long long ValueField(const XpTiffTagIFD* ifd, unsigned short tag) const { return Entry(ifd, tag) + 8; }
    // The data of a value of more than 4 bytes.
    long long Data(const XpTiffTagIFD* ifd, unsigned short tag) const
    {
        // Reads the value field as an offset in the file's byte order. The top byte is widened to
        // 32 bits unsigned first, since shifting an int by 24 could reach its sign bit. Offsets in
        // a TIFF count from its header, so kBase turns them into file positions: big-endian 00 00
        // 01 2C is 300, at byte 312 of the file.
        const unsigned char* p = bytes->data() + ValueField(ifd, tag);
        const std::uint32_t offset = big ? std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]
                                         : std::uint32_t(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0];
        return kBase + offset;
    }
};

// Half open: {100, 2} covers bytes 100 and 101.
struct Range
{
    long long at;
    long long length;
};

// The files differ only inside the ranges (and are equally long).
::testing::AssertionResult OnlyChanged(const Bytes& before, const Bytes& after,
                                       std::initializer_list<Range> ranges)
{
    // Compared first because an in-place edit must not grow or shrink the file, and because the
    // loop below indexes both buffers by the length of the first.
    if (before.size() != after.size())
    {
        return ::testing::AssertionFailure()
               << "size changed from " << before.size() << " to " << after.size();
    }
    for (std::size_t k = 0; k < before.size(); ++k)
    {
        // The ranges say where a change is permitted, not that one happened: an edit that did
        // nothing passes too. That is why the tests also read the new values back or compare them
        // as text.
        if (before[k] == after[k])
        {
            continue;
        }
        bool allowed = false;
        for (const Range& r : ranges)
        {
            allowed =
                allowed || (static_cast<long long>(k) >= r.at && static_cast<long long>(k) < r.at + r.length);
        }
        if (!allowed)
        {
            return ::testing::AssertionFailure() << "byte " << k << " changed outside the edited values";
        }
    }
    return ::testing::AssertionSuccess();
}

// Runs an editor on a memory copy of the bytes; returns its code and the bytes after.
template <typename Edit>
long Apply(const Bytes& before, Bytes& after, Edit edit)
{
    // The edit works on a copy, so the same input can be used for several edits and still be
    // compared with the result. The bytes are copied out whatever the code returned, which lets
    // tests of failing edits check that nothing was written.
    XpMemoryFile file;
    Fill(file, before);
    const long result = edit(file);
    after = Contents(file);
    return result;
}

} // namespace

// Mirrored orientations stay mirrored: 2, 5, 4, 7 are 1, 8, 3, 6 after a left-right mirror.
TEST(TiffTagEdit, RotationTurnsIfd0AndIfd1Only)
{
    // A right turn runs through 1, 6, 3, 8 and back to 1, and through 2, 7, 4, 5 and back to 2 for
    // mirrored images; a left turn runs the other way. With reset the old value counts as 1, so 8
    // turned right gives 6 where it would otherwise give 1. The invalid 9 is also taken as 1 and
    // gives 6.
    const struct
    {
        int orientation;
        xpRotateDirection direction;
        bool reset;
        int expected;
    } cases[] = {
        {1, xpRotateRight, false, 6}, {6, xpRotateLeft, false, 1},  {8, xpRotateLeft, false, 3},
        {3, xpRotateHalf, false, 1},  {8, xpRotateRight, true, 6},  {6, xpRotateNone, false, 6},
        {1, xpRotateLeft, false, 8},  {9, xpRotateRight, false, 6}, {5, xpRotateNone, false, 5},
        {2, xpRotateLeft, false, 5},  {2, xpRotateRight, false, 7}, {5, xpRotateLeft, false, 4},
        {4, xpRotateHalf, false, 2},  {7, xpRotateRight, false, 4}, {7, xpRotateLeft, false, 2},
        {4, xpRotateRight, true, 6},
    };
    for (bool big : {false, true})
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::to_string(c.orientation) + " by " + std::to_string(c.direction) +
                         (big ? " MM" : " II"));
            Options o;
            o.big = big;
            o.orientation0 = o.orientation1 = c.orientation;
            const Bytes before = MakeFile(o);
            Bytes after;
            ASSERT_EQ(Apply(before, after,
                            [&](XpAbstractFile& f)
                            { return XpTiffTagManager::RotateIFDs(f, kBase, c.direction, c.reset); }),
                      0);
            Layout l(before);
            // A SHORT fills only the first 2 bytes of its 4-byte value field in either byte order.
            // Allowing just these 2 also checks that the 2 padding bytes are left as they were.
            EXPECT_TRUE(OnlyChanged(
                before, after,
                {{l.ValueField(l.tags.GetNthIFD(0), 274), 2}, {l.ValueField(l.tags.GetNthIFD(1), 274), 2}}));
            XpTiffTagManager tags;
            ASSERT_TRUE(LoadBytes(tags, after, kBase));
            // Both IFDs started with the same orientation, so the same result is expected from
            // each; a rotation applied to one only would leave the thumbnail turned differently
            // from the image.
            EXPECT_EQ(tags.GetNthIFD(0)->FindShort(274, false), c.expected);
            EXPECT_EQ(tags.GetNthIFD(1)->FindShort(274, false), c.expected);
        }
    }
}

TEST(TiffTagEdit, RotationNeedsAShortOrientationInIfd0)
{
    // IFD1 itself is still there with its other tags; only its Orientation is left out. The
    // rotation then succeeds on IFD0 alone, so the tag is required in IFD0 but optional in IFD1.
    Options noIfd1;
    noIfd1.orientation1 = 0;
    Bytes before = MakeFile(noIfd1);
    Bytes after;
    EXPECT_EQ(Apply(before, after,
                    [](XpAbstractFile& f)
                    { return XpTiffTagManager::RotateIFDs(f, kBase, xpRotateRight, false); }),
              0);
    Layout l(before);
    EXPECT_TRUE(OnlyChanged(before, after, {{l.ValueField(l.tags.GetNthIFD(0), 274), 2}}));

    // Orientation is present in IFD0 but with type LONG. The editor treats that like a missing tag
    // instead of writing 2 bytes into a 4-byte value.
    Options asLong;
    asLong.orientationAsLong = true;
    asLong.orientation1 = 0;
    before = MakeFile(asLong);
    EXPECT_EQ(Apply(before, after,
                    [](XpAbstractFile& f)
                    { return XpTiffTagManager::RotateIFDs(f, kBase, xpRotateRight, false); }),
              xperrImageTagNotFound);
    EXPECT_EQ(after, before);
}

// An edit that cannot change every value it should changes none: here IFD1 holds the value that
// IFD0 lacks (as a camera storing Orientation as a LONG in IFD0 and as a SHORT in IFD1 does).
TEST(TiffTagEdit, FailingEditsLeaveTheFileByteIdentical)
{
    // IFD1 has a proper SHORT of 6 here. An editor that wrote each IFD as it came to it, without
    // first checking IFD0, could turn IFD1 and then fail.
    Options longOrientation;
    longOrientation.orientationAsLong = true;
    longOrientation.orientation1 = 6;
    // The same trap for dates: 19 bytes in IFD0 cannot take the new text with its NUL, while the
    // 20 in IFD1 could.
    Options shortDate;
    shortDate.dateCount = 19;
    shortDate.dateCount1 = 20;
    const XpDateTime date(2021, 3, 4, 5, 6, 7);
    const struct
    {
        const char* name;
        Options options;
        // std::function gives the lambdas one common type so that they fit in a table. The date
        // lambda refers to the local date above, which lives until the test ends.
        std::function<long(XpAbstractFile&)> edit;
    } cases[] = {
        {"rotation", longOrientation,
         [](XpAbstractFile& f) { return XpTiffTagManager::RotateIFDs(f, kBase, xpRotateRight, false); }},
        {"rotation with reset", longOrientation,
         [](XpAbstractFile& f) { return XpTiffTagManager::RotateIFDs(f, kBase, xpRotateLeft, true); }},
        {"date", shortDate,
         [&](XpAbstractFile& f) { return XpTiffTagManager::SetDateTime(f, kBase, date, false); }},
    };
    for (bool big : {false, true})
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + (big ? " MM" : " II"));
            Options o = c.options;
            o.big = big;
            const Bytes before = MakeFile(o);
            Bytes after;
            EXPECT_EQ(Apply(before, after, c.edit), xperrImageTagNotFound);
            EXPECT_EQ(after, before);
        }
    }
}

TEST(TiffTagEdit, DateTimeFollowsIntoTheFaceInformationOnlyWhenItMatched)
{
    const XpDateTime date(2021, 3, 4, 5, 6, 7);
    for (bool matches : {true, false})
    {
        SCOPED_TRACE(matches);
        Options o;
        o.faceMatches = matches;
        const Bytes before = MakeFile(o);
        XpMemoryFile probe;
        Fill(probe, before);
        // Preset to the opposite of the expected answer, so the check passes only if the call
        // really stores its result.
        bool dateMatches = !matches;
        EXPECT_TRUE(XpTiffTagManager::ExistsFaceInfoInFile(probe, kBase, dateMatches));
        EXPECT_EQ(dateMatches, matches);

        Bytes after;
        ASSERT_EQ(Apply(before, after,
                        [&](XpAbstractFile& f)
                        { return XpTiffTagManager::SetDateTime(f, kBase, date, true); }),
                  0);
        Layout l(before);
        // Skips the 6 bytes that MakeFile leaves before the date in the face data.
        const long long face = l.Data(l.tags.GetMakerNoteIFD(), 0x3000) + 6;
        // The face range is listed in both rounds although it must stay unchanged when the dates
        // differed. The text comparison below settles that case.
        EXPECT_TRUE(OnlyChanged(
            before, after,
            {{l.Data(l.tags.GetNthIFD(0), 306), 20}, {l.Data(l.tags.GetNthIFD(1), 306), 20}, {face, 20}}));
        XpTiffTagManager tags;
        ASSERT_TRUE(LoadBytes(tags, after, kBase));
        EXPECT_STREQ(tags.GetNthIFD(0)->FindAsciiA(306, false), "2021:03:04 05:06:07");
        EXPECT_STREQ(tags.GetNthIFD(1)->FindAsciiA(306, false), "2021:03:04 05:06:07");
        // Reading the bytes as a C string relies on the NUL that ends the 20-byte date, or on the
        // zeros that follow it in the face data.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&after[face])),
                  matches ? "2021:03:04 05:06:07" : "1999:01:01 00:00:00");
        bool still = false;
        // After the edit the two dates agree exactly when they did before: either both moved to
        // 2021, or the face kept 1999 beside the new date.
        EXPECT_TRUE(tags.ExistsFaceInfo(&still));
        EXPECT_EQ(still, matches);
    }

    Options shortDate;
    // dateCount1 stays 0, so IFD1 also gets 19 bytes and neither IFD holds a date that can be
    // edited.
    shortDate.dateCount = 19;
    const Bytes before = MakeFile(shortDate);
    Bytes after;
    EXPECT_EQ(Apply(before, after,
                    [&](XpAbstractFile& f) { return XpTiffTagManager::SetDateTime(f, kBase, date, false); }),
              xperrImageTagNotFound);
    EXPECT_EQ(after, before);
}

TEST(TiffTagEdit, ExifDatesAndColourSpace)
{
    const XpDateTime date(2022, 12, 31, 23, 59, 58);
    const Bytes before = MakeFile(Options{});
    Layout l(before);
    const XpTiffTagIFD* exif = l.tags.GetExifIFD();
    Bytes after;
    ASSERT_EQ(Apply(before, after,
                    [&](XpAbstractFile& f)
                    {
                        // The bitwise | runs all the calls, where || would stop at the first one
                        // that returned non-zero. The result is 0 only if each call returned 0.
                        // The order of the calls is not fixed, which does no harm as each one
                        // edits its own value.
                        return XpTiffTagManager::SetDateTimeOriginal(f, kBase, date) |
                               XpTiffTagManager::SetDateTimeDigitized(f, kBase, date) |
                               XpTiffTagManager::SetExifColorSpace(f, kBase, 0xFFFF);
                    }),
              0);
    EXPECT_TRUE(
        OnlyChanged(before, after,
                    {{l.Data(exif, 36867), 20}, {l.Data(exif, 36868), 20}, {l.ValueField(exif, 40961), 2}}));
    XpTiffTagManager tags;
    ASSERT_TRUE(LoadBytes(tags, after, kBase));
    EXPECT_STREQ(tags.GetExifIFD()->FindAsciiA(36867, false), "2022:12:31 23:59:58");
    EXPECT_STREQ(tags.GetExifIFD()->FindAsciiA(36868, false), "2022:12:31 23:59:58");
    // The file was built with colour space 1, so a true answer here comes from the 0xFFFF just
    // written.
    EXPECT_TRUE(tags.IsAdobeRGB());

    Options noExif;
    // Without Exif there is no maker note either, so all three edits lack a target. They report
    // success and write nothing, unlike RotateIFDs and SetDateTime, which return
    // xperrImageTagNotFound when IFD0 lacks a usable value.
    noExif.exif = false;
    const Bytes plain = MakeFile(noExif);
    EXPECT_EQ(Apply(plain, after,
                    [&](XpAbstractFile& f)
                    {
                        return XpTiffTagManager::SetDateTimeOriginal(f, kBase, date) |
                               XpTiffTagManager::SetExifColorSpace(f, kBase, 2) |
                               XpTiffTagManager::SetScreennailInfoOffset(f, kBase, 1, 2);
                    }),
              0);
    EXPECT_EQ(after, plain);
}

TEST(TiffTagEdit, RatingIsReadAndWrittenInTheMakerNote)
{
    for (bool big : {false, true})
    {
        Options o;
        o.big = big;
        const Bytes before = MakeFile(o);
        XpMemoryFile file;
        Fill(file, before);
        unsigned long rating = 0;
        // The third argument selects writing, the last one demands the maker note's header. One
        // variable serves both directions: it receives 3 when reading and supplies 4 when writing.
        ASSERT_EQ(XpTiffTagManager::AccessRating(file, kBase, false, &rating, true), 0);
        EXPECT_EQ(rating, 3u);
        rating = 4;
        ASSERT_EQ(XpTiffTagManager::AccessRating(file, kBase, true, &rating, true), 0);
        const Bytes after = Contents(file);
        Layout l(before);
        // The rating is a LONG, so it fills the whole 4-byte value field of its entry.
        EXPECT_TRUE(OnlyChanged(before, after, {{l.ValueField(l.tags.GetMakerNoteIFD(), 0x2002), 4}}));
        XpTiffTagManager tags;
        ASSERT_TRUE(LoadBytes(tags, after, kBase));
        EXPECT_EQ(tags.GetMakerNoteIFD()->FindLong(0x2002, false), 4u);
    }

    // A maker note without the header: found only when the header is not required.
    TiffBuilder note;
    // A bare IFD of 18 bytes: a count of 1, one LONG entry with the value 9, and a next-IFD offset
    // of 0.
    note.u16(1), note.entry(0x2002, 4, 1, 9), note.u32(0);
    XpTiffTagManager tags;
    tags.Create();
    auto* ifd0 = new XpTiffTagIFD;
    auto* pointer = new XpTiffTagDataIFD(34665);
    auto* exif = new XpTiffTagIFD;
    // Added as raw bytes and not as an IFD node, so the note is stored just as built, with no
    // header put in front.
    exif->AddUndefined(37500, note.bytes.data(), static_cast<unsigned long>(note.bytes.size()));
    pointer->AddIFD(exif);
    ifd0->AddTagData(pointer);
    tags.GetRootIFD()->AddIFD(ifd0);
    XpMemoryFile file;
    // This file has no prefix, so the TIFF structure starts at 0 and the calls below pass 0 where
    // the others pass kBase.
    Fill(file, StoreBytes(tags));
    unsigned long rating = 0;
    EXPECT_EQ(XpTiffTagManager::AccessRating(file, 0, false, &rating, true), xperrImageTagNotFound);
    EXPECT_EQ(XpTiffTagManager::AccessRating(file, 0, false, &rating, false), 0);
    EXPECT_EQ(rating, 9u);
    // A null rating pointer gives xperrGeneric, a different code from a missing tag, even though
    // this file does hold a rating.
    EXPECT_EQ(XpTiffTagManager::AccessRating(file, 0, false, nullptr, false), xperrGeneric);

    Options noNote;
    noNote.makerNote = false;
    XpMemoryFile plain;
    Fill(plain, MakeFile(noNote));
    EXPECT_EQ(XpTiffTagManager::AccessRating(plain, kBase, false, &rating, false), xperrImageTagNotFound);
}

// 50740 as four BYTEs holding the offset, or as one LONG, as the tag tree also takes it.
TEST(TiffTagEdit, CurrentVersionIndexOfARawFile)
{
    struct Case
    {
        bool big;
        bool asLong;
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}})
    {
        const bool big = c.big;
        SCOPED_TRACE(std::string(big ? "big-endian" : "little-endian") + (c.asLong ? ", LONG 50740" : ""));
        const Bytes screennail(30, 0x11);
        // The unique_ptr keeps ownership of the history tree; MakeRawLike is only lent the
        // pointer, and the tree is freed at the end of each round.
        std::unique_ptr<XpTiffTagIFD> history(MakeHistory(screennail));
        Bytes raw = MakeRawLike(big, history.get());
        if (c.asLong)
        {
            auto get16 = [&](std::size_t at)
            { return big ? raw[at] << 8 | raw[at + 1] : raw[at + 1] << 8 | raw[at]; };
            const std::size_t ifd0 = 8;
            // Makes sure that IFD0 really starts at 8 before the bytes are patched by hand. The
            // low byte of the header's 4-byte offset is byte 7 in a big-endian file and byte 4 in
            // a little-endian one.
            ASSERT_EQ(raw[big ? 7 : 4], ifd0);
            bool retyped = false;
            for (int i = 0; i < get16(ifd0); ++i)
            {
                const std::size_t entry = ifd0 + 2 + 12 * std::size_t(i);
                if (get16(entry) == XpTiffTagManager::tagDevelopmentInfo)
                {
                    // The value field already holds the offset in the file's byte order.
                    raw[entry + (big ? 3 : 2)] = 4;
                    raw[entry + (big ? 7 : 4)] = 1;
                    retyped = true;
                }
            }
            // Guards against a file without the tag, where the LONG rounds would quietly repeat
            // the BYTE rounds.
            ASSERT_TRUE(retyped);
        }
        XpMemoryFile file;
        Fill(file, raw);
        unsigned long index = 0;
        ASSERT_EQ(XpTiffTagManager::AccessCurrentVersionIndex(file, 0, false, &index), 0);
        EXPECT_EQ(index, 1u);
        index = 0;
        ASSERT_EQ(XpTiffTagManager::AccessCurrentVersionIndex(file, 0, true, &index), 0);
        // Index 0 is stored as a value field of 0: still an entry, read and written again.
        unsigned long again = 7;
        ASSERT_EQ(XpTiffTagManager::AccessCurrentVersionIndex(file, 0, false, &again), 0);
        EXPECT_EQ(again, 0u);
        // Writes the 0 once more, over an entry whose value field is already 0, to show that such
        // an entry is still found.
        ASSERT_EQ(XpTiffTagManager::AccessCurrentVersionIndex(file, 0, true, &index), 0);
        const Bytes after = Contents(file);
        XpTiffTagManager tags;
        ASSERT_TRUE(LoadBytes(tags, after, 0, XpTiffTagManager::makerNoteParseAlways));
        EXPECT_EQ(tags.GetCurrentPicVersionIndex(), 0u);
        const XpTiffTagIFD* h = tags.GetHistoryIFD();
        // Walks the entries in step with the tree to reach the file position of tag 0xD000. The
        // search ends only at that tag, so the history must contain it.
        long long at = h->GetIfdOffsetAsOfLoading() + 2;
        for (unsigned long i = 0; h->GetTagData(i)->GetTag() != 0xD000; ++i)
        {
            at += 12;
        }
        Bytes expected = raw;
        // Takes the 4 value bytes from the result and everything else from the input, so the
        // comparison fails on a change anywhere else. The index in those 4 bytes was checked
        // separately above.
        std::copy(after.begin() + at + 8, after.begin() + at + 12, expected.begin() + at + 8);
        EXPECT_EQ(after, expected);
    }
    XpMemoryFile plain;
    // MakeFile adds no tag 50740, so there is no index to read, and that is reported as an error.
    Fill(plain, MakeFile(Options{}), kBase);
    unsigned long index = 0;
    EXPECT_EQ(XpTiffTagManager::AccessCurrentVersionIndex(plain, kBase, false, &index),
              xperrImageTagNotFound);
}

TEST(TiffTagEdit, InterchangeFormatAndScreennailPointers)
{
    const Bytes before = MakeFile(Options{});
    Layout l(before);
    Bytes after;
    ASSERT_EQ(Apply(before, after,
                    [](XpAbstractFile& f)
                    {
                        return XpTiffTagManager::SetJpegInterchangeFrmat(f, kBase, 0x1234, 0x5678) |
                               XpTiffTagManager::SetScreennailInfoOffset(f, kBase, 0x9ABC, 0x40);
                    }),
              0);
    EXPECT_TRUE(OnlyChanged(before, after,
                            {{l.ValueField(l.tags.GetNthIFD(0), 0x0201), 4},
                             {l.ValueField(l.tags.GetNthIFD(0), 0x0202), 4},
                             {l.Entry(l.tags.GetMakerNoteIFD(), 0x2001) + 4, 8}}));
    // The screennail entry now claims 0x40 bytes at 0x9ABC: past this small file, so a reader
    // drops it and keeps the rest.
    XpTiffTagManager tags;
    ASSERT_TRUE(LoadBytes(tags, after, kBase));
    EXPECT_EQ(tags.GetNthIFD(0)->FindLong(0x0201, false), 0x1234u);
    EXPECT_EQ(tags.GetNthIFD(0)->FindLong(0x0202, false), 0x5678u);

    // A valid TIFF whose only tag is Orientation. With neither pointer tag to change, the edit
    // returns 0 and leaves the bytes alone.
    TiffBuilder none;
    none.header(8);
    none.u16(1), none.entryShort(274, 1), none.u32(0);
    EXPECT_EQ(Apply(none.bytes, after,
                    [](XpAbstractFile& f) { return XpTiffTagManager::SetJpegInterchangeFrmat(f, 0, 1, 2); }),
              0);
    EXPECT_EQ(after, none.bytes);
}

TEST(TiffTagEdit, GpsPointerRemovalRewritesOnlyIfd0)
{
    for (bool big : {false, true})
    {
        Options o;
        o.big = big;
        const Bytes before = MakeFile(o);
        Layout l(before);
        const XpTiffTagIFD* ifd0 = l.tags.GetNthIFD(0);
        Bytes after;
        ASSERT_EQ(
            Apply(before, after, [](XpAbstractFile& f) { return XpTiffTagManager::DeleteGpsIfd(f, kBase); }),
            0);
        // The range covers the count and all old entries but not the 4-byte next-IFD offset behind
        // them. With seven entries it is 2 + 84 = 86 bytes; six remain, so the offset is now
        // expected 2 + 72 = 74 bytes into the IFD, where an entry used to be, and the old copy at
        // 86 stays untouched.
        EXPECT_TRUE(OnlyChanged(
            before, after,
            {{ifd0->GetIfdOffsetAsOfLoading(), 2 + 12 * static_cast<long long>(ifd0->GetTagDataCount())}}));
        XpTiffTagManager tags;
        ASSERT_TRUE(LoadBytes(tags, after, kBase));
        EXPECT_EQ(tags.GetNthIFD(0)->GetTagDataCount(), ifd0->GetTagDataCount() - 1);
        EXPECT_EQ(tags.GetGpsIFD(), nullptr);
        ASSERT_NE(tags.GetExifIFD(), nullptr);
        ASSERT_EQ(tags.GetIFDCount(), 2u); // the next-IFD offset moved down with the entries
        // IFD1 is reachable only through the moved offset, so finding it with equal contents shows
        // that the offset was carried over whole.
        EXPECT_TRUE(SameIfd(tags.GetNthIFD(1), l.tags.GetNthIFD(1), "IFD1"));
    }
    Options noGps;
    // Removing what is not there counts as success.
    noGps.gps = false;
    const Bytes plain = MakeFile(noGps);
    Bytes after;
    EXPECT_EQ(Apply(plain, after, [](XpAbstractFile& f) { return XpTiffTagManager::DeleteGpsIfd(f, kBase); }),
              0);
    EXPECT_EQ(after, plain);

    TiffBuilder crowded;
    // The padding leaves room for all 1001 entries and the next-IFD offset, so the refusal is due
    // to the number of entries and not to an IFD running past the end.
    crowded.header(8);
    crowded.u16(1001);
    crowded.pad(8 + 2 + 1001 * 12 + 4);
    EXPECT_EQ(
        Apply(crowded.bytes, after, [](XpAbstractFile& f) { return XpTiffTagManager::DeleteGpsIfd(f, 0); }),
        xperrImageBadFormat);
    EXPECT_EQ(after, crowded.bytes);
}

TEST(TiffTagEdit, BadFilesAreRefusedUntouched)
{
    // Long enough for a TIFF header, but it starts with neither II nor MM.
    const Bytes noTiff = {'J', 'F', 'I', 'F', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // IFD0's count lies at the very end, so position + 2 is not before the end.
    const Bytes cutIfd = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0};
    for (const Bytes* bytes : {&noTiff, &cutIfd})
    {
        Bytes after;
        unsigned long value = 0;
        // Starts as true so that the check below shows the failed lookup setting it to false.
        bool matches = true;
        const long results[] = {
            Apply(*bytes, after,
                  [](XpAbstractFile& f) { return XpTiffTagManager::RotateIFDs(f, 0, xpRotateLeft, false); }),
            Apply(*bytes, after,
                  [](XpAbstractFile& f)
                  { return XpTiffTagManager::SetDateTime(f, 0, XpDateTime(2000, 1, 1, 0, 0, 0), false); }),
            Apply(*bytes, after,
                  [&](XpAbstractFile& f)
                  { return XpTiffTagManager::AccessRating(f, 0, true, &value, false); }),
            Apply(*bytes, after,
                  [&](XpAbstractFile& f)
                  { return XpTiffTagManager::AccessCurrentVersionIndex(f, 0, true, &value); }),
            Apply(*bytes, after,
                  [](XpAbstractFile& f) { return XpTiffTagManager::SetJpegInterchangeFrmat(f, 0, 1, 2); }),
            Apply(*bytes, after,
                  [](XpAbstractFile& f) { return XpTiffTagManager::SetExifColorSpace(f, 0, 1); }),
            Apply(*bytes, after, [](XpAbstractFile& f) { return XpTiffTagManager::DeleteGpsIfd(f, 0); }),
        };
        for (long result : results)
        {
            EXPECT_EQ(result, xperrImageBadFormat);
        }
        EXPECT_EQ(after, *bytes);
        XpMemoryFile file;
        Fill(file, *bytes);
        EXPECT_FALSE(XpTiffTagManager::ExistsFaceInfoInFile(file, 0, matches));
        EXPECT_FALSE(matches);
    }
}

TEST(TiffTagEdit, ValuesReachingPastTheEndAreNotWritten)
{
    // DateTime ASCII x 20 whose data would start 10 bytes before the end of the file.
    TiffBuilder b;
    b.header(8);
    b.u16(1), b.entry(306, 2, 20, 0), b.u32(0);
    b.pad(40);
    // The offset can be filled in only once the padded size is known. 8 + 2 + 8 is the value field
    // of the first entry: header, count, then tag, type and count. The date needs 20 bytes and
    // finds 10, and the editor answers as if there were no date at all.
    b.put32(8 + 2 + 8, static_cast<std::uint32_t>(b.size() - 10));
    Bytes after;
    EXPECT_EQ(Apply(b.bytes, after,
                    [](XpAbstractFile& f)
                    { return XpTiffTagManager::SetDateTime(f, 0, XpDateTime(2000, 1, 1, 0, 0, 0), false); }),
              xperrImageTagNotFound);
    EXPECT_EQ(after, b.bytes);
}

TEST(TiffTagEdit, DateText)
{
    EXPECT_EQ(
        std::string(XpTiffTagManager::MakeDateStringForTiff(XpDateTime(2021, 3, 4, 5, 6, 7)).GetBuffer()),
        "2021:03:04 05:06:07");
    const XpStringT<char> now = XpTiffTagManager::MakeCurrentDateStringForTiff();
    // The length leaves out the terminating NUL. The text depends on the clock, so its form is
    // checked by parsing it back and not by comparing it with a constant.
    EXPECT_EQ(now.Length(), 19);
    XpDateTime parsed;
    EXPECT_TRUE(parsed.FromString(now, "%04d:%02d:%02d %02d:%02d:%02d"));
}

TEST(TiffTagEdit, FilesOnDiskFromDebiansToolsChangeOnlyTheEditedBytes)
{
    // Without the outside tools there is nothing to compare with, so the test is skipped and not
    // failed.
    if (!HaveTool("exiv2") || !HaveTool("convert") || !HaveTool("tiffdump") || !HaveTool("tiffcp"))
    {
        GTEST_SKIP() << "exiv2, convert, tiffdump or tiffcp is missing (Debian packages exiv2, imagemagick, "
                        "libtiff-tools)";
    }
    xptest::TempFolder dir("tifftag");
    const std::string jpeg = dir.Path("photo.jpg");
    bool ok = false;
    // The commands are joined by &&, so ok also reports a failure of convert and not only of
    // exiv2.
    RunTool("convert -size 16x16 xc:gray '" + jpeg +
                "' && exiv2 -M'set Exif.Image.Orientation 1' "
                "-M'set Exif.Image.DateTime 2020:01:02 03:04:05' -M'set Exif.Photo.ColorSpace 1' '" +
                jpeg + "'",
            &ok);
    ASSERT_TRUE(ok);
    const Bytes before = ReadFileBytes(jpeg);
    const long long base = ExifOffsetInJpeg(before);
    ASSERT_GT(base, 0);
    {
        // Three editors run one after another on the same open file, so none may depend on where
        // the previous one left the file position. The inner block ends with Close, so that exiv2
        // and ReadFileBytes see the finished file.
        XpFile file{XpStringT<char>(jpeg.c_str())};
        ASSERT_EQ(file.Open(XpAbstractFile::modeReadWrite, 1), 0);
        EXPECT_EQ(XpTiffTagManager::RotateIFDs(file, base, xpRotateRight, false), 0);
        EXPECT_EQ(XpTiffTagManager::SetDateTime(file, base, XpDateTime(2021, 3, 4, 5, 6, 7), false), 0);
        EXPECT_EQ(XpTiffTagManager::SetExifColorSpace(file, base, 0xFFFF), 0);
        file.Close();
    }
    const std::string printout = RunTool("exiv2 -pv '" + jpeg + "'", &ok);
    ASSERT_TRUE(ok);
    // These strings match the column layout of exiv2 -pv, spaces included. 65535 is the 0xFFFF
    // written above.
    EXPECT_NE(printout.find("Orientation                 Short       1  6"), std::string::npos) << printout;
    EXPECT_NE(printout.find("DateTime                    Ascii      20  2021:03:04 05:06:07"),
              std::string::npos);
    EXPECT_NE(printout.find("ColorSpace                  Short       1  65535"), std::string::npos);
    const Bytes after = ReadFileBytes(jpeg);
    XpTiffTagManager tags;
    ASSERT_TRUE(LoadBytes(tags, before, base));
    const XpTiffTagIFD* ifd0 = tags.GetNthIFD(0);
    // Positions come from the bytes before the edits, as Layout does it, but with the base found
    // in this JPEG in place of kBase.
    long long orientation = 0, date = 0, colour = 0;
    for (unsigned long i = 0; i < ifd0->GetTagDataCount(); ++i)
    {
        const long long entry = ifd0->GetIfdOffsetAsOfLoading() + 2 + 12 * static_cast<long long>(i);
        if (ifd0->GetTagData(i)->GetTag() == 274)
        {
            orientation = entry + 8;
        }
        if (ifd0->GetTagData(i)->GetTag() == 306)
        {
            // The date lies outside the entry, so its position comes from the value field. Only
            // the two low bytes of a little-endian offset are read, which assumes a small Exif
            // block in II order: 5A 00 gives 90, at base + 90.
            date = base + (before[entry + 8] | before[entry + 9] << 8);
        }
    }
    const XpTiffTagIFD* exif = tags.GetExifIFD();
    for (unsigned long i = 0; i < exif->GetTagDataCount(); ++i)
    {
        if (exif->GetTagData(i)->GetTag() == 40961)
        {
            colour = exif->GetIfdOffsetAsOfLoading() + 2 + 12 * static_cast<long long>(i) + 8;
        }
    }
    EXPECT_TRUE(OnlyChanged(before, after, {{orientation, 2}, {date, 20}, {colour, 2}}));

    // A big-endian TIFF turned in place reads as turned in libtiff's tool.
    const std::string tiff = dir.Path("image.tif");
    // The -B option makes tiffcp write big-endian, so the editor is tried on a file in that byte
    // order from another program.
    RunTool("convert -size 4x3 xc:red -depth 8 '" + dir.Path("source.tif") + "' && tiffcp -B '" +
                dir.Path("source.tif") + "' '" + tiff + "'",
            &ok);
    ASSERT_TRUE(ok);
    const Bytes tiffBefore = ReadFileBytes(tiff);
    {
        XpFile file{XpStringT<char>(tiff.c_str())};
        ASSERT_EQ(file.Open(XpAbstractFile::modeReadWrite, 1), 0);
        // The TIFF header is at the start of the file, so the base is 0. An orientation of 1
        // turned left becomes 8, which tiffdump must then print as a single SHORT.
        EXPECT_EQ(XpTiffTagManager::RotateIFDs(file, 0, xpRotateLeft, false), 0);
        file.Close();
    }
    EXPECT_NE(RunTool("tiffdump '" + tiff + "'").find("Orientation (274) SHORT (3) 1<8>"), std::string::npos);
    XpTiffTagManager tiffTags;
    ASSERT_TRUE(LoadBytes(tiffTags, tiffBefore));
    const XpTiffTagIFD* tiff0 = tiffTags.GetNthIFD(0);
    long long field = 0;
    for (unsigned long i = 0; i < tiff0->GetTagDataCount(); ++i)
    {
        if (tiff0->GetTagData(i)->GetTag() == 274)
        {
            field = tiff0->GetIfdOffsetAsOfLoading() + 2 + 12 * static_cast<long long>(i) + 8;
        }
    }
    // The file is read again from disk after Close, and only the 2 bytes of the SHORT may differ.
    EXPECT_TRUE(OnlyChanged(tiffBefore, ReadFileBytes(tiff), {{field, 2}}));
}
