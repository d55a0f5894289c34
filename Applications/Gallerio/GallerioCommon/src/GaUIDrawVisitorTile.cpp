/*
 * Paints the browser's tiles and group headers, and answers where in a tile's information rows a
 * point falls. A tile is built from the outside in: version band, selection or drag colour,
 * preview frame, inner fill, thumbnail, then the rows of text, stars and labels. The place of each
 * row comes from one table through GetDrawContentInfoArea, which drawing and hit testing share, so
 * a change to the table moves both together. The drawing mode and the mask of rows switched on are
 * state of the visitor, while the geometry methods take them as arguments.
 */
#include "GaUIDrawVisitorTile.h"

#include <array>
#include <string>

#include "GaIconManager.h"
#include "GaUIStyleContents.h"
#include "GfTextManager.h"
#include "HbApplication.h"
#include "HbContents.h"
#include "HbUIObjectContents.h"
#include "HbUIObjectGroup.h"
#include "HbUIScreen.h"
#include "HfApplication.h"
#include "XfApplication.h"

namespace
{

// The order of the table is the order of the rows from top to bottom; the heights of the enabled
// rows before a row give its offset.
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

// These repeat the bits of the table. A row whose constant and table bit differ gets an empty area
// and is not drawn.
constexpr long kFileNameRow = 1;
constexpr long kDateRow = 2;
constexpr long kModelRow = 4;
constexpr long kLensRow = 8;
constexpr long kRatingRow = 16;
constexpr long kLabelRow = 32;
// Five stars of 10 pixels at this pitch end at 4 * 14 + 10 = 66, the width of the rating row in
// the table.
constexpr long kStarPitch = 14;
// Three squares end at 2 * 18 + 14 = 50, the width of the label row, so pitch, square and table
// width have to change together.
constexpr long kLabelPitch = 18;
constexpr long kLabelSquare = 14;

// Grid and strip put the information below the tile, every other type beside it.
bool infoBelow(hbUIArrangerType type)
{
    return static_cast<long>(type) == 1 || static_cast<long>(type) == 3;
}

long rowMiddle(const XpRectTemplate<long>& area)
{
    // The row heights in the table are even, so the sum is even and the middle exact: a label row
    // from 100 to 118 gives 109, and its squares run from 102 to 116.
    return (area.top + area.bottom) >> 1;
}

constexpr long kRowTextSize = 10;
constexpr long kRowTextFlags = kGfTextEllipsis | kGfTextVCenter;
constexpr long kHeaderTextSize = 18;
constexpr long kDisplayNameProperty = 65537;
constexpr long kDateTimeOriginalProperty = 36867;

const XpColor kTextColor(0, 0, 0, 255);
const XpColor kEdgeColor(191, 191, 191, 255);

GfTextManager* textManager()
{
    HbApplication* application = HbGetApplication();
    return application != nullptr ? application->GetTextManager() : nullptr;
}

XpSizeTemplate<long> textSize(const XpStringT<char>& text, long size)
{
    // Without a text manager the size is zero, and the header code then lays out its text as if it
    // had no width.
    GfTextManager* manager = textManager();
    return manager != nullptr ? manager->GetTextSize(text, size) : XpSizeTemplate<long>(0, 0);
}

// Exif writes "year:month:day hour:minute:second"; the date part reads better with slashes.
XpStringT<char> displayDate(const XpStringT<char>& exif)
{
    // Building a std::string from a null pointer is undefined, so a missing buffer becomes an
    // empty text first.
    std::string text(exif.GetBuffer() != nullptr ? exif.GetBuffer() : "");
    for (char& c : text)
    {
        // Stopping at the first space keeps the colons of the time: "2024:05:17 10:30:00" becomes
        // "2024/05/17 10:30:00".
        if (c == ' ')
            break;
        if (c == ':')
            c = '/';
    }
    return XpStringT<char>(text.c_str());
}

} // namespace

const XpColor GaUIDrawVisitorTile::tileBackgroundColor(255, 255, 255, 255);
const XpColor GaUIDrawVisitorTile::currentVersionBandColor(230, 230, 230, 255);
const XpColor GaUIDrawVisitorTile::otherVersionBandColor(204, 204, 204, 255);
const XpColor GaUIDrawVisitorTile::selectedTileColor(0, 133, 208, 255);
const XpColor GaUIDrawVisitorTile::dragTargetColor(191, 232, 255, 255);
const XpColor GaUIDrawVisitorTile::previewFrameColor(89, 89, 89, 255);

// The converters are made once and serve each name and date this visitor draws. Either may be
// empty, which DrawFileName and DrawDate test before use; a null parent is tolerated too and means
// no preview frames.
GaUIDrawVisitorTile::GaUIDrawVisitorTile(GaUIArrangerTile::Mode mode, GaUIStyleContents* parent)
    : m_fileNameConverter(HbContentsToString::CreateConverterForPropertyId(kDisplayNameProperty, true)),
      m_dateConverter(HbContentsToString::CreateConverterForPropertyId(kDateTimeOriginalProperty, true)),
      m_mode(mode), m_parent(parent)
{
}

GaUIDrawVisitorTile::~GaUIDrawVisitorTile() = default;

// Starts from a fixed 12 pixels and adds the height of each enabled row. A mask of 1 + 2 + 16
// gives 12 + 14 + 14 + 14 = 54; an empty mask still gives 12, and bits outside the table add
// nothing.
long GaUIDrawVisitorTile::GetDrawContentInfoAreaHeight(hbUIDrawContentsMode mask)
{
    long height = 12;
    for (const ContentsInfoRow& row : g_contentsinfo)
        if ((static_cast<long>(mask) & row.bit) != 0)
            height += row.height;
    return height;
}

// Finds one row by walking the table and adding up the enabled rows above it. In a grid with mask
// 1 + 4 + 16 and a tile with left 10 and bottom 200, the rating row starts at 200 + 14 + 14 = 228
// and covers 14 to 80 across. The row argument has to be a single bit: a combination equals no
// table entry and gives the empty rectangle, as does a row that is switched off.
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
        // Centres the block on the tile's height: a tile 120 high with a block of 40 starts its
        // rows 40 below the top. A block taller than the tile makes the offset negative, so the
        // rows start above it.
        area.top = tile.top + (tile.Height() - GetDrawContentInfoAreaHeight(mask)) / 2;
        area.left = tile.right;
        area.right = tile.right + tile.Width();
    }
    // Only the left edge moves, so a row with width -1 still ends at the right edge of the area.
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
        // A row that is switched off takes no space, so the rows below it move up.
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

// Turns a horizontal position into a star index from 0 to 4, the same scale DrawRate reads from
// the item's ranking, where 0 means one star. In a row from 14 to 80, x = 26 gives (26 - 47 + 35)
// / 14 = 1, the second star. Neither point.y nor a switched-off row is tested here, so the caller
// has to know that the point lies in a visible rating row.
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
    // Positions to the right of the last star count as five stars.
    return k > 4 ? 4 : k;
}

// Returns the bit of the label hit, 1, 2 or 4, or 0 for none; DrawLabel tests the same bits. The
// division only picks a candidate, and the square then decides. In a row from 14 to 64, x = 35
// gives (35 - 39 + 27) / 18 = 1, whose square covers 32 to 46, so the result is 2; x = 30 picks
// the same square but lies in the gap before it and gives 0.
long GaUIDrawVisitorTile::GetContentsLabelRectLabel(hbUIArrangerType type, hbUIDrawContentsMode mask,
                                                    const XpRectTemplate<long>& tile,
                                                    const XpPointTemplate<long>& point)
{
    const XpRectTemplate<long> area = GetContentsLabelRect(type, mask, tile);
    const long k = (point.x - (area.left + area.right) / 2 + 27) / kLabelPitch;
    if (k < 0 || k > 2)
        return 0;
    const long middle = rowMiddle(area);
    // Has to match the place and size DrawLabel uses, or clicks would miss the squares on screen.
    const XpRectTemplate<long> square(area.left + kLabelPitch * k, middle - 7,
                                      area.left + kLabelPitch * k + kLabelSquare, middle + 7);
    // Right and bottom edges are exclusive, which makes the square exactly 14 pixels each way.
    if (point.x < square.left || point.x >= square.right || point.y < square.top || point.y >= square.bottom)
        return 0;
    return 1L << k;
}

void GaUIDrawVisitorTile::DrawRate(HbUIObjectContents* object)
{
    // The area is empty when the rating row is switched off in m_drawType, so no separate test of
    // the bit is needed.
    const XpRectTemplate<long> area =
        GetContentsRatingRect(GaUIArrangerTile::ArrangerTypeLB2BB(m_mode), m_drawType, object->GetCurRect());
    if (area.IsEmpty() || !object->GetContents())
        return;
    GaIconManager* icons = GaIconManager::Instance();
    const XpSharedPtr<GaUIPainterPixmap> star = icons->GetIcon(1);
    const XpSharedPtr<GaUIPainterPixmap> dot = icons->GetIcon(0);
    const HbRanking rating = object->GetContents()->GetRanking();
    // 0 to 4 is one to five stars; anything else, unrated among it, shows dots only.
    const long stars = rating >= 0 && rating <= 4 ? rating + 1 : 0;
    const long middle = rowMiddle(area);
    // A null pixmap does no harm here: GaUIPainterPixmap ignores this argument and draws into the
    // current drawing context.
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
    const XpRectTemplate<long> area =
        GetContentsLabelRect(GaUIArrangerTile::ArrangerTypeLB2BB(m_mode), m_drawType, object->GetCurRect());
    if (area.IsEmpty() || !object->GetContents())
        return;
    // Looked up once and kept: every label row of every frame draws from the same six painters.
    static const std::array<std::array<XpSharedPtr<GaUIPainterPixmap>, 2>, 3> squares = []
    {
        // Runs when the first label row is drawn. An icon that comes back empty then stays empty
        // for the life of the process, and its square is skipped.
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
        // Bit k of the label picks the first icon of pair k when set and the second when clear.
        // Label 5 draws icon 2, icon 5 and icon 6 from left to right.
        const XpSharedPtr<GaUIPainterPixmap>& icon = squares[k][(label & (1L << k)) != 0 ? 0 : 1];
        if (icon)
            icon->Draw(screen, area.left + kLabelPitch * k, middle - 7, kLabelSquare, kLabelSquare, 255);
    }
}

// Shows the count with ready-made digit icons whose right edge lies at the given position. Up to 9
// one icon is enough: 7 uses icon 14. From 100 on a single icon stands for any count, and zero or
// less draws nothing.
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
        // Units and tens are separate icons drawn from the same right edge, the tens over the
        // units: 42 uses icon 19 and then icon 31.
        draw(count % 10 + 17);
        draw(count / 10 + 27);
    }
    else
    {
        draw(37);
    }
}

void GaUIDrawVisitorTile::Visit(HbUIObject*)
{
}

// A composite has no picture of its own; the two overloads below draw the tiles and the headers.
void GaUIDrawVisitorTile::Visit(HbUIObjectComposite*)
{
}

// Paints by covering: each fill leaves a rim of the one before it, so the order of fills and
// insets decides what stays visible. Tiles are drawn only in the tile layer and headers only in
// the group layer.
void GaUIDrawVisitorTile::Visit(HbUIObjectContents* object)
{
    if (GetLayer() != layerTiles || !isVisibleObject(object))
        return;
    // A strong copy: the item stays alive for the whole tile whatever the keeper or a removal does.
    const XpSharedPtr<HbContents> item = object->GetContents();
    if (!item)
        return;

    XpRectTemplate<long> rect = object->GetCurRect();
    rect.Inflate(-1, -1);
    // The colour later laid under the thumbnail; a version band replaces it so that the tile
    // blends into its band.
    XpColor inner = tileBackgroundColor;
    if (item->GetReadOnlyPicVersionMgr())
    {
        // The band runs under the whole tile and reaches over the gaps to its neighbouring versions.
        const bool list = m_mode == GaUIArrangerTile::modeList;
        const long version = object->GetVersion();
        const long count = static_cast<long>(item->GetVersionCount());
        XpRectTemplate<long> band = rect;
        // Outside list mode the rows lie below the tile, so the band grows to cover them.
        if (!list)
            band.bottom += GetDrawContentInfoAreaHeight(m_drawType);
        // The first version has no predecessor to reach and the last no successor. With three
        // versions, 0 grows only forwards, 1 both ways and 2 only backwards; the item's own tile,
        // version -1, grows both ways.
        if (version != 0)
            band.Inflate(list ? 0 : 5, list ? 5 : 0, 0, 0);
        if (version != count - 1)
            band.Inflate(0, 0, list ? 0 : 5, list ? 5 : 0);
        if (count != 0)
        {
            // The item's own tile stands for the current version, so it gets the same colour.
            const bool current = version == -1 || version == static_cast<long>(item->GetVersionCurrent());
            inner = current ? currentVersionBandColor : otherVersionBandColor;
            fillRect(band, inner);
        }
    }
    if (object->IsSelected())
        fillRect(rect, selectedTileColor);
    // Comes after the selection fill on the same rectangle, so the drag colour wins when a tile is
    // both.
    if (object->IsDragTarget())
        fillRect(rect, dragTargetColor);
    rect.Inflate(-4, -4);
    if (m_parent != nullptr && m_parent->IsPreviewedUIObject(object))
        frameRect(rect, previewFrameColor);
    rect.Inflate(-1, -1);
    // Refilling the middle leaves the selection or drag colour, and the preview frame, as borders
    // around the thumbnail.
    fillRect(rect, inner);
    rect.Inflate(-8, -8);
    drawThumbnail(object, rect, m_drawStackMark);

    if (object->IsVisible())
    {
        // Each of these drops out by itself when its row is not in m_drawType.
        DrawFileName(object);
        DrawDate(object);
        DrawModelName(object);
        DrawLensName(object);
        DrawRate(object);
        DrawLabel(object);
    }
}

void GaUIDrawVisitorTile::Visit(HbUIObjectGroup* object)
{
    if (GetLayer() != layerGroups || !isVisibleObject(object))
        return;
    XpRectTemplate<long> rect = object->GetCurRect();
    const XpColor background =
        GetScreen() != nullptr ? GetScreen()->GetBackGroundColor() : tileBackgroundColor;
    // At alpha 0 line and text both equal the background, so the header is invisible.
    const long alpha = object->GetCurAlpha();
    // Fading headers blend from the background, so a header coming into view does not flash.
    const XpColor line = background + (((kEdgeColor - background) * alpha) >> 8);
    fillRect(XpRectTemplate<long>(rect.left, rect.bottom - 5, rect.right, rect.bottom - 4), line);

    rect.Inflate(-8, -8);
    const XpColor text = line + (((kTextColor - line) * alpha) >> 8);
    // Built at the first header and kept. The string has to hold one number conversion that fits
    // the value of GetVisibleSize; the dash is part of it, so it is measured and moved together
    // with the count.
    static const XpStringT<char> countFormat = []
    {
        XpStringT<char> format(" - ");
        format += XfFindString("I/Strings/MediaFilesCount");
        return format;
    }();
    XpStringT<char> count;
    count.Format(countFormat.GetBuffer(), object->GetVisibleSize());

    const XpStringT<char>& title = object->GetTitle();
    const XpSizeTemplate<long> titleSize = textSize(title, kHeaderTextSize);
    const XpSizeTemplate<long> countSize = textSize(count, kHeaderTextSize);
    // Title and count share this top, worked out from the title's height, so they stay on one
    // line.
    const long lineTop = rect.top + (rect.Height() - titleSize.h) / 2;
    if (titleSize.w + countSize.w <= rect.Width())
    {
        drawSimpleText(title, rect.left, lineTop, kHeaderTextSize, 0, text);
        drawSimpleText(count, rect.left + titleSize.w, lineTop, kHeaderTextSize, 0, text);
        return;
    }
    // Too narrow for both: the count stays whole and the title gives way.
    rect.top = lineTop;
    // The new right edge both limits the title and starts the count: with a width of 300 and a
    // count of 60, the title is cut at 240 and the count begins there.
    rect.right -= countSize.w;
    drawSimpleText(title, rect, kHeaderTextSize, kGfTextEllipsis, text);
    drawSimpleText(count, rect.right, lineTop, kHeaderTextSize, 0, text);
}

void GaUIDrawVisitorTile::drawTextRow(long row, HbUIObjectContents* object, const XpStringT<char>& text)
{
    XpRectTemplate<long> area =
        GetDrawContentInfoArea(static_cast<hbUIDrawContentsMode>(row),
                               GaUIArrangerTile::ArrangerTypeLB2BB(m_mode), m_drawType, object->GetCurRect());
    if (area.IsEmpty())
        return;
    // Leaves 12 of the row's 14 pixels for the text, which is centred in what remains.
    area.top += 2;
    drawSimpleText(text, area, kRowTextSize, kRowTextFlags, kTextColor);
}

void GaUIDrawVisitorTile::DrawFileName(HbUIObjectContents* object)
{
    if ((m_drawType & kFileNameRow) == 0)
        return;
    const XpSharedPtr<HbContents> item = object->GetContents();
    const long version = object->GetVersion();
    XpStringT<char> name;
    // Versions from 1 up show their number in place of a name; version 0 and the item's own tile,
    // version -1, show the file name.
    if (version >= 1)
        name = HfFindStringWithArgs("Strings/VersionStack/VersionN", version);
    else if (m_fileNameConverter)
        name = m_fileNameConverter->ToString(item.get());
    drawTextRow(kFileNameRow, object, name);
}

void GaUIDrawVisitorTile::DrawDate(HbUIObjectContents* object)
{
    if ((m_drawType & kDateRow) == 0)
        return;
    // A version's own date takes precedence and needs its slashes put in here; without one the
    // converter's text for the item is shown as it comes.
    XpStringT<char> date = object->GetVersionDateTime();
    if (!date.IsEmpty())
        date = displayDate(date);
    else if (m_dateConverter)
        date = m_dateConverter->ToString(object->GetContents().get());
    drawTextRow(kDateRow, object, date);
}

void GaUIDrawVisitorTile::DrawModelName(HbUIObjectContents* object)
{
    // The bit is tested before the item is asked for its text, so a hidden row costs no lookup.
    if ((m_drawType & kModelRow) == 0 || !object->GetContents())
        return;
    drawTextRow(kModelRow, object, object->GetContents()->GetModel());
}

void GaUIDrawVisitorTile::DrawLensName(HbUIObjectContents* object)
{
    if ((m_drawType & kLensRow) == 0 || !object->GetContents())
        return;
    drawTextRow(kLensRow, object, object->GetContents()->GetLensName());
}
