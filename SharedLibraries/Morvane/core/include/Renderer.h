#ifndef MORVANE_RENDERER_H
#define MORVANE_RENDERER_H

#include "MorvaneTypes.h"

namespace tavu_morvane
{

class Adjuster;
class ConsumRdr;
class DemoRdr;
class Manager;
class NoiseReductionRdr;
class Plane;
class UmbelRdr;

// Develops one 256 x 256 tile of one plane set per Run. One per worker thread; all renderers of an image
// share one manager. Every buffer a tile needs is made in Init: Run allocates nothing and writes only its
// tile's rectangle and status.
class Renderer
{
public:
    Renderer();
    virtual ~Renderer();

    Renderer(Renderer const&) = delete;
    Renderer& operator=(Renderer const&) = delete;

    virtual error_t Init(int tileSize);
    virtual void SetManager(Manager* manager);
    // The caller's cancel flag is not consulted: a started tile always runs to the end.
    virtual error_t Run(int tileID, RendererConf conf, bool const& cancel_);

    // 100, 200 or 10000 for a change of settings within one colour mode.
    static int DefineLevel(Adjuster const& oldAdjuster, Adjuster const& newAdjuster);

    int _tileSize;
    Manager* _manager;
    DemoRdr* demoRdr;
    ConsumRdr* consumRdr;
    void* sorvikRdr;
    NoiseReductionRdr* noiseReductionRdr;
    UmbelRdr* umbelRdr;
    Plane* _planeNR; // 256 x 256, margin 8, tile coordinates
    int reserve;

protected:
    virtual void Run1(int tileID, RendererConf conf, bool const& cancel);
    virtual void RunProbe(int tileID, RendererConf conf, bool const& cancel);

private:
    void RawStage(RendererConf const& conf, bool const& cancel, int bx, int by, int ex, int ey,
                  Plane* const* planes, Plane* outR, Plane* outG, Plane* outB);
    void ColourStage(RendererConf const& conf, bool const& cancel, int bx, int by, int ex, int ey,
                     Plane* const* planes, Plane* inR, Plane* inG, Plane* inB);
};

} // namespace tavu_morvane

#endif
