/*
 * Paints a histogram with the tone curves of a set of development parameters over it. _initialize
 * takes a copy of the parameters, builds the histogram at the view's size and asks for a repaint.
 * The view's paint handler then calls drawRect, which copies the histogram into the target and
 * strokes the curves on top. Until a histogram has been created, nothing is painted, curves
 * included.
 */
#include "ParametersToneCurveView.h"

#include <QPainterPath>

#include "HfDevelopmentParameters.h"
#include "HfHistogramImage.h"
#include "plat/Bitmap.h"
#include "plat/DrawingContext.h"

namespace
{

struct CurveStyle
{
    xpToneCurveType type;
    int r, g, b;
    double alpha;
};

// Back to front: the red curve last and opaque over the translucent others.
constexpr CurveStyle kCurves[] = {
    {xpToneCurveY, 0, 0, 0, 0.25},
    {xpToneCurveB, 0, 0, 255, 0.25},
    {xpToneCurveG, 0, 255, 0, 0.25},
    {xpToneCurveR, 255, 0, 0, 1.0},
};

} // namespace

// Stretches the whole pixmap over the whole target, whatever the two sizes are. Source mode
// replaces the target's pixels, alpha included, instead of blending with them. Missing pixels or a
// context that is not valid leave the target as it was.
void GaCopyPixmapInto(const XpPixmapCache& pixmap, plat::Bitmap& target)
{
    const XpPixmapCache::Plane0Type* plane = pixmap.GetPlane0();
    if (plane == nullptr || plane->m_data == nullptr)
    {
        return;
    }
    const std::unique_ptr<plat::Bitmap> source =
        plat::Bitmap::Wrap(static_cast<unsigned char*>(plane->m_data), plane->m_width, plane->m_height,
                           plane->m_rowBytes, true);
    if (!source)
    {
        return;
    }
    plat::DrawingContext context(target);
    if (!context.IsValid())
    {
        return;
    }
    QPainter& painter = context.Painter();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setOpacity(1.0);
    painter.drawImage(QRectF(0, 0, static_cast<double>(target.Width()), static_cast<double>(target.Height())),
                      source->Image(),
                      QRectF(0, 0, static_cast<double>(source->Width()), static_cast<double>(source->Height())));
}

ParametersToneCurveView::ParametersToneCurveView(std::unique_ptr<plat::ImageView> view)
    : m_view(std::move(view)), m_pParams(std::make_unique<HfDevelopmentParameters>()),
      m_pHistogram(std::make_unique<HfHistogramImage>())
{
    m_view->SetPaintHandler([this](plat::Bitmap& target) { drawRect(target); });
}

ParametersToneCurveView::~ParametersToneCurveView()
{
    // The handler captures this, so it is taken off before the members it reads are destroyed.
    m_view->SetPaintHandler(nullptr);
}

void ParametersToneCurveView::_initialize(const HfDevelopmentParameters* params)
{
    // Null keeps the parameters already held. Otherwise they are copied, so later changes to the
    // caller's object do not show until the next call.
    if (params != nullptr)
    {
        *m_pParams = *params;
    }
    const plat::ViewRect bounds = m_view->View().Bounds();
    // Create reports success with 0.
    if (m_pHistogram->Create(bounds.width, bounds.height) == 0)
    {
        m_pHistogram->Draw();
    }
    m_view->View().Invalidate();
}

void ParametersToneCurveView::drawRect(plat::Bitmap& target)
{
    if (!m_pHistogram->IsValid() || m_pHistogram->GetPixmap().GetPixmap() == nullptr)
    {
        return;
    }
    GaCopyPixmapInto(*m_pHistogram->GetPixmap().GetPixmap(), target);
    _drawToneCurves(target);
}

void ParametersToneCurveView::_drawToneCurves(plat::Bitmap& target)
{
    plat::DrawingContext context(target);
    if (!context.IsValid())
    {
        return;
    }
    QPainter& painter = context.Painter();
    painter.setRenderHint(QPainter::Antialiasing);
    // The unit square, y up, fills the view; the pen is measured in it too.
    const double width = static_cast<double>(target.Width());
    const double height = static_cast<double>(target.Height());
    // A point (x, y) lands at (x * width, height - y * height): in a target of 200 by 100, (0.25,
    // 0.75) goes to (50, 25).
    painter.setTransform(QTransform(width, 0, 0, -height, 0, height));
    painter.setBrush(Qt::NoBrush);
    for (const CurveStyle& style : kCurves)
    {
        const XpToneCurve* curve = m_pParams->GetToneCurve(style.type);
        if (curve == nullptr || curve->GetBezierPoints().empty())
        {
            continue;
        }
        const auto& b = curve->GetBezierPoints();
        // Neighbouring cubic segments share an end point, so 7 points make 2 segments. One point
        // makes none and gives a flat line, and points left over after the last full segment are
        // not drawn.
        const size_t segments = (b.size() - 1) / 3;
        // The curve is carried level from x = 0 to its first point, and below from its last end
        // point to x = 1, so it spans the full width even when its points do not.
        QPainterPath path(QPointF(0.0, b[0].y));
        path.lineTo(b[0].x, b[0].y);
        for (size_t k = 0; k < segments; ++k)
        {
            path.cubicTo(b[3 * k + 1].x, b[3 * k + 1].y, b[3 * k + 2].x, b[3 * k + 2].y, b[3 * k + 3].x,
                         b[3 * k + 3].y);
        }
        path.lineTo(1.0, b[3 * segments].y);
        QColor colour(style.r, style.g, style.b);
        colour.setAlphaF(static_cast<float>(style.alpha));
        QPen pen(colour, kLineWidth);
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        painter.drawPath(path);
    }
}
