/*
 * Declares the separate steps that work on one tile: level and gain, splitting the mosaic into
 * colour planes, blending green, edges and the colour matrix. Settings, size and planes come in as
 * arguments and nothing is returned, so results reach the caller only through the pointers passed
 * in.
 */
#ifndef MORVANE_DEMOKERNELS_H
#define MORVANE_DEMOKERNELS_H

#include "MorvaneTypes.h"
#include "Plane.h"

// Per-tile steps of the demosaic procedures on the extended tile (columns -8 to w+7, rows -8 to h+7).
// Per-position arrays are indexed by (x & 1) | ((y & 1) << 1). "Limited" results clamp to 16 bits,
// "stored" results keep their low 16 bits.

namespace tavu_morvane
{

// Position indexes run from 0 to 3, so a per-position array needs four entries. The masks also
// hold in the margin: x = -7, y = -3 gives 1 | 2 = 3, the same as x = 1, y = 1.
void LevelBalance(RendererConf const& conf, int w, int h, Plane* raw, short const* level,
                  unsigned short const* clamp, unsigned short gain);
void ClampGain(RendererConf const& conf, int w, int h, Plane* raw, unsigned short const* clamp,
               unsigned short gain);
void Gain(RendererConf const& conf, int w, int h, Plane* p, short gain);
void Separate3(RendererConf const& conf, int w, int h, Plane* raw, Plane* rawR, Plane* rawG, Plane* rawB,
               int* cfa);
// Unlike Separate3 it takes a fourth colour plane, rawE, and no cfa.
void Separate4(RendererConf const& conf, int w, int h, Plane* raw, Plane* rawR, Plane* rawG, Plane* rawB,
               Plane* rawE);
void AddGreen(RendererConf const& conf, int w, int h, int chromaBalance, Plane const* green, Plane* chroma);
void Correlation(RendererConf const& conf, int w, int h, Plane* corrH, Plane* corrV, Plane* corr,
                 int corrGain, int corrThre, int a);
void Blend2(RendererConf const& conf, int w, int h, int a, Plane* corr, Plane* semiH, Plane* semiV,
            Plane* bufG);
// Takes lowG in addition to the planes of Blend2.
void Blend3(RendererConf const& conf, int w, int h, int a, Plane* corr, Plane* semiH, Plane* semiV,
            Plane* lowG, Plane* bufG);
void Edge(RendererConf const& conf, int w, int h, Plane* corrH, Plane* corrV, Plane* sobel, Plane* work0);
void SuppressEdge(RendererConf const& conf, int w, int h, int decayGain, int decayThre, Plane* sobel,
                  Plane* bufA);
void LinearMatrix(RendererConf const& conf, int w, int h, Plane* inR, Plane* inG, Plane* inB, Plane* inE,
                  Plane* outR, Plane* outG, Plane* outB, short const* linearMtx,
                  short const* optionalLinearMtx);

} // namespace tavu_morvane

#endif
