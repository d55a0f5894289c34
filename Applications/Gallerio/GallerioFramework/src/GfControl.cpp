/*
 * Ties a framework control to the native view that shows it, in both directions. Layout validation
 * creates the view on demand and pushes the control's rectangle and hidden state to it, while a
 * native frame change is copied back into the control. Native presses, keys, focus changes and
 * paints enter through GfNSViewDefault, which locks a weak reference to its control and delivers a
 * message built on the stack; the control then picks a handler by message id. GfBaseUIControl
 * holds the native objects, and it stays in place after destroy(), so a control does not build a
 * second view once it has been torn down.
 */
#include "GfControl.h"

#include "GfApplication.h"
#include "GfNSResponderManager.h"
#include "XpDebugHooks.h"
#include "plat/Window.h"

// The platform's modifier bits the framework knows: Shift, Command and Control (Option is not one).
constexpr unsigned kGfPlatModifierBits = 7;

namespace
{

// The framework stores edges and the platform wants an origin plus a size, so right and bottom
// must not be passed through as they are.
plat::ViewRect toViewRect(const XpRectTemplate<long>& rect)
{
    return plat::ViewRect{rect.left, rect.top, rect.Width(), rect.Height()};
}

// Wraps a message that carries nothing but its id, for the places where a control sends lifecycle
// or paint notices to itself.
XpSharedPtr<GfMessage> baseMessage(GfBaseMessageID id)
{
    return XpSharedPtr<GfMessage>(new GfBaseMessage(id));
}

} // namespace

// GfBaseUIControl -----------------------------------------------------------------------------------------

GfBaseUIControl::~GfBaseUIControl() = default;

// Finds the responder manager by climbing: a handle with its own manager answers at once, any
// other asks the handle of its parent's contained control, which repeats the search. The result is
// null when the chain breaks before a manager is found, for example when the parent has no native
// handle yet, so callers must check it.
GfNSResponderManager* GfBaseUIControl::getRootChainManager()
{
    if (m_rootChainManager != nullptr)
    {
        return m_rootChainManager;
    }
    GfView* parent = m_pOwner != nullptr ? m_pOwner->getParent() : nullptr;
    if (parent == nullptr)
    {
        return nullptr;
    }
    GfControl* control = parent->getContainedControl();
    if (control == nullptr || control->getHandle() == nullptr)
    {
        return nullptr;
    }
    return control->getHandle()->getRootChainManager();
}

// Only a control hosted by a native parent may hold a manager of its own. It ends the upward
// search of getRootChainManager() for every control below it.
void GfBaseUIControl::attachNativeChainManager(GfNSResponderManager* manager)
{
    XP_ASSERT(m_pOwner->isInitNativeParent());
    m_rootChainManager = manager;
}

// Applies the owner's enter and exit tracking choice to the view again. It runs after a parent's
// layout pass and after a native frame change, and does nothing until a view exists.
void GfBaseUIControl::updateTrackingRect()
{
    if (m_pView != nullptr)
    {
        m_pView->SetTrackEnterExit(m_pOwner->getInitTrackEnterExit());
    }
}

// GfControl -------------------------------------------------------------------------------------------

GfControl::~GfControl()
{
    // The painter was built with a pointer to this control, so it goes first, while the control
    // and its native view are both still there.
    m_painter.reset();
    if (m_handle != nullptr && m_handle->m_peer)
    {
        // Off the main thread the peer only goes to deleteLater.
        m_handle->m_peer->Destroy();
    }
}

// The native view is created inside the parent's view, so the parent may change only while there
// is no valid handle. Setting the same parent again is allowed.
void GfControl::setParent(GfView* pParent)
{
    GfView* pOldParent = getParent();
    XP_ASSERT(!isHandleValid() || pOldParent == pParent);
    GfView::setParent(pParent);
}

void GfControl::releaseParent()
{
    // Tearing down comes before the parent is cleared, because handlers of the Destroy message may
    // still need the parent, for instance to find the responder manager.
    destroy();
    m_parent = nullptr;
}

// The base class keeps the text, so a tip set before the native view exists is not lost:
// privateHandleAttach() applies it again later. Clearing sends an empty string to the view.
void GfControl::setToolTip(const XpStringT<char>& text, bool clear)
{
    GfView::setToolTip(text, clear);
    if (plat::NativeView* view = nativeView())
    {
        view->SetToolTip(clear ? std::string() : std::string(text.GetBuffer()));
    }
}

void GfControl::setFocus()
{
    if (!isValid())
    {
        return;
    }
    plat::NativeView* pWND = nativeView();
    XP_ASSERT(pWND);
    if (pWND != nullptr)
    {
        pWND->SetFocus();
        // The focus counts only in the active window, and a window manager need not activate a new one.
        if (plat::Window* window = pWND->OwnerWindow())
        {
            window->MakeKey();
        }
    }
}

// Answers false for a control without a valid handle instead of creating one just to ask.
bool GfControl::isFocus()
{
    plat::NativeView* view = isValid() ? nativeView() : nullptr;
    return view != nullptr && view->IsFocus();
}

// The conversion needs the native view. Without one the point comes back unchanged, still in
// client coordinates, so call this only once the control has been created.
XpPointTemplate<long> GfControl::pointToScreen(const XpPointTemplate<long>& point)
{
    plat::NativeView* pWND = nativeView();
    XP_ASSERT(pWND);
    if (pWND == nullptr)
    {
        return point;
    }
    const plat::ViewPoint screen = pWND->MapToScreen({point.x, point.y});
    return XpPointTemplate<long>(screen.x, screen.y);
}

// Inverse of pointToScreen(), with the same fallback: with no native view the result is still the
// screen point that was passed in.
XpPointTemplate<long> GfControl::pointFromScreen(const XpPointTemplate<long>& point)
{
    plat::NativeView* pWND = nativeView();
    XP_ASSERT(pWND);
    if (pWND == nullptr)
    {
        return point;
    }
    const plat::ViewPoint local = pWND->MapFromScreen({point.x, point.y});
    return XpPointTemplate<long>(local.x, local.y);
}

// Brings the native side up to date with the layout. The first pass also creates the view, which
// is why create() precedes the push of the frame. The layout is marked valid last, after the view
// has received its new state, and a call on a valid layout returns at once.
void GfControl::validateLayout()
{
    if (!isLayoutInvalidated())
    {
        return;
    }
    create();
    privateHandleValidate();
    setLayoutValidated();
}

void GfControl::notifyParentLayoutValidated(GfView* parent)
{
    GfView::notifyParentLayoutValidated(parent);
    // A layout pass above this control can matter to its tracking even if its own rectangle did
    // not change, so the view is told again. There may be no handle yet.
    if (m_handle != nullptr)
    {
        m_handle->updateTrackingRect();
    }
}

// Only records the dirty area in the painter; nothing is drawn here. Without a painter the request
// is dropped. The pointer is passed on as it is, null included.
void GfControl::invalidate(const XpRectTemplate<long>* rect)
{
    if (m_painter)
    {
        m_painter->addClientDirtyRect(rect);
    }
}

// With no painter there is no record of what is dirty, so the whole client area is reported.
XpRectTemplate<long> GfControl::getInvalidatedRegion()
{
    return m_painter ? m_painter->getDirtyRect() : getClientRect();
}

bool GfControl::hasInvalidatedRegion()
{
    XP_ASSERT(m_painter);
    return m_painter && m_painter->isDirty();
}

// Layout and repaint are not done here but in OnPrivateInternalMsg(), reached through the
// control's own message path.
void GfControl::validateImmediately()
{
    sendMessage(
        XpSharedPtr<GfMessage>(new GfPrivateInternalMessage(GfPrivateInternalMsgID_ValidateImmediately)));
}

// Opens a paint: the layout is validated before the painter is acquired and the dirty rectangle
// read, so the values in info belong to the current layout. A non-null result must be paired with
// one endPaint(); after a null result info is not filled in and endPaint() must not be called.
GfPainter* GfControl::beginPaint(GfPaintInfo* info)
{
    XP_ASSERT(m_painter);
    if (!m_painter)
    {
        return nullptr;
    }
    validateLayout();
    m_painter->acquire();
    info->m_dirty = m_painter->getDirtyRect();
    info->m_lost = m_painter->isLost();
    return m_painter.get();
}

void GfControl::endPaint()
{
    XP_ASSERT(m_painter);
    if (m_painter)
    {
        m_painter->release();
    }
}

bool GfControl::isPaintDoubleBuffered()
{
    XP_ASSERT(m_painter);
    return m_painter && m_painter->getDoubleBuffered();
}

GfPainter* GfControl::getPainter()
{
    XP_ASSERT(m_painter);
    return m_painter.get();
}

// A message already marked as handled is not dispatched again, so whoever sets m_handled earlier
// keeps the control's own handlers from running.
void GfControl::messageProc(GfMessage* message)
{
    XP_ASSERT(message);
    if (message != nullptr && !message->m_handled)
    {
        internalDoMessageHandler(message);
    }
}

// Hands the package to the application for this view. False means that no shared application
// exists and the package was not passed on at all.
bool GfControl::messageDoPost(void* package)
{
    XpSharedPtr<GfNSApplication> app = GfNSApplication::sharedApplication();
    if (!app)
    {
        return false;
    }
    app->postMessageForView(this, package);
    return true;
}

// Counterpart of messageDoPost() that uses the application's send call; the result tells only
// whether there was an application, not whether a handler took the message.
bool GfControl::messageDoSend(void* package)
{
    XpSharedPtr<GfNSApplication> app = GfNSApplication::sharedApplication();
    if (!app)
    {
        return false;
    }
    app->sendMessageForView(this, package);
    return true;
}

// Creates the handle without waiting for a layout pass. The result is the state after the attempt,
// since creation itself reports no failure.
bool GfControl::forceNativeCreate()
{
    create();
    return isValid();
}

// Runs the creation steps once. The handle has to exist before the others, as the attach step
// sends the Create message whose handler builds the painter. A disposed control still has its
// m_handle, so this also returns early for it, after the assertion.
void GfControl::create()
{
    XP_ASSERT(!m_handleDisposed);
    if (m_handle != nullptr)
    {
        return;
    }
    createPrivateHandle();
    privateHandlePreCreate();
    privateHandleAttach();
    privateHandleFinishCreate();
}

// Safe to repeat in sequence: the disposed flag turns a later call into a no-op. The flag is set
// only after both detach steps, and m_handle itself is not reset here.
void GfControl::destroy()
{
    if (m_handle == nullptr || m_handleDisposed)
    {
        return;
    }
    privateHandlePreDetach();
    privateHandleDetach();
    m_handleDisposed = true;
}

void GfControl::privateHandleAttach()
{
    sendMessage(baseMessage(GfBaseMessageID_Create));
    // The text may have been set while there was no view to show it. With no tip stored, the
    // second argument is true and the view's tip is cleared.
    setToolTip(getToolTip(), !hasToolTip());
}

void GfControl::privateHandlePreDetach()
{
    // The Destroy message goes out before the native view is destroyed, so that OnDestroy()
    // overrides can still use the view.
    sendMessage(baseMessage(GfBaseMessageID_Destroy));
    GfNSResponder::destroyFromControl(GfObject::getSharedPtr(this));
}

// Pushes framework state to the view; privateHandleValidateFromControl() is the opposite
// direction.
void GfControl::privateHandleValidate()
{
    if (plat::NativeView* view = nativeView())
    {
        view->SetHidden(getHidden());
        view->SetFrame(toViewRect(m_fullRect));
    }
}

// Takes over a frame the platform has already set, without writing it back to the view.
void GfControl::privateHandleValidateFromControl()
{
    plat::NativeView* view = nativeView();
    // The null test is not enough: m_pView keeps its value after the peer has been destroyed, so a
    // late size event must also ask whether the view is alive.
    if (view == nullptr || !view->IsAlive())
    {
        return;
    }
    const plat::ViewRect frame = view->Frame();
    // Goes back from origin and size to edges: x 10 with width 100 gives left 10 and right 110.
    m_fullRect = XpRectTemplate<long>(frame.x, frame.y, frame.x + frame.width, frame.y + frame.height);
    m_handle->updateTrackingRect();
}

// Builds the painter that invalidate(), beginPaint() and the native paint path rely on. A control
// set to be painted by its parent gets none.
void GfControl::createPainter()
{
    if (m_initPaintParent)
    {
        XP_ASSERT(0); // the parent cannot paint a control here
        return;
    }
    m_painter = std::make_unique<GfControlPainter>(this, m_initDoubleBuffer);
}

// Turns a message id into a call of the matching handler. The casts are unchecked, so a sender
// must pair each mouse, key, drop or internal id with its own message class; a plain GfBaseMessage
// with the id MouseLDown would be read as the wrong type.
void GfControl::internalDoMessageHandler(GfMessage* message)
{
    XP_ASSERT(message);
    // User messages leave before the switch, so their ids are never compared with the framework's
    // own.
    if (message == nullptr || message->m_kind == GfMessage::Kind_User)
    {
        return;
    }
    // Only the mouse ids carry a mouse message.
    const auto mouse = [message] { return static_cast<GfMouseMessage*>(message); };
    switch (message->m_id)
    {
    case GfBaseMessageID_Destroy:
        OnDestroy();
        break;
    case GfBaseMessageID_Create:
        OnCreate();
        break;
    case GfBaseMessageID_Size:
        OnSize();
        break;
    case GfBaseMessageID_MouseLClick:
        OnMouseLClick(mouse());
        break;
    case GfBaseMessageID_MouseLDblClick:
        OnMouseLDblClick(mouse());
        break;
    case GfBaseMessageID_MouseLDown:
        OnMouseLDown(mouse());
        break;
    case GfBaseMessageID_MouseLUp:
        OnMouseLUp(mouse());
        break;
    case GfBaseMessageID_MouseRClick:
        OnMouseRClick(mouse());
        break;
    case GfBaseMessageID_MouseRDblClick:
        OnMouseRDblClick(mouse());
        break;
    case GfBaseMessageID_MouseRDown:
        OnMouseRDown(mouse());
        break;
    case GfBaseMessageID_MouseRUp:
        OnMouseRUp(mouse());
        break;
    case GfBaseMessageID_MouseMClick:
        OnMouseMClick(mouse());
        break;
    case GfBaseMessageID_MouseMDblClick:
        OnMouseMDblClick(mouse());
        break;
    case GfBaseMessageID_MouseMDown:
        OnMouseMDown(mouse());
        break;
    case GfBaseMessageID_MouseMUp:
        OnMouseMUp(mouse());
        break;
    case GfBaseMessageID_MouseXClick:
        OnMouseXClick(mouse());
        break;
    case GfBaseMessageID_MouseXDblClick:
        OnMouseXDblClick(mouse());
        break;
    case GfBaseMessageID_MouseXDown:
        OnMouseXDown(mouse());
        break;
    case GfBaseMessageID_MouseXUp:
        OnMouseXUp(mouse());
        break;
    case GfBaseMessageID_MouseWheel:
        OnMouseWheel(mouse());
        break;
    case GfBaseMessageID_MouseMove:
        OnMouseMove(mouse());
        break;
    case GfBaseMessageID_MouseEnter:
        OnMouseEnter();
        break;
    case GfBaseMessageID_MouseExit:
        OnMouseExit();
        break;
    case GfBaseMessageID_KeyDown:
        OnKeyDown(static_cast<GfKeyMessage*>(message));
        break;
    case GfBaseMessageID_KeyUp:
        OnKeyUp(static_cast<GfKeyMessage*>(message));
        break;
    case GfBaseMessageID_FocusSet:
        OnFocusSet();
        break;
    case GfBaseMessageID_FocusLost:
        OnFocusLost();
        break;
    case GfBaseMessageID_Paint:
        OnPaint();
        break;
    case GfBaseMessageID_PaintLost:
        OnPaintLost();
        break;
    case GfBaseMessageID_UnhandledNative:
        // There is no native message to pass on, so an override has to cope with null.
        OnUnhandledNativeMsg(nullptr);
        break;
    case GfBaseMessageID_PrivateInternal:
        OnPrivateInternalMsg(static_cast<GfPrivateInternalMessage*>(message));
        break;
    case GfBaseMessageID_Enable:
        OnEnable();
        break;
    case GfBaseMessageID_Disable:
        OnDisable();
        break;
    case GfBaseMessageID_Drop:
        OnDrop(static_cast<GfDropMessage*>(message));
        break;
    default:
        break; // AutoScroll and the ids above Drop have no handler here
    }
}

void GfControl::OnCreate()
{
    createPainter();
}

void GfControl::OnSize()
{
    privateHandleValidateFromControl();
}

// Runs one full paint cycle. A null painter means the paint was never opened, so there is nothing
// to close or swap.
void GfControl::OnPaint()
{
    GfPaintInfo info;
    GfPainter* painter = beginPaint(&info);
    if (painter == nullptr)
    {
        return;
    }
    // The PaintLost notice comes before paint(), giving the control a chance to replace what was
    // lost before it draws again.
    if (info.m_lost)
    {
        sendMessage(baseMessage(GfBaseMessageID_PaintLost));
    }
    // Drawing is skipped only when the dirty rectangle has neither width nor height and nothing
    // was lost. A lost surface forces a paint even with an empty dirty rectangle.
    if (info.m_dirty.Width() != 0 || info.m_dirty.Height() != 0 || info.m_lost)
    {
        paint(painter);
    }
    endPaint();
    // The swap comes after the painter has been released, and it also runs when paint() was
    // skipped.
    painter->swap();
}

void GfControl::OnPrivateInternalMsg(GfPrivateInternalMessage* message)
{
    // Other internal messages are ignored, and so is this one when the handle is not valid: the
    // request must not bring a view into being.
    if (message->m_sub != GfPrivateInternalMsgID_ValidateImmediately || !isValid())
    {
        return;
    }
    validateLayout();
    plat::NativeView* view = nativeView();
    // A hidden view gets its layout but no repaint.
    if (view != nullptr && view->IsVisible())
    {
        view->Repaint();
    }
}

// GfNSViewDefault ---------------------------------------------------------------------------------------

void GfNSViewDefault::setTargetGfView(const XpWeakPtr<GfControl>& target, GfBaseUIBase* container,
                                      bool wantNativeBehaviour)
{
    // Captured buttons belong to the previous target; carried over, they would make the new
    // control look as if it were in the middle of a drag.
    m_mouseCapturedButtons = 0;
    m_target = target;
    m_container = container;
    m_nativeHandling = wantNativeBehaviour;
}

// Chooses the message ids and leaves button state, bounds and delivery to
// GfNSResponder_sendMouseMessage(). For the middle button the X id chosen here is replaced there
// by the id in the next argument. The wheel passes the same id twice, as its button is not looked
// at.
bool GfNSViewDefault::OnMouse(const plat::MouseEvent& event)
{
    // Buttons 2 to 4 are the "other" buttons: the middle one gets its own messages.
    switch (event.kind)
    {
    case plat::MouseKind::press:
        return GfNSResponder_sendMouseMessage(m_target, *this, event, KindPress,
                                              event.button == 0   ? GfBaseMessageID_MouseLDown
                                              : event.button == 1 ? GfBaseMessageID_MouseRDown
                                                                  : GfBaseMessageID_MouseXDown,
                                              GfBaseMessageID_MouseMDown, true);
    case plat::MouseKind::release:
        return GfNSResponder_sendMouseMessage(m_target, *this, event, KindRelease,
                                              event.button == 0   ? GfBaseMessageID_MouseLUp
                                              : event.button == 1 ? GfBaseMessageID_MouseRUp
                                                                  : GfBaseMessageID_MouseXUp,
                                              GfBaseMessageID_MouseMUp, true);
    case plat::MouseKind::wheel:
        return GfNSResponder_sendMouseMessage(m_target, *this, event, KindWheel, GfBaseMessageID_MouseWheel,
                                              GfBaseMessageID_MouseWheel, true);
    case plat::MouseKind::move:
    {
        // Moves and drags reach controls through the window's responder manager.
        if (event.buttons == 0)
        {
            m_mouseCapturedButtons = 0;
        }
        XpSharedPtr<GfControl> control = m_target.lock();
        if (!control)
        {
            return false;
        }
        GfBaseUIControl* handle = control->getHandle();
        GfNSResponderManager* manager = handle != nullptr ? handle->getRootChainManager() : nullptr;
        return manager != nullptr && manager->dispatchMouseMove(event, false);
    }
    }
    return false;
}

bool GfNSViewDefault::OnKey(const plat::KeyEvent& event)
{
    // Any kind other than down is treated as key up.
    const bool down = event.kind == plat::KeyKind::down;
    return GfNSResponder_sendKeyMessage(m_target, event, down ? KindKeyDown : KindKeyUp,
                                        down ? GfBaseMessageID_KeyDown : GfBaseMessageID_KeyUp);
}

// Translates view events one to one into messages without data. A frame change becomes Size, whose
// handler reads the new frame from the view itself.
bool GfNSViewDefault::OnView(plat::ViewEvent event)
{
    switch (event)
    {
    case plat::ViewEvent::frameChanged:
        return GfNSResponder_sendBaseMessage(m_target, GfBaseMessageID_Size);
    case plat::ViewEvent::focusIn:
        return GfNSResponder_sendBaseMessage(m_target, GfBaseMessageID_FocusSet);
    case plat::ViewEvent::focusOut:
        return GfNSResponder_sendBaseMessage(m_target, GfBaseMessageID_FocusLost);
    case plat::ViewEvent::mouseEnter:
        return GfNSResponder_sendBaseMessage(m_target, GfBaseMessageID_MouseEnter);
    case plat::ViewEvent::mouseExit:
        return GfNSResponder_sendBaseMessage(m_target, GfBaseMessageID_MouseExit);
    }
    return false;
}

// Entry point for native painting. The layout is validated first, then the surface is opened for
// the platform's dirty area and the Paint message leads to the control's OnPaint(). False means
// that nothing was painted here: the control is gone, does not paint, or has no surface.
bool GfNSViewDefault::OnPaint(const plat::ViewRect& dirty)
{
    XpSharedPtr<GfControl> control = m_target.lock();
    if (!control || control->getInitNoPaint())
    {
        return false;
    }
    control->validateLayout();
    // getPainter() asserts that a painter exists, so it is not asked when the parent does the
    // painting.
    GfPainter* painter = control->getInitPaintParent() ? nullptr : control->getPainter();
    GfPaintSurface* surface = painter != nullptr ? painter->getCurrentSurface() : nullptr;
    if (surface == nullptr)
    {
        return false;
    }
    surface->beginExternal(
        XpRectTemplate<long>(dirty.x, dirty.y, dirty.x + dirty.width, dirty.y + dirty.height));
    GfBaseMessage message(GfBaseMessageID_Paint);
    try
    {
        // beginExternal() must be matched on both ways out, so a throwing handler closes the
        // surface before the exception travels on.
        GfBaseUI_DeliverDirectMessage(control, &message);
    }
    catch (...)
    {
        surface->endExternal();
        throw;
    }
    surface->endExternal();
    // The bitmap now holds the paint, handled or not: the view shows it.
    return true;
}

// GfNSResponder -----------------------------------------------------------------------------------------

plat::NativeView* GfNSResponder::findParentHWNDForControl(const XpSharedPtr<GfControl>& pControl)
{
    if (pControl->isInitNativeParent())
    {
        GfBaseUIBase* nativeParentAttached = pControl->getInitNativeParent();
        XP_ASSERT(nativeParentAttached);
        return nativeParentAttached != nullptr ? nativeParentAttached->m_pView : nullptr;
    }
    XP_ASSERT(pControl->getParent());
    if (pControl->getParent() == nullptr)
    {
        return nullptr;
    }
    GfControl* container = pControl->getParent()->getContainedControl();
    XP_ASSERT(container);
    if (container == nullptr || container->getHandle() == nullptr)
    {
        return nullptr;
    }
    return container->getHandle()->m_pView;
}

// Builds the native view and its client and hands both to the control's handle, which must already
// exist. If the platform creates no view, the handle is left unchanged and the client is freed on
// return.
void GfNSResponder::createAndInitializeNSViewForControl(const XpSharedPtr<GfControl>& control)
{
    plat::NativeView* parentView = findParentHWNDForControl(control);
    XP_ASSERT(parentView);
    GfBaseUIControl* handle = control->getHandle();
    if (handle == nullptr)
    {
        return;
    }
    auto client = std::make_unique<GfNSViewDefault>();
    // The client holds only a weak reference to the control, so the native view does not keep its
    // control alive.
    client->setTargetGfView(XpWeakPtr<GfControl>(control), handle, false);
    std::unique_ptr<plat::NativeView> pWND =
        plat::NativeView::Create(parentView, client.get(), toViewRect(control->getFullRect()), false);
    XP_ASSERT(pWND);
    if (!pWND)
    {
        return;
    }
    pWND->SetHidden(control->getHidden());
    pWND->SetOpaque(!control->getInitTransparent());
    // Moving the owner does not move the client object, so the pointer given to the view at
    // creation stays valid. The handle must keep the client for as long as the view may call it.
    handle->m_client = std::move(client);
    // The raw pointers are taken before the move below, which leaves pWND empty. They do not own
    // the view; m_peer does.
    handle->m_pView = pWND.get();
    handle->m_pObject = pWND.get();
    handle->m_peer = std::move(pWND);
}

// Ends the native side according to ownership: a view created here is destroyed, while one that
// was merely attached belongs to somebody else and stays alive.
void GfNSResponder::destroyFromControl(const XpSharedPtr<GfControl>& control)
{
    GfBaseUIControl* handle = control ? control->getHandle() : nullptr;
    if (handle == nullptr)
    {
        return;
    }
    if (handle->m_peer)
    {
        handle->m_peer->Destroy(); // later calls through m_pView do nothing
    }
    else if (handle->m_pView != nullptr)
    {
        handle->m_pView->SetClient(nullptr); // an attached native: only cut off
    }
    handle->m_pObject = nullptr;
}

// Message delivery ------------------------------------------------------------------------------------

bool GfNSResponder_sendBaseMessage(const XpWeakPtr<GfControl>& control, GfBaseMessageID id)
{
    // The locked pointer keeps the control alive until delivery returns, even if a handler drops
    // the last other reference.
    XpSharedPtr<GfControl> target = control.lock();
    if (!target)
    {
        return false;
    }
    GfBaseMessage message(id);
    return GfBaseUI_DeliverDirectMessage(target, &message);
}

// Delivers a key only if it produced a character; an event with character 0 is reported as not
// handled. Modifiers are cut to the three known bits, so a value of 13 arrives as 5.
bool GfNSResponder_sendKeyMessage(const XpWeakPtr<GfControl>& control, const plat::KeyEvent& event,
                                  GfNSResponder_KeyKind, GfBaseMessageID id)
{
    XpSharedPtr<GfControl> target = control.lock();
    if (!target || event.character == 0)
    {
        return false;
    }
    GfKeyMessage message(id, static_cast<GfKey>(event.character), event.keyCode, event.repeat, 1,
                         static_cast<GfOptionKey>(event.modifiers & kGfPlatModifierBits));
    return GfBaseUI_DeliverDirectMessage(target, &message);
}

// Follows the buttons held on this view and delivers the event. Capture starts when the set goes
// from empty to non-empty and ends when it is empty again: left down captures, right down and left
// up change only the set, right up releases. The bookkeeping is done before delivery, so handlers
// see the new state. The return value tells whether the main message was handled.
bool GfNSResponder_sendMouseMessage(const XpWeakPtr<GfControl>& control, GfNSViewDefault& responder,
                                    const plat::MouseEvent& event, GfNSResponder_MouseKind kind,
                                    GfBaseMessageID id, GfBaseMessageID idForButton2, bool checkBounds)
{
    XpSharedPtr<GfControl> target = control.lock();
    if (!target)
    {
        return false;
    }
    const XpRectTemplate<long> client = target->getClientRect();
    GfNSResponderManager* manager =
        target->getHandle() != nullptr ? target->getHandle()->getRootChainManager() : nullptr;

    GfMouseButton button = GfMouseButton_None;
    GfBaseMessageID messageId = id;
    if (kind == KindWheel)
    {
        button = GfMouseButton_None;
    }
    else
    {
        switch (event.button)
        {
        case 0:
            button = GfMouseButton_Left;
            break;
        case 1:
            button = GfMouseButton_Right;
            break;
        case 2:
            button = GfMouseButton_Middle;
            // A middle press arrives with the id MouseXDown and leaves with MouseMDown; buttons 3
            // and 4 keep the X id and differ only in the button value.
            messageId = idForButton2;
            break;
        case 3:
            button = GfMouseButton_X1;
            break;
        case 4:
            button = GfMouseButton_X2;
            break;
        default:
            // An unknown button leaves before the captured set is touched.
            return false;
        }
    }
    const XpPointTemplate<long> point(event.point.x, event.point.y);
    const long clickCount = kind == KindWheel ? 0 : event.clickCount;
    const int oldButtons = responder.capturedButtons();
    int newButtons = oldButtons;
    if (kind == KindPress)
    {
        newButtons |= button;
    }
    else if (kind == KindRelease)
    {
        newButtons &= ~static_cast<int>(button);
    }
    responder.setCapturedButtons(newButtons);
    const auto options = static_cast<GfOptionKey>(event.modifiers & kGfPlatModifierBits);
    const XpPointTemplate<long> wheel =
        kind == KindWheel ? XpPointTemplate<long>(event.wheel.x, event.wheel.y) : XpPointTemplate<long>(0, 0);

    bool deliver = true;
    // Bounds count only when no button was held before this event. During a drag, events outside
    // the client area must still arrive, above all the release that ends it.
    if (oldButtons == 0)
    {
        if (checkBounds && !client.PtInRect(point))
        {
            deliver = false;
        }
        if (newButtons != 0)
        {
            if (manager != nullptr)
            {
                manager->setCapture(XpWeakPtr<GfView>(target));
            }
            target->setDragging(button);
        }
    }
    else if (newButtons == 0)
    {
        if (manager != nullptr)
        {
            manager->killCapture(XpWeakPtr<GfView>(target));
        }
        target->setDragging(GfMouseButton_None);
    }
    if (!deliver)
    {
        return false;
    }
    // The message carries the buttons held after the event, so the release of the last button
    // reports none.
    GfMouseMessage message(messageId, button, point, clickCount, wheel,
                           static_cast<GfMouseButton>(newButtons), options);
    const bool handled = GfBaseUI_DeliverDirectMessage(target, &message);
    // A double click is an extra message after the normal press, not a replacement. Click count 2
    // gives MouseLDown and then MouseLDblClick, count 3 only MouseLDown, count 4 both again. The
    // result of the second delivery is not used.
    if (kind == KindPress && clickCount % 2 == 0)
    {
        const GfBaseMessageID dblId = button == GfMouseButton_Left     ? GfBaseMessageID_MouseLDblClick
                                      : button == GfMouseButton_Right  ? GfBaseMessageID_MouseRDblClick
                                      : button == GfMouseButton_Middle ? GfBaseMessageID_MouseMDblClick
                                                                       : GfBaseMessageID_MouseXDblClick;
        GfMouseMessage second(dblId, button, point, clickCount, wheel, static_cast<GfMouseButton>(newButtons),
                              options);
        GfBaseUI_DeliverDirectMessage(target, &second);
    }
    return handled;
}
