// The Umbel module's mathematics: non-linearities, the blend curve, scene estimation, the edge-preserving
// low-pass and the tone tables.

#include "Estimation.h"
#include "LpFilter.h"
#include "MakeLut.h"
#include "NonLinearities.h"
#include "UmbelParam.h"
#include "UmbelPlane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace tavu_morvane
{
namespace
{

// Returns log2(v^2.2), that is 2.2 times log2(v): 1 gives 0, 2 gives 2.2 and 0.5 gives -2.2. The
// argument must be above zero, since the logarithm of 0 is not finite; the black scene below
// therefore expects fixed numbers instead of calling this.
double Log2Power(double v)
{
    return std::log(std::pow(v, 2.2)) / std::log(2.0);
}

// A record with its non-linearities set up for the white levels the adjuster uses, an info record and the
// three tables.
struct Record
{
    tag_UmbelParam param;
    std::vector<unsigned short> tone = std::vector<unsigned short>(256, 0);
    std::vector<unsigned short> detail = std::vector<unsigned short>(256, 0);
    std::vector<int> diff = std::vector<int>(2048, 0);

    Record()
    {
        param.nl = new NonLinearities;
        param.nl->initialize_nonlinearities_raw(4095, 2048);
        param.info = new tag_UmbelInfo;
    }

    // WorkedExample's expected numbers follow from these inputs, so changing one here means
    // recomputing them. The two levels lie 1100 apart, and an eighth of that is the 137.5 used
    // there for the difference table. The exposure span of 4 also sets the shadow gain, 2^(4/2.2)
    // = 3.52637 before blending.
    void SetExample()
    {
        tag_UmbelInfo& info = *param.info;
        info.EVh = 0.0;
        info.EVl = 4.0;
        info.KeyControl = 0.4;
        info.GlobalContrast = 0.5;
        info.Yh = 1400.0;
        info.Yl = 300.0;
    }

    // Runs the table builders in the order their results depend on. The gain step rescales the
    // detail table in place, so make_table must have filled it first. A failed ASSERT returns only
    // from this helper, and the calling test goes on with whatever has been built by then.
    void BuildTables()
    {
        ASSERT_EQ(MakeLut::make_tonecurve(param, tone.data()), tone.data());
        ASSERT_EQ(MakeLut::make_table(param, detail.data()), detail.data());
        // The gain step finds its table through info, which is lent the vector's storage for this
        // one call. The pointer is cleared afterwards so that info does not keep an address the
        // vector owns.
        param.info->shDetailGainLUT = detail.data();
        ASSERT_EQ(MakeLut::apply_ShadowGaintable(param), 0);
        param.info->shDetailGainLUT = nullptr;
        ASSERT_EQ(MakeLut::make_diff_lut(param, diff.data()), diff.data());
    }
};

// ---------------------------------------------------------------------------------------------------------
// Non-linearities

TEST(UmbelNonLinearities, TablesAndGammaSamples)
{
    NonLinearities nl;
    nl.initialize_nonlinearities_raw(4095, 2048);
    EXPECT_EQ(nl.white_level_linear, 4095u);
    EXPECT_EQ(nl.white_level_gamma, 2048u);
    // The scale puts linear white at index 512. Entry 512 is therefore gamma white, 2048, and
    // entry 1024, at twice white, is 2048 x 2^(1/2.2) = 2806 after truncation.
    EXPECT_EQ(nl.lut_scale_linear, 1.0 / 4095 * 512.0);

    const int linearIdx[4] = {0, 1, 512, 1024};
    const int linear[4] = {0, 120, 2048, 2806};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(nl.lut_linear_to_gamma22[linearIdx[i]], linear[i]) << linearIdx[i];
    // Each gain entry is (i / 512)^2.2 x 256, truncated, so 512 stands for a gain of one and gives
    // 256. Index 256 gives 0.2176 x 256 = 55.7, stored as 55.
    const int gainIdx[7] = {0, 100, 256, 512, 1024, 2048, 4096};
    const int gain[7] = {0, 7, 55, 256, 1176, 5404, 24833};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(nl.sht_lut_simple_gamma22i[gainIdx[i]], gain[i]) << gainIdx[i];
    EXPECT_EQ(nl.lut_gamma22_to_linear[512], 4095);

    // Linear white maps to gamma white; far above the table the last segment is extended.
    const struct
    {
        int in, out;
    } samples[] = {{4095, 2048}, {2048, 1494}, {1, 15}, {81900, 7221}, {0, 0}, {-7, 0}, {INT32_MIN, 0}};
    // Inputs between entries are interpolated: 1 lands at index 0.125, between the entries 0 and
    // 120, and gives 15. Zero and negative inputs give 0, down to INT32_MIN.
    for (auto const& s : samples)
        EXPECT_EQ(nl.gamma22(s.in), s.out) << s.in;
    EXPECT_EQ(nl.gamma22(INT32_MAX), 7221); // the last two entries are equal at white 2048

    // With a steeper top segment the extension is visible.
    NonLinearities steep;
    // A gamma white of 65535 spreads the entries far enough apart that the last two differ after
    // truncation. At white 2048 both are 7221, and a missing extension would go unnoticed.
    steep.initialize_nonlinearities_raw(4095, 65535);
    const int lo = steep.lut_linear_to_gamma22[8190];
    const int hi = steep.lut_linear_to_gamma22[8191];
    ASSERT_GT(hi, lo);
    // The position comes to about 10240, well past the last index 8191. The expected value
    // continues the line through entries 8190 and 8191 and truncates only at the end.
    const double t = 81900 * (1.0 / 4095 * 512.0);
    EXPECT_EQ(steep.gamma22(81900), int(lo + (t - 8190) * (hi - lo)));
    EXPECT_GT(steep.gamma22(81900), hi);
}

TEST(UmbelNonLinearities, GainTableWrapsAtSixteenBits)
{
    NonLinearities nl;
    nl.initialize_nonlinearities();
    // The entries are stored in 16 bits without saturation. Index 6366 still fits with 65516; the
    // next value is 65539, which is kept as 65539 - 65536 = 3.
    EXPECT_EQ(nl.sht_lut_simple_gamma22i[6366], 65516);
    EXPECT_EQ(nl.sht_lut_simple_gamma22i[6367], 3);
    EXPECT_EQ(nl.sht_simple_gamma22i(512), 256);
    EXPECT_EQ(nl.sht_simple_gamma22i(256), 55);
    // The expected last entry is computed in 64 bits and then cut to 16, as the wrap requires:
    // about 524217 becomes 65465. Indices above 16383 must return this same entry rather than read
    // past the table.
    const unsigned short last =
        static_cast<unsigned short>(int64_t(std::pow(double(float(16383) * (1.0f / 512.0f)), 2.2) * 256.0));
    EXPECT_EQ(nl.sht_simple_gamma22i(16383), last);
    EXPECT_EQ(nl.sht_simple_gamma22i(16384), last);
    EXPECT_EQ(nl.sht_simple_gamma22i(65535), last);
}

// The blend curve as its formula reads, in 64 bits.
int64_t SigmoidFormula(int64_t x, int64_t k, int64_t detail)
{
    // Taking the magnitude in 64 bits matters for INT32_MIN, whose negation does not fit in 32.
    const int64_t a = x < 0 ? -x : x;
    const int64_t k4 = k / 4;
    const int64_t k8 = k / 8;
    // Each term follows the input until it reaches its own limit. The weights 1, 4, 8, 2 and 1 add
    // up to 16, which the final shift by 4 divides out. While the magnitude is at most k/8 no
    // limit is reached, and the sum returns the input unchanged.
    auto m = [a](int64_t v) { return std::min(a, v); };
    const int64_t f =
        (m(k8) + 4 * m(k4 + k8) + 8 * m(k) + 2 * m(2 * k - k4) + ((m(2 * k - k4) + m(4 * k)) >> 1)) >> 4;
    const int64_t sf = x < 0 ? -f : f;
    // The detail is weighted by the share of the input that the curve removed, in 64ths. An input
    // of 3000 with k = 400 gives f = 400 and (400 x 64) / 3000 = 8, so 56/64 of the detail is
    // added. A zero input skips the term, which would otherwise divide by zero.
    return a == 0 ? sf : sf + ((detail * (64 - (f * 64) / a)) >> 6);
}

TEST(UmbelNonLinearities, IntegerSigmoidIdentitySaturationAndFormula)
{
    for (int k : {8, 64, 1000, 1 << 16, 1210000})
    {
        // The range stops at k/8, the smallest limit and so the end of the identity part. The step
        // is held at 1 or more because k / 64 is 0 for k = 8, and the loop would not advance.
        for (int x = -k / 8; x <= k / 8; x += std::max(1, k / 64))
            ASSERT_EQ(i_sigmoid_2n(x, k, 0), x) << x << " " << k;
        // From 4k on every limit is reached: the output is the sum of the truncated limits.
        const int64_t k4 = k / 4, k8 = k / 8;
        const int top = int(
            (8 * int64_t(k) + 4 * (k4 + k8) + 2 * (2 * k - k4) + k8 + ((2 * k - k4 + 4 * int64_t(k)) >> 1)) >>
            4);
        // Truncating k/4 and k/8 may cost the plateau a unit in general. The values of k listed
        // here all divide by 8, and for 1000 the terms add up to 16000, which shifts down to
        // exactly 1000.
        EXPECT_LE(std::abs(top - k), 1) << k;
        for (int x : {4 * k, 4 * k + 1, 40 * k})
        {
            EXPECT_EQ(i_sigmoid_2n(x, k, 0), top) << x;
            EXPECT_EQ(i_sigmoid_2n(-x, k, 0), -top) << x;
        }
        // A large detail with a zero input must still give 0, which checks the guard against the
        // division.
        EXPECT_EQ(i_sigmoid_2n(0, k, 12345), 0);
    }
    // The detail term keeps its sign when x changes sign.
    EXPECT_EQ(i_sigmoid_2n(3000, 400, 640) - i_sigmoid_2n(-3000, 400, 640),
              2 * int(SigmoidFormula(3000, 400, 0)));
    EXPECT_EQ(i_sigmoid_2n(3000, 400, 640) + i_sigmoid_2n(-3000, 400, 640),
              2 * (640 * (64 - (400 * 64) / 3000) >> 6));

    // The fixed seed makes a failing draw repeatable. The ranges include k = 0, where the curve is
    // flat at 0 and a nonzero input returns the detail itself.
    std::mt19937 rng(20240611u);
    std::uniform_int_distribution<int> xs(-(1 << 21), 1 << 21);
    std::uniform_int_distribution<int> ks(0, 1 << 22);
    std::uniform_int_distribution<int> ds(-(1 << 24), 1 << 24);
    for (int i = 0; i < 20000; ++i)
    {
        const int x = xs(rng), k = ks(rng), d = ds(rng);
        ASSERT_EQ(i_sigmoid_2n(x, k, d), SigmoidFormula(x, k, d)) << x << " " << k << " " << d;
    }
    // Beyond the usual range the 64-bit arithmetic still follows the formula.
    std::uniform_int_distribution<int> bigK(1 << 24, 1 << 28);
    // With these ranges 8 x k can reach 2^31 and 64 x detail can reach 2^32, so an intermediate
    // kept in 32 bits would overflow. The results themselves still fit in an int.
    std::uniform_int_distribution<int> bigD(-(1 << 26), 1 << 26);
    std::uniform_int_distribution<int> bigX(-(1 << 30), 1 << 30);
    for (int i = 0; i < 20000; ++i)
    {
        const int x = bigX(rng), k = bigK(rng), d = bigD(rng);
        ASSERT_EQ(i_sigmoid_2n(x, k, d), SigmoidFormula(x, k, d)) << x << " " << k << " " << d;
    }
    // Extreme thresholds and details stay defined (the sanitizer build checks) and follow the formula.
    EXPECT_EQ(i_sigmoid_2n(INT32_MIN, INT32_MAX, INT32_MAX),
              int32_t(SigmoidFormula(INT32_MIN, INT32_MAX, INT32_MAX)));
}

TEST(UmbelNonLinearities, ReferenceSigmoidAgreesWithTheIntegerForm)
{
    EXPECT_EQ(sigmoid_2n(0.0, 100.0, 50.0), 0.0);
    EXPECT_DOUBLE_EQ(sigmoid_2n(10.0, 100.0, 0.0), 10.0);
    EXPECT_DOUBLE_EQ(sigmoid_2n(400.0, 100.0, 0.0), 100.0);
    // The plateau is 100, a quarter of the input's magnitude, so three quarters of the detail is
    // added: -100 + 48 = -52.
    EXPECT_DOUBLE_EQ(sigmoid_2n(-400.0, 100.0, 64.0), -100.0 + 0.75 * 64.0);
    // The integer form truncates its limits and its sum, hence the tolerance of one unit against
    // the floating-point form.
    for (int x = -5000; x <= 5000; x += 37)
        EXPECT_NEAR(sigmoid_2n(x, 800.0, 0.0), i_sigmoid_2n(x, 800, 0), 1.0) << x;
}

// ---------------------------------------------------------------------------------------------------------
// Scene estimation

TEST(UmbelEstimation, PrefilterEdgesAndKernel)
{
    // In a 2 x 2 image the mirrored neighbour on either side is the same other sample, so the
    // 1-2-1 weights become one half each. All outputs are then the plain mean, 105 / 4 = 26 after
    // truncation.
    const unsigned short two[4] = {10, 21, 30, 44};
    unsigned short out[9] = {};
    ASSERT_EQ(Estimation::estimation_prefilter_1D(two, 2, 2, out), 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(out[i], (10 + 21 + 30 + 44) / 4);

    // A single spot: the centre keeps 64/256 of it, its cross neighbours 32/256, the diagonals 16/256.
    std::vector<unsigned short> spot(25, 0), lp(25, 0);
    spot[12] = 1024;
    ASSERT_EQ(Estimation::estimation_prefilter_1D(spot.data(), 5, 5, lp.data()), 0);
    const unsigned short expected[25] = {0,   0, 0, 0,  0,   0,  64, 128, 64, 0, 0, 128, 256,
                                         128, 0, 0, 64, 128, 64, 0,  0,   0,  0, 0, 0};
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(lp[size_t(i)], expected[i]) << i;
    // Mirrored edges: at the border of a 3 x 3 image the missing neighbour repeats the inner one.
    unsigned short small[9] = {0, 0, 0, 0, 1024, 0, 0, 0, 0};
    // Mirroring brings the spot in twice from the border, so its weight along each axis is one
    // half everywhere, and 1024 / 4 = 256 appears in all nine outputs.
    ASSERT_EQ(Estimation::estimation_prefilter_1D(small, 3, 3, out), 0);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(out[i], 256) << i;

    // Mirroring needs two samples along each axis. A side of 1 is refused before anything is
    // written, which the marker 77 in the output shows.
    unsigned short one[2] = {1, 2};
    out[0] = 77;
    EXPECT_EQ(Estimation::estimation_prefilter_1D(one, 1, 2, out), -1);
    EXPECT_EQ(Estimation::estimation_prefilter_1D(one, 2, 1, out), -1);
    EXPECT_EQ(out[0], 77);
}

struct Scene
{
    Record record;
    // Fills a new w x h plane row by row and needs at least w * h samples. Values are stored as
    // short, so they must stay at or below 32767 to read back as the same number.
    void SetOpd(int w, int h, std::vector<unsigned short> const& samples)
    {
        record.param.info->pOpdImage = new UmbelPlane;
        ASSERT_EQ(record.param.info->pOpdImage->Init(w, h), ErrorNone);
        for (int i = 0; i < w * h; ++i)
            record.param.info->pOpdImage->Top()[i] = short(samples[size_t(i)]);
    }
};

TEST(UmbelEstimation, ClassesExposureValuesAndThreshold)
{
    // Two flat halves: the filtered image is computed by the prefilter (checked above), the classes here.
    const int w = 8, h = 6;
    std::vector<unsigned short> samples(w * h);
    // The columns form three flat bands of 200, 900 and 1600. After filtering they read 200, 200,
    // 375, 725, 900, 1075, 1425 and 1600 in every row, with a mean of 812.5.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            samples[size_t(y * w + x)] = x < 3 ? 200 : (x < 6 ? 900 : 1600);
    std::vector<unsigned short> lp(samples.size());
    ASSERT_EQ(Estimation::estimation_prefilter_1D(samples.data(), w, h, lp.data()), 0);

    for (int loops : {1, 10})
    {
        Scene s;
        s.SetOpd(w, h, samples);
        s.record.param.config.estimation_conf.Y_est_loop = loops;
        ASSERT_EQ(Estimation::estimation(s.record.param), 0);

        double ym = 0.0;
        double maximum = 0.0;
        for (unsigned short v : lp)
        {
            ym += v;
            maximum = std::max<double>(maximum, v);
        }
        ym /= double(lp.size());
        double yl = 0.0, yh = 0.0;
        // Each pass splits the filtered samples at the current midpoint and moves it halfway
        // between the two class means. Here the classes average 375 and 1250, whose midpoint is
        // 812.5 again, so one pass and ten agree.
        for (int l = 0; l < loops; ++l)
        {
            double sd = 0, sb = 0;
            int nd = 0, nb = 0;
            // A sample equal to the midpoint counts as bright. Both classes must hold at least one
            // sample, or the means below would divide by zero; these bands guarantee that.
            for (unsigned short v : lp)
                (v < ym ? (sd += v, ++nd) : (sb += v, ++nb));
            yl = sd / nd;
            yh = sb / nb;
            ym = (yl + yh) * 0.5;
        }
        tag_UmbelInfo const& info = *s.record.param.info;
        EXPECT_DOUBLE_EQ(info.Yl, yl);
        EXPECT_DOUBLE_EQ(info.Yh, yh);
        EXPECT_DOUBLE_EQ(info.Ym, ym);
        // Exposure values are measured from half of the 2048 white: a class mean of 1024 gives 0,
        // brighter ones are negative and darker ones positive. The threshold instead compares full
        // white with the filtered maximum.
        EXPECT_DOUBLE_EQ(info.EVh, Log2Power(0.5 / yh * 2048.0));
        EXPECT_DOUBLE_EQ(info.EVl, Log2Power(0.5 / yl * 2048.0));
        EXPECT_DOUBLE_EQ(info.EVm, Log2Power(2048.0 * (0.5 / ym)));
        EXPECT_DOUBLE_EQ(info.Threshold, Log2Power(2048.0 / maximum));
    }

    // The maximum follows the filtered spot, not the raw sample.
    Scene spot;
    std::vector<unsigned short> dark(25, 0);
    // The prefilter leaves a quarter of the lone sample at its centre, so the maximum is 500 and
    // not 2000.
    dark[12] = 2000;
    spot.SetOpd(5, 5, dark);
    ASSERT_EQ(Estimation::estimation(spot.record.param), 0);
    EXPECT_DOUBLE_EQ(spot.record.param.info->Threshold, Log2Power(2048.0 / 500.0));
}

TEST(UmbelEstimation, UniformAndBlackScenesGiveFiniteValues)
{
    // In a uniform image no sample lies below the mean, so the dark class is empty, yet both class
    // values must equal the level. A black image would also make the exposure ratio infinite; the
    // expected value there is 24, with a threshold of 0.
    const struct
    {
        unsigned short level;
        double ev;
    } cases[] = {{700, Log2Power(1024.0 / 700.0)}, {0, 24.0}};
    for (auto const& c : cases)
    {
        Scene s;
        s.SetOpd(6, 4, std::vector<unsigned short>(24, c.level));
        ASSERT_EQ(Estimation::estimation(s.record.param), 0);
        tag_UmbelInfo const& info = *s.record.param.info;
        EXPECT_EQ(info.Yh, c.level);
        EXPECT_EQ(info.Yl, c.level);
        EXPECT_EQ(info.Ym, c.level);
        EXPECT_DOUBLE_EQ(info.EVh, c.ev);
        EXPECT_DOUBLE_EQ(info.EVl, c.ev);
        EXPECT_DOUBLE_EQ(info.EVm, c.ev);
        EXPECT_TRUE(std::isfinite(info.Threshold));
        if (c.level == 0)
        {
            EXPECT_EQ(info.Threshold, 0.0);
        }
        // This runs on the record just estimated, and info refers to that same record. Equal
        // exposure values leave a span of zero, so KeyControl must come out as 0 rather than 0 /
        // 0, and the contrast is the plain intercept 0.9051.
        ASSERT_EQ(Estimation::init_parameters(s.record.param), 0);
        EXPECT_EQ(info.EVh, 0.0);
        EXPECT_EQ(info.EVl, 0.0);
        EXPECT_EQ(info.KeyControl, 0.0);
        EXPECT_DOUBLE_EQ(info.GlobalContrast, 0.9051);
    }

    Scene missing;
    EXPECT_EQ(Estimation::estimation(missing.record.param), -1);
    Scene narrow;
    // A one-column image exists but is too narrow for the prefilter. It gets its own code, -2,
    // apart from the -1 for a missing image, and the results stay at their initial values.
    narrow.SetOpd(1, 5, std::vector<unsigned short>(5, 100));
    EXPECT_EQ(Estimation::estimation(narrow.record.param), -2);
    EXPECT_EQ(narrow.record.param.info->Yh, 0.0);
}

TEST(UmbelEstimation, KneeRulesAndContrast)
{
    // The rows sit on both sides of each switching point. Without flash the rules change between
    // 35330 and 35410, and again at 35411. With flash, a mid value of 30000 gives (30000 - 29630)
    // x 1073/5700 + 975 = 1044, the ramp reaches 2048 at 35330, and 20000 is held at 975.
    const struct
    {
        bool toneCurve;
        unsigned mid;
        bool flash;
        int kin, kout, sat;
        double gc; // < 0: from the exposure values
    } cases[] = {
        {true, 35411, false, 3072, 3071, 4096, 1.0}, {true, 38390, false, 3072, 2100, 4096, 1.0},
        {true, 50000, true, 3072, 2100, 4096, 1.0},  {true, 35410, false, 2048, 2048, 4096, 1.0},
        {true, 35331, true, 2048, 2048, 4096, 1.0},  {true, 30000, true, 1044, 2048, 4096, 1.0},
        {true, 35330, true, 2048, 2048, 4096, 1.0},  {true, 20000, true, 975, 2048, 4096, 1.0},
        {true, 35330, false, 111, 222, 333, -1.0},   {false, 50000, true, 1044 - 69, 2048, 4096, 1.0},
    };
    for (auto const& c : cases)
    {
        Record r;
        r.param.hasToneCurve = c.toneCurve;
        r.param.raw_data.KPToneCurvePoint[10] = c.mid;
        r.param.raw_data.FlashInfo = c.flash ? 3 : 2;
        // These marker levels match none of the rule results, so the row expecting 111, 222 and
        // 333 proves that the configured knee was left alone.
        r.param.config.KneeInputLv = 111;
        r.param.config.KneeOutputLv = 222;
        r.param.config.SaturationLevel = 333;
        r.param.config.detailgain_conf.detail_gain = 0.75;
        tag_UmbelInfo& info = *r.param.info;
        info.EVh = -1.5;
        info.EVm = 0.5;
        info.EVl = 2.5;
        ASSERT_EQ(Estimation::init_parameters(r.param), 0);
        // Without a tone curve Mid is 32767: with flash the input knee is (32767 - 29630) x 1073/5700 + 975.
        const int kin = c.toneCurve ? c.kin : int((32767 - 29630.0) * 0.18824561403508772 + 975.0);
        EXPECT_EQ(r.param.config.KneeInputLv, kin) << c.mid;
        EXPECT_EQ(r.param.config.KneeOutputLv, c.kout) << c.mid;
        EXPECT_EQ(r.param.config.SaturationLevel, c.sat) << c.mid;
        // The spread of 4 gives 0.9051 - 0.2052 = 0.6999. Rows with a fixed contrast of 1 override
        // this.
        const double gc = c.gc >= 0.0 ? c.gc : std::min(1.0, (2.5 + 1.5) * -0.0513 + 0.9051);
        EXPECT_DOUBLE_EQ(info.GlobalContrast, gc) << c.mid;
        // All exposure values are shifted so that the highlight one becomes 0: 0.5 becomes 2 and
        // 2.5 becomes 4. KeyControl is then the middle value as a share of the span, 2 / 4.
        EXPECT_EQ(info.EVh, 0.0);
        EXPECT_DOUBLE_EQ(info.EVm, 2.0);
        EXPECT_DOUBLE_EQ(info.EVl, 4.0);
        EXPECT_DOUBLE_EQ(info.KeyControl, 0.5);
        EXPECT_EQ(info.DetailGain, 0.75);
    }

    // Contrast limits, and the record left alone outside the camera tone-curve path.
    const struct
    {
        double spread, gc;
    } contrast[] = {{-10.0, 1.0}, {0.0, 0.9051}, {4.0, 4.0 * -0.0513 + 0.9051}, {20.0, 0.5}};
    // The line is limited at both ends: a spread of -10 would give 1.4181 and is held at 1, while
    // 20 would give -0.1209 and is held at 0.5.
    for (auto const& c : contrast)
    {
        Record r;
        r.param.info->EVl = c.spread;
        ASSERT_EQ(Estimation::init_parameters(r.param), 0);
        EXPECT_DOUBLE_EQ(r.param.info->GlobalContrast, c.gc) << c.spread;
    }
    Record off;
    // With this mode off, init_parameters still reports success but must not touch the exposure
    // values, the contrast or the knee.
    off.param.config.backward_compatible_mode = false;
    off.param.info->EVh = 3.0;
    off.param.info->GlobalContrast = 0.25;
    ASSERT_EQ(Estimation::init_parameters(off.param), 0);
    EXPECT_EQ(off.param.info->EVh, 3.0);
    EXPECT_EQ(off.param.info->GlobalContrast, 0.25);
    EXPECT_EQ(off.param.config.KneeInputLv, 2048);
}

// ---------------------------------------------------------------------------------------------------------
// Edge-preserving low-pass

struct FilterCase
{
    Record record;
    UmbelPlane in;
    UmbelPlane out;

    // Gives both planes the same size, which the filter requires, and fills the input from a
    // formula. The plain function pointer accepts only lambdas without captures.
    void Make(int w, int h, short (*f)(int, int))
    {
        ASSERT_EQ(in.Init(w, h), ErrorNone);
        ASSERT_EQ(out.Init(w, h), ErrorNone);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                in.GetPixel(x, y) = f(x, y);
    }
    // Reference access that repeats the border sample outside the image, unlike the prefilter's
    // mirroring. The expected sums below depend on this choice.
    short Window(int x, int y, int c, int r) const
    {
        const int cx = std::clamp(x + c, 0, in.FullW() - 1);
        const int cy = std::clamp(y + r, 0, in.FullH() - 1);
        return in.GetPixel(cx, cy);
    }
};

TEST(UmbelLpFilter, UniformStepAndBoxMean)
{
    // A uniform image and a 1 x 1 image come back unchanged.
    for (int size : {1, 12})
    {
        FilterCase f;
        f.Make(size, size, [](int, int) -> short { return 777; });
        f.record.param.info->Yh = 1400.0;
        f.record.param.info->Yl = 300.0;
        ASSERT_EQ(LpFilter::epfilter_raw_sub(f.record.param, &f.in, &f.out), 0);
        for (int i = 0; i < size * size; ++i)
            ASSERT_EQ(f.out.Top()[i], 777);
    }

    // Alpha 0 is the plain epsilon filter: a step far above epsilon survives exactly.
    FilterCase step;
    step.Make(14, 10, [](int x, int y) -> short { return x + y < 11 ? 200 : 1900; });
    // With alpha 0 the reference stays at the sample itself. Neighbours across the 1700 step are
    // rejected and the rest equal the sample, so nothing blurs even along the diagonal edge.
    step.record.param.wdrIlLPFEpLPFA = 0;
    step.record.param.info->Yh = 1000.0;
    step.record.param.info->Yl = 800.0;
    ASSERT_EQ(LpFilter::epfilter_raw_sub(step.record.param, &step.in, &step.out), 0);
    for (int i = 0; i < 140; ++i)
        ASSERT_EQ(step.out.Top()[i], step.in.Top()[i]) << i;

    // An epsilon above every difference gives the window mean with replicated borders; a kernel of 512s
    // only doubles the divisor.
    for (unsigned short weight : {256, 512})
    {
        FilterCase ramp;
        ramp.Make(11, 7, [](int x, int y) -> short { return short(37 * x + 11 * y * y); });
        // The levels are set on the parameter record here rather than on info. The ramp peaks at
        // 766, so a spread of 60000 lets every window sample through.
        ramp.record.param.wdrIlYH = 60000;
        ramp.record.param.wdrIlYD = 0;
        for (unsigned short& k : ramp.record.param.blt_kernel)
            k = weight;
        ASSERT_EQ(LpFilter::epfilter_raw_sub(ramp.record.param, &ramp.in, &ramp.out), 0);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 11; ++x)
            {
                int64_t sum = 0;
                for (int r = -4; r <= 4; ++r)
                    for (int c = -4; c <= 4; ++c)
                        sum += ramp.Window(x, y, c, r);
                // At the top left corner the replicated window sums to 6300, giving 6300 / 81 = 77
                // with weights of 256 and 6300 / 162 = 38 with weights of 512.
                ASSERT_EQ(ramp.out.GetPixel(x, y), short((sum * 256) / (81 * weight))) << x << "," << y;
            }
    }
}

TEST(UmbelLpFilter, NoSamplePassesWithoutEpsilonAndTheReferenceIsUsed)
{
    // Yh = Yl: every window sample is replaced by the reference, so the output is ref >> 8.
    FilterCase f;
    f.Make(5, 5, [](int x, int y) -> short { return short(100 * x + 7 * y); });
    f.record.param.wdrIlYH = 500;
    f.record.param.wdrIlYD = 500;
    // An uneven window, 3 wide and 5 high, would expose swapped axes.
    f.record.param.wdrIlLPFSzX = 3;
    f.record.param.wdrIlLPFSzY = 5;
    ASSERT_EQ(LpFilter::epfilter_raw_sub(f.record.param, &f.in, &f.out), 0);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
        {
            int64_t all = 0, centre = 0;
            for (int r = -2; r <= 2; ++r)
                for (int c = -1; c <= 1; ++c)
                {
                    all += f.Window(x, y, c, r);
                    if (r >= -1 && r <= 1)
                        centre += f.Window(x, y, c, r);
                }
            const int64_t avgFull = (all << 8) / 15;
            const int64_t avgCentre = (centre << 8) / 9;
            const int64_t c0 = int64_t(f.in.GetPixel(x, y)) << 8;
            // The reference carries 8 fraction bits and moves the sample 76/256 of the way towards
            // the local average, itself shifted by 76/256 of the gap to the full average. At (0,
            // 0) the sums 563 and 321 give averages of 9608 and 9130, then 9271 after the shift,
            // so the reference is 2752 and the output 10.
            const int64_t ref = c0 + (((avgCentre - c0 + ((76 * (avgFull - avgCentre)) >> 8)) * 76) >> 8);
            ASSERT_EQ(f.out.GetPixel(x, y), short(ref * 15 / (15 * 256))) << x << "," << y;
        }

    // A size mismatch is refused; a window the kernel cannot hold falls back to 9 x 9.
    UmbelPlane small;
    ASSERT_EQ(small.Init(4, 5), ErrorNone);
    EXPECT_EQ(LpFilter::epfilter_raw_sub(f.record.param, &f.in, &small), -1);
    FilterCase wide;
    wide.Make(6, 6, [](int, int) -> short { return 321; });
    // The flat image gives 321 for any window size; what counts is that the call succeeds with a
    // window far larger than the kernel.
    wide.record.param.wdrIlLPFSzX = 255;
    wide.record.param.wdrIlLPFSzY = 255;
    ASSERT_EQ(LpFilter::epfilter_raw_sub(wide.record.param, &wide.in, &wide.out), 0);
    EXPECT_EQ(wide.out.GetPixel(5, 5), 321);
}

// ---------------------------------------------------------------------------------------------------------
// Tone tables

TEST(UmbelTables, WorkedExample)
{
    Record r;
    r.SetExample();
    r.BuildTables();
    tag_UmbelInfo const& info = *r.param.info;
    EXPECT_DOUBLE_EQ(info.Gh, 1.0);
    // A GlobalContrast of 0.5 puts the blended gains halfway between 1 and the unblended ones: (1
    // + 1.65551) / 2 = 1.32775 and (1 + 3.52637) / 2 = 2.26318.
    EXPECT_NEAR(info.Gm, 1.32775, 5e-6);
    EXPECT_NEAR(info.Gl, 2.26318, 5e-6);
    EXPECT_NEAR(info.Gm_god, 1.65551, 5e-6);
    EXPECT_NEAR(info.Gl_god, 3.52637, 5e-6);
    EXPECT_NEAR(info.Gth, 0.716797, 5e-7);

    // The last unit may follow the platform's pow.
    const int detailHead[4] = {695, 845, 985, 1109};
    const int toneHead[4] = {0, 422, 985, 1664};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(r.detail[size_t(i)], detailHead[i], 1) << i;
        EXPECT_NEAR(r.tone[size_t(i)], toneHead[i], 1) << i;
    }
    for (int i = 253; i < 256; ++i)
        EXPECT_NEAR(r.detail[size_t(i)], 511, 1) << i;
    EXPECT_NEAR(r.tone[32], 8227, 1);

    EXPECT_EQ(info.sht_inv_k_diff_lut_fine, 8);
    EXPECT_EQ(r.diff[0], 1210000); // 64 x 137.5^2
    // Entries after the first fall off as 1 / i. K is about 779.88, so entry 1 is 49912 and entry
    // 2047 is down to 24. Entry 0 has no such quotient and is checked on its own above.
    const double K = 137.5 * 137.5 * 0.04125;
    for (int i : {1, 2, 3, 100, 2047})
        EXPECT_EQ(r.diff[size_t(i)], int((K / i) * 64.0)) << i;
    EXPECT_EQ(r.diff[1], 49912);
    EXPECT_EQ(r.diff[2], 24956);
    EXPECT_EQ(r.diff[3], 16637);
    EXPECT_EQ(r.diff[2047], 24);
}

// Both sizes bind by reference (std::min, const int&), which needs their definitions.
TEST(UmbelTables, TableSizesBindByReference)
{
    const struct
    {
        int const* size;
        int value;
    } cases[] = {{&MakeLut::kToneEntries, 256}, {&MakeLut::kDiffEntries, 2048}};
    for (auto const& c : cases)
    {
        // Reading through a volatile pointer keeps the compiler from folding the constant, so the
        // object's address is really needed at link time.
        int const* volatile address = c.size;
        EXPECT_EQ(*address, c.value);
    }
    EXPECT_EQ(std::min(300, MakeLut::kToneEntries), 256);
    EXPECT_EQ(std::min(3000, MakeLut::kDiffEntries), 2048);
}

TEST(UmbelTables, BlendLimitsAndBlackAdjustment)
{
    // Full global contrast holding the highlight gain: the three gains are the highlight gain.
    Record hold;
    hold.SetExample();
    hold.param.info->GlobalContrast = 1.0;
    hold.BuildTables();
    EXPECT_EQ(hold.param.info->Gm, hold.param.info->Gh);
    EXPECT_EQ(hold.param.info->Gl, hold.param.info->Gh);

    // Without black adjustment and without limit, entry 0 is the shadow gain itself; with it, the
    // corrected gain floored at 1.
    const struct
    {
        int level;
        double limit, correction;
    } cases[] = {{0, 0.0, 0.6}, {0, 8.0, 0.6}, {3, 8.0, 0.6}, {5, 8.0, 0.2}, {-2, 1.5, 0.6}};
    for (auto const& c : cases)
    {
        Record r;
        r.SetExample();
        r.param.config.BlackAdjustLevel = c.level;
        r.param.config.GainLimit = c.limit;
        r.param.config.BlackAdjustCorrection = c.correction;
        r.BuildTables();
        const double gl = r.param.info->Gl / r.param.info->Gh;
        // The limit is a linear gain brought to the gamma domain with the exponent 1/2.2: 8
        // becomes 2.573, above the shadow gain of 2.263 and so without effect, while 1.5 becomes
        // 1.202 and cuts it. Zero means no limit.
        const double limit = c.limit != 0.0 ? std::pow(c.limit, 0.45454545454545453) : 1e10;
        const double w0 = std::min(gl, limit);
        // Levels below 1, negative ones included, skip the correction. With a factor of 0.2 the
        // gain would drop to 0.45, so the floor of 1 applies and the entry is 512.
        const double expected = c.level >= 1 ? std::max(w0 * c.correction, 1.0) * 512.0 : w0 * 512.0;
        EXPECT_EQ(r.detail[0], int(expected)) << c.level << " " << c.limit;
        EXPECT_EQ(r.tone[0], 0);
        if (c.limit == 1.5)
        {
            for (int i = 0; i < 256; ++i)
                ASSERT_LE(r.detail[size_t(i)], int(limit * 512.0)) << i;
        }
    }
}

TEST(UmbelTables, ShadowGainScalesOnlyTheShadows)
{
    Record base;
    base.SetExample();
    base.BuildTables();
    for (double gain : {0.0, 1.0})
    {
        Record r;
        r.SetExample();
        r.param.info->DetailGain = gain;
        r.BuildTables();
        // 2^gain at the shadow end, unchanged where the shadow curve's gain is 1.
        EXPECT_EQ(r.detail[0], int(std::pow(2.0, gain) * base.detail[0])) << gain;
        EXPECT_EQ(r.detail[255], base.detail[255]) << gain;
        if (gain == 0.0)
        {
            EXPECT_EQ(r.detail, base.detail);
        }
    }

    // Equal exposure values: nothing to scale by, the table stays as it is.
    Record flat;
    flat.SetExample();
    // The exposure span is now zero while the requested gain is 1, so a table that stays unchanged
    // shows that the scaling was skipped, not that it multiplied by one.
    flat.param.info->EVl = 0.0;
    flat.param.info->DetailGain = 1.0;
    ASSERT_EQ(MakeLut::make_table(flat.param, flat.detail.data()), flat.detail.data());
    const std::vector<unsigned short> before = flat.detail;
    flat.param.info->shDetailGainLUT = flat.detail.data();
    EXPECT_EQ(MakeLut::apply_ShadowGaintable(flat.param), 0);
    flat.param.info->shDetailGainLUT = nullptr;
    EXPECT_EQ(flat.detail, before);
}

TEST(UmbelTables, DegenerateCoefficientsStayDefined)
{
    // Zero divisors and bends, a zero raw maximum and a zero knee: every table is filled without a fault.
    Record r;
    r.SetExample();
    r.param.wdrUpEpCoef = 0.0;
    r.param.wdrLinearRAWMax = 0.0;
    r.param.wdrTcBendD = 1.0;
    r.param.wdrTcBrLv = 0.0;
    r.param.config.KneeInputLv = 0;
    r.param.config.SaturationLevel = 0;
    r.param.config.d_range_conf.capture_d_range = 40; // more entries than the tables hold
    r.param.raw_data.WhiteLevel_out = 2048;
    r.BuildTables();
    // With these coefficients the first entry must end at the largest int; converting an
    // out-of-range double to int directly would be undefined.
    EXPECT_EQ(r.diff[0], INT32_MAX);
    EXPECT_EQ(r.tone[0], 0);
}

} // namespace
} // namespace tavu_morvane
