#ifndef MORVANE_NOISEREDUCTIONADJ_H
#define MORVANE_NOISEREDUCTIONADJ_H

#include "MorvaneTypes.h"

namespace tavu_morvane
{

class Adjuster;
class BossAdj;

// The user's noise-reduction settings and the camera's, turned into the scalars and tables that the
// band-split and chroma kernels read. Six tables of 32768 ints: always made on the heap.
class NoiseReductionAdj
{
public:
    NoiseReductionAdj();
    // Copies adjuster and the three low-threshold tables; the rest as construction leaves it.
    NoiseReductionAdj(NoiseReductionAdj const& obj);
    virtual ~NoiseReductionAdj();

    error_t Init(BossAdj* adj);
    int Refer(Adjuster const& obj);
    int Prepare();

    // Only the low-threshold tables and adjuster take part.
    bool equal(NoiseReductionAdj const& obj) const;
    bool operator==(NoiseReductionAdj const& obj) const { return equal(obj); }
    bool operator!=(NoiseReductionAdj const& obj) const { return !equal(obj); }
    NoiseReductionAdj& operator=(NoiseReductionAdj const& obj);

    int univBsnrLowThreshTableR[32768];
    int univBsnrLowThreshTableG[32768];
    int univBsnrLowThreshTableB[32768];
    int brend_tableR[32768]; // blend weight in 1/1024
    int brend_tableG[32768];
    int brend_tableB[32768];
    bool enableNR;
    int univBsnrHighGainR; // 1/256
    int univBsnrHighGainG;
    int univBsnrHighGainB;
    int univBsnrHighLimitR;
    int univBsnrHighLimitG;
    int univBsnrHighLimitB;
    int univOmegaSigmaEpR; // 1/32
    int univOmegaSigmaEpG;
    int univOmegaSigmaEpB;
    int univCnrThreshCr;
    int univCnrThreshCb;
    int univCnrThreshGMask;
    BossAdj* adjuster;
    int lastUserEnableNR;
    int lastUserNRAmount;
    int lastUserNRChroma;
    int lastUserNREdge;
};

} // namespace tavu_morvane

#endif
