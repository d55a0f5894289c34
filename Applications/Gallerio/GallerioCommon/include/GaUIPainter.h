#pragma once

// Small bitmaps the browser draws (button faces, rating stars, label squares, version badges) behind
// one interface. Painters are immutable once made and are shared by the threads that draw.

#include <memory>

#include "XpGeometry.h"
#include "XpPixmap.h"
#include "XpSharedPtr.h"
#include "XpString.h"

class GfPainter;

namespace plat
{
class Bitmap;
} // namespace plat

// Always owned through a shared pointer of the concrete type, which deletes the concrete object: the
// destructor is not virtual, so deleting through this base is ruled out.
class GaUIPainter
{
public:
    virtual XpSizeTemplate<long> Size() const = 0;
    virtual void Draw(GfPainter* painter, long left, long top, long width, long height,
                      unsigned char alpha) = 0;
    virtual long Width() const { return Size().w; }
    virtual long Height() const { return Size().h; }

protected:
    GaUIPainter() = default;
    ~GaUIPainter() = default;
    GaUIPainter(const GaUIPainter&) = default;
    GaUIPainter& operator=(const GaUIPainter&) = default;
};

// An image held as a program pixmap, drawn through a framework painter.
class GaUIPainterXpPixmap final : public GaUIPainter
{
public:
    GaUIPainterXpPixmap() = default;
    // The named image of the program's resources; empty when there is none.
    explicit GaUIPainterXpPixmap(const XpStringT<char>& resourceName);
    explicit GaUIPainterXpPixmap(XpSharedPtr<XpPixmapBase> pixmap) : m_pixmap(std::move(pixmap)) {}

    XpSizeTemplate<long> Size() const override;
    // Nothing without a pixmap or a painter.
    void Draw(GfPainter* painter, long left, long top, long width, long height, unsigned char alpha) override;
    // A deep copy, or an empty pointer for an empty painter.
    XpSharedPtr<XpPixmapBase> ClonePixmap() const;

private:
    XpSharedPtr<XpPixmapBase> m_pixmap;
};

// An image of the program's resources drawn into the graphics context current on the drawing thread.
class GaUIPainterPixmap final : public GaUIPainter
{
public:
    // Without such an image the painter is empty: size 0 by 0, draws nothing.
    explicit GaUIPainterPixmap(const XpStringT<char>& resourceName);
    ~GaUIPainterPixmap();
    GaUIPainterPixmap(const GaUIPainterPixmap&) = delete;
    GaUIPainterPixmap& operator=(const GaUIPainterPixmap&) = delete;

    XpSizeTemplate<long> Size() const override;
    // The painter argument is not used: drawing goes to the current context.
    void Draw(GfPainter* painter, long left, long top, long width, long height, unsigned char alpha) override;
    // For the browser core's screen pixmap, which its draw visitor makes current while it draws.
    void Draw(XpPixmapBase* screen, long left, long top, long width, long height, unsigned char alpha);
    // Source-over with the opacity alpha / 255.
    void Draw(long left, long top, long width, long height, unsigned char alpha);
    // The loaded image (straight RGBA); null for an empty painter.
    const plat::Bitmap* NativeImage() const { return m_image.get(); }

private:
    std::unique_ptr<plat::Bitmap> m_image;
};
