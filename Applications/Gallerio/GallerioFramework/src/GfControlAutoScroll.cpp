/*
 * Scrolls a view automatically while a drag is held near or beyond its edge. Notify() measures how
 * far the pointer is outside an inner rectangle, and the base class posts that distance to the
 * view as an AutoScroll message. GfControlAutoScroll puts a timer in between: its Scroll() only
 * starts or stops a run, and each tick measures again, posts the distance and sets the pace of the
 * next tick. Setup() must name the control before a run can start.
 */
#include "GfControlAutoScroll.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "GfControl.h"
#include "GfMouse.h"
#include "plat/Timer.h"

namespace
{

using std::chrono::milliseconds;

// Delay before the first tick of a run; later ticks take theirs from nextInterval().
constexpr milliseconds kFirstInterval{60};

// Further out, faster.
milliseconds nextInterval(long distance)
{
    // The limits belong to the faster step: 49 gives 100 ms, 50 gives 60 ms and 100 gives 20 ms.
    if (distance < 50)
    {
        return milliseconds(100);
    }
    if (distance < 100)
    {
        return milliseconds(60);
    }
    return milliseconds(20);
}

long axisDistance(long value, long low, long high)
{
    // Both ends belong to the quiet range, so a pointer exactly on the limit does not scroll.
    if (value >= low && value <= high)
    {
        return 0;
    }
    return value > GfViewScrollBase::kSideThreshold ? high - value : low - value;
}

} // namespace

// GfViewScrollBase ------------------------------------------------------------------------------------

XpPointTemplate<long> GfViewScrollBase::Distance(const XpRectTemplate<long>& client,
                                                 const XpPointTemplate<long>& point)
{
    return XpPointTemplate<long>(axisDistance(point.x, client.left + kInnerBand, client.right - kInnerBand),
                                 axisDistance(point.y, client.top + kInnerBand, client.bottom - kInnerBand));
}

void GfViewScrollBase::Release()
{
    m_pWnd = XpWeakPtr<GfView>();
}

// The point must be in the view's client coordinates, because it is compared with the client
// rectangle.
void GfViewScrollBase::Notify(const XpPointTemplate<long>& point)
{
    XpSharedPtr<GfView> view = m_pWnd.lock();
    if (!view)
    {
        return;
    }
    const XpPointTemplate<long> distance = Distance(view->getClientRect(), point);
    Scroll(static_cast<int>(distance.x), static_cast<int>(distance.y));
}

void GfViewScrollBase::Scroll(int dx, int dy)
{
    if (dx == 0 && dy == 0)
    {
        return;
    }
    Scroll(m_pWnd, dx, dy);
}

void GfViewScrollBase::Scroll(const XpWeakPtr<GfView>& view, int dx, int dy)
{
    XpSharedPtr<GfView> target = view.lock();
    if (!target)
    {
        return;
    }
    // Posted rather than sent, so the view scrolls when it gets to the message and not inside this
    // call.
    target->postMessage(XpSharedPtr<GfMessage>(
        new GfAutoScrollMessage(GfBaseMessageID_AutoScroll, XpPointTemplate<long>(dx, dy))));
}

// GfControlAutoScroll ---------------------------------------------------------------------------------

GfControlAutoScroll::GfControlAutoScroll() = default;

// The timer goes with this object: no fire outlives it.
GfControlAutoScroll::~GfControlAutoScroll() = default;

void GfControlAutoScroll::Setup(const XpWeakPtr<GfControl>& control)
{
    m_pWnd = control.lock();
    m_pControl = control;
    m_bTimer = false;
}

void GfControlAutoScroll::Release()
{
    // The timer stops before the references go, so no tick is left pending for a released control.
    KillTimer();
    GfViewScrollBase::Release();
    m_pControl = XpWeakPtr<GfControl>();
}

// m_bTimer marks a run in progress. Further moves do not restart the timer, as that would push the
// next tick back each time.
void GfControlAutoScroll::Scroll(int dx, int dy)
{
    const bool moving = dx != 0 || dy != 0;
    if (m_bTimer)
    {
        // A run keeps its own pace; only a stop ends it.
        if (!moving)
        {
            KillTimer();
        }
    }
    else if (moving)
    {
        SetTimer();
    }
}

void GfControlAutoScroll::SetTimer()
{
    if (!m_pControl.lock())
    {
        return;
    }
    KillTimer();
    if (!m_timerID)
    {
        // The timer is created once and reused. Its callback holds a plain pointer to this object.
        m_timerID = plat::Timer::Create([this] { autoScrollTimerProc(); });
    }
    m_timerID->Start(kFirstInterval);
    m_bTimer = true;
}

void GfControlAutoScroll::KillTimer()
{
    if (m_timerID)
    {
        m_timerID->Stop();
    }
    m_bTimer = false;
}

void GfControlAutoScroll::autoScrollTimerProc()
{
    XpSharedPtr<GfControl> control = m_pControl.lock();
    if (!control)
    {
        m_bTimer = false;
        return;
    }
    // The pointer is read afresh on every tick, so scrolling goes on while the mouse is held
    // still.
    const XpPointTemplate<long> point = control->pointFromScreen(GfMouse::GetScreenPoint());
    const XpPointTemplate<long> distance = Distance(control->getClientRect(), point);
    if (!control->isDragging())
    {
        m_bTimer = false;
        return;
    }
    // The longer axis sets the pace: a distance of 30 and -120 counts as 120 and gives 20 ms.
    const long farthest = std::max(std::labs(distance.x), std::labs(distance.y));
    if (farthest != 0)
    {
        m_timerID->Start(nextInterval(farthest));
    }
    else
    {
        // The run ends here: the next move beyond the band must start a new one.
        m_bTimer = false;
    }
    if (distance.x != 0 || distance.y != 0)
    {
        // The base version is named explicitly because it posts the message; this class's own
        // Scroll() would only manage the timer.
        GfViewScrollBase::Scroll(XpWeakPtr<GfView>(control), static_cast<int>(distance.x),
                                 static_cast<int>(distance.y));
    }
}
