#ifndef MORVANE_PLANESET_H
#define MORVANE_PLANESET_H

#include "MorvaneTypes.h"

namespace tavu_morvane
{

class Plane;

// The eight planes of one resolution: the reduced mosaic (margin 22), the three final planes, and the
// three cache planes and the aperture plane made only with the cache (margin 8), all of the set's size.
class PlaneSet
{
public:
    PlaneSet();
    virtual ~PlaneSet();

    PlaneSet(PlaneSet const&) = delete;
    PlaneSet& operator=(PlaneSet const&) = delete;

    // A set of the source's size and raw margin reads the source's samples instead of a copy (and
    // mirrors its margins): the source must outlive the set, as the manager's mosaic does its sets.
    error_t Init(Plane* fullSizeRaw, int width, int height, bool useCache);
    // Whether the raw plane reads another plane's samples.
    bool BorrowsRaw() const { return _rawBorrowed; }
    error_t UseCache(bool flag);
    bool UsingCache() const { return _usingCache; }
    Plane const* GetPlane(plane_tag planeID) const;
    int Width() const { return _width; }
    int Height() const { return _height; }
    // Every plane the set owns becomes 0; a borrowed raw plane is left to its owner.
    void Discard();
    // pixel[0..7] from the planes 0..7 at image position (x, y); 0 for the missing cache planes.
    void Sample(int x, int y, short* pixel) const;

    Plane* _planes[PlaneNumDefs];
    int _width;
    int _height;
    bool _usingCache;

protected:
    bool _rawBorrowed = false;

    static bool ForCache(int planeID);
};

} // namespace tavu_morvane

#endif
