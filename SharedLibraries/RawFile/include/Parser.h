#ifndef RAWFILE_PARSER_H
#define RAWFILE_PARSER_H

#include "KXFBase.h"

namespace vendor_transferred
{

// Decides a raw file's format version, creates the codec of that version and forwards to it. The
// getters are meaningful only after Init succeeded; before, they give zeros and nulls.
class Parser
{
public:
    Parser();
    virtual ~Parser();

    // The data stays the caller's; the codec has decoded the plane before this returns.
    virtual tavu_morvane::error Init(unsigned char* data, int length, tavu_morvane::format_id id,
                                     tavu_morvane::param_setting setting);
    virtual tavu_morvane::error Save(tavu_morvane::Adjuster const& adjuster, unsigned char* source,
                                     int length, unsigned char* out);
    virtual tavu_morvane::model_id ModelID() const;
    virtual char const* ModelName() const;
    virtual tavu_morvane::Adjuster* GetAdjuster() const;
    virtual int Width() const;
    virtual int Height() const;
    virtual int FormatVersion() const;
    virtual void GetEffectivePixelsArea(int* out) const;
    virtual int SaveAreaSize() const;
    virtual tavu_morvane::color_mode GetColorModeAsShot() const;
    virtual tavu_morvane::color_space GetColorSpaceAsShot() const;
    virtual bool IsValidColorMode(tavu_morvane::color_mode mode);
    virtual int NumToneCurves() const;
    virtual the_curve::ToneCurve** GetToneCurves();
    virtual void SetToneCurves(the_curve::ToneCurve const** curves);
    virtual the_curve::curve_channel GetCurveChannel() const;
    virtual void SetCurveChannel(the_curve::curve_channel channel);
    virtual void getPIParameters(int& radius, int& strength, int& peripheral) const;
    virtual void setPIParameters(int radius, int strength, int peripheral);
    virtual tavu_morvane::Parameter* ParameterForColorMode(tavu_morvane::color_mode mode);
    virtual tavu_morvane::error SetRawToPlane(tavu_morvane::Plane* plane);
    virtual tavu_morvane::Plane* RawPlane() const;
    // The codec's own as-shot record (also where no colour mode is the as-shot one) and its raw coding
    // (0 plain 16-bit, 1 packed 12-bit, 2 ADRC, 3 Dwyle); null and 0 before Init.
    virtual tavu_morvane::Parameter* SourceAdjusterAsShot() const;
    virtual int RawCoding() const;
    // Frees the decoded plane once its owner has copied it; RawPlane() is null afterwards.
    void ReleaseRawPlane();

private:
    Parser(Parser const&) = delete;
    Parser& operator=(Parser const&) = delete;

    KXFBase* _codec;
};

} // namespace vendor_transferred

#endif
