/*
 * Lays out numbered captions and generated colour-ramp pixmaps as a grid and paints the cells that
 * overlap the view. The constructor builds the pixmaps and captions once; a resize then recomputes
 * the column count and canvas size. That column count is shared state: painting and the origin
 * lookup both use it to turn an index into a row and column. Scrolling just invalidates the view,
 * and the next paint reads the scroll position afresh.
 */
#include "ThumbCanvas.h"

#include <algorithm>
#include <cstdio>

#include "GfPainter.h"
#include "GfTextManager.h"
#include "XpPixmap.h"

namespace
{

// All of these are built whatever the item count, and cells share them by index modulo 64.
constexpr long kDistinctPixmaps = 64;
constexpr long kCaptionGap = 4;
constexpr long kCaptionHeight = 18;
const XpColor kCaptionInk(230, 230, 230, 255);
// (176 - 160) / 2 = 8 pixels at each side of the thumbnail.
constexpr long kPadX = (ThumbCanvas::kCellWidth - ThumbCanvas::kThumbWidth) / 2;
// (150 - 120 - 4 - 18) / 2 = 4 pixels above the thumbnail and below the caption.
constexpr long kPadY =
    (ThumbCanvas::kCellHeight - ThumbCanvas::kThumbHeight - kCaptionGap - kCaptionHeight) / 2;

// A diagonal ramp in a colour of its own, inside a light frame.
std::unique_ptr<XpPixmapBase> makeThumbnail(long index)
{
    auto pixmap = std::make_unique<XpPixmapCache>();
    if (pixmap->Create(ThumbCanvas::kThumbWidth, ThumbCanvas::kThumbHeight) != 0)
    {
        // The null stays in the list so that later indices keep their place; paint then draws the
        // caption alone.
        return nullptr;
    }
    // Each channel lies in 30 to 229; index 1 gives 83, 127, 181.
    const int r = static_cast<int>((index * 53) % 200) + 30;
    const int g = static_cast<int>((index * 97) % 200) + 30;
    const int b = static_cast<int>((index * 151) % 200) + 30;
    for (long y = 0; y < ThumbCanvas::kThumbHeight; ++y)
    {
        auto* line = pixmap->GetPlane0()->GetLine(y);
        for (long x = 0; x < ThumbCanvas::kThumbWidth; ++x)
        {
            const bool frame =
                x < 2 || y < 2 || x >= ThumbCanvas::kThumbWidth - 2 || y >= ThumbCanvas::kThumbHeight - 2;
            // At most (159 + 119) * 255 / 280 = 253, so the averages below fit a byte.
            const int ramp =
                static_cast<int>((x + y) * 255 / (ThumbCanvas::kThumbWidth + ThumbCanvas::kThumbHeight));
            line[x] = frame ? XpPixelRGBA<unsigned char>{235, 235, 235, 255}
                            : XpPixelRGBA<unsigned char>{static_cast<unsigned char>((r + ramp) / 2),
                                                         static_cast<unsigned char>((g + 255 - ramp) / 2),
                                                         static_cast<unsigned char>(b), 255};
        }
    }
    return pixmap;
}

} // namespace

const XpColor ThumbCanvas::kBackground(32, 32, 36, 255);

ThumbCanvas::ThumbCanvas(long count)
    : GfScrollCanvas(ScrollBarAuto, ScrollBarAuto), m_count(std::max(0L, count))
{
    for (long i = 0; i < kDistinctPixmaps; ++i)
    {
        m_pixmaps.push_back(makeThumbnail(i));
    }
    m_captions.reserve(static_cast<std::size_t>(m_count));
    for (long i = 0; i < m_count; ++i)
    {
        // Room for the longest long: 4 + 20 + 4 characters and the terminator make 29.
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04ld.ZRW", i + 1);
        m_captions.emplace_back(name);
    }
}

ThumbCanvas::~ThumbCanvas() = default;

void ThumbCanvas::arrange()
{
    const XpRectTemplate<long> client = getClientRectWithSB();
    // A width of 1024 gives 5 columns. The lower bound of 1 keeps the divisions by m_columns
    // defined in a narrow view.
    m_columns = std::max(1L, client.Width() / kCellWidth);
    // Rounds up so a part-filled last row counts; no items give no rows.
    const long rows = (m_count + m_columns - 1) / m_columns;
    adjustCanvas(XpSizeTemplate<long>(m_columns * kCellWidth, rows * kCellHeight),
                 XpSizeTemplate<long>(client.Width(), std::max(kCellHeight, client.Height() - kCellHeight)),
                 XpSizeTemplate<long>(kCellWidth / 4, kCellHeight / 3));
}

void ThumbCanvas::OnSize()
{
    GfScrollCanvas::OnSize();
    arrange();
}

void ThumbCanvas::OnScrolled()
{
    invalidateAll();
}

void ThumbCanvas::OnMouseMove(GfMouseMessage* message)
{
    autoScroll(message->m_point);
}

const XpPixmapBase* ThumbCanvas::thumbnail(long index) const
{
    // Index 64 shows the same pixmap as index 0.
    return index >= 0 && index < m_count ? m_pixmaps[static_cast<std::size_t>(index % kDistinctPixmaps)].get()
                                         : nullptr;
}

XpPointTemplate<long> ThumbCanvas::thumbnailOrigin(long index) const
{
    // With 5 columns, index 7 is column 2 of row 1 and lies at 2 * 176 + 8 = 360, 150 + 4 = 154.
    return XpPointTemplate<long>((index % m_columns) * kCellWidth + kPadX,
                                 (index / m_columns) * kCellHeight + kPadY);
}

void ThumbCanvas::paint(GfPainter* painter)
{
    const XpRectTemplate<long> client = getClientRect();
    painter->fillRect(client, kBackground);
    m_paintedCells = 0;
    // With no height and no scroll, -1 / 150 would truncate to row 0 and cells would still be
    // drawn.
    if (client.Width() < 1 || client.Height() < 1)
    {
        return;
    }
    const long scrollX = getScrollPosX();
    const long scrollY = getScrollPosY();
    const long firstRow = scrollY / kCellHeight;
    // The last visible pixel decides, so a row starting right below the view is left out.
    const long lastRow = (scrollY + client.Height() - 1) / kCellHeight;
    const long firstColumn = scrollX / kCellWidth;
    // Without the clamp, a wide view would repeat the next row's first cells at the right.
    const long lastColumn = std::min(m_columns - 1, (scrollX + client.Width() - 1) / kCellWidth);
    for (long row = firstRow; row <= lastRow; ++row)
    {
        for (long column = firstColumn; column <= lastColumn; ++column)
        {
            const long index = row * m_columns + column;
            // Indices rise throughout both loops, so nothing after this one can exist either.
            if (index >= m_count)
            {
                return;
            }
            const XpPointTemplate<long> origin = thumbnailOrigin(index);
            const long x = client.left + origin.x - scrollX;
            const long y = client.top + origin.y - scrollY;
            if (const XpPixmapBase* pixmap = thumbnail(index))
            {
                painter->drawPixmap(*pixmap, x, y, kThumbWidth, kThumbHeight);
            }
            const long captionTop = y + kThumbHeight + kCaptionGap;
            painter->drawSimpleText(
                m_captions[static_cast<std::size_t>(index)],
                XpRectTemplate<long>(x, captionTop, x + kThumbWidth, captionTop + kCaptionHeight),
                kCaptionSize, kGfTextCenter | kGfTextEllipsis, kCaptionInk);
            ++m_paintedCells;
        }
    }
}
