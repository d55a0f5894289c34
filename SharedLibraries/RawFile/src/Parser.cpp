#include "Parser.h"

#include "KXF2.h"
#include "KXF3.h"
#include "KXF4.h"

#include <cstring>
#include <memory>
#include <new>

namespace vendor_transferred
{

using namespace tavu_morvane;

Parser::Parser() : _codec(nullptr)
{
}

Parser::~Parser()
{
    delete _codec;
}

error Parser::Init(unsigned char* data, int length, format_id id, param_setting setting)
{
    delete _codec;
    _codec = nullptr;
    try
    {
        const int version = KXFBase::AnalyzeFormatVersion(data, length, id);
        if (version == -1)
            return ErrorTooNew;
        if (version == -2)
            return ErrorElmZRW;
        std::unique_ptr<KXFBase> codec;
        if (id == FormatKX2 && version == 2)
            codec = std::make_unique<KXF2>();
        else if (id == FormatKX2 && version == 4)
            codec = std::make_unique<KXF4>(); // a KX2 this system has rewritten
        else if (id == FormatZRW && version == 3)
            codec = std::make_unique<KXF3>();
        else if (id == FormatZRW && version == 4)
            codec = std::make_unique<KXF4>();
        else
            return ErrorFormat;
        const error result = codec->Init(data, length, setting);
        if (result != ErrorNone)
            return result;
        _codec = codec.release();
        return ErrorNone;
    }
    catch (std::bad_alloc const&)
    {
        return ErrorMemory;
    }
}

error Parser::Save(Adjuster const& adjuster, unsigned char* source, int length, unsigned char* out)
{
    if (_codec == nullptr)
        return ErrorBug;
    int version = 0;
    try
    {
        version = KXFBase::AnalyzeFormatVersion(source, length, format_id(0));
    }
    catch (std::bad_alloc const&)
    {
        return ErrorMemory;
    }
    if (version == -1)
        return ErrorTooNew;
    if (version == -2)
        return ErrorElmZRW;
    if (version < 2 || version > 4 || version != _codec->FormatVersion())
        return ErrorFormat; // not the file the codec was made from
    if (version != 4)
        return ErrorBug; // the version-2 and version-3 rewrites are not built yet
    if (out == nullptr)
        return ErrorFormat;
    std::memmove(out, source, size_t(length));
    return _codec->Save(adjuster, out, length, nullptr);
}

model_id Parser::ModelID() const
{
    return _codec != nullptr ? _codec->ModelID() : ModelUnknown;
}

char const* Parser::ModelName() const
{
    return _codec != nullptr ? _codec->ModelName() : nullptr;
}

Adjuster* Parser::GetAdjuster() const
{
    return _codec != nullptr ? _codec->GetAdjuster() : nullptr;
}

int Parser::Width() const
{
    return _codec != nullptr ? _codec->Width() : 0;
}

int Parser::Height() const
{
    return _codec != nullptr ? _codec->Height() : 0;
}

int Parser::FormatVersion() const
{
    return _codec != nullptr ? _codec->FormatVersion() : -1;
}

void Parser::GetEffectivePixelsArea(int* out) const
{
    if (_codec != nullptr)
        _codec->GetEffectivePixelsArea(out);
    else if (out != nullptr)
        out[0] = out[1] = out[2] = out[3] = 0;
}

int Parser::SaveAreaSize() const
{
    return _codec != nullptr ? _codec->SaveAreaSize() : 0;
}

color_mode Parser::GetColorModeAsShot() const
{
    return _codec != nullptr ? _codec->GetColorModeAsShot() : ColorModeUnknown;
}

color_space Parser::GetColorSpaceAsShot() const
{
    return _codec != nullptr ? _codec->GetColorSpaceAsShot() : ColorSpaceUnknown;
}

bool Parser::IsValidColorMode(color_mode mode)
{
    return _codec != nullptr && _codec->IsValidColorMode(mode);
}

int Parser::NumToneCurves() const
{
    return _codec != nullptr ? _codec->NumToneCurves() : 0;
}

the_curve::ToneCurve** Parser::GetToneCurves()
{
    return _codec != nullptr ? _codec->GetToneCurves() : nullptr;
}

void Parser::SetToneCurves(the_curve::ToneCurve const** curves)
{
    if (_codec == nullptr || curves == nullptr)
        return;
    the_curve::ToneCurve** own = _codec->GetToneCurves();
    const int count = _codec->NumToneCurves();
    for (int i = 0; i < count && i < KXFBase::kMaxToneCurves; ++i)
    {
        // Copied into the codec's own records, which stay in place.
        if (own[i] != nullptr && curves[i] != nullptr)
            *own[i] = *curves[i];
    }
}

the_curve::curve_channel Parser::GetCurveChannel() const
{
    return _codec != nullptr ? _codec->GetCurveChannel() : the_curve::CurveChannelY;
}

void Parser::SetCurveChannel(the_curve::curve_channel channel)
{
    if (_codec != nullptr)
        _codec->SetCurveChannel(channel);
}

void Parser::getPIParameters(int& radius, int& strength, int& peripheral) const
{
    if (_codec != nullptr)
        _codec->GetPIParameters(radius, strength, peripheral);
}

void Parser::setPIParameters(int radius, int strength, int peripheral)
{
    if (_codec != nullptr)
        _codec->SetPIParameters(radius, strength, peripheral);
}

Parameter* Parser::ParameterForColorMode(color_mode mode)
{
    return _codec != nullptr ? _codec->ParameterForColorMode(mode) : nullptr;
}

error Parser::SetRawToPlane(Plane* plane)
{
    return _codec != nullptr ? _codec->SetRawToPlane(plane) : ErrorBug;
}

Plane* Parser::RawPlane() const
{
    return _codec != nullptr ? _codec->RawPlane() : nullptr;
}

} // namespace vendor_transferred
