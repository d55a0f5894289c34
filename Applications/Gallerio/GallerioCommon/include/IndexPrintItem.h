#pragma once

// One cell of an index-print page: a rectangle that stacks its parts (image, text lines, rating marks,
// colour-label squares) from its lower edge upwards and draws them into the current drawing context.
// Rectangles are in the drawing's y-up coordinates: a rectangle's `top` is its lower edge.

#include <vector>

#include "GaUIPainter.h"
#include "HbContents.h"
#include "XpColor.h"
#include "XpGeometry.h"
#include "XpPixmap.h"
#include "XpSharedPtr.h"
#include "XpString.h"

// Passed to every print call: true when the output goes to the printer, false on screen.
struct IndexPrintInfo
{
    bool m_bPrinting = false;
};

// The drawing operations of the parts. Rectangles are y-up; the current context's y-up height maps them.
class IndexPrintPainter
{
public:
    void FillRect(const IndexPrintInfo& info, const XpRectTemplate<long>& rect, XpColor color);
    void DrawRect(const IndexPrintInfo& info, const XpRectTemplate<long>& rect, XpColor color);
    // Courier at `fontSize` points, wrapped and clipped to the rectangle.
    void DrawText(const IndexPrintInfo& info, XpStringT<char> text, const XpRectTemplate<long>& rect,
                  long fontSize);
    void DrawPixmap(const IndexPrintInfo& info, XpSharedPtr<XpPixmapBase> pixmap,
                    const XpRectTemplate<long>& destination, const XpRectTemplate<long>& clip);
    void DrawPixmap(const IndexPrintInfo& info, XpSharedPtr<GaUIPainterPixmap> icon,
                    const XpRectTemplate<long>& destination, const XpRectTemplate<long>& clip);
};

class IndexPrintItemParts : public IndexPrintPainter
{
public:
    IndexPrintItemParts(long height, const XpSizeTemplate<long>& inset) : m_nHeight(height), m_sizeInset(inset) {}
    virtual ~IndexPrintItemParts() = default;
    // Whether the valid parts rectangle is non-empty; draws nothing.
    virtual bool Print(const IndexPrintInfo& info);
    virtual bool CanPrint() const { return true; }

    // The parts rectangle less the inset on the left and right and at top and bottom.
    void GetValidPartsRect(XpRectTemplate<long>& rect) const;

    XpRectTemplate<long> m_rectParts{0, 0, 0, 0};
    long m_nHeight; // -1: a share of the height the fixed parts leave
    XpSizeTemplate<long> m_sizeInset;
};

class IndexPrintItemPartsPixmap : public IndexPrintItemParts
{
public:
    using IndexPrintItemParts::IndexPrintItemParts;
};

class IndexPrintItemPartsImage : public IndexPrintItemPartsPixmap
{
public:
    IndexPrintItemPartsImage(long height, const XpSizeTemplate<long>& inset, XpSharedPtr<XpPixmapBase> pixmap)
        : IndexPrintItemPartsPixmap(height, inset), m_pPixmap(std::move(pixmap))
    {
    }
    bool Print(const IndexPrintInfo& info) override;
    bool CanPrint() const override;

private:
    // The pixmap fitted inside the valid rectangle and centred there.
    XpRectTemplate<long> fittedRect() const;

    XpSharedPtr<XpPixmapBase> m_pPixmap;
};

class IndexPrintItemPartsText : public IndexPrintItemParts
{
public:
    IndexPrintItemPartsText(long height, const XpSizeTemplate<long>& inset, const XpStringT<char>& text,
                            long fontSize)
        : IndexPrintItemParts(height, inset), m_strText(text), m_nFontSize(fontSize)
    {
    }
    bool Print(const IndexPrintInfo& info) override;

private:
    XpStringT<char> m_strText;
    long m_nFontSize;
};

class IndexPrintItemPartsRanking : public IndexPrintItemPartsPixmap
{
public:
    IndexPrintItemPartsRanking(long height, const XpSizeTemplate<long>& inset, HbRanking ranking)
        : IndexPrintItemPartsPixmap(height, inset), m_ranking(ranking)
    {
    }
    bool Print(const IndexPrintInfo& info) override;

private:
    HbRanking m_ranking;
};

class IndexPrintItemPartsLabel : public IndexPrintItemPartsPixmap
{
public:
    IndexPrintItemPartsLabel(long height, const XpSizeTemplate<long>& inset, HbLabel label)
        : IndexPrintItemPartsPixmap(height, inset), m_label(label)
    {
    }
    bool Print(const IndexPrintInfo& info) override;

private:
    HbLabel m_label;
};

class IndexPrintItem
{
public:
    explicit IndexPrintItem(const XpRectTemplate<long>& rect = XpRectTemplate<long>(0, 0, 0, 0)) : m_rectItem(rect) {}

    // Appends the part, or puts it in front of all others.
    bool AddParts(XpSharedPtr<IndexPrintItemParts> parts, bool append);
    bool AddPartsImage(long height, const XpSizeTemplate<long>& inset, XpSharedPtr<XpPixmapBase> pixmap,
                       bool append);
    bool AddPartsText(long height, const XpSizeTemplate<long>& inset, const XpStringT<char>& text, long fontSize,
                      bool append);
    bool AddPartsRanking(long height, const XpSizeTemplate<long>& inset, HbRanking ranking, bool append);
    bool AddPartsLabel(long height, const XpSizeTemplate<long>& inset, HbLabel label, bool append);

    // Stacks the parts from the lower edge up; false (parts untouched) when they do not fit.
    bool Arrange();
    bool CanPrint() const;
    bool Print(const IndexPrintInfo& info);

    const std::vector<XpSharedPtr<IndexPrintItemParts>>& GetParts() const { return m_vecParts; }

    std::vector<XpSharedPtr<IndexPrintItemParts>> m_vecParts;
    XpRectTemplate<long> m_rectItem;
    XpSizeTemplate<long> m_sizeInnerMargin{0, 0};
};
