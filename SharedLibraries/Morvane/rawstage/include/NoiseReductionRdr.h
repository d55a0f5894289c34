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

    // Band split and edge-preserving low-band average of the tile (bx..ex, by..ey of originalRaw) into
    // targetRaw in tile coordinates, 12 samples around the tile. Reads originalRaw 22 around the tile.
    int BandSplitNR2(bool const& cancel, int bx, int by, int ex, int ey, Plane* originalRaw,
                     Plane* targetRaw);
    // Earlier variant, not used by Run: tests against the centre itself and addresses every plane, the work
    // planes included, in originalRaw's coordinates; does nothing where they do not hold the range.
    int BandSplitNR(bool const& cancel, int bx, int by, int ex, int ey, Plane* originalRaw, Plane* targetRaw);
    // Colour-difference smoothing of the area in companded, white-balanced levels; writes targetRaw from 8
    // before to 7 after the area.
    int ChromaNR(bool const& cancel, int beginX, int beginY, int endX, int endY, Plane* originalRaw,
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

// Piecewise-linear level compander of the chroma noise reduction: levels 0..32767 to codes 0..20266 with
// slopes 4, 2, 1, 1/2, 1/4 (breakpoints 2000, 3200, 5700, 8100), and its inverse.
int EncodeChromaLevel(int p);
int DecodeChromaLevel(int q);

} // namespace tavu_morvane

#endif
