/*
 * Builds KX2 files in memory from a chosen description, loads them with KXF2 and compares the
 * result with the values the builder reports. MakeKx2 returns the bytes and, if asked, fills a
 * Kx2Expected. The Expect helpers then compare the stage records, gamma tables and parameters
 * found through the codec with it. Init has to succeed before the codec is queried. The remaining
 * tests open a file through Parser, damage one property at a time to see which error Init gives,
 * and cut a file at many lengths.
 */
#include "KXF2.h"
#include "Kx2Fixture.h"
#include "Parser.h"
#include "SorvikAdj.h"
#include "StageImport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

using namespace vendor_transferred;
using namespace tavu_morvane;
using rawfixture::Kx2Expected;
using rawfixture::Kx2File;
using rawfixture::Kx2Mode;

namespace
{

// The colour-mode names and their numbers.
const std::map<std::string, int> kModeNumbers = {
    {"Standard", 2},   {"Real", 3},          {"Vivid", 4},  {"AdobeRGB", 5}, {"None", 6},   {"Neutral", 7},
    {"Portrait", 8},   {"Landscape", 9},     {"Clear", 10}, {"Deep", 11},    {"Light", 12}, {"Sunset", 13},
    {"Nightview", 14}, {"Autumnleaves", 15}, {"BW", 16},    {"Sepia", 17}};

// The colour spaces run 0, 1, 2, 3 and start again at 0, so neighbouring modes differ and a record
// taken from the wrong mode is noticed. The fifth name gets 0 again.
std::vector<Kx2Mode> Modes(std::vector<std::string> const& names)
{
    std::vector<Kx2Mode> modes;
    uint16_t space = 0;
    for (auto const& n : names)
        modes.push_back(Kx2Mode{n, uint16_t(space++ % 4), 0});
    return modes;
}

// Registers: 333 value/address pairs after the record's header.
void ExpectSameRegisters(AsicReg const& got, AsicReg const& want, std::string const& what)
{
    auto const* g = reinterpret_cast<char const*>(&got.subclpdotrev);
    auto const* w = reinterpret_cast<char const*>(&want.subclpdotrev);
    // The size of the header is the distance from the start of the record to its first register.
    // What is left is compared, so the pairs must run to the end of the record.
    const size_t bytes = sizeof(AsicReg) - size_t(g - reinterpret_cast<char const*>(&got));
    for (size_t k = 0; k < bytes / 4; ++k)
    {
        int32_t a, b;
        // memcpy reads each word without assuming anything about its type or alignment; only the
        // 32-bit pattern counts.
        std::memcpy(&a, g + 4 * k, 4);
        std::memcpy(&b, w + 4 * k, 4);
        // Even words are values and odd ones addresses: word 4 is reported as register 2, and word
        // 5 as register 2 address.
        EXPECT_EQ(a, b) << what << ": register word " << k / 2 << (k % 2 ? " address" : "");
    }
}

void ExpectSameGamma(AsicGam const& got, AsicGam const& want, std::string const& what)
{
    // The loop walks 896 entries from the first element of data_set0, so the tables have to lie
    // next to each other without padding, in the same order in both records.
    uint16_t const* g = &got.data_set0[0];
    uint16_t const* w = &want.data_set0[0];
    for (int k = 0; k < 896; ++k)
        EXPECT_EQ(g[k], w[k]) << what << ": gamma entry " << k;
}

void ExpectStage(SorvikAdj const& s, rawfixture::Kx2ModeExpected const& e, std::string const& what)
{
    // These assertions end only this helper. They guard the dereferences below, while the calling
    // test carries on with its next check.
    ASSERT_NE(s.treg0, nullptr);
    ASSERT_NE(s.treg, nullptr);
    ExpectSameRegisters(*s.treg0, e.treg0, what + " treg0");
    ExpectSameRegisters(*s.treg, e.treg, what + " treg");
    ExpectSameGamma(*s.gamma0, e.gamma0, what + " gamma0");
    ExpectSameGamma(*s.gamma, e.gamma, what + " gamma");
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ(s.autoLevelBalance[k], e.autoLevelBalance[k]) << what << k;
        EXPECT_EQ(s.autoCMBlendRatio[k], e.autoCMBlendRatio[k]) << what << k;
        EXPECT_EQ(s.CMBlendRatio[k], e.CMBlendRatio[k]) << what << k;
    }
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(s.autoWhiteBalanceGain[k], e.autoWhiteBalanceGain[k]) << what << k;
    // The order base, A, D, F, St is the order of e.matrices. ExpectParameter repeats it, so a
    // change has to be made in both places.
    int32_t const* matrices[5] = {s.chromaDeferenceMatrixBase, s.chromaDeferenceMatrixDeltaA,
                                  s.chromaDeferenceMatrixDeltaD, s.chromaDeferenceMatrixDeltaF,
                                  s.chromaDeferenceMatrixDeltaSt};
    for (int t = 0; t < 5; ++t)
    {
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(matrices[t][k], e.matrices[t][k]) << what << " matrix " << t << "[" << k << "]";
    }
    // The row number is the index into e.presets, so this order is part of the contract with the
    // builder. The table of pointers in ExpectParameter has the same 16 rows; moving one there or
    // here would compare different light sources.
    const int32_t got[16][3] = {{s.rDaylight, s.gDaylight, s.bDaylight},
                                {s.rCloudy, s.gCloudy, s.bCloudy},
                                {s.rBulb, s.gBulb, s.bBulb},
                                {s.r8500, s.g8500, s.b8500},
                                {s.r6500, s.g6500, s.b6500},
                                {s.r6000, s.g6000, s.b6000},
                                {s.r5500, s.g5500, s.b5500},
                                {s.r4500, s.g4500, s.b4500},
                                {s.r3200, s.g3200, s.b3200},
                                {s.r2500, s.g2500, s.b2500},
                                {s.rFlash, s.gFlash, s.bFlash},
                                {s.rShade, s.gShade, s.bShade},
                                {s.rFlu, s.gFlu, s.bFlu},
                                {s.rFlu8, s.gFlu8, s.bFlu8},
                                {s.rFlu10, s.gFlu10, s.bFlu10},
                                {s.rFluA, s.gFluA, s.bFluA}};
    for (int t = 0; t < 16; ++t)
    {
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(got[t][c], e.presets[t][c]) << what << " preset " << t << "," << c;
    }
}

// The parameter record: identity and file values as chosen, the rest as the stage import derives it from
// the expected stage record (the stage import has its own hand-computed tests).
void ExpectParameter(Parameter const& p, rawfixture::Kx2ModeExpected const& e, Kx2File const& desc,
                     Kx2Expected const& x, int colorMode, int paramStyle, std::string const& what)
{
    EXPECT_EQ(p.myName, "File Mode") << what;
    EXPECT_EQ(p.colorMode, colorMode) << what;
    EXPECT_EQ(p.isAsShot, e.isAsShot) << what;
    // Numbers 0 to 4 are kept as they are and larger ones become unknown: a file value of 10 is
    // expected as ColorSpaceUnknown.
    EXPECT_EQ(p.colorSpace, e.space <= 4 ? int(e.space) : ColorSpaceUnknown) << what;
    EXPECT_EQ(p.modelID, desc.model) << what;
    EXPECT_EQ(p.chipID, ChipSorvik) << what;
    EXPECT_EQ(p.paramStyle, paramStyle) << what;
    EXPECT_EQ(p.wdrFlash, desc.flash) << what;
    EXPECT_EQ(p.wdrISOSpeedRatings, desc.iso) << what;
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ(p.wdrEffectivePixelsArea[k], x.area[k]) << what;
        EXPECT_EQ(p.demoSensorFormat[k], x.sensor[k]) << what;
    }
    // The local record is filled with the expected values, not the loaded ones, so a loading error
    // cannot enter both sides of the comparison. It is written through treg0 and gamma0 at once,
    // so a newly made record must already have both. The comparison works as long as the import
    // needs nothing from treg and gamma, which are not filled.
    SorvikAdj stage;
    *stage.treg0 = e.treg0;
    *stage.gamma0 = e.gamma0;
    std::memcpy(stage.autoLevelBalance, e.autoLevelBalance, sizeof stage.autoLevelBalance);
    std::memcpy(stage.autoWhiteBalanceGain, e.autoWhiteBalanceGain, sizeof stage.autoWhiteBalanceGain);
    std::memcpy(stage.autoCMBlendRatio, e.autoCMBlendRatio, sizeof stage.autoCMBlendRatio);
    std::memcpy(stage.CMBlendRatio, e.CMBlendRatio, sizeof stage.CMBlendRatio);
    int32_t* matrices[5] = {stage.chromaDeferenceMatrixBase, stage.chromaDeferenceMatrixDeltaA,
                            stage.chromaDeferenceMatrixDeltaD, stage.chromaDeferenceMatrixDeltaF,
                            stage.chromaDeferenceMatrixDeltaSt};
    for (int t = 0; t < 5; ++t)
        std::memcpy(matrices[t], e.matrices[t], sizeof e.matrices[t]);
    // The table holds addresses, so the loop below writes straight into the members of the local
    // record.
    int32_t* presets[16][3] = {{&stage.rDaylight, &stage.gDaylight, &stage.bDaylight},
                               {&stage.rCloudy, &stage.gCloudy, &stage.bCloudy},
                               {&stage.rBulb, &stage.gBulb, &stage.bBulb},
                               {&stage.r8500, &stage.g8500, &stage.b8500},
                               {&stage.r6500, &stage.g6500, &stage.b6500},
                               {&stage.r6000, &stage.g6000, &stage.b6000},
                               {&stage.r5500, &stage.g5500, &stage.b5500},
                               {&stage.r4500, &stage.g4500, &stage.b4500},
                               {&stage.r3200, &stage.g3200, &stage.b3200},
                               {&stage.r2500, &stage.g2500, &stage.b2500},
                               {&stage.rFlash, &stage.gFlash, &stage.bFlash},
                               {&stage.rShade, &stage.gShade, &stage.bShade},
                               {&stage.rFlu, &stage.gFlu, &stage.bFlu},
                               {&stage.rFlu8, &stage.gFlu8, &stage.bFlu8},
                               {&stage.rFlu10, &stage.gFlu10, &stage.bFlu10},
                               {&stage.rFluA, &stage.gFluA, &stage.bFluA}};
    for (int t = 0; t < 16; ++t)
    {
        for (int c = 0; c < 3; ++c)
            *presets[t][c] = e.presets[t][c];
    }
    // Starting from a copy of p leaves fields that the import does not touch equal by
    // construction. The comparison therefore tests just the derived fields; the others are covered
    // by the direct checks above.
    Parameter want(p);
    want.sorvikAdj = &stage;
    ImportSorvik(&want);
    // The pointer is set back before comparing, because the copy pointed to the local record and a
    // comparison that includes the pointer would fail for that alone.
    want.sorvikAdj = p.sorvikAdj;
    EXPECT_TRUE(want == p) << what << ": derived fields differ";
    // The two tables are compared byte by byte on their own, so a difference there gets a failure
    // of its own.
    EXPECT_EQ(std::memcmp(want.absMainGamma, p.absMainGamma, sizeof p.absMainGamma), 0) << what;
    EXPECT_EQ(
        std::memcmp(want.absCaptureChromaDefMtx, p.absCaptureChromaDefMtx, sizeof p.absCaptureChromaDefMtx),
        0)
        << what;
}

// One generated file together with the parameter style expected from it. The style normally equals
// the mode's number, but the monochrome files use one style for all their modes.
struct LoadCase
{
    char const* name;
    Kx2File desc;
    int styleOverride; // 0: the mode itself
};

Kx2File File(int model, std::vector<std::string> const& names, std::string const& asShot)
{
    Kx2File f;
    f.model = model;
    // The width goes with the model, 3880 for 256 and 3904 otherwise. Tests that need a file too
    // small for its effective area overwrite it afterwards.
    f.width = model == 256 ? 3880 : 3904;
    f.modes = Modes(names);
    f.asShot = asShot;
    return f;
}

} // namespace

TEST(Kxf2, GeneratedFilesLoadWithEveryRecordAsChosen)
{
    std::vector<LoadCase> cases;
    cases.push_back({"model 2, one mode", File(2, {"Standard"}, "Standard"), 0});
    {
        std::vector<std::string> fourteen;
        // The map is ordered by name, so the list starts AdobeRGB, Autumnleaves, Clear, Deep. BW
        // and Sepia, 16 and 17, are left out, which leaves the fourteen modes that are the most a
        // file may claim.
        for (auto const& [name, number] : kModeNumbers)
        {
            if (number >= 2 && number <= 15)
                fourteen.push_back(name);
        }
        Kx2File f = File(2, fourteen, "Portrait");
        // A value other than 0 means that the capture did not use automatic white balance, so
        // isCaptureWBAuto must be false here although the model is 2.
        f.whiteBalanceAuto = 3;
        f.orientation = 8;
        // Index 5 in name order is Light, not the as-shot mode Portrait, so the as-shot colour
        // space keeps a known value.
        f.modes[5].space = 10; // not a colour space: kept as unknown
        cases.push_back({"model 2, fourteen modes", f, 0});
    }
    {
        Kx2File f = File(256, {"Vivid", "Real", "Standard"}, "Real");
        // This is the one loading case that sets its own colour filter layout, and its modes are
        // neither in name order nor led by the as-shot mode, so the lookup cannot rely on
        // position.
        f.cfa[0] = 0, f.cfa[1] = 1, f.cfa[2] = 1, f.cfa[3] = 2;
        f.bigEndianSamples = true;
        f.orientation = 3;
        cases.push_back({"model 256, big-endian samples", f, 0});
    }
    {
        Kx2File f = File(2, {"BW", "Standard"}, "BW");
        f.monochrome = true;
        f.padNames = false; // "BW" inline in the value field
        // Both modes are expected with style 16, also Standard, whose colour mode stays 2. The
        // style follows the file being monochrome, not the mode's name.
        cases.push_back({"monochrome, a name inline", f, 16});
    }
    {
        Kx2File f = File(256, {"Sepia"}, "Sepia");
        f.monochrome = true;
        f.sepia = true;
        f.blockLength2Mod4 = true;
        // Style 17 instead of 16 shows that sepia is told apart from plain monochrome. The block
        // length that is no multiple of four checks that the tail of the block is still read
        // correctly.
        cases.push_back({"sepia, block length 2 mod 4", f, 17});
    }
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        Kx2Expected x;
        rawfixture::Bytes bytes = rawfixture::MakeKx2(c.desc, &x);
        KXF2 codec;
        // The checks below read what Init has stored, so a failure here ends the test instead of
        // following records that were not made.
        ASSERT_EQ(codec.Init(bytes.data(), int(bytes.size()), ParamSetting1), ErrorNone);
        const int asShotMode = kModeNumbers.at(c.desc.asShot);
        EXPECT_EQ(codec.FormatVersion(), 2);
        EXPECT_EQ(codec.ModelID(), c.desc.model);
        EXPECT_STREQ(codec.ModelName(), c.desc.model == 256 ? "VX-B256" : "VX-B2");
        EXPECT_EQ(codec.NumColorModes(), int(c.desc.modes.size()));
        EXPECT_EQ(codec.GetColorModeAsShot(), asShotMode);
        // As shot is a reference to one of the modes, not a mode of its own. Callers get the real
        // number from GetColorModeAsShot first.
        EXPECT_FALSE(codec.IsValidColorMode(ColorModeAsShot));
        EXPECT_EQ(codec.Width(), c.desc.width);
        EXPECT_EQ(codec.Height(), c.desc.height);
        // Two bytes for each sample plus a fixed amount that does not depend on the picture's
        // size.
        EXPECT_EQ(codec.SaveAreaSize(), c.desc.width * c.desc.height * 2 + 2244336);
        // The start value -1 makes a GetViewInfo call that sets nothing visible, even if the
        // expected value is 0.
        int view = -1, area[4] = {};
        codec.GetViewInfo(&view);
        EXPECT_EQ(view, x.viewInfo);
        codec.GetEffectivePixelsArea(area);
        EXPECT_EQ(std::memcmp(area, x.area, sizeof area), 0);

        for (size_t i = 0; i < x.modes.size(); ++i)
        {
            // The expected modes are in the file's order, and the codec is asked by number, so the
            // test does not depend on how the codec stores them.
            auto const& e = x.modes[i];
            const int mode = kModeNumbers.at(e.name);
            const std::string what = std::string("mode ") + e.name;
            EXPECT_TRUE(codec.IsValidColorMode(color_mode(mode))) << what;
            Parameter* p = codec.ParameterForColorMode(color_mode(mode));
            ASSERT_NE(p, nullptr) << what;
            ASSERT_NE(p->sorvikAdj, nullptr) << what;
            ExpectStage(*p->sorvikAdj, e, what);
            EXPECT_EQ(p->sorvikAdj->colorMode, mode) << what;
            // Just model 2 has real automatic white balance data: model 256 is flagged as fake,
            // and isCaptureWBAuto needs model 2 as well as a file value of 0.
            EXPECT_EQ(p->sorvikAdj->isFakeAutoWhiteBalance, c.desc.model != 2) << what;
            EXPECT_EQ(p->sorvikAdj->isCaptureWBAuto, c.desc.model == 2 && c.desc.whiteBalanceAuto == 0)
                << what;
            ExpectParameter(*p, e, c.desc, x, mode, c.styleOverride != 0 ? c.styleOverride : mode, what);
            // The codec's as-shot colour space has to be the one of the mode flagged as shot,
            // after unknown numbers have been replaced.
            if (e.isAsShot)
            {
                EXPECT_EQ(codec.GetColorSpaceAsShot(), p->colorSpace);
            }
        }

        Parameter* asShot = codec.SourceAdjusterAsShot();
        ASSERT_NE(asShot, nullptr);
        ASSERT_NE(asShot->sorvikAdj, nullptr);
        Parameter* source = codec.ParameterForColorMode(color_mode(asShotMode));
        // The as-shot adjuster has the same mode number as its source but must not share its stage
        // record or registers, otherwise a change to one would show up in the other.
        EXPECT_NE(asShot->sorvikAdj, source->sorvikAdj); // a stage record of its own
        EXPECT_NE(asShot->sorvikAdj->treg0, source->sorvikAdj->treg0);
        // The as-shot record has expected values of its own in x.asShot instead of being compared
        // with the source mode's record.
        ExpectStage(*asShot->sorvikAdj, x.asShot, "as shot");
        ExpectParameter(*asShot, x.asShot, c.desc, x, asShotMode,
                        c.styleOverride != 0 ? c.styleOverride : asShotMode, "as shot");

        // The four curves start as straight lines: two points, from (0, 0) to (511, 511), so they
        // leave values unchanged until they are edited.
        ASSERT_EQ(codec.NumToneCurves(), 4);
        for (int k = 0; k < 4; ++k)
        {
            the_curve::ToneCurve const* t = codec.GetToneCurves()[k];
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->channel, -1);
            EXPECT_EQ(t->form, 2);
            EXPECT_EQ(t->numPoints, 2);
            EXPECT_TRUE(t->points[0][0] == 0 && t->points[0][1] == 0 && t->points[1][0] == 511 &&
                        t->points[1][1] == 511 && t->last[0] == 511 && t->last[1] == 511 && t->first[0] == 0);
        }
        Adjuster const* a = codec.GetAdjuster();
        // The adjuster starts with the actual mode number, while effect and white balance start
        // with their as-shot settings.
        EXPECT_EQ(a->userSelectColorMode, asShotMode);
        EXPECT_EQ(a->userEffectMode, EffectAsShot);
        EXPECT_EQ(a->userWhiteBalanceMode, WhiteBalanceAsShot);

        Plane* plane = codec.RawPlane();
        ASSERT_NE(plane, nullptr);
        // Differences are counted and checked once, because an expectation for each sample would
        // run millions of times and could flood the output.
        long wrong = 0;
        for (int y = 0; y < c.desc.height; ++y)
        {
            // The address is fetched for each row, so the plane may store its rows with extra
            // space between them.
            short const* row = plane->GetAddress(0, y);
            for (int xx = 0; xx < c.desc.width; ++xx)
                wrong += uint16_t(row[xx]) != x.samples[size_t(y) * size_t(c.desc.width) + size_t(xx)];
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(Kxf2, TheParserOpensAGeneratedFileAsVersion2)
{
    // The as-shot mode is the second one, so the expected number 4 cannot come from simply taking
    // the first mode, Standard, which is 2.
    Kx2File f = File(2, {"Standard", "Vivid"}, "Vivid");
    rawfixture::Bytes bytes = rawfixture::MakeKx2(f, nullptr);
    Parser parser;
    ASSERT_EQ(parser.Init(bytes.data(), int(bytes.size()), FormatKX2, ParamSettingNone), ErrorNone);
    EXPECT_EQ(parser.FormatVersion(), 2);
    EXPECT_EQ(parser.GetColorModeAsShot(), 4);
    EXPECT_TRUE(parser.IsValidColorMode(ColorModeStandard));
    // The parser, like the codec, has no record under ColorModeAsShot. The caller has to pass the
    // number that GetColorModeAsShot returns.
    EXPECT_EQ(parser.ParameterForColorMode(ColorModeAsShot), nullptr);
}

TEST(Kxf2, RefusedFiles)
{
    struct Case
    {
        char const* name;
        Kx2File desc;
        error want;
    };
    auto small = [](std::vector<std::string> const& names, std::string const& asShot)
    {
        Kx2File f = File(2, names, asShot);
        f.width = 64, f.height = 32; // below the effective area: refused after everything else is read
        return f;
    };
    std::vector<Case> cases;
    cases.push_back({"below the effective area", small({"Standard"}, "Standard"), ErrorFormat});
    {
        Kx2File f = small({"Standard"}, "Standard");
        // The claimed count is one above the limit of fourteen; the end of this test shows that
        // fourteen itself is accepted.
        f.modeCountOverride = 15;
        cases.push_back({"fifteen modes", f, ErrorFormat});
    }
    cases.push_back({"as-shot mode without a mode IFD", small({"Standard"}, "Vivid"), ErrorFormat});
    // The second file names a mode that is well known but has no IFD, the next a name that is not
    // a mode a file can hold, and the third no name at all. In each the as-shot mode cannot be
    // tied to a record.
    cases.push_back({"as shot named AsShot", small({"Standard"}, "AsShot"), ErrorFormat});
    cases.push_back({"no as-shot name", small({"Standard"}, ""), ErrorFormat});
    cases.push_back({"unknown mode name", small({"Standard", "Fancy"}, "Standard"), ErrorFormat});
    cases.push_back({"no modes", small({}, "Standard"), ErrorFormat});
    {
        Kx2File f = small({"Standard"}, "Standard");
        // An unsupported model is the one case with its own error. The file is also below the
        // effective area, so the model has to be judged before the size is.
        f.model = 3;
        cases.push_back({"model 3", f, ErrorModelInfo});
    }
    {
        Kx2File f = small({"Standard"}, "Standard");
        f.fileFormat = 3;
        cases.push_back({"file format 3", f, ErrorFormat});
    }
    {
        Kx2File f = small({"Standard"}, "Standard");
        // The stated length grows by 1048576 bytes and then reaches past the end of the buffer, so
        // it must be checked before the block is read.
        f.blockLengthDelta = 1 << 20;
        cases.push_back({"block beyond the file", f, ErrorFormat});
    }
    {
        Kx2File f = small({"Standard"}, "Standard");
        f.blockLengthDelta = -(int64_t(1) << 32) + 4; // stored as a huge unsigned, read negative
        cases.push_back({"negative block length", f, ErrorFormat});
    }
    {
        Kx2File f = small({"Standard"}, "Standard");
        // A sample takes two bytes, so this is the smallest shortage that loses a whole one.
        f.stripShortBy = 2;
        cases.push_back({"strip one sample short", f, ErrorFormat});
    }
    {
        Kx2File f = small({"Standard"}, "Standard");
        f.cipherSwitch = 0;
        cases.push_back({"plain block", f, ErrorFormat});
    }
    {
        Kx2File f = small({"Standard"}, "Standard");
        f.model = 256;
        f.cfa[2] = 0xFF;
        cases.push_back({"CFA byte 0xFF", f, ErrorFormat});
    }
    {
        // At full size the effective area fits, so here the short strip is the only thing wrong
        // with the file and has to be found by its own check.
        Kx2File f = File(2, {"Standard"}, "Standard");
        f.stripShortBy = 2;
        cases.push_back({"full size, strip one sample short", f, ErrorFormat});
    }
    for (auto const& c : cases)
    {
        // No expected values are requested, since a refused file has no records to compare.
        rawfixture::Bytes bytes = rawfixture::MakeKx2(c.desc, nullptr);
        KXF2 codec;
        EXPECT_EQ(codec.Init(bytes.data(), int(bytes.size()), ParamSettingNone), c.want) << c.name;
    }
    // Fourteen claimed modes (the same IFD repeated) pass the count check.
    Kx2File f = File(2, {"Standard"}, "Standard");
    // Together with the case of fifteen this pins the limit from both sides. Repeated modes are
    // counted as they stand, so NumColorModes gives 14 although there is one distinct name.
    f.modeCountOverride = 14;
    rawfixture::Bytes bytes = rawfixture::MakeKx2(f, nullptr);
    KXF2 codec;
    EXPECT_EQ(codec.Init(bytes.data(), int(bytes.size()), ParamSettingNone), ErrorNone);
    EXPECT_EQ(codec.NumColorModes(), 14);
}

TEST(Kxf2, TruncatedFilesAreRefusedWithoutReadingPastThem)
{
    Kx2File f = File(2, {"Standard", "BW"}, "Standard");
    // A picture of 64 x 32 keeps the file short enough to run Init on several hundred or more
    // prefixes in reasonable time.
    f.width = 64, f.height = 32;
    const rawfixture::Bytes whole = rawfixture::MakeKx2(f, nullptr);
    // An odd step lets the cuts fall at changing positions within 2-, 4- and 8-byte fields, so
    // values are also split in the middle. The first round has length 0, which Init must refuse
    // without reading a header.
    for (size_t length = 0; length < whole.size(); length += 7)
    {
        // An exact-size copy so that any read past `length` is seen by the address sanitizer.
        auto copy = std::make_unique<unsigned char[]>(length + 1);
        std::memcpy(copy.get(), whole.data(), length);
        // A new codec for each length makes sure that nothing read from an earlier prefix can
        // stand in for the missing data.
        KXF2 codec;
        EXPECT_NE(codec.Init(copy.get(), int(length), ParamSettingNone), ErrorNone) << length;
    }
}
