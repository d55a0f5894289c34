#include "HfPixmapFactory.h"

#include "HfDocument.h"
#include "HfImage.h"
#include "HfProgramKind.h"
#include "KxfContext.h"
#include "Manager.h"
#include "OWPixmap.h"
#include "Plane.h"

#include <cstring>
#include <new>
#include <tuple>
#include <utility>

namespace
{

struct EnginePlanes
{
    XpSharedPtr<tavu_morvane::Manager> manager;
    const tavu_morvane::Plane* planes[3] = {nullptr, nullptr, nullptr};
};

// The engine's final planes of the level's set; null planes when the document has no engine.
EnginePlanes FinalPlanes(HfDocument& document, hfImageResolution level)
{
    EnginePlanes found;
    tavu_ostrel_utility::KXF* context = document.GetKXF();
    found.manager = context ? context->GetOstrelManager() : XpSharedPtr<tavu_morvane::Manager>();
    if (!found.manager)
        return found;
    const int set = HfEnginePlaneSet(level);
    const tavu_morvane::plane_tag tags[3] = {tavu_morvane::PlaneFinalR, tavu_morvane::PlaneFinalG,
                                             tavu_morvane::PlaneFinalB};
    for (int c = 0; c < 3; ++c)
        found.planes[c] = found.manager->GetPlane(tags[c], set);
    return found;
}

// True when the engine-output pixmap views exactly these planes.
bool Views(const HfPixmap& pixmap, const EnginePlanes& engine)
{
    const HfPixmapOstrel* output = dynamic_cast<const HfPixmapOstrel*>(&pixmap);
    const tavu_ostrel_utility::OWPixmap* pixel = output ? output->GetPixmap() : nullptr;
    if (!pixel)
        return false;
    for (long c = 0; c < 3; ++c)
        if (engine.planes[c] == nullptr || pixel->GetOstrelPlane(c) != engine.planes[c])
            return false;
    return true;
}

// Drops the level's pixmaps converted, directly or further down their chain, from `source`: they are
// made again from its successor.
void RemoveConvertedFrom(HfImage& image, hfImageResolution level, const HfPixmap* source)
{
    for (long t = 0; t <= hfPixmapTypeCache10; ++t)
    {
        const hfPixmapType type = static_cast<hfPixmapType>(t);
        const XpSharedPtr<HfPixmap> pixmap = image.GetPixmap(type, level);
        for (XpSharedPtr<HfPixmap> step = pixmap ? pixmap->GetConvertSource() : XpSharedPtr<HfPixmap>(); step;
             step = step->GetConvertSource())
        {
            if (step.get() == source)
            {
                image.RemovePixmap(type, level);
                break;
            }
        }
    }
}

bool HasEnginePixmap(const HfPixmap& pixmap)
{
    const HfPixmapOstrel* output = dynamic_cast<const HfPixmapOstrel*>(&pixmap);
    return output != nullptr && output->GetPixmap() != nullptr;
}

// Puts in `output` the level's engine-output pixmap viewing the engine's final planes of the level's
// set. One that already views them is kept as it is: conversion tasks of earlier requests read it
// without a lock, so it is never attached again. Otherwise a new one is made and takes the old one's
// place (and the pixmaps made from the old one go); tasks still reading the old one keep it alive by
// their references. `output` stays empty when the engine has no such planes (an existing output is then
// left alone, a new one registered empty) or planes of another size than the level's original. False
// when an engine-output pixmap has no engine pixmap: the route stops there.
bool EngineOutput(XpSharedPtr<HfDocument> doc, HfImage& image, hfImageType imageType, hfImageResolution level,
                  XpSharedPtr<HfPixmap> original, HfTileArray& tiles, XpSharedPtr<HfPixmap>& output)
{
    output.reset();
    const EnginePlanes engine = FinalPlanes(*doc, level);
    const bool planes = engine.planes[0] && engine.planes[1] && engine.planes[2];
    const XpSharedPtr<HfPixmap> existing = image.GetPixmap(hfPixmapTypeOstrel, level);
    if (existing && !HasEnginePixmap(*existing))
        return false;
    if (existing && (!planes || Views(*existing, engine)))
    {
        if (planes)
            output = existing;
        return true;
    }
    if (existing)
        image.RemovePixmap(hfPixmapTypeOstrel, level);
    const long width = original->Width();
    const long height = original->Height();
    const XpSharedPtr<HfPixmap> fresh = HfPixmapFactory::createPixmap(doc, hfPixmapTypeOstrel, imageType, level,
                                                                      original, width, height, tiles, hfRotateNone);
    if (!fresh)
    {
        if (existing)
            image.SetPixmap(existing, level);
        return true;
    }
    if (!HasEnginePixmap(*fresh))
        return false;
    if (existing)
        RemoveConvertedFrom(image, level, existing.get());
    HfPixmapOstrel& made = static_cast<HfPixmapOstrel&>(*fresh);
    if (made.AttachPlanes(engine.planes[0], engine.planes[1], engine.planes[2], engine.manager) == 0 &&
        made.Width() == width && made.Height() == height)
        output = fresh;
    return true;
}

void FillWhite(const XpPixmapCache& pixel, long left, long top, long right, long bottom)
{
    if (left >= right || top >= bottom)
        return;
    const XpPixmapCache::Plane0Type* plane = pixel.GetPlane0();
    const size_t bytes = static_cast<size_t>(right - left) * sizeof(XpPixmapCache::PixelType);
    for (long y = top; y < bottom; ++y)
        std::memset(plane->GetLine(y) + left, 0xFF, bytes);
}

// A picture's width and height once turned by `direction`: a quarter turn swaps them.
std::pair<long, long> TurnedSize(long width, long height, hfRotateDirection direction)
{
    const bool quarterTurn = (static_cast<long>(direction) & 1) != 0;
    return quarterTurn ? std::make_pair(height, width) : std::make_pair(width, height);
}

} // namespace

void HfPixmapFactory::WhitenOutsideTiles(HfPixmapCache& cache)
{
    const XpPixmapCache* pixel = cache.GetPixmap();
    if (!pixel || !XpPixmapHoldsPixels(*pixel))
        return;
    const long width = pixel->Width();
    const long height = pixel->Height();
    // The tiles are a grid: when their areas add up to their bounding box, they cover it whole.
    XpRectTemplate<long> box;
    long long covered = 0;
    bool inside = true;
    for (const XpSharedPtr<HfTile>& tile : cache.GetTileArray())
    {
        const XpRectTemplate<long> rect = tile ? tile->GetRect() : XpRectTemplate<long>();
        if (rect.IsEmpty())
            continue;
        inside = inside && rect.left >= 0 && rect.top >= 0 && rect.right <= width && rect.bottom <= height;
        covered += static_cast<long long>(rect.Width()) * rect.Height();
        if (box.IsEmpty())
            box = rect;
        else
            box.Union(box, rect);
    }
    if (!inside || box.IsEmpty() || covered != static_cast<long long>(box.Width()) * box.Height())
    {
        FillWhite(*pixel, 0, 0, width, height);
        return;
    }
    FillWhite(*pixel, 0, 0, width, box.top);
    FillWhite(*pixel, 0, box.top, box.left, box.bottom);
    FillWhite(*pixel, box.right, box.top, width, box.bottom);
    FillWhite(*pixel, 0, box.bottom, width, height);
}

void HfPixmapFactory::PrepareDisplayCache(HfDocument& doc, hfImageType image)
{
    long width = 0;
    long height = 0;
    std::shared_ptr<HfPixmapCacheSpare> spare;
    doc.ReadLock();
    HfImage* img = doc.GetImage(image);
    HfImageInformation* info = doc.GetImageInformation();
    if (img != nullptr && info != nullptr)
    {
        spare = img->GetDisplayCacheSpare();
        for (long l = HfFullSizeResolution(); l >= hfImageResolutionIcon; --l)
        {
            if (const XpSharedPtr<HfPixmap> orig = img->GetOriginalPixmap(static_cast<hfImageResolution>(l)))
            {
                std::tie(width, height) = TurnedSize(orig->Width(), orig->Height(), info->GetRotateDirection());
                break;
            }
        }
    }
    doc.ReadUnlock();
    // Filled without the lock: the main thread reads the document meanwhile.
    if (spare && width > 0 && height > 0)
        spare->PrepareWhite(width, height);
}

int HfEnginePlaneSet(hfImageResolution resolution)
{
    switch (resolution)
    {
    case hfImageResolutionIcon:
        return 2;
    case hfImageResolutionThumbnail:
        return 1;
    default:
        return 0;
    }
}

XpSharedPtr<HfPixmap> HfPixmapFactory::CreatePixmapByType(hfPixmapType type)
{
    switch (type)
    {
    case hfPixmapTypeRGB8:
        return HfSharePixmap(new (std::nothrow) HfPixmapRGB_8);
    case hfPixmapTypeRGB16:
        return HfSharePixmap(new (std::nothrow) HfPixmapRGB_16);
    case hfPixmapTypeKXF:
        return HfSharePixmap(new (std::nothrow) HfPixmapKXF);
    case hfPixmapTypeOstrel:
        return HfSharePixmap(new (std::nothrow) HfPixmapOstrel);
    case hfPixmapTypeYCbCr:
        if (HfGetProgramKind() != HfProgramKind::Converter)
            return XpSharedPtr<HfPixmap>();
        return HfSharePixmap(new (std::nothrow) HfPixmapYCbCr444_8);
    case hfPixmapTypeCache7:
    case hfPixmapTypeCache8:
    case hfPixmapTypeCache9:
    case hfPixmapTypeCache10:
        return HfSharePixmap(new (std::nothrow) HfPixmapCache(type));
    default:
        return XpSharedPtr<HfPixmap>();
    }
}

XpSharedPtr<HfPixmap> HfPixmapFactory::createPixmap(XpSharedPtr<HfDocument> doc, hfPixmapType type,
                                                    hfImageType image, hfImageResolution level,
                                                    XpSharedPtr<HfPixmap> source, long width, long height,
                                                    HfTileArray& sourceTiles, hfRotateDirection direction)
{
    HfImage* img = doc ? doc->GetImage(image) : nullptr;
    if (!img)
        return XpSharedPtr<HfPixmap>();
    if (XpSharedPtr<HfPixmap> existing = img->GetPixmap(type, level))
        return existing;
    XpSharedPtr<HfPixmap> pixmap = CreatePixmapByType(type);
    if (!pixmap)
        return pixmap;
    const auto [turnedWidth, turnedHeight] = TurnedSize(width, height, direction);
    // A display cache takes the memory of the one it replaces when it can: the conversion writes its
    // tiles, and only the rest is made white below.
    HfPixmapCache* cache = dynamic_cast<HfPixmapCache*>(pixmap.get());
    bool reused = false;
    const long created = cache ? cache->CreateFromSpare(turnedWidth, turnedHeight, img->GetDisplayCacheSpare(), reused)
                               : pixmap->Create(turnedWidth, turnedHeight);
    if (created != 0)
        return XpSharedPtr<HfPixmap>();
    pixmap->SetConvertSource(source);
    pixmap->SetRotateDirection(direction);
    HfTileArray& tiles = pixmap->GetTileArray();
    HfTileManager::CloneTileArray(pixmap, sourceTiles, tiles);
    // A chain's arrays run in parallel: without them the converters would pair the wrong tiles.
    if (tiles.size() != sourceTiles.size())
        return XpSharedPtr<HfPixmap>();
    tiles.Invalidate();
    HfTileManager::RotateTileArray(tiles, static_cast<unsigned long>(width), height, direction);
    if (reused)
        WhitenOutsideTiles(*cache);
    img->SetPixmap(pixmap, level);
    return pixmap;
}

bool HfPixmapFactory::CreatePixmapsByRoute(XpSharedPtr<HfDocument> doc, hfPixmapType type, hfImageType image,
                                           bool unrotated)
{
    if (!doc)
        return false;
    HfImage* img = doc->GetImage(image);
    if (!img)
        return false;
    HfImageInformation* info = doc->GetImageInformation();
    const long fullSize = HfFullSizeResolution();
    long count = 0;
    for (long l = hfImageResolutionIcon; l <= fullSize; ++l)
    {
        const hfImageResolution level = static_cast<hfImageResolution>(l);
        XpSharedPtr<HfPixmap> orig = img->GetOriginalPixmap(level);
        if (!orig)
        {
            ++count;
            continue;
        }
        const long width = orig->Width();
        const long height = orig->Height();
        HfTileArray& tiles = orig->GetTileArray();
        if (tiles.empty())
        {
            // The icon level is a single tile.
            const XpSizeTemplate<long> size =
                level == hfImageResolutionIcon ? XpSizeTemplate<long>(width, height) : info->GetTileSize();
            if (HfTileManager::CreateTileArray(orig, size, tiles, img->GetEdgeMargin(level)) != 0)
                continue;
            // The original's pixels are all there.
            tiles.Validate();
        }
        const hfRotateDirection direction = unrotated ? hfRotateNone : info->GetRotateDirection();
        XpSharedPtr<HfPixmap> destination;
        if (orig->GetPixmapType() == hfPixmapTypeKXF)
        {
            XpSharedPtr<HfPixmap> output;
            if (!EngineOutput(doc, *img, image, level, orig, tiles, output))
                return false;
            if (!output)
                continue;
            destination = createPixmap(doc, type, image, level, output, width, height, output->GetTileArray(),
                                       direction);
        }
        else
        {
            destination = createPixmap(doc, type, image, level, orig, width, height, tiles, direction);
        }
        if (destination)
            ++count;
    }
    return count == fullSize + 1;
}
