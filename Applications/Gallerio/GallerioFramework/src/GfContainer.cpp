/*
 * Keeps an ordered list of child views and passes layout, painting and destruction on to them.
 * invalidateLayout posts one message, and its handler runs validateLayout, which lets the attached
 * layout place the children and then validates each of them. Loops over the live list go by index
 * and hold a shared reference to the current child, because a call into a child can change the
 * list.
 */
#include "GfContainer.h"

#include "XpDebugHooks.h"

namespace
{

// Whether index names a child; an index out of range is reported under the container's own texts (written
// here to keep them without a signed/unsigned comparison).
bool checkChildIndex(long index, long count, long line)
{
    // The report only decides whether to break into the debugger. The result is computed
    // separately below, so callers still refuse a bad index when execution continues.
    if (index < 0 && _XpFailedPos("index >= 0", __FILE__, line))
    {
        __XpDebugBreak();
    }
    if (index >= count && _XpFailedPos("index < m_controls.size()", __FILE__, line))
    {
        __XpDebugBreak();
    }
    return index >= 0 && index < count;
}

} // namespace

GfContainer::~GfContainer()
{
    // Children are released while the layout still exists; the layout goes after them.
    if (!m_controls.empty())
    {
        clearChildren();
    }
    m_layout.reset();
}

XpSizeTemplate<long> GfContainer::getPreferredSize()
{
    if (!m_layout)
    {
        // A size of -1 means no preference. Margins are added only to a known dimension: 100 by -1
        // with margins of 5 left and right gives 110 by -1.
        return XpSizeTemplate<long>(-1, -1);
    }
    XpSizeTemplate<long> size = m_layout->getSizeRequirements(this).m_preferred;
    const XpRectTemplate<long> margins = getMargins();
    if (size.w >= 0)
    {
        size.w += margins.left + margins.right;
    }
    if (size.h >= 0)
    {
        size.h += margins.top + margins.bottom;
    }
    return size;
}

void GfContainer::invalidateLayout(bool recursive)
{
    if (recursive)
    {
        for (std::size_t i = 0; i < m_controls.size(); ++i)
        {
            XpSharedPtr<GfView> child = m_controls[i];
            child->invalidateLayout(true);
        }
    }
    // Read before the base call marks the layout invalid. Only the change from valid to invalid
    // posts a message, so repeated calls before validation queue just one.
    const bool alreadyInvalidated = isLayoutInvalidated();
    GfControl::invalidateLayout(recursive);
    if (!alreadyInvalidated)
    {
        postMessage(XpSharedPtr<GfMessage>(new GfPrivateInternalMessage(GfPrivateInternalMsgID_ValidateLayout)));
    }
}

void GfContainer::OnPrivateInternalMsg(GfPrivateInternalMessage* message)
{
    if (message->m_sub == GfPrivateInternalMsgID_ValidateLayout)
    {
        validateLayout();
        message->m_handled = true;
    }
    GfControl::OnPrivateInternalMsg(message);
}

void GfContainer::validateLayout()
{
    // Read before the base class validates, since the answer is needed afterwards to decide
    // whether to lay out.
    const bool invalidated = isLayoutInvalidated();
    GfControl::validateLayout();
    if (invalidated)
    {
        layoutPerform();
        notifyParentLayoutValidated(this);
    }
    // Done even if this container was valid, because a child can be invalid on its own. It follows
    // the layout so that children validate with their new places.
    validateChildren();
}

void GfContainer::layoutPerform()
{
    if (m_layout)
    {
        // A copy: a child's commit may replace the attached layout.
        XpSharedPtr<GfLayout> layout = m_layout;
        layout->updateLayout(this);
    }
}

void GfContainer::validateChildren()
{
    for (std::size_t i = 0; i < m_controls.size(); ++i)
    {
        XpSharedPtr<GfView> child = m_controls[i];
        child->validateLayout();
    }
}

void GfContainer::notifyParentLayoutValidated(GfView* parent)
{
    GfControl::notifyParentLayoutValidated(parent);
    for (std::size_t i = 0; i < m_controls.size(); ++i)
    {
        XpSharedPtr<GfView> child = m_controls[i];
        // The original parent is passed down unchanged, so deeper descendants learn which
        // container was laid out, not their direct parent.
        child->notifyParentLayoutValidated(parent);
    }
}

void GfContainer::addChild(const XpSharedPtr<GfView>& view)
{
    view->setParent(this);
    m_controls.push_back(view);
}

void GfContainer::removeChild(long index)
{
    if (!checkChildIndex(index, getChildCount(), __LINE__))
    {
        return;
    }
    // This reference keeps the child alive after the erase. The child leaves the list before
    // releaseParent, so code run by the release no longer finds it here.
    XpSharedPtr<GfView> child = m_controls[static_cast<std::size_t>(index)];
    m_controls.erase(m_controls.begin() + index);
    child->releaseParent();
}

void GfContainer::removeChild(const XpSharedPtr<GfView>& view)
{
    const long index = getChildIndex(view);
    if (index >= 0)
    {
        removeChild(index);
        return;
    }
    _XpTrace("Container: Removing unfound child.");
    XP_ASSERT(false);
}

void GfContainer::clearChildren()
{
    // Taken out first: a child's Destroy handler may add or remove children while we go.
    std::vector<XpSharedPtr<GfView>> children;
    // The swap leaves m_controls empty, so children added during the release stay in the list and
    // are not released by this loop.
    children.swap(m_controls);
    for (const XpSharedPtr<GfView>& child : children)
    {
        child->releaseParent();
    }
}

long GfContainer::getChildCount()
{
    return static_cast<long>(m_controls.size());
}

bool GfContainer::isChild(const XpSharedPtr<GfView>& view)
{
    return getChildIndex(view) >= 0;
}

long GfContainer::getChildIndex(const XpSharedPtr<GfView>& view)
{
    for (std::size_t i = 0; i < m_controls.size(); ++i)
    {
        // Children are matched by address, not by content.
        if (m_controls[i].get() == view.get())
        {
            return static_cast<long>(i);
        }
    }
    return -1;
}

XpSharedPtr<GfView> GfContainer::getChild(long index)
{
    if (!checkChildIndex(index, getChildCount(), __LINE__))
    {
        return XpSharedPtr<GfView>();
    }
    return m_controls[static_cast<std::size_t>(index)];
}

XpSharedPtr<IGfLayoutable> GfContainer::getChildLayoutable(long index)
{
    // The conversion works here because GfView is fully known. A bad index gives an empty pointer,
    // as in getChild.
    return getChild(index);
}

void GfContainer::paint(GfPainter* painter)
{
    // The background comes first, or it would cover the children.
    paintBackground(painter);
    paintChildren(painter);
}

void GfContainer::paintChildren(GfPainter* painter)
{
    const XpRectTemplate<long> dirty = painter->getDirtyRect();
    for (std::size_t i = 0; i < m_controls.size(); ++i)
    {
        XpSharedPtr<GfView> child = m_controls[i];
        // Only a created control that paints itself has a painter: paint-parent controls, controls not
        // yet created and bare views are left alone.
        GfControl* control = child->getContainedControl();
        if (control != child.get() || !control->isValid() || control->isPaintParent())
        {
            continue;
        }
        GfPainter* childPainter = child->getPainter();
        if (childPainter == nullptr)
        {
            continue;
        }
        const XpRectTemplate<long> full = child->getFullRect();
        XpRectTemplate<long> part; // four zeros where they do not overlap
        // The dirty area is in this container's coordinates and the child wants its own. A child
        // at 50, 20 to 150, 60 and a dirty area of 0, 0 to 100, 40 overlap in 50, 20 to 100, 40,
        // which becomes 0, 0 to 50, 20.
        if (part.Intersect(full, dirty))
        {
            part.Offset(-full.left, -full.top);
        }
        childPainter->addSystemDirtyRect(&part);
        // A transparent child shows the background just painted beneath it, so it is told to paint
        // at once; other children only get their dirty area recorded.
        if (child->isPaintTransparent())
        {
            child->sendMessage(XpSharedPtr<GfMessage>(new GfBaseMessage(GfBaseMessageID_Paint)));
        }
    }
}

void GfContainer::destroy()
{
    // Children are released before the base class destroys this control, while their parent is
    // still intact.
    clearChildren();
    GfControl::destroy();
}
