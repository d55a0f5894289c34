#pragma once

#include <QPainter>

#include <QRectF>

#include <memory>
#include <string>

#include "plat/Bitmap.h"

namespace plat
{

class Layer;

// A drawing context: a painter on a bitmap, with the origin at the top-left corner and y growing
// downwards, so drawing lands in the bitmap's top-first rows without a flip. Painting goes
// straight into the bitmap's buffer.
class DrawingContext
{
public:
    // The bitmap must outlive the context.
    explicit DrawingContext(Bitmap& target);
    // A context over a painter that someone else runs on another device (a printer page): no bitmap
    // behind it, and drawing code sees that it prints.
    explicit DrawingContext(QPainter& printing);
    ~DrawingContext();
    DrawingContext(const DrawingContext&) = delete;
    DrawingContext& operator=(const DrawingContext&) = delete;

    // False when the painter could not start on the bitmap.
    bool IsValid() const { return Painter().isActive(); }
    QPainter& Painter() { return m_external != nullptr ? *m_external : m_painter; }
    const QPainter& Painter() const { return m_external != nullptr ? *m_external : m_painter; }
    // Only for a context made over a bitmap.
    Bitmap& Target() { return *m_target; }
    bool IsPrinting() const { return m_external != nullptr; }

    // Code that lays out with y growing upwards (page points, unflipped views) sets the height of its
    // space here; YUpRect then turns its rectangles into the painter's y-down ones. Negative: no flip.
    void SetYUpHeight(double height) { m_yUpHeight = height; }
    double YUpHeight() const { return m_yUpHeight; }
    QRectF YUpRect(double left, double bottom, double width, double height) const;

    // An off-screen layer of width x height for drawing that ends up on this context's device
    // (premultiplied, as painting works best); null for a bad size or without memory.
    std::unique_ptr<Layer> CreateLayer(long width, long height) const;

private:
    Bitmap* m_target = nullptr;
    QPainter* m_external = nullptr;
    QPainter m_painter;
    double m_yUpHeight = -1.0;
};

// Fills or frames (a line of `lineWidth` centred on the edges) a y-up rectangle in an RGBA colour; sets
// the colour of later lines and text.
void FillRectYUp(DrawingContext& context, double left, double bottom, double width, double height, int red,
                 int green, int blue, int alpha = 255);
void FrameRectYUp(DrawingContext& context, double left, double bottom, double width, double height,
                  double lineWidth, int red, int green, int blue);
void SetLineColour(DrawingContext& context, int red, int green, int blue);

// Wrapped text in `family` at `pointSize` drawn into the y-up rectangle and clipped to it. "Courier"
// is drawn as "DejaVu Sans Mono", which the system always has, so measurements agree everywhere.
void DrawTextInRect(DrawingContext& context, const std::string& utf8, double left, double bottom, double width,
                    double height, const std::string& family, double pointSize);

// An off-screen surface made from a reference context, with a drawing context of its own.
// A new layer is transparent black.
class Layer
{
public:
    ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    long Width() const { return m_bitmap->Width(); }
    long Height() const { return m_bitmap->Height(); }
    DrawingContext& Context() { return *m_context; }
    const Bitmap& Pixels() const { return *m_bitmap; }

    // Copies `source` into the layer at (0, 0) at the source's size, alpha included.
    void DrawBitmap(const Bitmap& source);
    // Copies the layer into `target` at (0, 0) at the layer's size, alpha included. The target
    // must not be painted by a context at the time (a bitmap has one painter at a time); wrap its
    // buffer in a second Bitmap to copy into a bitmap that is.
    void CopyTo(Bitmap& target) const;

private:
    friend class DrawingContext;
    explicit Layer(std::unique_ptr<Bitmap> bitmap);

    std::unique_ptr<Bitmap> m_bitmap;
    std::unique_ptr<DrawingContext> m_context;
};

} // namespace plat
