#pragma once

// Geometry and input events of native views, already in the framework's terms: view points y-down in
// the view's own coordinates, mouse buttons and modifier keys as bit sets.

#include <cstdint>

namespace plat
{

struct ViewPoint
{
    long x = 0;
    long y = 0;
    bool operator==(const ViewPoint&) const = default;
};

struct ViewSize
{
    long width = 0;
    long height = 0;
    bool operator==(const ViewSize&) const = default;
};

struct ViewRect
{
    long x = 0;
    long y = 0;
    long width = 0;
    long height = 0;
    bool operator==(const ViewRect&) const = default;
};

// Modifier bits: Shift, Ctrl as Command, Meta as Control, Alt as Option.
enum : unsigned
{
    kModifierShift = 1,
    kModifierCommand = 2,
    kModifierControl = 4,
    kModifierOption = 8,
};

// Held-button bits, in button-number order 0 … 4.
enum : unsigned
{
    kButtonLeft = 1,
    kButtonRight = 2,
    kButtonMiddle = 4,
    kButtonX1 = 8,
    kButtonX2 = 16,
};

enum class MouseKind
{
    press,
    release,
    wheel,
    move, // with or without buttons held
};

struct MouseEvent
{
    MouseKind kind = MouseKind::move;
    // 0 left, 1 right, 2 middle, 3 back, 4 forward; -1 for moves and wheel turns.
    int button = -1;
    ViewPoint point;       // in the receiving view
    ViewPoint screenPoint; // global, y-down
    // Presses count 1, 2, 3 … within the double-click interval and distance of the previous press of
    // the same button; a release carries its press's count; 0 for moves and wheel turns.
    long clickCount = 0;
    unsigned buttons = 0; // held after the event
    unsigned modifiers = 0;
    ViewPoint wheel; // 120 a notch, horizontal and vertical; (0, 0) for other kinds
};

enum class KeyKind
{
    down,
    up,
};

struct KeyEvent
{
    KeyKind kind = KeyKind::down;
    // The key's character: the function-key characters for the navigation and function keys, else the
    // typed character (the letter, when Ctrl or Meta turned it into a control character).
    char16_t character = 0;
    long keyCode = 0; // hardware-style key code of the key table; 0 for keys outside it
    bool repeat = false;
    unsigned modifiers = 0;
};

// Function-key characters.
enum : char16_t
{
    kKeyUpArrow = 0xF700,
    kKeyDownArrow = 0xF701,
    kKeyLeftArrow = 0xF702,
    kKeyRightArrow = 0xF703,
    kKeyF1 = 0xF704,
    kKeyForwardDelete = 0xF728,
    kKeyHome = 0xF729,
    kKeyEnd = 0xF72B,
    kKeyPageUp = 0xF72C,
    kKeyPageDown = 0xF72D,
};

enum class ViewEvent
{
    frameChanged, // after every SetFrame, changed or not, and after resizes made by Qt
    focusIn,
    focusOut,
    mouseEnter, // only with enter/exit tracking on
    mouseExit,
};

} // namespace plat
