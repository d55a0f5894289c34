/*
 * A text control that looks up its colours through pointers on each request, so later changes to
 * those colours show; they must outlive the control, and null falls back to GfText.
 */
#include "GaText.h"

#include "GfApplication.h"

GaText::GaText(const XpStringT<char>& text, long fontSize, long flags, const XpColor* colour,
               const XpRectTemplate<long>& margins, bool transparent, const XpColor* backColour)
    : GfText(text, fontSize, flags, g_color_CONTROLTEXT, margins, transparent, g_color_CONTROL), m_color(colour),
      m_backColor(backColour)
{
}

GaText::~GaText() = default;

XpColor GaText::getColor()
{
    return m_color != nullptr ? *m_color : GfText::getColor();
}

XpColor GaText::getBackcolor()
{
    return m_backColor != nullptr ? *m_backColor : GfText::getBackcolor();
}
