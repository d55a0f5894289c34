/*
 * Tests the two detail filters, ApCom and MidApCom, against formulas written out per pixel. Form 0
 * is the scalar code, form 1 the packed code reached through the renderer configuration, and form
 * 2 the lane version of the same packed arithmetic. Planes holds the input, the output and the
 * scratch planes, fills them with random samples and starts the chosen form. The tests then
 * compare the output with the formulas, check which rows and columns were written, bound the
 * distance between scalar and packed results, and require forms 1 and 2 to agree exactly.
 */
#include "ApCom.h"
#include "KernelTestPlanes.h"
#include "PackedLanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

using namespace tavu_morvane;
using namespace kerneltest;

namespace
{

RendererConf Conf(int aggressive)
{
    RendererConf c;
    c._aggressive = aggressive;
    return c;
}

// 32 x 8 work planes with margin 8: g (input), out, and the scratch planes.
struct Planes
{
    Plane g, out, midA, diag, work[4];
    Planes()
    {
        for (Plane* p : {&g, &out, &midA, &diag, &work[0], &work[1], &work[2], &work[3]})
            EXPECT_EQ(ErrorNone, p->Init(32, 8, 8));
    }
    void FillAllRandom(std::mt19937& rng, int lo, int hi)
    {
        // Scratch and output get full-range noise, so a filter that reads a sample it never wrote
        // gives a wrong result rather than a lucky zero. The input is refilled last, in the range
        // the caller asked for.
        for (Plane* p : {&g, &out, &midA, &diag, &work[0], &work[1], &work[2], &work[3]})
            FillAll(*p, rng, -32768, 32767);
        FillAll(g, rng, lo, hi);
    }
    void RunApCom(int form, int w, int h)
    {
        // Form 2 takes neither a configuration nor scratch planes; forms 0 and 1 share one entry
        // point and differ only in _aggressive.
        if (form == 2)
            lanes::OptApCom(w, h, &g, &out);
        else
            ApCom(Conf(form), w, h, &g, &out, &work[0], &work[1], &work[2], &work[3]);
    }
    void RunMidApCom(int form, int w, int h, int apGain, int apThre, int diagGain, int diagThre)
    {
        if (form == 2)
            lanes::OptMidApCom(w, h, apGain, apThre, diagGain, diagThre, &g, &out);
        else
            MidApCom(Conf(form), w, h, apGain, apThre, diagGain, diagThre, &g, &out, &midA, &diag, &work[0],
                     &work[1], &work[2], &work[3]);
    }
};

int Half(int v)
{
    // The shift rounds toward minus infinity where division truncates: -3 gives -2 here, but -3 /
    // 2 is -1. The packed formulas depend on this.
    return v >> 1;
}

int Wrap(long v)
{
    // Keeps the low 16 bits, so 40000 becomes -25536 instead of saturating.
    return int16_t(uint16_t(uint64_t(v)));
}

int AbsSat(int v)
{
    // The magnitude of -32768 does not fit 16 bits and saturates to 32767.
    return v == -32768 ? 32767 : std::abs(v);
}

// Scalar detail at (x, y): the high pass of each direction on the low pass of the other, each step a
// truncating quarter, the sum wrapped.
int ScalarApCom(Plane const& p, std::vector<int16_t> const& s, int x, int y)
{
    auto g = [&](int xx, int yy) { return At(p, s, xx, yy); };
    auto lowV = [&](int xx) { return (g(xx, y - 1) + 2 * g(xx, y) + g(xx, y + 1)) / 4; };
    auto lowH = [&](int yy) { return (g(x - 1, yy) + 2 * g(x, yy) + g(x + 1, yy)) / 4; };
    // A single sample of 400 on a zero plane gives lowV(x) = 200 with zero neighbours, so highH is
    // 400 / 4 = 100; highV is 100 as well, and the detail is 200.
    const int highH = int16_t((2 * lowV(x) - lowV(x - 1) - lowV(x + 1)) / 4);
    const int highV = int16_t((2 * lowH(y) - lowH(y - 1) - lowH(y + 1)) / 4);
    return Wrap(highH + highV);
}

int PackedApCom(Plane const& p, std::vector<int16_t> const& s, int x, int y)
{
    // Each sum saturates before it is halved, and the halvings stand in for the scalar form's
    // division by 4. For the lone sample of 400, hv and lv are both 200 at the centre and 0 beside
    // it, so a1 = a2 = 200 and the result is again 200.
    auto half = [&](int xx) { return Half(Sat16(At(p, s, xx, y - 1) + At(p, s, xx, y + 1))); };
    auto hv = [&](int xx) { return Half(Sat16(At(p, s, xx, y) - half(xx))); };
    auto lv = [&](int xx) { return Half(Sat16(half(xx) + At(p, s, xx, y))); };
    const int a1 = Sat16(Half(Sat16(hv(x - 1) + hv(x + 1))) + hv(x));
    const int a2 = Sat16(lv(x) - Half(Sat16(lv(x - 1) + lv(x + 1))));
    return Sat16(Half(a1) + Half(a2));
}

struct MidParams
{
    int apGain, apThre, diagGain, diagThre;
};

int ScalarMidApCom(Plane const& p, std::vector<int16_t> const& s, int x, int y, MidParams const& q)
{
    auto g = [&](int xx, int yy) { return At(p, s, xx, yy); };
    auto midH = [&](int yy) { return int16_t((2 * g(x, yy) - g(x - 2, yy) - g(x + 2, yy)) / 4); };
    const int midV = int16_t((2 * g(x, y) - g(x, y - 2) - g(x, y + 2)) / 4);
    const int m = Wrap(midH(y) + midV);
    const int d = int16_t((2 * midH(y) - midH(y - 2) - midH(y + 2)) / 4);
    const long am = std::abs(m), ad = std::abs(d);
    // The threshold comes off the magnitude and the sign returns after the shift, so rounding is
    // toward zero when the gain is positive: m = -50 with threshold 40 and gain 300 gives 3000 >>
    // 8 = 11, hence -11. Zero counts as positive, which matters with a negative threshold.
    const long valM = am >= q.apThre ? (am - q.apThre) * q.apGain : 0;
    const long valD = ad >= q.diagThre ? (ad - q.diagThre) * q.diagGain : 0;
    return Sat16((d < 0 ? -1 : 1) * (valD >> 8) + (m < 0 ? -1 : 1) * (valM >> 8));
}

int PackedMidApCom(Plane const& p, std::vector<int16_t> const& s, int x, int y, MidParams const& q)
{
    auto g = [&](int xx, int yy) { return At(p, s, xx, yy); };
    auto v = [&](int xx) { return Half(Sat16(g(xx, y) - Half(Sat16(g(xx, y - 2) + g(xx, y + 2))))); };
    const int hh = Half(Sat16(g(x, y) - Half(Sat16(g(x - 2, y) + g(x + 2, y)))));
    const int m = Sat16(hh + v(x));
    const int d = Half(Sat16(v(x) - Half(Sat16(v(x - 2) + v(x + 2)))));
    auto core = [](int val, int thre)
    {
        // Threshold and gain are cut to 16 bits here, unlike in the scalar formula: 40000 acts as
        // -25536, and a gain of -70000 as -4464. The two forms therefore need separate
        // expectations for such parameters.
        const int c = std::max(Sat16(AbsSat(val) - int16_t(thre)), 0);
        return val < 0 ? Sat16(-c) : c;
    };
    const int pm = Sat16((core(m, q.apThre) * int16_t(q.apGain)) >> 8);
    const int pd = Sat16((core(d, q.diagThre) * int16_t(q.diagGain)) >> 8);
    return Sat16(pm + pd);
}

} // namespace

// Constant planes and ramps along one axis have no detail, in both forms and for any slope sign.
TEST(ApComKernels, FlatAndOneAxisRampsGiveNoDetail)
{
    struct Scene
    {
        char const* name;
        int (*value)(int x, int y);
    };
    // On a straight ramp the low pass returns the sample itself and the two neighbours cancel in
    // the high pass, so the zero is exact. The largest sample read is below 10000, which keeps the
    // doubled sums of the packed form short of saturation.
    const Scene scenes[] = {
        {"constant", [](int, int) { return 5000; }},
        {"ramp along rows", [](int x, int) { return 4000 + 37 * x; }},
        {"ramp along columns", [](int, int y) { return 9000 - 91 * y; }},
    };
    const int w = 24, h = 8;
    for (auto const& s : scenes)
        for (int form = 0; form < 3; ++form)
        {
            SCOPED_TRACE(testing::Message() << s.name << " form " << form);
            Planes p;
            std::mt19937 rng(31);
            p.FillAllRandom(rng, 0, 0);
            for (int y = -8; y < 16; ++y)
                for (int x = -16; x < 56; ++x)
                    p.g.SetPixel(x, y, int16_t(s.value(x, y)));
            p.RunApCom(form, w, h);
            // the scalar form's outer rows and columns see scratch samples no filter wrote
            const int y0 = form ? -7 : -6, x0 = form ? -8 : -7, x1 = form ? w + 8 : w + 7;
            for (int y = y0; y < h - y0; ++y)
                for (int x = x0; x < x1; ++x)
                    ASSERT_EQ(0, p.out.GetPixel(x, y)) << x << ", " << y;
        }
}

// Both forms on full-range samples: their formulas where they depend on the input alone, and the rows
// and columns each writes. The packed form needs no scratch planes and leaves rows -8 and h+7 alone.
TEST(ApComKernels, ApComFormulasAndRanges)
{
    std::mt19937 rng(32);
    const int w = 19, h = 6;
    for (int form = 0; form < 3; ++form)
    {
        SCOPED_TRACE(form);
        Planes p;
        p.FillAllRandom(rng, -32768, 32767);
        // Snapshots are taken before the run, since the formulas need the input as it was and the
        // range check needs the old output.
        const auto g = Snapshot(p.g), before = Snapshot(p.out);
        std::vector<int16_t> work[4];
        for (int i = 0; i < 4; ++i)
            work[i] = Snapshot(p.work[i]);
        p.RunApCom(form, w, h);
        EXPECT_EQ(g, Snapshot(p.g));
        if (form == 0)
        {
            EXPECT_EQ("", ChangedOutside(p.out, before, -8, w + 8, -8, h + 8));
            for (int y = -6; y < h + 6; ++y)
                for (int x = -7; x < w + 7; ++x)
                    ASSERT_EQ(ScalarApCom(p.g, g, x, y), p.out.GetPixel(x, y)) << x << ", " << y;
        }
        else
        {
            // The packed form works in whole groups of columns, so it may write past w + 8;
            // GroupEnd gives the exclusive end of that range.
            const int x1 = GroupEnd(w, 32);
            EXPECT_EQ("", ChangedOutside(p.out, before, -8, x1, -7, h + 7));
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(work[i], Snapshot(p.work[i]));
            for (int y = -7; y < h + 7; ++y)
                for (int x = -8; x < x1; ++x)
                    ASSERT_EQ(PackedApCom(p.g, g, x, y), p.out.GetPixel(x, y)) << x << ", " << y;
        }
    }
}

TEST(ApComKernels, MidApComFormulasAndRanges)
{
    std::mt19937 rng(33);
    const int w = 21, h = 7;
    // The first set passes values at unit gain with no threshold, the second has ordinary gains
    // and thresholds, and the third leaves the 16-bit range to bring out the narrowing in the
    // packed form.
    const MidParams params[] = {{256, 0, 256, 0}, {300, 40, 100, 7}, {-70000, 40000, 65535, -5}};
    for (auto const& q : params)
        for (int form = 0; form < 3; ++form)
        {
            SCOPED_TRACE(testing::Message() << q.apGain << " form " << form);
            Planes p;
            p.FillAllRandom(rng, -32768, 32767);
            const auto g = Snapshot(p.g), before = Snapshot(p.out);
            const auto midA = Snapshot(p.midA), diag = Snapshot(p.diag);
            const auto w2 = Snapshot(p.work[2]), w3 = Snapshot(p.work[3]);
            p.RunMidApCom(form, w, h, q.apGain, q.apThre, q.diagGain, q.diagThre);
            EXPECT_EQ(w2, Snapshot(p.work[2]));
            EXPECT_EQ(w3, Snapshot(p.work[3]));
            if (form == 0)
            {
                EXPECT_EQ("", ChangedOutside(p.out, before, -8, w + 8, -8, h + 8));
                // the diagonal term is defined from the input alone two rows in from the mid passes' rows
                for (int y = -4; y < h + 4; ++y)
                    for (int x = -8; x < w + 8; ++x)
                        ASSERT_EQ(ScalarMidApCom(p.g, g, x, y, q), p.out.GetPixel(x, y)) << x << ", " << y;
            }
            else
            {
                const int x1 = GroupEnd(w, 32);
                EXPECT_EQ("", ChangedOutside(p.out, before, -8, x1, -6, h + 6));
                EXPECT_EQ(midA, Snapshot(p.midA));
                EXPECT_EQ(diag, Snapshot(p.diag));
                for (int y = -6; y < h + 6; ++y)
                    for (int x = -8; x < x1; ++x)
                        ASSERT_EQ(PackedMidApCom(p.g, g, x, y, q), p.out.GetPixel(x, y)) << x << ", " << y;
            }
        }
}

TEST(ApComKernels, MidApComWithoutGainsIsZero)
{
    std::mt19937 rng(34);
    for (int form = 0; form < 3; ++form)
    {
        Planes p;
        p.FillAllRandom(rng, -32768, 32767);
        p.RunMidApCom(form, 24, 8, 0, 10, 0, 10);
        // Here the scalar form is checked over all the rows it writes, even those whose diagonal
        // term uses scratch noise, because a zero gain removes that term whatever it held.
        const int y0 = form ? -6 : -8, x1 = form ? GroupEnd(24, 32) : 32;
        for (int y = y0; y < 8 - y0; ++y)
            for (int x = -8; x < x1; ++x)
                ASSERT_EQ(0, p.out.GetPixel(x, y)) << form << ": " << x << ", " << y;
    }
}

// On non-negative 14-bit green the two forms differ by rounding only: the scalar detail lies within
// 2.75 of the exact filter and the packed one within -2.25..+1, so they are at most 4 apart; for the
// mid band each measure moves by at most 2 and each gained term (gains up to 256) by one more.
TEST(ApComKernels, ScalarAndPackedDifferByRoundingOnly)
{
    std::mt19937 rng(35);
    std::uniform_int_distribution<int> gain(0, 256), thre(0, 100);
    int worstAp = 0, worstMid = 0;
    for (int round = 0; round < 40; ++round)
    {
        Planes s, q;
        s.FillAllRandom(rng, 0, 16383);
        Restore(q.g, Snapshot(s.g));
        s.RunApCom(0, 32, 8);
        q.RunApCom(1, 32, 8);
        for (int y = -6; y < 14; ++y)
            for (int x = -7; x < 39; ++x)
                worstAp = std::max(worstAp, std::abs(s.out.GetPixel(x, y) - q.out.GetPixel(x, y)));
        // Odd rounds pin the mid gain to 256, and rounds not divisible by 3 pin the diagonal gain,
        // so the largest gain is met often; both are random in rounds divisible by 6.
        const int gm = round % 2 ? 256 : gain(rng), gd = round % 3 ? 256 : gain(rng);
        const int tm = thre(rng), td = thre(rng);
        s.RunMidApCom(0, 32, 8, gm, tm, gd, td);
        q.RunMidApCom(1, 32, 8, gm, tm, gd, td);
        for (int y = -4; y < 12; ++y)
            for (int x = -8; x < 40; ++x)
                worstMid = std::max(worstMid, std::abs(s.out.GetPixel(x, y) - q.out.GetPixel(x, y)));
    }
    EXPECT_LE(worstAp, 4);
    EXPECT_LE(worstMid, 6);
}

TEST(ApComKernels, PackedFormsMatchTheLaneFormBitForBit)
{
    std::mt19937 rng(36);
    std::uniform_int_distribution<int> anyParam(-70000, 70000);
    // Widths sit on, just below and just above multiples of 8, where a group loop could stop too
    // early or too late.
    const int sizes[][2] = {{1, 1}, {7, 3}, {8, 8}, {16, 5}, {23, 2}, {24, 8}, {25, 7}, {32, 8}};
    for (auto const& size : sizes)
        for (int round = 0; round < 4; ++round)
        {
            SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1] << " round " << round);
            // Rounds 1 and 2 keep the samples near the top and the bottom of the range so that
            // sums saturate; rounds 0 and 3 use the full range.
            const int lo = round == 1 ? 28000 : (round == 2 ? -32768 : -32768);
            const int hi = round == 1 ? 32767 : (round == 2 ? -28000 : 32767);
            Planes a, b;
            a.FillAllRandom(rng, lo, hi);
            b.FillAllRandom(rng, 0, 0);
            Restore(b.g, Snapshot(a.g));
            // Whole planes are compared, so both outputs must start alike or untouched pixels
            // would differ. The mid filter then runs over outputs already proved equal.
            Restore(b.out, Snapshot(a.out));
            OptApCom(size[0], size[1], &a.g, &a.out);
            lanes::OptApCom(size[0], size[1], &b.g, &b.out);
            ASSERT_EQ(Snapshot(b.out), Snapshot(a.out));
            const int gm = anyParam(rng), tm = anyParam(rng), gd = anyParam(rng), td = anyParam(rng);
            OptMidApCom(size[0], size[1], gm, tm, gd, td, &a.g, &a.out);
            lanes::OptMidApCom(size[0], size[1], gm, tm, gd, td, &b.g, &b.out);
            ASSERT_EQ(Snapshot(b.out), Snapshot(a.out));
        }
}
