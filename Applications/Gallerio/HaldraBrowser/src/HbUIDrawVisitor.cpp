/*
 * Paints browser entries onto the pixmap of a screen. SetScreen must come first: it wraps the
 * pixmap in a bitmap and opens a drawing context on it, and without that context fillRect and
 * drawPixmap return without painting. Frames, shadows and the box of a stack mark are built from
 * fillRect, and pictures go through the longest drawPixmap overload. Text takes another path,
 * through the application's text manager with the screen's own handle. drawThumbnail ties these
 * together for one entry and chooses between a broken badge, a loading box and the picture.
 */
#include "HbUIDrawVisitor.h"

#include <QColor>
#include <QPainter>

#include <algorithm>
#include <cstdio>

#include "GfTextManager.h"
#include "HbApplication.h"
#include "HbContents.h"
#include "HbUIObject.h"
#include "HbUIObjectContents.h"
#include "HbUIScreen.h"
#include "PictureVersion.h"
#include "XpPixmapDrawing.h"
#include "plat/CurrentContext.h"

const XpColor SHADOWCOLOR_DARK(123, 123, 123, 255);
const XpColor SHADOWCOLOR_LIGHT(185, 185, 185, 255);

namespace
{

// Components are not clamped by XpColor; the painter wants 0 to 255.
int component(long value)
{
    return static_cast<int>(std::clamp(value, 0L, 255L));
}

QColor toQColor(const XpColor& colour)
{
    return QColor(component(colour.GetIntRed()), component(colour.GetIntGreen()),
                  component(colour.GetIntBlue()), component(colour.GetIntAlpha()));
}

GfTextManager* textManager()
{
    HbApplication* application = HbGetApplication();
    return application != nullptr ? application->GetTextManager() : nullptr;
}

constexpr long kStackMarkFontSize = 14;
constexpr long kStackMarkTextFlags = kGfTextRight;

} // namespace

HbUIDrawVisitor::HbUIDrawVisitor() = default;

HbUIDrawVisitor::~HbUIDrawVisitor()
{
    // Releases the scope, context and bitmap in the order releaseScreen keeps, whatever the order
    // of the members.
    SetScreen(nullptr);
}

void HbUIDrawVisitor::releaseScreen()
{
    // The scope restores the context that was current before the bind, so it goes before its painter.
    m_currentScope.reset();
    m_context.reset();
    m_bitmap.reset();
}

void HbUIDrawVisitor::SetScreen(HbUIScreen* screen)
{
    // The old screen is let go before any check, so a failure below leaves the visitor with no
    // context rather than the previous one.
    releaseScreen();
    m_screen = screen;
    if (screen == nullptr || screen->GetPixmap() == nullptr)
    {
        return;
    }
    std::unique_ptr<plat::Bitmap> bitmap =
        XpWrapBitmapImage(static_cast<const XpBitmapImage*>(screen->GetPixmap()->GetPrivateHandle()));
    if (!bitmap)
    {
        return;
    }
    // Built in locals and moved into the members only when valid. Moving the owning pointers does
    // not move the objects, so the bitmap the context was made on keeps its address.
    auto context = std::make_unique<plat::DrawingContext>(*bitmap);
    if (!context->IsValid())
    {
        return;
    }
    m_bitmap = std::move(bitmap);
    m_context = std::move(context);
    m_currentScope = std::make_unique<plat::CurrentContextScope>(m_context.get());
}

HbUIDrawVisitor& HbUIDrawVisitor::SetLayer(LayerType layer)
{
    m_layer = layer;
    return *this;
}

HbUIDrawVisitor& HbUIDrawVisitor::SetQuality(long quality)
{
    m_quality = quality;
    return *this;
}

HbUIDrawVisitor& HbUIDrawVisitor::SetTextManagerHandle(void* handle)
{
    m_textManagerHandle = handle;
    return *this;
}

void HbUIDrawVisitor::drawSimpleText(const XpStringT<char>& text, const XpRectTemplate<long>& rect,
                                     long fontSize, long flags, const XpColor& colour)
{
    if (GfTextManager* manager = textManager())
    {
        manager->Draw(m_textManagerHandle, m_screen != nullptr ? m_screen->GetPrivateHandle() : nullptr, text,
                      rect, fontSize, colour, flags);
    }
}

void HbUIDrawVisitor::drawSimpleText(const XpStringT<char>& text, long x, long y, long fontSize, long flags,
                                     const XpColor& colour)
{
    // A point is passed as a rectangle without area, marked by kGfTextPointMode.
    drawSimpleText(text, XpRectTemplate<long>(x, y, x, y), fontSize, flags | kGfTextPointMode, colour);
}

void HbUIDrawVisitor::fillRect(const XpRectTemplate<long>& rect, const XpColor& colour)
{
    // Lets callers pass what is left after shrinking: a box two pixels wide has an interior of
    // width 0, which paints nothing.
    if (!m_context || rect.IsEmpty())
    {
        return;
    }
    m_context->Painter().fillRect(QRect(static_cast<int>(rect.left), static_cast<int>(rect.top),
                                        static_cast<int>(rect.Width()), static_cast<int>(rect.Height())),
                                  toQColor(colour));
}

void HbUIDrawVisitor::fillRect(const XpRectTemplate<long>& rect, const XpColor& fill, const XpColor& frame)
{
    frameRect(rect, frame);
    fillRect(XpRectTemplate<long>(rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1), fill);
}

void HbUIDrawVisitor::frameRect(const XpRectTemplate<long>& rect, const XpColor& colour)
{
    const long l = rect.left;
    const long t = rect.top;
    const long r = rect.right;
    const long b = rect.bottom;
    // Right and bottom are exclusive, so the last column is r - 1 and the last row b - 1.
    fillRect(XpRectTemplate<long>(l, t, r, t + 1), colour);
    fillRect(XpRectTemplate<long>(l, b - 1, r, b), colour);
    fillRect(XpRectTemplate<long>(l, t, l + 1, b), colour);
    fillRect(XpRectTemplate<long>(r - 1, t, r, b), colour);
}

void HbUIDrawVisitor::roundRect(const XpRectTemplate<long>& rect, const XpColor& colour)
{
    const long l = rect.left;
    const long t = rect.top;
    const long r = rect.right;
    const long b = rect.bottom;
    // The strips stop one pixel short of the corners: for 0,0 to 10,6 the top strip covers columns
    // 1 to 8. The four corner pixels keep what was beneath them.
    fillRect(XpRectTemplate<long>(l + 1, t, r - 1, t + 1), colour);
    fillRect(XpRectTemplate<long>(l + 1, b - 1, r - 1, b), colour);
    fillRect(XpRectTemplate<long>(l, t + 1, l + 1, b - 1), colour);
    fillRect(XpRectTemplate<long>(r - 1, t + 1, r, b - 1), colour);
}

void HbUIDrawVisitor::fillRoundRect(const XpRectTemplate<long>& rect, const XpColor& fill,
                                    const XpColor& frame)
{
    fillRect(XpRectTemplate<long>(rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1), fill);
    roundRect(rect, frame);
}

void HbUIDrawVisitor::drawPixmap(XpSharedPtr<XpPixmapBase> pixmap, long dx, long dy, long dw, long dh,
                                 long sx, long sy, long sw, long sh, unsigned char /*alpha*/)
{
    // Zero or negative sizes are refused here, before sw and sh serve as divisors. The pixmap must
    // have 32 bits per pixel, as its handle is wrapped as a bitmap image below.
    if (!m_context || !pixmap || dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0 || pixmap->GetPlaneDepth(0) != 32 ||
        !XpPixmapHoldsPixels(*pixmap))
    {
        return;
    }
    // Reading past the pixmap would paint whatever lies beyond its rows: keep the source inside it and
    // give the destination the same share of its size, so the scale stays that of the whole request.
    XpRectTemplate<long> source;
    if (!source.Intersect(XpRectTemplate<long>(sx, sy, sx + sw, sy + sh),
                          XpRectTemplate<long>(0, 0, pixmap->Width(), pixmap->Height())))
    {
        return;
    }
    // Taken from the whole request, not from the clipped source. With sx -10, sw 100, dx 0, dw 200
    // and a pixmap at least 90 wide, the scale is 2; clipping removes 10 source columns, so the
    // target starts at 20 and is 180 wide.
    const double scaleX = static_cast<double>(dw) / static_cast<double>(sw);
    const double scaleY = static_cast<double>(dh) / static_cast<double>(sh);
    const QRectF target(static_cast<double>(dx) + static_cast<double>(source.left - sx) * scaleX,
                        static_cast<double>(dy) + static_cast<double>(source.top - sy) * scaleY,
                        static_cast<double>(source.Width()) * scaleX,
                        static_cast<double>(source.Height()) * scaleY);
    std::unique_ptr<plat::Bitmap> image =
        XpWrapBitmapImage(static_cast<const XpBitmapImage*>(pixmap->GetPrivateHandle()));
    if (!image)
    {
        return;
    }
    QPainter& painter = m_context->Painter();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QRectF from(static_cast<double>(source.left), static_cast<double>(source.top),
                      static_cast<double>(source.Width()), static_cast<double>(source.Height()));
    // A scaled image of many rows is handed to worker threads and waited for, which costs more than a
    // thumbnail's few rows. Bands of rows clipped out of the same drawing stay on this thread; each
    // pixel is still sampled through the whole image's transform, so the result is the same.
    constexpr int kBandRows = 64;
    const QRect area = target.toAlignedRect();
    // Bands are cut along rows of the target, which match device rows under a plain translation,
    // so other transforms use the single draw.
    if (area.height() <= kBandRows || painter.transform().type() > QTransform::TxTranslate)
    {
        painter.drawImage(target, image->Image(), from);
        return;
    }
    // QRect::bottom is the last row inside, hence <= here and + 1 below. A height of 150 gives
    // bands of 64, 64 and 22 rows.
    for (int y = area.top(); y <= area.bottom(); y += kBandRows)
    {
        // Without save and restore each band's clip would be intersected with the one before,
        // leaving nothing to paint after the first.
        painter.save();
        painter.setClipRect(QRect(area.left(), y, area.width(), std::min(kBandRows, area.bottom() + 1 - y)),
                            Qt::IntersectClip);
        painter.drawImage(target, image->Image(), from);
        painter.restore();
    }
}

void HbUIDrawVisitor::drawPixmap(XpSharedPtr<XpPixmapBase> pixmap, long x, long y, long w, long h,
                                 unsigned char alpha)
{
    if (!pixmap)
    {
        return;
    }
    // Read before the pixmap is moved away; inside the call the order of evaluating the arguments
    // is not fixed.
    const long width = pixmap->Width();
    const long height = pixmap->Height();
    drawPixmap(std::move(pixmap), x, y, w, h, 0, 0, width, height, alpha);
}

void HbUIDrawVisitor::drawPixmap(XpSharedPtr<XpPixmapBase> pixmap, const XpRectTemplate<long>& rect,
                                 unsigned char alpha, bool fit)
{
    if (!pixmap)
    {
        return;
    }
    if (!fit)
    {
        drawPixmap(std::move(pixmap), rect.left, rect.top, rect.Width(), rect.Height(), alpha);
        return;
    }
    long width = 0;
    long height = 0;
    XpRectTemplate<long>::GetFitRect(pixmap->Width(), pixmap->Height(), rect.Width(), rect.Height(), width,
                                     height);
    // Half of the unused space goes on each side: a fitted width of 120 in 160 shifts the picture
    // by 20.
    drawPixmap(std::move(pixmap), rect.left + (rect.Width() - width) / 2,
               rect.top + (rect.Height() - height) / 2, width, height, alpha);
}

void HbUIDrawVisitor::ClearScreen()
{
    if (m_screen == nullptr || m_screen->GetPixmap() == nullptr)
    {
        return;
    }
    const XpPixmapBase& pixmap = *m_screen->GetPixmap();
    fillRect(XpRectTemplate<long>(0, 0, pixmap.Width(), pixmap.Height()), m_screen->GetBackGroundColor());
}

bool HbUIDrawVisitor::isVisibleObject(HbUIObject* object) const
{
    return object->GetCurAlpha() > 0 &&
           XpRectTemplate<long>::IsIntersected(object->GetCurRect(), m_visibleRect);
}

void HbUIDrawVisitor::drawStackMark(long x, long y, long count)
{
    // Enough for a 64-bit long: 19 digits, a sign and the terminator.
    char digits[24];
    std::snprintf(digits, sizeof digits, "%ld", count);
    const XpStringT<char> text(digits);
    GfTextManager* manager = textManager();
    const XpSizeTemplate<long> size =
        manager != nullptr ? manager->GetTextSize(text, kStackMarkFontSize) : XpSizeTemplate<long>(0, 0);
    // x, y is the top right corner, so the box grows leftwards with the text. Text of 16 by 12
    // gives a box of 20 by 14, and the Inflate below takes the same 2 and 1 per side off again.
    XpRectTemplate<long> box(x - (size.w + 4), y, x, y + size.h + 2);
    fillRect(box, XpColor(0, 0, 0, 255), XpColor(255, 255, 255, 255));
    box.Inflate(-2, -1);
    drawSimpleText(text, box, kStackMarkFontSize, kStackMarkTextFlags, XpColor(255, 255, 255, 255));
}

void HbUIDrawVisitor::drawShadow(long left, long top, long width, long height)
{
    // Two L-shaped lines lie outside the picture, the light one a pixel further right and down.
    // For 100 by 50 at 0,0 the dark lines are column 100 and row 50, the light ones column 101 and
    // row 51, so two pixels past the right and bottom edges are painted.
    fillRect(XpRectTemplate<long>(left + width, top, left + width + 1, top + height + 1), SHADOWCOLOR_DARK);
    fillRect(XpRectTemplate<long>(left, top + height, left + width + 1, top + height + 1), SHADOWCOLOR_DARK);
    fillRect(XpRectTemplate<long>(left + width + 1, top + 1, left + width + 2, top + height + 2),
             SHADOWCOLOR_LIGHT);
    fillRect(XpRectTemplate<long>(left + 1, top + height + 1, left + width + 2, top + height + 2),
             SHADOWCOLOR_LIGHT);
}

void HbUIDrawVisitor::drawThumbnail(HbUIObjectContents* object, const XpRectTemplate<long>& rect,
                                    bool showStackMark)
{
    // A strong copy: the item and its pictures stay alive for the whole draw whatever the keeper evicts.
    const XpSharedPtr<HbContents> item = object->GetContents();
    if (!item)
    {
        return;
    }
    const long alpha = object->GetCurAlpha();
    // Clamped before narrowing, since 256 would wrap to 0.
    const unsigned char pixmapAlpha = static_cast<unsigned char>(std::clamp(alpha, 0L, 255L));
    const long width = rect.Width();
    const long height = rect.Height();

    XpSharedPtr<XpPixmapBase> picture;
    // A negative state sends the entry to the badge drawing. If no badge is to be had, nothing is
    // drawn at all.
    if (item->GetThumbnailState(object->GetVersion()) < 0)
    {
        HbApplication* application = HbGetApplication();
        picture = application != nullptr ? application->GetBadgeManager()->GetPixmapIfBroken(item)
                                         : XpSharedPtr<XpPixmapBase>();
        if (!picture)
        {
            return;
        }
        const XpColor background = m_screen != nullptr ? m_screen->GetBackGroundColor() : g_whiteColor;
        // Fades by mixing towards the screen's background: alpha 0 gives the background, and a
        // difference of 200 at alpha 128 adds 100. The shift divides by 256, so 255 falls just
        // short of the full colour.
        const XpColor border = background + (((g_broken_thumbnail_edge_color - background) * alpha) >> 8);
        const XpColor fill = background + (((g_whiteColor - background) * alpha) >> 8);
        fillRect(rect, fill, border);
        if (width <= 2 || height <= 2)
        {
            return;
        }
        long badgeWidth = picture->Width();
        long badgeHeight = picture->Height();
        // A badge that fits keeps its own size. The 4 leaves the frame and one more pixel free on
        // each side.
        if (badgeWidth > width - 4 || badgeHeight > height - 4)
        {
            XpRectTemplate<long>::GetFitRect(picture->Width(), picture->Height(), width - 4, height - 4,
                                             badgeWidth, badgeHeight);
        }
        const long left = rect.left + (width - badgeWidth) / 2;
        const long top = rect.top + (height - badgeHeight) / 2;
        drawPixmap(picture, left, top, badgeWidth, badgeHeight, pixmapAlpha);
        drawShadow(left, top, badgeWidth, badgeHeight);
        return;
    }

    // An entry for a version shows that version's thumbnail and does not fall back on the large
    // image, which is fetched without a version number.
    if (object->GetVersion() != -1)
    {
        picture = item->GetThumbnail(object->GetVersion());
    }
    else if (width > 160 || height > 160)
    {
        // Past 160 on either side the large image is preferred, otherwise the thumbnail; the other
        // one serves when the preferred one is not there.
        picture = item->GetLargeImage();
        if (!picture)
        {
            picture = item->GetThumbnail(-1);
        }
    }
    else
    {
        picture = item->GetThumbnail(-1);
        if (!picture)
        {
            picture = item->GetLargeImage();
        }
    }
    if (!picture)
    {
        fillRect(rect, g_whiteColor, g_thumbnailLoadingEdgeColor);
        return;
    }
    if (width <= 2 || height <= 2)
    {
        return;
    }
    long fittedWidth = 0;
    long fittedHeight = 0;
    XpRectTemplate<long>::GetFitRect(picture->Width(), picture->Height(), width, height, fittedWidth,
                                     fittedHeight);
    const long left = rect.left + (width - fittedWidth) / 2;
    const long top = rect.top + (height - fittedHeight) / 2;
    drawPixmap(picture, left, top, fittedWidth, fittedHeight, pixmapAlpha);
    drawShadow(left, top, fittedWidth, fittedHeight);
    if (showStackMark)
    {
        // The mark sits at the picture's own top right corner rather than that of rect, and is
        // drawn only for more than one version.
        const XpSharedPtr<tavu_ostrel_utility::ReadOnlyPicVersionMgr> versions =
            item->GetReadOnlyPicVersionMgr();
        if (versions && versions->GetNumPicVersion() > 1)
        {
            drawStackMark(left + fittedWidth, top, static_cast<long>(versions->GetNumPicVersion()));
        }
    }
}
