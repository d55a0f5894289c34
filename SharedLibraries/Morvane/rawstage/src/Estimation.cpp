/*
 * Measures how bright an image is and derives tone settings from it. estimation smooths the image,
 * splits its levels into a dark and a bright class around a moving threshold, and stores the class
 * means and their exposure values in param.info. init_parameters reads those exposure values, so
 * it has to run afterwards; it sets the knee or the contrast and then shifts the values so that
 * the bright class lies at 0.
 */
#include "Estimation.h"

#include "UmbelMath.h"
#include "UmbelParam.h"
#include "UmbelPlane.h"

#include <cstddef>
#include <cstdint>
#include <new>

namespace tavu_morvane
{

namespace
{

// Exposure values are kept finite: levels down to about 1/2 of a gamma unit keep their exact value, a black
// class (mean 0) reads as the bound instead of infinity.
constexpr double kExposureBound = 24.0;

double BoundExposure(double ev)
{
    // A NaN is the one value that differs from itself; it reads as 0.
    if (!(ev == ev))
        return 0.0;
    return ev < -kExposureBound ? -kExposureBound : (ev > kExposureBound ? kExposureBound : ev);
}

// Exposure value of a level: 0 at half the white level, darker levels positive.
double ExposureOf(double level, double white)
{
    // A quarter of the white level gives log2 of 2 to the power 2.2, hence 2.2; the white level
    // itself gives -2.2.
    return BoundExposure(Umbellog(Umbelpow(0.5 / level * white, 2.2)) / Umbellog(2.0));
}

} // namespace

// The weights sum to 16, so both passes together scale by 256, which the vertical pass shifts out.
const unsigned short Estimation::shLPF[3] = {4, 8, 4};

int Estimation::estimation_prefilter_1D(unsigned short const* image, int size_x, int size_y,
                                        unsigned short* lpimage)
{
    // The edge formulas read the second sample and the last but one, so both sizes must be at
    // least 2.
    if (image == nullptr || lpimage == nullptr || size_x < 2 || size_y < 2)
        return -1;
    const int w = size_x;
    const int h = size_y;
    unsigned short* t = new (std::nothrow) unsigned short[size_t(w) * size_t(h)];
    if (t == nullptr)
        return -1;
    const unsigned a = shLPF[0];
    const unsigned b = shLPF[1];
    // Horizontal pass in 16 bits: each sample is at most 16 times an input level.
    for (int y = 0; y < h; ++y)
    {
        unsigned short const* s = image + size_t(y) * w;
        unsigned short* r = t + size_t(y) * w;
        // The missing left neighbour is replaced by the right one, so the weights 4 and 4 merge
        // into 8. Input levels up to 4095 fit in 16 bits: 16 x 4095 = 65520.
        r[0] = static_cast<unsigned short>(b * s[0] + b * s[1]);
        for (int i = 1; i <= w - 2; ++i)
            r[i] = static_cast<unsigned short>(a * s[i - 1] + b * s[i] + a * s[i + 1]);
        r[w - 1] = static_cast<unsigned short>(b * s[w - 1] + b * s[w - 2]);
    }
    // Vertical pass in 32 bits.
    for (int x = 0; x < w; ++x)
    {
        auto at = [&](int j) { return int32_t(t[size_t(j) * w + x]); };
        // lpimage may be the same buffer as image, since the input has been read in full by now.
        lpimage[x] = static_cast<unsigned short>((at(0) + at(1)) >> 5);
        for (int j = 1; j <= h - 2; ++j)
            lpimage[size_t(j) * w + x] = static_cast<unsigned short>(
                (int32_t(b) * at(j) + int32_t(a) * at(j - 1) + int32_t(a) * at(j + 1)) >> 8);
        lpimage[size_t(h - 1) * w + x] = static_cast<unsigned short>((at(h - 2) + at(h - 1)) >> 5);
    }
    delete[] t;
    return 0;
}

int Estimation::estimation(tag_UmbelParam& param)
{
    tag_UmbelInfo* info = param.info;
    if (info == nullptr || info->pOpdImage == nullptr)
        return -1;
    UmbelPlane const* opd = info->pOpdImage;
    const int w = opd->FullW();
    const int h = opd->FullH();
    const double white = param.raw_data.WhiteLevel_out;
    if (w < 2 || h < 2 || opd->Top() == nullptr)
        return -2;
    const size_t n = size_t(w) * size_t(h);
    unsigned short* lp = new (std::nothrow) unsigned short[n];
    if (lp == nullptr)
        return -2;
    // The error paths leave info untouched; its results are written after the loop.
    if (estimation_prefilter_1D(reinterpret_cast<unsigned short const*>(opd->Top()), w, h, lp) < 0)
    {
        delete[] lp;
        return -2;
    }

    double sum = 0.0;
    int maximum = 0;
    for (size_t i = 0; i < n; ++i)
    {
        sum += lp[i];
        if (lp[i] > maximum)
            maximum = lp[i];
    }
    double ym = sum / double(n);
    double yl = ym;
    double yh = ym;
    // At least one split; an empty class takes the other class's mean (a uniform image has no dark class).
    const int loops =
        param.config.estimation_conf.Y_est_loop < 1 ? 1 : param.config.estimation_conf.Y_est_loop;
    for (int loop = 0; loop < loops; ++loop)
    {
        // For levels 100, 100, 100 and 900 the threshold starts at 300, the classes average 100
        // and 900, and the threshold moves to 500.
        double darkSum = 0.0;
        double brightSum = 0.0;
        size_t dark = 0;
        for (size_t i = 0; i < n; ++i)
        {
            if (lp[i] < ym)
            {
                darkSum += lp[i];
                ++dark;
            }
            else
                brightSum += lp[i];
        }
        const size_t bright = n - dark;
        yl = dark != 0 ? darkSum / double(dark) : 0.0;
        yh = bright != 0 ? brightSum / double(bright) : 0.0;
        if (dark == 0)
            yl = yh;
        if (bright == 0)
            yh = yl;
        ym = (yl + yh) * 0.5;
    }
    delete[] lp;

    info->Yh = yh;
    info->Ym = ym;
    info->Yl = yl;
    info->EVh = ExposureOf(yh, white);
    info->EVm = BoundExposure(Umbellog(Umbelpow(white * (0.5 / ym), 2.2)) / Umbellog(2.0));
    info->EVl = ExposureOf(yl, white);
    // The value is 0 when the brightest smoothed sample equals white and 2.2 when it is half of
    // it.
    info->Threshold =
        maximum == 0 ? 0.0 : BoundExposure(Umbellog(Umbelpow(white / maximum, 2.2)) / Umbellog(2.0));
    return 0;
}

int Estimation::init_parameters(tag_UmbelParam& param)
{
    tag_UmbelInfo* info = param.info;
    tag_UmbelConfigure& config = param.config;
    if (info == nullptr || !config.backward_compatible_mode)
        return 0;
    // Without a tone curve the value 32767 lies below both limits, so the flash bit decides.
    const unsigned int mid = param.hasToneCurve ? param.raw_data.KPToneCurvePoint[10] : 32767u;
    const bool flashed = (param.raw_data.FlashInfo & 1) != 0;

    double gc = 1.0;
    if (mid > 35410)
    {
        // Output knee from 3072 at 35410 down to 2100 at 38390.
        const double v = (mid - 38390.0) * -0.32617449664429526 + 2100.0;
        config.KneeInputLv = 3072;
        config.KneeOutputLv = TruncToInt(v < 2100.0 ? 2100.0 : (v > 3072.0 ? 3072.0 : v));
        config.SaturationLevel = 4096;
    }
    else if (mid > 35330)
    {
        config.KneeInputLv = 2048;
        config.KneeOutputLv = 2048;
        config.SaturationLevel = 4096;
    }
    else if (flashed)
    {
        // Input knee from 975 at 29630 up to 2048 at 35330.
        const double v = (mid - 29630.0) * 0.18824561403508772 + 975.0;
        config.KneeInputLv = TruncToInt(v < 975.0 ? 975.0 : (v > 2048.0 ? 2048.0 : v));
        config.KneeOutputLv = 2048;
        config.SaturationLevel = 4096;
    }
    else
    {
        // A spread of 4 between the dark and bright class gives about 0.70. The knee fields keep
        // their values in this branch.
        gc = (info->EVl - info->EVh) * -0.0513 + 0.9051;
        if (gc > 1.0)
            gc = 1.0;
        if (gc < 0.5)
            gc = 0.5;
    }

    const double e = info->EVh;
    info->EVh = 0.0;
    info->EVm = info->EVm - e;
    info->EVl = info->EVl - e;
    info->GlobalContrast = gc;
    info->DetailGain = config.detailgain_conf.detail_gain;
    // With EVh, EVm and EVl at -1, 1 and 3, the shift gives 0, 2 and 4, and the ratio is 0.5. When
    // both classes coincide, EVl is 0 and the ratio is set to 0 instead of dividing.
    info->KeyControl = info->EVl != 0.0 ? info->EVm / info->EVl : 0.0;
    return 0;
}

} // namespace tavu_morvane
