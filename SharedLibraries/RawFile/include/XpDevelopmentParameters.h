#ifndef RAWFILE_XPDEVELOPMENTPARAMETERS_H
#define RAWFILE_XPDEVELOPMENTPARAMETERS_H

#include "Adjuster.h"
#include "XpColorMode.h"
#include "XpSerialize.h"
#include "XpShadingCorrection.h"
#include "XpString.h"
#include "XpSyncObject.h"
#include "XpToneCurve.h"

#include <cstdint>
#include <vector>

class CIfdBlock;

// One complete set of development settings: a name, the user's adjuster for the current colour mode, the
// colour modes the image supports with their colour spaces, four tone curves and the shading correction.
// Its settings tree is "DevelopmentParameters". The lock serialises copies and edits of the set; the
// objects handed out by GetCurrentAdjuster, GetToneCurve and GetShading are not covered by it.
class XpDevelopmentParameters : public XpSerialize
{
public:
    struct ColorModeData
    {
        xpColorMode mode;
        xpColorSpace space;
    };

    XpDevelopmentParameters();
    XpDevelopmentParameters(XpDevelopmentParameters const& other);
    ~XpDevelopmentParameters() override;
    XpDevelopmentParameters& operator=(XpDevelopmentParameters const& other);

    // 0 or 0x8000. Load changes name, adjuster and curves only when the whole tree is there, but applies
    // the shading values in any case.
    long Load(XpIniDict& dict) override;
    long Store(XpIniDict& dict) override;
    // The adjuster's 27 values and the carried dynamic-range mode, shadow, highlight and shadow detail.
    virtual void SetAdjuster(tavu_morvane::Adjuster const& adjuster, int treMode, int treShadow,
                             int treHilite, int treShadowDetail);
    // Adjuster, curves and shading of the other set; name, colour modes and carried values stay.
    virtual void SetParametersOnly(XpDevelopmentParameters const& other);

    // A new set owned by the caller; its carried values are the defaults.
    XpDevelopmentParameters* Clone() const;

    void SetName(XpStringT<char> const& name) { m_name = name; }
    XpStringT<char> GetName() const { return m_name; }

    tavu_morvane::Adjuster* GetCurrentAdjuster() { return m_adjuster; }
    tavu_morvane::Adjuster* operator->() const;
    static void CopyAdjuster(tavu_morvane::Adjuster const& from, tavu_morvane::Adjuster& to);
    void ApplyAdjuster();

    void SetCurrentColormodeWithoutSideEffect(xpColorMode mode);
    // A fresh adjuster for the mode (noise reduction on, the carried dynamic-range values), straight
    // curves and the default shading.
    void SetCurrentColorMode(xpColorMode mode);
    xpColorMode GetCurrentColorMode() const;
    void AddColorMode(xpColorMode mode, xpColorSpace space);
    std::vector<xpColorMode> GetColorModes() const;
    // 0 for a mode never added.
    xpColorSpace GetColorSpaceByColorMode(xpColorMode mode) const;

    void SetToneCurve(xpToneCurveType type, XpToneCurve const& curve);
    // The set's own curve; null for a type outside 0..3.
    XpToneCurve* GetToneCurve(xpToneCurveType type);
    XpShadingCorrection* GetShading() { return &m_shading; }
    // These three take the set's lock, so a conversion worker's copy never sees half a change.
    void SetShadingParam(long radius, long strength, long peripheral);
    void GetShadingParam(long& radius, long& strength, long& peripheral) const;
    XpShadingCorrection CopyShading() const;

    // Reads the tree from the general pasteboard's data of the pasteboard type named `type`: 0x8401 when
    // no dictionary can be made, the pasteboard's error when it has no such data, else Load's result.
    long LoadFromClipboard(char const* type);
    // Fills the set from one picture-version IFD; 0x8000 only without an adjuster.
    long CreateFromHistoryIfd(CIfdBlock* ifd);

    // Palette texts in the user's number conventions; empty when the value does not apply.
    XpStringT<char> ToStringAsAdjustWhiteBalance() const;
    XpStringT<char> ToStringAsColorRendering() const;
    XpStringT<char> ToStringAsSaturation() const;
    XpStringT<char> ToStringAsContrast() const;
    XpStringT<char> ToStringAsExposure() const;
    XpStringT<char> ToStringAsSharpness() const;
    XpStringT<char> ToStringAsOvershoot() const;
    XpStringT<char> ToStringAsUndershoot() const;
    XpStringT<char> ToStringAsThreshold() const;
    XpStringT<char> ToStringAsNRGain() const;
    XpStringT<char> ToStringAsNRRange() const;
    XpStringT<char> ToStringAsNRChroma() const;
    XpStringT<char> ToStringAsHue() const;
    XpStringT<char> ToStringAsTREAmount() const;
    XpStringT<char> ToStringAsTREHighlightTone() const;
    XpStringT<char> ToStringAsTREShadowDetail() const;
    XpStringT<char> ToStringAsShadingRadius() const;
    XpStringT<char> ToStringAsShadingStrength() const;
    XpStringT<char> ToStringAsShadingPeripheral() const;

protected:
    XpStringT<char> m_name;
    tavu_morvane::Adjuster* m_adjuster;
    std::vector<ColorModeData> m_colorModes;
    XpToneCurve m_toneCurves[4];
    XpShadingCorrection m_shading;
    mutable XpCriticalSection m_lock;
    int32_t m_treMode;
    int32_t m_treShadow;
    int32_t m_treHilite;
    int32_t m_treShadowDetail;

private:
    // One adjuster value in the given pattern, under the lock; empty without an adjuster or when the
    // condition does not hold.
    XpStringT<char> formatAdjuster(char const* pattern, int tavu_morvane::Adjuster::*field,
                                   bool (*applies)(tavu_morvane::Adjuster const&) = nullptr,
                                   int (*transform)(int) = nullptr) const;
    XpStringT<char> formatShading(int which) const;
};

#endif
