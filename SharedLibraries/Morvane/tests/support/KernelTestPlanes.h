#ifndef MORVANE_TESTS_KERNELTESTPLANES_H
#define MORVANE_TESTS_KERNELTESTPLANES_H

#include "Plane.h"

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// Helpers for the plane-kernel tests: planes whose every allocated sample (margins, row slack and
// spare samples included) holds a known value, snapshots of the whole allocation, and a check that a
// kernel changed nothing outside the rectangle it may write.

namespace kerneltest
{

using tavu_morvane::Plane;

inline long AllocatedSamples(Plane const& p)
{
    return long(p.HeightWithMargin()) * p.WidthWithMargin() + 32;
}

inline void FillAll(Plane& p, std::mt19937& rng, int lo, int hi)
{
    std::uniform_int_distribution<int> dist(lo, hi);
    int16_t* m = p.MemoryTop();
    for (long i = 0; i < AllocatedSamples(p); ++i)
        m[i] = int16_t(dist(rng));
}

inline void FillAll(Plane& p, int16_t value)
{
    int16_t* m = p.MemoryTop();
    for (long i = 0; i < AllocatedSamples(p); ++i)
        m[i] = value;
}

inline std::vector<int16_t> Snapshot(Plane const& p)
{
    return std::vector<int16_t>(p.MemoryTop(), p.MemoryTop() + AllocatedSamples(p));
}

inline void Restore(Plane& p, std::vector<int16_t> const& s)
{
    std::copy(s.begin(), s.end(), p.MemoryTop());
}

// The sample of a snapshot at plane coordinates (x, y).
inline int At(Plane const& p, std::vector<int16_t> const& s, int x, int y)
{
    return s[p.GetAddress(x, y) - p.MemoryTop()];
}

// Describes the first changed sample outside columns [x0, x1) of rows [y0, y1), or returns "".
inline std::string ChangedOutside(Plane const& p, std::vector<int16_t> const& before, int x0, int x1, int y0,
                                  int y1)
{
    const long off = p.ImageTop() - p.MemoryTop();
    const long rw = p.WidthWithMargin();
    const long m = p.Margin();
    int16_t const* now = p.MemoryTop();
    for (long i = 0; i < AllocatedSamples(p); ++i)
    {
        if (now[i] == before[i])
            continue;
        const long rel = i - off;
        const long q = rel + m;
        const long y = q >= 0 ? q / rw : -((-q + rw - 1) / rw);
        const long x = rel - y * rw;
        if (x >= x0 && x < x1 && y >= y0 && y < y1)
            continue;
        std::ostringstream os;
        os << "sample (" << x << ", " << y << ") changed from " << before[i] << " to " << now[i];
        return os.str();
    }
    return "";
}

// The column after the last packed group of `group` samples starting at -8 while below w + 8.
inline int GroupEnd(int w, int group)
{
    int x = -8;
    while (x < w + 8)
        x += group;
    return x;
}

inline int Sat16(long v)
{
    return v < -32768 ? -32768 : (v > 32767 ? 32767 : int(v));
}

} // namespace kerneltest

#endif
