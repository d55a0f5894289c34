/*
 * Checks the steps of the colour stage: gains with matrix, the split into Y and colour
 * differences, chroma suppression, colour effects and the way back to RGB. The fixture connects
 * the renderer to an adjuster owned by the master adjuster and starts from neutral settings, so a
 * test changes just what it examines. The split, suppression, effect and return steps work in
 * place, with r holding Ry, g holding Y and b holding By; the matrix step writes to separate
 * planes. The _aggressive setting selects the packed form over the scalar one, and several tests
 * hold the two against each other. Rectangles include their end column and row.
 */
#include "BossAdj.h"
#include "CCompLut.h"
#include "ConsumAdj.h"
#include "ConsumPacked.h"
#include "ConsumRdr.h"
#include "DemoAdj.h"
#include "Parameter.h"
#include "Plane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

using namespace tavu_morvane;

namespace
{

// Takes 64 bits and narrows to int after both limits are tested, so a large sum cannot lose its
// upper bits on the way to the comparison.
int ClampMaxFirst(int64_t v, int lo, int hi)
{
    return v > hi ? hi : (v < lo ? lo : int(v));
}

// A colour adjuster reached through a master adjuster, with identity gammas and unity gains; each test sets
// what it needs.
class ColourStage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(ErrorNone, boss.Init(nullptr, nullptr));
        adj = boss.consumAdj;
        // Exposure counts in 1/64 and white balance in 1/1024, so 64 and 1024 are both a gain of
        // one.
        adj->univAdjustExposure = 64;
        for (int c = 0; c < 3; ++c)
            adj->univAdjustWhiteBalance[c] = 1024;
        // Indices 0, 4 and 8 are the diagonal of the 3x3 matrix, where 1024 stands for one.
        for (int i = 0; i < 9; ++i)
            adj->univLinearMtx[i] = short(i % 4 == 0 ? 1024 : 0);
        // The three weights add up to 8192, that is 2^13, so a neutral sample keeps its value
        // after the shift by 13.
        adj->univYMtx[0] = 2449;
        adj->univYMtx[1] = 4809;
        adj->univYMtx[2] = 934;
        // Entry i holds i - 32768: the tables cover the whole signed 16-bit range, with zero at
        // index 32768.
        for (int i = 0; i < 65536; ++i)
        {
            adj->univMainGamma1D[i] = short(i - 32768);
            adj->univYGamma1D[i] = short(i - 32768);
            adj->invUnivMainGamma[i] = short(i - 32768);
        }
        // This table has 16384 entries and starts at zero, without the offset of the tables above.
        for (int i = 0; i < 16384; ++i)
            adj->invUnivYGamma[i] = short(i);
        adj->lastUserExposure = 0;
        // The renderer borrows the adjuster, which belongs to boss, so boss has to outlive its use
        // here.
        rdr.consumAdj = adj;
        for (Plane* p : {&r, &g, &b, &r2, &g2, &b2})
            ASSERT_EQ(ErrorNone, p->Init(256, 8, 8));
    }

    // Fills the margin too, because the packed forms work in groups of eight and may reach past
    // the last column. A fixed seed makes a run repeatable.
    static void FillRandom(Plane& p, std::mt19937& rng, int lo, int hi)
    {
        std::uniform_int_distribution<int> d(lo, hi);
        for (int y = -p.Margin(); y < p.Height() + p.Margin(); ++y)
            for (int x = -p.Margin(); x < p.Width() + p.Margin(); ++x)
                p.GetPixel(x, y) = short(d(rng));
    }

    // Copies the margin as well, following the bounds of the source, so the target must be at
    // least as large with at least the same margin.
    static void Copy(Plane const& from, Plane& to)
    {
        for (int y = -from.Margin(); y < from.Height() + from.Margin(); ++y)
            for (int x = -from.Margin(); x < from.Width() + from.Margin(); ++x)
                to.GetPixel(x, y) = from.GetPixel(x, y);
    }

    // The end column and row are included, so callers pass 255 and 7 for a 256 by 8 plane. The
    // first mismatch ends this helper but not the test that called it.
    static void ExpectSame(Plane const& a, Plane const& b, int bx, int by, int ex, int ey)
    {
        for (int y = by; y <= ey; ++y)
            for (int x = bx; x <= ex; ++x)
                ASSERT_EQ(a.GetPixel(x, y), b.GetPixel(x, y)) << x << "," << y;
    }

    BossAdj boss;
    ConsumAdj* adj = nullptr;
    ConsumRdr rdr;
    // Left at its defaults, which the tests use as the scalar form; the packed form is chosen by
    // setting _aggressive to 1.
    RendererConf scalar;
    bool noCancel = false;
    Plane r, g, b, r2, g2, b2;
};

TEST_F(ColourStage, LmAeWbClipLimits)
{
    struct Case
    {
        int in;
        int clipMax, clipMin, clipMax2, clipMin2;
        int diag; // matrix diagonal, 1/1024
        int expected;
    };
    // The first pair of limits applies after the gains, the second after the matrix. Input 7928
    // passes the first clip, doubles to 15856 under a diagonal of 2048 and is then held at 8184.
    // The wide rows stop at -32767, so -32768 moves up by one.
    const Case cases[] = {
        {20000, 7928, -3840, 8184, -4096, 1024, 7928},
        {-5000, 7928, -3840, 8184, -4096, 1024, -3840},
        {4000, 7928, -3840, 8184, -4096, 1024, 4000},
        {7928, 7928, -3840, 8184, -4096, 2048, 8184},
        {-3840, 7928, -3840, 8184, -4096, 2048, -4096},
        {20000, 32767, -32767, 32767, -32767, 1024, 20000},
        {-5000, 32767, -32767, 32767, -32767, 1024, -5000},
        {-32768, 32767, -32767, 32767, -32767, 1024, -32767},
    };
    for (Case const& c : cases)
    {
        for (int i = 0; i < 3; ++i)
            adj->univLinearMtx[4 * i] = short(c.diag);
        r.Fill(short(c.in));
        g.Fill(short(c.in));
        b.Fill(short(c.in));
        rdr.LmAeWb(scalar, noCancel, 0, 0, 255, 7, &r, &g, &b, &r2, &g2, &b2, c.clipMax, c.clipMin,
                   c.clipMax2, c.clipMin2);
        // One sample lies inside, the other in the last column and row, which proves that the end
        // of the rectangle is included.
        EXPECT_EQ(c.expected, r2.GetPixel(17, 3)) << c.in;
        EXPECT_EQ(c.expected, b2.GetPixel(255, 7)) << c.in;
    }
}

TEST_F(ColourStage, LmAeWbGainsAndMatrix)
{
    // Each row adds up to 1024, so a neutral sample stays neutral apart from clipping. The
    // negative entries make the results depend on the sign of the sums.
    const short mtx[9] = {1650, -480, -146, -260, 1500, -216, 30, -520, 1514};
    std::copy(mtx, mtx + 9, adj->univLinearMtx);
    adj->univAdjustExposure = 128;
    adj->univAdjustWhiteBalance[0] = 1946;
    adj->univAdjustWhiteBalance[2] = 1536;
    std::mt19937 rng(7);
    FillRandom(r, rng, -6000, 9000);
    FillRandom(g, rng, -6000, 9000);
    FillRandom(b, rng, -6000, 9000);
    rdr.LmAeWb(scalar, noCancel, 0, 0, 255, 7, &r, &g, &b, &r2, &g2, &b2, 7928, -3840, 8184, -4096);
    Plane const* in[3] = {&r, &g, &b};
    Plane const* out[3] = {&r2, &g2, &b2};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 256; ++x)
        {
            // Exposure 128 doubles the gain: red gets (128 x 1946) >> 6 = 3892, so an input of
            // 1000 becomes 3800. The right shifts round negative values down, and a division,
            // which rounds towards zero, would not match.
            int v[3];
            for (int c = 0; c < 3; ++c)
                v[c] = ClampMaxFirst(
                    (in[c]->GetPixel(x, y) * ((128 * adj->univAdjustWhiteBalance[c]) >> 6)) >> 10, -3840,
                    7928);
            // The matrix works on the values already clipped, so the order of the gain clip and
            // the matrix is part of the expected result.
            for (int row = 0; row < 3; ++row)
                ASSERT_EQ(ClampMaxFirst(
                              (mtx[3 * row] * v[0] + mtx[3 * row + 1] * v[1] + mtx[3 * row + 2] * v[2]) >> 10,
                              -4096, 8184),
                          out[row]->GetPixel(x, y));
        }

    // After the four-colour demosaic the matrix is the identity: the output is the clipped gained input.
    boss.demoAdj->isC1 = 1;
    // The adjuster still holds the matrix from above, so a result without any channel mixing shows
    // that the step passes over it.
    rdr.LmAeWb(scalar, noCancel, 0, 0, 255, 7, &r, &g, &b, &r2, &g2, &b2, 7928, -3840, 8184, -4096);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(ClampMaxFirst((in[c]->GetPixel(9, 2) * ((128 * adj->univAdjustWhiteBalance[c]) >> 6)) >> 10,
                                -3840, 7928),
                  out[c]->GetPixel(9, 2));
}

// With the wide limits a row of the matrix can sum past 32 bits: the result still saturates the right way.
TEST_F(ColourStage, LmAeWbWideSumsDoNotWrap)
{
    for (int k : {32767, -32768})
    {
        // Three products of 32767 x 32767 add up to 3221028867, above the 32-bit limit of
        // 2147483647. Wrapped, the sum would turn negative and clip to the wrong end; kept whole,
        // it shifts to 3145536 and clips to 32767.
        std::fill(adj->univLinearMtx, adj->univLinearMtx + 9, short(k));
        r.Fill(32767);
        g.Fill(32767);
        b.Fill(32767);
        rdr.LmAeWb(scalar, noCancel, 0, 0, 255, 7, &r, &g, &b, &r2, &g2, &b2, 32767, -32767, 32767, -32767);
        // The lower result is -32767 rather than -32768, because that is the limit passed to the
        // call.
        EXPECT_EQ(k > 0 ? 32767 : -32767, r2.GetPixel(4, 4));
        EXPECT_EQ(k > 0 ? 32767 : -32767, b2.GetPixel(4, 4));
    }
}

TEST_F(ColourStage, NeutralSampleSplitsAndReturns)
{
    for (RendererConf conf : {RendererConf(), RendererConf()})
    {
        // The counter is static so that it survives the loop body: the first configuration gets 0,
        // the scalar form, and the second gets 1, the packed form.
        static int pass = 0;
        conf._aggressive = pass++;
        r.Fill(4096);
        g.Fill(4096);
        b.Fill(4096);
        // Equal channels of 4096 give Y = (4096 x 8192) >> 13 = 4096, which leaves both
        // differences at zero and lets the return step restore the sample exactly.
        rdr.CreateYRyBy(conf, noCancel, 0, 0, 255, 7, &r, &g, &b);
        EXPECT_EQ(4096, g.GetPixel(100, 4));
        EXPECT_EQ(0, r.GetPixel(100, 4));
        EXPECT_EQ(0, b.GetPixel(100, 4));
        rdr.YRyBy2RGB(conf, noCancel, 0, 0, 255, 7, &r, &g, &b);
        EXPECT_EQ(4096, r.GetPixel(100, 4));
        EXPECT_EQ(4096, g.GetPixel(100, 4));
        EXPECT_EQ(4096, b.GetPixel(100, 4));
    }
}

TEST_F(ColourStage, CreateYRyByUsesTheAdjustableWeightsForYOnly)
{
    // These weights also add up to 8192 but differ from the fixed set, so the two lumas can be
    // told apart: 3929 is stored in g, while the differences are taken from 4266.
    adj->univYMtx[0] = 2000;
    adj->univYMtx[1] = 5000;
    adj->univYMtx[2] = 1192;
    r.Fill(8000);
    g.Fill(3000);
    b.Fill(1000);
    rdr.CreateYRyBy(scalar, noCancel, 0, 0, 255, 7, &r, &g, &b);
    const int yw = (2449 * 8000 + 4809 * 3000 + 934 * 1000) >> 13;
    EXPECT_EQ((2000 * 8000 + 5000 * 3000 + 1192 * 1000) >> 13, g.GetPixel(0, 0));
    // The differences use the fixed weights: red gives 8000 - 4266 = 3734 and blue 1000 - 4266 =
    // -3266. Taking them from the stored Y would break this expectation.
    EXPECT_EQ(8000 - yw, r.GetPixel(0, 0));
    EXPECT_EQ(1000 - yw, b.GetPixel(0, 0));
}

TEST_F(ColourStage, YRyBy2RGBClampsToFourteenBits)
{
    struct Case
    {
        int y, ry, by;
    };
    const Case cases[] = {{16000, 1000, 0},  {0, 3000, 3000}, {16383, -20000, -20000},
                          {100, -5000, 200}, {8000, 0, 0},    {-300, 200, 100}};
    for (RendererConf conf : {RendererConf(), RendererConf()})
    {
        static int pass = 0;
        conf._aggressive = pass++;
        for (Case const& c : cases)
        {
            r.Fill(short(c.ry));
            g.Fill(short(c.y));
            b.Fill(short(c.by));
            rdr.YRyBy2RGB(conf, noCancel, 0, 0, 255, 7, &r, &g, &b);
            // 4172 and 1590 are about 2449/4809 and 934/4809 in units of 1/8192, which solves the
            // fixed luma formula for green. For Y 100, Ry -5000 and By 200 the sum shifts down to
            // -2508, so green is 2608, red clamps to 0 and blue is 300.
            const int t = (4172 * c.ry + 1590 * c.by) >> 13;
            EXPECT_EQ(std::clamp(c.y + c.ry, 0, 16383), r.GetPixel(5, 5)) << c.y << " " << conf._aggressive;
            EXPECT_EQ(std::clamp(c.y - t, 0, 16383), g.GetPixel(5, 5)) << c.y << " " << conf._aggressive;
            EXPECT_EQ(std::clamp(c.y + c.by, 0, 16383), b.GetPixel(5, 5)) << c.y << " " << conf._aggressive;
        }
    }
    r.Fill(1000);
    g.Fill(16000);
    b.Fill(0);
    rdr.YRyBy2RGB(scalar, noCancel, 0, 0, 255, 7, &r, &g, &b);
    EXPECT_EQ(16383, r.GetPixel(0, 0));
}

// Scalar and packed agree bit for bit on random inputs for the matrix step with the normal limits and for the
// final conversion; the split agrees while its sums stay inside 16 bits.
TEST_F(ColourStage, PackedEqualsScalarWithinItsDomain)
{
    // Here the limits are the normal ones. A folded gain would turn red into (90 x 2100) >> 10 =
    // 184, or 2.875, against the full 2953/1024, about 2.884, so equality on random inputs needs
    // the full gain in the packed form too.
    const short mtx[9] = {1650, -480, -146, -260, 1500, -216, 30, -520, 1514};
    std::copy(mtx, mtx + 9, adj->univLinearMtx);
    adj->univAdjustExposure = 90;
    adj->univAdjustWhiteBalance[0] = 2100;
    adj->univAdjustWhiteBalance[1] = 1000;
    adj->univAdjustWhiteBalance[2] = 1700;
    RendererConf packed;
    packed._aggressive = 1;
    std::mt19937 rng(11);
    for (int round = 0; round < 4; ++round)
    {
        // The generator runs on from round to round, so each round sees new samples over the full
        // 16-bit range.
        FillRandom(r, rng, -32768, 32767);
        FillRandom(g, rng, -32768, 32767);
        FillRandom(b, rng, -32768, 32767);
        Plane s[3], p[3];
        for (Plane* q : {&s[0], &s[1], &s[2], &p[0], &p[1], &p[2]})
            ASSERT_EQ(ErrorNone, q->Init(256, 8, 8));
        rdr.LmAeWb(scalar, noCancel, 0, 0, 255, 7, &r, &g, &b, &s[0], &s[1], &s[2], 7928, -3840, 8184, -4096);
        rdr.LmAeWb(packed, noCancel, 0, 0, 255, 7, &r, &g, &b, &p[0], &p[1], &p[2], 7928, -3840, 8184, -4096);
        for (int c = 0; c < 3; ++c)
            ExpectSame(s[c], p[c], 0, 0, 255, 7);

        // The return step overwrites its inputs, so both forms need their own copy of the same
        // samples.
        Copy(r, s[0]);
        Copy(g, s[1]);
        Copy(b, s[2]);
        Copy(r, p[0]);
        Copy(g, p[1]);
        Copy(b, p[2]);
        rdr.YRyBy2RGB(scalar, noCancel, 0, 0, 255, 7, &s[0], &s[1], &s[2]);
        rdr.YRyBy2RGB(packed, noCancel, 0, 0, 255, 7, &p[0], &p[1], &p[2]);
        for (int c = 0; c < 3; ++c)
            ExpectSame(s[c], p[c], 0, 0, 255, 7);

        // Inputs in 0..16383 keep every sum of the split within 16 bits.
        FillRandom(s[0], rng, 0, 16383);
        FillRandom(s[1], rng, 0, 16383);
        FillRandom(s[2], rng, 0, 16383);
        // The packed planes take over the scalar planes' fresh samples; filling them from the
        // generator would give different data.
        for (int c = 0; c < 3; ++c)
            Copy(s[c], p[c]);
        rdr.CreateYRyBy(scalar, noCancel, 0, 0, 255, 7, &s[0], &s[1], &s[2]);
        rdr.CreateYRyBy(packed, noCancel, 0, 0, 255, 7, &p[0], &p[1], &p[2]);
        for (int c = 0; c < 3; ++c)
            ExpectSame(s[c], p[c], 0, 0, 255, 7);
    }
}

TEST_F(ColourStage, FoldedGainOfThePackedMatrixStep)
{
    RendererConf packed;
    packed._aggressive = 1;
    std::mt19937 rng(5);
    FillRandom(r, rng, -32768, 32767);
    FillRandom(g, rng, -32768, 32767);
    FillRandom(b, rng, -32768, 32767);
    // Unity gains and identity: the input comes back.
    rdr.LmAeWb(packed, noCancel, 0, 0, 255, 7, &r, &g, &b, &r2, &g2, &b2, 32767, -32767, 32767, -32767);
    // Unity survives the folding without loss: (64 x 1024) >> 10 = 64, and (64 x 1024) >> 6 = 1024
    // again.
    ExpectSame(r, r2, 0, 0, 255, 7);
    ExpectSame(b, b2, 0, 0, 255, 7);

    // White balance 1500 folds into (64 x 1500 >> 10 = 93) x 1024 >> 6 = 1488.
    adj->univAdjustWhiteBalance[0] = 1500;
    g.Fill(0);
    b.Fill(0);
    rdr.LmAeWb(packed, noCancel, 0, 0, 255, 7, &r, &g, &b, &r2, &g2, &b2, 32767, -32767, 32767, -32767);
    for (int x = 0; x < 256; ++x)
    {
        const int R = r.GetPixel(x, 2);
        // The lower bound is -32768 here although the call passes -32767, so with the wide limits
        // the packed form is expected to saturate at the 16-bit range. An input of 30000 gives
        // 43593 and is held at 32767.
        ASSERT_EQ(std::clamp((R * 1488) >> 10, -32768, 32767), r2.GetPixel(x, 2)) << R;
        ASSERT_EQ(0, g2.GetPixel(x, 2));
    }
    // The scalar form keeps the full gain.
    rdr.LmAeWb(scalar, noCancel, 0, 0, 255, 7, &r, &g, &b, &r2, &g2, &b2, 32767, -32767, 32767, -32767);
    r.Fill(10000);
    rdr.LmAeWb(scalar, noCancel, 0, 0, 255, 7, &r, &g, &b, &r2, &g2, &b2, 32767, -32767, 32767, -32767);
    // The full gain turns 10000 into 14648, the folded one below into 14531; the gap of 117 comes
    // from the 12/1024 that the fold drops.
    EXPECT_EQ((10000 * 1500) >> 10, r2.GetPixel(0, 0));
    rdr.LmAeWb(packed, noCancel, 0, 0, 255, 7, &r, &g, &b, &r2, &g2, &b2, 32767, -32767, 32767, -32767);
    EXPECT_EQ((10000 * 1488) >> 10, r2.GetPixel(0, 0));
}

// Elsewhere the folded form stays within its quantisation: each gain loses at most 15/1024.
TEST_F(ColourStage, FoldedFormWithinItsQuantisation)
{
    RendererConf packed;
    packed._aggressive = 1;
    std::mt19937 rng(21);
    // Gains from one half to four times. Together with inputs up to 12000 this reaches 48000, so
    // some samples saturate.
    std::uniform_int_distribution<int> gain(512, 4096);
    for (int round = 0; round < 8; ++round)
    {
        for (int c = 0; c < 3; ++c)
            adj->univAdjustWhiteBalance[c] = short(gain(rng));
        FillRandom(r, rng, -12000, 12000);
        FillRandom(g, rng, -12000, 12000);
        FillRandom(b, rng, -12000, 12000);
        Plane p[3];
        for (Plane& q : p)
            ASSERT_EQ(ErrorNone, q.Init(256, 8, 8));
        rdr.LmAeWb(scalar, noCancel, 0, 0, 255, 7, &r, &g, &b, &r2, &g2, &b2, 32767, -32767, 32767, -32767);
        rdr.LmAeWb(packed, noCancel, 0, 0, 255, 7, &r, &g, &b, &p[0], &p[1], &p[2], 32767, -32767, 32767,
                   -32767);
        Plane const* in[3] = {&r, &g, &b};
        Plane const* s[3] = {&r2, &g2, &b2};
        for (int c = 0; c < 3; ++c)
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 256; ++x)
                {
                    const int v = in[c]->GetPixel(x, y);
                    const int scalarOut = s[c]->GetPixel(x, y);
                    ASSERT_EQ(std::clamp((v * adj->univAdjustWhiteBalance[c]) >> 10, -32767, 32767),
                              scalarOut);
                    // The limit and not the gain decides saturated samples, so they say nothing
                    // about the loss measured here.
                    if (scalarOut == 32767 || scalarOut == -32767)
                        continue;
                    // At exposure 64 the fold keeps the gain's multiple of 16. Gain 1039 drops to
                    // 1024, so 12000 gives 12175 in full and 12000 folded, a gap of 175. The bound
                    // is 12000 x 15 / 1024 + 1 = 176, where the extra one covers the rounding of
                    // the shifts.
                    ASSERT_LE(std::abs(scalarOut - p[c].GetPixel(x, y)), std::abs(v) * 15 / 1024 + 1);
                }
    }
}

#if defined(__SSE2__)
// The SSE2 bodies match the lane-by-lane form on any input and any coefficients, saturation included.
TEST_F(ColourStage, Sse2MatchesTheLaneForm)
{
    // Compiled just for targets with SSE2, since the functions called below use it directly and
    // bypass the choice made through _aggressive.
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> any(-32768, 32767);
    for (int round = 0; round < 24; ++round)
    {
        // A width of 250 is not a multiple of eight, so the last group runs six columns into the
        // margin of eight.
        Plane in[3], a[3], l[3];
        for (Plane* q : {&in[0], &in[1], &in[2], &a[0], &a[1], &a[2], &l[0], &l[1], &l[2]})
            ASSERT_EQ(ErrorNone, q->Init(250, 6, 8));
        for (int c = 0; c < 3; ++c)
            FillRandom(in[c], rng, -32768, 32767);
        // Gains, matrix and weights take any 16-bit value, negative ones included, so that
        // overflow and saturation are reached as well as ordinary pictures.
        short wb[3], mtx[9], ymtx[3];
        for (short& v : wb)
            v = short(any(rng));
        for (short& v : mtx)
            v = short(any(rng));
        for (short& v : ymtx)
            v = short(any(rng));
        const int clipMax = round % 2 == 0 ? 7928 : 32767;
        // Even rounds use the normal limits and odd rounds the wide ones. One set of constants
        // serves both bodies, so a difference can come only from the pixel loops.
        const auto k =
            consumpacked::MakeLmAeWb(any(rng), wb, mtx, clipMax, round % 2 == 0 ? -3840 : -32767,
                                     round % 2 == 0 ? 8184 : 32767, round % 2 == 0 ? -4096 : -32767);
        consumpacked::LmAeWbSse2(k, 0, 0, 249, 5, &in[0], &in[1], &in[2], &a[0], &a[1], &a[2]);
        consumpacked::LmAeWbLanes(k, 0, 0, 249, 5, &in[0], &in[1], &in[2], &l[0], &l[1], &l[2]);
        // The comparison runs to column 255, past the requested 249, because both bodies finish
        // the group of eight they have started.
        for (int c = 0; c < 3; ++c)
            ExpectSame(a[c], l[c], 0, 0, 255, 5);

        for (int c = 0; c < 3; ++c)
        {
            // The copies include the margin, so columns 250 to 255 start out equal in both sets
            // before the in-place step processes them.
            Copy(in[c], a[c]);
            Copy(in[c], l[c]);
        }
        consumpacked::CreateYRyBySse2(ymtx, 0, 0, 249, 5, &a[0], &a[1], &a[2]);
        consumpacked::CreateYRyByLanes(ymtx, 0, 0, 249, 5, &l[0], &l[1], &l[2]);
        for (int c = 0; c < 3; ++c)
            ExpectSame(a[c], l[c], 0, 0, 255, 5);

        for (int c = 0; c < 3; ++c)
        {
            Copy(in[c], a[c]);
            Copy(in[c], l[c]);
        }
        consumpacked::YRyBy2RGBSse2(0, 0, 249, 5, &a[0], &a[1], &a[2]);
        consumpacked::YRyBy2RGBLanes(0, 0, 249, 5, &l[0], &l[1], &l[2]);
        for (int c = 0; c < 3; ++c)
            ExpectSame(a[c], l[c], 0, 0, 255, 5);
    }
}
#endif

// Groups of eight from bx: 250 columns are processed as 256, 8 as one group, ex < bx not at all.
TEST_F(ColourStage, PackedGroupsOfEight)
{
    RendererConf packed;
    packed._aggressive = 1;
    struct Case
    {
        int bx, ex;
        int lastWritten; // -1: nothing
    };
    // The end is rounded up to a full group counted from bx: columns 0 to 0 write 0 to 7, and 8 to
    // 15 write exactly one group.
    const Case cases[] = {{0, 249, 255}, {8, 15, 15}, {16, 15, -1}, {0, 0, 7}};
    for (Case const& c : cases)
    {
        // With 20000 in all planes red would be 40000 and clamps to 16383, so a written sample
        // differs from an untouched one.
        r.Fill(20000);
        g.Fill(20000);
        b.Fill(20000);
        rdr.YRyBy2RGB(packed, noCancel, c.bx, 1, c.ex, 2, &r, &g, &b);
        // Goes on through the right margin, where a group too many would show up.
        for (int x = 0; x < 256 + 8; ++x)
        {
            const bool written = c.lastWritten >= 0 && x >= c.bx && x <= c.lastWritten;
            ASSERT_EQ(written ? 16383 : 20000, r.GetPixel(x, 1)) << c.bx << ".." << c.ex << " x " << x;
            ASSERT_EQ(20000, r.GetPixel(x, 0));
        }
    }
}

TEST_F(ColourStage, ChromaSuppressionFactor)
{
    Parameter& cam = *boss.sourceAdj;
    cam.absYHighChromaSuppressGain = 128;
    cam.absYHighChromaSuppressThreshold = 12000;
    cam.absYLowChromaSuppressGain = 64;
    cam.absYLowChromaSuppressThreshold = 800;
    boss.modelID = ModelBirch; // no per-model breakpoints
    // Identity gammas and exposure x1: threshH = 12000, threshL = 800 at 0 EV.
    struct Case
    {
        int y, ry, by;
        int expectY, expectRy, expectBy;
    };
    // The factor drops from 255 with the distance past the threshold, times the gain, over 4096. Y
    // 15000 gives 255 - 93 = 162, and a difference of 1000 becomes 632. Clamping at 0 removes the
    // colour completely for Y 30000.
    auto factorHigh = [](int y) { return std::clamp(255 - (((y - 12000) * 128) >> 12), 0, 255); };
    auto factorLow = [](int y) { return std::clamp(255 - (((800 - y) * 64) >> 12), 0, 255); };
    // Even the full factor of 255 takes a little off, as the product is divided by 256: 1000
    // becomes 996, and -1000 becomes -997 because the shift rounds down. For Y -20000 the stored
    // luma is 0, but the factor follows the unclipped value; from Y 0 it would be 243 instead of
    // 0.
    const Case cases[] = {
        {5000, 1000, -1000, 5000, 996, -997},
        {800, 1000, -1000, 800, 996, -997},
        {12000, 1000, 1000, 12000, 996, 996},
        {15000, 1000, -1000, 15000, (1000 * factorHigh(15000)) >> 8, (-1000 * factorHigh(15000)) >> 8},
        {30000, 1000, -1000, 30000, 0, 0},
        {100, 1000, -1000, 100, (1000 * factorLow(100)) >> 8, (-1000 * factorLow(100)) >> 8},
        {-20000, 1000, -1000, 0, (1000 * factorLow(-20000)) >> 8, (-1000 * factorLow(-20000)) >> 8},
    };
    for (Case const& c : cases)
    {
        r.Fill(short(c.ry));
        g.Fill(short(c.y));
        b.Fill(short(c.by));
        rdr.SorvikChromaSuppress(scalar, noCancel, 0, 0, 255, 7, &r, &g, &b);
        EXPECT_EQ(c.expectY, g.GetPixel(3, 3)) << c.y;
        EXPECT_EQ(c.expectRy, r.GetPixel(3, 3)) << c.y;
        EXPECT_EQ(c.expectBy, b.GetPixel(3, 3)) << c.y;
    }
}

// Exposure moves the high threshold and gain along the per-model breakpoints; -1 EV is the peak of the
// modulation (gain + 150, threshold - 1200).
TEST_F(ColourStage, ChromaSuppressionAlongTheExposure)
{
    Parameter& cam = *boss.sourceAdj;
    cam.absYHighChromaSuppressGain = 128;
    cam.absYHighChromaSuppressThreshold = 12000;
    // With gain and threshold at zero the low side has no effect, so the results show the high
    // side alone.
    cam.absYLowChromaSuppressGain = 0;
    cam.absYLowChromaSuppressThreshold = 0;
    struct Case
    {
        model_id model;
        int exposure; // 1/300 EV
        int thresh, gain;
    };
    // Hazel at -1.5 EV: halfway between its -2 EV and -1 EV breakpoints.
    const double ev15 = -450 * 0.0033333333333333335;
    const Case cases[] = {
        {ModelBirch, -300, 12000, 128},
        {ModelBirch, -700, 12000, 128},
        {ModelHazel, -450, int(15360 + 0 * (ev15 + 2)), int(144 + (128 - 144) * (ev15 + 2))},
        {ModelElm, -450, int(14080 + (15360 - 14080) * (ev15 + 2)), int(109 + 0 * (ev15 + 2))},
        {ModelHazel, 0, 12000, 128},
    };
    for (Case const& c : cases)
    {
        // The model for this step is set on the master adjuster, while the sepia test sets it on
        // the camera record.
        boss.modelID = c.model;
        adj->lastUserExposure = c.exposure;
        const double ev = c.exposure * 0.0033333333333333335;
        // A triangle over the exposure: 0 up to -2 EV, 1 at -1 EV, and 0 again from 0 EV on. Hazel
        // at -1.5 EV gets 0.5, hence gain 136 + 75 = 211 and threshold 15360 - 600 = 14760.
        const double m = ev < -2 ? 0 : ev < -1 ? ev + 2 : ev <= 0 ? -ev : 0;
        const int gainHe = int(m * 150.0) + c.gain;
        const int threshHe = c.thresh + int(m * -1200.0);
        // Distances are measured from the shifted threshold. For Hazel at -1.5 EV, 300 above it
        // gives factor 255 - 15 = 240, and 1000 becomes 937.
        for (int dy : {0, 1, 300, 2000})
        {
            const int y = threshHe + dy;
            r.Fill(1000);
            g.Fill(short(y));
            b.Fill(0);
            rdr.SorvikChromaSuppress(scalar, noCancel, 0, 0, 255, 7, &r, &g, &b);
            const int f = dy == 0 ? 255 : std::clamp(255 - ((dy * gainHe) >> 12), 0, 255);
            EXPECT_EQ((1000 * f) >> 8, r.GetPixel(0, 0)) << c.model << " " << c.exposure << " " << dy;
        }
    }
}

// Camera values that used to divide by zero or index outside the tables: a zero or negative threshold,
// an exposure gain of 0 (a 16-bit wrap of 2^(e/300) x 64) or negative.
TEST_F(ColourStage, ChromaSuppressionSurvivesDegenerateSettings)
{
    Parameter& cam = *boss.sourceAdj;
    boss.modelID = ModelAlder;
    struct Case
    {
        int thresh;
        int exposureGain;
    };
    const Case cases[] = {{0, 64}, {-500, 64}, {12000, 0}, {12000, -3000}, {-32768, 0}, {32767, 1}};
    for (Case const& c : cases)
    {
        // The low side stays switched on in these cases, so the random samples exercise both sides
        // against the odd thresholds and gains.
        cam.absYHighChromaSuppressThreshold = short(c.thresh);
        cam.absYHighChromaSuppressGain = 128;
        cam.absYLowChromaSuppressGain = 64;
        cam.absYLowChromaSuppressThreshold = 800;
        adj->univAdjustExposure = short(c.exposureGain);
        std::mt19937 rng(3);
        FillRandom(r, rng, -32768, 32767);
        FillRandom(g, rng, -32768, 32767);
        FillRandom(b, rng, -32768, 32767);
        rdr.SorvikChromaSuppress(scalar, noCancel, 0, 0, 255, 7, &r, &g, &b);
        // Reaching this check means the step finished; beyond that, luma is expected to come out
        // without negative values even from negative inputs.
        for (int x = 0; x < 256; ++x)
            ASSERT_GE(g.GetPixel(x, 4), 0);
    }
    // Without a high threshold there is no low suppression: black keeps factor 255.
    cam.absYHighChromaSuppressThreshold = 0;
    // The loop above leaves the exposure gain at 1, so unity has to be restored. With the low side
    // active, luma 0 would get factor 243 and the 1000 would become 949 instead of 996.
    adj->univAdjustExposure = 64;
    r.Fill(1000);
    g.Fill(0);
    rdr.SorvikChromaSuppress(scalar, noCancel, 0, 0, 255, 7, &r, &g, &b);
    EXPECT_EQ(996, r.GetPixel(0, 0));
}

TEST_F(ColourStage, SepiaAndMonochrome)
{
    Parameter& cam = *boss.sourceAdj;
    cam.paramStyle = ColorModeSepia;
    struct Case
    {
        model_id model;
        int sepiaR, sepiaB;
    };
    // Birch has its own fixed tint, while Fir and Oak are expected to take theirs from the camera
    // record, where entry 0 is the By part and entry 1 the Ry part.
    const Case models[] = {{ModelBirch, 13, -18}, {ModelFir, 10, -12}, {ModelOak, 10, -12}};
    cam.SepiaChroma[0] = -12;
    cam.SepiaChroma[1] = 10;
    for (Case const& m : models)
    {
        cam.modelID = m.model;
        for (int y : {0, 500, 1344, 8000, 14912, 15500, 16320, 16383})
        {
            // The old differences of 777 and -777 must vanish: sepia replaces the colour and does
            // not add to it.
            r.Fill(777);
            g.Fill(short(y));
            b.Fill(-777);
            rdr.Effect(scalar, noCancel, 0, 0, 255, 7, &r, &g, &b);
            // The tint is full from 1344 to 14912 and fades linearly on both sides, over 1408
            // steps towards 16320 and over 1344 steps towards black. For Birch, Y 500 gives 832 x
            // 500 / 1344 = 309 and Y 15500 gives 832 x 820 / 1408 = 484. The conversion to int
            // rounds towards zero, unlike the shifts in the other steps.
            double rate = 1.0;
            if (y > 14912)
                rate = (16320 - y) * 0.0007102272727272727;
            else if (y < 1344)
                rate = (1344 - y) * -0.000744047619047619 + 1.0;
            EXPECT_EQ(int(m.sepiaR * 64 * rate), r.GetPixel(1, 1)) << y;
            EXPECT_EQ(int(rate * (m.sepiaB * 64)), b.GetPixel(1, 1)) << y;
            EXPECT_EQ(y, g.GetPixel(1, 1));
        }
    }
    cam.modelID = ModelBirch;
    // Both corner values still belong to the flat part, so they get the full 13 x 64 = 832 and -18
    // x 64 = -1152.
    for (int y : {1344, 14912})
    {
        g.Fill(short(y));
        rdr.Effect(scalar, noCancel, 0, 0, 255, 7, &r, &g, &b);
        EXPECT_EQ(13 * 64, r.GetPixel(0, 0));
        EXPECT_EQ(-18 * 64, b.GetPixel(0, 0));
    }
    g.Fill(16320);
    rdr.Effect(scalar, noCancel, 0, 0, 255, 7, &r, &g, &b);
    EXPECT_EQ(0, r.GetPixel(0, 0));
    g.Fill(16383);
    rdr.Effect(scalar, noCancel, 0, 0, 255, 7, &r, &g, &b);
    // At 16383 the rate is -63 / 1408, so red becomes -37.
    EXPECT_LT(r.GetPixel(0, 0), 0); // past 16320 the colour turns over
    EXPECT_GT(b.GetPixel(0, 0), 0);

    // Monochrome clears the colour differences over exactly the rectangle.
    cam.paramStyle = ColorModeMonochrome;
    r.Fill(500);
    g.Fill(9000);
    b.Fill(-500);
    // The rectangle is 11 columns wide and starts at 10, so a step that worked in whole groups of
    // eight would spill over and fail below.
    rdr.Effect(scalar, noCancel, 10, 2, 20, 5, &r, &g, &b);
    for (int y = 0; y < 8; ++y)
        for (int x = -8; x < 264; ++x)
        {
            const bool inside = x >= 10 && x <= 20 && y >= 2 && y <= 5;
            ASSERT_EQ(inside ? 0 : 500, r.GetPixel(x, y));
            ASSERT_EQ(inside ? 0 : -500, b.GetPixel(x, y));
            ASSERT_EQ(9000, g.GetPixel(x, y));
        }
    // Other styles: nothing.
    cam.paramStyle = ColorModeStandard;
    r.Fill(500);
    rdr.Effect(scalar, noCancel, 0, 0, 255, 7, &r, &g, &b);
    EXPECT_EQ(500, r.GetPixel(0, 0));
}

TEST_F(ColourStage, CancelledRunLeavesTheFinalPlanes)
{
    std::mt19937 rng(1);
    FillRandom(r, rng, 0, 16383);
    FillRandom(g, rng, 0, 16383);
    FillRandom(b, rng, 0, 16383);
    for (int aggressive : {0, 1})
    {
        RendererConf conf;
        conf._aggressive = aggressive;
        // The return step clamps to 0..16383, so -7 cannot be one of its results; finding it
        // afterwards proves that nothing was written there.
        r2.Fill(-7);
        g2.Fill(-7);
        b2.Fill(-7);
        const bool cancel = true;
        // The flag is already set when the step starts, for the scalar form first and then the
        // packed one. Run has to leave its output planes alone, and the in-place return step its
        // own inputs.
        rdr.Run(conf, cancel, 0, 0, 255, 7, &r, &g, &b, &r2, &g2, &b2);
        rdr.YRyBy2RGB(conf, cancel, 0, 0, 255, 7, &r2, &g2, &b2);
        for (Plane* p : {&r2, &g2, &b2})
            ASSERT_EQ(-7, p->GetPixel(0, 0));
    }
}

} // namespace
