/*
 * Connects an HbUIView to a scrolling control: the view draws into its own screen pixmap, and the
 * control copies that pixmap to the window and passes mouse and key input back in view
 * coordinates. A redraw thread paced by Pacer sends ticks to the main thread, where each tick
 * arranges a pending style, runs the view's draw loop and repaints if a new frame came out.
 * Notices from the view arrive on the posting thread, which sets the pending style flag, refreshes
 * the browser's enumeration or posts a typed message for main to handle. The tick counter has its
 * own lock, and the plugs must be detached and the thread joined before the control goes away.
 */
#include "GaBaseView.h"

#include <algorithm>
#include <chrono>

#include "HbBrowser.h"
#include "HbUIObject.h"
#include "HbUIStyle.h"
#include "XfApplicationMessage.h"
#include "XpDebugHooks.h"
#include "XpThread.h"
#include "plat/MainThreadQueue.h"

namespace
{

using Rect = XpRectTemplate<long>;
using Point = XpPointTemplate<long>;
using Size = XpSizeTemplate<long>;

constexpr long screenStep = 256;
// Wider than one step on purpose: a size that has just grown exceeds the client by less than 256,
// far from the 512 that would shrink it, so small resizes back and forth keep the same screen.
constexpr long screenBand = 512;
// After this many ticks in a row that each had to ask main, one tick starts the count afresh.
constexpr long maxConsecutiveSends = 60;
// At the pacer's 33 ms this is about 990 ms without a new frame; a different interval changes that
// time too.
constexpr long kQuietTicksBeforeRest = 30;

// Notifications about the view, by number.
enum : long
{
    // These numbers must match the ids the framework puts in its notifications, since
    // PostNotification switches on them directly.
    noticeEnumerationEnded = 5,
    noticeRestyle = 6,
    noticeStyleTypeChanged = 7,
    noticeArrangerUpdate = 8,
    noticeVisibleRectRequest = 10,
    noticeSelectContentsRequest = 12,
    noticeSelectionChanged = 14,
    noticeSelectionChangedCompletely = 15,
};

// The view posts its objects as senders wrapped in XfData; a style comes as a plain pointer.
HbUIObject* senderObject(const XpSharedPtr<XfObject>& sender)
{
    // The cast succeeds only for exactly this wrapper type. Any other payload yields null, and the
    // callers post that null on, so the handlers of these messages have to expect it. The raw
    // pointer carries no ownership.
    const auto wrapped = xpshared_dynamic_cast<XfData<XpSharedPtr<HbUIObject>>>(sender);
    return wrapped ? wrapped->m_value.get() : nullptr;
}

// Null for a sender of another payload type, which makes PostNotification drop the arranger
// notice.
HbUIStyle* senderStyle(const XpSharedPtr<XfObject>& sender)
{
    const auto wrapped = xpshared_dynamic_cast<XfData<HbUIStyle*>>(sender);
    return wrapped ? wrapped->m_value : nullptr;
}

// Straight to the control's queue, without the virtual call (see UIAdapter).
template <class T>
void postValue(GfControl& control, long id, const T& value)
{
    // T has to be the type that internalDoMessageHandler casts to for this id: the cast there is
    // static, so a mismatch would compile and then read the wrong layout.
    void* package = GfView::packageMessage(XpSharedPtr<GfMessage>(new GaMessage<T>(id, value)));
    if (!control.GfControl::messageDoPost(package))
    {
        // A refused package was not taken by the queue, so it is unpacked here to release the
        // message inside it.
        GfView::unpackageMessage(package);
    }
}

bool onMainThread()
{
    return plat::MainThreadQueue::Instance().IsMainThread();
}

} // namespace

// Pacer -----------------------------------------------------------------------------------------------

void GaBaseView::Pacer::wait()
{
    std::unique_lock<std::mutex> hold(m_lock);
    // The state is read once on entry. While resting, wake() or stop() ends the 250 ms wait early;
    // at normal pace only stop() does, so a burst of notices cannot push the ticks closer together
    // than 33 ms.
    if (m_resting)
        m_wake.wait_for(hold, std::chrono::milliseconds(250), [this] { return m_stopped || !m_resting; });
    else
        m_wake.wait_for(hold, std::chrono::milliseconds(33), [this] { return m_stopped; });
}

void GaBaseView::Pacer::rest()
{
    // Takes effect at the next wait(); a wait already running keeps the interval it started with.
    std::lock_guard<std::mutex> hold(m_lock);
    m_resting = true;
}

void GaBaseView::Pacer::wake()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Most calls come while the pacer is not resting, and then there is no long wait to cut
        // short, so the notify is skipped.
        if (!m_resting)
            return;
        m_resting = false;
    }
    // Notified after the lock is released, so the woken thread does not run straight into a mutex
    // still held here.
    m_wake.notify_all();
}

void GaBaseView::Pacer::stop()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Nothing in Pacer clears this flag: from here on both waits return at once, so a stopped
        // pacer no longer paces.
        m_stopped = true;
    }
    m_wake.notify_all();
}

// Construction ----------------------------------------------------------------------------------------

GaBaseView::GaBaseView(XpSharedPtr<HbUIView> view)
    : GfScrollCanvas(ScrollBarAuto, ScrollBarAuto), m_view(std::move(view)), m_pacer(std::make_unique<Pacer>())
{
    // Done in the constructor body, when the pacer already exists: a notice can arrive on another
    // thread as soon as the plugs are in, and its first act is to wake the pacer.
    attachPlugs(&PostNotificationProxy, &UpdateUIProxy, this);
}

GaBaseView::~GaBaseView()
{
    // A dispatch thread may be inside one of the adapters with this control as context: it posts to the
    // control's queue and never waits for main, so waiting for it here is safe.
    if (m_view)
    {
        // Detaching comes before the thread is stopped and the members are destroyed, because an
        // adapter call still running uses the view and the pacer.
        m_view->DetachAdapterPointersAndWait();
        if (const XpSharedPtr<HbBrowser> browser = m_view->GetBrowser())
            browser->DetachAdapterPointersAndWait();
    }
    // Without pumping: a send under way is withdrawn once nobody owns the control any more.
    stopRedrawThread();
    // Still set only if OnDestroy did not run after OnCreate; OnDestroy joins the thread itself
    // and clears the pointer.
    if (m_redrawThread != nullptr)
    {
        XpThreadJoinAndFree(m_redrawThread);
        m_redrawThread = nullptr;
    }
}

void GaBaseView::attachPlugs(XfUIPlug::PostNotificationAdapter post, XfUIPlug::UpdateUIAdapter update,
                             void* context)
{
    if (!m_view)
    {
        return;
    }
    m_view->SetAdapterPointers(post, update, context);
    // The browser is itself a view of the framework: notices aimed at it come through its own plug.
    if (const XpSharedPtr<HbBrowser> browser = m_view->GetBrowser())
    {
        browser->SetAdapterPointers(post, update, context);
    }
}

void GaBaseView::setRedrawPacer(std::unique_ptr<Pacer> pacer)
{
    // The redraw thread uses m_pacer without the lock, so the pacer may be exchanged only while no
    // such thread exists. A null argument installs a default Pacer.
    XP_ASSERT(m_redrawThread == nullptr);
    if (m_redrawThread == nullptr)
    {
        // Another thread may be waking the pacer being replaced.
        std::lock_guard<std::mutex> hold(m_pacerLock);
        m_pacer = pacer ? std::move(pacer) : std::make_unique<Pacer>();
    }
}

void GaBaseView::wakePacer()
{
    // Called from main and from posting threads; the lock keeps setRedrawPacer from destroying the
    // pacer during the call.
    std::lock_guard<std::mutex> hold(m_pacerLock);
    m_pacer->wake();
}

// Operations ------------------------------------------------------------------------------------------

void GaBaseView::PostUpdateStyle()
{
    // Only marks the work. The next tick on main does the arranging, so this can be called from a
    // thread that must not touch the control.
    m_updateStylePending = true;
}

void GaBaseView::UpdateUI()
{
    wakePacer();
    // Off main the control is left alone; waking the pacer is enough to bring the next tick
    // forward.
    if (onMainThread())
    {
        invalidateAll();
    }
}

// Lets the view lay itself out for the current client size, then brings canvas size and scroll
// position in line with the result. Ticks call it with force false and do nothing unless a request
// is pending; resizing and arranger changes force it.
void GaBaseView::updateStyle(bool force)
{
    if (!m_view || !m_view->IsValidStyle())
    {
        if (force)
        {
            // There is no style to arrange yet, so the forced request is kept as pending and
            // retried by the ticks until the style is valid.
            m_updateStylePending = true;
        }
        return;
    }
    // The flag is taken before arranging, so a request that comes in during ArrangeStyle stays set
    // for the next tick. The exchange stands first in the condition so that a forced call clears
    // the flag as well.
    if (!m_updateStylePending.exchange(false) && !force)
    {
        return;
    }
    const Rect client = getClientRectWithoutSB();
    const Rect clientLessBars = getClientRectWithSB();
    // Read before ArrangeStyle, which may move the visible rectangle; the comparison below needs
    // the old value.
    const Rect visibleBefore = m_view->GetVisibleRect();
    Rect canvas;
    Rect visible;
    m_view->ArrangeStyle(client, clientLessBars, canvas, visible, m_extraInfo);
    if (canvas.Size() != getCanvasSize() || client != m_lastClientRect)
    {
        adjustCanvas(canvas.Size(), Size(client.Width() / 2, client.Height() / 2),
                     Size(client.Width() / 10, client.Height() / 10));
        m_lastClientRect = client;
    }
    if (visible != visibleBefore)
    {
        scrollTo(visible.left, visible.top, true);
    }
}

void GaBaseView::drawNow()
{
    drawFrame(true);
}

// Draws the part of the canvas now scrolled into view. With an 800 by 600 client scrolled to (0,
// 1200), the rectangle passed on spans x 0 to 800 and y 1200 to 1800. The flag says whether the
// view's timer procedure runs too, which is the case for ticks but not for plain scrolling.
void GaBaseView::drawFrame(bool runTimerProcedure)
{
    if (!m_view)
    {
        return;
    }
    const Rect client = getClientRect();
    Rect visible(0, 0, client.Width(), client.Height());
    visible.Offset(getScrollPosX(), getScrollPosY());
    m_view->DrawLoop(visible, runTimerProcedure);
}

// Fits the view's screen to the client in steps of 256. From an empty screen, a client width of
// 1000 gives 256, 512, 768, 1024. Shrinking the client to 600 keeps 1024, as 600 is not below 1024
// - 512; at 500 the screen drops to 768 and stays there, as 500 is not below 256.
void GaBaseView::updateScreenSize()
{
    if (!m_view)
    {
        return;
    }
    const Size client = getClientRectWithoutSB().Size();
    Size screen = m_screenSize;
    const auto step = [](long wanted, long& size) {
        long next = size;
        if (wanted > next)
        {
            next += screenStep;
        }
        else if (wanted < next - screenBand)
        {
            next -= screenStep;
        }
        if (next <= 0)
        {
            // A client of zero size still gets a screen of one step, so neither dimension is ever
            // handed on as zero.
            next = screenStep;
        }
        const bool changed = next != size;
        size = next;
        return changed;
    };
    for (bool changed = true; changed;)
    {
        // Both steps run in every pass, each into its own variable; joined directly by the ||
        // below, the second would be skipped whenever the first changed something.
        const bool wider = step(client.w, screen.w);
        const bool taller = step(client.h, screen.h);
        changed = wider || taller;
    }
    if (screen == m_screenSize)
    {
        return;
    }
    // A size the view cannot have leaves it its old screen, and the next resize asks again.
    if (m_view->SetScreenSize(screen.w, screen.h) != 0)
    {
        return;
    }
    // Recorded only after the view accepted the size, then drawn at once so that the new screen
    // has content before the next paint.
    m_screenSize = screen;
    drawNow();
}

void GaBaseView::setFocusToCurrent()
{
    setFocus();
    if (!m_view)
    {
        return;
    }
    if (const XpSharedPtr<HbBrowser> browser = m_view->GetBrowser())
    {
        browser->SetFocusedView(m_view);
    }
}

// Returns false for a key missing from the table and leaves code untouched, so callers must check
// the result before reading it.
bool GaBaseView::convertKeyCode(GfKey key, KeyCode& code)
{
    static constexpr struct
    {
        GfKey key;
        KeyCode code;
    } table[] = {
        {13, HbUIView::keyReturn},       {32, HbUIView::keySpace},        {0xF702, HbUIView::keyLeft},
        {0xF703, HbUIView::keyRight},    {0xF700, HbUIView::keyUp},       {0xF701, HbUIView::keyDown},
        {0xF72C, HbUIView::keyPageUp},   {0xF72D, HbUIView::keyPageDown}, {0xF729, HbUIView::keyHome},
        {0xF72B, HbUIView::keyEnd},      {0xF728, HbUIView::keyForwardDelete}, {127, HbUIView::keyDelete},
    };
    for (const auto& entry : table)
    {
        if (entry.key == key)
        {
            code = entry.code;
            return true;
        }
    }
    return false;
}

GaBaseView::KeyState GaBaseView::convertKeybordMouseFlags(GfOptionKey keys, GfMouseButton buttons)
{
    // The slot order is the contract with the view: command, shift, then left, middle and right
    // button.
    KeyState flags;
    flags[0] = (keys & GfOptionKey_Command) != 0;
    flags[1] = (keys & GfOptionKey_Shift) != 0;
    flags[2] = (buttons & GfMouseButton_Left) != 0;
    flags[3] = (buttons & GfMouseButton_Middle) != 0;
    flags[4] = (buttons & GfMouseButton_Right) != 0;
    return flags;
}

void GaBaseView::paint(GfPainter* painter)
{
    if (!m_view || painter == nullptr)
    {
        return;
    }
    ++m_paintCount;
    const Rect client = getClientRect();
    // Held while the pixmap is read, so the screen cannot be redrawn or replaced under the copy.
    // There is no early return between lock and unlock, and none may be added without unlocking.
    m_view->LockView();
    if (const XpPixmapBase* pixmap = m_view->GetScreen().GetPixmap())
    {
        // A screen that could not grow to the client shows what it has.
        const long width = std::min(client.Width(), static_cast<long>(pixmap->Width()) - client.left);
        const long height = std::min(client.Height(), static_cast<long>(pixmap->Height()) - client.top);
        painter->drawPixmap(*pixmap, 0, 0, width, height, client.left, client.top, width, height);
    }
    m_view->UnlockView();
    // The tick asks IsDrawNow for a new frame; clearing the flag once the frame is shown lets the
    // following ticks count as quiet.
    m_view->SetDrawNowFlag(false);
}

// Notifications, on the posting thread ----------------------------------------------------------------

bool GaBaseView::PostNotification(XpSharedPtr<XfNotification> notification)
{
    // Runs on whichever thread posts, so nothing below touches the control beyond its message
    // queue. The result is false on every path, for handled notices too.
    if (!notification || !m_view)
    {
        return false;
    }
    wakePacer();
    switch (notification->GetId())
    {
    case noticeEnumerationEnded:
        postValue(*this, gaBaseViewEnumerateEndMessageID, senderObject(notification->GetSender()));
        break;
    case noticeRestyle:
        // No message is needed: the next tick finds the flag in updateStyle, and several requests
        // before it merge into one arrangement.
        m_updateStylePending = true;
        break;
    case noticeStyleTypeChanged:
        if (const auto browser = xpshared_dynamic_cast<HbBrowser>(notification->GetTarget()))
        {
            // On the delivering thread, which must not wait for main or hold a view.
            XP_ASSERT(HbUIView::LocksHeldOnThisThread() == 0);
            browser->RefreshEnumeration();
        }
        break;
    case noticeArrangerUpdate:
    {
        HbUIStyle* style = senderStyle(notification->GetSender());
        // A style that is no longer current may still report; applying its arranger data would
        // change the style now shown.
        if (style == nullptr || style != m_view->GetCurrentStyle())
        {
            break;
        }
        // As with the two requests below, a payload of another type is dropped without a message.
        if (const auto data = xpshared_dynamic_cast<XfData<HbUIUpdateArrangerData>>(notification->GetObject()))
        {
            postValue(*this, gaBaseViewUpdateArrangerMessageID, data->m_value);
        }
        break;
    }
    case noticeVisibleRectRequest:
        if (const auto data = xpshared_dynamic_cast<XfData<Point>>(notification->GetObject()))
        {
            postValue(*this, gaBaseViewVisibleRectChangeRequestMessageID, data->m_value);
        }
        break;
    case noticeSelectContentsRequest:
        if (const auto data = xpshared_dynamic_cast<XfData<long>>(notification->GetObject()))
        {
            postValue(*this, gaBaseViewSelectContentsRequestMessageID, data->m_value);
        }
        break;
    case noticeSelectionChanged:
        postValue(*this, gaBaseViewSelectChangedMessageID, senderObject(notification->GetSender()));
        break;
    case noticeSelectionChangedCompletely:
        postValue(*this, gaBaseViewSelectChangedCompletelyMessageID, senderObject(notification->GetSender()));
        break;
    default:
        break;
    }
    return false;
}

// Messages, on main -----------------------------------------------------------------------------------

void GaBaseView::internalDoMessageHandler(GfMessage* message)
{
    XP_ASSERT(message);
    if (message == nullptr)
    {
        return;
    }
    // Input and requests may start something to draw: a resting redraw thread ticks again at once.
    if (message->m_kind != GfMessage::Kind_User || message->m_id != gaBaseViewLoopTimerMessageID)
    {
        wakePacer();
    }
    if (message->m_kind == GfMessage::Kind_User)
    {
        switch (message->m_id)
        {
        case gaBaseViewDisplayChangeMessageID:
            OnDisplayChange();
            break;
        case gaBaseViewUpdateStyleMessageID:
            OnBrowserUpdateStyle();
            break;
        case gaBaseViewLoopTimerMessageID:
            OnBrowserLoopTimer();
            break;
        case gaBaseViewUpdateArrangerMessageID:
            OnUpdateArrangerMsg(static_cast<GaMessage<HbUIUpdateArrangerData>*>(message));
            break;
        case gaBaseViewSelectChangedMessageID:
            OnUpdateSelectChanged(static_cast<GaMessage<HbUIObject*>*>(message));
            break;
        case gaBaseViewSelectChangedCompletelyMessageID:
            OnUpdateSelectChangedCompletely(static_cast<GaMessage<HbUIObject*>*>(message));
            break;
        case gaBaseViewVisibleRectChangeRequestMessageID:
            OnUpdateVisibleRectChangeRequest(static_cast<GaMessage<Point>*>(message));
            break;
        case gaBaseViewSelectContentsRequestMessageID:
            OnUpdateSelectContentsRequest(static_cast<GaMessage<long>*>(message));
            break;
        case gaBaseViewEnumerateEndMessageID:
            OnUpdateEnumerateEnd(static_cast<GaMessage<HbUIObject*>*>(message));
            break;
        default:
            break;
        }
    }
    // The base class gets the message after the view's own handling, unless something has marked
    // it as handled.
    if (!message->m_handled)
    {
        GfScrollCanvas::internalDoMessageHandler(message);
    }
}

void GaBaseView::OnDisplayChange()
{
    if (m_view)
    {
        m_view->SetForceRedrawFlag(true);
    }
}

void GaBaseView::OnBrowserLoopTimer()
{
    {
        XpSingleLock hold(&m_tickLock);
        // Gives back the count the redraw thread took for this tick, before any early return; a
        // count not returned would stay until the thread next resets it.
        --m_pendingTicks;
    }
    // A tick that arrives while the control is being taken down only gives its count back.
    if (!m_view || m_stopRedraw)
    {
        return;
    }
    ++m_tickCount;
    // Arranging and painting touch the control, so they run here rather than on the redraw thread.
    m_inTick = true;
    updateStyle(false);
    bool newFrame = false;
    if (m_view->IsValidStyle())
    {
        drawNow();
        newFrame = m_view->IsDrawNow();
        if (newFrame)
        {
            invalidateAll();
        }
    }
    m_inTick = false;
    // A tick with no new frame has nothing to show: repainting anyway woke the window at every tick.
    // After a second of them the ticks slow down until the view has something to draw.
    if (newFrame)
    {
        m_quietTicks = 0;
        validateImmediately();
    }
    else if (++m_quietTicks >= kQuietTicksBeforeRest)
    {
        m_pacer->rest();
    }
}

void GaBaseView::OnUpdateArrangerMsg(GaMessage<HbUIUpdateArrangerData>* message)
{
    if (!m_view)
    {
        return;
    }
    m_view->ChangeArranger(static_cast<hbUIArrangerType>(message->m_value.type), message->m_value.flag);
    // Forced, since the new arranger changes the layout even though nobody set the pending flag.
    updateStyle(true);
}

void GaBaseView::OnUpdateVisibleRectChangeRequest(GaMessage<Point>* message)
{
    scrollTo(message->m_value.x, message->m_value.y, true);
}

void GaBaseView::OnUpdateSelectContentsRequest(GaMessage<long>* message)
{
    if (m_view)
    {
        m_view->SelectUIObjectByContentsID(message->m_value, true, false);
    }
}

// Framework handlers ----------------------------------------------------------------------------------

void GaBaseView::OnCreate()
{
    GfScrollCanvas::OnCreate();
    // Before the thread starts, so that the first tick already finds a screen to draw into.
    updateScreenSize();
    if (m_redrawThread == nullptr)
    {
        m_redrawThread = XpThreadAllocAndBegin(&GaBaseView::redrawTimerProc, this);
    }
}

void GaBaseView::OnDestroy()
{
    GfScrollCanvas::OnDestroy();
    if (m_view)
    {
        // From here on the view has no adapters to call, so it posts no further notices to a
        // control being taken down.
        m_view->SetAdapterPointers(nullptr, nullptr, this);
    }
    if (m_redrawThread == nullptr)
    {
        return;
    }
    stopRedrawThread();
    // The thread may be inside a send of a tick that waits for this very thread: keep serving main's
    // messages until it has ended.
    while (m_threadEnded.Lock(0) != 0)
    {
        XfWaitHelper::WaitMessageForInfiniteLoop();
        // Up to 20 sleeps of 5 ms, about 100 ms, pass between two rounds of message handling; the
        // loop ends early once the thread has reported its end.
        for (int slice = 0; slice < 20 && m_threadEnded.Lock(0) != 0; ++slice)
        {
            XpThreadSleep(5);
        }
    }
    // The end was signalled as the thread's last act, so this join has next to nothing left to
    // wait for.
    XpThreadJoinAndFree(m_redrawThread);
    m_redrawThread = nullptr;
}

void GaBaseView::OnSize()
{
    GfScrollCanvas::OnSize();
    // The screen is sized first because the arranging below leads to drawing into it.
    updateScreenSize();
    if (m_view)
    {
        m_view->SetForceRedrawFlag(true);
    }
    updateStyle(true);
}

void GaBaseView::OnScrolled()
{
    GfScrollCanvas::OnScrolled();
    if (m_inTick || !isValid())
    {
        return;
    }
    // Not a tick: the style's timer keeps the redraw thread's pace.
    drawFrame(false);
}

// Turns a point in the client area into view coordinates: with the visible rectangle starting at
// (0, 1200), a click at (10, 20) becomes (10, 1220). It uses m_view unchecked, so callers test it
// first.
Point GaBaseView::viewPoint(const GfMouseMessage* message) const
{
    return m_view->GetVisibleRect().TopLeft() + message->m_point;
}

void GaBaseView::OnMouseLDown(GfMouseMessage* message)
{
    if (message->m_clickCount == 2)
    {
        return; // the second press of a double click comes again as the double click
    }
    // The browser learns which view has the focus before that view handles the press.
    setFocusToCurrent();
    if (m_view)
    {
        m_view->MouseLBDown(convertKeybordMouseFlags(message->m_options, message->m_buttons), viewPoint(message));
    }
    GfScrollCanvas::OnMouseLDown(message);
}

void GaBaseView::OnMouseLUp(GfMouseMessage* message)
{
    if (m_view)
    {
        m_view->MouseLBUp(convertKeybordMouseFlags(message->m_options, message->m_buttons), viewPoint(message));
    }
    GfScrollCanvas::OnMouseLUp(message);
}

void GaBaseView::OnMouseLDblClick(GfMouseMessage* message)
{
    if (m_view)
    {
        m_view->MouseLBDoubleClick(convertKeybordMouseFlags(message->m_options, message->m_buttons),
                                   viewPoint(message));
    }
    GfScrollCanvas::OnMouseLDblClick(message);
}

void GaBaseView::OnMouseMove(GfMouseMessage* message)
{
    if (m_view)
    {
        m_view->MouseMove(convertKeybordMouseFlags(message->m_options, message->m_buttons), viewPoint(message));
    }
    // Only a drag with the left button scrolls, and only after the view has seen the move at the
    // old scroll position.
    if (getDragging() == GfMouseButton_Left)
    {
        autoScroll(message->m_point);
    }
    GfScrollCanvas::OnMouseMove(message);
}

void GaBaseView::OnMouseMDown(GfMouseMessage* message)
{
    GfScrollCanvas::OnMouseMDown(message);
    setFocusToCurrent();
}

void GaBaseView::OnMouseEnter()
{
    GfScrollCanvas::OnMouseEnter();
}

void GaBaseView::OnMouseExit()
{
    if (m_view)
    {
        // The point is passed without the scroll offset, so the view gets the same position
        // outside its canvas however far it is scrolled.
        m_view->MouseMove(KeyState(), Point(-1, -1));
    }
    GfScrollCanvas::OnMouseExit();
}

void GaBaseView::OnKeyDown(GfKeyMessage* message)
{
    KeyCode code;
    if (m_view && convertKeyCode(message->m_key, code))
    {
        // A key message carries no buttons, so the three button slots are false. The base class
        // still receives the key afterwards, mapped or not.
        m_view->KeyDown(convertKeybordMouseFlags(message->m_options, GfMouseButton_None), code);
    }
    GfScrollCanvas::OnKeyDown(message);
}

void GaBaseView::OnKeyUp(GfKeyMessage* message)
{
    GfScrollCanvas::OnKeyUp(message);
}

// The redraw thread -----------------------------------------------------------------------------------

void* GaBaseView::redrawTimerProc(void* control)
{
    static_cast<GaBaseView*>(control)->runRedrawThread();
    return nullptr;
}

void GaBaseView::stopRedrawThread()
{
    // The flag goes first: a thread released by stop() must already find it set, or it would start
    // another round.
    m_stopRedraw = true;
    m_pacer->stop();
}

// Body of the redraw thread. It waits for the control to become valid, then counts a tick, sends
// it if needed and waits for the pacer, until told to stop.
void GaBaseView::runRedrawThread()
{
    // Qualified calls: a derived control's destructor may run while this thread still does.
    while (!GfControl::isValid() && !m_stopRedraw)
    {
        XpThreadSleep(200);
    }
    long sends = 0;
    for (;;)
    {
        if (m_stopRedraw)
        {
            // OnDestroy polls this event while serving messages, so it must be set on the only way
            // out of the loop.
            m_threadEnded.SetOk(true);
            return;
        }
        long pending;
        {
            XpSingleLock hold(&m_tickLock);
            // The first round counts to 1 and sends nothing. The second counts to 2 and sends, and
            // main's handler brings the count back to 1, so each later round reaches 2 and sends
            // again.
            pending = ++m_pendingTicks;
        }
        if (pending > 1)
        {
            if (++sends > maxConsecutiveSends)
            {
                XpSingleLock hold(&m_tickLock);
                // After 60 sends the 61st such round sets the count to zero and skips the wait.
                // The next round counts to 1, sends nothing and waits, so any counts left over
                // from failed sends are gone.
                m_pendingTicks = 0;
                sends = 0;
                continue;
            }
            void* package = packageMessage(XpSharedPtr<GfMessage>(new GfUserMessage(gaBaseViewLoopTimerMessageID)));
            if (!GfControl::messageDoSend(package))
            {
                // The send was refused, so main will not lower the count for this tick; the
                // package is released here.
                unpackageMessage(package);
            }
        }
        else
        {
            sends = 0;
        }
        // Waits without m_pacerLock, since holding it would block every thread that wants to wake
        // the pacer.
        m_pacer->wait();
    }
}
