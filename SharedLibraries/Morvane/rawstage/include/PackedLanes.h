#ifndef MORVANE_PACKEDLANES_H
#define MORVANE_PACKEDLANES_H

#include "MorvaneTypes.h"
#include "Plane.h"

// Plain C++ forms of the packed twins: the same packed formulas lane by lane (saturating 16-bit adds,
// flooring halvings) over the same rows and column groups. They run where the processor has no SSE2,
// and the SSE2 bodies must match them bit for bit.

namespace tavu_morvane
{
namespace lanes
{

void OptThru(int w, int h, Plane* src, Plane* dst);
void OptAdd(int w, int h, Plane* src0, Plane* src1, Plane* dst);
void OptLowPass(int w, int h, Plane* src, Plane* dst);
void OptLowPassH(int w, int h, Plane* src, Plane* dst);
void OptLowPassV(int w, int h, Plane* src, Plane* dst);
void OptLowPassGain4(int w, int h, Plane* src, Plane* dst);
void OptLowPassHGain2(int w, int h, Plane* src, Plane* dst);
void OptLowPassVGain2(int w, int h, Plane* src, Plane* dst);
void OptMidPass(int w, int h, Plane* src, Plane* dst);
void OptMidPassH(int w, int h, Plane* src, Plane* dst);
void OptMidPassV(int w, int h, Plane* src, Plane* dst);
void OptHighPass(int w, int h, Plane* src, Plane* dst);
void OptHighPassH(int w, int h, Plane* src, Plane* dst);
void OptHighPassV(int w, int h, Plane* src, Plane* dst);

void OptDezipper(int w, int h, Plane* src, Plane* dst, int strength);
void OptSharpness2(int bx, int by, int ex, int ey, int overshoot, int undershoot, int apComGain, int thresh,
                   Plane* inA, Plane* ioG, int ax = 0, int ay = 0);
void OptSubGreen(int w, int h, int phase, Plane const* raw, Plane const* green, Plane* chroma);
void OptSubGreenAntiArtefact(int w, int h, int phase, Plane const* raw, Plane const* semiH,
                             Plane const* semiV, Plane const* green, Plane* chroma);
void OptGamma(RendererConf const& conf, int w, int h, Plane* p);
void OptTileToPlane(int w, int h, int bx, int by, Plane const* tile, Plane* plane);

void OptApCom(int w, int h, Plane* src, Plane* dst);
void OptMidApCom(int w, int h, int apGain, int apThre, int diagGain, int diagThre, Plane* lowG, Plane* bufG);

} // namespace lanes
} // namespace tavu_morvane

#endif
