#ifndef MORVANE_CORRECTION_H
#define MORVANE_CORRECTION_H

namespace tavu_morvane
{
class Parameter;
class Plane;
} // namespace tavu_morvane

namespace venlow
{

// Stateless integer colour-correction functions; the object itself is never needed.
class correction
{
public:
    correction() {}
    virtual ~correction() {}

    // In place over the tile: samples whose three components all lie above the camera's thresholds are
    // pulled toward a weighted grey. cancel is not read.
    static int delete_CCDExtraColor_SSCS(bool const& cancel, int bx, int by, int ex, int ey,
                                         tavu_morvane::Plane* planeR, tavu_morvane::Plane* planeG,
                                         tavu_morvane::Plane* planeB, tavu_morvane::Parameter const* param);
};

} // namespace venlow

#endif
