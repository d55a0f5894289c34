/*
 * Fills the AsicReg registers and AsicGam data sets from the tags of a main and a mode directory.
 * Two tables map tags to register members, ReadRegisters walks them, and RegValue decodes each
 * word, giving 0 for a missing tag. The mode import must follow the main one: both write apg,
 * lagain and p_apg, and it may replace the eight chroma registers taken from main. ImportGamma
 * combines stored nodes with fixed ones, and ConvertColorRendering is a separate number mapping.
 */
#include "KXF2.h"
#include "RawTiff.h"

#include <cmath>
#include <vector>

namespace vendor_transferred
{

using namespace tavu_morvane;

namespace
{

using Reg = int32_t AsicReg::*;

// Registers read from one tag's words in order, or (perTag) from word 0 of consecutive tags.
struct RegisterTag
{
    // The first tag of the run when perTag is set.
    uint16_t tag;
    // With 0x76C3 and two registers, true reads word 0 of 0x76C3 and then of 0x76C4; false would
    // read words 0 and 1 of 0x76C3.
    bool perTag;
    bool signed8; // 8-bit two's complement, else 16-bit unsigned
    // The position in this list is the word or tag offset, so reordering it changes which data a
    // register gets.
    std::vector<Reg> regs;
};

#define R(name) &AsicReg::name

// For example, 0x7303 puts word 1 into rrwb, while 0x7340 takes camclp from tag 0x7341.
const std::vector<RegisterTag> kMainRegisters = {
    {0x7300, false, false, {R(subgrclp), R(subrrclp), R(subbbclp), R(subgbclp)}},
    {0x7301, false, false, {R(daegain)}},
    {0x7303, false, false, {R(grwb), R(rrwb), R(bbwb), R(gbwb)}},
    {0x7305, false, false, {R(camrg), R(camgg), R(cambg)}},
    {0x7308, false, false, {R(bgph), R(rgph), R(bgmh), R(rgmh), R(bypg), R(rypg), R(bymg), R(rymg)}},
    {0x7321, true, false, {R(apg), R(lagain), R(p_apg)}},
    {0x7340, true, false, {R(rgbclip), R(camclp)}},
    {0x7360,
     true,
     false,
     {R(actgip), R(casel), R(chsel), R(cvsel), R(cgain), R(chsli), R(cvsli), R(cofst), R(cminus), R(cplus),
      R(dlofst_gip), R(alcgain), R(alcoff), R(schoff), R(lmtoff), R(ihgsel), R(ihrsel), R(ivgsel),
      R(ivrsel)}},
    {0x7390,
     true,
     false,
     {R(actc1), R(dlofst_c1), R(filsel1), R(filsel0), R(filsel5), R(filsel4), R(filsel2), R(filsel3)}},
    {0x73B0,
     true,
     false,
     {R(grsel), R(gbsel), R(dcmratio), R(grphase), R(gbphase), R(suboutsel), R(suboffset)}},
    {0x73D0, true, false, {R(apsel), R(gipc1sel), R(yhlsel), R(yhhsel), R(mainoutsel)}},
    {0x73F0, true, false, {R(mode), R(dmyoff), R(mondl), R(capdl)}},
    {0x7430, false, false, {R(ymtxr), R(ymtxg), R(ymtxb)}},
    {0x7431,
     true,
     false,
     {R(lapmixoff), R(ylyhsel), R(ydelay), R(ywclp), R(ydclp), R(ysetup), R(yksp), R(ykg), R(yfsp), R(yfg),
      R(ysolri), R(ynega), R(yhiston), R(yhistinsel), R(yhistmode)}},
    {0x7461, true, false, {R(p_cnega), R(p_ysolari), R(p_ynega), R(p_ofston), R(byofst), R(ryofst)}},
};

const std::vector<RegisterTag> kModeRegisters = {
    {0x7600,
     false,
     false,
     {R(m00), R(m01), R(m02), R(m03), R(m10), R(m11), R(m12), R(m13), R(m20), R(m21), R(m22), R(m23)}},
    {0x7601, true, false, {R(rhkg), R(rhksp), R(rlkg), R(rlksp)}},
    {0x7607, true, false, {R(cnega), R(cfsel)}},
    {0x7650, true, false, {R(cson), R(cshg), R(cshth), R(cslg), R(cslth), R(lacsth), R(lmtcsth)}},
    {0x7657, false, false, {R(cswd3), R(cswd2), R(cswd1)}},
    {0x7658,
     true,
     false,
     {R(actcslap), R(actcslmx), R(actcsc1), R(csgonly), R(csoff), R(normsel4), R(normsel5), R(normsel6),
      R(normsel7)}},
    {0x7661, false, false, {R(coef51), R(coef52), R(coef53), R(coef54)}},
    {0x7662, true, false, {R(cslev0), R(cslev1), R(cslev2), R(cslev3)}},
    {0x7680,
     true,
     false,
     {R(p_ynoisthsel), R(p_ynrmode), R(p_ycog), R(p_yalpmode), R(p_youtlsb), R(p_yalpmylev), R(p_ymylev),
      R(p_ynoiswinh), R(p_ynoiswinm), R(p_ynoiswinl), R(p_ynoiswinll), R(p_ytestmode), R(p_ymylevmodon),
      R(p_ymylevmod)}},
    {0x76C0, true, false, {R(p_drawlevh), R(p_drawlevq), R(p_drawlevz)}},
    {0x76C3, true, true, {R(p_ybcenter), R(p_yrcenter)}},
    {0x76C5, false, false, {R(p_gainq0), R(p_gainq1), R(p_gainq2), R(p_gainq3)}},
    {0x76C6, false, false, {R(p_satgain0), R(p_satgain1), R(p_satgain2), R(p_satgain3)}},
    {0x76C7, false, true, {R(p_ybofst0), R(p_ybofst1), R(p_ybofst2), R(p_ybofst3)}},
    {0x76C8, false, true, {R(p_yrofst0), R(p_yrofst1), R(p_yrofst2), R(p_yrofst3)}},
    {0x76CA, false, false, {R(p_colthru)}},
    {0x76D0,
     true,
     false,
     {R(actgap), R(ahhg), R(ahlg), R(avhg), R(avlg), R(apg), R(ahgk), R(ahgth), R(algk), R(algth), R(acmpp),
      R(acmpn), R(asli), R(alk), R(alsp), R(ahsel), R(avsel)}},
    {0x7700, true, false, {R(addall1), R(normsel0), R(normsel1), R(addall2), R(normsel2), R(normsel3)}},
    {0x7706,
     false,
     false,
     {R(coef11), R(coef12), R(coef13), R(coef14), R(coef15), R(coef16), R(coef17), R(coef18)}},
    {0x7707,
     false,
     false,
     {R(coef21), R(coef22), R(coef23), R(coef24), R(coef25), R(coef26), R(coef27), R(coef28)}},
    {0x7708,
     false,
     false,
     {R(coef31), R(coef32), R(coef33), R(coef34), R(coef35), R(coef36), R(coef37), R(coef38)}},
    {0x7709,
     false,
     false,
     {R(coef41), R(coef42), R(coef43), R(coef44), R(coef45), R(coef46), R(coef47), R(coef48)}},
    {0x770A, true, false, {R(hapgain), R(vapgain)}},
    {0x7720,
     true,
     false,
     {R(actlap), R(lagain), R(ladip), R(lahth), R(lalmt), R(laldipk), R(lalth), R(lacmpp), R(lacmpn),
      R(lasli), R(lalk), R(lalsp), R(lapyfoff)}},
    {0x7740,
     true,
     false,
     {R(p_apvg), R(p_aphg), R(p_apg), R(p_ahgk), R(p_ahgth), R(p_algk), R(p_algth), R(p_acmpp), R(p_acmpm),
      R(p_asli), R(p_alk), R(p_alsp)}},
    {0x774D,
     true,
     false,
     {R(p_hlpfthru), R(p_vlpfthru), R(p_hbpfsel), R(p_hlpsel), R(p_vbpfsel), R(p_vlpfsel), R(p_colapsupon),
      R(p_levlpfsel), R(p_colapsup)}},
};

#undef R

// Writes each register in the table, with 0 where its tag is missing, so values from an earlier
// import don't survive. A null ifd zeroes them all; reg must not be null.
void ReadRegisters(AsicReg* reg, IFD* ifd, std::vector<RegisterTag> const& table)
{
    for (RegisterTag const& t : table)
    {
        for (size_t k = 0; k < t.regs.size(); ++k)
        {
            const short tag = short(t.perTag ? t.tag + k : t.tag);
            const int word = t.perTag ? 0 : int(k);
            reg->*t.regs[k] = RegValue(ifd, tag, word, t.signed8, t.signed8 ? 8 : 16);
        }
    }
}

// Register bit (top - k) = bit 0 of word k.
int32_t BitsFromWords(IFD* ifd, short tag, int top)
{
    // With top = 3, words whose low bits are 1, 0, 1, 1 give 8 + 2 + 1 = 11.
    int32_t v = 0;
    for (int k = 0; k <= top; ++k)
        v |= (RegValue(ifd, tag, k, false, 16) & 1) << (top - k);
    return v;
}

// Copied to entries 0..128 of data_set1 and data_set2; its length must match that loop.
const uint16_t kTableG[129] = {
    9,  10, 9,  9,  10, 9,  10, 9,  9,  10, 9,  9,  10, 9,  9,  10, 9,  10, 9,  9,  10, 9,  9,  10, 9,  10,
    8,  8,  8,  7,  8,  7,  14, 12, 13, 12, 11, 11, 10, 10, 10, 9,  9,  9,  8,  8,  8,  8,  15, 14, 13, 13,
    12, 12, 11, 11, 10, 10, 10, 9,  9,  9,  9,  8,  16, 15, 14, 14, 13, 13, 12, 12, 11, 11, 10, 10, 10, 10,
    9,  9,  17, 16, 16, 15, 14, 14, 13, 12, 12, 12, 11, 11, 11, 10, 10, 10, 36, 33, 30, 28, 26, 24, 22, 21,
    40, 35, 33, 30, 27, 26, 25, 23, 42, 38, 35, 33, 30, 28, 26, 25, 46, 41, 38, 35, 32, 30, 29, 27, 0};

const uint16_t kTableT[31] = {1056, 1089, 1119, 1147, 1173, 1197, 1219, 1240, 1280, 1315, 1348,
                              1378, 1405, 1431, 1456, 1479, 1521, 1559, 1594, 1627, 1657, 1685,
                              1711, 1736, 1782, 1823, 1861, 1896, 1928, 1958, 1987};

// Entries 129..224 of a gamma data set: the mode tag's 96 out-of-line 16-bit elements.
void ReadNodes(uint16_t* set, IFD* mode, short tag, int first, int count)
{
    // Also fills data_set3 from index 0. The elements are read through the stored offset whatever
    // the entry's count. A missing tag gives -1, stored as 65535, and mode must not be null.
    for (int i = 0; i < count; ++i)
        set[first + i] = uint16_t(mode->Get(tag, i, ref_offset, 2, 0));
}

} // namespace

// The placement of a word depends on the entry's count: up to two come from the value field, more
// from the stored offset. A missing entry, a null ifd or bits outside 1..16 gives 0. Index is not
// checked against the count.
int RegValue(IFD* ifd, short tag, int index, bool isSigned, int bits)
{
    Entry* entry = ifd != nullptr ? ifd->EntryWithTag(tag) : nullptr;
    if (entry == nullptr || bits < 1 || bits > 16)
        return 0;
    const uint32_t mask = (1u << bits) - 1;
    const uint32_t value = uint32_t(entry->Value());
    uint32_t r = 0;
    switch (entry->Count())
    {
    case 0:
        return 0;
    case 1:
        // A single value is returned for any index.
        r = value & mask;
        break;
    case 2:
        // Word 0 is the high half of the value field as read in the file's byte order.
        r = (index == 0 ? value >> 16 : value & 0xFFFF) & mask;
        break;
    default:
        // Reads 16-bit elements whatever type the entry declares; a failed read becomes 0xFFFF
        // before masking.
        r = uint32_t(entry->Get(index, ref_offset, 2, 1)) & 0xFFFF & mask;
        break;
    }
    // With 8 bits, 0xF0 has its top bit set and becomes 0xFFFFFFF0, that is -16.
    if (isSigned && (r & (1u << (bits - 1))) != 0)
        r |= ~mask;
    // The result is narrowed to int16_t in every case, so a 16-bit 0xFFFF returns -1 even when
    // isSigned is false.
    return int(int16_t(uint16_t(r & 0xFFFF)));
}

// Computes a base byte plus four weighted bytes, the weights being main's 0x7307 words over 16384.
// Base 10, a first weight of 8192 and byte 20, with the other weights 0, give 10 + 0.5 * 20 = 20.
// Index 0..3 reads unsigned bytes and 4..7 signed ones. Fractions are cut toward zero.
int RecalcChromaDiff(IFD* mode, int i, IFD* main)
{
    double v[4];
    for (int k = 0; k < 4; ++k)
        v[k] = RegValue(main, 0x7307, k, false, 16);
    const bool isSigned = i > 3;
    const double b = RegValue(mode, 0x7609, i, isSigned, 8);
    double sum = b / 128.0;
    for (int k = 0; k < 4; ++k)
        sum += (v[k] / 16384.0) * (RegValue(mode, short(0x760A + k), i, isSigned, 8) / 128.0);
    return int(std::trunc(128.0 * sum));
}

void KXF2::ImportMainIFD(AsicReg* reg, IFD* main)
{
    if (reg == nullptr)
        return;
    reg->ccdsigbitshift = 2;
    reg->ccdsigdotinv = 0;
    reg->ccdsiglineinv = 0;
    reg->sigoutcolorsq = 0;
    ReadRegisters(reg, main, kMainRegisters);
    reg->p_byofst = 0;
    reg->p_ryofst = 0;
}

void KXF2::ImportModeIFD(AsicReg* reg, IFD* mode, bool isAsShot, IFD* main)
{
    if (reg == nullptr)
        return;
    ReadRegisters(reg, mode, kModeRegisters);
    reg->p_ytest = BitsFromWords(mode, 0x768E, 7);
    reg->p_quadsel = BitsFromWords(mode, 0x76C9, 3);
    // As-shot keeps the eight chroma registers that ImportMainIFD read from 0x7308.
    if (isAsShot)
        return;
    // The order is fixed by the index passed to RecalcChromaDiff: the first four use unsigned
    // bytes, the last four signed.
    int32_t AsicReg::*const diffs[8] = {&AsicReg::bgph, &AsicReg::rgph, &AsicReg::bgmh, &AsicReg::rgmh,
                                        &AsicReg::bypg, &AsicReg::rypg, &AsicReg::bymg, &AsicReg::rymg};
    for (int i = 0; i < 8; ++i)
        reg->*diffs[i] = RecalcChromaDiff(mode, i, main);
}

// Sets 0 to 2 are built in three runs: 0..128 fixed, 129..224 from the mode tags, 225..255 fixed.
// Set 3 has 80 stored entries and then 48 fixed ones. A null gam is ignored, but mode must be
// valid.
void KXF2::ImportGamma(AsicGam* gam, IFD* mode)
{
    if (gam == nullptr)
        return;
    for (int i = 0; i <= 128; ++i)
    {
        gam->data_set0[i] = 0;
        gam->data_set1[i] = kTableG[i];
        gam->data_set2[i] = kTableG[i];
    }
    ReadNodes(gam->data_set0, mode, 0x7630, 129, 96);
    ReadNodes(gam->data_set1, mode, 0x7631, 129, 96);
    ReadNodes(gam->data_set2, mode, 0x7632, 129, 96);
    // Runs from 4352 to 8192 in steps of 256; the next loop goes on from 8704 to 15872 in steps of
    // 512.
    for (int k = 0; k < 16; ++k)
        gam->data_set0[225 + k] = uint16_t(4352 + 256 * k);
    for (int k = 0; k < 15; ++k)
        gam->data_set0[241 + k] = uint16_t(8704 + 512 * k);
    for (int k = 0; k < 31; ++k)
    {
        gam->data_set1[225 + k] = kTableT[k];
        gam->data_set2[225 + k] = kTableT[k];
    }
    ReadNodes(gam->data_set3, mode, 0x7633, 0, 80);
    // Ends at 1296 + 16 * 46 = 2032 in entry 126. One more step would give 2048, so the last entry
    // is set to 2047 separately.
    for (int k = 0; k < 47; ++k)
        gam->data_set3[80 + k] = uint16_t(1296 + 16 * k);
    gam->data_set3[127] = 2047;
}

// Maps value / 3000 to -100..100 by two cubics that meet at 0, with flat ends. For example, -1500
// gives -47 and 300 gives 17; 845 and above give 100. Beyond about 3300 either way the result is
// 0, not the limit.
int KXF2::ConvertColorRendering(int value)
{
    const float v = float(value);
    const float x = v * 0.00033333333f;
    float r = 0.0f;
    if (x < -1.1f)
        r = 0.0f;
    else if (x < -0.784625f)
        r = -100.0f;
    else if (x < 0.0f)
        r = (x * x * -1.1307f + v * -0.0008682667f - 0.0677f) * x * 100.0f;
    else if (x < 0.2813608f)
        r = (x * x * -37.395f + v * 0.008143666f - 0.3435f) * x * 100.0f;
    else if (x <= 1.1f)
        r = 100.0f;
    else
        r = 0.0f;
    const int t = int(r);
    // The cubics slightly overshoot near their outer ends, reaching about 100.4 at 844, so the
    // result is clamped.
    return t < -100 ? -100 : t > 100 ? 100 : t;
}

} // namespace vendor_transferred
