/*
 * Shows a small overview of a pane's image with a red frame around the part now visible, and lets
 * the user drag that frame to scroll. Painting and hit testing both take the frame from
 * GetFocusFrame, so what is drawn is what can be grabbed. A left press inside the frame starts a
 * drag, each move passes its step to scrollBy, and the release ends it. The pane is a raw pointer
 * used without a null check, so it must outlive this window.
 */
#include "NavigationWindow.h"

#include <cmath>

#include "GfMouse.h"
#include "HfApplication.h"
#include "HfNotificationManager.h"
#include "PreviewPane.h"
#include "PreviewViewManager.h"
#include "XpDebugHooks.h"
#include "XpMultiResolutionPixmap.h"

namespace
{

const XpColor kBlack(0, 0, 0, 255);
const XpColor kWhite(255, 255, 255, 255);
const XpColor kRed(255, 0, 0, 255);

} // namespace

NavigationWindow::NavigationWindow(PreviewPane* pane) : m_pane(pane)
{
    if (HfNotificationManager* notifications = HfGetNotificationManager())
        notifications->AddObserver(this);
}

NavigationWindow::~NavigationWindow()
{
    if (HfNotificationManager* notifications = HfGetNotificationManager())
        notifications->RemoveObserver(this);
}

void NavigationWindow::Update(XpSharedPtr<HfNotification>)
{
}

// Maps the pane's visible source rectangle to window coordinates. Each edge is rounded by itself:
// at scale 0.25, edges 10 and 110 become 2.5 and 27.5, hence 3 and 28, before the offset is added.
NavigationWindow::Rect NavigationWindow::GetFocusFrame()
{
    if (m_pane->GetZoomRatio() == 0.0)
    {
        XP_ASSERT(m_pane->GetZoomRatio() != 0.0);
        return Rect(0, 0, 0, 0);
    }
    const Rect source = m_pane->GetSourceRect();
    Rect frame(std::lround(source.left * m_scale), std::lround(source.top * m_scale),
               std::lround(source.right * m_scale), std::lround(source.bottom * m_scale));
    frame.Offset(m_frameOffset, m_frameOffset);
    return frame;
}

void NavigationWindow::scrollBy(long dx, long dy, bool toggleSync)
{
    // Written as a negation so that NaN is refused along with zero and negative scales, ahead of
    // the division.
    if (!(m_scale > 0.0))
        return;
    // The frame follows the mouse: the image moves the other way, at the image's scale.
    m_pane->scrollBy(static_cast<long>(-dx * (1.0 / m_scale)), static_cast<long>(-dy * (1.0 / m_scale)),
                     toggleSync);
}

void NavigationWindow::SetCursor(bool pressed)
{
    GfMouse::SetToStandardCursor(pressed ? GfMouse::ClosedHand : GfMouse::OpenHand);
}

void NavigationWindow::ResetCursor()
{
    GfMouse::ResetCursor();
}

void NavigationWindow::paintBackground(GfPainter* painter)
{
    Rect client = getClientRect();
    const XpSharedPtr<XpMultiResolutionPixmap> pixmap = m_pane->GetPixmap();
    const XpSharedPtr<XpPixmapBase> thumbnail = pixmap ? pixmap->GetThumbnailPixmap() : XpSharedPtr<XpPixmapBase>();
    if (!thumbnail)
    {
        painter->fillRect(client, kBlack);
        return;
    }
    painter->frameRect(client, kBlack);
    // Each one-pixel border shrinks the area, so the thumbnail starts two pixels in. The red frame
    // goes last, to lie on top of it.
    client.Inflate(-1, -1);
    painter->frameRect(client, kWhite);
    client.Inflate(-1, -1);
    painter->drawPixmap(*thumbnail, client.left, client.top, client.Width(), client.Height(), 0, 0,
                        thumbnail->Width(), thumbnail->Height());
    painter->frameRect(GetFocusFrame(), kRed);
}

void NavigationWindow::internalDoMessageHandler(GfMessage* message)
{
    GfPanel::internalDoMessageHandler(message);
}

void NavigationWindow::OnMouseLDblClick(GfMouseMessage*)
{
}

void NavigationWindow::OnMouseLDown(GfMouseMessage* message)
{
    GfPanel::OnMouseLDown(message);
    m_lastMousePoint = message->m_point;
    setFocus();
    // A press outside the frame leaves m_dragging false, so later moves scroll nothing.
    m_dragging = GetFocusFrame().PtInRect(message->m_point);
    SetCursor(true);
}

void NavigationWindow::OnMouseMove(GfMouseMessage* message)
{
    GfPanel::OnMouseMove(message);
    if (!m_dragging || (getDragging() & GfMouseButton_Left) == 0)
    {
        SetCursor(false);
        return;
    }
    // The step is old minus new, and scrollBy negates it again. Moving 10 to the right at scale
    // 0.1 gives -10 here and asks the pane for 100.
    const Point delta(m_lastMousePoint.x - message->m_point.x, m_lastMousePoint.y - message->m_point.y);
    // Updated on each move, so every step counts from the previous one and not from the press.
    m_lastMousePoint = message->m_point;
    scrollBy(delta.x, delta.y, (message->m_options & GfOptionKey_Control) != 0);
}

void NavigationWindow::OnMouseLUp(GfMouseMessage* message)
{
    GfPanel::OnMouseLUp(message);
    // Sent on each left release, even if no drag took place.
    if (const XpSharedPtr<PreviewViewManager> manager = m_pane->getPreviewViewManager().lock())
        manager->NotifyChildVisibleRectMoveEnd();
    m_dragging = false;
    SetCursor(false);
}
