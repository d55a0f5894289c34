/*
 * Lays out picture tiles and group headers as a grid, a horizontal strip or a vertical list, and
 * draws them. An arrangement sizes the tiles, walks the groups to place headers and tiles, derives
 * the canvas from the last visible tile, and finally moves the visible rectangle. One remembered
 * tile ties the passes together: each move of the rectangle chooses it and notes its place on
 * screen, and the next arrangement scrolls so that it appears there again. Drawing passes one
 * visitor over the groups and then over the tiles.
 */
#include "GaUIArrangerTile.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "GaUIDrawVisitorTile.h"
#include "GaUIStyleContents.h"
#include "GfTextManager.h"
#include "HbApplication.h"
#include "HbFilterManager.h"
#include "HbUIObjectComposite.h"
#include "HbUIObjectContents.h"
#include "HbUIObjectGroup.h"
#include "HbUIScreen.h"
#include "XpDebugHooks.h"

namespace
{

using Rect = XpRectTemplate<long>;
using Point = XpPointTemplate<long>;

constexpr long kHeaderHeight = 30;
constexpr long kListInfoRoom = 54;
constexpr long kGridSide = 160;
constexpr long kStripMinSide = 80;

// Objects keep coordinates relative to the visible rectangle's corner between arrangements. The layout
// is computed in canvas coordinates and stored relative to the old corner, so that moving the corner
// to the new visible rectangle at the end puts every object on screen in one pass.
class Placement
{
public:
    explicit Placement(const Point& corner) : m_corner(corner) {}

    // With the corner at y 500, a canvas position of 620 is stored as 120; Get adds the 500 back.
    void Set(HbUIObject& object, Rect rect, long alpha) const
    {
        rect.Offset(-m_corner.x, -m_corner.y);
        object.SetDstRect(rect);
        object.SetDstAlpha(alpha);
    }
    Rect Get(const HbUIObject& object) const
    {
        Rect rect = object.GetDstRect();
        rect.Offset(m_corner.x, m_corner.y);
        return rect;
    }

private:
    Point m_corner;
};

} // namespace

GaUIArrangerTile::GaUIArrangerTile(GaUIStyleContents* parent)
    : HbUIArranger(parent), m_drawContentsMode(static_cast<hbUIDrawContentsMode>(255)), m_parent(parent)
{
}

GaUIArrangerTile::~GaUIArrangerTile() = default;

hbUIArrangerType GaUIArrangerTile::GetArrangerType() const
{
    return ArrangerTypeLB2BB(m_mode == modeStrip || m_mode == modeList ? m_mode : modeGrid);
}

// Not an exact inverse of ArrangerTypeLB2BB: a type other than 1 or 3 becomes the list, while an
// unknown mode becomes type 0 there.
GaUIArrangerTile::Mode GaUIArrangerTile::ArrangerTypeBB2LB(hbUIArrangerType type)
{
    switch (static_cast<long>(type))
    {
    case 1: return modeGrid;
    case 3: return modeStrip;
    default: return modeList;
    }
}

hbUIArrangerType GaUIArrangerTile::ArrangerTypeLB2BB(Mode mode)
{
    switch (mode)
    {
    case modeGrid: return static_cast<hbUIArrangerType>(1);
    case modeList: return static_cast<hbUIArrangerType>(2);
    case modeStrip: return static_cast<hbUIArrangerType>(3);
    }
    return static_cast<hbUIArrangerType>(0);
}

void GaUIArrangerTile::Activate(bool reset)
{
    XP_ASSERT(m_parent);
    if (m_parent == nullptr)
        return;
    const XpSharedPtr<HbUIObjectComposite> contents = m_parent->GetRootForContents();
    const long count = contents ? contents->GetUIObjectCount() : 0;
    // The mask of flags meant to survive. A reset leaves the selected bit out, so it becomes part
    // of the ~keep mask passed to ModifyFlags.
    const long keep = reset ? hbUIObjectSelectable : hbUIObjectSelectable | hbUIObjectSelected;
    for (long i = 0; i < count; ++i)
    {
        const XpSharedPtr<HbUIObject> tile = contents->GetUIObject(i);
        tile->ModifyFlags(hbUIObjectSelectable, ~keep, 0);
        tile->SetAction(tileActionCode, 0);
    }
}

void GaUIArrangerTile::Arrange(const XpRectTemplate<long>& clientWithoutScrollBars,
                               const XpRectTemplate<long>& clientWithScrollBars, XpRectTemplate<long>& canvas,
                               XpRectTemplate<long>& visible, HbUIExtraInfo*)
{
    XP_ASSERT(m_parent);
    if (m_parent == nullptr)
        return;
    // Runs before contents, zoom and visible rectangle are read, so that the pass below works with
    // what it leaves behind.
    m_parent->RunDeferred();
    const XpSharedPtr<HbUIObjectComposite> contents = m_parent->GetRootForContents();
    if (!contents)
        return;
    const double zoom = m_parent->GetZoomRatio();
    const Rect& whole = clientWithoutScrollBars;
    const Rect& inner = clientWithScrollBars;

    long width = 0;
    long height = 0;
    // The size across the scrolling direction comes from the client area that leaves room for a
    // scroll bar. The canvas starts with no extent along the scrolling direction and gets it from
    // the last visible tile.
    switch (m_mode)
    {
    case modeStrip:
        width = whole.Width();
        height = inner.Height();
        canvas = Rect(0, 0, 0, height);
        break;
    case modeGrid:
        width = inner.Width();
        height = whole.Height();
        canvas = Rect(0, 0, width, 0);
        break;
    default:
        width = inner.Width() - kListInfoRoom;
        height = whole.Height();
        canvas = Rect(0, 0, width, 0);
        break;
    }
    // Taken before ChangeVisibleRect moves the corner; the stored positions are relative to this
    // one until then.
    const Placement place(GetVisibleRect().TopLeft());
    const Point oldCorner = GetVisibleRect().TopLeft();
    visible = Rect(0, 0, width, height);

    // Tile size: E is the side of the square image box, I the information rows below it.
    long info = GaUIDrawVisitorTile::GetDrawContentInfoAreaHeight(m_drawContentsMode);
    long side = 0;
    switch (m_mode)
    {
    case modeList:
        // An inner width of 354 leaves 300, so the side is 150 unless the information rows need
        // more. They already count in the side, so info becomes 0 and is not added to the row step
        // again.
        side = std::max(width / 2, info);
        info = 0;
        break;
    case modeStrip:
        // The 20 is the 6 above the tile, the 8 a cell has beyond its side, and 6 below. A height
        // of 200 with 40 of information gives 140; a height of 100 would give 40 and is raised to
        // 80.
        side = std::max(height - info - 20, kStripMinSide);
        break;
    // A zoom of 0.5 gives a side of 80.
    default: side = static_cast<long>(zoom * kGridSide); break;
    }
    SetThumbnailImageSize(XpSizeTemplate<long>(side, side));

    if (m_mode == modeStrip || m_mode == modeList)
    {
        const long extent = m_mode == modeStrip ? width : height;
        long margin = side;
        // Cuts the margin to a third until three of them fit: a side of 160 in an extent of 400
        // becomes 53, in 600 it stays. The test for zero ends the loop when the extent is
        // negative.
        while (extent < 3 * margin && margin > 0)
            margin /= 3;
        if (m_mode == modeStrip)
        {
            m_insets.left = margin;
            m_insets.right = margin;
        }
        else
        {
            m_insets.top = margin;
            m_insets.bottom = margin;
        }
        SetInsetRect(m_insets);
    }

    const auto grouped = xpshared_dynamic_cast<HbUIObjectCompositeWithGroups>(contents);
    const bool isGrouped = grouped && grouped->IsGrouped();
    const long headerHeight = isGrouped ? kHeaderHeight : 0;
    const long headerAlpha = isGrouped ? 255 : 0;
    const long textOffset = m_mode == modeGrid ? -2 : 2;
    const long cell = side + 8;
    const long step = side + 16;
    long x = 4;
    long y = 6;
    const long groupCount = grouped ? grouped->GetGroupCount() : 0;
    const long tileCount = contents->GetUIObjectCount();
    // Tiles get their places through the groups alone. A composite that is not grouped at the
    // moment still goes through here, with headers of no height and alpha 0.
    for (long g = 0; g < groupCount; ++g)
    {
        const XpSharedPtr<HbUIObjectGroup> header = grouped->GetGroup(g);
        if (!header)
        {
            XP_ASSERT(false);
            continue;
        }
        place.Set(*header, Rect(0, y, width, y + headerHeight), headerAlpha);
        header->SetFlags(hbUIObjectGroupHeader);
        y += headerHeight;

        const long first = header->GetIndex();
        // Clamped, so that a group reaching past the current contents does not index beyond them.
        const long last = std::min(first + header->GetSize(), tileCount);
        long shown = 0;
        for (long i = first; i < last; ++i)
        {
            // The raw pointer outlives the temporary shared pointer, so it relies on contents
            // holding the tile during the pass.
            HbUIObject* tile = contents->GetUIObject(i).get();
            if (tile == nullptr)
                continue;
            // With a side of 160 a cell is 168 and a step 176. In a width of 800 tiles start at 4,
            // 180, 356 and 532; the next, at 708, would end at 876, past 796, and wraps. The first
            // tile of a group stays put even if the width is less than a cell.
            if (m_mode == modeGrid && x + cell > width - 4 && i != first)
            {
                y += info + step;
                x = 4;
            }
            if (!tile->IsFilteredVisible())
            {
                // A filtered tile collapses to no width at the next free place and does not
                // advance it, so the visible tiles close up.
                place.Set(*tile, Rect(x, y, x, y + cell), 0);
            }
            else if (m_mode == modeList)
            {
                // Shifted right by 4 but still side + 8 wide. x stays at 4 and y moves on, so the
                // tiles form one column.
                place.Set(*tile, Rect(x + 4, y, x + side + 12, y + cell), 255);
                y += step;
                ++shown;
            }
            else
            {
                place.Set(*tile, Rect(x, y, x + cell, y + cell), 255);
                x += step;
                ++shown;
            }
            if (auto* contentsTile = dynamic_cast<HbUIObjectContents*>(tile))
                contentsTile->SetTextOffset(textOffset);
        }
        if (shown > 0)
        {
            header->SetVisibleSize(shown);
            // x differs from 4 when a row has been started and y still points at its top. In the
            // list y is already below the last tile.
            if (x != 4)
            {
                // The next group starts on a new row, a little closer than a row step.
                y += info + side + 8;
                x = 4;
            }
        }
        else
        {
            // The header was placed before its tiles were counted; hiding it and giving its height
            // back lets the next group take its place.
            header->SetDstAlpha(0);
            y -= headerHeight;
        }
    }

    // Searches backwards for the last visible tile, whose far edge ends the canvas. In a grid, a
    // bottom of 174, a text offset of -2 and 40 of information give 174 - 2 + 40 + 6 = 218. If no
    // tile is visible the extent stays 0.
    for (long i = tileCount - 1; i >= 0; --i)
    {
        const XpSharedPtr<HbUIObject> tile = contents->GetUIObject(i);
        if (!tile || !tile->IsFilteredVisible())
            continue;
        const auto* contentsTile = dynamic_cast<const HbUIObjectContents*>(tile.get());
        const long offset = contentsTile != nullptr ? contentsTile->GetTextOffset() : textOffset;
        const Rect last = place.Get(*tile);
        if (m_mode == modeStrip)
            canvas.right = last.right + offset + 4;
        else
            canvas.bottom = last.bottom + offset + info + 6;
        break;
    }

    // Without scrolling in the headers' direction they reach across the scroll bar's room too.
    const bool vertical = m_mode != modeStrip;
    if (vertical ? canvas.Height() <= whole.Height() : canvas.Width() <= whole.Width())
    {
        for (long g = 0; g < groupCount; ++g)
        {
            const XpSharedPtr<HbUIObjectGroup> header = grouped->GetGroup(g);
            if (!header)
                continue;
            Rect rect = place.Get(*header);
            if (vertical)
                rect.right = whole.Width();
            else
                rect.bottom = whole.Height();
            // Passes the alpha on unchanged, so headers hidden above stay hidden.
            place.Set(*header, rect, header->GetDstAlpha());
        }
    }

    const XpSharedPtr<HbUIObject> remarkable = m_parent->GetRemarkableUIObject();
    // Keeps the remembered tile where it was on screen: if it now starts at 1200 and stood 300
    // below the top edge, the visible rectangle starts at 900. Without such a tile the old corner
    // stays.
    if (remarkable)
    {
        const Point offset = m_parent->GetOffsetRemarkableUIObject();
        const Rect at = place.Get(*remarkable);
        if (m_mode == modeStrip)
            visible.Offset(at.left - offset.x, -offset.y);
        else
            visible.Offset(-offset.x, at.top - offset.y);
    }
    else
    {
        visible.Offset(oldCorner.x, oldCorner.y);
    }
    // Has to follow the last placement, since objects placed after it would still be relative to
    // the old corner.
    ChangeVisibleRect(visible);
    m_parent->RunPostDeferred();
}

bool GaUIArrangerTile::ChangeVisibleRect(const XpRectTemplate<long>& rect)
{
    const bool moved = HbUIArranger::ChangeVisibleRect(rect);
    // Follows the base call, so that the tile positions it reads belong to the new rectangle.
    if (m_parent != nullptr)
        chooseRemarkableObject(rect);
    return moved;
}

void GaUIArrangerTile::chooseRemarkableObject(const XpRectTemplate<long>& rect)
{
    const XpSharedPtr<HbUIObjectComposite> shown = m_parent->GetVisibleRootForContents();
    if (!shown)
        return;
    const Rect screen(0, 0, rect.Width(), rect.Height());
    XpSharedPtr<HbUIObject> chosen;
    long best = 9999999;
    for (long i = 0; i < shown->GetUIObjectCount(); ++i)
    {
        const XpSharedPtr<HbUIObject> tile = shown->GetUIObject(i);
        if (!tile)
            continue;
        // The first tile to pass this test wins at once, wherever it lies; otherwise the one
        // nearest the centre is taken.
        if (tile->CheckFlags(hbUIObjectSelected | hbUIObjectFocused))
        {
            chosen = tile;
            break;
        }
        const Rect& r = tile->GetDstRect();
        // Compares sums of opposite edges, which are doubled centres, and so avoids halving. On an
        // 800 by 600 screen, a tile from (4, 6) to (172, 174) gives 624 + 420 = 1044. On a tie the
        // earlier tile stays.
        const long distance = std::labs((screen.left + screen.right) - (r.left + r.right)) +
                              std::labs((screen.top + screen.bottom) - (r.top + r.bottom));
        if (distance < best)
        {
            best = distance;
            chosen = tile;
        }
    }
    // With no candidate the previously remembered tile remains in force.
    if (!chosen)
        return;
    const Rect& r = chosen->GetDstRect();
    // The coordinate across the scrolling direction is 0, so the next arrangement puts the visible
    // rectangle at 0 there.
    m_parent->SetRemarkableUIObject(chosen, m_mode == modeStrip ? Point(r.left, 0) : Point(0, r.top));
}

void GaUIArrangerTile::Draw(HbUIScreen& screen, const XpRectTemplate<long>& rect, long quality)
{
    XP_ASSERT(m_parent);
    if (m_parent == nullptr)
        return;
    GaUIDrawVisitorTile visitor(m_mode, m_parent);
    // A stack tile shows how many versions it hides; once they are shown as tiles it says nothing.
    visitor.SetDrawStackMark(!m_parent->GetFilterManager().IsShowVersions());
    visitor.SetDrawType(m_drawContentsMode);
    visitor.SetScreen(&screen);
    visitor.SetQuality(quality);
    visitor.SetVisibleRect(rect);
    HbApplication* application = HbGetApplication();
    if (GfTextManager* texts = application != nullptr ? application->GetTextManager() : nullptr)
    {
        // The style number is turned into a pointer to serve as a key; it is not a real address
        // and must not be dereferenced.
        void* key = reinterpret_cast<void*>(static_cast<std::intptr_t>(m_parent->GetStyleType()));
        visitor.SetTextManagerHandle(texts->StartCollectingToolTipText(key));
    }
    visitor.ClearScreen();
    // Headers are visited before tiles, each under its own layer, so the visitor must have its
    // settings by now.
    if (const XpSharedPtr<HbUIObjectComposite> groups = m_parent->GetRootForGroups())
    {
        visitor.SetLayer(GaUIDrawVisitorTile::layerGroups);
        groups->AccepctWithin(visitor, rect);
    }
    if (const XpSharedPtr<HbUIObjectComposite> contents = m_parent->GetRootForContents())
    {
        visitor.SetLayer(GaUIDrawVisitorTile::layerTiles);
        contents->AccepctWithin(visitor, rect);
    }
}
