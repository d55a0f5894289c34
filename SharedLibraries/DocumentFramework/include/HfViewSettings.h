#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <stack>

#include "XpGeometry.h"

enum hfZoomMode : int32_t
{
    hfZoomModeFree = 0,
    hfZoomModeFit = 1,
    hfZoomModeActualPixels = 2,
};

// Other values name a pick-up tool the converter arms.
enum hfPickUpColorMode : int32_t
{
    hfPickUpColorModeNone = 0,
};

// Out-of-gamut check flags.
enum : unsigned long
{
    hfOobCheckShadowClipping = 1,
    hfOobCheckHighlightClipping = 2,
    hfOobCheckOutOfGamut = 4,
};

// Displayed pixels per image pixel.
constexpr double HF_ZOOM_RATIO_MIN = 0.125;
constexpr double HF_ZOOM_RATIO_MAX = 4.0;

// How a document's views show its image. No lock: the controller changes it under the document's
// operation lock.
class HfViewSettings
{
public:
    HfViewSettings();
    virtual ~HfViewSettings();

    double GetZoomRatio() const { return m_zoomRatio; }
    // Clamped into the limits (the converter keeps ratios below the minimum); NaN becomes the minimum.
    void SetZoomRatio(double ratio);
    bool CanZoomIn() const { return m_zoomRatio < HF_ZOOM_RATIO_MAX; }
    bool CanZoomOut() const { return m_zoomRatio > HF_ZOOM_RATIO_MIN; }
    // Saves the current ratio, then sets the given one as SetZoomRatio does.
    void PushZoomRatio(double ratio);
    // The saved ratio on top, 0.0 when none; the current ratio stays.
    double PopZoomRatio();

    hfZoomMode GetZoomMode() const { return m_zoomMode; }
    void SetZoomMode(hfZoomMode mode) { m_zoomMode = mode; }
    bool IsDualPreviewMode() const { return m_dualPreviewMode; }
    void SetDualPreviewMode(bool on) { m_dualPreviewMode = on; }
    hfPickUpColorMode GetPickUpColorMode() const { return m_pickUpColorMode.load(); }
    void SetPickUpColorMode(hfPickUpColorMode mode) { m_pickUpColorMode = mode; }
    const XpRectTemplate<long>& GetVisibleRect() const { return m_visibleRect; }
    void SetVisibleRect(const XpRectTemplate<long>& rect) { m_visibleRect = rect; }
    unsigned long GetOobCheckFlags() const { return m_oobCheckFlags; }
    void SetOobCheckFlags(unsigned long flags) { m_oobCheckFlags = flags; }

private:
    std::stack<double, std::deque<double>> m_zoomStack;
    double m_zoomRatio;
    hfZoomMode m_zoomMode;
    XpRectTemplate<long> m_visibleRect;
    bool m_dualPreviewMode;
    // The converter's development view ends a pick-up on its dispatch thread while a command's
    // execution on the main thread ends it too.
    std::atomic<hfPickUpColorMode> m_pickUpColorMode;
    unsigned long m_oobCheckFlags;
};
