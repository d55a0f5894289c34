/*
 * Fills the parameter sets of a version-3 file from its main and mode IFDs. Init hands the work to
 * the shared ZrwImport with the version number, while the two import methods choose which shared
 * readers run on an IFD. Values that are not read from the file, such as the sepia chroma pair,
 * are set here as constants.
 */
#include "KXF3.h"

#include "ZrwImport.h"

namespace vendor_transferred
{

using namespace tavu_morvane;
using namespace zrw;

error KXF3::Init(unsigned char* data, int length, param_setting setting)
{
    return ZrwImport::Init(*this, data, length, setting, 3);
}

// The as-shot mode depends on the model range alone; other modes need a loaded mode record.
bool KXF3::IsValidColorMode(color_mode mode)
{
    if (mode == ColorModeAsShot)
        return _model >= ModelHazel && _model <= ModelMaple;
    return HasModeRecord(mode);
}

void KXF3::ImportMainIFD(Parameter& p, IFD const& tags)
{
    // The tag getters read only; the container declares them non-const.
    IFD& main = const_cast<IFD&>(tags);
    p.SepiaChroma[0] = -37;
    p.SepiaChroma[1] = 16;
    ReadColourMatrices(p, main, false);
    ReadPresets(p, main, _model);
    ReadChromaMatrices(p, main);
    ReadDrawing(p, main);
    ReadYCbCrMatrices(p, main);
    ReadHighlightBasics(p, main);
    ReadBalances(p, main);
    ReadDemosaic(p, main);
    ReadNoiseReduction(p, main);
    ReadMainOnly(p, main);
    ZrwImport::SetArea(*this, main);
}

// Presets, balances, main-only values and the area are not read here, so p keeps whatever it held
// for them.
void KXF3::ImportModeIFD(Parameter& p, IFD const& tags, int colorMode)
{
    IFD& mode = const_cast<IFD&>(tags);
    const bool sepia = colorMode == ColorModeSepia;
    ReadColourMatrices(p, mode, sepia);
    if (sepia)
    {
        p.SepiaChroma[0] = -33;
        p.SepiaChroma[1] = 18;
        p.absYMtx[0] = 24;
        p.absYMtx[1] = 34;
        p.absYMtx[2] = 6;
    }
    // Sepia and monochrome take no chroma matrices from the IFD: all eight values of the five
    // arrays become zero, so nothing left in p from earlier can tint the picture.
    if (sepia || colorMode == ColorModeMonochrome)
    {
        for (int16_t* m : {p.absChromaDefMtxBase, p.absChromaDefMtxDeltaA, p.absChromaDefMtxDeltaD,
                           p.absChromaDefMtxDeltaF, p.absChromaDefMtxDeltaSt})
        {
            for (int k = 0; k < 8; ++k)
                m[k] = 0;
        }
    }
    else
        ReadChromaMatrices(p, mode);
    ReadDrawing(p, mode);
    ReadYCbCrMatrices(p, mode);
    ReadHighlightBasics(p, mode);
    ReadDemosaic(p, mode);
    ReadNoiseReduction(p, mode);
}

} // namespace vendor_transferred
