/*
 * Draws a panel from a small state record: the usual background unless transparent, an optional
 * rounded frame, then a centred picture with a second one on top. The record can be compared, so
 * that a caller can tell whether a new state needs repainting.
 */
#include "GaPixmapPanel.h"

#include "GfApplication.h"
#include "GfPainter.h"

namespace
{

bool sameColour(const XpColor& a, const XpColor& b)
{
    return a.GetIntRed() == b.GetIntRed() && a.GetIntGreen() == b.GetIntGreen() && a.GetIntBlue() == b.GetIntBlue() &&
           a.GetIntAlpha() == b.GetIntAlpha();
}

} // namespace

bool GaPixmapPanel::StateData::operator==(const StateData& other) const
{
    if (offset.x != other.offset.x || offset.y != other.offset.y || frame != other.frame)
    {
        return false;
    }
    // The colours are used just for the frame, so without one a difference in them is ignored.
    return !frame || (sameColour(edge, other.edge) && sameColour(inner, other.inner));
}

GaPixmapPanel::GaPixmapPanel(bool transparent) : GaColorPanel(&g_color_CONTROL)
{
    m_state.edge = g_color_BUTTON_HOVER_HIGHLIGHTEDGE;
    m_state.inner = g_color_BUTTON_HOVER_HIGHLIGHTINNER;
    setInitTransparent(transparent);
    setInitDoubleBuffer(true);
}

GaPixmapPanel::~GaPixmapPanel() = default;

XpSizeTemplate<long> GaPixmapPanel::getPreferredSize()
{
    XpSizeTemplate<long> size = m_fixedSize;
    if (!m_useFixedSize)
    {
        // Without a picture, insets of 2 on each side give 22 + 2 + 2 = 26. A fixed size skips
        // picture and insets, but the margins are still added.
        size = m_bgImage ? m_bgImage->Size() : XpSizeTemplate<long>(22, 22);
        size.w += m_insets.left + m_insets.right;
        size.h += m_insets.top + m_insets.bottom;
    }
    const XpRectTemplate<long> margins = getMargins();
    size.w += margins.left + margins.right;
    size.h += margins.top + margins.bottom;
    return size;
}

void GaPixmapPanel::paintBackground(GfPainter* painter)
{
    if (!isPaintTransparent())
    {
        GaColorPanel::paintBackground(painter);
    }
    const XpRectTemplate<long> c = getClientRect();
    if (m_state.frame)
    {
        painter->fillRoundRect(c, m_state.inner, m_state.edge);
    }
    if (!m_bgImage)
    {
        return;
    }
    const long w = m_bgImage->Width();
    const long h = m_bgImage->Height();
    // Halved by an arithmetic shift: odd sums round towards minus infinity.
    const long x = ((c.left + c.right) >> 1) + m_state.offset.x - (w >> 1);
    // With a client height of 25 and a picture 22 high, y is 12 - 11 = 1.
    const long y = ((c.top + c.bottom) >> 1) + m_state.offset.y - (h >> 1);
    m_bgImage->Draw(painter, x, y, w, h, 255);
    if (m_fgImage)
    {
        // Shares the corner of the background picture and is not centred by its own size; without
        // a background picture it is not drawn.
        m_fgImage->Draw(painter, x, y, m_fgImage->Width(), m_fgImage->Height(), 255);
    }
}
