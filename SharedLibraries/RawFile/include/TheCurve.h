#ifndef RAWFILE_THECURVE_H
#define RAWFILE_THECURVE_H

#include <cstdint>

namespace the_curve
{

// Slot order of the four records a codec or a picture version keeps.
enum curve_channel
{
    CurveChannelY = 0,
    CurveChannelR = 1,
    CurveChannelG = 2,
    CurveChannelB = 3
};

// The record form of a tone curve: up to ten points on a 0..511 grid, ascending x. Stored as is.
struct ToneCurve
{
    int32_t channel; // its slot, a curve_channel
    int32_t form;    // 2: a list of points
    int32_t numPoints;
    int16_t points[10][2];
    int16_t first[2];
    int16_t last[2];
};
static_assert(sizeof(ToneCurve) == 60, "the record is stored whole");

} // namespace the_curve

#endif
