/*
 * Keeps the visible part of a view and shifts its objects when that part scrolls.
 * ChangeVisibleRect moves the objects against the scroll and then has the style update its visible
 * root. GetOffsetForEnsureVisible answers how far to scroll to reveal an object, measured against
 * the visible area less its insets.
 */
#include "HbUIArranger.h"

#include "HbUIObject.h"
#include "HbUIObjectComposite.h"
#include "HbUIObjectVisitor.h"

HbUIArranger::~HbUIArranger() = default;

bool HbUIArranger::ChangeVisibleRect(const XpRectTemplate<long>& rect)
{
    const XpPointTemplate<long> old = m_visibleRect.TopLeft();
    m_visibleRect = rect;
    // A change of size alone is stored above but moves nothing and returns false.
    if (old.x == rect.left && old.y == rect.top)
    {
        return false;
    }
    // Objects hold view coordinates: scrolling right moves them left.
    HbUIOffsetMoveVisitor offset(old.x - rect.left, old.y - rect.top);
    if (const XpSharedPtr<HbUIObjectComposite> root = m_style->GetRoot())
    {
        root->Accepct(offset);
    }
    m_style->UpdateVisibleRoot();
    return true;
}

bool HbUIArranger::TimerProcedure(long)
{
    return false;
}

XpPointTemplate<long> HbUIArranger::GetOffsetForEnsureVisible(HbUIObject* object)
{
    const XpRectTemplate<long> valid = GetValidRect();
    const XpRectTemplate<long>& dst = object->GetDstRect();
    XpPointTemplate<long> offset;
    // Sideways, an object is brought in only when wholly outside; up or down, any overhang counts.
    // With valid.bottom at 600, an object from 580 to 700 gives a y of 100.
    if (dst.left >= valid.right)
    {
        offset.x = dst.right - valid.right;
    }
    if (dst.right <= valid.left)
    {
        offset.x = dst.left - valid.left;
    }
    if (dst.top < valid.top)
    {
        offset.y = dst.top - valid.top;
    }
    else if (dst.bottom > valid.bottom)
    {
        offset.y = dst.bottom - valid.bottom;
    }
    return offset;
}

XpRectTemplate<long> HbUIArranger::GetValidRect() const
{
    // Starts at 0,0 because objects hold view coordinates. Insets are distances inward: a width of
    // 800 with 10 on both sides spans 10 to 790.
    XpRectTemplate<long> valid(0, 0, m_visibleRect.Width(), m_visibleRect.Height());
    valid.left += m_insetRect.left;
    valid.top += m_insetRect.top;
    valid.right -= m_insetRect.right;
    valid.bottom -= m_insetRect.bottom;
    return valid;
}
