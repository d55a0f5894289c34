/*
 * Builds complete ZRW raw files in memory and predicts the camera record a reader should get from
 * them. Tag sets are plain lists of tag, type and values; the same set is written into a private
 * block by BuildBlock and turned into record fields by ApplyMainTags and ApplyModeTags, which work
 * from tables of rules linking a tag to a field. MakeZrwFile encodes the samples, lays the file
 * out twice because offsets are known only after a first pass, and hands back the bytes and, on
 * request, the plane they stand for. Main tags are to be applied before mode tags, since both
 * write many of the same fields and the later one wins.
 */
#include "ZrwFixture.h"

#include "MSequence.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <type_traits>

namespace rawfixture
{

using tavu_morvane::Parameter;

// Returns the first entry with this tag, or null when there is none. The pointer leads into the
// set itself, so that SetTag can change the entry in place; it must not be kept across a later
// insertion or removal.
TagValues* FindTag(TagSet& set, uint16_t tag)
{
    for (TagValues& t : set)
    {
        if (t.tag == tag)
            return &t;
    }
    return nullptr;
}

// Takes out all entries with the tag, duplicates included, and keeps the order of the rest. A tag
// that is not in the set leaves it unchanged. Afterwards the tag is absent, which Apply reads as
// all ones rather than as zero.
void RemoveTag(TagSet& set, uint16_t tag)
{
    set.erase(std::remove_if(set.begin(), set.end(), [&](TagValues const& t) { return t.tag == tag; }),
              set.end());
}

// An existing entry is replaced where it stands, so it keeps its place in the order in which
// WriteTags emits the set; a new tag goes to the end. Going through here keeps one entry per tag,
// which matters because FindTag stops at the first.
void SetTag(TagSet& set, uint16_t tag, uint16_t type, std::vector<uint32_t> values)
{
    if (TagValues* t = FindTag(set, tag))
        t->type = type, t->values = std::move(values);
    else
        set.push_back({tag, type, std::move(values)});
}

namespace
{

// Keeps the low 16 bits of each value in two's complement, as a SHORT element stores them: -480
// becomes 65056. Without the step through 16 bits a negative number would widen to 32 bits and no
// longer match what is read back from the file.
std::vector<uint32_t> Words(std::vector<int> const& values)
{
    std::vector<uint32_t> out;
    for (int v : values)
        out.push_back(uint32_t(uint16_t(int16_t(v))));
    return out;
}

// The matrix from the header in stored form, eight elements, with -168 as 65368. It serves both
// the base matrix and the capture matrix, so the two agree.
std::vector<uint32_t> CameraChromaMatrix()
{
    return Words(std::vector<int>(std::begin(kCameraChromaMatrix), std::end(kCameraChromaMatrix)));
}

// Gives `count` equal elements, for example four times 64 for the four draw gains. Negative values
// are stored as in Words.
std::vector<uint32_t> Repeat(int count, int value)
{
    return Words(std::vector<int>(size_t(count), value));
}

// The tags a main and a mode IFD share: colour matrices, tone curves, drawing, chroma suppression,
// the highlight set, balances, demosaic and noise reduction.
TagSet SharedCameraTags()
{
    // The curves have 512 entries, the range of i that CameraMainGamma and CameraYGamma are
    // defined for.
    std::vector<int> gamma(512), yGamma(512);
    for (int i = 0; i < 512; ++i)
        gamma[size_t(i)] = CameraMainGamma(i), yGamma[size_t(i)] = CameraYGamma(i);
    TagSet s;
    // Colour: the linear matrix rows sum to 1.0 in 1/1024, the luminance weights to 1.0 in 1/64.
    SetTag(s, 0x7800, 3, Words({1650, -480, -146, -260, 1500, -216, 30, -520, 1514}));
    SetTag(s, 0x7801, 3, Words({19, 38, 7}));
    SetTag(s, 0x7802, 3, Words(gamma));
    SetTag(s, 0x7803, 3, Words(yGamma));
    SetTag(s, 0x7804, 3, Words({0, 0, 0}));
    SetTag(s, 0x7842, 3, CameraChromaMatrix());
    // Small offsets to the base matrix for the A, D, F and St variants, in the order of tags
    // 0x7843 to 0x7846. Each set is different, so that a mix-up between two of them shows in the
    // record.
    SetTag(s, 0x7843, 3, Words({-2, 2, -2, 2, -2, 2, -2, 2}));
    SetTag(s, 0x7844, 3, Words({-1, 1, -1, 1, -1, 1, -1, 1}));
    SetTag(s, 0x7845, 3, Words({-1, 3, -1, 3, -1, 3, -1, 3}));
    SetTag(s, 0x7846, 3, Words({1, -1, 1, -1, 1, -1, 1, -1}));
    // The half-radius, quarter-radius and zero-distance draw levels, in rising order.
    SetTag(s, 0x7849, 3, {800});
    SetTag(s, 0x784A, 3, {1200});
    SetTag(s, 0x784B, 3, {1600});
    SetTag(s, 0x784C, 3, Repeat(4, 64));
    SetTag(s, 0x784D, 3, Repeat(4, 64));
    SetTag(s, 0x784E, 3, Words({-8, 8, -8, 8, -8, 8, -8, 8}));
    // Luminance, Cb and Cr rows in 1/1024. The first sums to 306 + 601 + 117 = 1024 and the other
    // two to 0, so a neutral colour keeps its level and gets no chroma. Changed numbers should
    // keep these sums, or greys take on a tint.
    SetTag(s, 0x7862, 3, Words({306, 601, 117, -173, -339, 512, 512, -429, -83}));
    // Offsets to the base matrix for A, D, F and St. The rows of A, D and St sum to 0 and so leave
    // the row sums of the base alone; each row of F adds 1.
    SetTag(s, 0x7863, 3, Words({4, -2, -2, 4, -2, -2, 4, -2, -2}));
    SetTag(s, 0x7864, 3, Words({-1, 2, -1, -1, 2, -1, -1, 2, -1}));
    SetTag(s, 0x7865, 3, Words({-1, -1, 3, -1, -1, 3, -1, -1, 3}));
    SetTag(s, 0x7866, 3, Words({-2, 1, 1, -2, 1, 1, -2, 1, 1}));
    // Highlights: the camera stage's own set (erase level, thresholds, Y bends, compression and blends).
    SetTag(s, 0x7870, 3, {102});
    SetTag(s, 0x7871, 3, {9600});
    SetTag(s, 0x787A, 3, {25600});
    SetTag(s, 0x787B, 3, {32704});
    SetTag(s, 0x787D, 3, {1});
    SetTag(s, 0x787E, 3, {128});
    SetTag(s, 0x787F, 3, {12000});
    SetTag(s, 0x7880, 3, {64});
    SetTag(s, 0x7881, 3, {800});
    SetTag(s, 0x788D, 3, {9600});
    SetTag(s, 0x788E, 3, {19200});
    SetTag(s, 0x788F, 3, {6400});
    SetTag(s, 0x7890, 3, {16320});
    // One value per tag from 0x7882 to 0x7889, so the order here is fixed by the tag numbers:
    // erase level, thresholds for R, G and B, then the three Y bends, which rise from 10880 over
    // 19200 to 20480, and the rate.
    const uint32_t highlight[8] = {7934, 2380, 2380, 2380, 10880, 19200, 20480, 128};
    for (int k = 0; k < 8; ++k)
        SetTag(s, uint16_t(0x7882 + k), 3, {highlight[k]});
    SetTag(s, 0x788A, 3, {0, 15, 31, 37, 39, 40, 41, 41});
    SetTag(s, 0x788B, 3, {0,  12, 19, 24, 27, 30, 33, 35, 37, 39, 41, 42, 44, 45, 47,
                          48, 50, 54, 59, 62, 66, 72, 78, 83, 86, 86, 86, 86, 86});
    SetTag(s, 0x788C, 3, {0,  15, 20, 24, 27, 29, 31, 33, 35, 37, 39, 40, 42, 43, 44,
                          46, 47, 51, 55, 59, 62, 68, 73, 78, 83, 83, 83, 83, 83});
    // Level balance per filter position (green, red, blue, green) and white balance per colour.
    const int r = kCameraWhiteBalance[0], b = kCameraWhiteBalance[2];
    // Two orders meet here: the level balances hold four values by filter position with green at
    // both ends, the white balances three values as red, green, blue. The as-shot pair 0x7313 and
    // 0x7315 carries the same gains, 1946 for red and 1536 for blue, and these are also the gains
    // CameraMosaic divides by, so a grey object comes out neutral.
    SetTag(s, 0x7312, 3, Words({1024, 1843, 1638, 1024}));
    SetTag(s, 0x7313, 3, Words({1024, r, b, 1024}));
    SetTag(s, 0x7314, 3, Words({1843, 1024, 1638}));
    SetTag(s, 0x7315, 3, Words({r, 1024, b}));
    // Demosaic: one extra chroma pass (the high byte of 0x78BD), unit balances.
    const uint32_t demosaic[16] = {64, 16, 32, 16, 128, 8, 96, 2048, 256, 64, 1, 1, 0, 0, 0, 64};
    for (int k = 0; k < 16; ++k)
    {
        // Places 13 and 14 are 0x78BD and 0x78BE, which hold two elements each and are set after
        // the loop. Their zeros in the table only keep the later value, 0x78BF, at its index.
        if (k != 13 && k != 14)
            SetTag(s, uint16_t(0x78B0 + k), 3, {demosaic[k]});
    }
    SetTag(s, 0x78BD, 3, {0x0180, 0x0180});
    SetTag(s, 0x78BE, 3, {256, 256});
    // Noise reduction clamped at the black level, blending from LL up to L.
    SetTag(s, 0x78A0, 3, {1});
    SetTag(s, 0x78A1, 3, {1});
    const uint32_t b0 = kCameraBlack;
    // Values for tags 0x78C0 to 0x78DF in order. They are written as LONG because the record
    // fields behind them take the full 32 bits. The entries b0 are the seven clamps, four for the
    // first filter and three for the chroma filter; the last eight are the L thresholds of 900
    // followed by the LL thresholds of 200.
    const uint32_t noise[32] = {576, b0,  b0,  b0,  b0,   760,  3747, 180, 96,  70, 70,
                                70,  179, 179, 179, 1000, 1000, 1000, b0,  b0,  b0, 500,
                                500, 512, 900, 900, 900,  900,  200,  200, 200, 200};
    for (int k = 0; k < 32; ++k)
        SetTag(s, uint16_t(0x78C0 + k), 4, {noise[k]});
    return s;
}

} // namespace

// The shared tags plus those found only in a main IFD. The set is built on the first call and then
// copied out, so a test can change its copy with SetTag or RemoveTag without affecting the next
// caller.
TagSet CameraMainTags()
{
    static const TagSet tags = []
    {
        TagSet m = SharedCameraTags();
        const int r = kCameraWhiteBalance[0], b = kCameraWhiteBalance[2];
        // Presets red, green, blue in 1/1024: daylight, cloudy, tungsten, flash, 4500 K, shade, three
        // fluorescent tubes and FA, 8500 K, 6000 K, 3200 K, 2500 K.
        const int presets[14][2] = {{r, b},       {2150, 1400}, {1180, 2900}, {2010, 1480}, {1700, 1900},
                                    {2300, 1300}, {1700, 2000}, {1750, 1900}, {1800, 1850}, {1500, 2300},
                                    {2400, 1250}, {2010, 1480}, {1280, 2700}, {1050, 3300}};
        // Tags 0x7820 to 0x782D follow the order of the table. Green is 1024, a gain of 1.0, in
        // each preset, and the first preset repeats the as-shot gains.
        for (int k = 0; k < 14; ++k)
            SetTag(m, uint16_t(0x7820 + k), 3, Words({presets[k][0], 1024, presets[k][1]}));
        SetTag(m, 0x7841, 3, CameraChromaMatrix());
        SetTag(m, 0x7847, 3, Repeat(4, 256));
        SetTag(m, 0x7848, 3, Repeat(4, 256));
        SetTag(m, 0x7861, 3, Words({306, 601, 117, -173, -339, 512, 512, -429, -83}));
        SetTag(m, 0x7867, 3, Repeat(4, 256));
        SetTag(m, 0x7868, 3, Repeat(4, 256));
        SetTag(m, 0x74C5, 3, Words({-12, 10}));
        // Gain in 1/512 after the black level; f/2.8 as the widest aperture, 50 mm.
        SetTag(m, 0x7310, 3, Repeat(4, kCameraBlack));
        SetTag(m, 0x7311, 3, {512});
        // Fractions are given as two LONG elements, numerator and denominator: 28/10 is 2.8 and
        // 50/1 is 50. The rule for these tags copies both elements, so the record holds the
        // fraction as stored.
        SetTag(m, 0x74A5, 4, {28, 10});
        SetTag(m, 0x74A6, 4, {50, 1});
        std::vector<uint32_t> atr;
        // Twenty points of a power curve at inputs 0.05, 0.10 up to 1.0, cut down to whole
        // numbers. The first is 4095 x 0.05^(1/2.2) = 1049 and the last 4095.
        for (int i = 0; i < 20; ++i)
            atr.push_back(uint32_t(4095.0 * std::pow((i + 1) / 20.0, 1.0 / 2.2)));
        SetTag(m, 0x78E1, 3, atr);
        // Dynamic range: on, level 2 of mode 1, as shot and automatic.
        SetTag(m, 0x78EB, 3, {1});
        SetTag(m, 0x78EC, 1, {2});
        SetTag(m, 0x78ED, 1, {1});
        SetTag(m, 0x78EE, 1, {2});
        SetTag(m, 0x78EF, 1, {1});
        std::vector<int> gc, br, dg;
        // Seven entries per map, each a straight line so that a shifted index is visible: gc falls
        // from 1024 to 640, br rises from 512 to 704 and dg from 0 to 384.
        for (int i = 0; i < 7; ++i)
            gc.push_back(1024 - 64 * i), br.push_back(512 + 32 * i), dg.push_back(64 * i);
        std::vector<uint32_t> gm;
        // A longer map of 21 entries, from 1024 to 1344 in steps of 16.
        for (int i = 0; i < 21; ++i)
            gm.push_back(uint32_t(1024 + 16 * i));
        SetTag(m, 0x78F0, 3, Words(gc));
        SetTag(m, 0x78F1, 3, Words(br));
        SetTag(m, 0x78F2, 3, Words(dg));
        SetTag(m, 0x78F3, 3, gm);
        SetTag(m, 0x78F4, 1, std::vector<uint32_t>(7, 3));
        SetTag(m, 0x78F5, 1, std::vector<uint32_t>(7, 77));
        SetTag(m, 0x78F6, 1, std::vector<uint32_t>(7, 0));
        SetTag(m, 0x78F7, 1, std::vector<uint32_t>(4, 32));
        SetTag(m, 0x78F8, 3, {4095});
        SetTag(m, 0x78F9, 3, {8191});
        SetTag(m, 0x78FA, 1, {64});
        SetTag(m, 0x78FB, 1, {4});
        // The two filter sizes decide how many coefficients are read from the next tag: (9 + 1) /
        // 2 = 5 in each direction, so 5 x 5 = 25, the number of entries set for 0x78FD. A change
        // of one needs a change of the other, as ApplyMainTags reads missing coefficients as 255.
        SetTag(m, 0x78FC, 1, {9, 9});
        SetTag(m, 0x78FD, 3, std::vector<uint32_t>(25, 128));
        SetTag(m, 0x78FE, 3, {2048});
        SetTag(m, 0x7901, 1, {38});
        SetTag(m, 0x7902, 1, {38});
        SetTag(m, 0x7903, 3, {2048});
        SetTag(m, 0x7908, 1, {7});
        // Tone values of 32767 and 65535 stand for none.
        const std::pair<uint16_t, uint32_t> tone[] = {
            {0x7909, 32767}, {0x790A, 32767}, {0x790B, 32767}, {0x790C, 32767}, {0x790D, 65535},
            {0x790E, 65535}, {0x790F, 65535}, {0x7910, 16384}, {0x7911, 8192},  {0x7912, 8192},
            {0x7913, 2048},  {0x7914, 2048},  {0x7915, 4096},  {0x7916, 2048},  {0x7917, 2048},
            {0x7918, 4096},  {0x7919, 0},     {0x791A, 512},   {0x791E, 65535}, {0x791F, 65535},
            {0x7920, 512}};
        // Each of these tags is a lone SHORT, so 65535 is a stored value here and gives the same
        // 16 bits as an absent tag would.
        for (auto const& [tag, value] : tone)
            SetTag(m, tag, 3, {value});
        SetTag(m, 0x791B, 1, {3});
        SetTag(m, 0x791C, 1, {77});
        SetTag(m, 0x791D, 1, {0});
        return m;
    }();
    return tags;
}

// A mode IFD holds the shared tags alone, without presets, black level or dynamic range. As with
// the main set, the caller gets a copy of a set built once.
TagSet CameraModeTags()
{
    static const TagSet tags = SharedCameraTags();
    return tags;
}

// A version-4 file of the given size, with the rest of the description left at its defaults. For
// 64 x 48 the area becomes 8, 4, 56, 44. The width should be at least 8 and the height at least 4,
// since the area is stored in unsigned 16-bit elements and a negative number would wrap.
ZrwFile Model257Zrw(int width, int height)
{
    ZrwFile d;
    d.version = 4;
    d.model = 257;
    d.width = width;
    d.height = height;
    d.area[0] = 8;
    d.area[1] = 4;
    d.area[2] = width - 8;
    d.area[3] = height - 4;
    return d;
}

namespace
{

// Which record field a tag feeds: `count` elements (0: the value field, one element), each set from the
// element as read (all ones when the tag is absent).
enum class Kind
{
    // The set function of a rule does the narrowing itself. The kind is consulted by Distinct,
    // which needs to know whether to make up a LONG that fills 32 bits or a SHORT.
    Low16,
    Low8,
    // The field takes all 32 bits, so an absent tag gives -1 in a signed field instead of a 16-bit
    // value.
    Full32,
    // The field becomes true for any nonzero value. An absent tag reads as all ones and therefore
    // switches the field on.
    Switch
};

// One line of the tables below. Apply runs through them to predict a record and Distinct to invent
// a set of tags, so a tag added to a table is covered by both.
struct Rule
{
    uint16_t tag;
    // With 0 the tag is read once through its value field, where Apply cuts a lone SHORT to 16
    // bits. With 1 or more, that many elements are read one by one.
    int count;
    Kind kind;
    // Called with the record, the element index and the raw 32-bit element. Single fields ignore
    // the index.
    std::function<void(Parameter&, int, uint32_t)> set;
};

// The plain type of a field or array element. The decltype of an indexed element is a reference,
// which could not serve as the target of the value casts below.
template <class T>
using Elem = std::remove_cv_t<std::remove_reference_t<T>>;

// The number of elements comes from the array in the record, not from the tag. A tag with fewer
// values fills the rest with all ones, and surplus values are ignored. The cast to the element
// type restores the sign: 65056 read into an int16_t is -480.
#define ARR(t, f)                                                                                            \
    Rule                                                                                                     \
    {                                                                                                        \
        t, int(std::extent_v<decltype(Parameter::f)>), Kind::Low16,                                          \
            [](Parameter& p, int i, uint32_t v) { p.f[i] = Elem<decltype(p.f[0])>(uint16_t(v)); }            \
    }
// As ARR, but keeps the low byte of each element, so a missing element becomes 255.
#define ARR8(t, f)                                                                                           \
    Rule                                                                                                     \
    {                                                                                                        \
        t, int(std::extent_v<decltype(Parameter::f)>), Kind::Low8,                                           \
            [](Parameter& p, int i, uint32_t v) { p.f[i] = uint8_t(v); }                                     \
    }
// A single field read as element 0 of the tag, in contrast to VAL, which reads the value field.
#define ONE(t, f)                                                                                            \
    Rule                                                                                                     \
    {                                                                                                        \
        t, 1, Kind::Low16, [](Parameter& p, int, uint32_t v) { p.f = Elem<decltype(p.f)>(uint16_t(v)); }     \
    }
// A single field of 16 bits read from the value field. An absent tag gives 65535, or -1 when the
// field is a signed 16-bit one.
#define VAL(t, f)                                                                                            \
    Rule                                                                                                     \
    {                                                                                                        \
        t, 0, Kind::Low16, [](Parameter& p, int, uint32_t v) { p.f = Elem<decltype(p.f)>(uint16_t(v)); }     \
    }
// The byte form of VAL: a value of 0x0EC0 leaves 0xC0 in the field.
#define VAL8(t, f)                                                                                           \
    Rule                                                                                                     \
    {                                                                                                        \
        t, 0, Kind::Low8, [](Parameter& p, int, uint32_t v) { p.f = uint8_t(v); }                            \
    }
#define VAL32(t, f)                                                                                          \
    Rule                                                                                                     \
    {                                                                                                        \
        t, 0, Kind::Full32, [](Parameter& p, int, uint32_t v) { p.f = int32_t(v); }                          \
    }
#define SWITCH(t, f)                                                                                         \
    Rule                                                                                                     \
    {                                                                                                        \
        t, 0, Kind::Switch, [](Parameter& p, int, uint32_t v) { p.f = v != 0; }                              \
    }
// Two full elements, the numerator and denominator of a fraction, without any narrowing.
#define PAIR32(t, f)                                                                                         \
    Rule                                                                                                     \
    {                                                                                                        \
        t, 2, Kind::Full32, [](Parameter& p, int i, uint32_t v) { p.f[i] = v; }                              \
    }

// Tables for matrices, curves, presets, drawing and the basic highlight and chroma suppression
// fields. A main IFD adds the presets, the capture matrices and the blend ratios; a mode IFD lacks
// them, so applying a mode leaves those fields as the main IFD set them.
std::vector<Rule> MatrixRules(bool main)
{
    std::vector<Rule> r = {ARR(0x7800, absLinearMtx), ARR(0x7801, absYMtx), ARR(0x7802, absMainGamma),
                           ARR(0x7803, absYGamma), ARR(0x7804, absOptionalLinearMtx)};
    if (main)
    {
        for (Rule x : {ARR(0x7820, absPresetWhiteBalanceD55),      ARR(0x7821, absPresetWhiteBalanceCloud),
                       ARR(0x7822, absPresetWhiteBalanceA),        ARR(0x7823, absPresetWhiteBalanceSt),
                       ARR(0x7824, absPresetWhiteBalance4500K),    ARR(0x7825, absPresetWhiteBalanceShade),
                       ARR(0x7826, absPresetWhiteBalanceF6),       ARR(0x7827, absPresetWhiteBalanceF8),
                       ARR(0x7828, absPresetWhiteBalanceF10),      ARR(0x7829, absPresetWhiteBalanceFA),
                       ARR(0x782A, absPresetWhiteBalance8500K),    ARR(0x782B, absPresetWhiteBalance6000K),
                       ARR(0x782C, absPresetWhiteBalance3200K),    ARR(0x782D, absPresetWhiteBalance2500K),
                       ARR(0x7841, absCaptureChromaDefMtx),        ARR(0x7847, absAutoChromaMtxBlendRatio),
                       ARR(0x7848, absCaptureChromaMtxBlendRatio), ARR(0x7861, absCaptureYCbCrMtx),
                       ARR(0x7867, absAutoYCbCrMtxBlendRatio),     ARR(0x7868, absCaptureYCbCrMtxBlendRatio)})
            r.push_back(x);
    }
    // Common to main and mode IFDs. When both are applied, the values of the mode replace those of
    // the main IFD.
    for (Rule x : {ARR(0x7842, absChromaDefMtxBase),
                   ARR(0x7843, absChromaDefMtxDeltaA),
                   ARR(0x7844, absChromaDefMtxDeltaD),
                   ARR(0x7845, absChromaDefMtxDeltaF),
                   ARR(0x7846, absChromaDefMtxDeltaSt),
                   ONE(0x7849, absDrawLevelHalfRadius),
                   ONE(0x784A, absDrawLevelQuarterRadius),
                   ONE(0x784B, absDrawLevelZeroDistance),
                   ARR(0x784C, absDrawGain),
                   ARR(0x784D, absSaturationDrawGain),
                   ARR(0x784E, absDrawCbCrOffset),
                   ARR(0x7862, absYCbCrMtxBase),
                   ARR(0x7863, absYCbCrMtxDeltaA),
                   ARR(0x7864, absYCbCrMtxDeltaD),
                   ARR(0x7865, absYCbCrMtxDeltaF),
                   ARR(0x7866, absYCbCrMtxDeltaSt),
                   VAL(0x7870, hdcmNodeUpGain),
                   VAL(0x7871, hdcmSmWidth),
                   VAL(0x787A, hdcmStartComp),
                   VAL(0x787B, hdcmEndComp),
                   VAL(0x787D, hdcmEnable),
                   VAL(0x787E, absYHighChromaSuppressGain),
                   VAL(0x787F, absYHighChromaSuppressThreshold),
                   VAL(0x7880, absYLowChromaSuppressGain),
                   VAL(0x7881, absYLowChromaSuppressThreshold)})
        r.push_back(x);
    return r;
}

// Used for version 4 alone, in main and mode IFDs. For version 3 these fields are not touched, so
// they keep what the record held before.
std::vector<Rule> HighlightRules()
{
    return {VAL(0x788D, hdcmStartCompM1EV), VAL(0x788E, hdcmEndCompM1EV),
            VAL(0x788F, hdcmStartCompM2EV), VAL(0x7890, hdcmEndCompM2EV),
            VAL(0x7882, hdcmEraseLevel),    VAL(0x7883, hdcmThR),
            VAL(0x7884, hdcmThG),           VAL(0x7885, hdcmThB),
            VAL(0x7886, hdcmYBend),         VAL(0x7887, hdcmYEnd),
            VAL(0x7888, hdcmYEndFinal),     VAL(0x7889, hdcmTCSRate),
            ARR(0x788A, hdcmCompFunc),      ARR(0x788B, hdcmBlendFunc_bright),
            ARR(0x788C, hdcmBlendFunc_dark)};
}

// Present in each main IFD, but in a mode IFD only for version 4. A version-3 mode therefore keeps
// the balances of the main IFD.
std::vector<Rule> BalanceRules()
{
    return {ARR(0x7312, AutoLevelBalance), ARR(0x7313, LevelBalance), ARR(0x7314, AutoWhiteBalance),
            ARR(0x7315, WhiteBalance)};
}

// Applies to both versions and both sorts of IFD. The two switches come out true when their tags
// are absent, and the 32-bit noise values come out as -1.
std::vector<Rule> DemosaicAndNoiseRules()
{
    return {VAL(0x78B0, demoGApComGain),
            VAL(0x78B1, demoGApComThreshold),
            VAL(0x78B2, demoDiagonalGApComGain),
            VAL(0x78B3, demoDiagonalGApComThreshold),
            VAL(0x78B4, demoYApComGain),
            VAL(0x78B5, demoYApComThreshold),
            VAL(0x78B6, demoYApComKneeGain),
            VAL(0x78B7, demoYApComKneeThreshold),
            VAL(0x78B8, demoCorrelationGain),
            VAL(0x78B9, demoCorrelationThreshold),
            VAL(0x78BA, demoCorrelationCompensate),
            VAL(0x78BB, demoZipperReduction),
            VAL(0x78BC, demoGAttenuation),
            ARR(0x78BD, demoChromaInterpolationGain),
            ARR(0x78BE, demoChromaBalance),
            VAL(0x78BF, demoArtefactReductionGain),
            SWITCH(0x78A0, bsnrEnable),
            SWITCH(0x78A1, cnrEnable),
            VAL32(0x78C0, bsnrClpOfst),
            VAL32(0x78C1, bsnrClpGr),
            VAL32(0x78C2, bsnrClpR),
            VAL32(0x78C3, bsnrClpB),
            VAL32(0x78C4, bsnrClpGb),
            VAL32(0x78C5, bsnrThreshP0),
            VAL32(0x78C6, bsnrThreshP1),
            VAL32(0x78C7, bsnrThreshTh0),
            VAL32(0x78C8, bsnrThreshGain),
            VAL32(0x78C9, bsnrSigmaEpR),
            VAL32(0x78CA, bsnrSigmaEpG),
            VAL32(0x78CB, bsnrSigmaEpB),
            VAL32(0x78CC, bsnrHighGainR),
            VAL32(0x78CD, bsnrHighGainG),
            VAL32(0x78CE, bsnrHighGainB),
            VAL32(0x78CF, bsnrHighLimitR),
            VAL32(0x78D0, bsnrHighLimitG),
            VAL32(0x78D1, bsnrHighLimitB),
            VAL32(0x78D2, cnrClpR),
            VAL32(0x78D3, cnrClpG),
            VAL32(0x78D4, cnrClpB),
            VAL32(0x78D5, cnrThreshCr),
            VAL32(0x78D6, cnrThreshCb),
            VAL32(0x78D7, cnrThreshMask),
            VAL32(0x78D8, bsnrBrendLThreshGr),
            VAL32(0x78D9, bsnrBrendLThreshR),
            VAL32(0x78DA, bsnrBrendLThreshB),
            VAL32(0x78DB, bsnrBrendLThreshGb),
            VAL32(0x78DC, bsnrBrendLLThreshGr),
            VAL32(0x78DD, bsnrBrendLLThreshR),
            VAL32(0x78DE, bsnrBrendLLThreshB),
            VAL32(0x78DF, bsnrBrendLLThreshGb)};
}

// Black level, gain, control points and lens data belong to the main IFD in both versions, so no
// mode can override them.
std::vector<Rule> MainOnlyRules()
{
    return {ARR(0x7310, DigitalClamp), VAL(0x7311, DigitalAEGain),       ARR(0x78E1, atrControlPoints),
            SWITCH(0x78EB, wdrEnable), PAIR32(0x74A5, MaxApertureValue), PAIR32(0x74A6, FocalLength)};
}

// Main IFD of version 4. Tags 0x78FC and 0x78FD are not in the table because the number of
// coefficients depends on the two sizes, which a rule of fixed length cannot express;
// ApplyMainTags and DistinctMainTags treat them separately.
std::vector<Rule> DynamicRangeRules()
{
    return {VAL8(0x78EC, wdrLvAuto),
            VAL8(0x78ED, wdrModeAuto),
            VAL8(0x78EE, wdrLvCapture),
            VAL8(0x78EF, wdrModeCapture),
            ARR(0x78F0, wdrGcMap),
            ARR(0x78F1, wdrBrMap),
            ARR(0x78F2, wdrDgMap),
            ARR(0x78F3, wdrGammaMap),
            ARR8(0x78F4, wdrBc1Map),
            ARR8(0x78F5, wdrBc1LvMap),
            ARR8(0x78F6, wdrBc2Map),
            ARR8(0x78F7, wdrYGain),
            VAL(0x78F8, wdrLinearWhitePoint),
            VAL(0x78F9, wdrLinearRAWMax),
            VAL8(0x78FA, wdrSCComp),
            VAL8(0x78FB, wdrIlDecCoef),
            VAL(0x78FE, wdrIlLPFEpCoef),
            VAL8(0x7901, wdrIlLPFEpLPFA),
            VAL8(0x7902, wdrIlLPFEpLPFB),
            VAL(0x7903, wdrUpEpCoef),
            VAL8(0x7908, wdrAnaDecCoef),
            VAL(0x7909, wdrTcGc),
            VAL(0x790A, wdrTcInitExD),
            VAL(0x790B, wdrTcInitExH),
            VAL(0x790C, wdrTcInitBr),
            VAL(0x790D, wdrTcYD),
            VAL(0x790E, wdrTcYH),
            VAL(0x790F, wdrTcYM),
            VAL(0x7910, wdrTcBrLv),
            VAL(0x7911, wdrTcBendD),
            VAL(0x7912, wdrTcBendH),
            VAL(0x7913, wdrStcKInput),
            VAL(0x7914, wdrStcKOutput),
            VAL(0x7915, wdrStcSatInput),
            VAL(0x7916, wdrStcSTDKInput),
            VAL(0x7917, wdrStcSTDKOutput),
            VAL(0x7918, wdrStcSTDSatInput),
            VAL(0x7919, wdrDg),
            VAL(0x791A, wdrCpMaxGain),
            VAL8(0x791B, wdrCpBc1),
            VAL8(0x791C, wdrCpBc1Lv),
            VAL8(0x791D, wdrCpBc2),
            VAL(0x791E, wdrIlYH),
            VAL(0x791F, wdrIlYD),
            VAL(0x7920, wdrCpMaxGainAuto)};
}

// Puts together the table for one version and one sort of IFD. Prediction and made-up tags both
// come from here, so the two agree on which tags exist. A version-3 mode, for instance, gets the
// matrix, demosaic and noise rules and nothing else.
std::vector<Rule> Rules(int version, bool main)
{
    std::vector<Rule> r = MatrixRules(main);
    // A version-4 mode IFD has no highlight switch: the mode keeps the main IFD's.
    if (version == 4 && !main)
        r.erase(std::remove_if(r.begin(), r.end(), [](Rule const& x) { return x.tag == 0x787D; }), r.end());
    auto add = [&](std::vector<Rule> const& more) { r.insert(r.end(), more.begin(), more.end()); };
    if (version == 4)
    {
        add(HighlightRules());
        if (main)
            r.push_back(ARR(0x74C5, SepiaChroma));
    }
    if (main || version == 4)
        add(BalanceRules());
    add(DemosaicAndNoiseRules());
    if (main)
    {
        add(MainOnlyRules());
        if (version == 4)
            add(DynamicRangeRules());
    }
    return r;
}

#undef ARR
#undef ARR8
#undef ONE
#undef VAL
#undef VAL8
#undef VAL32
#undef SWITCH
#undef PAIR32

// Element i as a reader sees it: all ones past what the tag holds or for an absent tag.
uint32_t ElementOf(TagValues const* t, int i)
{
    // Both cases give all ones, which the set functions narrow to 65535, 255, -1 or true,
    // depending on the field.
    if (t == nullptr || i >= int(t->values.size()))
        return 0xFFFFFFFFu;
    return t->values[size_t(i)];
}

// Predicts what a reader stores from one IFD: each rule looks up its tag and passes the elements
// on in order. The set may be incomplete, since an absent tag overwrites its field with all ones
// instead of leaving it alone.
void Apply(Parameter& p, std::vector<Rule> const& rules, TagSet const& tags,
           std::vector<uint16_t> const& skip)
{
    // FindTag takes a set that may be changed. The cast only allows the search; nothing is written
    // through it.
    TagSet& set = const_cast<TagSet&>(tags);
    for (Rule const& rule : rules)
    {
        // A skipped tag leaves its field as it was, unlike an absent one. ApplyModeTags uses this
        // for fields that get fixed values instead.
        if (std::find(skip.begin(), skip.end(), rule.tag) != skip.end())
            continue;
        TagValues const* t = FindTag(set, rule.tag);
        const int n = rule.count == 0 ? 1 : rule.count;
        for (int i = 0; i < n; ++i)
        {
            uint32_t v = ElementOf(t, i);
            if (rule.count == 0 && t != nullptr && t->type == 3 && t->values.size() == 1)
                v &= 0xFFFF; // a lone SHORT: its value field is e0 + 0 x 65536
            rule.set(p, i, v);
        }
    }
}

// Makes a set in which the values tell where they came from, so that a reader that confuses two
// tags or two elements yields a different record. The set has one entry for each rule, in table
// order.
TagSet Distinct(std::vector<Rule> const& rules, uint32_t base)
{
    TagSet out;
    for (Rule const& rule : rules)
    {
        TagValues t;
        t.tag = rule.tag;
        const int n = rule.count == 0 ? 1 : rule.count;
        for (int i = 0; i < n; ++i)
        {
            // The low byte of the tag times 16, plus the index, plus the base: tag 0x7822, element
            // 1 and base 0 give 34 x 16 + 1 = 545. An array of more than 16 elements runs into the
            // numbers of the next tag, so the values are distinct within a field but not across
            // the whole set. Different bases keep a main set apart from a mode set.
            const uint32_t v = (rule.tag & 0xFFu) * 16 + uint32_t(i) + base;
            // For 32-bit fields the number is repeated in both halves, so that losing the upper
            // half shows: tag 0x78C5 gives 0x0C50 and is stored as 0x0C500C50.
            t.values.push_back(rule.kind == Kind::Full32 ? v * 0x10001u : v & 0xFFFF);
        }
        t.type = rule.kind == Kind::Full32 ? 4 : 3;
        out.push_back(t);
    }
    return out;
}

} // namespace

// Adds to the made-up set the two tags that have no rule. Sizes 7 and 5 call for (7 + 1) / 2 x (5
// + 1) / 2 = 4 x 3 = 12 coefficients, which is how many the loop supplies; the unequal sizes also
// reveal an exchange of the two.
TagSet DistinctMainTags(int version, uint32_t base)
{
    TagSet set = Distinct(Rules(version, true), base);
    if (version == 4)
    {
        SetTag(set, 0x78FC, 1, {7, 5});
        std::vector<uint32_t> coefficients;
        for (uint32_t i = 0; i < 12; ++i)
            coefficients.push_back(0x40 + i + base);
        SetTag(set, 0x78FD, 3, coefficients);
    }
    return set;
}

// The mode counterpart. Passing a base different from that of the main set shows which of the two
// IFDs a field was finally taken from.
TagSet DistinctModeTags(int version, uint32_t base)
{
    return Distinct(Rules(version, false), base);
}

// Writes into `p` what a reader takes from the main IFD, in three steps: values fixed by version,
// the rules, then values fixed by model. Fields outside these steps keep their contents, so the
// caller must supply a record with the right starting values.
void ApplyMainTags(Parameter& p, TagSet const& main, int version, int model)
{
    // Version 3 has no rule for the sepia tag 0x74C5, so the record gets constants.
    if (version == 3)
        p.SepiaChroma[0] = -37, p.SepiaChroma[1] = 16;
    Apply(p, Rules(version, true), main, {});
    // Comes after the rules on purpose: for this model the fixed presets replace the ones read
    // from tags 0x7820 to 0x782D.
    if (model == 256)
    {
        // Pointers to whole three-element arrays, in the order of the tags 0x7820 to 0x782D. The
        // rows of red and blue gains below rely on this order.
        int16_t(*presets[14])[3] = {
            &p.absPresetWhiteBalanceD55,   &p.absPresetWhiteBalanceCloud, &p.absPresetWhiteBalanceA,
            &p.absPresetWhiteBalanceSt,    &p.absPresetWhiteBalance4500K, &p.absPresetWhiteBalanceShade,
            &p.absPresetWhiteBalanceF6,    &p.absPresetWhiteBalanceF8,    &p.absPresetWhiteBalanceF10,
            &p.absPresetWhiteBalanceFA,    &p.absPresetWhiteBalance8500K, &p.absPresetWhiteBalance6000K,
            &p.absPresetWhiteBalance3200K, &p.absPresetWhiteBalance2500K};
        const int16_t rb[14][2] = {{1760, 1736}, {1868, 1536}, {1100, 3740}, {1876, 1644}, {1624, 2080},
                                   {2084, 1516}, {1744, 2912}, {1940, 2184}, {2256, 1836}, {1180, 3376},
                                   {2184, 1320}, {1900, 1632}, {1252, 3088}, {976, 4512}};
        for (int k = 0; k < 14; ++k)
            (*presets[k])[0] = rb[k][0], (*presets[k])[1] = 1024, (*presets[k])[2] = rb[k][1];
    }
    if (version == 4)
    {
        TagSet& set = const_cast<TagSet&>(main);
        TagValues const* size = FindTag(set, 0x78FC);
        for (int k = 0; k < 2; ++k)
            p.wdrIlLPFSz[k] = uint8_t(ElementOf(size, k));
        // Half of each size, rounded up, multiplied and limited to 64 entries. When the size tag
        // is absent both sizes read as 255 and the product of 128 x 128 is cut to 64. The sums are
        // done in int, so 255 + 1 does not wrap to 0. Coefficients beyond n stay as they were.
        const int n = std::min(64, ((p.wdrIlLPFSz[0] + 1) / 2) * ((p.wdrIlLPFSz[1] + 1) / 2));
        TagValues const* coefficients = FindTag(set, 0x78FD);
        for (int i = 0; i < n; ++i)
            p.wdrIlLPFCoef[i] = uint8_t(ElementOf(coefficients, i));
    }
}

// Call it after ApplyMainTags on the same record. For version 3 the colour modes 16 and 17 replace
// some tags by constants: both clear the chroma matrices, and 17 also sets the sepia tone and its
// own luminance weights. In version 4 the tags are used whatever the colour mode.
void ApplyModeTags(Parameter& p, TagSet const& mode, int version, int colorMode)
{
    std::vector<uint16_t> skip;
    const bool sepia = version == 3 && colorMode == 17;
    const bool mono = version == 3 && colorMode == 16;
    if (sepia)
        skip.push_back(0x7801);
    if (sepia || mono)
        skip.insert(skip.end(), {0x7842, 0x7843, 0x7844, 0x7845, 0x7846});
    Apply(p, Rules(version, false), mode, skip);
    if (sepia)
    {
        // Overrides the sepia values that ApplyMainTags set for version 3. The luminance weights
        // sum to 24 + 34 + 6 = 64, which is 1.0 in 1/64, and take the place of the skipped tag
        // 0x7801.
        p.SepiaChroma[0] = -33, p.SepiaChroma[1] = 18;
        p.absYMtx[0] = 24, p.absYMtx[1] = 34, p.absYMtx[2] = 6;
    }
    if (sepia || mono)
    {
        // The base matrix and its four offsets are cleared together. If an offset were left over
        // from the main IFD, it could bring colour back.
        for (int16_t* m : {p.absChromaDefMtxBase, p.absChromaDefMtxDeltaA, p.absChromaDefMtxDeltaD,
                           p.absChromaDefMtxDeltaF, p.absChromaDefMtxDeltaSt})
            std::fill_n(m, 8, int16_t(0));
    }
}

// ---- The file --------------------------------------------------------------------------------------

namespace
{

// Writes each entry in the element size of its TIFF type, so a set may mix bytes, 16-bit and
// 32-bit values though it holds them all as 32 bits. Values too large for the type lose their
// upper bits.
void WriteTags(TiffLayout& layout, int ifd, TagSet const& tags)
{
    for (TagValues const& t : tags)
    {
        switch (t.type)
        {
        case 1:
        case 7:
        {
            Bytes bytes;
            for (uint32_t v : t.values)
                bytes.push_back(uint8_t(v));
            layout.Undefined(ifd, t.tag, bytes, t.type);
            break;
        }
        case 3:
        case 8:
        {
            std::vector<uint16_t> v16;
            for (uint32_t v : t.values)
                v16.push_back(uint16_t(v));
            layout.Short(ifd, t.tag, v16, t.type);
            break;
        }
        case 5:
        {
            // A fraction takes two values of the set, numerator first. An odd value at the end has
            // no partner and is dropped.
            std::vector<std::pair<uint32_t, uint32_t>> pairs;
            for (size_t i = 0; i + 1 < t.values.size(); i += 2)
                pairs.emplace_back(t.values[i], t.values[i + 1]);
            layout.Rational(ifd, t.tag, pairs);
            break;
        }
        default:
            layout.Long(ifd, t.tag, t.values, t.type);
        }
    }
}

// The private block laid out from file offset `origin`, the mode list pointing at `modeAt`.
Bytes BuildBlock(ZrwFile const& d, uint32_t origin, std::vector<uint32_t> const& modeAt,
                 std::vector<uint32_t>* modeOffsets)
{
    // The block is little-endian. The main IFD is added first because, without a header, IFD 0 is
    // what stands at the start of the block, where its offset points.
    TiffLayout block(false);
    const int main = block.AddIfd();
    std::vector<int> modes;
    for (size_t i = 0; i < d.modes.size(); ++i)
        modes.push_back(block.AddIfd());
    WriteTags(block, main, d.main);
    // The list needs one entry per mode in each call. Its values may still be placeholders, but
    // its length fixes the layout, and MakeZrwFile relies on the block keeping its size.
    if (!d.modes.empty())
        block.Long(main, 0x74C0, modeAt);
    if (d.hasArea)
        block.Short(main, 0x74C3,
                    {uint16_t(d.area[0]), uint16_t(d.area[1]), uint16_t(d.area[2]), uint16_t(d.area[3])});
    block.Short(main, 0x74C4, {uint16_t(d.colorEffect), 0});
    if (d.spaceUser != kAbsentTag) block.Short(main, 0x74C6, {uint16_t(d.spaceUser)});
    block.Short(main, 0x7771, {uint16_t(d.spaceAsShot)});
    for (size_t i = 0; i < d.modes.size(); ++i)
    {
        ZrwMode const& m = d.modes[i];
        // Unless the description sets a count, the name gets its length plus the NUL, but at least
        // 5 bytes. A name of two letters thus takes 5 instead of 3, which is more than the 4 bytes
        // that fit inline, so the text lies outside the IFD entry.
        const uint32_t count =
            m.nameCount != 0 ? m.nameCount : std::max<uint32_t>(uint32_t(m.name.size() + 1), 5);
        block.Ascii(modes[i], 0x7770, m.name, count);
        block.Short(modes[i], 0x7771, {uint16_t(m.space)});
        WriteTags(block, modes[i], m.tags);
    }
    Bytes bytes = block.Build(origin, false);
    // Runs after Build, when `modeAt` has been used up. This allows a caller to pass the same
    // vector as list and as result, as MakeZrwFile does.
    if (modeOffsets != nullptr)
    {
        modeOffsets->clear();
        for (int m : modes)
            modeOffsets->push_back(origin + block.IfdOffset(m));
    }
    return bytes;
}

// Encodes the samples and works out the plane a reader should decode from them. Values given in
// the description are taken as already being in the units of the coding; with none given, a camera
// scene is generated and converted.
Bytes EncodeRaw(ZrwFile const& d, std::vector<uint16_t>* plane)
{
    std::vector<uint16_t> values = d.values;
    if (values.empty())
        values = CodingValues(d.coding, CameraMosaic(d.width, d.height, d.cfa, CameraScene), d.polyline);
    std::vector<uint16_t> expected;
    Bytes out;
    switch (d.coding)
    {
    case 0:
        out = EncodePlain16(values, d.bigEndianSamples);
        expected = values;
        break;
    case 1:
        out = EncodePacked12(values);
        // The stored values have 12 bits and the plane 14, so 1000 in the file stands for 4000.
        for (uint16_t v : values)
            expected.push_back(uint16_t(v * 4));
        break;
    case 2:
        // This coding can lose detail, so the expected plane is taken from the encoder's report
        // and not from the input. The report is in 11-bit values, which the polyline then turns
        // into plane units.
        out = EncodeAdrc(values, d.width, &expected);
        for (auto& v : expected)
            v = PolylineValue(d.polyline, v);
        break;
    default:
    {
        // Coding 3 stores 2H - 8 rows of C columns; H x 2 - 8 = height.
        const int halfHeight = (d.height + 8) / 2;
        // The height must be even: 24 rows give (24 + 8) / 2 = 16 and 2 x 16 - 8 = 24 again,
        // whereas 25 would also give 16 and lose a row.
        out = EncodeDwyle(values, halfHeight, d.width);
        for (uint16_t v : values)
            expected.push_back(uint16_t(v * 4));
    }
    }
    if (plane != nullptr)
        *plane = expected;
    return out;
}

} // namespace

// Assembles the file around one encoded strip. Offsets inside the file depend on the sizes of the
// pieces, so the layout runs twice: the first pass, with placeholder offsets, shows where the
// block ends up, and the second writes the real numbers. This works because the pieces before the
// block have the same size in both passes.
Bytes MakeZrwFile(ZrwFile const& d, std::vector<uint16_t>* plane)
{
    const Bytes strip = EncodeRaw(d, plane);
    std::vector<uint32_t> modeOffsets(d.modes.size(), 0);
    // A block with zero offsets, needed only for its size. It stands in for the real one on the
    // first pass.
    const Bytes probe = BuildBlock(d, 0, modeOffsets, nullptr);

    uint32_t blockOffset = 0, padAt = 0;
    Bytes file;
    for (int pass = 0; pass < 2; ++pass)
    {
        Bytes block = probe;
        if (pass == 1)
        {
            // The first call finds where the modes lie when the block starts at its true offset,
            // and the second writes these offsets into the mode list. The length does not change
            // between them.
            BuildBlock(d, blockOffset, modeOffsets, &modeOffsets);
            block = BuildBlock(d, blockOffset, modeOffsets, nullptr);
            // Comes last, because the bytes can only be scrambled when all offsets in them are
            // final. It works in place and keeps the length. The cipher and seed are also written
            // as tags 0x7220 and 0x7221, so the reader can undo it.
            if (d.cipher != 0)
                vendor_transferred::MSequence(d.seed).Shuffle(block.data(), block.data() + block.size());
        }
        TiffLayout layout(false);
        // The order of these calls is the order of the IFDs in the file. With the fixed layout the
        // raw IFD is the exception and goes behind the blobs, where the padding can move it.
        const int ifd0 = layout.AddIfd();
        const int ifd1 = layout.AddIfd();
        const bool fixed = d.fixedLayout;
        const int raw = layout.AddIfd(fixed);
        const int exif = layout.AddIfd();
        const int maker = layout.AddIfd();
        const int privateData = layout.AddIfd();
        const int application = layout.AddIfd();
        const int interop = d.interoperability ? layout.AddIfd() : -1;
        // An index of -1 marks a missing blob. With the fixed layout the strip is not a blob
        // either, but is appended to the finished file at a set position.
        const int historyBlob = d.history.empty() ? -1 : layout.AddBlob(d.history);
        const int stripBlob = fixed ? -1 : layout.AddBlob(strip);
        const int blockBlob = layout.AddBlob(block);
        if (fixed)
        {
            // Thumbnail, preview and padding must directly follow the block in this order, since
            // the padding is looked up later as blockBlob + 3. Being behind the block, the padding
            // can grow on the second pass without moving it.
            const int thumb = layout.AddBlob(Jpegish(d.thumbnailSize, 0x40));
            const int preview = layout.AddBlob(Jpegish(d.previewSize, 0x80));
            // Sized on the second pass so that the raw IFD lands at its fixed place.
            layout.AddBlob(Bytes(pass == 1 ? kFixedRawIfdAt - padAt : 0, 0));
            layout.BlobRef(ifd0, 513, preview);
            layout.Long(ifd0, 514, {d.previewSize});
            layout.BlobRef(ifd1, 513, thumb);
            layout.Long(ifd1, 514, {d.thumbnailSize});
            // The horizontal resolution is 300 and the vertical 350/2 = 175. The different values
            // and denominators reveal a reader that swaps them or ignores the denominator.
            layout.Rational(ifd0, 282, {{300, 1}});
            layout.Rational(ifd0, 283, {{350, 2}});
            layout.Short(raw, 258, {16});
            layout.Short(raw, 262, {32803});
            layout.Short(raw, 33421, {2, 2});
        }

        layout.Ascii(ifd0, 272, "VX-Z" + std::to_string(d.model));
        if (d.orientation != 0)
            layout.Short(ifd0, 274, {d.orientation});
        layout.SubIfd(ifd0, 330, raw);
        layout.SubIfd(ifd0, 34665, exif);
        layout.SubIfd(ifd0, 50740, privateData);
        layout.SetNext(ifd0, ifd1);
        layout.Short(ifd1, 256, {160});
        layout.Short(ifd1, 257, {120});

        layout.Long(raw, 256, {uint32_t(d.width)});
        layout.Long(raw, 257, {uint32_t(d.height)});
        // A compression given in the description wins. Otherwise plain samples, coding 0, get 1
        // and the other codings 0x7FFF.
        const int compression = d.compression >= 0 ? d.compression : d.coding == 0 ? 1 : 0x7FFF;
        layout.Short(raw, 259, {uint16_t(compression)});
        if (fixed)
            layout.Long(raw, 273, {kFixedSamplesAt});
        else
            layout.BlobRef(raw, 273, stripBlob);
        // A positive stripShortBy makes the tag claim fewer bytes than the file holds, to test a
        // strip that ends early: 3000 bytes with 10 short are recorded as 2990. The bytes
        // themselves stay complete.
        layout.Long(raw, 279, {uint32_t(int64_t(strip.size()) - d.stripShortBy)});
        layout.Short(raw, 0x7000, {uint16_t(d.coding)});
        layout.Short(raw, 0x7001, {uint16_t(d.bigEndianSamples ? 0 : 1)});
        // The decision follows the compression tag, not the coding, so a description that forces
        // another compression also loses the polyline tags.
        if (compression == 0x7FFF)
        {
            std::vector<uint32_t> t, o;
            for (int i = 0; i < 4; ++i)
                t.push_back(uint32_t(d.polyline.threshold[i])), o.push_back(uint32_t(d.polyline.offset[i]));
            layout.Long(raw, 0x7010, t);
            layout.Long(raw, 0x7011, o);
        }
        layout.Undefined(raw, 33422, {d.cfa[0], d.cfa[1], d.cfa[2], d.cfa[3]}, 1);

        // From here to the maker note, optional values have a mark for absence: 0 for the colour
        // space, below 0 for the rating and dynamic range, and empty for the name and screennail
        // size. In these cases no tag is written at all.
        layout.Short(exif, 37385, {d.flash});
        layout.Short(exif, 34855, {d.iso});
        if (d.exifColorSpace != 0)
            layout.Short(exif, 40961, {d.exifColorSpace});
        layout.EmbeddedIfd(exif, 37500, maker);
        if (interop >= 0)
        {
            layout.SubIfd(exif, 40965, interop);
            layout.Ascii(interop, 1, "R98", 4);
            layout.Undefined(interop, 2, {'0', '1', '0', '0'});
        }
        if (d.rating >= 0)
            layout.Long(maker, 0x2002, {uint32_t(d.rating)});
        // The second byte carries the version: 3, 1, 0, 0 for version 4 and 3, 0, 0, 0 for any
        // other.
        layout.Undefined(maker, 0xB000, {3, uint8_t(d.version == 4 ? 1 : 0), 0, 0});
        layout.Long(maker, 0xB001, {uint32_t(d.model)});
        if (!d.asShotName.empty())
            layout.Ascii(maker, 0xB020, d.asShotName);
        if (d.dynamicRange >= 0)
            layout.Short(maker, 0xB025, {uint16_t(d.dynamicRange)});
        if (!d.screennailSize.empty())
            layout.Long(maker, 0xB02C, d.screennailSize);

        // The pair form adds a second element that is no usable offset, so a reader has to take
        // the first. Two LONG elements no longer fit inline, which moves later pieces, but by the
        // same amount in both passes.
        if (d.blockOffsetPair)
            layout.Long(privateData, 0x7200, {blockOffset, 0xFFFFFFF0u});
        else
            layout.Long(privateData, 0x7200, {blockOffset});
        // The extra length makes the tag disagree with the real block size when a test wants that;
        // 0 records the true size.
        layout.Long(privateData, 0x7201, {uint32_t(int64_t(block.size()) + d.blockLengthExtra)});
        layout.Long(privateData, 0x7220, {d.cipher});
        layout.Long(privateData, 0x7221, {d.seed});
        layout.SubIfd(privateData, 0x7240, application);
        if (historyBlob >= 0)
            layout.BlobRef(privateData, 0x7241, historyBlob);
        else
            layout.Long(privateData, 0x7241, {0});
        layout.Short(application, 0x0001, {0});

        file = layout.Build();
        // Read back after the build. The first pass provides the numbers for the second, and the
        // second finds the same block offset again.
        blockOffset = layout.BlobOffset(blockBlob);
        if (fixed)
            padAt = layout.BlobOffset(blockBlob + 3);
    }
    if (d.fixedLayout)
    {
        // Pieces that reach beyond the place of the samples cannot be laid out as asked, and an
        // odd padding start would not match the even offsets the layout uses. Throwing stops the
        // test at its cause instead of returning a file with wrong offsets.
        if (file.size() > kFixedSamplesAt || padAt % 2 != 0)
            throw std::logic_error("fixed ZRW layout does not fit");
        // Fills the gap with zeros up to the offset written in tag 273, then adds the strip, so
        // the samples begin exactly there.
        file.resize(kFixedSamplesAt, 0);
        file.insert(file.end(), strip.begin(), strip.end());
    }
    return file;
}

} // namespace rawfixture
