#include "HfConverterSimple.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "HfDocument.h"
#include "HfImage.h"
#include "HfPixmap.h"
#include "HfProgramKind.h"
#include "HfTile.h"
#include "XpCmmManager.h"
#include "XpErrors.h"
#include "XpFileOperation.h"
#include "XpPathUtil.h"
#include "XpThread.h"

namespace
{

typedef XpRectTemplate<long> Rect;

// Plane 0 of a pixmap of 32-bit pixels, or null when the pixmap has no such pixels.
XpPlaneBase* PixelPlane(const HfPixmap& pixmap)
{
    XpPixmapBase* pixels = pixmap.GetPixmap();
    if (pixels == nullptr || pixels->GetPlaneCount() < 1 || pixels->GetPlaneDepth(0) != 32)
        return nullptr;
    XpPlaneBase* plane = pixels->GetPlane(0);
    return plane != nullptr && plane->m_data != nullptr ? plane : nullptr;
}

// The image's levels as a worker sees them. A replaced or aborted conversion's tasks may still run
// while the next request rebuilds the levels under the document's write lock.
template <typename Read>
Rect ReadLocked(HfDocument& document, Read read)
{
    document.ReadLock();
    const Rect rect = read();
    document.ReadUnlock();
    return rect;
}

Rect ValidRectOf(HfDocument& document, const HfImage& image, const HfPixmap& pixmap)
{
    return ReadLocked(document,
                      [&] { return image.GetValidImageRect(pixmap.GetPixmapType(), pixmap.GetResolution()); });
}

// The part of `rect` that lies inside the plane; empty when none.
Rect InsidePlane(const Rect& rect, const XpPlaneBase& plane)
{
    Rect inside;
    inside.Intersect(rect, Rect(0, 0, plane.m_width, plane.m_height));
    return inside;
}

uint8_t* PixelAddress(const XpPlaneBase& plane, long x, long y)
{
    return static_cast<uint8_t*>(plane.m_data) + static_cast<size_t>(y) * static_cast<size_t>(plane.m_rowBytes) +
           static_cast<size_t>(x) * 4;
}

// Every byte of every pixel of the rectangle shifted right by one, alpha included.
void HalvePixels(const XpPlaneBase& plane, const Rect& rect)
{
    if (rect.IsEmpty())
        return;
    for (long y = rect.top; y < rect.bottom; ++y)
    {
        uint8_t* row = PixelAddress(plane, rect.left, y);
        for (long x = 0; x < rect.Width(); ++x)
        {
            uint32_t pixel;
            std::memcpy(&pixel, row + x * 4, 4);
            pixel = (pixel >> 1) & 0x7F7F7F7Fu;
            std::memcpy(row + x * 4, &pixel, 4);
        }
    }
}

// The source tile's pixmap; null when the document, the tile or the pixmap is gone.
XpSharedPtr<HfPixmap> SourcePixmap(const XpSharedPtr<HfDocument>& document, const XpSharedPtr<HfTile>& source)
{
    if (!source || !document)
        return XpSharedPtr<HfPixmap>();
    return source->GetPixmap().lock();
}

const char* InputProfileName(hfColorSpace colorSpace)
{
    switch (colorSpace)
    {
    case hfColorSpaceSRGB:
        return "Tavu_sRGB.icc";
    case hfColorSpaceAdobeRGB:
        return "Tavu_AdobeRGB_1998.icc";
    case hfColorSpaceWideGamutRGBD50:
        return "WideGamutRGB.icc";
    case hfColorSpaceWideGamutRGBD65:
        // Only the converter program works in the D65 wide-gamut space.
        return HfGetProgramKind() == HfProgramKind::Converter ? "Tavu_MRS_Internal.icc" : nullptr;
    default:
        return nullptr;
    }
}

} // namespace

// ------------------------------------------------------------------------------------------------
// Aspect mask

long HfConverterAspectMask::Initialize(XpSharedPtr<HfDocument>, hfImageType imageType, const void*)
{
    m_imageType = imageType;
    return 0;
}

long HfConverterAspectMask::Convert(XpSharedPtr<HfDocument> document, XpSharedPtr<HfTile> source,
                                    XpSharedPtr<HfTile>)
{
    const XpSharedPtr<HfPixmap> pixmap = SourcePixmap(document, source);
    if (!pixmap)
        return hferrPixmapGone;
    const XpPlaneBase* plane = PixelPlane(*pixmap);
    HfImage* image = document->GetImage(m_imageType);
    if (plane == nullptr || image == nullptr)
        return hferrPixmapGone;

    const Rect hd = ReadLocked(
        *document, [&] { return image->GetHDImageRect(pixmap->GetPixmapType(), pixmap->GetResolution()); });
    if (hd.IsEmpty())
        return 0;
    // Its halved alpha would be halved again by a mask over a cache made in the same memory.
    if (HfPixmapCache* cache = dynamic_cast<HfPixmapCache*>(pixmap.get()))
        cache->MarkAlphaChanged();
    // A tile never reaches outside its pixmap; the clip only keeps a stale one from writing there.
    const Rect tile = InsidePlane(source->GetRect(), *plane);
    if (tile.IsEmpty())
        return 0;
    Rect inside;
    if (!inside.Intersect(hd, tile))
    {
        HalvePixels(*plane, tile);
        return 0;
    }
    if (inside == tile)
        return 0;
    // The frame around the inside part, each pixel once: the band above, the left and right parts of
    // the rows between, the band below.
    HalvePixels(*plane, Rect(tile.left, tile.top, tile.right, inside.top));
    HalvePixels(*plane, Rect(tile.left, inside.top, inside.left, inside.bottom));
    HalvePixels(*plane, Rect(inside.right, inside.top, tile.right, inside.bottom));
    HalvePixels(*plane, Rect(tile.left, inside.bottom, tile.right, tile.bottom));
    return 0;
}

long HfConverterAspectMask::Abort()
{
    return 0;
}

// ------------------------------------------------------------------------------------------------
// Colour matching

HfConverterICCProfile::HfConverterICCProfile() : m_cmm(new XpCmmManager)
{
}

HfConverterICCProfile::~HfConverterICCProfile()
{
    delete m_cmm;
}

long HfConverterICCProfile::Initialize(XpSharedPtr<HfDocument> document, hfImageType imageType, const void* extra)
{
    if (extra == nullptr || !document)
        return hferrPixmapGone;
    const XpStringT<char> outputPath(static_cast<const char*>(extra));

    HfImage* image = document->GetImage(imageType);
    const XpSharedPtr<HfPixmap> renderer =
        image != nullptr ? image->GetRendererPixmap(HfFullSizeResolution()) : XpSharedPtr<HfPixmap>();
    const char* inputName = renderer ? InputProfileName(renderer->GetColorSpace()) : nullptr;
    if (inputName == nullptr)
        return hferrNoColorMatching;

    const XpStringT<char> inputPath = XpPathUtil::FindApplicationSpecifiedFile(XpStringT<char>(inputName));
    // Without the input profile the tiles stay as the chain made them.
    if (!inputPath.IsEmpty() && XpFileOperation::IsFileAvailable(inputPath))
        m_cmm->set_profiles(inputPath, outputPath);
    return 0;
}

long HfConverterICCProfile::Convert(XpSharedPtr<HfDocument> document, XpSharedPtr<HfTile> source,
                                    XpSharedPtr<HfTile>)
{
    const XpSharedPtr<HfPixmap> pixmap = SourcePixmap(document, source);
    if (!pixmap)
        return hferrPixmapGone;
    // The main image's valid rectangle, whichever image the converter was made for.
    HfImage* image = document->GetImage(hfImageTypeMain);
    if (image == nullptr)
        return 0;
    Rect rect;
    if (rect.Intersect(source->GetRect(), ValidRectOf(*document, *image, *pixmap)))
    {
        // A failed match leaves the pixels as they are.
        m_cmm->convert_use_pixmap(pixmap->GetPixmap(), static_cast<int>(rect.left), static_cast<int>(rect.top),
                                  static_cast<int>(rect.Width()), static_cast<int>(rect.Height()));
    }
    return 0;
}

// ------------------------------------------------------------------------------------------------
// Zoom

namespace
{

// Nearest source index for each destination index from `first` up to `last` (exclusive), margins kept
// out: source = mS + (nD / 2 + (i - mD) * nS) / nD, clamped to the source. Truncates toward zero.
void FillMap(long* map, long first, long last, long marginS, long marginD, long sizeS, long sizeD, long extentS)
{
    for (long i = first; i < last; ++i)
    {
        const long long index =
            marginS + (static_cast<long long>(sizeD) / 2 + static_cast<long long>(i - marginD) * sizeS) / sizeD;
        map[i] = static_cast<long>(std::clamp<long long>(index, 0, extentS - 1));
    }
}

} // namespace

HfConverterZoomImage::~HfConverterZoomImage()
{
    std::free(m_columnMap);
    std::free(m_rowMap);
}

long HfConverterZoomImage::Initialize(XpSharedPtr<HfDocument> document, hfImageType imageType, const void* extra)
{
    if (!document || !document->IsValid() || extra == nullptr)
        return xperrGeneric;
    const long* arguments = static_cast<const long*>(extra);
    const hfPixmapType type = static_cast<hfPixmapType>(arguments[0]);
    const hfImageResolution sourceResolution = static_cast<hfImageResolution>(arguments[1]);
    const hfImageResolution destinationResolution = static_cast<hfImageResolution>(arguments[2]);

    HfImage* image = document->GetImage(imageType);
    if (image == nullptr)
        return xperrGeneric;
    const XpSharedPtr<HfPixmap> source = image->GetPixmap(type, sourceResolution);
    const XpSharedPtr<HfPixmap> destination = image->GetPixmap(type, destinationResolution);
    if (!source || !destination)
        return xperrGeneric;

    const Rect valid = image->GetValidImageRect(type, destinationResolution);
    const long marginS = image->GetEdgeMargin(sourceResolution);
    const long marginD = image->GetEdgeMargin(destinationResolution);
    const long widthS = source->Width(), heightS = source->Height();
    const long widthD = destination->Width(), heightD = destination->Height();
    const long wS = widthS - 2 * marginS, hS = heightS - 2 * marginS;
    const long wD = widthD - 2 * marginD, hD = heightD - 2 * marginD;
    // wD and hD divide; a source without pixels has nothing to take from.
    if (wD <= 0 || hD <= 0 || widthS <= 0 || heightS <= 0)
        return xperrGeneric;

    std::free(m_columnMap);
    std::free(m_rowMap);
    m_columnCount = m_rowCount = 0;
    // Zeroed, so an entry outside the valid rectangle still names a source pixel.
    m_columnMap = static_cast<long*>(std::calloc(static_cast<size_t>(widthD), sizeof(long)));
    m_rowMap = static_cast<long*>(std::calloc(static_cast<size_t>(heightD), sizeof(long)));
    if (m_columnMap == nullptr || m_rowMap == nullptr)
    {
        std::free(m_columnMap);
        std::free(m_rowMap);
        m_columnMap = m_rowMap = nullptr;
        return xperrNoMemory;
    }
    m_columnCount = widthD;
    m_rowCount = heightD;
    FillMap(m_columnMap, std::max(valid.left, 0l), std::min(valid.right, widthD), marginS, marginD, wS, wD, widthS);
    FillMap(m_rowMap, std::max(valid.top, 0l), std::min(valid.bottom, heightD), marginS, marginD, hS, hD, heightS);
    m_sourceWidth = widthS;
    m_sourceHeight = heightS;
    m_imageType = imageType;
    return 0;
}

long HfConverterZoomImage::Convert(XpSharedPtr<HfDocument> document, XpSharedPtr<HfTile> source,
                                   XpSharedPtr<HfTile> destination)
{
    if (!document || !source || !destination)
        return hferrPixmapGone;
    const XpSharedPtr<HfPixmap> sourcePixmap = source->GetPixmap().lock();
    const XpSharedPtr<HfPixmap> destinationPixmap = destination->GetPixmap().lock();
    if (!sourcePixmap || !destinationPixmap || m_columnMap == nullptr || m_rowMap == nullptr)
        return hferrPixmapGone;
    HfImage* image = document->GetImage(m_imageType);
    const XpPlaneBase* in = PixelPlane(*sourcePixmap);
    const XpPlaneBase* out = PixelPlane(*destinationPixmap);
    if (image == nullptr || in == nullptr || out == nullptr)
        return hferrPixmapGone;

    Rect sourceRegion;
    sourceRegion.Intersect(source->GetRect(), ValidRectOf(*document, *image, *sourcePixmap));
    Rect destinationRegion;
    destinationRegion.Intersect(destination->GetRect(), ValidRectOf(*document, *image, *destinationPixmap));

    // The maps were made for pixmaps of these sizes; a pixmap made anew since then is left alone.
    if (in->m_width != m_sourceWidth || in->m_height != m_sourceHeight || out->m_width > m_columnCount ||
        out->m_height > m_rowCount)
        return hferrPixmapGone;
    const Rect region = InsidePlane(destinationRegion, *out);
    // Every source pixel the region reads, wherever the maps put it (rounding reaches into the
    // neighbouring tiles, and entries outside the valid rectangle name pixel 0): a tile another worker
    // still writes is never read.
    Rect read = sourceRegion;
    if (!region.IsEmpty())
    {
        const auto [rowLow, rowHigh] = std::minmax_element(m_rowMap + region.top, m_rowMap + region.bottom);
        const auto [columnLow, columnHigh] =
            std::minmax_element(m_columnMap + region.left, m_columnMap + region.right);
        read = Rect(*columnLow, *rowLow, *columnHigh + 1, *rowHigh + 1);
    }

    // About 100 ms for the lower level's tiles to arrive.
    const HfTileArray& sourceTiles = sourcePixmap->GetTileArray();
    for (int sleeps = 0;; ++sleeps)
    {
        if (m_abort.load())
            return hferrPixmapGone;
        if (sourceTiles.IsValidRect(sourceRegion) && sourceTiles.IsValidRect(read))
            break;
        if (sleeps == 100)
            return hferrPixmapGone;
        XpThreadSleep(1);
    }

    // The placeholder covers several tiles of the pixmap's own array, whose real conversions run on
    // other workers: those already finished keep their pixels.
    const auto fill = [&](const Rect& part) {
        for (long y = part.top; y < part.bottom; ++y)
        {
            const uint8_t* sourceRow = PixelAddress(*in, 0, m_rowMap[y]);
            uint8_t* destinationPixel = PixelAddress(*out, part.left, y);
            for (long x = part.left; x < part.right; ++x, destinationPixel += 4)
                std::memcpy(destinationPixel, sourceRow + static_cast<size_t>(m_columnMap[x]) * 4, 4);
        }
    };
    const HfTileArray& realTiles = destinationPixmap->GetTileArray();
    if (realTiles.size() == 0)
        fill(region);
    // A tile whose conversion runs is skipped, not waited for: its pixels come soon anyway.
    for (const XpSharedPtr<HfTile>& real : realTiles)
    {
        Rect part;
        if (!real || !part.Intersect(region, real->GetRect()))
            continue;
        const std::unique_lock<std::mutex> writing(real->GetWriteLock(), std::try_to_lock);
        if (writing.owns_lock() && !real->IsValid())
            fill(part);
    }
    return hferrTileLeftInvalid;
}

long HfConverterZoomImage::Abort()
{
    m_abort.store(true);
    return 0;
}
