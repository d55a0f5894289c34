#pragma once

namespace plat
{

// Every window and panel of the program on the screen goes to the window manager's icons (the
// application's hide, where the desktop hides no program). Main thread.
void MiniaturizeAllWindows();

} // namespace plat
