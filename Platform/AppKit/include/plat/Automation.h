#pragma once

// Input and window grabs for a program's own test hook: what a user's mouse and keyboard would do to a
// window, and the window's pixels as a PNG. Points are window pixels, y down from the top-left corner of
// the window's client area (the menu bar included). Main thread only.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <QImage>

#include "plat/ViewTypes.h"

namespace plat
{

class NativeView;
class Window;

enum class AutomationButton
{
    left,
    right,
    leftDouble,
};

// Press and release over the deepest view under the point; false when the point is outside the window.
bool AutomationClick(Window& window, ViewPoint point, AutomationButton button = AutomationButton::left);
// Press at `from`, moves in steps, release at `to`, all with the left button held. A drag and drop the
// moves start drops its data on the view under `to`, as a user's would, without a real pointer.
bool AutomationDrag(Window& window, ViewPoint from, ViewPoint to);
// A key with its modifiers in the toolkit's portable text ("Down", "Return", "Ctrl+A", "Shift+Tab"),
// typed into the view that has the keyboard focus (the window when none does); false for an unknown name.
bool AutomationKey(Window& window, const std::string& name);
// Clicks a control (a dialog's outlet) in its middle, a check box on its box; false when the view has no
// widget or is disabled.
bool AutomationPress(NativeView& control);
// A user's drag of a slider's knob, step by step: pressed on the knob, moved to horizontal offsets from
// the point pressed, released there. The view is the slider control's; false when it holds no slider or
// no press is held.
bool AutomationSliderPress(NativeView& slider);
bool AutomationSliderMove(NativeView& slider, long offset);
bool AutomationSliderRelease(NativeView& slider);
// Chooses the enabled item with the tag in the window's menu bar, as a user would; false when there is
// no such item.
bool AutomationMenu(Window& window, long tag);
// Where a user finds the menus, in window pixels (y down, as the clicks take them): each title of the
// window's menu bar, then each item of the menus open now that has a tag or a submenu.
struct AutomationMenuRect
{
    ViewRect rect;
    long tag = 0;           // the item's tag; 0 for a title or a submenu's item
    std::vector<long> tags; // the tags under a title or a submenu's item, deeper submenus' included
};
std::vector<AutomationMenuRect> AutomationMenuRects(Window& window);
// The window's pixels as a PNG written atomically: the screen's pixels on a display, the window's own
// drawing offscreen. Empty on success, else what failed.
std::string AutomationGrab(Window& window, const std::string& path);
// One view's pixels, the same way.
std::string AutomationGrabView(NativeView& view, const std::string& path);
// The pixels (RGB32) of the widget behind a native handle (`Window::NativeHandle`,
// `NativeView::NativeHandle`): on a display the screen's, read again, letting the loop run, until `shown`
// holds for one or `limit` passes (the last either way); offscreen the widget's own drawing. Null for no
// widget.
QImage AutomationGrabImage(void* handle, const std::function<bool(const QImage&)>& shown,
                           std::chrono::milliseconds limit);

} // namespace plat
