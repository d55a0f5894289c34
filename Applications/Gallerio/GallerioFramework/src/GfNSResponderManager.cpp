/*
 * Sends mouse moves to the right view in the tree below one root control. The target is the
 * captured view if there is one, otherwise the deepest view under the pointer, and the position is
 * converted to that view's coordinates before delivery. The capture is a weak reference guarded by
 * m_lock, so it does not keep a closed view alive.
 */
#include "GfNSResponderManager.h"

#include "GfView.h"
#include "IGfContainer.h"
#include "XpDebugHooks.h"

// The platform's modifier bits the framework knows: Shift, Command and Control (Option is not one).
constexpr unsigned kGfPlatModifierBits = 7;

GfNSResponderManager::GfNSResponderManager(XpSharedPtr<GfControl> root) : m_root(std::move(root))
{
}

GfNSResponderManager::~GfNSResponderManager()
{
    // The root may outlive its window's manager: its handle must not keep pointing here.
    GfBaseUIControl* handle = m_root ? m_root->getHandle() : nullptr;
    // The handle is cleared only if it still points to this manager; another one may have taken
    // its place.
    if (handle != nullptr && handle->m_rootChainManager == this)
    {
        handle->m_rootChainManager = nullptr;
    }
}

// Looks the view up in the root's tree, so a null, expired or foreign view leaves no capture at
// all.
void GfNSResponderManager::setCapture(XpWeakPtr<GfView> view)
{
    XpSingleLock lock(&m_lock);
    XpSharedPtr<GfView> target = view.lock();
    m_capture = XpWeakPtr<GfView>(findLeafChildPtr(target.get()));
}

void GfNSResponderManager::killCapture(XpWeakPtr<GfView> view)
{
    XpSingleLock lock(&m_lock);
    XpSharedPtr<GfView> captured = m_capture.lock();
    XpSharedPtr<GfView> target = view.lock();
    // Only the current holder can end the capture; a request from another live view changes
    // nothing.
    if (captured == target)
    {
        m_capture = XpWeakPtr<GfView>();
    }
}

XpSharedPtr<GfView> GfNSResponderManager::getCapture()
{
    XpSingleLock lock(&m_lock);
    return m_capture.lock();
}

XpSharedPtr<GfView> GfNSResponderManager::findLeafChildAtPoint(XpPointTemplate<long> point)
{
    return findLeafChildAtPointRec(m_root, point);
}

// The point is in the coordinates of the view. Children are tried in index order, so the lowest
// index wins where they overlap, and the view itself is the answer when no child is hit.
XpSharedPtr<GfView> GfNSResponderManager::findLeafChildAtPointRec(const XpSharedPtr<GfView>& view,
                                                                  XpPointTemplate<long> point)
{
    if (!view || !view->getClientRect().PtInRect(point))
    {
        return XpSharedPtr<GfView>();
    }
    if (IGfContainer* container = view->getAsContainer())
    {
        const long count = container->getChildCount();
        for (long index = 0; index < count; ++index)
        {
            XpSharedPtr<GfView> child = container->getChild(index);
            if (!child)
            {
                continue;
            }
            const XpRectTemplate<long> frame = child->getFullRect();
            // Moves the point into the child's coordinates: (120, 50) with a frame starting at
            // (100, 30) becomes (20, 20).
            XpSharedPtr<GfView> found = findLeafChildAtPointRec(
                child, XpPointTemplate<long>(point.x - frame.left, point.y - frame.top));
            if (found)
            {
                return found;
            }
        }
    }
    return view;
}

XpSharedPtr<GfView> GfNSResponderManager::findLeafChildPtr(const GfView* view)
{
    return findLeafChildPtrRec(m_root, view);
}

// Turns a raw pointer into an owning one by comparing addresses, parents before children. The
// match need not be a leaf.
XpSharedPtr<GfView> GfNSResponderManager::findLeafChildPtrRec(const XpSharedPtr<GfView>& view,
                                                              const GfView* target)
{
    if (!view)
    {
        return XpSharedPtr<GfView>();
    }
    if (view.get() == target)
    {
        return view;
    }
    if (IGfContainer* container = view->getAsContainer())
    {
        const long count = container->getChildCount();
        for (long index = 0; index < count; ++index)
        {
            XpSharedPtr<GfView> found = findLeafChildPtrRec(container->getChild(index), target);
            if (found)
            {
                return found;
            }
        }
    }
    return XpSharedPtr<GfView>();
}

bool GfNSResponderManager::dispatchMouseMove(const plat::MouseEvent& event, bool force)
{
    XpSharedPtr<GfView> target;
    {
        // The lock covers only the choice of target and is released before delivery, so other
        // threads are not held up by the handler. The strong reference keeps the target alive
        // meanwhile.
        XpSingleLock lock(&m_lock);
        GfBaseUIControl* handle = m_root ? m_root->getHandle() : nullptr;
        plat::NativeView* pRootNSView = handle != nullptr ? handle->m_pView : nullptr;
        void* pRootNS = handle != nullptr ? handle->m_pObject : nullptr;
        XP_ASSERT(pRootNSView);
        XP_ASSERT(pRootNS);
        if (pRootNSView == nullptr)
        {
            return false; // no root point to search from
        }
        target = m_capture.lock();
        // With force the capture is ignored and the view under the pointer is searched instead.
        if (!target || force)
        {
            const plat::ViewPoint root = pRootNSView->MapFromScreen(event.screenPoint);
            target = findLeafChildAtPoint(XpPointTemplate<long>(root.x, root.y));
        }
    }
    if (!target)
    {
        return false;
    }
    const XpPointTemplate<long> point =
        target->pointFromScreen(XpPointTemplate<long>(event.screenPoint.x, event.screenPoint.y));
    // The mask drops modifier bits above the lowest three, so 13 becomes 5; the cast relies on
    // GfOptionKey using the same bit values.
    GfMouseMessage message(GfBaseMessageID_MouseMove, GfMouseButton_None, point, 0,
                           XpPointTemplate<long>(0, 0), GfMouseButton_None,
                           static_cast<GfOptionKey>(event.modifiers & kGfPlatModifierBits));
    return GfBaseUI_DeliverDirectMessage(target, &message);
}

