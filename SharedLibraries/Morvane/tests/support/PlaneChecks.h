#ifndef MORVANE_TESTS_PLANECHECKS_H
#define MORVANE_TESTS_PLANECHECKS_H

#include "Plane.h"

#include <gtest/gtest.h>

#include <cstdint>

// Every sample of the plane's whole array (margins, row slack and spare samples included) outside the
// inclusive rectangle x0..x1, y0..y1 of image coordinates still holds `sentinel`.
inline ::testing::AssertionResult OnlyRegionWritten(tavu_morvane::Plane const& p, int x0, int y0, int x1,
                                                    int y1, short sentinel)
{
    const long pitch = p.WidthWithMargin();
    const long length = long(p.HeightWithMargin()) * pitch + 32;
    for (long i = 0; i < length; ++i)
    {
        const long offset = p.MemoryTop() + i - p.ImageTop();
        // Row and column of the sample, with columns counted from the row's first margin sample.
        const long shifted = offset + long(p.Margin()) * pitch + p.Margin();
        const long y = (shifted >= 0 ? shifted / pitch : -1) - p.Margin();
        const long x = (shifted >= 0 ? shifted % pitch : -1) - p.Margin();
        const bool inside = shifted >= 0 && y >= y0 && y <= y1 && x >= x0 && x <= x1;
        if (!inside && p.MemoryTop()[i] != sentinel)
            return ::testing::AssertionFailure() << "sample " << i << " (" << x << ", " << y << ") written";
    }
    return ::testing::AssertionSuccess();
}

// Fills the image area with xorshift values in lo..hi.
inline void FillRandom(tavu_morvane::Plane& p, uint32_t seed, int lo, int hi)
{
    uint32_t s = seed;
    for (int y = 0; y < p.Height(); ++y)
        for (int x = 0; x < p.Width(); ++x)
        {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            p.SetPixel(x, y, short(lo + int(s % uint32_t(hi - lo + 1))));
        }
}

#endif
