/*
 * Hit-tests a part of each object instead of its whole rectangle. A callback given with the point
 * or area computes that part from the arranger type, the draw mode and the object's destination
 * rectangle. Each Visit adds its kind bit, test filters by kind, and the chosen test compares the
 * part and applies the shared conditions before the object joins m_hitObjects. Flags, arranger
 * type and draw mode are read during the visit, so they have to be set before the traversal
 * starts.
 */
#include "HbUIPartialHitTestVisitor.h"

#include "HbUIObject.h"
#include "HbUIObjectButton.h"
#include "HbUIObjectComposite.h"
#include "HbUIObjectContents.h"

HbUIPartialHitTestVisitor::HbUIPartialHitTestVisitor(const XpPointTemplate<long>& point,
                                                     PartRectFunction partRect)
{
    SetPoint(point, partRect);
}

HbUIPartialHitTestVisitor::HbUIPartialHitTestVisitor(const XpRectTemplate<long>& area,
                                                     PartRectFunction partRect)
{
    SetArea(area, partRect);
}

// The test and the callback are set together; a null callback turns testing off, because test then
// skips every object.
void HbUIPartialHitTestVisitor::SetPoint(const XpPointTemplate<long>& point, PartRectFunction partRect)
{
    m_mode = 0;
    m_point = point;
    m_test = &HbUIPartialHitTestVisitor::hitTestPoint;
    m_partRect = partRect;
}

void HbUIPartialHitTestVisitor::SetArea(const XpRectTemplate<long>& area, PartRectFunction partRect)
{
    m_mode = 1;
    m_area = area;
    m_test = &HbUIPartialHitTestVisitor::hitTestArea;
    m_partRect = partRect;
}

// Returns the visitor itself so that the three setters can be chained.
HbUIPartialHitTestVisitor& HbUIPartialHitTestVisitor::SetFlags(long flags)
{
    m_flags = flags;
    return *this;
}

HbUIPartialHitTestVisitor& HbUIPartialHitTestVisitor::SetUIArrangerType(hbUIArrangerType type)
{
    m_arrangerType = type;
    return *this;
}

HbUIPartialHitTestVisitor& HbUIPartialHitTestVisitor::SetUIDrawContentsMode(hbUIDrawContentsMode mode)
{
    m_drawContentsMode = mode;
    return *this;
}

void HbUIPartialHitTestVisitor::Visit(HbUIObject* object)
{
    test(object, hbUIHitKindObject);
}

void HbUIPartialHitTestVisitor::Visit(HbUIObjectComposite* object)
{
    test(object, hbUIHitKindComposite);
}

void HbUIPartialHitTestVisitor::Visit(HbUIObjectContents* object)
{
    test(object, hbUIHitKindContents);
}

void HbUIPartialHitTestVisitor::Visit(HbUIObjectWidget* object)
{
    test(object, hbUIHitKindWidget);
}

void HbUIPartialHitTestVisitor::Visit(HbUIObjectButton* object)
{
    test(object, hbUIHitKindButton);
}

void HbUIPartialHitTestVisitor::test(HbUIObject* object, long kind)
{
    // Without a callback there is no part to test.
    if (m_test != nullptr && m_partRect != nullptr && (kind & m_flags & hbUIHitKindMask) != 0)
    {
        (this->*m_test)(object, kind);
    }
}

// The kind parameter is unnamed because test has already checked it. It stays in the signature so
// that both tests fit the same member pointer.
void HbUIPartialHitTestVisitor::hitTestPoint(HbUIObject* object, long)
{
    const XpRectTemplate<long> part = m_partRect(m_arrangerType, m_drawContentsMode, object->GetDstRect());
    // The point must lie in the part: a point inside the object but outside the rectangle the
    // callback returned is no hit.
    if (part.PtInRect(m_point) && HbUIHitConditionsHold(m_flags, *object))
    {
        m_hitObjects.push_back(object);
    }
}

void HbUIPartialHitTestVisitor::hitTestArea(HbUIObject* object, long)
{
    const XpRectTemplate<long> part = m_partRect(m_arrangerType, m_drawContentsMode, object->GetDstRect());
    XpRectTemplate<long> common;
    if (!common.Intersect(part, m_area) || !HbUIHitConditionsHold(m_flags, *object))
    {
        return;
    }
    // Here the part, not the object, must cover the whole area. If the object covers the area but
    // its part covers half of it, the common rectangle is smaller than m_area and there is no hit.
    if ((m_flags & hbUIHitWholeArea) != 0 && common != m_area)
    {
        return;
    }
    m_hitObjects.push_back(object);
}
