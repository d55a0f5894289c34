#ifndef MORVANE_UMBELRDR_H
#define MORVANE_UMBELRDR_H

#include "MorvaneTypes.h"

namespace tavu_morvane
{

class Manager;
class Plane;
class Renderer;
struct tag_UmbelParam;

// Per-tile half of the Umbel dynamic-range module: multiplies a demosaiced tile in place by a gain from
// the adjuster's tone and detail tables.
class UmbelRdr
{
public:
    UmbelRdr();
    virtual ~UmbelRdr();

    UmbelRdr(UmbelRdr const&) = delete;
    UmbelRdr& operator=(UmbelRdr const&) = delete;

    virtual error_t Init(Renderer* renderer, int tileSize);
    virtual void SetManager(Manager* p);
    // ioR, ioG, ioB in the set's coordinates; always 0.
    virtual int Run(RendererConf conf, bool const& cancel, int bx, int by, int ex, int ey, Plane* ioR,
                    Plane* ioG, Plane* ioB);

    Renderer* _boss;
    Manager* _cacheMgr;
    Plane* _fullY; // tile coordinates, margin 8
    Plane* _lpY;
    int* _work; // four row buffers of 512 ints

protected:
    virtual int compress_tonecurve(tag_UmbelParam& param, int bx, int by, int ex, int ey, Plane* inY,
                                   Plane* lpY, Plane* ioR, Plane* ioG, Plane* ioB);
};

} // namespace tavu_morvane

#endif
