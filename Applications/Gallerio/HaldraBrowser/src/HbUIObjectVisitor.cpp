/*
 * Holds the base visitor for UI objects and the visitors that move, shift, flag and hit-test them.
 * In the base class each typed Visit passes its object on to the plain HbUIObject one, so a
 * visitor that handles all kinds alike overrides just that one. The hit-test visitor overrides
 * every kind instead, tags the object with a kind bit, and collects the objects that pass in
 * m_hitObjects. Its test for a point or an area is picked beforehand by SetPoint or SetArea.
 */
#include "HbUIObjectVisitor.h"

#include "HbUIObject.h"
#include "HbUIObjectButton.h"
#include "HbUIObjectComposite.h"
#include "HbUIObjectContents.h"
#include "HbUIObjectGroup.h"

HbUIObjectVisitor::~HbUIObjectVisitor() = default;

void HbUIObjectVisitor::Visit(HbUIObject*)
{
}

void HbUIObjectVisitor::Visit(HbUIObjectComposite* object)
{
    // The cast picks the HbUIObject overload. Without it the call would resolve to this same
    // function and recurse without end.
    Visit(static_cast<HbUIObject*>(object));
}

void HbUIObjectVisitor::Visit(HbUIObjectContents* object)
{
    Visit(static_cast<HbUIObject*>(object));
}

void HbUIObjectVisitor::Visit(HbUIObjectGroup* object)
{
    // A group goes straight to the plain overload, so a visitor that overrides only the composite
    // one does not see groups there.
    Visit(static_cast<HbUIObject*>(object));
}

void HbUIObjectVisitor::Visit(HbUIObjectWidget* object)
{
    Visit(static_cast<HbUIObject*>(object));
}

void HbUIObjectVisitor::Visit(HbUIObjectButton* object)
{
    Visit(static_cast<HbUIObject*>(object));
}

// Jumps the current rectangle and alpha to their destination in one step, and records in m_moved
// whether anything changed.
void HbUIMoveVisitor::Visit(HbUIObject* object)
{
    XpRectTemplate<long>& cur = object->GetCurRect();
    const XpRectTemplate<long>& dst = object->GetDstRect();
    if (cur != dst)
    {
        long* const current[] = {&cur.left, &cur.top, &cur.right, &cur.bottom};
        const long destination[] = {dst.left, dst.top, dst.right, dst.bottom};
        for (int i = 0; i < 4; ++i)
        {
            // Differences are combined with OR, not added, so opposite ones cannot cancel: 5 and
            // -5 add up to 0, but 5 | -5 is -1. The value must be taken before the edge is
            // overwritten below.
            m_moved |= destination[i] - *current[i];
            *current[i] = destination[i];
        }
    }
    if (object->GetCurAlpha() != object->GetDstAlpha())
    {
        m_moved |= 1;
        object->SetCurAlpha(object->GetDstAlpha());
    }
}

// Only objects visited as plain widgets are refused; buttons have their own overload, which the
// base class sends to the plain object one.
void HbUIMoveVisitor::Visit(HbUIObjectWidget*)
{
    throw hbUIErrorWidgetNotMovable;
}

void HbUIOffsetMoveVisitor::Visit(HbUIObject* object)
{
    // Shifts the destination only. The current rectangle follows when a HbUIMoveVisitor passes.
    object->GetDstRect().Offset(m_dx, m_dy);
}

void HbUIModifyFlagsVisitor::Visit(HbUIObject* object)
{
    if (object->ModifyFlagsAndCheck(m_set, m_clear, m_toggle))
    {
        // Counts the objects for which ModifyFlagsAndCheck returned true, not the objects visited.
        ++m_modified;
    }
}

HbUIHitTestVisitor::HbUIHitTestVisitor(const XpPointTemplate<long>& point)
{
    SetPoint(point);
}

HbUIHitTestVisitor::HbUIHitTestVisitor(const XpRectTemplate<long>& area)
{
    SetArea(area);
}

// Replaces the test but leaves m_hitObjects alone, so hits of an earlier pass stay in the list.
void HbUIHitTestVisitor::SetPoint(const XpPointTemplate<long>& point)
{
    m_mode = 0;
    m_point = point;
    m_test = &HbUIHitTestVisitor::hitTestPoint;
}

void HbUIHitTestVisitor::SetArea(const XpRectTemplate<long>& area)
{
    m_mode = 1;
    m_area = area;
    m_test = &HbUIHitTestVisitor::hitTestArea;
}

void HbUIHitTestVisitor::Visit(HbUIObject* object)
{
    test(object, hbUIHitKindObject);
}

void HbUIHitTestVisitor::Visit(HbUIObjectComposite* object)
{
    test(object, hbUIHitKindComposite);
}

void HbUIHitTestVisitor::Visit(HbUIObjectContents* object)
{
    test(object, hbUIHitKindContents);
}

void HbUIHitTestVisitor::Visit(HbUIObjectGroup* object)
{
    // Groups are tested as plain objects: the composite bit does not find them, the object bit
    // does.
    test(object, hbUIHitKindObject);
}

void HbUIHitTestVisitor::Visit(HbUIObjectWidget* object)
{
    test(object, hbUIHitKindWidget);
}

void HbUIHitTestVisitor::Visit(HbUIObjectButton* object)
{
    test(object, hbUIHitKindButton);
}

void HbUIHitTestVisitor::test(HbUIObject* object, long kind)
{
    if (m_test != nullptr)
    {
        (this->*m_test)(object, kind);
    }
}

void HbUIHitTestVisitor::hitTestPoint(HbUIObject* object, long kind)
{
    // Hits are judged by the destination rectangle, so an object still on its way is found where
    // it will end up.
    if ((kind & m_flags & hbUIHitKindMask) == 0 || !object->GetDstRect().PtInRect(m_point) ||
        !passesConditions(*object))
    {
        return;
    }
    m_hitObjects.push_back(object);
}

void HbUIHitTestVisitor::hitTestArea(HbUIObject* object, long kind)
{
    if ((kind & m_flags & hbUIHitKindMask) == 0)
    {
        return;
    }
    XpRectTemplate<long> common;
    if (!common.Intersect(object->GetDstRect(), m_area) || !passesConditions(*object))
    {
        return;
    }
    // With this flag the object must cover the whole area, not just touch it. For the area (10,
    // 10, 20, 20) and an object at (0, 0, 15, 30) the common part is (10, 10, 15, 20), which
    // differs from the area, so the object is dropped.
    if ((m_flags & hbUIHitWholeArea) != 0 && common != m_area)
    {
        return;
    }
    m_hitObjects.push_back(object);
}

bool HbUIHitTestVisitor::passesConditions(HbUIObject& object) const
{
    return HbUIHitConditionsHold(m_flags, object);
}

// Each flag that is set adds one requirement and all of them must hold; with none set every object
// passes. HbUIPartialHitTestVisitor uses the same function, so a condition added here applies to
// both visitors.
bool HbUIHitConditionsHold(long flags, HbUIObject& object)
{
    if ((flags & hbUIHitVisibleOnly) != 0 && !object.IsVisible())
    {
        return false;
    }
    if ((flags & hbUIHitSelectableOnly) != 0 && !object.CheckFlags(hbUIObjectSelectable))
    {
        return false;
    }
    if ((flags & hbUIHitWithAction) != 0 && object.GetActionCode() == 0)
    {
        return false;
    }
    const struct
    {
        long flag;
        long kind;
    } otherActions[] = {
        {hbUIHitWithOtherAction400, hbUIOtherActionContext},
        {hbUIHitWithOtherAction800, hbUIOtherAction800},
        {hbUIHitWithOtherAction1000, hbUIOtherActionDoubleClick},
    };
    // Each flag is paired with one kind of action, and an action code of 0 counts as having none.
    for (const auto& other : otherActions)
    {
        if ((flags & other.flag) != 0 && object.GetOtherActionCode(other.kind) == 0)
        {
            return false;
        }
    }
    return true;
}
