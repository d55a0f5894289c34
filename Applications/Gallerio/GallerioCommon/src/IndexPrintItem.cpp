/*
 * Lays out and draws one item of an index print as a stack of parts: image, text, ranking marks
 * and label marks. Parts are added with a fixed height, or with -1 for a share of the height left
 * over. Arrange then gives each part its rectangle, so it has to run after the parts are added and
 * before CanPrint and Print, which work from those rectangles. A part takes its inset off the
 * rectangle and draws through the IndexPrintPainter helpers into the current drawing context;
 * without a context nothing appears.
 */
#include "IndexPrintItem.h"

#include <QImage>
#include <QPainter>

#include <array>

#include "GaIconManager.h"
#include "XpBitmapImage.h"
#include "XpPixmapDrawing.h"
#include "plat/Bitmap.h"
#include "plat/CurrentContext.h"
#include "plat/DrawingContext.h"

namespace
{

QRectF deviceRect(const plat::DrawingContext& context, const XpRectTemplate<long>& rect)
{
    return context.YUpRect(static_cast<double>(rect.left), static_cast<double>(rect.top),
                           static_cast<double>(rect.Width()), static_cast<double>(rect.Height()));
}

// The whole image into `destination`, clipped, source-over at full opacity.
void drawImage(const QImage& image, const XpRectTemplate<long>& destination, const XpRectTemplate<long>& clip)
{
    plat::DrawingContext* context = plat::CurrentContext();
    if (context == nullptr || !context->IsValid() || image.isNull() || destination.IsEmpty())
        return;
    QPainter& painter = context->Painter();
    // Save and restore enclose the clip, opacity and other settings, so the next drawing call
    // finds the painter as it was.
    painter.save();
    // Intersecting keeps a clip that is already set on the painter in force; replacing it could
    // let the image spill outside.
    painter.setClipRect(deviceRect(*context, clip), Qt::IntersectClip);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(deviceRect(*context, destination), image, QRectF(0, 0, image.width(), image.height()));
    painter.restore();
}

// The first square of a row of marks: at the valid rectangle's left and lower edge, as wide as it is tall.
XpRectTemplate<long> firstMark(const XpRectTemplate<long>& valid)
{
    return XpRectTemplate<long>(valid.left, valid.top, valid.left + valid.Height(), valid.bottom);
}

constexpr long kMarkGap = 4;

} // namespace

void IndexPrintPainter::FillRect(const IndexPrintInfo&, const XpRectTemplate<long>& rect, XpColor color)
{
    plat::DrawingContext* context = plat::CurrentContext();
    if (context == nullptr || !context->IsValid())
        return;
    // Qt expects channels from 0 to 1 here, so the integer channels are divided by 255.
    const QColor fill = QColor::fromRgbF(color.GetIntRed() / 255.0f, color.GetIntGreen() / 255.0f,
                                         color.GetIntBlue() / 255.0f, color.GetIntAlpha() / 255.0f);
    context->Painter().fillRect(deviceRect(*context, rect), fill);
}

void IndexPrintPainter::DrawRect(const IndexPrintInfo&, const XpRectTemplate<long>&, XpColor) {}

void IndexPrintPainter::DrawText(const IndexPrintInfo&, XpStringT<char> text, const XpRectTemplate<long>& rect,
                                 long fontSize)
{
    plat::DrawingContext* context = plat::CurrentContext();
    if (context == nullptr || text.GetBuffer() == nullptr)
        return;
    plat::DrawTextInRect(*context, text.GetBuffer(), static_cast<double>(rect.left), static_cast<double>(rect.top),
                         static_cast<double>(rect.Width()), static_cast<double>(rect.Height()), "Courier",
                         static_cast<double>(fontSize));
}

void IndexPrintPainter::DrawPixmap(const IndexPrintInfo&, XpSharedPtr<XpPixmapBase> pixmap,
                                   const XpRectTemplate<long>& destination, const XpRectTemplate<long>& clip)
{
    // A pixmap without pixels, or whose first plane is not 32 bits deep, is skipped silently; the
    // caller gets no sign of it.
    if (!pixmap || !XpPixmapHoldsPixels(*pixmap) || pixmap->GetPlaneDepth(0) != 32)
        return;
    // The wrapper lives until the end of this call, which is long enough for the drawing below.
    const std::unique_ptr<plat::Bitmap> image =
        XpWrapBitmapImage(static_cast<const XpBitmapImage*>(pixmap->GetPrivateHandle()));
    if (image)
        drawImage(image->ImageInSRGB(), destination, clip);
}

void IndexPrintPainter::DrawPixmap(const IndexPrintInfo&, XpSharedPtr<GaUIPainterPixmap> icon,
                                   const XpRectTemplate<long>& destination, const XpRectTemplate<long>& clip)
{
    if (!icon || icon->NativeImage() == nullptr)
        return;
    drawImage(icon->NativeImage()->Image(), destination, clip);
}

// Draws nothing itself: it tells whether the inset leaves any area. The Print methods of the
// derived parts call it first and stop when it says no.
bool IndexPrintItemParts::Print(const IndexPrintInfo&)
{
    XpRectTemplate<long> valid;
    GetValidPartsRect(valid);
    return !valid.IsEmpty();
}

void IndexPrintItemParts::GetValidPartsRect(XpRectTemplate<long>& rect) const
{
    // Inflating by the negative inset shrinks the rectangle. A large inset can leave it empty,
    // which is what Print tests for.
    rect = m_rectParts;
    rect.Inflate(-m_sizeInset.w, -m_sizeInset.h);
}

// Uses the pixmap without a test, so callers check the pointer first, as CanPrint and Print do.
XpRectTemplate<long> IndexPrintItemPartsImage::fittedRect() const
{
    XpRectTemplate<long> valid;
    GetValidPartsRect(valid);
    // Starts with the pixmap's own size at the origin, and is then fitted into the valid rectangle
    // and centred there.
    XpRectTemplate<long> fitted(0, 0, m_pPixmap->Width(), m_pPixmap->Height());
    fitted.FitInsideAndArrangeCenter(valid);
    return fitted;
}

bool IndexPrintItemPartsImage::CanPrint() const
{
    return m_pPixmap && !fittedRect().IsEmpty();
}

bool IndexPrintItemPartsImage::Print(const IndexPrintInfo& info)
{
    if (!IndexPrintItemParts::Print(info) || !m_pPixmap || !XpPixmapHoldsPixels(*m_pPixmap))
        return false;
    XpRectTemplate<long> valid;
    GetValidPartsRect(valid);
    DrawPixmap(info, m_pPixmap, fittedRect(), valid);
    return true;
}

bool IndexPrintItemPartsText::Print(const IndexPrintInfo& info)
{
    if (!IndexPrintItemParts::Print(info))
        return false;
    XpRectTemplate<long> valid;
    GetValidPartsRect(valid);
    DrawText(info, m_strText, valid, m_nFontSize);
    return true;
}

bool IndexPrintItemPartsRanking::Print(const IndexPrintInfo& info)
{
    if (!IndexPrintItemParts::Print(info))
        return false;
    XpRectTemplate<long> valid;
    GetValidPartsRect(valid);
    XpRectTemplate<long> mark = firstMark(valid);
    // With a valid height of 20 the marks are 20 wide and begin 0, 24, 48, 72 and 96 from the left
    // edge. In a narrow part they are not made smaller; the valid rectangle, passed as the clip,
    // cuts them off.
    const long step = mark.Width() + kMarkGap;
    // Rankings count from 0, so ranking 2 fills three marks and 4 fills all five. A value outside
    // 0 to 4 fills none, but the five empty marks are still drawn.
    const long filled = m_ranking >= 0 && m_ranking <= 4 ? m_ranking + 1 : 0;
    GaIconManager* icons = GaIconManager::Instance();
    for (long position = 1; position <= 5; ++position)
    {
        DrawPixmap(info, icons->GetIcon(position <= filled ? 1 : 0), mark, valid);
        mark.Offset(step, 0);
    }
    return true;
}

bool IndexPrintItemPartsLabel::Print(const IndexPrintInfo& info)
{
    if (!IndexPrintItemParts::Print(info))
        return false;
    struct Entry
    {
        HbLabel bit;
        XpSharedPtr<GaUIPainterPixmap> on;
        XpSharedPtr<GaUIPainterPixmap> off;
    };
    // Built at the first label print and then shared by all label parts, so the icons stay
    // referenced from then on. The order of the entries is the order of the marks from left to
    // right.
    static const std::array<Entry, 3> table = []
    {
        GaIconManager* icons = GaIconManager::Instance();
        return std::array<Entry, 3>{Entry{1, icons->GetIcon(2), icons->GetIcon(3)},
                                    Entry{2, icons->GetIcon(4), icons->GetIcon(5)},
                                    Entry{4, icons->GetIcon(6), icons->GetIcon(7)}};
    }();
    XpRectTemplate<long> valid;
    GetValidPartsRect(valid);
    XpRectTemplate<long> mark = firstMark(valid);
    const long step = mark.Width() + kMarkGap;
    for (const Entry& entry : table)
    {
        // Each bit is tested on its own: label 5 has bits 1 and 4 set and gives on, off, on.
        DrawPixmap(info, (m_label & entry.bit) != 0 ? entry.on : entry.off, mark, valid);
        mark.Offset(step, 0);
    }
    return true;
}

// Without append the part goes in front of the others, so several such calls end up in reverse
// order. A new part has no place until Arrange runs again.
bool IndexPrintItem::AddParts(XpSharedPtr<IndexPrintItemParts> parts, bool append)
{
    if (append)
        m_vecParts.push_back(std::move(parts));
    else
        m_vecParts.insert(m_vecParts.begin(), std::move(parts));
    return true;
}

bool IndexPrintItem::AddPartsImage(long height, const XpSizeTemplate<long>& inset, XpSharedPtr<XpPixmapBase> pixmap,
                                   bool append)
{
    return AddParts(XpSharedPtr<IndexPrintItemParts>(new IndexPrintItemPartsImage(height, inset, std::move(pixmap))),
                    append);
}

bool IndexPrintItem::AddPartsText(long height, const XpSizeTemplate<long>& inset, const XpStringT<char>& text,
                                  long fontSize, bool append)
{
    return AddParts(XpSharedPtr<IndexPrintItemParts>(new IndexPrintItemPartsText(height, inset, text, fontSize)),
                    append);
}

bool IndexPrintItem::AddPartsRanking(long height, const XpSizeTemplate<long>& inset, HbRanking ranking, bool append)
{
    return AddParts(XpSharedPtr<IndexPrintItemParts>(new IndexPrintItemPartsRanking(height, inset, ranking)), append);
}

bool IndexPrintItem::AddPartsLabel(long height, const XpSizeTemplate<long>& inset, HbLabel label, bool append)
{
    return AddParts(XpSharedPtr<IndexPrintItemParts>(new IndexPrintItemPartsLabel(height, inset, label)), append);
}

// Shares out the height inside the margin. With 300 available and parts of 40, -1, 60 and -1, the
// fixed ones take 100 and each flexible one gets 100. Both failure exits come before any rectangle
// is changed, so the parts then keep their earlier places.
bool IndexPrintItem::Arrange()
{
    XpRectTemplate<long> inner = m_rectItem;
    inner.Inflate(-m_sizeInnerMargin.w, -m_sizeInnerMargin.h);
    if (inner.IsEmpty())
        return false;
    long fixed = 0;
    long flexible = 0;
    for (const XpSharedPtr<IndexPrintItemParts>& parts : m_vecParts)
    {
        if (parts->m_nHeight == -1)
            ++flexible;
        else
            fixed += parts->m_nHeight;
    }
    // An exact fit is accepted; flexible parts then get a height of 0.
    if (inner.Height() < fixed)
        return false;
    // Whole-number division: a remainder, such as 1 out of 201 shared by two, stays unused after
    // the last part.
    const long share = flexible != 0 ? (inner.Height() - fixed) / flexible : 0;
    XpRectTemplate<long> running = inner;
    for (const XpSharedPtr<IndexPrintItemParts>& parts : m_vecParts)
    {
        running.bottom = running.top + (parts->m_nHeight == -1 ? share : parts->m_nHeight);
        parts->m_rectParts = running;
        running.top = running.bottom;
    }
    return true;
}

// An item without parts cannot be printed, and a single part that refuses is enough to refuse the
// whole item.
bool IndexPrintItem::CanPrint() const
{
    if (m_vecParts.empty())
        return false;
    for (const XpSharedPtr<IndexPrintItemParts>& parts : m_vecParts)
        if (!parts->CanPrint())
            return false;
    return true;
}

// The results of the parts are ignored, so one without room does not stop the others. The result
// is true in every case; CanPrint is the method to ask beforehand.
bool IndexPrintItem::Print(const IndexPrintInfo& info)
{
    for (const XpSharedPtr<IndexPrintItemParts>& parts : m_vecParts)
        parts->Print(info);
    return true;
}
