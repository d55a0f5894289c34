#pragma once

#include <cstddef>
#include <memory>

#include "plat/ViewTypes.h"

namespace plat
{

class Bitmap;

// A pointer shape made from an image, with the point of the image that is the pointer's position.
class CursorImage
{
public:
    ~CursorImage();
    CursorImage(const CursorImage&) = delete;
    CursorImage& operator=(const CursorImage&) = delete;

    ViewPoint HotSpot() const { return m_hotSpot; }
    long Width() const;
    long Height() const;

    // The platform's cursor (a QCursor*), for the platform layer's own code.
    const void* NativeHandle() const;

private:
    friend class Cursor;
    struct Native;
    CursorImage(std::unique_ptr<Native> native, ViewPoint hotSpot);
    std::unique_ptr<Native> m_native;
    ViewPoint m_hotSpot;
};

// The standard pointer shapes, set on the whole application (over every widget's own shape).
enum class StandardCursor
{
    arrow,
    openHand,
    closedHand,
    busy,
    resizeLeftRight,
    resizeUpDown,
};

// Main thread only.
class Cursor
{
public:
    // Arrow gives the pointer back to the widgets' own shapes.
    static void Set(StandardCursor cursor);
    // The shape set on the application now; arrow when none is.
    static StandardCursor Current();

    // A cursor from `image`; the hot spot is kept inside the image. Null for an empty image.
    static std::shared_ptr<const CursorImage> FromImage(const Bitmap& image, ViewPoint hotSpot);

    // A stack of image cursors over every widget's own shape: Push shows `cursor` until the matching
    // Pop; SetTop replaces the top entry (pushes when the stack is empty). Pop on an empty stack does
    // nothing. Keep Set() for the standard shapes out of a pushed span: both use the one override.
    static void Push(std::shared_ptr<const CursorImage> cursor);
    static void SetTop(std::shared_ptr<const CursorImage> cursor);
    static void Pop();
    static std::size_t StackDepth();
    // The top of the stack; null when it is empty.
    static std::shared_ptr<const CursorImage> Top();
};

} // namespace plat
