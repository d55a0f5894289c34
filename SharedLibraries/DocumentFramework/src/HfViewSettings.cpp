/*
 * Keeps the display settings of a view, with limits on the zoom ratio and a stack for setting an
 * earlier ratio aside.
 */
#include "HfViewSettings.h"

#include <cmath>

#include "HfProgramKind.h"

namespace
{

double clampZoomRatio(double ratio)
{
    // NaN fails both comparisons below and would be stored as it is.
    if (std::isnan(ratio))
        return HF_ZOOM_RATIO_MIN;
    if (ratio > HF_ZOOM_RATIO_MAX)
        return HF_ZOOM_RATIO_MAX;
    // The converter lets the user zoom out further than the browser.
    if (ratio < HF_ZOOM_RATIO_MIN && HfGetProgramKind() == HfProgramKind::Browser)
        return HF_ZOOM_RATIO_MIN;
    return ratio;
}

} // namespace

HfViewSettings::HfViewSettings()
    : m_zoomRatio(0.2), m_zoomMode(hfZoomModeFree), m_visibleRect(), m_dualPreviewMode(false),
      m_pickUpColorMode(hfPickUpColorModeNone), m_oobCheckFlags(0)
{
}

HfViewSettings::~HfViewSettings() = default;

void HfViewSettings::SetZoomRatio(double ratio)
{
    m_zoomRatio = clampZoomRatio(ratio);
}

void HfViewSettings::PushZoomRatio(double ratio)
{
    m_zoomStack.push(m_zoomRatio);
    m_zoomRatio = clampZoomRatio(ratio);
}

// Returns the ratio set aside last without making it current, which is left to the caller; an
// empty stack gives 0.0.
double HfViewSettings::PopZoomRatio()
{
    if (m_zoomStack.empty())
        return 0.0;
    const double ratio = m_zoomStack.top();
    m_zoomStack.pop();
    return ratio;
}
