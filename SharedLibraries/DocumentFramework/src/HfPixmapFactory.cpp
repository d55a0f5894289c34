#include "HfPixmapFactory.h"

#include "HfDocument.h"
#include "HfImage.h"
#include "HfProgramKind.h"
#include "KxfContext.h"
#include "Manager.h"
#include "OWPixmap.h"
#include "Plane.h"

#include <new>

namespace
{


// Views the engine's final planes of the level's set in the engine-output pixmap. False when the engine
// has no such planes, or planes of another size than the level's original.
bool AttachEnginePlanes(HfDocument& document, HfPixmapOstrel& output, hfImageResolution level, long width,
                        long height)
{
    tavu_ostrel_utility::KXF* context = document.GetKXF();
    const XpSharedPtr<tavu_morvane::Manager> manager =
        context ? context->GetOstrelManager() : XpSharedPtr<tavu_morvane::Manager>();
    const int set = HfEnginePlaneSet(level);
    const tavu_morvane::Plane* r = manager ? manager->GetPlane(tavu_morvane::PlaneFinalR, set) : nullptr;
    const tavu_morvane::Plane* g = manager ? manager->GetPlane(tavu_morvane::PlaneFinalG, set) : nullptr;
    const tavu_morvane::Plane* b = manager ? manager->GetPlane(tavu_morvane::PlaneFinalB, set) : nullptr;
    if (output.AttachPlanes(r, g, b, manager) != 0)
        return false;
    return output.Width() == width && output.Height() == height;
}

} // namespace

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
    const bool quarterTurn = (static_cast<long>(direction) & 1) != 0;
    if (pixmap->Create(quarterTurn ? height : width, quarterTurn ? width : height) != 0)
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
            XpSharedPtr<HfPixmap> output =
                createPixmap(doc, hfPixmapTypeOstrel, image, level, orig, width, height, tiles, hfRotateNone);
            if (!output)
                continue;
            HfPixmapOstrel* engineOutput = dynamic_cast<HfPixmapOstrel*>(output.get());
            if (!engineOutput || !engineOutput->GetPixmap())
                return false;
            if (!AttachEnginePlanes(*doc, *engineOutput, level, width, height))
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
