/*
 * Builds a version's thumbnail from the document's full-resolution main picture. A clone of that
 * picture is set to no rotation, clipped to the effective area and resized to a size taken from
 * the maker note, or to a fallback. A wide target is then cut to its middle rows. Each failed step
 * ends in an empty pointer, so callers must test the result.
 */
#include "HfDocument.h"

#include "HfImage.h"
#include "HfPixmap.h"
#include "KxfContext.h"
#include "XpPixmapTools.h"
#include "XpTiffTagIFD.h"
#include "XpTiffTagManager.h"

namespace
{

constexpr unsigned short kTagThumbnailSize = 0xB02C; // height, width
constexpr long kThumbnailHeight = 1080;
constexpr long kDefaultThumbnailWidth = 1616;
// Wider than this, the picture is resized to the width and its middle cut out.
constexpr double kCropAspect = 1.7;
// A size from the file is believed only within these bounds: 64 M pixels are 256 MiB of RGBA.
constexpr unsigned long kLongestSide = 8192;
constexpr unsigned long long kMostPixels = 64ull * 1024 * 1024;

bool believable(unsigned long width, unsigned long height)
{
    return width >= 1 && width <= kLongestSide && height >= 1 && height <= kLongestSide &&
           static_cast<unsigned long long>(width) * height <= kMostPixels;
}

} // namespace

XpSharedPtr<XpPixmapCache> HfDocument::CreateVersionThumbnail()
{
    const tavu_ostrel_utility::KXF* context = FindKXF();
    if (context == nullptr)
        return XpSharedPtr<XpPixmapCache>();
    const XpSharedPtr<HfPixmap> shown = GetImage(hfImageTypeMain)->GetPixmap(hfPixmapTypeCache7,
                                                                            hfImageResolutionConverterFull);
    // The rotation and clipping below change the pixmap in place, so they work on a clone instead
    // of the document's own pixmap.
    const XpSharedPtr<HfPixmap> copy = shown ? shown->Clone() : XpSharedPtr<HfPixmap>();
    auto* cache = dynamic_cast<HfPixmapCache*>(copy.get());
    XpPixmapCache* pixels = cache != nullptr ? cache->GetPixmap() : nullptr;
    if (pixels == nullptr)
        return XpSharedPtr<XpPixmapCache>();
    // Done before the size is read, because a rotation can swap width and height.
    copy->Rotate(hfRotateNone);
    const long copyWidth = pixels->Width();
    const long copyHeight = pixels->Height();
    if (copyWidth <= 0 || copyHeight <= 0)
        return XpSharedPtr<XpPixmapCache>();

    long width = kDefaultThumbnailWidth;
    long height = kThumbnailHeight;
    const XpSharedPtr<XpTiffTagManager> tags = GetImageInformation()->GetTiffTagManager();
    if (const XpTiffTagIFD* makerNote = tags ? tags->GetMakerNoteIFD() : nullptr)
    {
        const unsigned long taggedHeight = makerNote->FindLong(kTagThumbnailSize, false, 0);
        const unsigned long taggedWidth = makerNote->FindLong(kTagThumbnailSize, false, 1);
        if (believable(taggedWidth, taggedHeight))
        {
            width = static_cast<long>(taggedWidth);
            height = static_cast<long>(taggedHeight);
        }
        else
        {
            // Keeps the copy's aspect: 6000 x 4000 gives 6000 * 1080 / 4000 = 1620. The division
            // truncates, so a very narrow copy can reach 0, which is refused below.
            width = copyWidth * kThumbnailHeight / copyHeight;
            height = kThumbnailHeight;
        }
    }
    if (width <= 0 || height <= 0)
        return XpSharedPtr<XpPixmapCache>();

    const bool crop = static_cast<double>(width) / height > kCropAspect;
    // For a 1920 x 1080 target and a 6000 x 4000 copy, the aspect 1.78 asks for a crop and the
    // resized height is 1280.
    const long resizedHeight = crop ? width * copyHeight / copyWidth : height;
    // Bounded again, since this height follows the copy's shape: 8192 x 4096 with a 4000 x 6000
    // copy would need 12288 rows.
    if (resizedHeight <= 0 || static_cast<unsigned long long>(width) * resizedHeight > kMostPixels)
        return XpSharedPtr<XpPixmapCache>();
    XpSharedPtr<XpPixmapCache> result(new XpPixmapCache());
    if (result->Create(width, resizedHeight) != 0)
        return XpSharedPtr<XpPixmapCache>();
    // Clipped first, so that the resize draws on the effective area alone.
    if (XpPixmapTools::ClipByRect(*pixels, context->GetEffectiveAreaForDisplay()) != 0 ||
        XpPixmapTools::Resize(*result, *pixels) != 0)
        return XpSharedPtr<XpPixmapCache>();
    // In the 1280-row example, rows 100 to 1180 remain, which is 1080.
    if (crop && XpPixmapTools::ClipByRect(*result, XpRectTemplate<long>(0, (resizedHeight - height) / 2, width,
                                                                        (resizedHeight + height) / 2)) != 0)
        return XpSharedPtr<XpPixmapCache>();
    return result;
}
