#pragma once

// The view engine of the program's item panes: the browser core's view with the strip and grid
// contents styles, and clicks on a tile's rating stars and colour-label squares that change the item
// instead of the selection.

#include "HbFilterManager.h"
#include "HbUIView.h"

class GaUIViewContents : public HbUIView, public IHbFilterManagerParent
{
public:
    ~GaUIViewContents() override;

    void Update(XpSharedPtr<XfNotification> notification) override;
    // A press on a tile's rating row sets the rating (the one it has clears it), a press on a label
    // square toggles that label; both focus the tile and leave the selection alone. Any other press
    // follows the core's selection rules.
    HbUIMouseResult MouseLBDown(const KeyState& keys, const XpPointTemplate<long>& point) override;
    // Forgets the focus and the anchor of the current style.
    void ClearFocuedUIObjects();

    // The view's browser.
    XpSharedPtr<XfObject> GetFilterChangeTarget() override;

protected:
    // Made as XfWhole<GaUIViewContents>. Without a browser application there is no filter manager and so
    // no style.
    GaUIViewContents();

private:
    HbFilterManagerForContents* m_filterManager = nullptr;
};
