#pragma once

// The tile draw visitor: the item tiles' information rows, rating stars, colour labels and
// version-count badges, and where a click in those rows lands.

#include "HbUIArranger.h"
#include "HbUIDrawVisitor.h"
#include "XpGeometry.h"

class HbUIObjectContents;

class GaUIDrawVisitorTile : public HbUIDrawVisitor
{
public:
    GaUIDrawVisitorTile() = default;

    // 12 plus the heights of the rows whose bits are in the mask.
    static long GetDrawContentInfoAreaHeight(hbUIDrawContentsMode mask);
    // The rectangle of one information row of a tile; empty when the row is not in the mask.
    static XpRectTemplate<long> GetDrawContentInfoArea(hbUIDrawContentsMode row, hbUIArrangerType type,
                                                       hbUIDrawContentsMode mask,
                                                       const XpRectTemplate<long>& tile);
    static XpRectTemplate<long> GetContentsRatingRect(hbUIArrangerType type, hbUIDrawContentsMode mask,
                                                      const XpRectTemplate<long>& tile);
    static XpRectTemplate<long> GetContentsLabelRect(hbUIArrangerType type, hbUIDrawContentsMode mask,
                                                     const XpRectTemplate<long>& tile);
    // The rating (0 to 4: one to five stars) a point in the rating row gives, or -1 left of it.
    static long GetContentsRatingRectRating(hbUIArrangerType type, hbUIDrawContentsMode mask,
                                            const XpRectTemplate<long>& tile,
                                            const XpPointTemplate<long>& point);
    // The label bit (1 red, 2 green, 4 blue) of the square under a point of the label row, 0 elsewhere.
    static long GetContentsLabelRectLabel(hbUIArrangerType type, hbUIDrawContentsMode mask,
                                          const XpRectTemplate<long>& tile,
                                          const XpPointTemplate<long>& point);

    void SetDrawType(hbUIDrawContentsMode type) { m_drawType = type; }

    // The item's rating as five stars or dots, and its three colour-label squares, in their rows of
    // the object's current rectangle.
    void DrawRate(HbUIObjectContents* object);
    void DrawLabel(HbUIObjectContents* object);

    // The version count from the icon set, right edge at `right`: one icon up to 9, the units and
    // then the tens icon over it up to 99, one icon beyond.
    void drawStackMark(long right, long top, long count) override;

private:
    hbUIArrangerType arrangerType() const;

    long m_mode = 1; // the tile arranger's mode: 0 list, 1 strip, 2 grid
    hbUIDrawContentsMode m_drawType = static_cast<hbUIDrawContentsMode>(255);
};
