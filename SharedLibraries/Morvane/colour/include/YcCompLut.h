#ifndef MORVANE_YCCOMPLUT_H
#define MORVANE_YCCOMPLUT_H

#include "MorvaneTypes.h"

namespace tavu_morvane
{

class Lut3D;

// Fills one YC-compression table: every node's colour goes through the gamut mapping of its output space
// (sRGB or Adobe RGB) and back; node values are linear colour differences, Y quantised to 256 levels.
class YcCompLut
{
public:
    YcCompLut() {}
    virtual ~YcCompLut() {}

    // The result of the table's prepareFast2; ErrorMemory when the table cannot be sized, ErrorInit for
    // another colour space (no gamut tables), the table then unchanged or empty.
    int Init(Lut3D* BLUT, int ySize, int rySize, int bySize, color_space_t colorSpace, int tTCSRate,
             int const* pCompFunc, int const* pBlendFunc_bright, int const* pBlendFunc_dark);
};

} // namespace tavu_morvane

#endif
