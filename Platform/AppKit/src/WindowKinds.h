#pragma once

// What the kit's windows share beyond their classes: the tool window's flags and the application's
// active state reaching the windows that hide while it is inactive.

#include <Qt>

namespace plat::detail
{

// The palettes' tool window: above its owner, with a small title bar and a close box.
inline Qt::WindowFlags ToolWindowFlags()
{
    return Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
}

// Puts every window that hides on deactivation on or off the screen by the application's state now.
void SyncWindowsWithActiveState();
// The same for panels (Panel.cpp).
void SyncPanelsWithActiveState();

} // namespace plat::detail
