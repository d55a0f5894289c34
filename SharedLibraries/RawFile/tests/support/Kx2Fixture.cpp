/*
 * Builds a complete KX2 raw file in memory from a Kx2File description and, on request, fills in
 * what a reader should get back from it. Kx2RegisterWord, ArrayWord and GammaWord are pure
 * functions of tag, index and salt; the writers and the expectations both call them, so a change
 * there moves both sides together. MakeKx2 lays out the outer TIFF around a private block made by
 * BuildBlock. Both hold offsets that depend on their own layout, so each is built twice, and the
 * block is enciphered only once its final offsets are in it. FillExpected walks the same register
 * tables as the writer and then applies the cases where a result is computed or comes from another
 * tag.
 */
#include "Kx2Fixture.h"

#include "MSequence.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <stdexcept>

namespace rawfixture
{

using tavu_morvane::AsicGam;
using tavu_morvane::AsicReg;

namespace
{

using Reg = int32_t AsicReg::*;

enum class TagKind
{
    Words,  // one tag, register k from word k
    PerTag, // consecutive tags, word 0 each
    Bits    // one tag, register bit (top - k) from bit 0 of word k
};

// One row links a tag, or a run of consecutive tags, to the registers it fills. WriteRegisterTags
// and ExpectRegisters both walk these rows, so adding one here extends the file and the
// expectation at once.
struct RegisterTag
{
    // The first tag of the run for PerTag, otherwise the only one: the 19 registers at 0x7360
    // occupy 0x7360 to 0x7372, so inserting a register shifts the tag of each one after it.
    uint16_t tag;
    TagKind kind;
    // Only the low byte counts, as two's complement; otherwise the whole 16-bit word is taken as
    // signed. Rows of kind Bits ignore this.
    bool signed8;
    std::vector<Reg> regs;
};

#define R(name) &AsicReg::name

// Registers of the main IFD, shared by all modes. apg, lagain and p_apg at 0x7321 to 0x7323 also
// appear in the mode table, so which table is applied last decides their value.
const std::vector<RegisterTag> kMainRegisterTags = {
    {0x7300, TagKind::Words, false, {R(subgrclp), R(subrrclp), R(subbbclp), R(subgbclp)}},
    {0x7301, TagKind::Words, false, {R(daegain)}},
    {0x7303, TagKind::Words, false, {R(grwb), R(rrwb), R(bbwb), R(gbwb)}},
    {0x7305, TagKind::Words, false, {R(camrg), R(camgg), R(cambg)}},
    {0x7308, TagKind::Words, false, {R(bgph), R(rgph), R(bgmh), R(rgmh), R(bypg), R(rypg), R(bymg), R(rymg)}},
    {0x7321, TagKind::PerTag, false, {R(apg), R(lagain), R(p_apg)}},
    {0x7340, TagKind::PerTag, false, {R(rgbclip), R(camclp)}},
    {0x7360,
     TagKind::PerTag,
     false,
     {R(actgip), R(casel), R(chsel), R(cvsel), R(cgain), R(chsli), R(cvsli), R(cofst), R(cminus), R(cplus),
      R(dlofst_gip), R(alcgain), R(alcoff), R(schoff), R(lmtoff), R(ihgsel), R(ihrsel), R(ivgsel),
      R(ivrsel)}},
    {0x7390,
     TagKind::PerTag,
     false,
     {R(actc1), R(dlofst_c1), R(filsel1), R(filsel0), R(filsel5), R(filsel4), R(filsel2), R(filsel3)}},
    {0x73B0,
     TagKind::PerTag,
     false,
     {R(grsel), R(gbsel), R(dcmratio), R(grphase), R(gbphase), R(suboutsel), R(suboffset)}},
    {0x73D0, TagKind::PerTag, false, {R(apsel), R(gipc1sel), R(yhlsel), R(yhhsel), R(mainoutsel)}},
    {0x73F0, TagKind::PerTag, false, {R(mode), R(dmyoff), R(mondl), R(capdl)}},
    {0x7430, TagKind::Words, false, {R(ymtxr), R(ymtxg), R(ymtxb)}},
    {0x7431,
     TagKind::PerTag,
     false,
     {R(lapmixoff), R(ylyhsel), R(ydelay), R(ywclp), R(ydclp), R(ysetup), R(yksp), R(ykg), R(yfsp), R(yfg),
      R(ysolri), R(ynega), R(yhiston), R(yhistinsel), R(yhistmode)}},
    {0x7461,
     TagKind::PerTag,
     false,
     {R(p_cnega), R(p_ysolari), R(p_ynega), R(p_ofston), R(byofst), R(ryofst)}},
};

// Registers of each mode IFD. Runs must not collide: the 14 registers from 0x7680 end at 0x768D,
// just before the bit-coded 0x768E.
const std::vector<RegisterTag> kModeRegisterTags = {
    {0x7600,
     TagKind::Words,
     false,
     {R(m00), R(m01), R(m02), R(m03), R(m10), R(m11), R(m12), R(m13), R(m20), R(m21), R(m22), R(m23)}},
    {0x7601, TagKind::PerTag, false, {R(rhkg), R(rhksp), R(rlkg), R(rlksp)}},
    {0x7607, TagKind::PerTag, false, {R(cnega), R(cfsel)}},
    {0x7650, TagKind::PerTag, false, {R(cson), R(cshg), R(cshth), R(cslg), R(cslth), R(lacsth), R(lmtcsth)}},
    {0x7657, TagKind::Words, false, {R(cswd3), R(cswd2), R(cswd1)}},
    {0x7658,
     TagKind::PerTag,
     false,
     {R(actcslap), R(actcslmx), R(actcsc1), R(csgonly), R(csoff), R(normsel4), R(normsel5), R(normsel6),
      R(normsel7)}},
    {0x7661, TagKind::Words, false, {R(coef51), R(coef52), R(coef53), R(coef54)}},
    {0x7662, TagKind::PerTag, false, {R(cslev0), R(cslev1), R(cslev2), R(cslev3)}},
    {0x7680,
     TagKind::PerTag,
     false,
     {R(p_ynoisthsel), R(p_ynrmode), R(p_ycog), R(p_yalpmode), R(p_youtlsb), R(p_yalpmylev), R(p_ymylev),
      R(p_ynoiswinh), R(p_ynoiswinm), R(p_ynoiswinl), R(p_ynoiswinll), R(p_ytestmode), R(p_ymylevmodon),
      R(p_ymylevmod)}},
    {0x768E, TagKind::Bits, false, {R(p_ytest)}},
    {0x76C0, TagKind::PerTag, false, {R(p_drawlevh), R(p_drawlevq), R(p_drawlevz)}},
    {0x76C3, TagKind::PerTag, true, {R(p_ybcenter), R(p_yrcenter)}},
    {0x76C5, TagKind::Words, false, {R(p_gainq0), R(p_gainq1), R(p_gainq2), R(p_gainq3)}},
    {0x76C6, TagKind::Words, false, {R(p_satgain0), R(p_satgain1), R(p_satgain2), R(p_satgain3)}},
    {0x76C7, TagKind::Words, true, {R(p_ybofst0), R(p_ybofst1), R(p_ybofst2), R(p_ybofst3)}},
    {0x76C8, TagKind::Words, true, {R(p_yrofst0), R(p_yrofst1), R(p_yrofst2), R(p_yrofst3)}},
    {0x76C9, TagKind::Bits, false, {R(p_quadsel)}},
    {0x76CA, TagKind::Words, false, {R(p_colthru)}},
    {0x76D0,
     TagKind::PerTag,
     false,
     {R(actgap), R(ahhg), R(ahlg), R(avhg), R(avlg), R(apg), R(ahgk), R(ahgth), R(algk), R(algth), R(acmpp),
      R(acmpn), R(asli), R(alk), R(alsp), R(ahsel), R(avsel)}},
    {0x7700,
     TagKind::PerTag,
     false,
     {R(addall1), R(normsel0), R(normsel1), R(addall2), R(normsel2), R(normsel3)}},
    {0x7706,
     TagKind::Words,
     false,
     {R(coef11), R(coef12), R(coef13), R(coef14), R(coef15), R(coef16), R(coef17), R(coef18)}},
    {0x7707,
     TagKind::Words,
     false,
     {R(coef21), R(coef22), R(coef23), R(coef24), R(coef25), R(coef26), R(coef27), R(coef28)}},
    {0x7708,
     TagKind::Words,
     false,
     {R(coef31), R(coef32), R(coef33), R(coef34), R(coef35), R(coef36), R(coef37), R(coef38)}},
    {0x7709,
     TagKind::Words,
     false,
     {R(coef41), R(coef42), R(coef43), R(coef44), R(coef45), R(coef46), R(coef47), R(coef48)}},
    {0x770A, TagKind::PerTag, false, {R(hapgain), R(vapgain)}},
    {0x7720,
     TagKind::PerTag,
     false,
     {R(actlap), R(lagain), R(ladip), R(lahth), R(lalmt), R(laldipk), R(lalth), R(lacmpp), R(lacmpn),
      R(lasli), R(lalk), R(lalsp), R(lapyfoff)}},
    {0x7740,
     TagKind::PerTag,
     false,
     {R(p_apvg), R(p_aphg), R(p_apg), R(p_ahgk), R(p_ahgth), R(p_algk), R(p_algth), R(p_acmpp), R(p_acmpm),
      R(p_asli), R(p_alk), R(p_alsp)}},
    {0x774D,
     TagKind::PerTag,
     false,
     {R(p_hlpfthru), R(p_vlpfthru), R(p_hbpfsel), R(p_hlpsel), R(p_vbpfsel), R(p_vlpfsel), R(p_colapsupon),
      R(p_levlpfsel), R(p_colapsup)}},
};

#undef R

// Words per tag as written.
int WordCount(RegisterTag const& t)
{
    switch (t.kind)
    {
    case TagKind::Words:
        return int(t.regs.size());
    case TagKind::PerTag:
        return 1;
    case TagKind::Bits:
        // The number of words is also the width of the register in bits: 8 for 0x768E, 4 for
        // 0x76C9.
        return t.regs.size() == 1 && t.tag == 0x768E ? 8 : 4;
    }
    return 1;
}

// Drops the high byte and sign-extends the low one: 0x00FA gives -6, where a 16-bit reading would
// give 250.
int Signed8(uint16_t v)
{
    return int(int8_t(uint8_t(v)));
}

// Per-tag registers of odd tags are written as two SHORTs whose value-field high half (in the file's
// order) is the register: word 0 of a count-2 value. Tags whose whole value field is read stay single.
bool AsPair(uint16_t tag)
{
    return (tag & 1) != 0 && tag != 0x7321 && tag != 0x7323 && tag != 0x7465;
}

// Says which IFD's words are wanted. desc is borrowed and must outlive this object.
struct Words
{
    Kx2File const* desc;
    int salt; // 0: the main IFD
};

// Puts the monochrome exceptions in front of Kx2RegisterWord. The writer and ExpectRegisters both
// come through here, so an exception reaches the file and the expected registers alike.
uint16_t WordOf(Words const& w, uint16_t tag, int word)
{
    // Salt 0 can stand for the main IFD because Salt() gives no mode a 0; mode IFDs are therefore
    // unaffected by monochrome.
    if (w.salt == 0 && w.desc->monochrome)
    {
        // Words 4 to 7 are bypg, rypg, bymg and rymg; the first four keep their colour values.
        if (tag == 0x7308 && word >= 4)
            return 0;
        // 0x7465 is byofst, the fifth register of the run at 0x7461, and 0x7466 is ryofst; sepia
        // differs from plain monochrome only in the first.
        if (tag == 0x7465)
            return w.desc->sepia ? 0x0065 : 0;
        if (tag == 0x7466)
            return 0;
    }
    return Kx2RegisterWord(tag, word, w.salt);
}

// Writes one table into one IFD. A PerTag row becomes one entry per register, any other row a
// single entry with WordCount words.
void WriteRegisterTags(TiffLayout& layout, int ifd, std::vector<RegisterTag> const& table, Words const& src)
{
    for (RegisterTag const& t : table)
    {
        const int tags = t.kind == TagKind::PerTag ? int(t.regs.size()) : 1;
        for (int k = 0; k < tags; ++k)
        {
            const uint16_t tag = uint16_t(t.tag + k);
            std::vector<uint16_t> words;
            for (int w = 0; w < WordCount(t); ++w)
                words.push_back(WordOf(src, tag, w));
            // The first SHORT is a decoy that always differs from the register, so reading the
            // wrong half shows. Main tag 0x7361 has the word 0x0A10 and is written as 0x504A,
            // 0x0A10.
            if (t.kind == TagKind::PerTag && AsPair(tag))
                words = {uint16_t(words[0] ^ 0x5A5A), words[0]}; // little-endian: the second SHORT is high
            layout.Short(ifd, tag, words);
        }
    }
}

// Computes the registers straight from the word functions, without reading the file. Registers the
// table doesn't name keep their value, and a later call overwrites those that both tables name.
void ExpectRegisters(AsicReg& reg, std::vector<RegisterTag> const& table, Words const& src)
{
    for (RegisterTag const& t : table)
    {
        for (size_t k = 0; k < t.regs.size(); ++k)
        {
            int32_t v = 0;
            // Word 0 supplies the highest bit. For 0x76C9 at salt 1 the words are 17141 to 17144,
            // whose low bits 1, 0, 1, 0 make p_quadsel 10.
            if (t.kind == TagKind::Bits)
            {
                const int top = WordCount(t) - 1;
                for (int w = 0; w <= top; ++w)
                    v |= (WordOf(src, t.tag, w) & 1) << (top - w);
            }
            else
            {
                const uint16_t w = t.kind == TagKind::Words ? WordOf(src, t.tag, int(k))
                                                            : WordOf(src, uint16_t(t.tag + k), 0);
                // The int16_t cast brings back negative words: -481 is stored as 65055 and must be
                // expected as -481.
                v = t.signed8 ? Signed8(w) : int16_t(w);
            }
            reg.*t.regs[k] = v;
        }
    }
}

// Array tags the codec reads element by element (not registers): camera gains in 1/256 (auto level
// balance per filter position green, red, blue, green; auto white balance and presets per colour) and
// blend ratios in 1/4096. Neighbouring elements differ by a unit where that changes no picture, so that
// a mix-up still shows.
uint16_t ArrayWord(uint16_t tag, int i)
{
    static const std::vector<std::pair<uint16_t, std::vector<uint16_t>>> kArrays = {
        {0x7302, {256, 461, 410, 257}},     {0x7304, {461, 256, 410}}, {0x7306, {4096, 4097, 4098, 4099}},
        {0x7307, {4100, 4101, 4102, 4103}}, {0x7480, {486, 256, 384}}, {0x7481, {537, 256, 350}},
        {0x7482, {295, 256, 725}},          {0x7483, {502, 256, 370}}, {0x7486, {425, 256, 500}}};
    for (auto const& [t, words] : kArrays)
    {
        // An index past the listed values falls through to the formula below. BuildBlock writes
        // four words for 0x7304, which lists three, so its fourth is 256 + 4 * 8 + 3 = 291.
        if (t == tag && i < int(words.size()))
            return words[size_t(i)];
    }
    return uint16_t(0x0100 + (tag & 0xFF) * 8 + i);
}

// Works out one chroma difference register from a mode's matrices: the 0x7609 element plus the
// mean of the 0x760A to 0x760D elements, each weighted by its 0x7307 ratio. With ratios 4100 to
// 4103 the weights add up to 16406 / 16384, slightly more than 1.
int ChromaDiff(int i, int salt)
{
    // Elements 0 to 3 are read as unsigned bytes and 4 to 7 as signed ones, so a stored -1 counts
    // as 255 in the first half and as -1 in the second.
    const bool s = i > 3;
    auto byte = [&](uint16_t tag)
    {
        const uint16_t w = Kx2RegisterWord(tag, i, salt);
        return s ? double(Signed8(w)) : double(w & 0xFF);
    };
    double sum = byte(0x7609) / 128.0;
    // Dividing by 16384 rather than 4096 takes in the average over the four matrices as well as
    // the 1/4096 unit.
    for (int k = 0; k < 4; ++k)
        sum += (ArrayWord(0x7307, k) / 16384.0) * (byte(uint16_t(0x760A + k)) / 128.0);
    // Truncation goes toward zero, so -21.001 gives -21; rounding down would give -22.
    return int(std::trunc(128.0 * sum));
}

// Gamma nodes in the record's curve units (0..1023). Data sets 0 to 2 hold nodes 1..96 of a power curve
// over 12-bit inputs (8 codes apart below 256, then 16, 32, 64 and 128 apart), each set its own power;
// set 3 (0x7633, and 0x7320 as shot) holds the Y curve every 4th of its 512 entries from entry 4. A mode
// lifts its curves by its salt.
uint16_t GammaWord(uint16_t tag, int i, int salt)
{
    // The 80 nodes reach entries 4 to 320 of the curve.
    if (tag == 0x7633)
        return uint16_t(CameraYGamma(4 * (i + 1)) + salt);
    const int k = i + 1;
    // The pieces join without a gap: k = 31 gives 248 and k = 32 gives 256, k = 48 gives 512, k =
    // 64 gives 1024, k = 80 gives 2048 and k = 96 gives 4096.
    const int x = k < 32   ? 8 * k
                  : k < 48 ? 256 + 16 * (k - 32)
                  : k < 64 ? 512 + 32 * (k - 48)
                  : k < 80 ? 1024 + 64 * (k - 64)
                           : 2048 + 128 * (k - 80);
    const double power = tag == 0x7630 ? 1.0 / 2.0 : tag == 0x7631 ? 1.0 / 2.2 : 1.0 / 2.4;
    // The last node's input, 4096, lies above 4088, so the power exceeds 1 and the limit holds it
    // at 1023. The salt is added after the limit, so a mode's last node is 1023 + salt.
    return uint16_t(std::min(1023, int(1023.0 * std::pow(x / 4088.0, power))) + salt);
}

// Without a salt this curve differs from each mode's 0x7633, which tells the as-shot curve from a
// mode's own.
uint16_t AsShotYGamma(int i)
{
    return GammaWord(0x7633, i, 0);
}

// Constant head of gamma data sets 1 and 2, entries 0 to 128; nothing in the file carries it.
const uint16_t kTableG[129] = {
    9,  10, 9,  9,  10, 9,  10, 9,  9,  10, 9,  9,  10, 9,  9,  10, 9,  10, 9,  9,  10, 9,  9,  10, 9,  10,
    8,  8,  8,  7,  8,  7,  14, 12, 13, 12, 11, 11, 10, 10, 10, 9,  9,  9,  8,  8,  8,  8,  15, 14, 13, 13,
    12, 12, 11, 11, 10, 10, 10, 9,  9,  9,  9,  8,  16, 15, 14, 14, 13, 13, 12, 12, 11, 11, 10, 10, 10, 10,
    9,  9,  17, 16, 16, 15, 14, 14, 13, 12, 12, 12, 11, 11, 11, 10, 10, 10, 36, 33, 30, 28, 26, 24, 22, 21,
    40, 35, 33, 30, 27, 26, 25, 23, 42, 38, 35, 33, 30, 28, 26, 25, 46, 41, 38, 35, 32, 30, 29, 27, 0};
// Constant tail of data sets 1 and 2, entries 225 to 255, right after the 96 nodes from the file.
const uint16_t kTableT[31] = {1056, 1089, 1119, 1147, 1173, 1197, 1219, 1240, 1280, 1315, 1348,
                              1378, 1405, 1431, 1456, 1479, 1521, 1559, 1594, 1627, 1657, 1685,
                              1711, 1736, 1782, 1823, 1861, 1896, 1928, 1958, 1987};

// Joins the nodes from the file with constant parts. Sets 0 to 2 are filled as 129 + 96 + 31 = 256
// entries, set 3 as 80 + 47 + 1 = 128; the offsets below depend on those lengths.
void ExpectGamma(AsicGam& g, int salt)
{
    for (int i = 0; i < 129; ++i)
        g.data_set0[i] = 0, g.data_set1[i] = kTableG[i], g.data_set2[i] = kTableG[i];
    for (int i = 0; i < 96; ++i)
    {
        g.data_set0[129 + i] = GammaWord(0x7630, i, salt);
        g.data_set1[129 + i] = GammaWord(0x7631, i, salt);
        g.data_set2[129 + i] = GammaWord(0x7632, i, salt);
    }
    // Continues in steps of 256 from 4352 to 8192; the next loop goes on from 8704 in steps of 512
    // up to 15872.
    for (int k = 0; k < 16; ++k)
        g.data_set0[225 + k] = uint16_t(4352 + 256 * k);
    for (int k = 0; k < 15; ++k)
        g.data_set0[241 + k] = uint16_t(8704 + 512 * k);
    for (int k = 0; k < 31; ++k)
        g.data_set1[225 + k] = g.data_set2[225 + k] = kTableT[k];
    for (int i = 0; i < 80; ++i)
        g.data_set3[i] = GammaWord(0x7633, i, salt);
    // Runs from 1296 to 2032 in steps of 16. The closing entry is set apart because it is 2047,
    // not the 2048 another step would give.
    for (int k = 0; k < 47; ++k)
        g.data_set3[80 + k] = uint16_t(1296 + 16 * k);
    g.data_set3[127] = 2047;
}

const int kPresetsElm[16][3] = {{440, 256, 434}, {467, 256, 384},  {275, 256, 935}, {546, 256, 330},
                                {467, 256, 384}, {475, 256, 408},  {440, 256, 434}, {406, 256, 520},
                                {313, 256, 772}, {244, 256, 1128}, {469, 256, 411}, {521, 256, 379},
                                {436, 256, 728}, {485, 256, 546},  {564, 256, 459}, {295, 256, 844}};

// For model 256 all 16 presets are constants. For the other model slots 0, 1, 2, 10 and 12 come
// from the file's tags, slots 4, 6 and 11 derive from slots 0 and 1, and the rest are constants.
void ExpectPresets(int32_t out[16][3], bool cedar)
{
    if (!cedar)
    {
        std::memcpy(out, kPresetsElm, sizeof kPresetsElm);
        return;
    }
    auto tag = [&](int slot, uint16_t t)
    { out[slot][0] = ArrayWord(t, 0), out[slot][1] = 256, out[slot][2] = ArrayWord(t, 2); };
    auto fixed = [&](int slot, int r, int g, int b) { out[slot][0] = r, out[slot][1] = g, out[slot][2] = b; };
    tag(0, 0x7480);
    tag(1, 0x7481);
    tag(2, 0x7482);
    fixed(3, 683, 256, 194);
    // Slots 4 and 6 copy slots 1 and 0 out of the result itself, so the tag-based slots have to be
    // filled first.
    fixed(4, out[1][0], out[1][1], out[1][2]);
    fixed(5, 520, 256, 331);
    fixed(6, out[0][0], out[0][1], out[0][2]);
    fixed(7, 411, 256, 465);
    fixed(8, 313, 256, 605);
    fixed(9, 259, 256, 679);
    tag(10, 0x7483);
    // Extends the line from slot 0 through slot 1 by half its length again, truncated. Red is 486
    // + 51 * 1.5 = 562.5, giving 562; blue is 384 - 34 * 1.5 = 333.
    fixed(11, int(std::trunc(out[0][0] + (out[1][0] - out[0][0]) * 1.5)), 256,
          int(std::trunc(out[0][2] + (out[1][2] - out[0][2]) * 1.5)));
    tag(12, 0x7486);
    fixed(13, 476, 256, 442);
    fixed(14, 576, 256, 367);
    fixed(15, 307, 256, 703);
}

// A mode without a salt of its own gets its position counted from 1. The result must not be 0,
// which WordOf takes for the main IFD; modes sharing a salt would have the same register words.
int Salt(Kx2File const& desc, int i)
{
    return desc.modes[size_t(i)].salt != 0 ? desc.modes[size_t(i)].salt : i + 1;
}

// The private block's main and mode IFDs for a block at file offset `origin`.
Bytes BuildBlock(Kx2File const& desc, uint32_t origin)
{
    const int modeCount = int(desc.modes.size());
    const bool cedar = desc.model != 256;
    std::vector<uint32_t> modeOffsets;
    Bytes block;
    // The mode list holds the mode IFDs' offsets: laid out once to find them, then again with them.
    for (int pass = 0; pass < 2; ++pass)
    {
        TiffLayout layout(false);
        const int main = layout.AddIfd();
        std::vector<int> modeIfds;
        for (int i = 0; i < modeCount; ++i)
            modeIfds.push_back(layout.AddIfd());
        WriteRegisterTags(layout, main, kMainRegisterTags, Words{&desc, 0});
        // Written for both models, though the expectations take 0x7302, 0x7304 and 0x7306 only for
        // the model that isn't 256; the other uses 0x7303, 0x7305 and 0x7307 in their place.
        for (uint16_t tag : {0x7302, 0x7304, 0x7306, 0x7307})
            layout.Short(main, tag,
                         {ArrayWord(tag, 0), ArrayWord(tag, 1), ArrayWord(tag, 2), ArrayWord(tag, 3)});
        if (cedar)
        {
            for (uint16_t tag : {0x7480, 0x7481, 0x7482, 0x7483, 0x7486})
                layout.Short(main, tag, {ArrayWord(tag, 0), 256, ArrayWord(tag, 2)});
        }
        else
        {
            layout.Short(main, 0x7480, {1, 2, 3}); // not used by this model
        }
        std::vector<uint16_t> y(80);
        for (int i = 0; i < 80; ++i)
            y[size_t(i)] = AsShotYGamma(i);
        layout.Short(main, 0x7320, y);
        // The override makes the list's length disagree with the number of mode IFDs. A negative
        // one means the true count, and 0 leaves 0x74C0 out altogether.
        std::vector<uint32_t> list(size_t(desc.modeCountOverride >= 0 ? desc.modeCountOverride : modeCount));
        // The first pass writes zeros in the same number, so the layout has the same size in both
        // passes. A list longer than the modes repeats them: three modes and a length of five give
        // modes 0, 1, 2, 0, 1.
        for (size_t i = 0; i < list.size(); ++i)
            list[i] = modeOffsets.empty() ? 0 : modeOffsets[i % modeOffsets.size()];
        if (!list.empty())
            layout.Long(main, 0x74C0, list);
        for (int i = 0; i < modeCount; ++i)
        {
            const int ifd = modeIfds[size_t(i)];
            const int salt = Salt(desc, i);
            const std::string& name = desc.modes[size_t(i)].name;
            // Names shorter than 5 bytes are padded so that they lie out of line.
            const uint32_t count = uint32_t(name.size() + 1);
            layout.Ascii(ifd, 0x7770, name, desc.padNames && count < 5 ? 5 : count);
            layout.Short(ifd, 0x7771, {desc.modes[size_t(i)].space});
            WriteRegisterTags(layout, ifd, kModeRegisterTags, Words{&desc, salt});
            for (uint16_t tag = 0x7609; tag <= 0x760D; ++tag)
            {
                std::vector<uint16_t> words(8);
                for (int k = 0; k < 8; ++k)
                    words[size_t(k)] = Kx2RegisterWord(tag, k, salt);
                layout.Short(ifd, tag, words);
            }
            for (uint16_t tag = 0x7630; tag <= 0x7633; ++tag)
            {
                std::vector<uint16_t> words(tag == 0x7633 ? 80 : 96);
                for (size_t k = 0; k < words.size(); ++k)
                    words[k] = GammaWord(tag, int(k), salt);
                layout.Short(ifd, tag, words);
            }
        }
        block = layout.Build(origin, false);
        modeOffsets.clear();
        // Offsets count from the start of the file, not of the block, so a block built for one
        // origin can't be moved to another.
        for (int i = 0; i < modeCount; ++i)
            modeOffsets.push_back(origin + layout.IfdOffset(modeIfds[size_t(i)]));
    }
    return block;
}

// Derives each mode's result, then the as-shot one as a copy of the mode whose name matches. If
// several match the last one wins; if none does, e->asShot is left untouched.
void FillExpected(Kx2File const& desc, Kx2Expected* e)
{
    const bool cedar = desc.model != 256;
    const Words mainWords{&desc, 0};
    e->modes.clear();
    for (int i = 0; i < int(desc.modes.size()); ++i)
    {
        Kx2ModeExpected m;
        const int salt = Salt(desc, i);
        m.name = desc.modes[size_t(i)].name;
        m.space = desc.modes[size_t(i)].space;
        m.isAsShot = m.name == desc.asShot;
        for (AsicReg* reg : {&m.treg0, &m.treg})
        {
            reg->ccdsigbitshift = 2;
            // The main registers go first and the mode's second, so that the mode's value stands
            // where both tables name a register, as with apg.
            ExpectRegisters(*reg, kMainRegisterTags, mainWords);
            // Neither register table names these two, so they are set here and nowhere else.
            reg->p_byofst = 0, reg->p_ryofst = 0;
            ExpectRegisters(*reg, kModeRegisterTags, Words{&desc, salt});
            // treg always gets the differences computed from the matrices. treg0 gets them only
            // for modes other than the as-shot one, which keeps the 0x7308 words there.
            if (reg == &m.treg || !m.isAsShot)
            {
                int32_t AsicReg::*const diffs[8] = {&AsicReg::bgph, &AsicReg::rgph, &AsicReg::bgmh,
                                                    &AsicReg::rgmh, &AsicReg::bypg, &AsicReg::rypg,
                                                    &AsicReg::bymg, &AsicReg::rymg};
                for (int k = 0; k < 8; ++k)
                    reg->*diffs[k] = ChromaDiff(k, salt);
            }
        }
        // Must follow the register and difference steps, since it replaces their results in treg0,
        // for each mode; treg keeps the computed differences.
        if (desc.monochrome)
            m.treg0.bypg = 111, m.treg0.rypg = 48, m.treg0.bymg = 67, m.treg0.rymg = 65;
        ExpectGamma(m.gamma0, salt);
        ExpectGamma(m.gamma, salt);
        // Model 256 takes the automatic values from the same tags as the ordinary ones, so both of
        // its blend ratios are those of 0x7307.
        for (int k = 0; k < 4; ++k)
        {
            m.autoLevelBalance[k] = cedar ? ArrayWord(0x7302, k) : WordOf(mainWords, 0x7303, k);
            m.autoCMBlendRatio[k] = cedar ? ArrayWord(0x7306, k) : ArrayWord(0x7307, k);
            m.CMBlendRatio[k] = ArrayWord(0x7307, k);
        }
        for (int k = 0; k < 3; ++k)
            m.autoWhiteBalanceGain[k] = cedar ? ArrayWord(0x7304, k) : WordOf(mainWords, 0x7305, k);
        for (int t = 0; t < 5; ++t)
        {
            for (int k = 0; k < 8; ++k)
                m.matrices[t][k] = Kx2RegisterWord(uint16_t(0x7609 + t), k, salt);
        }
        ExpectPresets(m.presets, cedar);
        e->modes.push_back(m);
        if (m.isAsShot)
        {
            // Copied after the mode went into the list, so the changes below affect the as-shot
            // result alone and the list entry keeps the mode's own values.
            e->asShot = m;
            e->asShot.isAsShot = true;
            for (int k = 0; k < 80; ++k)
                e->asShot.gamma0.data_set3[k] = AsShotYGamma(k);
            // Takes back the three registers the mode table overwrote, in treg0 only. With salt 1,
            // apg is 1552 from 0x7321 here but 17333 from 0x76D5 in treg.
            e->asShot.treg0.apg = WordOf(mainWords, 0x7321, 0);
            e->asShot.treg0.lagain = WordOf(mainWords, 0x7322, 0);
            e->asShot.treg0.p_apg = WordOf(mainWords, 0x7323, 0);
        }
    }
    const int32_t cedarSensor[4] = {1, 0, 2, 1};
    // The file's 33422 entry counts only for model 256. The other model expects the fixed layout
    // even when a camera layout writes desc.cfa there.
    for (int k = 0; k < 4; ++k)
        e->sensor[k] = cedar ? cedarSensor[k] : desc.cfa[k];
    const int32_t areaCedar[4] = {16, 8, 3904, 2600}, areaElm[4] = {8, 8, 3880, 2600};
    std::memcpy(e->area, cedar ? areaCedar : areaElm, sizeof e->area);
    // Follows the raw IFD's orientation; the separate value IFD0 may carry has no influence on it.
    e->viewInfo = desc.orientation == 3 ? 2 : desc.orientation == 6 ? 3 : desc.orientation == 8 ? 1 : 0;
}

} // namespace

// Returns the stored 16-bit pattern, so negative values appear as their two's complement. Apart
// from 0x7600 the listed tags ignore the salt and are the same in all modes; the default formula
// varies with it.
uint16_t Kx2RegisterWord(uint16_t tag, int word, int salt)
{
    // The registers the records are made of hold a camera's values: black level (+0..3 per filter
    // position), gain, level balance, luminance weights, capture chroma, linear matrix (a mode moves
    // weight between the first two columns of the first row), chroma suppression, drawing and the
    // chroma deference matrices in 1/8 units. Any other register holds a value distinct per tag and
    // word, and per mode for mode tags.
    auto pick = [&](std::initializer_list<int> values)
    { return word < int(values.size()) ? uint16_t(int16_t(values.begin()[word])) : uint16_t(0); };
    switch (tag)
    {
    case 0x7300:
        return uint16_t(kCameraBlack + word);
    case 0x7301:
        return 256; // 2.0 after the record's doubling, in 1/256, as the ZRW records' gain
    case 0x7303:
        return pick({256, 486, 384, 257});
    case 0x7305:
        return pick({461, 256, 410});
    case 0x7308:
    case 0x7609:
        return word < 8 ? uint16_t(int16_t(kCameraChromaMatrix[word] / 8)) : uint16_t(0);
    case 0x7430:
        return pick({19, 38, 7});
    case 0x7600:
        // The first three numbers of each row add up to 1024 whatever the salt: 1650 + s - 480 - s
        // - 146 = 1024. A new value has to keep that sum.
        return pick({1650 + salt, -480 - salt, -146, 0, -260, 1500, -216, 0, 30, -520, 1514, 0});
    case 0x760A:
    case 0x760B:
    case 0x760C:
    case 0x760D:
        // -1 is stored as 0xFFFF, which ChromaDiff reads as 255 in words 0 and 2 and as -1 in
        // words 4 and 6.
        return pick({-1, 1, -1, 1, -1, 1, -1, 1});
    case 0x7651:
        return 4; // high suppression gain 8 << 4
    case 0x7652:
        return 188; // x 64
    case 0x7653:
        return 0;
    case 0x7654:
        return 12;
    case 0x76C0:
        return 200; // x 4
    case 0x76C1:
        return 300;
    case 0x76C2:
        return 400;
    case 0x76C3:
        // Only the low byte is filled, giving 0x00FA, so the sign survives only if the reader
        // treats the value as 8 bits.
        return uint16_t(uint8_t(-6)); // x 64
    case 0x76C4:
        return 9;
    case 0x76C5:
        return 4; // x 16
    case 0x76C6:
        return 2; // x 32
    case 0x76C7:
    case 0x76C8:
    case 0x76CA:
        return 0;
    default:
        // Tags lie 16 apart, which leaves room for the longest row of 12 words: 0x7321 gives 0x21
        // * 16 + 0x0400 = 1552 and 0x7322 gives 1568. The mask wraps large salts into a SHORT, and
        // words above 32767 are expected as negative registers.
        return uint16_t(((tag - 0x7300) * 16 + word + 0x0400 + 613 * salt) & 0xFFFF);
    }
}

// A description with camera-like previews and three modes. Preview and thumbnail differ in size,
// so one taken for the other can be noticed.
Kx2File CameraKx2()
{
    Kx2File d;
    d.cameraLayout = true;
    d.previewSize = 5000;
    d.thumbnailSize = 3000;
    d.modes = {{"Standard"}, {"Vivid"}, {"BW"}};
    return d;
}

// Returns the finished file; expected may be null. The expectation always describes the undamaged
// content, even when the description asks for a short strip or false lengths.
Bytes MakeKx2(Kx2File const& desc, Kx2Expected* expected)
{
    const int64_t pixels = int64_t(desc.width) * desc.height;
    // Model 2's sensor has a fixed layout; model 256 gives its own in 33422.
    const uint8_t cedarLayout[4] = {1, 0, 2, 1};
    std::vector<uint16_t> samples =
        CameraMosaic(desc.width, desc.height, desc.model == 256 ? desc.cfa : cedarLayout, desc.scene);
    Bytes strip = EncodePlain16(samples, desc.bigEndianSamples);
    // Cuts bytes off the end of the image while 279 still declares the full size. stripShortBy
    // must not exceed the strip's size, or the unsigned subtraction wraps.
    strip.resize(strip.size() - size_t(desc.stripShortBy));

    // The block padded to whole words: the cipher covers whole words from its start, and the reader
    // deciphers ceil(length / 4) of them.
    auto block = [&](uint32_t origin, uint32_t* declared)
    {
        Bytes b = BuildBlock(desc, origin);
        // Gives a length that isn't a whole number of words: 1000 bytes become 1002, which is the
        // length declared, and the padding below then brings the data to 1004.
        if (desc.blockLength2Mod4 && b.size() % 4 == 0)
            b.resize(b.size() + 2, 0);
        *declared = uint32_t(b.size());
        b.resize((b.size() + 3) / 4 * 4, 0);
        return b;
    };

    // Lays out the TIFF around a given block and strip offset and reports where the block landed.
    // The size must not depend on the values of stripAt or declared, as the passes below differ in
    // them.
    auto outer = [&](Bytes const& blockBytes, uint32_t declared, uint32_t stripAt, uint32_t* blockAt)
    {
        TiffLayout layout(false);
        const int ifd0 = layout.AddIfd();
        const int ifd1 = layout.AddIfd();
        const bool camera = desc.cameraLayout;
        const int raw = layout.AddIfd(camera);
        const int exif = layout.AddIfd();
        const int maker = layout.AddIfd();
        const int priv = layout.AddIfd();
        const int app = layout.AddIfd();
        const int interop = desc.interoperability ? layout.AddIfd() : -1;
        // Without a camera layout this is a bare JPEG start and end marker, and IFD0 and IFD1 both
        // point at that one blob.
        const int thumb =
            layout.AddBlob(camera ? Jpegish(desc.thumbnailSize, 0x40) : Bytes{0xFF, 0xD8, 0xFF, 0xD9});
        const int preview = camera ? layout.AddBlob(Jpegish(desc.previewSize, 0x80)) : thumb;
        const int blockBlob = layout.AddBlob(blockBytes);
        layout.Ascii(ifd0, 272, desc.model == 256 ? "VX-B256" : "VX-B2");
        if (desc.ifd0Orientation != 0)
            layout.Short(ifd0, 274, {desc.ifd0Orientation});
        if (camera)
        {
            layout.Rational(ifd0, 282, {{300, 1}});
            layout.Rational(ifd0, 283, {{350, 2}});
            layout.Rational(raw, 282, {{72, 1}});
            layout.Rational(raw, 283, {{72, 1}});
        }
        layout.SubIfd(ifd0, 330, raw);
        layout.BlobRef(ifd0, 513, preview);
        // A claim of 0 or more is written in place of the real length, so the entry can promise
        // more or fewer bytes than the blob has; a negative claim means the true size.
        layout.Long(ifd0, 514,
                    {camera ? uint32_t(desc.previewClaim >= 0 ? desc.previewClaim : desc.previewSize) : 4});
        layout.SubIfd(ifd0, 34665, exif);
        layout.SubIfd(ifd0, 50740, priv);
        layout.SetNext(ifd0, ifd1);
        layout.BlobRef(ifd1, 513, thumb);
        layout.Long(
            ifd1, 514,
            {camera ? uint32_t(desc.thumbnailClaim >= 0 ? desc.thumbnailClaim : desc.thumbnailSize) : 4});
        layout.Long(raw, 256, {uint32_t(desc.width)});
        layout.Long(raw, 257, {uint32_t(desc.height)});
        layout.Short(raw, 259, {1});
        layout.Long(raw, 273, {stripAt});
        layout.Short(raw, 274, {desc.orientation});
        layout.Long(raw, 279, {uint32_t(pixels * 2)});
        layout.Short(raw, 0x7001, {uint16_t(desc.bigEndianSamples ? 0 : 1)});
        if (desc.model == 256 || camera)
            layout.Undefined(raw, 33422, {desc.cfa[0], desc.cfa[1], desc.cfa[2], desc.cfa[3]}, 1);
        layout.Short(exif, 34855, {desc.iso});
        layout.Ascii(exif, 36867, "2026:01:02 03:04:05");
        layout.Short(exif, 37385, {desc.flash});
        layout.EmbeddedIfd(exif, 37500, maker);
        if (interop >= 0)
        {
            layout.SubIfd(exif, 40965, interop);
            layout.Ascii(interop, 1, "R98", 4);
            layout.Undefined(interop, 2, {'0', '1', '0', '0'});
        }
        layout.Short(maker, 0xA403, {desc.whiteBalanceAuto});
        layout.Undefined(maker, 0xB000, {desc.fileFormat, 0, 0, 0});
        layout.Long(maker, 0xB001, {uint32_t(desc.model)});
        if (!desc.asShot.empty())
            layout.Ascii(maker, 0xB020, desc.asShot);
        layout.BlobRef(priv, 0x7200, blockBlob);
        // Added in 64 bits so that a negative delta can shorten the declared length; the stored
        // block stays as it is.
        layout.Long(priv, 0x7201, {uint32_t(int64_t(declared) + desc.blockLengthDelta)});
        layout.Long(priv, 0x7220, {uint32_t(desc.cipherSwitch)});
        layout.Long(priv, 0x7221, {desc.seed});
        layout.SubIfd(priv, 0x7240, app);
        // Zero means no history yet. The entry has to exist all the same, because AppendHistory
        // sets its value in place.
        layout.Long(priv, 0x7241, {0});
        layout.Short(app, 0x0001, {1});
        Bytes out = layout.Build();
        *blockAt = layout.BlobOffset(blockBlob);
        return out;
    };

    uint32_t declared = 0, blockAt = 0;
    Bytes plain = block(0, &declared);
    // A trial layout with a block built for offset 0: its inner offsets are wrong, but its size is
    // right, and that is enough to find where the block and the strip will lie.
    Bytes first = outer(plain, declared, 0, &blockAt);
    // Rounds up to an even offset: 1001 becomes 1002, and 1000 stays.
    const uint32_t stripAt = uint32_t((first.size() + 1) & ~size_t(1));
    plain = block(blockAt, &declared);
    // Enciphers in place, after the block was rebuilt for its real offset and before it is copied
    // into the final layout. It covers the padding too, so the last partial word can be
    // deciphered.
    vendor_transferred::MSequence(desc.seed).Shuffle(plain.data(), plain.data() + plain.size());
    uint32_t again = 0;
    Bytes file = outer(plain, declared, stripAt, &again);
    // If the block had moved, its inner offsets would be wrong, and if the file had grown, the
    // resize below would cut off its end.
    if (again != blockAt || file.size() > stripAt)
        throw std::logic_error("KX2 layout moved between passes");
    file.resize(stripAt, 0);
    file.insert(file.end(), strip.begin(), strip.end());

    if (expected != nullptr)
    {
        FillExpected(desc, expected);
        // Moved last, since the strip was encoded from these samples; they must not be used after
        // this point.
        expected->samples = std::move(samples);
    }
    return file;
}

} // namespace rawfixture
