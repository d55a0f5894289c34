#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

#include "HfObject.h"
#include "HfTypes.h"
#include "XpGeometry.h"
#include "XpSharedPtr.h"

class HfConvertTask;
class HfPixmap;

enum : long
{
    // A tile's pixmap is gone, or a pixmap cannot be cut into tiles.
    hferrPixmapGone = 0x8402,
};

// One rectangle of a pixmap (right and bottom exclusive, in the pixmap's own coordinates) and whether
// it holds converted pixels. The pixmap is held weakly: its own tile array holds the tile.
class HfTile : public HfObject
{
public:
    HfTile(XpSharedPtr<HfPixmap> pixmap, const XpRectTemplate<long>& rect);
    ~HfTile() override;
    HfTile(const HfTile&) = delete;
    HfTile& operator=(const HfTile&) = delete;

    // Callers lock it and give up (hferrPixmapGone) when the pixmap is gone.
    XpWeakPtr<HfPixmap> GetPixmap() const { return m_pixmap; }

    XpRectTemplate<long> GetRect() const { return m_rect; }
    void SetRect(const XpRectTemplate<long>& rect) { m_rect = rect; }

    // Workers set the flag while the main thread and the controller read it.
    void Invalidate() { m_valid.store(false, std::memory_order_release); }
    void Validate() { m_valid.store(true, std::memory_order_release); }
    bool IsValid() const { return m_valid.load(std::memory_order_acquire); }

    // Held by whoever writes display pixels into the rectangle: a conversion holds it from its first
    // display step until the tile is validated, and the stand-in enlargement only tries it, leaving a
    // tile being converted alone.
    std::mutex& GetWriteLock() { return m_writeLock; }

private:
    XpWeakPtr<HfPixmap> m_pixmap;
    XpRectTemplate<long> m_rect;
    std::atomic<bool> m_valid{false};
    std::mutex m_writeLock;
};

// The tiles of one pixmap. Order matters: tile i of a pixmap covers the same part of the picture as
// tile i of every pixmap of its conversion chain. Copies share the tile objects.
class HfTileArray
{
public:
    typedef std::vector<XpSharedPtr<HfTile>>::const_iterator const_iterator;

    HfTileArray() = default;
    HfTileArray(const HfTileArray&) = default;
    HfTileArray& operator=(const HfTileArray&) = default;
    virtual ~HfTileArray() = default;

    void Invalidate();
    void Validate();
    // Clears every tile that intersects the rectangle.
    void InvalidateRect(const XpRectTemplate<long>& rect);
    // Sets every tile that lies wholly inside the rectangle.
    void ValidateRect(const XpRectTemplate<long>& rect);
    // True when every tile is valid, and for an empty array.
    bool IsValid() const;
    // False when an invalid tile intersects the rectangle; touching is not intersecting.
    bool IsValidRect(const XpRectTemplate<long>& rect) const;
    // The first tile in array order that contains the point, or an empty pointer.
    XpSharedPtr<HfTile> PointTile(const XpPointTemplate<long>& point) const;
    // The tiles that intersect the rectangle, in array order, shared with this array.
    HfTileArray IntersectTile(const XpRectTemplate<long>& rect) const;

    std::size_t size() const { return m_tiles.size(); }
    bool empty() const { return m_tiles.empty(); }
    const XpSharedPtr<HfTile>& operator[](std::size_t i) const { return m_tiles[i]; }
    const_iterator begin() const { return m_tiles.begin(); }
    const_iterator end() const { return m_tiles.end(); }
    void push_back(const XpSharedPtr<HfTile>& tile) { m_tiles.push_back(tile); }
    void clear() { m_tiles.clear(); }
    void swap(HfTileArray& other) noexcept { m_tiles.swap(other.m_tiles); }

private:
    std::vector<XpSharedPtr<HfTile>> m_tiles;
};

// Cuts pixmaps into tiles, gives a new pixmap the tiles of another and turns tile rectangles.
class HfTileManager
{
public:
    HfTileManager() = delete;

    // Row-major grid from the pixmap's origin, each cell clipped to the pixmap less `margin` on every
    // side; a cell outside that gets (0, 0, 0, 0) so the array keeps one tile per cell. New tiles are
    // invalid. 0; hferrPixmapGone for an empty pointer or a tile side below 1 (an empty pixmap gives
    // its size as the tile size of a single-tile level); xperrNoMemory. On failure the array is
    // unchanged.
    static long CreateTileArray(XpSharedPtr<HfPixmap> pixmap, const XpSizeTemplate<long>& tileSize,
                                HfTileArray& array, long margin);
    // New invalid tiles of `pixmap` with the rectangles of `from`, in order. `to` is left unchanged
    // when memory runs out.
    static void CloneTileArray(XpSharedPtr<HfPixmap> pixmap, const HfTileArray& from, HfTileArray& to);
    // Turns every tile's rectangle with its pixmap; width and height are the pixmap's before the
    // turn. The valid flags stay.
    static void RotateTileArray(HfTileArray& array, unsigned long width, long height,
                                hfRotateDirection direction);
    // Orders queued conversion tasks (a composite by its last step) by the level of their destination
    // pixmap, smaller first; within a level, tiles meeting the visible rectangle, then zoom previews,
    // then nearness of the tile's centre to the rectangle's. The k-th of n tasks gets the priority
    // basePriority + n - k + (levels - level) * 10000, levels being one more than the full-size level.
    static void ArrangeConvertTaskByVisibleRect(std::deque<XpSharedPtr<HfConvertTask>>& tasks,
                                                const XpRectTemplate<long>& visible, long basePriority);
    // The same by level, then within a level by the top of the tile, then its left: the rows of the
    // picture are finished from the top down. The same priorities.
    static void ArrangeConvertTaskByRows(std::deque<XpSharedPtr<HfConvertTask>>& tasks, long basePriority);
};
