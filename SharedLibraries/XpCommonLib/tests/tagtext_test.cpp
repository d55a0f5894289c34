// Tag values as numbers and texts, with the application's own string and lens tables.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "XpImageErrors.h"
#include "XpStringsManager.h"
#include "XpTestSupport.h"
#include "XpTiffTagManager.h"

namespace
{

std::string S(const XpStringT<char>& text)
{
    return std::string(text.GetBuffer());
}

// The tables are the application's own, reached by climbing four levels from the test data
// directory. If either place moves, SetUp fails before a test body runs.
const std::string kResources = std::string(XP_TEST_DATA_DIR) + "/../../../../Resources/";

class TagText : public ::testing::Test
{
protected:
    // Builds the tree root, IFD0, Exif (34665) and maker note (37500) with no other tags, so a
    // test adds just the values it asks about. A fatal failure here makes gtest skip the test
    // body, which would otherwise run without its texts.
    void SetUp() override
    {
        ASSERT_EQ(m_table.Initialize((kResources + "Strings.xml").c_str()), 0);
        ASSERT_EQ(m_lensTable.Initialize((kResources + "LensTable.xml").c_str()), 0);
        m_strings.Entry(&m_table);
        m_tags.Create();
        m_ifd0 = new XpTiffTagIFD;
        m_exif = new XpTiffTagIFD;
        m_note = new XpTiffTagIFD;
        m_note->SetMakerNote(true);
        // Nodes are linked from the inside out: a pointer entry gets its directory first and is
        // then added to the parent. The raw pointers stay in use, since tests keep adding tags
        // through them.
        auto* notePointer = new XpTiffTagDataIFD(37500);
        notePointer->AddIFD(m_note);
        m_exif->AddTagData(notePointer);
        auto* exifPointer = new XpTiffTagDataIFD(34665);
        exifPointer->AddIFD(m_exif);
        m_ifd0->AddTagData(exifPointer);
        m_tags.GetRootIFD()->AddIFD(m_ifd0);
    }

    std::string Exif(unsigned short tag) const { return S(m_tags.ExifToString(tag, m_exif, m_strings)); }
    std::string Note(unsigned short tag) const
    {
        return S(m_tags.MakerNoteToString(tag, m_note, m_strings, m_lensTable));
    }
    std::vector<std::string> Flash(const XpTiffTagIFD* ifd) const
    {
        std::vector<XpStringT<char>> texts;
        m_tags.ExifToStrings(37385, ifd, m_strings, texts);
        std::vector<std::string> out;
        for (const auto& t : texts)
        {
            out.push_back(S(t));
        }
        return out;
    }

    // Numbers are formatted with the user's conventions: pin them.
    xptest::ScopedEnv m_locale{{"LC_ALL", "C"}, {"LC_NUMERIC", std::nullopt}, {"LANG", "C"}};
    XpStringsManager m_table;
    XpStringsManager m_lensTable;
    XpStringsManagerList m_strings;
    XpTiffTagManager m_tags;
    XpTiffTagIFD* m_ifd0 = nullptr;
    XpTiffTagIFD* m_exif = nullptr;
    XpTiffTagIFD* m_note = nullptr;
};

} // namespace

// Times under a second become "1/x" with x = d / n, whole when it divides evenly (1250 / 10 gives
// "1/125") and with one decimal otherwise (3 / 2 gives "1/1.5"). From one second up the text is
// decimal seconds, so 5/2 reads "2.5". A zero on either side gives no text, and two minus signs
// cancel.
TEST_F(TagText, ExposureTimeTexts)
{
    const struct
    {
        long n;
        long d;
        const char* text;
    } cases[] = {
        {1, 3, "1/3"},     {2, 3, "1/1.5"}, {100, 105, "1/1.0"}, {0, 1, ""},        {1, 0, ""},
        {1, 1, "1.0"},     {30, 1, "30.0"}, {5, 2, "2.5"},       {1, 250, "1/250"}, {10, 1250, "1/125"},
        {10, 25, "1/2.5"}, {1, 2, "1/2"},   {-1, -250, "1/250"}, {10, 29, "1/2.9"}, {100, 295, "1/3.0"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(S(XpTiffTagManager::GetExportureTimeString(c.n, c.d)), c.text) << c.n << "/" << c.d;
    }
}

// The steps share one Exif directory and build on each other. Adding a tag again takes the place
// of its earlier value, so the order of the Add calls decides which source is in force at each
// check.
TEST_F(TagText, ShutterFromExposureTimeOrApexValue)
{
    XpTiffRationalValue value{};
    // An APEX value v stands for 2^-v seconds, given as the customary camera figure: -5 is 32 s
    // and becomes 30, while 12 is 1/4096 s and becomes "1/4000".
    ASSERT_TRUE(XpTiffTagManager::ApexToShutterSpeedValue(-5, value));
    EXPECT_EQ(value.numerator, 30u);
    EXPECT_EQ(S(XpTiffTagManager::ApexToShutterSpeedString(12)), "1/4000");
    EXPECT_FALSE(XpTiffTagManager::ApexToShutterSpeedValue(13, value));
    EXPECT_FALSE(XpTiffTagManager::ApexToShutterSpeedValue(-6, value));
    EXPECT_EQ(S(XpTiffTagManager::ApexToShutterSpeedString(13)), "");

    EXPECT_FALSE(m_tags.GetShutterSpeedValue(value));
    EXPECT_EQ(Exif(33434), "");
    m_exif->AddSRational(37377, 66, 10); // APEX 6.6 rounds to 7
    ASSERT_TRUE(m_tags.GetShutterSpeedValue(value));
    EXPECT_EQ(value.denominator, 125u);
    EXPECT_EQ(Exif(37377), "1/125 sec");
    EXPECT_EQ(Exif(33434), "1/125 sec");  // from the tree's Exif IFD whichever tag is asked
    m_exif->AddSRational(37377, 131, 10); // APEX 13: no value
    EXPECT_FALSE(m_tags.GetShutterSpeedValue(value));
    // The lookup falls through to the APEX entry, which still holds 13.1, and finds nothing.
    m_exif->AddSRational(33434, 1, 250); // ExposureTime of the wrong type is not used
    EXPECT_FALSE(m_tags.GetShutterSpeedValue(value));
    // The same numbers as RATIONAL are accepted, and the unusable APEX entry no longer matters.
    m_exif->AddRational(33434, 1, 250);
    EXPECT_EQ(S(m_tags.GetShutterSpeedString()), "1/250");
}

TEST_F(TagText, ApertureExposureAndLengths)
{
    // An APEX aperture of 3 is the f-number sqrt(2)^3 = 2.828, shown with one decimal.
    m_exif->AddRational(37378, 3, 1);
    EXPECT_EQ(Exif(33437), "F2.8"); // FNumber missing: the aperture value
    double fnumber = 0;
    ASSERT_TRUE(m_tags.GetFNumber(fnumber));
    EXPECT_NEAR(fnumber, std::pow(std::sqrt(2.0), 3), 1e-12);
    // Once present, FNumber wins over the aperture value: the number moves from 2.828 to 2.8.
    m_exif->AddRational(33437, 28, 10);
    EXPECT_EQ(Exif(33437), "F2.8");
    ASSERT_TRUE(m_tags.GetFNumber(fnumber));
    EXPECT_DOUBLE_EQ(fnumber, 2.8);
    m_exif->AddRational(37381, 4, 1);
    EXPECT_EQ(Exif(37381), "F4.0");
    EXPECT_EQ(Exif(37378), "F2.8");

    // Zero gets a sign too, thirds are rounded to one decimal (2/3 is 0.667, hence "+0.7"), and a
    // zero denominator counts as no bias instead of dividing.
    const struct
    {
        long n;
        long d;
        const char* text;
    } biases[] = {{-1, 3, "-0.3 EV"}, {2, 3, "+0.7 EV"}, {0, 1, "+0.0 EV"}, {1, 0, "+0.0 EV"}};
    for (const auto& b : biases)
    {
        m_exif->AddSRational(37380, b.n, b.d);
        EXPECT_EQ(Exif(37380), b.text);
    }
    m_exif->AddRational(37386, 50, 1);
    EXPECT_EQ(Exif(37386), "50.0 mm");
    m_exif->AddShort(41989, 75);
    EXPECT_EQ(Exif(41989), "75.0 mm");
    m_exif->AddRational(282, 72, 1);
    EXPECT_EQ(Exif(282), "72.0");
    m_exif->AddShort(34855, 200);
    EXPECT_EQ(Exif(34855), "200");
    EXPECT_EQ(Exif(40000), "");
    EXPECT_EQ(S(m_tags.ExifToString(33437, nullptr, m_strings)), "");
}

// Bit 0 of the flash value says fired, bits 3 and 4 give the mode and bit 6 red-eye reduction.
// 0x41 sets bits 0 and 6 and leaves mode 0; 0x19 sets bits 0, 3 and 4, which is mode 3, "Auto
// flash".
TEST_F(TagText, FlashGivesThreeTexts)
{
    // Nothing has been added yet: an absent tag reads like the value 0 and gives three texts,
    // whereas a null directory further down gives none.
    EXPECT_EQ(Flash(m_exif),
              (std::vector<std::string>{"Flash did not fire", "Unknown mode", "No red-eye reduction"}));
    m_exif->AddShort(37385, 0x41);
    EXPECT_EQ(Flash(m_exif), (std::vector<std::string>{"Flash fired", "Unknown mode", "Red-eye reduction"}));
    m_exif->AddShort(37385, 0x19);
    EXPECT_EQ(Flash(m_exif), (std::vector<std::string>{"Flash fired", "Auto flash", "No red-eye reduction"}));
    EXPECT_TRUE(Flash(nullptr).empty());
    // The single-text function answers nothing for flash, whose value needs three texts.
    EXPECT_EQ(Exif(37385), "");
    std::vector<XpStringT<char>> one;
    m_tags.ExifToStrings(37386, m_exif, m_strings, one);
    EXPECT_EQ(one.size(), 1u);
}

TEST_F(TagText, ValuesThroughTheStringTables)
{
    m_ifd0->AddShort(274, 6);
    EXPECT_EQ(S(m_tags.TiffToString(274, m_ifd0, m_strings)), "Rotated 90° clockwise");
    m_ifd0->AddShort(274, 9);
    EXPECT_EQ(S(m_tags.TiffToString(274, m_ifd0, m_strings)), "Unknown");
    m_exif->AddShort(41987, 0);
    EXPECT_EQ(Exif(41987), "Auto");
    m_exif->AddShort(40961, 0xFFFF);
    EXPECT_EQ(Exif(40961), "Adobe RGB");
    m_exif->AddShort(37383, 2);
    EXPECT_EQ(Exif(37383), "Center-weighted average");
    // Without a table for the tag, every value is shown.
    auto* iso = new XpTiffTagData<XpTiffTagTypeShort>(34855, 2);
    iso->SetData(100, 0), iso->SetData(200, 1);
    m_exif->AddTagData(iso);
    EXPECT_EQ(S(XpTiffTagManager::getTagValue(m_exif, "ExifTag", 34855, m_strings)), "100, 200");
    EXPECT_EQ(S(XpTiffTagManager::getTagValue(nullptr, "ExifTag", 34855, m_strings)), "");

    m_ifd0->AddAscii(271, "Tavu");
    m_ifd0->AddAscii(33432, "(c) someone");
    EXPECT_EQ(S(m_tags.TiffToString(271, m_ifd0, m_strings)), "Tavu");
    EXPECT_EQ(S(m_tags.TiffToString(33432, m_ifd0, m_strings)), "(c) someone");
    m_ifd0->AddAscii(305, "software");
    EXPECT_EQ(S(m_tags.TiffToString(305, m_ifd0, m_strings)), "");
}

TEST_F(TagText, DatesAreShownInTheUsersForm)
{
    const XpDateTime date(2021, 3, 4, 5, 6, 7);
    // The expected text comes from the formatting call itself, so the test checks the parsing and
    // the choice of format without fixing the look of a date.
    const std::string localized =
        S(date.GetLocalizedDateTimeString(XpDateTime::DateFormatShort, XpDateTime::TimeFormatMedium, false));
    m_ifd0->AddAscii(306, "2021:03:04 05:06:07");
    EXPECT_EQ(S(m_tags.TiffToString(306, m_ifd0, m_strings)), localized);
    m_exif->AddAscii(36867, "2021:03:04 05:06:07");
    EXPECT_EQ(Exif(36867), localized);
    // Blanks cannot be parsed as a date, so the stored text is passed through unchanged.
    m_exif->AddAscii(36868, "    :  :     :  :  ");
    EXPECT_EQ(Exif(36868), "    :  :     :  :  ");
}

TEST_F(TagText, MakerNoteSettings)
{
    // Type 3 is SHORT, 4 is LONG and 9 is SLONG. The stored type matters: 5500 in 45089 reads
    // "5500K" as LONG and gives nothing as SHORT. 45090 goes by the low 16 bits as a signed
    // number, so 0xFFFD is -3 and reads "G3", and 0x10003 is 3 and reads "M3".
    const struct
    {
        unsigned short tag;
        unsigned short type;
        long value;
        const char* text;
    } cases[] = {
        {45089, 4, 0, "----"},     {45089, 4, 5500, "5500K"}, {45089, 3, 5500, ""},
        {45090, 4, 3, "M3"},       {45090, 4, 0xFFFD, "G3"},  {45090, 4, 0, "0"},
        {45090, 4, 0x10003, "M3"}, {45094, 4, 1, "On"},       {45094, 4, 2, "Off"},
        {258, 4, 3, "Fine"},       {258, 4, 4, ""},           {258, 3, 3, ""},
        {274, 4, 2, "+2"},         {274, 4, -2, "-2"},        {274, 4, 0, "0"},
        {8200, 4, 0xFFFF, "Low"},  {8200, 4, 7, "---"},       {45091, 4, 2, "Standard"},
        {8196, 9, 2, "+2"},        {8197, 9, -1, "-1"},       {8198, 9, 0, "Standard"},
        {8199, 4, 2, ""},          {277, 4, 1, "Daylight"},   {8201, 3, 1, "On"},
        {45092, 4, 9, "---"},      {45093, 4, 0, "Off"},      {1234, 4, 1, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.tag) + "=" + std::to_string(c.value));
        if (c.type == 3)
        {
            m_note->AddShort(c.tag, static_cast<unsigned short>(c.value));
        }
        else if (c.type == 9)
        {
            m_note->AddSLong(c.tag, c.value);
        }
        else
        {
            m_note->AddLong(c.tag, static_cast<unsigned long>(c.value));
        }
        // Some rows reuse the tag of the row before (45089 as LONG, then as SHORT), so this relies
        // on a new entry replacing the old one together with its type.
        EXPECT_EQ(Note(c.tag), c.text);
    }
    m_note->AddSRational(260, -1, 3);
    EXPECT_EQ(Note(260), "-0.3 EV");
    m_note->AddRational(260, 1, 3);
    EXPECT_EQ(Note(260), "");
    EXPECT_EQ(Note(9999), "");
    EXPECT_EQ(S(m_tags.MakerNoteToString(277, nullptr, m_strings, m_lensTable)), "");
}

TEST_F(TagText, LensNames)
{
    // Bytes 1-2 and 3-4 hold the focal lengths and bytes 5 and 6 the f-numbers, in BCD: 00 18, 00
    // 70, 35, 45 reads 18-70mm F3.5-4.5. A second length of zero means a single focal length. The
    // first two rows differ just in bytes 0 and 7, which add the words around the numbers.
    const struct
    {
        unsigned char bytes[8];
        const char* name;
    } described[] = {
        {{0x00, 0x00, 0x18, 0x00, 0x70, 0x35, 0x45, 0x00}, "18-70mm F3.5-4.5"},
        {{0x01, 0x00, 0x18, 0x00, 0x70, 0x35, 0x45, 0x25}, "Tavu 18-70mm F3.5-4.5 Premium Compact Silent"},
        {{0x02, 0x00, 0x50, 0x00, 0x00, 0x18, 0x00, 0x4A}, "50mm F1.8 Reflex Wide Linear"},
        {{0x00, 0x01, 0x00, 0x00, 0x00, 0x40, 0x00, 0x60}, "100mm F4.0 Macro"},
    };
    for (const auto& d : described)
    {
        XpStringT<char> name("old");
        ASSERT_EQ(XpTiffTagManager::ConvertNewLensIdToLensName(name, d.bytes, 8), 0);
        EXPECT_EQ(S(name), d.name);
        // The bytes are stored under 45098 but asked for under 45095, which consults them first.
        m_note->AddUndefined(45098, d.bytes, 8);
        EXPECT_EQ(Note(45095), d.name);
    }
    // Both errors must leave the output string as it was, hence a value that can be recognised.
    XpStringT<char> name("kept");
    const unsigned char zeros[8] = {};
    EXPECT_EQ(XpTiffTagManager::ConvertNewLensIdToLensName(name, zeros, 8), xperrImageTagNotFound);
    EXPECT_EQ(XpTiffTagManager::ConvertNewLensIdToLensName(name, described[0].bytes, 7),
              xperrImageTagNotFound);
    EXPECT_EQ(S(name), "kept");

    m_note->AddUndefined(45098, zeros, 8); // no name: the lens number decides
    EXPECT_EQ(Note(45095), "");
    const struct
    {
        unsigned long number;
        const char* name;
    } numbered[] = {{25611, "Tavu 70-300mm F4-5.6"}, {255, "Tavu 55-200mm F4-5.6"}, {9999, "Unknown lens"}};
    for (const auto& n : numbered)
    {
        m_note->AddLong(45095, n.number);
        EXPECT_EQ(Note(45095), n.name);
    }
}

TEST_F(TagText, NumbersAndFlagsOfTheTree)
{
    EXPECT_EQ(m_tags.ToDouble(282), 0.0);
    m_exif->AddRational(282, 3, 2);
    m_exif->AddSRational(37380, -1, 4);
    m_exif->AddSRational(37381, 1, 0);
    m_exif->AddSLong(0x9001, -7);
    m_exif->AddLong(0x9002, 0xFFFFFFFF);
    m_exif->AddFloat(0x9003, 0.5f);
    m_exif->AddDouble(0x9004, 0.25);
    m_exif->AddByte(0x9005, 200);
    m_exif->AddAscii(0x9006, "12");
    EXPECT_EQ(m_tags.ToDouble(282), 1.5);
    EXPECT_EQ(m_tags.ToDouble(37380), -0.25);
    EXPECT_EQ(m_tags.ToDouble(37381), 0.0);
    EXPECT_EQ(m_tags.ToDouble(0x9001), -7.0);
    EXPECT_EQ(m_tags.ToDouble(0x9002), 4294967295.0);
    EXPECT_EQ(m_tags.ToDouble(0x9003), 0.5);
    EXPECT_EQ(m_tags.ToDouble(0x9004), 0.25);
    EXPECT_EQ(m_tags.ToDouble(0x9005), 200.0);
    EXPECT_EQ(m_tags.ToDouble(0x9006), 0.0);
    EXPECT_EQ(m_tags.ToDouble(34665), 0.0); // a pointer entry

    EXPECT_FALSE(m_tags.IsAdobeRGB());
    m_exif->AddShort(40961, 0xFFFF);
    EXPECT_TRUE(m_tags.IsAdobeRGB());

    // -1 stands for no value and covers an absent entry as well as one of the wrong type: 3 is
    // ignored as SHORT and returned as LONG.
    EXPECT_EQ(m_tags.GetPicturemood(), -1);
    m_note->AddShort(45097, 3);
    EXPECT_EQ(m_tags.GetPicturemood(), -1);
    m_note->AddLong(45097, 3);
    EXPECT_EQ(m_tags.GetPicturemood(), 3);
    EXPECT_EQ(m_tags.GetTavuProMode(), -1);
    const unsigned char five[1] = {5};
    m_note->AddUndefined(0x2000, five, 1);
    EXPECT_EQ(m_tags.GetTavuProMode(), 5);

    EXPECT_FALSE(m_tags.IsMultiFramePhoto());
    auto* inner = new XpTiffTagDataIFD(330);
    auto* frames = new XpTiffTagIFD;
    frames->AddUndefined(0x1000, five, 1);
    inner->AddIFD(frames);
    m_note->AddTagData(inner);
    EXPECT_TRUE(m_tags.IsMultiFramePhoto());

    EXPECT_EQ(m_tags.GetKXFCompression(), 0u);
    auto* rawPointer = new XpTiffTagDataIFD(330);
    auto* raw = new XpTiffTagIFD;
    // The directory hangs on IFD0's 330 entry and is changed in place below, so the three checks
    // see different states of it.
    raw->AddShort(0x7000, 3);
    rawPointer->AddIFD(raw);
    m_ifd0->AddTagData(rawPointer);
    EXPECT_EQ(m_tags.GetKXFCompression(), 3u);
    raw->AddShort(259, 1);
    EXPECT_EQ(m_tags.GetKXFCompression(), 0u);
    raw->AddShort(259, 6);
    raw->AddShort(0x7000, 1);
    EXPECT_EQ(m_tags.GetKXFCompression(), 0u);

    EXPECT_EQ(XpTiffTagManager::BCD2ByteToInt(0x12, 0x34), 1234);
    EXPECT_EQ(S(XpTiffTagManager::BCD1ByteToFNum(0x35)), "3.5");
}

TEST_F(TagText, ImageUniqueId)
{
    std::uint64_t id[2] = {};
    // The text must be 32 hex digits, in either case. The rows try upper case, 31 digits, a letter
    // past f and, as null, an absent tag.
    const struct
    {
        const char* text;
        long result;
    } cases[] = {
        {"00112233445566778899AABBCCDDEEFF", 0},
        {"00112233445566778899aabbccddeef", xperrImageBadTagValue},
        {"00112233445566778899aabbccddeefg", xperrImageBadTagValue},
        {nullptr, xperrImageBadTagValue},
    };
    for (const auto& c : cases)
    {
        if (c.text != nullptr)
        {
            m_exif->AddAscii(42016, c.text);
        }
        else
        {
            // 42016 is both the highest tag number in this directory and the one added last, so
            // the last entry is the one to remove.
            m_exif->RemoveTagData(m_exif->GetTagDataCount() - 1);
        }
        EXPECT_EQ(m_tags.GetImageUniqueID(id), c.result);
    }
    m_exif->AddAscii(42016, "00112233445566778899aabbccddeeff");
    ASSERT_EQ(m_tags.GetImageUniqueID(id), 0);
    // The first sixteen digits form id[0], most significant first, and the other sixteen id[1].
    EXPECT_EQ(id[0], 0x0011223344556677ULL);
    EXPECT_EQ(id[1], 0x8899AABBCCDDEEFFULL);
    XpTiffTagManager noExif;
    noExif.Create();
    // Without an Exif directory the answer is "not found", while a tag absent from an existing
    // directory counted as a bad value above.
    noExif.GetRootIFD()->AddIFD(new XpTiffTagIFD);
    EXPECT_EQ(noExif.GetImageUniqueID(id), xperrImageTagNotFound);
}

TEST_F(TagText, FaceInformationDate)
{
    bool matches = true;
    EXPECT_FALSE(m_tags.ExistsFaceInfo(&matches));
    EXPECT_FALSE(matches);
    unsigned char face[72] = {};
    // The date is read at offset 6 of the block; 20 bytes are its 19 characters and the NUL.
    std::memcpy(face + 6, "2021:03:04 05:06:07", 20);
    m_note->AddUndefined(0x3000, face, 72);
    m_ifd0->AddAscii(306, "2021:03:04 05:06:07");
    // The return value tells that the block exists, the flag whether its date equals 306 of IFD0.
    // One second of difference clears the flag alone.
    EXPECT_TRUE(m_tags.ExistsFaceInfo(&matches));
    EXPECT_TRUE(matches);
    EXPECT_TRUE(m_tags.ExistsFaceInfo());
    m_ifd0->AddAscii(306, "2021:03:04 05:06:08");
    EXPECT_TRUE(m_tags.ExistsFaceInfo(&matches));
    EXPECT_FALSE(matches);
    m_note->AddUndefined(0x3000, face, 4); // too short to hold a date
    EXPECT_TRUE(m_tags.ExistsFaceInfo(&matches));
    EXPECT_FALSE(matches);
}

TEST_F(TagText, EveryKeyTheTextsUseIsInTheTables)
{
    // These names are looked up at run time, where the compiler cannot check them. A key newly
    // used by the text functions is covered once it is listed here.
    const char* const keys[] = {
        "InformationPanel/Second",
        "InformationPanel/Flash/Used",
        "InformationPanel/Flash/NotUsed",
        "InformationPanel/Flash/On",
        "InformationPanel/Flash/Off",
        "InformationPanel/Flash/0",
        "InformationPanel/Flash/1",
        "InformationPanel/Flash/2",
        "InformationPanel/Flash/3",
        "InformationPanel/Lens/Unknown",
        "InformationPanel/CCIndex/+",
        "InformationPanel/CCIndex/-",
        "InformationPanel/CCIndex/0",
        "InformationPanel/Tremoril/On",
        "InformationPanel/Tremoril/Off",
        "TiffTag/274/Other",
        "ExifTag/34850/Other",
        "ExifTag/37383/Other",
        "ExifTag/37384/Other",
        "ExifTag/40961/Other",
        "ExifTag/40961/65533",
        "ExifTag/41987/Other",
        "ExifTag/41987/0",
        "ExifTag/41990/Other",
        "ExifTag/41992/Other",
        "ExifTag/41993/Other",
        "ExifTag/41994/Other",
        "TavuTag/258/Other",
        "TavuTag/277/Other",
        "TavuTag/8196/Other",
        "TavuTag/8197/Other",
        "TavuTag/8198/Other",
        "TavuTag/8199/Other",
        "TavuTag/8200/Other",
        "TavuTag/8201/Other",
        "TavuTag/45091/Other",
        "TavuTag/45092/Other",
        "TavuTag/45093/Other",
        "Errors/DocumentRead/1",
        "Errors/DocumentRead/2",
        "Errors/DocumentRead/3",
    };
    for (const char* key : keys)
    {
        EXPECT_TRUE(m_strings.IsExistsTag(key)) << key;
    }
    EXPECT_FALSE(S(m_lensTable.FindString("LensTable", "2561")).empty());
}
