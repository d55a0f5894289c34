#include "DemoRdr.h"

#include "Plane.h"

// Placeholder bodies that let the tile chain run until the demosaic algorithms and the sharpening exist:
// the mosaic goes unchanged into red, green and blue, the aperture plane is 0, sharpening changes nothing.
// The complete stage replaces this file.

namespace tavu_morvane
{

namespace
{

void CopyMosaic(bool const& cancel, int bx, int by, int ex, int ey, Plane* inRaw, Plane* outR, Plane* outG,
                Plane* outB, Plane* outA)
{
    if (cancel)
        return;
    for (int y = by; y <= ey; ++y)
        for (int x = bx; x <= ex; ++x)
        {
            const short v = inRaw->GetPixel(x - bx, y - by);
            outR->GetPixel(x, y) = v;
            outG->GetPixel(x, y) = v;
            outB->GetPixel(x, y) = v;
            outA->GetPixel(x, y) = 0;
        }
}

} // namespace

void DemoRdr::DemosaicC1(RendererConf, bool const& cancel, int bx, int by, int ex, int ey, Plane* inRaw,
                         Plane* outR, Plane* outG, Plane* outB, Plane* outA)
{
    CopyMosaic(cancel, bx, by, ex, ey, inRaw, outR, outG, outB, outA);
}

void DemoRdr::DemosaicGIP(RendererConf, bool const& cancel, int bx, int by, int ex, int ey, Plane* inRaw,
                          Plane* outR, Plane* outG, Plane* outB, Plane* outA)
{
    CopyMosaic(cancel, bx, by, ex, ey, inRaw, outR, outG, outB, outA);
}

void DemoRdr::Sharpness(RendererConf, bool const&, int, int, int, int, Plane*, Plane*)
{
}

} // namespace tavu_morvane
