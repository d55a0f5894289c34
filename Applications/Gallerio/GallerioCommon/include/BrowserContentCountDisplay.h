#pragma once

// The thumbnail bar's right-aligned count of the items shown and the items in the workspace. Its width
// is fixed to the widest count it expects, so the bar does not move as the counts change.

#include "GaText.h"
#include "GfEvent.h"

class BrowserContentCountDisplay : public GaText
{
public:
    // Shares the callers' cells: the visible count after filtering, and the workspace's count.
    BrowserContentCountDisplay(const GfValue<long, false, true>& foundCount,
                               const GfValue<long, false, true>& totalCount);
    ~BrowserContentCountDisplay() override;

    // Rebuilds the text; nothing before the control exists.
    void updateDisplay();
    void textSizeChanging() override;

protected:
    // The counts may have been set before the control existed.
    void OnCreate() override;

    GfValue<long, false, true> m_foundCount;
    GfValue<long, false, true> m_totalCount;
};
