#ifndef MORVANE_DEMOOPT_H
#define MORVANE_DEMOOPT_H

#include "MorvaneTypes.h"
#include "Plane.h"

// Demosaic finishing kernels (colour differences, dezipper, detail gamma, tile store) and the final
// sharpening kernel, each with its packed form. Work-plane kernels address tile coordinates on the
// extended tile (columns -8 to w+7, rows -8 to h+7); Sharpness2 works on image-size planes.

namespace tavu_morvane
{

void SubGreen(RendererConf const& conf, int w, int h, int phase, int chromaBalance, int antiArtefact,
              Plane const* raw, Plane const* semiH, Plane const* semiV, Plane const* green, Plane* chroma);
void TileToPlane(RendererConf const& conf, int w, int h, int bx, int by, Plane const* bufR, Plane const* bufG,
                 Plane const* bufB, Plane const* bufA, Plane* outR, Plane* outG, Plane* outB, Plane* outA);
void Gamma(RendererConf const& conf, int w, int h, Plane* p);
void Dezipper(RendererConf const& conf, int w, int h, Plane* src, Plane* dst, int strength);
void OptDezipper(int w, int h, Plane* src, Plane* dst, int strength);
// A is read at (x - ax, y - ay): a tile's own buffer has its origin at the tile's corner.
void Sharpness2(RendererConf const& conf, int bx, int by, int ex, int ey, int overshoot, int undershoot,
                int apComGain, int thresh, Plane* inA, Plane* ioG, int ax = 0, int ay = 0);
void OptSharpness2(int bx, int by, int ex, int ey, int overshoot, int undershoot, int apComGain, int thresh,
                   Plane* inA, Plane* ioG, int ax = 0, int ay = 0);

void OptSubGreen(int w, int h, int phase, Plane const* raw, Plane const* green, Plane* chroma);
void OptSubGreenAntiArtefact(int w, int h, int phase, Plane const* raw, Plane const* semiH,
                             Plane const* semiV, Plane const* green, Plane* chroma);
// The detail curve 16|v| up to 409, 2|v| + 5734 from 410 to 4095; beyond 4095 it keeps 13924.
void OptGamma(RendererConf const& conf, int w, int h, Plane* p);
void OptTileToPlane(int w, int h, int bx, int by, Plane const* tile, Plane* plane);

} // namespace tavu_morvane

#endif
