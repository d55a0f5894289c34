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

} // namespace tavu_morvane

#endif
