#pragma once

// A scroll canvas of generated thumbnails in a grid, each a 160 x 120 pixmap with its caption below,
// painted cell by cell for the part in view. The demo shows it; the canvas benchmark times it.

#include <memory>
#include <vector>

#include "GfScrollCanvas.h"
#include "XpColor.h"
#include "XpString.h"

class XpPixmapBase;

class ThumbCanvas : public GfScrollCanvas
{
public:
    static constexpr long kThumbWidth = 160;
    static constexpr long kThumbHeight = 120;
    static constexpr long kCellWidth = 176;
    static constexpr long kCellHeight = 150;
    static constexpr long kCaptionSize = 12;

    explicit ThumbCanvas(long count);
    ~ThumbCanvas() override;

    void paint(GfPainter* painter) override;
    long count() const { return m_count; }
    long columns() const { return m_columns; }
    plat::NativeView* peer() const { return nativeView(); }
    // Cells drawn by the last paint.
    long paintedCells() const { return m_paintedCells; }

    // The pixmap cell `index` shows, and where its top left corner lies on the canvas.
    const XpPixmapBase* thumbnail(long index) const;
    XpPointTemplate<long> thumbnailOrigin(long index) const;

    static const XpColor kBackground;

protected:
    void OnSize() override;
    void OnScrolled() override;
    void OnMouseMove(GfMouseMessage* message) override;

private:
    // As many columns as the client width holds, the vertical bar's room kept free.
    void arrange();

    long m_count;
    long m_columns = 1;
    long m_paintedCells = 0;
    std::vector<std::unique_ptr<XpPixmapBase>> m_pixmaps; // a few, shared by the cells in turn
    std::vector<XpStringT<char>> m_captions;
};
