/*
 * Checks how the format version of a raw file is recognised and what the parser does with it, then
 * the colour mode lookups and the reset of an adjuster. The version tests build small synthetic
 * files from a VersionFile description, ask KXFBase::AnalyzeFormatVersion for the version and hand
 * the same bytes to Parser::Init. The record and reset tests need no file: a CodecProbe gets its
 * model, as-shot record and modes through setters before the method under test is called. No
 * parser or codec is shared between tests.
 */
#include "CodecProbe.h"
#include "Parser.h"
#include "RawFixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace tavu_morvane;
using namespace vendor_transferred;
using rawfixture::Bytes;
using rawfixture::VersionFile;

namespace
{

// The other fields keep the fixture's defaults, so a table row states just what sets it apart.
VersionFile Format(uint8_t v0, uint8_t v1)
{
    VersionFile desc;
    desc.fileFormat[0] = v0;
    desc.fileFormat[1] = v1;
    return desc;
}

} // namespace

TEST(ParserTest, FormatVersionTable)
{
    struct Case
    {
        const char* name;
        VersionFile desc;
        format_id kind;
        int version;
        int init; // -1: the codec of that version is reached
    };
    // Takes the description by value, so the change lands on a copy and the result can be written
    // inline in the table.
    auto with = [](VersionFile desc, auto change)
    {
        change(desc);
        return desc;
    };
    // Format bytes 3,0 give version 3 and 3,1 give 4, while 1,9 and 2,0 both give 2; 3,2 and 4,0
    // lie above the known range and give -1. A first-generation Software or Model gives -2 even
    // with bytes 3,1. Format bytes 0,0, absent ones or a first byte of 0xFF leave the decision to
    // the old format mark, where 1 gives version 1 and 2 gives 0.
    const Case cases[] = {
        // The codecs themselves refuse these bare files (no raw data, no private block); whole generated
        // files of each version opening through the parser are in the codecs' tests.
        {"KX2 at version 2", Format(2, 0), FormatKX2, 2, ErrorFormat},
        {"KX2 at version 2, any second byte", Format(1, 9), FormatKX2, 2, ErrorFormat},
        {"ZRW at version 3", Format(3, 0), FormatZRW, 3, ErrorFormat},
        {"ZRW at version 4", Format(3, 1), FormatZRW, 4, ErrorFormat},
        {"ZRW at version 4, big-endian", with(Format(3, 1), [](auto& s) { s.bigEndian = true; }), FormatZRW,
         4, ErrorFormat},
        {"KX2 rewritten at version 4", Format(3, 1), FormatKX2, 4, ErrorFormat},
        {"3,2 too new", Format(3, 2), FormatZRW, -1, ErrorTooNew},
        {"4,0 too new", Format(4, 0), FormatKX2, -1, ErrorTooNew},
        {"KXF", Format(3, 1), FormatKXF, 4, ErrorFormat},
        {"KX2 at version 3", Format(3, 0), FormatKX2, 3, ErrorFormat},
        {"ZRW at version 2", Format(2, 0), FormatZRW, 2, ErrorFormat},
        {"unknown kind", Format(3, 1), format_id(4), 4, ErrorFormat},
        {"first-generation Software", with(Format(3, 1), [](auto& s) { s.software = "VL-D1 v1.00"; }),
         FormatZRW, -2, ErrorElmZRW},
        {"first-generation Software, any case", with(Format(3, 1), [](auto& s) { s.software = "vl-d1 V2"; }),
         FormatZRW, -2, ErrorElmZRW},
        {"Software prefix counts only for ZRW",
         with(Format(3, 1), [](auto& s) { s.software = "VL-D1 v1.00"; }), FormatKX2, 4, ErrorFormat},
        {"other Software", with(Format(3, 1), [](auto& s) { s.software = "VL-D1"; }), FormatZRW, 4,
         ErrorFormat},
        {"first-generation Model without maker note",
         with(Format(3, 1), [](auto& s) { s.model = "vl-D1", s.makerNote = false; }), FormatKX2, -2,
         ErrorElmZRW},
        {"other Model without maker note",
         with(Format(3, 1), [](auto& s) { s.model = "VL-D10", s.makerNote = false; }), FormatZRW, 0,
         ErrorFormat},
        {"no Model, no maker note", with(Format(3, 1), [](auto& s) { s.model = "", s.makerNote = false; }),
         FormatZRW, 0, ErrorFormat},
        {"old format mark", with(Format(0, 0), [](auto& s) { s.oldFormatByte3 = 1; }), FormatZRW, 1,
         ErrorFormat},
        {"old format mark, no 0xB000",
         with(Format(0, 0), [](auto& s) { s.hasFileFormat = false, s.oldFormatByte3 = 1; }), FormatKX2, 1,
         ErrorFormat},
        {"0xB000 negative byte", with(Format(0xFF, 0), [](auto& s) { s.oldFormatByte3 = 1; }), FormatZRW, 1,
         ErrorFormat},
        {"other 0x0003", with(Format(0, 0), [](auto& s) { s.oldFormatByte3 = 2; }), FormatZRW, 0,
         ErrorFormat},
        {"no 0xB000", with(Format(0, 0), [](auto& s) { s.hasFileFormat = false; }), FormatZRW, 0,
         ErrorFormat},
        {"no Exif IFD", with(Format(3, 1), [](auto& s) { s.exif = false; }), FormatZRW, 0, ErrorFormat},
        {"no second IFD", with(Format(3, 1), [](auto& s) { s.secondIfd = false; }), FormatZRW, 0,
         ErrorFormat},
    };
    for (auto const& c : cases)
    {
        // A new file for each row, because opening can decipher bytes in place; for the same
        // reason the version is read before Init gets them.
        Bytes bytes = rawfixture::MakeVersionFile(c.desc);
        EXPECT_EQ(KXFBase::AnalyzeFormatVersion(bytes.data(), int(bytes.size()), c.kind), c.version)
            << c.name;
        Parser parser;
        const error result = parser.Init(bytes.data(), int(bytes.size()), c.kind, ParamSetting1);
        if (c.init >= 0)
        {
            EXPECT_EQ(result, c.init) << c.name;
            // An unopened parser reports -1 too, so a refused file leaves no version behind even
            // where the analysis gave 3 or 4.
            EXPECT_EQ(parser.FormatVersion(), -1) << c.name; // no codec kept
        }
        else
        {
            EXPECT_NE(result, ErrorFormat) << c.name;
            EXPECT_NE(result, ErrorTooNew) << c.name;
            EXPECT_NE(result, ErrorElmZRW) << c.name;
        }
    }
}

TEST(ParserTest, UnreadableBytesAreAFormatError)
{
    // Read whole this is a version 4 file, so a cut may show 4 or, while too little is there, 0.
    Bytes bytes = rawfixture::MakeVersionFile(Format(3, 1));
    Parser parser;
    EXPECT_EQ(parser.Init(nullptr, 0, FormatZRW, ParamSetting1), ErrorFormat);
    // The given length counts, not the buffer: the whole file is in memory, but with one byte
    // declared it must be refused like a null pointer.
    EXPECT_EQ(parser.Init(bytes.data(), 1, FormatZRW, ParamSetting1), ErrorFormat);
    // Every cut of the file: never past the bytes given (ASan), never a version it cannot show.
    for (size_t cut = 0; cut < bytes.size(); ++cut)
    {
        // The copy is exactly as long as the cut, so a read past its end leaves the allocation and
        // ASan sees it. A short length over the full buffer would hide such a read.
        Bytes part(bytes.begin(), bytes.begin() + long(cut));
        const int version = KXFBase::AnalyzeFormatVersion(part.data(), int(part.size()), FormatZRW);
        EXPECT_TRUE(version == 0 || version == 4) << cut;
    }
    // Getters of an empty parser.
    int area[4] = {1, 1, 1, 1};
    // Filled with ones first, so the zero in the third element must have been written by the
    // getter.
    parser.GetEffectivePixelsArea(area);
    EXPECT_EQ(area[2], 0);
    EXPECT_EQ(parser.RawPlane(), nullptr);
    EXPECT_EQ(parser.ParameterForColorMode(ColorModeStandard), nullptr);
    EXPECT_EQ(parser.FormatVersion(), -1);
}

TEST(ParserTest, ColorModeNames)
{
    // The position in the list is the numeric value of the mode, AdobeRGB being 5 and Sepia 17, so
    // inserting a name shifts the expectations behind it.
    const char* names[] = {"Unknown", "AsShot",  "Standard",  "Real",         "Vivid", "AdobeRGB",
                           "None",    "Neutral", "Portrait",  "Landscape",    "Clear", "Deep",
                           "Light",   "Sunset",  "Nightview", "Autumnleaves", "BW",    "Sepia"};
    for (int i = 0; i < 18; ++i)
    {
        EXPECT_EQ(KXFBase::ColorModeByString(names[i]), i) << names[i];
        EXPECT_STREQ(KXFBase::ColorModeStringByType(color_mode(i)), names[i]);
    }
    // Matching ignores case but needs the whole name: "Sunse" and "Sunsets" both give 0. So
    // "adobe" counts as a second spelling of mode 5 and not as a prefix, and a space inside the
    // name makes it fail.
    struct Case
    {
        const char* text;
        int mode;
    } const cases[] = {{"adobe", 5},     {"ADOBERGB", 5}, {"bw", 16},   {"sepia", 17},
                       {"Adobe RGB", 0}, {"", 0},         {"Sunse", 0}, {"Sunsets", 0}};
    for (auto const& c : cases)
        EXPECT_EQ(KXFBase::ColorModeByString(c.text), c.mode) << c.text;
    EXPECT_EQ(KXFBase::ColorModeByString(nullptr), 0);
    // 18 is one past the last mode and -1 one before the first; both must fall back to the name of
    // mode 0 instead of indexing outside the names.
    EXPECT_STREQ(KXFBase::ColorModeStringByType(color_mode(18)), "Unknown");
    EXPECT_STREQ(KXFBase::ColorModeStringByType(color_mode(-1)), "Unknown");
}

TEST(ParserTest, ParameterForColorMode)
{
    for (model_id model : {ModelElm, ModelFir, ModelOak, ModelCedar})
    {
        CodecProbe codec;
        codec.SetModel(model);
        // Records and stages go to the codec as raw pointers and the test deletes none of them, so
        // each codec gets a set of its own.
        auto* asShot = new Parameter("as shot");
        codec.SetAsShot(asShot);
        auto* standard = new Parameter("standard");
        standard->colorMode = ColorModeStandard;
        auto* vivid = new Parameter("vivid");
        vivid->colorMode = ColorModeVivid;
        // Same mode as the first record but without a stage: if the last match won, the lookup
        // below would return this one.
        auto* second = new Parameter("second standard");
        second->colorMode = ColorModeStandard;
        auto* stageStandard = new SorvikAdj();
        auto* stageVivid = new SorvikAdj();
        codec.AddMode(standard, stageStandard);
        codec.AddMode(vivid, stageVivid);
        codec.AddMode(second, nullptr);

        // Relies on the order of model_id: from ModelFir to ModelOak inclusive the as-shot record
        // is returned. For the other models tried here the lookup gives null although a record has
        // been set.
        const bool newer = model >= ModelFir && model <= ModelOak;
        EXPECT_EQ(codec.ParameterForColorMode(ColorModeAsShot), newer ? asShot : nullptr) << model;
        EXPECT_EQ(codec.ParameterForColorMode(ColorModeVivid), vivid);
        EXPECT_EQ(vivid->sorvikAdj, stageVivid);
        EXPECT_EQ(codec.ParameterForColorMode(ColorModeStandard), standard); // the first in file order
        EXPECT_EQ(standard->sorvikAdj, stageStandard);
        EXPECT_EQ(codec.ParameterForColorMode(ColorModeSepia), nullptr);
    }
}

TEST(ParserTest, ResetAdjusterTable)
{
    // In the rows for ModelHazel, ModelMaple and ModelLarch hueTurn follows hdcm, tre follows wdr,
    // and nr is 1 when bsnr or cnr is on: ModelMaple with cnr alone gives 0, 0, 1. For ModelElm,
    // ModelFir and ModelOak the three stay 0 with all flags on, and the mode is the one set as
    // shot below. ModelJuniper shows the flags ignored under ParamSetting2.
    struct Case
    {
        model_id model;
        param_setting setting;
        bool hdcm, wdr, bsnr, cnr;
        int mode, hueTurn, tre, nr;
    } const cases[] = {
        {ModelElm, ParamSetting1, true, true, true, true, ColorModeVivid, 0, 0, 0},
        {ModelFir, ParamSetting1, true, true, true, true, ColorModeVivid, 0, 0, 0},
        {ModelOak, ParamSetting1, true, true, true, true, ColorModeVivid, 0, 0, 0},
        {ModelHazel, ParamSetting1, true, true, false, false, ColorModeAsShot, 1, 1, 0},
        {ModelMaple, ParamSetting1, false, false, false, true, ColorModeAsShot, 0, 0, 1},
        {ModelLarch, ParamSetting1, false, true, true, false, ColorModeAsShot, 0, 1, 1},
        {ModelJuniper, ParamSetting2, true, true, true, true, ColorModeAsShot, 0, 0, 0},
    };
    for (auto const& c : cases)
    {
        CodecProbe codec;
        codec.SetModel(c.model);
        codec.SetSetting(c.setting);
        codec.SetColorModeAsShot(ColorModeVivid);
        auto* asShot = new Parameter("as shot");
        asShot->hdcmEnable = c.hdcm ? 1 : 0;
        asShot->wdrEnable = c.wdr;
        asShot->bsnrEnable = c.bsnr;
        asShot->cnrEnable = c.cnr;
        codec.SetAsShot(asShot);

        // Each field gets its own value from 1000 to 1023, so one that the reset misses stands
        // out. The loop's 24 must match the length of this list.
        Adjuster a;
        int* fields[] = {&a.userColorTemp,
                         &a.userTempAdjust,
                         &a.userColorRendering,
                         &a.userExposure,
                         &a.userSaturation,
                         &a.userContrast,
                         &a.userHue,
                         &a.userApComGain,
                         &a.userOvershoot,
                         &a.userUndershoot,
                         &a.userThreshold,
                         &a.userEnableNR,
                         &a.userNRAmount,
                         &a.userNREdge,
                         &a.userNRChroma,
                         &a.userTREMode,
                         &a.userTREShadow,
                         &a.userTREHilite,
                         &a.userTREShadowDetail,
                         &a.userFlagHueTurnBlock,
                         &a.userGrayPointX0,
                         &a.userGrayPointY0,
                         &a.userGrayPointX1,
                         &a.userGrayPointY1};
        for (int i = 0; i < 24; ++i)
            *fields[i] = 1000 + i;
        a.userSelectColorMode = ColorModeSepia;
        a.userEffectMode = EffectSepia;
        a.userWhiteBalanceMode = WhiteBalanceFlash;
        codec.ResetAdjuster(&a);

        // Starts from a default Adjuster, so fields not named below must come back at their
        // constructor values.
        Adjuster expected;
        expected.userSelectColorMode = color_mode(c.mode);
        expected.userEffectMode = EffectSepia; // never touched
        expected.userWhiteBalanceMode = WhiteBalanceAsShot;
        expected.userColorTemp = 6000;
        expected.userTREHilite = 0;
        expected.userTREShadowDetail = 0;
        expected.userFlagHueTurnBlock = c.hueTurn;
        expected.userTREMode = c.tre;
        expected.userEnableNR = c.nr;
        EXPECT_TRUE(a == expected) << c.model << "/" << c.setting;
    }
    CodecProbe codec;
    // Null is accepted; returning at all is what is checked.
    codec.ResetAdjuster(nullptr);
}
