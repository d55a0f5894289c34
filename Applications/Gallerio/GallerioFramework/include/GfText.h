#pragma once

// A static single-line text on a panel: the text of an observable value, drawn with the application's
// text manager inside the client rectangle less its own insets, on its background colour unless it is
// transparent. Main thread only, like every control (the value is set on main).

#include "GfEvent.h"
#include "GfPanel.h"
#include "XpColor.h"

class GfText : public GfPanel
{
public:
    // flags: the text manager's drawing flags; margins: insets (left, top, right, bottom) that shrink the
    // text's rectangle and enlarge its preferred size.
    GfText(const XpStringT<char>& text, long fontSize, long flags, const XpColor& colour,
           const XpRectTemplate<long>& margins, bool transparent, const XpColor& backColour);
    ~GfText() override;

    // Edits the value: a holder of its cell with an edit link decides.
    void setText(const XpStringT<char>& text) override;
    // Takes the value's current text, then calls textSizeChanging.
    void updateText();
    // (0, 0): none, the text's natural size plus the insets is preferred. A fixed size with a width of 0
    // counts as none.
    virtual void setFixedSize(const XpSizeTemplate<long>& size);
    virtual void textSizeChanging();
    virtual XpColor getColor();
    virtual XpColor getBackcolor();

    XpSizeTemplate<long> getPreferredSize() override;
    void paintBackground(GfPainter* painter) override;

protected:
    GfValue<XpStringT<char>, true, true> m_value;
    XpColor m_color;
    XpColor m_backColor;
    long m_fontSize;
    XpRectTemplate<long> m_margins; // the text's insets; hides the view's margins, which make the client rectangle
    long m_flags;
    XpSizeTemplate<long> m_fixedSize{0, 0};
};
