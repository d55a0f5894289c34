/*
 * Draws a document's thumbnail with a frame around the part seen in the main pane, and turns drags
 * of that frame into a new visible rectangle. display() takes the thumbnail size from the
 * navigator, fits the palette window and the view to it, and leaves m_hasThumbnail and m_rtImage
 * for painting, hit testing and dragging to read. OnMouse() converts points to y-up coordinates,
 * then lets track() and the mouse handlers act on them. Cursor pushes are counted by two flags,
 * m_inFrame for the frame and m_drag for the drag above it, and each push needs its own pop.
 * Nothing is shown until _initialize() has made the navigator.
 */
#include "NavigatorView.h"

#include <cmath>

#include "HfDocument.h"
#include "HfPixmap.h"
#include "HfViewNavigator.h"
#include "HfViewSettings.h"
#include "HmAdapters.h"
#include "NavigatorGeometry.h"
#include "XfWholeView.h"
#include "XpPixmapDrawing.h"
#include "plat/Bitmap.h"
#include "plat/Cursor.h"
#include "plat/DrawingContext.h"
#include "plat/MainThreadQueue.h"
#include "plat/Window.h"

namespace
{

constexpr double kBorderWidth = 2.0;
constexpr double kFrameWidth = 1.0;

// Half-open on both axes: with x = 10 and width = 5, a point at 10 or 14.9 is inside and one at 15
// is not. An empty rectangle therefore contains no point, which lets callers skip a separate test.
bool Contains(const HmRect& r, const HmPoint& p)
{
    return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

// {0, 0, 10, 10} and {6, 4, 10, 10} give {6, 4, 4, 6}. Rectangles that only touch, or lie apart,
// give an empty one instead of a zero or negative width.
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

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
long Round(double value)
{
    return std::lround(value);
}

// The table is built before its entry is read on every call, so callers need not care whether
// another view has done it already.
const std::shared_ptr<const plat::CursorImage>& Hand(bool closed)
{
    HmView::buildCursorTable();
    return HmView::cursorEntry(closed ? HmView::kCursorHandClose : HmView::kCursorHandOpen).cursor;
}

} // namespace

// The object is made first because the native view takes it as its client. If the native view
// cannot be made, the half-built object is destroyed on return, which is why the destructor tests
// m_view and m_pViewNavigator.
std::unique_ptr<NavigatorView> NavigatorView::Create(plat::NativeView& parent, const plat::ViewRect& frame)
{
    std::unique_ptr<NavigatorView> view(new NavigatorView);
    view->m_view = plat::NativeView::Create(&parent, view.get(), frame);
    if (!view->m_view)
        return nullptr;
    // Without tracking, no mouseExit would reach OnView(), and a pointer leaving the view quickly
    // would keep the hand shape.
    view->m_view->SetTrackEnterExit(true);
    view->m_link = std::make_unique<HmAdapterLink>(*view);
    return view;
}

// The client is detached first so that the native view cannot call into an object that is being
// taken apart.
NavigatorView::~NavigatorView()
{
    if (m_view)
        m_view->SetClient(nullptr);
    // A pointer shape pushed for the frame or the drag would otherwise stay over the whole program.
    if (m_drag)
        plat::Cursor::Pop();
    if (m_inFrame)
        plat::Cursor::Pop();
    // The callback holds this object's raw pointer, so the main pane must lose it before the
    // object is gone.
    if (m_hmView != nullptr)
        m_hmView->navigatorIsDragging = nullptr;
    if (m_pViewNavigator != nullptr)
    {
        // A drag still open is closed while the navigator can be reached, before the link is cut
        // and the pointer dropped.
        if (m_drag)
            m_pViewNavigator->EndDrag();
        // Waits for an update under way; later ones find the link cut.
        m_link->Cut(m_pViewNavigator);
        m_pViewNavigator->DelayDelete();
        m_pViewNavigator = nullptr;
    }
}

// The old view loses its callback before the new one gets it, so just one view asks this object
// about drags. Null detaches. The view is written to again here and in the destructor, so it must
// live until it is replaced or this object dies.
void NavigatorView::setHmView(HmView* view)
{
    if (m_hmView != nullptr)
        m_hmView->navigatorIsDragging = nullptr;
    m_hmView = view;
    if (m_hmView != nullptr)
        m_hmView->navigatorIsDragging = [this] { return isDragging(); };
}

// Works once; a second call would otherwise replace the navigator without releasing the first. It
// needs the link that Create() makes.
void NavigatorView::_initialize()
{
    if (m_initialized)
        return;
    m_pViewNavigator = new XfWhole<HfViewNavigator>();
    m_link->Install(*m_pViewNavigator);
    m_initialized = true;
}

// No notification is handled here; refreshes come in through UpdateUI().
bool NavigatorView::PostNotification(const XpSharedPtr<HfNotification>&)
{
    return false;
}

// The redraw runs later from the main thread's queue, when this object may already be destroyed.
// The weak token is tested before anything is touched through the captured pointer.
void NavigatorView::UpdateUI()
{
    std::weak_ptr<const bool> alive = m_link->Alive();
    plat::MainThreadQueue::Instance().Post([this, alive] {
        if (HmAdapterLink::IsAlive(alive))
            setNeedsDisplay();
    });
}

// display() comes first because OnPaint() reads the m_hasThumbnail and m_rtImage that it sets.
void NavigatorView::setNeedsDisplay()
{
    display();
    m_view->Invalidate();
}

HmSize NavigatorView::boundsSize() const
{
    const plat::ViewRect b = m_view->Bounds();
    return {static_cast<double>(b.width), static_cast<double>(b.height)};
}

// In a view 100 high, row 0 becomes y = 99 and row 99 becomes y = 0.
HmPoint NavigatorView::toView(plat::ViewPoint point) const
{
    // A pixel's bottom-left corner in y-up coordinates: a drag rectangle's row turns back into it.
    return {static_cast<double>(point.x), boundsSize().height - static_cast<double>(point.y) - 1.0};
}

// Runs on each refresh, so frames are compared first and set only when they differ.
void NavigatorView::display()
{
    if (!m_initialized)
        return;
    const XpSharedPtr<HfPixmapCache> pixmap = m_pViewNavigator->GetPixmap();
    const HmSize size = pixmap ? NavigatorGeometry::ThumbnailSize(m_pViewNavigator->GetPixmapRect()) : HmSize{};
    // An empty pixmap rectangle has nothing to show either: no thumbnail size is taken from it.
    m_hasThumbnail = size.width > 0.0 && size.height > 0.0;
    // Sizes and m_rtImage keep their last values here, so whoever uses m_rtImage for the mouse or
    // for painting must look at m_hasThumbnail first.
    if (!m_hasThumbnail)
    {
        if (m_window != nullptr)
            m_window->setDocumentStatus(false);
        return;
    }
    if (m_window != nullptr)
    {
        const plat::ViewRect f = m_window->window().Frame();
        const HmRect now{static_cast<double>(f.x), static_cast<double>(f.y), static_cast<double>(f.width),
                         static_cast<double>(f.height)};
        // The thumbnail above the palette's row of buttons.
        const HmRect to = NavigatorGeometry::PanelFrame(
            now, {size.width, size.height + static_cast<double>(DevNavigatorPaletteView::kButtonRowHeight)});
        const plat::ViewRect frame{Round(to.x), Round(to.y), Round(to.width), Round(to.height)};
        if (frame != f)
            m_window->setFrame(frame);
    }
    // Taken from the same size as the view's own frame below; the two must change together, or the
    // picture and the hit tests would drift from what is on screen.
    m_rtImage = NavigatorGeometry::ImageRect(size);
    const plat::ViewRect own{0, 0, Round(size.width), Round(size.height)};
    if (m_view->Frame() != own)
        m_view->SetFrame(own);

    bool fit = false;
    if (const XpSharedPtr<HfDocument> document = m_pViewNavigator->GetDocument())
    {
        // The lock covers this one read and is released before the palette window is called.
        document->ReadLock();
        fit = document->GetViewSettings()->GetZoomMode() == hfZoomModeFit;
        document->ReadUnlock();
    }
    if (m_window != nullptr)
    {
        // The zoom status is on only when part of the image is out of sight and the document is
        // not in fit mode.
        m_window->setZoomStatus(!(isFull() || fit));
        m_window->setDocumentStatus(true);
    }
}

// False means there was no backing to draw on. With no thumbnail the cleared, transparent backing
// is the finished result, so that returns true.
bool NavigatorView::OnPaint(const plat::ViewRect&)
{
    plat::Bitmap* backing = m_view->Backing();
    if (backing == nullptr)
        return false;
    const HmSize bounds = boundsSize();
    plat::DrawingContext context(*backing);
    QPainter& painter = context.Painter();
    // Source mode replaces the old pixels with transparent ones; blending a transparent colour
    // over them would change nothing.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRectF(0, 0, bounds.width, bounds.height), QColor(0, 0, 0, 0));
    const XpSharedPtr<HfPixmapCache> pixmap = m_initialized ? m_pViewNavigator->GetPixmap() : XpSharedPtr<HfPixmapCache>();
    if (!pixmap || !m_hasThumbnail || pixmap->GetPixmap() == nullptr)
        return true;
    // Must precede the YUpRect() calls, which turn y-up rectangles into the painter's y-down ones
    // by this height.
    context.SetYUpHeight(bounds.height);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    QPen border(QColor(kBorderRed, kBorderGreen, kBorderBlue));
    // Qt centres a pen on the outline, so of the 2 units about 1 falls inside the view and the
    // rest is cut off at its edge.
    border.setWidthF(kBorderWidth);
    painter.setPen(border);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(context.YUpRect(0, 0, bounds.width, bounds.height));

    painter.save();
    const XpRectTemplate<long> p = m_pViewNavigator->GetPixmapRect();
    const std::unique_ptr<plat::Bitmap> image =
        XpWrapBitmapImage(static_cast<const XpBitmapImage*>(pixmap->GetPixmap()->GetPrivateHandle()));
    if (image && !p.IsEmpty())
    {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        // Only the navigator's pixmap rectangle is drawn, scaled to fill m_rtImage, hence the
        // smooth transform.
        painter.drawImage(context.YUpRect(m_rtImage.x, m_rtImage.y, m_rtImage.width, m_rtImage.height),
                          image->Image(),
                          QRectF(static_cast<double>(p.left), static_cast<double>(p.top),
                                 static_cast<double>(p.Width()), static_cast<double>(p.Height())));
    }
    // The visible part can reach beyond the image; clipping keeps the frame off the border and
    // drops it when nothing overlaps.
    const HmRect frame = Intersect(calcFrameRect(), m_rtImage);
    if (!frame.IsEmpty())
    {
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setRenderHint(QPainter::Antialiasing, true);
        QPen red(QColor(kFrameRed, kFrameGreen, kFrameBlue));
        red.setWidthF(kFrameWidth);
        painter.setPen(red);
        painter.drawRect(context.YUpRect(frame.x, frame.y, frame.width, frame.height));
    }
    painter.restore();
    return true;
}

// Having no navigator counts as full, so there is nothing to zoom or scroll.
bool NavigatorView::isFull() const
{
    if (m_pViewNavigator == nullptr)
        return true;
    return NavigatorGeometry::IsFull(m_pViewNavigator->GetImageRect(), m_pViewNavigator->GetVisibleRect());
}

// Without a navigator the result is empty, which no mouse position can hit.
HmRect NavigatorView::calcFrameRect() const
{
    if (m_pViewNavigator == nullptr)
        return {};
    return NavigatorGeometry::FrameRect(m_pViewNavigator->GetImageRect(), m_pViewNavigator->GetVisibleRect(),
                                        m_rtImage);
}

// Leaves *rect untouched when it is null or there is no navigator, so callers must start from a
// defined rectangle.
void NavigatorView::calcVisibleRect(XpRectTemplate<long>* rect, const XpRectTemplate<long>& frameRect) const
{
    if (rect == nullptr || m_pViewNavigator == nullptr)
        return;
    *rect = NavigatorGeometry::VisibleRect(frameRect, m_pViewNavigator->GetImageRect(), m_rtImage,
                                           boundsSize().height);
}

// Starts a drag only on the frame itself. A press during a drag is ignored, since a second push
// would have no matching pop. The starting point and frame are kept for mouseDragged() to measure
// from.
void NavigatorView::mouseDown(const HmPoint& location)
{
    if (m_drag || m_pViewNavigator == nullptr || !m_hasThumbnail)
        return;
    const HmRect frame = calcFrameRect();
    if (!Contains(frame, location))
        return;
    m_pViewNavigator->BeginDrag();
    m_drag = true;
    plat::Cursor::Push(Hand(true));
    m_ptStartDrag = location;
    m_rtStartDrag = frame;
    // The main pane shows the closed hand all over while the frame is dragged.
    if (m_hmView != nullptr)
        m_hmView->resetCursorRects();
}

// Each step is worked out from the start of the drag, not from the previous step, so rounding to
// whole points does not add up.
void NavigatorView::mouseDragged(const HmPoint& p)
{
    if (!m_drag)
        return;
    plat::Cursor::SetTop(Hand(true));
    const XpRectTemplate<long> drag =
        NavigatorGeometry::DragRect(m_rtStartDrag, m_ptStartDrag.x, m_ptStartDrag.y, p.x, p.y, boundsSize());
    XpRectTemplate<long> visible;
    calcVisibleRect(&visible, drag);
    // Held at or past the right or top limit the frame rests on the thumbnail's edge, yet the whole-point
    // drag rectangle can leave up to a thumbnail point of image short of it: the image's edge is meant.
    const HmSize b = boundsSize();
    const double m = NavigatorGeometry::kMargin;
    const XpRectTemplate<long> image = m_pViewNavigator->GetImageRect();
    // With a margin of 5, a width of 200 and a frame 40 wide, the limit is 5 + 190 - 40 = 155. A
    // frame begun at x = 100 and pulled 55 or more to the right has reached it. If the image ends
    // at 3000 and visible.right is 2990, both sides move by 10, which keeps the width.
    if (m_rtStartDrag.x + p.x - m_ptStartDrag.x >= m + (b.width - 2.0 * m) - m_rtStartDrag.width &&
        visible.right < image.right)
    {
        const long by = image.right - visible.right;
        visible.left += by;
        visible.right += by;
    }
    // The view's y grows upwards but the image's top is its smallest row, so the correction is
    // subtracted: a top of 7 and a bottom of 507 become 0 and 500 when the image starts at 0.
    if (m_rtStartDrag.y + p.y - m_ptStartDrag.y >= m + (b.height - 2.0 * m) - m_rtStartDrag.height &&
        visible.top > image.top)
    {
        const long by = visible.top - image.top;
        visible.top -= by;
        visible.bottom -= by;
    }
    m_pViewNavigator->SetVisibleRect(visible);
}

// Harmless to call twice, as both mouseUp() and mouseExited() do after one drag. The flag is
// cleared before the main pane resets its cursor, because that pane can ask isDragging() through
// its callback.
void NavigatorView::endDrag()
{
    if (!m_drag)
        return;
    m_pViewNavigator->EndDrag();
    plat::Cursor::Pop();
    m_drag = false;
    if (m_hmView != nullptr)
        m_hmView->resetCursorRects();
}

void NavigatorView::mouseUp()
{
    endDrag();
}

// Called by track() only on a change from outside to inside, so its push is matched by the pop in
// mouseExited().
void NavigatorView::mouseEntered()
{
    plat::Cursor::Push(Hand(false));
}

// Replaces the top shape rather than pushing another, so it may run on every move.
void NavigatorView::mouseMoved(const HmPoint& location)
{
    if (Contains(calcFrameRect(), location))
        plat::Cursor::SetTop(Hand(m_drag));
}

// The drag's shape lies on top of the frame's, so endDrag() must pop first.
void NavigatorView::mouseExited()
{
    endDrag();
    plat::Cursor::Pop();
    if (m_hmView != nullptr)
        m_hmView->resetCursorRects();
}

// Acts only when the pointer crosses the frame's edge. The frame can also move under a resting
// pointer, so the test is made afresh at each mouse event.
void NavigatorView::track(const HmPoint& location)
{
    const bool inside = m_hasThumbnail && Contains(calcFrameRect(), location);
    if (inside == m_inFrame)
        return;
    m_inFrame = inside;
    if (inside)
        mouseEntered();
    else
        mouseExited();
}

bool NavigatorView::OnMouse(const plat::MouseEvent& event)
{
    const HmPoint at = toView(event.point);
    switch (event.kind)
    {
    case plat::MouseKind::press:
        if (event.button != 0)
            return false;
        // Entering comes before the press so that the drag's cursor lands above the frame's.
        track(at);
        mouseDown(at);
        return true;
    case plat::MouseKind::release:
        if (event.button != 0)
            return false;
        // The drag ends before tracking, so a pointer now off the frame pops only the frame's
        // cursor.
        mouseUp();
        track(at);
        return true;
    case plat::MouseKind::move:
        if (m_drag && (event.buttons & plat::kButtonLeft) == 0)
        {
            // The release went elsewhere (the pointer was grabbed away): the drag ends here.
            mouseUp();
        }
        if (m_drag)
        {
            // The frame is moved first and the pointer is then tested against its new place. A
            // pointer no longer over it ends the drag through mouseExited().
            mouseDragged(at);
            track(at);
            return true;
        }
        track(at);
        mouseMoved(at);
        return true;
    case plat::MouseKind::wheel:
        return false;
    }
    return false;
}

// Leaving the view may skip any move outside the frame. The flag is cleared here so that the next
// entry pushes a cursor again, and tested so that nothing is popped that was not pushed.
bool NavigatorView::OnView(plat::ViewEvent event)
{
    if (event == plat::ViewEvent::mouseExit && m_inFrame)
    {
        m_inFrame = false;
        mouseExited();
    }
    return false;
}
