#pragma once

// The converter's images by name: PNG files drawn at build time into "<ResourceFolder()>/Converter",
// found by "<name>.png" without regard to ASCII case, read once and kept for the process.

#include <functional>
#include <memory>
#include <string>

#include "plat/Bitmap.h"

namespace plat
{

class DrawingContext;

// The image, straight (not premultiplied) RGBA; null when there is no such file or it cannot be read.
// Any thread; the bitmap is shared and never changes.
std::shared_ptr<const Bitmap> NamedImage(const std::string& name);
// Tests that change the resource folder: forget every image read so far.
void ForgetNamedImages();
// Told the name of each image asked for that no file answers (on the asking thread); null: nobody. A
// program's event log names the resources it lacks with it.
void SetNamedImageMissHandler(std::function<void(const std::string& name)> handler);

enum class ImageOperation
{
    sourceOver,
    copy, // the image's pixels, alpha included, replace those below
};

// Draws the image with its top-left corner at (left, top) of the context (y-down); `flipped` draws it
// upside down in the same place.
void DrawImageAt(DrawingContext& context, const Bitmap& image, double left, double top,
                 ImageOperation operation = ImageOperation::sourceOver, bool flipped = false);
// Repeats the image over the y-down rectangle from its top-left corner, clipped to the rectangle.
void DrawImageTiled(DrawingContext& context, const Bitmap& image, double left, double top, double width,
                    double height, ImageOperation operation = ImageOperation::sourceOver);

} // namespace plat
