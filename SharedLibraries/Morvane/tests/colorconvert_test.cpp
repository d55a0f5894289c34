// Conversions between working-space planes and RGB, Lab and YCC buffers, against values computed here
// from the matrices and the tables.
#include "ColorSpace.h"
#include "PrivateColorSpace.h"

#include "ColourTestPlanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace tavu_morvane;

namespace
{

using Rgb = std::array<int, 3>;
using Mat = std::array<int, 9>;

// Q13, rows = output channels.
const Mat kToSRGB = {14306, -6820, 707, -1555, 10614, -867, -96, -739, 9029};
// The Adobe matrices A and B differ by one unit in two entries of the green row: 10613 and -866
// here, 10614 and -867 in B. Both rows still sum to 8192. The member tables below tie each Adobe
// member to one of them, so merging the two would shift the expected green sums of some members.
const Mat kToAdobeA = {9790, -1855, 258, -1555, 10613, -866, -157, -272, 8620};
const Mat kToAdobeB = {9790, -1855, 258, -1555, 10614, -867, -157, -272, 8620};
const Mat kToWide50 = {7852, 245, 93, 44, 8255, -108, -29, -20, 8242};
// The rows sum to 7899, 8192 and 6760, which over 8192 is 0.964, 1 and 0.825, the D50 white point,
// so a white pixel has Y equal to its decoded value. The X and Y rows hold no negative entry; the
// Z row does, which matters in ExpectedLab.
const Mat kToXYZ50 = {5626, 1007, 1266, 2063, 6046, 83, -20, 407, 6373};

const Rgb kBlack = {0, 0, 0};
const Rgb kWhite = {16383, 16383, 16383};
const Rgb kRed = {16383, 0, 0};
const Rgb kGreen = {0, 16383, 0};
const Rgb kBlue = {0, 0, 16383};
const Rgb kGrey = {8192, 8192, 8192};
const Rgb kVividGreen = {3000, 15000, 1000}; // outside sRGB and Adobe RGB
const Rgb kDark = {200, 100, 50};
const Rgb kNegative = {-100, 5000, 20000}; // negative decodes to 0, 20000 lies past 1.0

// The fixture hands these nine out by index, so changing their number or order also changes which
// of them fall inside the rectangle.
const std::vector<Rgb> kColours = {kBlack, kWhite, kRed, kGreen, kBlue, kGrey, kVividGreen, kDark, kNegative};

// Nine colours over rows of seven make each row start at a different colour: 0, 7 and 5. The
// rectangle then sees colours 1 to 5 in row 0, 8, 0, 1, 2, 3 in row 1 and 6, 7, 8, 0, 1 in row 2.
constexpr int kW = 7;
constexpr int kH = 3;
// The rectangle holds every colour of the 7x3 fixture once at least.
constexpr int kBx = 1, kBy = 0, kEx = 5, kEy = 2;

Rgb ColourAt(int x, int y)
{
    // Pixel (2, 1) has index 2 + 7 = 9 and wraps round to colour 0, black.
    return kColours[(x + kW * y) % kColours.size()];
}

bool Inside(int x, int y)
{
    // Both ends belong to the rectangle, as in the members' own bx, by, ex, ey arguments. Columns
    // 0 and 6 lie outside it, while its rows span the full height.
    return x >= kBx && x <= kEx && y >= kBy && y <= kEy;
}

void FillFixture(ColourPlanes& p)
{
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            p.Set(x, y, ColourAt(x, y));
}

int Idx(int v)
{
    // The tables cover the signed 16-bit range with entry 32768 standing for 0. Values past either
    // end are held at the end entries: -40000 reads entry 0 and 57000 reads entry 65535.
    return std::clamp(v, -32768, 32767) + 32768;
}

// The Q27 product sums of the decoded working-space pixel.
std::array<int64_t, 3> Sums(Mat const& m, Rgb const& c)
{
    // The samples are not clamped here, so each must lie in -32768..32767 or the lookup leaves the
    // table. A Q13 coefficient times a 2.14 decoded value gives Q27, which the callers shift down
    // to the precision they need.
    const int64_t l[3] = {ColorSpace::gamma22[c[0] + 32768], ColorSpace::gamma22[c[1] + 32768],
                          ColorSpace::gamma22[c[2] + 32768]};
    std::array<int64_t, 3> p;
    for (int i = 0; i < 3; ++i)
        p[i] = m[3 * i] * l[0] + m[3 * i + 1] * l[1] + m[3 * i + 2] * l[2];
    return p;
}

int Floor(int64_t v, int shift)
{
    // A division would round toward zero instead: -1 >> 13 is -1, while -1 / 8192 is 0. The sign
    // matters because negative results select the lower half of a table.
    return int(v >> shift); // arithmetic: rounds toward minus infinity
}

class ColourConvert : public ::testing::Test
{
protected:
    // GoogleTest runs this once, before the first test of the suite. The static member tables
    // below merely hold table pointers; the entries themselves are read inside the tests, after
    // this call.
    static void SetUpTestSuite() { ColorSpace::PrepareGammas(); }
};

// ---- working space to 8-bit RGB ----

using To8 = void (*)(Plane*, Plane*, Plane*, int, int, int, int, unsigned char*);

// How many extra pixels a member leaves at the end of each output row. The amount is derived from
// the width w of the converted rectangle, not of the plane, and is added to the plane width to
// give the row stride.
enum class Pad
{
    None,
    WidthMod4,    // w mod 4
    ToMultipleOf4 // (4 - w mod 4) mod 4
};

// Describes one 8-bit RGB writer and how to predict its output. Exactly one of codeTable and
// shiftTable is set in each entry, and Expected8 picks its path by testing codeTable for null.
struct Member8
{
    char const* name;
    To8 fn;
    Mat matrix;
    short const* codeTable;  // entries 0..255 ...
    short const* shiftTable; // ... or a 2.14 table shifted down by 6
    // With 4, the fourth byte of each pixel is expected to keep whatever the buffer held before
    // the call.
    int bytesPerPixel;
    // Blue comes first in memory, so byte b of a pixel holds channel 2 - b. Green is the middle
    // byte in either order.
    bool bgr;
    Pad pad;
};

// Predicts one output byte; channel counts 0, 1, 2 for red, green, blue whatever the byte order,
// so callers swap the index for the bgr members.
int Expected8(Member8 const& m, Rgb const& c, int channel)
{
    // Q27 shifted by 13 leaves a 2.14 linear value, which can be negative or above 16383 for
    // colours outside the target gamut; Idx accepts both.
    const int v = Floor(Sums(m.matrix, c)[channel], 13);
    if (m.codeTable != nullptr)
        return m.codeTable[Idx(v)];
    // In 2.14 the largest in-range value 16383 becomes 16383 >> 6 = 255. The clamp covers table
    // entries above that, which would otherwise not fit a byte.
    return std::clamp(m.shiftTable[Idx(v)] >> 6, 0, 255);
}

// Among the Adobe entries, the RGB8Mac and the two plain RGB8 members use matrix A, while the RGBA
// and Win members use B. The table is walked by three tests, so a new entry is checked for its
// rectangle, its worked values and its extreme samples at once.
const Member8 kMembers8[] = {
    {"sRGB8Mac", ColorSpace::Wide65RGBTosRGB8Mac, kToSRGB, ColorSpace::invSGamma8shift6, nullptr, 3, false,
     Pad::None},
    {"AdobeRGB8Mac", ColorSpace::Wide65RGBToAdobeRGB8Mac, kToAdobeA, invGamma22shift6, nullptr, 3, false,
     Pad::None},
    {"sRGBA8Mac", ColorSpace::Wide65RGBTosRGBA8Mac, kToSRGB, ColorSpace::invSGamma8shift6, nullptr, 4, false,
     Pad::None},
    {"AdobeRGBA8Mac", ColorSpace::Wide65RGBToAdobeRGBA8Mac, kToAdobeB, invGamma22shift6, nullptr, 4, false,
     Pad::None},
    {"sRGB8Win", ColorSpace::Wide65RGBTosRGB8Win, kToSRGB, ColorSpace::invSGamma8shift6, nullptr, 3, true,
     Pad::WidthMod4},
    {"AdobeRGB8Win", ColorSpace::Wide65RGBToAdobeRGB8Win, kToAdobeB, invGamma22shift6, nullptr, 3, true,
     Pad::WidthMod4},
    {"sRGBA8Win", ColorSpace::Wide65RGBTosRGBA8Win, kToSRGB, ColorSpace::invSGamma8shift6, nullptr, 4, true,
     Pad::None},
    {"AdobeRGBA8Win", ColorSpace::Wide65RGBToAdobeRGBA8Win, kToAdobeB, invGamma22shift6, nullptr, 4, true,
     Pad::None},
    {"sRGB8", ColorSpace::Wide65RGBTosRGB8, kToSRGB, nullptr, ColorSpace::invSGamma, 3, false, Pad::None},
    {"AdobeRGB8", ColorSpace::Wide65RGBToAdobeRGB8, kToAdobeA, nullptr, ColorSpace::invGamma22, 3, false,
     Pad::None},
    {"Wide50RGB8", ColorSpace::Wide65RGBToWide50RGB8, kToWide50, nullptr, ColorSpace::invGamma22, 3, false,
     Pad::None},
    {"private sRGB8Mac", PrivateColorSpace::Wide65RGBTosRGB8Mac, kToSRGB, ColorSpace::invSGamma8shift6,
     nullptr, 3, false, Pad::None},
    {"private sRGB8Win", PrivateColorSpace::Wide65RGBTosRGB8Win, kToSRGB, ColorSpace::invSGamma8shift6,
     nullptr, 3, true, Pad::ToMultipleOf4},
    {"private sRGB8", PrivateColorSpace::Wide65RGBTosRGB8, kToSRGB, nullptr, ColorSpace::invSGamma, 3, false,
     Pad::None},
    {"private AdobeRGB8", PrivateColorSpace::Wide65RGBToAdobeRGB8, kToAdobeA, nullptr, ColorSpace::invGamma22,
     3, false, Pad::None},
    {"private Wide50RGB8", PrivateColorSpace::Wide65RGBToWide50RGB8, kToWide50, nullptr,
     ColorSpace::invGamma22, 3, false, Pad::None},
};

// Width 5 tells the two rules apart: 5 % 4 = 1 pixel against (4 - 1) % 4 = 3. Width 6 gives 2
// under both and width 4 gives 0 under both, so neither would expose a mix-up.
int PadFor(Pad pad, int w)
{
    switch (pad)
    {
    case Pad::WidthMod4:
        return w % 4;
    case Pad::ToMultipleOf4:
        // The outer % 4 turns the 4 that a width divisible by four would produce into 0.
        return (4 - w % 4) % 4;
    default:
        return 0;
    }
}

// Fills the buffer with a sentinel, converts the inner rectangle and then compares every byte, so
// a wrong value, a wrong stride and a stray write each show up as a mismatch at a known pixel.
TEST_F(ColourConvert, EightBitMembersWriteTheRectangleOnly)
{
    ColourPlanes planes(kW, kH);
    FillFixture(planes);
    for (Member8 const& m : kMembers8)
    {
        // The rectangle is 5 pixels wide, so rows are 7, 8 or 10 pixels long for the three padding
        // rules.
        const int rowPixels = kW + PadFor(m.pad, kEx - kBx + 1);
        // The 64 bytes past the last row act as a guard zone; they map to y >= kH below and must
        // keep the sentinel.
        std::vector<unsigned char> out(size_t(rowPixels) * kH * m.bytesPerPixel + 64, 0xA5);
        m.fn(&planes.r, &planes.g, &planes.b, kBx, kBy, kEx, kEy, out.data());
        for (size_t i = 0; i < out.size(); ++i)
        {
            const int pixel = int(i) / m.bytesPerPixel;
            const int byte = int(i) % m.bytesPerPixel;
            // The output is addressed by plane coordinates: out.data() stands for pixel (0, 0) of
            // the whole image, not for the rectangle's corner.
            const int x = pixel % rowPixels, y = pixel / rowPixels;
            int expected = 0xA5;
            // Pad pixels have x >= kW and the fourth byte of a 4-byte pixel has byte == 3, so both
            // are expected to stay untouched.
            if (byte < 3 && x < kW && y < kH && Inside(x, y))
                expected = Expected8(m, ColourAt(x, y), m.bgr ? 2 - byte : byte);
            ASSERT_EQ(out[i], expected) << m.name << " byte " << i << " pixel (" << x << ", " << y << ")";
        }
    }
}

// Anchors the members to values known without Expected8, so an error shared by the helper and a
// member would still be noticed. The image has a single row, so row padding plays no part.
TEST_F(ColourConvert, EightBitWorkedValues)
{
    ColourPlanes planes(4, 1);
    const Rgb pixels[] = {kBlack, kWhite, kBlue, kGrey};
    for (int x = 0; x < 4; ++x)
        planes.Set(x, 0, pixels[x]);
    for (Member8 const& m : kMembers8)
    {
        std::vector<unsigned char> out(64, 0xA5);
        m.fn(&planes.r, &planes.g, &planes.b, 0, 0, 3, 0, out.data());
        for (int c = 0; c < 3; ++c)
        {
            EXPECT_EQ(out[c], 0) << m.name << " black";
            // The matrix rows sum to about 8192, hence equal channels at 16383 keep nearly their
            // full linear value and must still encode to 255 rather than fall one code short.
            EXPECT_EQ(out[m.bytesPerPixel + c], 255) << m.name << " white";
        }
        if (m.matrix == kToSRGB)
        {
            // The green row gives pure blue a weight of -867, so its sum is negative and must
            // encode to 0 instead of wrapping round. Offset 1 is green in RGB and in BGR order.
            EXPECT_EQ(out[2 * m.bytesPerPixel + 1], 0) << m.name << " green of pure blue";
        }
    }
}

TEST_F(ColourConvert, EightBitSamplesFarAboveTheRangeReadTheTableEnds)
{
    // Matrix results beyond 32767 (up to about 57000) index the encoding tables at their last entry.
    const Rgb extremes[] = {{32767, 0, 0},         {0, 32767, 0},          {0, 0, 32767},
                            {32767, 32767, 32767}, {32767, -32768, 32767}, {-32768, 32767, -32768}};
    // The samples go up to the limits of a signed 16-bit value, the widest input that Sums can
    // look up.
    ColourPlanes planes(6, 1);
    for (int x = 0; x < 6; ++x)
        planes.Set(x, 0, extremes[x]);
    for (Member8 const& m : kMembers8)
    {
        std::vector<unsigned char> out(6 * 4 + 16, 0xA5);
        m.fn(&planes.r, &planes.g, &planes.b, 0, 0, 5, 0, out.data());
        for (int x = 0; x < 6; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(out[x * m.bytesPerPixel + c], Expected8(m, extremes[x], m.bgr ? 2 - c : c))
                    << m.name << " pixel " << x;
        // A fixed number besides the helper's prediction: the red weight 14306 or 9790 or 7852 of
        // a sample far above 16383 must saturate, not wrap to a small byte.
        EXPECT_EQ(out[m.bgr ? 2 : 0], 255) << m.name; // red of (32767, 0, 0)
    }
}

// Compares two implementations with each other: one reads a 2.14 table and shifts by 6, the other
// reads ready-made byte codes. Each pair shares one matrix, otherwise the outputs could differ for
// reasons unrelated to the encoding.
TEST_F(ColourConvert, ShiftAndCodeTableEncodingsAgree)
{
    // A constant seed gives the generator the same sequence in each run, so a failure can be
    // reproduced.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> sample(0, 16383);
    ColourPlanes planes(64, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 64; ++x)
            planes.Set(x, y, {sample(random), sample(random), sample(random)});
    const std::pair<To8, To8> pairs[] = {
        {ColorSpace::Wide65RGBTosRGB8, ColorSpace::Wide65RGBTosRGB8Mac},
        {ColorSpace::Wide65RGBToAdobeRGB8, ColorSpace::Wide65RGBToAdobeRGB8Mac},
        {PrivateColorSpace::Wide65RGBTosRGB8, PrivateColorSpace::Wide65RGBTosRGB8Mac},
    };
    for (auto const& [shift, code] : pairs)
    {
        // The rectangle spans the full 64 by 16 planes and these members add no padding, so both
        // buffers are overwritten completely and can be compared as a whole.
        std::vector<unsigned char> a(64 * 16 * 3), b(64 * 16 * 3);
        shift(&planes.r, &planes.g, &planes.b, 0, 0, 63, 15, a.data());
        code(&planes.r, &planes.g, &planes.b, 0, 0, 63, 15, b.data());
        EXPECT_EQ(a, b);
    }
}

TEST_F(ColourConvert, WinRowPads)
{
    // A rectangle as wide as a 5-pixel plane: rows of 6 pixels in the shared member, 8 in the private one.
    ColourPlanes planes(5, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x)
            planes.Set(x, y, kWhite);
    struct Case
    {
        To8 fn;
        // Bytes from one row start to the next: 6 * 3 = 18 or 8 * 3 = 24.
        int rowBytes;
    };
    const Case cases[] = {{ColorSpace::Wide65RGBTosRGB8Win, 18},
                          {ColorSpace::Wide65RGBToAdobeRGB8Win, 18},
                          {PrivateColorSpace::Wide65RGBTosRGB8Win, 24}};
    for (Case const& c : cases)
    {
        std::vector<unsigned char> out(64, 0xA5);
        c.fn(&planes.r, &planes.g, &planes.b, 0, 0, 4, 1, out.data());
        for (int i = 0; i < 64; ++i)
        {
            const int inRow = i % c.rowBytes;
            // Of each row, 5 * 3 = 15 bytes are pixels and the remaining 3 or 9 are padding that
            // must keep the sentinel. White makes written bytes 255 in whatever channel order.
            const bool written = i < 2 * c.rowBytes && inRow < 15;
            ASSERT_EQ(out[i], written ? 255 : 0xA5) << "row bytes " << c.rowBytes << " byte " << i;
        }
    }
}

// With inclusive ends, an end one less than its start means zero width or height. The calls cover
// an empty column range and an empty row range, and a member must neither write a pixel nor step
// into the padding logic with visible effect.
TEST_F(ColourConvert, EmptyRectangleWritesNothing)
{
    ColourPlanes planes(4, 4);
    FillFixture(planes);
    std::vector<unsigned char> out8(256, 0xA5);
    std::vector<unsigned short> out16(128, 0xA5A5);
    ColorSpace::Wide65RGBTosRGB8Win(&planes.r, &planes.g, &planes.b, 2, 0, 1, 3, out8.data());
    ColorSpace::Wide65RGBTosRGB8Mac(&planes.r, &planes.g, &planes.b, 0, 2, 3, 1, out8.data());
    PrivateColorSpace::Wide65RGBTosRGB8Win(&planes.r, &planes.g, &planes.b, 2, 0, 1, 3, out8.data());
    ColorSpace::Wide65RGBToLab16(&planes.r, &planes.g, &planes.b, 3, 3, 2, 3, out16.data());
    EXPECT_TRUE(std::all_of(out8.begin(), out8.end(), [](unsigned char v) { return v == 0xA5; }));
    EXPECT_TRUE(std::all_of(out16.begin(), out16.end(), [](unsigned short v) { return v == 0xA5A5; }));
}

// ---- working space to 16-bit RGB and Lab ----

using To16 = void (*)(Plane*, Plane*, Plane*, int, int, int, int, unsigned short*);

// The 16-bit counterpart of Member8. It needs no byte order or padding field, because these
// members are checked with rows of exactly kW pixels in R, G, B order.
struct Member16
{
    char const* name;
    To16 fn;
    Mat matrix;
    // Indexed directly from 0 to 65535, without the 32768 offset of the signed tables, so negative
    // sums have to be held at 0 before the lookup.
    unsigned short const* encode;
};

const Member16 kMembers16[] = {
    {"sRGB16", ColorSpace::Wide65RGBTosRGB16, kToSRGB, ColorSpace::invSGamma16},
    {"AdobeRGB16", ColorSpace::Wide65RGBToAdobeRGB16, kToAdobeA, ColorSpace::invGamma2216},
    {"Wide50RGB16", ColorSpace::Wide65RGBToWide50RGB16, kToWide50, ColorSpace::invGamma2216},
    {"private sRGB16", PrivateColorSpace::Wide65RGBTosRGB16, kToSRGB, ColorSpace::invSGamma16},
    {"private AdobeRGB16", PrivateColorSpace::Wide65RGBToAdobeRGB16, kToAdobeA, ColorSpace::invGamma2216},
    {"private Wide50RGB16", PrivateColorSpace::Wide65RGBToWide50RGB16, kToWide50, ColorSpace::invGamma2216},
};

// Lab16 words (L, a, b) and Lab8 bytes of one working-space pixel.
struct LabRef
{
    int L, a, b;    // 16-bit
    int L8, a8, b8; // 8-bit
};

// Goes from the pixel to XYZ, through the three f tables, and then forms L, a and b from
// differences of f. The 16-bit and 8-bit results are both derived from the same f values, not from
// each other, so the 8-bit ones carry no second rounding.
LabRef ExpectedLab(Rgb const& c)
{
    const auto p = Sums(kToXYZ50, c);
    // Z alone is held at 0: its row has the weight -20 for red, so pure red gives a negative sum,
    // which would index before the table. The X and Y rows have positive weights and decoded
    // samples are not negative.
    const int x50 = Floor(p[0], 13), y50 = Floor(p[1], 13), z50 = std::max(0, Floor(p[2], 13));
    const int fX = ColorSpace::XtoFX[x50], fY = ColorSpace::YtoFY[y50], fZ = ColorSpace::ZtoFZ[z50];
    const int L = ColorSpace::YtoL[y50];
    LabRef r;
    r.L = L;
    // a is 500 * (fX - fY) in units of 1/256. With f in 2.14 the factor is 500 * 256 / 16384 = 125
    // / 16, hence the shift by 4; for b it is 200 * 256 / 16384 = 25 / 8, hence the shift by 3.
    r.a = std::clamp((125 * (fX - fY)) >> 4, -32768, 32767);
    r.b = std::clamp((25 * (fY - fZ)) >> 3, -32768, 32767);
    // Adding 128 rounds to the nearest byte. L = 65535 then gives 65663 >> 8 = 256, which is why
    // the result is limited to 255.
    r.L8 = std::min((L + 128) >> 8, 255);
    r.a8 = std::clamp((500 * (fX - fY) + 128) >> 14, -128, 127);
    r.b8 = std::clamp((200 * (fY - fZ) + 128) >> 14, -128, 127);
    return r;
}

TEST_F(ColourConvert, SixteenBitAndLabMembersWriteTheRectangleOnly)
{
    ColourPlanes planes(kW, kH);
    FillFixture(planes);
    // Puts the RGB and Lab members behind one shape so that a single loop can check them; expected
    // returns the three output words of a pixel in memory order.
    struct Any16
    {
        std::string name;
        To16 fn;
        std::function<Rgb(Rgb const&)> expected;
    };
    std::vector<Any16> members;
    for (Member16 const& m : kMembers16)
        members.push_back({m.name, m.fn,
                           [m](Rgb const& c)
                           {
                               const auto p = Sums(m.matrix, c);
                               Rgb out;
                               // A shift by 11 instead of 13 leaves 16 fractional bits, giving the
                               // index two more bits than the 8-bit path uses.
                               for (int i = 0; i < 3; ++i)
                                   out[i] = m.encode[std::clamp(Floor(p[i], 11), 0, 65535)];
                               return out;
                           }});
    const auto lab16 = [](Rgb const& c)
    {
        const LabRef r = ExpectedLab(c);
        // The buffer holds unsigned words, so negative a and b are compared in their two's
        // complement form: -1 is expected as 65535.
        return Rgb{r.L, r.a & 0xFFFF, r.b & 0xFFFF};
    };
    members.push_back({"Lab16", ColorSpace::Wide65RGBToLab16, lab16});
    members.push_back({"private Lab16", PrivateColorSpace::Wide65RGBToLab16, lab16});

    for (Any16 const& m : members)
    {
        std::vector<unsigned short> out(kW * kH * 3 + 16, 0xA5A5);
        m.fn(&planes.r, &planes.g, &planes.b, kBx, kBy, kEx, kEy, out.data());
        for (size_t i = 0; i < out.size(); ++i)
        {
            const int pixel = int(i) / 3, x = pixel % kW, y = pixel / kW;
            // Samples past the image, from the 16 guard words, have y >= kH. That test has to come
            // first, since Inside knows nothing of the image and the short circuit avoids
            // computing a colour for them.
            const int expected = y < kH && Inside(x, y) ? m.expected(ColourAt(x, y))[i % 3] : 0xA5A5;
            ASSERT_EQ(out[i], expected) << m.name << " sample " << i;
        }
    }

    using ToLab8 = To8;
    for (ToLab8 fn : {ColorSpace::Wide65RGBToLab8, PrivateColorSpace::Wide65RGBToLab8})
    {
        std::vector<unsigned char> out(kW * kH * 3 + 16, 0xA5);
        fn(&planes.r, &planes.g, &planes.b, kBx, kBy, kEx, kEy, out.data());
        for (size_t i = 0; i < out.size(); ++i)
        {
            const int pixel = int(i) / 3, x = pixel % kW, y = pixel / kW;
            int expected = 0xA5;
            if (y < kH && Inside(x, y))
            {
                const LabRef r = ExpectedLab(ColourAt(x, y));
                // Masking turns the signed a and b into the byte stored in memory, for example
                // -128 into 0x80.
                expected = (i % 3 == 0 ? r.L8 : (i % 3 == 1 ? r.a8 : r.b8)) & 0xFF;
            }
            ASSERT_EQ(out[i], expected) << "Lab8 byte " << i;
        }
    }
}

// Fixes the layout and the clamps with plain numbers: pixel i starts at element 3 * i, so element
// 4 is a of the red pixel and element 8 is b of the blue one.
TEST_F(ColourConvert, LabWorkedValues)
{
    ColourPlanes planes(3, 1);
    planes.Set(0, 0, kBlack);
    planes.Set(1, 0, kRed);
    planes.Set(2, 0, kBlue);
    unsigned short lab16[9];
    unsigned char lab8[9];
    ColorSpace::Wide65RGBToLab16(&planes.r, &planes.g, &planes.b, 0, 0, 2, 0, lab16);
    ColorSpace::Wide65RGBToLab8(&planes.r, &planes.g, &planes.b, 0, 0, 2, 0, lab8);
    EXPECT_EQ(lab16[0], 0);
    EXPECT_EQ(lab16[1], 0);
    EXPECT_EQ(lab16[2], 0);
    EXPECT_EQ(lab8[0], 0);
    EXPECT_EQ(lab8[1], 0);
    EXPECT_EQ(lab8[2], 0);
    EXPECT_EQ(short(lab16[4]), 32767); // red: a clamped
    EXPECT_EQ((signed char)lab8[4], 127);
    EXPECT_EQ(short(lab16[8]), -32768); // blue: b clamped
    EXPECT_EQ((signed char)lab8[8], -128);
    // White is L* 100 within the tables' truncations.
    ColourPlanes white(1, 1);
    white.Set(0, 0, kWhite);
    ColorSpace::Wide65RGBToLab16(&white.r, &white.g, &white.b, 0, 0, 0, 0, lab16);
    // L spans 0 to 65535 for 0 to 100, so 120 is under 0.2 of an L* unit; 40 in a or b is 40 /
    // 256, about 0.16 of a unit.
    EXPECT_NEAR(lab16[0], 65535, 120);
    EXPECT_NEAR(short(lab16[1]), 0, 40);
    EXPECT_NEAR(short(lab16[2]), 0, 40);
}

// ---- into the working space ----

const Mat kFromSRGB = {5042, 3234, -84, 748, 6845, 599, 115, 595, 7481};
// One unit more for blue makes the last row sum to 8192 instead of 8191. Among the readers below,
// the shared 8-bit sRGB one uses this matrix and the others for sRGB and sYCC use the 7481 one.
const Mat kFromSRGB7482 = {5042, 3234, -84, 748, 6845, 599, 115, 595, 7482};
const Mat kFromAdobe = {7049, 1230, -87, 1046, 6522, 624, 161, 228, 7803};
const Mat kFromWide50 = {8548, -254, -100, -45, 8131, 107, 30, 19, 8142};

// Linear working-space value to a working-space sample: negative 0, otherwise the table held to 16383.
int EncodeWorking(int64_t v)
{
    if (v < 0)
        return 0;
    // Two limits are needed. The inner one keeps the index inside the table when a sum overshoots
    // 1.0, and the outer one holds the table's own result to the largest working-space sample.
    return std::min<int>(ColorSpace::invGamma22[std::min<int64_t>(v, 16383) + 32768], 16383);
}

// The reverse direction of Sums: here the linear values arrive already decoded, and the sum is
// floored to 2.14 before it is encoded.
Rgb MatrixIntoWorking(Mat const& m, std::array<int64_t, 3> const& l)
{
    Rgb out;
    for (int i = 0; i < 3; ++i)
        out[i] = EncodeWorking((m[3 * i] * l[0] + m[3 * i + 1] * l[1] + m[3 * i + 2] * l[2]) >> 13);
    return out;
}

// Every input image in these tests is 7x3 pixels, three samples a pixel.
struct InputMember
{
    char const* name;
    std::function<void(ColourPlanes&, int, int, int, int)> run; // converts the rectangle of its image
    std::function<Rgb(int pixel)> expected;
};

template <class T>
std::vector<T> MakeImage(std::vector<std::array<int, 3>> const& pixels)
{
    std::vector<T> image(kW * kH * 3);
    for (int i = 0; i < kW * kH; ++i)
        for (int c = 0; c < 3; ++c)
            image[3 * i + c] = T(pixels[i % pixels.size()][c]);
    // The list repeats over the 21 pixels by the same modulo that the expected functions use. The
    // cast to T keeps the low bits, so a Lab word such as 0xFE0C is stored as it is.
    return image;
}

using From16 = void (*)(unsigned short const*, Plane*, Plane*, Plane*, int, int, int, int);
using From8 = void (*)(unsigned char const*, Plane*, Plane*, Plane*, int, int, int, int);

// The entry (3, 2, 1) disappears in the reader's shift by 2 and must come out as black, while
// 65535 becomes 16383, the top of the range.
const std::vector<Rgb> kRgb16Pixels = {{0, 0, 0},     {65535, 65535, 65535}, {65535, 0, 0},
                                       {0, 65535, 0}, {0, 0, 65535},         {32768, 32768, 32768},
                                       {3, 2, 1},     {60000, 1000, 65535},  {1000, 50000, 500}};
const std::vector<Rgb> kRgb8Pixels = {{0, 0, 0},   {255, 255, 255}, {255, 0, 0},
                                      {0, 255, 0}, {0, 0, 255},     {128, 128, 128},
                                      {1, 2, 3},   {240, 10, 255},  {30, 200, 5}};
// Besides neutrals, and red, green and blue in YCbCr form, the list holds triples that no RGB
// colour has. (255, 0, 255) gives a red index of 27715 and (0, 255, 0) one of -11485, so the
// decoding tables are read above 16383 and below 0.
const std::vector<Rgb> kYcc8Pixels = {{0, 128, 128}, {255, 128, 128}, {255, 0, 255},
                                      {0, 255, 0},   {128, 128, 128}, {76, 85, 255},
                                      {150, 44, 21}, {29, 255, 107},  {200, 100, 160}};
// L, a, b: a and b as two's complement words or bytes.
const std::vector<Rgb> kLab16Pixels = {
    {0, 0, 0},          {65535, 0, 0},          {32768, 0, 0},           {32768, 0xFE0C, 0},
    {32768, 0, 0xFF38}, {40000, 20000, 0xB1E0}, {65535, 0x8000, 0x8000}, {65535, 0x7FFF, 0x7FFF},
    {0, 0x8000, 0x7FFF}};
// Read as signed bytes, 0xF0 is -16, 0xC4 is -60 and 0xEE is -18; 0x80 and 0x7F are the extremes
// -128 and 127.
const std::vector<Rgb> kLab8Pixels = {{0, 0, 0},         {255, 0, 0},     {128, 0, 0},
                                      {128, 0xF0, 0x20}, {200, 60, 0xC4}, {255, 0x80, 0x80},
                                      {255, 0x7F, 0x7F}, {0, 0x80, 0x7F}, {90, 0x11, 0xEE}};

std::array<int64_t, 3> DecodeRgb(short const* table, Rgb const& index)
{
    // No clamping takes place, so each index must lie in -32768..32767. The RGB inputs reach at
    // most 16383 and the YCbCr ones stay between about -14600 and 30800.
    return {table[index[0] + 32768], table[index[1] + 32768], table[index[2] + 32768]};
}

// fX, fY, fZ (2.14) through the inverse f tables and the Q13 inverse of the XYZ output matrix.
Rgb ExpectedFromLab(int fX, int fY, int fZ)
{
    // The f arguments come straight from L, a and b and may describe colours that cannot exist,
    // giving sums below 0 or above 1.0; EncodeWorking limits those at the end.
    const Mat fromXYZ = {12630, -1936, -2484, -4314, 11771, 704, 315, -758, 10477};
    return MatrixIntoWorking(fromXYZ, {ColorSpace::FXtoX[fX + 32768], ColorSpace::FYtoY[fY + 32768],
                                       ColorSpace::FZtoZ[fZ + 32768]});
}

// Builds the list for both classes from three local helpers, one per kind of input. The lambdas
// outlive this function, so they hold function pointers and matrices by value and refer to nothing
// local.
std::vector<InputMember> InputMembers()
{
    std::vector<InputMember> members;
    const auto add16 = [&](char const* name, From16 fn, Mat m, short const* decode)
    {
        members.push_back(
            {name,
             [fn](ColourPlanes& p, int bx, int by, int ex, int ey)
             {
                 const auto image = MakeImage<unsigned short>(kRgb16Pixels);
                 fn(image.data(), &p.r, &p.g, &p.b, bx, by, ex, ey);
             },
             [m, decode](int pixel)
             {
                 const Rgb& v = kRgb16Pixels[pixel % kRgb16Pixels.size()];
                 // The shift by 2 maps 0..65535 to 0..16383, dropping the two lowest bits; this is
                 // the loss that the round-trip bounds allow for.
                 return MatrixIntoWorking(m, DecodeRgb(decode, {v[0] >> 2, v[1] >> 2, v[2] >> 2}));
             }});
    };
    const auto add8 =
        [&](char const* name, From8 fn, Mat m, short const* decode, std::vector<Rgb> const& pixels, bool ycc)
    {
        members.push_back(
            {name,
             [fn, &pixels](ColourPlanes& p, int bx, int by, int ex, int ey)
             {
                 const auto image = MakeImage<unsigned char>(pixels);
                 fn(image.data(), &p.r, &p.g, &p.b, bx, by, ex, ey);
             },
             [m, decode, &pixels, ycc](int pixel)
             {
                 const Rgb& v = pixels[pixel % pixels.size()];
                 // An 8-bit step is 64 units of the 2.14 index, so 255 reads entry 16320 and not
                 // 16383. The YCbCr branch has the same scale, because 524288 >> 13 is 64.
                 if (!ycc)
                     return MatrixIntoWorking(m, DecodeRgb(decode, {64 * v[0], 64 * v[1], 64 * v[2]}));
                 // Full-range YCbCr factors in 1/524288, 64 per 8-bit step.
                 const int64_t y = v[0], cb = v[1] - 128, cr = v[2] - 128;
                 // The products are summed at full precision and floored once. With y = 255, cb =
                 // -128 and cr = 127 the red index is 227043520 >> 13 = 27715.
                 const Rgb index = {int((524288 * y + 735040 * cr) >> 13),
                                    int((524288 * y - 180416 * cb - 374400 * cr) >> 13),
                                    int((524288 * y + 929024 * cb + 64 * cr) >> 13)};
                 return MatrixIntoWorking(m, DecodeRgb(decode, index));
             }});
    };
    const auto addLab =
        [&](char const* name, std::function<void(ColourPlanes&, int, int, int, int)> run, bool eight)
    {
        members.push_back({name, run,
                           [eight](int pixel)
                           {
                               if (eight)
                               {
                                   const Rgb& v = kLab8Pixels[pixel % kLab8Pixels.size()];
                                   const int fY = ColorSpace::LtoFY[256 * v[0]];
                                   const int a = int8_t(v[1]), b = int8_t(v[2]);
                                   // fX is fY + a / 500 and fZ is fY - b / 200, scaled by 16384.
                                   // Integer division truncates toward zero, unlike Floor: a = -16
                                   // gives -262144 / 500 = -524, not -525.
                                   return ExpectedFromLab(fY + 16384 * a / 500, fY, fY - 16384 * b / 200);
                               }
                               const Rgb& v = kLab16Pixels[pixel % kLab16Pixels.size()];
                               const int fY = ColorSpace::LtoFY[v[0]];
                               const int a = int16_t(v[1]), b = int16_t(v[2]);
                               // a and b carry 8 fractional bits here, so the factor is 16384 /
                               // 256 = 64. The pixel with a = -500 gives exactly -64, and the one
                               // with b = -200 gives fZ = fY + 64.
                               return ExpectedFromLab(fY + 64 * a / 500, fY, fY - 64 * b / 200);
                           }});
    };
    // One row of functions per class, so that both are registered by the same code below. The
    // matrix field exists because the 8-bit sRGB reader is the one place where the two classes
    // expect different coefficients.
    struct Cls
    {
        char const* prefix;
        From16 s16, a16, w16;
        From8 s8, a8, w8, sy, ay, wy;
        From16 lab16;
        From8 lab8;
        Mat sRGB8;
    };
    const Cls classes[] = {
        {"", ColorSpace::sRGB16ToWide65RGB, ColorSpace::AdobeRGB16ToWide65RGB,
         ColorSpace::Wide50RGB16ToWide65RGB, ColorSpace::sRGB8ToWide65RGB, ColorSpace::AdobeRGB8ToWide65RGB,
         ColorSpace::Wide50RGB8ToWide65RGB, ColorSpace::sYCC8ToWide65RGB, ColorSpace::AdobeYCC8ToWide65RGB,
         ColorSpace::Wide50YCC8ToWide65RGB, ColorSpace::Lab16ToWide65RGB, ColorSpace::Lab8ToWide65RGB,
         kFromSRGB7482},
        {"private ", PrivateColorSpace::sRGB16ToWide65RGB, PrivateColorSpace::AdobeRGB16ToWide65RGB,
         PrivateColorSpace::Wide50RGB16ToWide65RGB, PrivateColorSpace::sRGB8ToWide65RGB,
         PrivateColorSpace::AdobeRGB8ToWide65RGB, PrivateColorSpace::Wide50RGB8ToWide65RGB,
         PrivateColorSpace::sYCC8ToWide65RGB, PrivateColorSpace::AdobeYCC8ToWide65RGB,
         PrivateColorSpace::Wide50YCC8ToWide65RGB, PrivateColorSpace::Lab16ToWide65RGB,
         PrivateColorSpace::Lab8ToWide65RGB, kFromSRGB},
    };
    // Keeps the text behind the char pointers in InputMember::name alive after the return. The
    // next call clears it, so names from an earlier result must not be used after that.
    static std::vector<std::string> names;
    names.clear();
    // Reserving up front keeps the strings from moving. Eleven names for each of two classes make
    // 22; beyond 64 the vector could reallocate and leave earlier c_str() pointers dangling.
    names.reserve(64);
    for (Cls const& c : classes)
    {
        const auto name = [&](char const* n)
        { return names.emplace_back(std::string(c.prefix) + n).c_str(); };
        add16(name("sRGB16"), c.s16, kFromSRGB, ColorSpace::sGamma);
        add16(name("AdobeRGB16"), c.a16, kFromAdobe, ColorSpace::gamma22);
        add16(name("Wide50RGB16"), c.w16, kFromWide50, ColorSpace::gamma22);
        add8(name("sRGB8"), c.s8, c.sRGB8, ColorSpace::sGamma, kRgb8Pixels, false);
        add8(name("AdobeRGB8"), c.a8, kFromAdobe, ColorSpace::gamma22, kRgb8Pixels, false);
        add8(name("Wide50RGB8"), c.w8, kFromWide50, ColorSpace::gamma22, kRgb8Pixels, false);
        add8(name("sYCC8"), c.sy, kFromSRGB, ColorSpace::sGamma, kYcc8Pixels, true);
        add8(name("AdobeYCC8"), c.ay, kFromAdobe, ColorSpace::gamma22, kYcc8Pixels, true);
        add8(name("Wide50YCC8"), c.wy, kFromWide50, ColorSpace::gamma22, kYcc8Pixels, true);
        // Copied out of c first, since c refers to the local array and would be invalid by the
        // time the lambda runs.
        const From16 lab16 = c.lab16;
        addLab(
            name("Lab16"),
            [lab16](ColourPlanes& p, int bx, int by, int ex, int ey)
            {
                const auto image = MakeImage<unsigned short>(kLab16Pixels);
                lab16(image.data(), &p.r, &p.g, &p.b, bx, by, ex, ey);
            },
            false);
        const From8 lab8 = c.lab8;
        addLab(
            name("Lab8"),
            [lab8](ColourPlanes& p, int bx, int by, int ex, int ey)
            {
                const auto image = MakeImage<unsigned char>(kLab8Pixels);
                lab8(image.data(), &p.r, &p.g, &p.b, bx, by, ex, ey);
            },
            true);
    }
    return members;
}

// The converse of the output tests: the planes are now the destination, and their initial value
// -12345 marks the samples that a reader left alone.
TEST_F(ColourConvert, InputMembersWriteTheRectangleOnly)
{
    for (InputMember const& m : InputMembers())
    {
        ColourPlanes planes(kW, kH);
        m.run(planes, kBx, kBy, kEx, kEy);
        // Looks two samples beyond each edge, so writes just outside the plane are caught as well.
        // The planes must therefore provide a margin of at least two that also starts out as
        // -12345.
        for (int y = -2; y < kH + 2; ++y)
            for (int x = -2; x < kW + 2; ++x)
            {
                const bool image = x >= 0 && y >= 0 && x < kW && y < kH;
                const Rgb expected =
                    image && Inside(x, y) ? m.expected(x + kW * y) : Rgb{-12345, -12345, -12345};
                ASSERT_EQ(planes.Get(x, y), expected) << m.name << " at (" << x << ", " << y << ")";
            }
        ColourPlanes untouched(kW, kH);
        // The first call has no columns and the second no rows. Both use one plane set that no
        // other call touches.
        m.run(untouched, 3, 0, 2, 2);
        m.run(untouched, 0, 2, 6, 1);
        EXPECT_EQ(untouched.Get(3, 1), (Rgb{-12345, -12345, -12345})) << m.name << " empty rectangle";
    }
}

TEST_F(ColourConvert, InputWorkedValues)
{
    ColourPlanes p(2, 1);
    // 16-bit white reads the tables at 16383, 8-bit white at 16320.
    const unsigned short white16[6] = {65535, 65535, 65535, 0, 0, 65535};
    const unsigned char white8[6] = {255, 255, 255, 0, 0, 255};
    ColorSpace::sRGB16ToWide65RGB(white16, &p.r, &p.g, &p.b, 0, 0, 1, 0);
    const Rgb w16 = p.Get(0, 0);
    // Blue has the weight -84 in the red row, so the sum is negative and EncodeWorking's rule for
    // negative values applies: the sample is 0, not a wrapped large number.
    EXPECT_EQ(p.Get(1, 0)[0], 0) << "sRGB blue has a negative red sum";
    ColorSpace::sRGB8ToWide65RGB(white8, &p.r, &p.g, &p.b, 0, 0, 1, 0);
    const Rgb w8 = p.Get(0, 0);
    EXPECT_EQ(p.Get(1, 0)[0], 0);
    for (int c = 0; c < 3; ++c)
    {
        EXPECT_GT(w16[c], w8[c]);
        EXPECT_GE(w16[c], 16380);
    }

    // Saturated Wide50 YCbCr: a red sum above 32767 still gives 16383.
    const unsigned char ycc[6] = {255, 0, 255, 77, 128, 128};
    ColorSpace::Wide50YCC8ToWide65RGB(ycc, &p.r, &p.g, &p.b, 0, 0, 1, 0);
    EXPECT_EQ(p.Get(0, 0)[0], 16383);

    // A neutral YCbCr pixel is the grey 8-bit RGB pixel (of the 7481 sRGB reader: the shared one's 7482
    // moves blue by a step).
    const unsigned char grey[6] = {77, 77, 77, 77, 77, 77};
    for (auto [fromYcc, fromRgb] :
         {std::pair<From8, From8>{ColorSpace::sYCC8ToWide65RGB, PrivateColorSpace::sRGB8ToWide65RGB},
          {ColorSpace::AdobeYCC8ToWide65RGB, ColorSpace::AdobeRGB8ToWide65RGB},
          {ColorSpace::Wide50YCC8ToWide65RGB, ColorSpace::Wide50RGB8ToWide65RGB},
          {PrivateColorSpace::sYCC8ToWide65RGB, PrivateColorSpace::sRGB8ToWide65RGB}})
    {
        // The rectangle is pixel 1 alone, so both readers take the second triple of their image. Y
        // = 77 with centred chroma and grey 77 give the same index 64 * 77 = 4928, which makes
        // exact equality possible.
        fromYcc(ycc, &p.r, &p.g, &p.b, 1, 0, 1, 0);
        const Rgb a = p.Get(1, 0);
        fromRgb(grey, &p.r, &p.g, &p.b, 1, 0, 1, 0);
        EXPECT_EQ(a, p.Get(1, 0));
    }

    // The shared 8-bit sRGB reader's blue row ends in 7482, the private one's in 7481.
    const unsigned char blue[3] = {0, 0, 255};
    ColourPlanes q(1, 1);
    ColorSpace::sRGB8ToWide65RGB(blue, &q.r, &q.g, &q.b, 0, 0, 0, 0);
    const int shared = q.Get(0, 0)[2];
    PrivateColorSpace::sRGB8ToWide65RGB(blue, &q.r, &q.g, &q.b, 0, 0, 0, 0);
    const int own = q.Get(0, 0)[2];
    const int64_t lb = ColorSpace::sGamma[64 * 255 + 32768];
    // Red and green are zero in this input, so the blue sum is a single product and the two
    // readers can be told apart by that one coefficient.
    EXPECT_EQ(shared, EncodeWorking((7482 * lb) >> 13));
    EXPECT_EQ(own, EncodeWorking((7481 * lb) >> 13));
}

// A round trip returns each channel to a sample whose linear value lies within `bound` units of 1/16384 of
// the original's: decoding truncates to whole units, so dark samples that share a linear value are one.
void ExpectLinearClose(Rgb const& before, Rgb const& after, int bound, char const* what)
{
    for (int c = 0; c < 3; ++c)
    {
        const int a = ColorSpace::gamma22[before[c] + 32768], b = ColorSpace::gamma22[after[c] + 32768];
        // A failed ASSERT leaves just this helper, not the test that called it, so the caller goes
        // on to the next pixel.
        ASSERT_LE(std::abs(a - b), bound)
            << what << " channel " << c << ": " << before[c] << " -> " << after[c];
    }
}

// Sends the same colours out through a 16-bit format and back, and compares them as linear values.
// Starting from sRGB input keeps them inside each target gamut, since clipped colours could not
// return to where they were.
TEST_F(ColourConvert, RoundTripsStayWithinTheTablesQuantisation)
{
    // Working-space colours inside sRGB: made from random sRGB pixels.
    std::mt19937 random(11);
    std::uniform_int_distribution<int> sample(0, 65535);
    constexpr int n = 64;
    std::vector<unsigned short> srgb(n * 3);
    for (auto& v : srgb)
        v = (unsigned short)sample(random);
    ColourPlanes start(n, 1), back(n, 1);
    ColorSpace::sRGB16ToWide65RGB(srgb.data(), &start.r, &start.g, &start.b, 0, 0, n - 1, 0);

    // Bounds in linear units: the output and input matrices each carry one truncation (1 unit, times the
    // row's magnitude sum over 8192 on the way back, at most 1.8), the 16-bit steps lose up to 4 codes
    // (the >> 2 of the reader: about 2.3 linear units at the steepest part of the decoding curve), and
    // the integer matrices are inverses only to about 2/8192 of full scale (4 units).
    struct Trip
    {
        char const* name;
        To16 out;
        From16 in;
        // The largest accepted difference in linear units of 1/16384, so 12 is about 0.07 percent
        // of full scale.
        int bound;
    };
    const Trip trips[] = {
        {"sRGB16", ColorSpace::Wide65RGBTosRGB16, ColorSpace::sRGB16ToWide65RGB, 12},
        {"AdobeRGB16", ColorSpace::Wide65RGBToAdobeRGB16, ColorSpace::AdobeRGB16ToWide65RGB, 12},
        {"Wide50RGB16", ColorSpace::Wide65RGBToWide50RGB16, ColorSpace::Wide50RGB16ToWide65RGB, 12},
        // Lab adds the truncations of the f tables (1/16384 in f, up to 3 f^2 in Y) and of a and b (1/256).
        {"Lab16", ColorSpace::Wide65RGBToLab16, ColorSpace::Lab16ToWide65RGB, 16},
    };
    for (Trip const& t : trips)
    {
        std::vector<unsigned short> buffer(n * 3);
        t.out(&start.r, &start.g, &start.b, 0, 0, n - 1, 0, buffer.data());
        t.in(buffer.data(), &back.r, &back.g, &back.b, 0, 0, n - 1, 0);
        // Recomputes the differences that ExpectLinearClose checks in order to keep the largest,
        // which goes into the test report as a property and shows how much of the bound is used.
        int worst = 0;
        for (int x = 0; x < n; ++x)
        {
            ExpectLinearClose(start.Get(x, 0), back.Get(x, 0), t.bound, t.name);
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(ColorSpace::gamma22[start.Get(x, 0)[c] + 32768] -
                                                 ColorSpace::gamma22[back.Get(x, 0)[c] + 32768]));
        }
        RecordProperty(t.name, worst);
    }
}

// ---- working space to YCC ----

using ToCrCbY = void (*)(Plane*, Plane*, Plane*, int, int, int, int, int, unsigned short*);

// Exactly one of the three function pointers is set per entry. RunYcc tests them in the order to8,
// to16, toCrCbY, and the tests treat a set to8 as the sign of 8-bit output.
struct YccMember
{
    char const* name;
    To8 to8;
    To16 to16;
    ToCrCbY toCrCbY;
    Mat matrix;
    short const* encode;
};

// Y, Cb, Cr of one working-space pixel: bytes when eight, else words.
Rgb ExpectedYcc(YccMember const& m, Rgb const& c, bool eight)
{
    const auto p = Sums(m.matrix, c);
    int64_t e[3];
    for (int i = 0; i < 3; ++i)
        e[i] = m.encode[Idx(Floor(p[i], 13))];
    // The encoded values are 2.14 and the factors Q13, so a shift by 19 leaves 8 bits and one by
    // 11 leaves 16. The offset centres the chroma within that range.
    const int shift = eight ? 19 : 11, offset = eight ? 128 : 32768, top = eight ? 255 : 65535;
    // The Y factors sum to 8192, so equal channels keep their value. The Cr factors sum to 0, but
    // the Cb ones to -1, which pulls the Cb of a grey just below its centre before the floor.
    const int y = Floor(2449 * e[0] + 4809 * e[1] + 934 * e[2], shift);
    const int cb = Floor(4096 * e[2] - 1383 * e[0] - 2714 * e[1], shift);
    const int cr = Floor(4096 * e[0] - 3430 * e[1] - 666 * e[2], shift);
    return {std::clamp(y, 0, top), std::clamp(cb + offset, 0, top), std::clamp(cr + offset, 0, top)};
}

// The worked-value test picks entries 0 and 3 by position, sYCC8 and sYCC16, so new entries belong
// after those.
const YccMember kYccMembers[] = {
    {"sYCC8", ColorSpace::Wide65RGBTosYCC8, nullptr, nullptr, kToSRGB, ColorSpace::invSGamma},
    {"AdobeYCC8", ColorSpace::Wide65RGBToAdobeYCC8, nullptr, nullptr, kToAdobeA, ColorSpace::invGamma22},
    {"Wide50YCC8", ColorSpace::Wide65RGBToWide50YCC8, nullptr, nullptr, kToWide50, ColorSpace::invGamma22},
    {"sYCC16", nullptr, ColorSpace::Wide65RGBTosYCC16, nullptr, kToSRGB, ColorSpace::invSGamma},
    {"AdobeYCC16", nullptr, ColorSpace::Wide65RGBToAdobeYCC16, nullptr, kToAdobeA, ColorSpace::invGamma22},
    {"Wide50YCC16", nullptr, ColorSpace::Wide65RGBToWide50YCC16, nullptr, kToWide50, ColorSpace::invGamma22},
    {"sCrCbY16", nullptr, nullptr, ColorSpace::Wide65RGBTosCrCbY16, kToSRGB, ColorSpace::invSGamma},
    {"AdobeCrCbY16", nullptr, nullptr, ColorSpace::Wide65RGBToAdobeCrCbY16, kToAdobeA,
     ColorSpace::invGamma22},
    {"Wide50CrCbY16", nullptr, nullptr, ColorSpace::Wide65RGBToWide50CrCbY16, kToWide50,
     ColorSpace::invGamma22},
    {"private sYCC8", PrivateColorSpace::Wide65RGBTosYCC8, nullptr, nullptr, kToSRGB, ColorSpace::invSGamma},
    {"private AdobeYCC8", PrivateColorSpace::Wide65RGBToAdobeYCC8, nullptr, nullptr, kToAdobeA,
     ColorSpace::invGamma22},
    {"private Wide50YCC8", PrivateColorSpace::Wide65RGBToWide50YCC8, nullptr, nullptr, kToWide50,
     ColorSpace::invGamma22},
    {"private sYCC16", nullptr, PrivateColorSpace::Wide65RGBTosYCC16, nullptr, kToSRGB,
     ColorSpace::invSGamma},
    {"private AdobeYCC16", nullptr, PrivateColorSpace::Wide65RGBToAdobeYCC16, nullptr, kToAdobeA,
     ColorSpace::invGamma22},
    {"private Wide50YCC16", nullptr, PrivateColorSpace::Wide65RGBToWide50YCC16, nullptr, kToWide50,
     ColorSpace::invGamma22},
};

// Runs a YCC member over the rectangle of the planes and returns every pixel of a kW-wide image as Y, Cb,
// Cr (untouched pixels keep the sentinel). The CrCbY members get an odd pitch, 7 bytes past 6 * kW.
std::vector<Rgb> RunYcc(YccMember const& m, ColourPlanes& planes, int bx, int by, int ex, int ey, int height)
{
    std::vector<Rgb> pixels;
    if (m.to8 != nullptr)
    {
        std::vector<unsigned char> out(kW * height * 3, 0xA5);
        m.to8(&planes.r, &planes.g, &planes.b, bx, by, ex, ey, out.data());
        for (int i = 0; i < kW * height; ++i)
            pixels.push_back({out[3 * i], out[3 * i + 1], out[3 * i + 2]});
    }
    else if (m.to16 != nullptr)
    {
        std::vector<unsigned short> out(kW * height * 3, 0xA5A5);
        m.to16(&planes.r, &planes.g, &planes.b, bx, by, ex, ey, out.data());
        for (int i = 0; i < kW * height; ++i)
            pixels.push_back({out[3 * i], out[3 * i + 1], out[3 * i + 2]});
    }
    else
    {
        // That makes 49 bytes per row, so row 1 starts at an odd address offset. A member that
        // counted the pitch in words, or ignored it, would put its rows elsewhere.
        const int rowBytes = 6 * kW + 7;
        std::vector<unsigned short> storage((rowBytes * height + 8) / 2, 0xA5A5);
        m.toCrCbY(&planes.r, &planes.g, &planes.b, bx, by, ex, ey, rowBytes, storage.data());
        unsigned char const* bytes = reinterpret_cast<unsigned char const*>(storage.data());
        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < kW; ++x)
            {
                unsigned short w[3];
                // Copied bytewise because the words of odd rows are not aligned. The sentinel
                // survives this, as 0xA5A5 reads the same from any byte offset.
                std::memcpy(w, bytes + y * rowBytes + 6 * x, 6);
                // Memory order is Cr, Cb, Y; the swap lets the callers compare one order for all
                // members.
                pixels.push_back({w[2], w[1], w[0]});
            }
            // The check is an EXPECT because GoogleTest's ASSERT macros need a function that
            // returns void.
            for (int i = 6 * kW; i < rowBytes; ++i)
                EXPECT_EQ(bytes[y * rowBytes + i], 0xA5) << m.name << " pitch byte " << i;
        }
    }
    return pixels;
}

TEST_F(ColourConvert, YccMembersWriteTheRectangleOnly)
{
    ColourPlanes planes(kW, kH);
    FillFixture(planes);
    for (YccMember const& m : kYccMembers)
    {
        const bool eight = m.to8 != nullptr;
        const int untouched = eight ? 0xA5 : 0xA5A5;
        const auto pixels = RunYcc(m, planes, kBx, kBy, kEx, kEy, kH);
        for (int i = 0; i < kW * kH; ++i)
        {
            const int x = i % kW, y = i / kW;
            const Rgb expected =
                Inside(x, y) ? ExpectedYcc(m, ColourAt(x, y), eight) : Rgb{untouched, untouched, untouched};
            ASSERT_EQ(pixels[i], expected) << m.name << " at (" << x << ", " << y << ")";
        }
        // The end column 3 lies one before the start column 4, so the width is 0 and each pixel
        // must still hold the sentinel.
        const auto none = RunYcc(m, planes, 4, 0, 3, 2, kH);
        EXPECT_TRUE(std::all_of(none.begin(), none.end(),
                                [&](Rgb const& p) {
                                    return p == Rgb{untouched, untouched, untouched};
                                }))
            << m.name << " empty rectangle";
    }
}

TEST_F(ColourConvert, YccWorkedValuesAndSamplesAboveTheRange)
{
    // Black, then samples whose matrix results run past 32767 (held at the table's end).
    const Rgb pixels[] = {{0, 0, 0},         {-5, -300, 0},         {32767, 0, 0},
                          {0, 32767, 32767}, {32767, 32767, 32767}, {0, 0, 32767},
                          {32767, -32768, 0}};
    ColourPlanes planes(kW, 1);
    for (int x = 0; x < kW; ++x)
        planes.Set(x, 0, pixels[x]);
    for (YccMember const& m : kYccMembers)
    {
        const bool eight = m.to8 != nullptr;
        const auto out = RunYcc(m, planes, 0, 0, kW - 1, 0, 1);
        // Black has zero luma and both chroma values exactly at the centre, because a sum of zero
        // is not moved by the floor.
        EXPECT_EQ(out[0], (eight ? Rgb{0, 128, 128} : Rgb{0, 32768, 32768})) << m.name;
        EXPECT_EQ(out[1], out[0]) << m.name << " negative samples decode to 0";
        for (int x = 2; x < kW; ++x)
            EXPECT_EQ(out[x], ExpectedYcc(m, pixels[x], eight)) << m.name << " pixel " << x;
    }
    // Mid grey leaves the sRGB matrix with three equal linear values, so the encoded values are equal
    // (v): Cr is centred, Cb is 128 + floor(-v / 2^19) = 127 (the Cb row sums to -1), Y = v / 64; in 16 bits
    // Cb is 32768 + floor(-v / 2048) and Y 4 v.
    const auto sums = Sums(kToSRGB, kGrey);
    // The matrix rows sum to 8193, 8192 and 8194, so the results exceed the decoded grey l by l /
    // 8192 and 2 * l / 8192. Both extras vanish in the floor as long as l is below 4096, and the
    // two asserts confirm it before v is used for all three channels.
    ASSERT_EQ(Floor(sums[0], 13), Floor(sums[1], 13));
    ASSERT_EQ(Floor(sums[2], 13), Floor(sums[1], 13));
    const int v = ColorSpace::invSGamma[Idx(Floor(sums[0], 13))];
    ColourPlanes grey(kW, 1);
    for (int x = 0; x < kW; ++x)
        grey.Set(x, 0, kGrey);
    EXPECT_EQ(RunYcc(kYccMembers[0], grey, 0, 0, 0, 0, 1)[0], (Rgb{v / 64, 127, 128}));
    EXPECT_EQ(RunYcc(kYccMembers[3], grey, 0, 0, 0, 0, 1)[0], (Rgb{4 * v, 32768 + Floor(-v, 11), 32768}));

    // With a pitch of 6 * width the CrCbY members address the pixels of the Y, Cb, Cr members.
    ColourPlanes fixture(kW, kH);
    FillFixture(fixture);
    std::vector<unsigned short> crcby(kW * kH * 3, 0), ycc(kW * kH * 3, 0);
    // A pitch of 6 * 7 = 42 bytes leaves no gap between rows, so the buffer can be indexed as
    // plain words, three per pixel.
    ColorSpace::Wide65RGBToAdobeCrCbY16(&fixture.r, &fixture.g, &fixture.b, 0, 0, kW - 1, kH - 1, 6 * kW,
                                        crcby.data());
    ColorSpace::Wide65RGBToAdobeYCC16(&fixture.r, &fixture.g, &fixture.b, 0, 0, kW - 1, kH - 1, ycc.data());
    for (int i = 0; i < kW * kH; ++i)
    {
        // The first and third words change places between the two layouts, while Cb stays in the
        // middle. The values must match exactly, since both members use the same matrix, table and
        // factors.
        ASSERT_EQ(crcby[3 * i], ycc[3 * i + 2]);
        ASSERT_EQ(crcby[3 * i + 1], ycc[3 * i + 1]);
        ASSERT_EQ(crcby[3 * i + 2], ycc[3 * i]);
    }
}

} // namespace
