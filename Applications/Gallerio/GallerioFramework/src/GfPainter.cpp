/*
 * Paints rectangles, lines, text and pixmaps into the backing bitmap of a native view. The
 * outermost acquire records the view's size and has the surface open a drawing context over the
 * bitmap, which also becomes the thread's current context for text. Shapes and images ask the
 * surface for that context on each call and do nothing without one, so painting belongs between
 * acquire and release. The last release closes the context and, outside a paint pass, invalidates
 * the painted area so that the new pixels get shown.
 */
#include "GfPainter.h"

#include <QPen>

#include <algorithm>

#include "GfApplication.h"
#include "GfControl.h"
#include "GfTextManager.h"
#include "XpDebugHooks.h"
#include "XpPixmap.h"
#include "XpPixmapDrawing.h"
#include "plat/CurrentContext.h"
#include "plat/DrawingContext.h"
#include "plat/NativeView.h"

namespace
{

QColor toQColor(const XpColor& colour)
{
    return QColor(static_cast<int>(colour.GetIntRed()), static_cast<int>(colour.GetIntGreen()),
                  static_cast<int>(colour.GetIntBlue()), static_cast<int>(colour.GetIntAlpha()));
}

XpRectTemplate<long> wholeRect(const XpSizeTemplate<long>& size)
{
    return XpRectTemplate<long>(0, 0, size.w, size.h);
}

} // namespace

GfPaintSurface::GfPaintSurface() = default;
GfPaintSurface::~GfPaintSurface() = default;

// The rectangle given here replaces the full-surface one in acquireHDC, and the flag keeps
// releaseHDC from invalidating the view. Both read the flag at that moment, so endExternal has to
// follow the last release of the paint.
void GfPaintSurface::beginExternal(const XpRectTemplate<long>& dirty)
{
    m_external = true;
    m_externalDirtyRect = dirty;
}

void GfPaintSurface::endExternal()
{
    m_external = false;
}

// The view is kept as a raw pointer and used without a null check, so it must not be null and must
// outlive the surface.
GfNSViewSurface::GfNSViewSurface(plat::NativeView* view) : m_nativeView(view)
{
}
GfNSViewSurface::~GfNSViewSurface() = default;

// Compares the view's present size with the size last recorded in the surface, so a resize since
// then counts as a loss. A mere move does not, as the position is not compared.
bool GfNSViewSurface::isNaturalLost()
{
    const plat::ViewRect bounds = m_nativeView->Bounds();
    return bounds.width != m_actualSize.w || bounds.height != m_actualSize.h;
}

void* GfNSViewSurface::getPermHDC()
{
    XP_ASSERT(0);
    return nullptr;
}

// Needs m_actualSize to be set beforehand, as the dirty area is derived from it. On failure no
// context is left behind, and the drawing calls that follow return early.
void GfNSViewSurface::acquireHDC()
{
    if (isNaturalLost())
    {
        m_dirtyRect = wholeRect(m_actualSize);
        m_lost = true;
    }
    // Only an external paint narrows the area; otherwise the whole surface counts as dirty.
    m_dirtyRect = m_external ? m_externalDirtyRect : wholeRect(m_actualSize);
    plat::Bitmap* backing = m_nativeView->Backing();
    if (backing == nullptr)
    {
        return; // no widget or an empty view: painting draws nothing
    }
    m_context = std::make_unique<plat::DrawingContext>(*backing);
    // Dropping the invalid context gives the same state as a missing backing: no context, and no
    // current scope either.
    if (!m_context->IsValid())
    {
        m_context.reset();
        return;
    }
    if (!m_nativeView->IsOpaque())
    {
        // What lies below shows through: the parent composites itself under the view.
        QPainter& painter = m_context->Painter();
        // Clear makes the pixels transparent, whereas a transparent fill under SourceOver would
        // leave the old ones in place. SourceOver is put back for the drawing that follows.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.fillRect(QRect(static_cast<int>(m_dirtyRect.left), static_cast<int>(m_dirtyRect.top),
                               static_cast<int>(m_dirtyRect.Width()), static_cast<int>(m_dirtyRect.Height())),
                         Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    // The scope is handed a raw pointer to the context, so it is made after the context and must
    // go before it, which is the order releaseHDC keeps.
    m_currentScope = std::make_unique<plat::CurrentContextScope>(m_context.get());
}

void GfNSViewSurface::releaseHDC()
{
    m_currentScope.reset();
    m_context.reset();
    // Painted outside a paint event: the view shows the new pixels at its next paint event, unless a
    // paint pass of its window runs (scheduling then would repaint forever).
    if (!m_external && !m_nativeView->WindowIsPainting())
    {
        // ViewRect takes a width and a height where the dirty rectangle has right and bottom
        // edges: 10 to 30 becomes position 10, width 20.
        const plat::ViewRect dirty{m_dirtyRect.left, m_dirtyRect.top, m_dirtyRect.Width(),
                                   m_dirtyRect.Height()};
        m_nativeView->Invalidate(&dirty);
    }
}

GfPainter::~GfPainter() = default;

// Calls may nest: the count rises each time, but only the step from 0 to 1 opens the surface, so
// nested painting shares one context. Each acquire needs its own release.
void GfPainter::acquire()
{
    if (m_surface)
    {
        std::lock_guard lock(m_surface->sync());
    }
    if (++m_refCount == 1 && m_surface)
    {
        // Dashing is painter state that a styled line switches on; each outermost acquire starts
        // solid again.
        m_dashed = false;
        // The size goes in first because acquireHDC computes the dirty area from it.
        m_surface->setActualSize(m_view->getFullRect().Size());
        m_surface->acquireHDC();
    }
}

void GfPainter::release()
{
    if (m_surface)
    {
        std::lock_guard lock(m_surface->sync());
    }
    XP_ASSERT(m_refCount > 0);
    // An unpaired release stops here, so the count cannot turn negative and make the next acquire
    // miss the step to 1.
    if (m_refCount <= 0)
    {
        return;
    }
    if (--m_refCount == 0)
    {
        // The swap comes first, while the surface still has its context.
        swap();
        if (m_surface)
        {
            m_surface->releaseHDC();
        }
    }
}

XpRectTemplate<long> GfPainter::getDirtyRect()
{
    XP_ASSERT(m_surface);
    return m_surface ? m_surface->getDirtyRect() : XpRectTemplate<long>(0, 0, 0, 0);
}

bool GfPainter::getDoubleBuffered()
{
    XP_ASSERT(m_surface);
    return true;
}

void GfPainter::setClipRect(const XpRectTemplate<long>&)
{
    XP_ASSERT(m_surface);
    XP_ASSERT(0);
}

XpRectTemplate<long> GfPainter::getClipRect()
{
    XP_ASSERT(0);
    return XpRectTemplate<long>(0, 0, 0, 0);
}

// Right and bottom edges are exclusive: a rectangle from 2 to 5 covers pixels 2, 3 and 4. The
// other fills and frames here build on this to place strips one pixel wide.
void GfPainter::fillRect(const XpRectTemplate<long>& rect, const XpColor& colour)
{
    plat::DrawingContext* context = m_surface ? m_surface->getContext() : nullptr;
    if (context == nullptr)
    {
        return;
    }
    context->Painter().fillRect(QRect(static_cast<int>(rect.left), static_cast<int>(rect.top),
                                      static_cast<int>(rect.Width()), static_cast<int>(rect.Height())),
                                toQColor(colour));
}

// Four strips one pixel thick, all inside the rectangle. With r from 0 to 10, the right strip
// covers pixel 9 only.
void GfPainter::frameRect(const XpRectTemplate<long>& r, const XpColor& colour)
{
    fillRect(XpRectTemplate<long>(r.left, r.top, r.right, r.top + 1), colour);
    fillRect(XpRectTemplate<long>(r.left, r.bottom - 1, r.right, r.bottom), colour);
    fillRect(XpRectTemplate<long>(r.left, r.top, r.left + 1, r.bottom), colour);
    fillRect(XpRectTemplate<long>(r.right - 1, r.top, r.right, r.bottom), colour);
}

void GfPainter::fillRect(const XpRectTemplate<long>& r, const XpColor& fill, const XpColor& frame)
{
    frameRect(r, frame);
    // The interior is inset by one pixel on each side, so the fill does not paint over the frame
    // just drawn.
    fillRect(XpRectTemplate<long>(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1), fill);
}

// Like frameRect, but the strips stop one pixel short of each corner, which gives the rounded
// look. For 0,0,10,10 the top strip covers pixels 1 to 8, and pixel 0,0 keeps what was there.
void GfPainter::roundRect(const XpRectTemplate<long>& r, const XpColor& colour)
{
    fillRect(XpRectTemplate<long>(r.left + 1, r.top, r.right - 1, r.top + 1), colour);
    fillRect(XpRectTemplate<long>(r.left + 1, r.bottom - 1, r.right - 1, r.bottom), colour);
    fillRect(XpRectTemplate<long>(r.left, r.top + 1, r.left + 1, r.bottom - 1), colour);
    fillRect(XpRectTemplate<long>(r.right - 1, r.top + 1, r.right, r.bottom - 1), colour);
}

void GfPainter::fillRoundRect(const XpRectTemplate<long>& r, const XpColor& fill, const XpColor& frame)
{
    fillRect(XpRectTemplate<long>(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1), fill);
    roundRect(r, frame);
}

// Fills the ring between the two rectangles with four bands that do not overlap, so a translucent
// colour is laid down once. For outer 0,0,100,100 and inner 20,30,80,70 the side bands span only y
// 30 to 70, while the top and bottom bands run the full width. The inner rectangle is taken to lie
// within the outer one.
void GfPainter::fillExcludedRect(const XpRectTemplate<long>& outer, const XpRectTemplate<long>& inner,
                                 const XpColor& colour)
{
    fillRect(XpRectTemplate<long>(outer.left, inner.top, inner.left, inner.bottom), colour);
    fillRect(XpRectTemplate<long>(inner.right, inner.top, outer.right, inner.bottom), colour);
    fillRect(XpRectTemplate<long>(outer.left, outer.top, outer.right, inner.top), colour);
    fillRect(XpRectTemplate<long>(outer.left, inner.bottom, outer.right, outer.bottom), colour);
}

void GfPainter::fillAll(const XpColor& colour)
{
    if (m_surface)
    {
        fillRect(wholeRect(m_surface->getActualSize()), colour);
    }
}

void GfPainter::fillStripeRect(const XpRectTemplate<long>&, const XpColor&, const XpColor&)
{
}

void GfPainter::fillVerticalGradation(const XpRectTemplate<long>&, const XpColor&, const XpColor&)
{
    XP_ASSERT(0);
}

void GfPainter::drawLine(const XpPointTemplate<long>& from, const XpPointTemplate<long>& to,
                         const XpColor& colour, long width, long dashPhase)
{
    plat::DrawingContext* context = m_surface ? m_surface->getContext() : nullptr;
    if (context == nullptr)
    {
        return;
    }
    QPen pen(QColor(static_cast<int>(colour.GetIntRed()), static_cast<int>(colour.GetIntGreen()),
                    static_cast<int>(colour.GetIntBlue())));
    pen.setWidthF(static_cast<qreal>(width));
    // Qt's default square cap would lengthen each dash by half the line width at both ends and eat
    // into the gaps.
    pen.setCapStyle(Qt::FlatCap);
    if (m_dashed)
    {
        // Qt counts the pattern in line widths; the lengths are pixels.
        const qreal unit = width > 0 ? static_cast<qreal>(width) : 1.0;
        pen.setDashPattern({4.0 / unit, 4.0 / unit});
        pen.setDashOffset(static_cast<qreal>(dashPhase) / unit);
    }
    QPainter& painter = context->Painter();
    painter.setPen(pen);
    // Half a pixel moves the line onto pixel centres: a horizontal line one pixel wide at y 3 runs
    // along 3.5 and covers just row 3.
    painter.drawLine(QPointF(from.x + 0.5, from.y + 0.5), QPointF(to.x + 0.5, to.y + 0.5));
}

void GfPainter::line(long style, const XpPointTemplate<long>& from, const XpPointTemplate<long>& to,
                     long width, const XpColor& colour, const XpColor& dashColour)
{
    if (style == 1)
    {
        m_dashed = true;
        // Two passes share a pattern of 4 pixels on and 4 off. Phase 4 starts in the gap, so
        // dashColour lands on pixels 4 to 7 and 12 to 15 and colour on 0 to 3 and 8 to 11;
        // together they leave no gap.
        drawLine(from, to, dashColour, width, 4);
        drawLine(from, to, colour, width, 0);
        return;
    }
    drawLine(from, to, colour, width, 0);
}

// Returns what the text manager returns, or 0 when there is no application, no manager, or drawing
// throws. Exceptions stop here, so a failed text does not abort the rest of the paint.
long GfPainter::drawSimpleText(const XpStringT<char>& text, const XpRectTemplate<long>& rect, long size, long flags,
                               const XpColor& colour)
{
    GfApplication* application = GfApplication::GetInstance();
    GfTextManager* manager = application != nullptr ? application->GetTextManager() : nullptr;
    if (manager == nullptr)
        return 0;
    // The manager draws into the thread's current context, which the surface's acquire made this one.
    try
    {
        return manager->Draw(nullptr, nullptr, text, rect, size, colour, flags);
    }
    catch (...)
    {
        _XpTrace("catch exception..");
        return 0;
    }
}

long GfPainter::drawSimpleText(const XpStringT<char>& text, long x, long y, long size, long flags,
                               const XpColor& colour)
{
    // The point form passes an empty rectangle at x, y and sets 0x200 on top of the caller's
    // flags.
    return drawSimpleText(text, XpRectTemplate<long>(x, y, x, y), size, flags | 0x200, colour);
}

// Scales the source rectangle into the destination one. Without alpha the source replaces the
// destination, its transparency included; with alpha it is blended, so 255 is not the same as no
// alpha. Empty sizes and pixmaps that are not 32 bits deep draw nothing.
void GfPainter::drawImage(const XpPixmapBase& pixmap, long dx, long dy, long dw, long dh, long sx, long sy,
                          long sw, long sh, std::optional<unsigned char> alpha)
{
    if (dw < 1 || dh < 1 || sw < 1 || sh < 1)
    {
        return;
    }
    const long depth = pixmap.GetPlaneDepth(0);
    if (depth == 24)
    {
        XP_ASSERT(0);
        return;
    }
    if (depth != 32)
    {
        return;
    }
    plat::DrawingContext* context = m_surface ? m_surface->getContext() : nullptr;
    if (context == nullptr)
    {
        return;
    }
    std::unique_ptr<plat::Bitmap> image =
        XpWrapBitmapImage(static_cast<XpBitmapImage*>(pixmap.GetPrivateHandle()));
    if (!image)
    {
        return;
    }
    QPainter& painter = context->Painter();
    // Mode and opacity are changed only between save and restore; otherwise they would carry over
    // into later drawing on the same context.
    painter.save();
    if (alpha)
    {
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        // Maps 0 to 255 onto 0 to 1, so 128 gives about 0.5.
        painter.setOpacity(static_cast<qreal>(*alpha) / 255.0);
    }
    else
    {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
    }
    painter.drawImage(QRectF(static_cast<qreal>(dx), static_cast<qreal>(dy), static_cast<qreal>(dw),
                             static_cast<qreal>(dh)),
                      image->Image(),
                      QRectF(static_cast<qreal>(sx), static_cast<qreal>(sy), static_cast<qreal>(sw),
                             static_cast<qreal>(sh)));
    painter.restore();
}

void GfPainter::drawPixmap(const XpPixmapBase& pixmap, long dx, long dy, long dw, long dh, long sx, long sy,
                           long sw, long sh)
{
    drawImage(pixmap, dx, dy, dw, dh, sx, sy, sw, sh, std::nullopt);
}

void GfPainter::drawPixmap(const XpPixmapBase& pixmap, long dx, long dy, long dw, long dh)
{
    drawPixmap(pixmap, dx, dy, dw, dh, 0, 0, pixmap.Width(), pixmap.Height());
}

void GfPainter::drawPixmap(const XpPixmapBase& pixmap, const XpRectTemplate<long>& rect, bool fit)
{
    if (!fit)
    {
        drawPixmap(pixmap, rect.left, rect.top, rect.Width(), rect.Height());
        return;
    }
    long fw = 0;
    long fh = 0;
    XpRectTemplate<long>::GetFitRect(pixmap.Width(), pixmap.Height(), rect.Width(), rect.Height(), fw, fh);
    // Centres the fitted size in the rectangle: 100 by 50 in a square of 100 starts 25 pixels
    // down. Halving truncates, so an odd pixel left over falls on the right or bottom side.
    drawPixmap(pixmap, rect.left + (rect.Width() - fw) / 2, rect.top + (rect.Height() - fh) / 2, fw, fh);
}

void GfPainter::drawPixmapAlpha(const XpPixmapBase& pixmap, long dx, long dy, long dw, long dh, long sx,
                                long sy, long sw, long sh, unsigned char alpha)
{
    drawImage(pixmap, dx, dy, dw, dh, sx, sy, sw, sh, alpha);
}

// A control with no handle or no view gets no surface. Such a painter still counts acquire and
// release, but its drawing has no effect.
GfControlPainter::GfControlPainter(GfControl* control, bool doubleBuffered)
    : GfPainter(control, doubleBuffered)
{
    GfBaseUIControl* handle = control->getHandle();
    plat::NativeView* view = handle != nullptr ? handle->m_pView : nullptr;
    if (view != nullptr)
    {
        m_surface = std::make_unique<GfNSViewSurface>(view);
    }
}

bool GfControlPainter::isDirty()
{
    const XpRectTemplate<long> dirty = getDirtyRect();
    return dirty.Width() != 0 || dirty.Height() != 0;
}

// A null rectangle invalidates the whole view. Requests for a view that is not visible are
// dropped, not kept for later.
void GfControlPainter::addClientDirtyRect(const XpRectTemplate<long>* rect)
{
    plat::NativeView* view = m_surface ? m_surface->getNSView() : nullptr;
    if (view == nullptr || !view->IsVisible())
    {
        return;
    }
    if (rect == nullptr)
    {
        view->Invalidate(nullptr);
        return;
    }
    const plat::ViewRect r{rect->left, rect->top, rect->Width(), rect->Height()};
    view->Invalidate(&r);
}

void GfControlPainter::addSystemDirtyRect(const XpRectTemplate<long>* rect)
{
    plat::NativeView* view = m_surface ? m_surface->getNSView() : nullptr;
    // Invalidating during the window's own paint pass would schedule another one each time, so the
    // request is dropped.
    if (view != nullptr && view->WindowIsPainting())
    {
        return;
    }
    addClientDirtyRect(rect);
}

bool GfControlPainter::wasLost()
{
    return isLost();
}

bool GfControlPainter::isLost()
{
    // A painter without a surface reports false here, not a loss.
    return m_surface && (m_surface->isNaturalLost() || m_surface->wasLostOnce());
}
