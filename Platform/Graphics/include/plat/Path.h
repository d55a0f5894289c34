#pragma once

// Lines and cubic curves stroked or filled through a drawing context, for code that must not see the
// painter. Points are in the caller's drawing space, which SetUserSpace maps to the context's pixels.

#include <vector>

namespace plat
{

class DrawingContext;

class Path
{
public:
    struct Element
    {
        enum class Kind
        {
            move,
            line,
            curve,
        };
        Kind kind;
        double x, y;     // the end point
        double c1x, c1y; // curves only
        double c2x, c2y;
    };

    void MoveTo(double x, double y);
    // A line from the current point; without one it starts the path there.
    void LineTo(double x, double y);
    // A cubic curve ending at (x, y) through the two control points.
    void CurveTo(double x, double y, double c1x, double c1y, double c2x, double c2y);
    // In the drawing space's units; 1 unless set.
    void SetLineWidth(double width) { m_lineWidth = width; }
    double LineWidth() const { return m_lineWidth; }
    const std::vector<Element>& Elements() const { return m_elements; }
    bool IsEmpty() const { return m_elements.empty(); }

private:
    std::vector<Element> m_elements;
    double m_lineWidth = 1.0;
};

// Later drawing maps the point (x, y) to the pixel (sx·x + tx, sy·y + ty); line widths scale with it.
// A y-up view of height h is (1, -1, 0, h).
void SetUserSpace(DrawingContext& context, double sx, double sy, double tx, double ty);
// The colour fills take from here on.
void SetFillColour(DrawingContext& context, int red, int green, int blue);
// Strokes with the line colour (SetLineColour) at the path's width (one pixel when that is thinner);
// fills with the fill colour (non-zero
// winding). An empty path draws nothing.
void StrokePath(DrawingContext& context, const Path& path);
void FillPath(DrawingContext& context, const Path& path);

} // namespace plat
