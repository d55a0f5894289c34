// The pixel conversion family: tone pipeline, output encodings, gamut marks, the turn while converting,
// histograms from many workers, and every sRGB working-space display-cache class against a reference
// written here from the rules.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ColorSpace.h"
#include "HfConverterPixmap.h"
#include "HfImage.h"
#include "HfPixelConverter.h"
#include "HfPixmap.h"
#include "HfTile.h"
#include "OWPixmap.h"

using tavu_morvane::ColorSpace;

namespace
{

// The cache pixel type: four unsigned bytes r, g, b and a. Reference pixels are compared with r, g
// and b only; alpha is checked on its own, because a conversion must leave it as it was.
typedef XpPixelRGBA<unsigned char> RGBA8;
typedef XpRectTemplate<long> Rect;

// Builds a converter that writes RGBA8 with no internal output value. The caller picks the output
// encoding, histogram, tone path and gamut check. The working space comes last, so it can default
// to sRGB and be replaced for the second selected-area class.
template <template <class> class Out, class Hist, class Tone, template <class> class Oob,
          class Work = HfWide65RGBtosRGB_fixed>
using CacheConv = HfPixelConverter<Work, Out<RGBA8>, Hist, Tone, Oob<RGBA8>, HfInternalOutputNoValue>;

// Runs a pixel converter over whole tiles, reading three 16-bit planes and writing the packed
// cache.
template <class Conv>
using CacheConverter = HfConverterPixmap<HfPixmapOstrel, HfPixmapCache, Conv>;

class PixelConv : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite. The reference code reads the ColorSpace gamma
    // tables directly, so they must be filled before any expected value is worked out.
    static void SetUpTestSuite() { ColorSpace::PrepareGammas(); }
};

// ---- Fixtures ------------------------------------------------------------------------------------

typedef std::function<std::array<int16_t, 3>(long x, long y)> SampleFn;

// Fills a three-plane 16-bit source from a function of the pixel position. The function returns R,
// G and B in that order, for planes 0, 1 and 2, and is called once per pixel, row by row. The
// returned pointer is what keeps the pixmap alive: a tile made from it does not, as the
// gone-pixmap test shows.
XpSharedPtr<HfPixmap> MakeSource(long width, long height, const SampleFn& sample)
{
    auto* source = new HfPixmapOstrel;
    XpSharedPtr<HfPixmap> pixmap(source);
    EXPECT_EQ(source->Create(width, height), 0);
    tavu_ostrel_utility::OWPixmap* planes = source->GetPixmap();
    for (long y = 0; y < height; ++y)
    {
        for (long x = 0; x < width; ++x)
        {
            const std::array<int16_t, 3> s = sample(x, y);
            planes->GetPlane0()->GetLine(y)[x] = s[0];
            planes->GetPlane1()->GetLine(y)[x] = s[1];
            planes->GetPlane2()->GetLine(y)[x] = s[2];
        }
    }
    return pixmap;
}

// Every byte, alpha included, starts at 0x5A, so untouched pixels and alpha show.
XpSharedPtr<HfPixmap> MakeCache(long width, long height)
{
    // The raw pointer is kept next to the shared one because Create and the typed GetPixmap are
    // reached through the derived class.
    auto* cache = new HfPixmapCache(hfPixmapTypeCache7);
    XpSharedPtr<HfPixmap> pixmap(cache);
    EXPECT_EQ(cache->Create(width, height), 0);
    for (long y = 0; y < height; ++y)
        for (long x = 0; x < width; ++x)
            cache->GetPixmap()->GetPlane0()->GetLine(y)[x] = RGBA8{0x5A, 0x5A, 0x5A, 0x5A};
    return pixmap;
}

// The cast is unchecked, so the pixmap must come from MakeCache. Column and row are those of the
// turned image, not of the source.
RGBA8 CachePixel(const XpSharedPtr<HfPixmap>& cache, long x, long y)
{
    return static_cast<HfPixmapCache*>(cache.get())->GetPixmap()->GetPlane0()->GetLine(y)[x];
}

// The destination of tile rectangle `r` of a W x H image turned by `direction`.
Rect TurnRect(const Rect& r, long width, long height, int direction)
{
    // Rectangles are half open, so the mirrored edges need no minus one. In a 5 x 3 image turned
    // by direction 1, the tile (0, 0, 2, 2) goes to (0, 3, 2, 5): source columns 0 and 1 become
    // rows 4 and 3 of an image 3 wide and 5 high. Directions 1 and 3 exchange the sides.
    switch (direction)
    {
    case 1:
        return Rect(r.top, width - r.right, r.bottom, width - r.left);
    case 2:
        return Rect(width - r.right, height - r.bottom, width - r.left, height - r.top);
    case 3:
        return Rect(height - r.bottom, r.left, height - r.top, r.right);
    default:
        return r;
    }
}

// Destination (column, row) of source pixel (x, y) in the turned whole image.
std::pair<long, long> TurnPoint(long x, long y, long width, long height, int direction)
{
    // These are pixel positions, not edges, so mirrored axes do take minus one. In a 5 x 3 image,
    // source (0, 0) goes to (0, 4) by direction 1, to (4, 2) by direction 2 and to (2, 0) by
    // direction 3. This must agree with TurnRect, or a tile would be compared at the wrong place.
    switch (direction)
    {
    case 1:
        return {y, width - 1 - x};
    case 2:
        return {width - 1 - x, height - 1 - y};
    case 3:
        return {height - 1 - y, x};
    default:
        return {x, y};
    }
}

// Source tiles of `tile` x `tile` (the last ones shorter) with their turned destination tiles.
std::vector<std::pair<XpSharedPtr<HfTile>, XpSharedPtr<HfTile>>> MakeTiles(const XpSharedPtr<HfPixmap>& source,
                                                                             const XpSharedPtr<HfPixmap>& destination,
                                                                             long tile, int direction)
{
    // Tiles come out row by row from the top left, so the last pair is the bottom right corner.
    // The selected-area checks depend on that order.
    const long width = source->Width(), height = source->Height();
    std::vector<std::pair<XpSharedPtr<HfTile>, XpSharedPtr<HfTile>>> tiles;
    for (long top = 0; top < height; top += tile)
    {
        for (long left = 0; left < width; left += tile)
        {
            // The far edges are limited to the image. With side 27 and tile 10, each axis is cut
            // at 0, 10 and 20 and the last piece is 7 long.
            const Rect r(left, top, std::min(left + tile, width), std::min(top + tile, height));
            tiles.emplace_back(XpSharedPtr<HfTile>(new HfTile(source, r)),
                               XpSharedPtr<HfTile>(new HfTile(destination, TurnRect(r, width, height, direction))));
        }
    }
    return tiles;
}

// Reads four histograms of 256 classes into plain arrays that can be compared with one ==. Index 3
// is luminance and 0 to 2 are the colour channels, in the order of RefTone::classes. Pixel
// converters must be flushed before this is called, as their counts reach the image only then.
std::array<std::array<uint32_t, 256>, 4> Counts(HfImage& image, bool selectedArea)
{
    std::array<std::array<uint32_t, 256>, 4> counts{};
    for (int t = 0; t < 4; ++t)
    {
        const XpHistogram h = selectedArea ? image.CopySelectedAreaHistogram(xpHistogramType(t))
                                           : image.CopyHistogram(xpHistogramType(t));
        // GetFrequency takes a range of classes, so c to c + 1 reads one class at a time.
        for (unsigned long c = 0; c < 256; ++c)
            counts[size_t(t)][c] = uint32_t(h.GetFrequency(c, c + 1));
    }
    return counts;
}

// Bends each of the four curves by a different point, so a converter that took the wrong channel's
// table would give other values. Two images bent here get the same curves, which the comparison of
// serial and parallel runs needs.
void BendCurves(HfImage& image)
{
    HfDevelopmentParameters& parameters = image.GetDevelopmentParameters();
    parameters.GetToneCurve(xpToneCurveR)->AddControlPoint(XpPointTemplate<double>(0.5, 0.62));
    parameters.GetToneCurve(xpToneCurveG)->AddControlPoint(XpPointTemplate<double>(0.4, 0.3));
    parameters.GetToneCurve(xpToneCurveB)->AddControlPoint(XpPointTemplate<double>(0.7, 0.8));
    parameters.GetToneCurve(xpToneCurveY)->AddControlPoint(XpPointTemplate<double>(0.3, 0.45));
}

// ---- Reference, written from the rules -----------------------------------------------------------

enum class OutKind
{
    sRGB,
    Adobe,
    Wide50,
    Wide65,
    None
};

struct RefTone
{
    // Limited tone values, 0 to 65535. The Wide65 output, the gamut check and, off the direct
    // path, the histogram classes are taken from these.
    int64_t t[3];
    // Samples for the output matrices, at a quarter of the scale of t. On the direct path they are
    // the raw input, so they may be negative or above 16383; otherwise they are t >> 2 and stay
    // within 0 to 16383.
    int64_t s[3];
    // Histogram classes for R, G, B and luminance, each 0 to 255, so they can index the count
    // arrays without another check.
    int classes[4];
};

int64_t Lim(int64_t v, int64_t lo, int64_t hi)
{
    return std::max(lo, std::min(hi, v));
}

// Gives the tone values, samples and histogram classes that a converter should reach for one
// pixel. There are two routes: a direct one for straight curves at gain 1, and the full one
// through luminance and chroma. Tables 0 to 2 are the R, G and B curves and 3 is luminance; a
// straight class reads none of them.
RefTone ReferenceTone(int r, int g, int b, double gain, bool straight, const uint16_t* const (&tables)[4])
{
    RefTone o{};
    // The weights sum to 8192, which is 13 bits, so shifting by only 11 also multiplies by four.
    // Grey 8192 gives 32768 and grey 16384 gives 65536, one above the 16-bit range.
    int64_t y = (2449 * int64_t(r) + 4809 * int64_t(g) + 934 * int64_t(b)) >> 11;
    // The comparison with 1.0 is exact. Any other gain sends a straight class through the chroma
    // steps below, whose rounding can move a grey by a few codes.
    if (straight && gain == 1.0)
    {
        const int samples[3] = {r, g, b};
        for (int c = 0; c < 3; ++c)
        {
            o.t[c] = Lim(4 * int64_t(samples[c]), 0, 65535);
            // The sample is kept unlimited. A sample of -1 gives t = 0 and class 0, but s stays -1
            // and goes into the output matrix as a negative value.
            o.s[c] = samples[c];
            o.classes[c] = int(Lim(samples[c] >> 6, 0, 255));
        }
        o.classes[3] = int(Lim(y >> 8, 0, 255));
        return o;
    }
    // k only matters for white pixels, where it changes how strongly chroma is cut.
    int k = 0;
    bool divisionWhite = false;
    // A gain of 0 skips the division, so k stays 0 and y keeps its value even above 65535.
    if (gain != 0.0)
    {
        const double d = double(y) / gain;
        // The steps are not monotonic: above 400000 the white shift 13 - k is 14, above 200000 it
        // is 13, above 100000 it is 12, and below that 13 again.
        k = d > 400000 ? -1 : d > 200000 ? 0 : d > 100000 ? 1 : 0;
        divisionWhite = d > 65535.0;
        // A small gain can make a negative quotient too large for an integer conversion, so it is
        // held at the lowest 32-bit value. The conversion drops the fraction towards zero.
        y = divisionWhite ? 65535 : int64_t(std::max(d, -2147483648.0));
    }
    // The curve route limits the index, so a luminance outside the table reads its first or last
    // entry. The straight route keeps y as it is, negative or above 65535.
    const int64_t l = straight ? y : tables[3][Lim(y, 0, 65535)];
    // On the curve route white is judged after the luminance curve, so a curve that lowers its top
    // end removes white altogether. On the straight route a value above 65535, possible with gain
    // 0, is not white because only the exact value or a clipped division counts.
    const bool white = straight ? (divisionWhite || l == 65535) : l == 65535;
    // White pixels get a larger shift and so weaker chroma, which pulls the colour of clipped
    // highlights towards neutral. Other pixels use 11, which matches the scale of the luminance
    // above.
    const int shift = white ? 13 - k : 11;
    // These weights sum to -1 and the Cr weights to 0, so grey has zero Cr but a slightly wrong
    // Cb. Grey 8192 gives -8192 >> 11 = -4. The shift rounds downwards, so the order of multiply,
    // add and shift has to stay as it is to match bit for bit.
    const int64_t cb = (4096 * int64_t(b) - 2714 * int64_t(g) - 1383 * int64_t(r)) >> shift;
    const int64_t cr = (4096 * int64_t(r) - 3430 * int64_t(g) - 666 * int64_t(b)) >> shift;
    // Each sum has 13 fraction bits and is limited after the shift, so the results are valid
    // indexes for the 65536-entry curve tables below.
    const int64_t rgb[3] = {Lim((8192 * l + 11485 * cr) >> 13, 0, 65535),
                            Lim((8192 * l - 2819 * cb - 5850 * cr) >> 13, 0, 65535),
                            Lim((8192 * l + 14516 * cb + 1 * cr) >> 13, 0, 65535)};
    for (int c = 0; c < 3; ++c)
    {
        // The channel curves come after the conversion back to RGB, while the luminance curve was
        // applied before it. Changing that order would change all bent-curve results.
        o.t[c] = straight ? rgb[c] : tables[c][rgb[c]];
        o.s[c] = o.t[c] >> 2;
        o.classes[c] = int(o.t[c] >> 8);
    }
    // Luminance needs its own limit here, because on the straight route l may lie outside 0 to
    // 65535.
    o.classes[3] = int(Lim(l >> 8, 0, 255));
    return o;
}

// Rows are output R, G and B, columns input R, G and B, with 8192 standing for 1. Each row sums to
// within 2 of 8192, so a neutral input stays almost neutral.
const int64_t kMsRGB[3][3] = {{14308, -6822, 706}, {-1555, 10613, -867}, {-96, -740, 9028}};
const int64_t kMAdobe[3][3] = {{9790, -1855, 258}, {-1555, 10613, -866}, {-157, -272, 8620}};
const int64_t kMWide50[3][3] = {{7852, 245, 93}, {44, 8255, -108}, {-29, -20, 8242}};

// Turns tone values into the 8-bit display pixel. Wide65 takes the top byte of t; the others
// linearise s, apply a matrix and encode again.
std::array<int, 3> ReferenceOut(OutKind kind, const RefTone& tone)
{
    if (kind == OutKind::Wide65)
        return {int(tone.t[0] >> 8), int(tone.t[1] >> 8), int(tone.t[2] >> 8)};
    const int64_t(*m)[3] = kind == OutKind::sRGB ? kMsRGB : kind == OutKind::Adobe ? kMAdobe : kMWide50;
    // Only sRGB uses the sRGB encoding table; Adobe and Wide50 share the other one.
    const unsigned short* encode = kind == OutKind::sRGB ? ColorSpace::invSGamma16 : ColorSpace::invGamma2216;
    int64_t lin[3];
    // The table is addressed with an offset of 32768, so a signed sample from -32768 to 32767
    // covers indexes 0 to 65535.
    for (int c = 0; c < 3; ++c)
        lin[c] = ColorSpace::gamma22[32768 + tone.s[c]];
    std::array<int, 3> out{};
    // Shifting by 11 rather than 13 multiplies by four, because the linear values come from
    // quarter-scale samples: a linear 16384 comes out near 65536 and is limited to 65535. The
    // matrix can also give negative sums, which become 0.
    for (int c = 0; c < 3; ++c)
        out[size_t(c)] = encode[Lim((m[c][0] * lin[0] + m[c][1] * lin[1] + m[c][2] * lin[2]) >> 11, 0, 65535)] >> 8;
    return out;
}

// sRGB working-space check values, then the mark colour, if any.
bool ReferenceMark(long flags, const RefTone& tone, std::array<int, 3>& pixel)
{
    // The check starts from t, not s, so its table needs no offset and its matrix sum is shifted
    // by the full 13 bits.
    int64_t lin[3];
    for (int c = 0; c < 3; ++c)
        lin[c] = ColorSpace::gamma2216[tone.t[c]];
    // The check values are 8-bit sRGB codes whatever the output encoding is, so the same pixel is
    // marked alike in all four outputs.
    int v[3];
    for (int c = 0; c < 3; ++c)
        v[c] = ColorSpace::invSGamma16[Lim(
                   (kMsRGB[c][0] * lin[0] + kMsRGB[c][1] * lin[1] + kMsRGB[c][2] * lin[2]) >> 13, 0, 65535)] >>
               8;
    const int atLeast254 = int(v[0] >= 254) + int(v[1] >= 254) + int(v[2] >= 254);
    const int atMost1 = int(v[0] <= 1) + int(v[1] <= 1) + int(v[2] <= 1);
    // Two channels near the top are not enough if the third falls below 250: 255, 255, 250 is a
    // highlight, 255, 255, 249 is not. Shadow mirrors this with 1 and 5.
    const bool highlight = atLeast254 >= 2 && std::min({v[0], v[1], v[2]}) >= 250;
    const bool shadow = atMost1 >= 2 && std::max({v[0], v[1], v[2]}) <= 5;
    const bool any255 = v[0] == 255 || v[1] == 255 || v[2] == 255;
    const bool any0 = v[0] == 0 || v[1] == 0 || v[2] == 0;
    // The order sets the priority: highlight, then shadow, then grey. Grey leaves out highlights
    // and shadows even when their own flags are off, so 255, 255, 255 with flags 4 gets no mark.
    // With no mark the pixel is left as the output encoding made it.
    if ((flags & 2) && highlight)
        pixel = {255, 0, 255};
    else if ((flags & 1) && shadow)
        pixel = {255, 255, 0};
    else if ((flags & 4) && ((any255 && !highlight) || (!any255 && any0 && !shadow)))
        pixel = {128, 128, 128};
    else
        return false;
    return true;
}

// ---- The 34 classes ------------------------------------------------------------------------------

struct Instance
{
    // Shown in failure messages, since one loop runs all the classes.
    std::string name;
    OutKind out;
    bool histogram;
    // Tells the comparison which histogram set of the image to read, and that each conversion
    // replaces the earlier counts instead of adding to them.
    bool selectedArea;
    // Tells the reference to ignore the curve tables and to allow the direct route.
    bool straight;
    bool checks;
    // Converts one tile pair with a converter made for (direction, flags).
    std::function<long(HfImage&, const HfTile&, const HfTile&, int, unsigned long)> convertTile;
    // One pixel through the pixel converter alone, then its histogram flush.
    std::function<RGBA8(HfImage&, int, int, int, double, long)> convertPixel;
};

// Hides the converter type behind two functions, so that differently typed classes fit in one
// list. The type and the flags are given separately and must describe the same class, or the
// reference follows other rules than the converter.
template <class Conv>
Instance MakeInstance(std::string name, OutKind out, bool histogram, bool selectedArea, bool straight, bool checks)
{
    Instance i{std::move(name), out, histogram, selectedArea, straight, checks, nullptr, nullptr};
    // The direction and flags belong to the converter, so a new one is made for each call.
    i.convertTile = [](HfImage& image, const HfTile& s, const HfTile& d, int direction, unsigned long flags)
    { return CacheConverter<Conv>(hfRotateDirection(direction), flags).ConvertTile(image, s, d); };
    i.convertPixel = [](HfImage& image, int r, int g, int b, double gain, long flags)
    {
        Conv converter(image, flags);
        // The starting bytes match those of MakeCache, so a class without output is expected to
        // hand back 0x5A in every channel.
        RGBA8 pixel{0x5A, 0x5A, 0x5A, 0x5A};
        converter.ConvertPixel(r, g, b, gain, pixel);
        converter.FlushHistograms();
        return pixel;
    };
    return i;
}

// Adds the eight combinations of histogram or not, curve or straight, and check or not for one
// output encoding. Four outputs make 32 classes.
template <template <class> class Out>
void AddDisplayClasses(std::vector<Instance>& list, const char* name, OutKind kind)
{
    typedef HfPixelHistogram H;
    typedef HfPixelNoHistogram N;
    typedef HfPixelToneCurve C;
    typedef HfPixelToneCurveIsStraight S;
    const std::string n = name;
    // The four flags after the kind are histogram, selected area, straight and checks, in the
    // order of the Instance fields.
    list.push_back(MakeInstance<CacheConv<Out, H, C, HfPixelOobChecker>>(n + "/Hist/Curve/Check", kind, true, false, false, true));
    list.push_back(MakeInstance<CacheConv<Out, H, C, HfPixelOobCheckerNoCheck>>(n + "/Hist/Curve/NoCheck", kind, true, false, false, false));
    list.push_back(MakeInstance<CacheConv<Out, H, S, HfPixelOobChecker>>(n + "/Hist/Straight/Check", kind, true, false, true, true));
    list.push_back(MakeInstance<CacheConv<Out, H, S, HfPixelOobCheckerNoCheck>>(n + "/Hist/Straight/NoCheck", kind, true, false, true, false));
    list.push_back(MakeInstance<CacheConv<Out, N, C, HfPixelOobChecker>>(n + "/NoHist/Curve/Check", kind, false, false, false, true));
    list.push_back(MakeInstance<CacheConv<Out, N, C, HfPixelOobCheckerNoCheck>>(n + "/NoHist/Curve/NoCheck", kind, false, false, false, false));
    list.push_back(MakeInstance<CacheConv<Out, N, S, HfPixelOobChecker>>(n + "/NoHist/Straight/Check", kind, false, false, true, true));
    list.push_back(MakeInstance<CacheConv<Out, N, S, HfPixelOobCheckerNoCheck>>(n + "/NoHist/Straight/NoCheck", kind, false, false, true, false));
}

std::vector<Instance> SRGBWorkingSpaceClasses()
{
    std::vector<Instance> list;
    AddDisplayClasses<HfWide65RGBtosRGB>(list, "sRGB", OutKind::sRGB);
    AddDisplayClasses<HfWide65RGBtoAdobeRGB>(list, "Adobe", OutKind::Adobe);
    AddDisplayClasses<HfWide65RGBtoWide50RGB>(list, "Wide50", OutKind::Wide50);
    AddDisplayClasses<HfWide65RGBtoWide65RGB>(list, "Wide65", OutKind::Wide65);
    // These two classes only count and write no pixel. Their working spaces differ, but counting
    // happens on the tone values before any output matrix, so the reference expects the same from
    // both.
    list.push_back(MakeInstance<CacheConv<HfNoOutput, HfPixelSelectedAreaHistogram, HfPixelToneCurve,
                                          HfPixelOobCheckerNoCheck, HfWide65RGBtosRGB_fixed>>(
        "SelectedArea/sRGB", OutKind::None, true, true, false, false));
    list.push_back(MakeInstance<CacheConv<HfNoOutput, HfPixelSelectedAreaHistogram, HfPixelToneCurve,
                                          HfPixelOobCheckerNoCheck, HfWide65RGBtoWide50RGB_fixed>>(
        "SelectedArea/Wide50", OutKind::None, true, true, false, false));
    return list;
}

struct Expected
{
    std::array<int, 3> rgb;
    bool written;
};

// Works out one pixel and adds its classes to counts. The caller owns the counts and decides when
// to empty them.
Expected ReferencePixel(const Instance& instance, int r, int g, int b, double gain, long flags,
                        const uint16_t* const (&tables)[4], std::array<std::array<uint32_t, 256>, 4>& counts)
{
    const RefTone tone = ReferenceTone(r, g, b, gain, instance.straight, tables);
    // Counting uses the tone values before any mark is put on, so a marked pixel is still counted
    // by its own tones.
    if (instance.histogram)
        for (int t = 0; t < 4; ++t)
            ++counts[size_t(t)][size_t(tone.classes[t])];
    if (instance.out == OutKind::None)
        return {{0x5A, 0x5A, 0x5A}, false};
    std::array<int, 3> rgb = ReferenceOut(instance.out, tone);
    // A mark replaces the encoded colour, so this has to follow ReferenceOut.
    if (instance.checks)
        ReferenceMark(flags, tone, rgb);
    return {rgb, true};
}

// Both ends of the 16-bit range, the values around zero, and the two around white, where 16383
// times four is 65532 and 16384 times four has to be limited.
const int16_t kEdgeSamples[] = {-32768, -1, 0, 1, 8192, 12000, 16383, 16384, 32767};
constexpr long kSampleCount = sizeof kEdgeSamples / sizeof kEdgeSamples[0];

std::array<int16_t, 3> EdgeSample(long x, long y)
{
    // The index runs from 0 to 728 and is read as three base-9 digits, red being the lowest. At x
    // = 5, y = 3 it is 86, with digits 5, 0 and 1, which gives 12000, -32768 and -1.
    const long i = y * kSampleCount * kSampleCount / 3 + x; // 27 x 27 covers every triple once
    return {kEdgeSamples[i % kSampleCount], kEdgeSamples[(i / kSampleCount) % kSampleCount],
            kEdgeSamples[(i / (kSampleCount * kSampleCount)) % kSampleCount]};
}

} // namespace

// ---- Tone pipeline: worked values ----------------------------------------------------------------

TEST_F(PixelConv, TonePipelineWorkedValues)
{
    typedef CacheConv<HfWide65RGBtoWide65RGB, HfPixelHistogram, HfPixelToneCurve, HfPixelOobCheckerNoCheck> Curve;
    typedef CacheConv<HfWide65RGBtoWide65RGB, HfPixelHistogram, HfPixelToneCurveIsStraight, HfPixelOobCheckerNoCheck>
        Straight;
    HfImage image; // straight curves: identity tables

    {
        // Half grey, gain 1, identity tables: the Cb weights sum to -1, so blue falls slightly.
        Curve converter(image, 0);
        // ToneMap alone already counts the pixel, which is why the histograms can be checked
        // without writing any output.
        const HfToneValues v = converter.ToneMap(8192, 8192, 8192, 1.0);
        // With Cb = -4 and Cr = 0, green gains 11276 / 8192 and becomes 32769, while blue loses
        // 58064 / 8192, a little over 7, and rounds down to 32760. Blue therefore lands in class
        // 127 and the others in 128.
        EXPECT_EQ(v.m_t[0], 32768);
        EXPECT_EQ(v.m_t[1], 32769);
        EXPECT_EQ(v.m_t[2], 32760);
        EXPECT_EQ(v.m_s[0], 8192);
        EXPECT_EQ(v.m_s[1], 8192);
        EXPECT_EQ(v.m_s[2], 8190);
        converter.FlushHistograms();
        const auto counts = Counts(image, false);
        EXPECT_EQ(counts[0][128], 1u);
        EXPECT_EQ(counts[1][128], 1u);
        EXPECT_EQ(counts[2][127], 1u);
        EXPECT_EQ(counts[3][128], 1u);
    }
    {
        // The same pixel on the direct path.
        image.ClearHistogram();
        Straight converter(image, 0);
        const HfToneValues v = converter.ToneMap(8192, 8192, 8192, 1.0);
        for (int c = 0; c < 3; ++c)
        {
            EXPECT_EQ(v.m_t[c], 32768);
            EXPECT_EQ(v.m_s[c], 8192);
        }
        converter.FlushHistograms();
        const auto counts = Counts(image, false);
        // Without the chroma steps there is no rounding, so blue stays in class 128 with the rest.
        for (int t = 0; t < 4; ++t)
            EXPECT_EQ(counts[size_t(t)][128], 1u) << t;
    }

    // Y = 50958; d = Y / gain decides the chroma shift at white (13 - k).
    struct Case
    {
        double gain;
        int32_t t[3];
    };
    // At gain 0.25, Cr is 2325 and Cb is -2677 after the shift by 13. Green is 65535 less about
    // 739.1, giving 64795, and blue is 65535 less about 4743.3, giving 60791; red goes over and is
    // limited. The curve tables are identities and the gain is not 1, so both variants must give
    // the same values.
    const Case cases[] = {
        {0.25, {65535, 64795, 60791}},                 // d 203832: shift 13
        {0.4, {65535, 64056, 56048}},                  // d 127395: shift 12
        {0.1, {65535, 65165, 63162}},                  // d 509580: shift 14
    };
    for (const Case& c : cases)
    {
        Curve curve(image, 0);
        Straight straight(image, 0);
        const HfToneValues a = curve.ToneMap(16000, 12000, 8000, c.gain);
        const HfToneValues b = straight.ToneMap(16000, 12000, 8000, c.gain);
        for (int ch = 0; ch < 3; ++ch)
        {
            EXPECT_EQ(a.m_t[ch], c.t[ch]) << c.gain << " channel " << ch;
            EXPECT_EQ(b.m_t[ch], c.t[ch]) << c.gain << " channel " << ch;
        }
    }

    // Gain 0: no division, k = 0; in the straight variant a luminance above 65535 is not white, so the
    // chroma keeps its normal weight (shift 11) and the channels are limited instead.
    {
        Straight straight(image, 0);
        const HfToneValues v = straight.ToneMap(32767, 16384, 8000, 0.0);
        const int64_t y = (2449LL * 32767 + 4809LL * 16384 + 934LL * 8000) >> 11;
        const int64_t cb = (4096LL * 8000 - 2714LL * 16384 - 1383LL * 32767) >> 11;
        const int64_t cr = (4096LL * 32767 - 3430LL * 16384 - 666LL * 8000) >> 11;
        EXPECT_GT(y, 65535);
        EXPECT_EQ(v.m_t[1], Lim((8192 * y - 2819 * cb - 5850 * cr) >> 13, 0, 65535));
        EXPECT_EQ(v.m_t[2], Lim((8192 * y + 14516 * cb + cr) >> 13, 0, 65535));
        // Blue comes to 31975 with shift 11. With the white shift of 13 it would pass 65535 and be
        // limited, so this line tells the two apart.
        EXPECT_LT(v.m_t[2], 65535);
    }

    // A negative luminance reads the luminance table at 0, so L is 0; the Cb weights sum to -1, which
    // leaves a little blue: Cb = 32768 >> 11 = 16, B' = 14516 * 16 >> 13.
    {
        Curve curve(image, 0);
        const HfToneValues v = curve.ToneMap(-32768, -32768, -32768, 1.0);
        EXPECT_EQ(v.m_t[0], 0);
        EXPECT_EQ(v.m_t[1], 0);
        EXPECT_EQ(v.m_t[2], 28);
    }
}

// ---- Output encodings -------------------------------------------------------------------------------

TEST_F(PixelConv, OutputEncodingWorkedValues)
{
    HfImage image;
    typedef HfPixelNoHistogram N;
    typedef HfPixelToneCurveIsStraight S;
    // Direct path into the working space itself: white and above show 255, negative 0.
    {
        CacheConv<HfWide65RGBtoWide65RGB, N, S, HfPixelOobCheckerNoCheck> identity(image, 0);
        // The byte is the sample times four, shifted down by 8 and limited: 255 gives 1020 >> 8 =
        // 3, and 16383 gives 65532 >> 8 = 255.
        const std::pair<int, int> cases[] = {{16384, 255}, {32767, 255}, {16383, 255}, {8192, 128}, {-1, 0}, {255, 3}};
        for (const auto& c : cases)
        {
            RGBA8 pixel{1, 2, 3, 77};
            identity.ConvertPixel(c.first, c.first, c.first, 1.0, pixel);
            EXPECT_EQ(pixel.r, c.second) << c.first;
            EXPECT_EQ(pixel.a, 77);
        }
    }
    // Black writes 0 in every RGB output, Y 0 and neutral chroma in YCbCr; BW never carries chroma.
    {
        HfToneValues black{{0, 0, 0}, {0, 0, 0}};
        XpPixelRGB<unsigned short> rgb16{9, 9, 9};
        HfWide65RGBtoAdobeRGB<XpPixelRGB<unsigned short>>::Write(black, rgb16);
        EXPECT_EQ(rgb16.r + rgb16.g + rgb16.b, 0);
        XpPixelYCbCr<unsigned char> ycc{9, 9, 9};
        HfWide65RGBtosYCC<XpPixelYCbCr<unsigned char>>::Write(black, ycc);
        EXPECT_EQ(ycc.y, 0);
        EXPECT_EQ(ycc.cb, 128);
        EXPECT_EQ(ycc.cr, 128);
        // Only the second triple is set, and the output still has to be above zero, because these
        // encodings read the samples and not the limited tone values. The white case below relies
        // on the same.
        HfToneValues red{{0, 0, 0}, {16384, 0, 0}};
        HfWide65RGBtoWide50BW<XpPixelYCbCr<unsigned char>>::Write(red, ycc);
        EXPECT_GT(ycc.y, 0);
        EXPECT_EQ(ycc.cb, 128);
        EXPECT_EQ(ycc.cr, 128);
        // Above white saturates at the table's last entry.
        HfToneValues white{{0, 0, 0}, {32767, 32767, 32767}};
        HfWide65RGBtosRGB<XpPixelRGB<unsigned short>>::Write(white, rgb16);
        EXPECT_EQ(rgb16.g, ColorSpace::invSGamma16[65535]);
    }
}

// ---- Gamut marks ----------------------------------------------------------------------------------

TEST_F(PixelConv, GamutMarkRules)
{
    struct Case
    {
        // 8-bit sRGB check values, passed straight to the judging function without any conversion.
        int32_t c[3];
        long flags;
        hfOobMark mark;
    };
    // The pairs sit on either side of each limit. For example 0, 2, 2 has only one channel at 1 or
    // below, so it is no shadow and its zero makes it grey, while 0, 0, 6 fails as a shadow
    // because 6 is above 5.
    const Case cases[] = {
        {{255, 255, 250}, 2, hfOobMarkHighlight}, {{255, 255, 249}, 2, hfOobMarkNone},
        {{255, 255, 249}, 6, hfOobMarkGrey},      {{253, 253, 255}, 6, hfOobMarkGrey},
        {{255, 254, 254}, 4, hfOobMarkNone},      {{1, 1, 5}, 1, hfOobMarkShadow},
        {{0, 2, 2}, 5, hfOobMarkGrey},            {{0, 0, 6}, 5, hfOobMarkGrey},
        {{0, 128, 255}, 4, hfOobMarkGrey},        {{10, 128, 200}, 7, hfOobMarkNone},
        {{255, 255, 255}, 6, hfOobMarkHighlight}, {{255, 255, 255}, 4, hfOobMarkNone},
        {{0, 0, 0}, 0, hfOobMarkNone},            {{1, 2, 2}, 1, hfOobMarkNone},
        {{250, 255, 254}, 2, hfOobMarkHighlight}, {{5, 0, 1}, 1, hfOobMarkShadow},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HfJudgeOobMark(c.flags, c.c[0], c.c[1], c.c[2]), c.mark)
            << c.c[0] << "," << c.c[1] << "," << c.c[2] << " flags " << c.flags;

    // A saturated working-space green has a negative sRGB red: grey with bit 4, untouched by 1 and 2.
    HfImage image;
    typedef CacheConv<HfWide65RGBtoWide65RGB, HfPixelNoHistogram, HfPixelToneCurveIsStraight, HfPixelOobChecker>
        Checked;
    // Each entry pairs the flags with the expected colour. The green has two check values at 0 but
    // a high third one, so it is no shadow; with flags 3 it must keep its plain output of 0, 255,
    // 0.
    const std::pair<long, std::array<int, 3>> marks[] = {{4, {128, 128, 128}}, {3, {0, 255, 0}}};
    for (const auto& m : marks)
    {
        Checked converter(image, m.first);
        RGBA8 pixel{9, 9, 9, 42};
        converter.ConvertPixel(0, 16384, 0, 1.0, pixel);
        EXPECT_EQ(pixel.r, m.second[0]) << m.first;
        EXPECT_EQ(pixel.g, m.second[1]) << m.first;
        EXPECT_EQ(pixel.b, m.second[2]) << m.first;
        EXPECT_EQ(pixel.a, 42);
    }
}

// ---- The turn while converting --------------------------------------------------------------------

TEST_F(PixelConv, EachDirectionPlacesPixelsAsTheWholeImageTurns)
{
    typedef CacheConv<HfWide65RGBtoWide65RGB, HfPixelNoHistogram, HfPixelToneCurveIsStraight, HfPixelOobCheckerNoCheck>
        Identity;
    // The sides differ, so a turn that mixes up width and height cannot pass.
    const long width = 5, height = 3;
    // Label x + 5y + 1 survives the direct path as the byte (sample >> 6).
    XpSharedPtr<HfPixmap> source = MakeSource(width, height, [](long x, long y)
    {
        // The direct route multiplies by four and the output drops 8 bits, so a label times 64
        // comes back as the label. Labels run from 1 to 15 and none repeats, so a misplaced pixel
        // shows.
        const int16_t s = int16_t((x + width * y + 1) * 64);
        return std::array<int16_t, 3>{s, s, s};
    });
    HfImage image;
    for (int direction = 0; direction < 4; ++direction)
    {
        // With tile 2, the last column is 1 wide and the last row 1 high, so short tiles are
        // turned as well.
        for (long tile : {5L, 2L}) // one tile, and tiles cut across both axes
        {
            // The odd directions are quarter turns, so the cache needs its sides exchanged.
            const bool turned = direction % 2 == 1;
            XpSharedPtr<HfPixmap> cache = MakeCache(turned ? height : width, turned ? width : height);
            for (auto& pair : MakeTiles(source, cache, tile, direction))
                ASSERT_EQ(CacheConverter<Identity>(hfRotateDirection(direction), 0)
                              .ConvertTile(image, *pair.first, *pair.second),
                          0);
            for (long y = 0; y < height; ++y)
            {
                for (long x = 0; x < width; ++x)
                {
                    const auto at = TurnPoint(x, y, width, height, direction);
                    EXPECT_EQ(CachePixel(cache, at.first, at.second).r, x + width * y + 1)
                        << "direction " << direction << " tile " << tile << " source " << x << "," << y;
                }
            }
        }
    }
    // Any other direction, or an empty rectangle, writes nothing.
    XpSharedPtr<HfPixmap> cache = MakeCache(width, height);
    HfTile all(source, Rect(0, 0, width, height)), into(cache, Rect(0, 0, width, height));
    // Left and right are both 2, so the rectangle has height but no width.
    HfTile empty(source, Rect(2, 1, 2, 3));
    // Both calls return 0: having nothing to write is not reported as an error.
    EXPECT_EQ(CacheConverter<Identity>(hfRotateDirection(4), 0).ConvertTile(image, all, into), 0);
    EXPECT_EQ(CacheConverter<Identity>(hfRotateNone, 0).ConvertTile(image, empty, into), 0);
    for (long y = 0; y < height; ++y)
        for (long x = 0; x < width; ++x)
            EXPECT_EQ(CachePixel(cache, x, y).r, 0x5A);
}

TEST_F(PixelConv, AGoneTilePixmapTouchesNothing)
{
    typedef CacheConv<HfWide65RGBtosRGB, HfPixelHistogram, HfPixelToneCurve, HfPixelOobChecker> Conv;
    HfImage image;
    XpSharedPtr<HfPixmap> source = MakeSource(4, 4, [](long, long) { return std::array<int16_t, 3>{100, 200, 300}; });
    XpSharedPtr<HfPixmap> cache = MakeCache(4, 4);
    HfTile in(source, Rect(0, 0, 4, 4)), out(cache, Rect(0, 0, 4, 4));
    XpSharedPtr<HfPixmap> goneSource = MakeSource(4, 4, [](long, long) { return std::array<int16_t, 3>{0, 0, 0}; });
    HfTile goneIn(goneSource, Rect(0, 0, 4, 4));
    // Drops the last shared pointer while the tile still exists. The tile does not keep its pixmap
    // alive, so the converter has to notice this and return hferrPixmapGone.
    goneSource = XpSharedPtr<HfPixmap>();
    CacheConverter<Conv> converter(hfRotateNone, 7);
    EXPECT_EQ(converter.ConvertTile(image, goneIn, out), hferrPixmapGone);
    EXPECT_EQ(CachePixel(cache, 0, 0).r, 0x5A);
    {
        // The same for the destination: the source is present here, and the call must still fail.
        XpSharedPtr<HfPixmap> goneCache = MakeCache(4, 4);
        HfTile goneOut(goneCache, Rect(0, 0, 4, 4));
        goneCache = XpSharedPtr<HfPixmap>();
        EXPECT_EQ(converter.ConvertTile(image, in, goneOut), hferrPixmapGone);
    }
    EXPECT_EQ(Counts(image, false)[3][0] + Counts(image, false)[3][1], 0u);
    EXPECT_EQ(converter.Abort(), 0);
}

// ---- Histograms from many workers -----------------------------------------------------------------

TEST_F(PixelConv, EightWorkersCountWhatASerialRunCounts)
{
    typedef CacheConv<HfWide65RGBtosRGB, HfPixelHistogram, HfPixelToneCurve, HfPixelOobChecker> Conv;
    const long width = 192, height = 128;
    XpSharedPtr<HfPixmap> source = MakeSource(width, height, [](long x, long y)
    {
        // Red runs from -800 to 16390 and green from 0 to 17780, so the picture holds values below
        // black and above white, and the marks and limits are used too.
        return std::array<int16_t, 3>{int16_t(x * 90 - 800), int16_t(y * 140), int16_t((x * y) % 17000)};
    });
    HfImage serialImage, parallelImage;
    BendCurves(serialImage);
    BendCurves(parallelImage);
    // A quarter turn exchanges the sides, so the caches are 128 wide and 192 high.
    XpSharedPtr<HfPixmap> serialCache = MakeCache(height, width), parallelCache = MakeCache(height, width);
    // All eight workers share this one converter, so ConvertTile may not keep per-tile state in
    // it.
    CacheConverter<Conv> converter(hfRotateQuarterLeft, 7);

    // The direction given to MakeTiles must match the converter's own: 1 is the quarter turn left.
    for (auto& pair : MakeTiles(source, serialCache, 16, 1))
        ASSERT_EQ(converter.ConvertTile(serialImage, *pair.first, *pair.second), 0);

    const auto tiles = MakeTiles(source, parallelCache, 16, 1);
    // The 192 x 128 picture gives 96 tiles, and each index is handed out once. A worker stops at
    // the first index past the end, so no tile is converted twice and the counts stay comparable.
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 8; ++w)
    {
        workers.emplace_back([&]
        {
            for (size_t i = next++; i < tiles.size(); i = next++)
                EXPECT_EQ(converter.ConvertTile(parallelImage, *tiles[i].first, *tiles[i].second), 0);
        });
    }
    // All workers must be done before the histograms and the cache are read.
    for (std::thread& t : workers)
        t.join();

    const auto serial = Counts(serialImage, false), parallel = Counts(parallelImage, false);
    EXPECT_EQ(parallel, serial);
    uint64_t total = 0;
    // Each pixel adds one to a luminance class, so the sum must be 24576. This would also catch a
    // loss that both runs had in common.
    for (uint32_t n : serial[3])
        total += n;
    EXPECT_EQ(total, uint64_t(width * height));
    // The loops use the turned sides, with rows up to width and columns up to height.
    for (long y = 0; y < width; ++y)
        for (long x = 0; x < height; ++x)
        {
            const RGBA8 a = CachePixel(serialCache, x, y), b = CachePixel(parallelCache, x, y);
            ASSERT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b) << x << "," << y;
        }
}

// A curve edited while workers convert: each tile reads one whole table, the old or the new one.
TEST_F(PixelConv, CurveEditsDuringConversionNeverTearATile)
{
    typedef CacheConv<HfWide65RGBtoWide65RGB, HfPixelNoHistogram, HfPixelToneCurve, HfPixelOobCheckerNoCheck> Conv;
    const long side = 64;
    XpSharedPtr<HfPixmap> source =
        MakeSource(side, side, [](long, long) { return std::array<int16_t, 3>{8192, 8192, 8192}; });
    HfImage image;
    XpSharedPtr<HfPixmap> cache = MakeCache(side, side);
    const auto tiles = MakeTiles(source, cache, 16, 0);
    CacheConverter<Conv> converter(hfRotateNone, 0);
    std::atomic<bool> stop{false};
    std::thread editor([&]
    {
        XpToneCurve* red = image.GetDevelopmentParameters().GetToneCurve(xpToneCurveR);
        // The point alternates between 1.0 and 0.5. The last step has i = 199, which is odd, so
        // the curve ends at 0.5. Only then is stop set.
        for (int i = 0; i < 200; ++i)
            red->SetControlPoint(1, XpPointTemplate<double>(1.0, i % 2 ? 0.5 : 1.0));
        stop = true;
    });
    // Each worker keeps to its own tiles, as the convert queue hands them out: the curve is what they share.
    constexpr std::size_t kWorkers = 4;
    std::vector<std::thread> workers;
    // Worker w takes tiles w, w + 4, w + 8 and so on, so no two workers write the same cache
    // pixels.
    for (std::size_t w = 0; w < kWorkers; ++w)
    {
        workers.emplace_back([&, w]
        {
            // The flag is read between passes only, so a worker finishes its share of tiles before
            // it leaves.
            while (!stop)
            {
                for (std::size_t i = w; i < tiles.size(); i += kWorkers)
                {
                    ASSERT_EQ(converter.ConvertTile(image, *tiles[i].first, *tiles[i].second), 0);
                }
            }
        });
    }
    // The editor is joined first because it is the one that sets stop; the workers end after that.
    editor.join();
    for (std::thread& t : workers)
        t.join();
    // Once quiet, every pixel shows the final curve.
    for (auto& pair : tiles)
        ASSERT_EQ(converter.ConvertTile(image, *pair.first, *pair.second), 0);
    // The table is fetched after the last edit. Grey 8192 has zero Cr, so red reaches its curve at
    // 32768, and the expected byte is the top half of that entry.
    const uint16_t* final = image.GetDevelopmentParameters().GetToneCurve(xpToneCurveR)->CreateToneCurveTable16bit(65536);
    EXPECT_EQ(CachePixel(cache, 10, 10).r, final[32768] >> 8);
}

// ---- Every sRGB working-space class against the reference -----------------------------------------

TEST_F(PixelConv, EverySRGBWorkingSpaceClassMatchesTheReference)
{
    const std::vector<Instance> instances = SRGBWorkingSpaceClasses();
    // Four outputs with eight classes each, plus the two selected-area ones, so a class dropped
    // from the list is noticed.
    ASSERT_EQ(instances.size(), 34u);
    const long side = 27; // every triple of the edge samples once
    XpSharedPtr<HfPixmap> source = MakeSource(side, side, EdgeSample);
    // 0 skips the division, 1 opens the direct route for straight classes, and the other two go
    // through the division, 0.61 with results that need rounding.
    const double gains[] = {0.0, 1.0, 0.25, 0.61};
    const long flagSets[] = {7, 4};

    for (const Instance& instance : instances)
    {
        // Straight classes are run with bent curves too. Their reference ignores the tables, so
        // the converter has to ignore them as well.
        for (bool bent : {false, true})
        {
            HfImage image;
            if (bent)
                BendCurves(image);
            const uint16_t* tables[4];
            // The order has to be R, G, B and luminance, because the reference reads tables by
            // these indexes.
            for (int t = 0; t < 4; ++t)
                tables[t] = image.GetDevelopmentParameters().GetToneCurve(xpToneCurveType(t))->CreateToneCurveTable16bit(65536);
            const uint16_t* const(&refTables)[4] = tables;

            // The pixel converter alone, at chosen gains.
            for (long flags : flagSets)
            {
                // The expected counts and the image's histograms have to start empty together for
                // each flag set.
                std::array<std::array<uint32_t, 256>, 4> counts{};
                image.ClearHistogram();
                for (long i = 0; i < side * side; ++i)
                {
                    const auto s = EdgeSample(i % side, i / side);
                    for (double gain : gains)
                    {
                        // A selected-area flush replaces the earlier histogram, so the expected
                        // counts are emptied before each conversion and only the last pixel
                        // remains.
                        if (instance.selectedArea)
                            counts = {};
                        const RGBA8 got = instance.convertPixel(image, s[0], s[1], s[2], gain, flags);
                        const Expected want = ReferencePixel(instance, s[0], s[1], s[2], gain, flags, refTables, counts);
                        ASSERT_EQ((std::array<int, 3>{got.r, got.g, got.b}), want.rgb)
                            << instance.name << (bent ? " bent" : " straight") << " flags " << flags << " gain " << gain
                            << " sample " << s[0] << "," << s[1] << "," << s[2];
                        ASSERT_EQ(got.a, 0x5A) << instance.name;
                    }
                }
                // For classes without a histogram the expected counts stay zero, so this also
                // proves that they count nothing. Counting classes add up 729 samples at four
                // gains, 2916 per histogram.
                EXPECT_EQ(Counts(image, instance.selectedArea), counts) << instance.name;
                if (!instance.selectedArea)
                {
                    // A display class must not touch the selected-area histograms.
                    EXPECT_EQ(Counts(image, true), (std::array<std::array<uint32_t, 256>, 4>{})) << instance.name;
                }
            }

            // Through the tile converter, four directions, tiles of 10, shading off and on.
            for (int direction = 0; direction < 4; ++direction)
            {
                for (bool shading : {false, true})
                {
                    image.GetDevelopmentParameters().SetShadingParam(60, shading ? 90 : 0, shading ? 40 : 0);
                    // Taken after the parameters are set, so the reference works with the same
                    // shading as the converter.
                    XpShadingCorrection correction = image.GetDevelopmentParameters().CopyShading();
                    image.ClearHistogram();
                    // The source is square, so the cache has the same sides for every direction.
                    XpSharedPtr<HfPixmap> cache = MakeCache(side, side);
                    std::array<std::array<uint32_t, 256>, 4> counts{};
                    for (auto& pair : MakeTiles(source, cache, 10, direction))
                    {
                        // Here the replacement happens once per tile, so at the end only the last
                        // tile's pixels are expected: the 7 x 7 corner, 49 counts.
                        if (instance.selectedArea)
                            counts = {};
                        ASSERT_EQ(instance.convertTile(image, *pair.first, *pair.second, direction, 7), 0);
                        const Rect r = pair.first->GetRect();
                        for (long y = r.top; y < r.bottom; ++y)
                        {
                            for (long x = r.left; x < r.right; ++x)
                            {
                                const auto s = EdgeSample(x, y);
                                // The rate depends on the position in the whole source image, not
                                // within the tile and not after the turn. Using tile positions
                                // would repeat the shading in each tile.
                                const double gain = correction.GetShadingRate(int(side), int(side), int(x), int(y));
                                const Expected want =
                                    ReferencePixel(instance, s[0], s[1], s[2], gain, 7, refTables, counts);
                                // Samples and shading are looked up at the source position, but
                                // the result is read where the turn puts it.
                                const auto at = TurnPoint(x, y, side, side, direction);
                                const RGBA8 got = CachePixel(cache, at.first, at.second);
                                ASSERT_EQ((std::array<int, 3>{got.r, got.g, got.b}), want.rgb)
                                    << instance.name << " direction " << direction << " shading " << shading
                                    << " at " << x << "," << y;
                                ASSERT_EQ(got.a, 0x5A);
                            }
                        }
                    }
                    // Compared only after all tiles, since the display classes add up over the
                    // whole image.
                    EXPECT_EQ(Counts(image, instance.selectedArea), counts)
                        << instance.name << " direction " << direction << " shading " << shading;
                }
            }
        }
    }
}

// The single-value read-out converters: one pixel, no histograms, the 16-bit code of the working space.
TEST_F(PixelConv, SingleValueConvertersGiveTheOutputCode)
{
    HfImage image;
    HfSingleValueConverterSRGB srgb(image, 0);
    HfSingleValueConverterAdobeRGB adobe(image, 0);
    HfSingleValueConverterWide50RGB wide50(image, 0);
    EXPECT_EQ(srgb.m_internalOutput.m_value, 0);
    XpPixelRGB<unsigned short> a{}, b{}, c{};
    srgb.ConvertPixel(16384, 16384, 16384, 1.0, a);
    adobe.ConvertPixel(0, 0, 0, 1.0, b);
    wide50.ConvertPixel(8192, 8192, 8192, 1.0, c);
    // The limits are loose on purpose of scale only: they show a 16-bit code, near the top for
    // white and in the middle for half grey, without fixing the exact table entry.
    EXPECT_GE(a.g, 65000);
    EXPECT_EQ(b.r + b.g + b.b, 0);
    EXPECT_GT(c.g, 20000);
    EXPECT_LT(c.g, 45000);
    // Even after a flush the image's histograms stay empty, so reading out single values does not
    // disturb the counts of the picture.
    srgb.FlushHistograms();
    EXPECT_EQ(Counts(image, false), (std::array<std::array<uint32_t, 256>, 4>{}));
}
