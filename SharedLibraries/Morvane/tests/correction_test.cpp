#include "Correction.h"
#include "Parameter.h"
#include "Plane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

using venlow::correction;

namespace
{

constexpr double kPi = 3.14159265358979323846;

struct Tables
{
    std::vector<int> cusp = std::vector<int>(33), yCusp = std::vector<int>(33), ls = std::vector<int>(7),
                     atan = std::vector<int>(33);
    explicit Tables(bool adobe = false)
    {
        if (adobe)
        {
            correction::readCCuspTable_Adobe(cusp.data());
            correction::readYCuspTable_Adobe(yCusp.data());
            correction::readLSTable_Adobe(ls.data());
            correction::readATangentTable_Adobe(atan.data());
        }
        else
        {
            correction::readCCuspTable_sRGB(cusp.data());
            correction::readYCuspTable_sRGB(yCusp.data());
            correction::readLSTable_sRGB(ls.data());
            correction::readATangentTable_sRGB(atan.data());
        }
    }
};

// Camera compression settings given exactly 8 and 29 entries, so that a read past them shows under ASan.
struct Compression
{
    std::vector<int> comp = std::vector<int>(8, 0);
    std::vector<int> bright = std::vector<int>(29, 0);
    std::vector<int> dark = std::vector<int>(29, 0);
    int rate = 128;
};

struct Mapped
{
    int y, cb, cr;
};

Mapped Map(Tables const& t, Compression const& c, int y, int cb, int cr)
{
    Mapped m{};
    correction::HDCM_CBW_MRCKX_Ostrel(y, cb, cr, m.y, m.cb, m.cr, c.rate, c.comp.data(), c.bright.data(),
                                      c.dark.data(), t.cusp.data(), t.yCusp.data(), t.ls.data(),
                                      t.atan.data());
    return m;
}

uint32_t Next(uint32_t& s)
{
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

} // namespace

TEST(Correction, BuiltInTables)
{
    Tables s(false), a(true);
    for (Tables const* t : {&s, &a})
    {
        EXPECT_EQ(t->cusp[32], t->cusp[0]);
        EXPECT_EQ(t->yCusp[32], t->yCusp[0]);
        for (int i = 0; i <= 32; ++i)
            EXPECT_EQ(t->atan[i], int(std::floor(std::atan(i / 32.0) * 256 / kPi))) << i;
    }
    EXPECT_EQ(s.yCusp, a.yCusp);
    EXPECT_EQ(s.cusp[9], 8305);
    EXPECT_EQ(a.cusp[9], 8504);
    EXPECT_EQ(s.ls, (std::vector<int>{160, 160, 160, 160, 160, 192, 160}));
    EXPECT_EQ(a.ls, (std::vector<int>{160, 160, 160, 160, 160, 179, 160}));
    EXPECT_EQ(s.yCusp[15], 14100);
}

TEST(Correction, TableReferences)
{
    const std::vector<int> t = {0, 100, 300, 600, 1000};
    struct Case
    {
        int din, max;
        int want;
    };
    const Case cases[] = {
        {0, 512, 0},      {512, 512, 1000}, // the last entry at Din_Max
        {900, 512, 1000},                   // held beyond
        {128, 512, 100},                    // on a node
        {64, 512, 50},                      // halfway: (128 * 0 + 128 * 100) >> 8
        {200, 512, -1},                     // between nodes: computed below
        {-10, 512, 0},                      // negative inputs read the first entry
    };
    for (Case const& c : cases)
    {
        int want = c.want;
        if (want < 0)
        {
            const int real = (200 << 11) / 512;
            const int p = real * (4 << 8);
            const int i = p >> 19, w = (p >> 11) - (i << 8);
            want = ((256 - w) * t[i] + w * t[i + 1]) >> 8;
        }
        int a = -1, b = -1;
        correction::F_Ref1DT_int(c.din, t.data(), 4, c.max, a, 256);
        correction::F_Ref1DT_int_Comp_MRCKX(c.din, t.data(), 4, c.max, b, 256);
        EXPECT_EQ(a, want) << c.din;
        EXPECT_EQ(b, want) << c.din;
    }
    // Positions far past the end: formed without overflow, the last entry.
    int b = -1;
    correction::F_Ref1DT_int_Comp_MRCKX(1 << 28, t.data(), 4, 512, b, 256);
    EXPECT_EQ(b, 1000);

    // Cusp: at H = 512 the last entry (equal to the first), scaled by k_noComp / 128.
    Tables s;
    int ycp = 0, ccp = 0;
    correction::F_RefCuspYC_int(512, 64, s.yCusp.data(), s.cusp.data(), 32, ycp, ccp, 512, 256);
    EXPECT_EQ(ycp, 2653);
    EXPECT_EQ(ccp, (64 * 7737) >> 7);
    correction::F_RefCuspYC_int(16 * 15 + 8, 128, s.yCusp.data(), s.cusp.data(), 32, ycp, ccp, 512, 256);
    EXPECT_EQ(ycp, (128 * 14100 + 128 * 13666) >> 8);
    EXPECT_EQ(ccp, (128 * 8469 + 128 * 8200) >> 8);

    // Blend table: segment ends and one halfway point; MaxD reads entry 28 and nothing past it.
    std::vector<int> mix(29);
    for (int i = 0; i < 29; ++i)
        mix[i] = 3 * i * i;
    struct Blend
    {
        int din, want;
    };
    const Blend blends[] = {{0, mix[0]},
                            {256, mix[16]},
                            {512, mix[20]},
                            {1024, mix[24]},
                            {2048, mix[28]},
                            {8, (mix[0] + mix[1]) / 2},
                            {256 + 32, (mix[16] + mix[17]) / 2},
                            {1024 + 128, (mix[24] + mix[25]) / 2}};
    for (Blend const& c : blends)
    {
        int ans = -1;
        correction::F_RefBlendFunc_int(c.din, mix.data(), 256, 512, 1024, 2048, 256, 512, 1024, ans, 256);
        EXPECT_EQ(ans, c.want) << c.din;
    }
}

TEST(Correction, ChromaAndHue)
{
    Tables s;
    struct Case
    {
        int cb, cr;
    };
    const Case cases[] = {{0, 0},       {8000, 0},     {8000, -1},    {0, 5000},      {-6000, 0},
                          {0, -7000},   {3000, 3000},  {-3000, 3000}, {-3000, -3000}, {3000, -3000},
                          {5000, 1234}, {-32768, 100}, {700, -32767}, {12, 11}};
    for (Case const& c : cases)
    {
        int C = -1, H = -1;
        correction::F_CalSpCH_int(c.cb, c.cr, s.atan.data(), 32, C, H, 512, 512, 128, 256, 384, 256);
        EXPECT_EQ(C, std::max(std::abs(c.cb), std::abs(c.cr))) << c.cb << " " << c.cr;
        if (c.cb == 0 && c.cr == 0)
        {
            EXPECT_EQ(H, 0);
            continue;
        }
        // atan2 on the 512 scale, within the table's quantisation.
        double want = std::atan2(double(c.cr), double(c.cb)) * 256 / kPi;
        if (want < 0)
            want += 512;
        double diff = std::abs(H - want);
        diff = std::min(diff, 512 - diff);
        EXPECT_LE(diff, 2.0) << c.cb << " " << c.cr << " H " << H;
    }
    // A tiny negative Cr against a large Cb closes the circle at 512.
    int C, H;
    correction::F_CalSpCH_int(20000, -1, s.atan.data(), 32, C, H, 512, 512, 128, 256, 384, 256);
    EXPECT_EQ(H, 512);
}

TEST(Correction, GamutMappingWorkedPoints)
{
    Tables s;
    Compression c; // no widening (CompFunc 0), no grey blend

    // Neutral: unchanged.
    Mapped m = Map(s, c, 8000, 0, 0);
    EXPECT_EQ(m.y, 8000);
    EXPECT_EQ(m.cb, 0);
    EXPECT_EQ(m.cr, 0);

    // Inside the gamut (a doubled cusp at hue 0: Ycp 2653, Ccp 15474) but beyond the chroma limit: only the
    // final limit acts, s = 1044480 / 10000 = 104.
    Compression wide = c;
    wide.rate = 256;
    m = Map(s, wide, 2653, 10000, 0);
    EXPECT_EQ(m.y, 2653);
    EXPECT_EQ(m.cb, (10000 * (1044480 / 10000)) >> 7);
    EXPECT_EQ(m.cb, 8125);
    EXPECT_EQ(m.cr, 0);

    // Outside at the cusp luminance on hue 0: Cc_U = Ccp = 7737, so the chroma goes back to the boundary
    // through the cusp at the same Y: alpha = (7737 * 13667 << 9) / (12000 * 13667).
    m = Map(s, c, 2653, 12000, 0);
    const int64_t alpha = (int64_t(7737) * (16320 - 2653) << 9) / (int64_t(12000) * (16320 - 2653));
    EXPECT_EQ(m.y, 2653);
    EXPECT_EQ(m.cb, int((alpha * 12000) >> 9));
    EXPECT_EQ(m.cr, 0);
    EXPECT_LE(m.cb, 7737);
}

TEST(Correction, GamutMappingKeepsTheChromaLimit)
{
    Tables s(false), a(true);
    Compression c;
    for (int i = 0; i < 8; ++i)
        c.comp[i] = 4 * i;
    for (int i = 0; i < 29; ++i)
    {
        c.bright[i] = std::min(128, 5 * i);
        c.dark[i] = std::min(128, 4 * i + 10);
    }
    c.rate = 140;
    uint32_t seed = 12345;
    int compressed = 0;
    for (Tables const* t : {&s, &a})
        for (int i = 0; i < 20000; ++i)
        {
            const int y = int(Next(seed) % 16320);
            const int cb = int(Next(seed) % 40001) - 20000, cr = int(Next(seed) % 40001) - 20000;
            const Mapped m = Map(*t, c, y, cb, cr);
            ASSERT_LE(std::max(std::abs(m.cb), std::abs(m.cr)), 8160) << y << " " << cb << " " << cr;
            // The chroma is scaled, never turned: signs stay.
            ASSERT_TRUE(m.cb == 0 || (m.cb > 0) == (cb > 0)) << cb;
            ASSERT_TRUE(m.cr == 0 || (m.cr > 0) == (cr > 0)) << cr;
            ASSERT_GE(m.y, 0);
            ASSERT_LE(m.y, 16320);
            compressed += m.cb != cb || m.cr != cr;
        }
    EXPECT_GT(compressed, 0);

    // Small colours well inside every hue's boundary come back unchanged.
    for (int y : {3000, 8000, 12000})
        for (int cb : {-300, 0, 250})
            for (int cr : {-200, 0, 310})
            {
                const Mapped m = Map(s, c, y, cb, cr);
                EXPECT_EQ(m.y, y);
                EXPECT_EQ(m.cb, cb);
                EXPECT_EQ(m.cr, cr);
            }
}

TEST(Correction, GamutMappingCameraValuesThatWouldDivideByZero)
{
    // CompFunc[7] of 128 divides by 0 and larger values flip the widening; 127 drives k_noComp below 1.
    // The widening is computed with at most 127 and k_noComp at least 1: results stay defined and limited.
    Tables s;
    for (int last : {127, 128, 200, 65535})
    {
        Compression c;
        c.comp[7] = last;
        uint32_t seed = 99;
        for (int i = 0; i < 3000; ++i)
        {
            const int y = int(Next(seed) % 16320);
            const int cb = int(Next(seed) % 30001) - 15000, cr = int(Next(seed) % 30001) - 15000;
            const Mapped m = Map(s, c, y, cb, cr);
            ASSERT_LE(std::max(std::abs(m.cb), std::abs(m.cr)), 8160) << last;
            ASSERT_GE(m.y, 0);
            ASSERT_LE(m.y, 16320);
        }
    }
}

TEST(Correction, InterLockingEV)
{
    const unsigned short s0 = 8000, e0 = 12000, s1 = 6001, e1 = 10000, s2 = 4000, e2 = 9001;
    struct Case
    {
        int ev;
        double start, end; // before rounding
    };
    const Case cases[] = {
        {0, s0, e0},
        {450, s0, e0},
        {-300, s1, e1},
        {-450, (s1 + s2) / 2.0, (e1 + e2) / 2.0}, // the midpoint, half rounded up
        {-150, s0 * 0.5 + s1 * 0.5, e0 * 0.5 + e1 * 0.5},
        {-600, s2, e2},
        {-900, s1 * -1.0 + s2 * 2.0, e1 * -1.0 + e2 * 2.0}, // extrapolated below -2 EV
    };
    for (Case const& c : cases)
    {
        unsigned short start = 1, end = 1;
        correction::F_InterLockingEV(c.ev, s0, e0, s1, e1, s2, e2, start, end);
        EXPECT_EQ(start, (unsigned short)int(std::trunc(c.start + 0.5))) << c.ev;
        EXPECT_EQ(end, (unsigned short)int(std::trunc(c.end + 0.5))) << c.ev;
    }
    unsigned short start, end;
    correction::F_InterLockingEV(-450, s0, e0, s1, e1, s2, e2, start, end);
    EXPECT_EQ(start, 5001);                                                        // 5000.5 rounds up
    EXPECT_EQ(end, 9501);                                                          // 9500.5
    correction::F_InterLockingEV(-2147483647, s0, e0, s1, e1, s2, e2, start, end); // stays defined
}

namespace
{

struct Tile
{
    tavu_morvane::Plane r, g, b;
    Tile()
    {
        EXPECT_EQ(r.Init(6, 4, 2), tavu_morvane::ErrorNone);
        EXPECT_EQ(g.Init(6, 4, 2), tavu_morvane::ErrorNone);
        EXPECT_EQ(b.Init(6, 4, 2), tavu_morvane::ErrorNone);
        r.Fill(short(100));
        g.Fill(short(100));
        b.Fill(short(100));
    }
    void Set(int x, int y, int vr, int vg, int vb)
    {
        r.SetPixel(x, y, short(vr));
        g.SetPixel(x, y, short(vg));
        b.SetPixel(x, y, short(vb));
    }
};

struct Pixel
{
    int r, g, b;
};

// The neutralisation of one pixel by its formula (weights kR, kG, kB in 1/128).
Pixel Neutralise(Pixel p, int kR, int kG, int kB, int erase, int thR, int thG, int thB)
{
    if (!(p.r > thR && p.g > thG && p.b > thB))
        return p;
    int64_t kg = erase > thG ? std::min<int64_t>(((int64_t(p.g) - thG) << 7) / (erase - thG), 128) : 128;
    const int v = p.b < p.r ? p.b : p.r, th = p.b < p.r ? thB : thR;
    const int64_t km = (v > erase || erase <= th) ? 128 : ((int64_t(v) - th) << 7) / (erase - th);
    const int64_t krb = 128 - ((kg * km) >> 7);
    const int64_t f = (int64_t(p.r) - p.g) * krb, e = (int64_t(p.b) - p.g) * krb;
    const int64_t y =
        (((kR * int64_t(p.r) + kG * int64_t(p.g) + kB * int64_t(p.b)) << 7) - kR * f - kB * e) >> 14;
    return Pixel{int16_t((f + (y << 7)) >> 7), int16_t(y), int16_t((e + (y << 7)) >> 7)};
}

} // namespace

TEST(Correction, HighlightNeutralisation)
{
    tavu_morvane::Parameter p("highlights");
    const int32_t format[4] = {0, 1, 1, 2};
    std::copy(format, format + 4, p.demoSensorFormat);
    const uint8_t gain[4] = {38, 37, 38, 15}; // kR 38, kG 75, kB 15: 128 in all
    std::copy(gain, gain + 4, p.wdrYGain);
    p.hdcmEraseLevel = 12000;
    p.hdcmThR = 8000;
    p.hdcmThG = 9000;
    p.hdcmThB = 7000;

    Tile t;
    const Pixel pixels[] = {
        {8000, 12000, 12000},  // R at its threshold: untouched
        {9500, 9000, 9000},    // G at its threshold: untouched
        {12000, 12000, 12000}, // grey already
        {14000, 12500, 13000}, // G and min(R, B) past the erase level: grey
        {10000, 10500, 9000},  // partly
        {16000, 11000, 7500},  // B just above its threshold
        {30000, 9001, 30000},
    };
    for (int i = 0; i < 7; ++i)
        t.Set(i % 6, i / 6 + 1, pixels[i].r, pixels[i].g, pixels[i].b);
    t.Set(0, 0, 14000, 14000, 9000); // outside the rectangle
    const bool cancel = true;        // not consulted
    venlow::correction::delete_CCDExtraColor_SSCS(cancel, 0, 1, 5, 2, &t.r, &t.g, &t.b, &p);
    for (int i = 0; i < 7; ++i)
    {
        const Pixel want = Neutralise(pixels[i], 38, 75, 15, 12000, 8000, 9000, 7000);
        const int x = i % 6, y = i / 6 + 1;
        EXPECT_EQ(t.r.GetPixel(x, y), want.r) << i;
        EXPECT_EQ(t.g.GetPixel(x, y), want.g) << i;
        EXPECT_EQ(t.b.GetPixel(x, y), want.b) << i;
    }
    EXPECT_EQ(t.r.GetPixel(0, 1), 8000);
    EXPECT_EQ(t.g.GetPixel(1, 1), 9000);
    // Past the erase level: the weighted grey.
    const int grey = int((int64_t(38 * 14000 + 75 * 12500 + 15 * 13000) << 7) >> 14);
    EXPECT_EQ(t.r.GetPixel(3, 1), grey);
    EXPECT_EQ(t.g.GetPixel(3, 1), grey);
    EXPECT_EQ(t.b.GetPixel(3, 1), grey);
    EXPECT_EQ(t.g.GetPixel(0, 0), 14000);
    EXPECT_EQ(t.b.GetPixel(0, 0), 9000);
}

TEST(Correction, HighlightNeutralisationWithDegenerateCameraValues)
{
    // An erase level equal to (or below) the thresholds divides by zero as written; such pixels go grey.
    tavu_morvane::Parameter p("degenerate");
    const int32_t format[4] = {1, 0, 2, 1};
    std::copy(format, format + 4, p.demoSensorFormat);
    const uint8_t gain[4] = {255, 255, 255, 255}; // far from 128 in all: the sums need more than 32 bits
    std::copy(gain, gain + 4, p.wdrYGain);
    for (int erase : {9000, 8000, 5000})
    {
        p.hdcmEraseLevel = short(erase);
        p.hdcmThR = 8000;
        p.hdcmThG = 9000;
        p.hdcmThB = 8000;
        Tile t;
        t.Set(2, 2, 32767, 32767, 32767);
        t.Set(3, 2, 9500, 9100, 32000);
        const bool cancel = false;
        venlow::correction::delete_CCDExtraColor_SSCS(cancel, 0, 0, 5, 3, &t.r, &t.g, &t.b, &p);
        for (int x : {2, 3})
        {
            const Pixel in = x == 2 ? Pixel{32767, 32767, 32767} : Pixel{9500, 9100, 32000};
            const Pixel want = Neutralise(in, 255, 510, 255, erase, 8000, 9000, 8000);
            EXPECT_EQ(t.r.GetPixel(x, 2), want.r) << erase;
            EXPECT_EQ(t.g.GetPixel(x, 2), want.g) << erase;
            EXPECT_EQ(t.b.GetPixel(x, 2), want.b) << erase;
            EXPECT_EQ(t.r.GetPixel(x, 2), t.g.GetPixel(x, 2)) << erase; // fully neutral
        }
    }
}
