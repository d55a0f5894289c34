/*
 * Converts samples between linear and 2.2-gamma scales through tables whose index i stands for the
 * abscissa i / 512. initialize_nonlinearities_raw scales two of the tables to the white levels and
 * has to run before gamma22, which interpolates in one of them. sht_simple_gamma22i reads a
 * separate table that does not depend on the white levels. The sigmoid functions share no state
 * with the tables.
 */
#include "NonLinearities.h"

#include "UmbelMath.h"
#include "UmbelParam.h"

#include <cstdint>
#include <cstring>

namespace tavu_morvane
{

namespace
{

constexpr double kInverseGamma = 0.45454545454545453;

// Abscissa of table index i: a single-precision product widened to double.
inline double Abscissa(int i, float norm)
{
    return double(float(i) * norm);
}

} // namespace

// The tables start at zero so that a lookup before the first initialisation reads defined values.
NonLinearities::NonLinearities()
    : lut_max(8190), lut_max_gamma(16383), lut_linear_to_gamma22{}, white_level_linear(0),
      white_inv_linear(0.0), lut_scale_linear(0.0), lut_gamma22_to_linear{},
      white_level_gamma(0), sht_lut_simple_gamma22i{}, norm_simple(1.0f / 512.0f)
{
}

NonLinearities::~NonLinearities()
{
}

void NonLinearities::initialize_nonlinearities()
{
    // From index 6367 on the product exceeds 65535; the entry keeps its low 16 bits.
    for (int i = 0; i < 16384; ++i)
        sht_lut_simple_gamma22i[i] =
            static_cast<unsigned short>(TruncToInt(Umbelpow(Abscissa(i, norm_simple), 2.2) * 256.0));
}

void NonLinearities::initialize_nonlinearities_raw(unsigned int white_linear, unsigned int white_gamma)
{
    initialize_nonlinearities();
    white_level_linear = white_linear;
    // white_linear is a divisor here, so it must not be 0. With 4096, lut_scale_linear is 0.125
    // and a sample of 2048 lands on index 256, half of white.
    white_inv_linear = 1.0 / white_linear;
    lut_scale_linear = white_inv_linear * 512.0;
    white_level_gamma = white_gamma;
    for (int i = 0; i < 8192; ++i)
    {
        const double x = Abscissa(i, norm_simple);
        lut_linear_to_gamma22[i] = TruncToInt(Umbelpow(x, kInverseGamma) * white_level_gamma);
        lut_gamma22_to_linear[i] = TruncToInt(Umbelpow(x, 2.2) * white_level_linear);
    }
}

int NonLinearities::gamma22(int x)
{
    if (x <= 0)
        return 0;
    const double t = x * lut_scale_linear;
    // Above the table the last segment goes on: t - li may exceed 1 there.
    const int li = t > lut_max ? lut_max : TruncToInt(t);
    // li is at most 8190, so li + 1 stays within the 8192 entries.
    const double lo = lut_linear_to_gamma22[li];
    const double hi = lut_linear_to_gamma22[li + 1];
    return TruncToInt(lo + (t - li) * (hi - lo));
}

unsigned short NonLinearities::sht_simple_gamma22i(unsigned short x)
{
    return sht_lut_simple_gamma22i[x < lut_max_gamma ? x : lut_max_gamma];
}

NonLinearities& NonLinearities::operator=(NonLinearities const& obj)
{
    if (this == &obj)
        return *this;
    lut_max = obj.lut_max;
    lut_max_gamma = obj.lut_max_gamma;
    std::memcpy(lut_linear_to_gamma22, obj.lut_linear_to_gamma22, sizeof(lut_linear_to_gamma22));
    white_level_linear = obj.white_level_linear;
    white_inv_linear = obj.white_inv_linear;
    lut_scale_linear = obj.lut_scale_linear;
    std::memcpy(lut_gamma22_to_linear, obj.lut_gamma22_to_linear, sizeof(lut_gamma22_to_linear));
    white_level_gamma = obj.white_level_gamma;
    std::memcpy(sht_lut_simple_gamma22i, obj.sht_lut_simple_gamma22i, sizeof(sht_lut_simple_gamma22i));
    norm_simple = obj.norm_simple;
    return *this;
}

double sigmoid_2n(double x, double k, double Ydetail)
{
    const double a = x >= 0.0 ? x : -x;
    const double s = x >= 0.0 ? 1.0 : -1.0;
    auto lim = [a](double v) { return a < v ? a : v; };
    // For positive k the weights add up to 1: up to k / 8 no term is limited, f equals a and
    // Ydetail drops out. From 4k on f equals k. With x = 8, k = 1 and Ydetail = 4 the result is 1
    // + 7/8 * 4 = 4.5.
    const double f = 0.5 * lim(k) + 0.25 * lim(0.25 * k + 0.125 * k) + 0.125 * lim(2.0 * k - 0.25 * k) +
                     0.0625 * lim(0.125 * k) + 0.03125 * (lim(2.0 * k - 0.25 * k) + lim(4.0 * k));
    // Keeps f / a from dividing by zero.
    if (a == 0.0)
        return s * f;
    return s * f + (1.0 - f / a) * Ydetail;
}

int i_sigmoid_2n(int x, int k, int Ydetail)
{
    return SigmoidBlend(x, k, Ydetail);
}

} // namespace tavu_morvane
