/*
 * Wraps a QPainter that either paints into a bitmap's image or belongs to the caller, and offers
 * rectangle and text helpers on top of it. The helpers take coordinates with a bottom edge and
 * pass them through YUpRect, which flips them when a y-up height is set; they draw nothing on an
 * invalid context. A layer pairs a bitmap of its own with a context on it, and its pixels move in
 * and out by plain copying.
 */
#include "plat/DrawingContext.h"

#include <QColor>
#include <QFont>
#include <QPen>

namespace plat
{

DrawingContext::DrawingContext(Bitmap& target) : m_target(&target)
{
    m_painter.begin(&target.Image());
}

// The painter stays the caller's: m_painter is never begun here, so the destructor finds it
// inactive and ends nothing.
DrawingContext::DrawingContext(QPainter& printing) : m_external(&printing) {}

DrawingContext::~DrawingContext()
{
    if (m_painter.isActive())
        m_painter.end();
}

QRectF DrawingContext::YUpRect(double left, double bottom, double width, double height) const
{
    // A negative height means no flip. Otherwise the top edge is counted from above: with a height
    // of 100, a rectangle at bottom 10 and 20 high gets its top at 70.
    if (m_yUpHeight < 0.0)
        return QRectF(left, bottom, width, height);
    return QRectF(left, m_yUpHeight - bottom - height, width, height);
}

void FillRectYUp(DrawingContext& context, double left, double bottom, double width, double height, int red,
                 int green, int blue, int alpha)
{
    if (context.IsValid())
        context.Painter().fillRect(context.YUpRect(left, bottom, width, height), QColor(red, green, blue, alpha));
}

void FrameRectYUp(DrawingContext& context, double left, double bottom, double width, double height,
                  double lineWidth, int red, int green, int blue)
{
    if (!context.IsValid())
        return;
    QPainter& painter = context.Painter();
    painter.save();
    QPen pen(QColor(red, green, blue));
    pen.setWidthF(lineWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(context.YUpRect(left, bottom, width, height));
    painter.restore();
}

void SetLineColour(DrawingContext& context, int red, int green, int blue)
{
    if (context.IsValid())
        context.Painter().setPen(QColor(red, green, blue));
}

void DrawTextInRect(DrawingContext& context, const std::string& utf8, double left, double bottom, double width,
                    double height, const std::string& family, double pointSize)
{
    if (!context.IsValid() || width <= 0.0 || height <= 0.0 || pointSize <= 0.0 || utf8.empty())
        return;
    QFont font(family == "Courier" ? QStringLiteral("DejaVu Sans Mono") : QString::fromStdString(family));
    QPainter& painter = context.Painter();
    // One unit is one point in every context (a bitmap's pixel, a printer page scaled to points), while
    // a font's points follow the device's resolution.
    const int dpi = painter.device() != nullptr ? painter.device()->logicalDpiY() : 72;
    // Undoes the device's resolution: at 96 dpi a size of 12 becomes 9 points, which Qt draws 12
    // units high again.
    font.setPointSizeF(pointSize * 72.0 / (dpi > 0 ? dpi : 72));
    painter.save();
    const QRectF rect = context.YUpRect(left, bottom, width, height);
    // Intersecting keeps the caller's clip in force; replacing it would let text out of it.
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.setFont(font);
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, QString::fromUtf8(utf8));
    painter.restore();
}

std::unique_ptr<Layer> DrawingContext::CreateLayer(long width, long height) const
{
    // Keeps width * 4, the row size passed below, from overflowing.
    if (width > INT_MAX / 4)
        return nullptr;
    std::unique_ptr<Bitmap> pixels = Bitmap::Create(width, height, width * 4, true, 0);
    if (!pixels)
        return nullptr;
    std::unique_ptr<Layer> layer(new Layer(std::move(pixels)));
    if (!layer->Context().IsValid())
        return nullptr;
    return layer;
}

Layer::Layer(std::unique_ptr<Bitmap> bitmap) : m_bitmap(std::move(bitmap))
{
    m_context = std::make_unique<DrawingContext>(*m_bitmap);
}

Layer::~Layer()
{
    // The context's painter works on the bitmap's image, so it has to end before the bitmap goes.
    m_context.reset();
}

namespace
{
// A copy, not a blend: the destination takes the source's pixels, alpha included, in device
// coordinates whatever the painter's state.
void copyImage(QPainter& painter, const QImage& source)
{
    painter.save();
    painter.resetTransform();
    painter.setClipping(false);
    painter.setOpacity(1.0);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, source);
    painter.restore();
}
} // namespace

void Layer::DrawBitmap(const Bitmap& source)
{
    copyImage(m_context->Painter(), source.Image());
}

void Layer::CopyTo(Bitmap& target) const
{
    QPainter painter(&target.Image());
    if (painter.isActive())
        copyImage(painter, m_bitmap->Image());
}

} // namespace plat
