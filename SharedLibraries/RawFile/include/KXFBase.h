#ifndef RAWFILE_KXFBASE_H
#define RAWFILE_KXFBASE_H

#include "Adjuster.h"
#include "MorvaneTypes.h"
#include "Parameter.h"
#include "Plane.h"
#include "RawFileTypes.h"
#include "SorvikAdj.h"
#include "TheCurve.h"

#include <cstdint>

namespace vendor_transferred
{

// What every format-version codec shares: sizes, where the sensor data lies and how it is coded, the
// colour modes with their engine records, the tone curves, the adjuster as shot and the decoded plane.
// The base owns every record it points to and releases them all; a codec only fills the fields.
class KXFBase
{
public:
    static constexpr int kMaxColorModes = 15;
    static constexpr int kMaxToneCurves = 4;

    KXFBase();
    virtual ~KXFBase();

    virtual tavu_morvane::error Init(unsigned char* data, int length, tavu_morvane::param_setting setting);
    virtual tavu_morvane::error Save(tavu_morvane::Adjuster const& adjuster, unsigned char* source,
                                     int length, unsigned char* out);
    virtual void GetViewInfo(int* out) const;
    virtual void SetViewInfo(int info);
    virtual tavu_morvane::model_id ModelID() const { return _model; }
    virtual char const* ModelName() const { return _modelName; }
    virtual int Width() const { return _width; }
    virtual int Height() const { return _height; }
    virtual int RawMainLength() const { return _rawMainLength; }
    virtual int FormatVersion() const { return _formatVersion; }
    virtual tavu_morvane::Parameter* SourceAdjusterAsShot() const { return _asShotParameter; }
    int RawCoding() const { return _rawCoding; }
    virtual int SaveAreaSize() const { return _saveAreaSize; }
    virtual int NumColorModes() const { return _numColorModes; }
    virtual tavu_morvane::color_mode GetColorModeAsShot() const { return _colorModeAsShot; }
    virtual tavu_morvane::color_space GetColorSpaceAsShot() const { return _colorSpaceAsShot; }
    virtual void GetEffectivePixelsArea(int* out) const;
    virtual bool IsValidColorMode(tavu_morvane::color_mode mode);
    virtual tavu_morvane::Adjuster* GetAdjuster() const { return _adjusterAsShot; }
    virtual void ResetAdjuster(tavu_morvane::Adjuster* adjuster);
    // Fills the plane (made with Plane::Init(width, height, 0)) from the sensor data; never reads past
    // raw main length bytes nor writes outside the plane.
    virtual tavu_morvane::error SetRawToPlane(tavu_morvane::Plane* plane);
    virtual void DecodeADRC(unsigned int* block, unsigned short* out);
    virtual void DecodeOresen(unsigned short* sample);
    virtual tavu_morvane::error DecodeDwyleComp(unsigned char* data, tavu_morvane::Plane* plane);
    virtual tavu_morvane::Plane* RawPlane() const { return _rawPlane; }
    void ReleaseRawPlane();

    tavu_morvane::Parameter* ParameterForColorMode(tavu_morvane::color_mode mode);

    int NumToneCurves() const { return _numToneCurves; }
    the_curve::ToneCurve** GetToneCurves() { return _toneCurves; }
    the_curve::curve_channel GetCurveChannel() const { return _curveChannel; }
    void SetCurveChannel(the_curve::curve_channel channel) { _curveChannel = channel; }
    void GetPIParameters(int& radius, int& strength, int& peripheral) const;
    void SetPIParameters(int radius, int strength, int peripheral);

    // -2 first-generation model, -1 too new, 0 unreadable or unknown, 1 refused old format, 2 to 4.
    static int AnalyzeFormatVersion(unsigned char* data, int length, tavu_morvane::format_id id);
    static tavu_morvane::color_mode ColorModeByString(char const* text);
    static char const* ColorModeStringByType(tavu_morvane::color_mode mode);

protected:
    // Whether one of the file's mode records is for `mode`.
    bool HasModeRecord(tavu_morvane::color_mode mode) const;
    // Coding-3 geometry: samples per half-column and columns; false for a model without one.
    static bool DwyleGeometry(tavu_morvane::model_id model, int* halfHeight, int* columns);
    // Coding 3 over a given geometry; the bit reader yields zeros past `length`. The plane must hold
    // `columns` x (2 * halfHeight - 8) samples.
    static tavu_morvane::error DecodeDwyle(uint8_t const* data, int64_t length, int halfHeight, int columns,
                                           tavu_morvane::Plane* plane);

    tavu_morvane::model_id _model;
    tavu_morvane::chip_id _chip;
    int32_t _viewInfo;
    char* _modelName;
    int32_t _width;
    int32_t _height;
    int32_t _effectivePixelsArea[4]; // left, top, right, bottom; right and bottom exclusive
    int32_t _formatVersion;
    unsigned char* _rawData; // inside the caller's file image
    int32_t _saveAreaSize;
    bool _bigEndianSamples;
    int32_t _rawMainLength;
    int32_t _colorEffectAsShot; // 3 sepia, 4 monochrome
    tavu_morvane::color_mode _colorModeAsShot;
    tavu_morvane::color_space _colorSpaceAsShot;
    tavu_morvane::color_space _colorSpaceUserSetting;
    tavu_morvane::param_setting _paramSetting;
    int32_t _numColorModes;
    int32_t _rawCoding; // 0 plain 16-bit, 1 packed 12-bit, 2 ADRC with polyline, 3 Dwyle
    int32_t _polylineThreshold[4];
    int32_t _polylineOffset[4];
    tavu_morvane::Parameter* _modeParameters[kMaxColorModes];
    tavu_morvane::Parameter* _asShotParameter;
    tavu_morvane::SorvikAdj* _modeStages[kMaxColorModes];
    tavu_morvane::SorvikAdj* _asShotStage;
    the_curve::ToneCurve* _toneCurves[kMaxToneCurves];
    int32_t _numToneCurves;
    the_curve::curve_channel _curveChannel;
    tavu_morvane::Adjuster* _adjusterAsShot;
    int32_t _piParameters[3]; // radius, strength, peripheral
    tavu_morvane::Plane* _rawPlane;

private:
    KXFBase(KXFBase const&) = delete;
    KXFBase& operator=(KXFBase const&) = delete;

    tavu_morvane::error DecodePlain(tavu_morvane::Plane* plane);
    tavu_morvane::error DecodePacked12(tavu_morvane::Plane* plane);
    tavu_morvane::error DecodeAdrcChunks(tavu_morvane::Plane* plane);
};

} // namespace vendor_transferred

#endif
