#pragma once

// A blocking animation of several views' frames. It steps the frames and repaints the views, and nothing
// else: no queued main-thread record and no input is served while it runs, so the caller's state cannot
// change under it. Main thread only.

#include <chrono>
#include <functional>
#include <memory>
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

// The same animation of several views' frames stepped by the main loop's timer instead: Start returns
// at once with the views at their start frames, and the loop serves input, timers and paints between
// the steps. A view must outlive the run: Stop or destroy the animation before a view goes. Main
// thread only.
class ViewFramesAnimation
{
public:
    // Told the steps drawn and the longest time between two steps once the views stand at their ends.
    using Finished = std::function<void(int steps, double longestStepMs)>;

    ViewFramesAnimation();
    // Stops a run: the views stay where they stand.
    ~ViewFramesAnimation();
    ViewFramesAnimation(const ViewFramesAnimation&) = delete;
    ViewFramesAnimation& operator=(const ViewFramesAnimation&) = delete;

    // Stops a run still going, then animates the records over `seconds` with the curve and step of
    // AnimateViewFrames. With no time (or the instant clock) the views take their end frames at once
    // and `finished` is called before the return.
    void Start(std::vector<ViewAnimationRecord> records, double seconds, Finished finished = nullptr);
    // Ends a run where the views stand, without calling its `finished`.
    void Stop();
    bool IsRunning() const;

private:
    void step();

    std::vector<ViewAnimationRecord> m_records;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_previous;
    double m_seconds = 0;
    int m_steps = 0;
    double m_longestStepMs = 0;
    Finished m_finished;
    struct Ticker;
    std::unique_ptr<Ticker> m_ticker;
};

// The same for one window's frame (y-up screen coordinates): the window moves and resizes to `end` and
// its content is repainted at each step.
int AnimateWindowFrame(Window& window, const ViewRect& end, double seconds, double* longestStepMs = nullptr);

// Tests: an instant clock sets the end frames at once (views and windows).
void SetViewAnimationInstant(bool instant);
bool IsViewAnimationInstant();

} // namespace plat
