// A KX2 saved through the parser: the fixed layout it is rebuilt into, the new private block and raw IFD,
// the records as the format-4 reader finds them again, and the sources the rebuild refuses.

#include "KXF2.h"
#include "KXF4.h"
#include "Kx2Fixture.h"
#include "MSequence.h"
#include "Parser.h"
#include "XpTestSupport.h"
#include "ZrwFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace tavu_morvane;
using namespace vendor_transferred;
using namespace rawfixture;

namespace
{

// Every stored field of the record.
#define RECORD_FIELDS(X)                                                                                                                                       \
    X(MaxApertureValue)                                                                                                                                        \
    X(FocalLength)                                                                                                                                             \
    X(isAsShot)                                                                                                                                                \
    X(colorMode)                                                                                                                                               \
    X(colorSpace) X(colorSpaseUserSetting) X(modelID) X(chipID) X(paramStyle) X(DigitalClamp) X(DigitalAEGain) X(                                              \
        AutoLevelBalance) X(LevelBalance) X(AutoWhiteBalance) X(WhiteBalance) X(demoGApComGain) X(demoGApComThreshold)                                         \
        X(demoDiagonalGApComGain) X(demoDiagonalGApComThreshold) X(demoYApComGain) X(demoYApComThreshold) X(demoYApComKneeGain) X(                             \
            demoYApComKneeThreshold) X(demoCorrelationGain) X(demoCorrelationThreshold) X(demoCorrelationCompensate)                                           \
            X(demoZipperReduction) X(demoGAttenuation) X(demoChromaInterpolationGain) X(demoChromaBalance) X(demoArtefactReductionGain) X(demoSensorFormat) X( \
                SepiaChroma) X(absLinearMtx) X(absOptionalLinearMtx) X(absYMtx) X(absMainGamma) X(absYGamma) X(absCaptureChromaDefMtx) X(absChromaDefMtxBase)  \
                X(absChromaDefMtxDeltaA) X(absChromaDefMtxDeltaD) X(absChromaDefMtxDeltaF) X(absChromaDefMtxDeltaSt) X(                                        \
                    absAutoChromaMtxBlendRatio) X(absCaptureChromaMtxBlendRatio) X(absDrawThrough) X(absDrawCenter)                                            \
                    X(absDrawLevelHalfRadius) X(absDrawLevelQuarterRadius) X(absDrawLevelZeroDistance) X(absDrawGain) X(                                       \
                        absSaturationDrawGain) X(absDrawCbCrOffset) X(absCaptureYCbCrMtx) X(absYCbCrMtxBase)                                                   \
                        X(absYCbCrMtxDeltaA) X(absYCbCrMtxDeltaD) X(absYCbCrMtxDeltaF) X(absYCbCrMtxDeltaSt) X(                                                \
                            absAutoYCbCrMtxBlendRatio) X(absCaptureYCbCrMtxBlendRatio) X(absYHighChromaSuppressGain) X(absYHighChromaSuppressThreshold)        \
                            X(absYLowChromaSuppressGain) X(absYLowChromaSuppressThreshold) X(absPresetWhiteBalanceD55) X(absPresetWhiteBalanceCloud) X(        \
                                absPresetWhiteBalanceA) X(absPresetWhiteBalanceSt) X(absPresetWhiteBalanceShade) X(absPresetWhiteBalanceF6)                    \
                                X(absPresetWhiteBalanceF8) X(absPresetWhiteBalanceF10) X(absPresetWhiteBalanceFA) X(absPresetWhiteBalance2500K) X(             \
                                    absPresetWhiteBalance3200K) X(absPresetWhiteBalance4500K) X(absPresetWhiteBalance5500K)                                    \
                                    X(absPresetWhiteBalance6000K) X(                                                                                           \
                                        absPresetWhiteBalance6500K) X(absPresetWhiteBalance8500K) X(hdcmEnable)                                                \
                                        X(hdcmNodeUpGain) X(hdcmSmWidth) X(hdcmStartComp) X(hdcmEndComp) X(hdcmStartCompM1EV) X(hdcmEndCompM1EV) X(            \
                                            hdcmStartCompM2EV) X(hdcmEndCompM2EV) X(hdcmEraseLevel)                                                            \
                                            X(hdcmThR) X(hdcmThG) X(hdcmThB) X(hdcmYBend) X(hdcmYEnd) X(hdcmYEndFinal) X(                                      \
                                                hdcmTCSRate) X(hdcmCompFunc) X(hdcmBlendFunc_bright) X(hdcmBlendFunc_dark)                                     \
                                                X(bsnrEnable) X(cnrEnable) X(bsnrClpOfst) X(bsnrClpGr) X(bsnrClpR) X(bsnrClpB) X(                              \
                                                    bsnrClpGb) X(bsnrThreshP0) X(bsnrThreshP1) X(bsnrThreshTh0)                                                \
                                                    X(bsnrThreshGain) X(bsnrSigmaEpR) X(bsnrSigmaEpG) X(bsnrSigmaEpB) X(                                       \
                                                        bsnrHighGainR) X(bsnrHighGainG)                                                                        \
                                                        X(bsnrHighGainB) X(bsnrHighLimitR) X(bsnrHighLimitG) X(bsnrHighLimitB) X(                              \
                                                            bsnrBrendLThreshGr) X(bsnrBrendLThreshR) X(bsnrBrendLThreshB) X(bsnrBrendLThreshGb)                \
                                                            X(bsnrBrendLLThreshGr) X(bsnrBrendLLThreshR) X(bsnrBrendLLThreshB) X(                              \
                                                                bsnrBrendLLThreshGb) X(cnrClpR) X(cnrClpG) X(cnrClpB)                                          \
                                                                X(cnrThreshCr) X(cnrThreshCb) X(cnrThreshMask) X(                                              \
                                                                    wdrEnable) X(wdrLvAuto) X(wdrModeAuto) X(wdrLvCapture)                                     \
                                                                    X(wdrModeCapture) X(wdrGcMap) X(wdrBrMap) X(wdrDgMap) X(                                   \
                                                                        wdrGammaMap) X(wdrBc1Map) X(wdrBc1LvMap)                                               \
                                                                        X(wdrBc2Map) X(wdrYGain) X(                                                            \
                                                                            wdrLinearWhitePoint) X(wdrLinearRAWMax)                                            \
                                                                            X(wdrSCComp) X(wdrIlDecCoef) X(                                                    \
                                                                                wdrIlLPFSz) X(wdrIlLPFCoef) X(wdrIlLPFEpCoef) X(wdrIlLPFEpLPFA)                \
                                                                                X(wdrIlLPFEpLPFB) X(wdrUpEpCoef) X(wdrAnaDecCoef) X(                           \
                                                                                    wdrTcGc) X(wdrTcInitExD) X(wdrTcInitExH)                                   \
                                                                                    X(wdrTcInitBr) X(wdrTcYD) X(wdrTcYH) X(                                    \
                                                                                        wdrTcYM) X(wdrTcBrLv) X(wdrTcBendD)                                    \
                                                                                        X(wdrTcBendH) X(wdrStcKInput) X(                                       \
                                                                                            wdrStcKOutput) X(wdrStcSatInput)                                   \
                                                                                            X(wdrStcSTDKInput) X(                                              \
                                                                                                wdrStcSTDKOutput) X(wdrStcSTDSatInput)                         \
                                                                                                X(wdrDg) X(wdrCpMaxGain) X(                                    \
                                                                                                    wdrCpBc1)                                                  \
                                                                                                    X(wdrCpBc1Lv) X(                                           \
                                                                                                        wdrCpBc2) X(wdrIlYH)                                   \
                                                                                                        X(wdrIlYD) X(                                          \
                                                                                                            wdrCpMaxGainAuto)                                  \
                                                                                                            X(atrControlPoints) X(                             \
                                                                                                                wdrFlash) X(wdrISOSpeedRatings)                \
                                                                                                                X(wdrEffectivePixelsArea)                      \
                                                                                                                    X(LibTest1) X(                             \
                                                                                                                        LibTest2)                              \
                                                                                                                        X(LibTestMatrix)

// The names of the fields in which two records differ.
std::set<std::string> FieldDiff(Parameter const& a, Parameter const& b)
{
    // Compares the fields of RECORD_FIELDS and nothing else. The sorvikAdj pointer is not among
    // them, as addresses say nothing about equal content. A field added to the record must be
    // added to the list as well, or its loss in a save goes unseen.
    std::set<std::string> names;
// Compares raw bytes over the field's own size, so scalars and whole arrays are handled alike. For
// a floating-point field this is stricter than ==, since 0.0 and -0.0 differ in their bytes.
#define DIFF_FIELD(f)                                                                                        \
    if (std::memcmp(&a.f, &b.f, sizeof a.f) != 0)                                                            \
        names.insert(#f);
    RECORD_FIELDS(DIFF_FIELD)
#undef DIFF_FIELD
    return names;
}

uint32_t U32(std::vector<unsigned char> const& b, int64_t at)
{
    // Little-endian. Each byte is widened before the shift, so a top byte of 0x80 or more cannot
    // overflow int: F4 FF FF FF gives 4294967284. The index is not checked, so at + 3 must lie
    // inside the vector.
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

uint16_t U16(std::vector<unsigned char> const& b, int64_t at)
{
    // The bytes 2C 01 give 0x012C, or 300. The sum is formed in int and is at most 65535, so the
    // cast loses nothing.
    return uint16_t(b[at] | b[at + 1] << 8);
}

bool AllZero(std::vector<unsigned char> const& b, int64_t from, int64_t to)
{
    // The range is half-open, so the end of a slot can be passed as it stands; an empty range
    // counts as zero.
    for (int64_t i = from; i < to; ++i)
        if (b[i] != 0)
            return false;
    return true;
}

} // namespace

// By model: 256 writes its mode list like every other model.
class ParserSaveKx2Model : public ::testing::TestWithParam<int>
{
};

INSTANTIATE_TEST_SUITE_P(Models, ParserSaveKx2Model, ::testing::Values(2, 256));

// Saves a version 2 file through the parser and looks at the output in four ways: at fixed byte
// positions, by opening it again, by comparing the records field by field with those of the
// source, and with tiffdump over a plain copy. The two models differ in the rules by which the
// records are read back, which the expectations below work out from the source.
TEST_P(ParserSaveKx2Model, RebuildsIntoTheFixedLayoutAndReopensThroughTheFormat4Codec)
{
    Kx2File d = CameraKx2();
    d.model = GetParam();
    std::vector<unsigned char> source = MakeKx2(d, nullptr);
    // Taken before Init, so the comparison after Save covers the opening too: neither may change a
    // byte of this source.
    const std::vector<unsigned char> original = source;
    Parser parser;
    ASSERT_EQ(parser.Init(source.data(), int(source.size()), FormatKX2, ParamSettingNone), ErrorNone);
    ASSERT_EQ(parser.FormatVersion(), 2);
    // Two bytes per sample. The header in front has a fixed size, so the size of the output
    // depends on the dimensions alone and not on how long the source's header was.
    const int64_t rawCount = int64_t(d.width) * d.height * 2;
    ASSERT_EQ(parser.SaveAreaSize(), 2244336 + rawCount);

    Adjuster adjuster;
    // Two values that are found again in the application IFD below, one of them negative to cover
    // the sign.
    adjuster.userColorTemp = 6100;
    adjuster.userContrast = -12;
    // The 0xEE filling exposes bytes that the save leaves out; in a zeroed buffer the checks for
    // zero padding would pass by chance.
    std::vector<unsigned char> out(size_t(parser.SaveAreaSize()), 0xEE);
    ASSERT_EQ(parser.Save(adjuster, source.data(), int(source.size()), out.data()), ErrorNone);
    EXPECT_TRUE(source == original); // the caller's source is left as it was

    // Thumbnail and preview in their slots, zero-padded; IFD0 and IFD1 point there with the slot sizes.
    const uint32_t ifd0 = U32(out, 4);
    // Returns the last four bytes of a twelve-byte entry: the value itself if it fits there,
    // otherwise its offset. Entries start two bytes into the IFD, behind the count. The result is
    // 64 bits wide so that -1 for a missing tag cannot be mistaken for a stored value.
    auto tagValue = [&](uint32_t ifd, uint16_t tag) -> int64_t
    {
        for (int i = 0; i < U16(out, ifd); ++i)
            if (U16(out, ifd + 2 + 12 * i) == tag)
                return U32(out, ifd + 2 + 12 * i + 8);
        return -1;
    };
    // The link to the next IFD is the long behind the last entry, at ifd0 + 2 + 12 * n for n
    // entries.
    const uint32_t ifd1 = U32(out, ifd0 + 2 + 12 * U16(out, ifd0));
    // The slots adjoin: 103872 + 65536 = 169408, where the preview starts, and 169408 + 1994752 =
    // 2164160, where the private data starts. Changing one size would move everything behind it,
    // and the tags carry the slot sizes, not the lengths of the image data.
    EXPECT_EQ(tagValue(ifd0, 513), 169408);
    EXPECT_EQ(tagValue(ifd0, 514), 1994752);
    EXPECT_EQ(tagValue(ifd1, 513), 103872);
    EXPECT_EQ(tagValue(ifd1, 514), 65536);
    EXPECT_EQ(tagValue(ifd0, 330), 2244032);
    EXPECT_EQ(tagValue(ifd0, 50740), 2164160);
    // The fixture's generator returns the same bytes for the same arguments, so the expected
    // images need not be cut out of the source.
    const Bytes preview = Jpegish(d.previewSize, 0x80), thumbnail = Jpegish(d.thumbnailSize, 0x40);
    EXPECT_EQ(0, std::memcmp(out.data() + 169408, preview.data(), preview.size()));
    // Runs from the end of the image data to the end of the slot.
    EXPECT_TRUE(AllZero(out, 169408 + preview.size(), 169408 + 1994752));
    EXPECT_EQ(0, std::memcmp(out.data() + 103872, thumbnail.data(), thumbnail.size()));
    EXPECT_TRUE(AllZero(out, 103872 + thumbnail.size(), 103872 + 65536));
    EXPECT_TRUE(AllZero(out, 2223552, 2223552 + 10240)); // the reserved table
    // The samples follow the header unchanged.
    const int64_t stripAt = int64_t(source.size()) - rawCount;
    // The source ends with its samples, so they begin rawCount bytes before its end; in the output
    // they begin right behind the fixed header.
    EXPECT_EQ(0, std::memcmp(out.data() + 2244336, source.data() + stripAt, size_t(rawCount)));

    // Private data: ten entries, enciphered, a seed of four non-zero bytes.
    EXPECT_EQ(U16(out, 2164160), 10);
    // The enciphered block starts 256 bytes behind the private IFD, and 2164416 + 59136 = 2223552
    // is where the reserved table begins. That table's 10240 bytes end at 2233792, the application
    // IFD.
    EXPECT_EQ(tagValue(2164160, 0x7200), 2164416);
    EXPECT_EQ(tagValue(2164160, 0x7201), 59136);
    // 1 marks the block as enciphered; the plain twin further down has 0 here. Comparing the full
    // four bytes also requires the unused half of the field to be zero.
    EXPECT_EQ(tagValue(2164160, 0x7220), 1);
    const uint32_t seed = uint32_t(tagValue(2164160, 0x7221));
    // Looks at each byte by itself, since a test of the whole seed against 0 would accept
    // 0x00000001.
    for (int k = 0; k < 4; ++k)
        EXPECT_NE((seed >> (8 * k)) & 0xFF, 0u) << k;
    EXPECT_EQ(tagValue(2164160, 0x7240), 2233792);
    EXPECT_EQ(tagValue(2164160, 0x7250), 2223552);
    // Raw IFD: samples behind the header, the polyline values behind its table.
    const int rawEntries = U16(out, 2244032);
    EXPECT_EQ(tagValue(2244032, 273), 2244336);
    // Chosen so that p + 30 is the first byte behind the table: count, n entries and link take 2 +
    // 12 * n + 4 bytes, which equals 12 * (n - 2) + 30. The values are packed from there: two of
    // eight bytes at p + 30 and p + 38, the eight bytes of 0x7010 at p + 46, and the next shorts
    // from p + 54.
    const int64_t p = 2244032 + 12 * (rawEntries - 2);
    EXPECT_EQ(tagValue(2244032, 282), p + 30);
    EXPECT_EQ(U32(out, p + 30), 300u);
    EXPECT_EQ(U32(out, p + 38 + 4), 2u);
    EXPECT_EQ(tagValue(2244032, 0x7010), p + 46);
    // The last of four shorts, hence 3 * 2 = 6 bytes in.
    EXPECT_EQ(U16(out, p + 46 + 6), 14100);
    EXPECT_EQ(U16(out, p + 54), 4000);
    // Application IFD: 31 entries with the adjuster's values.
    EXPECT_EQ(U16(out, 2233792), 31);
    EXPECT_EQ(tagValue(2233792, 0x8013), 6100);
    // Stored as a two's complement long: tagValue returns 4294967284, which the cast turns back
    // into -12.
    EXPECT_EQ(int32_t(tagValue(2233792, 0x8017)), -12);

    // Opening deciphers in place: each reader gets its own copy.
    std::vector<unsigned char> saved = out;
    std::vector<unsigned char> plain = out;
    Parser reopened;
    ASSERT_EQ(reopened.Init(out.data(), int(out.size()), FormatKX2, ParamSettingNone), ErrorNone);
    // Opened as the same kind as the source, but the format bytes now say version 4, so another
    // codec takes the file.
    EXPECT_EQ(reopened.FormatVersion(), 4);
    EXPECT_EQ(reopened.Width(), d.width);
    EXPECT_EQ(reopened.Height(), d.height);
    // The as-shot records, through codecs of their own over the same bytes.
    KXF2 first;
    // The source can be opened a second time because the first opening left it unchanged.
    ASSERT_EQ(first.Init(source.data(), int(source.size()), ParamSettingNone), ErrorNone);
    KXF4 second;
    ASSERT_EQ(second.Init(saved.data(), int(saved.size()), ParamSettingNone), ErrorNone);
    ASSERT_NE(first.SourceAdjusterAsShot(), nullptr);
    ASSERT_NE(second.SourceAdjusterAsShot(), nullptr);
    // Refers into first, so that codec has to live as long as the comparisons below.
    Parameter const& shot = *first.SourceAdjusterAsShot();
    // What the rewrite changes on purpose: 0x74A5/0x74A6 as 0/1; the drawing centre and through, written
    // but read by no importer; the 5500 K and 6500 K presets, which the layout has no tag for. By the
    // format-4 reader's model rules: the area every record is stamped with (the written 8, 8, 3880,
    // 2600), the as-shot record's mode, the modes' as-shot flag and style; and the capture chroma
    // matrix, a main-IFD value that every mode takes from the as-shot record.
    const bool elm = d.model == 256;
    // Expected to differ in each compared record. The sets are checked for equality, so a field
    // listed here that comes back unchanged fails the test just like an unlisted one that changes.
    const std::set<std::string> always = {"FocalLength", "MaxApertureValue", "absDrawCenter",
                                          "absPresetWhiteBalance5500K", "absPresetWhiteBalance6500K"};
    static constexpr uint16_t kArea[4] = {8, 8, 3880, 2600};
    // Adds the fields whose change depends on what the source held, and checks the value read back
    // in either case. A record that already has the area 8, 8, 3880, 2600 shows no difference
    // there, so adding the name without the condition would break the equality.
    auto ruled = [&](Parameter const& before, Parameter const& after, std::set<std::string>& expected)
    {
        // Read back as 0: a change only where the source draws through.
        if (before.absDrawThrough != 0)
            expected.insert("absDrawThrough");
        EXPECT_EQ(after.absDrawThrough, 0);
        if (std::memcmp(before.wdrEffectivePixelsArea, kArea, sizeof kArea) != 0)
            expected.insert("wdrEffectivePixelsArea");
        EXPECT_EQ(0, std::memcmp(after.wdrEffectivePixelsArea, kArea, sizeof kArea));
    };
    std::set<std::string> expectShot = always;
    const Parameter& shotAfter = *second.SourceAdjusterAsShot();
    ruled(shot, shotAfter, expectShot);
    const color_mode shotMode = elm ? ColorModeStandard : ColorModeAsShot;
    // Listed just when the source's mode is not already the expected one; the mode itself is
    // checked next, whichever way this goes.
    if (shot.colorMode != shotMode)
        expectShot.insert("colorMode");
    EXPECT_EQ(shotAfter.colorMode, shotMode);
    EXPECT_EQ(FieldDiff(shot, shotAfter), expectShot);
    // FieldDiff tells that a field changed but not to what, so the second part of the aperture
    // value is pinned down here.
    EXPECT_EQ(shotAfter.MaxApertureValue[1], 1u);
    EXPECT_EQ(shotAfter.paramStyle, shot.paramStyle);
    int area[4];
    second.GetEffectivePixelsArea(area);
    // Put into vectors so that a failure prints all four numbers at once.
    EXPECT_EQ(std::vector<int>(area, area + 4), (std::vector<int>{8, 8, 3880, 2600}));
    for (char const* name : {"Standard", "Vivid", "BW"})
    {
        const color_mode mode = KXFBase::ColorModeByString(name);
        // The mode records come from the two parsers, the as-shot record above from the codecs.
        // Both sides may be null if a mode was lost, so they are asserted before use.
        Parameter* before = parser.ParameterForColorMode(mode);
        Parameter* after = reopened.ParameterForColorMode(mode);
        ASSERT_NE(before, nullptr) << name;
        ASSERT_NE(after, nullptr) << name;
        // Begins afresh from the common set for each mode; what one record adds must not be
        // expected of the next.
        std::set<std::string> expected = always;
        ruled(*before, *after, expected);
        // Model 256: every mode as shot, in the as-shot style; others: only the as-shot mode, no style.
        const bool asShot = elm || mode == ColorModeStandard;
        // With model 2, Vivid must come back not as shot and with style 0; with model 256 it comes
        // back as shot with style Standard. BW follows Vivid in both.
        const color_mode style = elm ? ColorModeStandard : color_mode(0);
        if (before->isAsShot != asShot)
            expected.insert("isAsShot");
        if (before->paramStyle != style)
            expected.insert("paramStyle");
        EXPECT_EQ(after->isAsShot, asShot) << name;
        EXPECT_EQ(after->paramStyle, style) << name;
        // The prediction uses the source's records alone: a mode whose matrix already equals that
        // of the as-shot record shows no change. The output is then checked against the as-shot
        // matrix for each mode.
        if (std::memcmp(before->absCaptureChromaDefMtx, shot.absCaptureChromaDefMtx,
                        sizeof shot.absCaptureChromaDefMtx))
            expected.insert("absCaptureChromaDefMtx");
        EXPECT_EQ(0, std::memcmp(after->absCaptureChromaDefMtx, shot.absCaptureChromaDefMtx,
                                 sizeof shot.absCaptureChromaDefMtx))
            << name;
        EXPECT_EQ(FieldDiff(*before, *after), expected) << name;
    }

    // The plain twin, read by a general TIFF dumper at the layout's fixed positions.
    ASSERT_EQ(second.Save(adjuster, plain.data(), int(plain.size()), nullptr), ErrorNone);
    // The checks above have run by now, so without the tool just the dumps are lost. The shell
    // returns a non-zero status when the command is not found.
    if (std::system("command -v tiffdump >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tiffdump is not installed";
    // The dumped file lies in this folder, so the object must stay in scope until the last dump.
    xptest::TempFolder folder;
    const std::string path = folder.Path("plain.KX2");
    // Built from iterators, because a string made from a bare pointer would end at the first zero
    // byte.
    ASSERT_TRUE(xptest::WriteFile(path, std::string(plain.begin(), plain.end())));
    // With -o the tool reads the directory at the given file offset instead of following the
    // header, which is how the private IFDs are reached. Error output is merged in so that it
    // appears in a failure message.
    auto dump = [&](int64_t at)
    { return xptest::CommandOutput("tiffdump -o " + std::to_string(at) + " " + path + " 2>&1"); };
    // A dumped entry is one line "tag (...) TYPE (n) count<values>".
    auto entries = [](std::string const& text)
    {
        int n = 0;
        size_t from = 0;
        for (size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
        {
            const std::string line = text.substr(from, end - from);
            // Both conditions together pick the entries out from headings and warnings. A last
            // line without a newline is never looked at, as the loop stops when it finds none.
            if (!line.empty() && line.back() == '>' && line.find(") ") != std::string::npos)
                ++n;
        }
        return n;
    };
    // Without an offset the tool follows the chain from the header, so IFD0 and IFD1 land in one
    // text. Tags 513 and 514 occur in both, so the searched pieces include the values to tell them
    // apart.
    const std::string top = xptest::CommandOutput("tiffdump " + path + " 2>&1");
    for (char const* line :
         {"SubIFD (330) LONG (4) 1<2244032>", "JPEGInterchangeFormat (513) LONG (4) 1<169408>",
          "JPEGInterchangeFormatLength (514) LONG (4) 1<1994752>", "50740 (0xc634) LONG (4) 1<2164160>",
          "JPEGInterchangeFormat (513) LONG (4) 1<103872>",
          "JPEGInterchangeFormatLength (514) LONG (4) 1<65536>"})
        EXPECT_NE(top.find(line), std::string::npos) << line << "\n" << top;
    const std::string privateData = dump(2164160);
    EXPECT_EQ(entries(privateData), 10) << privateData;
    // The counterpart of the 1 found in the enciphered output. The 5120 shorts on the next line
    // are the 10240 bytes of the reserved table.
    EXPECT_NE(privateData.find("(0x7220) SHORT (3) 1<0>"), std::string::npos) << privateData;
    EXPECT_NE(privateData.find("(0x7250) SHORT (3) 5120<0 0 0"), std::string::npos) << privateData;
    const std::string main = dump(2164416);
    EXPECT_EQ(entries(main), 180) << main;
    EXPECT_NE(main.find("(0x7770) ASCII (2) 9<Standard\\0>"), std::string::npos) << main;
    // The mode IFDs follow one another at equal distances: 2164416 + 5286 = 2169702, then 2173528
    // and 2177354. They are stored as offsets from the start of the file, not of the block.
    EXPECT_NE(main.find("(0x74c0) LONG (4) 3<" + std::to_string(2164416 + 5286) + " " +
                        std::to_string(2164416 + 5286 + 3826) + " " +
                        std::to_string(2164416 + 5286 + 2 * 3826) + ">"),
              std::string::npos)
        << main;
    EXPECT_NE(main.find("(0x74c5) SSHORT (8) 2<0 0>"), std::string::npos) << main;
    for (int i = 0; i < 3; ++i)
    {
        const std::string mode = dump(2164416 + 5286 + 3826 * i);
        // The same number of entries for each mode, which goes with the fixed distance of 3826
        // bytes between them.
        EXPECT_EQ(entries(mode), 103) << i << "\n" << mode;
    }
    // BW is the third mode. Its name is padded to five bytes, one more than an entry can hold
    // itself, so even this short name is stored outside the table.
    EXPECT_NE(dump(2164416 + 5286 + 3826 * 2).find("(0x7770) ASCII (2) 5<BW\\0\\0\\0>"), std::string::npos);
    const std::string application = dump(2233792);
    EXPECT_EQ(entries(application), 31) << application;
    const std::string raw = dump(2244032);
    EXPECT_NE(raw.find("StripOffsets (273) LONG (4) 1<2244336>"), std::string::npos) << raw;
    EXPECT_NE(raw.find("XResolution (282) RATIONAL (5) 1<300>"), std::string::npos) << raw;
    // The four shorts whose first one, 4000, was read at p + 54 above.
    EXPECT_NE(raw.find("(0x7011) SHORT (3) 4<4000 7200 10050 12075>"), std::string::npos) << raw;
}

// Each case goes just past one limit of the fixed layout, or passes Save a length or an output
// that it must refuse. The result has to be ErrorSave, with the source left as it was.
TEST(ParserSaveKx2, RefusesWhatDoesNotFitTheFixedSlots)
{
    struct Case
    {
        char const* what;
        // Applied to the description before the file is built. The last two cases leave it alone,
        // so there the arguments of Save are the sole reason for the refusal.
        std::function<void(Kx2File&)> change;
        bool overSource;
        int length = -1; // >= 0: the length the save is given
    };
    // The numbers are the limits plus or minus one: 1994752 + 1 for the preview, 65536 + 1 for the
    // thumbnail, 2244336 - 1 for the header. The 304 bytes are the room between the raw IFD and
    // the samples, 2244336 - 2244032.
    const Case cases[] = {
        {"preview one byte over its slot", [](Kx2File& d) { d.previewClaim = 1994753; }, false},
        {"thumbnail one byte over its slot", [](Kx2File& d) { d.thumbnailClaim = 65537; }, false},
        {"raw IFD followed by more than 304 bytes before the samples",
         [](Kx2File& d) { d.cameraLayout = false; }, false},
        {"a source shorter than the fixed header", [](Kx2File&) {}, false, 2244335},
        {"an output over the source", [](Kx2File&) {}, true},
    };
    for (Case const& c : cases)
    {
        Kx2File d = CameraKx2();
        c.change(d);
        std::vector<unsigned char> source = MakeKx2(d, nullptr);
        Parser parser;
        // Opening must succeed in each case, which shows that the refusal comes from Save and not
        // from an unreadable file.
        ASSERT_EQ(parser.Init(source.data(), int(source.size()), FormatKX2, ParamSettingNone), ErrorNone)
            << c.what;
        std::vector<unsigned char> out(size_t(parser.SaveAreaSize()), 0);
        // Gives the source buffer room for the whole output, so that a lack of space cannot be
        // what decides the case.
        if (c.overSource)
            source.resize(std::max(source.size(), out.size()), 0);
        // Copied after the resize, as the comparison at the end also compares lengths.
        const std::vector<unsigned char> original = source;
        const int length = c.length >= 0 ? c.length : int(source.size());
        EXPECT_EQ(parser.Save(Adjuster(), source.data(), length, c.overSource ? source.data() : out.data()),
                  ErrorSave)
            << c.what;
        EXPECT_TRUE(source == original) << c.what;
    }
}

// Unlike the KX2 rewrite, a version 3 file stays version 3 and its samples keep their place. The
// records must therefore come back without any change, and the decoded pixels must match those the
// fixture was built from. Both are checked for two values of the fixture's coding.
TEST(ParserSaveZrw3, RewritesOnlyTheOutputAndReopensWithTheSameRecords)
{
    for (const int coding : {0, 2})
    {
        SCOPED_TRACE("coding " + std::to_string(coding));
        ZrwFile d;
        d.version = 3;
        d.model = 259;
        d.coding = coding;
        // Needed for the save to succeed; the test at the end shows the refusal without it.
        d.fixedLayout = true;
        d.main = DistinctMainTags(3, 0);
        const char* names[] = {"Standard", "Vivid", "BW"};
        for (int i = 0; i < 3; ++i)
        {
            ZrwMode m;
            m.name = names[i];
            // The bases 0x100, 0x200 and 0x300 set the modes apart, so a save that mixed up their
            // tags would show in the comparison by name.
            m.tags = DistinctModeTags(3, uint32_t(0x100 * (i + 1)));
            d.modes.push_back(m);
        }
        // Receives the samples the fixture encodes, row by row, for comparison with the decoded
        // plane.
        std::vector<uint16_t> plane;
        std::vector<unsigned char> source = MakeZrwFile(d, &plane);
        // The sample comparison below subtracts kFixedSamplesAt from the size; with a shorter file
        // the unsigned result would wrap to a huge length.
        ASSERT_GT(source.size(), size_t(kFixedSamplesAt));
        Parser parser;
        ASSERT_EQ(parser.Init(source.data(), int(source.size()), FormatZRW, ParamSettingNone), ErrorNone);
        ASSERT_EQ(parser.FormatVersion(), 3);
        // Taken after Init, which may itself have changed the buffer by deciphering it; what is
        // checked is that Save adds nothing to that.
        const std::vector<unsigned char> opened = source;

        Adjuster adjuster;
        adjuster.userSaturation = 17;
        std::vector<unsigned char> out(source.size(), 0xEE);
        ASSERT_EQ(parser.Save(adjuster, source.data(), int(source.size()), out.data()), ErrorNone);
        EXPECT_TRUE(source == opened); // nothing of the caller's source is written

        // The private data points at the new block, which is enciphered with the seed stored beside it.
        EXPECT_EQ(U32(out, 2164160 + 2 + 12 * 3 + 8) & 0xFFFF, 1u); // 0x7220
        // The fifth entry of the private IFD, directly behind the flag in the fourth. Fixed
        // positions are used here instead of a search by tag.
        const uint32_t seed = U32(out, 2164160 + 2 + 12 * 4 + 8);
        // Deciphered in a copy, so that out stays enciphered for the second parser below.
        std::vector<unsigned char> block(out.begin() + 2164416, out.begin() + 2164416 + 59136);
        // The seed read from the file must be enough to undo the cipher. The second pointer
        // addresses the last byte of the block, 59136 - 1 = 59135, not one past it.
        MSequence(seed).Shuffle(block.data(), block.data() + 59135);
        EXPECT_EQ(block[0] | block[1] << 8, 179); // the main IFD's entry count, deciphered
        // The preview moved behind the thumbnail; the raw IFD kept its place and the samples theirs.
        const Bytes preview = Jpegish(d.previewSize, 0x80);
        EXPECT_EQ(0, std::memcmp(out.data() + 169408, preview.data(), preview.size()));
        EXPECT_EQ(U16(out, 2233792), 31);
        // Covers everything from the first sample to the end of the file.
        EXPECT_EQ(0, std::memcmp(out.data() + kFixedSamplesAt, source.data() + kFixedSamplesAt,
                                 source.size() - kFixedSamplesAt));

        Parser reopened;
        ASSERT_EQ(reopened.Init(out.data(), int(out.size()), FormatZRW, ParamSettingNone), ErrorNone);
        EXPECT_EQ(reopened.FormatVersion(), 3);
        // An assertion and not an expectation, because the loop below reads through the pointer.
        ASSERT_TRUE(reopened.RawPlane() != nullptr);
        int differing = 0;
        // Differences are counted and checked once, so a wrong plane gives one failure instead of
        // one for each pixel. The pixel at x = 3, y = 2 is element 2 * width + 3.
        for (int y = 0; y < d.height; ++y)
            for (int x = 0; x < d.width; ++x)
                differing += uint16_t(reopened.RawPlane()->GetPixel(x, y)) != plane[size_t(y) * d.width + x];
        EXPECT_EQ(differing, 0);
        for (char const* name : names)
        {
            const color_mode mode = KXFBase::ColorModeByString(name);
            Parameter* before = parser.ParameterForColorMode(mode);
            Parameter* after = reopened.ParameterForColorMode(mode);
            ASSERT_NE(before, nullptr) << name;
            ASSERT_NE(after, nullptr) << name;
            // No exceptions are allowed here, in contrast to the KX2 rewrite: the listed fields
            // must return byte for byte. The saturation of 17 given to Save must not show up in
            // the records either.
            EXPECT_EQ(FieldDiff(*before, *after), std::set<std::string>()) << name;
        }
        // This model yields an as-shot record through the mode lookup, so no separate codec is
        // needed to reach it.
        Parameter* shotBefore = parser.ParameterForColorMode(ColorModeAsShot);
        Parameter* shotAfter = reopened.ParameterForColorMode(ColorModeAsShot);
        ASSERT_NE(shotBefore, nullptr);
        ASSERT_NE(shotAfter, nullptr);
        EXPECT_EQ(FieldDiff(*shotBefore, *shotAfter), std::set<std::string>());
    }
}

// The file opens as a normal version 3 file and is refused just by Save. The error is ErrorFormat
// here, where the KX2 cases above give ErrorSave, so a caller can receive either.
TEST(ParserSaveZrw3, RefusesASourceWithoutTheFixedLayout)
{
    ZrwFile d;
    d.version = 3;
    d.model = 259;
    d.main = DistinctMainTags(3, 0);
    d.modes.push_back(ZrwMode());
    std::vector<unsigned char> source = MakeZrwFile(d);
    Parser parser;
    ASSERT_EQ(parser.Init(source.data(), int(source.size()), FormatZRW, ParamSettingNone), ErrorNone);
    // Copied after opening, so the last check speaks for the refused save alone: it must give up
    // before it writes to the source.
    const std::vector<unsigned char> opened = source;
    std::vector<unsigned char> out(source.size(), 0);
    EXPECT_EQ(parser.Save(Adjuster(), source.data(), int(source.size()), out.data()), ErrorFormat);
    EXPECT_TRUE(source == opened);
}
