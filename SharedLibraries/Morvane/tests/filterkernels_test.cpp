/*
 * Checks the low, mid and high pass filters, the copy and the addition against formulas written
 * out here, including the border each kernel writes and the samples it must leave alone. Tables
 * pair each filter with its expected tap, tap distance and row range; the tests fill planes with
 * seeded random samples, take snapshots, run the kernel and recompute the result from the
 * snapshot. Form 0 is the scalar path and form 1 the packed path, both chosen through Conf, while
 * form 2 calls the lanes version directly. Later tests bound the difference between scalar and
 * packed results and compare the packed bodies with the lane forms.
 */
#include "Filter.h"
#include "KernelTestPlanes.h"
#include "PackedLanes.h"
#include "SupportPen3.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>

using namespace tavu_morvane;
using namespace kerneltest;

namespace
{

// A 32 x 8 work plane with margin 8: rows -8..15, columns -8..55 (row stride 64), so a tile of up to
// 32 x 8 keeps every packed group inside its row.
struct WorkPlanes
{
    Plane src, src1, dst, tmp;
    WorkPlanes()
    {
        // EXPECT_EQ is used because ASSERT_EQ returns from the function, which a constructor does
        // not allow; a failed Init is reported and the test runs on.
        for (Plane* p : {&src, &src1, &dst, &tmp})
            EXPECT_EQ(ErrorNone, p->Init(32, 8, 8));
    }
};

RendererConf Conf(int aggressive)
{
    RendererConf c;
    c._aggressive = aggressive;
    return c;
}

// Scalar three-tap formulas: 32-bit, truncating division; packed ones: saturating, flooring halvings.
int LowS(int a, int b, int c)
{
    return (a + 2 * b + c) / 4;
}
int Gain2S(int a, int b, int c)
{
    // On full-range input the result can leave 16 bits: three samples of 32767 give 65534, which
    // becomes -2 once the tests cast it to int16_t.
    return (a + 2 * b + c) / 2;
}
int Gain4S(int a, int b, int c)
{
    return a + 2 * b + c;
}
int HighS(int a, int b, int c)
{
    // The weights add up to zero, so a flat area gives 0, while 0, 3, 0 gives 6 / 4 = 1.
    return (2 * b - a - c) / 4;
}
int LowP(int a, int b, int c)
{
    // The outer pair is clamped before it is halved, so large samples come out lower than in LowS:
    // 32767, 0, 32767 gives 32767 >> 1 = 16383 and then 8191, where LowS gives 16383.
    return Sat16((Sat16(c + a) >> 1) + b) >> 1;
}
int Gain2P(int a, int b, int c)
{
    return Sat16((Sat16(c + a) >> 1) + b);
}
int HighP(int a, int b, int c)
{
    // The difference can overflow as well as the sum, hence two clamps. With 32767 between two
    // samples of -32768 the sum clamps to -32768 and halves to -16384; 32767 + 16384 then clamps
    // to 32767, and the last halving gives 16383.
    return Sat16(b - (Sat16(c + a) >> 1)) >> 1;
}

using Tap = int (*)(int, int, int);
using OnePass = void (*)(RendererConf const&, int, int, Plane*, Plane*);
using OptOnePass = void (*)(int, int, Plane*, Plane*);

struct OnePassCase
{
    char const* name;
    OnePass scalar;
    OptOnePass lanesForm;
    bool vertical;
    int dist;
    // This is -8 + dist, the first row whose upper neighbour still lies in the margin of 8: -7 for
    // distance 1 and -6 for distance 2. The horizontal filters keep the same rows as the vertical
    // ones.
    int rowFirst; // rows [rowFirst, h - rowFirst)
    Tap scalarTap;
    Tap packedTap;
};

// MidPass is expected to use the same taps as HighPass with the neighbours two samples away, so
// only the distance and the row range set their expected results apart.
const OnePassCase kOnePass[] = {
    {"LowPassH", LowPassH, lanes::OptLowPassH, false, 1, -7, LowS, LowP},
    {"LowPassV", LowPassV, lanes::OptLowPassV, true, 1, -7, LowS, LowP},
    {"LowPassHGain2", LowPassHGain2, lanes::OptLowPassHGain2, false, 1, -7, Gain2S, Gain2P},
    {"LowPassVGain2", LowPassVGain2, lanes::OptLowPassVGain2, true, 1, -7, Gain2S, Gain2P},
    {"MidPassH", MidPassH, lanes::OptMidPassH, false, 2, -6, HighS, HighP},
    {"MidPassV", MidPassV, lanes::OptMidPassV, true, 2, -6, HighS, HighP},
    {"HighPassH", HighPassH, lanes::OptHighPassH, false, 1, -7, HighS, HighP},
    {"HighPassV", HighPassV, lanes::OptHighPassV, true, 1, -7, HighS, HighP},
};

// Looks up the sample d steps away along the filter's direction, in the snapshot taken before the
// kernel ran. Callers pass -dist for one neighbour and dist for the other.
int Neighbour(Plane const& p, std::vector<int16_t> const& s, bool vertical, int x, int y, int d)
{
    return vertical ? At(p, s, x, y + d) : At(p, s, x + d, y);
}

} // namespace

TEST(FilterKernels, ConstantSetHoldsTheTableValues)
{
    SupportPen3::ConstantSet set{};
    // Nothing is called on filler: the test expects its construction alone to have filled set.
    SupportPen3 filler(set);
    const uint8_t pack[16] = {0x1f, 0x1e, 0x0f, 0x0e, 0x1b, 0x1a, 0x0b, 0x0a,
                              0x17, 0x16, 0x07, 0x06, 0x13, 0x12, 0x03, 0x02};
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(-1, set.VSMinus1[i]);
        EXPECT_EQ(0, set.VS0[i]);
        EXPECT_EQ(1, set.VS1[i]);
        EXPECT_EQ(2, set.VS2[i]);
        EXPECT_EQ(3, set.VS3[i]);
        EXPECT_EQ(4, set.VS4[i]);
        EXPECT_EQ(15, set.VS15[i]);
    }
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(6, set.VL6[i]);
        EXPECT_EQ(8, set.VL8[i]);
    }
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(pack[i], set.pack[i]);
}

// Every one-pass filter, scalar and packed (SSE2 and lane form), on full-range samples: the values the
// formulas give in the rows and columns each form writes, and nothing else changed.
TEST(FilterKernels, OnePassFiltersWriteTheirFormulaOnTheirRange)
{
    std::mt19937 rng(11);
    const int w = 20, h = 6;
    for (auto const& c : kOnePass)
    {
        SCOPED_TRACE(c.name);
        for (int form = 0; form < 3; ++form)
        {
            SCOPED_TRACE(form);
            WorkPlanes p;
            FillAll(p.src, rng, -32768, 32767);
            // The destination starts with random samples too, so a write beyond the expected range
            // changes a value that the comparison with the snapshot can notice.
            FillAll(p.dst, rng, -32768, 32767);
            const auto src = Snapshot(p.src);
            const auto before = Snapshot(p.dst);
            if (form == 2)
                c.lanesForm(w, h, &p.src, &p.dst);
            else
                c.scalar(Conf(form), w, h, &p.src, &p.dst);
            const bool packed = form != 0;
            // The scalar form stops at w + 8, here column 28. The packed form writes whole groups,
            // so its end comes from GroupEnd and may lie further right.
            const int x1 = packed ? GroupEnd(w, 32) : w + 8;
            const int y0 = c.rowFirst, y1 = h - c.rowFirst;
            EXPECT_EQ("", ChangedOutside(p.dst, before, -8, x1, y0, y1));
            // Only dst may change; a kernel that also wrote into its source would fail here even
            // if dst were right.
            EXPECT_EQ(src, Snapshot(p.src));
            for (int y = y0; y < y1; ++y)
                for (int x = -8; x < x1; ++x)
                {
                    const int a = Neighbour(p.src, src, c.vertical, x, y, -c.dist);
                    const int b = At(p.src, src, x, y);
                    const int d = Neighbour(p.src, src, c.vertical, x, y, c.dist);
                    // The packed taps have already clamped their results to 16 bits, so the cast
                    // matters only for the scalar gain of 2, which wraps when stored.
                    const int expect = int16_t(packed ? c.packedTap(a, b, d) : c.scalarTap(a, b, d));
                    ASSERT_EQ(expect, p.dst.GetPixel(x, y)) << x << ", " << y;
                }
        }
    }
}

TEST(FilterKernels, ThruAndAddRangesAndOverflow)
{
    std::mt19937 rng(12);
    const int w = 17, h = 5;
    for (int form = 0; form < 3; ++form)
    {
        SCOPED_TRACE(form);
        const bool packed = form != 0;
        const int x1 = packed ? GroupEnd(w, 32) : w + 8;
        WorkPlanes p;
        FillAll(p.src, rng, -32768, 32767);
        FillAll(p.dst, rng, -32768, 32767);
        auto src = Snapshot(p.src);
        auto before = Snapshot(p.dst);
        if (form == 2)
            lanes::OptThru(w, h, &p.src, &p.dst);
        else
            Thru(Conf(form), w, h, &p.src, &p.dst);
        // the packed copy leaves rows -8 and h+7 alone
        const int y0 = packed ? -7 : -8, y1 = packed ? h + 7 : h + 8;
        EXPECT_EQ("", ChangedOutside(p.dst, before, -8, x1, y0, y1));
        for (int y = y0; y < y1; ++y)
            for (int x = -8; x < x1; ++x)
                ASSERT_EQ(At(p.src, src, x, y), p.dst.GetPixel(x, y));

        // Add in place into its second source: wraps in the scalar form, saturates in the packed one
        FillAll(p.src, rng, -32768, 32767);
        FillAll(p.src1, rng, -32768, 32767);
        // Fixed pairs make sure that both overflow directions occur whatever the generator gives:
        // 20000 + 20000 = 40000 wraps to 40000 - 65536 = -25536 or clamps to 32767, and the
        // negative pair mirrors this.
        p.src.SetPixel(0, 0, 20000);
        p.src1.SetPixel(0, 0, 20000);
        p.src.SetPixel(1, 0, -20000);
        p.src1.SetPixel(1, 0, -20000);
        src = Snapshot(p.src);
        before = Snapshot(p.src1);
        if (form == 2)
            lanes::OptAdd(w, h, &p.src, &p.src1, &p.src1);
        else
            Add(Conf(form), w, h, &p.src, &p.src1, &p.src1);
        EXPECT_EQ(packed ? 32767 : -25536, p.src1.GetPixel(0, 0));
        EXPECT_EQ(packed ? -32768 : 25536, p.src1.GetPixel(1, 0));
        // Unlike the packed copy above, the packed addition also covers rows -8 and h + 7, so both
        // forms share one row range.
        EXPECT_EQ("", ChangedOutside(p.src1, before, -8, x1, -8, h + 8));
        for (int y = -8; y < h + 8; ++y)
            for (int x = -8; x < x1; ++x)
            {
                // Both operands come from snapshots, because src1 is also the destination and no
                // longer holds its old samples.
                const int sum = At(p.src, src, x, y) + At(p.src1, before, x, y);
                ASSERT_EQ(packed ? Sat16(sum) : int(int16_t(sum)), p.src1.GetPixel(x, y));
            }
    }
}

TEST(FilterKernels, NegativeWeightedSumsFloorInThePackedForm)
{
    struct Case
    {
        OnePass kernel;
        int left, centre, right;
        int scalar, packed;
    };
    // (-1 + 0 + 0) / 4 truncates to 0, two flooring halvings give -1; likewise the other taps
    const Case cases[] = {
        {LowPassH, -1, 0, 0, 0, -1}, {LowPassHGain2, -1, 0, 0, 0, -1}, {HighPassH, 1, 0, 1, 0, -1},
        {LowPassH, 4, 4, 4, 4, 4},   {HighPassH, 0, 3, 0, 1, 1},       {LowPassHGain2, 3, 5, 3, 8, 8},
    };
    for (auto const& c : cases)
        for (int form = 0; form < 2; ++form)
        {
            WorkPlanes p;
            // Everything but the triple at columns 3 to 5 is zero. The kernels listed are
            // horizontal with distance 1, so the output at (4, 2) depends on those three samples
            // alone.
            FillAll(p.src, int16_t(0));
            p.src.SetPixel(3, 2, int16_t(c.left));
            p.src.SetPixel(4, 2, int16_t(c.centre));
            p.src.SetPixel(5, 2, int16_t(c.right));
            c.kernel(Conf(form), 16, 4, &p.src, &p.dst);
            EXPECT_EQ(form ? c.packed : c.scalar, p.dst.GetPixel(4, 2)) << c.left << " " << c.centre;
        }
}

namespace
{

using TwoPass = void (*)(RendererConf const&, int, int, Plane*, Plane*, Plane*);

struct TwoPassCase
{
    char const* name;
    TwoPass scalar;
    OptOnePass lanesForm;
    int dist;
    int rowFirst;
    // hScalar and vScalar differ only for LowPassGain4, where the scalar form puts the whole gain
    // into the vertical pass. The packed form uses one tap for both passes and applies the gain
    // afterwards through post.
    Tap hScalar, vScalar, packedTap;
    int post; // packed left shift before the store
};

const TwoPassCase kTwoPass[] = {
    {"LowPass", LowPass, lanes::OptLowPass, 1, -7, LowS, LowS, LowP, 0},
    {"LowPassGain4", LowPassGain4, lanes::OptLowPassGain4, 1, -7, LowS, Gain4S, LowP, 2},
    {"MidPass", MidPass, lanes::OptMidPass, 2, -6, HighS, HighS, HighP, 0},
    {"HighPass", HighPass, lanes::OptHighPass, 1, -7, HighS, HighS, HighP, 0},
};

// The packed two-pass result at (x, y): vertical pass first, then horizontal on its result.
int PackedTwoPass(TwoPassCase const& c, Plane const& p, std::vector<int16_t> const& s, int x, int y)
{
    // Gives the vertical result for each of the three columns that the horizontal tap needs. The
    // order matters because each pass rounds: the scalar form filters horizontally first, so its
    // expected values are worked out separately.
    auto v = [&](int xx)
    { return c.packedTap(At(p, s, xx, y - c.dist), At(p, s, xx, y), At(p, s, xx, y + c.dist)); };
    const int r = c.packedTap(v(x - c.dist), v(x), v(x + c.dist));
    // The shift works on the unsigned 16-bit pattern, so a negative r is not shifted as a signed
    // value, and the cast drops the bits above 16: 10000 with post 2 gives 40000, stored as
    // -25536.
    return int16_t(uint16_t(r) << c.post);
}

} // namespace

// Scalar: tmp holds the horizontal pass on the kernel's rows and the vertical pass reads tmp as it
// stands (its outer rows included). Packed: the result straight into dst, tmp untouched.
TEST(FilterKernels, TwoPassFiltersWriteTheirFormulaOnTheirRange)
{
    std::mt19937 rng(13);
    const int w = 21, h = 7;
    for (auto const& c : kTwoPass)
    {
        SCOPED_TRACE(c.name);
        for (int form = 0; form < 3; ++form)
        {
            SCOPED_TRACE(form);
            WorkPlanes p;
            FillAll(p.src, rng, -32768, 32767);
            FillAll(p.dst, rng, -32768, 32767);
            // tmp needs known content before the call, because the scalar vertical pass reads rows
            // that the horizontal pass has not written: at distance 1, output row -7 reads tmp row
            // -8.
            FillAll(p.tmp, rng, -32768, 32767);
            const auto src = Snapshot(p.src);
            const auto dstBefore = Snapshot(p.dst);
            const auto tmpBefore = Snapshot(p.tmp);
            if (form == 2)
                c.lanesForm(w, h, &p.src, &p.dst);
            else
                c.scalar(Conf(form), w, h, &p.src, &p.dst, &p.tmp);
            const int y0 = c.rowFirst, y1 = h - c.rowFirst;
            if (form == 0)
            {
                EXPECT_EQ("", ChangedOutside(p.tmp, tmpBefore, -8, w + 8, y0, y1));
                EXPECT_EQ("", ChangedOutside(p.dst, dstBefore, -8, w + 8, y0, y1));
                for (int y = y0; y < y1; ++y)
                    for (int x = -8; x < w + 8; ++x)
                        ASSERT_EQ(int16_t(c.hScalar(At(p.src, src, x - c.dist, y), At(p.src, src, x, y),
                                                    At(p.src, src, x + c.dist, y))),
                                  p.tmp.GetPixel(x, y));
                // Taken after the call, this snapshot holds the new horizontal results together
                // with the old outer rows, which is what the vertical pass has to work from.
                const auto tmp = Snapshot(p.tmp);
                for (int y = y0; y < y1; ++y)
                    for (int x = -8; x < w + 8; ++x)
                        ASSERT_EQ(int16_t(c.vScalar(At(p.tmp, tmp, x, y - c.dist), At(p.tmp, tmp, x, y),
                                                    At(p.tmp, tmp, x, y + c.dist))),
                                  p.dst.GetPixel(x, y));
            }
            else
            {
                const int x1 = GroupEnd(w, 32);
                EXPECT_EQ(tmpBefore, Snapshot(p.tmp));
                EXPECT_EQ("", ChangedOutside(p.dst, dstBefore, -8, x1, y0, y1));
                for (int y = y0; y < y1; ++y)
                    for (int x = -8; x < x1; ++x)
                        ASSERT_EQ(PackedTwoPass(c, p.src, src, x, y), p.dst.GetPixel(x, y)) << x << ", " << y;
            }
        }
    }
}

// In place (dst is src): the packed path filters into tmp and copies rows [-7, h+7) back, so tmp and
// dst end up equal there; rows -8 and h+7 of dst keep their values.
TEST(FilterKernels, TwoPassFiltersInPlace)
{
    std::mt19937 rng(14);
    const int w = 16, h = 8;
    for (auto const& c : kTwoPass)
    {
        SCOPED_TRACE(c.name);
        for (int form = 0; form < 2; ++form)
        {
            WorkPlanes p;
            FillAll(p.src, rng, 0, 16383);
            FillAll(p.tmp, rng, 0, 16383);
            const auto src = Snapshot(p.src);
            const auto tmpBefore = Snapshot(p.tmp);
            // The source plane is passed as the destination too, so the expected values below have
            // to come from the snapshots or from tmp and not from p.src.
            c.scalar(Conf(form), w, h, &p.src, &p.src, &p.tmp);
            const int y0 = c.rowFirst, y1 = h - c.rowFirst;
            if (form == 1)
            {
                const int x1 = GroupEnd(w, 32);
                EXPECT_EQ("", ChangedOutside(p.tmp, tmpBefore, -8, x1, y0, y1));
                EXPECT_EQ("", ChangedOutside(p.src, src, -8, x1, -7, h + 7));
                for (int y = -7; y < h + 7; ++y)
                    for (int x = -8; x < x1; ++x)
                    {
                        // At distance 2, rows -7 and h + 6 lie inside the copied range but outside
                        // the filtered one. The copy therefore puts the old tmp samples into them,
                        // and the expected value falls back to tmpBefore.
                        const int expect = (y >= y0 && y < y1) ? PackedTwoPass(c, p.src, src, x, y)
                                                               : At(p.tmp, tmpBefore, x, y);
                        ASSERT_EQ(expect, p.tmp.GetPixel(x, y));
                        ASSERT_EQ(expect, p.src.GetPixel(x, y));
                    }
            }
            else
            {
                // the scalar path reads only tmp for its vertical pass, so in place is safe
                const auto tmp = Snapshot(p.tmp);
                for (int y = y0; y < y1; ++y)
                    for (int x = -8; x < w + 8; ++x)
                        ASSERT_EQ(int16_t(c.vScalar(At(p.tmp, tmp, x, y - c.dist), At(p.tmp, tmp, x, y),
                                                    At(p.tmp, tmp, x, y + c.dist))),
                                  p.src.GetPixel(x, y));
            }
        }
    }
}

// Scalar against packed on non-negative 14-bit samples, within the bounds the two roundings allow.
TEST(FilterKernels, ScalarAndPackedAgreeOnNonNegativeSamples)
{
    std::mt19937 rng(15);
    const int w = 32, h = 8;
    struct Bound
    {
        char const* name;
        // One signature serves both kinds of filter; the wrapper for one-pass kernels ignores the
        // last plane, which is tmp.
        std::function<void(RendererConf const&, Plane*, Plane*, Plane*)> run;
        // For two-pass filters the range shrinks by dist a second time. MidPass fills tmp from row
        // -6, so row -4 is the first whose upper neighbour, two rows away, is a fresh horizontal
        // result; rows nearer the edge would mix in old tmp samples.
        int rowFirst; // rows where the scalar result depends on src only
        int bound;
        // Step size of the packed results: 4 for LowPassGain4, whose last operation is a left
        // shift by 2, and 1 where there is no such shift.
        int multiple;
    };
    // The kernel pointer is captured by value because the parameter is gone by the time run is
    // called. The fixed 32 x 8 has to match w and h above, which set the compared rows and
    // columns.
    auto one = [](OnePass k)
    { return [k](RendererConf const& c, Plane* s, Plane* d, Plane*) { k(c, 32, 8, s, d); }; };
    auto two = [](TwoPass k)
    { return [k](RendererConf const& c, Plane* s, Plane* d, Plane* t) { k(c, 32, 8, s, d, t); }; };
    // One-pass low filters must agree exactly: two samples of at most 16383 add up to 32766, below
    // the clamp, and flooring in two steps equals flooring once, as 1, 2, 4 gives 9 / 4 = 2 and
    // ((5 >> 1) + 2) >> 1 = 2. The mid and high filters subtract a sum that was already rounded,
    // so 0, 2, 1 gives 3 / 4 = 0 in the scalar form and 2 >> 1 = 1 in the packed one.
    const Bound bounds[] = {
        {"LowPassH", one(LowPassH), -7, 0, 1},
        {"LowPassV", one(LowPassV), -7, 0, 1},
        {"LowPassHGain2", one(LowPassHGain2), -7, 0, 1},
        {"LowPassVGain2", one(LowPassVGain2), -7, 0, 1},
        {"MidPassH", one(MidPassH), -6, 1, 1},
        {"MidPassV", one(MidPassV), -6, 1, 1},
        {"HighPassH", one(HighPassH), -7, 1, 1},
        {"HighPassV", one(HighPassV), -7, 1, 1},
        {"LowPass", two(LowPass), -6, 1, 1},
        {"LowPassGain4", two(LowPassGain4), -6, 6, 4},
        {"MidPass", two(MidPass), -4, 2, 1},
        {"HighPass", two(HighPass), -6, 2, 1},
    };
    for (auto const& b : bounds)
    {
        SCOPED_TRACE(b.name);
        WorkPlanes p;
        // A destination of its own keeps the scalar result for the comparison and leaves src as
        // the same input for both runs.
        Plane packed;
        ASSERT_EQ(ErrorNone, packed.Init(32, 8, 8));
        int worst = 0;
        for (int round = 0; round < 20; ++round)
        {
            FillAll(p.src, rng, 0, 16383);
            b.run(Conf(0), &p.src, &p.dst, &p.tmp);
            b.run(Conf(1), &p.src, &packed, &p.tmp);
            for (int y = b.rowFirst; y < h - b.rowFirst; ++y)
                for (int x = -8; x < w + 8; ++x)
                {
                    const int d = std::abs(p.dst.GetPixel(x, y) - packed.GetPixel(x, y));
                    // The largest difference is gathered over all rounds and checked once after
                    // them, so a failure reports how far apart the two forms really got.
                    worst = std::max(worst, d);
                    ASSERT_EQ(0, packed.GetPixel(x, y) % b.multiple);
                }
        }
        EXPECT_LE(worst, b.bound);
    }
}

// The SSE2 bodies against the lane-by-lane forms, bit for bit, on random samples of the whole range
// (saturation included) and tile sizes that end anywhere within a packed group.
TEST(FilterKernels, PackedTwinsMatchTheLaneFormBitForBit)
{
    std::mt19937 rng(16);
    struct Twin
    {
        char const* name;
        OptOnePass sse, lanesForm;
    };
    const Twin twins[] = {
        {"Thru", OptThru, lanes::OptThru},
        {"LowPass", OptLowPass, lanes::OptLowPass},
        {"LowPassH", OptLowPassH, lanes::OptLowPassH},
        {"LowPassV", OptLowPassV, lanes::OptLowPassV},
        {"LowPassGain4", OptLowPassGain4, lanes::OptLowPassGain4},
        {"LowPassHGain2", OptLowPassHGain2, lanes::OptLowPassHGain2},
        {"LowPassVGain2", OptLowPassVGain2, lanes::OptLowPassVGain2},
        {"MidPass", OptMidPass, lanes::OptMidPass},
        {"MidPassH", OptMidPassH, lanes::OptMidPassH},
        {"MidPassV", OptMidPassV, lanes::OptMidPassV},
        {"HighPass", OptHighPass, lanes::OptHighPass},
        {"HighPassH", OptHighPassH, lanes::OptHighPassH},
        {"HighPassV", OptHighPassV, lanes::OptHighPassV},
    };
    const int sizes[][2] = {{1, 1}, {7, 3}, {8, 8}, {16, 5}, {23, 2}, {24, 8}, {25, 7}, {32, 8}};
    // The two narrow ranges aim at the clamps: a pair of samples from 16000 up adds to at least
    // 32000 and easily passes 32767, and the last range does the same at the negative end.
    const int ranges[][2] = {{-32768, 32767}, {16000, 32767}, {-32768, -16000}};
    for (auto const& t : twins)
        for (auto const& s : sizes)
            for (auto const& r : ranges)
            {
                SCOPED_TRACE(testing::Message() << t.name << " " << s[0] << "x" << s[1] << " " << r[0]);
                WorkPlanes a, b;
                FillAll(a.src, rng, r[0], r[1]);
                FillAll(a.dst, rng, -32768, 32767);
                // Both sides start from identical source and destination samples, because the
                // final comparison takes in the whole of dst, including what the kernels leave
                // alone.
                Restore(b.src, Snapshot(a.src));
                Restore(b.dst, Snapshot(a.dst));
                t.sse(s[0], s[1], &a.src, &a.dst);
                t.lanesForm(s[0], s[1], &b.src, &b.dst);
                ASSERT_EQ(Snapshot(b.dst), Snapshot(a.dst));
            }
    // The addition has two sources and so does not fit the Twin signature. It runs in place into
    // src1, as in the range test above.
    for (auto const& s : sizes)
    {
        WorkPlanes a, b;
        FillAll(a.src, rng, -32768, 32767);
        FillAll(a.src1, rng, -32768, 32767);
        Restore(b.src, Snapshot(a.src));
        Restore(b.src1, Snapshot(a.src1));
        OptAdd(s[0], s[1], &a.src, &a.src1, &a.src1);
        lanes::OptAdd(s[0], s[1], &b.src, &b.src1, &b.src1);
        ASSERT_EQ(Snapshot(b.src1), Snapshot(a.src1));
    }
}

// A full 256-wide work plane: packed twins write columns [-8, 280), scalar ones [-8, 264); an empty
// width writes nothing.
TEST(FilterKernels, FullTileColumnRanges)
{
    std::mt19937 rng(17);
    Plane src, dst, tmp;
    ASSERT_EQ(ErrorNone, src.Init(256, 4, 8));
    ASSERT_EQ(ErrorNone, dst.Init(256, 4, 8));
    ASSERT_EQ(ErrorNone, tmp.Init(256, 4, 8));
    FillAll(src, rng, 0, 16383);
    for (int form = 0; form < 2; ++form)
    {
        // The source samples are never negative, so a low-pass result cannot be either; finding
        // -12345 afterwards means that the sample was not written.
        FillAll(dst, int16_t(-12345));
        const auto before = Snapshot(dst);
        LowPassH(Conf(form), 256, 4, &src, &dst);
        EXPECT_EQ("", ChangedOutside(dst, before, -8, form ? 280 : 264, -7, 11));
        // ChangedOutside only shows that nothing beyond the range changed. This looks at the last
        // column and the last row, h + 6 = 10, to show that the kernel really gets that far.
        EXPECT_NE(-12345, dst.GetPixel(form ? 279 : 263, 10));

        // With w = -16 the right limit w + 8 is -8 and meets the left one, which leaves no column
        // to write.
        LowPass(Conf(form), -16, 4, &src, &dst, &tmp);
        LowPassV(Conf(form), -16, 4, &src, &dst);
        EXPECT_EQ("", ChangedOutside(dst, before, -8, form ? 280 : 264, -7, 11));
    }
}
