#include "plat/DrawingContext.h"

namespace plat
{

DrawingContext::DrawingContext(Bitmap& target) : m_target(target)
{
    m_painter.begin(&target.Image());
}

DrawingContext::~DrawingContext()
{
    if (m_painter.isActive())
        m_painter.end();
}

std::unique_ptr<Layer> DrawingContext::CreateLayer(long width, long height) const
{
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
