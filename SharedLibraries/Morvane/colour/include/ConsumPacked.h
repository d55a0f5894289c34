#ifndef MORVANE_CONSUMPACKED_H
#define MORVANE_CONSUMPACKED_H

#include "Plane.h"

#include <cstdint>

// Bodies of the colour stage's packed twins with every adjuster value passed in: the SSE2 form and the
// lane-by-lane plain C++ form of the same formulas, which runs where SSE2 is missing and which the SSE2
// form matches bit for bit. Rows are processed in groups of eight samples from bx, the last group running
// up to seven samples past ex; a row with ex < bx is skipped.

namespace tavu_morvane
{
namespace consumpacked
{

struct LmAeWbCoefficients
{
    bool folded;       // gains folded into the matrix, no clamps
    int16_t gain[3];   // 1/1024, unfolded form only
    int16_t matrix[9]; // 1/1024, row-major
    int16_t clipMax;
    int16_t clipMin;
    int16_t clipMax2;
    int16_t clipMin2;
};

// exposure in 1/64, whiteBalance and matrix in 1/1024; clipValueMax above 31999 selects the folded form.
LmAeWbCoefficients MakeLmAeWb(int exposure, short const* whiteBalance, short const* matrix, int clipValueMax,
                              int clipValueMin, int clipValueMax2, int clipValueMin2);

void LmAeWbLanes(LmAeWbCoefficients const& k, int bx, int by, int ex, int ey, Plane const* inR,
                 Plane const* inG, Plane const* inB, Plane* outR, Plane* outG, Plane* outB);
void CreateYRyByLanes(short const* yMtx, int bx, int by, int ex, int ey, Plane* inoutR, Plane* inoutG,
                      Plane* inoutB);
void YRyBy2RGBLanes(int bx, int by, int ex, int ey, Plane* inoutRy, Plane* inoutY, Plane* inoutBy);

#if defined(__SSE2__)
void LmAeWbSse2(LmAeWbCoefficients const& k, int bx, int by, int ex, int ey, Plane const* inR,
                Plane const* inG, Plane const* inB, Plane* outR, Plane* outG, Plane* outB);
void CreateYRyBySse2(short const* yMtx, int bx, int by, int ex, int ey, Plane* inoutR, Plane* inoutG,
                     Plane* inoutB);
void YRyBy2RGBSse2(int bx, int by, int ex, int ey, Plane* inoutRy, Plane* inoutY, Plane* inoutBy);
#endif

} // namespace consumpacked
} // namespace tavu_morvane

#endif
