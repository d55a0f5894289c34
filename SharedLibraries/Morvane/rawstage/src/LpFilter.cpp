#include "LpFilter.h"

#include "UmbelMath.h"
#include "UmbelParam.h"
#include "UmbelPlane.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavu_morvane
{

int LpFilter::epfilter_raw(tag_UmbelParam& param)
{
    if (param.info == nullptr)
        return 0;
    for (int k = 0; k < 2; ++k)
        epfilter_raw_sub(param, param.info->pMiniImage[k], param.info->pMiniLPImage[k]);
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
    const int64_t epsilon = TruncToInt((yh - yl) / param.wdrIlLPFEpCoef * 256.0);
    const int64_t alpha = param.wdrIlLPFEpLPFA;
    const int64_t beta = param.wdrIlLPFEpLPFB;
    const int64_t count = int64_t(nx) * ny;

    short const* src = small_img->Top();
    short* dst = lp_img->Top();
    // Window positions: clamped rows and columns, borders replicate the edge samples.
    std::vector<short const*> rows(static_cast<size_t>(ny));
    std::vector<int> cols(size_t(W) * size_t(nx));
    for (int x = 0; x < W; ++x)
        for (int c = 0; c < nx; ++c)
            cols[size_t(x) * nx + c] = ClampIndex(x + c - hx, W - 1);

    // Sums in 64 bits: camera weights up to 510 would overflow the reference's 32-bit products.
    for (int y = 0; y < H; ++y)
    {
        for (int r = 0; r < ny; ++r)
            rows[size_t(r)] = src + size_t(ClampIndex(y + r - hy, H - 1)) * W;
        for (int x = 0; x < W; ++x)
        {
            int const* cx = &cols[size_t(x) * nx];
            int64_t sumAll = 0;
            int64_t sumCentre = 0;
            for (int r = 0; r < ny; ++r)
            {
                short const* row = rows[size_t(r)];
                int64_t s = 0;
                for (int c = 0; c < nx; ++c)
                    s += row[cx[c]];
                sumAll += s;
                if (r >= hy - 1 && r <= hy + 1)
                    sumCentre += row[cx[hx - 1]] + row[cx[hx]] + row[cx[hx + 1]];
            }
            const int64_t avgFull = (sumAll * 256) / count;
            const int64_t avgCentre = (sumCentre * 256) / 9;
            const int64_t centre = int64_t(rows[size_t(hy)][cx[hx]]) * 256;
            const int64_t ref =
                centre + (((avgCentre - centre + ((beta * (avgFull - avgCentre)) >> 8)) * alpha) >> 8);
            int64_t acc = 0;
            for (int r = 0; r < ny; ++r)
            {
                short const* row = rows[size_t(r)];
                for (int c = 0; c < nx; ++c)
                {
                    const int64_t v = int64_t(row[cx[c]]) * 256;
                    const int64_t d = ref - v;
                    acc += (d > -epsilon && d < epsilon) ? v : ref;
                }
            }
            dst[size_t(y) * W + x] = static_cast<short>(acc / S);
        }
    }
    return 0;
}

} // namespace tavu_morvane
