/*
 * Checks the lookup tables that ExpandGammaMaker builds against values worked out independently
 * here. A typical test initialises a maker, gives it a 512-point curve through SetMainGamma or
 * SetYGamma, has it fill a 65536-entry table indexed by signed sample, and compares the entries
 * with its own interpolation. The Y tests also check the 2049-point final curve and the contrast
 * mix, for which ContrastTables gives the input and ContrastPoint the expected result. Curves must
 * be set before a table is requested, and work vectors such as main_answer can be read afterwards.
 * Some tests call the single conversion steps directly.
 */
#include "ExpandGammaMaker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace tavu_morvane;

namespace
{

// Entry of a 65536-entry table for sample v.
short At(std::vector<short> const& table, int v)
{
    // Sample -32768 is entry 0 and sample 0 is entry 32768. The index is not checked, so v must
    // stay within -32768..32767.
    return table[size_t(v + 32768)];
}

struct Maker
{
    ExpandGammaMaker maker;
    // EXPECT is used because the ASSERT macros return from the enclosing function, which a
    // constructor does not allow. A failed Init is therefore reported but the test carries on.
    Maker() { EXPECT_EQ(maker.Init(), ErrorNone); }
};

// Contrast tables around the neutral ramp (i + 1) * 64.
struct ContrastTables
{
    std::vector<short> low = std::vector<short>(512), high = std::vector<short>(512);
    ContrastTables()
    {
        for (int i = 0; i < 512; ++i)
        {
            // Runs from 64 - 300 = -236 at point 0 to 32768 - 300 - 511 = 31957 at point 511, so
            // it fits a short. The negative start is what takes ContrastPoint into its zero clamp.
            low[i] = short((i + 1) * 64 - 300 - i);
            // The neutral ramp itself reaches 32768 at point 511, one more than a short can hold,
            // hence the cap.
            high[i] = short(std::min((i + 1) * 64 + 700 + 2 * i, 32767));
        }
    }
};

// The normal Y gamma's single-precision contrast point.
int ContrastPoint(int value, int i, int userContrast, ContrastTables const& t)
{
    // The contrast moves the ramp value ref towards high (positive) or low (negative), and value
    // is scaled by moved / ref. At 0 the factor is exactly 1. With value 5 at point 0, contrast
    // 100 gives 5 * 764 / 64 = 59.69, rounded to 60, while -100 gives 5 * -236 / 64 = -18.4, which
    // becomes 0.
    const float c = float(userContrast) * 0.01f;
    const float ref = float(i + 1) * 64.0f;
    const float v = c > 0 ? float(value) * (((float(t.high[i]) - ref) * c + ref) / ref)
                          : float(value) * (((ref - float(t.low[i])) * c + ref) / ref);
    // Adding 0.5 and truncating rounds to nearest for non-negative results only, so anything below
    // -0.5 is set to 0.
    return v >= -0.5f ? int(v + 0.5f) : 0;
}

// The reference curve on the 4096 scale, capped at 2044.
double Reference(int k)
{
    const double t = k * (1.0 / 2044.0);
    // The linear piece covers k up to 6, since 6 / 2044 is still below 0.0031308. At k = 2044 the
    // power piece gives s = 1, so the curve passes through 860 there and keeps rising until the
    // cap.
    const double s = t < 0.0031308 ? k * 0.006320939334637964 : 1.055 * std::pow(t, 1.0 / 2.4) - 0.055;
    return std::min(860.0 * s, 2044.0);
}

// Position of point j of the 96-point curve on the 4096 scale.
int KnotPosition(int j)
{
    // The spacing doubles with each segment and the segments join without a gap: points 31, 47,
    // 63, 79 and 95 land on 256, 512, 1024, 2048 and 4096.
    if (j < 32)
        return 8 * (j + 1);
    if (j < 48)
        return 256 + 16 * (j - 31);
    if (j < 64)
        return 512 + 32 * (j - 47);
    if (j < 80)
        return 1024 + 64 * (j - 63);
    return 2048 + 128 * (j - 79);
}

} // namespace

TEST(GammaMaker, InitAndBuiltInCurve)
{
    ExpandGammaMaker m;
    EXPECT_EQ(m.old96main, nullptr);
    EXPECT_EQ(m.absMainGamma, nullptr);
    ASSERT_EQ(m.Init(), ErrorNone);
    EXPECT_EQ(m.old96main->size(), 96u);
    EXPECT_EQ(m.gamma_main->size(), 512u);
    // One more than 16384: the odd table entries average neighbouring points, so the last of them
    // reads one point past the end.
    EXPECT_EQ(m.main_answer->size(), 16385u);
    EXPECT_EQ(m.old80y->size(), 128u);
    EXPECT_EQ(m.y_gamma->size(), 512u);
    EXPECT_EQ(m.fixed_y_gamma->size(), 512u);
    EXPECT_EQ(m.y_answer->size(), 2049u);

    // The built-in curve has three parts: 220 linear points ending at 880, a 79-point roll-off
    // from 883 to 1019, then 1020 held from point 299.
    short const* fx = ExpandGammaMaker::fixedExpandYGammaTable;
    for (int i = 0; i < 220; ++i)
        ASSERT_EQ(fx[i], 4 * (i + 1)) << i;
    const std::vector<int> middle = {
        883,  887,  891,  894,  898,  901,  905,  908,  911,  914,  917,  920,  923,  926,  929,  931,
        934,  936,  939,  941,  944,  946,  948,  950,  952,  954,  956,  958,  960,  962,  964,  966,
        968,  970,  972,  974,  975,  977,  978,  980,  981,  983,  985,  986,  988,  989,  991,  992,
        994,  995,  996,  997,  998,  999,  1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009,
        1010, 1011, 1012, 1013, 1014, 1015, 1016, 1016, 1017, 1017, 1018, 1018, 1019, 1019, 1019};
    ASSERT_EQ(middle.size(), 79u);
    for (int i = 0; i < 79; ++i)
        ASSERT_EQ(fx[220 + i], middle[i]) << i;
    for (int i = 299; i < 512; ++i)
        ASSERT_EQ(fx[i], 1020) << i;
}

TEST(GammaMaker, NormalMainGamma)
{
    Maker m;
    std::vector<short> q(512), table(65536);
    for (int i = 0; i < 512; ++i)
        q[i] = short(4 * i);
    // The maker reads q through the caller's pointer when a table is built. Further down q is
    // refilled without another SetMainGamma and the next table follows the new values, so q must
    // stay alive and in place.
    m.maker.SetMainGamma(q.data());
    ASSERT_EQ(m.maker.GetNormalMainGamma(table.data()), 0);
    // Sixteen entries lie between neighbouring points, each a weighted sum with weights adding up
    // to 16. A ramp of 4 per point therefore gives 4 * x, up to the last point at 511 * 16 = 8176.
    for (int x = 0; x < 8176; ++x)
    {
        ASSERT_EQ(At(table, x), 4 * x) << x;
        ASSERT_EQ(At(table, -x), -4 * x) << x;
    }
    // Past the last point its value is held: 16 * 2044 = 32704.
    for (int x = 8176; x <= 32767; ++x)
    {
        ASSERT_EQ(At(table, x), 32704) << x;
        ASSERT_EQ(At(table, -x), -32704) << x;
    }
    // Sample -32768 has no positive counterpart to mirror, so it repeats the entry of -32767.
    EXPECT_EQ(table[0], table[1]);

    // The entry for 0 ends as the mirror of 16 q[0].
    for (int i = 0; i < 512; ++i)
        q[i] = short(100 + i);
    ASSERT_EQ(m.maker.GetNormalMainGamma(table.data()), 0);
    EXPECT_EQ(At(table, 0), -1600);
    // Entry 5 weighs point 0 by 16 - 5 = 11 and point 1 by 5, giving 1605.
    EXPECT_EQ(At(table, 5), 11 * 100 + 5 * 101);
}

TEST(GammaMaker, Resampling)
{
    Maker m;
    std::vector<short> ramp(512);
    for (int i = 0; i < 512; ++i)
        ramp[i] = short(i);
    std::vector<unsigned short> old96(96), old80(128);
    // In the ramp each value equals its index, so the output shows directly which points were
    // picked. The step between picks grows from 1 to 16.
    m.maker.From512To96(ramp, old96);
    std::vector<int> expected;
    for (int i = 0; i < 32; ++i)
        expected.push_back(i);
    for (int i = 32; i <= 64; i += 2)
        expected.push_back(i);
    for (int i = 68; i <= 128; i += 4)
        expected.push_back(i);
    for (int i = 136; i <= 256; i += 8)
        expected.push_back(i);
    for (int i = 272; i <= 496; i += 16)
        expected.push_back(i);
    ASSERT_EQ(expected.size(), 96u);
    for (int j = 0; j < 96; ++j)
        EXPECT_EQ(old96[j], expected[j]) << j;

    // Despite its name, this conversion fills 128 entries, one for every fourth input point.
    m.maker.From512To80(ramp, old80);
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ(old80[i], 4 * i);
}

TEST(GammaMaker, NormalYGammaContrast)
{
    Maker m;
    ContrastTables t;
    std::vector<short> p(512), final(2049), table(65536);
    // The offset of 5 keeps point 0 non-zero, so the sign of the mirrored entry for 0 can be seen.
    for (int i = 0; i < 512; ++i)
        p[i] = short(std::min(16 * i + 5, 16000));
    m.maker.SetYGamma(p.data());

    for (int contrast : {0, 100, -100, 37, -64})
    {
        ASSERT_EQ(m.maker.GetNormalYGamma(table.data(), final.data(), t.low.data(), t.high.data(), contrast),
                  0);
        std::vector<int> F(2049);
        for (int i = 0; i < 512; ++i)
        {
            F[i] = ContrastPoint(p[i], i, contrast, t);
            if (contrast == 0)
            {
                ASSERT_EQ(F[i], p[i]) << i;
            }
            if (contrast == 100)
            {
                // At full contrast ref cancels out of the mix, leaving value * high / ref. This
                // checks ContrastPoint itself by a shorter formula.
                ASSERT_EQ(F[i], int(float(p[i]) * float(t.high[i]) / float((i + 1) * 64) + 0.5f)) << i;
            }
            ASSERT_EQ(final[i], short(F[i])) << contrast << " " << i;
        }
        for (int i = 512; i <= 2048; ++i)
            ASSERT_EQ(final[i], final[511]);
        for (int i = 0; i < 320; ++i)
            for (int k = 0; k < 64; ++k)
            {
                // The difference is shifted before it is multiplied by k, so the step per entry is
                // a whole number. At contrast 0 it is 256 >> 6 = 4. The sum can exceed a short: at
                // point 128, 16 * 2053 = 32848 wraps to -32688, so the expected value is narrowed
                // in the same way.
                const short e = short(16 * F[i] + k * ((16 * F[i + 1] - 16 * F[i]) >> 6));
                if (i + k > 0)
                {
                    ASSERT_EQ(At(table, 64 * i + k), e) << contrast << " " << i << " " << k;
                }
                ASSERT_EQ(At(table, -64 * i - k), short(-e));
            }
        // Sample 0 belongs to both halves and ends up with the negated value, which is why the
        // positive check above skips it.
        EXPECT_EQ(At(table, 0), short(-16 * F[0]));
        // The interpolated part ends at 320 * 64 = 20480. From there the value of point 319 is
        // held, although the last segment ran towards point 320.
        for (int x = 20480; x <= 32767; ++x)
        {
            ASSERT_EQ(At(table, x), short(16 * F[319]));
            ASSERT_EQ(At(table, -x), short(-16 * F[319]));
        }
        EXPECT_EQ(table[0], table[1]);
    }
}

TEST(GammaMaker, DynamicYGammaStretch)
{
    Maker m;
    ContrastTables t;
    // The fill value 777 would reveal entries that the call leaves unwritten.
    std::vector<short> final(2049), table(65536, 777);
    ASSERT_EQ(m.maker.GetDynamicYGamma(table.data(), final.data(), t.low.data(), t.high.data(), 0, 6400,
                                       12800, 12800),
              0);

    // f = 64: the built-in curve up to point 199, then its point 200 (804) held to the end.
    std::vector<int> newY(512);
    for (int i = 0; i < 512; ++i)
        newY[i] = i < 200 ? 4 * (i + 1) : 804;
    std::vector<int> ya(2049);
    for (int o = 1; o < 2048; ++o)
    {
        // Point n of newY sits at position 4 * (n + 1), with an implied 0 at position 0. For o =
        // 6, lo = 4 and hi = 8, giving 4 + 2 * 4 / 4 = 6.
        const int hi = newY[o >> 2], lo = o < 4 ? 0 : newY[(o >> 2) - 1];
        ya[o] = lo + (o % 4) * (hi - lo) / 4;
    }
    ya[2048] = newY[511];
    for (int o = 0; o <= 2048; ++o)
        ASSERT_EQ((*m.maker.y_answer)[o], ya[o]) << o;
    EXPECT_EQ(ya[4 * 200], 800);
    EXPECT_EQ(ya[4 * 201], 804);

    // Contrast 0 keeps y_answer[4i]; the rounded four-fold expansion; 16 entries per point.
    std::vector<int> F(2049);
    for (int k = 0; k < 511; ++k)
    {
        // The midpoint is rounded up first and the quarter points are then averaged from it, so
        // the order affects the rounding. For a = 4 and b = 8 the points are 4, 5, 6, 7.
        const int a = ya[4 * k], b = ya[4 * (k + 1)], mid = (a + b + 1) >> 1;
        F[4 * k] = a;
        F[4 * k + 1] = (a + mid + 1) >> 1;
        F[4 * k + 2] = mid;
        F[4 * k + 3] = (mid + b + 1) >> 1;
    }
    // The last group has no following point to expand towards, so it holds ya[2043].
    for (int k = 2044; k <= 2048; ++k)
        F[k] = ya[2043];
    for (int i = 0; i <= 2048; ++i)
        ASSERT_EQ(final[i], F[i]) << i;
    for (int i = 0; i < 2048; ++i)
        for (int k = 0; k < 16; ++k)
            if (16 * i + k > 0)
            {
                ASSERT_EQ(At(table, 16 * i + k), short(16 * F[i] + k * (F[i + 1] - F[i]))) << i << " " << k;
            }
    // Unlike the normal Y table, negative samples are not mirrored here but give 0.
    for (int v = -32768; v <= 0; ++v)
        ASSERT_EQ(At(table, v), 0) << v;
}

TEST(GammaMaker, DynamicYGammaOutOfRangeFallsBackToNormal)
{
    // Parameters whose stretch divides by zero or reads outside the built-in curve.
    struct Case
    {
        short yBend, yEnd, yEndFinal;
    };
    const Case cases[] = {
        {6400, 6420, 12800},                       // YBend and YEnd in one 64-step: division by zero
        {6400, 6400, 6400},  {12800, 6400, 16000}, // YBend above YEnd
        {6400, 12800, 9600},                       // YEnd above YEndFinal
        {-640, 6400, 12800},                       // negative YBend
        {60, 64, 64},                              // the first stretched point reads point -15
    };
    Maker m;
    ContrastTables t;
    std::vector<short> p(512);
    // This slope differs from the built-in curve, so a match with the normal table shows that the
    // fallback uses the curve from SetYGamma.
    for (int i = 0; i < 512; ++i)
        p[i] = short(10 * i);
    m.maker.SetYGamma(p.data());
    std::vector<short> normal(65536), normalFinal(2049);
    ASSERT_EQ(m.maker.GetNormalYGamma(normal.data(), normalFinal.data(), t.low.data(), t.high.data(), 25), 0);
    for (Case const& c : cases)
    {
        std::vector<short> table(65536, 1234), final(2049, 1234);
        EXPECT_EQ(m.maker.GetDynamicYGamma(table.data(), final.data(), t.low.data(), t.high.data(), 25,
                                           c.yBend, c.yEnd, c.yEndFinal),
                  0)
            << c.yBend;
        EXPECT_EQ(table, normal) << c.yBend << " " << c.yEnd << " " << c.yEndFinal;
        EXPECT_EQ(final, normalFinal) << c.yBend;

        // Called directly, the stretch reports the bad range with -1 and must leave the answer
        // untouched.
        std::vector<unsigned short> answer(2049, 9);
        EXPECT_EQ(m.maker.OriginalVenlowDynamicYGammaCode(*m.maker.fixed_y_gamma, answer, c.yBend, c.yEnd,
                                                          c.yEndFinal),
                  -1);
        EXPECT_EQ(answer, std::vector<unsigned short>(2049, 9));
    }
}

TEST(GammaMaker, ExpandedMainGammaLandmarks)
{
    // Two camera curves on the 4096 scale: one stays below the reference (no crossing, the reference is
    // scaled to meet it at 2400, NodeUp 3840), one crosses it from above near 2880.
    struct Case
    {
        bool crossing;
        int firstFollowing; // from here on the result is the (scaled) reference
    };
    for (Case c : {Case{false, 3840 + 1800}, Case{true, 6600}})
    {
        Maker m;
        std::vector<unsigned short> g(96), answer(16385);
        // The first curve is a line of slope 1/8. The second has slope 1/2 and is capped at 1000.
        for (int j = 0; j < 96; ++j)
            g[j] = (unsigned short)(c.crossing ? std::min(KnotPosition(j) / 2, 1000) : KnotPosition(j) / 8);
        m.maker.OriginalVenlowMainGammaCode(g, answer);

        // Without a crossing the reference is scaled to the camera value at 2400, which is 2400 /
        // 8 = 300.
        const double scale = c.crossing ? 1.0 : 300.0 / Reference(2400);
        for (int k = c.firstFollowing; k <= 16384; ++k)
            ASSERT_EQ(answer[k], int(Reference(k) * scale + 0.5)) << c.crossing << " " << k;
        if (!c.crossing)
        {
            // Below NodeUp - 1800 the camera curve itself.
            for (int k = 0; k < 2040; k += 8)
                ASSERT_EQ(answer[k], k / 8) << k;
        }
        else
        {
            // Knot 1984 is the last one on the uncapped line, at 992. The next, 2048, is capped at
            // 1000, so k / 2 holds only up to there. Even k avoids halves.
            for (int k = 0; k < 1984; k += 2)
                ASSERT_EQ(answer[k], k / 2) << k;
        }
    }
}

TEST(GammaMaker, ExpandedMainGammaTable)
{
    Maker m;
    std::vector<short> q(512), table(65536);
    for (int i = 0; i < 512; ++i)
        q[i] = short(std::min(2 * i + 3, 1020));
    m.maker.SetMainGamma(q.data());
    ASSERT_EQ(m.maker.GetExpandMainGamma(table.data()), 0);
    std::vector<unsigned short> const& a = *m.maker.main_answer;
    for (int mm = 0; mm < 16384; ++mm)
    {
        // Even entries are the curve points times 16 and odd entries lie midway between two of
        // them, so 16384 steps cover the positive samples.
        ASSERT_EQ(At(table, 2 * mm + 1), short((16 * a[mm] + 16 * a[mm + 1]) >> 1)) << mm;
        ASSERT_EQ(At(table, -1 - 2 * mm), short(-At(table, 2 * mm + 1))) << mm;
        if (mm > 0)
        {
            ASSERT_EQ(At(table, 2 * mm), short(16 * a[mm])) << mm;
            ASSERT_EQ(At(table, -2 * mm), short(-16 * a[mm])) << mm;
        }
    }
    EXPECT_EQ(At(table, 0), short(-16 * a[0]));
    // Sample -32768 mirrors the extra end point a[16384], which no even positive entry reaches.
    EXPECT_EQ(table[0], short(-16 * a[16384]));
    // a = 100, 101 gives 1600, 1608, 1616: the odd entry is the mean rounded down.
    EXPECT_EQ((16 * 100 + 16 * 101) >> 1, 1608);
}

TEST(GammaMaker, ExpandedYGamma)
{
    Maker m;
    // An identity original: tableOrg[k] = k below 2032, so the answer is the built-in curve interpolated.
    std::vector<unsigned short> org(128), fix(512), answer(2049, 0);
    for (int i = 0; i < 128; ++i)
        org[i] = (unsigned short)(16 * i);
    m.maker.ReadFixedYGamma(fix);
    m.maker.OriginalVenlowYGammaCode(org, fix, answer);
    for (int k = 1; k < 2048; ++k)
    {
        // Here point i sits at position 4 * i, and the result is truncated: k = 889 lies a quarter
        // of the way from 891 to 894, so 891.75 becomes 891. Limiting i to 510 keeps i + 1 inside
        // the table and changes nothing, as the curve is flat there.
        const int i = std::min(k >> 2, 510);
        const double x = fix[i] + (k % 4) * (double(fix[i + 1]) - fix[i]) / 4;
        ASSERT_EQ(answer[k], int(x)) << k;
    }
    EXPECT_EQ(answer[2048], answer[2047]);
    EXPECT_EQ(answer[0], 0);

    ContrastTables t;
    std::vector<short> y(512), final(2049), table(65536);
    for (int i = 0; i < 512; ++i)
        y[i] = short(4 * i); // every fourth point is 16 i
    m.maker.SetYGamma(y.data());
    ASSERT_EQ(m.maker.GetExpandYGamma(table.data(), final.data(), t.low.data(), t.high.data(), 0), 0);
    // Every fourth point of y equals org, so both routes must agree. Only multiples of four are
    // compared, since these are the original points of the final curve.
    for (int k = 1; k < 511; ++k)
        ASSERT_EQ(final[4 * k], answer[4 * k]) << k;
    EXPECT_EQ(At(table, 16 * 40), short(16 * final[40]));
    EXPECT_EQ(At(table, -5), 0);
}

TEST(GammaMaker, AssignAndCompare)
{
    ExpandGammaMaker a, b;
    std::vector<short> main(512), y(512);
    a.SetMainGamma(main.data());
    a.SetYGamma(y.data());
    a.SetNormalMainGamma(main.data());
    a.sRGB[100] = 5;
    EXPECT_TRUE(a != b);
    b = a;
    EXPECT_TRUE(a == b);
    // Assignment does not carry this pointer over, and the two objects still compare equal after
    // SetNormalMainGamma was called on a alone.
    EXPECT_EQ(b.absNormalMainGamma, nullptr);
    EXPECT_EQ(b.old96main, nullptr);
    // Changing one element is enough to break equality.
    b.originalMain[4095] = 1;
    EXPECT_FALSE(a.Equal(b));

    // Without Init there are no work vectors: the tables that need them are not built.
    std::vector<short> table(65536, 3);
    EXPECT_EQ(b.GetExpandMainGamma(table.data()), -1);
    // The failed call must leave the caller's table as it was.
    EXPECT_EQ(table[100], 3);
}
