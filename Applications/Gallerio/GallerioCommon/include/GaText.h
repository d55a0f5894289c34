#pragma once

// A static text whose colours are read through pointers each time it paints, so it follows colour
// objects that change after it was made.

#include "GfText.h"

class GaText : public GfText
{
public:
    GaText(const XpStringT<char>& text, long fontSize, long flags, const XpColor* colour,
           const XpRectTemplate<long>& margins, bool transparent, const XpColor* backColour);
    ~GaText() override;

    XpColor getColor() override;
    XpColor getBackcolor() override;

protected:
    const XpColor* m_color;     // not owned
    const XpColor* m_backColor; // not owned
};
