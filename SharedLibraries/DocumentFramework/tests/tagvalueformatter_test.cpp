// The tag value texts of the information panel: one table of tag values and their texts, the numbers,
// the flash texts and the class-level formatters.

#include "HfTagValueFormatter.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "XfApplication.h"
#include "XpDateTime.h"
#include "XpTestSupport.h"
#include "XpTiffTag.h"
#include "XpTiffTagIFD.h"
#include "XpTiffTagManager.h"
#include "plat/Defaults.h"
#include "support/HfTestApplication.h"

namespace
{

using hftest::S;

// A tree of IFD0 and an Exif IFD, each filled by the case.
XpSharedPtr<XpTiffTagManager> Tree(const std::function<void(XpTiffTagIFD&)>& ifd0,
                                   const std::function<void(XpTiffTagIFD&)>& exif)
{
    // Builds root → IFD0 → Exif IFD. The Exif IFD hangs from IFD0 through tag 34665, the standard
    // Exif pointer, so both directories exist even when a case fills neither of them.
    XpSharedPtr<XpTiffTagManager> tags(new XpTiffTagManager);
    tags->Create();
    auto* first = new XpTiffTagIFD;
    auto* exifIfd = new XpTiffTagIFD;
    // A case written with {} passes an empty std::function. Calling one throws
    // std::bad_function_call, hence the test before each call.
    if (ifd0)
        ifd0(*first);
    if (exif)
        exif(*exifIfd);
    auto* pointer = new XpTiffTagDataIFD(34665);
    pointer->AddIFD(exifIfd);
    first->AddTagData(pointer);
    tags->GetRootIFD()->AddIFD(first);
    return tags;
}

void Shorts(XpTiffTagIFD& ifd, unsigned short tag, std::vector<unsigned short> values)
{
    // The value count is fixed at construction, so the loop only stores by index and must stay
    // within values.size().
    auto* data = new XpTiffTagData<XpTiffTagTypeShort>(tag, values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        data->SetData(values[i], i);
    ifd.AddTagData(data);
}

void Undefined(XpTiffTagIFD& ifd, unsigned short tag, const std::string& bytes)
{
    // The length passed is the string's own, without a terminating zero: "0221" becomes four bytes
    // and "022" three, which is what the too-short version case relies on.
    ifd.AddUndefined(tag, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

class TagValueFormatter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(plat::Defaults::SetDomain("hftagtext"));
        m_application = std::make_unique<XfApplication>();
        // The global is a plain pointer to the application that m_application owns. The helper is
        // handed only a tag tree, never a string table, so the application with its strings has to
        // be in place before a case runs.
        g_pApplication = m_application.get();
        const std::string path = m_folder.Path("Strings.xml");
        // The missing keys matter as much as those present: 37383 has an Other entry to fall back
        // on, 37384 has none, and the flash modes cover only 0 and 3.
        ASSERT_TRUE(xptest::WriteFile(path, hftest::StringTable({
                                                {"InformationPanel/Second", "s"},
                                                {"InformationPanel/Flash/Used", "Fired"},
                                                {"InformationPanel/Flash/NotUsed", "Not fired"},
                                                {"InformationPanel/Flash/On", "Red-eye on"},
                                                {"InformationPanel/Flash/Off", "Red-eye off"},
                                                {"InformationPanel/Flash/0", "Unknown mode"},
                                                {"InformationPanel/Flash/3", "Auto"},
                                                {"ExifTag/37383/5", "Pattern"},
                                                {"ExifTag/37383/Other", "Other metering"},
                                                {"ExifTag/37384/1", "Daylight"},
                                                {"TiffTag/274/6", "Turned right"},
                                                {"TiffTag/274/Other", "Unusual"},
                                            })));
        ASSERT_EQ(m_application->InitializeStringsManagers({XpStringT<char>(path.c_str())}), 0);
    }
    void TearDown() override
    {
        // Cleared before the application is destroyed, so the global never points at a dead
        // object.
        g_pApplication = nullptr;
        m_application.reset();
    }

    // Must stay declared before m_env, whose initialiser calls m_folder.Root(); members are
    // initialised in declaration order.
    xptest::TempFolder m_folder{"hftagtext"};
    xptest::ScopedEnv m_env{{"HOME", m_folder.Root()}, {"XDG_CONFIG_HOME", m_folder.Root() + "/config"}};
    std::unique_ptr<XfApplication> m_application;
};

TEST_F(TagValueFormatter, TextsOfTagValues)
{
    // The expected text comes from the library's own formatter because a localized date depends on
    // the locale. It is the same moment as the "2008:06:02 10:20:30" strings in the cases.
    const std::string date =
        S(XpDateTime(2008, 6, 2, 10, 20, 30)
              .GetLocalizedDateTimeString(XpDateTime::DateFormatShort, XpDateTime::TimeFormatLong, false));
    // Without this, an empty result on both sides would let the date cases pass.
    ASSERT_FALSE(date.empty());
    const std::string exposure = S(XpTiffTagManager::GetExportureTimeString(1, 250)) + " s";
    using Fill = std::function<void(XpTiffTagIFD&)>;
    struct Case
    {
        const char* name;
        Fill ifd0;
        Fill exif;
        long tag;
        std::string text;
    };
    // The aperture tags 37378 and 37381 hold APEX values, turned into an F number as 2^(value/2):
    // 30/10 gives 2^1.5 = 2.83, shown as F2.8. A zero denominator is expected to read as 0, not as
    // an error. For 37384 the bare "1" is expected although the table has a text for 1, because
    // that group has no Other entry. Exif versions drop a trailing zero but keep one decimal:
    // "0220" gives 2.2, "0100" gives 1.0.
    const Case cases[] = {
        {"FNumber", {}, [](auto& e) { e.AddRational(33437, 28, 10); }, 33437, "F2.8"},
        {"ApertureValue for a missing FNumber",
         {},
         [](auto& e) { e.AddRational(37378, 30, 10); },
         33437,
         "F2.8"},
        {"ApertureValue itself", {}, [](auto& e) { e.AddRational(37378, 30, 10); }, 37378, "F2.8"},
        {"MaxApertureValue", {}, [](auto& e) { e.AddRational(37381, 3, 1); }, 37381, "F2.8"},
        {"FNumber with a zero denominator", {}, [](auto& e) { e.AddRational(33437, 28, 0); }, 33437, "F0.0"},
        {"no FNumber at all", {}, {}, 33437, ""},
        {"negative bias", {}, [](auto& e) { e.AddSRational(37380, -7, 10); }, 37380, "-0.7 EV"},
        {"positive bias", {}, [](auto& e) { e.AddSRational(37380, 3, 10); }, 37380, "+0.3 EV"},
        {"zero bias", {}, [](auto& e) { e.AddSRational(37380, 0, 10); }, 37380, "+0.0 EV"},
        {"bias over zero", {}, [](auto& e) { e.AddSRational(37380, 5, 0); }, 37380, "+0.0 EV"},
        {"focal length", {}, [](auto& e) { e.AddRational(37386, 500, 10); }, 37386, "50.0 mm"},
        {"date taken", {}, [](auto& e) { e.AddAscii(36867, "2008:06:02 10:20:30"); }, 36867, date},
        {"date digitised", {}, [](auto& e) { e.AddAscii(36868, "2008:06:02 10:20:30"); }, 36868, date},
        {"file date in IFD0", [](auto& i) { i.AddAscii(306, "2008:06:02 10:20:30"); }, {}, 306, date},
        {"not a date", {}, [](auto& e) { e.AddAscii(36867, "yesterday"); }, 36867, "yesterday"},
        {"metering with an entry", {}, [](auto& e) { e.AddShort(37383, 5); }, 37383, "Pattern"},
        {"metering without an entry", {}, [](auto& e) { e.AddShort(37383, 4); }, 37383, "Other metering"},
        {"group without Other", {}, [](auto& e) { e.AddShort(37384, 1); }, 37384, "1"},
        {"enumerated tag, several values",
         {},
         [](auto& e) {
             // For this enumerated tag every value is listed, joined by ", "; the table has no
             // group for it, so the numbers themselves appear.
             Shorts(e, 41992, {1, 2, 3});
         },
         41992,
         "1, 2, 3"},
        {"generic tag, several values",
         {},
         [](auto& e) {
             // The same three values under a generic tag: only the first is shown.
             Shorts(e, 34855, {1, 2, 3});
         },
         34855,
         "1"},
        {"orientation", [](auto& i) { i.AddShort(274, 6); }, {}, 274, "Turned right"},
        {"orientation without an entry", [](auto& i) { i.AddShort(274, 9); }, {}, 274, "Unusual"},
        {"orientation read from IFD0 only", {}, [](auto& e) { e.AddShort(274, 6); }, 274, ""},
        {"make", [](auto& i) { i.AddAscii(271, "Tavu"); }, {}, 271, "Tavu"},
        {"make read from IFD0 only", {}, [](auto& e) { e.AddAscii(271, "Tavu"); }, 271, ""},
        {"Exif version 0221", {}, [](auto& e) { Undefined(e, 36864, "0221"); }, 36864, "2.21"},
        {"Exif version 0220", {}, [](auto& e) { Undefined(e, 36864, "0220"); }, 36864, "2.2"},
        {"Exif version 0100", {}, [](auto& e) { Undefined(e, 36864, "0100"); }, 36864, "1.0"},
        {"Exif version too short", {}, [](auto& e) { Undefined(e, 36864, "022"); }, 36864, ""},
        {"exposure time", {}, [](auto& e) { e.AddRational(33434, 1, 250); }, 33434, exposure},
        {"flash has no single text", {}, [](auto& e) { e.AddShort(37385, 0x19); }, 37385, ""},
    };
    for (const Case& c : cases)
    {
        XfTiffTagHelper helper(Tree(c.ifd0, c.exif));
        EXPECT_EQ(S(helper.ToString(c.tag)), c.text) << c.name;
        std::vector<XpStringT<char>> texts;
        helper.ToStrings(c.tag, texts);
        // Flash is the exception: ToString gives it an empty text, while ToStrings splits it into
        // three. Any other tag yields exactly one text, an empty one when the tag is missing.
        if (c.tag != 37385)
        {
            // An assertion, not an expectation, because texts[0] is read next; a wrong count ends
            // the test and skips the remaining cases.
            ASSERT_EQ(texts.size(), 1u) << c.name;
            EXPECT_EQ(S(texts[0]), c.text) << c.name;
        }
    }
}

TEST_F(TagValueFormatter, NumbersOfTagValues)
{
    using Fill = std::function<void(XpTiffTagIFD&)>;
    struct Case
    {
        const char* name;
        Fill exif;
        long tag;
        double value;
    };
    // 4000000000 lies above the signed 32-bit limit of 2147483647, so it would show a conversion
    // through a signed type. Numbers are not converted as texts are: 37381 stays 3 where its text
    // is F2.8, and version "0221" is 221 rather than 2.21. Ascii text counts as 0 even when it
    // holds digits.
    const Case cases[] = {
        {"byte", [](auto& e) { e.AddByte(41728, 200); }, 41728, 200},
        {"short", [](auto& e) { e.AddShort(34855, 400); }, 34855, 400},
        {"long", [](auto& e) { e.AddLong(40962, 4000000000ul); }, 40962, 4000000000.0},
        {"signed long", [](auto& e) { e.AddSLong(40962, -5); }, 40962, -5},
        {"rational", [](auto& e) { e.AddRational(37386, 500, 10); }, 37386, 50},
        {"rational over zero", [](auto& e) { e.AddRational(37386, 500, 0); }, 37386, 0},
        {"signed rational", [](auto& e) { e.AddSRational(37380, -7, 10); }, 37380, -0.7},
        {"float", [](auto& e) { e.AddFloat(50000, 1.5f); }, 50000, 1.5},
        {"double", [](auto& e) { e.AddDouble(50000, 2.25); }, 50000, 2.25},
        {"APEX value stays APEX", [](auto& e) { e.AddRational(37381, 3, 1); }, 37381, 3},
        {"Exif version", [](auto& e) { Undefined(e, 36864, "0221"); }, 36864, 221},
        {"other text", [](auto& e) { e.AddAscii(42016, "123"); }, 42016, 0},
        {"signed short", [](auto& e) { e.AddTagData(new XpTiffTagData<XpTiffTagTypeSShort>(50001, 1)); },
         50001, 0},
        {"missing", {}, 37386, 0},
    };
    for (const Case& c : cases)
    {
        XfTiffTagHelper helper(Tree({}, c.exif));
        // Compares within a few units in the last place, so the quotient -7/10 need not match the
        // literal bit for bit.
        EXPECT_DOUBLE_EQ(helper.ToDouble(c.tag), c.value) << c.name;
    }
}

TEST_F(TagValueFormatter, FlashGivesThreeTexts)
{
    struct Case
    {
        unsigned short flash;
        std::vector<std::string> texts;
    };
    // The flash value is a bit field: bit 0 is fired, bits 3 and 4 the mode, bit 6 red-eye
    // reduction. 0x19 is 0011001 in binary: fired, mode 3 (Auto), red-eye off. 0x41 is 1000001:
    // fired, mode 0, red-eye on.
    const Case cases[] = {
        {0x19, {"Fired", "Auto", "Red-eye off"}},
        {0x41, {"Fired", "Unknown mode", "Red-eye on"}},
        {0x00, {"Not fired", "Unknown mode", "Red-eye off"}},
    };
    for (const Case& c : cases)
    {
        // Capturing by reference is sound here because Tree calls the lambda before it returns.
        XfTiffTagHelper helper(Tree({}, [&](XpTiffTagIFD& e) { e.AddShort(37385, c.flash); }));
        // The entry already in the vector shows that ToStrings appends and does not clear: one
        // kept plus three new makes four, and the flash texts start at index 1.
        std::vector<XpStringT<char>> texts{XpStringT<char>("kept")};
        helper.ToStrings(37385, texts);
        ASSERT_EQ(texts.size(), 4u) << c.flash;
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(S(texts[i + 1]), c.texts[i]) << c.flash;
    }
}

TEST_F(TagValueFormatter, AnEmptyTreeGivesNothing)
{
    // A null manager, unlike the empty fills above, where the directories exist but hold no such
    // tag.
    XfTiffTagHelper helper{XpSharedPtr<XpTiffTagManager>()};
    for (long tag :
         {271L, 274L, 306L, 33434L, 33437L, 36864L, 36867L, 37377L, 37380L, 37383L, 37386L, 41992L})
    {
        EXPECT_EQ(S(helper.ToString(tag)), "") << tag;
        EXPECT_EQ(helper.ToDouble(tag), 0.0) << tag;
    }
    // With no tree, ToStrings adds nothing at all, not even the single empty text a missing tag
    // gives.
    std::vector<XpStringT<char>> texts;
    helper.ToStrings(37385, texts);
    EXPECT_TRUE(texts.empty());
}

TEST_F(TagValueFormatter, ClassLevelFormatters)
{
    EXPECT_EQ(S(XfTiffTagHelper::GetFNumberString(2.8)), "F2.8");
    EXPECT_EQ(S(XfTiffTagHelper::GetFocalLengthString(50)), "50.0 mm");
    // The " s" ending matches the InformationPanel/Second entry written in SetUp, so this check
    // too needs the fixture's application.
    EXPECT_EQ(S(XfTiffTagHelper::GetExposureTimeString(1, 250)),
              S(XpTiffTagManager::GetExportureTimeString(1, 250)) + " s");
}

} // namespace
