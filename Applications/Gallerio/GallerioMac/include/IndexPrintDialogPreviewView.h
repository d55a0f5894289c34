#pragma once

// The page preview of the index print dialog and the view the print operation draws: contact sheets of
// the browser's items, a grid of cells per page, each cell an index-print item. Rectangles are y-up points:
// the view's own on screen, the page's when printing.

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "HbUIObjectContents.h"
#include "IndexPrintItem.h"
#include "XpGeometry.h"
#include "XpPixmap.h"
#include "XpSharedPtr.h"
#include "plat/Printing.h"

class IndexPrintDialogController;

class IndexPrintDialogPreviewView : public plat::PrintableView
{
public:
    using ContentsVector = std::vector<XpSharedPtr<HbUIObjectContents>>;
    using ItemVector = std::vector<XpSharedPtr<IndexPrintItem>>;

    // Display-item bits.
    enum : long
    {
        kDrawFileName = 1,
        kDrawShotDate = 2,
        kDrawModelName = 4,
        kDrawLensName = 8,
        kDrawRating = 16,
        kDrawColorLabel = 32,
    };

    // initWithFrame: the mask comes from the configuration's index-print display items.
    IndexPrintDialogPreviewView();
    ~IndexPrintDialogPreviewView() override;
    IndexPrintDialogPreviewView(const IndexPrintDialogPreviewView&) = delete;
    IndexPrintDialogPreviewView& operator=(const IndexPrintDialogPreviewView&) = delete;

    // Not owned; both outlive the modal dialog.
    void setContents(ContentsVector* contents);
    void setParent(IndexPrintDialogController* parent) { m_pParent = parent; }
    void setCurrentPrintInfo(const plat::PrintInfo* info) { m_pCurrentPrintInfo = info; }
    void setColorSpaceForPrint(long colorSpace) { m_colorSpaceForPrint = static_cast<int32_t>(colorSpace); }
    long getIndexCountX() const { return m_nIndexCountX; }
    void setIndexCountX(long count) { m_nIndexCountX = static_cast<int32_t>(count); }
    long getIndexCountY() const { return m_nIndexCountY; }
    void setIndexCountY(long count) { m_nIndexCountY = static_cast<int32_t>(count); }
    long getDrawContentsMode() const { return m_DrawContentsMode; }
    void setDrawContentsMode(long mode) { m_DrawContentsMode = static_cast<int32_t>(mode); }

    // Drawing into the current context: the preview on screen, the page at m_nBeginItem when printing.
    void drawRect(const plat::PrintRect& rect);
    void drawBackground(const plat::PrintRect& rect);
    // Answers the printable rectangle of the fitted paper.
    plat::PrintRect drawPaper(const plat::PrintRect& rect);
    void mapForPreview(const plat::PrintRect& rect);
    void drawIndexs(const plat::PrintRect& rect, long first);

    // Lays out the page that starts at item `first` into `items`: in page coordinates, or mapped into
    // `target` (the page's imageable bounds at the target's scale).
    void calcIndexRect(ItemVector* items, const plat::PrintRect& target, bool pageCoordinates, long first,
                       bool readForPrint);
    // Whether every cell of every page can print (with the thumbnails).
    bool CanPrint();

    // The printed image of item `index`; false (both empty) when there is none.
    bool ReadPixmapForPrint(long index, XpSharedPtr<XpPixmapBase>& pixmap, XpRectTemplate<long>& rect);

    // Pages of the print operation, from 1.
    bool knowsPageRange(long& first, long& count);
    plat::PrintRect rectForPage(long page);
    std::pair<double, double> locationOfPrintRect(const plat::PrintRect& rect) const;
    std::string printJobTitle() const;

    bool KnowsPageRange(long& first, long& count) override { return knowsPageRange(first, count); }
    plat::PrintRect RectForPage(long page) override { return rectForPage(page); }
    void DrawRect(const plat::PrintRect& rect) override { drawRect(rect); }
    std::string PrintJobTitle() override { return printJobTitle(); }

    const ItemVector& PreviewItems() const { return *m_vecItemPreview; }
    const ItemVector& PrintItems() const { return *m_vecItemPrint; }

private:
    // What CanPrint needs of an item's thumbnail, looked up once per dialog run.
    struct ThumbnailShape
    {
        bool known = false;
        bool present = false;
        long width = 0;
        long height = 0;
    };
    XpSharedPtr<XpPixmapBase> thumbnailOf(long index);
    // Adds the parts of item `index` to a cell.
    void addParts(IndexPrintItem& cell, long index, XpSharedPtr<XpPixmapBase> image, long partHeight,
                  long fontSize) const;

    IndexPrintDialogController* m_pParent = nullptr;
    const plat::PrintInfo* m_pCurrentPrintInfo = nullptr;
    ContentsVector* m_pVecContents = nullptr;
    std::unique_ptr<ItemVector> m_vecItemPreview;
    std::unique_ptr<ItemVector> m_vecItemPrint;
    int32_t m_nIndexCountX = 0;
    int32_t m_nIndexCountY = 0;
    int32_t m_DrawContentsMode = 0;
    int32_t m_nBeginItem = 0;
    std::atomic<int32_t> m_colorSpaceForPrint{1};
    std::vector<ThumbnailShape> m_thumbnailShapes;
    // Cells of the previewed first page: the page loop reads it on its thread while the screen preview
    // may be laid out again on main.
    std::atomic<long> m_previewCells{0};
};
