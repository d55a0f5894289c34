// The interaction half of the view: selection, focus, the mouse handlers and the keys.

#include <algorithm>
#include <cstdlib>

#include "HbContents.h"
#include "HbUIObject.h"
#include "HbUIObjectButton.h"
#include "HbUIObjectComposite.h"
#include "HbUIObjectContents.h"
#include "HbUIObjectGroup.h"
#include "HbUIObjectVisitor.h"
#include "HbUIStyle.h"
#include "HbUIView.h"
#include "XfApplication.h"
#include "XfNotificationManager.h"

namespace
{

using Point = XpPointTemplate<long>;
using Rect = XpRectTemplate<long>;

// Hit-test conditions of the handlers.
constexpr long kActionTest = hbUIHitKindMask | hbUIHitWithAction;
// The release, the rubber band and the arrow keys can only settle on an object that passes this
// test, so a hidden or non-selectable object is not picked even when it lies under the pointer.
constexpr long kSelectionTest = hbUIHitKindMask | hbUIHitVisibleOnly | hbUIHitSelectableOnly;
// Adds the action condition to the selection test, so a double click on an object without an
// action finds nothing and posts nothing.
constexpr long kDoubleClickTest = kSelectionTest | hbUIHitWithAction;
// Tried first on a right press and limited to contents. Other kinds of object fall through to the
// second test, made with kRightPressOtherTest.
constexpr long kRightPressContentsTest = hbUIHitKindContents | hbUIHitVisibleOnly | hbUIHitSelectableOnly;
constexpr long kRightPressOtherTest = hbUIHitKindMask | hbUIHitWithOtherAction400;
// Leaves out the selectable condition, so an object that has an action but cannot be selected
// still lights up under the pointer.
constexpr long kHoverTest = hbUIHitKindMask | hbUIHitVisibleOnly | hbUIHitWithAction;

// A drag starts once the pointer is more than this far from the press point on either axis.
constexpr long kDragThreshold = 4;
// Lower limit for the span that navigate() searches with the arrow and page keys. In a view 300
// wide, Left and Right search with a span of 500 and reach 1000 beyond the focused object, so a
// small view still finds a distant neighbour.
constexpr long kMinSearchSpan = 500;

// Runs a point hit test over the tree below root and returns the first object that meets the
// flags, or null for a missing root or no hit. The result is a bare pointer; callers that keep or
// hand out the object turn it into a shared one through FindUIObject or sharedObject.
HbUIObject* firstHit(const XpSharedPtr<HbUIObjectComposite>& root, const Point& point, long flags)
{
    if (!root)
        return nullptr;
    HbUIHitTestVisitor hit(point);
    hit.SetFlags(flags);
    root->Accepct(hit);
    return hit.GetFirstHitObject();
}

// Only the low byte of mode chooses the operation. Options such as
// hbUISelectionDeselectOthersFirst are handled by the callers before they get here. The three
// arguments of ModifyFlags are the bits to set, to clear and to toggle, in that order.
void modifyFlags(HbUIObject& object, long mode)
{
    switch (mode & 0xFF)
    {
    case hbUISelectionSelect: object.ModifyFlags(hbUIObjectSelected, 0, 0); break;
    case hbUISelectionDeselect: object.ModifyFlags(0, hbUIObjectSelected, 0); break;
    case hbUISelectionToggle: object.ModifyFlags(0, 0, hbUIObjectSelected); break;
    // An unknown operation changes no bits.
    default: object.ModifyFlags(0, 0, 0); break;
    }
}

Point centre(const Rect& rect)
{
    return Point((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
}

} // namespace

// Programmatic selection -------------------------------------------------------------------------------

void HbUIView::SelectContents(XpSharedPtr<HbUIObjectContents> object, bool select, bool ensureVisible)
{
    if (!object)
        return;
    // Read before selectAll() below, which may clear this very object. Comparing afterwards would
    // otherwise report a change for an object that was selected all along.
    const bool wasSelected = object->IsSelected();
    long deselected = 0;
    // Without multiple selection, choosing one object has to clear the others first. Deselecting
    // skips this, so the remaining selection is left alone.
    if (select && !checkFeatureFlags(hbUIViewMultipleSelection))
    {
        deselected = selectAll(false);
        if (m_currentStyle)
            m_currentStyle->SetFocusedUIObject(XpSharedPtr<HbUIObject>(object), false);
    }
    object->Select(select);
    // The count catches a change that the object's own state hides. If A, B and C were selected
    // and A is selected again, A looks unchanged but three objects were cleared, so a redraw is
    // due. If only A was selected the count is 1 and nothing is marked.
    if (object->IsSelected() != wasSelected || (wasSelected && deselected > 1))
    {
        m_forceRedraw = true;
        m_selectionDirty = true;
    }
    if (ensureVisible)
        postVisibleRectChangeRequest(object.get());
}

void HbUIView::SelectContents(XpSharedPtr<HbContents> item, unsigned long versionIndex, bool select,
                              bool ensureVisible)
{
    // The lock covers both the lookup and the change. A lookup that finds nothing, or something
    // that is not a contents object, becomes an empty pointer, which the overload above ignores.
    XpSingleLock lock(&m_lock);
    SelectContents(xpshared_dynamic_cast<HbUIObjectContents>(FindUIObjectContents(item, versionIndex)), select,
                   ensureVisible);
}

// The index counts children of the contents root, not of the visible part. An object hidden by the
// filter is left alone, as is a child that is not a contents object.
void HbUIView::SelectContents(long index, bool select, bool ensureVisible)
{
    XpSingleLock lock(&m_lock);
    if (!m_currentStyle)
        return;
    const XpSharedPtr<HbUIObjectComposite> root = m_currentStyle->GetRootForContents();
    const XpSharedPtr<HbUIObject> object = root ? root->GetUIObject(index) : XpSharedPtr<HbUIObject>();
    if (object && object->IsFilteredVisible())
        SelectContents(xpshared_dynamic_cast<HbUIObjectContents>(object), select, ensureVisible);
}

// Shared tail of the two lookups by path and by ID. It dereferences both the object and
// m_currentStyle, so callers must have checked them. The deselection has to come before
// Select(true), or it would clear the new object as well.
void HbUIView::selectByLookup(HbUIObject* object, bool exclusive)
{
    if (exclusive || !checkFeatureFlags(hbUIViewMultipleSelection))
        selectAll(false);
    object->Select(true);
    m_currentStyle->SetFocusedUIObject(object, true);
    postVisibleRectChangeRequest(object);
    m_selectionDirty = true;
}

bool HbUIView::SelectUIObjectByCTP(const HbCTP& path, bool exclusive)
{
    XpSingleLock lock(&m_lock);
    if (!IsValidStyle())
        return false;
    // The style resolves the path to an object; selection, focus and scrolling are then applied
    // here by selectByLookup(), as for a lookup by ID.
    HbUIObject* object = m_currentStyle->SelectUIObjectByCTP(path);
    if (!object)
        return false;
    selectByLookup(object, exclusive);
    return true;
}

bool HbUIView::SelectUIObjectByContentsID(long contentId, bool exclusive, bool deferred)
{
    XpSingleLock lock(&m_lock);
    if (!IsValidStyle())
        return false;
    // The deferred form only posts the ID as a notice and returns false, so here false means "not
    // selected yet" and says nothing about whether the ID exists.
    if (deferred)
    {
        post(hbUIViewNoticeSelectByContentsID, XpSharedPtr<XfObject>(new XfData<long>(contentId)));
        return false;
    }
    const XpSharedPtr<HbUIObjectComposite> root = m_currentStyle->GetRootForContents();
    const long count = root ? root->GetUIObjectCount() : 0;
    // Linear search that stops at the first match. If several objects show the same contents ID,
    // only the one with the lowest index is selected.
    for (long i = 0; i < count; ++i)
    {
        const XpSharedPtr<HbUIObject> object = root->GetUIObject(i);
        const auto* contents = dynamic_cast<const HbUIObjectContents*>(object.get());
        if (contents && contents->GetContents() && contents->GetContents()->GetContentID() == contentId)
        {
            selectByLookup(object.get(), exclusive);
            return true;
        }
    }
    return false;
}

// Records the selection as it stands, so it must run before the first change of an operation; the
// callers follow their changes with checkAndPostSelectChangeCompletely(). Without the
// hbUIViewSelectionComplete feature it does nothing, and it then leaves m_selectionDirty untouched
// too.
void HbUIView::takeSelectionSnapshot()
{
    if (!checkFeatureFlags(hbUIViewSelectionComplete))
        return;
    m_selectionDirty = true;
    GetSelectedContents(m_previousSelection);
}

void HbUIView::SelectAll(hbUISelectionMode mode)
{
    XpSingleLock lock(&m_lock);
    if (!IsValidStyle())
        return;
    takeSelectionSnapshot();
    m_currentStyle->SelectAll(mode);
    checkAndPostSelectChangeCompletely(false);
    m_forceRedraw = true;
    m_selectionDirty = true;
}

// Applies the mode to the run of contents that belongs to the group. It takes no snapshot and
// posts nothing, so that a caller can handle several groups and report once.
void HbUIView::selectContentsInGroup(XpSharedPtr<HbUIObjectGroup> group, hbUISelectionMode mode)
{
    if (!group || !m_currentStyle)
        return;
    // Group positions are only meaningful in a root that knows groups; for other kinds of root the
    // cast gives an empty pointer and nothing happens.
    const auto root = xpshared_dynamic_cast<HbUIObjectCompositeWithGroups>(m_currentStyle->GetRootForContents());
    if (!root)
        return;
    const long first = group->GetIndex();
    const long size = group->GetSize();
    // The run must lie wholly inside the root. With first 10, size 5 and 14 children, 15 exceeds
    // 14 and the whole group is skipped rather than changed in part.
    if (size == 0 || first + size > root->GetUIObjectCount())
        return;
    for (long i = first; i < first + size; ++i)
    {
        // Objects hidden by the filter keep their state, so selecting a group does not pick up
        // items the user cannot see.
        const XpSharedPtr<HbUIObject> object = root->GetUIObject(i);
        if (object && object->IsFilteredVisible())
            modifyFlags(*object, mode);
    }
}

void HbUIView::SelectContentsInGroup(XpSharedPtr<HbUIObjectGroup> group, hbUISelectionMode mode)
{
    XpSingleLock lock(&m_lock);
    if (!group || !m_currentStyle)
        return;
    // The order matters: snapshot, optional deselection, change, then the check. A snapshot taken
    // after selectAll(false) would hold an empty selection as the previous one.
    takeSelectionSnapshot();
    if (mode & hbUISelectionDeselectOthersFirst)
        selectAll(false);
    selectContentsInGroup(group, mode);
    checkAndPostSelectChangeCompletely(false);
    m_forceRedraw = true;
    m_selectionDirty = true;
}

// Extends the mode to each group that holds something selected. With one selected item in each of
// two groups, a select mode selects the filter-visible contents of both.
void HbUIView::SelectContentsInGroupIncludeSelectedContents(hbUISelectionMode mode)
{
    XpSingleLock lock(&m_lock);
    if (!m_currentStyle)
        return;
    // Asked before anything is deselected.
    const XpSharedPtr<HbUIObjectComposite> groups = m_currentStyle->GetGroupsIncludeSelectedContents();
    if (!groups)
        return;
    takeSelectionSnapshot();
    // Done once before the loop. Repeated for each group, it would wipe out what the earlier
    // groups had just selected.
    if (mode & hbUISelectionDeselectOthersFirst)
        selectAll(false);
    for (long i = 0; i < groups->GetUIObjectCount(); ++i)
    {
        if (const auto group = xpshared_dynamic_cast<HbUIObjectGroup>(groups->GetUIObject(i)))
            selectContentsInGroup(group, mode);
    }
    checkAndPostSelectChangeCompletely(false);
    m_forceRedraw = true;
    m_selectionDirty = true;
}

// Sets or clears the selected flag throughout the selectable tree and returns how many objects
// changed. Callers rely on the count: above zero means the selection really changed. Without a
// style or a root it returns 0.
long HbUIView::selectAll(bool select)
{
    const XpSharedPtr<HbUIObjectComposite> root =
        m_currentStyle ? m_currentStyle->GetSelectableRoot() : XpSharedPtr<HbUIObjectComposite>();
    if (!root)
        return 0;
    const long bit = hbUIObjectSelected;
    HbUIModifyFlagsVisitor visitor(select ? bit : 0, select ? 0 : bit, 0);
    root->Accepct(visitor);
    return visitor.GetModifiedCount();
}

// Sends nothing for a null object or when the view has not asked for selection notices, so callers
// can pass the result of a hit test unchecked.
void HbUIView::postSelectChange(HbUIObject* object)
{
    if (object && checkFeatureFlags(hbUIViewSelectionNotices))
        postFrom(hbUIViewNoticeSelection, object, XpSharedPtr<XfObject>());
}

// Helpers ----------------------------------------------------------------------------------------------

void HbUIView::postFrom(long code, HbUIObject* sender, XpSharedPtr<XfObject> object)
{
    // The handlers call this while they hold m_lock themselves, so the lock has to allow the same
    // thread to take it again.
    XpSingleLock lock(&m_lock);
    // The notice keeps its sender alive until it is delivered, whatever happens to the tree meanwhile.
    const XpSharedPtr<XfObject> from(new XfData<XpSharedPtr<HbUIObject>>(sharedObject(sender)));
    XfPostNotify(XpSharedPtr<XfNotification>(
        new XfNotificationInternal(m_browser.target.lock(), from, code, std::move(object), false, true)));
}

// Finds the shared pointer that owns a bare one, as delivered by hit tests. Building a new shared
// pointer from the bare one would give the object a second owner. The roots themselves are
// compared first, then what lies below them; an object in none of the three trees gives an empty
// pointer.
XpSharedPtr<HbUIObject> HbUIView::sharedObject(HbUIObject* object) const
{
    if (!object || !m_currentStyle)
        return XpSharedPtr<HbUIObject>();
    for (const XpSharedPtr<HbUIObjectComposite>& root :
         {m_currentStyle->GetRoot(), m_currentStyle->GetVisibleRoot(), m_currentStyle->GetSelectableRoot()})
    {
        if (root.get() == object)
            return root;
        if (XpSharedPtr<HbUIObject> found = m_currentStyle->FindUIObject(root, object))
            return found;
    }
    return XpSharedPtr<HbUIObject>();
}

// Turns a remembered press into a usable object only if it is still in the selectable tree.
// MouseLBUp and MouseMove go through this, so an item removed between press and release is neither
// toggled nor dragged.
XpSharedPtr<HbUIObject> HbUIView::pressed(const XpWeakPtr<HbUIObject>& object) const
{
    const XpSharedPtr<HbUIObject> alive = object.lock();
    if (!alive || !m_currentStyle)
        return XpSharedPtr<HbUIObject>();
    // Kept alive elsewhere (the selection cache) after its item was removed: gone all the same.
    return m_currentStyle->FindUIObject(m_currentStyle->GetSelectableRoot(), alive.get());
}

// Forgets the click and the drag together. Both come from the same press, and a leftover of either
// would let a later release or motion act on it.
void HbUIView::clearPressState()
{
    XpSingleLock lock(&m_lock);
    m_clickPending = XpSharedPtr<HbUIObject>();
    m_dragObject = XpSharedPtr<HbUIObject>();
}

// Replaces the selection with the children from anchor to focused, both included, in either order.
// With children 0 to 5, anchor 4 and focused 1, the walk turns on at 1 and off at 4: 1 to 4 end up
// selected, 0 and 5 deselected. Callers must make sure there is a style.
void HbUIView::selectRange(const XpSharedPtr<HbUIObject>& anchor, const XpSharedPtr<HbUIObject>& focused)
{
    const XpSharedPtr<HbUIObjectComposite> root = m_currentStyle->GetSelectableRoot();
    if (!root)
        return;
    // Whichever end comes first opens the range, the other closes it.
    bool inRange = false;
    for (long i = 0; i < root->GetUIObjectCount(); ++i)
    {
        const XpSharedPtr<HbUIObject> child = root->GetUIObject(i);
        if (!child)
            continue;
        // The two comparisons are separate so that anchor and focused may be the same object. The
        // state then flips on and off again within one step, and only that object stays selected.
        if (child.get() == anchor.get())
        {
            inRange = !inRange;
            // Explicit because inRange may just have become false: the end that closes the range
            // still belongs to it.
            child->Select(true);
        }
        else
        {
            child->Select(inRange);
        }
        if (child.get() == focused.get())
        {
            inRange = !inRange;
            child->Select(true);
        }
    }
}

// Mouse ------------------------------------------------------------------------------------------------

HbUIMouseResult HbUIView::MouseLBDown(const KeyState& keys, const XpPointTemplate<long>& point)
{
    XpSingleLock lock(&m_lock);
    HbUIMouseResult result(hbUIMouseResultNone, XpSharedPtr<HbUIObject>(), 0);
    // A new press drops whatever an earlier one left behind, even if the style turns out to be
    // invalid.
    m_clickPending = XpSharedPtr<HbUIObject>();
    m_dragObject = XpSharedPtr<HbUIObject>();
    if (!IsValidStyle())
        return result;
    HbUIStyle& style = *m_currentStyle;
    // Pointer positions are relative to the view, while objects are hit relative to the visible
    // rectangle's corner. With that corner at (100, 50), a press at (130, 80) is tested at (30,
    // 30).
    const Point hitPoint = point - style.GetVisibleRect().TopLeft();

    HbUIObject* acting = firstHit(style.GetVisibleRoot(), hitPoint, kActionTest);
    if (acting)
    {
        // Focused before anything else because MouseLBUp finds the object to release through the
        // focus, not through a pointer of its own.
        style.SetFocusedUIObject(acting, false);
        if (acting->CheckFlags(hbUIObjectActsOnPress))
        {
            if (acting->CheckFlags(hbUIObjectSelectable))
            {
                selectAll(false);
                acting->Select(true);
                redraw(true);
            }
            // This selection lasts only as long as the button is down; MouseLBUp clears it again.
            if (acting->CheckFlags(hbUIObjectSelectedWhilePressed))
            {
                acting->Select(true);
                redraw(true);
            }
            postFrom(acting->GetActionCode(), acting,
                     XpSharedPtr<XfObject>(new XfData<long>(acting->GetActionParam())));
            result.m_code = hbUIMouseResultActed;
            result.m_object = sharedObject(acting);
            // Returning here keeps a press on such an object from also starting a click, a drag or
            // a rubber band.
            return result;
        }
    }

    takeSelectionSnapshot();
    const bool multi = checkFeatureFlags(hbUIViewMultipleSelection) != 0;
    const bool command = keys[0];
    const bool shift = keys[1];
    // Shift or command on empty space keeps the selection, so a band can extend it. Without
    // multiple selection the keys have no such effect.
    const bool emptyDeselects = !(multi && (shift || command));
    bool changed = false;

    HbUIObject* hit = firstHit(style.GetSelectableRoot(), hitPoint, kSelectionTest);
    const XpSharedPtr<HbUIObject> object = style.FindUIObject(style.GetSelectableRoot(), hit);
    if (!object)
    {
        if (emptyDeselects && !checkFeatureFlags(hbUIViewKeepSelectionOnEmpty))
            changed = selectAll(false) > 0;
        if (multi)
        {
            // Emptied at the start of each band. An object left over from the last one would count
            // as already met and be toggled the wrong way on the first motion.
            m_bandObjects.clear();
            m_rubberBand.Start(point);
        }
    }
    else
    {
        // Must be read before the branches below change the selection.
        const bool wasSelected = object->IsSelected();
        style.SetFocusedUIObject(object, false);
        const XpSharedPtr<HbUIObject> focused = style.GetFocusedUIObject();
        const XpSharedPtr<HbUIObject> anchor = style.GetAnchorUIObject();
        bool mayDrag = true;
        if (multi && shift)
        {
            selectRange(anchor, focused);
            changed = true;
        }
        else if (multi && command)
        {
            // The toggle waits for the release, because the press may still turn into a drag of
            // the selection. MouseMove then selects the object instead of toggling it.
            m_clickPending = object;
        }
        else if (multi)
        {
            style.SetAnchorUIObject(object);
            if (wasSelected)
            {
                // A drag may follow; the release settles the selection.
                m_clickPending = object;
            }
            else
            {
                // A press on an unselected object selects it at once, so that a drag started by
                // the same press already carries it. After the deselection, the toggle can only
                // turn it on.
                selectAll(false);
                object->ToggleSelection();
                changed = true;
                // An object that refused the selection cannot be dragged either.
                mayDrag = object->IsSelected();
            }
        }
        else
        {
            // In single selection the release makes the choice, so a press that becomes a drag
            // leaves the selection as it was.
            m_clickPending = object;
        }
        if (mayDrag)
        {
            if (checkFeatureFlags(hbUIViewDraggable))
            {
                m_dragObject = object;
                m_pressPoint = point;
            }
            // Scrolling waits while a click is pending: moving the object under a pointer that may
            // still drag or release on it would be disturbing.
            if (checkFeatureFlags(hbUIViewScrollPressedIntoSight) && m_clickPending.expired())
                postVisibleRectChangeRequest(object.get());
        }
    }

    if (changed)
    {
        m_selectionDirty = true;
        postSelectChange(acting);
        checkAndPostSelectChangeCompletely(true);
    }
    redraw(true);
    return result;
}

HbUIMouseResult HbUIView::MouseLBUp(const KeyState& keys, const XpPointTemplate<long>&)
{
    XpSingleLock lock(&m_lock);
    HbUIMouseResult result(hbUIMouseResultNone, XpSharedPtr<HbUIObject>(), 0);
    // The band must end even without a valid style, or later motion would go on resizing it with
    // no button held.
    if (!IsValidStyle())
    {
        m_rubberBand.End();
        return result;
    }
    bool changed = false;
    if (const XpSharedPtr<HbUIObject> pending = pressed(m_clickPending))
    {
        // A plain click clears everything first, so the toggle leaves just this object selected.
        // With command in multiple selection nothing is cleared, and the toggle adds or removes
        // this one object.
        if (!(checkFeatureFlags(hbUIViewMultipleSelection) && keys[0]))
            selectAll(false);
        pending->ToggleSelection();
        changed = true;
    }
    m_clickPending = XpSharedPtr<HbUIObject>();
    m_dragObject = XpSharedPtr<HbUIObject>();
    // Ends the temporary selection that MouseLBDown gave to an object shown as selected while
    // pressed.
    const XpSharedPtr<HbUIObject> focused = m_currentStyle->GetFocusedUIObject();
    if (focused && focused->CheckFlags(hbUIObjectSelectedWhilePressed))
        focused->Select(false);
    if (changed)
        m_selectionDirty = true;
    checkAndPostSelectChangeCompletely(false);
    m_rubberBand.End();
    redraw(changed);
    return result;
}

HbUIMouseResult HbUIView::MouseLBDoubleClick(const KeyState&, const XpPointTemplate<long>& point)
{
    XpSingleLock lock(&m_lock);
    HbUIMouseResult result(hbUIMouseResultNone, XpSharedPtr<HbUIObject>(), 0);
    if (!IsValidStyle())
        return result;
    HbUIObject* hit = firstHit(m_currentStyle->GetSelectableRoot(), point - m_currentStyle->GetVisibleRect().TopLeft(),
                               kDoubleClickTest);
    if (!hit)
        return result;
    // An object that acts on press has already posted its action from MouseLBDown, and posting it
    // here would repeat it. Such an object can still have a separate double-click action, which
    // the second branch sends.
    if (hit->GetActionCode() != 0 && !hit->CheckFlags(hbUIObjectActsOnPress))
    {
        postFrom(hit->GetActionCode(), hit, XpSharedPtr<XfObject>(new XfData<long>(hit->GetActionParam())));
    }
    else if (hit->CheckFlags(hbUIObjectDoubleClickOtherAction) &&
             hit->GetOtherActionCode(hbUIOtherActionDoubleClick) != 0)
    {
        postFrom(hit->GetOtherActionCode(hbUIOtherActionDoubleClick), hit,
                 XpSharedPtr<XfObject>(new XfData<long>(hit->GetOtherActionParams(hbUIOtherActionDoubleClick))));
    }
    return result;
}

HbUIMouseResult HbUIView::MouseRBDown(const KeyState&, const XpPointTemplate<long>& point)
{
    XpSingleLock lock(&m_lock);
    HbUIMouseResult result(hbUIMouseResultNone, XpSharedPtr<HbUIObject>(), 0);
    m_dragObject = XpSharedPtr<HbUIObject>();
    if (!IsValidStyle())
        return result;
    HbUIStyle& style = *m_currentStyle;
    const Point hitPoint = point - style.GetVisibleRect().TopLeft();
    const bool selects = checkFeatureFlags(hbUIViewRightPressSelects) != 0;

    // Focuses the object and makes it the selection unless it is selected already.
    const auto focusAndSelect = [&](const XpSharedPtr<HbUIObject>& object) {
        style.SetFocusedUIObject(object.get(), false);
        const bool changed = !object->IsSelected();
        if (changed)
        {
            selectAll(false);
            object->Select(true);
        }
        redraw(true);
        if (changed)
        {
            m_selectionDirty = true;
            checkAndPostSelectChangeCompletely(true);
        }
    };

    // Contents take precedence: when one is hit, it becomes the context object and the test for
    // other actions below is not reached.
    if (selects)
    {
        HbUIObject* hit = firstHit(style.GetSelectableRoot(), hitPoint, kRightPressContentsTest);
        if (const XpSharedPtr<HbUIObject> object = style.FindUIObject(style.GetSelectableRoot(), hit))
        {
            focusAndSelect(object);
            result.m_code = hbUIMouseResultContextObject;
            result.m_object = object;
            return result;
        }
    }

    HbUIObject* hit = firstHit(style.GetVisibleRoot(), hitPoint, kRightPressOtherTest);
    if (!hit && selects)
    {
        takeSelectionSnapshot();
        // The feature check comes first, so with hbUIViewKeepSelectionOnEmpty set selectAll() is
        // not even called. The notice goes out only if something was really deselected.
        if (!checkFeatureFlags(hbUIViewKeepSelectionOnEmpty) && selectAll(false) > 0)
        {
            m_forceRedraw = true;
            m_selectionDirty = true;
            checkAndPostSelectChangeCompletely(false);
        }
    }
    if (hit && checkFeatureFlags(hbUIViewRightPressOtherAction))
    {
        const XpSharedPtr<HbUIObject> object = sharedObject(hit);
        // An object with its own right-press action only posts it; focus and selection stay as
        // they are. Other objects are reported as the context object, after being focused and
        // selected if they are selectable.
        if (hit->CheckFlags(hbUIObjectRightPressOtherAction))
        {
            postFrom(hit->GetOtherActionCode(hbUIOtherActionContext), hit,
                     XpSharedPtr<XfObject>(new XfData<long>(hit->GetOtherActionParams(hbUIOtherActionContext))));
            result.m_code = hbUIMouseResultActed;
        }
        else
        {
            if (hit->CheckFlags(hbUIObjectSelectable) && object)
            {
                if (hit->CheckFlags(hbUIObjectActsOnPress) && hit->GetActionCode() != 0)
                    postFrom(hit->GetActionCode(), hit, XpSharedPtr<XfObject>(new XfData<long>(hit->GetActionParam())));
                focusAndSelect(object);
            }
            result.m_code = hbUIMouseResultContextObject;
        }
        result.m_object = object;
        result.m_value = hbUIOtherActionContext;
    }
    // Reached with no result only if neither a content nor another action took the press. The
    // caller is told so explicitly when right presses select, and gets the plain "none" result
    // otherwise.
    if (result.m_code == hbUIMouseResultNone && selects)
        result.m_code = hbUIMouseResultContextEmpty;
    return result;
}

HbUIMouseResult HbUIView::MouseRBUp(const KeyState&, const XpPointTemplate<long>&)
{
    return HbUIMouseResult(hbUIMouseResultNone, XpSharedPtr<HbUIObject>(), 0);
}

// Tries three meanings of a motion in order: a drag prepared by the press, a rubber band, then
// hovering. Each of the first two returns, so they do not mix with hover highlighting.
HbUIMouseResult HbUIView::MouseMove(const KeyState& keys, const XpPointTemplate<long>& point)
{
    XpSingleLock lock(&m_lock);
    HbUIMouseResult result(hbUIMouseResultNone, XpSharedPtr<HbUIObject>(), 0);
    if (!m_currentStyle)
        return result;
    HbUIStyle& style = *m_currentStyle;
    const bool multi = checkFeatureFlags(hbUIViewMultipleSelection) != 0;

    if (const XpSharedPtr<HbUIObject> dragged = pressed(m_dragObject))
    {
        // Both axes must stay within the limit for the press to remain a click. A move of (4, 4)
        // is still a click; (5, 0) starts the drag.
        if (std::labs(point.x - m_pressPoint.x) <= kDragThreshold &&
            std::labs(point.y - m_pressPoint.y) <= kDragThreshold)
        {
            return result;
        }
        const XpSharedPtr<HbUIObject> pending = pressed(m_clickPending);
        // A command press left the object's toggle pending, so it may be unselected here. It is
        // selected now so that the loop below includes it among the dragged contents.
        if (multi && pending && keys[0])
        {
            const bool wasSelected = pending->IsSelected();
            pending->Select(true);
            if (!wasSelected)
            {
                m_selectionDirty = true;
                redraw(true);
            }
        }
        result.m_code = hbUIMouseResultDragStart;
        // Looks among the contents first and then in the full tree, so objects other than contents
        // can be reported as well.
        result.m_object = style.FindUIObject(style.GetRootForContents(), dragged.get());
        if (!result.m_object)
            result.m_object = style.FindUIObject(style.GetRoot(), dragged.get());
        // In multiple selection the whole selection travels, in the order of the contents root.
        // Selected items hidden by the filter stay behind.
        if (multi)
        {
            const XpSharedPtr<HbUIObjectComposite> root = style.GetRootForContents();
            for (long i = 0; root && i < root->GetUIObjectCount(); ++i)
            {
                const auto contents = xpshared_dynamic_cast<HbUIObjectContents>(root->GetUIObject(i));
                if (contents && contents->IsSelected() && contents->IsFilteredVisible())
                    result.m_draggedContents.push_back(contents);
            }
        }
        else if (const auto contents = xpshared_dynamic_cast<HbUIObjectContents>(dragged))
        {
            result.m_draggedContents.push_back(contents);
        }
        // The release that ends the drag must not toggle the object, and further motion must not
        // report a second drag start.
        m_clickPending = XpSharedPtr<HbUIObject>();
        m_dragObject = XpSharedPtr<HbUIObject>();
        return result;
    }

    // Only a band that a press started: otherwise the motion is hovering.
    if (multi && m_rubberBand.IsActive())
    {
        m_rubberBand.Resize(point);
        Rect band = m_rubberBand.GetRect();
        if (!band.IsEmpty())
            band.Offset(Point() - style.GetVisibleRect().TopLeft());
        bool toggled = false;
        const XpSharedPtr<HbUIObjectComposite> root = style.GetRootForContents();
        for (long i = 0; root && i < root->GetUIObjectCount(); ++i)
        {
            const XpSharedPtr<HbUIObject> object = root->GetUIObject(i);
            if (!object)
                continue;
            // m_bandObjects holds the objects the band covered after the previous motion.
            // Comparing it with the current overlap shows which objects were just entered or left.
            const auto found = std::find_if(m_bandObjects.begin(), m_bandObjects.end(),
                                            [&](const XpSharedPtr<HbUIObject>& o) { return o.get() == object.get(); });
            const bool inBand = found != m_bandObjects.end();
            // Each object the band meets or leaves flips once, so one it leaves is as it was.
            if (inBand == Rect::IsIntersected(object->GetDstRect(), band))
                continue;
            // Toggling rather than selecting lets a band started with command held remove items
            // from the selection as well as add them.
            object->ToggleSelection();
            if (inBand)
                m_bandObjects.erase(found);
            else
                m_bandObjects.push_back(object);
            toggled = true;
        }
        if (toggled)
            m_selectionDirty = true;
        redraw(toggled);
        result.m_code = hbUIMouseResultActed;
        return result;
    }

    const XpSharedPtr<HbUIObjectComposite> visibleRoot = style.GetVisibleRoot();
    if (checkFeatureFlags(hbUIViewHotTracking) && visibleRoot)
    {
        HbUIObject* hot = firstHit(visibleRoot, point - style.GetVisibleRect().TopLeft(), kHoverTest);
        // Still over the same object, so there is nothing to update and no redraw for every small
        // movement.
        if (hot && hot->CheckFlags(hbUIObjectHot))
            return result;
        // The old highlight is cleared across the whole visible tree before the new one is set, so
        // the previous hot object need not be remembered. If nothing was hot and nothing is hit,
        // no redraw follows.
        HbUIModifyFlagsVisitor cool(0, hbUIObjectHot, 0);
        visibleRoot->Accepct(cool);
        if (hot)
            hot->ModifyFlags(hbUIObjectHot, 0, 0);
        if (hot || cool.IsModified())
            redraw(true);
    }
    return result;
}

// Dragging and searching -------------------------------------------------------------------------------

void HbUIView::BeginDrag(const std::vector<XpSharedPtr<HbUIObjectContents>>& objects)
{
    for (const XpSharedPtr<HbUIObjectContents>& object : objects)
    {
        if (object)
            object->DragTarget(true);
    }
    redraw(true);
}

void HbUIView::EndDrag()
{
    const XpSharedPtr<HbUIObjectComposite> root =
        m_currentStyle ? m_currentStyle->GetVisibleRoot() : XpSharedPtr<HbUIObjectComposite>();
    if (root)
    {
        // Clears the mark throughout the visible tree, so the caller need not pass the list given
        // to BeginDrag again.
        HbUIModifyFlagsVisitor visitor(0, hbUIObjectDragTarget, 0);
        root->Accepct(visitor);
    }
    redraw(true);
}

// Of the objects that touch the area, returns the one whose centre is closest to the point, or
// null if there is none.
HbUIObject* HbUIView::findNearestUIObject(const XpRectTemplate<long>& area, const XpPointTemplate<long>& point,
                                          long hitFlags)
{
    const XpSharedPtr<HbUIObjectComposite> root =
        m_currentStyle ? m_currentStyle->GetSelectableRoot() : XpSharedPtr<HbUIObjectComposite>();
    if (!root)
        return nullptr;
    HbUIHitTestVisitor hit(area);
    hit.SetFlags(hitFlags);
    root->Accepct(hit);
    HbUIObject* nearest = nullptr;
    long best = 0;
    for (long i = 0; i < hit.GetHitObjectsCount(); ++i)
    {
        HbUIObject* object = hit.GetHitObjects(i);
        const Point c = centre(object->GetDstRect());
        // Horizontal and vertical distances are added, without a square root. From (100, 100), a
        // centre at (130, 110) is 40 away and one at (100, 150) is 50, so the first wins. On a tie
        // the earlier hit stays.
        const long distance = std::labs(c.x - point.x) + std::labs(c.y - point.y);
        if (!nearest || distance < best)
        {
            nearest = object;
            best = distance;
        }
    }
    return nearest;
}

// Depth-first search for a place to start when nothing has the focus. The first selectable object
// that shows at least half its area is returned; an object of 100 by 80 needs 4000 of its 8000
// units inside the area.
HbUIObject* HbUIView::findFirstVisibleAndSelectableUIObject(XpSharedPtr<HbUIObjectComposite> composite,
                                                            const XpRectTemplate<long>& area)
{
    if (!composite)
        return nullptr;
    for (long i = 0; i < composite->GetUIObjectCount(); ++i)
    {
        const XpSharedPtr<HbUIObject> child = composite->GetUIObject(i);
        if (!child)
            continue;
        const Rect& rect = child->GetDstRect();
        Rect common;
        if (child->IsVisible() && child->CheckFlags(hbUIObjectSelectable) && common.Intersect(rect, area))
        {
            // Mostly off screen: the next one is the better start.
            if (common.Width() * common.Height() >= (rect.Width() * rect.Height()) / 2)
                return child.get();
            // A selectable object that shows too little is passed over together with its children;
            // only children that fail the test above are searched further.
            continue;
        }
        if (const auto inner = xpshared_dynamic_cast<HbUIObjectComposite>(child))
        {
            if (HbUIObject* found = findFirstVisibleAndSelectableUIObject(inner, area))
                return found;
        }
    }
    return nullptr;
}

// Keys -------------------------------------------------------------------------------------------------

bool HbUIView::KeyDown(const KeyState& keys, KeyCode code)
{
    XpSingleLock lock(&m_lock);
    if (!m_currentStyle)
        return false;
    HbUIStyle& style = *m_currentStyle;
    const XpSharedPtr<HbUIObject> focused = style.GetFocusedUIObject();
    switch (code)
    {
    case keyReturn:
    {
        XpSharedPtr<HbUIObject> target = focused;
        if (!target && HasSelectedUIObject())
        {
            // Without a focus, Return acts on the first selected object, looking at the visible
            // contents before the complete list, so something on screen is preferred.
            for (const XpSharedPtr<HbUIObjectComposite>& root :
                 {style.GetVisibleRootForContents(), style.GetRootForContents()})
            {
                for (long i = 0; root && !target && i < root->GetUIObjectCount(); ++i)
                {
                    const XpSharedPtr<HbUIObject> object = root->GetUIObject(i);
                    if (object && object->IsSelected() && object->IsFilteredVisible())
                        target = object;
                }
                if (target)
                    break;
            }
        }
        if (target && target->GetActionCode() != 0)
        {
            postFrom(target->GetActionCode(), target.get(),
                     XpSharedPtr<XfObject>(new XfData<long>(target->GetActionParam())));
        }
        return true;
    }
    case keyDelete:
        post(hbUIViewNoticeDelete, XpSharedPtr<XfObject>());
        return true;
    case keySpace:
        // Command and Space toggle the focused object on its own. navigate() then keeps the focus
        // there and, unless shift is held too, leaves the selection as toggled here.
        if (focused && keys[0] && checkFeatureFlags(hbUIViewMultipleSelection))
        {
            focused->ToggleSelection();
            m_selectionDirty = true;
            checkAndPostSelectChangeCompletely(true);
            m_forceRedraw = true;
        }
        return navigate(keys, code);
    case keyLeft:
    case keyRight:
        // A focused button takes the horizontal arrows for itself: the notice carries true for
        // Right and false for Left, and the focus does not move.
        if (dynamic_cast<HbUIObjectButton*>(focused.get()))
        {
            postFrom(hbUIViewNoticeButtonArrow, focused.get(),
                     XpSharedPtr<XfObject>(new XfData<bool>(code == keyRight)));
            return false;
        }
        return navigate(keys, code);
    default:
        return navigate(keys, code);
    }
}

// Picks a target for the key, focuses and scrolls to it, then adapts the selection to the
// modifiers. It needs a current style, which KeyDown has checked. It returns false throughout,
// whether or not anything moved.
bool HbUIView::navigate(const KeyState& keys, KeyCode code)
{
    HbUIStyle& style = *m_currentStyle;
    const XpSharedPtr<HbUIObject> focused = style.GetFocusedUIObject();
    const XpSharedPtr<HbUIObjectComposite> selectable = style.GetSelectableRoot();
    const Rect visible = style.GetVisibleRect();
    HbUIObject* target = nullptr;
    if (!focused)
    {
        // With no focus, whichever key arrives here only establishes a starting point. The area
        // begins at (0, 0) because object rectangles are relative to the visible corner.
        target = findFirstVisibleAndSelectableUIObject(selectable, Rect(0, 0, visible.Width(), visible.Height()));
    }
    else if (code == keyHome || code == keyEnd)
    {
        const long count = selectable ? selectable->GetUIObjectCount() : 0;
        for (long n = 0; n < count && !target; ++n)
        {
            // Home walks forward and End backward, skipping objects that are fully transparent.
            // With 5 children, End tries index 4, then 3, and so on.
            const XpSharedPtr<HbUIObject> child = selectable->GetUIObject(code == keyHome ? n : count - 1 - n);
            if (child && child->GetDstAlpha() > 0)
                target = child.get();
        }
    }
    else if (code >= keyLeft && code <= keyPageDown)
    {
        const Rect& d = focused->GetDstRect();
        Point c = centre(d);
        const long spanX = std::max(visible.Width(), kMinSearchSpan);
        const long spanY = std::max(visible.Height(), kMinSearchSpan);
        Rect r = d;
        switch (code)
        {
        case keyLeft:
            // The search area starts half a width beyond the edge, so direct neighbours still
            // touch it while the focused object does not. With d from 200 to 300 and a span of
            // 500, it runs from -800 to 150. The added height lets slightly offset rows count.
            r.right = d.left - d.Width() / 2;
            r.left = d.left - 2 * spanX;
            r.Inflate(0, 2 * d.Height());
            break;
        case keyRight:
            r.left = d.right + d.Width() / 2;
            r.right = d.right + 2 * spanX;
            r.Inflate(0, 2 * d.Height());
            break;
        case keyUp:
            r.bottom = d.top - d.Height() / 2;
            r.top = d.top - 2 * spanY;
            r.Inflate(2 * d.Width(), 0);
            break;
        case keyDown:
            r.top = d.bottom + d.Height() / 2;
            r.bottom = d.bottom + 2 * spanY;
            r.Inflate(2 * d.Width(), 0);
            break;
        case keyPageUp:
            r.bottom = d.top - 4;
            r.top = d.top - 3 * spanY;
            // Moves the reference point by one page less the object's own height. In a view 600
            // high with objects 100 high, the search looks for the object nearest to a point 500
            // further up.
            c.y -= visible.Height() - d.Height();
            r.Inflate(4 * d.Width(), 0);
            break;
        default: // Page Down
            r.top = d.bottom + 4;
            r.bottom = d.bottom + 3 * spanY;
            c.y += visible.Height() - d.Height();
            r.Inflate(4 * d.Width(), 0);
            break;
        }
        target = findNearestUIObject(r, c, kSelectionTest);
    }
    else
    {
        // Other keys, Space among them, keep the focused object as target, so only the selection
        // rules below take effect.
        target = focused.get();
    }
    if (!target)
        return false;

    // The object the style returns is used from here on, not the bare target; if the style returns
    // none, the selection stays untouched.
    const XpSharedPtr<HbUIObject> next = style.SetFocusedUIObject(target, false);
    if (!next)
        return false;
    postVisibleRectChangeRequest(next.get());
    const bool multi = checkFeatureFlags(hbUIViewMultipleSelection) != 0;
    bool selectionChanged = true;
    if (!multi)
    {
        // Deselecting comes before selecting because both may be the same object, which must end
        // up selected.
        if (focused)
            focused->Select(false);
        next->Select(true);
    }
    else if (keys[1])
    {
        // Read after focusing: a view without an anchor has the new object as one now.
        selectRange(style.GetAnchorUIObject(), next);
    }
    else if (!keys[0])
    {
        // A plain move sets the anchor anew, so a later shift move extends from here. The shift
        // branch leaves the anchor where it is, which lets the range grow and shrink around it.
        style.SetAnchorUIObject(next);
        selectAll(false);
        next->Select(true);
    }
    else
    {
        // Command moves the focus without touching the selection, so an object further on can be
        // reached and then toggled with Space.
        selectionChanged = false;
    }
    if (selectionChanged)
    {
        m_selectionDirty = true;
        checkAndPostSelectChangeCompletely(true);
    }
    m_forceRedraw = true;
    return false;
}
