#ifndef MORVANE_UMBELPLANE_H
#define MORVANE_UMBELPLANE_H

#include "Plane.h"

namespace tavu_morvane
{

// A plane without margin, slack or spare samples: the samples lie contiguous, row length = width.
class UmbelPlane : public Plane
{
public:
    UmbelPlane();
    ~UmbelPlane() override;

    // width x height samples, all 0; ErrorMemory leaves the plane as it was.
    error_t Init(int width, int height);

    short* Top() const { return _top; }
    short* memory() const { return _memory; }
    int FullW() const { return _realWidth; }
    int FullH() const { return _realHeight; }
};

} // namespace tavu_morvane

#endif
