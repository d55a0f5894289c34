#pragma once

namespace plat
{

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
};

} // namespace plat
