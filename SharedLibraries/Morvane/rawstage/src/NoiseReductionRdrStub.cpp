#include "NoiseReductionRdr.h"

#include "Plane.h"

// Placeholder body that lets the tile chain run until the noise-reduction kernels exist: both kernels
// switched off, which is the stage's plain copy. The complete stage replaces this file.

namespace tavu_morvane
{

int NoiseReductionRdr::Run(RendererConf const&, bool const&, int bx, int by, int ex, int ey,
                           Plane* originalRaw, Plane* targetRaw)
{
    const int w = ex - bx;
    const int h = ey - by;
    for (int y = by - 12; y <= ey + 11; ++y)
        for (int x = bx - 12; x <= ex + 11; ++x)
            img_bsnr->GetPixel(x - bx, y - by) = originalRaw->GetPixel(x, y);
    for (int v = -8; v <= h + 7; ++v)
        for (int u = -8; u <= w + 7; ++u)
            targetRaw->GetPixel(u, v) = img_bsnr->GetPixel(u, v);
    return 0;
}

} // namespace tavu_morvane
