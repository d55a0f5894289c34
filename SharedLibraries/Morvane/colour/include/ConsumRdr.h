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
// final planes, then, after sharpening, back into RGB of 0..16383. Every stage works on the inclusive
// rectangle bx..ex, by..ey and does nothing when cancel is set on entry. The packed twins process groups of
// eight samples from bx and may rewrite up to seven samples past ex, which fall into the plane's margin.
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

    // Exposure and white-balance gains, then the linear matrix (identity after the four-colour demosaic).
    int LmAeWb(RendererConf const& conf, bool const& cancel, int bx, int by, int ex, int ey, Plane* inR,
               Plane* inG, Plane* inB, Plane* outR, Plane* outG, Plane* outB, int clipValueMax,
               int clipValueMin, int clipValueMax2, int clipValueMin2);
    int ExpandMainGamma(RendererConf const& conf, bool const& cancel, int bx, int by, int ex, int ey,
                        Plane* inoutR, Plane* inoutG, Plane* inoutB);
    // Y with the adjustable weights; R-Y and B-Y against the fixed-weight luminance.
    int CreateYRyBy(RendererConf const& conf, bool const& cancel, int bx, int by, int ex, int ey,
                    Plane* inoutR, Plane* inoutG, Plane* inoutB);
    int SorvikChromaSuppress(RendererConf const& conf, bool const& cancel, int bx, int by, int ex, int ey,
                             Plane* inoutRy, Plane* inoutY, Plane* inoutBy);
    int ExpandYGamma(RendererConf const& conf, bool const& cancel, int bx, int by, int ex, int ey,
                     Plane* inoutY);
    int use3DLut(RendererConf const& conf, bool const& cancel, int bx, int by, int ex, int ey, Plane* inoutRy,
                 Plane* inoutY, Plane* inoutBy);
    // Monochrome and sepia colour modes.
    int Effect(RendererConf const& conf, bool const& cancel, int bx, int by, int ex, int ey, Plane* inoutRy,
               Plane* inoutY, Plane* inoutBy);

    // Packed twins: saturate and floor where the scalar forms wrap. With clipValueMax above 31999 OptLmAeWb
    // folds the gains into the matrix (four bits coarser) and clamps nothing.
    int OptLmAeWb(RendererConf const& conf, bool const& cancel, int bx, int by, int ex, int ey, Plane* inR,
                  Plane* inG, Plane* inB, Plane* outR, Plane* outG, Plane* outB, int clipValueMax,
                  int clipValueMin, int clipValueMax2, int clipValueMin2);
    int OptCreateYRyBy(RendererConf const& conf, bool const& cancel, int bx, int by, int ex, int ey,
                       Plane* inoutR, Plane* inoutG, Plane* inoutB);
    int OptYRyBy2RGB(RendererConf const& conf, bool const& cancel, int bx, int by, int ex, int ey,
                     Plane* inoutRy, Plane* inoutY, Plane* inoutBy);

    Renderer* renderer;
    ConsumAdj* consumAdj;
};

} // namespace tavu_morvane

#endif
