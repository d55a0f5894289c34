/*
 * Wraps the application's main window, lays out two stacked panes with a draggable divider between
 * them, and sets the flat look of scroll bars. Mouse events reach moveDivider and frame changes
 * reach resizeSubviews; both set the pane frames and then ask for a repaint. The divider has no
 * stored position: it is read back from the upper pane's frame, so the panes are the single source
 * of the layout. The panes must be added upper first, since index 0 is treated as the upper one
 * and index 1 as the lower one. While m_isOwnDelegate is set, the splitView_ methods supply the
 * limits and the resizing rule.
 */
#include "HmMainWindow.h"

#include <algorithm>
#include <cmath>

#include "HfApplication.h"
#include "HmApplicationInterfaces.h"
#include "plat/Bitmap.h"
#include "plat/DialogControls.h"
#include "plat/NamedImage.h"
#include "plat/ScrollBars.h"
#include "plat/Window.h"

namespace
{

// Calibrated grey or component g as an 8-bit value.
int Component(double g)
{
    // Values outside 0 to 1 are clamped first, so the result fits a byte: 0.9 gives 229.5, which
    // rounds to 230.
    return static_cast<int>(std::lround(std::clamp(g, 0.0, 1.0) * 255.0));
}

} // namespace

// ---- the window ------------------------------------------------------------------------------------------

std::unique_ptr<HmWindow> HmWindow::Create(const plat::ViewRect& frame)
{
    const XpStringT<char> name = HfFindString("Strings/ApplicationName");
    // A missing name gives an empty title rather than a null pointer.
    std::unique_ptr<plat::Window> window =
        plat::Window::Create(frame, name.GetBuffer() != nullptr ? name.GetBuffer() : "");
    if (!window)
    {
        return nullptr;
    }
    return std::unique_ptr<HmWindow>(new HmWindow(std::move(window)));
}

// The title passed in is ignored.
void HmWindow::setTitle(const std::string&)
{
}

// Closing the window asks the application to terminate; the window object itself is left alone and
// returned. Without application services nothing happens.
HmWindow* HmWindow::__close()
{
    if (HmApplicationServices* application = HmGetApplicationServices())
    {
        application->terminate(nullptr);
    }
    return this;
}

// ---- the split view --------------------------------------------------------------------------------------

std::unique_ptr<HmMainSplitView> HmMainSplitView::Create(plat::NativeView* parent,
                                                         const plat::ViewRect& frame)
{
    std::unique_ptr<HmMainSplitView> split(new HmMainSplitView);
    // The split view is the client of its own native view and can be called back during this call,
    // while m_view is still null. OnView and OnPaint test m_view for that reason.
    split->m_view = plat::NativeView::Create(parent, split.get(), frame);
    // Seeded with the creation size, so that a later report of the same size causes no layout.
    split->m_lastSize = {frame.width, frame.height};
    return split;
}

HmMainSplitView::~HmMainSplitView()
{
    // Detached first, so the native view can't call into an object that is being destroyed.
    m_view->SetClient(nullptr);
}

void HmMainSplitView::addSubview(HmSplitPane& pane)
{
    // Only the address is kept: the pane must outlive its use here, and the order of adding
    // decides which pane is upper.
    m_subviews.push_back(&pane);
    m_view->Invalidate();
}

double HmMainSplitView::dividerPosition() const
{
    if (m_subviews.empty())
    {
        return 0;
    }
    // The bottom edge of the upper pane is the top edge of the divider.
    const plat::ViewRect upper = m_subviews[0]->paneView().Frame();
    return static_cast<double>(upper.y + upper.height);
}

void HmMainSplitView::_initialize()
{
    m_isOwnDelegate = true;
}

bool HmMainSplitView::isVersionClose()
{
    // With no second pane, or no version view in it, the panel counts as closed.
    HmVersionContainer* container = m_subviews.size() > 1 ? m_subviews[1]->versionView() : nullptr;
    return container == nullptr || container->isClose();
}

// The lower pane keeps its height and the upper one takes the whole change. With a view height of
// 600, a divider of 10 and a lower pane of 200, the upper pane gets 390 and the lower one starts
// at 400.
void HmMainSplitView::splitView_resizeSubviewsWithOldSize(plat::ViewSize)
{
    if (m_subviews.size() < 2)
    {
        return;
    }
    const long H = m_view->Frame().height;
    const long t = dividerThickness();
    HmSplitPane& upper = *m_subviews[0];
    HmSplitPane& lower = *m_subviews[1];
    const plat::ViewRect upperFrame = upper.paneView().Frame();
    const plat::ViewRect lowerFrame = lower.paneView().Frame();
    const long h1 = lowerFrame.height;
    // A window shorter than the lower pane leaves the upper pane empty, never of negative height.
    upper.paneView().SetFrame({upperFrame.x, upperFrame.y, upperFrame.width, std::max(0L, H - h1 - t)});
    upper._resize();
    lower.paneView().SetFrame({lowerFrame.x, H - h1, lowerFrame.width, h1});
}

double HmMainSplitView::splitView_constrainSplitPosition(double proposedPosition, long dividerIndex)
{
    return dividerIndex == 0 ? proposedPosition : 0.0;
}

double HmMainSplitView::splitView_constrainMaxCoordinate(double proposedMaximum, long)
{
    // Takes off the height the lower pane must keep, which depends on whether its version panel is
    // closed or open.
    return proposedMaximum - (isVersionClose() ? kClosedPanelHeight : kMinimumOpenPanelHeight);
}

// With the panel closed, the minimum is the sum of the pane heights less the closed height. When
// the panes and divider fill the view, that equals the maximum moveDivider computes, so the
// divider is pinned. With the panel open it may go up to 0.
double HmMainSplitView::splitView_constrainMinCoordinate(double, long)
{
    if (!isVersionClose())
    {
        return 0.0;
    }
    long sum = 0;
    for (HmSplitPane* pane : m_subviews)
    {
        sum = static_cast<long>(static_cast<double>(sum) +
                                static_cast<double>(pane->paneView().Frame().height));
    }
    return static_cast<double>(sum) - kClosedPanelHeight;
}

bool HmMainSplitView::splitView_canCollapseSubview(HmSplitPane&)
{
    return false;
}

void HmMainSplitView::splitViewWillResizeSubviews()
{
}

void HmMainSplitView::splitViewDidResizeSubviews()
{
    if (!m_subviews.empty())
    {
        m_subviews[0]->_resize();
    }
}

void HmMainSplitView::drawDividerInRect(plat::Bitmap& target, const plat::ViewRect& rect)
{
    const int grey = Component(0.9);
    // The whole view: the panes paint over their own areas.
    const plat::ViewRect frame = m_view->Frame();
    plat::FillBitmapRect(target, {0, 0, frame.width, frame.height}, static_cast<unsigned char>(grey),
                         static_cast<unsigned char>(grey), static_cast<unsigned char>(grey));
    if (const std::shared_ptr<const plat::Bitmap> grip = plat::NamedImage("drag_dot"))
    {
        // Centred on the divider (the image's top edge, y-down).
        const double left =
            static_cast<double>(rect.x) + static_cast<double>(rect.width - grip->Width()) * 0.5;
        const double top =
            static_cast<double>(rect.y) + static_cast<double>(rect.height - grip->Height()) * 0.5;
        plat::CompositeBitmap(target, *grip, static_cast<long>(std::floor(left)),
                              static_cast<long>(std::floor(top)));
    }
}

// Limits the wanted position, then gives the upper pane that height and the lower pane what
// remains. Needs two panes and does nothing with fewer.
void HmMainSplitView::moveDivider(double proposed)
{
    if (m_subviews.size() < 2)
    {
        return;
    }
    const long H = m_view->Frame().height;
    const long t = dividerThickness();
    double position = proposed;
    double minimum = 0.0;
    double maximum = static_cast<double>(H - t);
    if (m_isOwnDelegate)
    {
        minimum = splitView_constrainMinCoordinate(minimum, 0);
        maximum = splitView_constrainMaxCoordinate(maximum, 0);
        position = splitView_constrainSplitPosition(position, 0);
    }
    // The minimum wins if the limits cross, a case in which std::clamp would be undefined.
    position = std::max(minimum, std::min(position, maximum));
    // The delegate's limits can lie outside a short view, so the position is held inside the view
    // once more. The max with 0 keeps the upper bound from falling below the lower one.
    position = std::clamp(position, 0.0, static_cast<double>(std::max(0L, H - t)));
    const long upperHeight = std::lround(position);
    splitViewWillResizeSubviews();
    HmSplitPane& upper = *m_subviews[0];
    HmSplitPane& lower = *m_subviews[1];
    const plat::ViewRect upperFrame = upper.paneView().Frame();
    const plat::ViewRect lowerFrame = lower.paneView().Frame();
    upper.paneView().SetFrame({upperFrame.x, 0, upperFrame.width, upperHeight});
    // The height is taken as the remainder, so both panes and the divider add up to H after
    // rounding: 600 with an upper height of 390 and a divider of 10 leaves 200.
    lower.paneView().SetFrame({lowerFrame.x, upperHeight + t, lowerFrame.width, H - upperHeight - t});
    if (m_isOwnDelegate)
    {
        splitViewDidResizeSubviews();
    }
    m_view->Invalidate();
}

void HmMainSplitView::resizeSubviews()
{
    const plat::ViewRect frame = m_view->Frame();
    const plat::ViewSize oldSize = m_lastSize;
    // Stored before any layout, so a repeated report of the same size returns early.
    m_lastSize = {frame.width, frame.height};
    if (oldSize == m_lastSize)
    {
        return;
    }
    splitViewWillResizeSubviews();
    if (m_isOwnDelegate)
    {
        splitView_resizeSubviewsWithOldSize(oldSize);
    }
    else if (m_subviews.size() >= 2)
    {
        // Without the delegate the panes share the change in proportion to their heights.
        const plat::ViewRect upper = m_subviews[0]->paneView().Frame();
        const plat::ViewRect lower = m_subviews[1]->paneView().Frame();
        const long available = std::max(0L, frame.height - dividerThickness());
        const long old = std::max(1L, upper.height + lower.height);
        // Multiplying before dividing keeps the integer precision. Heights of 300 and 100 with 800
        // available become 600 and 200; the lower pane takes the remainder, so no pixel is lost.
        // The floor of 1 on the old height avoids a division by zero.
        const long upperHeight = available * upper.height / old;
        m_subviews[0]->paneView().SetFrame({upper.x, 0, upper.width, upperHeight});
        m_subviews[1]->paneView().SetFrame(
            {lower.x, upperHeight + dividerThickness(), lower.width, available - upperHeight});
    }
    if (m_isOwnDelegate)
    {
        splitViewDidResizeSubviews();
    }
    m_view->Invalidate();
}

bool HmMainSplitView::OnMouse(const plat::MouseEvent& event)
{
    const long position = std::lround(dividerPosition());
    switch (event.kind)
    {
    case plat::MouseKind::press:
        if (event.button == 0 && m_subviews.size() >= 2 && event.point.y >= position &&
            event.point.y < position + dividerThickness())
        {
            m_dragging = true;
            // Keeps the grabbed spot under the pointer: a press at 394 on a divider at 390 stores
            // 4, and a move to 454 then puts the divider at 450.
            m_dragOffset = event.point.y - position;
            return true;
        }
        return false;
    case plat::MouseKind::move:
        if (m_dragging)
        {
            moveDivider(static_cast<double>(event.point.y - m_dragOffset));
            return true;
        }
        return false;
    case plat::MouseKind::release:
        if (m_dragging && event.button == 0)
        {
            // The release point is applied too, so the divider ends where the button came up even
            // without a last move event.
            moveDivider(static_cast<double>(event.point.y - m_dragOffset));
            m_dragging = false;
            return true;
        }
        return false;
    default:
        return false;
    }
}

bool HmMainSplitView::OnView(plat::ViewEvent event)
{
    // The view reports its first frame while it is being made.
    if (event == plat::ViewEvent::frameChanged && m_view)
    {
        resizeSubviews();
    }
    return false;
}

bool HmMainSplitView::OnPaint(const plat::ViewRect&)
{
    plat::Bitmap* backing = m_view ? m_view->Backing() : nullptr;
    if (backing == nullptr)
    {
        return false;
    }
    const long position = std::lround(dividerPosition());
    // Built from the current pane frames, so the painted divider follows the last layout.
    drawDividerInRect(*backing, {0, position, m_view->Frame().width, dividerThickness()});
    return true;
}

// ---- the scrollers ---------------------------------------------------------------------------------------

void HmScroller::trackColour(int& red, int& green, int& blue)
{
    red = Component(kTrackRed);
    green = Component(kTrackGreen);
    blue = Component(kTrackBlue);
}

void HmScroller::install(plat::ScrollBars& bars)
{
    int red = 0;
    int green = 0;
    int blue = 0;
    trackColour(red, green, blue);
    HmApplicationServices* application = HmGetApplicationServices();
    // Without application services the value for other systems is used.
    const bool tiger = application != nullptr && application->isTiger();
    bars.SetFlatLook(red, green, blue, tiger ? 0 : 255);
}
