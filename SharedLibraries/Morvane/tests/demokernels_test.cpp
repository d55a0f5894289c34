/*
 * Checks the demosaic kernels sample by sample against reference formulas written out here in
 * plain integer arithmetic. The usual path is to fill planes with constants or seeded random
 * samples, take snapshots, run a kernel, then compare each sample of the range it may write with
 * the formula applied to the snapshot. Snapshots are needed because several kernels work in place,
 * so their input is gone after the call. Many tests repeat this for a form number: 0 is the scalar
 * path and 1 the packed path, both chosen through the configuration, and 2 is usually the portable
 * lane version called directly. Where scalar and packed arithmetic differ by design, by wrapping
 * or by saturating, each form has its own expectation.
 */
#include "DemoKernels.h"
#include "DemoOpt.h"
#include "KernelTestPlanes.h"
#include "PackedLanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>

using namespace tavu_morvane;
using namespace kerneltest;

namespace
{

// Builds a configuration that differs from the default only in the switch between the scalar path
// (0) and the packed path (1), so tests can pass their form number straight in.
RendererConf Conf(int aggressive)
{
    RendererConf c;
    c._aggressive = aggressive;
    return c;
}

// 32 x 8 work planes with margin 8 (rows -8..15, columns -8..55).
struct Planes
{
    // Six planes are enough for the widest kernel here, the matrix step, which passes its seventh
    // plane argument as a repeat of the first.
    Plane p[6];
    Planes()
    {
        // EXPECT and not ASSERT, because the fatal gtest macros return from the function and
        // cannot be used in a constructor.
        for (Plane& q : p)
            EXPECT_EQ(ErrorNone, q.Init(32, 8, 8));
    }
    // Returns the address, so p[i] goes straight into a kernel call while the fill and snapshot
    // helpers take *p[i]. The pointer is valid only as long as this Planes object lives.
    Plane* operator[](int i) { return &p[i]; }
};

// Index of a sample in its 2 x 2 colour cell: 0 and 1 on even rows, 2 and 3 on odd rows. Masking
// with 1 also works for the negative margin coordinates: x = -7, y = -8 gives 1, whereas x % 2
// would give -1.
int Site(int x, int y)
{
    return (x & 1) | ((y & 1) << 1);
}

// Keeps the low 16 bits as a signed sample, the way a plain 16-bit store does: 60000 becomes
// -5536. Going through unsigned types makes the reduction a modulo for negative values as well.
int Wrap(long v)
{
    return int16_t(uint16_t(uint64_t(v)));
}

// Magnitude as a saturating 16-bit lane holds it. +32768 does not fit, so -32768 gives 32767 and
// therefore ties with a true 32767, which matters to the choice below.
int AbsSat(int v)
{
    return v == -32768 ? 32767 : std::abs(v);
}

// The anti-artefact choice: ties go to the later candidate.
int Choose(int d0, int d1, int d2, int a0, int a1, int a2)
{
    // The comparisons run in order and stop early: once a0 < a1, d0 wins without a look at a2.
    // Magnitudes 2, 5, 0 thus give d0 although the third is the smallest.
    return a0 < a1 ? d0 : (a1 < a2 ? d1 : d2);
}

} // namespace

// ---------------------------------------------------------------- SubGreen

TEST(DemoKernels, SubGreenWritesTheColourDifferenceAtItsSites)
{
    std::mt19937 rng(21);
    // The extended tile has h + 16 = 21 rows, -8..12. Taken two at a time, the last pair is rows
    // 12 and 13, and 13 is h + 8. The width is likewise no multiple of 8, so whole groups run past
    // w + 8.
    const int w = 19, h = 5; // odd h: the packed row pairs also write row h + 8
    struct Form
    {
        char const* name;
        int aggressive, chromaBalance, anti;
        bool lanesForm;
    };
    // The rows sit on both sides of the two switches. An anti value of 128 must still give the
    // plain difference and 129 the three-way choice; a balance of 255 must fall back to the scalar
    // arithmetic even with the packed path enabled, since packed results are expected only at
    // exactly 256.
    const Form forms[] = {
        {"scalar", 0, 256, 0, false},
        {"scalar balance", 0, 300, 0, false},
        {"scalar anti", 0, 256, 200, false},
        {"scalar anti balance", 0, 200, 129, false},
        {"packed", 1, 256, 128, false},
        {"packed anti", 1, 256, 129, false},
        {"packed balance 255 stays scalar", 1, 255, 0, false},
        {"lanes", 1, 256, 0, true},
        {"lanes anti", 1, 256, 200, true},
    };
    for (auto const& f : forms)
        for (int phase = 0; phase < 4; ++phase)
        {
            SCOPED_TRACE(testing::Message() << f.name << " phase " << phase);
            Planes p;
            // The destination is filled with noise too. Otherwise a forgotten zero at one of the
            // other sites, or a write outside the range, could pass unnoticed.
            for (int i = 0; i < 5; ++i)
                FillAll(*p[i], rng, -32768, 32767);
            const auto raw = Snapshot(*p[0]), sh = Snapshot(*p[1]), sv = Snapshot(*p[2]), g = Snapshot(*p[3]);
            const auto before = Snapshot(*p[4]);
            const bool anti = f.anti > 128;
            // The lane functions have no configuration, balance or anti argument, so the same
            // test, anti above 128, has to pick between the two of them here.
            if (f.lanesForm && anti)
                lanes::OptSubGreenAntiArtefact(w, h, phase, p[0], p[1], p[2], p[3], p[4]);
            else if (f.lanesForm)
                lanes::OptSubGreen(w, h, phase, p[0], p[3], p[4]);
            else
                SubGreen(Conf(f.aggressive), w, h, phase, f.chromaBalance, f.anti, p[0], p[1], p[2], p[3],
                         p[4]);
            // This covers the lane rows of the table as well, as they carry aggressive 1 and
            // balance 256. It decides both the range written and which arithmetic the expected
            // value uses.
            const bool packed = f.aggressive && f.chromaBalance == 256;
            const int x1 = packed ? GroupEnd(w, 8) : w + 8;
            const int y1 = packed ? h + 9 : h + 8;
            EXPECT_EQ("", ChangedOutside(*p[4], before, -8, x1, -8, y1));
            for (int y = -8; y < y1; ++y)
                for (int x = -8; x < x1; ++x)
                {
                    const int r = At(*p[0], raw, x, y);
                    // Samples at the sites of the other three phases must be written as 0, not
                    // left as they were.
                    int expect = 0;
                    if (Site(x, y) == phase && packed)
                    {
                        // Packed arithmetic saturates each difference before the choice is made,
                        // so the magnitudes compared are those of the saturated values.
                        const int d0 = Sat16(r - At(*p[1], sh, x, y)), d1 = Sat16(r - At(*p[2], sv, x, y)),
                                  d2 = Sat16(r - At(*p[3], g, x, y));
                        expect = anti ? Choose(d0, d1, d2, AbsSat(d0), AbsSat(d1), AbsSat(d2)) : d2;
                    }
                    else if (Site(x, y) == phase)
                    {
                        const long cb = f.chromaBalance;
                        // The scaled colour is divided, not shifted, so it truncates toward zero:
                        // with balance 300 a sample of -1 gives -300 / 256 = -1, where a shift by
                        // 8 would give -2. The difference then wraps to 16 bits, and the
                        // magnitudes are taken as int, so -32768 counts as 32768 here.
                        const int v0 = Wrap(r - cb * At(*p[1], sh, x, y) / 256),
                                  v1 = Wrap(r - cb * At(*p[2], sv, x, y) / 256),
                                  v2 = Wrap(r - cb * At(*p[3], g, x, y) / 256);
                        expect = anti ? Choose(v0, v1, v2, std::abs(v0), std::abs(v1), std::abs(v2)) : v2;
                    }
                    ASSERT_EQ(expect, p[4]->GetPixel(x, y)) << x << ", " << y;
                }
        }
}

// Constant planes make the three differences the same at each site, so a single sample shows which
// candidate was chosen. The expected values of the two forms part only where a difference leaves
// the 16-bit range.
TEST(DemoKernels, SubGreenAntiArtefactChoiceAndSaturation)
{
    struct Case
    {
        int raw, semiH, semiV, green;
        int scalar, packed;
    };
    const Case cases[] = {
        {10, 5, 15, 7, 3, 3}, // v0, v1, v2 = 5, -5, 3: |v0| not below |v1|, |v1| not below |v2|
        {10, 8, 5, 0, 2, 2},  // v0 = 2, v1 = 5
        {10, 7, 13, 9, 1, 1}, // |d0| = |d1|: never d0
        {30000, -30000, -30000, -30000, -5536,
         32767}, // the scalar difference wraps, the packed one saturates
    };
    for (auto const& c : cases)
        for (int form = 0; form < 2; ++form)
        {
            Planes p;
            // The order follows the plane arguments of SubGreen: raw, the two semi planes, green.
            const short v[4] = {short(c.raw), short(c.semiH), short(c.semiV), short(c.green)};
            for (int i = 0; i < 4; ++i)
                FillAll(*p[i], v[i]);
            SubGreen(Conf(form), 16, 4, 0, 256, 200, p[0], p[1], p[2], p[3], p[4]);
            // With phase 0 the sample (2, 2) is a written site, while its right neighbour (3, 2)
            // belongs to site 1 and must be 0. For the last case 30000 + 30000 = 60000 wraps to
            // -5536 or saturates to 32767.
            EXPECT_EQ(form ? c.packed : c.scalar, p[4]->GetPixel(2, 2)) << c.raw << " " << c.semiH;
            EXPECT_EQ(0, p[4]->GetPixel(3, 2));
        }
}

// ---------------------------------------------------------------- TileToPlane

TEST(DemoKernels, TileToPlaneWritesOnlyTheTileRectangle)
{
    std::mt19937 rng(22);
    // 100 is not a multiple of 8: the last group of a row holds only 4 tile columns. A kernel
    // storing that group whole would change columns 356..359 of the output, which the outside
    // check catches.
    const int w = 100, h = 100, bx = 256, by = 0;
    Plane buf[4], out[4];
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_EQ(ErrorNone, buf[i].Init(256, 256, 8));
        ASSERT_EQ(ErrorNone, out[i].Init(400, 120, 8));
        FillAll(buf[i], rng, -32768, 32767);
        FillAll(out[i], rng, -32768, 32767);
    }
    for (int form = 0; form < 3; ++form)
    {
        SCOPED_TRACE(form);
        std::vector<int16_t> before[4];
        for (int i = 0; i < 4; ++i)
        {
            // Fresh noise for each form. Without it the output would already hold the tile from
            // the previous form, and a kernel that wrote nothing would pass.
            FillAll(out[i], rng, -32768, 32767);
            before[i] = Snapshot(out[i]);
        }
        // Form 0 goes through the call that copies four planes at once; forms 1 and 2 call the
        // single-plane packed and lane kernels once per plane. They share one signature, so a
        // conditional can select the function.
        if (form == 0)
            TileToPlane(Conf(1), w, h, bx, by, &buf[0], &buf[1], &buf[2], &buf[3], &out[0], &out[1], &out[2],
                        &out[3]);
        else
            for (int i = 0; i < 4; ++i)
                (form == 1 ? OptTileToPlane : lanes::OptTileToPlane)(w, h, bx, by, &buf[i], &out[i]);
        for (int i = 0; i < 4; ++i)
        {
            // Unlike the demosaic kernels, this copy gets no margin and no rounding up to whole
            // groups: just w x h samples may change, and source (0, 0) lands on (bx, by).
            EXPECT_EQ("", ChangedOutside(out[i], before[i], bx, bx + w, by, by + h));
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(buf[i].GetPixel(x, y), out[i].GetPixel(bx + x, by + y));
        }
    }
}

// ---------------------------------------------------------------- Gamma

namespace
{

// 8|v| held in 16 bits, then 2d up to 3275 and (d - 3276) / 4 + 6553 above, with the sign of v.
int ScalarGammaFormula(int v)
{
    // 8|v| fits in 16 bits up to |v| = 4095 (32760). At 4096 it becomes -32768, takes the first
    // branch as a negative number, and 2d = -65536 wraps to 0. For 5000, d is -25536 and the
    // result 14464.
    const int d = int16_t(uint16_t(8 * std::abs(v)));
    const int g = d <= 3275 ? 2 * d : (d - 3276) / 4 + 6553;
    return Wrap(v < 0 ? -g : g);
}

// Maps a form number to a gamma call: 0 and 1 go through the switch in Gamma, 2 is the lane
// version, and 3 calls the packed kernel directly with the switch off, where the worked values are
// expected to be the same.
void RunGamma(int form, int w, int h, Plane* p)
{
    if (form == 2)
        lanes::OptGamma(Conf(1), w, h, p);
    else if (form == 3)
        OptGamma(Conf(0), w, h, p);
    else
        Gamma(Conf(form), w, h, p);
}

} // namespace

TEST(DemoKernels, GammaWorkedValues)
{
    // Chosen around the joint of the two segments and the top of the range. 409 gives d = 3272 and
    // 2d = 6544; 410 gives d = 3280 and (3280 - 3276) / 4 + 6553 = 6554. 4095 gives d = 32760 and
    // 7371 + 6553 = 13924. Negative inputs mirror the positive ones.
    const int values[][2] = {{0, 0},       {1, 16},      {409, 6544},   {410, 6554}, {-410, -6554},
                             {2047, 9828}, {2048, 9830}, {4095, 13924}, {-1, -16},   {-4095, -13924}};
    for (int form = 0; form < 4; ++form)
    {
        Plane p;
        ASSERT_EQ(ErrorNone, p.Init(32, 8, 8));
        FillAll(p, int16_t(0));
        for (int i = 0; i < 10; ++i)
            p.SetPixel(i, 0, int16_t(values[i][0]));
        RunGamma(form, 16, 4, &p);
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(values[i][1], p.GetPixel(i, 0)) << "form " << form << " v " << values[i][0];
    }
}

// Every v in -4095..4095 through both forms gives the same curve; beyond that the scalar form wraps as
// written and the packed one holds the value at 4095.
TEST(DemoKernels, GammaFormsAgreeUpTo4095)
{
    Plane s, q;
    ASSERT_EQ(ErrorNone, s.Init(256, 32, 8));
    ASSERT_EQ(ErrorNone, q.Init(256, 32, 8));
    for (int y = -8; y < 40; ++y)
        for (int x = -8; x < 264; ++x)
        {
            // Numbers the 272 x 48 samples, margins included, row by row from -4095 upward. That
            // is 13056 positions for the 8191 values wanted, so the rest are held at 4095 by the
            // min below.
            const int v = -4095 + (y + 8) * 272 + (x + 8);
            s.SetPixel(x, y, int16_t(std::min(v, 4095)));
            q.SetPixel(x, y, int16_t(std::min(v, 4095)));
        }
    Gamma(Conf(0), 256, 32, &s);
    Gamma(Conf(1), 256, 32, &q);
    for (int y = -8; y < 40; ++y)
        for (int x = -8; x < 264; ++x)
            ASSERT_EQ(s.GetPixel(x, y), q.GetPixel(x, y)) << x << ", " << y;

    const int beyond[] = {4096, 5000, 32767, -4096, -32768};
    for (int v : beyond)
    {
        FillAll(s, int16_t(v));
        FillAll(q, int16_t(v));
        Gamma(Conf(0), 16, 4, &s);
        Gamma(Conf(1), 16, 4, &q);
        // The scalar results out here look odd but are what the wrapping gives: 0 for 4096, 14464
        // for 5000 and -16 for 32767. The packed result stays at the end of the curve, 13924 with
        // the sign of v.
        EXPECT_EQ(ScalarGammaFormula(v), s.GetPixel(0, 0)) << v;
        EXPECT_EQ(v < 0 ? -13924 : 13924, q.GetPixel(0, 0)) << v;
    }
}

TEST(DemoKernels, GammaRanges)
{
    std::mt19937 rng(23);
    const int w = 13, h = 3;
    for (int form = 0; form < 3; ++form)
    {
        Plane p;
        ASSERT_EQ(ErrorNone, p.Init(32, 8, 8));
        // Inputs stay within 4095 in magnitude, where the scalar and packed curves coincide, so
        // one formula serves the three forms and only the range they write differs.
        FillAll(p, rng, -4095, 4095);
        const auto before = Snapshot(p);
        RunGamma(form, w, h, &p);
        // Packed forms finish whole groups of 8 columns, so they may write beyond w + 8; the
        // scalar form stops there. Rows end at h + 8 in both.
        const int x1 = form ? GroupEnd(w, 8) : w + 8;
        EXPECT_EQ("", ChangedOutside(p, before, -8, x1, -8, h + 8));
        for (int y = -8; y < h + 8; ++y)
            for (int x = -8; x < x1; ++x)
                ASSERT_EQ(ScalarGammaFormula(At(p, before, x, y)), p.GetPixel(x, y));
    }
}

// ---------------------------------------------------------------- Dezipper

TEST(DemoKernels, DezipperClampsToTheNeighbourRange)
{
    struct Case
    {
        int c, strength, expect;
    };
    // The neighbours below are 30, 10, 40 and 20. Strength 1 limits the centre to their full range
    // 10..40, strength 2 to the two middle values 20..30. Strength 0 acts like 1 and 3 like 2; a
    // centre of 25 lies inside both ranges and stays.
    const Case cases[] = {{100, 1, 40}, {100, 2, 30}, {100, 0, 40}, {100, 3, 30},
                          {25, 1, 25},  {25, 2, 25},  {-5, 1, 10},  {-5, 2, 20}};
    for (auto const& c : cases)
        for (int form = 0; form < 3; ++form)
        {
            Planes p;
            FillAll(*p[0], int16_t(0));
            p[0]->SetPixel(4, 3, int16_t(c.c));
            p[0]->SetPixel(3, 3, 30);
            p[0]->SetPixel(5, 3, 10);
            p[0]->SetPixel(4, 2, 40);
            p[0]->SetPixel(4, 4, 20);
            if (form == 2)
                lanes::OptDezipper(16, 4, p[0], p[1], c.strength);
            else
                Dezipper(Conf(form), 16, 4, p[0], p[1], c.strength);
            EXPECT_EQ(c.expect, p[1]->GetPixel(4, 3))
                << c.c << " strength " << c.strength << " form " << form;
        }
}

TEST(DemoKernels, DezipperFormsAreIdenticalOnTheirRange)
{
    std::mt19937 rng(24);
    const int w = 21, h = 6;
    for (int strength = 1; strength <= 2; ++strength)
        for (int form = 0; form < 3; ++form)
        {
            Planes p;
            FillAll(*p[0], rng, -32768, 32767);
            FillAll(*p[1], rng, -32768, 32767);
            const auto src = Snapshot(*p[0]);
            const auto before = Snapshot(*p[1]);
            if (form == 2)
                lanes::OptDezipper(w, h, p[0], p[1], strength);
            else
                Dezipper(Conf(form), w, h, p[0], p[1], strength);
            const int x1 = form ? GroupEnd(w, 8) : w + 8;
            // The first and last rows of the extended tile, -8 and h + 7, must stay untouched:
            // their upper or lower neighbour would lie outside the tile. Columns have no such
            // exception, so the first one uses the sample at x = -9.
            EXPECT_EQ("", ChangedOutside(*p[1], before, -8, x1, -7, h + 7));
            for (int y = -7; y < h + 7; ++y)
                for (int x = -8; x < x1; ++x)
                {
                    int n[4] = {At(*p[0], src, x - 1, y), At(*p[0], src, x + 1, y), At(*p[0], src, x, y - 1),
                                At(*p[0], src, x, y + 1)};
                    // After sorting, n[0] and n[3] are the extremes and n[1] and n[2] the middle
                    // pair. Raising strength to 2 drops the most extreme neighbour on each side.
                    // Each form is compared with the same formula, which is what makes them
                    // identical to one another.
                    std::sort(n, n + 4);
                    const int lo = strength >= 2 ? n[1] : n[0], hi = strength >= 2 ? n[2] : n[3];
                    ASSERT_EQ(std::clamp(At(*p[0], src, x, y), lo, hi), p[1]->GetPixel(x, y));
                }
        }
}

// ---------------------------------------------------------------- Sharpness2

namespace
{

// Thresh is taken off |a| first; overshoot then scales what is left where a is 0 or more and
// undershoot where it is negative, both in units of 1/64. apComGain follows in units of 1/256.
struct SharpParams
{
    int overshoot, undershoot, apComGain, thresh;
};

// The scalar sharpening of one sample, exact and then kept to its low 16 bits as the 32-bit form
// stores it (wide enough for parameters of any int value).
int ScalarSharpen(int a, int g, SharpParams const& s)
{
    using Wide = __int128;
    // With extreme parameters the product reaches about 2^31 * 2^31 / 2^6 * 2^31 = 2^87, too much
    // for 64 bits. A magnitude at or below the threshold gives 0 and so leaves g alone.
    const Wide l = std::max<Wide>(0, Wide(std::abs(a)) - s.thresh);
    const Wide k = (((l * (a < 0 ? s.undershoot : s.overshoot)) >> 6) * s.apComGain) >> 8;
    // A tent over the green level: 0 up to g = 31, 256 (full weight) at 8192, back to 0 from 16384
    // on. For g = 12288 it is 512 - 384 = 128, half weight, so a correction of 900 adds 450.
    const Wide weight = std::max(0, g <= 8192 ? g / 32 : 512 - g / 32);
    const Wide delta = (weight * k) >> 8;
    return int16_t(uint16_t(uint64_t(g + (a < 0 ? -delta : delta))));
}

// The same steps as the scalar formula, but each intermediate is held in a saturating 16-bit lane.
// The order of shift and saturation is part of the expected result: moving a Sat16 changes values
// once a product exceeds the range.
int PackedSharpen(int a, int g, SharpParams const& s)
{
    // Parameters are cut to their low 16 bits before use, not saturated: 70000 acts as 4464 and
    // INT32_MAX as -1.
    const int shoot = int16_t(a < 0 ? s.undershoot : s.overshoot);
    const int d = std::max(0, Sat16(AbsSat(a) - int16_t(s.thresh)));
    const int p = Sat16((d * shoot) >> 6);
    const int q = Sat16((p * int16_t(s.apComGain)) >> 8);
    // The same tent written as a minimum of its two slopes. g >> 5 rounds negative levels down
    // where g / 32 rounds toward zero, but the limit at 0 makes both weights 0 there.
    const int k = std::max(0, std::min(g >> 5, Sat16(512 - (g >> 5))));
    const int r = Sat16((q * k) >> 8);
    // Negating r needs its own saturation, since r = -32768 has no positive counterpart in 16 bits
    // and becomes 32767.
    return Sat16(g + (a >= 0 ? r : Sat16(-r)));
}

} // namespace

TEST(DemoKernels, Sharpness2HandValues)
{
    struct Case
    {
        int a, g;
        SharpParams s;
        int expect;
    };
    // a 1000 over threshold 100: 900 * 64 / 64 * 256 / 256 = 900 at full weight (g = 8192)
    const Case cases[] = {
        {1000, 8192, {64, 32, 256, 100}, 9092},   {-1000, 8192, {64, 32, 256, 100}, 7742},
        {1000, 4096, {64, 32, 256, 100}, 4546},   {1000, 12288, {64, 32, 256, 100}, 12738},
        {100, 8192, {64, 64, 256, 100}, 8192},    {-100, 8192, {64, 64, 256, 100}, 8192},
        {5000, 31, {128, 128, 512, 0}, 31},       {5000, -500, {128, 128, 512, 0}, -500},
        {5000, 16384, {128, 128, 512, 0}, 16384}, {5000, 20000, {128, 128, 512, 0}, 20000},
    };
    for (auto const& c : cases)
        for (int form = 0; form < 3; ++form)
        {
            Plane a, g;
            ASSERT_EQ(ErrorNone, a.Init(64, 8, 8));
            ASSERT_EQ(ErrorNone, g.Init(64, 8, 8));
            FillAll(a, int16_t(c.a));
            FillAll(g, int16_t(c.g));
            if (form == 2)
                lanes::OptSharpness2(8, 1, 23, 2, c.s.overshoot, c.s.undershoot, c.s.apComGain, c.s.thresh,
                                     &a, &g);
            else
                Sharpness2(Conf(form), 8, 1, 23, 2, c.s.overshoot, c.s.undershoot, c.s.apComGain, c.s.thresh,
                           &a, &g);
            // The rectangle is given by inclusive corners, columns 8..23 and rows 1..2, so row 2
            // must be sharpened and row 0 must keep its value.
            EXPECT_EQ(c.expect, g.GetPixel(10, 2)) << c.a << " " << c.g << " form " << form;
            EXPECT_EQ(c.g, g.GetPixel(10, 0));
        }
}

// Scalar: exactly [bx, ex] x [by, ey] with its 32-bit formula (wrapping); packed: groups of 8 from bx
// while they start at or before ex, with the saturating formula.
TEST(DemoKernels, Sharpness2RangesAndFormulas)
{
    std::mt19937 rng(25);
    const int bx = 16, by = 1, ex = 36, ey = 5; // 21 columns: the last group reaches 3 past ex
    // Besides ordinary settings there are int extremes and values beyond 16 bits. The scalar form
    // has to use them in full and the packed one only by their low halves, so the two formulas
    // give quite different results for the last two rows.
    const SharpParams params[] = {{64, 64, 256, 0},
                                  {128, 20, 512, 640},
                                  {0, 128, 100, 30},
                                  {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN},
                                  {-70000, 70000, -5, 40000}};
    for (auto const& s : params)
        for (int form = 0; form < 3; ++form)
        {
            Plane a, g;
            ASSERT_EQ(ErrorNone, a.Init(64, 8, 8));
            ASSERT_EQ(ErrorNone, g.Init(64, 8, 8));
            FillAll(a, rng, -32768, 32767);
            FillAll(g, rng, -32768, 32767);
            const auto sa = Snapshot(a), before = Snapshot(g);
            if (form == 2)
                lanes::OptSharpness2(bx, by, ex, ey, s.overshoot, s.undershoot, s.apComGain, s.thresh, &a,
                                     &g);
            else
                Sharpness2(Conf(form), bx, by, ex, ey, s.overshoot, s.undershoot, s.apComGain, s.thresh, &a,
                           &g);
            // Packed groups start at columns 16, 24 and 32 and cover 16..39, so the exclusive end
            // is 40; the scalar form ends after column 36.
            const int x1 = form ? bx + 24 : ex + 1;
            EXPECT_EQ("", ChangedOutside(g, before, bx, x1, by, ey + 1));
            // The a plane is only an input and must come out unchanged.
            EXPECT_EQ(sa, Snapshot(a));
            for (int y = by; y <= ey; ++y)
                for (int x = bx; x < x1; ++x)
                {
                    const int av = At(a, sa, x, y), gv = At(g, before, x, y);
                    ASSERT_EQ(form ? PackedSharpen(av, gv, s) : ScalarSharpen(av, gv, s), g.GetPixel(x, y));
                }
        }
}

// Scalar and packed agree where (|a| - thresh) * shoot stays below 2^21 and the results stay within
// 16 bits: a up to 8191 in magnitude, shoots up to 128, gains up to 256.
TEST(DemoKernels, Sharpness2FormsAgreeInTheirDomain)
{
    std::mt19937 rng(26);
    std::uniform_int_distribution<int> shoot(0, 128), gain(0, 256), thresh(0, 640);
    for (int round = 0; round < 20; ++round)
    {
        Plane a, g0, g1;
        ASSERT_EQ(ErrorNone, a.Init(256, 16, 8));
        ASSERT_EQ(ErrorNone, g0.Init(256, 16, 8));
        ASSERT_EQ(ErrorNone, g1.Init(256, 16, 8));
        // 8191 * 128 = 1048448 is below 2^21, so the value after the shift by 6 is at most 16382
        // and no lane saturates. The green range reaches past both feet of the weight tent, where
        // the correction is 0.
        FillAll(a, rng, -8191, 8191);
        FillAll(g0, rng, -2000, 20000);
        Restore(g1, Snapshot(g0));
        const int o = shoot(rng), u = shoot(rng), k = gain(rng), t = thresh(rng);
        // Columns 0..255 are exactly 32 groups of 8, so both forms write the same samples and the
        // whole planes can be compared, margins included.
        Sharpness2(Conf(0), 0, 0, 255, 15, o, u, k, t, &a, &g0);
        Sharpness2(Conf(1), 0, 0, 255, 15, o, u, k, t, &a, &g1);
        ASSERT_EQ(Snapshot(g0), Snapshot(g1));
    }
}

// ---------------------------------------------------------------- SSE2 against the lane forms

TEST(DemoKernels, PackedKernelsMatchTheLaneFormBitForBit)
{
    std::mt19937 rng(27);
    std::uniform_int_distribution<int> anyInt(-100000, 100000);
    // Widths below, at and just past a multiple of 8 exercise the first and last groups; the odd
    // heights leave an unpaired row in the kernels that work on two rows at a time.
    const int sizes[][2] = {{1, 1}, {7, 3}, {8, 8}, {15, 5}, {24, 7}, {25, 2}, {32, 8}};
    using Run = std::function<void(bool sse, int w, int h, Planes& p, int k)>;
    // One kernel in two builds behind a common call: sse picks the intrinsic version or the lane
    // version. Each entry must write its result to plane 4, since that is the plane compared
    // afterwards; k is a random number from which it derives its parameters.
    struct Twin
    {
        char const* name;
        Run run;
    };
    const Twin twins[] = {
        {"SubGreen", [](bool sse, int w, int h, Planes& p, int k)
         { (sse ? OptSubGreen : lanes::OptSubGreen)(w, h, k & 3, p[0], p[3], p[4]); }},
        {"SubGreenAntiArtefact",
         [](bool sse, int w, int h, Planes& p, int k)
         {
             (sse ? OptSubGreenAntiArtefact : lanes::OptSubGreenAntiArtefact)(w, h, k & 3, p[0], p[1], p[2],
                                                                              p[3], p[4]);
         }},
        {"Gamma", [](bool sse, int w, int h, Planes& p, int)
         { (sse ? OptGamma : lanes::OptGamma)(Conf(1), w, h, p[4]); }},
        {"Dezipper", [](bool sse, int w, int h, Planes& p, int k)
         { (sse ? OptDezipper : lanes::OptDezipper)(w, h, p[0], p[4], k % 4); }},
        {"TileToPlane", [](bool sse, int w, int h, Planes& p, int k)
         { (sse ? OptTileToPlane : lanes::OptTileToPlane)(w, h, k & 7, h & 1, p[0], p[4]); }},
        {"Sharpness2",
         [](bool sse, int w, int h, Planes& p, int k)
         {
             // parameters of any int range act as 16-bit lanes
             std::mt19937 r(k);
             // The local generator is seeded with k, so the SSE2 call and the lane call of one
             // round draw the same four parameters. Drawing from a shared generator would give
             // each call different ones.
             std::uniform_int_distribution<int> anyParam(-70000, 70000);
             const int o = anyParam(r), u = anyParam(r), g = anyParam(r), t = anyParam(r);
             (sse ? OptSharpness2 : lanes::OptSharpness2)(0, -8, w - 1, h + 7, o, u, g, t, p[0], p[4], 0, 0);
         }},
    };
    for (auto const& t : twins)
        for (auto const& s : sizes)
            for (int round = 0; round < 4; ++round)
            {
                SCOPED_TRACE(testing::Message()
                             << t.name << " " << s[0] << "x" << s[1] << " round " << round);
                Planes a, b;
                // Plane b receives an exact copy of plane a, margins included. Both runs start
                // from the same state, and a difference in where they write shows up as well as
                // one in what they write.
                for (int i = 0; i < 5; ++i)
                {
                    // round 1 pushes the samples to the extremes, where every saturation shows
                    if (round == 1)
                        FillAll(*a[i], rng, i % 2 ? 30000 : -32768, i % 2 ? 32767 : -30000);
                    else
                        FillAll(*a[i], rng, -32768, 32767);
                    Restore(*b[i], Snapshot(*a[i]));
                }
                // Drawn once per round and handed to both runs. k may be negative: k & 3 still
                // gives a phase of 0..3, whereas k % 4 gives strengths from -3 to 3, so the
                // Dezipper twins are also compared below 0.
                const int k = anyInt(rng);
                t.run(true, s[0], s[1], a, k);
                t.run(false, s[0], s[1], b, k);
                ASSERT_EQ(Snapshot(*b[4]), Snapshot(*a[4]));
            }
}

// ---------------------------------------------------------------- demosaic step kernels

namespace
{

using Snap = std::vector<int16_t>;

// One row of the step kernel table: how to fill the planes, how to run the kernel, which planes it
// writes and what each written sample must be. expect gets the snapshots taken before the run,
// plus the index of the output plane, so one function can serve kernels with several outputs.
struct StepCase
{
    char const* name;
    // A pair left at {0, 0}, as for planes a case does not list, means the full 16-bit range.
    int ranges[6][2]; // fill range of each plane
    std::function<void(int w, int h, Planes&)> run;
    std::vector<int> outputs; // planes written
    std::function<int(Planes&, Snap const*, int out, int x, int y)> expect;
};

// Sample of plane i as it was before the kernel ran. Expectations have to read through this, as
// the plane itself may already be overwritten.
int S(Planes& p, Snap const* s, int i, int x, int y)
{
    return At(*p[i], s[i], x, y);
}

// Levels are in units of 1/1024, one per site of the 2 x 2 cell, so 1024 leaves a sample as it is
// and -2048 doubles and inverts it.
const short kLevel[4] = {1024, 1536, -2048, 700};
const unsigned short kClamp[4] = {100, 65535, 0, 512};
const short kLevelExtreme[4] = {-32768, 32767, 1, -1};
const unsigned short kClampExtreme[4] = {65535, 0, 32768, 1};
// Gives each site the number of the output it goes to. 7 matches none of the three outputs, so
// samples of site 3 must appear as 0 in all of them.
int kCfa[4] = {1, 0, 2, 7};
// Each row sums to 1024, the unit of the division in the matrix case, so equal r, g and b pass
// through unchanged when the fourth plane is 0. kOpt holds that plane's weight for each output
// row.
const short kMtx[9] = {1100, -50, -26, -80, 1200, -96, 10, -300, 1314};
const short kOpt[3] = {30, -20, 10};

long LevelBalanceFormula(int s, int i, short const* level, unsigned short const* clamp, long gain)
{
    // For s = 1000, clamp 100, level 1024 and gain 700: 900 * 1024 >> 10 = 900, then 900 * 700 >>
    // 9 = 1230. The sum relies on a 64-bit long: (-32768 - 65535) * -32768 is already about 3.2 *
    // 10^9. Only the final value is saturated.
    return Sat16(((((long(s) - clamp[i]) * level[i]) >> 10) * gain) >> 9);
}

// corr = a (c1' + thr) / (c0' + c1' + 2 thr) limited to 0..a; no direction (a / 2) when the
// denominator vanishes.
int CorrelationFormula(int h, int v, long gain, long thre, long a)
{
    using Wide = __int128;
    // A threshold below 1 is raised to 1, so with both measures 0 and a gain that is not negative
    // the denominator is 2 and not 0. A negative gain can still cancel it, hence the extra test
    // below.
    const Wide thr = thre < 1 ? 1 : thre;
    const Wide c0 = std::abs(h), c1 = std::abs(v), m = (c0 + c1) / 2;
    // Moves each magnitude away from or toward the mean: 256 leaves it where it is, 0 puts both on
    // the mean, and more than 256 spreads them, possibly below 0. That is why the quotient needs
    // limiting at both ends.
    const Wide s0 = m + (((c0 - m) * gain) >> 8), s1 = m + (((c1 - m) * gain) >> 8);
    const Wide den = s0 + s1 + 2 * thr;
    Wide q = den == 0 ? Wide(a / 2) : Wide(a) * (s1 + thr) / den;
    q = q > a ? Wide(a) : q;
    q = q < 0 ? Wide(0) : q;
    return Wrap(long(q));
}

} // namespace

// Each step kernel on full-range samples: its formula on the extended tile, nothing written elsewhere.
TEST(DemoKernels, StepKernelsWriteTheirFormulaOnTheExtendedTile)
{
    const RendererConf scalar = Conf(0);
    const StepCase cases[] = {
        {"LevelBalance",
         {{-32768, 32767}},
         [&](int w, int h, Planes& p) { LevelBalance(scalar, w, h, p[0], kLevel, kClamp, 700); },
         {0},
         [](Planes& p, Snap const* s, int, int x, int y)
         { return int(LevelBalanceFormula(S(p, s, 0, x, y), Site(x, y), kLevel, kClamp, 700)); }},
        {"LevelBalance extreme",
         {{-32768, 32767}},
         [&](int w, int h, Planes& p)
         { LevelBalance(scalar, w, h, p[0], kLevelExtreme, kClampExtreme, 65535); },
         {0},
         [](Planes& p, Snap const* s, int, int x, int y) {
             return int(
                 LevelBalanceFormula(S(p, s, 0, x, y), Site(x, y), kLevelExtreme, kClampExtreme, 65535));
         }},
        {"ClampGain",
         {{-32768, 32767}},
         [&](int w, int h, Planes& p) { ClampGain(scalar, w, h, p[0], kClampExtreme, 1023); },
         {0},
         [](Planes& p, Snap const* s, int, int x, int y)
         { return Sat16(((long(S(p, s, 0, x, y)) - kClampExtreme[Site(x, y)]) * 1023) >> 9); }},
        {"Gain",
         {{-32768, 32767}},
         [&](int w, int h, Planes& p) { Gain(scalar, w, h, p[0], -300); },
         {0},
         [](Planes& p, Snap const* s, int, int x, int y) { return Wrap(long(S(p, s, 0, x, y)) * -300); }},
        {"Separate3",
         {{-32768, 32767}, {-32768, 32767}, {-32768, 32767}, {-32768, 32767}},
         [&](int w, int h, Planes& p) { Separate3(scalar, w, h, p[0], p[1], p[2], p[3], kCfa); },
         {1, 2, 3},
         [](Planes& p, Snap const* s, int out, int x, int y)
         { return kCfa[Site(x, y)] == out - 1 ? S(p, s, 0, x, y) : 0; }},
        {"Separate4",
         {{-32768, 32767}, {-32768, 32767}, {-32768, 32767}, {-32768, 32767}, {-32768, 32767}},
         [&](int w, int h, Planes& p) { Separate4(scalar, w, h, p[0], p[1], p[2], p[3], p[4]); },
         {1, 2, 3, 4},
         [](Planes& p, Snap const* s, int out, int x, int y)
         {
             // Slot 0 is a filler, since out runs from 1 to 4 and never selects it.
             const int site[5] = {-1, 1, 3, 2, 0}; // rawR, rawG, rawB, rawE take positions 1, 3, 2, 0
             return Site(x, y) == site[out] ? S(p, s, 0, x, y) : 0;
         }},
        {"AddGreen 255",
         {{-32768, 32767}, {-32768, 32767}},
         [&](int w, int h, Planes& p) { AddGreen(scalar, w, h, 255, p[0], p[1]); },
         {1},
         [](Planes& p, Snap const* s, int, int x, int y)
         { return Wrap(S(p, s, 1, x, y) + long(S(p, s, 0, x, y)) * 255 / 256); }},
        {"AddGreen 256",
         {{-32768, 32767}, {-32768, 32767}},
         [&](int w, int h, Planes& p) { AddGreen(scalar, w, h, 256, p[0], p[1]); },
         {1},
         [](Planes& p, Snap const* s, int, int x, int y)
         { return Wrap(S(p, s, 1, x, y) + S(p, s, 0, x, y)); }},
        {"Correlation",
         {{-32768, 32767}, {-32768, 32767}, {-32768, 32767}},
         [&](int w, int h, Planes& p) { Correlation(scalar, w, h, p[0], p[1], p[2], 300, 5, 4096); },
         {2},
         [](Planes& p, Snap const* s, int, int x, int y)
         { return CorrelationFormula(S(p, s, 0, x, y), S(p, s, 1, x, y), 300, 5, 4096); }},
        {"Correlation extreme",
         {{-32768, 32767}, {-32768, 32767}, {-32768, 32767}},
         [&](int w, int h, Planes& p)
         { Correlation(scalar, w, h, p[0], p[1], p[2], INT32_MIN, INT32_MAX, INT32_MAX); },
         {2},
         [](Planes& p, Snap const* s, int, int x, int y)
         { return CorrelationFormula(S(p, s, 0, x, y), S(p, s, 1, x, y), INT32_MIN, INT32_MAX, INT32_MAX); }},
        {"Blend2",
         {{0, 4096}, {-32768, 32767}, {-32768, 32767}, {-32768, 32767}},
         [&](int w, int h, Planes& p) { Blend2(scalar, w, h, 4096, p[0], p[1], p[2], p[3]); },
         {3},
         [](Planes& p, Snap const* s, int, int x, int y)
         {
             // cr runs from 0 to 4096 and slides from plane 1 to plane 2. Its fill range is
             // limited to that span so that neither weight becomes negative.
             const long cr = S(p, s, 0, x, y);
             return Wrap(((4096 - cr) * S(p, s, 1, x, y) + cr * S(p, s, 2, x, y)) >> 12);
         }},
        {"Blend3",
         {{0, 4096}, {-32768, 32767}, {-32768, 32767}, {-32768, 32767}, {-32768, 32767}},
         [&](int w, int h, Planes& p) { Blend3(scalar, w, h, 4096, p[0], p[1], p[2], p[3], p[4]); },
         {4},
         [](Planes& p, Snap const* s, int, int x, int y)
         {
             const long cr = S(p, s, 0, x, y);
             // Twice the distance from the middle: 0 at cr = 2048, where only the third estimate
             // counts, and 4096 at either end, where only the directional one does. cr = 1024
             // gives 2048, an even mix.
             const long q = cr < 2048 ? 2 * (2048 - cr) : 2 * (cr - 2048);
             const long dir = cr < 2048 ? S(p, s, 1, x, y) : S(p, s, 2, x, y);
             return Wrap((q * dir + (4096 - q) * S(p, s, 3, x, y)) >> 12);
         }},
        {"SuppressEdge",
         {{0, 3000}, {-32768, 32767}},
         [&](int w, int h, Planes& p) { SuppressEdge(scalar, w, h, 700, 1000, p[0], p[1]); },
         {1},
         [](Planes& p, Snap const* s, int, int x, int y)
         {
             const long sob = S(p, s, 0, x, y), a = S(p, s, 1, x, y);
             // The decay of 700 acts as the whole number 700 / 256 = 2. The factor falls by 2 for
             // each step above the threshold of 1000 and reaches 0 at 2024, well inside the fill
             // range of 0..3000.
             return sob < 1000 ? int(a) : Wrap(a * std::max(0L, 2048 - (sob - 1000) * 2) / 2048);
         }},
        {"LinearMatrix in place",
         {{-32768, 32767},
          {-32768, 32767},
          {-32768, 32767},
          {-32768, 32767},
          {-32768, 32767},
          {-32768, 32767}},
         [&](int w, int h, Planes& p)
         { LinearMatrix(scalar, w, h, p[0], p[1], p[2], p[3], p[4], p[5], p[0], kMtx, kOpt); },
         {4, 5, 0},
         [](Planes& p, Snap const* s, int out, int x, int y)
         {
             // Output planes 4, 5 and 0 take matrix rows 0, 1 and 2. Plane 0 is the r input at the
             // same time, so the kernel must have read r for a sample before it stores that
             // sample's third result.
             const int row = out == 4 ? 0 : (out == 5 ? 1 : 2);
             const long r = S(p, s, 0, x, y), g = S(p, s, 1, x, y), b = S(p, s, 2, x, y),
                        e = S(p, s, 3, x, y);
             // Division rounds toward zero, unlike the shifts used by most of the other formulas,
             // so replacing it by >> 10 would change negative results by one.
             return Wrap((kMtx[3 * row] * r + kMtx[3 * row + 1] * g + kMtx[3 * row + 2] * b + kOpt[row] * e) /
                         1024);
         }},
    };
    std::mt19937 rng(28);
    const int w = 13, h = 5;
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        Planes p;
        Snap before[6];
        for (int i = 0; i < 6; ++i)
        {
            const bool ranged = c.ranges[i][0] != 0 || c.ranges[i][1] != 0;
            FillAll(*p[i], rng, ranged ? c.ranges[i][0] : -32768, ranged ? c.ranges[i][1] : 32767);
            before[i] = Snapshot(*p[i]);
        }
        c.run(w, h, p);
        for (int i = 0; i < 6; ++i)
        {
            const bool written = std::find(c.outputs.begin(), c.outputs.end(), i) != c.outputs.end();
            // Planes not listed as outputs must be identical down to their margins, which catches
            // a kernel that scribbles on its inputs.
            if (!written)
            {
                EXPECT_EQ(before[i], Snapshot(*p[i])) << "plane " << i;
                continue;
            }
            // The scalar configuration is used throughout this table, so the range is exactly the
            // tile plus 8 samples on each side, without rounding to groups.
            EXPECT_EQ("", ChangedOutside(*p[i], before[i], -8, w + 8, -8, h + 8)) << "plane " << i;
            for (int y = -8; y < h + 8; ++y)
                for (int x = -8; x < w + 8; ++x)
                    ASSERT_EQ(c.expect(p, before, i, x, y), p[i]->GetPixel(x, y))
                        << i << ": " << x << ", " << y;
        }
    }
}

TEST(DemoKernels, CorrelationWorkedValues)
{
    struct Case
    {
        int h, v, gain, thre, expect;
    };
    // In the first row the mean is 200 and a gain of 256 keeps 100 and 300, giving 301 over 402.
    // In the row with gain 1024 and h = -300 the spread yields 600 and -200, so the quotient is
    // negative and ends at 0. In the last row the spread yields -7 and 5, and -2 + 2 leaves a
    // denominator of 0.
    const Case cases[] = {
        {100, 300, 256, 1, 3066}, // 4096 * 301 / 402
        {100, 300, 256, 0, 3066}, // a threshold of 0 acts as 1
        {100, 300, 256, -7, 3066},
        {0, 0, 256, 1, 2048}, // both measures 0: a / 2
        {0, 0, 0, -5, 2048},
        {100, 300, 0, 1, 2048}, // no spread: a (m + thr) / (2m + 2thr)
        {101, 300, 0, 1, 2048},
        {-300, 100, 1024, 1, 0}, // spread past the mean: limited to 0..a
        {100, -300, 1024, 1, 4096},
        {3, 0, -1024, 1, 2048}, // the denominator vanishes: no direction instead of a division by 0
    };
    for (auto const& c : cases)
    {
        Planes p;
        FillAll(*p[0], int16_t(c.h));
        FillAll(*p[1], int16_t(c.v));
        Correlation(Conf(0), 8, 2, p[0], p[1], p[2], c.gain, c.thre, 4096);
        EXPECT_EQ(c.expect, p[2]->GetPixel(0, 0)) << c.h << " " << c.v << " gain " << c.gain;
    }
}

TEST(DemoKernels, BlendsAndSuppressionWorkedValues)
{
    struct Blend
    {
        int corr, expect;
    };
    // semiH 1000, semiV 3000, lowG 2000: the middle gives lowG, the ends the directional estimates
    const Blend blends[] = {{2048, 2000}, {0, 1000}, {4096, 3000}, {1024, 1500}, {3072, 2500}};
    for (auto const& b : blends)
    {
        Planes p;
        FillAll(*p[0], int16_t(b.corr));
        FillAll(*p[1], int16_t(1000));
        FillAll(*p[2], int16_t(3000));
        FillAll(*p[3], int16_t(2000));
        Blend3(Conf(0), 8, 2, 4096, p[0], p[1], p[2], p[3], p[4]);
        EXPECT_EQ(b.expect, p[4]->GetPixel(0, 0)) << b.corr;
    }
    {
        Planes p;
        FillAll(*p[0], int16_t(1024));
        FillAll(*p[1], int16_t(1000));
        FillAll(*p[2], int16_t(2000));
        Blend2(Conf(0), 8, 2, 4096, p[0], p[1], p[2], p[3]);
        // A quarter of the way from 1000 to 2000: (3072 * 1000 + 1024 * 2000) >> 12 = 1250.
        EXPECT_EQ(1250, p[3]->GetPixel(0, 0));
    }

    struct Suppress
    {
        int decayGain, sobel, a, expect;
    };
    // The threshold is 100 and a decay gain of 512 acts as 2. For a sobel of 300 the factor is
    // 1648, and 1000 * 1648 / 2048 = 804.7 truncates to 804, or -804 for the negative sample.
    const Suppress suppress[] = {
        {512, 99, 1000, 1000},                             // below the threshold: untouched
        {512, 300, 1000, 804},                             // f = 2048 - 200 * 2 = 1648
        {512, 300, -1000, -804},                           // negative values shrink toward 0
        {512, 1124, 1000, 0},                              // 2048 / 2 above the threshold and beyond: 0
        {512, 32767, -32768, 0}, {255, 32767, 1000, 1000}, // a gain below 256 attenuates nothing
    };
    for (auto const& s : suppress)
    {
        Planes p;
        FillAll(*p[0], int16_t(s.sobel));
        FillAll(*p[1], int16_t(s.a));
        SuppressEdge(Conf(0), 8, 2, s.decayGain, 100, p[0], p[1]);
        EXPECT_EQ(s.expect, p[1]->GetPixel(0, 0)) << s.sobel << " " << s.a;
    }
}

// Edge: the mean magnitude of the two measures (taken in 16 bits), then the 2-D low pass, which keeps a
// constant plane; the packed switch reaches the low pass.
TEST(DemoKernels, EdgeOnConstantMeasures)
{
    struct Case
    {
        int h, v, expect, packed;
    };
    // the packed low pass saturates -32768 + -32768 and then halves
    const Case cases[] = {{-300, 100, 200, 200},
                          {301, 0, 150, 150},
                          {-32768, 100, -16334, -16334},
                          {-32768, -32768, -32768, -16384}};
    for (auto const& c : cases)
        for (int form = 0; form < 2; ++form)
        {
            Planes p;
            FillAll(*p[0], int16_t(c.h));
            FillAll(*p[1], int16_t(c.v));
            // Plane 3 starts at the expected mean, so a sample of it that is read without having
            // been written already holds the constant level.
            FillAll(*p[3], int16_t(c.expect));
            std::mt19937 rng(29);
            // Noise in the destination makes a sample that was never written stand out from the
            // constant.
            FillAll(*p[2], rng, -32768, 32767);
            const auto before = Snapshot(*p[2]);
            Edge(Conf(form), 16, 4, p[0], p[1], p[2], p[3]);
            EXPECT_EQ("", ChangedOutside(*p[2], before, -8, 24, -8, 12));
            // columns -8 and w+7 also see the samples beside the extended tile
            for (int y = -8; y < 12; ++y)
                for (int x = -7; x < 23; ++x)
                    ASSERT_EQ((y == -8 || y == 11 || !form) ? c.expect : c.packed, p[2]->GetPixel(x, y))
                        << c.h << " " << c.v << " form " << form;
        }
}
