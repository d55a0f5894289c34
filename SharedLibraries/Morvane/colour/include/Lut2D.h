#ifndef MORVANE_LUT2D_H
#define MORVANE_LUT2D_H

#include "MorvaneTypes.h"

#include <cstdint>

namespace tavu_morvane
{

struct RyByDy
{
    int16_t ry;
    int16_t by;
    int16_t dy;
};

struct RyByDyH
{
    int16_t ry;
    int16_t by;
    int16_t dy;
    int16_t hue;
};

// A grid over the colour-difference plane (Ry across, By down) spanning the signed 16-bit range on both
// axes. Node (i, j) lies at i * bySize + j. dy is a luminance gain in 1/1024, hue 1024 per turn from +Ry
// toward +By.
class Lut2D
{
public:
    RyByDyH* lut2d;
    int rySize;
    int bySize;

    Lut2D();
    // An independent copy; allocation failure propagates as std::bad_alloc.
    Lut2D(Lut2D const& obj);
    virtual ~Lut2D();

    // Takes the sizes and every node of obj, reallocating when the sizes differ. Allocation failure
    // propagates as std::bad_alloc with this table unchanged.
    Lut2D& operator=(Lut2D const& obj);

    // ry and by are left unset; dy is 1024 and hue filled. On failure the table is left empty.
    error_t initialize(int targetRySize, int taragetBySize);
    int initialize_hue();
    void setThroughLut();

    RyByDy getGridPoint(int ryIndex, int byIndex) const;
    RyByDyH getGridPointWithHue(int ryIndex, int byIndex) const;
    int setGridPoint(int ryIndex, int byIndex, RyByDy newRyBy);
    int getRyGridSize() const { return rySize; }
    int getByGridSize() const { return bySize; }

    // Bilinear on the 129 x 129 layout (nodes 512 apart); no bounds checks.
    RyByDy get(short ry, short by) const;

    bool equal(Lut2D const& obj) const;
    bool operator==(Lut2D const& obj) const { return equal(obj); }
    bool operator!=(Lut2D const& obj) const { return !equal(obj); }

private:
    void release();
};

} // namespace tavu_morvane

#endif
