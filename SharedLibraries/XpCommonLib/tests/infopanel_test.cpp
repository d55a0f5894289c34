// The information panel's texts of a file, with the application's own string and lens tables.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>

#include "XpDateTime.h"
#include "XpMemoryFile.h"
#include "XpStringsManager.h"
#include "XpTestSupport.h"
#include "XpTiffTagManager.h"
#include "XpTiffTagStringsFacade.h"
#include "tifftag_testutil.h"

namespace
{

using tagtest::Bytes;
using Rows = std::vector<std::pair<std::string, std::string>>;

// The text is read up to its first zero byte. Tests compare the std::string results by value, and
// a failed comparison prints both sides as readable text.
std::string S(const XpStringT<char>& text)
{
    return std::string(text.GetBuffer());
}

// The trailing slash matters, because SetUp appends bare file names such as Strings.xml directly
// to this path. The four steps up start at the test data folder that the build passes in as a
// macro.
const std::string kResources = std::string(XP_TEST_DATA_DIR) + "/../../../../Resources/";

// Rows shown for every file; 50, 54 and 53 come on top when they have a value.
constexpr std::size_t kAlwaysShownRows = 36;

// Expected dates go through the same formatter as the application, so the tests check which date
// lands in which row and not how a date is spelled. Spelled-out dates would depend on the
// platform's short date and medium time patterns.
std::string LocalDate(int year, int month, int day, int hour, int minute, int second)
{
    return S(
        XpDateTime(year, month, day, hour, minute, second)
            .GetLocalizedDateTimeString(XpDateTime::DateFormatShort, XpDateTime::TimeFormatMedium, false));
}

// ---- Fixture files -------------------------------------------------------------------------------

void Put32(Bytes& b, std::uint32_t v)
{
    // Big-endian, as ICC profiles need it: 0x01020304 is appended as 01 02 03 04. The cast keeps
    // the low eight bits of each shifted value.
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        b.push_back(static_cast<unsigned char>(v >> shift));
    }
}

// The smallest profile the reader takes: a header, a one-entry tag table and a "desc" text.
Bytes IccProfile(const std::string& description)
{
    // The tag's data starts with its type signature and four reserved zero bytes. The text follows
    // as a length and the characters.
    Bytes desc;
    desc.insert(desc.end(), {'d', 'e', 's', 'c', 0, 0, 0, 0});
    // The stored length counts the terminating zero, so the 14 characters of "Wide Gamut RGB" are
    // written as 15. The zero itself is appended after the characters.
    Put32(desc, static_cast<std::uint32_t>(description.size() + 1));
    desc.insert(desc.end(), description.begin(), description.end());
    desc.push_back(0);
    // These 78 bytes are the Unicode language code and count, the ScriptCode code and count, and a
    // fixed 67-byte field. With a 14-character description the whole tag is 8 + 4 + 15 + 78 = 105
    // bytes.
    desc.insert(desc.end(), 4 + 4 + 2 + 1 + 67, 0); // empty Unicode and ScriptCode parts

    // The header has a fixed length of 128 bytes and starts as zeros, and just the fields set
    // below get a value. Its first four bytes hold the profile's total size, which is not known
    // until the tag data has been added.
    Bytes b(128, 0);
    const char* fields[] = {"mntr", "RGB ", "XYZ "};
    for (int k = 0; k < 3; ++k)
    {
        // The three signatures sit side by side at offsets 12, 16 and 20: device class, colour
        // space of the data and connection space. Copying exactly four characters leaves out the
        // literal's terminating zero.
        std::copy(fields[k], fields[k] + 4, b.begin() + 12 + 4 * k);
    }
    std::copy("acsp", "acsp" + 4, b.begin() + 36);
    Put32(b, 1);
    b.insert(b.end(), {'d', 'e', 's', 'c'});
    // Offset of the tag data from the start of the profile: header, four-byte tag count and one
    // 12-byte table entry, 144 in total. That is where the insert below places desc, so a second
    // table entry would have to move this offset by 12.
    Put32(b, 128 + 4 + 12);
    Put32(b, static_cast<std::uint32_t>(desc.size()));
    b.insert(b.end(), desc.begin(), desc.end());
    const auto size = static_cast<std::uint32_t>(b.size());
    for (int k = 0; k < 4; ++k)
    {
        // Overwrites the first four header bytes with the size, high byte first. For a
        // 14-character description it is 144 + 105 = 249, stored as 00 00 00 F9.
        b[k] = static_cast<unsigned char>(size >> (24 - 8 * k));
    }
    return b;
}

// The tree written by our tag-tree writer, as the TIFF bytes of an Exif block.
Bytes TiffBytes(XpTiffTagManager& tags)
{
    return tagtest::StoreBytes(tags);
}

// A baseline JPEG of width x height grey-blue pixels made by libjpeg, with an Exif APP1 segment
// holding tiff (when not empty) and an embedded profile (when not empty).
Bytes MakeJpeg(int width, int height, const Bytes& tiff, const Bytes& profile)
{
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr error{};
    // The error handler has to be in place before jpeg_create_compress, which may already report
    // through it. The standard handler ends the process on a fatal libjpeg error, so no return
    // codes are checked below.
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    // With a null pointer and size zero, libjpeg allocates and grows the output buffer itself. The
    // caller then owns that buffer, hence the free at the end of this function.
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so the input format must be set before this call.
    // Changes to single settings, like the JFIF switch below, must come after it or they would be
    // overwritten.
    jpeg_set_defaults(&cinfo);
    // Without the JFIF APP0 segment, the Exif segment becomes the first one after the
    // start-of-image marker, which is where Exif files have it.
    cinfo.write_JFIF_header = FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    // Extra segments can be written only between jpeg_start_compress and the first scanline;
    // libjpeg treats another order as a fatal error. Exif goes first and the profile second.
    if (!tiff.empty())
    {
        Bytes app1 = {'E', 'x', 'i', 'f', 0, 0};
        app1.insert(app1.end(), tiff.begin(), tiff.end());
        // A segment's 16-bit length also counts its own two bytes, so the six-byte Exif prefix and
        // the TIFF data together may not exceed 65533 bytes. The fixture trees are far smaller.
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, app1.data(), static_cast<unsigned>(app1.size()));
    }
    if (!profile.empty())
    {
        // Writes the profile as APP2 segments and splits it when it does not fit into one, so no
        // manual chunking is needed here.
        jpeg_write_icc_profile(&cinfo, profile.data(), static_cast<unsigned>(profile.size()));
    }
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
    for (int x = 0; x < width; ++x)
    {
        // Blue rises by 8 per column, and the cast makes it wrap: column 31 gives 248 and column
        // 32 gives 0 again. The 33-pixel-wide fixture reaches that point, and the tests do not
        // look at pixel values.
        row[3 * x] = 40, row[3 * x + 1] = 90, row[3 * x + 2] = static_cast<unsigned char>(8 * x);
    }
    // libjpeg advances next_scanline by the number of lines it accepted, which is what ends the
    // loop. Every line reuses the same row.
    while (cinfo.next_scanline < cinfo.image_height)
    {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    // The order of these last steps matters. Finishing flushes the data and stores the final
    // buffer address and size in out and outSize; destroying the compressor leaves that buffer
    // alone, so it is copied first and freed last.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes bytes(out, out + outSize);
    std::free(out);
    return bytes;
}

// ---- Trees ---------------------------------------------------------------------------------------

// IFD0 with an Exif IFD and a maker note below it, each optional.
struct Tree
{
    // The shared pointer keeps the tree alive, while the three raw pointers below are just
    // shortcuts into it. A copy of tags may outlive the Tree object, and Tree(false).tags relies
    // on that; the raw pointers must not be used once the last copy is gone.
    XpSharedPtr<XpTiffTagManager> tags{new XpTiffTagManager};
    XpTiffTagIFD* ifd0 = nullptr;
    XpTiffTagIFD* exif = nullptr;
    XpTiffTagIFD* note = nullptr;

    explicit Tree(bool withExif = true, bool withNote = true)
    {
        // Create comes before the root IFD is used, since GetRootIFD is dereferenced without a
        // check. Objects made with new here are handed to the tree, and nothing in these tests
        // deletes them.
        tags->Create();
        ifd0 = new XpTiffTagIFD;
        tags->GetRootIFD()->AddIFD(ifd0);
        if (withExif)
        {
            exif = new XpTiffTagIFD;
            auto* exifPointer = new XpTiffTagDataIFD(XpTiffTagManager::tagExifIFD);
            exifPointer->AddIFD(exif);
            ifd0->AddTagData(exifPointer);
        }
        // The maker note hangs below the Exif IFD, so it needs both flags. Tree(false) therefore
        // leaves note null as well, although withNote defaults to true.
        if (withExif && withNote)
        {
            note = new XpTiffTagIFD;
            note->SetMakerNote(true);
            auto* notePointer = new XpTiffTagDataIFD(XpTiffTagManager::tagMakerNote);
            notePointer->AddIFD(note);
            exif->AddTagData(notePointer);
        }
    }

    // A raw main IFD (330) whose 0x7000 gives the compression of the raw data.
    void RawCompression(unsigned short value)
    {
        auto* pointer = new XpTiffTagDataIFD(XpTiffTagManager::tagSubIFDs);
        auto* raw = new XpTiffTagIFD;
        // Compression 6 in the standard tag 259 is the same for each value of 0x7000. What varies
        // between the file type cases is 0x7000 alone.
        raw->AddShort(259, 6);
        raw->AddShort(0x7000, value);
        pointer->AddIFD(raw);
        ifd0->AddTagData(pointer);
    }
};

// T selects the TIFF type that is stored, and the getters look at it: the same pair of sizes
// counts as LONG or SHORT but is ignored as SLONG. The array gets its length up front and is then
// filled by index, so the order of values is the order in the tag.
template <class T>
void AddArray(XpTiffTagIFD* ifd, unsigned short tag, std::initializer_list<typename T::value_type> values)
{
    auto* data = new XpTiffTagData<T>(tag, static_cast<unsigned long>(values.size()));
    unsigned long k = 0;
    for (const auto& v : values)
    {
        data->SetData(v, k++);
    }
    ifd->AddTagData(data);
}

// Everything a camera writes into a JPEG that the panel shows.
void FillCameraJpegTags(Tree& t)
{
    t.tags->SetEndianType(XpTiffTagManager::endianTypeBig);
    XpTiffTagIFD* ifd0 = t.ifd0;
    ifd0->AddAscii(271, "Tavu");
    ifd0->AddAscii(272, "VX-C3");
    // Orientation 6 becomes the text "Rotated 90° clockwise". It does not swap the width and
    // height rows.
    ifd0->AddShort(274, 6);
    ifd0->AddRational(282, 72, 1);
    ifd0->AddRational(283, 72, 1);
    ifd0->AddShort(296, 2);
    ifd0->AddAscii(305, "VX-C3 v1.02");
    ifd0->AddAscii(306, "2021:03:05 10:11:12");

    XpTiffTagIFD* exif = t.exif;
    // Exposure time and f-number are given directly here, as 1/250 and 56/10. The APEX values
    // further down are close but not equal: 8 means 1/256 s and 5 means about f/5.66. The expected
    // "1/250 sec" and "F5.6" show which tags are used.
    exif->AddRational(33434, 1, 250);
    exif->AddRational(33437, 56, 10);
    exif->AddShort(34850, 3);
    exif->AddShort(34855, 200);
    const unsigned char version[4] = {'0', '2', '2', '0'};
    exif->AddUndefined(36864, version, 4);
    // Original and digitized time differ by one second, and the file's change time in tag 306 by a
    // day. A panel that took the wrong date tag would therefore show another text.
    exif->AddAscii(36867, "2021:03:04 05:06:07");
    exif->AddAscii(36868, "2021:03:04 05:06:08");
    exif->AddSRational(37377, 8, 1);
    exif->AddRational(37378, 5, 1);
    exif->AddSRational(37380, -1, 3);
    // The largest aperture is an APEX value, so the f-number is 2^(3/2), about 2.83, shown as
    // "F2.8".
    exif->AddRational(37381, 3, 1);
    exif->AddShort(37383, 5);
    exif->AddShort(37384, 0);
    // 0x19 is binary 11001. Bit 0 says the flash fired, bits 3 and 4 together say auto mode, and
    // the red-eye bit 6 is clear. One tag thus fills three rows: "Flash fired", "Auto flash" and
    // "No red-eye reduction".
    exif->AddShort(37385, 0x19);
    exif->AddRational(37386, 50, 1);
    exif->AddShort(40961, 1);
    exif->AddLong(40962, 16);
    exif->AddLong(40963, 8);
    // Exif says automatic white balance, while the maker note's tag 277 below says daylight. The
    // expected "Daylight (+2)" takes the setting from 277 and the +2 from 274.
    exif->AddShort(41987, 0);
    exif->AddShort(41989, 75);
    exif->AddShort(41992, 1); // the maker note's settings win over these three
    exif->AddShort(41993, 2);
    exif->AddShort(41994, 1);

    XpTiffTagIFD* note = t.note;
    note->AddLong(258, 3);
    // 2/3 is rounded to one decimal and gets a sign, giving "+0.7 EV"; the exposure compensation
    // of -1/3 becomes "-0.3 EV" in the same way.
    note->AddSRational(260, 2, 3);
    note->AddLong(274, 2);
    note->AddLong(277, 1);
    // Contrast, saturation, sharpness and hue are signed LONG values. Zero is shown as "Standard"
    // and other values with their sign, such as "+2" and "-1".
    note->AddSLong(8196, 2);
    note->AddSLong(8197, -1);
    note->AddSLong(8198, 0);
    note->AddSLong(8199, 1);
    note->AddLong(8200, 0xFFFF);
    note->AddLong(8201, 1);
    note->AddLong(45089, 5500);
    note->AddLong(45090, 3);
    note->AddLong(45091, 2);
    note->AddLong(45092, 1);
    note->AddLong(45093, 0);
    note->AddLong(45094, 1);
    note->AddLong(45095, 2);
    note->AddLong(45097, 1);
}

class InfoPanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes googletest skip the test body, so a missing resource file
        // shows up here and not as a long list of empty texts. The lens table is not entered into
        // the list of string tables; it reaches the facade as an argument of its own.
        ASSERT_EQ(m_table.Initialize((kResources + "Strings.xml").c_str()), 0);
        ASSERT_EQ(m_lensTable.Initialize((kResources + "LensTable.xml").c_str()), 0);
        m_strings.Entry(&m_table);
    }

    std::string Label(int number) const
    {
        // The tests name a row by its number and look its text up, so most of them do not depend
        // on the wording in Strings.xml.
        return S(m_strings.FindString(("InformationPanel/" + std::to_string(number)).c_str()));
    }

    Rows Panel(const std::string& path, XpSharedPtr<XpTiffTagManager>& tags, bool wideGamut = false)
    {
        // Each call builds a new facade, so tests may change the tree between two calls and see
        // the new values. tags may be an empty pointer, which stands for a file without a tag
        // manager.
        XpTiffTagStringsFacade facade(XpStringT<char>(path.c_str()), tags, m_strings, m_lensTable, wideGamut);
        std::vector<XpTiffTagStringsFacade::TagDataPair> pairs;
        // An ASSERT cannot be used in a function that returns a value, so a failure is recorded
        // and the rows collected so far are still returned.
        EXPECT_EQ(facade.GetTagData(pairs), 0);
        Rows rows;
        for (const auto& p : pairs)
        {
            rows.emplace_back(S(p.m_label), S(p.m_valueText));
        }
        return rows;
    }

    // The value of the row labelled by the key's text; "<none>" when the panel has no such row.
    std::string Value(const Rows& rows, int number) const
    {
        const std::string label = Label(number);
        for (const auto& row : rows)
        {
            if (row.first == label)
            {
                return row.second;
            }
        }
        return "<none>";
    }

    // The tree of a JPEG file as the readers load it: from the TIFF header in its Exif segment.
    static XpSharedPtr<XpTiffTagManager> LoadJpegTree(const Bytes& jpeg)
    {
        // The tree is read from the whole JPEG, with the offset of the TIFF header telling the
        // loader where to start. The checks here are not fatal, so after a failed load the caller
        // still gets a manager, possibly without the expected IFDs.
        XpSharedPtr<XpTiffTagManager> tags(new XpTiffTagManager);
        const long long at = tagtest::ExifOffsetInJpeg(jpeg);
        EXPECT_GT(at, 0);
        EXPECT_TRUE(tagtest::LoadBytes(*tags, jpeg, at));
        return tags;
    }

    // Numbers and dates are formatted with the user's conventions: pin them.
    xptest::ScopedEnv m_locale{{"LC_ALL", "C"}, {"LC_NUMERIC", std::nullopt}, {"LANG", "C"}};
    // Members are built in order of declaration and destroyed in reverse. The locale above is
    // therefore pinned before the folder and string managers exist and is restored after they are
    // gone.
    xptest::TempFolder m_folder{"infopanel"};
    XpStringsManager m_table;
    XpStringsManager m_lensTable;
    // Declared after m_table, whose address SetUp enters here, so this list is destroyed first.
    XpStringsManagerList m_strings;
};

} // namespace

TEST_F(InfoPanel, JpegWithFullExifBlock)
{
    // The tree makes a full round trip: built in memory, written as TIFF bytes, wrapped in a JPEG
    // and loaded again. The panel sees the loaded copy, so an error in storing or loading tags
    // would also show up as a wrong row.
    Tree written;
    FillCameraJpegTags(written);
    const Bytes jpeg = MakeJpeg(16, 8, TiffBytes(*written.tags), Bytes());
    const std::string path = m_folder.Path("DSC00042.JPG");
    tagtest::WriteFileBytes(path, jpeg);
    XpSharedPtr<XpTiffTagManager> tags = LoadJpegTree(jpeg);
    // Stops early when the maker note did not survive the round trip, because many of the rows
    // below come from it.
    ASSERT_NE(tags->GetMakerNoteIFD(), nullptr);

    // The rows are listed in display order, and the comparison checks that order too. There are
    // 39: the 36 fixed ones plus the 35 mm equivalent, the hue and the image quality, each of
    // which has a value here.
    const Rows expected = {
        {"File name", "DSC00042.JPG"},
        {"File type", "JPEG image"},
        {"Date taken", LocalDate(2021, 3, 4, 5, 6, 7)},
        {"Date modified", LocalDate(2021, 3, 5, 10, 11, 12)},
        {"Width", "16"}, // as stored, whatever the orientation says
        {"Height", "8"},
        {"Orientation", "Rotated 90° clockwise"},
        {"Camera maker", "Tavu"},
        {"Camera model", "VX-C3"},
        {"Lens", "Tavu 50mm F1.8"},
        {"Maximum aperture", "F2.8"},
        {"Focal length", "50.0 mm"},
        {"Focal length (35 mm equivalent)", "75.0 mm"},
        {"Shutter speed", "1/250 sec"},
        {"Aperture", "F5.6"},
        {"Exposure compensation", "-0.3 EV"},
        {"Flash compensation", "+0.7 EV"},
        {"Exposure program", "Aperture priority"},
        {"Metering mode", "Pattern"},
        {"ISO", "200"},
        {"White balance", "Daylight (+2)"},
        {"Flash", "Flash fired"},
        {"Flash mode", "Auto flash"},
        {"Red-eye reduction", "No red-eye reduction"},
        {"Saturation", "-1"},
        {"Contrast", "+2"},
        {"Sharpness", "Standard"},
        {"Hue", "+1"},
        {"Color space", "sRGB"},
        {"Picturemood", "Vivid"},
        {"Dynamic-range setting", "Standard"},
        {"Long-exposure noise reduction", "On"},
        {"Color temperature", "5500K"},
        {"Color compensation", "M3"},
        {"Enhance", "Off"},
        {"High-ISO noise reduction", "On"},
        {"Noise reduction", "Low"},
        {"Image stabilizer", "On"},
        {"Image quality", "Fine"},
    };
    const Rows rows = Panel(path, tags);
    // Must be fatal, since the loop below indexes both lists with the same k.
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t k = 0; k < rows.size(); ++k)
    {
        EXPECT_EQ(rows[k], expected[k]) << "row " << k;
    }

    // Appending keeps what the caller already had.
    XpTiffTagStringsFacade facade(XpStringT<char>(path.c_str()), tags, m_strings, m_lensTable, false);
    // GetTagData must add to the vector and not clear it: one row before the call has to give 40
    // afterwards, with the old row still in front.
    std::vector<XpTiffTagStringsFacade::TagDataPair> pairs(1, {"kept", "row"});
    ASSERT_EQ(facade.GetTagData(pairs), 0);
    ASSERT_EQ(pairs.size(), expected.size() + 1);
    EXPECT_EQ(S(pairs[0].m_label), "kept");
}

TEST_F(InfoPanel, EveryLabelHasItsText)
{
    // These are the 39 rows a full panel can have: the 36 fixed ones and the optional 50, 53 and
    // 54. Numbers missing from this list are not used as row labels by these tests.
    for (int number : {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 19, 20,
                       21, 22, 23, 24, 25, 34, 35, 36, 37, 38, 39, 47, 48, 50, 52, 53, 54, 55, 56})
    {
        EXPECT_FALSE(Label(number).empty()) << number;
    }
    // The bound is inclusive, so 18 names are checked. They are looked up by group and key, not by
    // one joined path as the labels are.
    for (int mode = 0; mode <= 17; ++mode)
    {
        EXPECT_FALSE(S(m_strings.FindString("ColorMode", std::to_string(mode).c_str())).empty()) << mode;
    }
}

// Files without tags or without Exif data still list every row; only what the file itself tells
// is filled.
TEST_F(InfoPanel, FilesWithoutTagsOrExif)
{
    const std::string jpegPath = m_folder.Path("plain.jpg");
    tagtest::WriteFileBytes(jpegPath, MakeJpeg(24, 16, Bytes(), Bytes()));

    const struct
    {
        const char* name;
        // A function instead of a ready pointer, so each tree is built when its case runs. The
        // "empty tree" case has a manager on which Create was not called.
        std::function<XpSharedPtr<XpTiffTagManager>()> tags;
    } cases[] = {
        {"no tag manager", [] { return XpSharedPtr<XpTiffTagManager>(); }},
        {"empty tree", [] { return XpSharedPtr<XpTiffTagManager>(new XpTiffTagManager); }},
        {"IFD0 only", [] { return Tree(false).tags; }},
        {"Exif without maker note", [] { return Tree(true, false).tags; }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Panel takes a non-const reference, so the result needs a named variable; a temporary
        // would not bind.
        XpSharedPtr<XpTiffTagManager> tags = c.tags();
        const Rows rows = Panel(jpegPath, tags);
        ASSERT_EQ(rows.size(), kAlwaysShownRows);
        EXPECT_EQ(Value(rows, 0), "plain.jpg");
        EXPECT_EQ(Value(rows, 1), "JPEG image");
        EXPECT_EQ(Value(rows, 4), "24");
        EXPECT_EQ(Value(rows, 5), "16");
        // Recognised by the case's name, so renaming that case in the table means changing this
        // string too.
        const bool withExif = std::string(c.name) == "Exif without maker note";
        for (const auto& row : rows)
        {
            const bool filled = row.first == Label(0) || row.first == Label(1) || row.first == Label(4) ||
                                row.first == Label(5);
            // An Exif IFD without the Flash tag still tells that the flash did not fire.
            const bool flash = row.first == Label(19) || row.first == Label(20) || row.first == Label(21);
            // The rows of the file itself are checked above and the flash rows are exempt with an
            // Exif IFD. Each remaining row must be present but empty.
            if (!filled && !(withExif && flash))
            {
                EXPECT_EQ(row.second, "") << row.first;
            }
        }
        if (withExif)
        {
            EXPECT_EQ(Value(rows, 19), "Flash did not fire");
        }
    }

    // The tag manager's texts are empty without one, and no flash texts are appended.
    XpSharedPtr<XpTiffTagManager> none;
    // This tree has real values, but the first facade gets no manager. Its empty texts therefore
    // come from the missing manager and not from missing tags; the second facade reads the same
    // IFDs and does find them.
    Tree t;
    t.ifd0->AddAscii(271, "Tavu");
    t.exif->AddShort(37385, 1);
    t.note->AddLong(45089, 5500);
    XpTiffTagStringsFacade facade(XpStringT<char>(jpegPath.c_str()), none, m_strings, m_lensTable, false);
    EXPECT_EQ(S(facade.TiffToString(271, t.ifd0)), "");
    EXPECT_EQ(S(facade.ExifToString(41987, t.exif)), "");
    EXPECT_EQ(S(facade.MakerNoteToString(45089, t.note)), "");
    std::vector<XpStringT<char>> texts;
    facade.ExifToStrings(37385, t.exif, texts);
    EXPECT_TRUE(texts.empty());
    XpTiffTagStringsFacade withTags(XpStringT<char>(jpegPath.c_str()), t.tags, m_strings, m_lensTable, false);
    EXPECT_EQ(S(withTags.TiffToString(271, t.ifd0)), "Tavu");
    EXPECT_EQ(S(withTags.MakerNoteToString(45089, t.note)), "5500K");
    // The same vector is passed again and ExifToStrings adds to it. The count of three holds
    // because it was still empty: fired or not, mode and red-eye.
    withTags.ExifToStrings(37385, t.exif, texts);
    EXPECT_EQ(texts.size(), 3u);
}

TEST_F(InfoPanel, FileTypeTexts)
{
    // For ZRW files the first version byte less one is the main number: {2, 1} gives 1.1 and {4,
    // 2} gives 3.2, while a leading 0 gives no text. Raw compression 3 adds "compressed", 6 adds
    // "lossless compressed" and 1 adds nothing. Software starting with "VL-D1" gives the plain
    // text without a format.
    const struct
    {
        const char* path;
        const char* software; // null: no IFD0
        int compression;      // -1: no raw main IFD
        std::vector<unsigned char> version;
        const char* text;
    } cases[] = {
        {"/p/a.jpg", "", -1, {}, "JPEG image"},
        {"/p/a.JPEG", "", -1, {}, "JPEG image"},
        {"/p/a.thm", "", -1, {}, "JPEG image"},
        {"/p/a.TIF", "", -1, {}, "TIFF image"},
        {"/p/a.kxf", "", -1, {}, "KXF raw image"},
        {"/p/a.KX2", "", -1, {}, "KX2 raw image"},
        {"/p/a.zrw", "VL-D1 v1.10", -1, {3, 1, 0, 0}, "ZRW raw image"},
        {"/p/a.ZRW", "VX-C3 v1.00", -1, {2, 1, 0, 0}, "ZRW raw image (format 1.1)"},
        {"/p/a.zrw", "VX-C3 v1.00", 1, {3, 0, 0, 0}, "ZRW raw image (format 2.0)"},
        {"/p/a.zrw", "VX-C3 v1.00", 3, {2, 1, 0, 0}, "ZRW raw image (format 1.1, compressed)"},
        {"/p/a.zrw", "VX-C3 v1.00", 6, {4, 2, 0, 0}, "ZRW raw image (format 3.2, lossless compressed)"},
        {"/p/a.zrw", "vl-d1 v1.10", -1, {1, 7}, "ZRW raw image (format 0.7)"}, // the prefix keeps its case
        {"/p/a.zrw", "VX-C3 v1.00", -1, {0, 1, 0, 0}, ""},
        {"/p/a.zrw", "VX-C3 v1.00", -1, {}, ""},
        {"/p/a.zrw", nullptr, -1, {2, 1}, ""},
        {"/p/a.gif", "", -1, {}, ""},
        {"/p/a.mrw", "", -1, {}, ""},
        {"/p/noext", "", -1, {}, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        Tree t;
        if (c.software != nullptr)
        {
            t.ifd0->AddAscii(305, c.software);
        }
        if (c.compression >= 0)
        {
            t.RawCompression(static_cast<unsigned short>(c.compression));
        }
        if (!c.version.empty())
        {
            // The version is stored as a BYTE array whose length differs between cases; two bytes
            // are enough to get a format text.
            auto* version =
                new XpTiffTagData<XpTiffTagTypeByte>(0xB000, static_cast<unsigned long>(c.version.size()));
            for (std::size_t k = 0; k < c.version.size(); ++k)
            {
                version->SetData(c.version[k], static_cast<unsigned long>(k));
            }
            t.note->AddTagData(version);
        }
        const XpStringT<char> path(c.path);
        XpTiffTagStringsFacade facade(path, t.tags, m_strings, m_lensTable, false);
        const XpFileType type = XpTiffTagStringsFacade::GetFileType(path);
        // The tree does contain an IFD0 in every case. For the cases with null software, a null
        // pointer is passed instead, to stand for a file that lacks one.
        EXPECT_EQ(S(facade.GetFileTypeString(type, c.software != nullptr ? t.ifd0 : nullptr, t.note)),
                  c.text);
    }
    // These spellings do not appear in the table above. The type follows from the extension alone;
    // none of the files named here exist.
    EXPECT_EQ(XpTiffTagStringsFacade::GetFileType("x.jpe"), xpFileTypeJpeg);
    EXPECT_EQ(XpTiffTagStringsFacade::GetFileType("x.tiff"), xpFileTypeTiff);
    EXPECT_EQ(XpTiffTagStringsFacade::GetFileType("x.zrw"), xpFileTypeZrw);
}

TEST_F(InfoPanel, ImageSizeByFileType)
{
    const std::string jpegPath = m_folder.Path("size.jpeg");
    tagtest::WriteFileBytes(jpegPath, MakeJpeg(33, 17, Bytes(), Bytes()));
    const std::string brokenPath = m_folder.Path("broken.jpg");
    // The file breaks off inside the length field of its first segment, so no frame header with a
    // size can be found. The width and height stay empty, just as for a file that does not exist.
    tagtest::WriteFileBytes(brokenPath, Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0x00});

    // A JPEG's size comes from the file, a TIFF's from tags 256 and 257, with "0" when they are
    // absent. Raw files use the maker note's 0xB02B if it holds two LONG or SHORT values,
    // otherwise a fixed size chosen by the camera model, in which case does not matter. An unknown
    // model gives empty texts.
    const struct
    {
        std::string path;
        std::function<void(Tree&)> fill;
        const char* width;
        const char* height;
    } cases[] = {
        {jpegPath, [](Tree& t) { t.ifd0->AddLong(256, 999); }, "33", "17"}, // the frame, not the tags
        {brokenPath, [](Tree&) {}, "", ""},
        {m_folder.Path("missing.jpg"), [](Tree&) {}, "", ""},
        {"/p/a.tif", [](Tree& t) { t.ifd0->AddLong(256, 640), t.ifd0->AddLong(257, 480); }, "640", "480"},
        {"/p/a.tif", [](Tree& t) { t.ifd0->AddShort(256, 300), t.ifd0->AddShort(257, 200); }, "300", "200"},
        {"/p/a.tif", [](Tree&) {}, "0", "0"},
        {"/p/a.zrw",
         [](Tree& t) {
             // The height is stored first: {2592, 3888} means 3888 wide and 2592 high.
             AddArray<XpTiffTagTypeLong>(t.note, 0xB02B, {2592, 3888});
         },
         "3888", "2592"},
        {"/p/a.kx2",
         [](Tree& t) {
             AddArray<XpTiffTagTypeShort>(t.note, 0xB02B, {2000, 3000});
         },
         "3000", "2000"},
        {"/p/a.kxf",
         [](Tree& t)
         {
             // One value is not a size, so the model decides. "VX-C3" stands for 3888 x 2592.
             AddArray<XpTiffTagTypeLong>(t.note, 0xB02B, {2592});
             t.ifd0->AddAscii(272, "VX-C3");
         },
         "3888", "2592"},
        {"/p/a.kxf", [](Tree& t) { t.ifd0->AddAscii(272, "vx-c1"); }, "3264", "2448"},
        {"/p/a.zrw", [](Tree& t) { t.ifd0->AddAscii(272, "VX-C2"); }, "3072", "2304"},
        {"/p/a.zrw",
         [](Tree& t)
         {
             // A pair of the wrong type is ignored even though it has two values, and the size of
             // the model "VL-D1" is shown instead of 2 x 1.
             AddArray<XpTiffTagTypeSLong>(t.note, 0xB02B, {1, 2});
             t.ifd0->AddAscii(272, "VL-D1");
         },
         "3872", "2592"},
        {"/p/a.zrw", [](Tree& t) { t.ifd0->AddAscii(272, "VX-C9"); }, "", ""},
        {"/p/a.gif", [](Tree& t) { t.ifd0->AddLong(256, 640), t.ifd0->AddLong(257, 480); }, "", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        Tree t;
        c.fill(t);
        const XpStringT<char> path(c.path.c_str());
        XpTiffTagStringsFacade facade(path, t.tags, m_strings, m_lensTable, false);
        XpStringT<char> width;
        XpStringT<char> height;
        facade.GetImageSize(XpTiffTagStringsFacade::GetFileType(path), t.ifd0, t.note, width, height);
        EXPECT_EQ(S(width), c.width);
        EXPECT_EQ(S(height), c.height);
        // The getter was called with the IFDs directly; the panel has to find them in the tree
        // itself and reach the same result.
        const Rows rows = Panel(c.path, t.tags);
        EXPECT_EQ(Value(rows, 4), c.width);
        EXPECT_EQ(Value(rows, 5), c.height);
    }
}

TEST_F(InfoPanel, PicturemoodTexts)
{
    // The number in 45097 decides first, and 13 gives "Clear" even next to the name "Vivid" in
    // 0xB020. Without a LONG there, raw files fall back to the name, compared without regard to
    // case or a trailing blank, while a JPEG shows "None". Few names are accepted: "Portrait" is
    // known as number 2 but not as a name, and a part such as "Viv" does not match.
    const struct
    {
        const char* path;
        std::function<void(Tree&)> fill;
        const char* text;
    } cases[] = {
        {"a.jpg", [](Tree& t) { t.note->AddLong(45097, 0); }, "Standard"},
        {"a.jpg", [](Tree& t) { t.note->AddLong(45097, 1); }, "Vivid"},
        {"a.jpg", [](Tree& t) { t.note->AddLong(45097, 2); }, "Portrait"},
        {"a.jpg", [](Tree& t) { t.note->AddLong(45097, 4); }, "Sunset"},
        {"a.jpg", [](Tree& t) { t.note->AddLong(45097, 6); }, "Monochrome"},
        {"a.tif", [](Tree& t) { t.note->AddLong(45097, 7); }, "Adobe RGB"},
        {"a.jpg", [](Tree& t) { t.note->AddLong(45097, 12); }, "Neutral"},
        {"a.jpg", [](Tree& t) { t.note->AddLong(45097, 16); }, "Autumn"},
        {"a.jpg", [](Tree& t) { t.note->AddLong(45097, 17); }, "Sepia"},
        {"a.jpg", [](Tree& t) { t.note->AddLong(45097, 8); }, "None"},
        {"a.zrw", [](Tree& t) { t.note->AddLong(45097, 13), t.note->AddAscii(0xB020, "Vivid"); }, "Clear"},
        {"a.jpg", [](Tree& t) { t.note->AddShort(45097, 1); }, "None"}, // only a LONG counts
        {"a.jpg", [](Tree& t) { t.note->AddAscii(0xB020, "Vivid"); }, "None"},
        {"a.kxf", [](Tree& t) { t.note->AddAscii(0xB020, "VIVID "); }, "Vivid"},
        {"a.kx2", [](Tree& t) { t.note->AddAscii(0xB020, "real color"); }, "Real"},
        {"a.zrw", [](Tree& t) { t.note->AddAscii(0xB020, "Standard"); }, "Standard"},
        {"a.zrw", [](Tree& t) { t.note->AddAscii(0xB020, "AdobeRGB"); }, "Adobe RGB"},
        {"a.zrw", [](Tree& t) { t.note->AddAscii(0xB020, "Portrait"); }, "None"},
        {"a.zrw", [](Tree& t) { t.note->AddAscii(0xB020, "Viv"); }, "None"},
        {"a.zrw", [](Tree& t) { t.note->AddLong(0xB020, 4); }, "None"},
        {"a.zrw", [](Tree&) {}, "None"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.path) + " -> " + c.text);
        Tree t;
        c.fill(t);
        XpTiffTagStringsFacade facade(XpStringT<char>(c.path), t.tags, m_strings, m_lensTable, false);
        EXPECT_EQ(S(facade.GetPicturemoodString(XpTiffTagStringsFacade::GetFileType(c.path), t.note)),
                  c.text);
    }
    Tree noNote(true, false);
    XpTiffTagStringsFacade facade(XpStringT<char>("a.zrw"), noNote.tags, m_strings, m_lensTable, false);
    // No maker note at all gives an empty text, whereas a maker note without a usable setting
    // gives "None".
    EXPECT_EQ(S(facade.GetPicturemoodString(xpFileTypeZrw, nullptr)), "");
}

TEST_F(InfoPanel, ColorSpaceByFileTypeAndProfile)
{
    // The wide-gamut flag wins for JPEG and TIFF even when the tag is absent, but raw files ignore
    // it. Otherwise the tag decides: 1 is sRGB, 0xFFFF is shown as Adobe RGB and 2 as
    // uncalibrated. GIF files get no text.
    const struct
    {
        const char* path;
        bool wideGamut;
        int colorSpace; // -1: no tag
        const char* text;
    } cases[] = {
        {"a.jpg", false, 1, "sRGB"},
        {"a.jpg", false, 0xFFFF, "Adobe RGB"},
        {"a.jpg", true, 1, "Wide Gamut RGB"},
        {"a.tif", true, 0xFFFF, "Wide Gamut RGB"},
        {"a.tif", false, 2, "Uncalibrated"},
        {"a.zrw", true, 1, "sRGB"},
        {"a.kxf", false, 0xFFFF, "Adobe RGB"},
        {"a.gif", false, 1, ""},
        {"a.jpg", false, -1, ""},
        {"a.jpg", true, -1, "Wide Gamut RGB"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.colorSpace) + (c.wideGamut ? " wide" : ""));
        Tree t;
        if (c.colorSpace >= 0)
        {
            t.exif->AddShort(40961, static_cast<unsigned short>(c.colorSpace));
        }
        XpTiffTagStringsFacade facade(XpStringT<char>(c.path), t.tags, m_strings, m_lensTable, c.wideGamut);
        EXPECT_EQ(S(facade.GetColorSpaceString(XpTiffTagStringsFacade::GetFileType(c.path), t.exif)), c.text);
    }
}

TEST_F(InfoPanel, WideGamutProfileOfJpegAndTiff)
{
    Tree written;
    FillCameraJpegTags(written); // ColorSpace says sRGB
    const Bytes tiff = TiffBytes(*written.tags);
    const std::string wide = m_folder.Path("wide.jpg");
    tagtest::WriteFileBytes(wide, MakeJpeg(16, 8, tiff, IccProfile("Wide Gamut RGB")));
    const std::string srgb = m_folder.Path("srgb.jpg");
    tagtest::WriteFileBytes(srgb, MakeJpeg(16, 8, tiff, IccProfile("sRGB IEC61966-2.1")));
    const std::string plain = m_folder.Path("plain.jpg");
    tagtest::WriteFileBytes(plain, MakeJpeg(16, 8, tiff, Bytes()));
    // JPEG bytes under a raw file's name. The extension sets the file type, so the embedded
    // profile must not count here.
    const std::string rawNamed = m_folder.Path("wide.zrw");
    tagtest::WriteFileBytes(rawNamed, MakeJpeg(16, 8, tiff, IccProfile("Wide Gamut RGB")));

    // A TIFF whose IFD0 embeds the profile.
    Tree tiffTree(false);
    tiffTree.ifd0->AddLong(256, 4);
    tiffTree.ifd0->AddLong(257, 2);
    // Written in capitals to show that the description is compared without regard to case. Tag
    // 34675 is where TIFF keeps an ICC profile; the file needs no pixel data for this check.
    const Bytes profile = IccProfile("WIDE GAMUT RGB");
    tiffTree.ifd0->AddUndefined(34675, profile.data(), static_cast<unsigned long>(profile.size()));
    const std::string tiffPath = m_folder.Path("wide.tif");
    tagtest::WriteFileBytes(tiffPath, TiffBytes(*tiffTree.tags));

    // The description has to match as a whole: "Wide Gamut" alone is not enough. Files without a
    // profile and missing files give false.
    const struct
    {
        std::string path;
        const char* name;
        bool wide;
    } cases[] = {
        {wide, "Wide Gamut RGB", true},
        {wide, "wide gamut rgb", true},
        {wide, "Wide Gamut", false},
        {srgb, "Wide Gamut RGB", false},
        {plain, "Wide Gamut RGB", false},
        {tiffPath, "Wide Gamut RGB", true},
        {rawNamed, "Wide Gamut RGB", false},
        {m_folder.Path("missing.jpg"), "Wide Gamut RGB", false},
        {m_folder.Path("missing.tif"), "", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path + " / " + c.name);
        EXPECT_EQ(
            XpTiffTagStringsFacade::CheckColorSpaceWideGamutRGB(XpStringT<char>(c.path.c_str()), c.name),
            c.wide);
    }

    // The panel of the wide-gamut JPEG shows that space whatever its ColorSpace tag says.
    const Bytes wideJpeg = tagtest::ReadFileBytes(wide);
    XpSharedPtr<XpTiffTagManager> tags = LoadJpegTree(wideJpeg);
    // The profile check is a separate step whose result the caller passes on. GetTagData gets it
    // as a flag, and without it the row would show the sRGB of the ColorSpace tag.
    const bool isWide = XpTiffTagStringsFacade::CheckColorSpaceWideGamutRGB(wide.c_str(), "Wide Gamut RGB");
    EXPECT_EQ(Value(Panel(wide, tags, isWide), 25), "Wide Gamut RGB");
    EXPECT_EQ(Value(Panel(srgb, tags, false), 25), "sRGB");
}

TEST_F(InfoPanel, WhiteBalanceFromMakerNoteThenExif)
{
    // The maker note's 277 wins. Without it, Exif 41987 equal to 0 means "Auto", and otherwise the
    // light source in 37384 names the setting: 3 is tungsten, 10 cloudy, 11 shade. The fine tuning
    // from 274 is appended with its sign, "(0)" included, but only to an existing text, so 274
    // alone gives nothing.
    const struct
    {
        long note277;  // -1: none
        // Fine tuning can be negative, so -1 cannot mark a missing tag here as it does for the
        // other fields.
        long note274;  // 0x7FFF: none
        int exif41987; // -1: none
        int exif37384; // -1: none
        const char* text;
    } cases[] = {
        {1, 0x7FFF, 1, 3, "Daylight"},
        {1, -2, -1, -1, "Daylight (-2)"},
        {6, 0, -1, -1, "Color temperature (0)"},
        {-1, 0x7FFF, 0, 3, "Auto"},
        {-1, 3, 0, 3, "Auto (+3)"},
        {-1, 0x7FFF, 1, 3, "Tungsten"},
        {-1, 1, 1, 10, "Cloudy (+1)"},
        {-1, 0x7FFF, 1, -1, ""},
        {-1, 0x7FFF, -1, 11, "Shade"},
        {-1, 2, -1, -1, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        Tree t;
        if (c.note277 >= 0)
        {
            t.note->AddLong(277, static_cast<unsigned long>(c.note277));
        }
        if (c.note274 != 0x7FFF)
        {
            // The tag is an unsigned LONG, so -2 is stored as its two's complement. The expected
            // "(-2)" requires the getter to read it back as a signed number.
            t.note->AddLong(274, static_cast<unsigned long>(c.note274));
        }
        if (c.exif41987 >= 0)
        {
            t.exif->AddShort(41987, static_cast<unsigned short>(c.exif41987));
        }
        if (c.exif37384 >= 0)
        {
            t.exif->AddShort(37384, static_cast<unsigned short>(c.exif37384));
        }
        XpTiffTagStringsFacade facade(XpStringT<char>("a.jpg"), t.tags, m_strings, m_lensTable, false);
        EXPECT_EQ(S(facade.GetWhiteBalanceString(t.exif, t.note)), c.text);
    }
    Tree t;
    XpTiffTagStringsFacade facade(XpStringT<char>("a.jpg"), t.tags, m_strings, m_lensTable, false);
    EXPECT_EQ(S(facade.GetWhiteBalanceString(nullptr, nullptr)), "");
}

TEST_F(InfoPanel, PictureSettingsFromMakerNoteThenExif)
{
    using Getter =
        XpStringT<char> (XpTiffTagStringsFacade::*)(const XpTiffTagIFD*, const XpTiffTagIFD*) const;
    // The three getters share one signature, so a member pointer lets the same cases run for each.
    // Their tags differ, and sharpness has its own words, "Soft" and "Hard" where the others say
    // "Low" and "High".
    const struct
    {
        Getter get;
        unsigned short noteTag;
        unsigned short exifTag;
    } settings[] = {
        {&XpTiffTagStringsFacade::GetSaturationString, 8197, 41993},
        {&XpTiffTagStringsFacade::GetContrastString, 8196, 41992},
        {&XpTiffTagStringsFacade::GetSharpnessString, 8198, 41994},
    };
    // The wording tells the source: zero is "Standard" from the maker note but "Normal" from Exif.
    // A signed value in the maker note wins; with a LONG, no tag or no maker note, the Exif value
    // is used, and values it does not know, like 7, give "Other".
    const struct
    {
        int noteType; // 0: none, 4 LONG, 9 SLONG
        long noteValue;
        int exifValue; // -1: none
        bool withNote;
        const char* saturationOrContrast;
        const char* sharpness;
    } cases[] = {
        {9, 2, 1, true, "+2", "+2"},
        {9, 0, 1, true, "Standard", "Standard"},
        {9, -3, -1, true, "-3", "-3"},
        {4, 2, 1, true, "Low", "Soft"}, // the maker note's value must be signed
        {0, 0, 2, true, "High", "Hard"},
        {9, 2, 0, false, "Normal", "Normal"},
        {0, 0, 7, true, "Other", "Other"},
        {0, 0, -1, true, "", ""},
    };
    for (const auto& s : settings)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::to_string(s.noteTag) + " " + c.saturationOrContrast);
            Tree t(true, c.withNote);
            // Without a maker note t.note is null, so withNote must be tested before the tag is
            // added. The case that has a type but no note checks that the getters accept a null
            // maker note.
            if (c.withNote && c.noteType == 9)
            {
                t.note->AddSLong(s.noteTag, c.noteValue);
            }
            else if (c.withNote && c.noteType == 4)
            {
                t.note->AddLong(s.noteTag, static_cast<unsigned long>(c.noteValue));
            }
            if (c.exifValue >= 0)
            {
                t.exif->AddShort(s.exifTag, static_cast<unsigned short>(c.exifValue));
            }
            XpTiffTagStringsFacade facade(XpStringT<char>("a.jpg"), t.tags, m_strings, m_lensTable, false);
            EXPECT_EQ(S((facade.*s.get)(t.exif, t.note)),
                      s.noteTag == 8198 ? c.sharpness : c.saturationOrContrast);
        }
    }
}

// Quality shows for JPEG and TIFF files only; rows shown only when not empty come and go.
TEST_F(InfoPanel, RowsShownOnlyWithAValue)
{
    const struct
    {
        const char* path;
        bool quality;
    } files[] = {{"/p/a.jpg", true}, {"/p/a.tif", true}, {"/p/a.zrw", false}, {"/p/a.gif", false}};
    for (const auto& f : files)
    {
        SCOPED_TRACE(f.path);
        Tree t;
        // Quality 5 is "Extra fine". It adds one row for the JPEG and the TIFF, while the raw file
        // and the GIF stay at 36 rows with the same tag.
        t.note->AddLong(258, 5);
        XpTiffTagStringsFacade facade(XpStringT<char>(f.path), t.tags, m_strings, m_lensTable, false);
        const XpFileType type = XpTiffTagStringsFacade::GetFileType(f.path);
        EXPECT_EQ(S(facade.GetImageQualityString(type, t.note)), f.quality ? "Extra fine" : "");
        Rows rows = Panel(f.path, t.tags);
        EXPECT_EQ(rows.size(), kAlwaysShownRows + (f.quality ? 1 : 0));
        EXPECT_EQ(Value(rows, 53), f.quality ? "Extra fine" : "<none>");

        t.exif->AddShort(41989, 28);
        t.note->AddSLong(8199, 0);
        // Tag 258 is added a second time, and the expected missing quality row depends on this 4
        // taking the place of the 5 above. The two rows gained are the 35 mm equivalent and the
        // hue, which do not depend on the file type.
        t.note->AddLong(258, 4); // not a quality the panel names
        rows = Panel(f.path, t.tags);
        EXPECT_EQ(rows.size(), kAlwaysShownRows + 2);
        EXPECT_EQ(Value(rows, 50), "28.0 mm");
        EXPECT_EQ(Value(rows, 54), "Standard");
        EXPECT_EQ(Value(rows, 53), "<none>");
    }
}

// Tags of the wrong type, without values or in the wrong place give empty or fallback texts.
TEST_F(InfoPanel, BadTagsNeverCrash)
{
    const unsigned short exifTags[] = {33434, 33437, 34850, 34855, 36867, 37377, 37378, 37380, 37381, 37383,
                                       37384, 37385, 37386, 40961, 41987, 41989, 41992, 41993, 41994};
    const unsigned short noteTags[] = {258,   260,   274,   277,   8196,  8197,  8198,  8199,
                                       8200,  8201,  45088, 45089, 45090, 45091, 45092, 45093,
                                       45094, 45095, 45097, 45098, 45099, 0xB000};
    const unsigned short ifd0Tags[] = {256, 257, 271, 272, 274, 305, 306};
    // Each maker builds one kind of bad value for a given tag number. The first five have the
    // length zero in different types; the others have values that are awkward to read. A new
    // object is made per call because each one goes into a tree of its own or under another tag.
    const std::function<XpTiffTagDataBase*(unsigned short)> makers[] = {
        [](unsigned short tag) { return new XpTiffTagData<XpTiffTagTypeAscii>(tag, 0); },
        [](unsigned short tag) { return new XpTiffTagData<XpTiffTagTypeLong>(tag, 0); },
        [](unsigned short tag) { return new XpTiffTagData<XpTiffTagTypeShort>(tag, 0); },
        [](unsigned short tag) { return new XpTiffTagData<XpTiffTagTypeSRational>(tag, 0); },
        [](unsigned short tag) { return new XpTiffTagData<XpTiffTagTypeUndefined>(tag, 0); },
        [](unsigned short tag)
        {
            auto* data = new XpTiffTagData<XpTiffTagTypeAscii>(tag, 3);
            data->SetData('x', 0), data->SetData('y', 1), data->SetData('z', 2); // no terminator
            return data;
        },
        [](unsigned short tag)
        {
            auto* data = new XpTiffTagData<XpTiffTagTypeRational>(tag, 1);
            // A zero denominator, which a plain division for apertures or exposure times would
            // trip over.
            data->SetData({7, 0}, 0);
            return data;
        },
        [](unsigned short tag)
        {
            auto* data = new XpTiffTagData<XpTiffTagTypeSLong>(tag, 1);
            // The smallest 32-bit integer, which has no positive counterpart, so negating it to
            // print a sign would overflow. It is written as a difference because 2147483648 does
            // not fit into an int.
            data->SetData(-2147483647 - 1, 0);
            return data;
        },
        [](unsigned short tag)
        {
            auto* data = new XpTiffTagData<XpTiffTagTypeByte>(tag, 1);
            data->SetData(0xFF, 0);
            return data;
        },
        [](unsigned short tag)
        {
            // A pointer to an IFD where a number or text is expected; the IFD exists but is empty.
            auto* pointer = new XpTiffTagDataIFD(tag);
            pointer->AddIFD(new XpTiffTagIFD);
            return pointer;
        },
    };
    const std::string jpeg = m_folder.Path("bad.jpg");
    // A real JPEG, so that its size can be read and the bad tags are the only trouble. The other
    // paths below do not exist.
    tagtest::WriteFileBytes(jpeg, MakeJpeg(8, 8, Bytes(), Bytes()));
    // Every tag of the three IFDs gets the same kind of bad value at once. Which fallback texts
    // appear is left open; the test requires GetTagData to return 0 and the row count to stay
    // between 36 and 39, the optional rows being the one thing that may vary.
    for (const auto& make : makers)
    {
        Tree t;
        for (unsigned short tag : ifd0Tags)
        {
            t.ifd0->AddTagData(make(tag));
        }
        for (unsigned short tag : exifTags)
        {
            t.exif->AddTagData(make(tag));
        }
        for (unsigned short tag : noteTags)
        {
            t.note->AddTagData(make(tag));
        }
        for (const std::string& path : {jpeg, std::string("/p/a.tif"), std::string("/p/a.zrw"),
                                        std::string("/p/a.kxf"), std::string("/p/a")})
        {
            const Rows rows = Panel(path, t.tags, true);
            EXPECT_GE(rows.size(), kAlwaysShownRows);
            EXPECT_LE(rows.size(), kAlwaysShownRows + 3);
        }
    }
    // Maker-note and Exif pointers that lead nowhere.
    for (const auto& make : makers)
    {
        // Built by hand, because Tree would add a valid Exif pointer. Here the pointer tags
        // themselves carry the bad values, so there is no Exif or maker note data for the optional
        // rows and exactly 36 rows remain.
        XpSharedPtr<XpTiffTagManager> tags(new XpTiffTagManager);
        tags->Create();
        auto* ifd0 = new XpTiffTagIFD;
        ifd0->AddTagData(make(XpTiffTagManager::tagExifIFD));
        ifd0->AddTagData(make(XpTiffTagManager::tagSubIFDs));
        tags->GetRootIFD()->AddIFD(ifd0);
        EXPECT_EQ(Panel("/p/a.zrw", tags).size(), kAlwaysShownRows);
    }
}
