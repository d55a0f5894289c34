/*
 * Records moves, lines and curves as a list of elements, and turns that list into a QPainterPath
 * each time it is stroked or filled. Transform, line colour and fill colour live in the context's
 * painter, so they must be set before the drawing call that uses them.
 */
#include "plat/Path.h"

#include <cmath>

#include <QBrush>
#include <QColor>
#include <QPainterPath>
#include <QPen>
#include <QTransform>

#include "plat/DrawingContext.h"

namespace plat
{

void Path::MoveTo(double x, double y)
{
    m_elements.push_back({Element::Kind::move, x, y, 0, 0, 0, 0});
}

void Path::LineTo(double x, double y)
{
    // With no current point yet, the line's end becomes the start of the path.
    m_elements.push_back({m_elements.empty() ? Element::Kind::move : Element::Kind::line, x, y, 0, 0, 0, 0});
}

void Path::CurveTo(double x, double y, double c1x, double c1y, double c2x, double c2y)
{
    // A curve has nowhere to start from here, so its control points are dropped and only its end
    // point is kept.
    if (m_elements.empty())
    {
        MoveTo(x, y);
        return;
    }
    m_elements.push_back({Element::Kind::curve, x, y, c1x, c1y, c2x, c2y});
}

namespace
{

QPainterPath ToQt(const Path& path)
{
    QPainterPath qt;
    for (const Path::Element& element : path.Elements())
    {
        switch (element.kind)
        {
        case Path::Element::Kind::move:
            qt.moveTo(element.x, element.y);
            break;
        case Path::Element::Kind::line:
            qt.lineTo(element.x, element.y);
            break;
        case Path::Element::Kind::curve:
            // Qt wants both control points first and the end point last, unlike CurveTo.
            qt.cubicTo(element.c1x, element.c1y, element.c2x, element.c2y, element.x, element.y);
            break;
        }
    }
    qt.setFillRule(Qt::WindingFill);
    return qt;
}

} // namespace

void SetUserSpace(DrawingContext& context, double sx, double sy, double tx, double ty)
{
    // Replaces the painter's transform rather than adding to it, so repeated calls don't
    // accumulate.
    if (context.IsValid())
        context.Painter().setTransform(QTransform(sx, 0.0, 0.0, sy, tx, ty));
}

void SetFillColour(DrawingContext& context, int red, int green, int blue)
{
    if (context.IsValid())
        context.Painter().setBrush(QColor(red, green, blue));
}

void StrokePath(DrawingContext& context, const Path& path)
{
    if (!context.IsValid() || path.IsEmpty())
        return;
    QPainter& painter = context.Painter();
    QPen pen = painter.pen();
    // A line thinner than a pixel would leave gaps without smoothing: drawn one pixel wide instead.
    const QTransform& space = painter.worldTransform();
    // The mean scale of the space: 10 and -10 give a determinant of -100 and a scale of 10. A
    // width of 0.05 is then half a pixel, and the pen gets width 0, which Qt draws one pixel wide
    // under any transform.
    const double scale = std::sqrt(std::abs(space.determinant()));
    pen.setWidthF(path.LineWidth() * scale < 1.0 ? 0.0 : path.LineWidth());
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.save();
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(ToQt(path));
    painter.restore();
}

void FillPath(DrawingContext& context, const Path& path)
{
    if (!context.IsValid() || path.IsEmpty())
        return;
    QPainter& painter = context.Painter();
    painter.fillPath(ToQt(path), painter.brush());
}

} // namespace plat
