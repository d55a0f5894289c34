/*
 * Keeps a scroll position over a canvas larger than the control and holds it in step with native
 * scroll bars. Positions set by code run through scrollTo, are clamped and pushed to the bars;
 * moves of the bars come back through OnInternalScrolled into the same scrollTo, without being
 * pushed again. The unchanged-position check in scrollTo ends that loop. The bars exist from
 * OnCreate to OnDestroy, and outside that span the sync methods do nothing.
 */
#include "GfScrollCanvas.h"

#include "XpDebugHooks.h"
#include "plat/ScrollBars.h"

namespace
{

bool needsScrollbar(GfScrollCanvas::GaScrollBarStyle style, long canvas, long client)
{
    switch (style)
    {
    case GfScrollCanvas::ScrollBarAlways:
        return true;
    case GfScrollCanvas::ScrollBarNever:
        return false;
    default:
        // A canvas that fits exactly needs no bar: 300 in 300 gives false, 301 in 300 gives true.
        return canvas > client;
    }
}

// Turns a distance into one line step of the opposite sign; its size does not matter. With a line
// of 16, both -3 and -40 give 16, and 0 gives 0.
long lineStep(long distance, long line)
{
    return distance < 0 ? line : distance > 0 ? -line : 0;
}

} // namespace

GfScrollCanvas::GfScrollCanvas(GaScrollBarStyle horizontal, GaScrollBarStyle vertical)
    : m_vertStyle(vertical), m_horzStyle(horizontal)
{
}

GfScrollCanvas::~GfScrollCanvas() = default;

// Clamps to the canvas, stores the position and then notifies. With a canvas of 1000 and a client
// width of 300, x ends at 700 at most.
void GfScrollCanvas::scrollTo(long x, long y, bool sync)
{
    const XpRectTemplate<long> client = getClientRect();
    if (x > m_canvasSize.w - client.Width())
    {
        x = m_canvasSize.w - client.Width();
    }
    if (y > m_canvasSize.h - client.Height())
    {
        y = m_canvasSize.h - client.Height();
    }
    // The lower limit comes last because a canvas smaller than the client makes the upper one
    // negative: 200 - 300 = -100 becomes 0.
    x = x < 0 ? 0 : x;
    y = y < 0 ? 0 : y;
    // Besides sparing a needless OnScrolled, this ends the echo: scrollSyncControl leads back here
    // with the position just stored.
    if (x == m_scrollPos.x && y == m_scrollPos.y)
    {
        return;
    }
    // Must be stored before the sync, which reads m_scrollPos and calls back into scrollTo.
    m_scrollPos = XpPointTemplate<long>(x, y);
    if (sync)
    {
        scrollSyncControl();
    }
    OnScrolled();
}

void GfScrollCanvas::scrollBy(long dx, long dy, bool sync)
{
    scrollTo(m_scrollPos.x + dx, m_scrollPos.y + dy, sync);
}

void GfScrollCanvas::adjustCanvas(const XpSizeTemplate<long>& canvas, const XpSizeTemplate<long>& page,
                                  const XpSizeTemplate<long>& line)
{
    m_canvasSize = canvas;
    m_pageSize = page;
    m_lineSize = line;
    scrollSyncSBDisplay();
    // Scrolling to the current position looks idle but clamps it again, which matters when the
    // canvas has shrunk or there are no bars to do it.
    scrollTo(m_scrollPos.x, m_scrollPos.y, true);
}

void GfScrollCanvas::autoScroll(const XpPointTemplate<long>& point)
{
    if (getDragging() == GfMouseButton_Left)
    {
        m_autoScroll.Notify(point);
    }
}

// Each bar shown cuts only its own axis: the vertical one narrows the width, the horizontal one
// lowers the height. It goes by the bars present now, not by the styles, so the result changes
// once scrollSyncSBDisplay has run.
XpRectTemplate<long> GfScrollCanvas::getClientRect()
{
    XpRectTemplate<long> rect = getClientRectWithoutSB();
    const XpRectTemplate<long> withBars = getClientRectWithSB();
    if (hasVertScrollbar())
    {
        rect.left = withBars.left;
        rect.right = withBars.right;
    }
    if (hasHorzScrollbar())
    {
        rect.top = withBars.top;
        rect.bottom = withBars.bottom;
    }
    return rect;
}

XpRectTemplate<long> GfScrollCanvas::getClientRectWithoutSB()
{
    return GfView::getClientRect();
}

// Takes off room for both bars, whether or not they are shown; getClientRect picks the edges that
// apply.
XpRectTemplate<long> GfScrollCanvas::getClientRectWithSB()
{
    XpRectTemplate<long> rect = getClientRectWithoutSB();
    rect.right -= scrollSystemVertWidth();
    rect.bottom -= scrollSystemHorzWidth();
    return rect;
}

bool GfScrollCanvas::needsVertScrollbar()
{
    return needsScrollbar(m_vertStyle, m_canvasSize.h, getClientRectWithoutSB().Height());
}

bool GfScrollCanvas::needsHorzScrollbar()
{
    return needsScrollbar(m_horzStyle, m_canvasSize.w, getClientRectWithoutSB().Width());
}

bool GfScrollCanvas::hasVertScrollbar()
{
    return m_scrollView && m_scrollView->HasVerticalScroller();
}

bool GfScrollCanvas::hasHorzScrollbar()
{
    return m_scrollView && m_scrollView->HasHorizontalScroller();
}

long GfScrollCanvas::scrollSystemVertWidth()
{
    return plat::ScrollBars::ScrollerWidth();
}

long GfScrollCanvas::scrollSystemHorzWidth()
{
    return plat::ScrollBars::ScrollerWidth();
}

void GfScrollCanvas::OnInternalScrolled()
{
    scrollSyncToControl();
}

void GfScrollCanvas::privateHandlePreCreate()
{
    GfNSResponder::createAndInitializeNSViewForControl(GfObject::getSharedPtr<GfControl>(this));
}

void GfScrollCanvas::internalDoMessageHandler(GfMessage* message)
{
    XP_ASSERT(message);
    if (message == nullptr)
    {
        return;
    }
    if (message->m_kind == GfMessage::Kind_Base && message->m_id == GfBaseMessageID_AutoScroll)
    {
        // Only the auto-scroll message carries a distance; a bare one with that id is left alone.
        if (auto* autoScroll = dynamic_cast<GfAutoScrollMessage*>(message))
        {
            OnWantAutoScroll(autoScroll);
        }
    }
    // An auto-scroll message goes on to the base handler as well, unless something has marked it
    // handled.
    if (!message->m_handled)
    {
        GfControl::internalDoMessageHandler(message);
    }
}

void GfScrollCanvas::OnCreate()
{
    GfControl::OnCreate();
    // The bars must exist before scrollSyncSBDisplay, which returns at once without them.
    // OnDestroy undoes these steps in reverse.
    scrollCreate();
    scrollSyncSBDisplay();
    m_autoScroll.Setup(XpWeakPtr<GfControl>(GfObject::getSharedPtr<GfControl>(this)));
}

void GfScrollCanvas::OnDestroy()
{
    m_autoScroll.Release();
    scrollDestroy();
    GfControl::OnDestroy();
}

void GfScrollCanvas::OnSize()
{
    GfControl::OnSize();
    scrollSyncSBDisplay();
}

void GfScrollCanvas::OnWantAutoScroll(GfAutoScrollMessage* message)
{
    scrollTo(m_scrollPos.x + lineStep(message->m_delta.x, m_lineSize.w),
             m_scrollPos.y + lineStep(message->m_delta.y, m_lineSize.h), true);
}

void GfScrollCanvas::scrollSyncControl()
{
    if (!m_scrollView)
    {
        return;
    }
    // The bars may settle on a constrained position that differs from m_scrollPos; the call below
    // then takes theirs over.
    m_scrollView->SetPosition(m_scrollView->ConstrainPosition({m_scrollPos.x, m_scrollPos.y}));
    // The bars reflect the new position back, as a move of theirs would.
    OnInternalScrolled();
}

void GfScrollCanvas::scrollSyncToControl()
{
    if (!m_scrollView)
    {
        return;
    }
    const plat::ViewRect visible = m_scrollView->VisibleRect();
    // No sync here, as the position came from the bars themselves.
    scrollTo(visible.x, visible.y, false);
}

void GfScrollCanvas::scrollSyncSBDisplay()
{
    if (!m_scrollView)
    {
        return;
    }
    const bool horizontal = needsHorzScrollbar();
    const bool vertical = needsVertScrollbar();
    const XpRectTemplate<long> frame = getClientRectWithoutSB();
    m_scrollView->SetFrame({frame.left, frame.top, frame.Width(), frame.Height()});
    m_scrollView->SetHasScrollers(horizontal, vertical);
    m_scrollView->SetLineScroll(m_lineSize.w, m_lineSize.h);
    m_scrollView->SetPageScroll(m_pageSize.w, m_pageSize.h);
    m_scrollView->SetDocumentSize(m_canvasSize.w, m_canvasSize.h);
    // The position goes last, once frame, bars and document size are in place.
    scrollSyncControl();
}

void GfScrollCanvas::scrollCreate()
{
    if (m_scrollView)
    {
        return;
    }
    plat::NativeView* view = nativeView();
    const XpRectTemplate<long> frame = getClientRectWithoutSB();
    std::unique_ptr<plat::ScrollBars> pWND =
        view != nullptr
            ? plat::ScrollBars::Create(*view, {frame.left, frame.top, frame.Width(), frame.Height()},
                                       [this] { OnInternalScrolled(); })
            : nullptr;
    XP_ASSERT(pWND);
    m_scrollView = std::move(pWND);
}

void GfScrollCanvas::scrollDestroy()
{
    m_scrollView.reset();
}
