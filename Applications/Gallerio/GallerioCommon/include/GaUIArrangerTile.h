#pragma once

// The tile arranger of the item views: lays item tiles and group headers out as a list, a strip or a
// grid, sizes the tiles, keeps the tile the user looks at in place across a new layout, and draws the
// tiles. Embedded in its contents style and always called under that style's lock.

#include "HbUIArranger.h"
#include "XpGeometry.h"

class GaUIStyleContents;
class HbUIScreen;

class GaUIArrangerTile : public HbUIArranger
{
public:
    enum Mode : long
    {
        modeList = 0,  // one tile a row, the information to the right of the thumbnail
        modeStrip = 1, // one row of tiles, the information below each thumbnail
        modeGrid = 2,  // rows that wrap at the width, the information below each thumbnail
    };

    // The action a tile sends on a double click.
    static constexpr long tileActionCode = 18;

    explicit GaUIArrangerTile(GaUIStyleContents* parent);
    ~GaUIArrangerTile() override;

    // The new mode or mask takes effect at the next arrangement.
    Mode getThumbsMode() const { return m_mode; }
    void setThumbsMode(Mode mode) { m_mode = mode; }
    hbUIDrawContentsMode getDrawContentsMode() const override { return m_drawContentsMode; }
    void setDrawContentsMode(hbUIDrawContentsMode mode) { m_drawContentsMode = mode; }

    // The core's arranger types: grid 1, list 2, strip 3.
    hbUIArrangerType GetArrangerType() const override;
    static Mode ArrangerTypeBB2LB(hbUIArrangerType type);
    static hbUIArrangerType ArrangerTypeLB2BB(Mode mode);

    // reset clears every flag of the tiles, otherwise all but the selection.
    void Activate(bool reset) override;
    void Arrange(const XpRectTemplate<long>& clientWithoutScrollBars,
                 const XpRectTemplate<long>& clientWithScrollBars, XpRectTemplate<long>& canvas,
                 XpRectTemplate<long>& visible, HbUIExtraInfo* extra) override;
    // Also picks the tile whose screen position the next arrangement keeps.
    bool ChangeVisibleRect(const XpRectTemplate<long>& rect) override;
    void Draw(HbUIScreen& screen, const XpRectTemplate<long>& rect, long quality) override;

private:
    void chooseRemarkableObject(const XpRectTemplate<long>& rect);

    Mode m_mode = modeStrip;
    // The ensure-visible margins, of which each mode sets its own pair.
    XpRectTemplate<long> m_insets;
    hbUIDrawContentsMode m_drawContentsMode;
    GaUIStyleContents* m_parent;
};
