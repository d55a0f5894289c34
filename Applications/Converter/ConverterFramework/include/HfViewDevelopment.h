#pragma once

#include <atomic>
#include <list>
#include <vector>

#include "HfDevelopmentParameters.h"
#include "HfHistogramImage.h"
#include "HfNotification.h"
#include "HfView.h"
#include "XpString.h"
#include "XpSyncObject.h"
#include "XpToneCurve.h"

namespace tavu_morvane
{
class Adjuster;
}

// The converter's development view: a working copy of image 0's development settings of the shown
// document for the palettes to read, and setters that change the document's own settings through
// undoable development commands. The working copy follows the document when the framework reports a
// load, a re-development or a version change; the palettes never edit it except the tone curves and
// the noise-reduction option.
//
// Update runs on the dispatch thread; every other member on the main thread. A replaced working copy
// is kept until the main thread's next call into the view, so a curve pointer handed out stays valid
// until then.
class HfViewDevelopment : public HfView
{
public:
    struct ToneCurveEntry
    {
        long type;
        unsigned char red, green, blue;
    };

    ~HfViewDevelopment() override;

    void Update(XpSharedPtr<HfNotification> notification) override;

    // Working-copy getters; 0 without a working copy.
    long GetColorTemperature();
    long GetAdjustWhiteBalance();
    long GetColorRendering();
    long GetExposure();
    long GetSharpness();
    long GetThreshold();
    long GetOvershoot();
    long GetUndershoot();
    long GetNRGain();
    long GetNREnable();
    long GetNRChroma();
    long GetNRRange();
    long GetSaturation();
    long GetHue();
    long GetContrast();
    long GetHighlightColor();
    // Outputs untouched without a working copy.
    void GetTRE(long& mode, long& amount, long& highlightTone, long& shadowDetail);
    void GetShadingParam(long& radius, long& strength, long& peripheral);
    // A copy of the working copy's shading correction; false (and `shading` untouched) without one.
    bool CopyWorkingShading(XpShadingCorrection& shading);
    // The palette's radio index: -1 unknown, 0 as shot, 1 temperature, 2 grey point, 3 preset.
    long GetWhiteBalanceMode();
    // The preset pop-up's index.
    long GetWhiteBalancePreset();
    long GetCurrentColorMode();
    unsigned long GetColorModeCount();
    long GetColorMode(unsigned long index);

    // Tone curves: positions count in drawing order, 0 being the curve edited. A curve pointer is the
    // working copy's own, valid until the next call into the view.
    long GetToneCurveCount();
    XpToneCurve* GetCurrentToneCurve();
    XpToneCurve* GetToneCurve(long position);
    // Outputs untouched for a position outside the list.
    void GetToneCurveColor(long position, unsigned char& red, unsigned char& green, unsigned char& blue);
    HfPixmapCache* GetToneCurveHistogramImage();
    long CreateToneCurveHistogram(long width, long height);
    long GetPickUpColorMode();

    // The noise-reduction option shown: 0 off, 1 auto, 2 manual.
    void UpdateNrOption();
    long GetViewNrOption() const { return m_viewNrOption.load(); }
    // The noise-reduction palette's choice, set in the working copy before SetNoiseReduction.
    void SetWorkingNrOption(long option);

    // The document's settings as a settings file, replaced whole; nothing is reported.
    void SaveDevelopmentParameters(const XpStringT<char>& path);

    // Setters: a changed value becomes a development command; a slider's steps stay unfinished (one
    // history entry per drag) until ApplyDevelopment.
    void SetColorTemperature(long kelvin);
    void SetAdjustWhiteBalance(long value);
    void SetColorRendering(long value);
    void SetSaturation(long value);
    void SetContrast(long value);
    void SetExposure(long value);
    void SetSharpness(long value);
    void SetOvershoot(long value);
    void SetUndershoot(long value);
    void SetThreshold(long value);
    void SetNRGain(long value);
    void SetNRRange(long value);
    void SetHue(long value);
    void SetNRChroma(long value);
    void SetHighlightColor(long mode);
    void SetNREnable(long enable);
    // -1 keeps a value.
    void SetShadingRadius(long radius);
    void SetShadingStrength(long strength);
    void SetShadingPeripheral(long peripheral);
    void SetShadingParam(long radius, long strength, long peripheral);
    void SetNoiseReduction(long enable, long amount, long chroma, long edge);
    void SetTRE(long mode, long amount, long highlightTone, long shadowDetail);
    void ApplyDevelopment();

    // Tone-curve editing.
    void SelectToneCurve(long type, bool force);
    void UpdateToneCurves();
    void ApplyToneCurves();
    void ResetCurrentToneCurve();
    void ResetAllToneCurves();
    void FinishToneCurveEditing();
    bool CanAddToneCurvePoint();

    // White balance: a radio of the palette (0 as shot, 1 temperature, 2 grey point, 3 preset) and the
    // preset pop-up. Pick-up: 3 picks an area, 2 a point; nothing without a document.
    void SetWhiteBalanceMode(long radio);
    void SetWhiteBalancePreset(long popupIndex);
    void BeginPickUpWhiteBalance(bool area);
    void EndPickUpWhiteBalance();

    // Asks the user first; 0x8000 when the answer was not Yes, else 0.
    long SetColorMode(long colorMode);

    // The stored parameter sets of the configuration; null for an index at or past the count.
    unsigned long GetParameterPoolCount();
    const HfDevelopmentParameters* GetParameterPool(unsigned long index);
    void RemoveParameterPool(unsigned long index);
    // The stored set's adjustments on the shown image; its name and colour modes stay.
    void ApplyParameterPool(unsigned long index);

    // Versions of the shown raw file, each an undoable command.
    void AddVersion(unsigned long sourceVersionID);
    void ChangeCurrentVersion(unsigned long versionID);
    void DeleteVersion(unsigned long versionID);
    void EditVersion(unsigned long versionID);

protected:
    // Made as XfWhole<HfViewDevelopment>, which registers the view once it is whole.
    HfViewDevelopment();

private:
    using AdjusterField = int tavu_morvane::Adjuster::*;

    void reclaimRetired();
    void refreshWorkingParameters(const XpSharedPtr<HfDocument>& document);
    long computeNrOption();
    void redrawHistogram(const XpSharedPtr<HfDocument>& document);
    void setHistogramSource(XpSharedPtr<HfDocument> document, hfImageType type, bool selectedArea);
    long readField(AdjusterField field);
    void setField(AdjusterField field, long value, hfNotificationCode code, bool finished);
    void setShading(long radius, long strength, long peripheral);
    // reset: a curve type to straighten first, -2 all four, -1 none.
    void pushToneCurves(bool finish, long reset);
    void makeGrayPointCommand(const XpSharedPtr<HfDocument>& document, const XpRectTemplate<long>& rect);
    XpSharedPtr<HfDocument> validDocument() const;

    std::list<ToneCurveEntry> m_toneCurveOrder;
    HfDevelopmentParameters* m_workingParameters = nullptr;
    // The pop-up's last preset, shown while another radio is chosen.
    std::atomic<long> m_whiteBalancePopupIndex{13};
    HfHistogramImage m_toneCurveHistogram;
    std::atomic<long> m_selectedAreaHistogram{0};
    mutable XpCriticalSection m_lock;
    std::atomic<long> m_viewNrOption{0};

    // Replaced working copies, freed by the main thread; under m_lock.
    std::vector<HfDevelopmentParameters*> m_retired;
    // The histogram image is drawn from both threads; taken inside the document's read lock.
    XpCriticalSection m_histogramLock;
};

// Tells the palettes and image views that colour pick-up ended: 20026 without a document.
void PostPickUpColorModeChanged();
