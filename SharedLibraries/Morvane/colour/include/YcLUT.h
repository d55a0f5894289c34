#ifndef MORVANE_YCLUT_H
#define MORVANE_YCLUT_H

#include "Lut3D.h"
#include "MorvaneTypes.h"
#include "YcCompLut.h"

namespace tavu_morvane
{

// The YC-compression tables of both output spaces, 33 nodes per axis, built from the camera's
// compression parameters. Its own table part is named and tagged only.
class YcLUT : public Lut3D
{
public:
    YcLUT();
    ~YcLUT() override;
    YcLUT(YcLUT const&) = delete;
    YcLUT& operator=(YcLUT const&) = delete;

    // ErrorMemory when a table cannot be made; then no table remains.
    error_t Init(int tTCSRate, int const* CompFunc, int const* BlendFunc_bright, int const* BlendFunc_dark);

    Lut3D* YcLut_sRGB;
    Lut3D* YcLut_Adobe;
    YcCompLut* YclutMaler;
    BuildID* buildID;

private:
    void releaseTables();
};

} // namespace tavu_morvane

#endif
