#pragma once

// Dragging data out of a view, accepting drops on a view, and the desktop clipboard. What travels is a
// plat::Pasteboard: its types are the data's MIME types, and a type announced without data is produced
// by the pasteboard's owner only when a destination asks for it. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat/Pasteboard.h"
#include "plat/ViewTypes.h"

namespace plat
{

class NativeView;

enum : unsigned
{
    kDragOperationNone = 0,
    kDragOperationCopy = 1,
    kDragOperationLink = 2,
    kDragOperationMove = 16,
};

// The picture under the pointer while dragging: straight-alpha R, G, B, A bytes, rows top first. No
// bytes (or too few) gives a transparent picture of the size.
struct DragImage
{
    long width = 1;
    long height = 1;
    std::vector<std::uint8_t> rgba;
};

// One drag: the data, its picture, where the pointer holds the picture and what the destination may do.
class DragSource
{
public:
    DragSource(std::shared_ptr<Pasteboard> data, DragImage image, ViewPoint hotSpot, unsigned allowedOperations);

    // Runs the drag from `view` until it ends; the operation the destination chose, or none.
    unsigned Start(NativeView& view);

    const std::shared_ptr<Pasteboard>& Data() const { return m_data; }
    const DragImage& Image() const { return m_image; }
    ViewPoint HotSpot() const { return m_hotSpot; }
    unsigned AllowedOperations() const { return m_allowed; }

    // Tests replace the drag's event loop: the runner gets the drag and the data as the destination
    // sees it, and answers the operation. An empty runner puts the real drag back; the old one is returned.
    using Runner = std::function<unsigned(const DragSource& drag, const Pasteboard& offered)>;
    static Runner SetRunner(Runner runner);

private:
    std::shared_ptr<Pasteboard> m_data;
    DragImage m_image;
    ViewPoint m_hotSpot;
    unsigned m_allowed;
};

// What a drag over a view offers: the pointer on the screen (global, y-down), the operations the
// source allows and its data (read-only; its types are the offered ones). Valid during the call only.
struct DropInfo
{
    ViewPoint screenPoint;
    unsigned allowedOperations = 0;
    const Pasteboard* data = nullptr;
};

class DropClient
{
public:
    virtual ~DropClient() = default;
    // The operation the view would do (none refuses the drag over it).
    virtual unsigned OnDragEnter(const DropInfo& info) = 0;
    virtual unsigned OnDragMove(const DropInfo& info) = 0;
    virtual void OnDragLeave() = 0;
    // Whether the view took the data.
    virtual bool OnDrop(const DropInfo& info) = 0;
};

// Makes a view accept drops for as long as the target lives; the client is not owned.
class DropTarget
{
public:
    DropTarget(NativeView& view, DropClient* client);
    ~DropTarget();
    DropTarget(const DropTarget&) = delete;
    DropTarget& operator=(const DropTarget&) = delete;

    struct State;

private:
    std::unique_ptr<State> m_state;
};

// A pasteboard over the desktop clipboard, for a program to install with SetGeneralPasteboard. Safe to
// call from any thread: other threads wait for the main thread to do the work.
std::shared_ptr<Pasteboard> NewClipboardPasteboard();
// The desktop clipboard carries the program's type name `type` as the MIME type `mime` (both ways).
void SetClipboardMimeType(const std::string& type, const std::string& mime);

} // namespace plat
