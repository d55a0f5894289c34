// The output classes (8- and 16-bit RGB, YCbCr and black and white) through the generated classes:
// worked values of each output conversion, the turn of a tile into an offset destination, and the
// classes that differ only in their working space writing the same bytes as each would on its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ColorSpace.h"
#include "HfConverter.h"
#include "HfConverterFactory.h"
#include "HfDocument.h"
#include "HfImage.h"
#include "HfPixelConverter.h"
#include "HfPixmap.h"
#include "HfRotateImage.h"
#include "HfTile.h"
#include "OWPixmap.h"

using tavu_morvane::ColorSpace;

namespace
{

// Rectangles are given as left, top, right, bottom with the right and bottom edges excluded:
// Rect(10, 20, 15, 22) covers columns 10 to 14 and rows 20 to 21, so 5 by 2 pixels.
typedef XpRectTemplate<long> Rect;
// Components are widened to int so that one type holds 8-bit values, 16-bit codes up to 65535 and
// the -1 that marks an unchecked expectation.
typedef std::array<int, 3> Triple;
// One source pixel, an element for each of planes 0, 1 and 2. Full scale is 16384, which leaves
// room for negative samples and for values up to 32767, almost twice full scale.
typedef std::array<int16_t, 3> Samples;
using D = hfConverterDestination;
using O = hfOutPolicy;
using T = hfTonePolicy;

class PixelConvOutputs : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite. Linear() and the expected values index the
    // ColorSpace gamma tables directly, so the tables have to be prepared before any test body
    // reads them.
    static void SetUpTestSuite() { ColorSpace::PrepareGammas(); }
};

// Builds a source image by calling f once for each pixel, row by row, and storing elements 0, 1
// and 2 of its result in planes 0, 1 and 2. Callers describe an image as a formula of its
// coordinates.
XpSharedPtr<HfPixmap> Source(long width, long height, const std::function<Samples(long, long)>& f)
{
    auto* source = new HfPixmapOstrel;
    // The shared pointer owns the pixmap from here on. The raw pointer stays valid as long as it
    // does and is kept because the plane access below needs the concrete type, not HfPixmap.
    XpSharedPtr<HfPixmap> pixmap(source);
    EXPECT_EQ(source->Create(width, height), 0);
    for (long y = 0; y < height; ++y)
        for (long x = 0; x < width; ++x)
        {
            const Samples s = f(x, y);
            source->GetPixmap()->GetPlane0()->GetLine(y)[x] = s[0];
            source->GetPixmap()->GetPlane1()->GetLine(y)[x] = s[1];
            source->GetPixmap()->GetPlane2()->GetLine(y)[x] = s[2];
        }
    return pixmap;
}

// Creates the pixmap type that belongs to the enum value; anything other than the two RGB values
// gives YCbCr444_8. PixelAt and OwnTraversal cast back to the concrete type without a check, so
// they must be passed the same value.
XpSharedPtr<HfPixmap> Destination(D destination, long width, long height)
{
    XpSharedPtr<HfPixmap> pixmap;
    if (destination == D::HfPixmapRGB_8)
        pixmap = XpSharedPtr<HfPixmap>(new HfPixmapRGB_8);
    else if (destination == D::HfPixmapRGB_16)
        pixmap = XpSharedPtr<HfPixmap>(new HfPixmapRGB_16);
    else
        pixmap = XpSharedPtr<HfPixmap>(new HfPixmapYCbCr444_8);
    EXPECT_EQ(pixmap->Create(width, height), 0);
    // A fixed fill gives each byte a known value before conversion. Whole buffers can then be
    // compared, since bytes that no converter writes are equal on both sides, and a conversion
    // that writes nothing can be recognised by an unchanged buffer.
    std::memset(pixmap->GetBuffer(), 0x5A, size_t(pixmap->GetBufferBytes()));
    return pixmap;
}

std::string BufferOf(const HfPixmap& pixmap)
{
    // The length is passed explicitly because pixel data contains zero bytes, at which a string
    // built from the pointer alone would end.
    return std::string(static_cast<const char*>(pixmap.GetBuffer()), size_t(pixmap.GetBufferBytes()));
}

// Components of pixel (x, y), whatever the destination's pixel type.
Triple PixelAt(D destination, const XpSharedPtr<HfPixmap>& pixmap, long x, long y)
{
    if (destination == D::HfPixmapRGB_8)
    {
        const auto& p = static_cast<HfPixmapRGB_8&>(*pixmap).GetPixmap()->GetPlane0()->GetLine(y)[x];
        return {p.r, p.g, p.b};
    }
    if (destination == D::HfPixmapRGB_16)
    {
        const auto& p = static_cast<HfPixmapRGB_16&>(*pixmap).GetPixmap()->GetPlane0()->GetLine(y)[x];
        return {p.r, p.g, p.b};
    }
    // Reached for any destination that is not RGB, mirroring the last branch of Destination(). The
    // order returned is Y, Cb, Cr, so element 0 is the luma in the tests below.
    const auto& p = static_cast<HfPixmapYCbCr444_8&>(*pixmap).GetPixmap()->GetPlane0()->GetLine(y)[x];
    return {p.y, p.cb, p.cr};
}

XpSharedPtr<HfDocument> Document(int workingColorSpace)
{
    XpSharedPtr<HfDocument> document(new HfDocument(hfDocumentTypeRaw));
    document->GetImageInformation()->SetWorkingColorSpace(static_cast<hfColorSpace>(workingColorSpace));
    return document;
}

// Fills in the two policies that are the same throughout these tests, no histogram and no
// out-of-bounds check, so callers name only what varies. The braces follow the member order of
// HfConverterKey, where the working space comes second although it is the last parameter here.
HfConverterKey Key(D destination, O out, T tone, hfWorkPolicy work = hfWorkPolicy::HfWide65RGBtosRGB_fixed)
{
    return HfConverterKey{destination, work,
                          out,         hfHistPolicy::HfPixelNoHistogram,
                          tone,        hfOobPolicy::HfPixelOobCheckerNoCheck};
}

// The generated class of `key`, run unturned over one row of samples with shading off; identity
// tone tables in the curve classes.
std::vector<Triple> Convert(const HfConverterKey& key, const std::vector<Samples>& samples)
{
    const HfConverterInstance* instance = HfConverterFactory::FindInstance(key);
    EXPECT_NE(instance, nullptr);
    // The expectation above does not end the function, so this return avoids using a null
    // instance. The caller then gets an empty vector instead of one result per sample.
    if (instance == nullptr)
        return {};
    const long n = long(samples.size());
    // The samples form an image n wide and one high, so sample i is column i and result i is read
    // back from column i.
    XpSharedPtr<HfPixmap> source = Source(n, 1, [&](long x, long) { return samples[size_t(x)]; });
    XpSharedPtr<HfPixmap> destination = Destination(key.destination, n, 1);
    XpSharedPtr<HfDocument> document = Document(1);
    std::unique_ptr<HfConverter> converter(instance->make(hfRotateNone, 0));
    converter->Initialize(document, hfImageTypeMain, nullptr);
    EXPECT_EQ(converter->Convert(document, XpSharedPtr<HfTile>(new HfTile(source, Rect(0, 0, n, 1))),
                                 XpSharedPtr<HfTile>(new HfTile(destination, Rect(0, 0, n, 1)))),
              0);
    std::vector<Triple> out;
    for (long x = 0; x < n; ++x)
        out.push_back(PixelAt(key.destination, destination, x, 0));
    return out;
}

Triple ConvertOne(const HfConverterKey& key, const Samples& s)
{
    // at() throws std::out_of_range when Convert() found no class and returned nothing, so the
    // test fails there instead of reading past the end of an empty vector.
    return Convert(key, {s}).at(0);
}

// Output conversion of three linear values (16384 = 1.0) into 16-bit codes: matrix, shift by 11,
// limits 0..65535, table.
Triple Encode16(const int (*m)[3], const unsigned short* table, int lr, int lg, int lb)
{
    // An independent calculation of what a 16-bit output class must write. For example, the first
    // row of kSRGB with three values of 16384 gives 8192 * 16384 >> 11 = 65536, which is held at
    // entry 65535. A negative sum is held at entry 0. With the matrices below and inputs up to
    // 32767 the sums stay within int.
    Triple out;
    for (int c = 0; c < 3; ++c)
        out[size_t(c)] = table[std::clamp((m[c][0] * lr + m[c][1] * lg + m[c][2] * lb) >> 11, 0, 65535)];
    return out;
}

// Matrices from linear working values to the output space, one row for each output channel. The
// rows sum to about 8192, which with the shift by 11 maps 16384 to about 65536. The rounding of
// the coefficients shows in grey: the second row here sums to 8191, so full-scale grey reaches
// table index 8191 * 8 = 65528, not 65535.
const int kSRGB[3][3] = {{14308, -6822, 706}, {-1555, 10613, -867}, {-96, -740, 9028}};
const int kAdobe[3][3] = {{9790, -1855, 258}, {-1555, 10613, -866}, {-157, -272, 8620}};
const int kWide50[3][3] = {{7852, 245, 93}, {44, 8255, -108}, {-29, -20, 8242}};

int Linear(int v)
{
    // The table covers the whole signed 16-bit range, so the offset moves -32768 to index 0 and
    // 32767 to index 65535. Taking v as int keeps the addition from overflowing.
    return ColorSpace::gamma22[32768 + v];
}

} // namespace

// ---- RGB output ----------------------------------------------------------------------------------

TEST_F(PixelConvOutputs, RgbOutputWorkedValues)
{
    const unsigned short* sRGB = ColorSpace::invSGamma16;
    const unsigned short* g22 = ColorSpace::invGamma2216;
    struct Out
    {
        O policy;
        const int (*matrix)[3];
        const unsigned short* table;
    };
    // The order matters: index o also selects the row of white[] with the expected codes for the
    // same output space.
    const Out outs[] = {{O::HfWide65RGBtosRGB, kSRGB, sRGB},
                        {O::HfWide65RGBtoAdobeRGB, kAdobe, g22},
                        {O::HfWide65RGBtoWide50RGB, kWide50, g22}};

    // Full-scale grey: 8 x the row sums, held at 65535.
    const Triple white[] = {{sRGB[65535], sRGB[65528], sRGB[65535]},
                            {g22[65535], g22[65535], g22[65528]},
                            {g22[65520], g22[65528], g22[65535]}};
    for (int o = 0; o < 3; ++o)
        for (T tone : {T::HfPixelToneCurveIsStraight, T::HfPixelToneCurve})
        {
            const Triple got16 =
                ConvertOne(Key(D::HfPixmapRGB_16, outs[o].policy, tone), {16384, 16384, 16384});
            const Triple got8 =
                ConvertOne(Key(D::HfPixmapRGB_8, outs[o].policy, tone), {16384, 16384, 16384});
            // Only the straight class is held to the exact white codes. The curve class rebuilds
            // its channels and can come out slightly off, as the mid-grey case below shows, so for
            // it only the relation between 8 and 16 bits is checked here.
            if (tone == T::HfPixelToneCurveIsStraight)
            {
                EXPECT_EQ(got16, white[o]) << o;
            }
            // The 8-bit classes must write the high byte of the 16-bit code, cut off and not
            // rounded.
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(got8[size_t(c)], got16[size_t(c)] >> 8) << o << " channel " << c;
        }
    // Without shading the straight classes decode the samples themselves: at and below 0 (and up to
    // 198) every channel is entry 0 of the table.
    for (const Out& out : outs)
        for (const Samples& dark : {Samples{0, 0, 0}, Samples{-1, -32768, 0}, Samples{198, -5, 100}})
            EXPECT_EQ(ConvertOne(Key(D::HfPixmapRGB_16, out.policy, T::HfPixelToneCurveIsStraight), dark),
                      (Triple{out.table[0], out.table[0], out.table[0]}))
                << int(out.policy) << " " << dark[0];

    // Mid grey: the straight class decodes each sample; the rebuild of the curve class gives
    // 32768, 32769, 32760 and so decodes blue from 8190.
    const int mid = Linear(8192);
    // The rebuilt values are four times the sample scale: 32768 and 32769 both divide down to
    // 8192, while 32760 gives 8190. That is why only the blue argument differs between the two
    // expected triples.
    for (const Out& out : outs)
    {
        const Triple straight =
            ConvertOne(Key(D::HfPixmapRGB_16, out.policy, T::HfPixelToneCurveIsStraight), {8192, 8192, 8192});
        const Triple curve =
            ConvertOne(Key(D::HfPixmapRGB_16, out.policy, T::HfPixelToneCurve), {8192, 8192, 8192});
        EXPECT_EQ(straight, Encode16(out.matrix, out.table, mid, mid, mid));
        EXPECT_EQ(curve, Encode16(out.matrix, out.table, mid, mid, Linear(8190)));
        // Makes sure the case can tell the two classes apart. If the codes for 8190 and 8192 fell
        // together, both expectations above would hold even for a curve class that skipped the
        // rebuild.
        EXPECT_NE(curve[2], straight[2]);
    }
}

// 8-bit Adobe RGB and wide-gamut D50 output bytes.
TEST_F(PixelConvOutputs, Rgb8AdobeAndWide50WorkedValues)
{
    struct Case
    {
        Samples samples;
        Triple adobe, wide50;
    };
    // Each row gives the samples and then the bytes for Adobe RGB and Wide50. The single-channel
    // rows show the matrix at work: full red puts 23 into Wide50 green because the coefficient 44
    // gives about 44 * 16384 >> 11 = 352, which the gamma table lifts strongly, while the negative
    // coefficient for blue is held at 0.
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {{4096, 4096, 4096}, {63, 63, 63}, {63, 63, 63}},
        {{8192, 8192, 8192}, {127, 127, 127}, {127, 127, 127}},
        {{16383, 16383, 16383}, {255, 255, 255}, {255, 255, 255}},
        {{16384, 16384, 16384}, {255, 255, 255}, {255, 255, 255}},
        {{16383, 0, 0}, {255, 0, 0}, {251, 23, 0}},
        {{0, 16383, 0}, {0, 255, 0}, {51, 255, 0}},
        {{0, 0, 16383}, {53, 0, 255}, {33, 0, 255}},
    };
    std::vector<Samples> samples;
    for (const Case& c : cases)
        samples.push_back(c.samples);
    // The expected bytes are the same for all three working-space policies, so each of them is run
    // against the one table.
    for (hfWorkPolicy work :
         {hfWorkPolicy::HfWide65RGBtosRGB_fixed, hfWorkPolicy::HfWide65RGBtoAdobeRGB_fixed,
          hfWorkPolicy::HfWide65RGBtoWide50RGB_fixed})
    {
        const auto adobe = Convert(
            Key(D::HfPixmapRGB_8, O::HfWide65RGBtoAdobeRGB, T::HfPixelToneCurveIsStraight, work), samples);
        const auto wide50 = Convert(
            Key(D::HfPixmapRGB_8, O::HfWide65RGBtoWide50RGB, T::HfPixelToneCurveIsStraight, work), samples);
        for (size_t i = 0; i < samples.size(); ++i)
        {
            EXPECT_EQ(adobe[i], cases[i].adobe)
                << samples[i][0] << "," << samples[i][1] << "," << samples[i][2];
            EXPECT_EQ(wide50[i], cases[i].wide50)
                << samples[i][0] << "," << samples[i][1] << "," << samples[i][2];
        }
    }
    // The decoding saturates above 22454 and is 0 up to 198.
    for (int v = 22455; v <= 32767; ++v)
        ASSERT_EQ(Linear(v), 32767) << v;
    for (int v = -32768; v <= 198; ++v)
        ASSERT_EQ(Linear(v), 0) << v;
    // These two checks pin the exact ends of the flat ranges. The loops above would also pass if
    // the table saturated earlier or stayed at 0 for longer.
    EXPECT_LT(Linear(22454), 32767);
    EXPECT_EQ(Linear(199), 1);
}

// The turn reads only the edges of the destination rectangle that the Parts name.
TEST_F(PixelConvOutputs, TurnedTilesLandInAnOffsetDestination)
{
    const HfConverterKey key = Key(D::HfPixmapRGB_16, O::HfWide65RGBtosRGB, T::HfPixelToneCurveIsStraight);
    const HfConverterInstance* instance = HfConverterFactory::FindInstance(key);
    ASSERT_NE(instance, nullptr);
    auto label = [](long x, long y)
    {
        const int16_t v = int16_t(2000 + 300 * x + 1500 * y);
        return Samples{v, v, v};
    };
    XpSharedPtr<HfPixmap> source = Source(16, 23, label);
    XpSharedPtr<HfDocument> document = Document(1);
    const Rect sourceRect(10, 20, 15, 22);
    struct Case
    {
        // Passed to make() as a hfRotateDirection. Odd values exchange width and height, so the
        // source tile of 5 by 2 needs a destination rectangle of 2 by 5.
        int direction;
        Rect destinationRect;
        // The pixmap ends exactly at the right and bottom edges of the destination rectangle,
        // while the rectangle starts well inside it, so the offset has to be applied to both
        // columns and rows.
        long width, height;
        std::array<long, 4> moves[3]; // source x, y -> destination column, row
    };
    // For direction 1 a source pixel goes to column 20 + (y - 20) and row 400 + (14 - x): (10, 20)
    // lands at (20, 404). For direction 3 it goes to column 304 - (y - 20) and row 10 + (x - 10):
    // (10, 21) lands at (303, 10).
    const Case cases[] = {
        {1, Rect(20, 400, 22, 405), 22, 405, {{14, 20, 20, 400}, {10, 20, 20, 404}, {14, 21, 21, 400}}},
        {3, Rect(303, 10, 305, 15), 305, 15, {{10, 20, 304, 10}, {11, 20, 304, 11}, {10, 21, 303, 10}}},
    };
    for (const Case& c : cases)
    {
        XpSharedPtr<HfPixmap> destination = Destination(key.destination, c.width, c.height);
        std::unique_ptr<HfConverter> converter(instance->make(hfRotateDirection(c.direction), 0));
        ASSERT_EQ(converter->Convert(document, XpSharedPtr<HfTile>(new HfTile(source, sourceRect)),
                                     XpSharedPtr<HfTile>(new HfTile(destination, c.destinationRect))),
                  0);
        // The expected pixel comes from the same class run unturned on a single sample, so this
        // loop depends on the worked-value tests for the colour itself and deals only with
        // position.
        for (const auto& m : c.moves)
            EXPECT_EQ(PixelAt(key.destination, destination, m[2], m[3]), ConvertOne(key, label(m[0], m[1])))
                << "direction " << c.direction << " source " << m[0] << "," << m[1];
    }
    // Any other direction writes nothing and still succeeds.
    XpSharedPtr<HfPixmap> destination = Destination(key.destination, 22, 405);
    const std::string before = BufferOf(*destination);
    // 5 lies outside the directions 0 to 3 that the other tests use. The destination rectangle has
    // the unturned size of the source tile and fits the pixmap, and the buffer must still hold the
    // fill from Destination() afterwards.
    std::unique_ptr<HfConverter> converter(instance->make(hfRotateDirection(5), 0));
    EXPECT_EQ(converter->Convert(document, XpSharedPtr<HfTile>(new HfTile(source, sourceRect)),
                                 XpSharedPtr<HfTile>(new HfTile(destination, Rect(10, 20, 15, 22)))),
              0);
    EXPECT_EQ(BufferOf(*destination), before);
}

// ---- YCbCr and black and white -----------------------------------------------------------------

TEST_F(PixelConvOutputs, YCbCrAndBlackAndWhiteWorkedValues)
{
    struct Case
    {
        Samples samples;
        Triple sYCC, adobeYCC, wide50YCC;
        int sY, adobeY, wide50Y; // black and white: Cb and Cr 128
    };
    // Marks a value that is not checked. It cannot be mistaken for a real result because the
    // components read back are unsigned bytes.
    const int any = -1;
    // Where a colour triple is given, its first element equals the black and white value of the
    // same space, for instance 69, 105 and 163 for full green. Grey does not always give a chroma
    // of exactly 128; several cells expect 127. In the last row only the Wide50 black and white
    // value is checked.
    const Case cases[] = {
        {{0, 0, 0}, {0, 128, 128}, {0, 128, 128}, {0, 128, 128}, 0, 0, 0},
        {{-5, -32768, 0}, {0, 128, 128}, {0, 128, 128}, {0, 128, 128}, 0, 0, 0},
        {{16384, 16384, 16384}, {255, 127, 128}, {255, 127, 128}, {255, 127, 127}, 255, 255, 255},
        {{32767, 32767, 32767}, {255, 127, 128}, {255, 127, 128}, {255, 127, 128}, 255, 255, 255},
        {{8192, 8192, 8192}, {129, 127, 128}, {127, 127, 128}, {127, 127, 127}, 129, 127, 127},
        {{0, 16384, 0}, {69, 40, 0}, {105, 37, 0}, {163, 26, 48}, 69, 105, 163},
        {{16384, 0, 0}, {2, 110, 255}, {1, 103, 255}, {86, 67, 245}, 2, 1, 86},
        {{0, 0, 16384}, {0, 255, 187}, {0, 255, 172}, {18, 255, 138}, 0, 0, 18},
        {{0, 32767, 0}, {60, 27, 0}, {any, any, any}, {any, any, any}, 60, 88, 168},
        {{0, 0, 32767}, {any, any, any}, {any, any, any}, {any, any, any}, any, any, 14},
    };
    std::vector<Samples> samples;
    for (const Case& c : cases)
        samples.push_back(c.samples);
    const T straight = T::HfPixelToneCurveIsStraight;
    const auto sYCC = Convert(Key(D::HfPixmapYCbCr444_8, O::HfWide65RGBtosYCC, straight), samples);
    const auto adobeYCC = Convert(Key(D::HfPixmapYCbCr444_8, O::HfWide65RGBtoAdobeYCC, straight), samples);
    const auto wide50YCC = Convert(Key(D::HfPixmapYCbCr444_8, O::HfWide65RGBtoWide50YCC, straight), samples);
    const auto sBW = Convert(Key(D::HfPixmapYCbCr444_8, O::HfWide65RGBtosBW, straight), samples);
    const auto adobeBW = Convert(Key(D::HfPixmapYCbCr444_8, O::HfWide65RGBtoAdobeBW, straight), samples);
    const auto wide50BW = Convert(Key(D::HfPixmapYCbCr444_8, O::HfWide65RGBtoWide50BW, straight), samples);
    auto check = [](const Triple& got, const Triple& want, const Samples& s, const char* what)
    {
        // Only the first element is looked at, so a marker there skips the whole triple. For the
        // black and white columns this means that the neutral chroma of such a row is not checked
        // either.
        if (want[0] != -1)
        {
            EXPECT_EQ(got, want) << what << " " << s[0] << "," << s[1] << "," << s[2];
        }
    };
    for (size_t i = 0; i < samples.size(); ++i)
    {
        const Case& c = cases[i];
        check(sYCC[i], c.sYCC, c.samples, "sYCC");
        check(adobeYCC[i], c.adobeYCC, c.samples, "Adobe YCC");
        check(wide50YCC[i], c.wide50YCC, c.samples, "Wide50 YCC");
        check(sBW[i], {c.sY, 128, 128}, c.samples, "sRGB BW");
        check(adobeBW[i], {c.adobeY, 128, 128}, c.samples, "Adobe BW");
        check(wide50BW[i], {c.wide50Y, 128, 128}, c.samples, "Wide50 BW");
    }
}

// Black and white writes the Y of the colour output of its space, with neutral chroma, in both tone
// bodies and every direction.
TEST_F(PixelConvOutputs, BlackAndWhiteIsTheColourOutputsLuma)
{
    const int16_t edges[] = {-32768, -1, 0, 199, 4096, 8192, 12000, 16383, 16384, 24000, 32767};
    const long n = sizeof edges / sizeof edges[0];
    // Eleven values per channel in an image of 11 by 121 give all 1331 combinations once. The
    // pixel number i is read as three base-11 digits: at x = 3, y = 25 it is 278, with digits 3, 3
    // and 2, so the sample is 199, 199, 0.
    XpSharedPtr<HfPixmap> source =
        Source(n, n * n,
               [&](long x, long y)
               {
                   const long i = y * n + x;
                   return Samples{edges[i % n], edges[(i / n) % n], edges[(i / (n * n)) % n]};
               });
    const long w = source->Width(), h = source->Height();
    const std::pair<O, O> pairs[] = {{O::HfWide65RGBtosYCC, O::HfWide65RGBtosBW},
                                     {O::HfWide65RGBtoAdobeYCC, O::HfWide65RGBtoAdobeBW},
                                     {O::HfWide65RGBtoWide50YCC, O::HfWide65RGBtoWide50BW}};
    for (const auto& [colourPolicy, bwPolicy] : pairs)
        for (T tone : {T::HfPixelToneCurveIsStraight, T::HfPixelToneCurve})
            for (int direction = 0; direction < 4; ++direction)
            {
                // One document serves both runs below, so the colour and the black and white class
                // see the same shading and the same bent curve, and any difference between them
                // comes from the output policy alone.
                XpSharedPtr<HfDocument> document = Document(1);
                document->GetImage(hfImageTypeMain)->GetDevelopmentParameters().SetShadingParam(60, 90, 40);
                document->GetImage(hfImageTypeMain)
                    ->GetDevelopmentParameters()
                    .GetToneCurve(xpToneCurveG)
                    ->AddControlPoint(XpPointTemplate<double>(0.4, 0.3));
                // Directions 1 and 3 exchange the sides, so the destination is 121 by 11 instead
                // of 11 by 121.
                const bool turned = direction % 2 == 1;
                auto run = [&](O out)
                {
                    XpSharedPtr<HfPixmap> d =
                        Destination(D::HfPixmapYCbCr444_8, turned ? h : w, turned ? w : h);
                    std::unique_ptr<HfConverter> c(
                        HfConverterFactory::FindInstance(Key(D::HfPixmapYCbCr444_8, out, tone))
                            ->make(hfRotateDirection(direction), 0));
                    EXPECT_EQ(
                        c->Convert(document, XpSharedPtr<HfTile>(new HfTile(source, Rect(0, 0, w, h))),
                                   XpSharedPtr<HfTile>(new HfTile(d, Rect(0, 0, d->Width(), d->Height())))),
                        0);
                    return d;
                };
                const XpSharedPtr<HfPixmap> colour = run(colourPolicy), bw = run(bwPolicy);
                for (long y = 0; y < bw->Height(); ++y)
                    for (long x = 0; x < bw->Width(); ++x)
                    {
                        const Triple a = PixelAt(D::HfPixmapYCbCr444_8, colour, x, y);
                        const Triple b = PixelAt(D::HfPixmapYCbCr444_8, bw, x, y);
                        // The parentheses around the braced triple are needed because the macro
                        // would otherwise split its argument at the commas inside the braces.
                        // ASSERT ends the test at the first differing pixel.
                        ASSERT_EQ(b, (Triple{a[0], 128, 128}))
                            << int(bwPolicy) << " tone " << int(tone) << " direction " << direction << " at "
                            << x << "," << y;
                    }
            }
}

// ---- Classes that differ only in the working space --------------------------------------------

namespace
{

// A class of the table run with its own traversal (not the shared one the generator gives it).
typedef std::function<std::string(const XpSharedPtr<HfPixmap>& source, HfImage& image, int direction)>
    OwnConversion;

// Instantiates the pixel converter for exactly one working space and runs it through HfRotateImage
// directly, without the factory. The histogram and out-of-bounds policies have to match the ones
// Key() fills in, and Dst has to be the type Destination() creates for the enum value, because the
// cast below is not checked.
template <class Dst, class Pixel, template <class> class Out, class Tone, class Work>
std::string OwnTraversal(const XpSharedPtr<HfPixmap>& source, HfImage& image, int direction, D destination)
{
    typedef HfPixelConverter<Work, Out<Pixel>, HfPixelNoHistogram, Tone, HfPixelOobCheckerNoCheck<Pixel>,
                             HfInternalOutputNoValue>
        C;
    const long w = source->Width(), h = source->Height();
    const bool turned = direction % 2 == 1;
    XpSharedPtr<HfPixmap> out = Destination(destination, turned ? h : w, turned ? w : h);
    C converter(image, 0);
    HfRotateImage<HfPixmapOstrel, Dst, C>()(
        static_cast<const HfPixmapOstrel&>(*source), static_cast<Dst&>(*out), converter, Rect(0, 0, w, h),
        Rect(0, 0, out->Width(), out->Height()), hfRotateDirection(direction));
    return BufferOf(*out);
}

// Adds the three classes that differ only in the working space, each as a factory key paired with
// its own traversal. The template arguments and the enum values name the same policies twice; if
// they disagreed, the test would compare two different classes.
template <class Dst, class Pixel, template <class> class Out, class Tone>
void AddGroup(std::vector<std::pair<HfConverterKey, OwnConversion>>& list, D destination, O out, T tone)
{
    auto add = [&](hfWorkPolicy work, auto own)
    { list.emplace_back(Key(destination, out, tone, work), own); };
    // The lambda copies destination because it is stored in the list and called after AddGroup has
    // returned. The image and direction come in only when it is called.
    add(hfWorkPolicy::HfWide65RGBtosRGB_fixed,
        [destination](const XpSharedPtr<HfPixmap>& s, HfImage& i, int d)
        { return OwnTraversal<Dst, Pixel, Out, Tone, HfWide65RGBtosRGB_fixed>(s, i, d, destination); });
    add(hfWorkPolicy::HfWide65RGBtoAdobeRGB_fixed,
        [destination](const XpSharedPtr<HfPixmap>& s, HfImage& i, int d)
        { return OwnTraversal<Dst, Pixel, Out, Tone, HfWide65RGBtoAdobeRGB_fixed>(s, i, d, destination); });
    add(hfWorkPolicy::HfWide65RGBtoWide50RGB_fixed,
        [destination](const XpSharedPtr<HfPixmap>& s, HfImage& i, int d)
        { return OwnTraversal<Dst, Pixel, Out, Tone, HfWide65RGBtoWide50RGB_fixed>(s, i, d, destination); });
}

// Adds six entries for one output policy: two tone policies times three working spaces.
template <class Dst, class Pixel, template <class> class Out>
void AddBothTones(std::vector<std::pair<HfConverterKey, OwnConversion>>& list, D destination, O out)
{
    AddGroup<Dst, Pixel, Out, HfPixelToneCurveIsStraight>(list, destination, out,
                                                          T::HfPixelToneCurveIsStraight);
    AddGroup<Dst, Pixel, Out, HfPixelToneCurve>(list, destination, out, T::HfPixelToneCurve);
}

// Twelve calls of six entries each make 72 classes: three output spaces for 8-bit RGB, 16-bit RGB,
// YCbCr and black and white. Black and white shares the YCbCr destination and pixel type, so only
// the output policy separates the two.
std::vector<std::pair<HfConverterKey, OwnConversion>> OutputClasses()
{
    typedef XpPixelRGB<unsigned char> RGB8;
    typedef XpPixelRGB<unsigned short> RGB16;
    typedef XpPixelYCbCr<unsigned char> YCC;
    std::vector<std::pair<HfConverterKey, OwnConversion>> list;
    AddBothTones<HfPixmapRGB_8, RGB8, HfWide65RGBtosRGB>(list, D::HfPixmapRGB_8, O::HfWide65RGBtosRGB);
    AddBothTones<HfPixmapRGB_8, RGB8, HfWide65RGBtoAdobeRGB>(list, D::HfPixmapRGB_8,
                                                             O::HfWide65RGBtoAdobeRGB);
    AddBothTones<HfPixmapRGB_8, RGB8, HfWide65RGBtoWide50RGB>(list, D::HfPixmapRGB_8,
                                                              O::HfWide65RGBtoWide50RGB);
    AddBothTones<HfPixmapRGB_16, RGB16, HfWide65RGBtosRGB>(list, D::HfPixmapRGB_16, O::HfWide65RGBtosRGB);
    AddBothTones<HfPixmapRGB_16, RGB16, HfWide65RGBtoAdobeRGB>(list, D::HfPixmapRGB_16,
                                                               O::HfWide65RGBtoAdobeRGB);
    AddBothTones<HfPixmapRGB_16, RGB16, HfWide65RGBtoWide50RGB>(list, D::HfPixmapRGB_16,
                                                                O::HfWide65RGBtoWide50RGB);
    AddBothTones<HfPixmapYCbCr444_8, YCC, HfWide65RGBtosYCC>(list, D::HfPixmapYCbCr444_8,
                                                             O::HfWide65RGBtosYCC);
    AddBothTones<HfPixmapYCbCr444_8, YCC, HfWide65RGBtoAdobeYCC>(list, D::HfPixmapYCbCr444_8,
                                                                 O::HfWide65RGBtoAdobeYCC);
    AddBothTones<HfPixmapYCbCr444_8, YCC, HfWide65RGBtoWide50YCC>(list, D::HfPixmapYCbCr444_8,
                                                                  O::HfWide65RGBtoWide50YCC);
    AddBothTones<HfPixmapYCbCr444_8, YCC, HfWide65RGBtosBW>(list, D::HfPixmapYCbCr444_8, O::HfWide65RGBtosBW);
    AddBothTones<HfPixmapYCbCr444_8, YCC, HfWide65RGBtoAdobeBW>(list, D::HfPixmapYCbCr444_8,
                                                                O::HfWide65RGBtoAdobeBW);
    AddBothTones<HfPixmapYCbCr444_8, YCC, HfWide65RGBtoWide50BW>(list, D::HfPixmapYCbCr444_8,
                                                                 O::HfWide65RGBtoWide50BW);
    return list;
}

} // namespace

// Every output class of the table, run with its own traversal, writes what the generated class writes,
// and the three working spaces of a group write the same bytes.
TEST_F(PixelConvOutputs, ClassesDifferingOnlyInTheWorkingSpaceWriteIdenticalTiles)
{
    const auto classes = OutputClasses();
    ASSERT_EQ(classes.size(), 72u);
    size_t count = 0;
    const HfConverterInstance* instances = HfConverterFactory::Instances(&count);
    size_t outputRows = 0;
    // Counts the rows of the generated table that belong to these outputs. A class added to or
    // dropped from those two subsystems makes the count differ from the list, so OutputClasses()
    // has to be changed along with the table.
    for (size_t i = 0; i < count; ++i)
        if (instances[i].subsystem == 18 || instances[i].subsystem == 19)
            ++outputRows;
    EXPECT_EQ(outputRows, classes.size());

    // Ten values per channel make the image 10 by 100, and the decimal digits of the pixel number
    // pick the samples: at x = 7, y = 42 it is 427, which gives entries 7, 2 and 4, so 16384, -1
    // and 199.
    const int16_t edges[] = {-32768, -16384, -1, 0, 199, 8000, 16383, 16384, 24000, 32767};
    const long n = sizeof edges / sizeof edges[0];
    XpSharedPtr<HfPixmap> source =
        Source(n, n * n,
               [&](long x, long y)
               {
                   const long i = y * n + x;
                   return Samples{edges[i % n], edges[(i / n) % n], edges[(i / (n * n)) % n]};
               });
    const long w = source->Width(), h = source->Height();
    // The first pass leaves the tone curves as the document creates them, the second adds a
    // control point to the R and Y curves.
    for (bool bent : {false, true})
    {
        // Holds the bytes of the first class seen in each group, with one map per direction
        // because turned images differ. It is declared inside the loop so that results with bent
        // curves are not compared with those from the first pass.
        std::map<std::string, std::string> byGroup[4];
        for (const auto& [key, own] : classes)
        {
            const HfConverterInstance* instance = HfConverterFactory::FindInstance(key);
            ASSERT_NE(instance, nullptr);
            ASSERT_TRUE(instance->subsystem == 18 || instance->subsystem == 19);
            for (int direction = 0; direction < 4; ++direction)
            {
                // A new document for each class and direction keeps the settings of one run from
                // reaching the next. Both the direct traversal and the generated class below work
                // from this same document.
                XpSharedPtr<HfDocument> document = Document(2);
                HfDevelopmentParameters& parameters =
                    document->GetImage(hfImageTypeMain)->GetDevelopmentParameters();
                parameters.SetShadingParam(60, 90, 40);
                if (bent)
                {
                    parameters.GetToneCurve(xpToneCurveR)
                        ->AddControlPoint(XpPointTemplate<double>(0.5, 0.62));
                    parameters.GetToneCurve(xpToneCurveY)
                        ->AddControlPoint(XpPointTemplate<double>(0.3, 0.45));
                }
                const std::string expected = own(source, *document->GetImage(hfImageTypeMain), direction);

                const bool turned = direction % 2 == 1;
                XpSharedPtr<HfPixmap> out = Destination(key.destination, turned ? h : w, turned ? w : h);
                std::unique_ptr<HfConverter> made(instance->make(hfRotateDirection(direction), 0));
                ASSERT_EQ(made->Convert(
                              document, XpSharedPtr<HfTile>(new HfTile(source, Rect(0, 0, w, h))),
                              XpSharedPtr<HfTile>(new HfTile(out, Rect(0, 0, out->Width(), out->Height())))),
                          0);
                const std::string what =
                    "destination " + std::to_string(int(key.destination)) + " out " +
                    std::to_string(int(key.out)) + " tone " + std::to_string(int(key.tone)) + " work " +
                    std::to_string(int(key.work)) + " direction " + std::to_string(direction);
                EXPECT_EQ(BufferOf(*out), expected) << what;
                // The key leaves out the working space, which is what puts three classes into one
                // group.
                const std::string group = std::to_string(int(key.destination)) + "/" +
                                          std::to_string(int(key.out)) + "/" + std::to_string(int(key.tone));
                // emplace stores the bytes only for the first class of a group; the other two get
                // that entry back and are compared with it. As each generated class has already
                // been compared with its own traversal, this ties the generated output of all
                // three together.
                auto [at, inserted] = byGroup[direction].emplace(group, expected);
                if (!inserted)
                {
                    EXPECT_EQ(expected, at->second) << what;
                }
            }
        }
        // 72 classes in groups of three give 24 entries. A different number would mean that the
        // group key joins or separates the wrong classes, and the comparison above would then
        // cover less than intended.
        EXPECT_EQ(byGroup[0].size(), 24u);
    }
}
