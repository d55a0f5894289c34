// Version-3 and version-4 ZRW files from the generator: every record field against the generator's
// choice, the model rules, the adjuster as shot, the raw codings and the refusals of hostile files.

#include "KXF3.h"
#include "KXF4.h"
#include "Parser.h"
#include "StageImport.h"
#include "ZrwFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

using namespace tavu_morvane;
using namespace vendor_transferred;
using namespace rawfixture;

namespace
{

// The mode numbers by the names the generator writes. ExpectedRecord looks names up with at(),
// which throws for a name not listed here, so files with made-up mode names must not be passed to
// it.
const std::map<std::string, int> kModeNumber = {{"Standard", 2}, {"Vivid", 4}, {"Portrait", 8},
                                                {"Sunset", 13},  {"BW", 16},   {"Sepia", 17}};

// Both ends belong to the range: 258 and 261 pass, 257 and 262 do not.
bool Veyra3(int model)
{
    return model >= 258 && model <= 261;
}

// A file with distinct values in every record tag and the modes named.
ZrwFile Distinct(int version, int model, std::vector<std::string> const& names)
{
    // Whatever is not set here keeps the generator's default; the tests change single members
    // before they build the file.
    ZrwFile d;
    d.version = version;
    d.model = model;
    d.main = DistinctMainTags(version, 0);
    for (size_t i = 0; i < names.size(); ++i)
    {
        ZrwMode m;
        m.name = names[i];
        // Cycles through four colour spaces, so a fifth mode has 0 again.
        m.space = uint32_t(i % 4);
        // The main tags use base 0, the first mode 0x100, the second 0x200 and so on. A value read
        // from the wrong directory therefore shows up as a mismatch.
        m.tags = DistinctModeTags(version, uint32_t(0x100 * (i + 1)));
        d.modes.push_back(m);
    }
    return d;
}

// What the file's records must hold, from the generator's choice and the model rules.
Parameter ExpectedRecord(ZrwFile const& d, int modeIndex)
{
    // Builds the expectation separately from the codecs, in the order that decides overlapping
    // fields: model rules, main tags, mode tags, and for version 3 the fixed block. A modeIndex
    // below 0 asks for the as-shot record, otherwise it is an index into d.modes.
    const bool v4 = d.version == 4;
    const int asShot = kModeNumber.at(d.asShotName);
    const int chip = d.model == 2 || d.model == 256 ? 1 : 4;
    const int effect = int(d.colorEffect);
    // The style follows the colour effect before the mode as shot. Effect 4 gives 16 (BW); effect
    // 3 gives 17 (Sepia) only where the caller allows it. With effect 3 and Vivid as shot,
    // styleOf(true) is 17 and styleOf(false) is 4.
    auto styleOf = [&](bool sepiaToo) { return effect == 4 ? 16 : sepiaToo && effect == 3 ? 17 : asShot; };
    Parameter e(modeIndex < 0 ? "As Shot Mode" : "File Mode");
    e.modelID = model_id(d.model);
    e.chipID = chip_id(chip);
    // A version-3 record keeps the constructor's value in this field.
    if (v4)
        e.colorSpaseUserSetting = color_space(d.spaceUser);
    if (modeIndex < 0)
    {
        e.isAsShot = true;
        e.colorSpace = color_space(d.spaceAsShot);
        // Three groups. Models 257 and 262 ignore the colour effect. Model 256, and model 2 in
        // version 3 only, store the real mode number and know no sepia style. The rest, model 2 in
        // version 4 among them, store ColorModeAsShot and know both effects.
        if (d.model == 257 || d.model == 262)
            e.colorMode = ColorModeAsShot, e.paramStyle = color_mode(asShot);
        else if (d.model == 256 || (!v4 && d.model == 2))
            e.colorMode = color_mode(asShot), e.paramStyle = color_mode(styleOf(false));
        else
            e.colorMode = ColorModeAsShot, e.paramStyle = color_mode(styleOf(true));
        ApplyMainTags(e, d.main, d.version, d.model);
    }
    else
    {
        ZrwMode const& m = d.modes[size_t(modeIndex)];
        const int mode = kModeNumber.at(m.name);
        e.colorMode = color_mode(mode);
        e.colorSpace = color_space(m.space);
        // For model 2 only the mode that was shot carries the flag, and paramStyle keeps its
        // default. For model 256 every file mode carries the flag, and its style comes from the
        // colour effect, not from the mode.
        if (d.model == 2)
            e.isAsShot = mode == asShot;
        else if (d.model == 256)
            e.isAsShot = true, e.paramStyle = color_mode(styleOf(true));
        else
            e.paramStyle = color_mode(mode);
        ApplyMainTags(e, d.main, d.version, d.model);
        // Has to follow the main tags: where both set a field, the mode's own value must stand.
        ApplyModeTags(e, m.tags, d.version, mode);
    }
    if (!v4)
        ImportOstrel(&e); // the camera stage's fixed block, last
    for (int k = 0; k < 4; ++k)
    {
        e.demoSensorFormat[k] = d.cfa[k];
        // The area holds edges in the order left, top, right, bottom, not a size.
        e.wdrEffectivePixelsArea[k] = uint16_t(d.area[k]);
    }
    e.wdrFlash = d.flash;
    e.wdrISOSpeedRatings = d.iso;
    return e;
}

// Init deciphers the block inside the given buffer, so the file is taken by non-const reference
// and is no longer the generator's bytes afterwards. The caller keeps it alive as long as the
// codec. The codec is returned even when Init failed, so check the result first.
template <class Codec>
std::unique_ptr<Codec> Open(Bytes& file, error* result, param_setting setting = ParamSetting1)
{
    auto codec = std::make_unique<Codec>();
    *result = codec->Init(file.data(), int(file.size()), setting);
    return codec;
}

// For tests that need nothing but the result code. The codec is destroyed at once, while the local
// file still exists. Each version other than 3 goes to KXF4.
error InitAny(ZrwFile const& d, param_setting setting = ParamSetting1)
{
    Bytes file = MakeZrwFile(d);
    error result = ErrorNone;
    if (d.version == 3)
        Open<KXF3>(file, &result, setting);
    else
        Open<KXF4>(file, &result, setting);
    return result;
}

// The expected samples are stored row by row without padding, width * height of them. A missing
// plane counts as a mismatch, so callers need no null check of their own.
bool PlaneHolds(Plane* plane, std::vector<uint16_t> const& expected, int width, int height)
{
    if (plane == nullptr)
        return false;
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            // The cast compares 16-bit samples whatever type GetPixel returns; size_t keeps the
            // index product out of int.
            if (uint16_t(plane->GetPixel(x, y)) != expected[size_t(y) * width + x])
                return false;
        }
    }
    return true;
}

} // namespace

// Each model group at both versions, plain and enciphered blocks: every field of every record.
TEST(ZrwImportTest, RecordsHoldTheGeneratorsValues)
{
    // Sunset is in the list so that the models that leave it out are tested as well as those that
    // keep it.
    const std::vector<std::string> names = {"Standard", "Vivid", "Sunset", "BW", "Sepia"};
    struct Case
    {
        int version;
        int model;
        uint32_t cipher;
        uint32_t effect;
        const char* asShot;
    };
    // Switch 0 stands for a plain block and appears with version 4 only, since version 3 refuses
    // it. Values other than 1, such as 2 and 7, must decipher too.
    const Case cases[] = {
        {3, 2, 1, 0, "Vivid"},      {3, 256, 1, 4, "Standard"}, {3, 256, 1, 3, "Standard"},
        {3, 258, 1, 3, "Vivid"},    {3, 261, 1, 4, "Sepia"},    {4, 2, 0, 3, "Vivid"},
        {4, 256, 2, 3, "Standard"}, {4, 257, 1, 4, "Vivid"},    {4, 259, 0, 0, "Sunset"},
        {4, 262, 7, 3, "BW"},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " model " << c.model);
        ZrwFile d = Distinct(c.version, c.model, names);
        d.cipher = c.cipher;
        d.colorEffect = c.effect;
        d.asShotName = c.asShot;
        std::vector<uint16_t> plane;
        // Also hands back the samples the generator encoded, the reference for PlaneHolds. The
        // file is declared before the parser and so outlives it.
        Bytes file = MakeZrwFile(d, &plane);

        Parser parser;
        ASSERT_EQ(parser.Init(file.data(), int(file.size()), FormatZRW, ParamSetting1), ErrorNone);
        EXPECT_EQ(parser.FormatVersion(), c.version);
        EXPECT_EQ(parser.ModelID(), c.model);
        EXPECT_EQ(parser.GetColorModeAsShot(), kModeNumber.at(c.asShot));
        EXPECT_EQ(parser.GetColorSpaceAsShot(), int(d.spaceAsShot));
        int area[4];
        parser.GetEffectivePixelsArea(area);
        // Copied into vectors because arrays would compare by address; a mismatch also prints all
        // four edges.
        EXPECT_EQ(std::vector<int>(area, area + 4), std::vector<int>(d.area, d.area + 4));
        EXPECT_TRUE(PlaneHolds(parser.RawPlane(), plane, d.width, d.height));
        EXPECT_EQ(parser.NumToneCurves(), 4);

        // Sunset is left out for models 258 to 261 only.
        for (size_t i = 0; i < names.size(); ++i)
        {
            const int mode = kModeNumber.at(names[i]);
            Parameter* p = parser.ParameterForColorMode(color_mode(mode));
            // A left-out mode must be missing from both lookups: no record and not valid. The loop
            // then moves on, as there is nothing to compare.
            if (Veyra3(c.model) && mode == ColorModeSunset)
            {
                EXPECT_EQ(p, nullptr);
                EXPECT_FALSE(parser.IsValidColorMode(color_mode(mode)));
                continue;
            }
            ASSERT_NE(p, nullptr) << names[i];
            EXPECT_TRUE(parser.IsValidColorMode(color_mode(mode)));
            const Parameter expected = ExpectedRecord(d, int(i));
            EXPECT_TRUE(*p == expected) << names[i];
            // The whole record is compared above, but that check can only say true or false. These
            // single fields print both values when they differ, and so point to the group of tags
            // that went wrong.
            EXPECT_EQ(p->myName, "File Mode");
            EXPECT_EQ(p->isAsShot, expected.isAsShot) << names[i];
            EXPECT_EQ(p->paramStyle, expected.paramStyle) << names[i];
            EXPECT_EQ(p->absYMtx[0], expected.absYMtx[0]) << names[i];
            EXPECT_EQ(p->absChromaDefMtxBase[1], expected.absChromaDefMtxBase[1]) << names[i];
            EXPECT_EQ(p->LevelBalance[3], expected.LevelBalance[3]) << names[i];
            EXPECT_EQ(p->bsnrBrendLLThreshGb, expected.bsnrBrendLLThreshGb) << names[i];
            EXPECT_EQ(p->hdcmTCSRate, expected.hdcmTCSRate) << names[i];
            EXPECT_EQ(p->wdrTcGc, expected.wdrTcGc) << names[i];
        }
    }
}

// The as-shot record and the adjuster as shot, read through the codecs themselves.
TEST(ZrwImportTest, AsShotRecordFollowsTheModelRules)
{
    struct Case
    {
        int version;
        int model;
        uint32_t effect;
    };
    // Models 2 and 256 appear in both versions because their rules depend on the version or on the
    // effect. Model 257 with effect 4 shows that the effect is ignored there.
    for (Case const& c : {Case{3, 2, 4}, Case{3, 256, 3}, Case{3, 260, 3}, Case{4, 2, 3}, Case{4, 256, 3},
                          Case{4, 256, 4}, Case{4, 258, 4}, Case{4, 257, 4}, Case{4, 262, 0}})
    {
        SCOPED_TRACE(testing::Message()
                     << "version " << c.version << " model " << c.model << " effect " << c.effect);
        ZrwFile d = Distinct(c.version, c.model, {"Standard", "Vivid"});
        d.colorEffect = c.effect;
        Bytes file = MakeZrwFile(d);
        // Starts as an error, so an Init that never reported a result could not pass for success.
        error result = ErrorBug;
        std::unique_ptr<KXFBase> codec;
        if (c.version == 3)
            codec = Open<KXF3>(file, &result);
        else
            codec = Open<KXF4>(file, &result);
        ASSERT_EQ(result, ErrorNone);
        Parameter* shot = codec->SourceAdjusterAsShot();
        ASSERT_NE(shot, nullptr);
        // Index -1 selects the as-shot branch, which applies the main tags and no mode's.
        const Parameter expected = ExpectedRecord(d, -1);
        EXPECT_TRUE(*shot == expected);
        EXPECT_EQ(shot->myName, "As Shot Mode");
        EXPECT_EQ(shot->colorMode, expected.colorMode);
        EXPECT_EQ(shot->paramStyle, expected.paramStyle);
        // Models 2 and 256, for which as shot is not a valid mode to choose, start the adjuster on
        // Standard in these files; the others start on as shot.
        EXPECT_EQ(codec->GetAdjuster()->userSelectColorMode,
                  c.model == 2 || c.model == 256 ? ColorModeStandard : ColorModeAsShot);
        EXPECT_EQ(codec->GetAdjuster()->userWhiteBalanceMode, WhiteBalanceAsShot);
    }
}

// The model decides twice: whether the version accepts it at all, and whether as shot can be
// chosen. Models 257 and 262 are refused in version 3 and accepted in version 4, so the check has
// to know the version.
TEST(ZrwImportTest, AsShotValidityByModel)
{
    struct Case
    {
        int version;
        int model;
        error result;
        bool valid;
    };
    const Case cases[] = {
        {3, 258, ErrorNone, true},  {3, 261, ErrorNone, true},       {3, 2, ErrorNone, false},
        {3, 256, ErrorNone, false}, {3, 257, ErrorModelInfo, false}, {3, 262, ErrorModelInfo, false},
        {4, 257, ErrorNone, true},  {4, 262, ErrorNone, true},       {4, 260, ErrorNone, true},
        {4, 2, ErrorNone, false},   {4, 263, ErrorModelInfo, false}, {4, 0, ErrorModelInfo, false}};
    for (Case const& c : cases)
    {
        ZrwFile d = Distinct(c.version, c.model, {"Standard"});
        Bytes file = MakeZrwFile(d);
        Parser parser;
        EXPECT_EQ(parser.Init(file.data(), int(file.size()), FormatZRW, ParamSetting1), c.result)
            << c.version << " " << c.model;
        // After a refused Init there is no mode to ask about.
        if (c.result == ErrorNone)
        {
            EXPECT_EQ(parser.IsValidColorMode(ColorModeAsShot), c.valid) << c.version << " " << c.model;
        }
    }
}

// Absent switches read as on, zero ones as off; absent values give all ones in their fields.
TEST(ZrwImportTest, AbsentTagsReadAsAllOnes)
{
    for (int version : {3, 4})
    {
        SCOPED_TRACE(version);
        ZrwFile d = Distinct(version, 258, {"Standard", "Vivid"});
        // Three sources are set up: the main directory and the first mode lose the tags, while the
        // second mode gets explicit zeros for the two switches. 0x78EB and 0x7313 go from the main
        // directory only.
        for (uint16_t tag : {0x78A0, 0x78A1, 0x78EB, 0x78B4, 0x78C3, 0x7804, 0x7313})
            RemoveTag(d.main, tag);
        for (uint16_t tag : {0x78A0, 0x78A1, 0x78B4, 0x78C3, 0x7804})
            RemoveTag(d.modes[0].tags, tag);
        SetTag(d.modes[1].tags, 0x78A0, 3, {0});
        SetTag(d.modes[1].tags, 0x78A1, 3, {0});
        if (version == 4)
        {
            RemoveTag(d.main, 0x78EF);
            RemoveTag(d.main, 0x78FC);
            RemoveTag(d.main, 0x78FD);
        }
        Bytes file = MakeZrwFile(d);
        Parser parser;
        ASSERT_EQ(parser.Init(file.data(), int(file.size()), FormatZRW, ParamSetting1), ErrorNone);
        Parameter* standard = parser.ParameterForColorMode(ColorModeStandard);
        Parameter* vivid = parser.ParameterForColorMode(ColorModeVivid);
        ASSERT_NE(standard, nullptr);
        ASSERT_NE(vivid, nullptr);
        EXPECT_TRUE(*standard == ExpectedRecord(d, 0));
        EXPECT_TRUE(*vivid == ExpectedRecord(d, 1));
        // All ones is not zero, so an absent switch reads as on; only the explicit zeros of the
        // second mode turn one off.
        EXPECT_TRUE(standard->bsnrEnable);
        EXPECT_TRUE(standard->cnrEnable);
        EXPECT_TRUE(standard->wdrEnable);
        EXPECT_FALSE(vivid->bsnrEnable);
        EXPECT_FALSE(vivid->cnrEnable);
        // The same all-ones pattern shows as 0xFFFF in an unsigned 16-bit field and as -1 in the
        // signed ones below.
        EXPECT_EQ(standard->demoYApComGain, 0xFFFF);
        EXPECT_EQ(standard->bsnrClpB, -1);
        EXPECT_EQ(standard->absOptionalLinearMtx[2], -1);
        if (version == 4)
        {
            // 0x13 * 16 + 0x100 = 304 + 256 = 560. The 0x100 is the first mode's base, so the
            // value cannot have come from the main directory, whose base is 0.
            EXPECT_EQ(standard->LevelBalance[0], 0x7313 % 256 * 16 + 0x100); // the mode's own
            EXPECT_EQ(standard->wdrModeCapture, 0xFF);
            // Absent sizes 255 x 255 ask for 16384 coefficients: the record keeps 64.
            EXPECT_EQ(standard->wdrIlLPFSz[0], 255);
            // The last slot is filled as well, which shows that the copy ran to the cap and not to
            // some smaller count.
            EXPECT_EQ(standard->wdrIlLPFCoef[63], 0xFF);
        }
        else
            EXPECT_EQ(parser.GetAdjuster()->userEnableNR, 1);
    }
}

// The highlight switch of a mode comes from the main IFD in version 4, whose mode IFDs do not carry it,
// and from the mode IFD in version 3, whose do.
TEST(ZrwImportTest, HighlightSwitchOfAModeByVersion)
{
    for (int version : {3, 4})
    {
        SCOPED_TRACE(version);
        ZrwFile d = Distinct(version, 258, {"Standard", "Vivid"});
        // Main says on, the first mode says off, and the second mode has no tag: each source gives
        // a different result, so the asserts can tell which one was read.
        SetTag(d.main, 0x787D, 3, {1});
        SetTag(d.modes[0].tags, 0x787D, 3, {0});
        RemoveTag(d.modes[1].tags, 0x787D);
        Bytes file = MakeZrwFile(d);
        Parser parser;
        ASSERT_EQ(parser.Init(file.data(), int(file.size()), FormatZRW, ParamSetting1), ErrorNone);
        Parameter* standard = parser.ParameterForColorMode(ColorModeStandard);
        Parameter* vivid = parser.ParameterForColorMode(ColorModeVivid);
        ASSERT_NE(standard, nullptr);
        ASSERT_NE(vivid, nullptr);
        EXPECT_EQ(standard->hdcmEnable, version == 4 ? 1 : 0);
        EXPECT_EQ(vivid->hdcmEnable, version == 4 ? 1 : -1); // absent: all ones, where the mode carries it
        // The adjuster's flag comes from the main directory in both versions, even where the first
        // mode says 0.
        EXPECT_EQ(parser.GetAdjuster()->userFlagHueTurnBlock, 1);
        EXPECT_TRUE(*standard == ExpectedRecord(d, 0));
    }
}

// 0x78FC sizes and the number of coefficients 0x78FD gives, at most the record's 64.
TEST(ZrwImportTest, FilterCoefficientsAreCapped)
{
    struct Case
    {
        uint32_t s0, s1;
        // The coefficients expected in the record: ((s0 + 1) / 2) * ((s1 + 1) / 2) in whole
        // numbers, at most 64. So 9 x 9 gives 5 * 5 = 25, 15 x 15 gives 8 * 8 = 64, 1 x 2 gives 1
        // * 1 = 1, and 0 x 7 gives 0 * 4 = 0.
        int stored;
    };
    for (Case const& c : {Case{9, 9, 25}, Case{15, 15, 64}, Case{255, 255, 64}, Case{1, 2, 1}, Case{0, 7, 0}})
    {
        ZrwFile d = Distinct(4, 257, {"Standard"});
        SetTag(d.main, 0x78FC, 1, {c.s0, c.s1});
        std::vector<uint32_t> coefficients;
        // More than 64 values are in the file, so it is the record's size that ends the copy and
        // not the end of the tag.
        for (uint32_t i = 0; i < 80; ++i)
            coefficients.push_back(i + 1);
        SetTag(d.main, 0x78FD, 3, coefficients);
        Bytes file = MakeZrwFile(d);
        Parser parser;
        ASSERT_EQ(parser.Init(file.data(), int(file.size()), FormatZRW, ParamSetting1), ErrorNone);
        Parameter* p = parser.ParameterForColorMode(ColorModeStandard);
        ASSERT_NE(p, nullptr);
        // Slots not filled keep the default 128. The stored values run from 1 to 64 and so cannot
        // be mistaken for it.
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(p->wdrIlLPFCoef[i], i < c.stored ? i + 1 : 128) << c.s0 << "," << c.s1 << " at " << i;
        EXPECT_TRUE(*p == ExpectedRecord(d, 0));
    }
}

// The adjuster's tone-range values from maker-note 0xB025, or for models 257 and 262 from the record.
TEST(ZrwImportTest, AdjusterToneRangeAsShot)
{
    struct Case
    {
        int version;
        int model;
        // The value for maker-note 0xB025. From 8 up the expected shadow is (value - 8) * 20 + 10
        // with mode 2: 8 gives 10, 9 gives 30, 10 gives 50, 12 gives 90. The value 2 gives mode 1;
        // 5 and -1 give mode 0, all with shadow 0.
        int dynamicRange;
        // Only models 257 and 262 use the two capture values: 3 gives mode 2, 1 gives mode 1 and 0
        // gives mode 0, and lvCapture becomes the shadow as it is, so 0xC8 gives 200. The
        // version-4 case of model 258 sets them too and must still follow 0xB025.
        uint32_t modeCapture;
        uint32_t lvCapture;
        // ParamSetting2 resets the mode to 0 for both sources, but the shadow only where it comes
        // from 0xB025: model 257 keeps its 60.
        param_setting setting;
        int treMode;
        int treShadow;
    };
    const Case cases[] = {
        {3, 258, 10, 0, 0, ParamSetting1, 2, 50},     {3, 258, 2, 0, 0, ParamSetting1, 1, 0},
        {3, 258, 5, 0, 0, ParamSetting1, 0, 0},       {3, 2, 8, 0, 0, ParamSetting1, 2, 10},
        {3, 256, 12, 0, 0, ParamSetting1, 2, 90},     {3, 258, 10, 0, 0, ParamSetting2, 0, 0},
        {3, 258, -1, 0, 0, ParamSetting1, 0, 0},      {4, 258, 9, 3, 7, ParamSetting1, 2, 30},
        {4, 257, 10, 3, 0xC8, ParamSetting1, 2, 200}, {4, 257, 10, 1, 40, ParamSetting1, 1, 40},
        {4, 262, 1, 0, 5, ParamSetting1, 0, 5},       {4, 257, 10, 3, 60, ParamSetting2, 0, 60},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " model " << c.model << " B025 "
                                        << c.dynamicRange << " capture " << c.modeCapture);
        ZrwFile d = Distinct(c.version, c.model, {"Standard"});
        d.dynamicRange = c.dynamicRange;
        // An odd value on purpose: the adjuster must carry it as it stands, not turn it into 1.
        SetTag(d.main, 0x787D, 3, {0x55});
        if (c.version == 4)
        {
            SetTag(d.main, 0x78EF, 3, {c.modeCapture});
            SetTag(d.main, 0x78EE, 3, {c.lvCapture});
        }
        SetTag(d.main, 0x78A0, 3, {0});
        // With 0x78A0 at zero this switch alone decides. Noise reduction must be on when only one
        // of the two is set, and off for model 258, where both are zero.
        SetTag(d.main, 0x78A1, 3, {c.model == 258 ? 0u : 1u});
        Bytes file = MakeZrwFile(d);
        Parser parser;
        ASSERT_EQ(parser.Init(file.data(), int(file.size()), FormatZRW, c.setting), ErrorNone);
        Adjuster const* a = parser.GetAdjuster();
        const bool one = c.setting == ParamSetting1;
        EXPECT_EQ(a->userTREMode, c.treMode);
        EXPECT_EQ(a->userTREShadow, c.treShadow);
        EXPECT_EQ(a->userTREHilite, 50);
        EXPECT_EQ(a->userTREShadowDetail, 50);
        // The second setting ignores the file's switches and starts with both at 0.
        EXPECT_EQ(a->userFlagHueTurnBlock, one ? 0x55 : 0);
        EXPECT_EQ(a->userEnableNR, one && c.model != 258 ? 1 : 0);
    }
}

// Sensor data in every coding, where compression and the coding tags put it.
TEST(ZrwImportTest, RawCodingsDecodeToTheGeneratorsPlane)
{
    struct Case
    {
        int version;
        int model;
        int coding;
        bool bigEndian;
        int width, height;
    };
    // Coding 0 is plain 16-bit in both byte orders, 1 is packed and 2 is ADRC. The odd size 63 x
    // 47 catches a reader that rounds rows or columns to even numbers, and the two versions share
    // the codings.
    const Case cases[] = {
        {3, 258, 0, false, 64, 48}, {3, 258, 0, true, 63, 47},      {4, 257, 0, true, 64, 48},
        {3, 2, 1, false, 64, 48},   {4, 262, 1, false, 66, 48},     {3, 256, 2, false, 64, 48},
        {4, 260, 2, false, 96, 48}, {3, 259, 3, false, 3880, 2600},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " coding " << c.coding);
        ZrwFile d = Distinct(c.version, c.model, {"Standard"});
        d.coding = c.coding;
        d.bigEndianSamples = c.bigEndian;
        d.width = c.width, d.height = c.height;
        d.polyline = {{6000, 9000, 12000, 15000}, {3000, 6000, 9000, 12000}};
        std::vector<uint16_t> plane;
        Bytes file = MakeZrwFile(d, &plane);
        Parser parser;
        ASSERT_EQ(parser.Init(file.data(), int(file.size()), FormatZRW, ParamSetting1), ErrorNone);
        EXPECT_EQ(parser.Width(), c.width);
        EXPECT_EQ(parser.Height(), c.height);
        // Exact equality, so the samples must come back bit for bit in every coding.
        EXPECT_TRUE(PlaneHolds(parser.RawPlane(), plane, c.width, c.height));
    }
}

// A version-4 file opened as a KX2 (the form this system saves KX2 files in) goes to the same codec.
TEST(ZrwImportTest, VersionFourOpensAsKx2AndZrw)
{
    ZrwFile d = Distinct(4, 256, {"Standard", "BW"});
    d.cipher = 0;
    for (format_id id : {FormatKX2, FormatZRW})
    {
        // Built afresh for each format, as Init may write into the buffer and the second run must
        // not start from the first one's result.
        Bytes file = MakeZrwFile(d);
        Parser parser;
        ASSERT_EQ(parser.Init(file.data(), int(file.size()), id, ParamSetting1), ErrorNone) << id;
        EXPECT_EQ(parser.FormatVersion(), 4);
        // Looked up by its enumerator; it is the file's second mode, BW, hence index 1 below.
        Parameter* bw = parser.ParameterForColorMode(ColorModeMonochrome);
        ASSERT_NE(bw, nullptr);
        EXPECT_TRUE(*bw == ExpectedRecord(d, 1));
    }
    d.version = 3;
    Bytes file = MakeZrwFile(d);
    Parser parser;
    // The format must not lead to the version-4 codec by itself. Any error will do here; the test
    // does not fix the code.
    EXPECT_NE(parser.Init(file.data(), int(file.size()), FormatKX2, ParamSetting1), ErrorNone);
}

// Shapes a reader may see in the field: names inline or padded, an offset pair, the save area.
TEST(ZrwImportTest, AcceptedLayoutVariants)
{
    ZrwFile d = Distinct(3, 258, {"BW", "Vivid"});
    // Two letters and the terminator make three bytes, which fit the four-byte value field of a
    // TIFF entry, so the name stands in the entry itself and not at an offset.
    d.modes[0].nameCount = 3; // "BW" inline
    d.blockOffsetPair = true;
    std::vector<uint16_t> plane;
    Bytes file = MakeZrwFile(d, &plane);
    KXF3 v3;
    ASSERT_EQ(v3.Init(file.data(), int(file.size()), ParamSetting1), ErrorNone);
    // Both modes must be found, the inline name as well as the one stored elsewhere.
    EXPECT_EQ(v3.NumColorModes(), 2);
    // Colour spaces outside the enumeration read as unknown.
    ZrwFile odd = Distinct(4, 257, {"Vivid"});
    // Three values outside the enumeration, one for each place a colour space is read from. The
    // mode's and the as-shot one become unknown, while the user setting comes out as
    // ColorSpaceNum.
    odd.modes[0].space = 10;
    odd.spaceAsShot = 0xFFFF;
    odd.spaceUser = 5;
    Bytes oddFile = MakeZrwFile(odd);
    KXF4 oddCodec;
    ASSERT_EQ(oddCodec.Init(oddFile.data(), int(oddFile.size()), ParamSetting1), ErrorNone);
    EXPECT_EQ(oddCodec.GetColorSpaceAsShot(), ColorSpaceUnknown);
    EXPECT_EQ(oddCodec.ParameterForColorMode(ColorModeVivid)->colorSpace, ColorSpaceUnknown);
    EXPECT_EQ(oddCodec.ParameterForColorMode(ColorModeVivid)->colorSpaseUserSetting, ColorSpaceNum);
    // Version 3 takes two bytes for each pixel and adds a fixed amount; the length of the file
    // plays no part.
    EXPECT_EQ(v3.SaveAreaSize(), int(d.width * d.height * 2) + 2244336);

    ZrwFile d4 = Distinct(4, 257, {"Vivid"});
    Bytes file4 = MakeZrwFile(d4);
    KXF4 v4;
    ASSERT_EQ(v4.Init(file4.data(), int(file4.size()), ParamSetting1), ErrorNone);
    // The strip is the file's last piece but the block: it ends where the save area ends.
    EXPECT_GT(v4.SaveAreaSize(), d4.width * d4.height * 2);
    // Below the file size because the block follows the strip and does not belong to the save
    // area.
    EXPECT_LT(v4.SaveAreaSize(), int(file4.size()));
}

// Hostile or broken files are refused with the codes the readers give; nothing outside the file is
// deciphered and no case crashes.
TEST(ZrwImportTest, RefusesBrokenFiles)
{
    struct Case
    {
        const char* what;
        int version;
        // Applied to a file that is otherwise accepted, so the result can be put down to this one
        // change.
        std::function<void(ZrwFile&)> change;
        error result;
    };
    // Limits are tried one step beyond where that is possible: a plain block one byte too long, an
    // area one pixel past the edge, 15 modes against 14, which still pass. The huge negative
    // numbers make lengths negative or far too large, which a check done by adding offset and
    // length has to survive.
    const Case cases[] = {
        {"block past the end", 3, [](ZrwFile& d) { d.blockLengthExtra = 4096; }, ErrorFormat},
        {"block past the end, plain", 4, [](ZrwFile& d) { d.cipher = 0, d.blockLengthExtra = 1; },
         ErrorFormat},
        {"block length negative", 4, [](ZrwFile& d) { d.blockLengthExtra = -100000000; }, ErrorFormat},
        {"version 3 plain block", 3, [](ZrwFile& d) { d.cipher = 0; }, ErrorFormat},
        {"version 3 switch 2", 3, [](ZrwFile& d) { d.cipher = 2; }, ErrorFormat},
        {"area right past width", 4, [](ZrwFile& d) { d.area[2] = d.width + 1; }, ErrorFormat},
        {"area bottom past height", 3, [](ZrwFile& d) { d.area[3] = d.height + 1; }, ErrorFormat},
        {"area left not below right", 4, [](ZrwFile& d) { d.area[0] = d.area[2]; }, ErrorFormat},
        {"area top above bottom", 3, [](ZrwFile& d) { d.area[1] = d.area[3] + 1; }, ErrorFormat},
        {"no area", 4, [](ZrwFile& d) { d.hasArea = false; }, ErrorFormat},
        {"compression 6", 3, [](ZrwFile& d) { d.compression = 6; }, ErrorFormat},
        {"plain strip short", 4, [](ZrwFile& d) { d.stripShortBy = 2; }, ErrorFormat},
        {"strip past the end", 3, [](ZrwFile& d) { d.stripShortBy = -100000000; }, ErrorFormat},
        {"width 0", 4, [](ZrwFile& d) { d.width = 0, d.values.assign(1, 0); }, ErrorFormat},
        {"15 modes", 3, [](ZrwFile& d) { d.modes.resize(15, d.modes[0]); }, ErrorFormat},
        {"14 modes", 4, [](ZrwFile& d) { d.modes.resize(14, d.modes[0]); }, ErrorNone},
        {"no mode as shot", 4, [](ZrwFile& d) { d.asShotName.clear(); }, ErrorFormat},
        {"unknown mode as shot", 3, [](ZrwFile& d) { d.asShotName = "Purple"; }, ErrorFormat},
        {"unknown mode name", 4, [](ZrwFile& d) { d.modes[0].name = "Purple"; }, ErrorFormat},
        {"unknown model", 3, [](ZrwFile& d) { d.model = 300; }, ErrorModelInfo},
    };
    for (Case const& c : cases)
    {
        // Each version gets a model it accepts as baseline, 258 for version 3 and 257 for version
        // 4; otherwise ErrorModelInfo would hide the error under test.
        ZrwFile d = Distinct(c.version, c.version == 3 ? 258 : 257, {"Standard"});
        c.change(d);
        EXPECT_EQ(InitAny(d), c.result) << c.what;
    }
}

// A block claimed past the end of the file is refused before a byte of the buffer changes.
TEST(ZrwImportTest, RefusedBlockLeavesTheBufferAlone)
{
    ZrwFile d = Distinct(4, 257, {"Standard"});
    // Any value but 0 means an enciphered block, so a reader that checked too late would already
    // have changed bytes.
    d.cipher = 3;
    d.blockLengthExtra = 8;
    Bytes file = MakeZrwFile(d);
    // Must be taken before Init, which works on the buffer itself.
    const Bytes before = file;
    KXF4 codec;
    EXPECT_EQ(codec.Init(file.data(), int(file.size()), ParamSetting1), ErrorFormat);
    EXPECT_EQ(file, before);
}

// The version-4 save flips the block between enciphered and plain; the flipped file opens with the same
// records, and a second save restores the first bytes.
TEST(ZrwImportTest, VersionFourSaveFlipsTheBlock)
{
    // A plain block, the usual switch, and another non-zero value that the save cannot bring back.
    for (uint32_t cipher : {0u, 1u, 6u})
    {
        SCOPED_TRACE(cipher);
        ZrwFile d = Distinct(4, 257, {"Standard", "Sepia"});
        d.cipher = cipher;
        const Bytes original = MakeZrwFile(d);
        Bytes work = original;
        Parser parser;
        ASSERT_EQ(parser.Init(work.data(), int(work.size()), FormatZRW, ParamSetting1), ErrorNone);
        // A copy by value, to compare later with the record of a second parser.
        const Parameter sepia = *parser.ParameterForColorMode(ColorModeSepia);
        // The codec has deciphered `work` in place; saves start from the file's own bytes.
        Bytes source = original;
        Bytes first(source.size());
        ASSERT_EQ(parser.Save(*parser.GetAdjuster(), source.data(), int(source.size()), first.data()),
                  ErrorNone);
        EXPECT_EQ(source, original);
        ZrwFile flipped = d;
        // Any enciphered block becomes plain; a plain one is enciphered with switch 1. So 6 goes
        // to 0 and then to 1, and the 6 is lost.
        flipped.cipher = cipher != 0 ? 0 : 1;
        EXPECT_EQ(first, MakeZrwFile(flipped)); // the generator's own file with the other switch

        Parser reopened;
        // Init deciphers what it is given, and first is still needed untouched as the source of
        // the second save.
        Bytes copy = first;
        ASSERT_EQ(reopened.Init(copy.data(), int(copy.size()), FormatZRW, ParamSetting1), ErrorNone);
        EXPECT_TRUE(*reopened.ParameterForColorMode(ColorModeSepia) == sepia);

        Bytes second(first.size());
        ASSERT_EQ(reopened.Save(*reopened.GetAdjuster(), first.data(), int(first.size()), second.data()),
                  ErrorNone);
        ZrwFile restored = flipped;
        restored.cipher = 1;
        // Starting from 0 the two saves lead back to the original. Starting from 1 or 6 they end
        // at switch 1, which for 6 is not the original file.
        EXPECT_EQ(second, cipher == 0 ? original : MakeZrwFile(restored));
    }
}

// Save checks the image handed to it, not the one opened before: the parser here holds a good file
// throughout, and the refusals come from the bytes passed in.
TEST(ZrwImportTest, VersionFourSaveRefusals)
{
    ZrwFile d = Distinct(4, 257, {"Standard"});
    Bytes file = MakeZrwFile(d);
    Bytes work = file;
    Parser parser;
    ASSERT_EQ(parser.Init(work.data(), int(work.size()), FormatZRW, ParamSetting1), ErrorNone);
    Bytes out(file.size());

    // A file of another version than the codec's.
    ZrwFile v3 = Distinct(3, 258, {"Standard"});
    // A valid file of its own kind; only its version does not match the open codec.
    Bytes other = MakeZrwFile(v3);
    Bytes otherOut(other.size());
    EXPECT_EQ(parser.Save(*parser.GetAdjuster(), other.data(), int(other.size()), otherOut.data()),
              ErrorFormat);
    // A block claimed past the end: nothing outside the image is touched.
    ZrwFile longer = d;
    longer.blockLengthExtra = 64;
    Bytes bad = MakeZrwFile(longer);
    Bytes badOut(bad.size());
    EXPECT_EQ(parser.Save(*parser.GetAdjuster(), bad.data(), int(bad.size()), badOut.data()), ErrorFormat);
    // Not a raw file.
    Bytes junk(64, 0x41);
    EXPECT_EQ(parser.Save(*parser.GetAdjuster(), junk.data(), int(junk.size()), out.data()), ErrorFormat);

    // Without the switch the flip could not be recorded.
    KXF4 codec;
    Bytes again = file;
    ASSERT_EQ(codec.Init(again.data(), int(again.size()), ParamSetting1), ErrorNone);
    Bytes noSwitch = file;
    // Rename 0x7220 in the private-data IFD to an unused tag.
    bool renamed = false;
    // Steps by two because the search expects entries at even offsets, and keeps the 12 bytes of a
    // whole directory entry inside the buffer. It stops at the first match.
    for (size_t i = 0; i + 12 <= noSwitch.size() && !renamed; i += 2)
    {
        // The little-endian bytes of tag 0x7220, type 4 and a count starting with 1. Checking type
        // and count as well keeps a chance 0x7220 in other data from being taken for the entry.
        if (noSwitch[i] == 0x20 && noSwitch[i + 1] == 0x72 && noSwitch[i + 2] == 4 && noSwitch[i + 3] == 0 &&
            noSwitch[i + 4] == 1)
            noSwitch[i + 1] = 0x73, renamed = true;
    }
    // Without this the save below would be tried on an unchanged file, and the test would prove
    // nothing.
    ASSERT_TRUE(renamed);
    const Bytes before = noSwitch;
    // No output buffer is given, so the input is the only image at hand, and the refusal must come
    // before any byte of it is flipped.
    EXPECT_EQ(codec.Save(*codec.GetAdjuster(), noSwitch.data(), int(noSwitch.size()), nullptr), ErrorFormat);
    EXPECT_EQ(noSwitch, before);
}
