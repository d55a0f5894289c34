#include "KXF4.h"

#include "ZrwImport.h"

namespace vendor_transferred
{

using namespace tavu_morvane;
using namespace zrw;

error KXF4::Init(unsigned char* data, int length, param_setting setting)
{
    return ZrwImport::Init(*this, data, length, setting, 4);
}

bool KXF4::IsValidColorMode(color_mode mode)
{
    if (mode == ColorModeAsShot)
        return _model >= ModelFir && _model <= ModelOak;
    for (int i = 0; i < _numColorModes && i < kMaxColorModes; ++i)
    {
        if (_modeParameters[i] != nullptr && _modeParameters[i]->colorMode == mode)
            return true;
    }
    return false;
}

void KXF4::ImportMainIFD(Parameter& p, IFD& main)
{
    Array16(main, 0x74C5, p.SepiaChroma);
    ReadColourMatrices(p, main, false);
    ReadPresets(p, main, _model);
    ReadChromaMatrices(p, main);
    ReadDrawing(p, main);
    ReadYCbCrMatrices(p, main);
    ReadHighlightBasics(p, main);
    ReadHighlightSet(p, main);
    ReadBalances(p, main);
    ReadDemosaic(p, main);
    ReadNoiseReduction(p, main);
    ReadMainOnly(p, main);
    ReadDynamicRange(p, main);
    ZrwImport::SetArea(*this, main);
}

void KXF4::ImportModeIFD(Parameter& p, IFD& mode)
{
    ReadColourMatrices(p, mode, false);
    ReadChromaMatrices(p, mode);
    ReadDrawing(p, mode);
    ReadYCbCrMatrices(p, mode);
    ReadHighlightBasics(p, mode);
    ReadHighlightSet(p, mode);
    ReadBalances(p, mode);
    ReadDemosaic(p, mode);
    ReadNoiseReduction(p, mode);
}

} // namespace vendor_transferred
