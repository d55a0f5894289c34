/*
 * Builds the description of a synthetic ZRW whose samples and tags fit together well enough to be
 * developed. DevelopableZrw starts from Model257Zrw, replaces the sensor values, then fills the
 * main tag set and two mode tag sets through SetTag. The tags that main and mode sets share come
 * from SetDevelopTags, so the three sets agree there except where its strength factor enters.
 * Nothing is encoded here: the result is a ZrwFile that the caller can still alter before turning
 * it into bytes.
 */
#ifndef RAWFILE_TESTS_DEVELOPABLEZRW_H
#define RAWFILE_TESTS_DEVELOPABLEZRW_H

// A version-4 ZRW of model 257 whose camera records develop into a real picture: a 12-bit scene above
// a black level of 128, white balance, matrices, gamma curves and dynamic-range tables of a plausible
// camera in the main IFD and in each mode IFD (Standard and Vivid, Vivid a little stronger).

#include "ZrwFixture.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace rawfixture
{

// Packs signed 16-bit words into the unsigned elements SetTag takes. Going through int16_t and
// uint16_t keeps a negative value in the low half with zeros above it: -480 becomes 65056, not
// 4294966816. Values outside -32768..32767 would read back as a different signed word.
inline std::vector<uint32_t> Words(std::vector<int> const& values)
{
    std::vector<uint32_t> out;
    for (int v : values)
        out.push_back(uint32_t(uint16_t(int16_t(v))));
    return out;
}

// The colour and tone tags a main or mode IFD shares; `strength` scales the saturation gains.
inline void SetDevelopTags(TagSet& set, int strength)
{
    std::vector<int> gamma(512), yGamma(512);
    for (int i = 0; i < 512; ++i)
    {
        // Dividing by 511 rather than 512 makes the last entry hit t = 1, so both tables run from
        // 0 to exactly 1023.
        const double t = i / 511.0;
        gamma[size_t(i)] = int(1023.0 * std::pow(t, 1.0 / 2.2));
        // The mean of an S-curve and a straight line, which bends the tone gently while keeping
        // both ends fixed. For i = 128, t is about 0.2505 and the S-curve 0.1255, giving 192 where
        // the line alone would give 256.
        yGamma[size_t(i)] = int(1023.0 * (t < 0.5 ? 2.0 * t * t : 1.0 - 2.0 * (1.0 - t) * (1.0 - t)) * 0.5 +
                                1023.0 * t * 0.5);
    }
    SetTag(set, 0x7800, 3, Words({1650, -480, -146, -260, 1500, -216, 30, -520, 1514}));
    SetTag(set, 0x7801, 3, Words({19, 38, 7}));
    SetTag(set, 0x7802, 3, Words(gamma));
    SetTag(set, 0x7803, 3, Words(yGamma));
    SetTag(set, 0x7804, 3, Words({0, 0, 0}));
    SetTag(set, 0x7842, 3, Words({-38, 64, 0, 0, 0, 0, 64, -26}));
    SetTag(set, 0x7843, 3, Words({-2, 2, -2, 2, -2, 2, -2, 2}));
    SetTag(set, 0x7844, 3, Words({-1, 1, -1, 1, -1, 1, -1, 1}));
    SetTag(set, 0x7845, 3, Words({-1, 3, -1, 3, -1, 3, -1, 3}));
    SetTag(set, 0x7846, 3, Words({1, -1, 1, -1, 1, -1, 1, -1}));
    SetTag(set, 0x7849, 3, {800});
    SetTag(set, 0x784A, 3, {1200});
    SetTag(set, 0x784B, 3, {1600});
    // Strength 1 stores 64 and strength 2 stores 128, here and in 0x784D; the other tags do not
    // depend on it.
    SetTag(set, 0x784C, 3, Words({64 * strength, 64 * strength, 64 * strength, 64 * strength}));
    SetTag(set, 0x784D, 3, Words({64 * strength, 64 * strength, 64 * strength, 64 * strength}));
    SetTag(set, 0x784E, 3, Words({-8, 8, -8, 8, -8, 8, -8, 8}));
    SetTag(set, 0x7862, 3, Words({306, 601, 117, -173, -339, 512, 512, -429, -83}));
    SetTag(set, 0x7863, 3, Words({4, -2, -2, 4, -2, -2, 4, -2, -2}));
    SetTag(set, 0x7864, 3, Words({-1, 2, -1, -1, 2, -1, -1, 2, -1}));
    SetTag(set, 0x7865, 3, Words({-1, -1, 3, -1, -1, 3, -1, -1, 3}));
    SetTag(set, 0x7866, 3, Words({-2, 1, 1, -2, 1, 1, -2, 1, 1}));
    SetTag(set, 0x787E, 3, {128});
    SetTag(set, 0x787F, 3, {12000});
    SetTag(set, 0x7880, 3, {64});
    SetTag(set, 0x7881, 3, {800});
}

inline ZrwFile DevelopableZrw(int width, int height)
{
    ZrwFile d = Model257Zrw(width, height);
    d.asShotName = "Standard";
    // 12 bits above the black level, as the sensor gives them.
    d.values = Scene(width, height, 12, 4, 0x5CE9E);
    // The offset equals the 128 stored in 0x7310 below, so change both together. The largest
    // 12-bit sample, 4095, becomes 4223 and needs 13 bits.
    for (uint16_t& v : d.values)
        v = uint16_t(v + 128);

    TagSet& m = d.main;
    SetDevelopTags(m, 1);
    // Repeats the words SetDevelopTags gave 0x7842, as 0x7861 below repeats 0x7862. The main set
    // holds both tags of each pair, the mode sets just the shared one.
    SetTag(m, 0x7841, 3, Words({-38, 64, 0, 0, 0, 0, 64, -26}));
    SetTag(m, 0x7847, 3, {256, 256, 256, 256});
    SetTag(m, 0x7848, 3, {256, 256, 256, 256});
    SetTag(m, 0x7861, 3, Words({306, 601, 117, -173, -339, 512, 512, -429, -83}));
    SetTag(m, 0x7867, 3, {256, 256, 256, 256});
    SetTag(m, 0x7868, 3, {256, 256, 256, 256});
    SetTag(m, 0x7820, 3, {1946, 1024, 1536});
    // Two sets of gains, each stored in two shapes: 0x7312 and 0x7314 carry 1843, 1024, 1638,
    // while 0x7313 and 0x7315 carry 1946, 1024, 1536. The four-word shape has 1024 at both ends.
    // 0x7820 above repeats the second set, so a changed gain has to be changed in each of its
    // tags.
    SetTag(m, 0x7312, 3, {1024, 1843, 1638, 1024});
    SetTag(m, 0x7313, 3, {1024, 1946, 1536, 1024});
    SetTag(m, 0x7314, 3, {1843, 1024, 1638});
    SetTag(m, 0x7315, 3, {1946, 1024, 1536});
    SetTag(m, 0x7310, 3, {128, 128, 128, 128});
    SetTag(m, 0x7311, 3, {256});
    std::vector<uint32_t> atr;
    // Counting from i + 1 leaves out the zero point: the first entry is 1049, for 1/20, and the
    // last is 4095.
    for (int i = 0; i < 20; ++i)
        atr.push_back(uint32_t(4095.0 * std::pow((i + 1) / 20.0, 1.0 / 2.2)));
    SetTag(m, 0x78E1, 3, atr);
    SetTag(m, 0x78EB, 3, {1});
    SetTag(m, 0x7882, 3, {9414});
    SetTag(m, 0x7883, 3, {7800});
    SetTag(m, 0x7884, 3, {7600});
    SetTag(m, 0x7885, 3, {7800});
    std::vector<uint32_t> comp, bright, dark;
    for (int i = 0; i < 8; ++i)
        comp.push_back(uint32_t(16 * i));
    for (int i = 0; i < 29; ++i)
    {
        // Both use the same truncated quotient, so the pair adds up to 128 at each index: 4 and
        // 124 at i = 1, 64 and 64 at i = 14.
        bright.push_back(uint32_t(std::min(128, 128 * i / 28)));
        dark.push_back(uint32_t(std::max(0, 128 - 128 * i / 28)));
    }
    SetTag(m, 0x788A, 3, comp);
    SetTag(m, 0x788B, 3, bright);
    SetTag(m, 0x788C, 3, dark);
    const std::vector<std::pair<uint16_t, uint32_t>> demosaic = {
        {0x78B0, 64},   {0x78B1, 16},  {0x78B2, 32}, {0x78B3, 16}, {0x78B4, 128}, {0x78B5, 8}, {0x78B6, 96},
        {0x78B7, 2048}, {0x78B8, 256}, {0x78B9, 64}, {0x78BA, 1},  {0x78BB, 1},   {0x78BC, 0}, {0x78BF, 64}};
    for (auto const& [tag, value] : demosaic)
        SetTag(m, tag, 3, {value});
    SetTag(m, 0x78BD, 3, {0x0180, 0x0180});
    SetTag(m, 0x78BE, 3, {256, 256});
    for (uint16_t tag : {0x78C1, 0x78C2, 0x78C3, 0x78C4, 0x78D2, 0x78D3, 0x78D4})
        SetTag(m, tag, 4, {128});
    for (uint16_t tag : {0x78D8, 0x78D9, 0x78DA, 0x78DB})
        SetTag(m, tag, 4, {900});
    for (uint16_t tag : {0x78DC, 0x78DD, 0x78DE, 0x78DF})
        SetTag(m, tag, 4, {200});
    SetTag(m, 0x78EC, 1, {2});
    SetTag(m, 0x78ED, 1, {1});
    SetTag(m, 0x78EE, 1, {2});
    SetTag(m, 0x78EF, 1, {1});
    std::vector<int> gc, br, dg;
    std::vector<uint32_t> gm, bc1, bc1Lv, bc2;
    for (int i = 0; i < 7; ++i)
    {
        gc.push_back(1024 - 64 * i);
        br.push_back(512 + 32 * i);
        dg.push_back(64 * i);
        bc1.push_back(3);
        bc1Lv.push_back(77);
        bc2.push_back(0);
    }
    for (int i = 0; i < 21; ++i)
        gm.push_back(uint32_t(1024 + 16 * i));
    SetTag(m, 0x78F0, 3, Words(gc));
    SetTag(m, 0x78F1, 3, Words(br));
    SetTag(m, 0x78F2, 3, Words(dg));
    SetTag(m, 0x78F3, 3, gm);
    SetTag(m, 0x78F4, 1, bc1);
    SetTag(m, 0x78F5, 1, bc1Lv);
    SetTag(m, 0x78F6, 1, bc2);
    SetTag(m, 0x78FA, 1, {64});
    SetTag(m, 0x7909, 3, {1024});

    ZrwMode standard;
    // Has to match asShotName above for the as-shot mode to be one of the modes in the list.
    standard.name = "Standard";
    SetDevelopTags(standard.tags, 1);
    ZrwMode vivid;
    vivid.name = "Vivid";
    SetDevelopTags(vivid.tags, 2);
    d.modes = {standard, vivid};
    return d;
}

} // namespace rawfixture

#endif
