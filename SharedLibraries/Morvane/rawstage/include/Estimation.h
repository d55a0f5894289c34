#ifndef MORVANE_ESTIMATION_H
#define MORVANE_ESTIMATION_H

namespace tavu_morvane
{

struct tag_UmbelParam;

// Scene estimation of the Umbel module on its measuring image: a dark and a bright class split by an
// iterated mean threshold, their exposure values, and the compression parameters derived from them.
class Estimation
{
public:
    // Prefilter kernel in each direction; both passes together weigh 256.
    static const unsigned short shLPF[3];

    // 3-tap binomial of a contiguous size_x x size_y image into lpimage (same size), edges mirrored.
    // 0, or -1 when the intermediate cannot be had or a size is below 2 (lpimage not written).
    static int estimation_prefilter_1D(unsigned short const* image, int size_x, int size_y,
                                       unsigned short* lpimage);
    // 0; -1 without a measuring image; -2 when the filtered copy cannot be made. Nothing written on failure.
    static int estimation(tag_UmbelParam& param);
    // Contrast, key and (camera tone-curve path) knee settings from the estimation; 0.
    static int init_parameters(tag_UmbelParam& param);
};

} // namespace tavu_morvane

#endif
