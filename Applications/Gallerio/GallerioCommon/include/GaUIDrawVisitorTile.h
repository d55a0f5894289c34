#pragma once

// The tile draw visitor: the item tiles (bands, selection, preview frame, thumbnail, information rows,
// rating stars, colour labels, version-count badges) and the group headers, and where a click in the
// rating and label rows lands.

#include <memory>

#include "GaUIArrangerTile.h"
#include "HbContentsToString.h"
#include "HbUIArranger.h"
#include "HbUIDrawVisitor.h"
#include "XpColor.h"
#include "XpGeometry.h"

class GaUIStyleContents;
class HbUIObjectContents;
class HbUIObjectGroup;

class GaUIDrawVisitorTile : public HbUIDrawVisitor
{
public:
    // The layers the tile arranger draws: the group headers first, then the tiles.
    static constexpr LayerType layerGroups = static_cast<LayerType>(0);
    static constexpr LayerType layerTiles = static_cast<LayerType>(1);

    // Tile colours.
    static const XpColor tileBackgroundColor;
    static const XpColor currentVersionBandColor;
    static const XpColor otherVersionBandColor;
    static const XpColor selectedTileColor;
    static const XpColor dragTargetColor;
    static const XpColor previewFrameColor;

    // The style is not owned; without one no tile counts as previewed.
    GaUIDrawVisitorTile(GaUIArrangerTile::Mode mode, GaUIStyleContents* parent);
    ~GaUIDrawVisitorTile() override;

    void SetDrawType(hbUIDrawContentsMode type) { m_drawType = type; }
    void SetDrawStackMark(bool draw) { m_drawStackMark = draw; }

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

    using HbUIDrawVisitor::Visit;
    void Visit(HbUIObject* object) override;
    void Visit(HbUIObjectComposite* object) override;
    // Tiles on the tile layer, headers on the header layer; only what is in sight.
    void Visit(HbUIObjectContents* object) override;
    void Visit(HbUIObjectGroup* object) override;

    // The rows of the tile's information area, each in its place of the object's current rectangle.
    void DrawFileName(HbUIObjectContents* object);
    void DrawDate(HbUIObjectContents* object);
    void DrawModelName(HbUIObjectContents* object);
    void DrawLensName(HbUIObjectContents* object);
    void DrawRate(HbUIObjectContents* object);
    void DrawLabel(HbUIObjectContents* object);

    // The version count from the icon set, right edge at `right`: one icon up to 9, the units and
    // then the tens icon over it up to 99, one icon beyond.
    void drawStackMark(long right, long top, long count) override;

private:
    void drawTextRow(long row, HbUIObjectContents* object, const XpStringT<char>& text);

    std::unique_ptr<HbContentsToString::IConverter> m_fileNameConverter;
    std::unique_ptr<HbContentsToString::IConverter> m_dateConverter;
    GaUIArrangerTile::Mode m_mode;
    bool m_drawStackMark = false;
    GaUIStyleContents* m_parent;
    hbUIDrawContentsMode m_drawType = static_cast<hbUIDrawContentsMode>(255);
};
