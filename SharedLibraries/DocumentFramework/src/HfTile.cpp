#include "HfTile.h"

#include "HfPixmap.h"
#include "XpErrors.h"

#include <new>
#include <utility>

HfTile::HfTile(XpSharedPtr<HfPixmap> pixmap, const XpRectTemplate<long>& rect) : m_pixmap(pixmap), m_rect(rect)
{
}

HfTile::~HfTile() = default;

void HfTileArray::Invalidate()
{
    for (const XpSharedPtr<HfTile>& tile : m_tiles)
        tile->Invalidate();
}

void HfTileArray::Validate()
{
    for (const XpSharedPtr<HfTile>& tile : m_tiles)
        tile->Validate();
}

void HfTileArray::InvalidateRect(const XpRectTemplate<long>& rect)
{
    for (const XpSharedPtr<HfTile>& tile : m_tiles)
        if (XpRectTemplate<long>::IsIntersected(tile->GetRect(), rect))
            tile->Invalidate();
}

void HfTileArray::ValidateRect(const XpRectTemplate<long>& rect)
{
    for (const XpSharedPtr<HfTile>& tile : m_tiles)
    {
        const XpRectTemplate<long> tileRect = tile->GetRect();
        XpRectTemplate<long> inside;
        if (inside.Intersect(tileRect, rect) && inside == tileRect)
            tile->Validate();
    }
}

bool HfTileArray::IsValid() const
{
    for (const XpSharedPtr<HfTile>& tile : m_tiles)
        if (!tile->IsValid())
            return false;
    return true;
}

bool HfTileArray::IsValidRect(const XpRectTemplate<long>& rect) const
{
    for (const XpSharedPtr<HfTile>& tile : m_tiles)
        if (!tile->IsValid() && XpRectTemplate<long>::IsIntersected(tile->GetRect(), rect))
            return false;
    return true;
}

XpSharedPtr<HfTile> HfTileArray::PointTile(const XpPointTemplate<long>& point) const
{
    for (const XpSharedPtr<HfTile>& tile : m_tiles)
        if (tile->GetRect().PtInRect(point))
            return tile;
    return XpSharedPtr<HfTile>();
}

HfTileArray HfTileArray::IntersectTile(const XpRectTemplate<long>& rect) const
{
    HfTileArray result;
    for (const XpSharedPtr<HfTile>& tile : m_tiles)
        if (XpRectTemplate<long>::IsIntersected(tile->GetRect(), rect))
            result.push_back(tile);
    return result;
}

long HfTileManager::CreateTileArray(XpSharedPtr<HfPixmap> pixmap, const XpSizeTemplate<long>& tileSize,
                                    HfTileArray& array, long margin)
{
    // The grid divides by the tile size, which a whole-picture tile of an empty pixmap makes 0.
    if (!pixmap || tileSize.w < 1 || tileSize.h < 1)
        return hferrPixmapGone;
    const long width = pixmap->Width();
    const long height = pixmap->Height();
    const long columns = width > 0 ? (width + tileSize.w - 1) / tileSize.w : 0;
    const long rows = height > 0 ? (height + tileSize.h - 1) / tileSize.h : 0;
    const XpRectTemplate<long> bounds(margin, margin, width - margin, height - margin);
    try
    {
        HfTileArray tiles;
        for (long j = 0; j < rows; ++j)
        {
            for (long i = 0; i < columns; ++i)
            {
                const XpRectTemplate<long> cell(i * tileSize.w, j * tileSize.h, (i + 1) * tileSize.w,
                                                (j + 1) * tileSize.h);
                XpRectTemplate<long> rect;
                rect.Intersect(cell, bounds); // (0, 0, 0, 0) outside: one tile per cell all the same
                tiles.push_back(XpSharedPtr<HfTile>(new HfTile(pixmap, rect)));
            }
        }
        array.swap(tiles);
    }
    catch (const std::bad_alloc&)
    {
        return xperrNoMemory;
    }
    return 0;
}

void HfTileManager::CloneTileArray(XpSharedPtr<HfPixmap> pixmap, const HfTileArray& from, HfTileArray& to)
{
    try
    {
        HfTileArray tiles;
        for (const XpSharedPtr<HfTile>& tile : from)
            tiles.push_back(XpSharedPtr<HfTile>(new HfTile(pixmap, tile->GetRect())));
        to.swap(tiles);
    }
    catch (const std::bad_alloc&)
    {
    }
}

void HfTileManager::RotateTileArray(HfTileArray& array, unsigned long width, long height,
                                    hfRotateDirection direction)
{
    const long turns = static_cast<long>(direction) & 3;
    if (turns == 0)
        return;
    for (const XpSharedPtr<HfTile>& tile : array)
    {
        XpRectTemplate<long> rect = tile->GetRect();
        rect.RotateRect(turns, static_cast<long>(width), height);
        tile->SetRect(rect);
    }
}
