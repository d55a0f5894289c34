#pragma once

#include "XpGeometry.h"

// The selection rectangle dragged out from a press point; its rectangle is kept normalised.
class HbUIRubberBand
{
public:
    HbUIRubberBand() = default;
    virtual ~HbUIRubberBand();

    virtual void Start(const XpPointTemplate<long>& point);
    virtual void End();
    // Only while active: the rectangle spans the origin and point.
    virtual void Resize(const XpPointTemplate<long>& point);
    virtual XpRectTemplate<long> GetRect() const { return m_rect; }
    virtual XpPointTemplate<long> GetOrigin() const { return m_origin; }

    bool IsActive() const { return m_active; }

private:
    bool m_active = false;
    XpPointTemplate<long> m_origin;
    XpRectTemplate<long> m_rect;
};
