/*
 * Checks the two steps that turn a camera file's private TIFF tags into development parameters.
 * The first group builds small tag blocks in memory, reads single words through RegValue and fills
 * AsicReg and AsicGam through the KXF2 imports; the main IFD goes first, and each mode import
 * works on a copy of its result. The second group needs no tags: it writes registers, gamma tables
 * and gains straight into a stage object and lets ImportSorvik scale them into a Parameter. Many
 * inputs are chosen so that a wrong word order, sign extension, shift or rounding gives a
 * different number.
 */
#include "KXF2.h"
#include "RawFixture.h"
#include "RawTiff.h"
#include "SorvikAdj.h"
#include "StageImport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace vendor_transferred;
using rawfixture::TiffLayout;
using tavu_morvane::AsicGam;
using tavu_morvane::AsicReg;

namespace
{

constexpr uint32_t kOrigin = 5000; // a block's file offset: stored offsets are file offsets

// A private block with one IFD (or two: main, then mode) built by the test-file generator's layout writer.
struct Block
{
    // The buffer is declared first because base is initialised with a raw pointer into it, and the
    // IFDs with the address of base. Members are destroyed in reverse order, so the bytes outlive
    // what was set up on them. Build a Block in place and leave bytes unresized while its IFDs are
    // in use.
    rawfixture::Bytes bytes;
    TIFFBase base;
    IFD first;
    IFD second;

    Block(TiffLayout& layout, bool twoIfds = false)
    {
        bytes = layout.Build(kOrigin, false);
        // Passing the origin lets stored file offsets be turned into positions in the buffer: a
        // stored 5100 means byte 100 here. The mark must agree with the layout's byte order, 'M'
        // for big-endian and 'I' for little-endian.
        base.Init(bytes.data(), int(bytes.size()), int(kOrigin), layout.BigEndian() ? 'M' : 'I');
        // An IFD's own position counts from the start of the block, unlike the offsets stored in
        // its entries: the first IFD is at 0 although its file offset is 5000.
        EXPECT_TRUE(first.Init(&base, 0));
        if (twoIfds)
        {
            EXPECT_TRUE(second.Init(&base, int(layout.IfdOffset(1))));
        }
    }
};

} // namespace

TEST(Registers, RegValueCases)
{
    struct Case
    {
        char const* name;
        bool bigEndian;
        std::vector<uint16_t> values; // empty: count 0
        int index;
        bool isSigned;
        int bits;
        int want;
    };
    // Two SHORTs fit in the entry's four-byte value field and behave as one 32-bit number.
    // Little-endian 0x1111, 0x2222 reads as 0x22221111, and word 0 is the high half, so the second
    // SHORT; big-endian reads 0x11112222, so word 0 is the first. Longer arrays lie out of line
    // and are indexed in plain order. A 16-bit result is sign-extended even with isSigned false;
    // at 8 bits the flag decides.
    const Case cases[] = {
        {"count 2 LE, word 0 is the second SHORT", false, {0x1111, 0x2222}, 0, false, 16, 0x2222},
        {"count 2 LE, word 1 is the first SHORT", false, {0x1111, 0x2222}, 1, false, 16, 0x1111},
        {"count 2 LE, any other index the low half", false, {0x1111, 0x2222}, 5, false, 16, 0x1111},
        {"count 2 BE, word 0 is the first SHORT", true, {0x1111, 0x2222}, 0, false, 16, 0x1111},
        {"0xFFFF arrives as -1", false, {0xFFFF}, 0, false, 16, -1},
        {"0x8000 arrives negative", false, {0x8000}, 0, false, 16, -32768},
        {"8-bit signed 0x80", false, {0x0080}, 0, true, 8, -128},
        {"8-bit unsigned 0x80", false, {0x0080}, 0, false, 8, 128},
        {"8-bit keeps the low byte", false, {0x127F}, 0, true, 8, 127},
        {"8-bit signed 0xFF", false, {0x00FF}, 0, true, 8, -1},
        {"out of line, word 5", false, {10, 11, 12, 13, 14, 15, 16, 17}, 5, false, 16, 15},
        {"out of line, signed byte", false, {1, 2, 0x00F0, 4}, 2, true, 8, -16},
        {"out of line BE", true, {10, 0x8001, 12}, 1, false, 16, -32767},
        {"count 0", false, {}, 0, false, 16, 0},
    };
    for (auto const& c : cases)
    {
        TiffLayout layout(c.bigEndian);
        const int ifd = layout.AddIfd();
        // An entry with count 0 still has a value field. The nonzero filler would show in the
        // result if those bytes were taken for data.
        if (c.values.empty())
            layout.Raw(ifd, 0x7300, 3, 0, 0x12345678);
        else
            layout.Short(ifd, 0x7300, c.values);
        Block block(layout);
        EXPECT_EQ(RegValue(&block.first, 0x7300, c.index, c.isSigned, c.bits), c.want) << c.name;
    }
    TiffLayout layout;
    const int ifd = layout.AddIfd();
    layout.Raw(ifd, 0x7301, 3, 8, 0x7FFFFFF0); // data far outside the block
    layout.Short(ifd, 0x7302, {5});
    Block block(layout);
    // A missing tag and a null IFD give 0, but a tag that exists with unreachable data gives
    // 0xFFFF, which is -1 as a 16-bit word and 255 as an unsigned byte.
    EXPECT_EQ(RegValue(&block.first, 0x7399, 0, false, 16), 0) << "absent";
    EXPECT_EQ(RegValue(&block.first, 0x7301, 3, false, 16), -1) << "unreadable word is 0xFFFF";
    EXPECT_EQ(RegValue(&block.first, 0x7301, 3, false, 8), 255);
    EXPECT_EQ(RegValue(nullptr, 0x7302, 0, false, 16), 0);
}

TEST(Registers, MainAndModeImport)
{
    TiffLayout layout;
    const int main = layout.AddIfd();
    const int mode = layout.AddIfd();
    layout.Short(main, 0x7300, {101, 102, 103, 104});
    layout.Short(main, 0x7303, {0x0203, 0x0103}); // count 2: word 0 = the second SHORT
    // Weights in units of 1/16384, so 1, 0.5, 0 and 0.25. They live in the main IFD but scale the
    // mode's four rows 0x760A to 0x760D, which is why the mode import is also handed the main IFD.
    layout.Short(main, 0x7307, {16384, 8192, 0, 4096});
    layout.Short(main, 0x7308, {0xFF, 2, 3, 4, 5, 6, 7, 8});
    layout.Short(main, 0x7322, {0x7322});
    layout.Short(main, 0x7465, {9});
    layout.Short(mode, 0x7600, {0x4001, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    layout.Short(mode, 0x7602, {0x7602});
    layout.Short(mode, 0x7609, {10, 20, 30, 40, 0xF6, 0xEC, 0x80, 0x7F});
    layout.Short(mode, 0x760A, {128, 0, 0, 0, 0xFF, 0, 0, 0});
    layout.Short(mode, 0x760B, {0, 128, 0, 0, 0, 0xFF, 0, 0});
    layout.Short(mode, 0x760C, {0, 0, 255, 0, 0, 0, 0xFF, 0});
    layout.Short(mode, 0x760D, {0, 0, 0, 64, 0, 0, 0, 0x80});
    layout.Short(mode, 0x768E, {1, 0, 0, 0, 0, 0, 0, 1});
    layout.Short(mode, 0x76C3, {0x00F0});
    layout.Short(mode, 0x76C7, {0x80, 0x7F, 0x01, 0xFF});
    layout.Short(mode, 0x76C9, {1, 0, 1, 1});
    layout.Short(mode, 0x76D5, {0x76D5});
    layout.Short(mode, 0x7721, {0x7721});
    Block block(layout, true);

    AsicReg reg;
    // Nonzero presets prove that the main import writes these two fields even when it has nothing
    // to put there: both must come back as 0 instead of keeping the old value.
    reg.p_byofst = 77;
    reg.ymtxr = 55;
    KXF2::ImportMainIFD(&reg, &block.first);
    EXPECT_EQ(reg.ccdsigbitshift, 2);
    EXPECT_EQ(reg.subgrclp, 101);
    EXPECT_EQ(reg.subgbclp, 104);
    EXPECT_EQ(reg.grwb, 0x0103);
    EXPECT_EQ(reg.rrwb, 0x0203);
    // The main import keeps the whole word, so 0xFF stays 255. The sign is applied later, in
    // ImportSorvik, where a low byte of 0xFF counts as -1.
    EXPECT_EQ(reg.bgph, 0xFF);
    EXPECT_EQ(reg.rymg, 8);
    EXPECT_EQ(reg.lagain, 0x7322);
    EXPECT_EQ(reg.byofst, 9);
    EXPECT_EQ(reg.p_byofst, 0);
    EXPECT_EQ(reg.ymtxr, 0); // absent tag

    AsicReg asShot = reg;
    // With true, the eight chroma differences stay as the main import left them, even though the
    // mode has its own set at 0x7609. The mode's other registers are still taken over.
    KXF2::ImportModeIFD(&asShot, &block.second, true, &block.first);
    EXPECT_EQ(asShot.m00, 0x4001);
    EXPECT_EQ(asShot.m23, 11);
    EXPECT_EQ(asShot.rhksp, 0x7602);
    EXPECT_EQ(asShot.p_ytest, 0x81);
    // The one-bit words 1, 0, 1, 1 are packed with the first in the highest bit: 8 + 2 + 1 = 0xB.
    // Packing from the lowest bit would give 0xD.
    EXPECT_EQ(asShot.p_quadsel, 0xB);
    EXPECT_EQ(asShot.p_ybcenter, -16);
    EXPECT_EQ(asShot.p_ybofst0, -128);
    EXPECT_EQ(asShot.p_ybofst3, -1);
    EXPECT_EQ(asShot.apg, 0x76D5);
    EXPECT_EQ(asShot.lagain, 0x7721); // the mode's register replaces the main one
    const int32_t mainDiffs[8] = {0xFF, 2, 3, 4, 5, 6, 7, 8};
    const int32_t gotAsShot[8] = {asShot.bgph, asShot.rgph, asShot.bgmh, asShot.rgmh,
                                  asShot.bypg, asShot.rypg, asShot.bymg, asShot.rymg};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(gotAsShot[i], mainDiffs[i]) << i;

    AsicReg other = reg;
    // With false, the differences are recomputed from the mode's base values and rows, using the
    // main IFD's weights.
    KXF2::ImportModeIFD(&other, &block.second, false, &block.first);
    // trunc(128 (b/128 + sum (v_k/16384)(m_k/128))); elements 0..3 unsigned bytes, 4..7 signed.
    const double v[4] = {1.0, 0.5, 0.0, 0.25};
    const double b[8] = {10, 20, 30, 40, -10, -20, -128, 127};
    const double m[4][8] = {{128, 0, 0, 0, -1, 0, 0, 0},
                            {0, 128, 0, 0, 0, -1, 0, 0},
                            {0, 0, 255, 0, 0, 0, -1, 0},
                            {0, 0, 0, 64, 0, 0, 0, -128}};
    const int32_t got[8] = {other.bgph, other.rgph, other.bgmh, other.rgmh,
                            other.bypg, other.rypg, other.bymg, other.rymg};
    // Element 5 shows why truncation matters: -20 + 0.5 * -1 is -20.5, which becomes -20, while
    // rounding down would give -21. In elements 2 and 6 the row weight is 0, so the base values 30
    // and -128 come through unchanged.
    for (int i = 0; i < 8; ++i)
    {
        double sum = b[i] / 128;
        for (int k = 0; k < 4; ++k)
            sum += v[k] * m[k][i] / 128;
        EXPECT_EQ(got[i], int(std::trunc(128 * sum))) << i;
        // The function for a single element must agree with what the import stored, so the two may
        // not drift apart in sign handling or rounding.
        EXPECT_EQ(RecalcChromaDiff(&block.second, i, &block.first), got[i]) << i;
    }
    EXPECT_EQ(got[0], 138);      // 10 + 128
    EXPECT_EQ(got[1], 84);       // 20 + 64
    EXPECT_EQ(got[3], 56);       // 40 + 64 / 4
    EXPECT_EQ(got[7], 127 - 32); // 127 + (-128) / 4
}

TEST(Registers, GammaImport)
{
    TiffLayout layout;
    const int mode = layout.AddIfd();
    std::vector<uint16_t> nodes0(96), nodes2(96), y(80);
    for (int i = 0; i < 96; ++i)
        nodes0[i] = uint16_t(0x3000 + i), nodes2[i] = uint16_t(0x3200 + i);
    for (int i = 0; i < 80; ++i)
        y[i] = uint16_t(0x3300 + i);
    layout.Short(mode, 0x7630, nodes0);
    // Tag 0x7631 is not written, and the 96 nodes of data_set1 must then read 65535. This differs
    // from RegValue, which gives 0 for an absent tag.
    layout.Short(mode, 0x7632, nodes2);
    layout.Short(mode, 0x7633, y);
    Block block(layout);
    auto gam = std::make_unique<AsicGam>();
    KXF2::ImportGamma(gam.get(), &block.first);
    struct Case
    {
        uint16_t const* set;
        int index;
        int want;
    };
    // In data_set0 to data_set2 the tag's 96 nodes land at 129 to 224, behind a fixed 0 at 128
    // where that is checked; the entries around them are constants. In data_set0 the tail rises by
    // 256 from 225, reaching 8192 at 240, then by 512 from 241. In data_set3 the 80 tag values
    // come first, then steps of 16 from 1296; the last entry is 2047, where one more step would
    // give 2048.
    const Case cases[] = {
        {gam->data_set0, 0, 0},        {gam->data_set0, 128, 0},
        {gam->data_set0, 129, 0x3000}, {gam->data_set0, 224, 0x305F},
        {gam->data_set0, 225, 4352},   {gam->data_set0, 240, 4352 + 15 * 256},
        {gam->data_set0, 241, 8704},   {gam->data_set0, 255, 8704 + 14 * 512},
        {gam->data_set1, 0, 9},        {gam->data_set1, 31, 7},
        {gam->data_set1, 127, 27},     {gam->data_set1, 128, 0},
        {gam->data_set1, 129, 65535},  {gam->data_set1, 224, 65535},
        {gam->data_set1, 225, 1056},   {gam->data_set1, 255, 1987},
        {gam->data_set2, 96, 36},      {gam->data_set2, 129, 0x3200},
        {gam->data_set2, 224, 0x325F}, {gam->data_set2, 240, 1479},
        {gam->data_set3, 0, 0x3300},   {gam->data_set3, 79, 0x334F},
        {gam->data_set3, 80, 1296},    {gam->data_set3, 126, 1296 + 46 * 16},
        {gam->data_set3, 127, 2047},
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.set[c.index], c.want) << (c.set == gam->data_set0   ? 0
                                              : c.set == gam->data_set1 ? 1
                                              : c.set == gam->data_set2 ? 2
                                                                        : 3)
                                          << "[" << c.index << "]";
}

TEST(Registers, ConvertColorRendering)
{
    // The ends of the range, 3000 and -3000, map to 100 and -100. Values beyond them give 0
    // instead of being held at the limit.
    EXPECT_EQ(KXF2::ConvertColorRendering(3000), 100);
    EXPECT_EQ(KXF2::ConvertColorRendering(-3000), -100);
    EXPECT_EQ(KXF2::ConvertColorRendering(4000), 0);
    EXPECT_EQ(KXF2::ConvertColorRendering(-4000), 0);
    EXPECT_EQ(KXF2::ConvertColorRendering(0), 0);
    // x = 300 / 3000: (x^2 * -37.395 + 300 * 0.008143666 - 0.3435) * x * 100
    const float x = 300 * 0.00033333333f;
    // For 300 the bracket is about -0.374 + 2.443 - 0.344 = 1.726, so the result is near 17.26 and
    // truncates to 17. The same formula at 3000 would be far below zero, so the end values above
    // do not come from it.
    const float want = (x * x * -37.395f + 300 * 0.008143666f - 0.3435f) * x * 100.0f;
    EXPECT_EQ(KXF2::ConvertColorRendering(300), int(want));
}

// ---- The camera stage import -----------------------------------------------------------------------

namespace
{

// A Parameter tied to its own stage, the least ImportSorvik needs to run. The stage is declared
// before the parameters that point to it, so it is destroyed after them. Its register block and
// gamma tables already exist once it is constructed, and tests write into them directly.
struct Staged
{
    tavu_morvane::SorvikAdj stage;
    tavu_morvane::Parameter p{"t"};
    Staged(tavu_morvane::model_id model)
    {
        p.modelID = model;
        p.sorvikAdj = &stage;
    }
};

} // namespace

TEST(StageImport, WithoutRegistersNothingChanges)
{
    Staged s(tavu_morvane::ModelCedar);
    delete s.stage.treg0;
    // The null pointer is what tells the import that there are no registers; without this line it
    // would follow a pointer to freed memory.
    s.stage.treg0 = nullptr;
    // For this model a normal import sets the gain to 256, so a 7 that survives shows the import
    // stopped before writing it.
    s.p.demoYApComGain = 7;
    const tavu_morvane::Parameter before = s.p;
    ImportSorvik(&s.p);
    EXPECT_TRUE(s.p == before);
    tavu_morvane::Parameter lone("x");
    lone.demoYApComGain = 7;
    // This Parameter was never given a stage, the second way to have no registers, and must be
    // left alone as well.
    ImportSorvik(&lone);
    EXPECT_EQ(lone.demoYApComGain, 7);
}

TEST(StageImport, DemosaicColumnsByModel)
{
    struct Case
    {
        tavu_morvane::model_id model;
        int diagonalGain, diagonalThreshold, yGain, yThreshold, knee, correlation, zipper, gAtt, artefact;
    };
    // The last row casts the number 3 to a model id. It differs from ModelCedar in two columns
    // only, the Y threshold and the G attenuation, both 0 here.
    const Case cases[] = {
        {tavu_morvane::ModelAlder, 64, 0, 256, 32, 512, 64, 0, 0, 512},
        {tavu_morvane::ModelBirch, 64, 0, 256, 32, 512, 128, 2, 1, 512},
        {tavu_morvane::ModelCedar, 64, 0, 256, 32, 512, 64, 0, 1, 160},
        {tavu_morvane::ModelElm, 128, 10, 90, 64, 256, 128, 2, 1, 160},
        {tavu_morvane::model_id(3), 64, 0, 256, 0, 512, 64, 0, 0, 160},
    };
    for (auto const& c : cases)
    {
        Staged s(c.model);
        ImportSorvik(&s.p);
        auto const& p = s.p;
        EXPECT_EQ(p.demoDiagonalGApComGain, c.diagonalGain) << c.model;
        EXPECT_EQ(p.demoDiagonalGApComThreshold, c.diagonalThreshold) << c.model;
        EXPECT_EQ(p.demoYApComGain, c.yGain) << c.model;
        EXPECT_EQ(p.demoYApComThreshold, c.yThreshold) << c.model;
        EXPECT_EQ(p.demoYApComKneeGain, c.knee) << c.model;
        EXPECT_EQ(p.demoCorrelationThreshold, c.correlation) << c.model;
        EXPECT_EQ(p.demoZipperReduction, c.zipper) << c.model;
        EXPECT_EQ(p.demoGAttenuation, c.gAtt) << c.model;
        EXPECT_EQ(p.demoArtefactReductionGain, c.artefact) << c.model;
        // These three values are the same for each model in the table, so they have no column.
        EXPECT_EQ(p.demoCorrelationGain, 512);
        EXPECT_EQ(p.demoChromaInterpolationGain[1], 256);
        EXPECT_EQ(p.demoChromaBalance[0], 256);
    }
}

TEST(StageImport, RegistersGainsAndMatrices)
{
    for (auto model : {tavu_morvane::ModelAlder, tavu_morvane::ModelBirch, tavu_morvane::ModelElm})
    {
        Staged s(model);
        AsicReg& r = *s.stage.treg0;
        r.subgrclp = 11, r.subrrclp = 12, r.subbbclp = 13, r.subgbclp = 14, r.daegain = 300;
        r.grwb = 256, r.rrwb = 300, r.bbwb = 310, r.gbwb = 257, r.camrg = 400, r.cambg = 410;
        // Matrix registers hold 15-bit signed numbers, and bit 15 is ignored. 0x4001 has bit 14
        // set and becomes 0x4001 - 0x8000 = -16383, 0x3FFF stays positive, 0xC005 counts as
        // 0x4005, and 0x7FFF is -1.
        r.m00 = 0x4001, r.m01 = 0x3FFF, r.m02 = 0xC005, r.m03 = 0x7FFF, r.m22 = 5;
        r.ymtxr = 0x9000;
        // Only the low byte counts, as a signed number, and it is then multiplied by 8: 0xFF gives
        // -8, and 0x17F loses its upper bit and gives 127 * 8.
        r.bgph = 0xFF, r.rgph = 0x17F, r.bypg = -3, r.rymg = 5;
        r.cshg = 3, r.cshth = 2, r.cslg = 3, r.cslth = 4;
        r.p_colthru = 1, r.p_ybcenter = -2, r.p_drawlevq = 5, r.p_gainq3 = 7, r.p_satgain1 = 3;
        r.p_ybofst0 = -1, r.p_yrofst3 = 2;
        s.stage.autoWhiteBalanceGain[2] = 99;
        s.stage.chromaDeferenceMatrixDeltaF[6] = 0x80;
        // The ratio is shifted right by 4, which rounds down: -33 becomes -3, where dividing by 16
        // would give -2.
        s.stage.CMBlendRatio[1] = -33;
        s.stage.autoCMBlendRatio[0] = 0x100;
        s.stage.rFlu10 = 576, s.stage.b2500 = 679;
        ImportSorvik(&s.p);
        auto const& p = s.p;
        const bool alder = model == tavu_morvane::ModelAlder;
        EXPECT_EQ(p.DigitalClamp[0], 11);
        EXPECT_EQ(p.DigitalClamp[1], 12);
        EXPECT_EQ(p.DigitalClamp[2], 14); // gb before bb
        EXPECT_EQ(p.DigitalClamp[3], 13);
        EXPECT_EQ(p.DigitalAEGain, 600);
        // Gains are scaled by 4, so 256 becomes 1024, which is also the value used where a gain is
        // not taken from the registers. The order here is gr, rr, bb, gb, unlike the clamp values
        // above, where gb comes before bb.
        EXPECT_EQ(p.LevelBalance[0], 1024);
        EXPECT_EQ(p.LevelBalance[1], alder ? 1024 : 1200);
        EXPECT_EQ(p.LevelBalance[2], alder ? 1024 : 1240);
        EXPECT_EQ(p.LevelBalance[3], 1028);
        // ModelAlder takes red and blue from camrg and cambg into the white balance and leaves
        // those two level balances at 1024. The other models do the reverse, so the red and blue
        // gains are applied in one place, not both.
        EXPECT_EQ(p.WhiteBalance[0], alder ? 1600 : 1024);
        EXPECT_EQ(p.WhiteBalance[1], 1024);
        EXPECT_EQ(p.WhiteBalance[2], alder ? 1640 : 1024);
        EXPECT_EQ(p.AutoWhiteBalance[2], 396);
        EXPECT_EQ(p.absLinearMtx[0], -16383);
        EXPECT_EQ(p.absLinearMtx[1], 0x3FFF);
        EXPECT_EQ(p.absLinearMtx[2], 0x4005 - 0x8000);
        EXPECT_EQ(p.absLinearMtx[8], 5);
        EXPECT_EQ(p.absOptionalLinearMtx[0], -1);
        EXPECT_EQ(p.absYMtx[0], int16_t(0x9000));
        EXPECT_EQ(p.absCaptureChromaDefMtx[0], -8);
        EXPECT_EQ(p.absCaptureChromaDefMtx[1], 127 * 8);
        EXPECT_EQ(p.absCaptureChromaDefMtx[4], -24);
        EXPECT_EQ(p.absCaptureChromaDefMtx[7], 40);
        EXPECT_EQ(p.absChromaDefMtxDeltaF[6], -1024);
        EXPECT_EQ(p.absCaptureChromaMtxBlendRatio[1], -3); // arithmetic shift
        EXPECT_EQ(p.absAutoChromaMtxBlendRatio[0], 16);
        EXPECT_EQ(p.absDrawThrough, 1);
        // Each draw register has its own scale: 64 for centre and offsets, 4 for the level radius,
        // 16 for gains and 32 for saturation gains. The sign is kept, so -2 becomes -128.
        EXPECT_EQ(p.absDrawCenter[0], -128);
        EXPECT_EQ(p.absDrawLevelQuarterRadius, 20);
        EXPECT_EQ(p.absDrawGain[3], 112);
        EXPECT_EQ(p.absSaturationDrawGain[1], 96);
        EXPECT_EQ(p.absDrawCbCrOffset[0], -64);
        EXPECT_EQ(p.absDrawCbCrOffset[7], 128);
        EXPECT_EQ(p.absYHighChromaSuppressGain, 64);
        EXPECT_EQ(p.absYHighChromaSuppressThreshold, 128);
        EXPECT_EQ(p.absYLowChromaSuppressGain, 384);
        EXPECT_EQ(p.absYLowChromaSuppressThreshold, 256);
        EXPECT_EQ(p.absPresetWhiteBalanceF10[0], 2304);
        EXPECT_EQ(p.absPresetWhiteBalance2500K[2], 2716);
        // From here to the bsnr thresholds the values are constants that no register set above
        // feeds, the same for all three models.
        EXPECT_EQ(p.hdcmEnable, 1);
        EXPECT_EQ(p.hdcmEraseLevel, 7934);
        EXPECT_EQ(p.hdcmBlendFunc_dark[28], 83);
        EXPECT_EQ(p.bsnrBrendLThreshGb, 2046);
        EXPECT_EQ(p.bsnrBrendLLThreshR, 0);
        EXPECT_EQ(p.cnrClpR, 12);
        // Green takes its clamp from subgrclp, 11, and not from subgbclp, 14.
        EXPECT_EQ(p.cnrClpG, 11);
        EXPECT_EQ(p.cnrClpB, 13);
    }
}

TEST(StageImport, ChromaSuppressGainSteps)
{
    const struct
    {
        int cshg;
        int want;
    } cases[] = {{0, 0}, {1, 16}, {4, 128}, {7, 1024}, {8, 77}, {-1, 77}};
    for (auto const& c : cases)
    {
        Staged s(tavu_morvane::ModelCedar);
        s.stage.treg0->cshg = c.cshg;
        // Steps 1, 4 and 7 give 16, 128 and 1024, doubling with each step, while step 0 means no
        // gain at all. A step outside 0 to 7 must leave the field as it was, which the preset 77
        // makes visible.
        s.p.absYHighChromaSuppressGain = 77;
        ImportSorvik(&s.p);
        EXPECT_EQ(s.p.absYHighChromaSuppressGain, c.want) << c.cshg;
    }
}

TEST(StageImport, AutoLevelBalanceBySensorFormat)
{
    // A format starting 1, 0 or 11, 0 copies the four balances in order; one starting 0, 1 swaps
    // the entries within each pair. The other starts tried here match neither pattern and give
    // 1024 throughout.
    const struct
    {
        int32_t format[4];
        int16_t want[4];
    } cases[] = {
        {{0, 1, 1, 2}, {800, 400, 1600, 1200}},   {{11, 0, 2, 1}, {400, 800, 1200, 1600}},
        {{1, 0, 2, 1}, {400, 800, 1200, 1600}},   {{0, 0, 2, 1}, {1024, 1024, 1024, 1024}},
        {{2, 0, 2, 1}, {1024, 1024, 1024, 1024}},
    };
    for (auto const& c : cases)
    {
        Staged s(tavu_morvane::ModelElm);
        // Sources of 100, 200, 300 and 400 are scaled by 4, so each result tells which source it
        // came from: 800 first means the pair was swapped.
        for (int i = 0; i < 4; ++i)
            s.stage.autoLevelBalance[i] = 100 * (i + 1), s.p.demoSensorFormat[i] = c.format[i];
        ImportSorvik(&s.p);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(s.p.AutoLevelBalance[i], c.want[i]) << c.format[0] << c.format[1] << " [" << i << "]";
    }
}

TEST(StageImport, MainAndYGamma)
{
    for (auto model : {tavu_morvane::ModelBirch, tavu_morvane::ModelCedar})
    {
        Staged s(model);
        // The main gamma's source set: data_set0 for model 1, data_set1 otherwise.
        uint16_t* set =
            model == tavu_morvane::ModelBirch ? s.stage.gamma0->data_set0 : s.stage.gamma0->data_set1;
        // Entries 128 to 224 serve as nodes 0 to 96 of the main curve. Output entry i stands for x
        // = 8 * i, and the nodes spread out as x grows: 8 apart at the start, 16 apart at x = 264
        // and 128 apart at the top.
        for (int k = 0; k <= 96; ++k)
            set[128 + k] = uint16_t(40 * k + 3);
        set[128] = 1000;
        set[129] = 1100;
        // Nodes 95 and 96 set the last output entry: 120 * 200 >> 6 is 375, and (375 + 6001) >> 1
        // is 3188, the rounded form of 3187.5. The sum is kept doubled until the final shift so
        // that the half is not lost.
        set[223] = 3000, set[224] = 3200;
        uint16_t* d3 = s.stage.gamma0->data_set3;
        for (int k = 0; k < 80; ++k)
            d3[k] = uint16_t(10 + 20 * k);
        // The falling pair needs a signed step: from 90 to 50 it is -10, so output entry 21 is 80.
        d3[5] = 50; // a falling pair: 90 -> 50 -> 130
        ImportSorvik(&s.p);
        auto const& p = s.p;
        EXPECT_EQ(p.absMainGamma[0], 1000);
        // x = 8: node 1, weight 0.
        EXPECT_EQ(p.absMainGamma[1], (2 * 1100 + 1) >> 1);
        // x = 16 (entry 2): node 2, weight 0.
        EXPECT_EQ(p.absMainGamma[2], (2 * set[130] + 1) >> 1);
        // x = 4088: nodes 95 and 96, weight 120 of 128.
        EXPECT_EQ(p.absMainGamma[511], ((120 * 200 >> 6) + 6001) >> 1);
        // x = 2048 (entry 256): node 80, weight 0.
        EXPECT_EQ(p.absMainGamma[256], ((2 * set[208] + 1) >> 1));
        // x = 264 (entry 33): node 32 + 0, weight (264 mod 16) * 8 = 64.
        EXPECT_EQ(p.absMainGamma[33], ((64 * (set[161] - set[160]) >> 6) + 2 * set[160] + 1) >> 1);
        EXPECT_EQ(p.absYGamma[0], 0);
        // Each Y node covers four output entries, starting from an implied 0. The step is divided
        // before it is multiplied, so entry 3 is 3 * 2 = 6, although 3 * 10 / 4 would be 7.
        EXPECT_EQ(p.absYGamma[3], 3 * (10 / 4));
        EXPECT_EQ(p.absYGamma[4 * 1 + 2], 10 + 2 * 5);
        EXPECT_EQ(p.absYGamma[4 * 5 + 1], 90 + 1 * -10); // (50 - 90) / 4 = -10
        EXPECT_EQ(p.absYGamma[4 * 6 + 3], 50 + 3 * 20);  // (130 - 50) / 4
        EXPECT_EQ(p.absYGamma[319], 10 + 20 * 78 + 3 * 5);
        // The 80 nodes fill entries up to 320; from there the last node's value, 1590, is held to
        // the end of the table.
        EXPECT_EQ(p.absYGamma[320], 10 + 20 * 79);
        EXPECT_EQ(p.absYGamma[511], 10 + 20 * 79);
    }
    Staged bright(tavu_morvane::ModelCedar);
    // Interpolating between 4000 and 5000 gives about 4938 for the last entry, above the 12-bit
    // maximum, so the result must be held at 4095.
    bright.stage.gamma0->data_set1[223] = 4000, bright.stage.gamma0->data_set1[224] = 5000;
    ImportSorvik(&bright.p);
    EXPECT_EQ(bright.p.absMainGamma[511], 4095);
}

TEST(StageImport, OstrelWritesOnlyTheToneBlock)
{
    tavu_morvane::Parameter p("o");
    p.hdcmEnable = 0;
    p.bsnrClpOfst = 5;
    // This import works without a stage, since it writes constants only. Unlike ImportSorvik,
    // which sets hdcmEnable to 1, it must leave the switch and the bsnr offset as the caller had
    // them.
    ImportOstrel(&p);
    EXPECT_EQ(p.hdcmEnable, 0);
    EXPECT_EQ(p.bsnrClpOfst, 5);
    EXPECT_EQ(p.hdcmNodeUpGain, 102);
    EXPECT_EQ(p.hdcmThG, 2380);
    EXPECT_EQ(p.hdcmYBend, 10880);
    EXPECT_EQ(p.hdcmCompFunc[7], 41);
    EXPECT_EQ(p.hdcmBlendFunc_bright[17], 54);
    EXPECT_EQ(p.hdcmBlendFunc_dark[0], 0);
}
