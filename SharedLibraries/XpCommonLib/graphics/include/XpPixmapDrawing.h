#pragma once

#include <memory>

#include "XpBitmapImage.h"
#include "XpDrawingContext.h"
#include "plat/Bitmap.h"
#include "plat/DrawingContext.h"

// How painting code reaches pixmaps.

// The drawable image over a platform-image pixmap's bitmap (the private handle of the display and
// resource pixmaps, and of a far allocator's near side): painting on it changes the pixmap,
// drawing it shows the pixmap. Null for a null or malformed handle. The pixmap must outlive it.
std::unique_ptr<plat::Bitmap> XpWrapBitmapImage(const XpBitmapImage* image);

// A reference context for the far allocator: layers made from it are platform layers whose
// private handle is their plat::DrawingContext. It keeps the reference context alive.
class XpPlatformDrawingContext : public XpDrawingContext
{
public:
    explicit XpPlatformDrawingContext(std::shared_ptr<plat::DrawingContext> reference)
        : m_reference(std::move(reference))
    {
    }
    XpDrawingLayer* CreateLayer(long width, long height) override;
    plat::DrawingContext* Reference() const { return m_reference.get(); }

private:
    std::shared_ptr<plat::DrawingContext> m_reference;
};

// The layer that XpPlatformDrawingContext makes.
class XpPlatformDrawingLayer : public XpDrawingLayer
{
public:
    explicit XpPlatformDrawingLayer(std::unique_ptr<plat::Layer> layer) : m_layer(std::move(layer)) {}
    // The layer's plat::DrawingContext.
    void* GetContext() override { return &m_layer->Context(); }
    void DrawBitmap(const XpBitmapImage& bitmap) override;
    void DrawInto(const XpBitmapImage& bitmap) override;
    plat::Layer& Layer() { return *m_layer; }

private:
    std::unique_ptr<plat::Layer> m_layer;
};
