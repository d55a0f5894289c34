#ifndef MORVANE_UMBELMATH_H
#define MORVANE_UMBELMATH_H

// Small helpers of the Umbel module's sources.

#include <cstdint>

namespace tavu_morvane
{

// Truncation toward zero as a plain conversion gives it, but defined for every double: values beyond the
// int range saturate and NaN gives 0. Camera values can drive the tone model to infinities.
inline int TruncToInt(double v)
{
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return int(v);
}

// Reflection without repeating the edge into 0..n: -v below 0, 2n - v above n, repeated. n = 0 (a single
// sample) gives 0.
inline int Reflect(int v, int n)
{
    if (n <= 0)
        return 0;
    if (v >= 0 && v <= n)
        return v;
    const int64_t period = 2 * int64_t(n);
    int64_t r = v < 0 ? -int64_t(v) : int64_t(v);
    r %= period;
    return int(r > n ? period - r : r);
}

// Clamp of an index into 0..n.
inline int ClampIndex(int v, int n)
{
    return v < 0 ? 0 : (v > n ? n : v);
}

// Number of bits of a power of two, or -1 when v is not one.
inline int Log2IfPowerOfTwo(int v)
{
    if (v <= 0 || (v & (v - 1)) != 0)
        return -1;
    int s = 0;
    while ((1 << s) != v)
        ++s;
    return s;
}

// The integer soft-clip blend curve (the body of i_sigmoid_2n, inline for the per-pixel loop). The usual
// range (thresholds and details below 2^24) runs in 32 bits, anything else in 64: the results are the same
// wherever the 32-bit form does not overflow.
inline int SigmoidBlend(int x, int k, int Ydetail)
{
    if (k >= 0 && k < (1 << 24) && x > -(1 << 30) && x < (1 << 30) && Ydetail > -(1 << 24) &&
        Ydetail < (1 << 24))
    {
        const int32_t a = x < 0 ? -x : x;
        const int32_t k4 = k / 4;
        const int32_t k8 = k / 8;
        auto lim = [a](int32_t v) { return a < v ? a : v; };
        const int32_t f = (8 * lim(k) + 4 * lim(k4 + k8) + 2 * lim(2 * k - k4) + lim(k8) +
                           ((lim(2 * k - k4) + lim(4 * k)) >> 1)) >>
                          4;
        const int32_t sf = x < 0 ? -f : f;
        if (a == 0)
            return sf;
        return ((Ydetail * (64 - (f * 64) / a)) >> 6) + sf;
    }
    const int64_t a = x < 0 ? -int64_t(x) : int64_t(x);
    const int64_t s = x < 0 ? -1 : 1;
    const int64_t k64 = k;
    const int64_t k4 = k64 / 4;
    const int64_t k8 = k64 / 8;
    auto lim = [a](int64_t v) { return a < v ? a : v; };
    const int64_t f = (8 * lim(k64) + 4 * lim(k4 + k8) + 2 * lim(2 * k64 - k4) + lim(k8) +
                       ((lim(2 * k64 - k4) + lim(4 * k64)) >> 1)) >>
                      4;
    if (a == 0)
        return int(s * f);
    return int(((int64_t(Ydetail) * (64 - (f * 64) / a)) >> 6) + s * f);
}

} // namespace tavu_morvane

#endif
