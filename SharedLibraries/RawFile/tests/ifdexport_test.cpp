// The private-block and application IFD writers: records written from distinct values come back whole
// through the format-4 reader, at the layout's fixed positions; far-data relocation.

#include "IfdExport.h"
#include "KXF2.h"
#include "KXF4.h"
#include "RawTiff.h"
#include "ZrwFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace tavu_morvane;
using namespace vendor_transferred;
using namespace rawfixture;

namespace
{

// Each test places its IFD at this offset, not at zero, so a writer that stored positions relative
// to the IFD instead of to the image would fail the position checks. The round trip fills a record
// with distinct values, exports and saves it into the image, then parses the same bytes through a
// fresh IFD. Raw reads of the bytes check the layout separately from the reader.
constexpr int kMain = 0x100;

// A little-endian byte image large enough for a main IFD and two mode IFDs at their fixed places.
struct Image
{
    // 5286 bytes from the main IFD to the first mode slot, 3826 for each of two slots, and 64
    // spare: 13258 bytes in all. The slots start at 5542 and 9368. The base gets a raw pointer
    // into this vector, so the vector must not be resized afterwards.
    std::vector<unsigned char> bytes = std::vector<unsigned char>(kMain + 5286 + 3826 * 2 + 64, 0);
    TIFFBase base;
    Image() { base.Init(bytes.data(), int(bytes.size()), 0, 'I'); }
    uint32_t U32(int64_t at) const
    {
        // Copied rather than read through a cast pointer, because an offset need not be aligned
        // for a 32-bit load.
        uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    }
    uint16_t U16(int64_t at) const { return uint16_t(bytes[at] | bytes[at + 1] << 8); }
};

// Offset of the entry of `tag` in the IFD at `at`, or -1.
int64_t EntryOf(Image const& img, int64_t at, uint16_t tag)
{
    // An IFD starts with a 16-bit entry count followed by 12-byte entries. In the returned entry,
    // +4 is the element count and +8 the value, or the offset of the data when that lies
    // elsewhere. The scan is linear, so it does not need the tags to be sorted.
    const int n = img.U16(at);
    for (int i = 0; i < n; ++i)
        if (img.U16(at + 2 + 12 * i) == tag)
            return at + 2 + 12 * i;
    return -1;
}

class ReaderProbe : public KXF4
{
};

} // namespace

TEST(FarDataRelocate, LowersOnlyDataLongerThanFourBytes)
{
    struct Case
    {
        uint16_t type;
        int count;
        bool moved;
    };
    // The deciding figure is type size times count, not the count alone. Two shorts (type 3) take
    // 4 bytes and stay inline, three take 6 and are far data; a single rational (type 5) already
    // takes 8.
    const Case cases[] = {{4, 1, false}, {3, 2, false}, {1, 4, false}, {2, 4, false},
                          {5, 1, true},  {3, 3, true},  {2, 5, true},  {4, 2, true}};
    Image img;
    IFD ifd;
    ASSERT_TRUE(ifd.Init(&img.base, kMain));
    for (size_t i = 0; i < std::size(cases); ++i)
        ASSERT_NE(ifd.NewEntry(short(0x100 + i), cases[i].type, cases[i].count, 5000 + long(i)), nullptr);
    // Only offsets may shift, since an inline value is the data itself. Entry 4, one rational,
    // goes from 5004 to 3804, while entry 0 keeps 5000.
    FarDataRelocate(ifd, 1200);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ifd.EntryAtIndex(int(i))->Value(), int(5000 + i - (cases[i].moved ? 1200 : 0)))
            << "type " << cases[i].type << " count " << cases[i].count;
}

TEST(IfdExport, MainAndModeRecordsComeBackThroughTheFormat4Reader)
{
    struct Case
    {
        bool version2;
        model_id model;
    };
    // The version-3 writer keeps aperture, focal length and area, except for model 256.
    for (const Case c : {Case{true, ModelFir}, Case{false, ModelFir}, Case{false, ModelElm}})
    {
        const bool version2 = c.version2;
        // True for the first and third cases, where the export is expected to replace aperture,
        // focal length and area with constants. Only the version 3 case with ModelFir gets its own
        // values back.
        const bool fixed = version2 || c.model == ModelElm;
        SCOPED_TRACE(std::string(version2 ? "version 2" : "version 3") + " model " + std::to_string(c.model));
        Parameter written("written");
        written.modelID = c.model;
        ApplyMainTags(written, DistinctMainTags(4, 0), 4, 257);
        written.colorMode = ColorModeVivid;
        written.colorSpace = ColorSpaceNum;
        for (int i = 0; i < 4; ++i)
            written.wdrEffectivePixelsArea[i] = uint16_t(10 + i);
        written.MaxApertureValue[0] = 28, written.MaxApertureValue[1] = 10;
        written.FocalLength[0] = 350, written.FocalLength[1] = 10;
        written.bsnrEnable = false;
        written.cnrEnable = true;
        written.wdrEnable = true;

        Image img;
        IFD main;
        ASSERT_TRUE(main.Init(&img.base, kMain));
        // The 2 is the number of mode slots to list; the 0x74C0 checks below expect that count and
        // one offset for each slot.
        ASSERT_TRUE(zrw::ExportMain(main, written, zrw::MainExport{version2, 2}));
        // The raw reads and the second IFD below look at the image bytes, so the entries have to
        // be saved first.
        main.Save();
        // Four more entries than the layout's 176 (175): the over-exposure compensation limits.
        EXPECT_EQ(main.NumEntries(), version2 ? 180 : 179);

        IFD reread;
        ASSERT_TRUE(reread.Init(&img.base, kMain));
        Parameter got("got");
        ReaderProbe reader;
        reader.ImportMainIFD(got, reread);

        Parameter expected(written);
        if (version2)
            expected.SepiaChroma[0] = expected.SepiaChroma[1] = 0;
        if (fixed)
        {
            // The constants come back as 0/1 for both ratios, not as the 28/10 and 350/10 set
            // above.
            expected.MaxApertureValue[0] = expected.FocalLength[0] = 0;
            expected.MaxApertureValue[1] = expected.FocalLength[1] = 1;
        }
        // Fields the reader leaves alone keep the fresh record's values; the area goes to the codec.
        std::memcpy(expected.wdrEffectivePixelsArea, got.wdrEffectivePixelsArea,
                    sizeof got.wdrEffectivePixelsArea);
        // Values copied from the result into the expectation cannot fail the comparison, so a
        // field added here is no longer tested.
        expected.colorMode = got.colorMode;
        expected.colorSpace = got.colorSpace;
        expected.modelID = got.modelID;
        if (!version2)
            expected.SepiaChroma[0] = got.SepiaChroma[0], expected.SepiaChroma[1] = got.SepiaChroma[1];
        EXPECT_TRUE(got == expected);
        ASSERT_NE(written.hdcmStartCompM1EV, -1); // the fixture gives the limits distinct values
        EXPECT_EQ(got.hdcmStartCompM1EV, written.hdcmStartCompM1EV);
        EXPECT_EQ(got.hdcmEndCompM2EV, written.hdcmEndCompM2EV);
        EXPECT_EQ(0, std::memcmp(got.wdrIlLPFCoef, written.wdrIlLPFCoef, 12));
        int area[4];
        reader.GetEffectivePixelsArea(area);
        // The area is fetched from the reader, not from the record. The written 10 to 13 survive
        // only in the case that is not fixed.
        const std::vector<int> wantArea =
            fixed ? std::vector<int>{8, 8, 3880, 2600} : std::vector<int>{10, 11, 12, 13};
        EXPECT_EQ(std::vector<int>(area, area + 4), wantArea);

        // Fixed positions: the name opens the data area, the mode list points at the mode slots.
        EXPECT_EQ(img.U32(EntryOf(img, kMain, 0x7770) + 8), uint32_t(kMain + 2286));
        EXPECT_EQ(std::string(reinterpret_cast<char const*>(img.bytes.data() + kMain + 2286)), "Vivid");
        const int64_t list = EntryOf(img, kMain, 0x74C0);
        ASSERT_GE(list, 0);
        EXPECT_EQ(img.U32(list + 4), 2u);
        const uint32_t listAt = img.U32(list + 8);
        EXPECT_EQ(img.U32(listAt), uint32_t(kMain + 5286));
        EXPECT_EQ(img.U32(listAt + 4), uint32_t(kMain + 5286 + 3826));
        // Present for version 2 only, in keeping with the entry totals of 180 and 179.
        EXPECT_EQ(EntryOf(img, kMain, 0x74C5) >= 0, version2);
        const int64_t pair = EntryOf(img, kMain, 0x78BD);
        // Two 16-bit values share the four-byte value field, the first in the low half, so no
        // offset is involved.
        EXPECT_EQ(img.U32(pair + 8), uint32_t(written.demoChromaInterpolationGain[0]) +
                                         uint32_t(written.demoChromaInterpolationGain[1]) * 65536u);
        const int64_t center = EntryOf(img, kMain, 0x784F);
        EXPECT_GE(img.U32(center + 8), uint32_t(kMain + 2286)); // out of line though it would fit

        // A mode record over the main one.
        Parameter mode(written);
        ApplyModeTags(mode, DistinctModeTags(4, 3000), 4, ColorModeVivid);
        mode.colorMode = ColorModeMonochrome;
        // This is the second slot, at 9368, so the test also covers a mode IFD that does not
        // directly follow the main data.
        const int modeAt = kMain + 5286 + 3826;
        IFD modeIfd;
        ASSERT_TRUE(modeIfd.Init(&img.base, modeAt));
        ASSERT_TRUE(zrw::ExportMode(modeIfd, mode));
        modeIfd.Save();
        EXPECT_EQ(modeIfd.NumEntries(), 103);
        EXPECT_EQ(img.U32(EntryOf(img, modeAt, 0x7770) + 8), uint32_t(modeAt + 1326));
        // "BW" with its terminator is 3 bytes and would fit inline; a count of 5 passes the
        // four-byte limit.
        EXPECT_EQ(img.U32(EntryOf(img, modeAt, 0x7770) + 4), 5u); // "BW" padded to lie out of line
        IFD modeReread;
        ASSERT_TRUE(modeReread.Init(&img.base, modeAt));
        // A mode IFD is read on top of the main record, so the import starts from a copy of what
        // the main IFD gave.
        Parameter gotMode(got);
        reader.ImportModeIFD(gotMode, modeReread);
        Parameter expectedMode(mode);
        std::memcpy(expectedMode.wdrEffectivePixelsArea, got.wdrEffectivePixelsArea,
                    sizeof got.wdrEffectivePixelsArea);
        expectedMode.colorMode = gotMode.colorMode;
        expectedMode.colorSpace = gotMode.colorSpace;
        expectedMode.modelID = gotMode.modelID;
        expectedMode.SepiaChroma[0] = gotMode.SepiaChroma[0],
        expectedMode.SepiaChroma[1] = gotMode.SepiaChroma[1];
        // Aperture and focal length are expected to stay as the main import left them, which is
        // 0/1 in the fixed cases.
        for (int i = 0; i < 2; ++i)
            expectedMode.MaxApertureValue[i] = got.MaxApertureValue[i],
            expectedMode.FocalLength[i] = got.FocalLength[i];
        EXPECT_TRUE(gotMode == expectedMode);
        EXPECT_EQ(gotMode.absMainGamma[511], mode.absMainGamma[511]);
    }
}

TEST(IfdExport, ApplicationIfdPacksGrayPointsAndCurvesFromTheirFixedStarts)
{
    Adjuster a;
    a.userSelectColorMode = ColorModeSepia;
    a.userColorTemp = 5600;
    a.userTempAdjust = -3;
    a.userThreshold = 9;
    a.userTREShadow = -20;
    a.userGrayPointX0 = 11, a.userGrayPointY0 = 12, a.userGrayPointX1 = 13, a.userGrayPointY1 = 14;
    a.userNRChroma = 7;
    // Curve 0 with 3 points moves the others 4 bytes further than 2 points would.
    the_curve::ToneCurve curves[4] = {};
    const int counts[4] = {3, 2, 2, 10};
    for (int c = 0; c < 4; ++c)
    {
        curves[c].numPoints = counts[c];
        // Each point is recognisable by its value: point 2 of curve 3 is (302, 509), so a swapped
        // curve or axis shows up.
        for (int k = 0; k < counts[c]; ++k)
            curves[c].points[k][0] = int16_t(100 * c + k), curves[c].points[k][1] = int16_t(511 - k);
        curves[c].first[0] = int16_t(c), curves[c].first[1] = 1;
        curves[c].last[0] = 500, curves[c].last[1] = int16_t(510 - c);
    }
    the_curve::ToneCurve* pointers[4] = {&curves[0], &curves[1], &curves[2], &curves[3]};

    Image img;
    IFD app;
    ASSERT_TRUE(app.Init(&img.base, kMain));
    ASSERT_TRUE(KXF2::ExportApplicationIFD(app, a, pointers, the_curve::CurveChannelB));
    app.Save();
    EXPECT_EQ(app.NumEntries(), 31);
    // The entries are expected in this order, which is not ascending: each curve's points tag is
    // followed by its end-points tag, 0x9000 then 0x9004.
    const uint16_t order[31] = {0x8000, 0x8002, 0x8013, 0x8014, 0x8015, 0x8016, 0x8017, 0x8018,
                                0x8019, 0x801A, 0x801B, 0x801C, 0x801D, 0x801E, 0x8021, 0x8022,
                                0x8023, 0x8024, 0x8026, 0x8027, 0x8028, 0x8029, 0x9000, 0x9004,
                                0x9001, 0x9005, 0x9002, 0x9006, 0x9003, 0x9007, 0x9008};
    for (int i = 0; i < 31; ++i)
        EXPECT_EQ(img.U16(kMain + 2 + 12 * i), order[i]) << i;
    EXPECT_EQ(img.U32(EntryOf(img, kMain, 0x8000) + 8), uint32_t(ColorModeSepia));
    EXPECT_EQ(int32_t(img.U32(EntryOf(img, kMain, 0x8014) + 8)), -3);
    EXPECT_EQ(img.U32(EntryOf(img, kMain, 0x801D) + 8), 9u);
    EXPECT_EQ(int32_t(img.U32(EntryOf(img, kMain, 0x8023) + 8)), -20);
    EXPECT_EQ(img.U32(EntryOf(img, kMain, 0x9008) + 8), 3u);
    EXPECT_EQ(img.U32(EntryOf(img, kMain, 0x8021) + 8), uint32_t(kMain + 486));
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(img.U16(kMain + 486 + 2 * k), 11 + k);

    // The curve data follows the 8 bytes of gray points without gaps, each curve's points and then
    // its 8-byte end record. Curve 0 has points at 750 and ends at 762, curve 1 at 770 and 778,
    // curve 2 at 786 and 794, curve 3 at 802 and 842.
    int64_t cursor = kMain + 494;
    for (int c = 0; c < 4; ++c)
    {
        const int64_t points = EntryOf(img, kMain, uint16_t(0x9000 + c));
        // The count is in 16-bit values, two for each point, so 3 points give 6.
        EXPECT_EQ(img.U32(points + 4), uint32_t(2 * counts[c])) << c;
        EXPECT_EQ(img.U32(points + 8), uint32_t(cursor)) << c;
        for (int k = 0; k < counts[c]; ++k)
        {
            EXPECT_EQ(img.U16(cursor + 4 * k), 100 * c + k);
            EXPECT_EQ(img.U16(cursor + 4 * k + 2), 511 - k);
        }
        cursor += 4 * counts[c];
        const int64_t ends = EntryOf(img, kMain, uint16_t(0x9004 + c));
        EXPECT_EQ(img.U32(ends + 8), uint32_t(cursor)) << c;
        // The end record holds first x, first y, last x, last y; offsets 0 and 6 are the two that
        // differ between curves.
        EXPECT_EQ(img.U16(cursor), c);
        EXPECT_EQ(img.U16(cursor + 6), 510 - c);
        cursor += 8;
    }
}
