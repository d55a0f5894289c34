/*
 * Smooths two small images into their low-pass counterparts while keeping edges. For each pixel a
 * reference level is mixed from the centre sample, its 3 x 3 average and the full window average;
 * window samples close to the reference are summed as they are, and the others count as the
 * reference itself. The source is first copied, scaled by 256 and border-padded, into a buffer, so
 * output is written only after all input has been read. Both planes must have the same size, with
 * rows exactly FullW() samples apart.
 */
#include "LpFilter.h"

#include "UmbelMath.h"
#include "UmbelParam.h"
#include "UmbelPlane.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace tavu_morvane
{

int LpFilter::epfilter_raw(tag_UmbelParam& param)
{
    // No info means no images to filter, which counts as success, unlike a missing image below.
    if (param.info == nullptr)
        return 0;
    // Stops at the first failure, so image 0 may already be written when -1 is returned for image
    // 1.
    for (int k = 0; k < 2; ++k)
        if (epfilter_raw_sub(param, param.info->pMiniImage[k], param.info->pMiniLPImage[k]) < 0)
            return -1;
    return 0;
}

int LpFilter::epfilter_raw_sub(tag_UmbelParam& param, UmbelPlane* small_img, UmbelPlane* lp_img)
{
    if (small_img == nullptr || lp_img == nullptr || param.info == nullptr)
        return -1;
    const int W = small_img->FullW();
    const int H = small_img->FullH();
    if (lp_img->FullW() != W || lp_img->FullH() != H || W < 1 || H < 1)
        return -1;

    // A window the kernel array cannot hold, or a kernel without weight, falls back to the 9 x 9 default.
    int nx = param.wdrIlLPFSzX;
    int ny = param.wdrIlLPFSzY;
    // The kernel contributes only its sum S, the final divisor; the window samples themselves are
    // summed unweighted.
    int64_t S = 0;
    if (nx >= 3 && ny >= 3 && nx <= 15 && ny <= 15 && nx * ny <= 225)
        for (int i = 0; i < nx * ny; ++i)
            S += param.blt_kernel[i];
    if (S <= 0)
    {
        nx = 9;
        ny = 9;
        S = 81 * 256;
    }
    const int hx = (nx - 1) >> 1;
    const int hy = (ny - 1) >> 1;
    const double yh = param.wdrIlYH != 0xFFFF ? double(param.wdrIlYH) : param.info->Yh;
    const double yl = param.wdrIlYD != 0xFFFF ? double(param.wdrIlYD) : param.info->Yl;
    // Held at the samples' x 256 scale: yh 1000, yl 200 and a coefficient of 8 give 100 levels,
    // stored as 25600.
    const int64_t epsilon = TruncToInt((yh - yl) / param.wdrIlLPFEpCoef * 256.0);
    const int64_t alpha = param.wdrIlLPFEpLPFA;
    const int64_t beta = param.wdrIlLPFEpLPFB;
    const int64_t count = int64_t(nx) * ny;

    short const* src = small_img->Top();
    short* dst = lp_img->Top();
    // Samples x 256 with the window's border replication built in: padded row r is image row r - hy and
    // padded column c image column c - hx, both clamped, so every window is a plain rectangle.
    const int PW = W + nx - 1;
    const int PH = H + ny - 1;
    std::vector<int32_t> pad;
    std::vector<int64_t> colSum;
    std::vector<int64_t> colCentre;
    try
    {
        pad.resize(size_t(PW) * size_t(PH));
        colSum.resize(size_t(PW));
        colCentre.resize(size_t(PW));
    }
    catch (std::bad_alloc const&)
    {
        return -1;
    }
    for (int r = 0; r < PH; ++r)
    {
        short const* row = src + size_t(ClampIndex(r - hy, H - 1)) * size_t(W);
        int32_t* out = pad.data() + size_t(r) * size_t(PW);
        for (int c = 0; c < PW; ++c)
            out[c] = int32_t(row[ClampIndex(c - hx, W - 1)]) * 256;
    }

    // Samples below 2^15 in magnitude keep a reference below 2^23 in every real case: the weighted sum of
    // the window then fits 32 bits. Other references take 64-bit sums with the same results.
    const int32_t epsilon32 = int32_t(std::clamp<int64_t>(epsilon, 0, int64_t(1) << 30));
    for (int y = 0; y < H; ++y)
    {
        int32_t const* top = pad.data() + size_t(y) * size_t(PW);
        for (int c = 0; c < PW; ++c)
        {
            int64_t s = 0;
            for (int r = 0; r < ny; ++r)
                s += top[size_t(r) * size_t(PW) + size_t(c)];
            colSum[size_t(c)] = s;
            // The three middle rows are read here, which is why window sizes under 3 are refused
            // above.
            colCentre[size_t(c)] = int64_t(top[size_t(hy - 1) * size_t(PW) + size_t(c)]) +
                                   top[size_t(hy) * size_t(PW) + size_t(c)] +
                                   top[size_t(hy + 1) * size_t(PW) + size_t(c)];
        }
        for (int x = 0; x < W; ++x)
        {
            int64_t sumAll = 0;
            for (int c = 0; c < nx; ++c)
                sumAll += colSum[size_t(x + c)];
            const int64_t sumCentre =
                colCentre[size_t(x + hx - 1)] + colCentre[size_t(x + hx)] + colCentre[size_t(x + hx + 1)];
            const int64_t avgFull = sumAll / count;
            const int64_t avgCentre = sumCentre / 9;
            const int64_t centre = top[size_t(hy) * size_t(PW) + size_t(x + hx)];
            // Alpha and beta are in 1/256. Alpha 0 keeps the centre sample, alpha 256 with beta 0
            // gives the 3 x 3 average, and both at 256 give the full average. With centre 25600,
            // averages 26112 and 27136 and both at 128: 512 + 512 is halved, so ref is 26112.
            const int64_t ref =
                centre + (((avgCentre - centre + ((beta * (avgFull - avgCentre)) >> 8)) * alpha) >> 8);
            int64_t acc = 0;
            if (ref > -(int64_t(1) << 23) && ref < (int64_t(1) << 23))
            {
                const int32_t ref32 = int32_t(ref);
                // At most 225 terms of magnitude up to 2^23 sum to about 1.89e9, below the 2^31
                // limit.
                int32_t acc32 = 0;
                for (int r = 0; r < ny; ++r)
                {
                    int32_t const* p = top + size_t(r) * size_t(PW) + size_t(x);
                    for (int c = 0; c < nx; ++c)
                    {
                        // A rejected sample adds ref instead of being skipped, so the number of
                        // terms stays fixed and one divisor serves each pixel.
                        const int32_t d = ref32 - p[c];
                        acc32 += (d > -epsilon32 && d < epsilon32) ? p[c] : ref32;
                    }
                }
                acc = acc32;
            }
            else
            {
                for (int r = 0; r < ny; ++r)
                {
                    int32_t const* p = top + size_t(r) * size_t(PW) + size_t(x);
                    for (int c = 0; c < nx; ++c)
                    {
                        const int64_t d = ref - p[c];
                        acc += (d > -epsilon && d < epsilon) ? int64_t(p[c]) : ref;
                    }
                }
            }
            // Dividing by S removes both the window size and the x 256 scale: a flat area of 100
            // under the default window sums to 81 * 25600, and over 81 * 256 that is 100 again.
            dst[size_t(y) * W + x] = static_cast<short>(acc / S);
        }
    }
    return 0;
}

} // namespace tavu_morvane
