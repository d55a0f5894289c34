#pragma once

// The plain panels of the browser's bars: one filled with a colour that hands the keyboard focus to a
// view of its owner's choosing when clicked, and a thin two-tone divider.

#include "GfPanel.h"
#include "XpColor.h"
#include "XpSharedPtr.h"

class GaColorPanel : public GfPanel
{
public:
    // Follows later changes of the colour object (the framework's standard colours are passed so).
    explicit GaColorPanel(const XpColor* colour);
    // Keeps a copy of the colour.
    explicit GaColorPanel(const XpColor& colour);
    ~GaColorPanel() override;

    // Nothing once the target is gone.
    void doFocusTarget();

    void paintBackground(GfPainter* painter) override;

    // Assigned by the owner: the view that takes the keyboard focus when the panel is clicked.
    XpWeakPtr<GfView> m_focusTarget;

protected:
    void OnMouseLDown(GfMouseMessage* message) override;
    void OnMouseRDown(GfMouseMessage* message) override;
    void OnMouseMDown(GfMouseMessage* message) override;

    const XpColor* m_color; // the fill in use, not owned unless it points at m_ownColor
    XpColor m_ownColor;
};

// Two pixel columns, dark then white, over the whole height.
class GaSeparatorPanel : public GfPanel
{
public:
    explicit GaSeparatorPanel(const XpRectTemplate<long>& rect);
    ~GaSeparatorPanel() override;

    // 2 wide, any height.
    XpSizeTemplate<long> getPreferredSize() override;
    void paintBackground(GfPainter* painter) override;
};
