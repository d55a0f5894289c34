/*
 * Draws a clip indicator as two triangles joined by a line, and finds which indicator lies under a
 * point. SetDir picks the direction, Draw turns it into axes and puts one path into the current
 * drawing context, and FindClipIndicator rebuilds the same extent as a rectangle. A change to the
 * shape in Draw must therefore be matched there.
 */
#include "TCClipIndicator.h"

#include "plat/CurrentContext.h"
#include "plat/Path.h"

namespace
{

struct Axes
{
    double ux, uy; // from the first apex toward the second
    double vx, vy; // across
};

Axes AxesOf(int32_t dir)
{
    switch (dir)
    {
    case 1:
        return {1, 0, 0, 1};
    case 2:
        return {0, -1, 1, 0};
    case 3:
        return {0, 1, 1, 0};
    default:
        return {-1, 0, 0, 1};
    }
}

} // namespace

void TCClipIndicator::SetDir(int32_t dir)
{
    // The cast turns a negative value into a huge one, so one comparison rejects both ends: -1
    // becomes 4294967295 and the former direction stays.
    if (static_cast<uint32_t>(dir) <= 3)
    {
        m_dir = dir;
    }
}

void TCClipIndicator::Draw() const
{
    plat::DrawingContext* context = plat::CurrentContext();
    if (context == nullptr)
    {
        return;
    }
    const Axes a = AxesOf(m_dir);
    const double s = m_size;
    const double L = m_lineLength;
    const double px = m_pos.x, py = m_pos.y;
    const double cx = px + L * a.ux, cy = py + L * a.uy;
    plat::Path path;
    path.MoveTo(px, py);
    path.LineTo(px - s * a.ux - s * a.vx, py - s * a.uy - s * a.vy); // A
    path.LineTo(px - s * a.ux + s * a.vx, py - s * a.uy + s * a.vy); // B
    // Returning to the apex lets the connecting line start there. That line encloses no area, so
    // only the stroke shows it.
    path.LineTo(px, py);
    path.LineTo(cx, cy);
    path.LineTo(cx + s * a.ux - s * a.vx, cy + s * a.uy - s * a.vy); // D
    path.LineTo(cx + s * a.ux + s * a.vx, cy + s * a.uy + s * a.vy); // E
    path.LineTo(cx, cy);
    path.SetLineWidth(0.005);
    plat::StrokePath(*context, path);
    plat::FillPath(*context, path);
}

TCClipIndicator* FindClipIndicator(TCPoint point, TCClipIndicator* const* indicators, long count)
{
    if (indicators == nullptr)
    {
        return nullptr;
    }
    for (long i = 0; i < count; ++i)
    {
        TCClipIndicator* indicator = indicators[i];
        if (indicator == nullptr)
        {
            continue;
        }
        const float x = indicator->m_pos.x, y = indicator->m_pos.y;
        const float s = indicator->m_size, L = indicator->m_lineLength;
        // A square around the first apex, stretched on one side over the line and the far
        // triangle. With direction 3, y 0.015, size 0.015 and length 0.97 it spans y from 0 to 1.
        float x0 = x - s, x1 = x + s, y0 = y - s, y1 = y + s;
        switch (indicator->m_dir)
        {
        case 0:
            x0 = x - L - s;
            break;
        case 1:
            x1 = x + L + s;
            break;
        case 2:
            y0 = y - L - s;
            break;
        default:
            y1 = y + L + s;
            break;
        }
        if (point.x >= x0 && point.x <= x1 && point.y >= y0 && point.y <= y1)
        {
            return indicator;
        }
    }
    return nullptr;
}
