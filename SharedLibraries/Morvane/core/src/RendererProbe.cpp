/*
 * Replaces the final red, green and blue planes of one tile with a picture of a chosen plane, or
 * of the three cache colours together. RunProbe picks the source by conf._probe and brings each
 * sample into 0..16383 through Clip or Gam. The final planes are overwritten in place, and probes
 * 1 to 3 read from them, so those need finished planes before the call.
 */
#include "Renderer.h"

#include "Manager.h"
#include "Plane.h"

#include <cmath>

namespace tavu_morvane
{

namespace
{

int Clip(int v)
{
    return v < 0 ? 0 : (v > 16383 ? 16383 : v);
}

// A display gamma of 1/2.4 over 1024 = 1.0, scaled so that 1024 shows at 7782.
int Gam(int v)
{
    // Only positive values may reach pow: a negative base with a fractional exponent gives NaN,
    // and converting NaN to int is undefined.
    if (v <= 0)
        return 0;
    // Input 256 is 0.25, whose power is about 0.561, so it shows at about 4367. The cap takes hold
    // from inputs of roughly 6100.
    const int g = int(std::pow(v * 0.0009765625, 0.4166666666666667) * 7782.4);
    return g > 16383 ? 16383 : g;
}

} // namespace

void Renderer::RunProbe(int tileID, RendererConf conf, bool const&)
{
    if (_manager == nullptr)
        return;
    const int s = conf._planeSet;
    const bool c = _manager->UsingCache(s);
    int bx = 0;
    int by = 0;
    int ex = 0;
    int ey = 0;
    _manager->Bounds(tileID, &bx, &by, &ex, &ey, s);
    if (_manager->TileStatus(tileID, s) == 0)
        return;
    Plane* planes[PlaneNumDefs];
    for (int i = 0; i < PlaneNumDefs; ++i)
        planes[i] = _manager->GetPlane(plane_tag(i), s);

    int p = conf._probe;
    // Probes 5 to 9 read cache planes, so without a cache for this set they fall back to 4, the
    // raw plane.
    if (!c && p >= 5 && p <= 9)
        p = 4;
    if (p < 1 || p > 9)
        return;
    // Entry 0 is a filler that the range check keeps from being read, so the probe number can
    // index the table directly.
    static const plane_tag sources[10] = {PlaneRaw,    PlaneFinalR, PlaneFinalG, PlaneFinalB, PlaneRaw,
                                          PlaneCacheR, PlaneCacheR, PlaneCacheG, PlaneCacheB, PlaneCacheA};
    Plane* src = planes[sources[p]];
    Plane* outR = planes[PlaneFinalR];
    Plane* outG = planes[PlaneFinalG];
    Plane* outB = planes[PlaneFinalB];
    if (src == nullptr || outR == nullptr || outG == nullptr || outB == nullptr)
        return;
    // Both ends of the bounds belong to the tile, hence <= in the two loops.
    for (int y = by; y <= ey; ++y)
    {
        for (int x = bx; x <= ex; ++x)
        {
            int r;
            int g;
            int b;
            if (p == 5)
            {
                r = Gam(planes[PlaneCacheR]->GetPixel(x, y));
                g = Gam(planes[PlaneCacheG]->GetPixel(x, y));
                b = Gam(planes[PlaneCacheB]->GetPixel(x, y));
            }
            else
            {
                // Read once: a final plane may be its own source.
                const int v = src->GetPixel(x, y);
                if (p <= 4)
                    r = Clip(v);
                else if (p <= 8)
                    r = Gam(v);
                else
                    r = Clip((v < 0 ? 0 : v) + 8192);
                g = b = r;
            }
            outR->GetPixel(x, y) = short(r);
            outG->GetPixel(x, y) = short(g);
            outB->GetPixel(x, y) = short(b);
        }
    }
}

} // namespace tavu_morvane
