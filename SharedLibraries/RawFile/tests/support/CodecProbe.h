#ifndef RAWFILE_TESTS_CODECPROBE_H
#define RAWFILE_TESTS_CODECPROBE_H

// A codec whose fields the test sets directly, standing where a format-version import would: it lets the
// decoders and the frame's lookups run on chosen inputs.

#include "KXFBase.h"

#include <cstring>

class CodecProbe : public vendor_transferred::KXFBase
{
public:
    void SetSource(unsigned char* data, int length, int width, int coding, bool bigEndian = false,
                   tavu_morvane::model_id model = tavu_morvane::ModelUnknown)
    {
        _rawData = data;
        _rawMainLength = length;
        _width = width;
        _rawCoding = coding;
        _bigEndianSamples = bigEndian;
        _model = model;
    }
    void SetPolyline(int32_t const threshold[4], int32_t const offset[4])
    {
        std::memcpy(_polylineThreshold, threshold, sizeof _polylineThreshold);
        std::memcpy(_polylineOffset, offset, sizeof _polylineOffset);
    }
    void SetModel(tavu_morvane::model_id model) { _model = model; }
    void SetSetting(tavu_morvane::param_setting setting) { _paramSetting = setting; }
    void SetColorModeAsShot(tavu_morvane::color_mode mode) { _colorModeAsShot = mode; }
    // Takes ownership of both.
    void AddMode(tavu_morvane::Parameter* parameter, tavu_morvane::SorvikAdj* stage)
    {
        _modeParameters[_numColorModes] = parameter;
        _modeStages[_numColorModes] = stage;
        ++_numColorModes;
    }
    void SetAsShot(tavu_morvane::Parameter* parameter) { _asShotParameter = parameter; }

    using KXFBase::DecodeDwyle;
};

#endif
