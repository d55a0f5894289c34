#ifndef MORVANE_DEMOTILE_H
#define MORVANE_DEMOTILE_H

#include "MorvaneTypes.h"
#include "Plane.h"

// Steps shared by the two demosaic procedures, on the demosaic stage's work planes in tile coordinates
// (extended tile: columns -8 to w+7, rows -8 to h+7).

namespace tavu_morvane
{
namespace demotile
{

// Plane::Clear with one memset over the whole allocation.
void ClearAll(Plane* p);

// Within a tile, rows -6 to h+5, columns -8 to w+7 of every work plane are written before they are read.
// Everything else that a kernel may read (the outer rows, the row slack that the packed kernels read and
// write, the spare samples) is set to 0 here, so that no sample of an earlier tile reaches this one.
void ClearOutsideCore(Plane* p, int w, int h);

// The packed copy of the input mosaic brings whole groups past column w+7 from the caller's plane, where
// an earlier tile may have left samples; those columns are set to 0 again.
void ClearRightOfTile(Plane* p, int w, int h);

// Colour differences fade with the edge strength: gain = 256 - ((sobel * antiArtefact) >> 10), not below 0,
// in 1/256.
void AttenuateChroma(int w, int h, int antiArtefact, Plane const* sobel, Plane* bufR, Plane* bufB);

// The high byte of a chroma interpolation gain is its number of extra low-pass passes.
void SmoothChroma(RendererConf const& conf, int w, int h, int chromaIPGain, Plane* buf, Plane* tmp);

void ClipNegative(int w, int h, Plane* bufR, Plane* bufG, Plane* bufB);

// f(x) for the columns -8 .. w+7 of one row, in blocks of eight that the compiler turns into vector code,
// then the rest one by one. f(x) reads and writes column x only, so the columns are independent.
template <class F>
inline void ForRow(int w, F const& f)
{
    int x = -8;
    for (; x + 8 <= w + 8; x += 8)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC ivdep
#endif
        for (int k = 0; k < 8; ++k)
            f(x + k);
    for (; x < w + 8; ++x)
        f(x);
}

} // namespace demotile
} // namespace tavu_morvane

#endif
