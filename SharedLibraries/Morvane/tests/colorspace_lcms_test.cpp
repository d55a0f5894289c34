// Cross-check of the sRGB and Adobe RGB conversions against Little CMS, built here from the same
// primaries, white and curves. The engine uses Q13 integer matrices and truncating tables, so it is no
// exact match: every comparison carries a bound derived from those fixed-point steps (see Bound below),
// and the largest differences seen are written to the test's properties.
#include "ColorSpace.h"

#include "ColourTestPlanes.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace tavu_morvane;

namespace
{

using Mat = std::array<int, 9>;
using Vec = std::array<double, 3>;

// The curves as the engine's tables define them, in double precision.
double PowerDecode(double e)
{
    return e > 0 ? std::pow(e, 563.0 / 256.0) : 0.0;
}
double PowerEncode(double l)
{
    return l > 0 ? std::pow(l, 256.0 / 563.0) : 0.0;
}
double SRGBDecode(double e)
{
    return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4);
}
double SRGBEncode(double l)
{
    return l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055;
}

struct Space
{
    double (*decode)(double);
    double (*encode)(double);
    cmsHPROFILE encoded;
    cmsHPROFILE linear;
};

cmsHPROFILE MakeProfile(cmsCIExyYTRIPLE const& primaries, cmsToneCurve* curve)
{
    const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE p = cmsCreateRGBProfile(&d65, &primaries, curves);
    cmsFreeToneCurve(curve);
    return p;
}

cmsToneCurve* PowerCurve()
{
    return cmsBuildGamma(nullptr, 563.0 / 256.0);
}

cmsToneCurve* SRGBCurve()
{
    const double params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    return cmsBuildParametricToneCurve(nullptr, 4, params);
}

cmsToneCurve* LinearCurve()
{
    return cmsBuildGamma(nullptr, 1.0);
}

const cmsCIExyYTRIPLE kWidePrimaries = {{0.7347, 0.2653, 1.0}, {0.1152, 0.8264, 1.0}, {0.1566, 0.0177, 1.0}};
const cmsCIExyYTRIPLE kSRGBPrimaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
const cmsCIExyYTRIPLE kAdobePrimaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};

struct Transform
{
    cmsHTRANSFORM t;
    Vec operator()(Vec const& in) const
    {
        Vec out;
        cmsDoTransform(t, in.data(), out.data(), 1);
        return out;
    }
};

Transform Make(cmsHPROFILE from, cmsHPROFILE to)
{
    return {cmsCreateTransform(from, TYPE_RGB_DBL, to, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC,
                               cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE)};
}

// The linear 3x3 conversion Little CMS applies between two spaces, read off with unit vectors.
std::array<double, 9> LinearMatrix(Transform const& linear)
{
    std::array<double, 9> m{};
    for (int j = 0; j < 3; ++j)
    {
        Vec unit{0, 0, 0};
        unit[j] = 1.0;
        const Vec column = linear(unit);
        for (int i = 0; i < 3; ++i)
            m[3 * i + j] = column[i];
    }
    return m;
}

// Bound. One output channel of the engine computes floor((sum of m_i L'_i) / 2^k) with Q13 integers m_i and
// table-decoded linear values L'_i, then a truncating encoding table. Against the exact y = sum of e_i L_i
// (e_i the oracle's matrix, L_i the exact decoded inputs) the linear result differs by at most
//   delta = sum |m_i| / 8192 * d_i        (each decoded input off by d_i: table truncation, input steps)
//         + sum |m_i / 8192 - e_i| * L_i  (integer matrix against the exact one)
//         + step                          (the flooring shift, and a table indexed on 65536 for 65535)
// and the encoded result lies between encode(y - delta) and encode(y + delta), widened by the truncation of
// the encoding table (one unit, plus one for single-precision table entries).
struct Channel
{
    double y;     // exact linear value
    double delta; // bound on the engine's linear error
};

Channel LinearChannel(Mat const& m, std::array<double, 9> const& exact, int row, Vec const& L, Vec const& d,
                      double step)
{
    Channel c{0, step};
    for (int j = 0; j < 3; ++j)
    {
        c.y += exact[3 * row + j] * L[j];
        c.delta += std::abs(m[3 * row + j]) / 8192.0 * d[j] +
                   std::abs(m[3 * row + j] / 8192.0 - exact[3 * row + j]) * L[j];
    }
    return c;
}

struct Range
{
    double lo, hi;
};

// Encoded interval, on a scale (65535 for words, 256 for the engine's bytes, 16384 for working samples).
Range EncodedRange(Channel const& c, double (*encode)(double), double scale)
{
    const double lo = encode(std::clamp(c.y - c.delta, 0.0, 1.0)) * scale;
    const double hi = encode(std::clamp(c.y + c.delta, 0.0, 1.0)) * scale;
    return {std::floor(lo) - 2, std::ceil(hi) + 1};
}

// Largest differences from the oracle, overall and where the oracle's encoded value is at least 0.1: near
// black a pure power curve is so steep that one linear step of the tables moves the code by hundreds.
struct Worst
{
    double all = 0;
    double bright = 0;
    void Add(double diff, double encoded)
    {
        all = std::max(all, diff);
        if (encoded >= 0.1)
            bright = std::max(bright, diff);
    }
};

void Report(::testing::Test* test, std::string const& what, Worst const& w)
{
    char text[96];
    std::snprintf(text, sizeof(text), "%.2f (%.2f from encoded 0.1 up)", w.all, w.bright);
    test->RecordProperty(what, text);
    std::printf("%s: largest difference %s\n", what.c_str(), text);
}

const Mat kToSRGB = {14306, -6820, 707, -1555, 10614, -867, -96, -739, 9029};
const Mat kToAdobe = {9790, -1855, 258, -1555, 10613, -866, -157, -272, 8620};
const Mat kFromSRGB = {5042, 3234, -84, 748, 6845, 599, 115, 595, 7481};
const Mat kFromSRGB7482 = {5042, 3234, -84, 748, 6845, 599, 115, 595, 7482};
const Mat kFromAdobe = {7049, 1230, -87, 1046, 6522, 624, 161, 228, 7803};
const Mat kSRGBToAdobe16 = {5859, 2334, 0, 0, 8192, 0, 0, 337, 7854};
const Mat kAdobeToSRGB16 = {11454, -3263, 0, 0, 8192, 0, 0, -352, 8545};

class LittleCmsCrossCheck : public ::testing::Test
{
public:
    static void SetUpTestSuite() { ColorSpace::PrepareGammas(); }

    void SetUp() override
    {
        wide = {PowerDecode, PowerEncode, MakeProfile(kWidePrimaries, PowerCurve()),
                MakeProfile(kWidePrimaries, LinearCurve())};
        srgb = {SRGBDecode, SRGBEncode, MakeProfile(kSRGBPrimaries, SRGBCurve()),
                MakeProfile(kSRGBPrimaries, LinearCurve())};
        adobe = {PowerDecode, PowerEncode, MakeProfile(kAdobePrimaries, PowerCurve()),
                 MakeProfile(kAdobePrimaries, LinearCurve())};
    }

    void TearDown() override
    {
        for (Space* s : {&wide, &srgb, &adobe})
        {
            cmsCloseProfile(s->encoded);
            cmsCloseProfile(s->linear);
        }
        for (cmsHTRANSFORM t : transforms)
            cmsDeleteTransform(t);
    }

    Transform Keep(Transform t)
    {
        transforms.push_back(t.t);
        return t;
    }

    // The integer matrix must be the conversion between the two spaces to within a few Q13 steps.
    std::array<double, 9> ExactMatrix(Space const& from, Space const& to, Mat const& m)
    {
        const auto exact = LinearMatrix(Keep(Make(from.linear, to.linear)));
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(m[i], exact[i] * 8192.0, 3.0) << "coefficient " << i;
        return exact;
    }

    // Colours of `space` with every channel in 0..1, in a wide spread of lightness and chroma.
    static std::vector<Vec> Colours(int n)
    {
        std::vector<Vec> colours = {{0, 0, 0}, {1, 1, 1}, {0.5, 0.5, 0.5},    {1, 0, 0},
                                    {0, 1, 0}, {0, 0, 1}, {0.02, 0.01, 0.03}, {0.9, 0.8, 0.1}};
        std::mt19937 random(5);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        while (int(colours.size()) < n)
            colours.push_back({unit(random), unit(random), unit(random)});
        return colours;
    }

    Space wide, srgb, adobe;
    std::vector<cmsHTRANSFORM> transforms;
};

// Working space to a 16-bit and the engine's 8-bit encoding of an output space.
struct OutputCase
{
    char const* name;
    Space LittleCmsCrossCheck::*space;
    Mat matrix;
    void (*to16)(Plane*, Plane*, Plane*, int, int, int, int, unsigned short*);
    void (*to8)(Plane*, Plane*, Plane*, int, int, int, int, unsigned char*);
};

TEST_F(LittleCmsCrossCheck, WorkingSpaceToSRGBAndAdobeRGB)
{
    const OutputCase cases[] = {
        {"sRGB", &LittleCmsCrossCheck::srgb, kToSRGB, ColorSpace::Wide65RGBTosRGB16,
         ColorSpace::Wide65RGBTosRGB8},
        {"AdobeRGB", &LittleCmsCrossCheck::adobe, kToAdobe, ColorSpace::Wide65RGBToAdobeRGB16,
         ColorSpace::Wide65RGBToAdobeRGB8},
    };
    for (OutputCase const& oc : cases)
    {
        Space const& target = this->*oc.space;
        const auto exact = ExactMatrix(wide, target, oc.matrix);
        const Transform toWide = Keep(Make(target.encoded, wide.encoded));
        const Transform fromWide = Keep(Make(wide.encoded, target.encoded));

        // In-gamut working-space samples: target colours taken into the working space and rounded.
        std::vector<std::array<int, 3>> samples;
        for (Vec const& c : Colours(2048))
        {
            const Vec w = toWide(c);
            std::array<int, 3> s;
            for (int i = 0; i < 3; ++i)
                s[i] = std::clamp(int(std::lround(w[i] * 16384.0)), 0, 16383);
            samples.push_back(s);
        }
        const int n = int(samples.size());
        ColourPlanes planes(n, 1);
        for (int x = 0; x < n; ++x)
            planes.Set(x, 0, samples[x]);
        std::vector<unsigned short> out16(3 * n);
        std::vector<unsigned char> out8(3 * n);
        oc.to16(&planes.r, &planes.g, &planes.b, 0, 0, n - 1, 0, out16.data());
        oc.to8(&planes.r, &planes.g, &planes.b, 0, 0, n - 1, 0, out8.data());

        Worst worst16, worst8;
        int checked = 0;
        for (int x = 0; x < n; ++x)
        {
            Vec in, L, d;
            for (int j = 0; j < 3; ++j)
            {
                in[j] = samples[x][j] / 16384.0;
                L[j] = PowerDecode(in[j]);
                d[j] = 1.5 / 16384; // decoding table: truncation and one unit of single precision
            }
            const Vec ref = fromWide(in);
            bool inside = true;
            std::array<Channel, 3> ch16, ch8;
            for (int i = 0; i < 3; ++i)
            {
                ch16[i] = LinearChannel(oc.matrix, exact, i, L, d, 2.0 / 65536);
                ch8[i] = LinearChannel(oc.matrix, exact, i, L, d, 1.0 / 16384);
                inside = inside && ch16[i].y >= 0 && ch16[i].y <= 1;
            }
            if (!inside)
                continue;
            ++checked;
            for (int i = 0; i < 3; ++i)
            {
                // The oracle and the exact model agree: the bound is about the engine alone.
                ASSERT_NEAR(target.decode(ref[i]), ch16[i].y, 1e-6) << oc.name;
                const Range r16 = EncodedRange(ch16[i], target.encode, 65535.0);
                const int v16 = out16[3 * x + i];
                ASSERT_TRUE(v16 >= r16.lo && v16 <= r16.hi)
                    << oc.name << " 16-bit channel " << i << " of (" << samples[x][0] << ", " << samples[x][1]
                    << ", " << samples[x][2] << "): " << v16 << " outside " << r16.lo << ".." << r16.hi;
                worst16.Add(std::abs(v16 - ref[i] * 65535.0), ref[i]);
                // The engine's bytes are floor(256 e) held to 255 (the 2.14 entry shifted down by 6).
                const Range r8 = EncodedRange(ch8[i], target.encode, 256.0);
                const int v8 = out8[3 * x + i];
                ASSERT_TRUE(v8 >= r8.lo && v8 <= std::min(255.0, r8.hi))
                    << oc.name << " 8-bit channel " << i << ": " << v8 << " outside " << r8.lo << ".."
                    << r8.hi;
                worst8.Add(std::abs(v8 - ref[i] * 255.0), ref[i]);
            }
        }
        EXPECT_GT(checked, n / 2) << oc.name;
        Report(this, std::string(oc.name) + " out, 16-bit codes", worst16);
        Report(this, std::string(oc.name) + " out, 8-bit codes against 255 e", worst8);
    }
}

// 16-bit and 8-bit images of an output space into the working space.
struct InputCase
{
    char const* name;
    Space LittleCmsCrossCheck::*space;
    Mat matrix16;
    Mat matrix8;
    void (*from16)(unsigned short const*, Plane*, Plane*, Plane*, int, int, int, int);
    void (*from8)(unsigned char const*, Plane*, Plane*, Plane*, int, int, int, int);
};

TEST_F(LittleCmsCrossCheck, SRGBAndAdobeRGBIntoTheWorkingSpace)
{
    const InputCase cases[] = {
        {"sRGB", &LittleCmsCrossCheck::srgb, kFromSRGB, kFromSRGB7482, ColorSpace::sRGB16ToWide65RGB,
         ColorSpace::sRGB8ToWide65RGB},
        {"AdobeRGB", &LittleCmsCrossCheck::adobe, kFromAdobe, kFromAdobe, ColorSpace::AdobeRGB16ToWide65RGB,
         ColorSpace::AdobeRGB8ToWide65RGB},
    };
    for (InputCase const& ic : cases)
    {
        Space const& source = this->*ic.space;
        const auto exact = ExactMatrix(source, wide, ic.matrix16);
        const Transform toWide = Keep(Make(source.encoded, wide.encoded));
        const auto colours = Colours(2048);
        const int n = int(colours.size());
        std::vector<unsigned short> in16(3 * n);
        std::vector<unsigned char> in8(3 * n);
        for (int x = 0; x < n; ++x)
            for (int j = 0; j < 3; ++j)
            {
                in16[3 * x + j] = (unsigned short)std::lround(colours[x][j] * 65535.0);
                in8[3 * x + j] = (unsigned char)std::lround(colours[x][j] * 255.0);
            }
        ColourPlanes p16(n, 1), p8(n, 1);
        ic.from16(in16.data(), &p16.r, &p16.g, &p16.b, 0, 0, n - 1, 0);
        ic.from8(in8.data(), &p8.r, &p8.g, &p8.b, 0, 0, n - 1, 0);

        Worst worst16, worst8;
        for (int x = 0; x < n; ++x)
        {
            for (int bits : {16, 8})
            {
                // 16-bit code u means u / 65535, read by the engine at (u >> 2) / 16384; the engine reads
                // an 8-bit code c as 64 c / 16384 = c / 256, and so is the oracle fed here.
                Vec in, L, d;
                for (int j = 0; j < 3; ++j)
                {
                    double engineIn;
                    if (bits == 16)
                    {
                        in[j] = in16[3 * x + j] / 65535.0;
                        engineIn = (in16[3 * x + j] >> 2) / 16384.0;
                    }
                    else
                    {
                        in[j] = engineIn = in8[3 * x + j] / 256.0;
                    }
                    L[j] = source.decode(in[j]);
                    d[j] = std::abs(source.decode(engineIn) - L[j]) + 1.5 / 16384;
                }
                const Mat& m = bits == 16 ? ic.matrix16 : ic.matrix8;
                const Vec ref = toWide(in);
                const std::array<int, 3> ours = bits == 16 ? p16.Get(x, 0) : p8.Get(x, 0);
                for (int i = 0; i < 3; ++i)
                {
                    const Channel c = LinearChannel(m, exact, i, L, d, 1.0 / 16384);
                    ASSERT_NEAR(PowerDecode(std::clamp(ref[i], 0.0, 1.0)), std::clamp(c.y, 0.0, 1.0), 1e-6)
                        << ic.name;
                    const Range r = EncodedRange(c, PowerEncode, 16384.0);
                    ASSERT_TRUE(ours[i] >= std::max(0.0, r.lo) && ours[i] <= std::min(16383.0, r.hi))
                        << ic.name << " " << bits << "-bit channel " << i << " of colour " << x << ": "
                        << ours[i] << " outside " << r.lo << ".." << r.hi;
                    const double diff =
                        std::abs(ours[i] - std::clamp(ref[i], 0.0, 16383.0 / 16384.0) * 16384.0);
                    (bits == 16 ? worst16 : worst8).Add(diff, ref[i]);
                }
            }
        }
        Report(this, std::string(ic.name) + " 16-bit in, working-space samples", worst16);
        Report(this, std::string(ic.name) + " 8-bit in, working-space samples", worst8);
    }
}

TEST_F(LittleCmsCrossCheck, SRGB16AndAdobeRGB16BetweenEachOther)
{
    struct Case
    {
        char const* name;
        Space LittleCmsCrossCheck::*from;
        Space LittleCmsCrossCheck::*to;
        Mat matrix;
        void (*fn)(unsigned short const*, int, int, int, int, int, unsigned short*);
    };
    const Case cases[] = {
        {"sRGB16ToAdobeRGB16", &LittleCmsCrossCheck::srgb, &LittleCmsCrossCheck::adobe, kSRGBToAdobe16,
         ColorSpace::sRGB16ToAdobeRGB16},
        {"AdobeRGB16TosRGB16", &LittleCmsCrossCheck::adobe, &LittleCmsCrossCheck::srgb, kAdobeToSRGB16,
         ColorSpace::AdobeRGB16TosRGB16},
    };
    for (Case const& c : cases)
    {
        Space const& from = this->*c.from;
        Space const& to = this->*c.to;
        const auto exact = ExactMatrix(from, to, c.matrix);
        const Transform t = Keep(Make(from.encoded, to.encoded));
        const auto colours = Colours(2048);
        const int n = int(colours.size());
        std::vector<unsigned short> buffer(3 * n);
        for (int x = 0; x < n; ++x)
            for (int j = 0; j < 3; ++j)
                buffer[3 * x + j] = (unsigned short)std::lround(colours[x][j] * 65535.0);
        const std::vector<unsigned short> source = buffer;
        c.fn(buffer.data(), n, 0, 0, n - 1, 0, buffer.data());

        Worst worst;
        int checked = 0;
        for (int x = 0; x < n; ++x)
        {
            Vec in, L, d;
            for (int j = 0; j < 3; ++j)
            {
                in[j] = source[3 * x + j] / 65535.0;
                L[j] = from.decode(in[j]);
                d[j] = 1.5 / 65535; // full-scale decoding table
            }
            const Vec ref = t(in);
            std::array<Channel, 3> ch;
            bool inside = true;
            for (int i = 0; i < 3; ++i)
            {
                ch[i] = LinearChannel(c.matrix, exact, i, L, d, 1.0 / 65535);
                inside = inside && ch[i].y >= 0 && ch[i].y <= 1;
            }
            if (!inside)
                continue;
            ++checked;
            for (int i = 0; i < 3; ++i)
            {
                ASSERT_NEAR(to.decode(ref[i]), ch[i].y, 1e-6) << c.name;
                const Range r = EncodedRange(ch[i], to.encode, 65535.0);
                const int v = buffer[3 * x + i];
                ASSERT_TRUE(v >= r.lo && v <= r.hi) << c.name << " channel " << i << " of colour " << x
                                                    << ": " << v << " outside " << r.lo << ".." << r.hi;
                worst.Add(std::abs(v - ref[i] * 65535.0), ref[i]);
            }
        }
        EXPECT_GT(checked, n / 2) << c.name;
        Report(this, std::string(c.name) + ", 16-bit codes", worst);
    }
}

} // namespace
