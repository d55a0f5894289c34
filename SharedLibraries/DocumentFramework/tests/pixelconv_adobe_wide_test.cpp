// The display-cache classes of the Adobe RGB and wide-gamut working spaces and their local-area
// histogram calculator: the development of a pixel, its histogram classes, the output bytes, the
// working-space check values and marks, each against worked values; wide sums for samples far outside
// the engine's range; and the classes whose traversal is shared converting as their own would.

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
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

typedef XpPixelRGBA<unsigned char> RGBA8;
typedef XpRectTemplate<long> Rect;
typedef std::array<int, 3> Triple;
// One class for each histogram type, in the order of the type numbers: red, green, blue,
// luminance.
typedef std::array<int, 4> Classes;

// Out and Oob are templates over the pixel type and are bound to RGBA8 here; the last policy is
// fixed, since these classes hand out no internal values.
template <class Work, template <class> class Out, class Hist, class Tone, template <class> class Oob>
using Conv = HfPixelConverter<Work, Out<RGBA8>, Hist, Tone, Oob<RGBA8>, HfInternalOutputNoValue>;

// Any working space: the development does not depend on it.
typedef Conv<HfWide65RGBtoWide65RGB_fixed, HfWide65RGBtoWide65RGB, HfPixelHistogram,
             HfPixelToneCurveIsStraight, HfPixelOobCheckerNoCheck>
    Straight;
// Reads the tone curve tables, even when they are identity. It therefore has no shortcut at rate 1
// and rebuilds the pixel from luminance and colour differences: 8000 gives 31998 here but 32000
// with Straight.
typedef Conv<HfWide65RGBtoWide65RGB_fixed, HfWide65RGBtoWide65RGB, HfPixelHistogram, HfPixelToneCurve,
             HfPixelOobCheckerNoCheck>
    Curve;

class PixelConvAdobeWide : public ::testing::Test
{
protected:
    // Runs once for the suite, before the first test converts a pixel.
    static void SetUpTestSuite() { ColorSpace::PrepareGammas(); }
};

// Finds the class of a single counted pixel in each of the four histograms. -1 means that nothing
// was counted; more than one count, or counts in two classes, fails the test. GetFrequency takes a
// half-open range, so (c, c + 1) is exactly class c.
Classes Counted(HfImage& image, bool selectedArea = false)
{
    Classes classes{-1, -1, -1, -1};
    for (int t = 0; t < 4; ++t)
    {
        const XpHistogram h = selectedArea ? image.CopySelectedAreaHistogram(xpHistogramType(t))
                                           : image.CopyHistogram(xpHistogramType(t));
        for (unsigned long c = 0; c < 256; ++c)
        {
            const unsigned long n = h.GetFrequency(c, c + 1);
            if (n == 0)
                continue;
            EXPECT_EQ(n, 1u) << "histogram " << t << " class " << c;
            EXPECT_EQ(classes[size_t(t)], -1) << "histogram " << t << " counted twice";
            classes[size_t(t)] = int(c);
        }
    }
    return classes;
}

// The developed values one pixel gets, with the classes it counts.
template <class C>
std::pair<Triple, Classes> Develop(HfImage& image, int r, int g, int b, double rate)
{
    // The image may be reused from the previous case, and a leftover count would look like a pixel
    // counted twice. The flush has to come before Counted reads the image.
    image.ClearHistogram();
    C converter(image, 0);
    const HfToneValues v = converter.ToneMap(r, g, b, rate);
    converter.FlushHistograms();
    return {Triple{v.m_w[0], v.m_w[1], v.m_w[2]}, Counted(image)};
}

// Moves the two end points of a curve. Equal values make it constant: 0 and 0 turn every input
// black, 1 and 1 saturate every input.
void SetCurve(HfImage& image, xpToneCurveType type, double atBlack, double atWhite)
{
    XpToneCurve* curve = image.GetDevelopmentParameters().GetToneCurve(type);
    curve->SetControlPoint(0, XpPointTemplate<double>(0.0, atBlack));
    curve->SetControlPoint(1, XpPointTemplate<double>(1.0, atWhite));
}

// What the output and check stages receive for developed values `d` (not yet limited).
HfToneValues FromDeveloped(const Triple& d)
{
    // Builds the three forms a developed value has: m_w as it is, m_t limited to 0..65535, and m_s
    // at a quarter of the scale. The shift rounds down for negative values too, so -6 gives m_w
    // -6, m_t 0 and m_s -2.
    HfToneValues v{};
    for (int c = 0; c < 3; ++c)
    {
        v.m_w[c] = d[size_t(c)];
        v.m_t[c] = std::clamp(d[size_t(c)], 0, 65535);
        v.m_s[c] = d[size_t(c)] >> 2;
    }
    return v;
}

template <template <class> class Out>
Triple Bytes(const HfToneValues& v)
{
    // The alpha of 77 must survive, as the output stage may write the colour channels only.
    RGBA8 pixel{9, 9, 9, 77};
    Out<RGBA8>::Write(v, pixel);
    EXPECT_EQ(pixel.a, 77);
    return {pixel.r, pixel.g, pixel.b};
}

XpSharedPtr<HfPixmap> Source(long width, long height,
                             const std::function<std::array<int16_t, 3>(long, long)>& f)
{
    // `pixmap` owns the object; the typed pointer is kept beside it because the three sample
    // planes are reached through the derived class.
    auto* source = new HfPixmapOstrel;
    XpSharedPtr<HfPixmap> pixmap(source);
    EXPECT_EQ(source->Create(width, height), 0);
    for (long y = 0; y < height; ++y)
        for (long x = 0; x < width; ++x)
        {
            const std::array<int16_t, 3> s = f(x, y);
            source->GetPixmap()->GetPlane0()->GetLine(y)[x] = s[0];
            source->GetPixmap()->GetPlane1()->GetLine(y)[x] = s[1];
            source->GetPixmap()->GetPlane2()->GetLine(y)[x] = s[2];
        }
    return pixmap;
}

XpSharedPtr<HfPixmap> Cache(long width, long height)
{
    XpSharedPtr<HfPixmap> pixmap(new HfPixmapCache(hfPixmapTypeCache7));
    EXPECT_EQ(pixmap->Create(width, height), 0);
    // A known fill instead of whatever the memory held: bytes that a converter leaves alone
    // compare equal between two caches, and a stray write shows.
    std::memset(pixmap->GetBuffer(), 0x5A, size_t(pixmap->GetBufferBytes()));
    return pixmap;
}

std::string BufferOf(const HfPixmap& pixmap)
{
    // The length is passed explicitly, so zero bytes in the picture do not end the string.
    return std::string(static_cast<const char*>(pixmap.GetBuffer()), size_t(pixmap.GetBufferBytes()));
}

XpSharedPtr<HfDocument> Document(int workingColorSpace)
{
    XpSharedPtr<HfDocument> document(new HfDocument(hfDocumentTypeRaw));
    document->GetImageInformation()->SetWorkingColorSpace(static_cast<hfColorSpace>(workingColorSpace));
    return document;
}

// Samples where the conversion changes its behaviour: the ends of the 16-bit range, both sides of
// zero, the step at 198 and 199 where the shadow decoding leaves 0, and both sides of nominal
// white at 16383.
const int16_t kEdges[] = {-32768, -16384, -1, 0, 198, 199, 8000, 16383, 16384, 20000, 32767};
constexpr long kEdgeCount = sizeof kEdges / sizeof kEdges[0];

// 11 x 121: every triple of the edge samples once.
std::array<int16_t, 3> EdgeTriple(long x, long y)
{
    // The pixel's number read as three digits to base 11, so the picture has to be exactly
    // kEdgeCount wide. For x = 2, y = 13 the number is 145, with the digits 2, 2 and 1: samples
    // -1, -1, -16384.
    const long i = y * kEdgeCount + x;
    return {kEdges[i % kEdgeCount], kEdges[(i / kEdgeCount) % kEdgeCount],
            kEdges[(i / (kEdgeCount * kEdgeCount)) % kEdgeCount]};
}

} // namespace

// ---- Development and histogram classes ---------------------------------------------------------

TEST_F(PixelConvAdobeWide, DevelopedValuesAndTheirClassesFollowTheWorkedValues)
{
    HfImage image; // straight curves: identity tables
    struct Case
    {
        const char* what;
        bool straight;
        std::array<int, 3> samples;
        // The divisor of the luminance. 0 means no division, and 1 lets the straight class take
        // its shortcut of four times the sample.
        double rate;
        Triple developed;
        Classes classes;
    };
    // Traced without division: Y = 40696000 >> 11 = 19871, Cb = -13728000 >> 11 = -6704, Cr =
    // 17716000 >> 11 = 8650. Red is 19871 + (11485 x 8650 >> 13) = 19871 + 12127 = 31998. At rate
    // 0.5 Y becomes 39742 while Cr stays, giving 51869. The class is the high byte, limited to
    // 0..255: 31998 >> 8 = 124.
    const Case cases[] = {
        // 8000, 4000, 2000: Y 19871.
        {"shortcut", true, {8000, 4000, 2000}, 1.0, {32000, 16000, 8000}, {125, 62, 31, 77}},
        {"no division", true, {8000, 4000, 2000}, 0.0, {31998, 16000, 7992}, {124, 62, 31, 77}},
        {"rate 0.5", true, {8000, 4000, 2000}, 0.5, {51869, 35871, 27863}, {202, 140, 108, 155}},
        {"highlight, shift 13", true, {8000, 4000, 2000}, 0.25, {65535, 64567, 62565}, {255, 252, 244, 255}},
        {"highlight, shift 12", true, {8000, 4000, 2000}, 0.15, {65535, 63599, 59595}, {255, 248, 232, 255}},
        {"q 397420, shift 13", true, {8000, 4000, 2000}, 0.05, {65535, 64567, 62565}, {255, 252, 244, 255}},
        {"q 496775, shift 14", true, {8000, 4000, 2000}, 0.04, {65535, 65051, 64050}, {255, 254, 250, 255}},
        {"curve at rate 1", false, {8000, 4000, 2000}, 1.0, {31998, 16000, 7992}, {124, 62, 31, 77}},
        {"curve at rate 0.5", false, {8000, 4000, 2000}, 0.5, {51869, 35871, 27863}, {202, 140, 108, 155}},
        // Saturated colours round below black without a lower limit; their class is 0.
        {"pure green", true, {0, 16383, 0}, 0.0, {0, 65534, -6}, {0, 255, 0, 150}},
        {"pure red", true, {16383, 0, 0}, 0.0, {65527, -2, -12}, {255, 0, 0, 76}},
        {"blue below black", true, {16383, 16094, 0}, 0.0, {65527, 64377, -17}, {255, 251, 0, 224}},
        {"neutral white rebuilt",
         true,
         {16383, 16383, 16383},
         0.0,
         {65532, 65534, 65517},
         {255, 255, 255, 255}},
        {"neutral white shortcut",
         true,
         {16383, 16383, 16383},
         1.0,
         {65532, 65532, 65532},
         {255, 255, 255, 255}},
        {"shortcut past the range", true, {20000, -100, 5000}, 1.0, {80000, -400, 20000}, {255, 0, 78, 101}},
        // Quotients on the band bounds (neutral samples, so only Cb = -v moves blue): the bound
        // belongs to the lower band.
        {"q 100000", true, {6250, 6250, 6250}, 0.25, {65535, 65535, 65533}, {255, 255, 255, 255}},
        {"q 200000", true, {12500, 12500, 12500}, 0.25, {65535, 65535, 65527}, {255, 255, 255, 255}},
        {"q 400000", true, {12500, 12500, 12500}, 0.125, {65535, 65535, 65531}, {255, 255, 255, 255}},
        // No division: only a luminance of exactly 65535 is a highlight.
        {"Y 65535 undivided", true, {16383, 16383, 16390}, 0.0, {65533, 65535, 65535}, {255, 255, 255, 255}},
        {"Y 65536 undivided", true, {16383, 16383, 16392}, 0.0, {65531, 65534, 65535}, {255, 255, 255, 255}},
    };
    for (const Case& c : cases)
    {
        const auto got = c.straight
                             ? Develop<Straight>(image, c.samples[0], c.samples[1], c.samples[2], c.rate)
                             : Develop<Curve>(image, c.samples[0], c.samples[1], c.samples[2], c.rate);
        EXPECT_EQ(got.first, c.developed) << c.what;
        EXPECT_EQ(got.second, c.classes) << c.what;
    }

    // A luminance curve that maps everything to black: no highlight, colours only from Cr.
    HfImage dark;
    // With luminance 0 only the colour differences remain. Red is 11485 x 8650 >> 13 = 12127,
    // class 47; green and blue come out negative and count in class 0. The rate plays no part,
    // because none of these three lifts the quotient to the highlight limit.
    SetCurve(dark, xpToneCurveY, 0.0, 0.0);
    for (double rate : {1.0, 0.5, 0.0})
        EXPECT_EQ(Develop<Curve>(dark, 8000, 4000, 2000, rate).second, (Classes{47, 0, 0, 0})) << rate;
}

// A saturated luminance curve puts every pixel in the highlight branch; the quotient alone picks the
// shift of the colour differences.
TEST_F(PixelConvAdobeWide, SaturatedLuminanceCurveShiftsByTheQuotientBand)
{
    HfImage image;
    SetCurve(image, xpToneCurveY, 1.0, 1.0);
    const int r = 16000, g = 12000, b = 8000;
    // Y is 104364000 >> 11 = 50958, worked out here so that each rate below can be chosen to give
    // a wanted quotient.
    const int y = (2449 * r + 4809 * g + 934 * b) >> 11;
    // Shift 12 holds above 100000 up to 200000, 13 from there to 400000, and 14 beyond. Below the
    // first bound it is 13 again, so the shift does not simply grow with the quotient.
    const std::pair<double, int> bands[] = {{150000, 12}, {300000, 13}, {500000, 14}, {80000, 13}};
    for (const auto& band : bands)
    {
        // Solves quotient = Y / rate for the rate: 50958 / 150000 is about 0.34.
        const double rate = y / band.first;
        const int cb = (4096 * b - 1383 * r - 2714 * g) >> band.second;
        const int cr = (4096 * r - 3430 * g - 666 * b) >> band.second;
        // The curve gives 65535 whatever the quotient is, so the luminance term is the same for
        // each band. At shift 12, Cb is -5354 and Cr 4650: red passes white and is limited, green
        // is 64056 and blue 56048.
        const int l = 65535 * 8192;
        const Triple want{std::min((l + 11485 * cr) >> 13, 65535),
                          std::min((l - 2819 * cb - 5850 * cr) >> 13, 65535),
                          std::min((l + 14516 * cb + cr) >> 13, 65535)};
        EXPECT_EQ(Develop<Curve>(image, r, g, b, rate).first, want) << "q " << band.first;
    }
    // Without division a luminance of 70000 reads the luminance table at its last entry.
    HfImage identity;
    const int v = 17500; // Y 70000
    // For equal samples the Cr weights cancel and the Cb weights leave -1, so Cb is -17500 >> 13 =
    // -3. The last table entry is 65535, which makes the pixel a highlight and explains the shift
    // of 13. Blue loses 6 and ends at 65529.
    const int cb = -v >> 13;
    EXPECT_EQ(Develop<Curve>(identity, v, v, v, 0.0).first,
              (Triple{65535, 65535, (65535 * 8192 + 14516 * cb) >> 13}));
}

// ---- Output stage ------------------------------------------------------------------------------

TEST_F(PixelConvAdobeWide, DisplayOutputBytesFollowTheWorkedValues)
{
    struct Case
    {
        Triple developed;
        Triple sRGB, adobe, wide50, wide65;
    };
    // The wide65 column is the high byte of the limited value: 32000 >> 8 = 125. The other columns
    // start from the quarter scale, which is why the shadow rows change between 795 and 796 (198
    // and 199) and between 1091 and 1092 (272 and 273).
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {{65535, 65535, 65535}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}},
        {{32768, 32768, 32768}, {129, 129, 129}, {127, 127, 127}, {127, 127, 127}, {128, 128, 128}},
        {{32000, 16000, 8000}, {154, 36, 13}, {133, 41, 22}, {123, 63, 30}, {125, 62, 31}},
        {{65535, 0, 0}, {255, 0, 0}, {255, 0, 0}, {251, 23, 0}, {255, 0, 0}},
        {{0, 65535, 0}, {0, 255, 0}, {0, 255, 0}, {51, 255, 0}, {0, 255, 0}},
        {{0, 0, 65535}, {83, 0, 255}, {53, 0, 255}, {33, 0, 255}, {0, 0, 255}},
        // Deep shadows: engine scale 198 decodes to 0, 199..272 to 1, 273 to 2.
        {{795, 795, 795}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {3, 3, 3}},
        {{796, 796, 796}, {0, 0, 0}, {3, 3, 2}, {2, 2, 3}, {3, 3, 3}},
        {{1091, 1091, 1091}, {0, 0, 0}, {3, 3, 2}, {2, 2, 3}, {4, 4, 4}},
        {{1092, 1092, 1092}, {0, 0, 0}, {4, 4, 4}, {4, 4, 4}, {4, 4, 4}},
        // Rounding below black decodes like black.
        {{0, 65534, -6}, {0, 255, 0}, {0, 255, 0}, {51, 255, 0}, {0, 255, 0}},
    };
    for (const Case& c : cases)
    {
        const HfToneValues v = FromDeveloped(c.developed);
        const std::string at = std::to_string(c.developed[0]) + "," + std::to_string(c.developed[1]) + "," +
                               std::to_string(c.developed[2]);
        EXPECT_EQ(Bytes<HfWide65RGBtosRGB>(v), c.sRGB) << at;
        EXPECT_EQ(Bytes<HfWide65RGBtoAdobeRGB>(v), c.adobe) << at;
        EXPECT_EQ(Bytes<HfWide65RGBtoWide50RGB>(v), c.wide50) << at;
        EXPECT_EQ(Bytes<HfWide65RGBtoWide65RGB>(v), c.wide65) << at;
    }
    // The wide-gamut D65 cache stores the high bytes.
    EXPECT_EQ(Bytes<HfWide65RGBtoWide65RGB>(FromDeveloped({255, 256, 65535})), (Triple{0, 1, 255}));

    // The shortcut decodes the samples themselves, past the nominal range too.
    HfImage image;
    struct Shortcut
    {
        std::array<int, 3> samples;
        Triple sRGB, adobe, wide50, wide65;
    };
    // Here the bytes come straight from the samples. For the wide65 column that is sample >> 6,
    // limited to 0..255: 8000 gives 125, -100 gives 0, and 20000 gives 255.
    const Shortcut shortcuts[] = {
        {{16383, 16383, 16383}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}},
        {{8000, 4000, 2000}, {154, 36, 13}, {133, 41, 22}, {123, 63, 30}, {125, 62, 31}},
        {{-100, 20000, 32767}, {0, 255, 255}, {0, 255, 255}, {75, 255, 255}, {0, 255, 255}},
    };
    // `conv` serves only to carry its type; a fresh converter of that type does the work. Rate 1
    // together with the straight tone policy is what selects the shortcut.
    auto shortcut = [&image](auto conv, const std::array<int, 3>& s)
    {
        decltype(conv) converter(image, 0);
        RGBA8 pixel{9, 9, 9, 255};
        converter.ConvertPixel(s[0], s[1], s[2], 1.0, pixel);
        EXPECT_EQ(pixel.a, 255);
        return Triple{pixel.r, pixel.g, pixel.b};
    };
    typedef HfPixelNoHistogram N;
    typedef HfPixelToneCurveIsStraight S;
    typedef HfWide65RGBtoAdobeRGB_fixed A;
    for (const Shortcut& c : shortcuts)
    {
        EXPECT_EQ(shortcut(Conv<A, HfWide65RGBtosRGB, N, S, HfPixelOobCheckerNoCheck>(image, 0), c.samples),
                  c.sRGB);
        EXPECT_EQ(
            shortcut(Conv<A, HfWide65RGBtoAdobeRGB, N, S, HfPixelOobCheckerNoCheck>(image, 0), c.samples),
            c.adobe);
        EXPECT_EQ(
            shortcut(Conv<A, HfWide65RGBtoWide50RGB, N, S, HfPixelOobCheckerNoCheck>(image, 0), c.samples),
            c.wide50);
        EXPECT_EQ(
            shortcut(Conv<A, HfWide65RGBtoWide65RGB, N, S, HfPixelOobCheckerNoCheck>(image, 0), c.samples),
            c.wide65);
    }
    // The sample >> 6 rule at its steps: 16383 gives 255, 8192 gives 128, and 63 is still 0.
    EXPECT_EQ(shortcut(Conv<A, HfWide65RGBtoWide65RGB, N, S, HfPixelOobCheckerNoCheck>(image, 0),
                       {16383, 8192, 63}),
              (Triple{255, 128, 0}));
}

// ---- Working-space check values and marks ------------------------------------------------------

TEST_F(PixelConvAdobeWide, AdobeWorkingSpaceCheckValues)
{
    // Check values are the Adobe output bytes, so pure blue has the same red of 53 as in the
    // output table. 65532 is what a neutral white of 16383 develops to, and it still has to count
    // as 255.
    const std::pair<Triple, Triple> cases[] = {
        {{0, 0, 0}, {0, 0, 0}},        {{65535, 65535, 65535}, {255, 255, 255}},
        {{0, 65535, 0}, {0, 255, 0}},  {{65535, 0, 0}, {255, 0, 0}},
        {{0, 0, 65535}, {53, 0, 255}}, {{65532, 65532, 65532}, {255, 255, 255}},
    };
    for (const auto& c : cases)
    {
        int32_t check[3];
        HfWide65RGBtoAdobeRGB_fixed::Check(FromDeveloped(c.first), check);
        EXPECT_EQ((Triple{check[0], check[1], check[2]}), c.second)
            << c.first[0] << "," << c.first[1] << "," << c.first[2];
    }
    // Rounding below black decodes like black.
    int32_t below[3], black[3];
    // The green and blue values are the same in both calls, so a difference could come only from
    // the -6.
    HfWide65RGBtoAdobeRGB_fixed::Check(FromDeveloped({-6, 30000, 12000}), below);
    HfWide65RGBtoAdobeRGB_fixed::Check(FromDeveloped({0, 30000, 12000}), black);
    EXPECT_EQ((Triple{below[0], below[1], below[2]}), (Triple{black[0], black[1], black[2]}));
}

// The wide-gamut working space checks the developed values' high bytes as they are: past white on
// the shortcut (256 and up) and below black after a rebuild (-1) they meet the highlight and shadow
// patterns but are not taken as clipped by the grey test, which wants 0 or 255 exactly.
TEST_F(PixelConvAdobeWide, WideGamutWorkingSpaceMarksJudgeTheUnlimitedValues)
{
    struct Judged
    {
        std::array<int32_t, 3> check;
        // A set of bits: 1 asks for the shadow mark, 2 for the highlight mark and 4 for the grey
        // one.
        long flags;
        hfOobMark mark;
    };
    // In the row with flags 6 the 255 would satisfy the grey test as well, but the highlight mark
    // takes precedence. The row {256, 255, 10} is grey because of its 255, not because of its 256.
    const Judged judged[] = {
        {{256, 256, 256}, 4, hfOobMarkNone}, {{256, 256, 256}, 2, hfOobMarkHighlight},
        {{256, 125, 125}, 4, hfOobMarkNone}, {{256, 255, 10}, 4, hfOobMarkGrey},
        {{-1, 62, 124}, 4, hfOobMarkNone},   {{-1, 0, 100}, 4, hfOobMarkGrey},
        {{-3, -1, 2}, 1, hfOobMarkShadow},   {{-3, -1, 2}, 4, hfOobMarkNone},
        {{255, 0, 128}, 4, hfOobMarkGrey},   {{255, 254, 254}, 6, hfOobMarkHighlight},
        {{0, 120, 130}, 4, hfOobMarkGrey},   {{1, 1, 6}, 1, hfOobMarkNone},
    };
    for (const Judged& j : judged)
        EXPECT_EQ(HfJudgeOobMark(j.flags, j.check[0], j.check[1], j.check[2]), j.mark)
            << j.check[0] << "," << j.check[1] << "," << j.check[2] << " flags " << j.flags;

    typedef HfWide65RGBtoWide65RGB_fixed W;
    typedef HfPixelNoHistogram N;
    typedef HfPixelToneCurveIsStraight S;
    struct Pixel
    {
        std::array<int, 3> samples;
        double rate;
        long flags;
        Triple written;
    };
    // Check values on the shortcut are four times the sample, then the high byte: 16384 gives
    // 65536 >> 8 = 256, and 16320 gives 65280 >> 8 = 255. A highlight mark is written as (255, 0,
    // 255) and a grey one as (128, 128, 128); an unmarked pixel keeps its own bytes, limited to
    // 0..255.
    const Pixel pixels[] = {
        // Full scale on the shortcut: check values 256.
        {{16384, 16384, 16384}, 1.0, 4, {255, 255, 255}},
        {{16384, 16384, 16384}, 1.0, 2, {255, 0, 255}},
        // Red past white alone: not clipped for the grey test.
        {{16384, 8000, 8000}, 1.0, 4, {255, 125, 125}},
        // Developed 31996, 16000, -9: blue checks -1, not 0.
        {{8000, 4000, 0}, 0.0, 4, {124, 62, 0}},
        {{8000, 4000, 0}, 0.0, 1, {124, 62, 0}},
        // A 255 is clipped.
        {{16320, 8000, 0}, 1.0, 4, {128, 128, 128}},
    };
    HfImage image;
    for (const Pixel& p : pixels)
    {
        Conv<W, HfWide65RGBtoWide65RGB, N, S, HfPixelOobChecker> converter(image, p.flags);
        RGBA8 pixel{9, 9, 9, 42};
        converter.ConvertPixel(p.samples[0], p.samples[1], p.samples[2], p.rate, pixel);
        EXPECT_EQ((Triple{pixel.r, pixel.g, pixel.b}), p.written)
            << p.samples[0] << "," << p.samples[1] << "," << p.samples[2] << " flags " << p.flags;
        // Alpha is left alone whether or not the pixel is marked.
        EXPECT_EQ(pixel.a, 42);
    }
}

// ---- Wide sums -----------------------------------------------------------------------------------

namespace
{

// The rebuild of a straight class, in Int sums; false when a 32-bit sum leaves its range.
template <class Int>
bool Rebuild(int r, int g, int b, double rate, Triple& out)
{
    // The weights add up to 8192, so for 16-bit samples the sum stays within 2^28 and plain int is
    // enough even for the narrow variant.
    Int y = (2449 * r + 4809 * g + 934 * b) >> 11;
    int k = 0;
    bool white = false;
    if (rate != 0.0)
    {
        const double q = double(y) / rate;
        // The bounds are exclusive: a quotient of exactly 100000 keeps k = 0. k is taken off 13
        // below, so -1, 0 and 1 mean the shifts 14, 13 and 12.
        k = q > 400000 ? -1 : q > 200000 ? 0 : q > 100000 ? 1 : 0;
        white = q >= 65535.0;
        // Such a quotient does not fit a 32-bit integer, and converting it would be undefined. The
        // narrow variant reports that it left its range; the wide one holds the luminance at the
        // lower limit.
        if (!white && q < double(INT32_MIN))
        {
            if (sizeof(Int) == 4)
                return false;
            y = INT32_MIN;
        }
        else
            y = white ? 65535 : Int(q);
    }
    else
        white = y == 65535;
    const int shift = white ? 13 - k : 11;
    const Int cb = (4096 * b - 1383 * r - 2714 * g) >> shift;
    const Int cr = (4096 * r - 3430 * g - 666 * b) >> shift;
    Int l, t1, t2;
    // Signed overflow is undefined in C++, so the builtin detects it instead of computing a wrong
    // value. In 32 bits the product fits down to a luminance of -262144 and fails one below that.
    if (__builtin_mul_overflow(y, Int(8192), &l))
        return false;
    // These products need no check for 16-bit samples: Cb and Cr stay within about 131100, and
    // 14516 times that is about 1.9 billion, still under the 32-bit limit of 2.147 billion.
    const Int terms[3][2] = {{11485 * cr, 0}, {-2819 * cb, -5850 * cr}, {14516 * cb, cr}};
    for (int c = 0; c < 3; ++c)
    {
        // The terms are added one at a time and each step is checked, so an intermediate sum that
        // leaves the range counts even if the next term would bring it back.
        if (__builtin_add_overflow(l, terms[c][0], &t1) || __builtin_add_overflow(t1, terms[c][1], &t2))
            return false;
        // Only the upper side is limited. Negative results pass through, as the development stage
        // hands them on too.
        out[size_t(c)] = int(std::min<Int>(t2 >> 13, 65535));
    }
    return true;
}

} // namespace

TEST_F(PixelConvAdobeWide, WideSumsChangeNothingInsideTheSampleRangeAndDoNotOverflowOutside)
{
    HfImage image;
    const int inside[] = {-16384, -9000, -1, 0, 1, 4000, 16383, 16384, 25000, 32767};
    // 1.0 is left out on purpose: there the straight class takes its shortcut, which Rebuild does
    // not model.
    const double rates[] = {0.0, 0.8, 1.25, 3.0};
    for (int r : inside)
        for (int g : inside)
            for (int b : inside)
                for (double rate : rates)
                {
                    Triple want;
                    // Asserts first that 32 bits suffice for this triple; only then is the narrow
                    // result a fair yardstick for the pipeline.
                    ASSERT_TRUE(Rebuild<int32_t>(r, g, b, rate, want))
                        << r << "," << g << "," << b << " rate " << rate;
                    ASSERT_EQ(Develop<Straight>(image, r, g, b, rate).first, want)
                        << r << "," << g << "," << b << " rate " << rate;
                }

    // Far below black, or a negative luminance divided by a small rate, the 32-bit sums overflow; the
    // pipeline still gives the exact values.
    struct Outside
    {
        std::array<int, 3> samples;
        double rate;
    };
    // In the first row the luminance is -131072 / 0.5 = -262144, and times 8192 that is exactly
    // the lowest 32-bit value. Cb is 32768 >> 11 = 16, so the green term of -2819 x 16 is what
    // tips it over. The other rows already fail at the multiplication by 8192.
    const Outside outside[] = {{{-32768, -32768, -32768}, 0.5},
                               {{-32768, -20000, 0}, 0.3},
                               {{-16384, -16384, -16384}, 0.2},
                               {{-32768, -32768, 32767}, 0.01}};
    for (const Outside& o : outside)
    {
        const auto& s = o.samples;
        Triple wrapped, want;
        EXPECT_FALSE(Rebuild<int32_t>(s[0], s[1], s[2], o.rate, wrapped))
            << s[0] << "," << s[1] << "," << s[2];
        ASSERT_TRUE(Rebuild<int64_t>(s[0], s[1], s[2], o.rate, want));
        EXPECT_EQ(Develop<Straight>(image, s[0], s[1], s[2], o.rate).first, want)
            << s[0] << "," << s[1] << "," << s[2];
    }
}

// ---- Local-area histogram calculator -------------------------------------------------------------

TEST_F(PixelConvAdobeWide, LocalAreaCalculatorCountsOnlyItsRectangle)
{
    const long width = 6, height = 4;
    XpSharedPtr<HfPixmap> source =
        Source(width, height,
               [](long x, long y)
               {
                   // The first pixel is the worked triple of the development test, so its classes
                   // are known; the others only have to add up to the right total.
                   if (x == 0 && y == 0)
                       return std::array<int16_t, 3>{8000, 4000, 2000};
                   return std::array<int16_t, 3>{int16_t(x * 3000 - 500), int16_t(y * 5000),
                                                 int16_t((x * y) * 1500)};
               });
    XpSharedPtr<HfPixmap> cache = Cache(width, height);
    const std::string before = BufferOf(*cache);

    std::map<int, std::vector<unsigned long>> perWorkingSpace;
    for (int working : {1, 2, 3})
    {
        XpSharedPtr<HfDocument> document = Document(working);
        XpSharedPtr<HfConverter> calculator =
            HfConverterFactory::CreateLocalHistoCalc(document, source, cache);
        ASSERT_TRUE(calculator) << working;
        ASSERT_EQ(calculator->Initialize(document, hfImageTypeMain, nullptr), 0);
        HfImage& image = *document->GetImage(hfImageTypeMain);

        // One pixel, identity tables, shading off: the rebuilt classes, not the shortcut's.
        XpSharedPtr<HfTile> one(new HfTile(source, Rect(0, 0, 1, 1)));
        // The factory and Convert want a destination as well, although the calculator must not
        // write to it; the cache is compared with its earlier bytes at the end.
        XpSharedPtr<HfTile> into(new HfTile(cache, Rect(0, 0, 1, 1)));
        ASSERT_EQ(calculator->Convert(document, one, into), 0);
        EXPECT_EQ(Counted(image, true), (Classes{124, 62, 31, 77})) << working;

        // The whole picture twice: each time w x h counts, whatever was there.
        XpSharedPtr<HfTile> all(new HfTile(source, Rect(0, 0, width, height)));
        XpSharedPtr<HfTile> allInto(new HfTile(cache, Rect(0, 0, width, height)));
        std::vector<unsigned long> counts;
        for (int pass = 0; pass < 2; ++pass)
        {
            ASSERT_EQ(calculator->Convert(document, all, allInto), 0);
            // Leaves the 4 x 256 counts of the last pass only, which are then compared between the
            // working spaces.
            counts.clear();
            for (int t = 0; t < 4; ++t)
            {
                const XpHistogram h = image.CopySelectedAreaHistogram(xpHistogramType(t));
                unsigned long total = 0;
                for (unsigned long c = 0; c < 256; ++c)
                {
                    counts.push_back(h.GetFrequency(c, c + 1));
                    total += counts.back();
                }
                // 24 on the second pass as well: a conversion replaces the selected-area counts,
                // where adding to them would give 48.
                EXPECT_EQ(total, unsigned(width * height))
                    << working << " pass " << pass << " histogram " << t;
                // The ordinary histograms stay empty, as this calculator fills only those of the
                // selected area.
                EXPECT_EQ(image.CopyHistogram(xpHistogramType(t)).GetFrequency(0, 256), 0u);
            }
        }
        perWorkingSpace[working] = counts;

        // A gone pixmap leaves the last counts.
        XpSharedPtr<HfTile> goneTile;
        {
            // `gone` is the only owner of this pixmap, so it is destroyed at the end of the block
            // while the tile that refers to it lives on.
            XpSharedPtr<HfPixmap> gone = Source(1, 1,
                                                [](long, long) {
                                                    return std::array<int16_t, 3>{0, 0, 0};
                                                });
            goneTile = XpSharedPtr<HfTile>(new HfTile(gone, Rect(0, 0, 1, 1)));
        }
        EXPECT_EQ(calculator->Convert(document, goneTile, into), 0x8402);
        // The failure has to be found before the histograms are cleared; otherwise the 24 counts
        // of the whole picture would be lost.
        for (int t = 0; t < 4; ++t)
            EXPECT_EQ(image.CopySelectedAreaHistogram(xpHistogramType(t)).GetFrequency(0, 256),
                      unsigned(width * height));
    }
    // The working space affects the check values and not the development, so all three must count
    // alike.
    EXPECT_EQ(perWorkingSpace[2], perWorkingSpace[1]);
    EXPECT_EQ(perWorkingSpace[3], perWorkingSpace[1]);
    EXPECT_EQ(BufferOf(*cache), before);

    // At a rate of 0.5 the calculator's pixel converter counts the divided luminance.
    HfImage image;
    // Names the policies directly, because the rate is passed to ToneMap here and does not depend
    // on the image's settings. The expected classes are those of the 0.5 row in the development
    // test.
    HfPixelConverter<HfWide65RGBtoAdobeRGB_fixed, HfNoOutput<RGBA8>, HfPixelSelectedAreaHistogram,
                     HfPixelToneCurve, HfPixelOobCheckerNoCheck<RGBA8>, HfInternalOutputNoValue>
        converter(image, 0);
    converter.ToneMap(8000, 4000, 2000, 0.5);
    converter.FlushHistograms();
    EXPECT_EQ(Counted(image, true), (Classes{202, 140, 108, 155}));
}

// ---- Classes whose traversal is shared -----------------------------------------------------------

namespace
{

// The display-cache classes of these working spaces that mark nothing run the traversal of their sRGB
// working-space twin (the generator shares it). Here each runs its own, and must write and count what
// the generated class does.
typedef std::function<std::pair<std::string, std::vector<unsigned long>>(const XpSharedPtr<HfPixmap>& source,
                                                                         HfImage& image, int direction)>
    OwnConversion;

template <class Work, template <class> class Out, class Hist, class Tone>
OwnConversion Own()
{
    // The policies are fixed in the closure's type, so differently typed converters can share one
    // list. The casts below are unchecked: the source has to come from Source() and the
    // destination from Cache().
    return [](const XpSharedPtr<HfPixmap>& source, HfImage& image, int direction)
    {
        typedef Conv<Work, Out, Hist, Tone, HfPixelOobCheckerNoCheck> C;
        const long w = source->Width(), h = source->Height();
        // Odd directions are quarter turns, which swap width and height of the destination.
        const bool turned = direction % 2 == 1;
        XpSharedPtr<HfPixmap> cache = Cache(turned ? h : w, turned ? w : h);
        image.ClearHistogram();
        C converter(image, 0);
        HfRotateImage<HfPixmapOstrel, HfPixmapCache, C>()(
            static_cast<const HfPixmapOstrel&>(*source), static_cast<HfPixmapCache&>(*cache), converter,
            Rect(0, 0, w, h), Rect(0, 0, cache->Width(), cache->Height()), hfRotateDirection(direction));
        converter.FlushHistograms();
        std::vector<unsigned long> counts;
        for (int t = 0; t < 4; ++t)
            for (unsigned long c = 0; c < 256; ++c)
            {
                // Ordinary and selected-area counts alternate, 2048 in all. The test below
                // collects its counts in the same order, without which the two vectors could not
                // be compared.
                counts.push_back(image.CopyHistogram(xpHistogramType(t)).GetFrequency(c, c + 1));
                counts.push_back(image.CopySelectedAreaHistogram(xpHistogramType(t)).GetFrequency(c, c + 1));
            }
        return std::make_pair(BufferOf(*cache), counts);
    };
}

// Adds 16 entries: four outputs, each with and without histogram and with and without curve
// tables. kWork has to name the same policy as Work, and the key of each entry the same policies
// as its Own<>, or the test would compare two different conversions.
template <class Work, hfWorkPolicy kWork>
void AddOwn(std::vector<std::pair<HfConverterKey, OwnConversion>>& list)
{
    typedef HfPixelHistogram H;
    typedef HfPixelNoHistogram N;
    typedef HfPixelToneCurve C;
    typedef HfPixelToneCurveIsStraight S;
    using D = hfConverterDestination;
    using O = hfOutPolicy;
    using Hp = hfHistPolicy;
    using T = hfTonePolicy;
    // Destination, working space and the checker that marks nothing are the same for the whole
    // list; only the other three policies vary.
    auto key = [](O out, Hp hist, T tone) {
        return HfConverterKey{
            D::HfPixmapCache, kWork, out, hist, tone, hfOobPolicy::HfPixelOobCheckerNoCheck};
    };
    list.emplace_back(key(O::HfWide65RGBtosRGB, Hp::HfPixelHistogram, T::HfPixelToneCurve),
                      Own<Work, HfWide65RGBtosRGB, H, C>());
    list.emplace_back(key(O::HfWide65RGBtosRGB, Hp::HfPixelHistogram, T::HfPixelToneCurveIsStraight),
                      Own<Work, HfWide65RGBtosRGB, H, S>());
    list.emplace_back(key(O::HfWide65RGBtosRGB, Hp::HfPixelNoHistogram, T::HfPixelToneCurve),
                      Own<Work, HfWide65RGBtosRGB, N, C>());
    list.emplace_back(key(O::HfWide65RGBtosRGB, Hp::HfPixelNoHistogram, T::HfPixelToneCurveIsStraight),
                      Own<Work, HfWide65RGBtosRGB, N, S>());
    list.emplace_back(key(O::HfWide65RGBtoAdobeRGB, Hp::HfPixelHistogram, T::HfPixelToneCurve),
                      Own<Work, HfWide65RGBtoAdobeRGB, H, C>());
    list.emplace_back(key(O::HfWide65RGBtoAdobeRGB, Hp::HfPixelHistogram, T::HfPixelToneCurveIsStraight),
                      Own<Work, HfWide65RGBtoAdobeRGB, H, S>());
    list.emplace_back(key(O::HfWide65RGBtoAdobeRGB, Hp::HfPixelNoHistogram, T::HfPixelToneCurve),
                      Own<Work, HfWide65RGBtoAdobeRGB, N, C>());
    list.emplace_back(key(O::HfWide65RGBtoAdobeRGB, Hp::HfPixelNoHistogram, T::HfPixelToneCurveIsStraight),
                      Own<Work, HfWide65RGBtoAdobeRGB, N, S>());
    list.emplace_back(key(O::HfWide65RGBtoWide50RGB, Hp::HfPixelHistogram, T::HfPixelToneCurve),
                      Own<Work, HfWide65RGBtoWide50RGB, H, C>());
    list.emplace_back(key(O::HfWide65RGBtoWide50RGB, Hp::HfPixelHistogram, T::HfPixelToneCurveIsStraight),
                      Own<Work, HfWide65RGBtoWide50RGB, H, S>());
    list.emplace_back(key(O::HfWide65RGBtoWide50RGB, Hp::HfPixelNoHistogram, T::HfPixelToneCurve),
                      Own<Work, HfWide65RGBtoWide50RGB, N, C>());
    list.emplace_back(key(O::HfWide65RGBtoWide50RGB, Hp::HfPixelNoHistogram, T::HfPixelToneCurveIsStraight),
                      Own<Work, HfWide65RGBtoWide50RGB, N, S>());
    list.emplace_back(key(O::HfWide65RGBtoWide65RGB, Hp::HfPixelHistogram, T::HfPixelToneCurve),
                      Own<Work, HfWide65RGBtoWide65RGB, H, C>());
    list.emplace_back(key(O::HfWide65RGBtoWide65RGB, Hp::HfPixelHistogram, T::HfPixelToneCurveIsStraight),
                      Own<Work, HfWide65RGBtoWide65RGB, H, S>());
    list.emplace_back(key(O::HfWide65RGBtoWide65RGB, Hp::HfPixelNoHistogram, T::HfPixelToneCurve),
                      Own<Work, HfWide65RGBtoWide65RGB, N, C>());
    list.emplace_back(key(O::HfWide65RGBtoWide65RGB, Hp::HfPixelNoHistogram, T::HfPixelToneCurveIsStraight),
                      Own<Work, HfWide65RGBtoWide65RGB, N, S>());
}

} // namespace

TEST_F(PixelConvAdobeWide, SharedTraversalsConvertAsTheClassesOwnWould)
{
    std::vector<std::pair<HfConverterKey, OwnConversion>> own;
    AddOwn<HfWide65RGBtoAdobeRGB_fixed, hfWorkPolicy::HfWide65RGBtoAdobeRGB_fixed>(own);
    AddOwn<HfWide65RGBtoWide65RGB_fixed, hfWorkPolicy::HfWide65RGBtoWide65RGB_fixed>(own);

    // 11 x 121 pixels hold all 1331 triples. Unequal sides also make a mix-up of width and height
    // visible in the turned directions.
    XpSharedPtr<HfPixmap> source = Source(kEdgeCount, kEdgeCount * kEdgeCount, EdgeTriple);
    const long w = source->Width(), h = source->Height();
    for (const auto& [key, convertOwn] : own)
    {
        const HfConverterInstance* instance = HfConverterFactory::FindInstance(key);
        ASSERT_NE(instance, nullptr);
        // 16 goes with the Adobe working space and 17 with the wide-gamut one; the document below
        // is given the matching number, 2 or 3.
        ASSERT_TRUE(instance->subsystem == 16 || instance->subsystem == 17);
        for (bool bent : {false, true})
            for (int direction = 0; direction < 4; ++direction)
            {
                XpSharedPtr<HfDocument> document = Document(instance->subsystem == 16 ? 2 : 3);
                // Both conversions use this one image, so they see the same shading and the same
                // curve. A new document for each round keeps the bent curve out of the straight
                // rounds.
                HfImage& image = *document->GetImage(hfImageTypeMain);
                image.GetDevelopmentParameters().SetShadingParam(60, 90, 40);
                if (bent)
                    image.GetDevelopmentParameters()
                        .GetToneCurve(xpToneCurveY)
                        ->AddControlPoint(XpPointTemplate<double>(0.3, 0.45));
                const auto expected = convertOwn(source, image, direction);

                const bool turned = direction % 2 == 1;
                XpSharedPtr<HfPixmap> cache = Cache(turned ? h : w, turned ? w : h);
                // The reference conversion counted into the same image; without clearing, its
                // pixels would be added to those of the factory's class. Its own counts are
                // already copied into `expected`.
                image.ClearHistogram();
                // `make` returns a plain pointer that the caller owns. The 0 is for the mark
                // flags, as in the reference converter.
                std::unique_ptr<HfConverter> made(instance->make(hfRotateDirection(direction), 0));
                ASSERT_EQ(made->Convert(document, XpSharedPtr<HfTile>(new HfTile(source, Rect(0, 0, w, h))),
                                        XpSharedPtr<HfTile>(
                                            new HfTile(cache, Rect(0, 0, cache->Width(), cache->Height())))),
                          0);
                std::vector<unsigned long> counts;
                for (int t = 0; t < 4; ++t)
                    for (unsigned long c = 0; c < 256; ++c)
                    {
                        counts.push_back(image.CopyHistogram(xpHistogramType(t)).GetFrequency(c, c + 1));
                        counts.push_back(
                            image.CopySelectedAreaHistogram(xpHistogramType(t)).GetFrequency(c, c + 1));
                    }
                EXPECT_EQ(BufferOf(*cache), expected.first)
                    << "subsystem " << instance->subsystem << " direction " << direction;
                EXPECT_EQ(counts, expected.second)
                    << "subsystem " << instance->subsystem << " direction " << direction;
            }
    }
}
