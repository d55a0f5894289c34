// In-place YCbCr and YRyBy plane conversions, conversions between 16-bit RGB buffers and single-pixel
// conversions, against values computed here from the matrices and the tables.
#include "ColorSpace.h"
#include "PrivateColorSpace.h"

#include "ColourTestPlanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

using namespace tavu_morvane;

namespace
{

using Rgb = std::array<int, 3>;
using Mat = std::array<int, 9>;

// Suite fixture for the tests in this file. The expected values are computed from the same gamma
// tables that the conversions are compared through, so both sides need those tables to be ready.
class ColourInPlace : public ::testing::Test
{
protected:
    // Runs once, before the first test of the suite. The static member arrays below hold only
    // pointers to the gamma tables, so their contents are read after this call.
    static void SetUpTestSuite() { ColorSpace::PrepareGammas(); }
};

// Maps a signed 16-bit value to its slot in a signed table: -32768 gives 0, 0 gives 32768 and
// 32767 gives 65535. Anything further out is held at the nearest end instead of reading past the
// table.
int Idx(int v)
{
    return std::clamp(v, -32768, 32767) + 32768;
}

// One matrix row times a column, in units of 1/8192. The sum is returned unshifted, so each caller
// applies its own >> 13. The 64-bit operands keep three products of large values from overflowing
// an int.
int64_t Row(Mat const& m, int row, int64_t a, int64_t b, int64_t c)
{
    return m[3 * row] * a + m[3 * row + 1] * b + m[3 * row + 2] * c;
}

// ---- (Cr, Y, Cb) and (R - Y, Y, B - Y) planes ----

using InPlace = void (*)(bool const&, int, int, int, int, Plane*, Plane*, Plane*);

// One plane conversion with the decode table and matrix its expected values are built from. The
// ColorSpace and PrivateColorSpace versions of a conversion share both, so they must agree to the
// unit.
struct YccPlaneMember
{
    char const* name;
    InPlace fn;
    // Signed table, indexed with an offset of 32768 through Idx.
    short const* decode;
    Mat matrix;
};

// Coefficients in 1/8192. These are not interchangeable with kFromSRGB and kFromAdobe further
// down: several entries differ by one (-83 here, -84 there), and the comparisons are exact.
const Mat kSYCbCr = {5042, 3234, -83, 748, 6844, 598, 115, 594, 7481};
const Mat kAdobeYCbCr = {7049, 1229, -87, 1045, 6521, 624, 160, 228, 7803};

const YccPlaneMember kYccPlaneMembers[] = {
    {"SYCbCr2WideRGB", ColorSpace::SYCbCr2WideRGB, ColorSpace::sGamma, kSYCbCr},
    {"AdobeYCbCr2WideRGB", ColorSpace::AdobeYCbCr2WideRGB, ColorSpace::gamma22, kAdobeYCbCr},
    {"private SYCbCr2WideRGB", PrivateColorSpace::SYCbCr2WideRGB, ColorSpace::sGamma, kSYCbCr},
    {"private AdobeYCbCr2WideRGB", PrivateColorSpace::AdobeYCbCr2WideRGB, ColorSpace::gamma22, kAdobeYCbCr},
};

// (Cr, Y, Cb) in, R, G, B out; the decode indexes rounded to nearest and held inside the table.
Rgb ExpectedFromYCbCr(YccPlaneMember const& m, Rgb const& in)
{
    // For (1000, 8000, -2000) the red term is (11485000 + 4096) >> 13 = 1402, so red is decoded at
    // 9402. Without the 4096 the shift would give 1401. Chroma can push the sum outside 16 bits,
    // which is why Idx clamps it.
    const int64_t cr = in[0], yy = in[1], cb = in[2];
    const int64_t l[3] = {m.decode[Idx(int(yy + ((11485 * cr + 4096) >> 13)))],
                          m.decode[Idx(int(yy + ((-5849 * cr - 2818 * cb + 4096) >> 13)))],
                          m.decode[Idx(int(yy + ((cr + 14516 * cb + 4096) >> 13)))]};
    Rgb out;
    // The linear result is cut to 0..16383 before encoding, so negative sums become 0 and only the
    // table's upper half, from index 32768 on, is read.
    for (int i = 0; i < 3; ++i)
        out[i] =
            ColorSpace::invGamma22[std::clamp<int64_t>(Row(m.matrix, i, l[0], l[1], l[2]) >> 13, 0, 16383) +
                                   32768];
    return out;
}

// Neutral, coloured, black, near white, and chroma far beyond +-9000 (decode indexes past the table).
const std::vector<Rgb> kYccPlanePixels = {
    {0, 8000, 0},          {1000, 8000, -2000}, {-3000, 12000, 4000},  {0, 0, 0},
    {400, 16383, 300},     {-9000, 200, 9000},  {32767, 16383, 32767}, {-32768, 0, -32768},
    {32767, 16383, -32768}};

// Writes the list row by row and starts over when it runs out. The tests rebuild the input of (x,
// y) with the same (x + width * y) % size formula, so the two must stay in step.
void FillPlanes(ColourPlanes& p, std::vector<Rgb> const& pixels, int width, int height)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.Set(x, y, pixels[(x + width * y) % pixels.size()]);
}

TEST_F(ColourInPlace, YCbCrPlanesBecomeWorkingRGBInsideTheRectangle)
{
    constexpr int w = 5, h = 3;
    for (YccPlaneMember const& m : kYccPlaneMembers)
    {
        ColourPlanes p(w, h);
        FillPlanes(p, kYccPlanePixels, w, h);
        const bool go = false;
        // The bounds are left, top, right, bottom, all inclusive: columns 1 to 3 of rows 0 to 2.
        // Columns 0 and 4 must come back as they went in.
        m.fn(go, 1, 0, 3, 2, &p.r, &p.g, &p.b);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const Rgb in = kYccPlanePixels[(x + w * y) % kYccPlanePixels.size()];
                const Rgb expected = x >= 1 && x <= 3 ? ExpectedFromYCbCr(m, in) : in;
                ASSERT_EQ(p.Get(x, y), expected) << m.name << " at (" << x << ", " << y << ")";
            }
        // The cell just left of column 0 must still hold the fill value -12345, which shows that
        // the conversion did not write before the row.
        EXPECT_EQ(p.Get(-1, 0), (Rgb{-12345, -12345, -12345})) << m.name;

        // A cancelled call and an empty rectangle leave the planes as they are.
        ColourPlanes q(w, h);
        FillPlanes(q, kYccPlanePixels, w, h);
        const bool stop = true;
        m.fn(stop, 0, 0, w - 1, h - 1, &q.r, &q.g, &q.b);
        // Left 3 is beyond right 2, so the rectangle has no columns although its rows are valid.
        m.fn(go, 3, 0, 2, h - 1, &q.r, &q.g, &q.b);
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(q.Get(x, 0), kYccPlanePixels[x]) << m.name;
    }

    // A neutral pixel decodes the luminance alone on all three channels.
    ColourPlanes n(1, 1);
    n.Set(0, 0, {0, 8000, 0});
    const bool go = false;
    ColorSpace::AdobeYCbCr2WideRGB(go, 0, 0, 0, 0, &n.r, &n.g, &n.b);
    // With both chroma values at 0 the rounded terms are 4096 >> 13 = 0, so all three lookups land
    // on Y itself. The rows of kAdobeYCbCr sum to 8191, 8190 and 8191, so each channel is computed
    // from its own row instead of being assumed equal.
    const int64_t l = ColorSpace::gamma22[8000 + 32768];
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(n.Get(0, 0)[i], ColorSpace::invGamma22[(Row(kAdobeYCbCr, i, l, l, l) >> 13) + 32768]);
}

TEST_F(ColourInPlace, YRyByPlanesBecomeRGB)
{
    struct Case
    {
        Rgb in; // R - Y, Y, B - Y
        Rgb out;
    };
    // Green is Y - ((4172 * (R - Y) + 1591 * (B - Y)) >> 13) with no rounding term. The shift
    // rounds down, so -4172 >> 13 is -1 and green rises to 5001, while 4172 >> 13 is 0 and green
    // stays at 5000.
    const Case cases[] = {
        {{0, 5000, 0}, {5000, 5000, 5000}},
        {{-1, 5000, 0}, {4999, 5001, 5000}}, // the shifted green term is -1
        {{1, 5000, 0}, {5001, 5000, 5000}},
        {{1000, 16000, 0}, {16383, 16000 - ((4172 * 1000) >> 13), 16000}},
        {{0, 100, -500}, {100, 100 - ((1591 * -500) >> 13), 0}},
        {{-3000, 9000, 2500}, {6000, 9000 - ((4172 * -3000 + 1591 * 2500) >> 13), 11500}},
        {{32767, 32767, 32767}, {16383, 32767 - ((4172 * 32767 + 1591 * 32767) >> 13), 16383}},
        {{-32768, -32768, -32768}, {0, 0, 0}},
    };
    for (InPlace fn : {ColorSpace::YRyBy2RGB16, PrivateColorSpace::YRyBy2RGB16})
    {
        ColourPlanes p(8, 2);
        for (int x = 0; x < 8; ++x)
        {
            p.Set(x, 0, cases[x].in);
            p.Set(x, 1, cases[x].in);
        }
        const bool go = false;
        // Only row 0 is in the rectangle. Row 1 holds the same inputs and has to survive
        // unchanged.
        fn(go, 0, 0, 7, 0, &p.r, &p.g, &p.b);
        for (int x = 0; x < 8; ++x)
        {
            // The table lists some results before the range limit, such as 10043 or a green above
            // 16383, so the limit to 0..16383 is applied here for all channels.
            Rgb expected = cases[x].out;
            for (int& v : expected)
                v = std::clamp(v, 0, 16383);
            EXPECT_EQ(p.Get(x, 0), expected) << "case " << x;
            EXPECT_EQ(p.Get(x, 1), cases[x].in) << "row 1 is outside the rectangle";
        }
    }
}

// ---- between 16-bit RGB buffers ----

using Rgb16Fn = void (*)(unsigned short const*, int, int, int, int, int, unsigned short*);

// One buffer conversion in its two implementations, which are both checked against the same matrix
// and tables.
struct Rgb16Member
{
    char const* name;
    Rgb16Fn shared;
    Rgb16Fn own;
    Mat matrix;
    // Unsigned tables, indexed directly by 0..65535 with no 32768 offset, unlike the signed ones
    // used for the planes.
    unsigned short const* decode;
    unsigned short const* encode;
};

// Matrix rows are in 1/8192 and need not sum to 8192. The last row of sRGB16ToWideRGB50_16 sums to
// 10972, for example, so white can saturate in a channel.
const Rgb16Member kRgb16Members[] = {
    {"sRGB16ToAdobeRGB16",
     ColorSpace::sRGB16ToAdobeRGB16,
     PrivateColorSpace::sRGB16ToAdobeRGB16,
     {5859, 2334, 0, 0, 8192, 0, 0, 337, 7854},
     ColorSpace::sGamma16,
     ColorSpace::invGamma2216},
    {"sRGB16ToWideRGB50_16",
     ColorSpace::sRGB16ToWideRGB50_16,
     PrivateColorSpace::sRGB16ToWideRGB50_16,
     {4576, 2935, -76, 767, 7018, 614, 154, 797, 10021},
     ColorSpace::sGamma16,
     ColorSpace::invGamma2216},
    {"AdobeRGB16TosRGB16",
     ColorSpace::AdobeRGB16TosRGB16,
     PrivateColorSpace::AdobeRGB16TosRGB16,
     {11454, -3263, 0, 0, 8192, 0, 0, -352, 8545},
     ColorSpace::gamma2216,
     ColorSpace::invSGamma16},
    {"AdobeRGB16ToWideRGB50_16",
     ColorSpace::AdobeRGB16ToWideRGB50_16,
     PrivateColorSpace::AdobeRGB16ToWideRGB50_16,
     {6398, 1116, -79, 1072, 6686, 640, 215, 306, 10451},
     ColorSpace::gamma2216,
     ColorSpace::invGamma2216},
    {"WideRGB50_16TosRGB16",
     ColorSpace::WideRGB50_16TosRGB16,
     PrivateColorSpace::WideRGB50_16TosRGB16,
     {15763, -6652, 527, -1713, 10352, -647, -106, -721, 6740},
     ColorSpace::gamma2216,
     ColorSpace::invSGamma16},
    {"WideRGB50_16ToAdobeRGB16",
     ColorSpace::WideRGB50_16ToAdobeRGB16,
     PrivateColorSpace::WideRGB50_16ToAdobeRGB16,
     {10786, -1809, 192, -1713, 10353, -647, -172, -266, 6436},
     ColorSpace::gamma2216,
     ColorSpace::invGamma2216},
};

Rgb ExpectedRgb16(Rgb16Member const& m, Rgb const& in)
{
    const int64_t l[3] = {m.decode[in[0]], m.decode[in[1]], m.decode[in[2]]};
    Rgb out;
    // The clamp keeps the encode index inside the table: a negative sum reads entry 0 and a sum
    // above 65535 reads the last entry.
    for (int i = 0; i < 3; ++i)
        out[i] = m.encode[std::clamp<int64_t>(Row(m.matrix, i, l[0], l[1], l[2]) >> 13, 0, 65535)];
    return out;
}

const std::vector<Rgb> kRgb16Pixels = {{0, 0, 0},          {65535, 65535, 65535}, {65535, 0, 0},
                                       {0, 65535, 0},      {0, 0, 65535},         {32768, 32768, 32768},
                                       {60000, 2000, 500}, {100, 40000, 9},       {12000, 30000, 64000}};

TEST_F(ColourInPlace, Rgb16MembersConvertTheRectangleInPlaceOrIntoAnotherBuffer)
{
    constexpr int w = 5, h = 3;
    std::vector<unsigned short> source(w * h * 3);
    for (int i = 0; i < w * h; ++i)
        for (int c = 0; c < 3; ++c)
            source[3 * i + c] = (unsigned short)kRgb16Pixels[i % kRgb16Pixels.size()][c];
    for (Rgb16Member const& m : kRgb16Members)
        for (Rgb16Fn fn : {m.shared, m.own})
        {
            // The destination starts as 0xA5A5 everywhere, so a write outside the rectangle shows
            // up. The second buffer is a copy of the source, used as input and output at once.
            std::vector<unsigned short> other(source.size(), 0xA5A5), inPlace = source;
            fn(source.data(), w, 1, 1, 3, 2, other.data());
            // With source and destination the same, a conversion must read all three channels of a
            // pixel before it stores the first, or the later rows would use converted values.
            fn(inPlace.data(), w, 1, 1, 3, 2, inPlace.data());
            for (int i = 0; i < w * h; ++i)
            {
                const int x = i % w, y = i / w;
                const bool inside = x >= 1 && x <= 3 && y >= 1;
                const Rgb in = kRgb16Pixels[i % kRgb16Pixels.size()];
                // Outside the rectangle a separate destination keeps its fill and is not given a
                // copy of the source, whereas the in-place buffer keeps its input.
                const Rgb expected = inside ? ExpectedRgb16(m, in) : Rgb{0xA5A5, 0xA5A5, 0xA5A5};
                const Rgb expectedInPlace = inside ? expected : in;
                ASSERT_EQ((Rgb{other[3 * i], other[3 * i + 1], other[3 * i + 2]}), expected)
                    << m.name << " " << i;
                ASSERT_EQ((Rgb{inPlace[3 * i], inPlace[3 * i + 1], inPlace[3 * i + 2]}), expectedInPlace)
                    << m.name << " in place " << i;
            }
            std::vector<unsigned short> untouched(source.size(), 0xA5A5);
            fn(source.data(), w, 3, 0, 2, 2, untouched.data());
            EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(),
                                    [](unsigned short v) { return v == 0xA5A5; }));
        }
}

TEST_F(ColourInPlace, Rgb16WorkedValues)
{
    struct Case
    {
        Rgb16Fn fn;
        Rgb in;
        Rgb out;
    };
    // Literal results that do not depend on ExpectedRgb16. In the first case the blue row sums to
    // 8191 instead of 8192, so white's blue falls to 65531. In the third the rows sum to 9638,
    // 7992 and 5913, so red saturates while green and blue drop.
    const Case cases[] = {
        {ColorSpace::sRGB16ToAdobeRGB16, {65535, 65535, 65535}, {65535, 65535, 65531}},
        {ColorSpace::AdobeRGB16TosRGB16, {65535, 65535, 65535}, {65531, 65534, 65534}},
        {ColorSpace::WideRGB50_16TosRGB16, {65535, 65535, 65535}, {65534, 64826, 56753}}, // white is not kept
        {ColorSpace::AdobeRGB16TosRGB16, {0, 65535, 0}, {0, 65534, 0}}, // negative sums give 0
        {ColorSpace::sRGB16ToWideRGB50_16, {0, 0, 0}, {0, 0, 0}},
        {PrivateColorSpace::WideRGB50_16ToAdobeRGB16, {0, 0, 0}, {0, 0, 0}},
    };
    for (Case const& c : cases)
    {
        unsigned short px[3] = {(unsigned short)c.in[0], (unsigned short)c.in[1], (unsigned short)c.in[2]};
        c.fn(px, 1, 0, 0, 0, 0, px);
        EXPECT_EQ((Rgb{px[0], px[1], px[2]}), c.out);
    }
}

// ---- single pixels ----

using PixelFn = void (*)(short, short, short, short&, short&, short&);

Rgb Call(PixelFn fn, Rgb const& in)
{
    // Distinct nonzero starting values, so an output that is never written cannot pass for the
    // zeros expected from a black pixel.
    short a = 1, b = 2, c = 3;
    fn(short(in[0]), short(in[1]), short(in[2]), a, b, c);
    return {a, b, c};
}

const Mat kFromSRGB = {5042, 3234, -84, 748, 6845, 599, 115, 595, 7481};
const Mat kFromAdobe = {7049, 1230, -87, 1046, 6522, 624, 161, 228, 7803};
const Mat kToSRGB = {14306, -6820, 707, -1555, 10614, -867, -96, -739, 9029};

int Clamp16(int64_t v)
{
    return int(std::clamp<int64_t>(v, -32768, 32767));
}

// Expected (Y, R - Y, B - Y) from the same order, with Y first, whereas the planes above carry it
// second. The pixel goes to RGB, is decoded, multiplied by the matrix, encoded and turned back
// into differences.
Rgb ExpectedYRyBy(short const* decode, Mat const& m, Rgb const& in)
{
    const int64_t y = in[0], ry = in[1], by = in[2];
    const int rgb[3] = {Clamp16(y + ry), Clamp16(y - ((4172 * ry + 1591 * by) >> 13)), Clamp16(y + by)};
    const int64_t l[3] = {decode[rgb[0] + 32768], decode[rgb[1] + 32768], decode[rgb[2] + 32768]};
    int64_t w[3];
    for (int i = 0; i < 3; ++i)
    {
        const int64_t v = Row(m, i, l[0], l[1], l[2]) >> 13;
        // Negative results are encoded by magnitude and given their sign back. The minimum is
        // needed because the magnitude can exceed 32767, the last value the table holds.
        const int64_t e = ColorSpace::invGamma22[std::min<int64_t>(std::abs(v), 32767) + 32768];
        w[i] = v < 0 ? -e : e;
    }
    // The weights sum to 8192, so three equal channels give that value as Y and zero differences.
    const int64_t wy = (2449 * w[0] + 4809 * w[1] + 934 * w[2]) >> 13;
    return {Clamp16(wy), Clamp16(w[0] - wy), Clamp16(w[2] - wy)};
}

// Unlike ExpectedYRyBy, this does not mirror negative results: Idx sends them to the lower half of
// invSGamma, and results too large are held at its last entry.
Rgb ExpectedWideToSRGB(Rgb const& in)
{
    const int64_t l[3] = {ColorSpace::gamma22[in[0] + 32768], ColorSpace::gamma22[in[1] + 32768],
                          ColorSpace::gamma22[in[2] + 32768]};
    Rgb out;
    for (int i = 0; i < 3; ++i)
        out[i] = ColorSpace::invSGamma[Idx(int(Row(kToSRGB, i, l[0], l[1], l[2]) >> 13))];
    return out;
}

// Inputs are read as (Y, R - Y, B - Y) or as RGB, depending on the function. As differences,
// (1868, -1868, 14516) is R 0, G 1868 - 1867 = 1 and B 16384, and the extreme entries force the
// clamps.
const std::vector<Rgb> kPixelInputs = {{0, 0, 0},
                                       {16384, 0, 0},
                                       {-4000, 0, 0},
                                       {1868, -1868, 14516},
                                       {8000, 3000, -2000},
                                       {12000, -6000, 4000},
                                       {32767, 32767, 32767},
                                       {-32768, -32768, -32768},
                                       {16384, 16384, 16384},
                                       {3000, 15000, 1000}};

TEST_F(ColourInPlace, SinglePixelsAgainstTheirFormulas)
{
    for (Rgb const& in : kPixelInputs)
    {
        const Rgb s = ExpectedYRyBy(ColorSpace::sGamma, kFromSRGB, in);
        const Rgb a = ExpectedYRyBy(ColorSpace::gamma22, kFromAdobe, in);
        const Rgb w = ExpectedWideToSRGB(in);
        EXPECT_EQ(Call(ColorSpace::SYRyByToWideYRyByD65, in), s);
        EXPECT_EQ(Call(PrivateColorSpace::SYRyByToWideYRyByD65, in), s);
        EXPECT_EQ(Call(ColorSpace::AdobeYRyByToWideYRyByD65, in), a);
        EXPECT_EQ(Call(PrivateColorSpace::AdobeYRyByToWideYRyByD65, in), a);
        EXPECT_EQ(Call(ColorSpace::WideRGB65TosRGB, in), w);
        EXPECT_EQ(Call(PrivateColorSpace::WideRGB65TosRGB, in), w);
    }
}

TEST_F(ColourInPlace, SinglePixelWorkedValues)
{
    for (PixelFn fn : {ColorSpace::SYRyByToWideYRyByD65, ColorSpace::AdobeYRyByToWideYRyByD65,
                       ColorSpace::WideRGB65TosRGB})
        EXPECT_EQ(Call(fn, {0, 0, 0}), (Rgb{0, 0, 0}));
    // sRGB white: the blue row sums to 8191.
    EXPECT_EQ(Call(ColorSpace::SYRyByToWideYRyByD65, {16384, 0, 0}), (Rgb{16383, 1, 0}));
    // All rows of kFromAdobe sum to 8192, so white stays exactly neutral here, without the
    // one-unit difference of the sRGB case.
    EXPECT_EQ(Call(ColorSpace::AdobeYRyByToWideYRyByD65, {16384, 0, 0}), (Rgb{16384, 0, 0}));

    // The same grey gives a negative Y through sGamma but zero through gamma22, so the two decode
    // tables treat negative input differently.
    const Rgb negativeGrey = Call(ColorSpace::SYRyByToWideYRyByD65, {-4000, 0, 0});
    EXPECT_LT(negativeGrey[0], 0);
    EXPECT_EQ(negativeGrey[1], 0);
    EXPECT_EQ(negativeGrey[2], 0);
    EXPECT_EQ(Call(ColorSpace::AdobeYRyByToWideYRyByD65, {-4000, 0, 0}), (Rgb{0, 0, 0}));

    // Pure sRGB blue has a negative working-space red, encoded with its sign.
    const Rgb blue = Call(ColorSpace::SYRyByToWideYRyByD65, {1868, -1868, 14516});
    // Y plus R - Y gives back the encoded red. The tolerance of 40 makes this a check of sign and
    // size, not of the exact unit.
    EXPECT_NEAR(blue[0] + blue[1], -2040, 40);

    // The sRGB rows sum to 8193, 8192 and 8194; the encoding of exactly 1.0 is 16383.
    EXPECT_EQ(Call(ColorSpace::WideRGB65TosRGB, {16384, 16384, 16384}), (Rgb{16384, 16383, 16385}));
    // Far above the range the matrix result is held at the table's end.
    EXPECT_EQ(Call(ColorSpace::WideRGB65TosRGB, {32767, 0, 0})[0], ColorSpace::invSGamma[65535]);
}

} // namespace
