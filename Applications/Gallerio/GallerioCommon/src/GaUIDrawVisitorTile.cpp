#include "GaUIDrawVisitorTile.h"

#include <array>

#include "GaIconManager.h"
#include "HbContents.h"
#include "HbUIObjectContents.h"
#include "HbUIScreen.h"

namespace
{

struct ContentsInfoRow
{
    long bit;
    long height;
    long width; // -1: the whole information area
};

// File name, date, camera model, lens name, rating stars, colour labels.
constexpr std::array<ContentsInfoRow, 6> g_contentsinfo = {{
    {1, 14, -1},
    {2, 14, -1},
    {4, 14, -1},
    {8, 14, -1},
    {16, 14, 66},
    {32, 18, 50},
}};

constexpr long kRatingRow = 16;
constexpr long kLabelRow = 32;
constexpr long kStarPitch = 14;
constexpr long kLabelPitch = 18;
constexpr long kLabelSquare = 14;

// Grid and strip put the information below the tile, every other type beside it.
bool infoBelow(hbUIArrangerType type)
{
    return static_cast<long>(type) == 1 || static_cast<long>(type) == 3;
}

long rowMiddle(const XpRectTemplate<long>& area)
{
    return (area.top + area.bottom) >> 1;
}

} // namespace

long GaUIDrawVisitorTile::GetDrawContentInfoAreaHeight(hbUIDrawContentsMode mask)
{
    long height = 12;
    for (const ContentsInfoRow& row : g_contentsinfo)
        if ((static_cast<long>(mask) & row.bit) != 0)
            height += row.height;
    return height;
}

XpRectTemplate<long> GaUIDrawVisitorTile::GetDrawContentInfoArea(hbUIDrawContentsMode row,
                                                                 hbUIArrangerType type,
                                                                 hbUIDrawContentsMode mask,
                                                                 const XpRectTemplate<long>& tile)
{
    const long wanted = static_cast<long>(row);
    const long bits = static_cast<long>(mask);
    if ((wanted & bits) == 0)
        return XpRectTemplate<long>(0, 0, 0, 0);

    XpRectTemplate<long> area;
    if (infoBelow(type))
    {
        area.top = tile.bottom;
        area.left = tile.left;
        area.right = tile.right;
    }
    else
    {
        area.top = tile.top + (tile.Height() - GetDrawContentInfoAreaHeight(mask)) / 2;
        area.left = tile.right;
        area.right = tile.right + tile.Width();
    }
    area.left += 4;
    for (const ContentsInfoRow& entry : g_contentsinfo)
    {
        if (entry.bit == wanted)
        {
            area.bottom = area.top + entry.height;
            if (entry.width != -1)
                area.right = area.left + entry.width;
            return area;
        }
        if ((entry.bit & bits) != 0)
            area.top += entry.height;
    }
    // Not one row of the table.
    return XpRectTemplate<long>(0, 0, 0, 0);
}

XpRectTemplate<long> GaUIDrawVisitorTile::GetContentsRatingRect(hbUIArrangerType type,
                                                                hbUIDrawContentsMode mask,
                                                                const XpRectTemplate<long>& tile)
{
    return GetDrawContentInfoArea(static_cast<hbUIDrawContentsMode>(kRatingRow), type, mask, tile);
}

XpRectTemplate<long> GaUIDrawVisitorTile::GetContentsLabelRect(hbUIArrangerType type,
                                                               hbUIDrawContentsMode mask,
                                                               const XpRectTemplate<long>& tile)
{
    return GetDrawContentInfoArea(static_cast<hbUIDrawContentsMode>(kLabelRow), type, mask, tile);
}

long GaUIDrawVisitorTile::GetContentsRatingRectRating(hbUIArrangerType type, hbUIDrawContentsMode mask,
                                                      const XpRectTemplate<long>& tile,
                                                      const XpPointTemplate<long>& point)
{
    const XpRectTemplate<long> area = GetContentsRatingRect(type, mask, tile);
    // Five 10-pixel stars 14 apart in a 66-pixel row: 35 is half the row plus the 2 pixels before the
    // first star that still count for it.
    const long k = (point.x - (area.left + area.right) / 2 + 35) / kStarPitch;
    if (k < 0)
        return -1;
    return k > 4 ? 4 : k;
}

long GaUIDrawVisitorTile::GetContentsLabelRectLabel(hbUIArrangerType type, hbUIDrawContentsMode mask,
                                                    const XpRectTemplate<long>& tile,
                                                    const XpPointTemplate<long>& point)
{
    const XpRectTemplate<long> area = GetContentsLabelRect(type, mask, tile);
    const long k = (point.x - (area.left + area.right) / 2 + 27) / kLabelPitch;
    if (k < 0 || k > 2)
        return 0;
    const long middle = rowMiddle(area);
    const XpRectTemplate<long> square(area.left + kLabelPitch * k, middle - 7,
                                      area.left + kLabelPitch * k + kLabelSquare, middle + 7);
    if (point.x < square.left || point.x >= square.right || point.y < square.top || point.y >= square.bottom)
        return 0;
    return 1L << k;
}

hbUIArrangerType GaUIDrawVisitorTile::arrangerType() const
{
    switch (m_mode)
    {
    case 2:
        return static_cast<hbUIArrangerType>(1);
    case 0:
        return static_cast<hbUIArrangerType>(2);
    case 1:
        return static_cast<hbUIArrangerType>(3);
    default:
        return static_cast<hbUIArrangerType>(0);
    }
}

void GaUIDrawVisitorTile::DrawRate(HbUIObjectContents* object)
{
    const XpRectTemplate<long> area = GetContentsRatingRect(arrangerType(), m_drawType, object->GetCurRect());
    if (area.IsEmpty())
        return;
    GaIconManager* icons = GaIconManager::Instance();
    const XpSharedPtr<GaUIPainterPixmap> star = icons->GetIcon(1);
    const XpSharedPtr<GaUIPainterPixmap> dot = icons->GetIcon(0);
    const HbRanking rating = object->GetContents()->GetRanking();
    // 0 to 4 is one to five stars; anything else, unrated among it, shows dots only.
    const long stars = rating >= 0 && rating <= 4 ? rating + 1 : 0;
    const long middle = rowMiddle(area);
    XpPixmapBase* screen = GetScreen() != nullptr ? GetScreen()->GetPixmap() : nullptr;
    for (long i = 0; i < 5; ++i)
    {
        const XpSharedPtr<GaUIPainterPixmap>& icon = i < stars ? star : dot;
        if (icon)
            icon->Draw(screen, area.left + kStarPitch * i, middle - 5, 10, 10, 255);
    }
}

void GaUIDrawVisitorTile::DrawLabel(HbUIObjectContents* object)
{
    const XpRectTemplate<long> area = GetContentsLabelRect(arrangerType(), m_drawType, object->GetCurRect());
    if (area.IsEmpty())
        return;
    // Looked up once and kept: every label row of every frame draws from the same six painters.
    static const std::array<std::array<XpSharedPtr<GaUIPainterPixmap>, 2>, 3> squares = []
    {
        GaIconManager* icons = GaIconManager::Instance();
        return std::array<std::array<XpSharedPtr<GaUIPainterPixmap>, 2>, 3>{{
            {icons->GetIcon(2), icons->GetIcon(3)},
            {icons->GetIcon(4), icons->GetIcon(5)},
            {icons->GetIcon(6), icons->GetIcon(7)},
        }};
    }();
    const HbLabel label = object->GetContents()->GetLabel();
    const long middle = rowMiddle(area);
    XpPixmapBase* screen = GetScreen() != nullptr ? GetScreen()->GetPixmap() : nullptr;
    for (long k = 0; k < 3; ++k)
    {
        const XpSharedPtr<GaUIPainterPixmap>& icon = squares[k][(label & (1L << k)) != 0 ? 0 : 1];
        if (icon)
            icon->Draw(screen, area.left + kLabelPitch * k, middle - 7, kLabelSquare, kLabelSquare, 255);
    }
}

void GaUIDrawVisitorTile::drawStackMark(long right, long top, long count)
{
    if (count <= 0)
        return;
    GaIconManager* icons = GaIconManager::Instance();
    XpPixmapBase* screen = GetScreen() != nullptr ? GetScreen()->GetPixmap() : nullptr;
    const auto draw = [&](GaIconManager::GaIconType type)
    {
        const XpSharedPtr<GaUIPainterPixmap> icon = icons->GetIcon(type);
        if (icon)
            icon->Draw(screen, right - icon->Width(), top, icon->Width(), icon->Height(), 255);
    };
    if (count < 10)
    {
        draw(count + 7);
    }
    else if (count < 100)
    {
        draw(count % 10 + 17);
        draw(count / 10 + 27);
    }
    else
    {
        draw(37);
    }
}
