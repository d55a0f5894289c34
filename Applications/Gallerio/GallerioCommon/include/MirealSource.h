#pragma once

// The owner of what one set of items puts on a pasteboard, and the source of their drag: file names
// and the private item list at once, the picture of the first item only when a destination asks.
// Main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Preview.h"
#include "XpSharedPtr.h"
#include "plat/DragDrop.h"
#include "plat/Pasteboard.h"

class GfControl;

class MirealSource : public plat::PasteboardOwner, public std::enable_shared_from_this<MirealSource>
{
public:
    using Items = std::vector<PreviewKey>;

    // Holds a new reference to the items for its whole life.
    static std::shared_ptr<MirealSource> initWithImageVectorPtr(const XpSharedPtr<Items>& files);

    // Fills the general pasteboard; true.
    bool startCopyPaste(const XpSharedPtr<GfControl>& control);
    // Drags the items out of the control's view; false without a workspace manager or a shown control.
    bool startDragDropWithView(const XpSharedPtr<GfControl>& control);
    // Declares the three types with this source as owner, writes the file names and the item list, and
    // leaves the picture to be asked for. Returns the pasteboard.
    std::shared_ptr<plat::Pasteboard> generateData(const std::shared_ptr<plat::Pasteboard>& pasteboard);
    // The picture: a TIFF of the best image the loader holds for the first item now, without waiting
    // for one; none when it holds none.
    std::optional<std::vector<std::uint8_t>> ProvideData(const std::string& type) override;
    // Copy and link, to every destination.
    static unsigned draggingSourceOperationMaskForLocal(bool local);

    // What the drag shows: the first item's thumbnail at half opacity, held at its centre; a 1-by-1
    // empty picture without a thumbnail.
    struct DragPicture
    {
        plat::DragImage image;
        plat::ViewPoint hotSpot;
    };
    DragPicture dragPicture() const;

    XpSharedPtr<Items> m_ppFiles;

private:
    MirealSource() = default;
};
