#pragma once

// A blocking animation of several views' frames. It steps the frames and repaints the views, and nothing
// else: no queued main-thread record and no input is served while it runs, so the caller's state cannot
// change under it. Main thread only.

#include <vector>

#include "plat/ViewTypes.h"

namespace plat
{

class NativeView;
class Window;

struct ViewAnimationRecord
{
    NativeView* view = nullptr; // must outlive the call
    ViewRect start;
    ViewRect end;
    bool fadeIn = false; // a hidden view is shown from the first step
};

// Ease-in-out over `seconds`, a step at most every 16 ms; every view stands at its end frame on return.
// Answers the number of steps drawn (0 with the instant clock); `longestStepMs`, when given, gets the
// longest time between two steps.
int AnimateViewFrames(const std::vector<ViewAnimationRecord>& records, double seconds,
                      double* longestStepMs = nullptr);

// The same for one window's frame (y-up screen coordinates): the window moves and resizes to `end` and
// its content is repainted at each step.
int AnimateWindowFrame(Window& window, const ViewRect& end, double seconds, double* longestStepMs = nullptr);

// Tests: an instant clock sets the end frames at once (views and windows).
void SetViewAnimationInstant(bool instant);
bool IsViewAnimationInstant();

} // namespace plat
