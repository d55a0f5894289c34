/*
 * Shows tone curves over a histogram and lets the user edit the current curve with the mouse.
 * Native events enter through OnMouse, which flips them to y up and hands them to the press, drag,
 * release and move handlers. Edits change the curve at once, while a restartable timer holds back
 * UpdateToneCurves until the changes pause; a release cancels the timer and applies or finishes
 * the edit. m_dragIndex holds the dragged or the hovered point, and m_drag tells which. The native
 * view must exist before _initialize runs, because the histogram takes its size from the view's
 * bounds.
 */
#include "ToneCurveView.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "HfPixmap.h"
#include "HfViewDevelopment.h"
#include "HmApplicationInterfaces.h"
#include "XpPixmapDrawing.h"
#include "XpToneCurve.h"
#include "plat/Bitmap.h"
#include "plat/CurrentContext.h"
#include "plat/Cursor.h"
#include "plat/DialogControls.h"
#include "plat/DrawingContext.h"
#include "plat/Panel.h"
#include "plat/Path.h"
#include "plat/Timer.h"

namespace
{

constexpr std::chrono::milliseconds kUpdateDelay{300};
constexpr float kIndicatorSize = 0.015f;
// Gap in curve units between a dragged point and its neighbours: between neighbours at 0.25 and
// 0.75 a point can move from 0.251 to 0.749.
constexpr double kMargin = 0.001;
// A re-inserted point keeps this far inside its neighbours: two points at one x make the curve's
// segment between them vertical.
constexpr double kDistinct = 1e-6;

using Point = XpPointTemplate<double>;

// The index is m_cursor: 1 goes with a point under the pointer and 2 with a drag. Both 0 and 3,
// the value for a pointer near the curve, come out as the arrow.
plat::StandardCursor Shape(int index)
{
    switch (index)
    {
    case 1:
        return plat::StandardCursor::openHand;
    case 2:
        return plat::StandardCursor::closedHand;
    default:
        // The area-select shape has no standard form: the arrow stands in for it.
        return plat::StandardCursor::arrow;
    }
}

// An oval in the rectangle, as four cubic quarters.
plat::Path Oval(double left, double bottom, double width, double height)
{
    constexpr double k = 0.5522847498;
    const double rx = width / 2, ry = height / 2;
    const double cx = left + rx, cy = bottom + ry;
    plat::Path path;
    path.MoveTo(cx + rx, cy);
    // CurveTo takes the end point first and the two control points after it. Handles of k times
    // the radius make a cubic follow a quarter circle closely; a radius of 0.015 gives handles of
    // about 0.0083.
    path.CurveTo(cx, cy + ry, cx + rx, cy + k * ry, cx + k * rx, cy + ry);
    path.CurveTo(cx - rx, cy, cx - k * rx, cy + ry, cx - rx, cy + k * ry);
    path.CurveTo(cx, cy - ry, cx - rx, cy - k * ry, cx - k * rx, cy - ry);
    path.CurveTo(cx + rx, cy, cx + k * rx, cy - ry, cx + rx, cy - k * ry);
    return path;
}

} // namespace

std::unique_ptr<ToneCurveView> ToneCurveView::initWithFrame(plat::NativeView& parent,
                                                            const plat::ViewRect& frame)
{
    // The native view needs the address of its client, so the object is made first without a view
    // and m_view is filled in on the next line.
    std::unique_ptr<ToneCurveView> made(new ToneCurveView(nullptr));
    made->m_view = plat::NativeView::Create(&parent, made.get(), frame);
    made->m_view->SetTrackEnterExit(true);
    return made;
}

ToneCurveView::ToneCurveView(std::unique_ptr<plat::NativeView> view) : m_view(std::move(view))
{
}

ToneCurveView::~ToneCurveView()
{
    // The timer's callback holds a plain this pointer, so the timer goes first. Detaching the
    // client then keeps the native view from calling into an object that is being destroyed.
    m_updateTimer.reset();
    if (m_view)
    {
        m_view->SetClient(nullptr);
    }
}

void ToneCurveView::_initialize(void*, HfViewDevelopment* view)
{
    m_pViewDevelopment = view;
    if (view != nullptr)
    {
        const plat::ViewRect bounds = m_view->Bounds();
        // The histogram is made for the present size; drawRect stretches it to whatever the bounds
        // are when painting.
        view->CreateToneCurveHistogram(static_cast<long>(bounds.width), static_cast<long>(bounds.height));
    }
    m_cursor = 0;
    m_blackClip.SetDir(3);
    m_whiteClip.SetDir(3);
    for (TCClipIndicator* indicator : {&m_blackClip, &m_whiteClip})
    {
        indicator->SetSize(kIndicatorSize);
        // Each end triangle takes kIndicatorSize of the height, so 0.015 + 0.97 + 0.015 fills the
        // unit square from bottom to top.
        indicator->SetLineLength(1.0f - 2 * kIndicatorSize);
    }
}

void ToneCurveView::setNeedsDisplay()
{
    m_view->Invalidate();
}

bool ToneCurveView::isUpdatePending() const
{
    return m_updateTimer && m_updateTimer->IsActive();
}

// --- drawing

bool ToneCurveView::OnPaint(const plat::ViewRect&)
{
    plat::Bitmap* backing = m_view->Backing();
    if (backing == nullptr)
    {
        // False tells the caller that nothing was painted here.
        return false;
    }
    drawRect(*backing);
    return true;
}

void ToneCurveView::drawRect(plat::Bitmap& target)
{
    const plat::ViewRect bounds = m_view->Bounds();
    if (m_pViewDevelopment == nullptr)
    {
        plat::FillBitmapRect(target, {0, 0, bounds.width, bounds.height}, 255, 255, 255);
        return;
    }
    HfPixmapCache* histogram = m_pViewDevelopment->GetToneCurveHistogramImage();
    if (histogram == nullptr)
    {
        return;
    }
    plat::DrawingContext context(target);
    if (!context.IsValid())
    {
        return;
    }
    XpPixmapCache* pixels = histogram->GetPixmap();
    const std::unique_ptr<plat::Bitmap> image =
        pixels != nullptr ? XpWrapBitmapImage(static_cast<const XpBitmapImage*>(pixels->GetPrivateHandle()))
                          : nullptr;
    if (image && image->Width() > 0 && image->Height() > 0)
    {
        QPainter& painter = context.Painter();
        painter.save();
        // Source mode replaces the target's pixels, alpha included, instead of blending with them,
        // so earlier painting does not show through. The save and restore keep this mode away from
        // the curves drawn next.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(
            QRectF(0, 0, static_cast<double>(bounds.width), static_cast<double>(bounds.height)),
            image->Image(),
            QRectF(0, 0, static_cast<double>(image->Width()), static_cast<double>(image->Height())));
        painter.restore();
    }
    _drawToneCurves(context);
}

void ToneCurveView::_drawToneCurves(plat::DrawingContext& context)
{
    const plat::ViewRect bounds = m_view->Bounds();
    if (bounds.width <= 0 || bounds.height <= 0)
    {
        return;
    }
    // TCClipIndicator::Draw takes its context from plat::CurrentContext, so this scope must still
    // be alive when the indicators are drawn at the end of the loop.
    plat::CurrentContextScope current(&context);
    QPainter& painter = context.Painter();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Curve units: the unit square over the bounds, y up.
    plat::SetUserSpace(context, static_cast<double>(bounds.width), -static_cast<double>(bounds.height), 0,
                       static_cast<double>(bounds.height));
    for (TCClipIndicator* indicator : {&m_blackClip, &m_whiteClip})
    {
        indicator->SetSize(kIndicatorSize);
        indicator->SetLineLength(1.0f - 2 * kIndicatorSize);
    }
    HfViewDevelopment& development = *m_pViewDevelopment;
    const long count = development.GetToneCurveCount();
    // Counting down draws curve 0 last and so on top of the others. It alone is opaque and gets
    // point handles and clip indicators.
    for (long position = count - 1; position >= 0; --position)
    {
        XpToneCurve* curve = development.GetToneCurve(position);
        if (curve == nullptr)
        {
            continue;
        }
        const std::vector<Point> bezier = curve->GetBezierPoints();
        const std::vector<Point> points = curve->GetControlPoints();
        if (bezier.empty() || points.empty())
        {
            continue;
        }
        plat::Path path;
        // The curve runs flat from x 0 to its first point and, after the segments, flat again from
        // its last point to x 1.
        path.MoveTo(0, bezier[0].y);
        path.LineTo(bezier[0].x, bezier[0].y);
        // Entry 0 is the start, and each segment adds two control points and an end point. With 7
        // entries j takes 1 and 2, ending at entries 3 and 6; an incomplete last group is left
        // out.
        for (size_t j = 1; 3 * j < bezier.size(); ++j)
        {
            const Point& end = bezier[3 * j];
            path.CurveTo(end.x, end.y, bezier[3 * j - 2].x, bezier[3 * j - 2].y, bezier[3 * j - 1].x,
                         bezier[3 * j - 1].y);
        }
        path.LineTo(1, points.back().y);
        path.SetLineWidth(0.005);
        unsigned char red = 0, green = 0, blue = 0;
        development.GetToneCurveColor(position, red, green, blue);
        plat::SetLineColour(context, red, green, blue);
        painter.setOpacity(position == 0 ? 1.0 : 0.25);
        plat::StrokePath(context, path);
        painter.setOpacity(1.0);
        if (position != 0)
        {
            continue;
        }
        for (size_t k = 0; k < points.size(); ++k)
        {
            // A y equal to the indicator's size puts the base of its lower triangle exactly on y
            // 0.
            const TCPoint anchor{static_cast<float>(points[k].x), kIndicatorSize};
            if (k == 0)
            {
                m_blackClip.SetPos(anchor);
            }
            if (k + 1 == points.size())
            {
                m_whiteClip.SetPos(anchor);
            }
            // With no point under the pointer m_dragIndex is -1 and matches no k. A dragged point
            // is filled black just as a hovered one is.
            const bool hovered = static_cast<long>(k) == m_dragIndex;
            plat::SetLineColour(context, 0, 0, 0);
            plat::SetFillColour(context, hovered ? 0 : 255, hovered ? 0 : 255, hovered ? 0 : 255);
            // Half of 0.03 is taken off each coordinate to centre the oval on the point. The size
            // is in curve units, so a 300 by 200 view shows it 9 pixels wide and 6 high.
            plat::Path oval = Oval(points[k].x - 0.015, points[k].y - 0.015, 0.03, 0.03);
            oval.SetLineWidth(0.002);
            plat::FillPath(context, oval);
            plat::StrokePath(context, oval);
        }
        m_blackClip.Draw();
        m_whiteClip.Draw();
    }
    painter.restore();
}

// --- editing

ToneCurveView::Unit ToneCurveView::curvePoint(plat::ViewPoint location) const
{
    const plat::ViewRect bounds = m_view->Bounds();
    // An empty view counts as 1 unit wide or high, which avoids a division by zero. In a 200 by
    // 100 view (50, 75) becomes (0.25, 0.75). The result can fall outside 0 to 1, so mouseDragged
    // has to clamp it.
    const double width = bounds.width > 0 ? static_cast<double>(bounds.width) : 1.0;
    const double height = bounds.height > 0 ? static_cast<double>(bounds.height) : 1.0;
    return {static_cast<double>(location.x) / width, static_cast<double>(location.y) / height};
}

bool ToneCurveView::inside(plat::ViewPoint location) const
{
    const plat::ViewRect bounds = m_view->Bounds();
    return location.x >= 0 && location.y >= 0 && location.x < bounds.width && location.y < bounds.height;
}

// The press, drag and move handlers must pass this check first: they, hover and anchorIndicators
// dereference the current curve without testing it again.
bool ToneCurveView::canEdit() const
{
    return m_enabled && m_pViewDevelopment != nullptr && m_pViewDevelopment->GetDocument() &&
           m_pViewDevelopment->GetCurrentToneCurve() != nullptr;
}

void ToneCurveView::anchorIndicators()
{
    XpToneCurve* curve = m_pViewDevelopment->GetCurrentToneCurve();
    const std::vector<Point> points = curve->GetControlPoints();
    if (!points.empty())
    {
        m_blackClip.SetPos({static_cast<float>(points.front().x), kIndicatorSize});
        m_whiteClip.SetPos({static_cast<float>(points.back().x), kIndicatorSize});
    }
}

void ToneCurveView::showCursor()
{
    plat::Cursor::Set(Shape(m_cursor));
}

void ToneCurveView::resetCursorRects()
{
    // One rectangle over the whole bounds: the pointer over the view shows the cursor in effect.
    showCursor();
}

// A single press picks or adds a point, starts the drag and fixes the x range for it. A double
// press removes an interior point and starts no drag. A press during a drag is ignored.
void ToneCurveView::mouseDown(plat::ViewPoint location, long clickCount)
{
    if (!canEdit() || m_drag)
    {
        return;
    }
    XpToneCurve& curve = *m_pViewDevelopment->GetCurrentToneCurve();
    const Unit q = curvePoint(location);
    const Point qp(q.x, q.y);
    long h = curve.HitTest(qp);
    // The markers stand where the end points are now, whether or not a paint has placed them yet.
    anchorIndicators();
    TCClipIndicator* const indicators[] = {&m_blackClip, &m_whiteClip};
    TCClipIndicator* c = FindClipIndicator({static_cast<float>(q.x), static_cast<float>(q.y)}, indicators, 2);
    if (clickCount == 1)
    {
        m_newPoint = false;
        if (h == -1 && c == nullptr)
        {
            // Away from points and markers, a press has to be near the curve to add a point. Each
            // failure returns before m_drag is set, so no drag begins.
            if (!m_pViewDevelopment->CanAddToneCurvePoint() || !curve.IsNear(qp))
            {
                return;
            }
            const long added = curve.AddControlPoint(qp);
            if (added < 0)
            {
                return;
            }
            h = added;
            m_newPoint = true;
        }
        // m_ptDrag keeps the place of the press for the comparison in mouseUp, while m_ptLast
        // follows the pointer.
        m_ptDrag = m_ptLast = location;
        m_drag = true;
        m_dragIndex = static_cast<int>(h);
        m_dragClip = c;
        _updateTimer();
        const std::vector<Point> points = curve.GetControlPoints();
        const long n = static_cast<long>(points.size());
        // An interior point that was hit gets its range from its two neighbours, even if a marker
        // was hit too. With m_clipped false it can be pulled out of the view, which removes it.
        if (h > 0 && h < n - 1)
        {
            m_clipped = false;
            m_minX = static_cast<float>(points[static_cast<size_t>(h - 1)].x + kMargin);
            m_maxX = static_cast<float>(points[static_cast<size_t>(h + 1)].x - kMargin);
        }
        else if (h == 0 || c == &m_blackClip)
        {
            // m_clipped holds an end point within its range instead of letting it be removed. With
            // the second point at 0.3, the first can move from 0 to 0.299; a lone point has the
            // whole width.
            m_clipped = true;
            m_minX = 0;
            m_maxX = n > 1 ? static_cast<float>(points[1].x - kMargin) : 1.0f;
        }
        else
        {
            m_clipped = true;
            m_minX = n > 1 ? static_cast<float>(points[static_cast<size_t>(n - 2)].x + kMargin) : 0.0f;
            m_maxX = 1.0f;
        }
    }
    else if (clickCount == 2)
    {
        const long n = curve.GetControlPointCount();
        // The first and last points are never removed by a double press, nor is anything done when
        // no point was hit.
        if (h > 0 && h < n - 1)
        {
            curve.RemoveControlPoint(h);
            // The indices behind the removed point have shifted, so the old index must not stay
            // marked.
            m_dragIndex = -1;
            // mouseUp returns early when no drag is on, so the removal has to be applied here.
            m_pViewDevelopment->ApplyToneCurves();
        }
    }
    setNeedsDisplay();
    m_cursor = 2;
    showCursor();
}

void ToneCurveView::mouseDragged(plat::ViewPoint location)
{
    if (!canEdit())
    {
        return;
    }
    // An event at the same place must not restart the timer, or a resting pointer could keep
    // putting off the update.
    if (location.x == m_ptLast.x && location.y == m_ptLast.y)
    {
        showCursor();
        return;
    }
    // The button can be down without a drag, for instance after a double press or a press away
    // from the curve. Such a move counts as hovering.
    if (!m_drag)
    {
        hover(location);
        m_ptLast = location;
        showCursor();
        return;
    }
    XpToneCurve& curve = *m_pViewDevelopment->GetCurrentToneCurve();
    const Unit q = curvePoint(location);
    if (m_dragIndex == -1 && m_dragClip == nullptr)
    {
        // The dragged interior point left the view; it comes back between its former neighbours.
        if (inside(location) && m_minX < q.x && q.x < m_maxX)
        {
            const long h = curve.AddControlPoint(Point(q.x, q.y));
            if (h < 0)
            {
                return;
            }
            m_dragIndex = static_cast<int>(h);
            // The new index need not be the former one, so the range is worked out again from the
            // neighbours the point has now.
            const std::vector<Point> points = curve.GetControlPoints();
            const long n = static_cast<long>(points.size());
            if (h == 0)
            {
                m_minX = 0;
                m_maxX = static_cast<float>(points[1].x - kDistinct);
            }
            else if (h >= n - 1)
            {
                m_minX = static_cast<float>(points[static_cast<size_t>(h - 1)].x + kDistinct);
                m_maxX = 1.0f;
            }
            else
            {
                m_minX = static_cast<float>(points[static_cast<size_t>(h - 1)].x + kDistinct);
                m_maxX = static_cast<float>(points[static_cast<size_t>(h + 1)].x - kDistinct);
            }
            _updateTimer();
        }
    }
    else
    {
        // Removal leaves m_drag and the x range as they are, so the branch above can put the point
        // back when the pointer returns within that range.
        if (!m_clipped && !inside(location))
        {
            curve.RemoveControlPoint(m_dragIndex);
            m_dragIndex = -1;
        }
        else
        {
            // In double: a float limit rounded outwards could land on the neighbour's x.
            const double x = std::clamp(q.x, static_cast<double>(m_minX), static_cast<double>(m_maxX));
            // A pointer above or below the view holds the point at the edge: a y of 1.2 gives 1,
            // and -0.1 gives 0.
            const double y = std::clamp(q.y, 0.0, 1.0);
            if (m_dragIndex >= 0)
            {
                curve.SetControlPoint(m_dragIndex, Point(x, y));
            }
            else
            {
                const long n = curve.GetControlPointCount();
                // A marker stands for an end point, index 0 for the black one and the last index
                // otherwise. Dragging it changes only x; the point keeps its y.
                const long k = m_dragClip == &m_blackClip ? 0 : n - 1;
                if (k >= 0 && k < n)
                {
                    curve.SetControlPoint(k, Point(x, curve.GetControlPoint(k).y));
                }
            }
        }
        _updateTimer();
        setNeedsDisplay();
    }
    m_cursor = 2;
    m_ptLast = location;
    showCursor();
}

void ToneCurveView::mouseUp(plat::ViewPoint)
{
    if (!m_enabled || !m_drag)
    {
        return;
    }
    // The edit is settled below, so an update still waiting is dropped rather than run after it.
    m_updateTimer.reset();
    m_drag = false;
    if (m_pViewDevelopment != nullptr)
    {
        // A press that neither moved nor added a point has nothing to apply and only ends the
        // editing.
        if (m_ptDrag.x != m_ptLast.x || m_ptDrag.y != m_ptLast.y || m_newPoint)
        {
            m_pViewDevelopment->ApplyToneCurves();
        }
        else
        {
            m_pViewDevelopment->FinishToneCurveEditing();
        }
    }
    if (HmApplicationServices* application = HmGetApplicationServices())
    {
        application->_checkCommandUI(this);
    }
    m_cursor = 1;
    showCursor();
}

void ToneCurveView::mouseMoved(plat::ViewPoint location)
{
    if (!canEdit() || m_drag)
    {
        return;
    }
    hover(location);
    showCursor();
}

void ToneCurveView::hover(plat::ViewPoint location)
{
    m_cursor = 0;
    if (!inside(location))
    {
        return;
    }
    XpToneCurve& curve = *m_pViewDevelopment->GetCurrentToneCurve();
    const Unit q = curvePoint(location);
    const int before = m_dragIndex;
    m_dragIndex = static_cast<int>(curve.HitTest(Point(q.x, q.y)));
    // Painting fills the point at m_dragIndex black, so a repaint is due just when that index
    // changes.
    if (m_dragIndex != before)
    {
        m_cursor = 1;
        setNeedsDisplay();
    }
    else if (m_dragIndex >= 0)
    {
        m_cursor = 1;
    }
    else if (curve.IsNear(Point(q.x, q.y)))
    {
        m_cursor = 3;
    }
}

void ToneCurveView::_updateTimer()
{
    // Starting afresh on each call makes the update wait for a pause of 300 ms: changes at 0, 100
    // and 200 ms lead to one update at about 500 ms.
    m_updateTimer.reset();
    m_updateTimer = plat::Timer::Create([this] { _timerProc(); });
    m_updateTimer->Start(kUpdateDelay);
}

void ToneCurveView::_timerProc()
{
    // A modal session holds the update back; it comes once the session is over.
    if (plat::Panel::ModalDepth() > 0)
    {
        m_updateTimer->Start(kUpdateDelay);
        return;
    }
    // Clearing the timer before the call means isUpdatePending already reports false while
    // UpdateToneCurves runs.
    m_updateTimer.reset();
    if (m_pViewDevelopment != nullptr)
    {
        m_pViewDevelopment->UpdateToneCurves();
    }
}

// --- native events

bool ToneCurveView::OnMouse(const plat::MouseEvent& event)
{
    const plat::ViewRect bounds = m_view->Bounds();
    // Native events count y downwards, the handlers upwards: in a view 200 high, an event at y 150
    // becomes 50.
    const plat::ViewPoint location{event.point.x, bounds.height - event.point.y};
    switch (event.kind)
    {
    case plat::MouseKind::press:
        if (event.button != 0)
        {
            return false;
        }
        mouseDown(location, event.clickCount);
        return true;
    case plat::MouseKind::release:
        if (event.button != 0)
        {
            return false;
        }
        mouseUp(location);
        return true;
    case plat::MouseKind::move:
        // Bit 0 set in buttons marks a move with the button held. It goes to mouseDragged even if
        // no drag was started, and that handler sorts out the two cases.
        if ((event.buttons & 1U) != 0)
        {
            mouseDragged(location);
        }
        else
        {
            mouseMoved(location);
        }
        return true;
    default:
        return false;
    }
}

bool ToneCurveView::OnView(plat::ViewEvent event)
{
    // During a drag, crossing the view's edge leaves the cursor as the drag set it.
    if (event == plat::ViewEvent::mouseEnter && !m_drag)
    {
        resetCursorRects();
    }
    else if (event == plat::ViewEvent::mouseExit && !m_drag)
    {
        plat::Cursor::Set(plat::StandardCursor::arrow);
    }
    return false;
}
