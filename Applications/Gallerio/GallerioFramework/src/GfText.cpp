/*
 * A text change goes to an observable value first; the value's change event then copies it into
 * the panel and marks the layout stale. Sizes come from the application's text manager plus
 * margins. Painting draws the panel's copy inside those margins.
 */
#include "GfText.h"

#include "GfApplication.h"
#include "GfTextManager.h"

GfText::GfText(const XpStringT<char>& text, long fontSize, long flags, const XpColor& colour,
               const XpRectTemplate<long>& margins, bool transparent, const XpColor& backColour)
    : m_value(text), m_color(colour), m_backColor(backColour), m_fontSize(fontSize), m_margins(margins),
      m_flags(flags)
{
    setInitTransparent(transparent);
    // The link added below hears later changes alone, so the initial text has to be copied here.
    updateText();
    m_value.changeEvent().addLink(GfVoidDelegate<GfText, &GfText::updateText>(this));
}

GfText::~GfText() = default;

void GfText::setText(const XpStringT<char>& text)
{
    m_value.edit(text);
}

void GfText::updateText()
{
    // The call must stay qualified: this class's own setText would edit the value again instead of
    // storing the text.
    GfPanel::setText(m_value.get());
    textSizeChanging();
}

void GfText::setFixedSize(const XpSizeTemplate<long>& size)
{
    m_fixedSize = size;
}

void GfText::textSizeChanging()
{
    invalidateLayout(false);
}

XpColor GfText::getColor()
{
    return m_color;
}

XpColor GfText::getBackcolor()
{
    return m_backColor;
}

XpSizeTemplate<long> GfText::getPreferredSize()
{
    // The width alone decides: a fixed size of 0 by 20 counts as none. A fixed size is returned as
    // it is, without margins.
    if (m_fixedSize.w != 0)
    {
        return m_fixedSize;
    }
    GfApplication* application = GfApplication::GetInstance();
    GfTextManager* manager = application != nullptr ? application->GetTextManager() : nullptr;
    XpSizeTemplate<long> size(0, 0);
    if (manager != nullptr)
    {
        size = manager->GetTextSize(getText(), m_fontSize);
    }
    size.w += m_margins.left + m_margins.right;
    size.h += m_margins.top + m_margins.bottom;
    return size;
}

void GfText::paintBackground(GfPainter* painter)
{
    if (!isPaintTransparent())
    {
        const XpRectTemplate<long> full = getFullRect();
        painter->fillRect(XpRectTemplate<long>(0, 0, full.Width(), full.Height()), getBackcolor());
    }
    XpRectTemplate<long> rect = getClientRect();
    rect.left += m_margins.left;
    rect.top += m_margins.top;
    rect.right -= m_margins.right;
    rect.bottom -= m_margins.bottom;
    painter->drawSimpleText(getText(), rect, m_fontSize, m_flags, getColor());
}
