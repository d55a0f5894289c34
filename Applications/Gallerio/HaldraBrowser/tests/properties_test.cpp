// Item properties: the five kinds and their conversions, an item's answers by property identifier,
// its camera values from a tag tree, the property texts with the file-type names, and the caption
// converters. The string tables are written by the test; the texts are looked up once per process, so
// every test of this program uses the same tables.

#include "HbContents.h"
#include "HbContentsPropertyHelper.h"
#include "HbContentsToString.h"
#include "HbPropertyBase.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "HfTestApplication.h"
#include "XfApplication.h"
#include "XpDateTime.h"
#include "XpTestSupport.h"
#include "XpTiffTag.h"
#include "XpTiffTagIFD.h"
#include "XpTiffTagManager.h"
#include "plat/Defaults.h"

namespace
{

using hftest::StringTable;
using hftest::Texts;

// The buffer can be null, and building a std::string from a null pointer is undefined, so null
// becomes an empty string. Comparisons in the tests therefore treat a null text and "" as equal.
std::string S(const XpStringT<char>& text)
{
    return text.GetBuffer() != nullptr ? std::string(text.GetBuffer()) : std::string();
}

// The text is handed over as a C string, so it ends at its first NUL character.
XpStringT<char> X(const std::string& text)
{
    return XpStringT<char>(text.c_str());
}

// Expected date texts come from the date class's own formatter, with short date and long time,
// because the result can depend on the locale. The tests thus check that a property uses this
// format, not how the format looks.
std::string DateText(const XpDateTime& date)
{
    return S(date.GetLocalizedDateTimeString(XpDateTime::DateFormatShort, XpDateTime::TimeFormatLong, false));
}

constexpr uint32_t kMpegProgram = 0x20021101; // named in the common table below
constexpr uint32_t kMpeg1 = 0x20011101;       // not named there

// SetUp builds an application, publishes it through g_pApplication and loads two string tables
// into it. If an ASSERT in SetUp fails, GoogleTest skips the test body but still runs TearDown,
// which copes with an m_application that is still null.
class Properties : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(plat::Defaults::SetDomain("hbproperties"));
        m_application = std::make_unique<XfApplication>();
        // The global is a plain pointer that owns nothing; m_application keeps the object alive
        // for as long as the global is set.
        g_pApplication = m_application.get();
        const std::string strings = m_folder.Path("Strings.xml");
        // The texts all differ, so a lookup under the wrong key shows up in a comparison. The "%s"
        // of the last entry takes the extension or type name, and "%d x %d" takes width and
        // height.
        ASSERT_TRUE(xptest::WriteFile(strings, StringTable({
                                                   {"InformationPanel/Flash/Used", "Fired"},
                                                   {"InformationPanel/Flash/NotUsed", "Not fired"},
                                                   {"StringFormat/SizeTimesSize", "%d x %d"},
                                                   {"Strings/FileFilter/Jpeg/Type", "JPEG image"},
                                                   {"Strings/FileFilter/Framestrip/Type", "Frame strip"},
                                                   {"Strings/FileFilter/Duocapture/Type", "Dual capture"},
                                                   {"Strings/FileFilter/Voice/Type", "Voice memo"},
                                                   {"Strings/FileFilter/Tiff/Type", "TIFF image"},
                                                   {"Strings/FileFilter/Kxf/Type", "KXF raw"},
                                                   {"Strings/FileFilter/Kx2/Type", "KX2 raw"},
                                                   {"Strings/FileFilter/Other/Type", "%s file"},
                                               })));
        ASSERT_EQ(m_application->InitializeStringsManagers({X(strings)}), 0);
        const std::string common = m_folder.Path("Common.xml");
        // The key holds the type in decimal: 0x20021101 becomes "FileType/537006337". Because
        // kMpeg1 has no entry, FileTypeNames can reach the fallback to the file extension.
        ASSERT_TRUE(xptest::WriteFile(
            common, StringTable({{"FileType/" + std::to_string(kMpegProgram), "MPEG program stream"}})));
        ASSERT_EQ(m_application->GetCommonStringsManager()->Initialize(common.c_str()), 0);
    }
    void TearDown() override
    {
        // Cleared first, so that the global does not point at an application that is being
        // destroyed.
        g_pApplication = nullptr;
        m_application.reset();
    }

    // An item of a file in the test's folder: display names are made only for files that exist.
    XpSharedPtr<HbContents> Item(const std::string& name = "IMG_0001.JPG")
    {
        // One byte is enough, since the file only has to exist: the camera values in these tests
        // come from setters or a tag tree, not from its content.
        const std::string path = m_folder.Path(name);
        xptest::WriteFile(path, "x");
        return XpSharedPtr<HbContents>(new HbContents(X(path), XpSharedPtr<HbContents>(), X(path)));
    }

    xptest::TempFolder m_folder{"hbproperties"};
    // Members are initialised in the order of their declaration and this one calls
    // m_folder.Root(), so m_folder has to stay above it. The two variables point into the
    // temporary folder, which keeps the user's own settings out of the tests.
    xptest::ScopedEnv m_env{{"HOME", m_folder.Root()}, {"XDG_CONFIG_HOME", m_folder.Root() + "/config"}};
    std::unique_ptr<XfApplication> m_application;
};

TEST_F(Properties, KindsConvert)
{
    const XpDateTime date(2009, 7, 14, 9, 30, 5);
    // int32 is a long because ToInt32 saturates at the limits of long, whatever its width on the
    // platform. hasDate and fraction say whether ToDateTime gives a valid date and whether
    // ToFraction succeeds.
    struct Case
    {
        const char* name;
        std::shared_ptr<HbPropertyBase> property;
        std::string text;
        long int32;
        double number;
        int64_t int64;
        bool hasDate;
        bool fraction;
    };
    // Casting a floating value that does not fit the integer type is undefined in C++, so the
    // conversions have to clamp first: 1e30 gives the largest integer and -1e30 the smallest.
    // Values in range lose their fraction, so -2.9 gives -2 where rounding down would give -3, and
    // 0.004 gives 0.
    const Case cases[] = {
        {"text with a leading number", std::make_shared<HbPropertyString>(X("12abc")), "12abc", 12, 0.0, 12,
         false, false},
        {"negative text", std::make_shared<HbPropertyString>(X("-7")), "-7", -7, 0.0, -7, false, false},
        {"text without a number", std::make_shared<HbPropertyString>(X("Camera")), "Camera", 0, 0.0, 0, false,
         false},
        {"integer", std::make_shared<HbPropertyInt32>(-5), "-5", -5, -5.0, -5, false, false},
        {"tag value", std::make_shared<HbPropertyTiffTag>(X("F2.8"), 2.8), "F2.8", 2, 2.8, 2, false, false},
        {"negative tag value truncates toward zero", std::make_shared<HbPropertyTiffTag>(X(""), -2.9), "", -2,
         -2.9, -2, false, false},
        {"tag value above every integer saturates", std::make_shared<HbPropertyTiffTag>(X(""), 1e30), "",
         LONG_MAX, 1e30, INT64_MAX, false, false},
        {"tag value below every integer saturates", std::make_shared<HbPropertyTiffTag>(X(""), -1e30), "",
         LONG_MIN, -1e30, INT64_MIN, false, false},
        {"fraction", std::make_shared<HbPropertyTiffTagFraction>(X("1/250"), 0.004, 1, 250), "1/250", 0,
         0.004, 0, false, true},
        {"date", std::make_shared<HbPropertyDateTime>(date), DateText(date), 0, 0.0, 0, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(S(c.property->ToString()), c.text);
        EXPECT_EQ(c.property->ToInt32(), c.int32);
        EXPECT_EQ(c.property->ToDouble(), c.number);
        EXPECT_EQ(c.property->ToInt64(), c.int64);
        EXPECT_EQ(c.property->ToDateTime().IsValid(), c.hasDate);
        // 77 and 78 are markers. A kind without a fraction must return false and leave both
        // variables untouched, while the fraction case must overwrite them with 1 and 250.
        long numerator = 77;
        long denominator = 78;
        EXPECT_EQ(c.property->ToFraction(numerator, denominator), c.fraction);
        EXPECT_EQ(numerator, c.fraction ? 1 : 77);
        EXPECT_EQ(denominator, c.fraction ? 250 : 78);
    }
    EXPECT_EQ(HbPropertyDateTime(date).ToDateTime(), date);
    // A date that was never set has no text, rather than the text of some default day.
    EXPECT_EQ(S(HbPropertyDateTime(XpDateTime()).ToString()), "");
    // Range comparisons are false for not-a-number, so clamping alone does not settle this input;
    // the expected answer is 0.
    EXPECT_EQ(HbPropertyTiffTag(X(""), std::nan("")).ToInt32(), 0);
}

// Fills the item's fields through setters and reads them back as property objects. GetProperty
// makes such an object from the field when asked, so a caller gets a snapshot and not a shared
// object, unlike the properties in StoredProperties.
TEST_F(Properties, ItemAnswersByIdentifier)
{
    XpSharedPtr<HbContents> item = Item();
    const XpDateTime shot(2009, 7, 14, 9, 30, 5);
    const XpDateTime modified(2010, 1, 2, 3, 4, 5);
    item->SetMake(X("TAVU"));
    item->SetModel(X("KX-7"));
    item->SetFNumber(2.8);
    item->SetDateTimeOriginal(shot);
    item->SetShutterSpeed(1, 250);
    item->SetFocalLength(50.0);
    item->SetLensName(X("Wide 24"));
    item->SetFileType(xpFileTypeJpeg, 0);
    item->SetModifyDateTime(modified);
    item->SetFlash(25);
    item->SetISO(200);

    struct Case
    {
        long id;
        std::string text;
        double number;
    };
    // Some texts are taken from the item's getters, so those rows check that property and getter
    // agree, not the wording. The shutter speed's number is the quotient, 1 / 250 = 0.004. The
    // size's number is width times height, so the unknown size gives (-1) * (-1) = 1.0 beside an
    // empty text. The file type answers with its decimal number, not with a name.
    const Case cases[] = {
        {271, "TAVU", 0.0},
        {272, "KX-7", 0.0},
        {33437, S(item->GetFNumberString()), 2.8},
        {34855, "200", 200.0},
        {36867, DateText(shot), 0.0},
        {37377, S(item->GetShutterSpeedString()), 0.004},
        {37386, S(item->GetFocalLengthString()), 50.0},
        {45095, "Wide 24", 0.0},
        {0x10001, "", 0.0},
        {0x10002, std::to_string(xpFileTypeJpeg), static_cast<double>(xpFileTypeJpeg)},
        {0x10003, DateText(modified), 0.0},
        {0x30002, "", 1.0}, // an unknown size is (-1, -1)
        {0x30003, "Fired", 25.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id);
        const XpSharedPtr<HbPropertyBase> property = item->GetProperty(c.id);
        // ASSERT and not EXPECT, because the next lines dereference the property.
        ASSERT_TRUE(property);
        EXPECT_EQ(S(property->ToString()), c.text);
        EXPECT_DOUBLE_EQ(property->ToDouble(), c.number);
    }
    // Without this check the f-number row above would also pass if getter and property were both
    // empty.
    EXPECT_FALSE(S(item->GetFNumberString()).empty());
    EXPECT_EQ(item->GetProperty(36867)->ToDateTime(), shot);
    long numerator = 0;
    long denominator = 0;
    // The shutter speed keeps its two parts beside the quotient, so 1/250 can be shown without
    // working back from 0.004.
    EXPECT_TRUE(item->GetProperty(37377)->ToFraction(numerator, denominator));
    EXPECT_EQ(numerator, 1);
    EXPECT_EQ(denominator, 250);

    // A new object on every call; the display name only once it has been made.
    EXPECT_NE(item->GetProperty(271).get(), item->GetProperty(271).get());
    // Called for its side effect; the result is dropped. Before this call the same identifier gave
    // an empty text in the table above.
    item->GetDisplayName();
    EXPECT_EQ(S(item->GetProperty(0x10001)->ToString()), "IMG_0001.JPG");
}

// A property's text and number are settled separately: an empty text does not mean the number is
// 0, and a number of 0 does not mean the text is empty.
TEST_F(Properties, ValuesThatShowNoText)
{
    struct Case
    {
        const char* name;
        std::function<void(HbContents&)> set;
        long id;
        std::string text;
        double number;
    };
    // In Exif the lowest bit of the flash value tells whether it fired: 16 has it clear, while the
    // 25 used in the test above has it set. A value of -1 stands for missing and hides the text
    // but stays readable as a number. The size gives 3000 * 2000 = 6e6, and a width of 0 gives 0.0
    // and no text.
    const Case cases[] = {
        {"ISO missing", [](HbContents& i) { i.SetISO(-1); }, 34855, "", -1.0},
        {"ISO 0 still shows", [](HbContents& i) { i.SetISO(0); }, 34855, "0", 0.0},
        {"flash not fired", [](HbContents& i) { i.SetFlash(16); }, 0x30003, "Not fired", 16.0},
        {"flash missing", [](HbContents& i) { i.SetFlash(-1); }, 0x30003, "", -1.0},
        {"known size", [](HbContents& i) { i.SetImageSize(XpSizeTemplate<long>(3000, 2000)); }, 0x30002,
         "3000 x 2000", 6e6},
        {"no width", [](HbContents& i) { i.SetImageSize(XpSizeTemplate<long>(0, 2000)); }, 0x30002, "", 0.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh item for each case, so that a value set by one case cannot show in the next.
        XpSharedPtr<HbContents> item = Item();
        c.set(*item);
        const XpSharedPtr<HbPropertyBase> property = item->GetProperty(c.id);
        ASSERT_TRUE(property);
        EXPECT_EQ(S(property->ToString()), c.text);
        EXPECT_DOUBLE_EQ(property->ToDouble(), c.number);
    }
}

// Identifiers that the item does not answer from a field give a null pointer until SetProperty
// stores an object for them. Callers must therefore test the result before using it.
TEST_F(Properties, StoredProperties)
{
    XpSharedPtr<HbContents> item = Item();
    // The constants carry an L suffix because a braced list in a range-for needs elements of one
    // type.
    for (long id : {0x10004L, 0x10008L, 0x30006L, 0x40001L, 1234L})
        EXPECT_FALSE(item->GetProperty(id)) << id;
    const XpSharedPtr<HbPropertyBase> size(new HbPropertyInt32(102400));
    item->SetProperty(0x10008, size);
    // Compares addresses: the stored object itself comes back, not a copy with the same value.
    EXPECT_EQ(item->GetProperty(0x10008).get(), size.get());
}

// A tree of IFD0 with an Exif IFD, a further sub-IFD and a GPS IFD below it. The recursive search never
// enters a maker note, so the maker's tags the item reads are found only outside one.
XpSharedPtr<XpTiffTagManager> Tree(const std::function<void(XpTiffTagIFD&)>& ifd0,
                                   const std::function<void(XpTiffTagIFD&)>& exif,
                                   const std::function<void(XpTiffTagIFD&)>& sub, bool gps)
{
    XpSharedPtr<XpTiffTagManager> tags(new XpTiffTagManager);
    tags->Create();
    // Nothing here deletes the directories made with new. Each one is handed to its parent through
    // AddIFD or AddTagData, and the returned manager holds the tree.
    auto* first = new XpTiffTagIFD;
    auto* exifIfd = new XpTiffTagIFD;
    auto* subIfd = new XpTiffTagIFD;
    // Calling an empty std::function throws, so each callback is tested first. A caller passes {}
    // for a level without tags; the directory is still attached, just empty.
    if (ifd0)
        ifd0(*first);
    if (exif)
        exif(*exifIfd);
    if (sub)
        sub(*subIfd);
    // The sub-IFD hangs beside the Exif IFD under IFD0, not inside it, so tags placed there are
    // reached only by a search that descends into this branch as well.
    auto* subPointer = new XpTiffTagDataIFD(330);
    subPointer->AddIFD(subIfd);
    first->AddTagData(subPointer);
    auto* exifPointer = new XpTiffTagDataIFD(34665);
    exifPointer->AddIFD(exifIfd);
    first->AddTagData(exifPointer);
    if (gps)
    {
        auto* gpsIfd = new XpTiffTagIFD;
        XpGPSInfo info;
        info.m_latitudeRef.m_valid = true;
        info.m_latitudeRef.m_ref = 'S';
        info.m_longitudeRef.m_valid = true;
        info.m_longitudeRef.m_ref = 'E';
        // Both coordinates get the same figures, so only the reference letters can make the two
        // results differ.
        for (auto* rational : {&info.m_latitude, &info.m_longitude})
        {
            rational->m_valid = true;
            for (int k = 0; k < 3; ++k)
            {
                // Index 0 holds degrees, 1 minutes and 2 seconds. 33 degrees, 30 minutes and 0
                // seconds come to 33 + 30/60 = 33.5.
                rational->m_numerators[k] = k == 0 ? 33 : (k == 1 ? 30 : 0);
                rational->m_denominators[k] = 1;
            }
        }
        gpsIfd->AddGpsInfo(info);
        auto* gpsPointer = new XpTiffTagDataIFD(34853);
        gpsPointer->AddIFD(gpsIfd);
        first->AddTagData(gpsPointer);
    }
    tags->GetRootIFD()->AddIFD(first);
    return tags;
}

// Writes one tag for each camera field, spread over the IFD levels, and checks that each value
// lands in its own field. Rationals are divided on the way: 28/10 gives 2.8, the signed -7/10
// gives -0.7 and 500/10 gives 50.
TEST_F(Properties, CameraValuesFromTags)
{
    XpSharedPtr<XpTiffTagManager> tags = Tree(
        [](XpTiffTagIFD& i)
        {
            i.AddAscii(271, "TAVU");
            i.AddAscii(272, "KX-7");
        },
        [](XpTiffTagIFD& e)
        {
            // Exif writes dates with colons in the date part as well; the missing-tags test below
            // feeds a text that breaks this form.
            e.AddAscii(36867, "2009:07:14 09:30:05");
            e.AddRational(33434, 1, 250);
            e.AddRational(33437, 28, 10);
            e.AddShort(34855, 400);
            e.AddShort(37385, 16);
            e.AddShort(40961, 1);
            e.AddShort(34850, 3);
            e.AddSRational(37380, -7, 10);
            e.AddRational(37381, 3, 1);
            e.AddShort(37383, 5);
            e.AddShort(37384, 2);
            e.AddRational(37386, 500, 10);
            e.AddShort(41987, 1);
            e.AddShort(41990, 2);
            e.AddShort(41992, 0);
            e.AddShort(41993, 1);
            e.AddShort(41994, 2);
        },
        [](XpTiffTagIFD& m)
        {
            m.AddLong(45089, 5500);
            m.AddShort(45093, 3);
            m.AddShort(45094, 1);
            m.AddAscii(45095, "Wide 24");
            m.AddShort(45097, 4);
        },
        true);
    XpSharedPtr<HbContents> item = Item();
    item->SetTiffTagProperties(tags);

    EXPECT_EQ(item->GetDateTimeOriginal(), XpDateTime(2009, 7, 14, 9, 30, 5));
    EXPECT_EQ(S(item->GetMake()), "TAVU");
    EXPECT_EQ(S(item->GetModel()), "KX-7");
    EXPECT_EQ(S(item->GetLensName()), "Wide 24");
    long numerator = 0;
    long denominator = 0;
    item->GetShutterSpeed(numerator, denominator);
    EXPECT_EQ(numerator, 1);
    EXPECT_EQ(denominator, 250);
    EXPECT_DOUBLE_EQ(item->GetFNumber(), 2.8);
    EXPECT_DOUBLE_EQ(item->GetExposureBias(), -0.7);
    EXPECT_DOUBLE_EQ(item->GetMaxApertureValue(), 3.0);
    EXPECT_DOUBLE_EQ(item->GetFocalLength(), 50.0);
    const std::pair<long, long> longs[] = {
        {item->GetISO(), 400},        {item->GetFlash(), 16},
        {item->GetColorSpace(), 1},   {item->GetExposureProgram(), 3},
        {item->GetMeteringMode(), 5}, {item->GetLightSource(), 2},
        {item->GetWhiteBalance(), 1}, {item->GetSceneCaptureType(), 2},
        {item->GetContrast(), 0},     {item->GetSaturation(), 1},
        {item->GetSharpness(), 2},    {item->GetColorTemperature(), 5500},
        {item->GetEnhanceLevel(), 3}, {item->GetImageStabilizer(), 1},
        {item->GetImageFinish(), 4},
    };
    // The message gives the index into the table, counted left to right and then down: value 5 is
    // the light source, expected to be 2.
    for (std::size_t i = 0; i < std::size(longs); ++i)
        EXPECT_EQ(longs[i].first, longs[i].second) << "value " << i;
    // The reference 'S' makes the latitude negative, while 'E' leaves the longitude positive.
    EXPECT_NEAR(item->GetGlobalPosition().latitude, -33.5, 1e-12);
    EXPECT_NEAR(item->GetGlobalPosition().longitude, 33.5, 1e-12);
}

// Applies trees to an item that already has values, to show which fields a missing or unusable tag
// leaves alone and which it resets. The steps build on one another, so their order matters.
TEST_F(Properties, MissingAndOddTagsFromTags)
{
    XpSharedPtr<HbContents> item = Item();
    const XpDateTime shot(2001, 2, 3, 4, 5, 6);
    const XpGlobalPosition where(10.0, 20.0);
    item->SetDateTimeOriginal(shot);
    item->SetShutterSpeed(1, 60);
    item->SetColorSpace(7);
    item->SetGlobalPostion(where);
    item->SetFNumber(4.0);
    // Read before the tags arrive, so this is the text for 4.0. It is the reference for the check
    // of the cached text further down.
    const XpStringT<char> fNumberText = item->GetFNumberString();

    // An empty tree pointer changes nothing.
    item->SetTiffTagProperties(XpSharedPtr<XpTiffTagManager>());
    long numerator = 0;
    long denominator = 0;
    item->GetShutterSpeed(numerator, denominator);
    EXPECT_EQ(numerator, 1);

    item->SetTiffTagProperties(Tree(
        {},
        [](XpTiffTagIFD& e)
        {
            e.AddAscii(36867, "yesterday");
            e.AddRational(33437, 28, 10);
            e.AddDouble(34855, 1e300);
            e.AddDouble(37383, std::nan(""));
        },
        {}, false));
    // No exposure time: the shutter speed is cleared even though the item had one.
    item->GetShutterSpeed(numerator, denominator);
    EXPECT_EQ(numerator, -1);
    EXPECT_EQ(denominator, -1);
    // Dividing the cleared parts, -1 / -1, would give 1.0, a believable speed. The overload
    // without arguments must recognise the missing value and return -1.0 instead.
    EXPECT_EQ(item->GetShutterSpeed(), -1.0);
    // A date that does not parse, missing tags and a missing GPS IFD leave the values alone.
    EXPECT_EQ(item->GetDateTimeOriginal(), shot);
    EXPECT_EQ(item->GetColorSpace(), 7);
    EXPECT_EQ(item->GetGlobalPosition(), where);
    // Numbers beyond a long saturate; not-a-number gives 0.
    EXPECT_EQ(item->GetISO(), LONG_MAX);
    EXPECT_EQ(item->GetMeteringMode(), 0);
    // The number is stored as it is; the cached text of the old one stays.
    EXPECT_DOUBLE_EQ(item->GetFNumber(), 2.8);
    EXPECT_EQ(S(item->GetFNumberString()), S(fNumberText));

    // A zero denominator counts as no exposure time. Storing the tag unchanged would leave 1 and 0
    // in the item and a division by zero for whoever computes the speed.
    item->SetTiffTagProperties(Tree(
        {}, [](XpTiffTagIFD& e) { e.AddRational(33434, 1, 0); }, {}, false));
    item->GetShutterSpeed(numerator, denominator);
    EXPECT_EQ(numerator, -1);
    EXPECT_EQ(denominator, -1);
}

TEST_F(Properties, FileTypeNames)
{
    HbContentsPropertyHelper helper;
    struct Case
    {
        uint32_t type;
        const char* path;
        std::string text;
    };
    // A type without an entry of its own fills the "%s file" text. The filler is the name from the
    // common table if there is one, as for kMpegProgram, otherwise the extension with its letter
    // case kept, so b.mpg gives "mpg file". The dot in the folder name a.d does not start an
    // extension, so that path gives " file" with nothing before the space.
    const Case cases[] = {
        {0x10000101, "/a/b.JPG", "JPEG image"},
        {0x10000102, "/a/b.JPG", "Frame strip"},
        {0x10000103, "/a/b.JPG", "Dual capture"},
        {0x10000104, "/a/b.JPG", "Voice memo"},
        {0x10000201, "/a/b.TIF", "TIFF image"},
        {0x10010401, "/a/b.KXF", "KXF raw"},
        {0x10010402, "/a/b.KX2", "KX2 raw"},
        {0x10030401, "/a/b.ZRW", "ZRW file"},
        {kMpegProgram, "/a/b.MPG", "MPEG program stream file"},
        {kMpeg1, "/a/b.mpg", "mpg file"},
        {0x10000105, "/a.d/thumbnail", " file"},
        {0, "", " file"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(S(helper.fileTypeToString(static_cast<XpFileType>(c.type), X(c.path))), c.text) << c.type;
}

// The helper turns the file type into a name, where the item's own property gives only the type's
// number as text. An identifier without a property and a null item both give an empty text, so
// callers need no check of their own.
TEST_F(Properties, HelperTexts)
{
    HbContentsPropertyHelper helper;
    XpSharedPtr<HbContents> item = Item("IMG_0042.TIF");
    item->SetFileType(xpFileTypeTiff, 0);
    item->SetModel(X("KX-7"));
    EXPECT_EQ(S(helper.ToString(0x10001, item)), "IMG_0042.TIF");
    EXPECT_EQ(S(helper.ToString(0x10002, item)), "TIFF image");
    EXPECT_EQ(S(helper.ToString(272, item)), "KX-7");
    EXPECT_EQ(S(helper.ToString(0x10008, item)), "");
    EXPECT_EQ(S(helper.ToString(272, XpSharedPtr<HbContents>())), "");
}

// Captions are made by small converter objects chosen by identifier. They read the item directly
// and can differ from its properties: ISO 0 is hidden here but shown as "0" by the property, and
// 0x10004 has a converter although GetProperty gives nothing for it.
TEST_F(Properties, CaptionConverters)
{
    XpSharedPtr<HbContents> item = Item("IMG_0042.TIF");
    // The three dates differ, so a converter that reads the wrong one fails the comparison.
    const XpDateTime shot(2009, 7, 14, 9, 30, 5);
    const XpDateTime created(2009, 7, 15, 1, 2, 3);
    const XpDateTime modified(2010, 1, 2, 3, 4, 5);
    item->SetMake(X("TAVU"));
    item->SetModel(X("KX-7"));
    item->SetFNumber(5.6);
    item->SetISO(0);
    item->SetDateTimeOriginal(shot);
    item->SetShutterSpeed(1, 125);
    item->SetFocalLength(35.0);
    item->SetFileType(xpFileTypeTiff, 0);
    item->SetCreateDateTime(created);
    item->SetModifyDateTime(modified);
    item->SetFlash(16);

    struct Case
    {
        long id;
        std::string text;
    };
    const Case cases[] = {
        {271, "TAVU"},
        {272, "KX-7"},
        {33437, S(item->GetFNumberString())},
        {34855, ""}, // the caption hides ISO 0
        {36867, DateText(shot)},
        {37377, S(item->GetShutterSpeedString())},
        {37386, S(item->GetFocalLengthString())},
        {0x10001, "IMG_0042.TIF"},
        {0x10002, "TIFF image"},
        {0x10003, DateText(modified)},
        {0x10004, DateText(created)},
        {0x30002, ""},
        {0x30003, "Not fired"},
    };
    for (const Case& c : cases)
    {
        // The flag must make no difference to the text for any identifier in the table.
        for (bool flag : {false, true})
        {
            // The caller owns the converter, and the pointer is null for an identifier that has
            // none, hence the ASSERT before its use.
            const std::unique_ptr<HbContentsToString::IConverter> converter =
                HbContentsToString::CreateConverterForPropertyId(c.id, flag);
            ASSERT_TRUE(converter) << c.id;
            EXPECT_EQ(S(converter->ToString(item.get())), c.text) << c.id;
        }
    }
    // Having a property does not imply having a caption: 45095, the lens name, is answered by
    // GetProperty but has no converter.
    for (long id : {45095L, 0x10008L, 0x10009L, 0x30006L, 0x40001L, 37385L})
        EXPECT_FALSE(HbContentsToString::CreateConverterForPropertyId(id, false)) << id;

    // Replaces the values that gave empty captions in the table. The caption puts "ISO" before the
    // number, whereas the property's text is the bare number.
    item->SetISO(100);
    item->SetImageSize(XpSizeTemplate<long>(4000, 3000));
    EXPECT_EQ(S(HbContentsToString::CreateConverterForPropertyId(34855, false)->ToString(item.get())),
              "ISO 100");
    EXPECT_EQ(S(HbContentsToString::CreateConverterForPropertyId(0x30002, false)->ToString(item.get())),
              "4000 x 3000");
}

} // namespace
