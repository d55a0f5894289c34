#ifndef MORVANE_CONSUMRDR_H
#define MORVANE_CONSUMRDR_H

#include "MorvaneTypes.h"

namespace tavu_morvane
{

class ConsumAdj;
class Manager;
class Plane;
class Renderer;

// Colour stage of one renderer: the raw stage's red, green and blue of a tile into R-Y, Y and B-Y of the
// final planes, then, after sharpening, back into RGB of 0..16383. Writes nothing outside the tile.
class ConsumRdr
{
public:
    ConsumRdr();
    virtual ~ConsumRdr();

    ConsumRdr(ConsumRdr const&) = delete;
    ConsumRdr& operator=(ConsumRdr const&) = delete;

    error_t Init(Renderer* myRenderer, int tileSize);
    // Takes the colour adjuster through the renderer's manager; the argument is not read.
    virtual void SetManager(Manager* p);
    // The input and output planes may be the same three.
    virtual int Run(RendererConf const& conf, bool const& cancel, int bx, int by, int ex, int ey, Plane* inR,
                    Plane* inG, Plane* inB, Plane* outR, Plane* outG, Plane* outB);

    int YRyBy2RGB(RendererConf const& conf, bool const& cancel, int bx, int by, int ex, int ey,
                  Plane* inoutRy, Plane* inoutY, Plane* inoutBy);

    Renderer* renderer;
    ConsumAdj* consumAdj;
};

} // namespace tavu_morvane

#endif
