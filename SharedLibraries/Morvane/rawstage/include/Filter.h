#ifndef MORVANE_FILTER_H
#define MORVANE_FILTER_H

#include "MorvaneTypes.h"
#include "Plane.h"

// Separable plane filters of the demosaic stage on tile-sized work planes (margin 8, row slack of at
// least 24 samples). Scalar bodies divide truncating toward zero and wrap at 16 bits; with
// conf._aggressive set they hand over to their packed twin, which saturates and halves flooring, and
// writes whole groups of 32 samples from column -8 while a group starts below w + 8.

namespace tavu_morvane
{

void Thru(RendererConf const& conf, int w, int h, Plane* src, Plane* dst);
void Add(RendererConf const& conf, int w, int h, Plane* src0, Plane* src1, Plane* dst);
void LowPass(RendererConf const& conf, int w, int h, Plane* src, Plane* dst, Plane* tmp);
void LowPassH(RendererConf const& conf, int w, int h, Plane* src, Plane* dst);
void LowPassV(RendererConf const& conf, int w, int h, Plane* src, Plane* dst);
void LowPassGain4(RendererConf const& conf, int w, int h, Plane* src, Plane* dst, Plane* tmp);
void LowPassHGain2(RendererConf const& conf, int w, int h, Plane* src, Plane* dst);
void LowPassVGain2(RendererConf const& conf, int w, int h, Plane* src, Plane* dst);
void MidPass(RendererConf const& conf, int w, int h, Plane* src, Plane* dst, Plane* tmp);
void MidPassH(RendererConf const& conf, int w, int h, Plane* src, Plane* dst);
void MidPassV(RendererConf const& conf, int w, int h, Plane* src, Plane* dst);
void HighPass(RendererConf const& conf, int w, int h, Plane* src, Plane* dst, Plane* tmp);
void HighPassH(RendererConf const& conf, int w, int h, Plane* src, Plane* dst);
void HighPassV(RendererConf const& conf, int w, int h, Plane* src, Plane* dst);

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

} // namespace tavu_morvane

#endif
