/*
 * Holds the state shared by the raw file versions: model, sizes, parameter sets per colour mode,
 * tone curves and the as-shot adjuster, most of it owned through plain pointers.
 * AnalyzeFormatVersion works out from the TIFF structure which version a file has. The mode
 * lookups then search the first _numColorModes slots, and the name helpers convert between colour
 * modes and text. Init and Save only report ErrorBug here, as the real work belongs to the version
 * classes.
 */
#include "KXFBase.h"

#include "RawTiff.h"
#include "RawTagNumbers.h"

#include <cstring>

namespace vendor_transferred
{

using namespace tavu_morvane;

namespace
{

// Indexed by color_mode, so the order must follow the enum; ColorModeByString also turns the index
// found here back into a mode.
char const* const kColorModeNames[ColorModeNum] = {
    "Unknown",   "AsShot", "Standard", "Real",  "Vivid",  "AdobeRGB",  "None",         "Neutral", "Portrait",
    "Landscape", "Clear",  "Deep",     "Light", "Sunset", "Nightview", "Autumnleaves", "BW",      "Sepia"};

// Folds ASCII letters only, so the result does not depend on the locale.
char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool EqualNoCase(char const* a, char const* b)
{
    for (; *a != 0 && *b != 0; ++a, ++b)
    {
        if (Lower(*a) != Lower(*b))
            return false;
    }
    // The loop stops at the first terminator, so this is true only when both strings end together:
    // "BW" does not equal "BWx".
    return *a == *b;
}

// An empty prefix matches any text, and a text shorter than the prefix fails.
bool StartsNoCase(char const* text, char const* prefix)
{
    for (; *prefix != 0; ++text, ++prefix)
    {
        if (*text == 0 || Lower(*text) != Lower(*prefix))
            return false;
    }
    return true;
}


} // namespace

// Pointers and slot arrays start out null, which lets the destructor run at any stage of loading.
// The format version starts at -1, and the as-shot adjuster is allocated at once.
KXFBase::KXFBase()
    : _model(ModelUnknown), _chip(ChipUnknown), _viewInfo(0), _modelName(nullptr), _width(0),
      _height(0), _effectivePixelsArea{}, _formatVersion(-1), _rawData(nullptr), _saveAreaSize(0),
      _bigEndianSamples(false), _rawMainLength(0), _colorEffectAsShot(0), _colorModeAsShot(ColorModeUnknown),
      _colorSpaceAsShot(ColorSpaceUnknown), _colorSpaceUserSetting(ColorSpaceUnknown),
      _paramSetting(ParamSettingNone), _numColorModes(0),
      _rawCoding(0), _polylineThreshold{}, _polylineOffset{}, _modeParameters{},
      _asShotParameter(nullptr), _modeStages{}, _asShotStage(nullptr), _toneCurves{}, _numToneCurves(0),
      _curveChannel(the_curve::CurveChannelY), _adjusterAsShot(new Adjuster()), _piParameters{80, 0, 0},
      _rawPlane(nullptr)
{
}

KXFBase::~KXFBase()
{
    delete _adjusterAsShot;
    delete[] _modelName;
    // Goes over all slots rather than _numColorModes, so sets stored beyond the count are freed
    // too; deleting a null slot does nothing. _rawData is not freed, because the file image
    // belongs to the caller.
    for (int i = 0; i < kMaxColorModes; ++i)
    {
        delete _modeParameters[i];
        delete _modeStages[i];
    }
    delete _asShotParameter;
    delete _asShotStage;
    for (auto* curve : _toneCurves)
        delete curve;
    delete _rawPlane;
}

void KXFBase::ReleaseRawPlane()
{
    delete _rawPlane;
    _rawPlane = nullptr;
    // The caller frees the file image next: a later decode must find no data rather than freed memory.
    _rawData = nullptr;
}

error KXFBase::Init(unsigned char*, int, param_setting)
{
    return ErrorBug;
}

error KXFBase::Save(Adjuster const&, unsigned char*, int, unsigned char*)
{
    return ErrorBug;
}

void KXFBase::GetViewInfo(int* out) const
{
    if (out != nullptr)
        *out = _viewInfo;
}

void KXFBase::SetViewInfo(int info)
{
    _viewInfo = info;
}

void KXFBase::GetEffectivePixelsArea(int* out) const
{
    if (out != nullptr)
        std::memcpy(out, _effectivePixelsArea, sizeof _effectivePixelsArea);
}

bool KXFBase::IsValidColorMode(color_mode)
{
    return false;
}

void KXFBase::GetPIParameters(int& radius, int& strength, int& peripheral) const
{
    radius = _piParameters[0];
    strength = _piParameters[1];
    peripheral = _piParameters[2];
}

void KXFBase::SetPIParameters(int radius, int strength, int peripheral)
{
    _piParameters[0] = radius;
    _piParameters[1] = strength;
    _piParameters[2] = peripheral;
}

// Puts the user settings back to neutral, then picks the starting colour mode by model.
void KXFBase::ResetAdjuster(Adjuster* a)
{
    if (a == nullptr)
        return;
    a->userWhiteBalanceMode = WhiteBalanceAsShot;
    a->userColorTemp = 6000;
    a->userTempAdjust = 0;
    a->userColorRendering = 0;
    a->userExposure = 0;
    a->userSaturation = 0;
    a->userContrast = 0;
    a->userHue = 0;
    a->userApComGain = 0;
    a->userOvershoot = 0;
    a->userUndershoot = 0;
    a->userThreshold = 0;
    a->userNRAmount = 0;
    a->userNREdge = 0;
    a->userNRChroma = 0;
    a->userTREShadow = 0;
    a->userTREHilite = 0;
    a->userTREShadowDetail = 0;
    a->userGrayPointX0 = 0;
    a->userGrayPointY0 = 0;
    a->userGrayPointX1 = 0;
    a->userGrayPointY1 = 0;
    a->userFlagHueTurnBlock = 0;
    a->userTREMode = 0;
    a->userEnableNR = 0;
    if (_model >= ModelHazel && _model <= ModelMaple)
    {
        a->userSelectColorMode = ColorModeAsShot;
        // The three flags take the camera's values only under ParamSetting1 with an as-shot set
        // loaded; otherwise they stay at the zeros assigned above.
        if (_paramSetting == ParamSetting1 && _asShotParameter != nullptr)
        {
            a->userFlagHueTurnBlock = _asShotParameter->hdcmEnable;
            a->userTREMode = _asShotParameter->wdrEnable ? 1 : 0;
            a->userEnableNR = _asShotParameter->bsnrEnable || _asShotParameter->cnrEnable ? 1 : 0;
        }
    }
    else
    {
        // Other models start from the colour mode recorded at the shot instead of the as-shot
        // entry.
        a->userSelectColorMode = _colorModeAsShot;
    }
}

// Returns a pointer to a set this object still owns, or null if the mode is absent. The caller
// must not delete it.
Parameter* KXFBase::ParameterForColorMode(color_mode mode)
{
    if (mode == ColorModeAsShot)
        return _model >= ModelFir && _model <= ModelOak ? _asShotParameter : nullptr;
    // The count is capped at the array size, so a larger value cannot run the search past the
    // slots.
    const int count = _numColorModes < kMaxColorModes ? _numColorModes : kMaxColorModes;
    for (int i = 0; i < count; ++i)
    {
        Parameter* parameter = _modeParameters[i];
        if (parameter != nullptr && parameter->colorMode == mode)
        {
            // Links the stage of the same slot before handing out the set; parameter i and stage i
            // must therefore stay paired.
            parameter->sorvikAdj = _modeStages[i];
            return parameter;
        }
    }
    return nullptr;
}

// Returns 1 to 4 for a known version, 0 when the structure does not identify one, -1 for a version
// number outside the known range, and -2 for one special model that is recognised by its text
// tags.
int KXFBase::AnalyzeFormatVersion(unsigned char* data, int length, format_id id)
{
    TIFFBase base;
    if (!base.Init(data, length))
        return 0;
    TIFF tiff;
    if (!tiff.Init(&base))
        return 0;
    IFD* ifd0 = tiff.FirstIFD();
    if (id == FormatZRW)
    {
        // This test comes before the EXIF lookup, so it also works on files without a usable EXIF
        // or maker note IFD.
        AutoDelete software(ifd0->CopyString(kTagSoftware, ref_auto));
        if (software.Get() != nullptr && StartsNoCase(software.Get(), "VL-D1 v"))
            return -2;
    }
    IFD exif;
    if (!exif.Init(&base, ifd0->TagValue(kTagExif)))
        return 0;
    IFD maker;
    // Without a maker note only the model name is left to go by, and it must match in full, apart
    // from case.
    if (!maker.Init(&base, exif.TagValue(kTagMakerNote)))
    {
        AutoDelete model(ifd0->CopyString(kTagModel, ref_auto));
        return model.Get() != nullptr && EqualNoCase(model.Get(), "VL-D1") ? -2 : 0;
    }
    const int v0 = maker.Byte(kTagFileFormat, 0);
    const int v1 = maker.Byte(kTagFileFormat, 1);
    if (v0 > 3)
        return -1;
    if (v0 == 1 || v0 == 2)
        return 2;
    // Major 3 is split by the second byte: 3, 0 gives 3 and 3, 1 gives 4, while 3, 2 gives -1.
    // Majors 1 and 2 both give 2 whatever follows.
    if (v0 == 3)
        return v1 == 0 ? 3 : v1 == 1 ? 4 : -1;
    // Reached when the first byte is not 1, 2 or higher; the older tag then counts as version 1
    // only if its fourth byte is 1.
    return maker.EntryWithTag(kTagOldFormat) != nullptr && maker.Byte(kTagOldFormat, 3) == 1 ? 1 : 0;
}

color_mode KXFBase::ColorModeByString(char const* text)
{
    if (text == nullptr)
        return ColorModeUnknown;
    for (int i = 0; i < ColorModeNum; ++i)
    {
        if (EqualNoCase(text, kColorModeNames[i]))
            return color_mode(i);
    }
    // Accepts the short spelling as well as the table's longer one; other unmatched text becomes
    // ColorModeUnknown.
    return EqualNoCase(text, "Adobe") ? ColorModeAdobe : ColorModeUnknown;
}

char const* KXFBase::ColorModeStringByType(color_mode mode)
{
    // Values outside the named range fall back to "Unknown", so the table is not read out of
    // bounds.
    return mode >= ColorModeAsShot && mode <= ColorModeSepia ? kColorModeNames[mode] : kColorModeNames[0];
}

// Same search as ParameterForColorMode, but it changes nothing and does not treat the as-shot mode
// specially, which is why the IsValidColorMode overrides test that mode first.
bool KXFBase::HasModeRecord(color_mode mode) const
{
    const int count = _numColorModes < kMaxColorModes ? _numColorModes : kMaxColorModes;
    for (int i = 0; i < count; ++i)
    {
        if (_modeParameters[i] != nullptr && _modeParameters[i]->colorMode == mode)
            return true;
    }
    return false;
}

} // namespace vendor_transferred
