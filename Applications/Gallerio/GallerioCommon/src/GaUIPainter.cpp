/*
 * Loads small images and draws them scaled and with a given opacity. One class holds a pixmap from
 * the resources and draws to the surface of the painter it is given; the other holds an image file
 * and draws to the current drawing context. Both end in drawWhole, and in both a failed load
 * leaves the image empty, which gives size zero and draws nothing.
 */
#include "GaUIPainter.h"

#include <QPainter>

#include "GaPreferenceFolders.h"
#include "GfPainter.h"
#include "XpPathUtil.h"
#include "XpPixmapDrawing.h"
#include "XpPixmapHelper.h"
#include "plat/Bitmap.h"
#include "plat/CurrentContext.h"
#include "plat/DrawingContext.h"

namespace
{

// The whole image scaled into the destination, composited over what is there.
void drawWhole(plat::DrawingContext* context, const QImage& image, long left, long top, long width,
               long height, unsigned char alpha)
{
    if (context == nullptr || width < 1 || height < 1 || image.isNull())
        return;
    QPainter& painter = context->Painter();
    // Saving and restoring keeps the composition mode and opacity set here from leaking into
    // whatever the shared painter draws next.
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(static_cast<qreal>(alpha) / 255.0);
    painter.drawImage(QRectF(static_cast<qreal>(left), static_cast<qreal>(top), static_cast<qreal>(width),
                             static_cast<qreal>(height)),
                      image, QRectF(0, 0, image.width(), image.height()));
    painter.restore();
}

} // namespace

GaUIPainterXpPixmap::GaUIPainterXpPixmap(const XpStringT<char>& resourceName)
{
    // The shared pointer takes over the loaded pixmap; a null result leaves m_pixmap empty.
    if (XpPixmapResource* pixmap =
            XpPixmapHelper::LoadFromResource(RpGetResourceHandle(), resourceName.GetBuffer()))
        m_pixmap = XpSharedPtr<XpPixmapBase>(pixmap);
}

XpSizeTemplate<long> GaUIPainterXpPixmap::Size() const
{
    if (!m_pixmap)
        return XpSizeTemplate<long>(0, 0);
    return XpSizeTemplate<long>(m_pixmap->Width(), m_pixmap->Height());
}

void GaUIPainterXpPixmap::Draw(GfPainter* painter, long left, long top, long width, long height,
                               unsigned char alpha)
{
    if (!m_pixmap || painter == nullptr || painter->getCurrentSurface() == nullptr)
        return;
    // Only 32-bit platform images can be wrapped for drawing.
    if (m_pixmap->GetPlaneDepth(0) != 32 || !XpPixmapHoldsPixels(*m_pixmap))
        return;
    // The wrapper lives until the end of this method, so the drawing has to be finished before it
    // returns.
    const std::unique_ptr<plat::Bitmap> image =
        XpWrapBitmapImage(static_cast<const XpBitmapImage*>(m_pixmap->GetPrivateHandle()));
    if (image)
        drawWhole(painter->getCurrentSurface()->getContext(), image->Image(), left, top, width, height,
                  alpha);
}

XpSharedPtr<XpPixmapBase> GaUIPainterXpPixmap::ClonePixmap() const
{
    if (!m_pixmap)
        return XpSharedPtr<XpPixmapBase>();
    // The clone belongs to the caller; an empty painter gives an empty pointer.
    return XpSharedPtr<XpPixmapBase>(m_pixmap->Clone());
}

GaUIPainterPixmap::GaUIPainterPixmap(const XpStringT<char>& resourceName)
{
    const XpStringT<char> path = XpPathUtil::FindApplicationSpecifiedFile(resourceName);
    // A name that resolves to no path is not loaded, and Size and Draw both test for that.
    if (!path.IsEmpty())
        m_image = plat::LoadImageFile(path.GetBuffer());
}

GaUIPainterPixmap::~GaUIPainterPixmap() = default;

XpSizeTemplate<long> GaUIPainterPixmap::Size() const
{
    if (!m_image)
        return XpSizeTemplate<long>(0, 0);
    return XpSizeTemplate<long>(m_image->Width(), m_image->Height());
}

void GaUIPainterPixmap::Draw(GfPainter*, long left, long top, long width, long height, unsigned char alpha)
{
    Draw(left, top, width, height, alpha);
}

// The pixmap argument is ignored, so the caller has to have the right drawing context current.
void GaUIPainterPixmap::Draw(XpPixmapBase*, long left, long top, long width, long height, unsigned char alpha)
{
    Draw(left, top, width, height, alpha);
}

void GaUIPainterPixmap::Draw(long left, long top, long width, long height, unsigned char alpha)
{
    // With no current context drawWhole returns without drawing.
    if (m_image)
        drawWhole(plat::CurrentContext(), m_image->Image(), left, top, width, height, alpha);
}
