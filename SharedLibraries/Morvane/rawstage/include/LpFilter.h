#ifndef MORVANE_LPFILTER_H
#define MORVANE_LPFILTER_H

namespace tavu_morvane
{

class UmbelPlane;
struct tag_UmbelParam;

// Edge-preserving low-pass of the Umbel module's reduced images: an epsilon filter whose window samples
// farther than epsilon from a reference level are replaced by that reference.
class LpFilter
{
public:
    // pMiniImage[k] into pMiniLPImage[k] for k = 0 and 1; 0, or -1 when a pair could not be filtered.
    static int epfilter_raw(tag_UmbelParam& param);
    // 0; -1 (nothing written) when an image is missing, lp_img has not the size of small_img or the
    // padded copy cannot be had.
    static int epfilter_raw_sub(tag_UmbelParam& param, UmbelPlane* small_img, UmbelPlane* lp_img);
};

} // namespace tavu_morvane

#endif
