/*
 * Shows a document's pixmap in a scrollable pane and turns pointer, wheel and modifier input into
 * scrolling, zooming, selecting and colour pick-up. MainImageView owns the native view and the
 * scroll bars and passes events and paint requests on to its HmView, which holds the image frame
 * and the state of the tool in use. Notifications are deferred to the main thread, where that
 * state lives. View and container points count y upwards from the bottom left while the pane
 * counts downwards, so drawing goes through viewToPane and pointer input through paneToView.
 * _initialize has to run once to install the adapter link, load the cursors and start the outline
 * timer.
 */
#include "HmView.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "HfApplication.h"
#include "HfDocSummary.h"
#include "HfDocumentController.h"
#include "HfImage.h"
#include "HfNotificationCodes.h"
#include "HfObject.h"
#include "HfPixmap.h"
#include "HfViewImage.h"
#include "HfViewSettings.h"
#include "HmAdapters.h"
#include "HmMainWindow.h"
#include "KxfContext.h"
#include "XfWholeView.h"
#include "XpPixmapDrawing.h"
#include "HmApplicationInterfaces.h"
#include "plat/Application.h"
#include "plat/Bitmap.h"
#include "plat/Cursor.h"
#include "plat/DrawingContext.h"
#include "plat/MainThreadQueue.h"
#include "plat/NamedImage.h"
#include "plat/Panel.h"
#include "plat/ScrollBars.h"
#include "plat/Timer.h"
#include "plat/Window.h"

namespace
{
QRectF ToQt(const HmRect& r)
{
    return QRectF(r.x, r.y, r.width, r.height);
}

// Rectangles that merely touch give an empty result: one ending at x = 10 and one starting at x =
// 10 have x1 == x0.
HmRect Intersect(const HmRect& a, const HmRect& b)
{
    const double x0 = std::max(a.x, b.x);
    const double y0 = std::max(a.y, b.y);
    const double x1 = std::min(a.x + a.width, b.x + b.width);
    const double y1 = std::min(a.y + a.height, b.y + b.height);
    if (x1 <= x0 || y1 <= y0)
        return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

// These are compared with the operation and pick-up modes after a cast to long, so they must stay
// equal to the numeric values of those enumerations.
constexpr long kOperationHand = 0;
constexpr long kOperationZoom = 1;
constexpr long kPickUpGreyPoint = 2;
constexpr long kPickUpGreyArea = 3;
constexpr std::chrono::milliseconds kPatternInterval{500};

// Shared by all views and indexed by the kCursor constants, so the order of the rows must match
// them.
HmCursorEntry g_cursors[HmView::kCursorCount] = {
    {"CursorHandOpen", {7, 7}, nullptr},  {"CursorHandClose", {7, 7}, nullptr},
    {"CursorZoomIn", {5, 10}, nullptr},   {"CursorZoomOut", {5, 10}, nullptr},
    {"CursorCantZoom", {5, 10}, nullptr}, {"CursorAreaSelect", {7, 8}, nullptr},
    {"CursorColorPickup", {1, 15}, nullptr},
};
bool g_cursorsBuilt = false;

bool ModalRunning()
{
    return plat::ModalWindow() != nullptr || plat::Panel::ModalDepth() > 0;
}
} // namespace

// ---------------------------------------------------------------------------------------------------
// HmView

HmView::HmView(MainImageView& pane)
    : m_pane(pane), m_pViewImage(std::make_unique<XfWhole<HfViewImage>>()),
      m_link(std::make_unique<HmAdapterLink>(*this))
{
}

HmView::~HmView()
{
    // Ends a scroll still in progress, so that the cursor pushed by mouseDown does not stay on the
    // stack. This also updates the cursor through the pane and the view image, so both must still
    // exist here.
    endHandScroll();
    m_link->Cut(m_pViewImage.get());
    m_pViewImage->SetDocument(XpSharedPtr<HfDocument>());
}

HfViewImage& HmView::viewImage()
{
    return *m_pViewImage;
}

// Gives null for a missing document and for an invalid one alike, so callers need a single test.
XpSharedPtr<HfDocument> HmView::validDocument() const
{
    XpSharedPtr<HfDocument> document = m_pViewImage->GetDocument();
    return document && document->IsValid() ? document : XpSharedPtr<HfDocument>();
}

double HmView::zoom(const XpSharedPtr<HfDocument>& document) const
{
    // Without a document the ratio is 1.0, which keeps the scroll arithmetic defined.
    if (!document)
        return 1.0;
    document->ReadLock();
    const double ratio = document->GetViewSettings()->GetZoomRatio();
    document->ReadUnlock();
    return ratio;
}

// May be called again with another document: the document and image type are set on each call,
// while the link, cursors and timer are set up only on the first. A null pointer clears the
// document.
void HmView::_initialize(const XpSharedPtr<HfDocument>* document)
{
    m_pViewImage->SetDocument(document != nullptr ? *document : XpSharedPtr<HfDocument>());
    if (!m_initialized)
    {
        m_link->Install(*m_pViewImage);
        m_initialized = true;
        awakeFromNib();
        startPatternTimer();
        _updateCursor();
    }
    // A sub pane is switched to the dual preview and starts hidden; it asks for no pixmap here.
    if (m_pane.isSubImageView())
    {
        m_pViewImage->SetImageType(hfImageTypeDualPreview);
        m_pane.setHidden(true);
    }
    else
    {
        m_pViewImage->NeedPixmap();
    }
}

void HmView::reInitialize(XpSharedPtr<HfDocument> document)
{
    m_pViewImage->SetDocument(document);
    // Forgets the last reported rectangle, so that the new document is told its visible part even
    // if the pane's geometry has not changed.
    m_lastVisible.SetEmpty();
    if (m_pane.isSubImageView())
    {
        m_pViewImage->SetImageType(hfImageTypeDualPreview);
        m_pane.setHidden(true);
        return;
    }
    m_pViewImage->NeedPixmap();
    reInitImpl();
}

// Chooses the zoom for a document that has just arrived: a parked one may keep its ratio, and the
// rest are fitted to the pane.
void HmView::reInitImpl()
{
    const XpSharedPtr<HfDocument> document = m_pViewImage->GetDocument();
    if (!document)
        return;
    const XpSharedPtr<HfDocSummary> summary = document->GetDocSummary();
    if (!summary)
        return;
    if (summary->m_isParked)
    {
        tavu_ostrel_utility::KXF* raw = document->GetKXF();
        const bool thinnedNow = raw != nullptr && raw->IsHalfSize();
        // The old ratio is kept only if the data is thinned now exactly as it was when recorded.
        // Missing data counts as not thinned, so a document recorded as thinned is then fitted
        // afresh. When the ratio is kept, the zoom notification makes the views lay themselves out
        // again.
        if (summary->m_wasThinned == thinnedNow)
        {
            HfPostNotify(XpSharedPtr<HfNotification>(new HfNotificationInternal(
                document, hfNotifyZoomChanged, XpSharedPtr<HfObject>(), false, false)));
            return;
        }
    }
    fitImage(false);
}

// Reports the part of the view on screen in view pixels: the container's visible area is cut to
// the view's frame, moved to the view's origin and then converted. The result is empty when the
// view is scrolled out entirely.
void HmView::currentVisibleRect(XpRectTemplate<long>* rect)
{
    const HmRect inContainer = Intersect(m_pane.containerVisibleRect(), m_frame);
    if (inContainer.IsEmpty())
    {
        rect->SetEmpty();
        return;
    }
    const HmRect inView{inContainer.x - m_frame.x, inContainer.y - m_frame.y, inContainer.width, inContainer.height};
    *rect = ClipGeometry::ToViewPixels(inView, m_frame.height);
}

void HmView::updateVisibleRect()
{
    // Raised by _setCenteredView while it moves things, when the position is not yet final.
    if (m_ignoreUpdateVisibleRect)
        return;
    XpRectTemplate<long> r;
    currentVisibleRect(&r);
    if (r.IsEmpty() || r == m_lastVisible)
        return;
    // The document receives image coordinates, while m_lastVisible keeps view pixels for the
    // comparison above.
    m_pViewImage->SetVisibleRect(m_pViewImage->ClipRectToImage(r));
    m_lastVisible = r;
}

// Follows a visible rectangle held by the view image by scrolling the pane to it, recentring first
// when its size no longer matches what the pane shows.
void HmView::_visibleRectChanged(void*)
{
    if (!validDocument())
        return;
    XpRectTemplate<long> current;
    currentVisibleRect(&current);
    const XpRectTemplate<long> c = m_pViewImage->ClipRectToImage(current);
    const XpRectTemplate<long> d = m_pViewImage->GetVisibleRect();
    // updateVisibleRect stores the result of this same conversion, so the notice of the view's own
    // scrolling ends here and does not scroll again.
    if (c == d)
        return;
    if (c.Width() != d.Width() || c.Height() != d.Height())
        _setCenteredView(nullptr);
    const XpRectTemplate<long> valid = m_pViewImage->GetValidImageRect();
    const double z = zoom(validDocument());
    // An axis without a scroller stays at 0.
    const double x = m_pane.hasHorizontalScroller() ? static_cast<double>(ClipGeometry::ScrollX(d, valid, z)) : 0.0;
    const double y =
        m_pane.hasVerticalScroller() ? static_cast<double>(ClipGeometry::ScrollY(d, valid, z, m_frame.height)) : 0.0;
    m_pane.scrollPoint(x, y);
}

// Sizes the container and places the view in it for the current view size, then scrolls back to
// the visible rectangle the view image remembers. It runs after zoom, pixmap and trimming notices
// and whenever the pane's frame changes.
void HmView::_setCenteredView(void*)
{
    const XpSharedPtr<HfDocument> document = validDocument();
    if (!document)
        return;
    // The placement depends on both sizes, the whole pane and what the bars leave of it, since
    // whether scrolling is needed depends on the room available.
    const HmSize n = m_pane.contentSize();
    const HmSize b = m_pane.contentSizeWithScrollers();
    const XpSizeTemplate<long> size = m_pViewImage->GetViewSize();
    if (size.w <= 0 || size.h <= 0)
        return;
    const ClipGeometry::Centring placed = ClipGeometry::Centre(n, b, size.w, size.h);

    // Scrolling calls back into updateVisibleRect through the pane. Without this flag a
    // half-finished position would overwrite the remembered rectangle before it is read below.
    m_ignoreUpdateVisibleRect = true;
    const bool changed = !(placed.container == m_pane.containerSize()) || !(placed.view == m_frame);
    if (changed)
    {
        m_frame = placed.view;
        m_pane.setContainer(placed.container, placed.view);
    }
    const XpRectTemplate<long> d = m_pViewImage->GetVisibleRect();
    if (!d.IsEmpty())
    {
        const XpRectTemplate<long> valid = m_pViewImage->GetValidImageRect();
        const double z = zoom(document);
        const double x = placed.needHorizontal ? static_cast<double>(ClipGeometry::ScrollX(d, valid, z)) : 0.0;
        const double y = placed.needVertical
                             ? static_cast<double>(ClipGeometry::ScrollY(d, valid, z, static_cast<double>(size.h)))
                             : 0.0;
        m_pane.scrollPoint(x, y);
    }
    m_ignoreUpdateVisibleRect = false;
    // Reported only now that the flag is down, since updateVisibleRect would have returned at once
    // before. An unchanged layout needs neither the redraw nor the report.
    if (changed)
    {
        m_pane.setNeedsDisplay(nullptr);
        updateVisibleRect();
    }
}

void HmView::frameDidChange()
{
    _setCenteredView(nullptr);
}

// Computes the ratio at which the whole image fits between the scroll bars. With accept it answers
// a fit request, otherwise it sets the ratio directly. It does nothing for the second pane, an
// invalid document or an empty rectangle.
void HmView::fitImage(bool accept)
{
    if (m_pViewImage->GetImageType() != hfImageTypeMain)
        return;
    const XpSharedPtr<HfDocument> document = validDocument();
    HfDocumentController* controller = HfGetDocumentController();
    if (!document || controller == nullptr)
        return;
    // The valid rectangle of the display level, already turned as the image is shown.
    const XpRectTemplate<long> r = m_pViewImage->GetValidImageRect();
    if (r.IsEmpty())
        return;
    const HmSize b = m_pane.contentSizeWithScrollers();
    long fw = 0;
    long fh = 0;
    XpRectTemplate<long>::GetFitRect(r.Width(), r.Height(), static_cast<long>(b.width), static_cast<long>(b.height),
                                     fw, fh);
    if (fw <= 0 || fh <= 0)
        return;
    // The fitted sides are whole numbers, so the two ratios can differ slightly and the smaller
    // one keeps both sides within bounds: 3000 by 2000 fitted as 600 by 399 gives min(0.2, 0.1995)
    // = 0.1995.
    const double ratio = std::min(static_cast<double>(fw) / static_cast<double>(r.Width()),
                                  static_cast<double>(fh) / static_cast<double>(r.Height()));
    if (accept)
        controller->AcceptZoomFitRequest(document, ratio);
    else
        controller->SetZoomRatio(document, ratio, false);
}

// Paints the dirty part of the image and then the outline. The dirty rectangle is in the view's
// y-up points, and toTarget maps such rectangles to the bitmap's pixels.
void HmView::drawRect(const HmRect& dirty, plat::Bitmap& target, const std::function<HmRect(const HmRect&)>& toTarget)
{
    if (dirty.IsEmpty())
        return;
    const bool second = m_pViewImage->GetImageType() != hfImageTypeMain;
    // The second pane has something to show only while the dual preview is on.
    if (second && !m_pViewImage->IsDualPreviewMode())
        return;
    XpSharedPtr<HfDocument> document = validDocument();
    if (!document)
        return;
    // Mode, ratio and selection are copied under one lock, which is released before fitImage hands
    // a new ratio to the controller.
    document->ReadLock();
    const hfZoomMode mode = document->GetViewSettings()->GetZoomMode();
    const double z = document->GetViewSettings()->GetZoomRatio();
    const bool selected = document->GetImageSelection()->IsSelected(m_pViewImage->GetImageType());
    document->ReadUnlock();
    if (mode == hfZoomModeFit)
        fitImage(true);

    plat::DrawingContext context(target);
    QPainter& painter = context.Painter();
    const XpSharedPtr<HfPixmapCache> pixmap = m_pViewImage->GetDisplayPixmap();
    if (pixmap && pixmap->GetPixmap() != nullptr)
    {
        // The area is widened according to the zoom, and the source is computed from the widened
        // area, so that both describe the same piece of the image.
        const HmRect destination = ClipGeometry::WidenDirty(dirty, z);
        const HmRect source = ClipGeometry::SourceRect(m_pViewImage->GetValidImageRect(), pixmap->Height(),
                                                       {m_frame.width, m_frame.height}, destination);
        const std::unique_ptr<plat::Bitmap> image =
            XpWrapBitmapImage(static_cast<const XpBitmapImage*>(pixmap->GetPixmap()->GetPrivateHandle()));
        if (image && !source.IsEmpty())
        {
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform, m_pViewImage->GetDrawMode() != 2);
            // Source mode replaces the pixels beneath instead of blending with them, so a repeated
            // partial paint does not build up.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            plat::DrawImageInBands(painter, ToQt(toTarget(destination)), image->Image(), ToQt(source));
            painter.restore();
            m_lastDestination = destination;
            ++m_drawCount;
        }
    }
    // A band being dragged takes precedence, so the old selection is not outlined at the same
    // time.
    if (m_drawRubberBand)
        drawOutline(painter, toTarget(rubberBandRect()));
    else if (selected)
        drawOutline(painter, toTarget(ClipGeometry::OutlineRect(m_pViewImage->GetSelectionRect(), m_frame.height)));
}

void HmView::drawOutline(QPainter& painter, const HmRect& target) const
{
    // Four on, four off; the white dashes fill the black ones' gaps and both march with the phase.
    const QRectF box = ToQt(target);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (int pass = 0; pass < 2; ++pass)
    {
        QPen pen(pass == 0 ? Qt::black : Qt::white);
        pen.setWidth(1);
        pen.setDashPattern({4.0, 4.0});
        // The white pass is half a period ahead of the black one: at phase 1 the offsets are 7 for
        // black and 11 mod 8 = 3 for white.
        pen.setDashOffset(std::fmod(8.0 - m_patternPhase + (pass == 0 ? 0.0 : 4.0), 8.0));
        painter.setPen(pen);
        // A one-pixel pen covers one pixel more than the rectangle's size, so the box is shrunk by
        // one to stay inside the target.
        painter.drawRect(box.adjusted(0, 0, -1, -1));
    }
    painter.restore();
}

void HmView::_redrawRect(const HmRect* rect)
{
    m_pane.setNeedsDisplay(rect);
}

// Runs work later on the main thread. The plain this pointer is used only after the liveness token
// has been checked, so a task outliving the view does nothing.
void HmView::defer(std::function<void(HmView&)> work)
{
    std::weak_ptr<const bool> alive = m_link->Alive();
    plat::MainThreadQueue::Instance().Post([this, alive, work = std::move(work)] {
        if (HmAdapterLink::IsAlive(alive))
            work(*this);
    });
}

// Does little more than sort notifications: work that touches the view's geometry, cursor or timer
// is passed to defer. The second pane ignores document loading and zoom-to-fit, since both lead to
// a fit that applies to the main image alone.
bool HmView::PostNotification(const XpSharedPtr<HfNotification>& notification)
{
    if (!notification)
        return false;
    const bool second = m_pViewImage->GetImageType() != hfImageTypeMain;
    switch (notification->GetId())
    {
    case hfNotifyDocumentLoaded:
        if (second)
            return false;
        defer([](HmView& view) { view.reInitImpl(); });
        return true;
    case hfNotifyShowNewPixmaps:
    case hfNotifyZoomChanged:
    case hfNotifyTrimmingChanged:
        defer([](HmView& view) { view._setCenteredView(nullptr); });
        return true;
    // The task captures the notification itself, which keeps the update rectangle inside it alive
    // until redrawTiles reads it.
    case hfNotifyConversionProgress:
        // The pixmap and the geometry are read on the main thread, where the view's state lives.
        defer([notification](HmView& view) { view.redrawTiles(notification); });
        return false;
    case hfNotifyZoomToFit:
        if (second)
            return false;
        // The scroll view's geometry is the main thread's: the fit is computed there.
        defer([](HmView& view) { view.fitImage(true); });
        return true;
    case hfNotifyVisibleRectChanged:
        // Whether the two-pane preview is on is the document's state: read on the main thread.
        defer([](HmView& view) {
            if (view.m_pViewImage->GetImageType() == hfImageTypeMain || view.m_pViewImage->IsDualPreviewMode())
                view._visibleRectChanged(nullptr);
        });
        return false;
    case hfNotifyOperationModeChanged:
        defer([](HmView& view) { view._updateCursor(); });
        return false;
    case hfNotifySelectionChanged:
        defer([](HmView& view) { view.startPatternTimer(); });
        return false;
    default:
        return false;
    }
}

void HmView::UpdateUI()
{
    defer([](HmView& view) { view._redrawRect(nullptr); });
}

// Redraws after conversion progress: the whole view when the pixmap cache has a valid tile array,
// otherwise just the on-screen part of the rectangle the notification carries.
void HmView::redrawTiles(const XpSharedPtr<HfNotification>& notification)
{
    const XpSharedPtr<HfDocument> document = validDocument();
    if (!document)
        return;
    const XpSharedPtr<HfPixmapCache> pixmap = m_pViewImage->GetDisplayPixmap();
    if (pixmap && pixmap->GetTileArray().IsValid())
    {
        _redrawRect(nullptr);
        return;
    }
    // The object may be missing or of another type; the cast then gives null and nothing is
    // redrawn.
    const auto* update = dynamic_cast<const HfUpdateRect*>(notification->GetObject().get());
    if (update == nullptr)
        return;
    const XpSizeTemplate<long> size = m_pViewImage->GetViewSize();
    XpRectTemplate<long> visible;
    currentVisibleRect(&visible);
    const HmRect rect = ClipGeometry::TileRedrawRect(update->m_fullSizeRect, m_pViewImage->GetValidImageRect(),
                                                     zoom(document), size.w, size.h, visible, m_frame.height);
    if (!rect.IsEmpty())
        _redrawRect(&rect);
}

// ---------------------------------------------------------------------------------------------------
// The tools

const HmCursorEntry& HmView::cursorEntry(int index)
{
    // An index out of range yields the first or last entry instead of reading past the table.
    return g_cursors[std::clamp(index, 0, kCursorCount - 1)];
}

void HmView::awakeFromNib()
{
    buildCursorTable();
}

void HmView::buildCursorTable()
{
    if (g_cursorsBuilt)
        return;
    // Set before the loop, so the images are looked up once for all views. An entry whose image is
    // not found keeps a null cursor, which shows as the arrow.
    g_cursorsBuilt = true;
    for (HmCursorEntry& entry : g_cursors)
    {
        const std::shared_ptr<const plat::Bitmap> image = plat::NamedImage(entry.name);
        if (image)
            entry.cursor = plat::Cursor::FromImage(*image, entry.hotSpot);
    }
}

// Gives 0 without a document, the value mouseDown treats as no pick-up in progress.
long HmView::pickUpMode() const
{
    const XpSharedPtr<HfDocument> document = validDocument();
    if (!document)
        return 0;
    return static_cast<long>(document->GetViewSettings()->GetPickUpColorMode());
}

long HmView::operationMode() const
{
    HfApplication* application = HfGetApplication();
    // Without an application the result is 0, which equals kOperationHand, so the hand is the
    // fallback tool.
    return application != nullptr ? static_cast<long>(application->GetOperationSettings()->GetOperationMode()) : 0;
}

void HmView::_updateCursor()
{
    // Every development step ends a pick-up and so comes here: the keyboard is asked only for the zoom
    // tool, since each question is a round trip to the display server.
    updateCursorWith(nullptr);
}

// Picks the cursor for the current state: a pick-up mode overrides the operation mode, and tools
// other than hand and zoom get the area cursor. A null argument means the modifiers are asked for,
// from the currentModifiers hook if one is set, and only for the zoom tool.
void HmView::updateCursorWith(const unsigned* modifiers)
{
    const long pickUp = pickUpMode();
    const long operation = operationMode();
    int cursor = kCursorAreaSelect;
    if (pickUp == kPickUpGreyPoint)
        cursor = kCursorColorPickup;
    else if (pickUp == kPickUpGreyArea)
        cursor = kCursorAreaSelect;
    else if (operation == kOperationHand)
        cursor = m_drag ? kCursorHandClose : kCursorHandOpen;
    else if (operation == kOperationZoom)
    {
        const unsigned held =
            modifiers != nullptr ? *modifiers : currentModifiers ? currentModifiers() : plat::CurrentModifiers();
        const bool option = (held & plat::kModifierOption) != 0;
        const XpSharedPtr<HfDocument> document = validDocument();
        // Without a document zooming counts as possible, so the normal zoom cursor is shown.
        bool can = true;
        if (document)
        {
            document->ReadLock();
            can = option ? document->GetViewSettings()->CanZoomOut() : document->GetViewSettings()->CanZoomIn();
            document->ReadUnlock();
        }
        // Option selects the direction and the limit is tested for that same direction: with
        // Option held and CanZoomOut false, the result is the cannot-zoom cursor.
        cursor = !can ? kCursorCantZoom : option ? kCursorZoomOut : kCursorZoomIn;
    }
    // The native cursor is touched only when the choice changes, as this runs on many events.
    if (cursor == m_cursor)
        return;
    m_cursor = cursor;
    resetCursorRects();
}

// A drag in the navigator comes first and shows the closed hand even when the pointer is outside
// the visible part.
void HmView::resetCursorRects()
{
    // The pane is the view's one cursor area; outside the visible part the pointer is the arrow.
    if (navigatorIsDragging && navigatorIsDragging())
        m_pane.nativeView().SetCursor(cursorEntry(kCursorHandClose).cursor);
    else if (m_cursor >= 0 && m_pointerInside)
        m_pane.nativeView().SetCursor(cursorEntry(m_cursor).cursor);
    else
        m_pane.nativeView().SetCursor(nullptr);
}

void HmView::flagsChanged(unsigned modifiers)
{
    // The key event's own state: the toolkit records the new modifiers only after delivering it.
    updateCursorWith(&modifiers);
}

HmPoint HmView::toView(plat::ViewPoint location) const
{
    return m_pane.paneToView(location);
}

// The same area as currentVisibleRect, but left in y-up view points for hit tests and hand
// scrolling.
HmRect HmView::visibleViewRect() const
{
    const HmRect inContainer = Intersect(m_pane.containerVisibleRect(), m_frame);
    if (inContainer.IsEmpty())
        return {};
    return {inContainer.x - m_frame.x, inContainer.y - m_frame.y, inContainer.width, inContainer.height};
}

// Flips y to count pixel rows from the top: at a height of 100, y = 99 becomes row 0 and y = 0
// becomes row 99.
XpPointTemplate<long> HmView::toPixel(const HmPoint& point) const
{
    return XpPointTemplate<long>(static_cast<long>(point.x), static_cast<long>(m_frame.height - point.y - 1.0));
}

// Starts one of three kinds of press: a grey point pick-up only remembers where it began, an area
// pick-up or a non-hand tool opens a rubber band, and the hand starts scrolling. mouseUp acts on
// the first two and ends the third.
void HmView::mouseDown(plat::ViewPoint location, unsigned)
{
    if (m_drag)
        endHandScroll(); // a press without the previous release: that one went elsewhere
    m_drag = true;
    m_drawRubberBand = false;
    m_dragPoint = location;
    m_currentPoint = location;
    const long pickUp = pickUpMode();
    if (pickUp == kPickUpGreyPoint)
        return;
    const long operation = operationMode();
    if (pickUp == kPickUpGreyArea || (pickUp == 0 && operation != kOperationHand))
    {
        m_drawRubberBand = true;
        startPatternTimer();
        return;
    }
    // The hand scrolls between this press and its release; events in between are handled as ever.
    m_handScrolling = true;
    // The visible area is fixed at the press. Each drag event is measured from it and from the
    // press point, so rounding does not add up over a long drag.
    m_handVisible = visibleViewRect();
    // Needs exactly one matching Pop, which endHandScroll performs.
    plat::Cursor::Push(cursorEntry(kCursorHandClose).cursor);
    _updateCursor();
}

void HmView::mouseDragged(plat::ViewPoint location)
{
    if (!m_drag)
        return;
    if (m_handScrolling)
    {
        plat::Cursor::SetTop(cursorEntry(kCursorHandClose).cursor);
        const HmRect& v = m_handVisible;
        // The window counts y upwards, the pane's pixels downwards.
        double x = static_cast<double>(m_dragPoint.x - location.x) + v.x;
        double y = static_cast<double>(location.y - m_dragPoint.y) + v.y;
        // Keeps the visible part within the view. Its width cannot exceed the frame's, because it
        // came from an intersection with it, so the upper limit is not negative.
        x = std::max(0.0, std::min(x, m_frame.width - v.width));
        y = std::max(0.0, std::min(y, m_frame.height - v.height));
        // scrollPoint takes container points, hence the offset of the view's frame within the
        // container.
        m_pane.scrollPoint(x + m_frame.x, y + m_frame.y);
        return;
    }
    resetCursorRects();
    m_currentPoint = location;
    if (m_drawRubberBand)
        _redrawRect(nullptr);
    m_pViewImage->NotifyPointerPosition(toPixel(toView(location)));
}

// Does nothing unless a hand scroll is running, so the press, release, move and destructor paths
// can all call it without popping a cursor they never pushed.
void HmView::endHandScroll()
{
    if (!m_handScrolling)
        return;
    m_handScrolling = false;
    // Cleared before the cursor update, which would otherwise choose the closed hand again.
    m_drag = false;
    plat::Cursor::Pop();
    _updateCursor();
}

// Carries out what the press began. A hand scroll just ends; otherwise the press and release
// points become a pixel rectangle that is picked up, zoomed to or selected, depending on the mode
// at release.
void HmView::mouseUp(plat::ViewPoint location, unsigned modifiers)
{
    if (!m_drag)
        return;
    if (m_handScrolling)
    {
        endHandScroll();
        return;
    }
    // Remembered because the flag is lowered before the tool acts, and the last step still has to
    // know whether a band must be wiped off the screen.
    const bool band = m_drawRubberBand;
    m_drawRubberBand = false;
    m_drag = false;
    const XpPointTemplate<long> a = toPixel(toView(m_dragPoint));
    const XpPointTemplate<long> b = toPixel(toView(location));
    XpRectTemplate<long> r(a.x, a.y, b.x, b.y);
    // A drag up or to the left gives its corners in the wrong order: (50, 40) to (20, 10) becomes
    // 20, 10, 50, 40.
    r.Normalize();
    const long pickUp = pickUpMode();
    const long operation = operationMode();
    if (pickUp == kPickUpGreyPoint)
        m_pViewImage->PickUpColor(b);
    else if (pickUp == kPickUpGreyArea)
        m_pViewImage->PickUpColor(r);
    else if (operation == kOperationZoom)
    {
        // The flag is true for zooming in, so holding Option zooms out, in line with the cursor
        // shown.
        m_pViewImage->ZoomToRect(r, (modifiers & plat::kModifierOption) == 0);
        if (HmApplicationServices* services = HmGetApplicationServices())
            services->_checkCommandUI(this);
    }
    else if (operation != kOperationHand)
    {
        // A click without movement has equal corners and so clears the selection.
        if (r.IsEmpty())
            m_pViewImage->ClearSelection();
        else
            m_pViewImage->SetSelection(r);
        // Starts the marching outline if something is now selected; the selection notification
        // does the same for changes made elsewhere.
        startPatternTimer();
    }
    if (band)
        _redrawRect(nullptr);
}

void HmView::mouseMoved(plat::ViewPoint location, unsigned buttons)
{
    if (m_drag && (buttons & plat::kButtonLeft) == 0)
    {
        // The release went to another window (a grab): the press ends without acting.
        endHandScroll();
        // endHandScroll clears this only for a hand scroll, so presses of the other tools are
        // ended here.
        m_drag = false;
        if (m_drawRubberBand)
        {
            m_drawRubberBand = false;
            _redrawRect(nullptr);
        }
    }
    const HmPoint p = toView(location);
    const HmRect visible = visibleViewRect();
    // The left and bottom edges belong to the area and the right and top ones do not: for a width
    // of 100 from 0, x = 99 is inside and x = 100 is outside. An empty area contains no point.
    const bool inside = p.x >= visible.x && p.x < visible.x + visible.width && p.y >= visible.y &&
                        p.y < visible.y + visible.height;
    // The cursor is set only when the pointer crosses the edge, not on each movement.
    if (inside != m_pointerInside)
    {
        m_pointerInside = inside;
        resetCursorRects();
    }
    if (!validDocument())
        return;
    if (inside)
        m_pViewImage->NotifyPointerPosition(toPixel(p));
    else
        m_pViewImage->NotifyPointerOutside();
}

// Returns true when a modifier made this a zoom, so that the event is used up; false leaves the
// turn to the scroll bars.
bool HmView::scrollWheel(double deltaY, unsigned modifiers)
{
    // Either key the desktop calls Control: Ctrl (the platform's Command bit) or Meta.
    const bool zoom = (modifiers & (plat::kModifierControl | plat::kModifierCommand)) != 0;
    if (zoom)
        zoomByWheel(deltaY);
    // A zoom step may have reached a limit, which changes the zoom tool's cursor.
    _updateCursor();
    return zoom;
}

void HmView::zoomByWheel(double deltaY)
{
    const XpSharedPtr<HfDocument> document = validDocument();
    HfDocumentController* controller = HfGetDocumentController();
    if (!document || controller == nullptr || deltaY == 0.0)
        return;
    // Only the sign counts: an event makes one zoom step however large its delta, negative for in
    // and positive for out.
    if (deltaY < 0.0)
        controller->ZoomIn(document);
    else
        controller->ZoomOut(document);
}

// The size is taken from the pane points directly, because the conversion to view points shifts
// and flips but does not scale: a drag from (10, 10) to (40, 30) gives 30 by 20.
HmRect HmView::rubberBandRect() const
{
    const HmPoint a = toView(m_dragPoint);
    const HmPoint b = toView(m_currentPoint);
    return {std::min(a.x, b.x), std::min(a.y, b.y), static_cast<double>(std::labs(m_dragPoint.x - m_currentPoint.x)),
            static_cast<double>(std::labs(m_dragPoint.y - m_currentPoint.y))};
}

// Decides whether the outline timer has to keep running: true during a rubber band or when this
// pane's image type is selected in a valid document.
bool HmView::outlinesSomething() const
{
    if (m_drawRubberBand)
        return true;
    const XpSharedPtr<HfDocument> document = validDocument();
    if (!document)
        return false;
    document->ReadLock();
    const bool selected = document->GetImageSelection()->IsSelected(m_pViewImage->GetImageType());
    document->ReadUnlock();
    return selected;
}

void HmView::startPatternTimer()
{
    // The ants march only while there is a band or a selection to outline: an idle pane keeps no
    // timer going.
    if (!m_patternTimer)
    {
        // The timer is made on first use, and its callback arms it again for as long as there is
        // something to outline. During a modal session it keeps ticking without advancing the
        // pattern.
        m_patternTimer = plat::Timer::Create([this] {
            // A modal session holds the ants still.
            if (!ModalRunning())
                _rubberBandTimer();
            if (outlinesSomething())
                m_patternTimer->Start(kPatternInterval);
        });
    }
    // A running timer is left alone, so frequent calls do not keep postponing the next step.
    if (!m_patternTimer->IsActive() && outlinesSomething())
        m_patternTimer->Start(kPatternInterval);
}

void HmView::_rubberBandTimer()
{
    // The phase runs from 0 to 7 and wraps at 8, the length of one four-on, four-off dash period.
    // At 500 ms a step, a full cycle takes four seconds.
    m_patternPhase += 1.0;
    if (m_patternPhase >= 8.0)
        m_patternPhase = 0.0;
    const XpSharedPtr<HfDocument> document = validDocument();
    if (!document)
        return;
    if (m_drawRubberBand)
    {
        _invalidateRubberBand(rubberBandRect());
        return;
    }
    document->ReadLock();
    const bool selected = document->GetImageSelection()->IsSelected(m_pViewImage->GetImageType());
    document->ReadUnlock();
    if (!selected)
        return;
    const XpRectTemplate<long> s = m_pViewImage->GetSelectionRect();
    // Turns the bottom pixel row into a y-up coordinate, the reverse of toPixel: with a height of
    // 100, row 30 lies at y = 69.
    _invalidateRubberBand({static_cast<double>(s.left), m_frame.height - static_cast<double>(s.bottom) - 1.0,
                           static_cast<double>(s.Width()), static_cast<double>(s.Height())});
}

// Marks four thin strips along the edges instead of the whole rectangle, so the image inside is
// not repainted at each step of the pattern.
void HmView::_invalidateRubberBand(const HmRect& r)
{
    const HmRect strips[] = {
        {r.x, r.y, r.width, 1.0},
        {r.x, r.y, 1.0, r.height},
        {r.x, r.y + r.height, r.width, 1.0},
        {r.x + r.width, r.y, 1.0, r.height},
    };
    for (const HmRect& strip : strips)
        _redrawRect(&strip);
}

// ---------------------------------------------------------------------------------------------------
// MainImageView

std::unique_ptr<MainImageView> MainImageView::Create(plat::NativeView& parent, const plat::ViewRect& frame, bool sub)
{
    // Returns null if the native view or the scroll bars cannot be made; the half-built pane is
    // then destroyed, which is why the destructor tests m_native.
    std::unique_ptr<MainImageView> pane(new MainImageView());
    pane->m_sub = sub;
    // The pane is already the client while it is being built, so handlers must cope with m_bars
    // and m_view still being null.
    pane->m_native = plat::NativeView::Create(&parent, pane.get(), frame);
    if (!pane->m_native)
        return nullptr;
    pane->m_native->SetOpaque(true);
    MainImageView* self = pane.get();
    // The callback keeps a plain pointer to the pane, which holds because the pane owns the bars
    // and drops them in its destructor.
    pane->m_bars = plat::ScrollBars::Create(*pane->m_native, {0, 0, frame.width, frame.height}, [self] {
        self->reflectScrolledClipView();
        self->m_native->Invalidate();
    });
    if (!pane->m_bars)
        return nullptr;
    HmScroller::install(*pane->m_bars);
    // Both scrollers always shown, never hidden by themselves.
    pane->m_bars->SetHasScrollers(true, true);
    pane->m_bars->SetControlWheelToView(true);
    pane->m_view = std::make_unique<HmView>(*pane);
    return pane;
}

MainImageView::~MainImageView()
{
    // The view goes first, because its destructor may still set a cursor on the native view. The
    // bars follow, and the native view is detached from its client last.
    m_view.reset();
    m_bars.reset();
    if (m_native)
        m_native->SetClient(nullptr);
}

void MainImageView::setFrame(const HmRect& frame)
{
    m_native->SetFrame({static_cast<long>(frame.x), static_cast<long>(frame.y), static_cast<long>(frame.width),
                        static_cast<long>(frame.height)});
}

void MainImageView::setHidden(bool hidden)
{
    m_native->SetHidden(hidden);
}

bool MainImageView::isHidden() const
{
    return m_native->IsHidden();
}

HmSize MainImageView::contentSize() const
{
    const plat::ViewRect bounds = m_native->Bounds();
    return {static_cast<double>(bounds.width), static_cast<double>(bounds.height)};
}

HmSize MainImageView::contentSizeWithScrollers() const
{
    // The bars are always shown: what they leave is the content with both.
    const plat::ViewRect clip = m_bars->VisibleRect();
    // Clamped at zero for a pane too small to hold its bars.
    return {static_cast<double>(std::max(0L, clip.width)), static_cast<double>(std::max(0L, clip.height))};
}

bool MainImageView::hasHorizontalScroller() const
{
    return m_bars->HasHorizontalScroller();
}

bool MainImageView::hasVerticalScroller() const
{
    return m_bars->HasVerticalScroller();
}

// Only the size matters to the bars; the view's frame within the container is kept by HmView,
// which sets it before calling.
void MainImageView::setContainer(HmSize size, const HmRect&)
{
    m_container = size;
    m_bars->SetDocumentSize(static_cast<long>(size.width), static_cast<long>(size.height));
}

// Scrolls so that the given container point sits at the bottom left of the clip area. With a
// container 1000 high and a clip of 300, y = 0 gives bar position 700, the very bottom, and y =
// 700 gives 0, the top.
void MainImageView::scrollPoint(double x, double y)
{
    const plat::ViewRect clip = m_bars->VisibleRect();
    // The container's bottom-left point (x, y) at the clip area's bottom left: in the bars' y-down
    // terms the container's top shows at the clip's top.
    const plat::ViewPoint wanted{static_cast<long>(x),
                                 static_cast<long>(m_container.height - y - static_cast<double>(clip.height))};
    const plat::ViewPoint position = m_bars->ConstrainPosition(wanted);
    ++m_scrolls;
    // Compared after constraining, so a request beyond the end does not repaint or report a scroll
    // that did not happen.
    if (position == m_bars->Position())
        return;
    m_bars->SetPosition(position);
    m_native->Invalidate();
    reflectScrolledClipView();
}

HmRect MainImageView::containerVisibleRect() const
{
    const plat::ViewRect clip = m_bars->VisibleRect();
    const plat::ViewPoint position = m_bars->Position();
    const double w = std::min(static_cast<double>(clip.width), m_container.width);
    const double h = std::min(static_cast<double>(clip.height), m_container.height);
    // Turns the bars' downward position into a y-up rectangle: a container of 1000 at position 700
    // with 300 visible starts at y = 0. A container smaller than the clip is visible over its full
    // extent on that axis.
    return {static_cast<double>(position.x), m_container.height - static_cast<double>(position.y) - h, w, h};
}

void MainImageView::reflectScrolledClipView()
{
    // The bars can call back before the view is made.
    if (m_view)
        m_view->updateVisibleRect();
}

// Takes a rectangle in view points, or null for the whole pane.
void MainImageView::setNeedsDisplay(const HmRect* viewRect)
{
    if (viewRect == nullptr)
    {
        ++m_wholeRedraws;
        m_native->Invalidate();
        return;
    }
    ++m_partRedraws;
    const HmRect r = viewToPane(*viewRect);
    // The casts drop fractions, so one is added to each side to keep the last partial pixel: a
    // width of 5.2 becomes 6.
    const plat::ViewRect rect{static_cast<long>(r.x), static_cast<long>(r.y), static_cast<long>(r.width + 1.0),
                              static_cast<long>(r.height + 1.0)};
    m_native->Invalidate(&rect);
}

HmRect MainImageView::viewToPane(const HmRect& r) const
{
    const plat::ViewRect clip = m_bars->VisibleRect();
    const plat::ViewPoint position = m_bars->Position();
    // A container lower than the clip area sits at its bottom, as in an unflipped clip view.
    const double originY = m_container.height < static_cast<double>(clip.height)
                               ? static_cast<double>(clip.height) - m_container.height
                               : -static_cast<double>(position.y);
    const double originX = -static_cast<double>(position.x);
    const HmRect& frame = m_view->frame();
    // Flips the rectangle by its top edge: with a container of 1000 at position 700 and the frame
    // at 0, a strip 10 high at y = 0 lands at -700 + 1000 - 10 = 290, the last ten rows of a
    // 300-high clip.
    return {originX + frame.x + r.x, originY + m_container.height - frame.y - r.y - r.height, r.width, r.height};
}

// Routes pointer events to the view; a false result means the event was not used here.
bool MainImageView::OnMouse(const plat::MouseEvent& event)
{
    if (!m_view)
        return false;
    switch (event.kind)
    {
    case plat::MouseKind::wheel:
        // Turns without Control go on to the bars, which scroll.
        return m_view->scrollWheel(static_cast<double>(event.wheel.y) / 120.0, event.modifiers);
    case plat::MouseKind::press:
        // Without a menu the right button falls through to the next test and is reported as
        // unused.
        if (event.button == 1 && m_menu)
        {
            plat::PopUpContextMenu(m_menu, m_native->MapToScreen(event.point));
            return true;
        }
        if (event.button != 0)
            return false;
        m_view->mouseDown(event.point, event.modifiers);
        return true;
    case plat::MouseKind::release:
        if (event.button != 0)
            return false;
        m_view->mouseUp(event.point, event.modifiers);
        return true;
    // Counts as a drag only if the press began in this view and the left button is still down.
    // Otherwise mouseMoved gets it, which also ends a press whose release never arrived.
    case plat::MouseKind::move:
        if (m_view->isPressed() && (event.buttons & plat::kButtonLeft) != 0)
            m_view->mouseDragged(event.point);
        else
            m_view->mouseMoved(event.point, event.buttons);
        return true;
    }
    return false;
}

bool MainImageView::OnKey(const plat::KeyEvent&)
{
    // Keys typed in a pane end here.
    return true;
}

bool MainImageView::OnModifiers(unsigned modifiers)
{
    // Option's press and release switch the zoom tool's cursor.
    if (m_view)
        m_view->flagsChanged(modifiers);
    return true;
}

HmPoint MainImageView::paneToView(plat::ViewPoint location) const
{
    const plat::ViewRect clip = m_bars->VisibleRect();
    const plat::ViewPoint position = m_bars->Position();
    const double originY = m_container.height < static_cast<double>(clip.height)
                               ? static_cast<double>(clip.height) - m_container.height
                               : -static_cast<double>(position.y);
    const double originX = -static_cast<double>(position.x);
    const HmRect& frame = m_view->frame();
    // The inverse of viewToPane for a single pixel, with the extra 1 because a pixel row has
    // height: in a 300-high clip at position 700 of 1000, row 299 gives y = 0.
    return {static_cast<double>(location.x) - originX - frame.x,
            originY + m_container.height - frame.y - static_cast<double>(location.y) - 1.0};
}

bool MainImageView::OnView(plat::ViewEvent event)
{
    if (event == plat::ViewEvent::frameChanged && m_bars)
    {
        const plat::ViewRect bounds = m_native->Bounds();
        // The bars are resized first, because the centring done in frameDidChange reads the clip
        // size from them.
        m_bars->SetFrame({0, 0, bounds.width, bounds.height});
        if (m_view)
            m_view->frameDidChange();
    }
    return false;
}

bool MainImageView::OnPaint(const plat::ViewRect& dirty)
{
    plat::Bitmap* backing = m_native->Backing();
    if (backing == nullptr)
        return true;
    {
        // The inner scope closes this painter before drawRect opens another on the same bitmap; Qt
        // allows only one active painter per device.
        plat::DrawingContext context(*backing);
        context.Painter().fillRect(QRect(static_cast<int>(dirty.x), static_cast<int>(dirty.y),
                                         static_cast<int>(dirty.width), static_cast<int>(dirty.height)),
                                   QColor(HmView::kBackgroundRed, HmView::kBackgroundGreen, HmView::kBackgroundBlue));
    }
    if (!m_view || m_view->frame().IsEmpty())
        return true;
    const HmRect& frame = m_view->frame();
    const plat::ViewRect clip = m_bars->VisibleRect();
    const HmRect clipRect{0.0, 0.0, static_cast<double>(clip.width), static_cast<double>(clip.height)};
    // The image is painted only where the dirty area, the area left by the bars and the view
    // itself overlap, so it cannot run under the scroll bars.
    const HmRect paneDirty =
        Intersect(Intersect({static_cast<double>(dirty.x), static_cast<double>(dirty.y),
                             static_cast<double>(dirty.width), static_cast<double>(dirty.height)},
                            clipRect),
                  viewToPane({0.0, 0.0, frame.width, frame.height}));
    if (paneDirty.IsEmpty())
        return true;
    // Back to the view's y-up points.
    const HmRect whole = viewToPane({0.0, 0.0, frame.width, frame.height});
    // Measured from the view's top left in the pane and then flipped: with a frame 1000 high whose
    // top is at -700, the rows 0 to 300 give y = 1000 - 700 - 300 = 0.
    const HmRect viewDirty{paneDirty.x - whole.x, frame.height - (paneDirty.y - whole.y) - paneDirty.height,
                           paneDirty.width, paneDirty.height};
    m_view->drawRect(viewDirty, *backing, [this](const HmRect& r) { return viewToPane(r); });
    return true;
}
