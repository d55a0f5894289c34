/*
 * Offers a list of files to the pasteboard, for copying and for dragging. Both routes run through
 * generateData, which writes file names and contents at once but only promises a TIFF; ProvideData
 * makes that image when the pasteboard asks for it. A drag also carries a half-transparent picture
 * of the first file's thumbnail. The object must be owned by a shared_ptr, as
 * initWithImageVectorPtr arranges, because generateData hands itself over as the provider through
 * shared_from_this.
 */
#include "MirealSource.h"

#include <algorithm>

#include "GaDragDropData.h"
#include "GfControl.h"
#include "HbContents.h"
#include "WorkspaceManager.h"
#include "XpBitmapImage.h"
#include "XpImageIoTiff.h"
#include "XpMemoryFile.h"
#include "XpPixmap.h"

namespace
{

using Bytes = std::vector<std::uint8_t>;

// The bitmap of a display pixmap: one plane of 8-bit R, G, B, A; null for any other kind.
const XpBitmapImage* nativeImage(const XpPixmapBase& pixmap)
{
    // The private handle is untyped, so the pixel format is checked before the cast below.
    if (pixmap.GetPlaneCount() < 1 || pixmap.GetPlaneNumComponents(0) != 4 ||
        pixmap.GetPlaneComponentDepth(0) != 8 || (pixmap.GetPlanePixelFlags(0) & xpPixelFlagAlpha) == 0)
        return nullptr;
    const auto* image = static_cast<const XpBitmapImage*>(pixmap.GetPrivateHandle());
    // Rows may be longer than width * 4 because of padding, but not shorter, since callers read
    // four bytes for each pixel. The returned pointer belongs to the pixmap, which must outlive
    // its use.
    if (image == nullptr || image->m_data == nullptr || image->m_width <= 0 || image->m_height <= 0 ||
        image->m_rowBytes < image->m_width * 4)
        return nullptr;
    return image;
}

// Straight colour from a premultiplied pixel.
std::uint8_t straight(std::uint8_t colour, std::uint8_t alpha, bool premultiplied)
{
    if (!premultiplied || alpha == 255)
        return colour;
    // Alpha 0 is handled first to avoid dividing by zero. A colour of 64 at alpha 128 gives 64 *
    // 255 / 128 = 127; a colour larger than its alpha would pass 255 and is capped.
    return alpha == 0 ? 0 : static_cast<std::uint8_t>(std::min(255, colour * 255 / alpha));
}

// Only the first file supplies the drag picture. The preview is made without a pane (-1 and null)
// and serves just to reach the contents.
XpSharedPtr<HbContents> firstItem(const MirealSource::Items& items)
{
    if (items.empty())
        return XpSharedPtr<HbContents>();
    const XpSharedPtr<WorkspaceManager> manager = WorkspaceManager::GetInstance();
    if (!manager)
        return XpSharedPtr<HbContents>();
    const XpSharedPtr<Preview> preview = manager->getPreviewReader()->getPreview(items.front(), -1, nullptr);
    return preview ? preview->GetContents() : XpSharedPtr<HbContents>();
}

// Copies the pixels to an RGB pixmap without alpha and stores that as a TIFF in memory. An
// unsupported pixmap or a failed step gives nullopt; Create and Store both report success as 0.
std::optional<Bytes> tiffOf(const XpPixmapBase& pixmap)
{
    const XpBitmapImage* image = nativeImage(pixmap);
    if (image == nullptr)
        return std::nullopt;
    XpPixmapRGB8 rgb;
    if (rgb.Create(image->m_width, image->m_height) != 0)
        return std::nullopt;
    XpPlaneBase* plane = rgb.GetPlane(0);
    for (long y = 0; y < image->m_height; ++y)
    {
        // Source and target have different row lengths, so both pointers are worked out again for
        // each row.
        const std::uint8_t* from = image->m_data + y * image->m_rowBytes;
        auto* to = static_cast<std::uint8_t*>(plane->m_data) + y * plane->m_rowBytes;
        for (long x = 0; x < image->m_width; ++x, from += 4, to += 3)
        {
            // Composited over black, which is what premultiplied colour already is.
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
        }
    }
    XpMemoryFile file;
    XpImageIoTiff writer(false, 8, "Mireal Gallerio KX");
    if (writer.Store(&rgb, XpSharedPtr<XpTiffTagManager>(), &file, nullptr, {0, 0, 0, 0}, xpRotateNone, nullptr,
                     nullptr) != 0)
        return std::nullopt;
    const unsigned char* bytes = file.GetBuffer();
    // The bytes are copied out because the buffer belongs to the local memory file.
    return Bytes(bytes, bytes + file.GetSize());
}

} // namespace

std::shared_ptr<MirealSource> MirealSource::initWithImageVectorPtr(const XpSharedPtr<Items>& files)
{
    std::shared_ptr<MirealSource> source(new MirealSource());
    // A null list becomes an empty one, so the other methods can dereference m_ppFiles unchecked.
    // A list that is given is shared with the caller, not copied.
    source->m_ppFiles = files ? files : XpSharedPtr<Items>(new Items());
    return source;
}

bool MirealSource::startCopyPaste(const XpSharedPtr<GfControl>&)
{
    generateData(plat::GeneralPasteboard());
    return true;
}

// Declares all three types but sets only two. The TIFF is left to ProvideData, so no image is
// converted unless it is asked for.
std::shared_ptr<plat::Pasteboard> MirealSource::generateData(const std::shared_ptr<plat::Pasteboard>& pasteboard)
{
    pasteboard->DeclareTypes({GaPasteboardType::kTIFF, GaPasteboardType::kFileNames, GaPasteboardType::kContents},
                             shared_from_this());
    std::vector<XpStringT<char>> paths;
    std::vector<long> versions;
    // The two vectors run in parallel: versions[i] belongs to paths[i].
    for (const PreviewKey& item : *m_ppFiles)
    {
        paths.push_back(item.GetFilePath());
        versions.push_back(item.GetVersionID());
    }
    const std::string names = GaDragDropFormat::EncodeFileNames(paths);
    const std::string contents = GaDragDropFormat::EncodeContents(paths, versions);
    pasteboard->SetData(GaPasteboardType::kFileNames, Bytes(names.begin(), names.end()));
    pasteboard->SetData(GaPasteboardType::kContents, Bytes(contents.begin(), contents.end()));
    return pasteboard;
}

// Answers for the TIFF type alone, and for the first file alone. Any other type, an empty list or
// a missing image yields nullopt.
std::optional<Bytes> MirealSource::ProvideData(const std::string& type)
{
    if (type != GaPasteboardType::kTIFF || m_ppFiles->empty())
        return std::nullopt;
    const XpSharedPtr<WorkspaceManager> manager = WorkspaceManager::GetInstance();
    if (!manager)
        return std::nullopt;
    PreviewReader& reader = *manager->getPreviewReader();
    const XpSharedPtr<Preview> preview = reader.getPreview(m_ppFiles->front(), -1, nullptr);
    if (!preview)
        return std::nullopt;
    // The pasteboard asks synchronously: what the loader holds now is handed over, and the request
    // only warms the loader for a later paste.
    reader.requestOpenImage(preview);
    XpSharedPtr<XpPixmapBase> image = preview->GetValidPixmapForThumbnail();
    if (!image)
    {
        // With nothing from the loader, the thumbnail kept with the item's contents is tried.
        if (const XpSharedPtr<HbContents> item = preview->GetContents())
            image = item->GetThumbnail(-1);
    }
    return image ? tiffOf(*image) : std::nullopt;
}

unsigned MirealSource::draggingSourceOperationMaskForLocal(bool)
{
    // Copy and link are offered but not move, whatever the argument says.
    return plat::kDragOperationCopy | plat::kDragOperationLink;
}

MirealSource::DragPicture MirealSource::dragPicture() const
{
    DragPicture picture;
    const XpSharedPtr<HbContents> item = firstItem(*m_ppFiles);
    const XpSharedPtr<XpPixmapBase> thumbnail = item ? item->GetThumbnail(-1) : XpSharedPtr<XpPixmapBase>();
    if (!thumbnail)
        return picture;
    // A size of at least 1 by 1 is set first, so there is a usable size and hot spot even when the
    // pixels cannot be read. The hot spot is the middle: 160 by 120 gives 80, 60.
    picture.image.width = std::max(1L, thumbnail->Width());
    picture.image.height = std::max(1L, thumbnail->Height());
    picture.hotSpot = {picture.image.width / 2, picture.image.height / 2};
    // The loop below overwrites alpha in place, so it works on a clone and leaves the item's
    // thumbnail untouched.
    const std::unique_ptr<XpPixmapBase> clone(thumbnail->Clone());
    const XpBitmapImage* image = clone ? nativeImage(*clone) : nullptr;
    if (image == nullptr)
        return picture; // an empty picture of the thumbnail's size
    picture.image.width = image->m_width;
    picture.image.height = image->m_height;
    picture.hotSpot = {picture.image.width / 2, picture.image.height / 2};
    picture.image.rgba.reserve(static_cast<std::size_t>(image->m_width) * image->m_height * 4);
    for (long y = 0; y < image->m_height; ++y)
    {
        std::uint8_t* pixel = image->m_data + y * image->m_rowBytes;
        for (long x = 0; x < image->m_width; ++x, pixel += 4)
        {
            for (int c = 0; c < 3; ++c)
                picture.image.rgba.push_back(straight(pixel[c], pixel[3], image->m_premultiplied));
            // This must follow the colour loop, which still needs the original alpha to undo
            // premultiplication.
            pixel[3] = 128;
            picture.image.rgba.push_back(128);
        }
    }
    return picture;
}

// Returns false when there is no workspace manager or native view to drag from, before any
// pasteboard is created. True means only that the drag was started.
bool MirealSource::startDragDropWithView(const XpSharedPtr<GfControl>& control)
{
    if (!WorkspaceManager::GetInstance())
        return false;
    plat::NativeView* view = control && control->getHandle() != nullptr ? control->getHandle()->m_pView : nullptr;
    if (view == nullptr)
        return false;
    const std::shared_ptr<plat::Pasteboard> pasteboard = generateData(plat::NewPasteboard());
    DragPicture picture = dragPicture();
    plat::DragSource drag(pasteboard, std::move(picture.image), picture.hotSpot,
                          draggingSourceOperationMaskForLocal(false));
    drag.Start(*view);
    return true;
}
