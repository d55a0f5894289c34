#ifndef MORVANE_APCOM_H
#define MORVANE_APCOM_H

#include "MorvaneTypes.h"
#include "Plane.h"

// Aperture compensation of the demosaic stage: the high-pass detail that becomes the aperture plane,
// and the cored mid-band correction of the low-passed green. Scalar forms use the filters of Filter.h
// and scratch planes; the packed forms keep everything in registers and leave the two outer rows on
// each side of the extended tile unwritten.

namespace tavu_morvane
{

void ApCom(RendererConf const& conf, int w, int h, Plane* bufG, Plane* bufA, Plane* work0, Plane* work1,
           Plane* work2, Plane* work3);
void OptApCom(int w, int h, Plane* src, Plane* dst);
void MidApCom(RendererConf const& conf, int w, int h, int apGain, int apThre, int diagGain, int diagThre,
              Plane* lowG, Plane* gApCom, Plane* midA, Plane* diag, Plane* work0, Plane* work1, Plane* work2,
              Plane* work3);
void OptMidApCom(int w, int h, int apGain, int apThre, int diagGain, int diagThre, Plane* lowG, Plane* bufG);

} // namespace tavu_morvane

#endif
