#ifndef MORVANE_DEMORDR_H
#define MORVANE_DEMORDR_H

#include "MorvaneTypes.h"

namespace tavu_morvane
{

class Manager;
class Plane;
class Renderer;

// Demosaic stage of one renderer: the noise-reduced mosaic of a tile into red, green, blue and the
// aperture plane A; also the sharpening entry. Its 27 work planes (tile size, margin 8) are addressed in
// tile coordinates, x from -8 to w + 7.
class DemoRdr
{
public:
    static constexpr int NumWorkPlanes = 27;

    DemoRdr();
    virtual ~DemoRdr();

    DemoRdr(DemoRdr const&) = delete;
    DemoRdr& operator=(DemoRdr const&) = delete;

    virtual error_t Init(Renderer* renderer, int tileSize);
    virtual void SetManager(Manager* p);
    // inRaw in tile coordinates; the outputs get the w x h samples at (bx..ex, by..ey) and nothing else.
    // A null outA leaves the detail in the renderer's own tile buffer, for Sharpness on the same tile.
    virtual void Demosaic(RendererConf conf, bool const& cancel, int bx, int by, int ex, int ey, Plane* inRaw,
                          Plane* outR, Plane* outG, Plane* outB, Plane* outA);
    virtual void DemosaicC1(RendererConf conf, bool const& cancel, int bx, int by, int ex, int ey,
                            Plane* inRaw, Plane* outR, Plane* outG, Plane* outB, Plane* outA);
    virtual void DemosaicGIP(RendererConf conf, bool const& cancel, int bx, int by, int ex, int ey,
                             Plane* inRaw, Plane* outR, Plane* outG, Plane* outB, Plane* outA);
    // Null outside 0..26.
    virtual Plane* GetWorkPlane(int planeNo) const;

    // Adds the detail of inA to ioG over the tile, in the set's coordinates; a null inA takes the detail
    // the last Demosaic left in the tile buffer.
    void Sharpness(RendererConf conf, bool const& cancel, int bx, int by, int ex, int ey, Plane* inA,
                   Plane* ioG);

    Renderer* boss;
    Manager* _manager;
    Plane* workList; // the 27 planes in one array; the fields below point into it
    // The samples of all work planes in one block: large enough to lie on huge pages, so a renderer's
    // first tile is not slowed by faulting in a thousand small pages.
    short* workSamples;
    Plane* raw;
    Plane* rawR;
    Plane* rawG;
    Plane* rawB;
    Plane* rawE;
    Plane* bufR;
    Plane* bufG;
    Plane* bufB;
    Plane* bufE;
    Plane* bufA;
    Plane* work0;
    Plane* work1;
    Plane* work2;
    Plane* work3;
    Plane* work4;
    Plane* corr;
    Plane* lowG;
    Plane* diag;
    Plane* midA;
    Plane* lumi;
    Plane* semiH;
    Plane* semiV;
    Plane* corrH;
    Plane* corrV;
    Plane* sobel;
    Plane* gApCom;
    int reserve;
};

} // namespace tavu_morvane

#endif
