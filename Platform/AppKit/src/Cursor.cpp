#include "plat/Cursor.h"

#include <QCursor>
#include <QGuiApplication>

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

} // namespace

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
