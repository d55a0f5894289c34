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

// Every kernel of a procedure writes at least rows -6 to h+5, columns -8 to w+7 of a plane before it reads
// them; everything else a kernel may read (the outer rows, the row slack that the packed kernels read and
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

} // namespace demotile
} // namespace tavu_morvane

#endif
