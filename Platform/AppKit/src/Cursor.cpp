#include "plat/Cursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace plat
{

namespace
{

Qt::CursorShape ShapeOf(StandardCursor cursor)
{
    switch (cursor)
    {
    case StandardCursor::openHand:
        return Qt::OpenHandCursor;
    case StandardCursor::closedHand:
        return Qt::ClosedHandCursor;
    case StandardCursor::busy:
        return Qt::WaitCursor;
    case StandardCursor::resizeLeftRight:
        return Qt::SizeHorCursor;
    case StandardCursor::resizeUpDown:
        return Qt::SizeVerCursor;
    case StandardCursor::arrow:
        break;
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
    switch (current->shape())
    {
    case Qt::OpenHandCursor:
        return StandardCursor::openHand;
    case Qt::ClosedHandCursor:
        return StandardCursor::closedHand;
    case Qt::WaitCursor:
        return StandardCursor::busy;
    case Qt::SizeHorCursor:
        return StandardCursor::resizeLeftRight;
    case Qt::SizeVerCursor:
        return StandardCursor::resizeUpDown;
    default:
        return StandardCursor::arrow;
    }
}

} // namespace plat
