/*
 * Divides pixmaps into grids of tiles, tracks which tiles hold valid pixels, and orders the tasks
 * that convert them. The manager creates a grid for one pixmap, clones it for a pixmap converted
 * from that one, and rotates the clone in place; tile order is kept throughout, so equal indexes
 * in related arrays mean the same piece of picture. Arrays hold shared pointers, so a tile's state
 * is seen by each array containing it. The arranging functions sort queued tasks and give them
 * priorities that match their new order.
 */
#include "HfTile.h"

#include "HfConvertTask.h"
#include "HfConverterSimple.h"
#include "HfPixmap.h"
#include "HfProgramKind.h"
#include "XpErrors.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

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

// A tile is marked as a whole, so even a slight overlap invalidates it. ValidateRect is stricter:
// with a tile spanning 0 to 256 and a rect ending at 200, this marks the tile but ValidateRect
// leaves it alone.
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
        // The tile must lie wholly inside the rect, as pixels outside it may still be unwritten.
        if (inside.Intersect(tileRect, rect) && inside == tileRect)
            tile->Validate();
    }
}

// An array without tiles counts as valid.
bool HfTileArray::IsValid() const
{
    for (const XpSharedPtr<HfTile>& tile : m_tiles)
        if (!tile->IsValid())
            return false;
    return true;
}

// Invalid tiles that do not touch the rect are ignored, so the answer is also true when no tile
// meets it.
bool HfTileArray::IsValidRect(const XpRectTemplate<long>& rect) const
{
    for (const XpSharedPtr<HfTile>& tile : m_tiles)
        if (!tile->IsValid() && XpRectTemplate<long>::IsIntersected(tile->GetRect(), rect))
            return false;
    return true;
}

// Scans in array order and returns the first hit, or an empty pointer when the point is in no
// tile, such as in the margin.
XpSharedPtr<HfTile> HfTileArray::PointTile(const XpPointTemplate<long>& point) const
{
    for (const XpSharedPtr<HfTile>& tile : m_tiles)
        if (tile->GetRect().PtInRect(point))
            return tile;
    return XpSharedPtr<HfTile>();
}

// The result shares its tiles with this array: validating or invalidating them there changes them
// here too.
HfTileArray HfTileArray::IntersectTile(const XpRectTemplate<long>& rect) const
{
    HfTileArray result;
    for (const XpSharedPtr<HfTile>& tile : m_tiles)
        if (XpRectTemplate<long>::IsIntersected(tile->GetRect(), rect))
            result.push_back(tile);
    return result;
}

// Fills the array row by row, so the tile at column i of row j has index j * columns + i. Returns
// 0 on success and an error code otherwise, leaving the caller's array untouched on failure.
long HfTileManager::CreateTileArray(XpSharedPtr<HfPixmap> pixmap, const XpSizeTemplate<long>& tileSize,
                                    HfTileArray& array, long margin)
{
    // The grid divides by the tile size, which a whole-picture tile of an empty pixmap makes 0.
    if (!pixmap || tileSize.w < 1 || tileSize.h < 1)
        return hferrPixmapGone;
    const long width = pixmap->Width();
    const long height = pixmap->Height();
    // Rounds up so that a partial last column gets its tile: width 1000 with tiles of 256 gives
    // 1255 / 256 = 4 columns.
    const long columns = width > 0 ? (width + tileSize.w - 1) / tileSize.w : 0;
    const long rows = height > 0 ? (height + tileSize.h - 1) / tileSize.h : 0;
    // The margin trims only the tiles at the picture's edge; the cells stay aligned to 0. With
    // width 1000 and margin 10, the last column of 256 runs from 768 to 990.
    const XpRectTemplate<long> bounds(margin, margin, width - margin, height - margin);
    try
    {
        // Built aside and swapped in at the end, so running out of memory midway cannot leave a
        // partial grid behind.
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

// Makes new tiles with the same rects in the same order, but belonging to `pixmap`; validity is
// not copied. There is no return value: when memory runs out `to` keeps its old contents, so
// callers have to compare sizes to notice.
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

// The width and height are those of the picture before turning. Only the rects change, not the
// order, so the array still runs parallel to the one it was cloned from.
void HfTileManager::RotateTileArray(HfTileArray& array, unsigned long width, long height,
                                    hfRotateDirection direction)
{
    // Keeps the number of quarter turns within 0 to 3.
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

namespace
{
// What the queued tasks are sorted by.
struct sortData
{
    XpSharedPtr<HfConvertTask> task;
    long resolution = 0;
    // This and `zoom` are 0 or 1 flags, compared so that 1 comes first.
    long visible = 0;
    long zoom = 0;
    XpRectTemplate<long> rect;
};

// Sorts by lower resolution level first, then tiles in view, then zoom previews, then nearness to
// the centre of the view. Each key counts only when the ones before it are equal.
class convertTaskSortFunc
{
public:
    explicit convertTaskSortFunc(const XpRectTemplate<long>& visible)
        : m_twiceCentreX(visible.left + visible.right), m_twiceCentreY(visible.top + visible.bottom)
    {
    }

    bool operator()(const sortData& a, const sortData& b) const
    {
        if (a.resolution != b.resolution)
            return a.resolution < b.resolution;
        if (a.visible != b.visible)
            return a.visible > b.visible;
        if (a.zoom != b.zoom)
            return a.zoom > b.zoom;
        return distance(a) < distance(b);
    }

private:
    // Twice the distance of the tile's centre from the visible one's, along both axes.
    long distance(const sortData& data) const
    {
        // Working with doubled centres avoids halving odd sums. For a view of 800 by 600 at the
        // origin and a tile from (256, 256) to (512, 512), it is |768 - 800| + |768 - 600| = 200.
        return std::labs(data.rect.left + data.rect.right - m_twiceCentreX) +
               std::labs(data.rect.top + data.rect.bottom - m_twiceCentreY);
    }

    long m_twiceCentreX;
    long m_twiceCentreY;
};

// A task without a converter counts as no preview, since casting a null pointer gives null.
bool isZoomPreview(const XpSharedPtr<HfConverter>& converter)
{
    return dynamic_cast<HfConverterZoomImage*>(converter.get()) != nullptr;
}

// Collects the sort keys once per task. A task with no destination tile keeps the defaults, so it
// sorts with resolution level 0 as not visible.
sortData keysOf(const XpSharedPtr<HfConvertTask>& task, const XpRectTemplate<long>& visible)
{
    sortData data;
    data.task = task;
    XpSharedPtr<HfConvertTask> keyTask = task;
    if (auto* composite = dynamic_cast<HfConvertTaskComposite*>(task.get()))
    {
        // A composite is ranked by its last task, while the composite itself remains what gets
        // queued. An empty one is ranked by its own converter and tile.
        if (!composite->IsEmpty())
            keyTask = composite->GetConvertTask(composite->GetConvertTaskCount() - 1);
    }
    data.zoom = isZoomPreview(keyTask->GetConverter()) ? 1 : 0;
    if (XpSharedPtr<HfTile> tile = keyTask->GetDestinationTile())
    {
        data.rect = tile->GetRect();
        data.visible = XpRectTemplate<long>::IsIntersected(visible, data.rect) ? 1 : 0;
        // The pixmap may already be gone, in which case the level stays 0.
        if (XpSharedPtr<HfPixmap> pixmap = tile->GetPixmap().lock())
            data.resolution = pixmap->GetResolution();
    }
    return data;
}
} // namespace

namespace
{
// Rebuilds the deque in the records' order with the priorities that order gives.
void requeueInOrder(std::vector<sortData>& records, std::deque<XpSharedPtr<HfConvertTask>>& tasks, long basePriority)
{
    // Levels are numbered from 0, hence the extra one.
    const long levels = static_cast<long>(HfFullSizeResolution()) + 1;
    const long n = static_cast<long>(records.size());
    // The records hold their own references, so the tasks outlive this clearing of the deque.
    tasks.clear();
    for (long k = 0; k < n; ++k)
    {
        sortData& record = records[static_cast<std::size_t>(k)];
        // Each level has a step of 10000 and the position adds a falling rest, so priorities
        // strictly decrease along the sorted order. With base 0, 4 levels and 3 tasks, the first
        // at level 0 gets 3 + 40000 = 40003 and the last at level 1 gets 1 + 30000 = 30001.
        record.task->SetPriority(basePriority + n - k + (levels - record.resolution) * 10000);
        tasks.push_back(std::move(record.task));
    }
}
} // namespace

// Reorders the deque in place and overwrites the priority of each task; `basePriority` shifts them
// all by the same amount.
void HfTileManager::ArrangeConvertTaskByVisibleRect(std::deque<XpSharedPtr<HfConvertTask>>& tasks,
                                                    const XpRectTemplate<long>& visible, long basePriority)
{
    std::vector<sortData> records;
    records.reserve(tasks.size());
    for (const XpSharedPtr<HfConvertTask>& task : tasks)
        records.push_back(keysOf(task, visible));
    // Stable, so that tasks equal in every key keep the caller's order.
    std::stable_sort(records.begin(), records.end(), convertTaskSortFunc(visible));
    requeueInOrder(records, tasks, basePriority);
}

// Orders tasks as the picture is read, top to bottom and then left to right, within each
// resolution level.
void HfTileManager::ArrangeConvertTaskByRows(std::deque<XpSharedPtr<HfConvertTask>>& tasks, long basePriority)
{
    std::vector<sortData> records;
    records.reserve(tasks.size());
    // An empty view will do here, because the comparison below uses neither the visible nor the
    // zoom key.
    for (const XpSharedPtr<HfConvertTask>& task : tasks)
        records.push_back(keysOf(task, XpRectTemplate<long>()));
    std::stable_sort(records.begin(), records.end(),
                     [](const sortData& a, const sortData& b)
                     {
                         if (a.resolution != b.resolution)
                             return a.resolution < b.resolution;
                         if (a.rect.top != b.rect.top)
                             return a.rect.top < b.rect.top;
                         return a.rect.left < b.rect.left;
                     });
    requeueInOrder(records, tasks, basePriority);
}
