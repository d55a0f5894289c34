#pragma once

#include <vector>

#include "HbUIDrawVisitor.h"

class HbUIObjectComposite;

// Test stand-in for the views' tile draw visitors: each visible contents object's cell gets its
// thumbnail (with the version mark) in the top part and the item's name centred in a caption strip
// at the bottom. Remembers the caption strips, where the font decides the pixels.
class HbTestDrawVisitor : public HbUIDrawVisitor
{
public:
    static constexpr long captionHeight = 18;
    static constexpr long captionFontSize = 11;
    static constexpr long thumbnailInset = 4;

    using HbUIDrawVisitor::Visit;
    void Visit(HbUIObjectContents* object) override;

    // Clears the screen and draws the tree under root into it, the visible rectangle being the screen's.
    void DrawTree(HbUIScreen& screen, HbUIObjectComposite& root);

    const std::vector<XpRectTemplate<long>>& GetCaptionRects() const { return m_captionRects; }

private:
    std::vector<XpRectTemplate<long>> m_captionRects;
};
