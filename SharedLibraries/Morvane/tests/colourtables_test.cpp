/*
 * Checks the colour table builders against expected values computed here in plain floating-point
 * or integer arithmetic. Small reference functions and settings structs in the unnamed namespaces
 * supply the formulas and inputs. Each test fills a builder, runs it and compares stored
 * coefficients, single colours or table nodes with the reference, mostly for exact equality, so
 * the order of shifts, truncations and clamps in the references matters as much as the formulas.
 * Setup calls come first, because the build step reads the matrices, curves and flags they leave
 * in the object. Some cases also cover refusal paths: a missing curve, an empty table, an
 * unsupported colour space and failed allocations.
 */
#include "CCompLut.h"
#include "CameraLutMakerBrenn.h"
#include "CameraLutMakerVeyra.h"
#include "Lut2D.h"
#include "Lut3D.h"
#include "Parameter.h"
#include "YcLUT.h"

#include "AddressSpaceLimit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace tavu_morvane;

namespace
{

short Limit16(double v)
{
    // Clamps first, then truncates toward zero, so 14402.6 becomes 14402 and 69337.3 becomes
    // 32767. Converting an out-of-range double to short without the clamp would be undefined.
    return short(std::max(-32768.0, std::min(32767.0, v)));
}

// Node coordinates of a 33-node axis.
int NodeY(int k)
{
    // Steps of 512 would put the last node at 16384, one past the end of a 16384-entry Y curve, so
    // it is pulled back to 16383.
    return k == 32 ? 16383 : 512 * k;
}
int NodeC(int k)
{
    // Node 16 is the neutral value 0 and node 0 is -32768. Node 32 would be 32768, which does not
    // fit a short, hence 32767.
    return k == 32 ? 32767 : 2048 * (k - 16);
}

// The chroma matrix step by its formula; coefficients in the order bgph, rgph, bgmh, rgmh, bypg, rypg,
// bymg, rymg.
RyByDy CmReference(int ry, int by, std::array<int, 8> const& k, int block)
{
    // These are R - G and B - G in 8-bit units. The division by 64 is already inside the factors
    // (0.0235833125 * 64 = 1.509332), and the return statement multiplies by 64 again.
    const double rg = ry * 0.0235833125 + by * 0.00303415625;
    const double bg = ry * 0.0079583125 + by * 0.01865915625;
    // Coefficients are in 1/1024, and the sign of the difference picks the plus or minus one. Zero
    // counts as plus.
    const double p = (rg >= 0 ? k[1] : k[3]) / 1024.0 * rg + bg;
    const double q = (bg >= 0 ? k[0] : k[2]) / 1024.0 * bg + rg;
    // The second pair is chosen by the signs of p and q, not of rg and bg, so the two steps cannot
    // be merged into one matrix.
    double cb2 = (p >= 0 ? k[4] : k[6]) / 1024.0 * p;
    double cr2 = (q >= 0 ? k[5] : k[7]) / 1024.0 * q;
    // Block 0 limits Cb and Cr to the signed 8-bit range before they go back to colour
    // differences. With block 1 only the 16-bit clamp at the end applies.
    if (block == 0)
    {
        cb2 = std::max(-128.0, std::min(127.0, cb2));
        cr2 = std::max(-128.0, std::min(127.0, cr2));
    }
    return RyByDy{Limit16((cr2 * 1.401988 + cb2 * 0.000037) * 64),
                  Limit16((cb2 * 1.771978 + cr2 * 0.000135) * 64), 0};
}

// Memory-colour settings: centre (0, 0), one target per quadrant, distance scale and gain 1.
struct MemorySettings
{
    // Centre and targets are in 1/64 units. The targets are stored as Cb, Cr pairs, so quadrant q
    // uses entries 2q and 2q + 1.
    short center[2] = {0, 0};
    short offset[8] = {640, 640, -640, 320, 320, -960, -320, -320}; // 1/64: (10, 10), (-10, 5), ...
    // 1024 stands for 1.0 here and in the gains. Quadrants 1 and 3 scale the distance by 2.0 and
    // 0.5, and quadrant 2 has gain 0.75, so reading the wrong quadrant changes the result.
    short satGain[4] = {1024, 2048, 1024, 512};
    short gain[4] = {1024, 1024, 768, 1024};
    // Heights of the pull curve at scaled distance 32, 16 and 0: 0.25, 0.5 and 1.0. From 32 it
    // falls to nothing at 64.
    short half = 256, quarter = 512, zero = 1024;
};

RyByDy MemoryReference(int ry, int by, MemorySettings const& m)
{
    const double cb0 = ry * (-8.4375e-7) + by * 0.008817828125;
    const double cr0 = ry * 0.011144890625 + by * (-2.34375e-7);
    // Bit 0 is set when Cb lies below the centre, bit 1 when Cr does. A colour exactly on the
    // centre therefore belongs to quadrant 0.
    const int q = (cb0 < m.center[0] / 64.0 ? 1 : 0) + (cr0 < m.center[1] / 64.0 ? 2 : 0);
    const double tCb = m.offset[2 * q] / 64.0, tCr = m.offset[2 * q + 1] / 64.0;
    const double x = m.satGain[q] / 1024.0 * std::hypot(cb0 - tCb, cr0 - tCr);
    const double g = m.gain[q] / 1024.0, zero = m.zero / 1024.0, quarter = m.quarter / 1024.0,
                 half = m.half / 1024.0;
    double c = 0;
    if (x < 16)
        c = ((16 - x) / 16 * (zero - quarter) + quarter) * g;
    else if (x < 32)
        c = ((32 - x) / 16 * (quarter - half) + half) * g;
    else if (x < 64)
        c = (64 - x) / 32 * half * g;
    // d is the share of the distance to the target that remains. In quadrant 0 with x = 8, c is (8
    // / 16) * 0.5 + 0.5 = 0.75, so the colour keeps a quarter of its distance. At x = 64 or more c
    // stays 0 and the colour does not move.
    const double d = c >= 0 ? 1 - std::min(c, 1.0) : 1;
    const double cb1 = d * (cb0 - tCb) + tCb, cr1 = d * (cr0 - tCr) + tCr;
    return RyByDy{Limit16((cb1 * 0.000037 + cr1 * 1.401988) * 64),
                  Limit16((cb1 * 1.771978 + cr1 * 0.000135) * 64), 0};
}

// Eight-value chroma matrices of a camera; the YCbCr nine-value ones derive from the same numbers.
struct ChromaMatrices
{
    // Nine entries suit the YCbCr matrix. The chroma matrix tests use just the first eight.
    short capture[9], base[9], a[9], d[9], f[9], st[9];
    short autoRatio[4] = {1024, 0, 0, 0};
    // The four weights apply to a, d, f and st in that order, and they add up to 1024.
    short captureRatio[4] = {256, 512, 128, 128};
    ChromaMatrices()
    {
        for (int i = 0; i < 9; ++i)
        {
            capture[i] = short(900 + i);
            base[i] = short(100 * i - 300);
            a[i] = short(10 + i);
            d[i] = short(20 - i);
            f[i] = short(-30 + 2 * i);
            st[i] = short(40);
        }
    }
    int Blend(short const* r, int i) const
    {
        // The weighted sum is shifted once, after adding. With captureRatio and i = 0 it is 2560 +
        // 10240 - 3840 + 5120 = 14080, which shifts to 13, giving -300 + 13 = -287.
        return base[i] + ((r[0] * a[i] + r[1] * d[i] + r[2] * f[i] + r[3] * st[i]) >> 10);
    }
    // Expected coefficient i for a white-balance mode.
    int Expected(white_balance_t mode, bool asShot, int i) const
    {
        switch (mode)
        {
        case WhiteBalanceAsShot:
            // The as-shot mode uses the capture matrix only when the picture carries one.
            // Otherwise the base matrix is blended with the capture ratios.
            return asShot ? capture[i] : Blend(captureRatio, i);
        case WhiteBalanceAuto:
            return Blend(autoRatio, i);
        case WhiteBalanceFlu:
        case WhiteBalanceFluH:
        case WhiteBalanceFluM:
        case WhiteBalanceFluL:
            return base[i] + f[i];
        case WhiteBalanceBulb:
            return base[i] + a[i];
        case WhiteBalanceFlash:
            return base[i] + st[i];
        // Takes in the unknown, colour temperature, grey point, daylight, cloudy and shade modes,
        // which all share the daylight delta.
        default:
            return base[i] + d[i];
        }
    }
};

const white_balance_t kAllModes[] = {WhiteBalanceUnknown,   WhiteBalanceAsShot,   WhiteBalanceColorTemp,
                                     WhiteBalanceGrayPoint, WhiteBalanceDaylight, WhiteBalanceCloudy,
                                     WhiteBalanceShade,     WhiteBalanceFlu,      WhiteBalanceFluH,
                                     WhiteBalanceFluM,      WhiteBalanceFluL,     WhiteBalanceBulb,
                                     WhiteBalanceFlash,     WhiteBalanceAuto};

Lut2D Table129()
{
    Lut2D t;
    // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns a table.
    EXPECT_EQ(t.initialize(129, 129), ErrorNone);
    return t;
}

} // namespace

TEST(CameraLutMakerVeyra, CoefficientsByWhiteBalance)
{
    ChromaMatrices m;
    for (bool asShot : {true, false})
        for (white_balance_t mode : kAllModes)
        {
            // A new object for each combination keeps coefficients from an earlier mode from
            // hiding a case that sets nothing.
            CameraLutMakerVeyra v;
            v.SetCmMaterials(m.capture, m.base, m.a, m.d, m.f, m.st, m.autoRatio, m.captureRatio, asShot);
            v.SetWhiteBalanceMode(mode);
            ASSERT_EQ(v.setCmParameters(), 0);
            // The order must match the matrix index i: entry 0 is bgph and entry 7 is rymg, as in
            // CmReference.
            const short got[8] = {v.bgph_s, v.rgph_s, v.bgmh_s, v.rgmh_s,
                                  v.bypg_s, v.rypg_s, v.bymg_s, v.rymg_s};
            for (int i = 0; i < 8; ++i)
                EXPECT_EQ(got[i], m.Expected(mode, asShot, i)) << mode << " " << asShot << " " << i;
        }
}

TEST(CameraLutMakerVeyra, ChromaMatrixAndLimits)
{
    CameraLutMakerVeyra v;
    // Only the B - G path to Cb: cr2 is 0.
    v.bypg_s = v.bymg_s = 1024;
    for (int block : {0, 1})
    {
        const RyByDy r = v.cmEffect(0, 32767, block);
        // Without the block, B - G is about 611.4, and 611.4 * 1.771978 * 64 is about 69337, which
        // saturates to 32767. Held to 127 it gives 14402.6, truncated to 14402.
        const double cb2 = block == 0 ? 127.0 : 32767 * 0.01865915625;
        EXPECT_EQ(r.by, block == 0 ? 14402 : 32767); // Cb held to 127 without the block
        EXPECT_EQ(r.ry, short(cb2 * 0.000037 * 64));
        EXPECT_EQ(r.dy, 0);
    }

    // All eight coefficients differ, so swapping two of them, or taking plus for minus, shows up
    // in the samples.
    const std::array<int, 8> k = {1100, 950, 1300, 870, 1024, 1180, 990, 1060};
    v.bgph_s = short(k[0]), v.rgph_s = short(k[1]), v.bgmh_s = short(k[2]), v.rgmh_s = short(k[3]);
    v.bypg_s = short(k[4]), v.rypg_s = short(k[5]), v.bymg_s = short(k[6]), v.rymg_s = short(k[7]);
    const RyByDy neutral = v.cmEffect(0, 0, 0);
    EXPECT_EQ(neutral.ry, 0);
    EXPECT_EQ(neutral.by, 0);
    const int samples[][2] = {{1000, -2000},   {-5000, 3000}, {20000, 20000},
                              {-32768, 32767}, {300, 7},      {-7, -300}};
    for (auto const& s : samples)
        for (int block : {0, 1})
        {
            const RyByDy got = v.cmEffect(short(s[0]), short(s[1]), block);
            const RyByDy want = CmReference(s[0], s[1], k, block);
            EXPECT_EQ(got.ry, want.ry) << s[0] << " " << s[1] << " " << block;
            EXPECT_EQ(got.by, want.by) << s[0] << " " << s[1] << " " << block;
        }
}

TEST(CameraLutMakerVeyra, MemoryColour)
{
    MemorySettings m;
    CameraLutMakerVeyra v;
    // The first argument is the draw-through flag; 0 turns the memory colour step on. The curve
    // heights follow in the order half, quarter, zero.
    v.SetMemoryColorMaterials(0, m.center, m.half, m.quarter, m.zero, m.gain, m.satGain, m.offset);
    // Samples near and far from the targets of every quadrant, beyond 64 and exactly at distance 0.
    const int samples[][2] = {{1000, 1000}, {1254, 1134}, {-600, 300}, {12000, -9000}, {-25000, -25000},
                              {7000, 2000}, {0, 0},       {-32768, 0}, {400, -4000},   {15000, 15000}};
    for (auto const& s : samples)
    {
        const RyByDy got = v.memoryEffect(short(s[0]), short(s[1]));
        const RyByDy want = MemoryReference(s[0], s[1], m);
        EXPECT_EQ(got.ry, want.ry) << s[0] << " " << s[1];
        EXPECT_EQ(got.by, want.by) << s[0] << " " << s[1];
    }
    // Far from every target (x >= 64) the colour only passes through Cb, Cr and back.
    const RyByDy far = v.memoryEffect(-32000, 32000);
    // This colour has Cb about 282 and Cr about -357, so it falls in quadrant 2 with target (5,
    // -15). Its scaled distance is about 440, far beyond 64.
    const double cb0 = -32000 * (-8.4375e-7) + 32000 * 0.008817828125;
    const double cr0 = -32000 * 0.011144890625 + 32000 * (-2.34375e-7);
    EXPECT_EQ(far.by, short((cb0 * 1.771978 + cr0 * 0.000135) * 64));
    EXPECT_EQ(far.ry, short((cb0 * 0.000037 + cr0 * 1.401988) * 64));

    // With draw-through set the input comes back exactly, without even the rounding of a trip
    // through Cb and Cr.
    v.absDrawThrough = 1;
    const RyByDy through = v.memoryEffect(1234, -567);
    EXPECT_EQ(through.ry, 1234);
    EXPECT_EQ(through.by, -567);
}

TEST(CameraLutMakerVeyra, MakesTheCameraTable)
{
    ChromaMatrices mats;
    MemorySettings mem;
    // With draw-through 1 the table holds the chroma matrix step alone; with 0 the memory colour
    // step follows it.
    for (short through : {short(1), short(0)})
        for (int block : {0, 1})
        {
            CameraLutMakerVeyra v;
            v.setSize(129, 129);
            // The arrays are handed over before mats.base receives its daylight values below. On
            // the first pass the comparison with k can hold only if the maker reads base later,
            // through the pointer.
            v.SetCmMaterials(mats.capture, mats.base, mats.a, mats.d, mats.f, mats.st, mats.autoRatio,
                             mats.captureRatio, false);
            v.SetMemoryColorMaterials(through, mem.center, mem.half, mem.quarter, mem.zero, mem.gain,
                                      mem.satGain, mem.offset);
            // Daylight: Base + DeltaD, scaled up to usable coefficients.
            for (int i = 0; i < 8; ++i)
                mats.base[i] = short(1024 - mats.d[i] + 16 * i);
            v.SetWhiteBalanceMode(WhiteBalanceDaylight);
            // The sums come out as 1024, 1040 and so on up to 1136, that is 1.0 to about 1.11.
            std::array<int, 8> k;
            for (int i = 0; i < 8; ++i)
                k[i] = mats.base[i] + mats.d[i];

            Lut2D t = Table129();
            ASSERT_EQ(v.makeCameraLut(&t, block), 0);
            for (int i = 0; i < 129; ++i)
                for (int j = 0; j < 129; ++j)
                {
                    // The first table index runs over ry and the second over by. Node 128 would be
                    // 32768, so it is held to 32767.
                    const int ry = i == 128 ? 32767 : -32768 + 512 * i;
                    const int by = j == 128 ? 32767 : -32768 + 512 * j;
                    // The memory step receives the matrix result already cut to 16 bits, so the
                    // reference must round between the two steps as well.
                    RyByDy want = CmReference(ry, by, k, block);
                    if (through == 0)
                        want = MemoryReference(want.ry, want.by, mem);
                    const RyByDy got = t.getGridPoint(i, j);
                    ASSERT_EQ(got.ry, want.ry) << i << " " << j;
                    ASSERT_EQ(got.by, want.by) << i << " " << j;
                    ASSERT_EQ(got.dy, 0);
                }
        }

    CameraLutMakerVeyra a, b;
    a.setSize(129, 129);
    // Two makers that differ only in their table size compare unequal, and equal again once the
    // sizes match.
    EXPECT_TRUE(a != b);
    b.setSize(129, 129);
    EXPECT_TRUE(a == b);
}

TEST(CameraLutMakerBrenn, ResamplesTheCameraTable)
{
    // Without a camera table (or with one the bilinear lookup cannot read) the target keeps its nodes.
    Lut2D small;
    ASSERT_EQ(small.initialize(17, 17), ErrorNone);
    small.setThroughLut();
    for (Lut2D* camera : {static_cast<Lut2D*>(nullptr), &small})
    {
        CameraLutMakerBrenn maker;
        maker.setBrennParameters(camera);
        Lut2D t = Table129();
        for (int i = 0; i < 129; ++i)
            for (int j = 0; j < 129; ++j)
                t.setGridPoint(i, j, RyByDy{short(i), short(j), 77});
        // The return value is 0 even when no resampling takes place, so only the untouched node
        // values, including the marker 77, show that the table was left alone.
        ASSERT_EQ(maker.makeCameraLut(&t), 0);
        for (int i = 0; i < 129; ++i)
            for (int j = 0; j < 129; ++j)
            {
                const RyByDy n = t.getGridPoint(i, j);
                ASSERT_EQ(n.ry, i);
                ASSERT_EQ(n.by, j);
                ASSERT_EQ(n.dy, 77);
            }
    }

    // A camera table that halves Cb and negates Cr.
    Lut2D camera = Table129();
    for (int i = 0; i < 129; ++i)
        for (int j = 0; j < 129; ++j)
        {
            // This table is indexed by Cb and Cr, not by colour differences. Its ry field carries
            // the new Cb and its by field the new Cr.
            const int cb = i == 128 ? 32767 : -32768 + 512 * i;
            const int cr = j == 128 ? 32767 : -32768 + 512 * j;
            // Halving keeps the negated value in range: -32768 becomes 16384. The dy of 1024
            // stored here must not reach the target, where 0 is expected.
            camera.setGridPoint(i, j, RyByDy{short(cb / 2), short(-cr / 2), 1024});
        }
    CameraLutMakerBrenn maker;
    maker.setSize(129, 129);
    maker.setBrennParameters(&camera);
    Lut2D t = Table129();
    ASSERT_EQ(maker.makeCameraLut(&t), 0);
    for (int i = 0; i < 129; i += 4)
        for (int j = 0; j < 129; j += 3)
        {
            const int ry = i == 128 ? 32767 : -32768 + 512 * i;
            const int by = j == 128 ? 32767 : -32768 + 512 * j;
            // Fixed-point factors turn the differences into Cb (4623 / 8192, about 0.564) and Cr
            // (5873 / 8192, about 0.717). For by = 16384, Cb is 9246.
            const RyByDy r = camera.get(short((by * 4623) >> 13), short((ry * 5873) >> 13));
            const RyByDy n = t.getGridPoint(i, j);
            // The fields cross over on the way back: Cr gives ry and Cb gives by. A halved Cb of
            // 4623 yields by = (4623 * 3629) >> 11 = 8191, half of the 16384 that went in.
            ASSERT_EQ(n.ry, short((r.by * 11485) >> 13)) << i << " " << j;
            ASSERT_EQ(n.by, short((r.ry * 3629) >> 11)) << i << " " << j;
            ASSERT_EQ(n.dy, 0);
        }

    CameraLutMakerBrenn other;
    EXPECT_TRUE(other != maker);
    other.setSize(129, 129);
    // The two makers still hold different camera tables, so equality here does not depend on that
    // pointer.
    EXPECT_TRUE(other == maker);
}

TEST(CCompLut, ExposureFloorAndGreenInverse)
{
    CCompLut c;
    EXPECT_EQ(c.userFlagHueTurnBlock, 1);
    EXPECT_EQ(c.chipID, ChipUnknown);
    // Exposure is in 1/64, so the floor of 64 is a gain of 1.0. Smaller and negative values are
    // raised to it, larger ones pass unchanged.
    const int cases[][2] = {{0, 64},  {1, 64},    {63, 64},   {64, 64},
                            {65, 65}, {-300, 64}, {300, 300}, {32767, 32767}};
    for (auto const& e : cases)
    {
        c.setUnivAdjustExposure(short(e[0]));
        EXPECT_EQ(c.univAdjustExposure, e[1]) << e[0];
    }

    short weights[3] = {2449, 4809, 934};
    c.setUnivYMtx(weights);
    // This compares addresses, not contents: the object keeps the caller's array, which must stay
    // alive as long as it is used.
    EXPECT_EQ(c.univYMtx, weights);
    // Weights are in 1/8192. The green weight 4809 is about 0.587, and its inverse, about 1.7035,
    // is stored as 13954.
    EXPECT_EQ(c.inverseG, short(int(1.0 / (4809 * 0.0001220703125) * 8192)));
    // The camera's default weight 0 has no inverse (no division by zero).
    short zero[3] = {0, 0, 0};
    c.setUnivYMtx(zero);
    EXPECT_EQ(c.inverseG, 0);
}

TEST(CCompLut, InverseMatrix)
{
    struct Case
    {
        std::array<short, 9> m;
        // Set when the determinant, shifted down by 10, is zero. The identity matrix is then
        // expected instead of an inverse.
        bool identity;
    };
    const Case cases[] = {
        {{1024, 0, 0, 0, 1024, 0, 0, 0, 1024}, false},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0}, true},                  // singular
        {{1024, 2048, 512, 1024, 2048, 512, 7, 9, 11}, true}, // two equal rows
        {{31, 0, 0, 0, 32, 0, 0, 0, 1024}, true},             // determinant 992
        {{32, 0, 0, 0, 32, 0, 0, 0, 1024}, false},            // determinant 1024
        {{-1024, 0, 0, 0, 1024, 0, 0, 0, 1024}, false},       // negative
        {{1200, -150, -50, -200, 1300, -100, 30, -400, 1400}, false},
        {{300, 900, -100, 800, 100, 200, 50, 60, 700}, false},                        // negative determinant
        {{32767, -32768, 32767, -32768, 32767, -32768, 32767, 32767, -32768}, false}, // 64-bit sums
    };
    for (Case const& c : cases)
    {
        // A difference of two shifted products can reach about 2^21, and another 16-bit factor
        // brings it near 2^36, so 32-bit arithmetic would overflow.
        const int64_t m00 = c.m[0], m01 = c.m[1], m02 = c.m[2], m10 = c.m[3], m11 = c.m[4], m12 = c.m[5],
                      m20 = c.m[6], m21 = c.m[7], m22 = c.m[8];
        // Each product is shifted on its own before the subtraction. Shifting the difference
        // instead could change the low bits and with them the divisor.
        const int64_t det = m00 * (((m11 * m22) >> 10) - ((m12 * m21) >> 10)) +
                            m20 * (((m01 * m12) >> 10) - ((m02 * m11) >> 10)) +
                            m10 * (((m02 * m21) >> 10) - ((m01 * m22) >> 10));
        // For the diagonal 31, 32, 1024 the determinant is 31 * 32 = 992, so k is 0. With 32 in
        // place of 31 it is 1024 and k is 1, the smallest positive divisor.
        const int64_t k = det >> 10;
        ASSERT_EQ(k == 0, c.identity) << c.m[0];
        std::array<short, 9> want;
        if (c.identity)
            want = {1024, 0, 0, 0, 1024, 0, 0, 0, 1024};
        else
            want = {short((m11 * m22 - m12 * m21) / k), short((m02 * m21 - m01 * m22) / k),
                    short((m01 * m12 - m02 * m11) / k), short((m12 * m20 - m10 * m22) / k),
                    short((m00 * m22 - m02 * m20) / k), short((m02 * m10 - m00 * m12) / k),
                    short((m10 * m21 - m11 * m20) / k), short((m01 * m20 - m00 * m21) / k),
                    short((m00 * m11 - m01 * m10) / k)};
        std::array<short, 9> got{};
        // The call reports 0 for singular input too, so a caller cannot tell the identity fallback
        // from a real inverse by the return value.
        ASSERT_EQ(CCompLut::inverseMatrix(c.m.data(), got.data()), 0);
        EXPECT_EQ(got, want) << c.m[0] << " det " << det;
    }
    // The negative diagonal inverts to itself.
    std::array<short, 9> neg{}, inv{};
    neg = {-1024, 0, 0, 0, 1024, 0, 0, 0, 1024};
    CCompLut::inverseMatrix(neg.data(), inv.data());
    EXPECT_EQ(inv, neg);
}

TEST(CCompLut, ReadyLmAeWb)
{
    CCompLut c;
    // Twelve values are passed, but the expected result follows from the first nine; the trailing
    // fives have no influence.
    short linear[12] = {1024, 0, 0, 0, 1024, 0, 0, 0, 1024, 5, 5, 5};
    short wb[3] = {2048, 1024, 512};
    short out[9];
    ASSERT_EQ(c.readyLmAeWb(linear, 128, wb, out), 0);
    // An address comparison again: the object points at the caller's output buffer after the call.
    EXPECT_EQ(c.invUnivLmAeWb, out);
    // Gains 4096, 2048, 1024 on the diagonal: determinant 4096 * 2048, K = 8192.
    const short want[9] = {256, 0, 0, 0, 512, 0, 0, 0, 1024};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(out[i], want[i]) << i;

    // Extreme gains: the products are formed wide (UBSan-clean), stored as 16 bits.
    short big[12] = {32767, -32768, 32767, 100, 32767, -5, 7, 8, 32767, 0, 0, 0};
    short bigWb[3] = {32767, 32767, 32767};
    EXPECT_EQ(c.readyLmAeWb(big, 32767, bigWb, out), 0);
}

TEST(CCompLut, InverseGammaTables)
{
    CCompLut c;
    // A monotone main gamma: identity up to 1000, then twice as steep, held at 32767.
    std::vector<short> mainGamma(65536), inverseMain(65536, 999), yGamma(65536), inverseY(16384);
    auto mainValue = [](int v)
    {
        const int a = std::abs(v);
        const int f = a <= 1000 ? a : std::min(1000 + 2 * (a - 1000), 32767);
        return v < 0 ? -f : f;
    };
    // The tables cover the full signed range with index v + 32768, so level 0 sits in the middle.
    // An int counter is needed, since a short could not pass 32767.
    for (int v = -32768; v <= 32767; ++v)
    {
        mainGamma[v + 32768] = short(mainValue(v));
        yGamma[v + 32768] = short(v);
    }
    c.createInvUnivMainGamma(mainGamma.data(), inverseMain.data());
    c.createInvUnivYGamma(yGamma.data(), inverseY.data());
    EXPECT_EQ(c.univMainGamma, mainGamma.data());
    EXPECT_EQ(c.invUnivYGamma, inverseY.data());
    for (int j = 0; j <= 32767; ++j)
    {
        // Smallest i >= 0 whose successor reaches j (or 32767).
        int lo = 0, hi = 32767;
        // Binary search works because the curve does not fall. For j = 1004 the curve first
        // reaches it at 1002, so the answer is 1001, one step before.
        while (lo < hi)
        {
            const int mid = (lo + hi) / 2;
            if (mainValue(mid + 1) >= j)
                hi = mid;
            else
                lo = mid + 1;
        }
        ASSERT_EQ(inverseMain[32768 + j], lo) << j;
        if (j > 0)
        {
            ASSERT_EQ(inverseMain[32768 - j], -lo) << j;
        }
    }
    EXPECT_EQ(inverseMain[0], 999); // level -32768 is not written
    EXPECT_EQ(inverseY[0], 0);
    // With an identity gamma the same rule gives j - 1, since it finds the entry whose successor
    // reaches j. This table holds only levels from 0 up.
    for (int j = 1; j <= 16383; ++j)
        ASSERT_EQ(inverseY[j], j - 1) << j;
}

TEST(CCompLut, ChromaSuppressThresholds)
{
    std::vector<short> identity(65536), inverseMain(65536), inverseY(16384);
    for (int v = -32768; v <= 32767; ++v)
        identity[v + 32768] = short(v);
    Parameter camera("suppress");
    struct Case
    {
        short high, low, exposure;
        // The low threshold is scaled by the ratio of the raw settings, not inverted through the
        // tables. For 30000 and 3000 the high result is 16381, and 16381 * 3000 / 30000 gives
        // 1638; the divisor is the setting before it was held to 16383.
        int wantHigh, wantLow;
    };
    // With identity gammas the inverse entries are t - 1 twice: high = ((t - 2) * exposure) >> 6.
    const Case cases[] = {
        {8000, 4000, 64, 7998, 3999},
        {8000, 4000, 128, 15996, 7998},
        {30000, 3000, 64, 16381, 1638}, // t held to 16383
        {16383, 100, 1024, 32767, 200}, // w held to 32767
        {-500, 100, 64, 0, 0},          // a negative threshold reads entry 0, not before the table
        {0, 4000, 64, 0, 0},            // no division by the zero high threshold
    };
    for (Case const& k : cases)
    {
        CCompLut c;
        // The camera block and the call below carry the same thresholds, so the two sources agree.
        camera.absYHighChromaSuppressThreshold = k.high;
        camera.absYLowChromaSuppressThreshold = k.low;
        c.setSourceAdj(&camera);
        // Both inverse tables are built before the thresholds are set, because the thresholds are
        // looked up in them.
        c.createInvUnivMainGamma(identity.data(), inverseMain.data());
        c.createInvUnivYGamma(identity.data(), inverseY.data());
        ASSERT_EQ(c.SetChromaSuppressInformation(0, k.high, 0, k.low, k.exposure), 0);
        EXPECT_EQ(c.univYHighChromaSuppressThreshold, k.wantHigh) << k.high << " " << k.exposure;
        EXPECT_EQ(c.univYLowChromaSuppressThreshold, k.wantLow) << k.high << " " << k.exposure;
    }
}

TEST(CCompLut, ColorMatrixByWhiteBalance)
{
    ChromaMatrices m;
    Parameter camera("matrix");
    std::copy(m.capture, m.capture + 9, camera.absCaptureYCbCrMtx);
    std::copy(m.base, m.base + 9, camera.absYCbCrMtxBase);
    std::copy(m.a, m.a + 9, camera.absYCbCrMtxDeltaA);
    std::copy(m.d, m.d + 9, camera.absYCbCrMtxDeltaD);
    std::copy(m.f, m.f + 9, camera.absYCbCrMtxDeltaF);
    std::copy(m.st, m.st + 9, camera.absYCbCrMtxDeltaSt);
    std::copy(m.autoRatio, m.autoRatio + 4, camera.absAutoYCbCrMtxBlendRatio);
    for (white_balance_t mode : kAllModes)
    {
        CCompLut c;
        c.setSourceAdj(&camera);
        short out[9];
        ASSERT_EQ(c.SetColorMatrixInformation(ChipBrenn, mode, out), 0);
        EXPECT_EQ(c.chipID, ChipBrenn);
        EXPECT_EQ(c.lastUserWhiteBalanceMode, mode);
        // The as-shot mode is expected to give the capture matrix, hence the fixed true.
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(out[i], m.Expected(mode, true, i)) << mode << " " << i;
        // The double members hold the same matrix in units of 1.0, row by row: a12 is entry 5.
        EXPECT_DOUBLE_EQ(c.a00, out[0] / 1024.0);
        EXPECT_DOUBLE_EQ(c.a12, out[5] / 1024.0);
        EXPECT_DOUBLE_EQ(c.a22, out[8] / 1024.0);
    }
    // Auto with ratios (1024, 0, 0, 0) is Base + DeltaA.
    EXPECT_EQ(m.Expected(WhiteBalanceAuto, true, 4), m.base[4] + m.a[4]);
}

TEST(CCompLut, BeginningTable)
{
    std::vector<short> compression(16384, 1024);
    Lut3D t("beggining 3D-LUT", 's', 's');
    ASSERT_EQ(t.initialize(33, 33, 33), ErrorNone);
    t.setRyBy1dGamma(1.5);
    // Linear value of a colour-difference node, read from the table's own inverse gamma curve, so
    // the expected values follow whatever setRyBy1dGamma stored.
    auto linear = [&](int k) { return int(t.invRyByLut1d[NodeC(k) + 32768]); };

    // Hue-turn block on, curve 1024: the identity in linear colour differences; half the curve halves.
    for (int i = 8192; i < 16384; ++i)
        compression[i] = 512;
    CCompLut c;
    c.setChromaCompression1D(compression.data());
    ASSERT_EQ(c.makeCCompLut(&t), 0);
    for (int yi = 0; yi < 33; ++yi)
        for (int ri = 0; ri < 33; ri += 2)
            for (int bi = 0; bi < 33; bi += 3)
            {
                const YRyBy n = t.getGridPoint(yi, ri, bi);
                // Node 16 is exactly 8192, the first level where the curve drops from 1.0 to 0.5.
                const int r = NodeY(yi) >= 8192 ? 512 : 1024;
                ASSERT_EQ(n.y, NodeY(yi));
                ASSERT_EQ(n.ry, short((linear(ri) * r) >> 10));
                ASSERT_EQ(n.by, short((linear(bi) * r) >> 10));
            }
    // The table is prepared for the rounded lookup.
    EXPECT_EQ(t.lut3dFast2[24 * (1 + 33 * (16 + 33 * 16))], 512);

    // Block off: the fixed hue turn, saturating at the ends of the range. The turn nearly undoes itself,
    // so only a colour difference of -32768 on both axes reaches past 16 bits.
    t.invRyByLut1d[0] = -32768;
    c.SetUserFlagHueTurnBlock(0);
    ASSERT_EQ(c.makeCCompLut(&t), 0);
    int saturated = 0;
    for (int ri = 0; ri < 33; ++ri)
        for (int bi = 0; bi < 33; ++bi)
        {
            const double m = linear(ri) * 0.0235833125 + linear(bi) * 0.00303415625;
            const double h = linear(ri) * 0.0079583125 + linear(bi) * 0.01865915625;
            // For ry the factors combine to 0.0235833125 * 0.701012 - 0.0079583125 * 0.113991,
            // almost exactly 1 / 64, while the by parts cancel. After the * 64 the input comes
            // back nearly unchanged.
            const short wantRy = Limit16((m * 0.701012 + h * -0.113991) * 64);
            const short wantBy = Limit16((m * -0.298988 + h * 0.886009) * 64);
            const YRyBy n = t.getGridPoint(7, ri, bi);
            ASSERT_EQ(n.ry, wantRy) << ri << " " << bi;
            ASSERT_EQ(n.by, wantBy) << ri << " " << bi;
            saturated += (m * 0.701012 + h * -0.113991) * 64 < -32768.0;
        }
    // Guards the test itself: at least one node must go past -32768 before clamping, or the
    // saturation would not have been exercised.
    EXPECT_GT(saturated, 0);
    EXPECT_EQ(t.getGridPoint(0, 0, 0).ry, -32768);
    // Rebuilds the curve to undo the value written into its first entry, since the table is used
    // again below.
    t.setRyBy1dGamma(1.5);

    // Brenn chips go through the YCbCr matrix afterwards.
    Parameter camera("brenn");
    // The first row adds up to 1024, so a grey keeps its luminance. Only the base matrix is
    // filled, and daylight adds its delta, so the expected values rely on that delta being zero in
    // a new Parameter.
    const short ycc[9] = {300, 600, 124, -170, -340, 512, 512, -430, -82};
    std::copy(ycc, ycc + 9, camera.absYCbCrMtxBase);
    CCompLut b;
    b.setSourceAdj(&camera);
    b.SetUserFlagHueTurnBlock(1);
    b.setChromaCompression1D(compression.data());
    short out[9];
    // Has to come before the build: it sets the chip and the matrix that the extra step uses.
    b.SetColorMatrixInformation(ChipBrenn, WhiteBalanceDaylight, out);
    ASSERT_EQ(b.makeCCompLut(&t), 0);
    for (int yi : {0, 10, 32})
        for (int ri : {0, 15, 16, 30})
            for (int bi : {2, 16, 32})
            {
                const int r = NodeY(yi) >= 8192 ? 512 : 1024;
                // The compressed differences are cut to 16 bits before the matrix step, so the
                // reference must start from these integers and not from the exact products.
                const short y0 = short(NodeY(yi)), ry0 = short((linear(ri) * r) >> 10),
                            by0 = short((linear(bi) * r) >> 10);
                // Adding Y back to the differences gives R and B in 8-bit units. G then follows by
                // solving the luminance equation, where 1.7035 is the inverse of the green weight.
                const double yd = y0 / 64.0, R = ry0 / 64.0 + yd, B = by0 / 64.0 + yd;
                const double G = (R * -0.299 + yd + B * -0.11399) * 1.703519471227556;
                const double a[9] = {ycc[0] / 1024.0, ycc[1] / 1024.0, ycc[2] / 1024.0,
                                     ycc[3] / 1024.0, ycc[4] / 1024.0, ycc[5] / 1024.0,
                                     ycc[6] / 1024.0, ycc[7] / 1024.0, ycc[8] / 1024.0};
                const double cb = R * a[3] + G * a[4] + B * a[5], cr = R * a[6] + G * a[7] + B * a[8];
                const YRyBy n = t.getGridPoint(yi, ri, bi);
                // The result is truncated through int, without the clamp that Limit16 applies in
                // the hue-turn case.
                EXPECT_EQ(n.y, short(int((R * a[0] + G * a[1] + B * a[2]) * 64))) << yi << ri << bi;
                EXPECT_EQ(n.ry, short(int((cb * 0.000037 + cr * 1.401988) * 64)));
                EXPECT_EQ(n.by, short(int((cb * 1.771978 + cr * 0.000135) * 64)));
            }

    // Without its curve (block on) or on an empty table nothing is built.
    CCompLut bare;
    EXPECT_EQ(bare.makeCCompLut(&t), -1);
    Lut3D empty;
    // This object has already built tables, so the refusal comes from the empty table and not from
    // its settings.
    EXPECT_EQ(c.makeCCompLut(&empty), -1);
}

TEST(CCompLut, CompareByCompressionCurve)
{
    std::vector<short> a(16384, 1024), b(16384, 1024);
    CCompLut x, y;
    x.setChromaCompression1D(a.data());
    y.setChromaCompression1D(b.data());
    EXPECT_TRUE(x == y);
    // Changing the last entry after both pointers were handed over must show, so the comparison
    // reads the curves' contents up to index 16383.
    b[16383] = 0;
    EXPECT_TRUE(x != y);
}

namespace
{

// Camera compression settings: widening up to 84/128, grey blend rising from 0 to 128.
struct CameraCompression
{
    int rate = 128;
    int comp[8];
    int bright[29];
    int dark[29];
    CameraCompression()
    {
        for (int i = 0; i < 8; ++i)
            comp[i] = 12 * i;
        // Integer division gives 0, 4, 9 and so on, ending at exactly 128 for i = 28, which is
        // full blend on the 1/128 scale.
        for (int i = 0; i < 29; ++i)
            bright[i] = dark[i] = i * 128 / 28;
    }
};

// Node value of 8-bit output levels, by the table's formula.
YRyBy FromLevels(int yq, int cbq, int crq)
{
    const double l = 0.00392156862745098;
    // Level 0 maps to 128 / 255 - 0.5, about 0.00196, not to zero. That small offset is why
    // neutral colours get non-zero node values.
    const double yn = yq * l, cbn = (cbq + 128) * l - 0.5, crn = (crq + 128) * l - 0.5;
    // Adding yn and then subtracting it looks redundant but can change the last bits of the
    // double, and the truncation to int could expose that.
    return YRyBy{short(int(yq * 64.25098039215686 - 1)),
                 short(int((((cbn * 0.000037 + yn) + crn * 1.401988) - yn) * 16384 - 1)),
                 short(int((((cbn * 1.771978 + yn) + crn * 0.000135) - yn) * 16384 - 1))};
}

} // namespace

TEST(YcLUT, BuildsBothTables)
{
    YcLUT yc;
    EXPECT_EQ(yc.name(), "ycComp 3D-LUT");
    EXPECT_EQ(yc.inputColorSpace(), 's');
    EXPECT_EQ(yc.outputColorSpace(), 'w');
    EXPECT_EQ(yc.YcLut_sRGB, nullptr);
    EXPECT_NE(yc.buildID, nullptr);

    CameraCompression c;
    ASSERT_EQ(yc.Init(c.rate, c.comp, c.bright, c.dark), ErrorNone);
    ASSERT_NE(yc.YcLut_sRGB, nullptr);
    ASSERT_NE(yc.YcLut_Adobe, nullptr);
    EXPECT_EQ(yc.lut3d, nullptr); // its own table part stays unfilled

    // Levels 0, -1, +1 of both colour differences.
    const YRyBy zero = FromLevels(0, 0, 0), minus = FromLevels(0, -1, -1), plus = FromLevels(0, 1, 1);
    // Traced for level 0: 0.00196 * 1.771978 * 16384 is about 56.9, less 1 is 55.9, truncated to
    // 55.
    EXPECT_EQ(zero.by, 55);
    EXPECT_EQ(zero.ry, 44);
    EXPECT_EQ(minus.by, -57);
    EXPECT_EQ(minus.ry, -46);
    EXPECT_EQ(plus.by, 169);
    EXPECT_EQ(plus.ry, 134);
    EXPECT_EQ(zero.y, -1);

    // The extreme chroma levels through the same formula give the bounds for the scan of the nodes
    // below.
    const YRyBy hi = FromLevels(255, 127, 127), lo = FromLevels(0, -127, -127);
    for (Lut3D const* t : {yc.YcLut_sRGB, yc.YcLut_Adobe})
    {
        EXPECT_EQ(t->GetYGridSize(), 33);
        EXPECT_FALSE(t->isThrough());
        EXPECT_EQ(t->ryByLut1D[65536], 32767); // gamma 1.5 on the colour-difference axes
        // Neutral nodes come back at chroma level 0; away from black and white their Y is unchanged.
        for (int yi = 2; yi <= 30; ++yi)
        {
            const YRyBy n = t->getGridPoint(yi, 16, 16);
            EXPECT_EQ(n.ry, 44) << yi;
            EXPECT_EQ(n.by, 55) << yi;
            // Scales Y by 255 / 256 before reducing it to an 8-bit level. Node 16 gives 8160, and
            // 8160 / 64 is level 127.
            const int inY = int(512 * yi * 0.99609375);
            EXPECT_EQ(n.y, FromLevels(inY / 64, 0, 0).y) << yi;
        }
        EXPECT_EQ(t->getGridPoint(0, 16, 16).y, -1);
        // Every node lies inside the chroma limit (8-bit levels -127..127).
        for (int yi = 0; yi < 33; ++yi)
            for (int ri = 0; ri < 33; ++ri)
                for (int bi = 0; bi < 33; ++bi)
                {
                    const YRyBy n = t->getGridPoint(yi, ri, bi);
                    ASSERT_GE(n.by, lo.by);
                    ASSERT_LE(n.by, hi.by);
                    ASSERT_GE(n.ry, lo.ry);
                    ASSERT_LE(n.ry, hi.ry);
                    ASSERT_GE(n.y, -1);
                    ASSERT_LE(n.y, hi.y);
                }
    }
    EXPECT_TRUE(*yc.YcLut_sRGB != *yc.YcLut_Adobe);

    // A second build with the same camera values gives the same tables.
    YcLUT again;
    ASSERT_EQ(again.Init(c.rate, c.comp, c.bright, c.dark), ErrorNone);
    EXPECT_TRUE(*again.YcLut_sRGB == *yc.YcLut_sRGB);
    EXPECT_TRUE(*again.YcLut_Adobe == *yc.YcLut_Adobe);
}

TEST(YcLUT, OneTableBuilder)
{
    CameraCompression c;
    YcCompLut maker;
    Lut3D t;
    ASSERT_EQ(maker.Init(&t, 17, 17, 17, ColorSpaceAdobe, c.rate, c.comp, c.bright, c.dark), 0);
    EXPECT_EQ(t.GetRyGridSize(), 17);
    // On a 17-node axis the middle index is 8, so this is a neutral node and takes the same values
    // as node 16 of a 33-node table.
    EXPECT_EQ(t.getGridPoint(8, 8, 8).by, 55);
    EXPECT_EQ(t.getGridPoint(8, 8, 8).ry, 44);

    // No gamut tables for other spaces: refused, the table untouched.
    Lut3D other;
    ASSERT_EQ(other.initialize(3, 3, 3), ErrorNone);
    // A recognisable node value, used to prove that the refused build wrote nothing.
    other.setGridPoint(1, 1, 1, YRyBy{7, 8, 9});
    EXPECT_EQ(maker.Init(&other, 3, 3, 3, ColorSpaceWideGammutRGB, c.rate, c.comp, c.bright, c.dark),
              ErrorInit);
    EXPECT_EQ(other.getGridPoint(1, 1, 1).ry, 8);
}

TEST(YcLUT, FailedAllocationLeavesNoTable)
{
    if (!MORVANE_ADDRESS_LIMIT_USABLE)
        GTEST_SKIP() << "the address sanitizer aborts on a failed allocation";
    CameraCompression c;
    // About 3.9 MB per table: no room at all, room for the first table only.
    for (size_t headroom : {size_t(1) << 20, size_t(6) << 20})
    {
        const int result = RunWithAddressSpaceLimit(
            headroom,
            [&]
            {
                YcLUT yc;
                if (yc.Init(c.rate, c.comp, c.bright, c.dark) != ErrorMemory)
                    return 1;
                // After a failure the pointers must all be null, including that of a first table
                // that did fit. Result 1 means a wrong error code and 2 a pointer left set.
                return yc.YcLut_sRGB == nullptr && yc.YcLut_Adobe == nullptr && yc.YclutMaler == nullptr ? 0
                                                                                                         : 2;
            });
        EXPECT_EQ(result, 0) << headroom;
    }
}
