/*
 * Controls the application-wide mouse pointer through Qt's stack of override cursors. Image
 * cursors are made by FromImage() and then pushed, replaced and popped, with Stack() holding one
 * shared reference for each so that Top() can return it. Standard shapes go through Set() and
 * Current(), which look at the top of Qt's stack and not at Stack().
 */
#include "plat/Cursor.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPixmap>

#include <algorithm>
#include <vector>

#include "plat/Bitmap.h"

namespace plat
{

namespace
{

// One table for both directions; anything else is the arrow.
constexpr struct
{
    StandardCursor cursor;
    Qt::CursorShape shape;
} kShapes[] = {
    {StandardCursor::openHand, Qt::OpenHandCursor},       {StandardCursor::closedHand, Qt::ClosedHandCursor},
    {StandardCursor::busy, Qt::WaitCursor},               {StandardCursor::resizeLeftRight, Qt::SizeHorCursor},
    {StandardCursor::resizeUpDown, Qt::SizeVerCursor},
};

// The arrow has no row in the table and gets its shape from the fallback.
Qt::CursorShape ShapeOf(StandardCursor cursor)
{
    for (const auto& entry : kShapes)
    {
        if (entry.cursor == cursor)
        {
            return entry.shape;
        }
    }
    return Qt::ArrowCursor;
}

// The image cursors pushed so far, bottom first; each has one entry on Qt's override stack.
std::vector<std::shared_ptr<const CursorImage>>& Stack()
{
    static std::vector<std::shared_ptr<const CursorImage>> stack;
    return stack;
}

// The reference points into the CursorImage and is valid only as long as that lives.
const QCursor& QtCursor(const CursorImage& cursor)
{
    return *static_cast<const QCursor*>(cursor.NativeHandle());
}

} // namespace

struct CursorImage::Native
{
    QCursor cursor;
    long width = 0;
    long height = 0;
};

CursorImage::CursorImage(std::unique_ptr<Native> native, ViewPoint hotSpot)
    : m_native(std::move(native)), m_hotSpot(hotSpot)
{
}

CursorImage::~CursorImage() = default;

long CursorImage::Width() const
{
    return m_native->width;
}

long CursorImage::Height() const
{
    return m_native->height;
}

const void* CursorImage::NativeHandle() const
{
    return &m_native->cursor;
}

std::shared_ptr<const CursorImage> Cursor::FromImage(const Bitmap& image, ViewPoint hotSpot)
{
    const QImage& source = image.Image();
    if (source.isNull() || source.width() < 1 || source.height() < 1)
    {
        return nullptr;
    }
    // Keeps the hot spot inside the picture: for a width of 16, x = 20 becomes 15 and x = -3
    // becomes 0. The empty image has to be turned away first, since its upper bound of -1 would
    // make std::clamp undefined.
    const ViewPoint hot{std::clamp(hotSpot.x, 0L, static_cast<long>(source.width() - 1)),
                        std::clamp(hotSpot.y, 0L, static_cast<long>(source.height() - 1))};
    auto native = std::make_unique<CursorImage::Native>();
    native->cursor = QCursor(QPixmap::fromImage(source), static_cast<int>(hot.x), static_cast<int>(hot.y));
    native->width = source.width();
    native->height = source.height();
    return std::shared_ptr<const CursorImage>(new CursorImage(std::move(native), hot));
}

// A null cursor adds no entry, so the caller must not match it with a Pop(), which would remove
// someone else's.
void Cursor::Push(std::shared_ptr<const CursorImage> cursor)
{
    if (!cursor)
    {
        return;
    }
    // Must come before the move below, which leaves cursor null.
    QGuiApplication::setOverrideCursor(QtCursor(*cursor));
    Stack().push_back(std::move(cursor));
}

// Replaces the top image and keeps the depth; on an empty stack it pushes, so the depth becomes 1.
void Cursor::SetTop(std::shared_ptr<const CursorImage> cursor)
{
    if (!cursor)
    {
        return;
    }
    if (Stack().empty())
    {
        Push(std::move(cursor));
        return;
    }
    QGuiApplication::changeOverrideCursor(QtCursor(*cursor));
    Stack().back() = std::move(cursor);
}

// Both stacks shrink together. A surplus call does nothing, so it cannot take away an override
// that Set() made.
void Cursor::Pop()
{
    if (Stack().empty())
    {
        return;
    }
    Stack().pop_back();
    QGuiApplication::restoreOverrideCursor();
}

std::size_t Cursor::StackDepth()
{
    return Stack().size();
}

std::shared_ptr<const CursorImage> Cursor::Top()
{
    return Stack().empty() ? nullptr : Stack().back();
}

// Busy, then openHand, then arrow runs as set, change, restore, and leaves no override behind.
void Cursor::Set(StandardCursor cursor)
{
    // One entry of Qt's override stack at most: changing it in place keeps a later arrow a single pop.
    const bool overridden = QGuiApplication::overrideCursor() != nullptr;
    if (cursor == StandardCursor::arrow)
    {
        if (overridden)
        {
            QGuiApplication::restoreOverrideCursor();
        }
        return;
    }
    const QCursor shape(ShapeOf(cursor));
    if (overridden)
    {
        QGuiApplication::changeOverrideCursor(shape);
    }
    else
    {
        QGuiApplication::setOverrideCursor(shape);
    }
}

// A shape outside the table, such as that of an image cursor, reads as the arrow.
StandardCursor Cursor::Current()
{
    const QCursor* current = QGuiApplication::overrideCursor();
    if (current == nullptr)
    {
        return StandardCursor::arrow;
    }
    for (const auto& entry : kShapes)
    {
        if (entry.shape == current->shape())
        {
            return entry.cursor;
        }
    }
    return StandardCursor::arrow;
}

} // namespace plat
