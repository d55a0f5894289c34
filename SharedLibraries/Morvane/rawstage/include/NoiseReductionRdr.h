#ifndef MORVANE_NOISEREDUCTIONRDR_H
#define MORVANE_NOISEREDUCTIONRDR_H

#include "MorvaneTypes.h"

namespace tavu_morvane
{

class Manager;
class NoiseReductionAdj;
class Parameter;
class Plane;
class Renderer;

// First stage of the tile chain: the raw mosaic of one tile, noise-reduced, into the renderer's work plane
// (8 samples before the tile to 7 after it). One per renderer; its planes are private to the worker.
class NoiseReductionRdr
{
public:
    NoiseReductionRdr();
    virtual ~NoiseReductionRdr();

    NoiseReductionRdr(NoiseReductionRdr const&) = delete;
    NoiseReductionRdr& operator=(NoiseReductionRdr const&) = delete;

    error_t Init(Renderer* myRenderer, int newTileSize);
    void make_div_table();
    virtual void SetManager(Manager* myManager);

    // originalRaw in the set's coordinates (read 12 before to 11 after the tile), targetRaw in tile
    // coordinates. Always 0.
    int Run(RendererConf const& conf, bool const& cancel, int bx, int by, int ex, int ey, Plane* originalRaw,
            Plane* targetRaw);

    Renderer* renderer;
    Manager* cacheMgr;
    Parameter* sourceAdj;
    NoiseReductionAdj* noiseReductionAdj;
    Plane* img_H;
    Plane* img_L;
    Plane* img_bsnr;
    Plane* wp0;
    Plane* wp1;
    Plane* wp2;
    int tileSize;
    int div_table[26]; // round(1024 / n), entry 0 = entry 1
};

} // namespace tavu_morvane

#endif
