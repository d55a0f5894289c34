/*
 * Checks noise reduction at three depths: the lookup tables and compander, the adjuster that turns
 * camera values and user settings into thresholds, and the stage that filters a raw tile into a
 * target plane. Expected values come from small formula functions written out here, or from plain
 * loops that the fast kernels must match bit for bit. Data runs from Parameter and Adjuster
 * through Refer and Prepare into the adjuster's tables, which the stage then uses while it
 * renders. Camera values that feed those tables must therefore be set before Prepare. Planes are
 * filled with a poison value first, so that writes outside the expected region show up.
 */
#include "Adjuster.h"
#include "BossAdj.h"
#include "DemoAdj.h"
#include "EngineSetup.h"
#include "KernelTestPlanes.h"
#include "Manager.h"
#include "NoiseReductionAdj.h"
#include "NoiseReductionKernels.h"
#include "NoiseReductionRdr.h"
#include "Parameter.h"
#include "PlaneChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace tavu_morvane
{
namespace
{

using synthetic::CameraSpec;
using synthetic::EngineSetup;

// A sample that still holds this after a run was not written. It is negative, so it cannot be
// mistaken for a result clamped to 0 or more.
constexpr short kPoison = -12345;

// ---------------------------------------------------------------------------------------------------------
// Expected values from the formulas.

int ThresholdAt(Parameter const& p, int sigma, int level)
{
    // Products are taken in 64 bits because the camera values are plain ints. A base of 180 with
    // sigma 70 gives 180 x 70 x 3 >> 8 = 147.
    const int64_t th0 = (int64_t(p.bsnrThreshTh0) * sigma * 3) >> 8;
    const int64_t gain = (int64_t(p.bsnrThreshGain) * sigma * 3) >> 8;
    // The threshold is flat below P0 and above P1 and linear between them. min over max stays
    // defined when P0 is greater than P1, where std::clamp would not be.
    const int64_t y1 = std::min(std::max(level, p.bsnrThreshP0), p.bsnrThreshP1) - p.bsnrThreshP0;
    return int(std::clamp<int64_t>(th0 + ((gain * y1) >> 12), 0, 16383));
}

int BlendAt(int l, int ll, int index)
{
    // Both comparisons are strict, so an index equal to ll or l falls through to the ramp below.
    if (index < ll)
        return 0;
    if (index > l)
        return 1024;
    // The step is cut to an integer, so the ramp can end short of 1024. From 201 to 901 the step
    // is 65536 / 700 = 93, index 901 gives 700 x 93 >> 6 = 1017, and 902 jumps to 1024. With l
    // equal to ll the ramp would divide by zero, so that single index gives 0 and the table
    // becomes a step.
    return l == ll ? 0 : ((index - ll) * int(65536.0 / (l - ll))) >> 6;
}

int ExpandChroma(int code, int daegain, int wb, int cl)
{
    // Undoes CompandChroma in reverse order: decode, divide by the gain (128 is unity), divide by
    // the white balance (256 is unity), add the clamp level. Each division truncates on its own,
    // so merging the two would change results. Code 20266 with gain 256, balance 256 and clamp 128
    // gives 32764, then 16382, then 16510.
    const int64_t level = DecodeChromaLevel(code);
    const int64_t v = ((((level << 7) / daegain) << 8) / wb) + cl;
    return int(std::min<int64_t>(v, 32767));
}

int CompandChroma(int raw, int daegain, int wb, int cl)
{
    // The shifts round towards minus infinity, unlike the divisions on the way back.
    const int64_t p = ((((int64_t(raw) - cl) * wb) >> 8) * daegain) >> 7;
    // Limiting to -1..32768 makes the value fit an int and still leaves it just outside the
    // encoder's range, so the encoder's own saturation is used. Raw 50 with clamp 128 goes
    // negative, is passed as -1 and becomes code 0.
    return EncodeChromaLevel(int(std::clamp<int64_t>(p, -1, 32768)));
}

// ---------------------------------------------------------------------------------------------------------
// Reciprocal table and compander.

TEST(NoiseReductionTables, ReciprocalTable)
{
    // Each entry from 1 up is 1024 / n rounded to nearest: 1024 / 5 = 204.8 gives 205. Entry 0
    // holds 1024, so a lookup with count 0 is still defined. Index 25 is the count of a full 5 x 5
    // window.
    const int expected[26] = {1024, 1024, 512, 341, 256, 205, 171, 146, 128, 114, 102, 93, 85,
                              79,   73,   68,  64,  60,  57,  54,  51,  49,  47,  45,  43, 41};
    NoiseReductionRdr nr;
    nr.make_div_table();
    for (int n = 0; n < 26; ++n)
        EXPECT_EQ(nr.div_table[n], expected[n]) << n;
}

TEST(NoiseReductionTables, CompanderBreakpointsAndRoundTrip)
{
    // The curve has five straight pieces with slopes 4, 2, 1, 1/2 and 1/4, which meet at levels
    // 2000, 3200, 5700 and 8100. Level 3200 gives 8000 + 1200 x 2 = 10400, and 32767 gives 14100 +
    // 24667 / 4 = 20266.
    struct Case
    {
        int level, code;
    };
    for (Case c : {Case{0, 0}, Case{2000, 8000}, Case{2001, 8002}, Case{3200, 10400}, Case{3201, 10401},
                   Case{5700, 12900}, Case{8100, 14100}, Case{8104, 14101}, Case{32767, 20266}})
    {
        EXPECT_EQ(EncodeChromaLevel(c.level), c.code) << c.level;
        // Level 32767 shares its code with 32764 and so cannot come back from the decoder. The
        // loop below covers the whole range with the loss allowed for.
        if (c.level != 8104 && c.level != 32767)
        {
            EXPECT_EQ(DecodeChromaLevel(c.code), c.level) << c.code;
        }
    }
    EXPECT_EQ(EncodeChromaLevel(-5), 0);
    EXPECT_EQ(EncodeChromaLevel(40000), 20266);
    EXPECT_EQ(DecodeChromaLevel(-1), 0);
    EXPECT_EQ(DecodeChromaLevel(20266), 32764);
    // Exact to 5700, then the lowest one and two bits drop.
    for (int p = 0; p <= 32767; ++p)
    {
        const int back = DecodeChromaLevel(EncodeChromaLevel(p));
        // Plain masks are enough because the pieces start on multiples of their step: 5700 is even
        // and 8100 divides by 4.
        const int expected = p <= 5700 ? p : (p <= 8100 ? p & ~1 : p & ~3);
        ASSERT_EQ(back, expected) << p;
    }
}

TEST(NoiseReductionTables, ExactDividerMatchesTruncatingDivision)
{
    // The fixed seed repeats the same numbers in each run, so a failure can be reproduced.
    std::mt19937 rng(7);
    // Small divisors, powers of two with their neighbours, and values at and above 2^31 cover the
    // ranges where a reciprocal's shift or rounding is most likely to be off by one.
    std::vector<uint32_t> divisors = {1,    2,    3,     5,     7,     10,          100,         127,
                                      128,  129,  191,   255,   256,   257,         393,         486,
                                      1000, 4095, 32767, 65535, 65537, 2147483647u, 2147483648u, 4294967295u};
    // Adding 1 keeps zero out of the divisors.
    for (int i = 0; i < 200; ++i)
        divisors.push_back(1 + rng() % 40000);
    for (uint32_t d : divisors)
    {
        const nrkernels::ExactDivider div(d);
        // Unsigned wrap is intended here: for the largest divisor, d + 1 becomes 0, which is a
        // valid dividend too.
        std::vector<uint32_t> xs = {0,           1,           d - 1,       d,          d + 1,
                                    4294967295u, 4294967294u, 2147483647u, 2147483648u};
        for (int i = 0; i < 2000; ++i)
        {
            const uint32_t x = uint32_t(rng());
            // The quotient changes exactly at a multiple of d, so k x d and the value just below
            // it are the hardest cases for an approximate division. With k = 0 the latter wraps to
            // 4294967295.
            const uint32_t k = x / d;
            xs.push_back(x);
            xs.push_back(k * d);
            xs.push_back(k * d - 1);
        }
        for (uint32_t x : xs)
            ASSERT_EQ(div.Divide(x), x / d) << x << " / " << d;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Adjuster.

struct PrepareFixture
{
    // The camera parameters are in place before the adjuster is given the boss that carries them.
    PrepareFixture()
    {
        boss.sourceAdj = new Parameter("camera");
        adj = std::make_unique<NoiseReductionAdj>();
        adj->Init(&boss);
    }
    // Runs the two steps in the order they need: Refer takes over the user's values, then Prepare
    // computes from them and from the camera. Tests therefore change P() before calling this.
    void Apply(int amount, int chroma, int edge)
    {
        Adjuster a;
        a.userEnableNR = 1;
        a.userNRAmount = amount;
        a.userNRChroma = chroma;
        a.userNREdge = edge;
        adj->Refer(a);
        adj->Prepare();
    }
    Parameter& P() { return *boss.sourceAdj; }
    // Declared before adj, so that adj, which was handed its address, is destroyed first.
    BossAdj boss;
    std::unique_ptr<NoiseReductionAdj> adj;
};

TEST(NoiseReductionAdjuster, SigmasAndBlendThresholdsByAmount)
{
    struct Case
    {
        int amount;
        int sigmaR, sigmaG, sigmaB; // camera 70, 33, 6 (1/32)
        int l, ll;                  // red thresholds after the amount, camera 901 / 201
    };
    // A positive amount moves each sigma towards 6.0 (192 in 1/32 units): at 50, red goes from 70
    // to (2.1875 + 3.8125 x 0.5) x 32 = 131. A negative amount scales sigma and blend thresholds
    // down together, so -50 gives 35 and 450. A positive amount leaves the blend thresholds alone.
    const Case cases[] = {
        {0, 70, 33, 6, 901, 201},
        {100, 192, 192, 192, 901, 201},
        {50, int((70 / 32.0 + (6.0 - 70 / 32.0) * 50 * 0.01) * 32.0),
         int((33 / 32.0 + (6.0 - 33 / 32.0) * 50 * 0.01) * 32.0),
         int((6 / 32.0 + (6.0 - 6 / 32.0) * 50 * 0.01) * 32.0), 901, 201},
        {-50, 35, 16, 3, 450, 100},
        {-100, 0, 0, 0, 0, 0},
    };
    for (Case const& c : cases)
    {
        // A new fixture for each case keeps tables of the previous amount from hiding a missing
        // update.
        PrepareFixture f;
        f.P().bsnrSigmaEpR = 70;
        f.P().bsnrSigmaEpG = 33;
        f.P().bsnrSigmaEpB = 6;
        f.P().bsnrBrendLThreshR = 901;
        f.P().bsnrBrendLLThreshR = 201;
        f.P().bsnrBrendLThreshGr = 1000;
        f.P().bsnrBrendLLThreshGr = 10;
        // Equal blue thresholds cover the case without a ramp: up to 3000 the table gives 0, from
        // 3001 on it gives 1024.
        f.P().bsnrBrendLThreshB = 3000;
        f.P().bsnrBrendLLThreshB = 3000;
        f.Apply(c.amount, 0, 0);
        SCOPED_TRACE(c.amount);
        EXPECT_EQ(f.adj->univOmegaSigmaEpR, c.sigmaR);
        EXPECT_EQ(f.adj->univOmegaSigmaEpG, c.sigmaG);
        EXPECT_EQ(f.adj->univOmegaSigmaEpB, c.sigmaB);
        const double rate = c.amount < 0 ? (c.amount + 100.0) * 0.01 : 1.0;
        const int lg = int(1000 * rate), llg = int(10 * rate), lb = int(3000 * rate), llb = int(3000 * rate);
        // The indices straddle the ends of the ramps: 100 and 450 for red at half rate, 201 and
        // 901 at full rate, 3000 for blue.
        for (int i :
             {0, 1, 9, 10, 11, 99, 100, 101, 200, 201, 202, 450, 451, 900, 901, 902, 2999, 3000, 3001, 32767})
        {
            EXPECT_EQ(f.adj->brend_tableR[i], BlendAt(c.l, c.ll, i)) << i;
            EXPECT_EQ(f.adj->brend_tableG[i], BlendAt(lg, llg, i)) << i;
            EXPECT_EQ(f.adj->brend_tableB[i], BlendAt(lb, llb, i)) << i;
        }
        // With both thresholds scaled to 0, every index but 0 lies above the ramp, so the weight
        // is full and the centre sample is kept.
        if (c.amount == -100)
            for (int* t : {f.adj->brend_tableR, f.adj->brend_tableG, f.adj->brend_tableB})
            {
                EXPECT_EQ(t[0], 0);
                EXPECT_EQ(*std::min_element(t + 1, t + 32768), 1024);
            }
        // Level thresholds follow the sigma of each colour.
        for (int i : {0, 759, 760, 761, 2000, 3746, 3747, 3748, 32767})
        {
            EXPECT_EQ(f.adj->univBsnrLowThreshTableR[i], ThresholdAt(f.P(), c.sigmaR, i)) << i;
            EXPECT_EQ(f.adj->univBsnrLowThreshTableG[i], ThresholdAt(f.P(), c.sigmaG, i)) << i;
            EXPECT_EQ(f.adj->univBsnrLowThreshTableB[i], ThresholdAt(f.P(), c.sigmaB, i)) << i;
        }
    }
}

TEST(NoiseReductionAdjuster, BlendRampFromLLToL)
{
    PrepareFixture f;
    // A ramp 256 wide has an exact step of 256, so the midpoint 228 gives 128 x 256 >> 6 = 512 and
    // the upper end reaches 1024 without a jump.
    f.P().bsnrBrendLLThreshR = 100;
    f.P().bsnrBrendLThreshR = 356;
    f.Apply(0, 0, 0);
    struct Case
    {
        int index, value;
    };
    for (Case c : {Case{99, 0}, Case{100, 0}, Case{228, 512}, Case{356, 1024}, Case{357, 1024}})
        EXPECT_EQ(f.adj->brend_tableR[c.index], c.value) << c.index;
}

TEST(NoiseReductionAdjuster, ChromaThresholds)
{
    struct Case
    {
        int chroma, cr, cb, mask; // camera 500, 700, 512
    };
    // Going up, the colour thresholds move towards 2500 by 2 percent a point and stop there at 50,
    // while the mask moves towards 1500 by 1 percent a point up to 100. At 25 that is 1500, 1600
    // and 759. Going down, all three scale to 0 at -100.
    const Case cases[] = {
        {0, 500, 700, 512},
        {25, int(500 + 2000 * 0.02 * 25), int(700 + 1800 * 0.02 * 25), int(512 + 988 * 25 * 0.01)},
        {50, 2500, 2500, int(512 + 988 * 50 * 0.01)},
        {100, 2500, 2500, 1500},
        {-40, int(500 - 500 * 0.4), int(700 - 700 * 0.4), int(512 - 512 * 0.4)},
        {-100, 0, 0, 0},
    };
    for (Case const& c : cases)
    {
        PrepareFixture f;
        // Red and blue start from different values, so that a mix-up of the two shows.
        f.P().cnrThreshCb = 700;
        f.Apply(0, c.chroma, 0);
        EXPECT_EQ(f.adj->univCnrThreshCr, c.cr) << c.chroma;
        EXPECT_EQ(f.adj->univCnrThreshCb, c.cb) << c.chroma;
        EXPECT_EQ(f.adj->univCnrThreshGMask, c.mask) << c.chroma;
    }
}

TEST(NoiseReductionAdjuster, EdgeGainsAndLimits)
{
    struct Case
    {
        int edge;
        int limitR; // camera red limit; green and blue limits 5 and 99999 never count
        int gainR, gainG, gainB, limit;
    };
    // Gains are in 1/256. A positive edge setting scales them towards 0 and leaves the limit as it
    // is. A negative one moves them towards unity, from above as well as below, and the limit
    // towards 8184: at -50 red becomes 217, blue 278 and the limit 4592. A camera limit above 8184
    // is cut to it even at 0.
    const Case cases[] = {
        {0, 1000, 179, 128, 300, 1000},
        {0, 9000, 179, 128, 300, 8184},
        {100, 1000, 0, 0, 0, 1000},
        {50, 1000, int(179 / 256.0 * 0.5 * 256), 64, 150, 1000},
        {-100, 1000, 256, 256, 256, 8184},
        {-50, 1000, int((179 / 256.0 + (1 - 179 / 256.0) * 0.5) * 256), int((0.5 + 0.5 * 0.5) * 256),
         int((300 / 256.0 + (1 - 300 / 256.0) * 0.5) * 256), int(1000 + 7184 * 0.5)},
    };
    for (Case const& c : cases)
    {
        PrepareFixture f;
        f.P().bsnrHighGainG = 128;
        f.P().bsnrHighGainB = 300;
        f.P().bsnrHighLimitR = c.limitR;
        f.P().bsnrHighLimitG = 5;
        f.P().bsnrHighLimitB = 99999;
        f.Apply(0, 0, c.edge);
        SCOPED_TRACE(c.edge);
        EXPECT_EQ(f.adj->univBsnrHighGainR, c.gainR);
        EXPECT_EQ(f.adj->univBsnrHighGainG, c.gainG);
        EXPECT_EQ(f.adj->univBsnrHighGainB, c.gainB);
        // One limit, taken from red, serves all three colours.
        EXPECT_EQ(f.adj->univBsnrHighLimitR, c.limit);
        EXPECT_EQ(f.adj->univBsnrHighLimitG, c.limit);
        EXPECT_EQ(f.adj->univBsnrHighLimitB, c.limit);
    }
}

// Extreme settings and camera values stay defined (the sanitizer build checks it) and within their ranges.
TEST(NoiseReductionAdjuster, ExtremeValuesStayInRange)
{
    PrepareFixture f;
    f.P().bsnrSigmaEpR = 2147483647;
    f.P().bsnrThreshTh0 = 2147483647;
    f.P().bsnrThreshGain = -2147483647;
    // The two level limits are the wrong way round, and the distance between the blend thresholds
    // below does not fit an int.
    f.P().bsnrThreshP0 = 40000;
    f.P().bsnrThreshP1 = -5;
    f.P().bsnrBrendLThreshR = 2147483647;
    f.P().bsnrBrendLLThreshR = -2147483647;
    f.Apply(2000000000, -2000000000, 2000000000);
    // Walks the full table, since a wrong value could sit at a single index.
    for (int i = 0; i < 32768; ++i)
    {
        ASSERT_GE(f.adj->univBsnrLowThreshTableR[i], 0);
        ASSERT_LE(f.adj->univBsnrLowThreshTableR[i], 16383);
        ASSERT_GE(f.adj->brend_tableR[i], 0);
        ASSERT_LE(f.adj->brend_tableR[i], 1024);
    }
}

TEST(NoiseReductionAdjuster, ReferCompareAndCopy)
{
    PrepareFixture f;
    Adjuster a;
    // Any nonzero value, not just 1, has to switch the stage on.
    a.userEnableNR = 3;
    a.userNRAmount = -20;
    a.userNRChroma = 40;
    a.userNREdge = 7;
    EXPECT_EQ(f.adj->Refer(a), 0);
    EXPECT_TRUE(f.adj->enableNR);
    EXPECT_EQ(f.adj->lastUserNRAmount, -20);
    EXPECT_EQ(f.adj->lastUserNRChroma, 40);
    EXPECT_EQ(f.adj->lastUserNREdge, 7);
    EXPECT_EQ(f.adj->Prepare(), 0);

    // Copies take the threshold tables and the master adjuster only; comparison looks at nothing else.
    auto other = std::make_unique<NoiseReductionAdj>();
    // A default-constructed adjuster has to differ first, or the equality after the assignment
    // would prove nothing.
    EXPECT_NE(*other, *f.adj);
    *other = *f.adj;
    EXPECT_EQ(*other, *f.adj);
    // The source has noise reduction on and was prepared, so these values show that the assignment
    // left the other members untouched.
    EXPECT_FALSE(other->enableNR);
    EXPECT_EQ(other->brend_tableR[5000], 0);
    EXPECT_EQ(other->univOmegaSigmaEpR, 0);
    auto copied = std::make_unique<NoiseReductionAdj>(*f.adj);
    EXPECT_TRUE(copied->equal(*f.adj));
    // The source was prepared with edge 7 and holds int(179 x 0.93) = 166, so 256 is the
    // constructed value and not a copied one.
    EXPECT_EQ(copied->univBsnrHighGainR, 256);
    other->enableNR = true;
    other->brend_tableG[3] = 77;
    other->univCnrThreshCr = -1;
    EXPECT_TRUE(*other == *f.adj);
    // The last entry of the last table shows that the comparison runs to its end.
    other->univBsnrLowThreshTableB[32767] += 1;
    EXPECT_TRUE(*other != *f.adj);
}

// ---------------------------------------------------------------------------------------------------------
// Stage.

// A manager on a synthetic camera, and a stage bound to it, rendering into a poisoned target plane.
class NoiseReductionStage : public testing::Test
{
public:
    void SetUpEngine(CameraSpec const& cam = CameraSpec{}, int w = 600, int h = 300)
    {
        synthetic::MosaicSpec spec;
        spec.width = w;
        spec.height = h;
        // Tests call this again for each camera. Replacing the engine destroys the old manager, so
        // the stage has to be bound to the new one below before it runs.
        engine = std::make_unique<EngineSetup>();
        ASSERT_EQ(engine->Init(cam, spec, {{w, h, false}}), ErrorNone);
        ASSERT_EQ(nr.Init(nullptr, 256), ErrorNone);
        nr.SetManager(&engine->manager);
        // The margin of 8 holds the border the stage writes around a tile, from -8 to 7 beyond the
        // last sample.
        ASSERT_EQ(target.Init(256, 256, 8), ErrorNone);
        kerneltest::FillAll(target, kPoison);
    }
    Plane* Raw() { return engine->manager.GetPlane(PlaneRaw, 0); }
    Parameter& Camera() { return *engine->manager._bossAdj->sourceAdj; }
    NoiseReductionAdj& Adj() { return *engine->manager._bossAdj->noiseReductionAdj; }
    // Recomputes the adjuster's tables, so camera values that feed them are set before this call,
    // and direct edits of a table come after it or they would be overwritten.
    void Settings(int enable, int amount = 0, int chroma = 0, int edge = 0)
    {
        Adjuster a;
        a.userEnableNR = enable;
        a.userNRAmount = amount;
        a.userNRChroma = chroma;
        a.userNREdge = edge;
        Adj().Refer(a);
        Adj().Prepare();
    }
    // Raw samples over the whole allocation, margins included, from f(x, y).
    template <typename F>
    void FillRaw(F f)
    {
        // The margins are filled too because the filters read neighbours beyond the edge of a
        // tile.
        Plane* raw = Raw();
        const int m = raw->Margin();
        for (int y = -m; y < raw->Height() + m; ++y)
            for (int x = -m; x < raw->Width() + m; ++x)
                raw->GetPixel(x, y) = short(f(x, y));
    }
    // Leaves the tile's bounds in bx to ey for the checks that follow. They are inclusive raw
    // coordinates, while the output planes count from the tile's own origin: target (0, 0) belongs
    // to raw (bx, by).
    int Run(int tile, RendererConf conf = RendererConf(), bool cancel = false)
    {
        engine->manager.Bounds(tile, &bx, &by, &ex, &ey, 0);
        return nr.Run(conf, cancel, bx, by, ex, ey, Raw(), &target);
    }

    std::unique_ptr<EngineSetup> engine;
    NoiseReductionRdr nr;
    Plane target;
    int bx = 0, by = 0, ex = 0, ey = 0;
};

TEST_F(NoiseReductionStage, SwitchedOffIsAPlainCopyOfExactExtents)
{
    SetUpEngine();
    // The strong settings must have no effect while the switch is off.
    Settings(0, 100, 100, 100);
    for (int tile : {1, 5})
    {
        kerneltest::FillAll(target, kPoison);
        kerneltest::FillAll(*nr.img_bsnr, kPoison);
        ASSERT_EQ(Run(tile), 0);
        // The bounds are inclusive, so w and h are one less than the tile's size: 255 for a tile
        // of 256.
        const int w = ex - bx, h = ey - by;
        // (W + 23) x (H + 23) and (W + 15) x (H + 15) samples.
        EXPECT_TRUE(OnlyRegionWritten(*nr.img_bsnr, -12, -12, w + 11, h + 11, kPoison)) << tile;
        EXPECT_TRUE(OnlyRegionWritten(target, -8, -8, w + 7, h + 7, kPoison)) << tile;
        // Mismatches are counted and checked once, so a broken copy gives one message and not one
        // per sample.
        int mismatches = 0;
        for (int v = -12; v <= h + 11; ++v)
            for (int u = -12; u <= w + 11; ++u)
            {
                mismatches += nr.img_bsnr->GetPixel(u, v) != Raw()->GetPixel(bx + u, by + v);
                if (u >= -8 && v >= -8 && u <= w + 7 && v <= h + 7)
                    mismatches += target.GetPixel(u, v) != Raw()->GetPixel(bx + u, by + v);
            }
        EXPECT_EQ(mismatches, 0) << tile;
    }
}

TEST_F(NoiseReductionStage, CancelledKernelsWriteNothing)
{
    SetUpEngine();
    Settings(1);
    kerneltest::FillAll(*nr.img_bsnr, kPoison);
    // Cancelling is not an error: the return value is still 0.
    EXPECT_EQ(Run(1, RendererConf(), true), 0);
    // The region from 0 to -1 is empty, so the whole plane must still be poison.
    EXPECT_TRUE(OnlyRegionWritten(*nr.img_bsnr, 0, 0, -1, -1, kPoison));
    EXPECT_TRUE(OnlyRegionWritten(target, 0, 0, -1, -1, kPoison));
}

// With the debugging switch the camera's two flags choose the kernels and the user's switch is ignored.
TEST_F(NoiseReductionStage, DebugSwitchesChooseEachKernel)
{
    SetUpEngine();
    RendererConf conf;
    conf._NROnOffDebug = 1;
    // Gain and white balance of unity: a green sample comes back as its companded level.
    ASSERT_EQ(Camera().DigitalAEGain, 256);
    // Together with the halved gain of 128 this makes every factor in the chroma formulas unity.
    engine->manager._bossAdj->demoAdj->whiteBalanceR = 1.0f;
    engine->manager._bossAdj->demoAdj->whiteBalanceB = 1.0f;
    struct Case
    {
        bool bsnr, cnr;
        int userEnable;
    };
    // The user's switch is set against the flags in each case, so a stage that obeyed it would
    // fail.
    for (Case c : {Case{false, false, 1}, Case{false, true, 0}, Case{true, false, 0}})
    {
        Camera().bsnrEnable = c.bsnr;
        Camera().cnrEnable = c.cnr;
        Settings(c.userEnable);
        kerneltest::FillAll(target, kPoison);
        ASSERT_EQ(Run(1, conf), 0);
        SCOPED_TRACE(std::to_string(c.bsnr) + std::to_string(c.cnr));
        int bsnrDiffers = 0;
        int targetDiffersFromBsnr = 0;
        int greenMismatch = 0;
        for (int v = -8; v <= 262; ++v)
            for (int u = -8; u <= 262; ++u)
            {
                const int raw = Raw()->GetPixel(bx + u, by + v);
                // With the band split off its plane must equal the raw samples, so one differing
                // sample tells that the kernel ran. The target is compared with that plane in the
                // same way for the chroma kernel.
                bsnrDiffers += nr.img_bsnr->GetPixel(u, v) != raw;
                targetDiffersFromBsnr += target.GetPixel(u, v) != nr.img_bsnr->GetPixel(u, v);
                const bool green = ((u + v) & 1) == 0; // {1, 0, 2, 1}
                if (green)
                    greenMismatch += target.GetPixel(u, v) !=
                                     ExpandChroma(CompandChroma(raw, 128, 256, 128), 128, 256, 128);
            }
        EXPECT_EQ(bsnrDiffers > 0, c.bsnr);
        EXPECT_EQ(targetDiffersFromBsnr > 0, c.cnr);
        // In the one case with chroma on, the band split is off. The chroma kernel then works on
        // raw samples, and green can be predicted from them alone.
        if (c.cnr)
        {
            EXPECT_EQ(greenMismatch, 0);
        }
    }
}

// Every renderer reads the adjuster's tables while others render: the kernels take the threshold tables as
// the adjuster prepared them and never write them.
TEST_F(NoiseReductionStage, KernelsOnlyReadTheSharedTables)
{
    SetUpEngine();
    Settings(1, 40, 10, -20);
    NoiseReductionAdj& adj = Adj();
    // Done after Settings, since Prepare would overwrite it. A kernel that rebuilt the table from
    // the camera would remove this value, and the comparison below would fail.
    adj.univBsnrLowThreshTableG[1000] = 4321; // not what the camera values give
    auto tables = [&]
    {
        std::vector<int> all;
        for (int const* t :
             {adj.univBsnrLowThreshTableR, adj.univBsnrLowThreshTableG, adj.univBsnrLowThreshTableB,
              adj.brend_tableR, adj.brend_tableG, adj.brend_tableB})
            all.insert(all.end(), t, t + 32768);
        return all;
    };
    const std::vector<int> before = tables();
    ASSERT_EQ(Run(1), 0);
    EXPECT_TRUE(tables() == before);
}

// A flat raw area through the band-split kernel: high band 0, low band c + offset, and every neighbour
// accepted once the threshold covers the gap between the blended centre and c, giving (25 L x 41) >> 10.
TEST_F(NoiseReductionStage, FlatAreaThroughTheBandSplit)
{
    struct Case
    {
        CameraSpec cam;
        int raw;
        int amount;
        int th0;   // camera threshold at low levels; its slope is 0 with it
        int l, ll; // blend thresholds of all colours
    };
    std::vector<Case> cases;
    for (CameraSpec cam : {synthetic::CameraCatalogue()[0], synthetic::CameraCatalogue()[1]})
        for (int raw : {300, 1000, 4000, 12000})
        {
            // The four settings cover a kept or partly blended centre, a replaced centre with and
            // without a threshold, and a zero sigma.
            cases.push_back({cam, raw, 0, 180, 900, 200});
            cases.push_back({cam, raw, 0, 180, 32767, 32767}); // centre replaced by the local mean
            cases.push_back({cam, raw, 0, 0, 32767, 32767});   // threshold 0: no neighbour equals the mean
            cases.push_back({cam, raw, -100, 180, 900, 200});  // sigma 0, but the centre is kept
        }
    for (Case const& c : cases)
    {
        SetUpEngine(c.cam);
        Parameter& p = Camera();
        p.bsnrBrendLThreshR = p.bsnrBrendLThreshGr = p.bsnrBrendLThreshB = c.l;
        p.bsnrBrendLLThreshR = p.bsnrBrendLLThreshGr = p.bsnrBrendLLThreshB = c.ll;
        p.bsnrThreshTh0 = c.th0;
        // Without this the slope would still give a positive threshold at higher levels.
        if (c.th0 == 0)
            p.bsnrThreshGain = 0;
        // Follows the camera changes so that the tables are built from them.
        Settings(1, c.amount);
        FillRaw([&](int, int) { return c.raw; });
        Plane out;
        ASSERT_EQ(out.Init(256, 256, 12), ErrorNone);
        // The kernel is called directly, without Run, so the bounds have to be fetched here.
        engine->manager.Bounds(1, &bx, &by, &ex, &ey, 0);
        ASSERT_EQ(nr.BandSplitNR2(false, bx, by, ex, ey, Raw(), &out), 0);

        const bool rggb = c.cam.layout.code[0] == 0;
        const int sigma = c.amount == 0 ? 70 : 0;
        int mismatches = 0;
        int expectedAt[4];
        for (int code = 0; code < 4; ++code)
        {
            const bool green = rggb ? (code == 1 || code == 2) : (code == 0 || code == 3);
            // Green and the other colours carry different offsets, 320 and 448, which are taken
            // off again at the end.
            const int ofs = green ? 576 - 256 : 576 - 128;
            const int low = c.raw + ofs;
            // The local mean uses reciprocals cut to integers and comes out slightly low: raw 1000
            // on green has low 1320 and mean 1320 x 1000 >> 10 = 1289.
            const int m = green ? (25 * low * 40) >> 10 : (9 * low * 113) >> 10;
            // Raw 300 on green falls inside the ramp from 200 to 900: low 620 has mean 605, the
            // weight is 405 x 93 >> 6 = 588, and the blended centre is 613.
            const int r = c.amount == -100 ? BlendAt(0, 0, m) : BlendAt(c.l, c.ll, m);
            const int centre = (low * r + m * (1024 - r)) >> 10;
            const int th = ThresholdAt(p, sigma, low);
            // At amount -100 the threshold is 0, yet the centre equals its neighbours and 0 <= 0
            // accepts them all. With threshold 0 and a replaced centre the gap is not 0, so none
            // is accepted and the sample stays.
            const bool all = (centre - low) * (centre - low) <= th * th;
            // 25 x 41 is 1025, a little over 1024, so a full window lifts the level: 1320 becomes
            // 1321 and raw 1000 comes out as 1001.
            const int avg = all ? (25 * low * 41) >> 10 : low;
            expectedAt[code] = std::clamp(avg - ofs, 0, 16383);
        }
        // Covers the tile and the whole margin of 12 around it. The index picks the expected value
        // by the position in the 2 x 2 colour pattern.
        for (int v = -12; v <= 267; ++v)
            for (int u = -12; u <= 267; ++u)
                mismatches += out.GetPixel(u, v) != expectedAt[(u & 1) | ((v & 1) << 1)];
        EXPECT_EQ(mismatches, 0) << c.raw << " " << c.amount << " " << c.th0 << " " << c.l;
        // Raw 12000 comes out as 12012 under either camera's offset at this position.
        if (c.raw == 12000 && c.l == 900)
        {
            EXPECT_GT(out.GetPixel(0, 0), c.raw);
        } // about c x 1025 / 1024 on the offset band, not identity
        if (c.th0 == 0)
        {
            EXPECT_EQ(out.GetPixel(0, 0), c.raw);
        }
    }
}

// Known noise on a flat mosaic is reduced; a vertical step keeps its column.
TEST_F(NoiseReductionStage, NoiseDropsAndAStepEdgeStays)
{
    for (CameraSpec cam : {synthetic::CameraCatalogue()[0], synthetic::CameraCatalogue()[1]})
    {
        SetUpEngine(cam);
        Settings(1);
        // The step lies at column 387, inside the tile and away from its borders.
        const int edge = 256 + 131; // first bright column
        synthetic::XorShift32 rng(99);
        std::vector<int> noise(size_t(Raw()->WidthWithMargin()) * Raw()->HeightWithMargin());
        for (int& n : noise)
            n = int(rng.Next() % 121) - 60; // uniform, standard deviation about 35
        const int m = Raw()->Margin();
        const int pitch = Raw()->WidthWithMargin();
        // The noise array spans the margins as well, hence the shift by m in both directions.
        FillRaw([&](int x, int y)
                { return (x < edge ? 1200 : 3600) + noise[size_t(y + m) * pitch + x + m]; });
        ASSERT_EQ(Run(1), 0);

        double inVar = 0, outVar = 0;
        int count = 0;
        int misplaced = 0;
        for (int v = 0; v <= 255; ++v)
        {
            for (int u = 0; u <= 255; ++u)
            {
                const int x = bx + u;
                // Columns near the step are left out, so that blur or overshoot there is not
                // counted as noise.
                if (std::abs(x - edge) < 24)
                    continue;
                const double level = x < edge ? 1200 : 3600;
                inVar += std::pow(Raw()->GetPixel(x, v) - level, 2);
                outVar += std::pow(target.GetPixel(u, v) - level, 2);
                ++count;
            }
            // Checks the four columns on either side of the step against 2400, halfway between the
            // two levels: a sample on the wrong side means the edge moved.
            for (int u = edge - bx - 4; u <= edge - bx + 3; ++u)
                misplaced += (target.GetPixel(u, v) > 2400) != (bx + u >= edge);
        }
        const double inSigma = std::sqrt(inVar / count);
        const double outSigma = std::sqrt(outVar / count);
        // Makes sure that there was noise to remove, since the ratio below would mean little
        // without it.
        EXPECT_GT(inSigma, 30.0);
        EXPECT_LT(outSigma, 0.8 * inSigma) << inSigma << " -> " << outSigma;
        EXPECT_EQ(misplaced, 0);
    }
}

// The unused variant addresses every plane in the raw plane's coordinates: it filters a tile at the
// origin and leaves everything alone for a tile its work planes do not hold.
TEST_F(NoiseReductionStage, EarlierVariantOnlyWhereItsPlanesHoldTheTile)
{
    SetUpEngine();
    Settings(1);
    FillRaw([](int, int) { return 4000; });
    Plane out;
    ASSERT_EQ(out.Init(256, 256, 12), ErrorNone);
    kerneltest::FillAll(out, kPoison);
    // A tile that does not fit is skipped without an error code.
    ASSERT_EQ(nr.BandSplitNR(false, 256, 0, 511, 255, Raw(), &out), 0);
    EXPECT_TRUE(OnlyRegionWritten(out, 0, 0, -1, -1, kPoison));
    ASSERT_EQ(nr.BandSplitNR(false, 0, 0, 255, 255, Raw(), &out), 0);
    // Accepted at any threshold: the test is against the centre itself.
    for (int code = 0; code < 4; ++code)
    {
        const bool green = code == 0 || code == 3;
        const int ofs = green ? 576 - 256 : 576 - 128;
        const int low = 4000 + ofs;
        // Both offsets lead to the same result: green goes from 4320 to 4324 and the others from
        // 4448 to 4452, so each sample comes out as 4004.
        EXPECT_EQ(out.GetPixel(code & 1, code >> 1), ((25 * low * 41) >> 10) - ofs) << code;
    }
    EXPECT_TRUE(OnlyRegionWritten(out, -12, -12, 267, 267, kPoison));
}

// The SSE2 filter against the plain loops on random planes of any range, random tables and settings.
TEST(NoiseReductionKernels, FastBandSplitFilterEqualsPlain)
{
    std::mt19937 rng(2024);
    struct Case
    {
        int w, h;
        bool rggb;
        bool smooth;
    };
    // With the margins the filter covers w + 25 columns. For the three smaller cases that is 125,
    // 29 and 25, which do not divide by the eight 16-bit samples of an SSE2 register and so reach
    // the handling of leftover columns.
    for (Case c : {Case{255, 255, false, true}, Case{255, 255, true, false}, Case{100, 37, false, false},
                   Case{4, 9, true, true}, Case{0, 0, false, false}})
    {
        Plane low, high, outPlain, outFast;
        ASSERT_EQ(low.Init(256, 256, 22), ErrorNone);
        ASSERT_EQ(high.Init(256, 256, 22), ErrorNone);
        ASSERT_EQ(outPlain.Init(256, 256, 12), ErrorNone);
        ASSERT_EQ(outFast.Init(256, 256, 12), ErrorNone);
        kerneltest::FillAll(high, rng, -32768, 32767);
        // Fully random samples rarely lie close together. The smooth plane with small thresholds
        // gives windows in which some neighbours pass and others fail.
        if (c.smooth)
        {
            std::uniform_int_distribution<int> jitter(-40, 40);
            for (int y = -22; y < 278; ++y)
                for (int x = -22; x < 278; ++x)
                    low.GetPixel(x, y) = short(std::clamp(3000 + 20 * x + 7 * y + jitter(rng), 0, 32767));
        }
        else
            kerneltest::FillAll(low, rng, 0, 32767);
        // Six tables in one block: the threshold tables of the three colours first, then their
        // three blend tables.
        std::vector<int> tables(6 * 32768);
        std::uniform_int_distribution<int> th(0, c.smooth ? 60 : 16383), bl(0, 1024);
        for (int i = 0; i < 32768; ++i)
            for (int t = 0; t < 3; ++t)
            {
                tables[size_t(t) * 32768 + i] = th(rng);
                tables[size_t(3 + t) * 32768 + i] = bl(rng);
            }
        NoiseReductionRdr nr;
        // The filter reads its reciprocals from this table, so it has to be filled before either
        // version runs.
        nr.make_div_table();
        nrkernels::BandSplitFilterArgs a;
        a.w = c.w;
        a.h = c.h;
        const int layout[2][4] = {{1, 0, 2, 1}, {0, 1, 1, 2}};
        std::copy(layout[c.rggb], layout[c.rggb] + 4, a.colourAt);
        // Items in a braced list are evaluated from left to right, so the random numbers land in
        // the same fields on every compiler. The ranges include negative values on purpose.
        for (int t = 0; t < 3; ++t)
            a.colour[t] = {&tables[size_t(t) * 32768], &tables[size_t(3 + t) * 32768],
                           int64_t(rng() % 2000) - 500, int(rng() % 600) - 100, int(rng() % 3000) - 100};
        a.divTable = nr.div_table;
        a.low = &low;
        a.high = &high;
        // Both outputs start alike, so samples that neither version writes compare equal and a
        // stray write by one of them shows.
        kerneltest::FillAll(outPlain, kPoison);
        kerneltest::FillAll(outFast, kPoison);
        a.out = &outPlain;
        nrkernels::BandSplitFilterPlain(a);
        a.out = &outFast;
        nrkernels::BandSplitFilterFast(a);
        EXPECT_TRUE(OnlyRegionWritten(outFast, -12, -12, c.w + 12, c.h + 12, kPoison));
        EXPECT_EQ(kerneltest::Snapshot(outPlain), kerneltest::Snapshot(outFast)) << c.w << "x" << c.h;
    }
}

// The packed masked average against the plain loops: random differences of any 16-bit value, green
// estimates in the companded range, thresholds from none to beyond 16 bits.
TEST(NoiseReductionKernels, FastChromaAverageEqualsPlain)
{
    std::mt19937 rng(11);
    struct Case
    {
        int w, h, cfaFlag, rbth, gmth;
        bool narrow; // differences within a few hundred, so that masks mix
    };
    // A threshold of 0 or -7 rejects every neighbour, since an absolute difference is never below
    // it. 40000 does not fit a signed 16-bit lane, so the packed code cannot simply compare
    // against it.
    for (Case c : {Case{255, 255, 0, 500, 512, true}, Case{255, 255, 1, 2500, 1500, true},
                   Case{255, 255, 0, 3000, 20000, false}, Case{87, 43, 1, 0, 512, true},
                   Case{30, 200, 0, -7, -7, true}, Case{255, 255, 1, 32767, 32767, false},
                   Case{255, 255, 0, 40000, 512, false}, Case{0, 0, 1, 500, 512, true}})
    {
        Plane green, diff, outPlain, outFast;
        for (Plane* p : {&green, &diff, &outPlain, &outFast})
            ASSERT_EQ(p->Init(296, 280, 12), ErrorNone);
        // 20266 is the highest code the compander produces.
        kerneltest::FillAll(green, rng, c.narrow ? 3000 : 0, c.narrow ? 3600 : 20266);
        if (c.narrow)
            kerneltest::FillAll(diff, rng, -400, 400);
        else
            kerneltest::FillAll(diff, rng, -32768, 32767);
        kerneltest::FillAll(outPlain, kPoison);
        kerneltest::FillAll(outFast, kPoison);
        // Both versions share these arguments. Only the output plane is exchanged between the
        // calls.
        nrkernels::ChromaAverageArgs a{0, 0, c.w, c.h, c.cfaFlag, c.rbth, c.gmth, &green, &diff, &outPlain};
        nrkernels::ChromaAveragePlain(a);
        a.out = &outFast;
        nrkernels::ChromaAverageFast(a);
        EXPECT_EQ(kerneltest::Snapshot(outPlain), kerneltest::Snapshot(outFast)) << c.w << " " << c.rbth;
    }
}

// The chroma kernel against its formulas computed here: companding, green estimate, masked average with
// window positions beyond 10 left out, and the expansion with truncating divisions.
std::vector<int> ExpectedChroma(Plane const& in, int w, int h, int const wb[4], int const cl[4], int daegain,
                                int cfaFlag, int rbth, int gmth)
{
    // Columns run from -12 to w + 12, and idx shifts both coordinates by 12 so that margin
    // positions can be used directly.
    const int n = w + 25;
    auto idx = [&](int x, int y) { return size_t(y + 12) * n + (x + 12); };
    std::vector<int> wp0(size_t(n) * (h + 25)), wp1(wp0.size()), wp2(wp0.size()), out(wp0.size());
    // With flag 0 the red and blue samples lie where x + y is odd, with flag 1 where it is even.
    auto redBlue = [&](int x, int y) { return ((x + y + cfaFlag) & 1) != 0; };
    // One sample wider than the next pass, which reads the direct neighbours of each position.
    for (int y = -11; y <= h + 11; ++y)
        for (int x = -11; x <= w + 11; ++x)
        {
            // Masking with 1 gives the right parity for negative coordinates too, where % would
            // give -1.
            const int i = (x & 1) | ((y & 1) << 1);
            wp0[idx(x, y)] = CompandChroma(in.GetPixel(x, y), daegain, wb[i], cl[i]);
        }
    for (int y = -10; y <= h + 10; ++y)
        for (int x = -10; x <= w + 10; ++x)
            if (redBlue(x, y))
            {
                // At a red or blue position the four direct neighbours are all green, so their
                // mean estimates the green missing there. The averaging below works on the
                // difference from it.
                wp1[idx(x, y)] =
                    (wp0[idx(x, y - 1)] + wp0[idx(x, y + 1)] + wp0[idx(x - 1, y)] + wp0[idx(x + 1, y)]) / 4;
                wp2[idx(x, y)] = int16_t(wp0[idx(x, y)] - wp1[idx(x, y)]);
            }
    // Starting from a copy lets green samples pass through unfiltered.
    std::vector<int> filtered = wp0;
    for (int y = -8; y <= h + 8; ++y)
        for (int x = -8; x <= w + 8; ++x)
            if (redBlue(x, y))
            {
                int sum = 0, count = 0;
                for (int b = 0; b < 5; ++b)
                    for (int a = 0; a < 5; ++a)
                    {
                        // Steps of 2 stay on samples of the same colour. The window reaches 4
                        // samples out, so near the border it goes past -10, where no difference
                        // was computed.
                        const int xx = x + 2 * a - 4, yy = y + 2 * b - 4;
                        if (xx < -10 || yy < -10 || xx > w + 10 || yy > h + 10)
                            continue;
                        const int ek = wp2[idx(xx, yy)], qk = wp1[idx(xx, yy)];
                        // The centre is accepted whatever the thresholds, so count is at least 1
                        // and the division below is defined.
                        const bool m =
                            (std::abs(ek - wp2[idx(x, y)]) < rbth && std::abs(qk - wp1[idx(x, y)]) < gmth) ||
                            (a == 2 && b == 2);
                        sum += m ? ek : 0;
                        count += m;
                    }
                // The division truncates towards zero, also for negative sums. Adding back the
                // green estimate turns the averaged difference into a level again.
                filtered[idx(x, y)] = int16_t(sum / count + wp1[idx(x, y)]);
            }
    for (int y = -8; y <= h + 7; ++y)
        for (int x = -8; x <= w + 7; ++x)
        {
            const int i = (x & 1) | ((y & 1) << 1);
            out[idx(x, y)] = int16_t(ExpandChroma(filtered[idx(x, y)], daegain, wb[i], cl[i]));
        }
    return out;
}

TEST_F(NoiseReductionStage, ChromaKernelFollowsItsFormulas)
{
    struct Case
    {
        int cam; // catalogue index: 0 {1, 0, 2, 1}, 1 {0, 1, 1, 2}
        int chroma;
        uint16_t digitalGain;
        float wbR, wbB;
        int w, h;
    };
    // 383 and the fractional balances give divisions with remainders, and the small sizes leave
    // partial rows. Gain 3 halves to 1, which is just large enough to be used as it stands.
    const Case cases[] = {
        {0, 0, 256, 1.9f, 1.5f, 255, 255},  {1, 0, 383, 1.9f, 1.5f, 255, 255},
        {0, 100, 512, 1.0f, 2.7f, 87, 43},  {1, -100, 256, 1.3f, 1.1f, 255, 255},
        {0, 30, 1, 0.001f, 1.0f, 100, 100}, // gain and red balance below their divisors' floor: unity
        {1, 60, 3, 1.2f, 0.002f, 31, 200},
    };
    std::mt19937 rng(5);
    for (Case const& c : cases)
    {
        SetUpEngine(synthetic::CameraCatalogue()[c.cam]);
        Settings(1, 0, c.chroma);
        // Gain, clamps and balance are set after Settings because the kernel takes them when it
        // runs. The chroma thresholds come from Prepare.
        Camera().DigitalAEGain = c.digitalGain;
        Camera().cnrClpR = 140;
        Camera().cnrClpB = 90;
        DemoAdj& demo = *engine->manager._bossAdj->demoAdj;
        demo.whiteBalanceR = c.wbR;
        demo.whiteBalanceB = c.wbB;
        Plane in;
        ASSERT_EQ(in.Init(256, 256, 12), ErrorNone);
        std::uniform_int_distribution<int> jitter(-300, 300);
        for (int y = -12; y < 268; ++y)
            for (int x = -12; x < 268; ++x)
            {
                // Blocks of 16 samples alternate between a bright level and a slope, so windows
                // cross strong edges and also lie in areas where most neighbours are close.
                const int base = ((x / 16 + y / 16) & 1) ? 9000 : 500 + 30 * x;
                in.GetPixel(x, y) = short(std::clamp(base + jitter(rng), 0, 16383));
            }
        // Plants both ends of the 14-bit range, which the jitter might miss.
        in.GetPixel(4, 4) = 0;
        in.GetPixel(5, 5) = 16383;
        kerneltest::FillAll(target, kPoison);
        ASSERT_EQ(nr.ChromaNR(false, 0, 0, c.w, c.h, &in, &target), 0);

        int kr = int(c.wbR * 256.0), kb = int(c.wbB * 256.0);
        // A balance of 0.001 becomes 0 in 1/256 units and would divide by zero in the expansion,
        // so it is replaced by unity.
        kr = kr < 1 ? 256 : kr;
        kb = kb < 1 ? 256 : kb;
        const int daegain = c.digitalGain >> 1 < 1 ? 128 : c.digitalGain >> 1;
        const bool rggb = c.cam == 1;
        // Both arrays follow the position in the 2 x 2 pattern: green lies on the outer two
        // entries for one camera and on the inner two for the other.
        const int wbArr[4] = {rggb ? kr : 256, rggb ? 256 : kr, rggb ? 256 : kb, rggb ? kb : 256};
        const int ce = Camera().cnrClpG, cr = 140, cb = 90;
        const int clArr[4] = {rggb ? cr : ce, rggb ? ce : cr, rggb ? ce : cb, rggb ? cb : ce};
        // The red threshold serves for red and blue alike.
        const std::vector<int> expected = ExpectedChroma(in, c.w, c.h, wbArr, clArr, daegain, rggb ? 1 : 0,
                                                         Adj().univCnrThreshCr, Adj().univCnrThreshGMask);
        int mismatches = 0;
        for (int y = -8; y <= c.h + 7; ++y)
            for (int x = -8; x <= c.w + 7; ++x)
                mismatches += target.GetPixel(x, y) != expected[size_t(y + 12) * (c.w + 25) + (x + 12)];
        EXPECT_EQ(mismatches, 0) << c.cam << " " << c.chroma << " " << c.digitalGain;
        EXPECT_TRUE(OnlyRegionWritten(target, -8, -8, c.w + 7, c.h + 7, kPoison));
    }
}

TEST_F(NoiseReductionStage, ChromaKernelSingleSamples)
{
    SetUpEngine();
    // At -100 both thresholds are 0, and the test is a strict less-than.
    Settings(1, 0, -100); // only the centre passes the mask
    engine->manager._bossAdj->demoAdj->whiteBalanceR = 1.0f;
    engine->manager._bossAdj->demoAdj->whiteBalanceB = 1.0f;
    // Halved to 256, which is twice the unity of 128.
    Camera().DigitalAEGain = 512; // twice the level: 16510 saturates the compander
    Plane in;
    ASSERT_EQ(in.Init(256, 256, 12), ErrorNone);
    // A flat level of 1000 above the clamp surrounds the single samples set below.
    kerneltest::FillAll(in, short(1128));
    struct Case
    {
        int x, y, raw, out;
    };
    // Gain 2: level = 2 (raw - 128); back = Decode(Encode(level)) / 2 + 128.
    const Case cases[] = {
        {10, 10, 50, 128},                                      // green below its clamp: exactly the clamp
        {12, 10, 128 + 2850, 128 + 2850},                       // level 5700: exact
        {14, 10, 128 + 2851, 128 + 2851},                       // level 5702: even, still exact after halving
        {16, 10, 128 + 4051, 128 + 4050},                       // level 8102 -> 8100
        {18, 10, 20000, ((32764 << 7) / 256 << 8) / 256 + 128}, // code 20266 -> level 32764
        {11, 10, 5003, -1},                                     // red, only itself in the mask
    };
    for (Case const& c : cases)
        in.GetPixel(c.x, c.y) = short(c.raw);
    ASSERT_EQ(nr.ChromaNR(false, 0, 0, 255, 255, &in, &target), 0);
    // The green formula holds for red as well here: with only the centre in the mask, the green
    // estimate is subtracted and added back unchanged, and the balance is unity.
    for (Case const& c : cases)
        EXPECT_EQ(target.GetPixel(c.x, c.y), ExpandChroma(CompandChroma(c.raw, 256, 256, 128), 256, 256, 128))
            << c.x;
    for (Case const& c : cases)
        if (c.out >= 0)
        {
            EXPECT_EQ(target.GetPixel(c.x, c.y), c.out) << c.x;
        }
    bool const cancel = true;
    // Removes the results of the run above, so that any write by the cancelled call is visible.
    kerneltest::FillAll(target, kPoison);
    EXPECT_EQ(nr.ChromaNR(cancel, 0, 0, 255, 255, &in, &target), 0);
    EXPECT_TRUE(OnlyRegionWritten(target, 0, 0, -1, -1, kPoison));
}

} // namespace
} // namespace tavu_morvane
