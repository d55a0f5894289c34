#pragma once

// The pointer's position on the screen and the application's standard cursors.

#include "XpGeometry.h"

class GfMouse
{
public:
    enum StandardCursor : long
    {
        Arrow = 0,
        OpenHand = 1,
        ClosedHand = 2,
        Busy = 3,
        ResizeLeftRight = 4,
        ResizeUpDown = 5,
    };

    // Screen coordinates as every view's pointToScreen and pointFromScreen count them (global, y-down).
    // Tests script the point with plat::ScopedMouseSource.
    static XpPointTemplate<long> GetScreenPoint();
    // Main thread. Busy, like any value outside the list, leaves the cursor as it is: the application sets
    // it around long insertions, whose own progress shows instead.
    static void SetToStandardCursor(StandardCursor cursor);
    static void ResetCursor();
};
