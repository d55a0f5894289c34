/*
 * Builds the lookup tables for tone mapping from exposure values and configuration. A spline curve
 * of output against input level is modelled first, then swept once in rising order; the tone curve
 * and the detail gain table pass each point through highlight shaping, a knee and a gain limit,
 * while the shadow gain step only rescales an existing table in place. The first two also write
 * their gains back into info. The difference table is independent of the curve and falls off as 1
 * / index.
 */
#include "MakeLut.h"

#include "NonLinearities.h"
#include "UmbelMath.h"
#include "UmbelParam.h"

#include <new>

namespace tavu_morvane
{

namespace
{

// Equals 1 / 2.2. The shadow variant uses it in place of wdrInternalGamma, and the gain limit is
// raised to it.
constexpr double kInverseGamma = 0.45454545454545453;
constexpr int kSplineSamples = 4096;

// Uniform cubic B-spline basis.
double Basis(double u)
{
    // The two pieces meet at 1/6 for a = 1, and the peak is 2/3, so a sample exactly on a knot
    // weighs its three nearest points 1/6, 2/3, 1/6.
    const double a = u < 0.0 ? -u : u;
    if (a < 1.0)
        return 0.5 * a * a * a - u * u + 2.0 / 3.0;
    if (a < 2.0)
    {
        const double t = 2.0 - a;
        return t * t * t / 6.0;
    }
    return 0.0;
}

enum class Variant
{
    ToneCurve,
    DetailGain,
    ShadowGain
};

// The curve shared by the three tables: nine control points from the exposure values, the spline sampled
// at 4096 points, and a forward-only lookup at levels relative to white.
struct CurveModel
{
    // The two sample arrays below take 64 KB per model, and the callers keep the model on the
    // stack.
    double gh = 0.0, gm = 0.0, gl = 0.0; // gains after the contrast blend (the shadow variant: unblended)
    double godH = 0.0, godM = 0.0, godL = 0.0;
    double gth = 0.0;
    double xs[kSplineSamples];
    double ys[kSplineSamples];
    int lo = 0;

    void Build(tag_UmbelParam const& param, Variant variant)
    {
        tag_UmbelInfo const& info = *param.info;
        const bool blended = variant != Variant::ShadowGain;
        const double gamma = param.wdrInternalGamma;
        const double brLv = blended ? param.wdrTcBrLv : 0.5;
        const double bD = blended ? param.wdrTcBendD : 0.25;
        const double bH =
            variant == Variant::DetailGain ? param.wdrTcBendH : (blended ? param.wdrTcBendD : 0.25);
        const double white = param.raw_data.WhiteLevel_out;

        // KeyControl 0 puts the key exposure at EVh, 1 puts it at EVl.
        const double evKey = (info.EVl - info.EVh) * info.KeyControl + info.EVh;
        if (blended)
        {
            godH = Umbelpow(2.0, info.EVh / gamma);
            godL = Umbelpow(2.0, (1.0 / gamma) * info.EVl);
            godM = Umbelpow(2.0, evKey * (1.0 / gamma));
            // Contrast 0 keeps the three gains apart and 1 merges them, into godH when hold_Gh is
            // set and into godM otherwise. With godH 1, godM 2, godL 4 and gc 0.5, holding gives
            // 1, 1.5, 2.5 and the other branch gives 1.5, 2, 3 for gh, gm, gl.
            const double gc = info.GlobalContrast;
            if (param.config.compgain_conf.hold_Gh)
            {
                gh = godH;
                gm = godM + (godH - godM) * gc;
                gl = godL + gc * (godH - godL);
            }
            else
            {
                gh = (godM - godH) * gc + godH;
                gm = godM;
                gl = godL + gc * (godM - godL);
            }
        }
        else
        {
            gh = Umbelpow(2.0, info.EVh * kInverseGamma);
            gl = Umbelpow(2.0, kInverseGamma * info.EVl);
            gm = Umbelpow(2.0, evKey * kInverseGamma);
        }

        // c is the input level that gain gm lifts to brLv, so gm * c below is brLv again. e is the
        // level that gl lifts to (1 - bD) * brLv, and d is where the gh part begins, moved by bH
        // between output brLv and twice the output at Yh.
        const double c = (1.0 / gm) * brLv;
        const double yth = (1.0 / white) * info.Yh;
        const double e = (1.0 - bD) * (gm * c) * (1.0 / gl);
        const double d = (gh * yth * bH * 2.0 + (1.0 - bH) * (gm * c)) * (1.0 / gh);
        // Unclamped, this crossing point puts level c on the key gain gm.
        const double cx = (c - (e + d) * 0.16666666666666666) * 1.5;
        const double cy = (gm * c - (gl * e + gh * d) * 0.16666666666666666) * 1.5;
        // The clamps hold the middle control point between its neighbours in both x and y; where
        // the bounds conflict, the lower one wins.
        const double crossX = e > cx ? e : (cx < d ? cx : d);
        const double crossY = gl * e <= cy ? (gh * d < cy ? gh * d : cy) : gl * e;

        // The points mirror around 0 and around 2 * yth. The weights 1/6, 2/3, 1/6 therefore make
        // the curve start exactly at the origin and end at input 2 * yth with gain gh.
        const double x[9] = {-e, -e, 0.0, e, crossX, d, 2.0 * yth, 4.0 * yth - d, 4.0 * yth - d};
        const double g[9] = {gl, gl, gl, gl, crossY / crossX, gh, gh, gh, gh};
        double y[9];
        for (int j = 0; j < 9; ++j)
            y[j] = x[j] * g[j];
        gth = y[5];

        for (int i = 0; i < kSplineSamples; ++i)
        {
            // The step is 4 / 4095, so m runs from 2 at the first sample to 6 at the last.
            const double m = 2.0 + i * 0.0009768009768009768;
            double sx = 0.0;
            double sy = 0.0;
            for (int j = 0; j < 9; ++j)
            {
                const double b = Basis(m - j);
                sx += x[j] * b;
                sy += y[j] * b;
            }
            xs[i] = sx;
            ys[i] = sy;
        }
        // Lookup moves this cursor forward only, so a second sweep needs a new Build.
        lo = 0;
    }

    // Curve output and input at level t; t only grows between calls. Beyond the last sample the last
    // segment goes on.
    void Lookup(double t, double& yOut, double& xOut)
    {
        // Stops at the second-to-last sample so that hi stays inside the arrays. The cursor
        // carries over between calls, which makes a whole sweep linear in the sample count.
        while (lo <= kSplineSamples - 3 && t > xs[lo + 1])
            ++lo;
        const int hi = lo + 1;
        const double dx = xs[hi] - xs[lo];
        // Two samples with equal x would divide by zero; the lower one is then taken as it is.
        const double f = dx != 0.0 ? (t - xs[lo]) / dx : 0.0;
        yOut = ys[lo] + (ys[hi] - ys[lo]) * f;
        xOut = xs[lo] + dx * f;
    }
};

// Highlight shaping, knee and gain limit of the two blended tables.
struct Shaping
{
    // Scales a level relative to white so that 1.0 is the gamma-mapped raw maximum.
    double u = 1.0;
    bool highlight = true;
    double A = 0.0, Bc = 0.0, C = 1.0, D = 0.0, s = 1.0;
    double ki = 0.0, ko = 0.0, ks = 0.0, kneeGain = 0.0;
    double limit = 1e10;

    explicit Shaping(tag_UmbelParam const& param)
    {
        NonLinearities& nl = *param.nl;
        tag_UmbelConfigure const& config = param.config;
        const double white = param.raw_data.WhiteLevel_out;
        const double rawMax = param.wdrLinearRAWMax;
        const double gR = nl.gamma22(TruncToInt(rawMax));
        // Configured levels are on a 0..4095 scale and stretched to the raw maximum: with rawMax
        // 8190, level 1000 becomes 2000.
        const double L = rawMax * 0.0002442002442002442;
        auto g = [&](int v) { return double(nl.gamma22(TruncToInt(v * L))); };

        const double gIn = g(config.KneeInputLv);
        const double gOut = g(config.KneeOutputLv);
        const double gSat = g(config.SaturationLevel);
        if (config.KneeInputLv != 0)
        {
            // A knee input that maps to level 0 has no ratio: no gain below it.
            const double kg = gIn != 0.0 ? gOut / gIn : 0.0;
            ko = gIn * kg / white;
            kneeGain = kg > 0.0 ? kg : 0.0;
        }
        else
        {
            ko = gOut;
            kneeGain = 0.0;
        }
        ki = gIn / white;
        if (gSat != gIn)
        {
            // Slope of the line from the knee point to the saturation level, which lands on gR.
            // With gIn 1000, gOut 800, gSat 3000 and gR 4000 it is 3200 / 2000 = 1.6. Equal gSat
            // and gIn leave it 0, so output stays flat above the knee.
            const double v = (gR - gOut) / (gSat - gIn);
            ks = v > 0.0 ? v : 0.0;
        }

        // The cubic passes through 0.2 with slope 1 and through 1.0 with slope h, so it joins the
        // untouched range below and the straight line of slope s above without a kink. At h = 1 it
        // is the identity: A, Bc and D are 0, C and s are 1. Change the coefficients only
        // together.
        const double h = config.Hilight_Contrast;
        const double t1 = h - 1.0;
        A = 1.5625 * t1;
        Bc = -2.1875 * t1;
        C = 0.6875 * h + 0.3125;
        D = -0.0625 * t1;
        s = 4.6875 * t1 + (-4.375 * t1 + C);
        // A raw maximum that maps to level 0 gives no highlight reference: no shaping.
        highlight = gR > 0.0;
        u = highlight ? white / gR : 1.0;
        limit = config.GainLimit != 0.0 ? Umbelpow(config.GainLimit, kInverseGamma) : 1e10;
    }

    // Gain at curve output y for input x.
    double Gain(double y, double x) const
    {
        double level = y;
        if (highlight)
        {
            const double F = u * y;
            if (F >= 1.0)
                level = ((F - 1.0) * s + 1.0) / u;
            else if (F >= 0.2)
                level = (((A * F + Bc) * F + C) * F + D) / u;
        }
        const double out = level >= ki ? (level - ki) * ks + ko : kneeGain * level;
        // x is 0 at the curve's origin, so the callers start at index 1 and set entry 0 on their
        // own.
        const double w = out / x;
        return w < limit ? w : limit;
    }
};

// Shaping dereferences nl, so both tables that use it check here; the shadow step needs info
// alone.
bool HasModelInputs(tag_UmbelParam const& param)
{
    return param.info != nullptr && param.nl != nullptr;
}

int ToneEntries(tag_UmbelParam const& param)
{
    // Each table step is 1/32 of white, so index 32 is white itself and a capture range of 8 needs
    // 256 entries.
    const unsigned int n = 32u * param.config.d_range_conf.capture_d_range;
    return n > unsigned(MakeLut::kToneEntries) ? MakeLut::kToneEntries : int(n);
}

// Build reads none of these fields, so storing them does not affect a later table. Gth depends on
// the bend setting of the variant, so it reflects the table built last.
void StoreGains(tag_UmbelInfo& info, CurveModel const& model)
{
    info.Gh_god = model.godH;
    info.Gm_god = model.godM;
    info.Gl_god = model.godL;
    info.Gh = model.gh;
    info.Gm = model.gm;
    info.Gl = model.gl;
    info.Gth = model.gth;
}

} // namespace

unsigned short* MakeLut::make_tonecurve(tag_UmbelParam& param, unsigned short* tonecurve_out)
{
    if (tonecurve_out == nullptr || !HasModelInputs(param))
        return nullptr;
    CurveModel model;
    model.Build(param, Variant::ToneCurve);
    StoreGains(*param.info, model);
    const Shaping shaping(param);
    const int n = ToneEntries(param);
    const double white = param.raw_data.WhiteLevel_out;
    const double correction = param.config.BlackAdjustCorrection;
    const int level = param.config.BlackAdjustLevel;
    // Below nb the gain blends from dk at black into w. With w 3, correction 0.5, nb 64 and i 16:
    // dk is 1.5, eb is 0.25 and the gain 1.875. At t 0.5 and white 1000 the entry is 1.875 * 0.5 *
    // 1000 * 4 = 3750, in quarter levels.
    const int nb = level < n ? level : n;
    if (n > 0)
        tonecurve_out[0] = 0;
    for (int i = 1; i < n; ++i)
    {
        const double t = i / 32.0;
        double y = 0.0;
        double x = 0.0;
        model.Lookup(t, y, x);
        const double w = shaping.Gain(y, x);
        const double wc = w * correction;
        const double dk = wc > 1.0 ? wc : 1.0;
        // A black level of 0 or less: no ramp.
        const double eb = (nb > 0 && i < nb) ? double(i) / nb : 1.0;
        tonecurve_out[i] = static_cast<unsigned short>(TruncToInt((eb * (w - dk) + dk) * t * white * 4.0));
    }
    return tonecurve_out;
}

unsigned short* MakeLut::make_table(tag_UmbelParam& param, unsigned short* lut_out)
{
    if (lut_out == nullptr || !HasModelInputs(param))
        return nullptr;
    CurveModel model;
    model.Build(param, Variant::DetailGain);
    StoreGains(*param.info, model);
    const int n = ToneEntries(param);
    // At least one element is allocated because W[0] is written even when n is 0.
    double* W = new (std::nothrow) double[n > 0 ? n : 1];
    if (W == nullptr)
        return nullptr;
    const Shaping shaping(param);
    // Entry 0 has no output to input ratio, so it takes the low gain directly, relative to gh when
    // that gain is held.
    const double gl = param.config.compgain_conf.hold_Gh ? model.gl / model.gh : model.gl;
    W[0] = gl < shaping.limit ? gl : shaping.limit;
    for (int i = 1; i < n; ++i)
    {
        double y = 0.0;
        double x = 0.0;
        model.Lookup(i / 32.0, y, x);
        W[i] = shaping.Gain(y, x);
    }
    const int level = param.config.BlackAdjustLevel;
    const int nb = n < level ? n : level;
    // Same black ramp as in the tone curve, but including entry 0. With nb at 0 or less the loop
    // does not run, so 1.0 / nb is not evaluated.
    for (int i = 0; i < nb; ++i)
    {
        const double v = W[i];
        const double vc = v * param.config.BlackAdjustCorrection;
        const double m = vc > 1.0 ? vc : 1.0;
        W[i] = i * (1.0 / nb) * (v - m) + m;
    }
    // Gains are stored in 1/512: 1.0 becomes 512 and 1.5 becomes 768.
    for (int i = 0; i < n; ++i)
        lut_out[i] = static_cast<unsigned short>(TruncToInt(W[i] * 512.0));
    delete[] W;
    return lut_out;
}

// Multiplies shDetailGainLUT in place, so the table must be filled beforehand, and each further
// call scales it again.
int MakeLut::apply_ShadowGaintable(tag_UmbelParam& param)
{
    if (param.info == nullptr || param.info->shDetailGainLUT == nullptr)
        return -1;
    const int n = ToneEntries(param);
    double* S = new (std::nothrow) double[n > 0 ? n : 1];
    if (S == nullptr)
        return -1;
    CurveModel model;
    model.Build(param, Variant::ShadowGain);
    S[0] = model.gl / model.gh;
    for (int i = 1; i < n; ++i)
    {
        double y = 0.0;
        double x = 0.0;
        model.Lookup(i / 32.0, y, x);
        const double r = y / x;
        S[i] = r > 1.0 ? r : 1.0;
    }
    // Equal exposure values give no shadow gain to scale by: the table stays as it is.
    if (S[0] != 1.0)
    {
        const double dg = Umbelpow(2.0, param.info->DetailGain);
        // Maps S[0] to 2^DetailGain and leaves entries with S = 1 unchanged. With S[0] 4 and
        // DetailGain 1, k is 1/3, so an entry with S 2.5 is scaled by 1.5.
        const double k = (dg - 1.0) * (1.0 / (S[0] - 1.0));
        unsigned short* table = param.info->shDetailGainLUT;
        for (int i = 0; i < n; ++i)
            table[i] = static_cast<unsigned short>(TruncToInt(((S[i] - 1.0) * k + 1.0) * table[i]));
    }
    delete[] S;
    return 0;
}

int* MakeLut::make_diff_lut(tag_UmbelParam& param, int* lut_out)
{
    if (lut_out == nullptr || param.info == nullptr)
        return nullptr;
    tag_UmbelInfo& info = *param.info;
    const double yh = param.wdrIlYH != 0xFFFF ? double(param.wdrIlYH) : info.Yh;
    const double yl = param.wdrIlYD != 0xFFFF ? double(param.wdrIlYD) : info.Yl;
    const double spread = (yh - yl) / param.wdrUpEpCoef;
    const double dd = spread * spread;
    // With a spread of 40, dd is 1600 and K is 66: entry 0 holds 1600 * 64 = 102400, entry 1 holds
    // 4224 and entry 2 holds 2112. Entry 0 has its own formula because K / i has no value there.
    const double K = dd * 0.04125;
    info.sht_inv_k_diff_lut_fine = 8;
    const unsigned int product = param.raw_data.WhiteLevel_out * param.config.d_range_conf.capture_d_range;
    const int n = TruncToInt(product * 0.125);
    // Entries from N on are not written.
    const int N = n > kDiffEntries ? kDiffEntries : n;
    lut_out[0] = TruncToInt(dd * 64.0);
    for (int i = 1; i < N; ++i)
        lut_out[i] = TruncToInt((K / i) * 64.0);
    return lut_out;
}

} // namespace tavu_morvane
