/*
 * Lets painting code and platform layers work directly on a pixmap's own memory by wrapping it as
 * a drawable bitmap.
 */
#include "XpPixmapDrawing.h"

#include <new>

std::unique_ptr<plat::Bitmap> XpWrapBitmapImage(const XpBitmapImage* image)
{
    if (!image)
        return nullptr;
    std::unique_ptr<plat::Bitmap> bitmap = plat::Bitmap::Wrap(image->m_data, image->m_width, image->m_height,
                                                              image->m_rowBytes, image->m_premultiplied);
    if (bitmap)
        bitmap->SetProfileData(image->m_profileData);
    return bitmap;
}

XpDrawingLayer* XpPlatformDrawingContext::CreateLayer(long width, long height)
{
    if (!m_reference)
        return nullptr;
    std::unique_ptr<plat::Layer> layer = m_reference->CreateLayer(width, height);
    if (!layer)
        return nullptr;
    // If this allocation fails, the platform layer is still owned by a unique_ptr and is freed.
    return new (std::nothrow) XpPlatformDrawingLayer(std::move(layer));
}

void XpPlatformDrawingLayer::DrawBitmap(const XpBitmapImage& bitmap)
{
    if (std::unique_ptr<plat::Bitmap> source = XpWrapBitmapImage(&bitmap))
        m_layer->DrawBitmap(*source);
}

// The reference is const, yet the pixels behind it are overwritten through the wrapper. An image
// that cannot be wrapped is silently left as it is.
void XpPlatformDrawingLayer::DrawInto(const XpBitmapImage& bitmap)
{
    if (std::unique_ptr<plat::Bitmap> target = XpWrapBitmapImage(&bitmap))
        m_layer->CopyTo(*target);
}
