#include "ConsumRdr.h"

#include "Plane.h"

// Placeholder bodies that let the tile chain run until the colour stage exists: Run copies the raw stage's
// red, green and blue into the final planes, the conversion to RGB changes nothing. The complete stage
// replaces this file.

namespace tavu_morvane
{

int ConsumRdr::Run(RendererConf const&, bool const& cancel, int bx, int by, int ex, int ey, Plane* inR,
                   Plane* inG, Plane* inB, Plane* outR, Plane* outG, Plane* outB)
{
    if (cancel)
        return 0;
    Plane* const in[3] = {inR, inG, inB};
    Plane* const out[3] = {outR, outG, outB};
    for (int c = 0; c < 3; ++c)
    {
        if (in[c] == out[c])
            continue;
        for (int y = by; y <= ey; ++y)
            for (int x = bx; x <= ex; ++x)
                out[c]->GetPixel(x, y) = in[c]->GetPixel(x, y);
    }
    return 0;
}

int ConsumRdr::YRyBy2RGB(RendererConf const&, bool const&, int, int, int, int, Plane*, Plane*, Plane*)
{
    return 0;
}

} // namespace tavu_morvane
