/*
 * Finds PNG images by name in the resource folder, keeps them in memory and draws them singly or
 * as tiles. A lookup tries the cache by name first, then searches the folder, and then shares
 * bitmaps through a second cache keyed by path. One mutex guards both caches and the miss handler;
 * it is released while the folder is searched and while the handler runs.
 */
#include "plat/NamedImage.h"

#include <QPainter>

#include <map>
#include <mutex>

#include "plat/DrawingContext.h"
#include "plat/StandardFolders.h"

namespace plat
{
namespace
{

std::mutex g_lock;
// By the file found; a file that could not be read is kept as null too.
std::map<std::string, std::shared_ptr<const Bitmap>> g_images;
// By resource folder and name as asked: views ask on every paint, and finding the file without regard to
// case reads the folder each time.
std::map<std::string, std::shared_ptr<const Bitmap>> g_byName;
// Held by shared pointer so that a lookup can copy it under the lock, and a handler still running
// outlives its replacement.
std::shared_ptr<const std::function<void(const std::string&)>> g_missHandler;

QPainter::CompositionMode ModeOf(ImageOperation operation)
{
    // Source overwrites what lies beneath, transparency included, while SourceOver blends with it.
    return operation == ImageOperation::copy ? QPainter::CompositionMode_Source
                                             : QPainter::CompositionMode_SourceOver;
}

} // namespace

std::shared_ptr<const Bitmap> NamedImage(const std::string& name)
{
    const std::string resources = ResourceFolder();
    if (resources.empty() || name.empty())
    {
        return nullptr;
    }
    // The folder is part of the key, so a changed resource folder does not return images found
    // under the old one.
    const std::string key = resources + '\n' + name;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        const auto known = g_byName.find(key);
        if (known != g_byName.end())
        {
            return known->second;
        }
    }
    const std::string folder = FindEntryNoCase(resources, "Converter");
    const std::string path = FindEntryNoCase(folder, name + ".png");
    // A name not found is looked for again next time: the file may come later.
    if (path.empty())
    {
        std::shared_ptr<const std::function<void(const std::string&)>> handler;
        {
            std::lock_guard<std::mutex> lock(g_lock);
            handler = g_missHandler;
        }
        // Called without the lock, so the handler may look up images or replace itself.
        if (handler)
        {
            (*handler)(name);
        }
        return nullptr;
    }
    // Held through loading too, so threads that found the same path at once load it only once.
    std::lock_guard<std::mutex> lock(g_lock);
    auto found = g_images.find(path);
    if (found == g_images.end())
    {
        found = g_images.emplace(path, std::shared_ptr<const Bitmap>(LoadImageFile(path))).first;
    }
    // Names that lead to the same path share one bitmap. A null from a failed load is remembered
    // as well, so the file is not tried again until ForgetNamedImages.
    g_byName.emplace(key, found->second);
    return found->second;
}

void ForgetNamedImages()
{
    // Bitmaps already handed out live on through their callers' shared pointers.
    std::lock_guard<std::mutex> lock(g_lock);
    g_images.clear();
    g_byName.clear();
}

void SetNamedImageMissHandler(std::function<void(const std::string& name)> handler)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_missHandler = handler ? std::make_shared<const std::function<void(const std::string&)>>(std::move(handler))
                            : nullptr;
}

void DrawImageAt(DrawingContext& context, const Bitmap& image, double left, double top,
                 ImageOperation operation, bool flipped)
{
    QPainter& painter = context.Painter();
    painter.save();
    painter.setCompositionMode(ModeOf(operation));
    const QRectF target(left, top, static_cast<double>(image.Width()), static_cast<double>(image.Height()));
    if (flipped)
    {
        // Mirrors the image within its own rectangle by mapping y to 2 * top + height - y. With
        // top 10 and height 20, y 10 goes to 30 and 30 to 10.
        painter.translate(0, 2 * top + target.height());
        painter.scale(1, -1);
    }
    painter.drawImage(target, image.Image());
    painter.restore();
}

void DrawImageTiled(DrawingContext& context, const Bitmap& image, double left, double top, double width,
                    double height, ImageOperation operation)
{
    // An image without width or height would give the loops below a step of zero, and they would
    // never end.
    if (image.Width() < 1 || image.Height() < 1 || width <= 0 || height <= 0)
    {
        return;
    }
    QPainter& painter = context.Painter();
    painter.save();
    painter.setCompositionMode(ModeOf(operation));
    // Tiles are drawn whole and the clip cuts the overhang: 10-wide tiles over a width of 25 start
    // at 0, 10 and 20, and the last shows only 5. Intersecting keeps a clip the caller has set.
    painter.setClipRect(QRectF(left, top, width, height), Qt::IntersectClip);
    for (double y = top; y < top + height; y += static_cast<double>(image.Height()))
    {
        for (double x = left; x < left + width; x += static_cast<double>(image.Width()))
        {
            painter.drawImage(QPointF(x, y), image.Image());
        }
    }
    painter.restore();
}

} // namespace plat
