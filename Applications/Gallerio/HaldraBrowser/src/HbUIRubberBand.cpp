/*
 * Tracks a drag rectangle from the point given to Start to the latest point given to Resize, which
 * does nothing before Start or after End.
 */
#include "HbUIRubberBand.h"

HbUIRubberBand::~HbUIRubberBand() = default;

void HbUIRubberBand::Start(const XpPointTemplate<long>& point)
{
    m_origin = point;
    m_rect.SetRect(point.x, point.y, point.x, point.y);
    m_active = true;
}

void HbUIRubberBand::End()
{
    m_origin = XpPointTemplate<long>();
    m_rect.SetEmpty();
    m_active = false;
}

void HbUIRubberBand::Resize(const XpPointTemplate<long>& point)
{
    if (!m_active)
    {
        return;
    }
    m_rect.SetRect(m_origin.x, m_origin.y, point.x, point.y);
    // Dragging left or up gives swapped edges: from (50, 50) to (20, 80) becomes (20, 50, 80 - 30,
    // 80), that is left 20 and right 50.
    m_rect.Normalize();
}
