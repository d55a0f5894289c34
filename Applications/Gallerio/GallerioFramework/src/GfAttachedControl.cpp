/*
 * Binds a control to a native widget, either created here or handed in through privateAttach, and
 * turns the widget's selectors into calls of registered links. The widget is obtained in
 * privateHandlePreCreate, gets its links and target in privateHandleAttach, and loses the target
 * again on detach. An incoming selector enters at Perform and passes through the delegate's owner
 * to fireDelegateSelector. The delegate and the widget's target are plain pointers, so they are
 * cut before the objects behind them go away.
 */
#include "GfAttachedControl.h"

#include "XpDebugHooks.h"

// GfAttachedControlDelegate -----------------------------------------------------------------------------

bool GfAttachedControlDelegate::genericDelegateActionWithSelector(const XpStringT<char>& selector,
                                                                  bool execute)
{
    // Without a manager the answer is no. With execute false this only asks whether the name is
    // registered, which does not prove that the link's target still lives.
    if (m_owner == nullptr)
    {
        return false;
    }
    return execute ? m_owner->fireDelegateSelector(selector) : m_owner->containsCommandLink(selector);
}

bool GfAttachedControlDelegate::respondsToSelector(const XpStringT<char>& selector)
{
    const bool responds = genericDelegateActionWithSelector(selector, false);
    _XpTrace("GfAttachedControlDelegate respondsToSelector: %s %s", selector.GetBuffer(),
             responds ? "[true]" : "[false]");
    return responds;
}

bool GfAttachedControlDelegate::Perform(const char* selector)
{
    const XpStringT<char> name(selector);
    if (!respondsToSelector(name))
    {
        return false;
    }
    if (!genericDelegateActionWithSelector(name, true))
    {
        // The link's target died since the question: the entry is gone now.
        _XpTrace("GfAttachedControlDelegate: unrecognized selector %s", selector);
        return false;
    }
    return true;
}

// GfAttachedControlDelegateManager ----------------------------------------------------------------------

GfAttachedControlDelegateManager::GfAttachedControlDelegateManager()
    : m_pDelegate(std::make_unique<GfAttachedControlDelegate>())
{
    XP_ASSERT(m_pDelegate);
    m_pDelegate->setOwnerGfAttachedControlDelegateManager(this);
}

GfAttachedControlDelegateManager::~GfAttachedControlDelegateManager()
{
    // The delegate goes first because it points back at this manager and looks names up in the
    // links.
    m_pDelegate.reset();
    m_links.clear();
}

void GfAttachedControlDelegateManager::registerCommandLink(const XpStringT<char>& name,
                                                           const GfLink<void>& link)
{
    // The first registration of a name wins. To replace a link, remove the name first.
    if (m_links.find(name) != m_links.end())
    {
        return;
    }
    // The map keeps the link's shared reference, which is why callers can pass a temporary
    // delegate object.
    m_links.emplace(name, link.reference());
}

bool GfAttachedControlDelegateManager::containsCommandLink(const XpStringT<char>& name) const
{
    return m_links.find(name) != m_links.end();
}

void GfAttachedControlDelegateManager::removeCommandLink(const XpStringT<char>& name)
{
    m_links.erase(name);
}

bool GfAttachedControlDelegateManager::fireDelegateSelector(const XpStringT<char>& name)
{
    const auto found = m_links.find(name);
    if (found == m_links.end())
    {
        return false;
    }
    // The map's reference may go while the link runs (it removes or replaces its own name).
    const XpSharedPtr<GfLink<void>> link = found->second;
    if (link && link->invoke())
    {
        return true;
    }
    // Looked up again because the call may have changed the map and left the first iterator
    // invalid. Comparing the link pointers makes sure only the failed entry is dropped, not a new
    // one registered meanwhile under the same name.
    const auto again = m_links.find(name);
    if (again != m_links.end() && again->second.get() == link.get())
    {
        m_links.erase(again);
    }
    return false;
}

// GfAttachedControl -------------------------------------------------------------------------------------

GfAttachedControl::GfAttachedControl()
{
    setInitNoPaint(true);
    setCaptureOnClick(false);
    setInitTransparent(true);
}

GfAttachedControl::~GfAttachedControl()
{
    // The native control may outlive this control (deleted later, or attached): it must not report here.
    if (plat::NativeControl* control = nativeControl())
    {
        control->SetTarget(nullptr);
    }
}

// Only records the handle; the widget is taken over later, in privateHandlePreCreate. A control is
// attached at most once.
bool GfAttachedControl::privateAttach(const GfBaseUIBase& handle, bool addToParent)
{
    XP_ASSERT(!m_attached);
    m_attachedHandle.m_pObject = handle.m_pObject;
    m_attachedHandle.m_pView = handle.m_pView;
    m_addToParent = addToParent;
    m_attached = true;
    return addToParent;
}

// Null as long as there is no typed handle or it has no widget, so callers test the result each
// time.
plat::NativeControl* GfAttachedControl::nativeControl() const
{
    return m_typedHandle != nullptr ? m_typedHandle->nativeControl() : nullptr;
}

void GfAttachedControl::privateHandlePreCreate()
{
    plat::NativeView* pwnd = GfNSResponder::findParentHWNDForControl(GfObject::getSharedPtr<GfControl>(this));
    XP_ASSERT(pwnd);
    if (m_attached)
    {
        XP_ASSERT(m_attachedHandle.m_pObject);
        attachLocalHandle(m_attachedHandle);
        plat::NativeControl* cwnd = nativeControl();
        // A widget handed in is moved under this control's parent only if the caller asked for it;
        // otherwise it stays where it is.
        if (m_addToParent && !m_localInstance && cwnd != nullptr && pwnd != nullptr)
        {
            cwnd->MoveInto(*pwnd);
        }
    }
    else
    {
        XP_ASSERT(m_create);
        createLocalInstance();
        // Remembered so that privateHandlePreDetach destroys only a widget made here and leaves an
        // attached one to its owner.
        m_localInstance = true;
    }
    privateHandleValidate();
}

void GfAttachedControl::privateHandleAttach()
{
    // Links are registered before the target is set, so the widget cannot send a selector whose
    // name is not yet known.
    finishAttach();
    if (plat::NativeControl* control = nativeControl())
    {
        control->SetTarget(m_typedHandle->getDelegateManager().getDelegate());
    }
    GfControl::privateHandleAttach();
}

void GfAttachedControl::privateHandlePreDetach()
{
    if (m_localInstance)
    {
        destroyLocalInstance();
    }
}

void GfAttachedControl::privateHandleDetach()
{
    if (plat::NativeControl* control = nativeControl())
    {
        control->SetTarget(nullptr);
    }
    GfControl::privateHandleDetach();
}

void GfAttachedControl::privateHandleValidate()
{
    GfControl::privateHandleValidate();
    if (!isValid())
    {
        return;
    }
    if (plat::NativeControl* control = nativeControl())
    {
        control->SetTitle(getText().GetBuffer());
    }
}

void GfAttachedControl::createNativeControl(plat::ControlKind kind)
{
    const XpSharedPtr<GfControl> self = GfObject::getSharedPtr<GfControl>(this);
    plat::NativeView* parentView = GfNSResponder::findParentHWNDForControl(self);
    XP_ASSERT(parentView);
    GfBaseUIAttachedControl* handle = m_typedHandle;
    if (handle == nullptr)
    {
        return;
    }
    // CreateView needs the client's address, so the client is made first. It moves into the handle
    // only on success; on the early return below it is freed with this scope.
    auto client = std::make_unique<GfNSViewDefault>();
    client->setTargetGfView(XpWeakPtr<GfControl>(self), handle, true);
    // The view wants origin and size, not two corners: left 10, top 20, right 110, bottom 45
    // becomes 10, 20, 100, 25.
    const XpRectTemplate<long> rect = getFullRect();
    std::unique_ptr<plat::NativeView> pWND = plat::NativeControl::CreateView(
        kind, parentView, client.get(), plat::ViewRect{rect.left, rect.top, rect.Width(), rect.Height()});
    XP_ASSERT(pWND);
    if (!pWND)
    {
        return;
    }
    pWND->SetHidden(getHidden());
    pWND->SetOpaque(!getInitTransparent());
    handle->m_control = plat::NativeControl::Over(*pWND);
    handle->m_client = std::move(client);
    // The plain pointers are taken before pWND is moved from, since it is null afterwards. They
    // stay good only as long as m_peer and m_control hold their objects.
    handle->m_pView = pWND.get();
    handle->m_pObject = handle->m_control.get();
    handle->m_peer = std::move(pWND);
}

void GfAttachedControl::destroyNativeControl()
{
    // Cut off first: hiding the widget must not report to a control on its way out.
    if (plat::NativeControl* control = nativeControl())
    {
        control->SetTarget(nullptr);
    }
    GfNSResponder::destroyFromControl(GfObject::getSharedPtr<GfControl>(this));
}

void GfAttachedControl::attachNativeControl(const GfBaseUIBase& handle)
{
    if (m_typedHandle == nullptr)
    {
        return;
    }
    // Only the plain pointers are copied. The owning members are left alone, so the handle does
    // not own the attached widget.
    m_typedHandle->m_pObject = handle.m_pObject;
    m_typedHandle->m_pView = handle.m_pView;
}
