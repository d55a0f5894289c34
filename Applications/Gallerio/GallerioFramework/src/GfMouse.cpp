/*
 * Gives access to the mouse pointer: its position in screen coordinates and its shape, translated
 * from the framework's cursor values to the platform's. Resetting goes through the same
 * translation with the arrow, so a new shape needs only one more case in the switch.
 */
#include "GfMouse.h"

#include "plat/Cursor.h"
#include "plat/Mouse.h"

XpPointTemplate<long> GfMouse::GetScreenPoint()
{
    const plat::ViewPoint point = plat::Mouse::ScreenPosition();
    return XpPointTemplate<long>(point.x, point.y);
}

void GfMouse::SetToStandardCursor(StandardCursor cursor)
{
    switch (cursor)
    {
    case Arrow:
        plat::Cursor::Set(plat::StandardCursor::arrow);
        break;
    case OpenHand:
        plat::Cursor::Set(plat::StandardCursor::openHand);
        break;
    case ClosedHand:
        plat::Cursor::Set(plat::StandardCursor::closedHand);
        break;
    case ResizeLeftRight:
        plat::Cursor::Set(plat::StandardCursor::resizeLeftRight);
        break;
    case ResizeUpDown:
        plat::Cursor::Set(plat::StandardCursor::resizeUpDown);
        break;
    default:
        break; // Busy and unknown values leave the cursor as it is
    }
}

void GfMouse::ResetCursor()
{
    SetToStandardCursor(Arrow);
}
