/*
 * Moves views, or a window, from a start to an end rectangle over a given time, in eased steps on
 * a 16 ms grid. The free functions block the calling thread in one shared loop and repaint by
 * themselves, while the class takes its steps from a timer and only marks its views for the event
 * loop to paint. Progress comes from elapsed time, not from the step count, so slow steps make the
 * motion coarser but not longer by design. The instant flag or a duration of zero or less skips
 * straight to the end.
 */
#include "plat/ViewAnimation.h"

#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "plat/NativeView.h"
#include "plat/Timer.h"
#include "plat/Window.h"

namespace plat
{
namespace
{

// Read only when an animation begins; changing it leaves a running one alone.
std::atomic<bool> g_instant{false};

// Two parabolas that meet at 0.5: 0.25 gives 0.125 and 0.75 gives 0.875. Valid for 0 to 1 only,
// since 1.2 would give 0.92 and move backwards, so callers pass a plain 1.0 from the end on.
double EaseInOut(double t)
{
    return t < 0.5 ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2) / 2;
}

long Mix(long from, long to, double t)
{
    return std::lround(static_cast<double>(from) + (static_cast<double>(to) - static_cast<double>(from)) * t);
}

ViewRect MixRect(const ViewRect& from, const ViewRect& to, double t)
{
    return {Mix(from.x, to.x, t), Mix(from.y, to.y, t), Mix(from.width, to.width, t), Mix(from.height, to.height, t)};
}

// Calls `place` with the progress at each step (a step at most every 16 ms) until the end; answers the steps.
template <class PlaceAt>
int Step(double seconds, double* longestStepMs, PlaceAt place)
{
    using Clock = std::chrono::steady_clock;
    constexpr auto step = std::chrono::milliseconds(16);
    const auto duration = std::chrono::duration<double>(seconds);
    const Clock::time_point start = Clock::now();
    int steps = 0;
    Clock::time_point previous = start;
    for (;;)
    {
        const double t = std::chrono::duration<double>(Clock::now() - start) / duration;
        place(t >= 1.0 ? 1.0 : EaseInOut(t));
        ++steps;
        const Clock::time_point now = Clock::now();
        // Measured from the end of one placement to the end of the next, so it includes both the
        // sleep and the painting.
        if (longestStepMs != nullptr)
            *longestStepMs = std::max(*longestStepMs, std::chrono::duration<double, std::milli>(now - previous).count());
        previous = now;
        if (t >= 1.0)
            break;
        // Sleep to the next step, never past the end.
        const auto next = start + step * steps;
        const auto end = start + std::chrono::duration_cast<Clock::duration>(duration);
        // Grid times count from the start, so sleep errors do not add up; an overdue time returns
        // at once. For 0.04 s the targets are 0, 16, 32 and 40 ms.
        std::this_thread::sleep_until(next < end ? next : end);
    }
    return steps;
}

void Place(const std::vector<ViewAnimationRecord>& records, double t)
{
    for (const ViewAnimationRecord& record : records)
    {
        record.view->SetFrame(MixRect(record.start, record.end, t));
    }
}

} // namespace

void SetViewAnimationInstant(bool instant)
{
    g_instant.store(instant);
}

bool IsViewAnimationInstant()
{
    return g_instant.load();
}

int AnimateViewFrames(const std::vector<ViewAnimationRecord>& records, double seconds, double* longestStepMs)
{
    if (longestStepMs != nullptr)
        *longestStepMs = 0;
    for (const ViewAnimationRecord& record : records)
    {
        // Done before the early returns, so that an instant run shows these views too.
        if (record.fadeIn)
            record.view->SetHidden(false);
    }
    if (records.empty())
        return 0;
    if (g_instant.load() || seconds <= 0)
    {
        Place(records, 1.0);
        return 0;
    }
    return Step(seconds, longestStepMs, [&records](double progress) {
        Place(records, progress);
        // One painting pass per window and step: every view is marked, then one shown view of each window
        // is repainted, which paints all that is marked in its window and puts it on screen once.
        std::vector<QWidget*> windows;
        std::vector<NativeView*> painters;
        for (const ViewAnimationRecord& record : records)
        {
            record.view->Invalidate();
            auto* widget = static_cast<QWidget*>(record.view->NativeHandle());
            // A view that is not on screen cannot stand in for its window, but another view of
            // that window still may.
            if (widget == nullptr || !widget->isVisible())
                continue;
            if (std::find(windows.begin(), windows.end(), widget->window()) == windows.end())
            {
                windows.push_back(widget->window());
                painters.push_back(record.view);
            }
        }
        for (NativeView* view : painters)
            view->Repaint();
    });
}

struct ViewFramesAnimation::Ticker
{
    std::unique_ptr<Timer> timer;
};

ViewFramesAnimation::ViewFramesAnimation() = default;

ViewFramesAnimation::~ViewFramesAnimation()
{
    Stop();
}

// Replaces a running animation, whose callback is dropped uncalled. With nothing to animate, the
// new callback runs before this returns, with zeros.
void ViewFramesAnimation::Start(std::vector<ViewAnimationRecord> records, double seconds, Finished finished)
{
    Stop();
    for (const ViewAnimationRecord& record : records)
    {
        if (record.fadeIn)
            record.view->SetHidden(false);
    }
    if (records.empty() || g_instant.load() || seconds <= 0)
    {
        Place(records, 1.0);
        if (finished)
            finished(0, 0);
        return;
    }
    m_records = std::move(records);
    m_seconds = seconds;
    m_finished = std::move(finished);
    m_steps = 0;
    m_longestStepMs = 0;
    m_start = m_previous = std::chrono::steady_clock::now();
    if (!m_ticker)
    {
        m_ticker = std::make_unique<Ticker>();
        // The callback holds this object's address; the timer is made once and reused by later
        // runs.
        m_ticker->timer = Timer::Create([this] { step(); });
    }
    // Places the views at once and arms the timer for the next step.
    step();
}

void ViewFramesAnimation::Stop()
{
    if (m_ticker)
        m_ticker->timer->Stop();
    m_records.clear();
    m_finished = nullptr;
}

bool ViewFramesAnimation::IsRunning() const
{
    // Start keeps only non-empty records and Stop clears them, so they double as the running flag.
    return !m_records.empty();
}

void ViewFramesAnimation::step()
{
    using Clock = std::chrono::steady_clock;
    constexpr auto stepTime = std::chrono::milliseconds(16);
    const Clock::time_point now = Clock::now();
    const double t = std::chrono::duration<double>(now - m_start).count() / m_seconds;
    Place(m_records, t >= 1.0 ? 1.0 : EaseInOut(t));
    // Marked only: the loop paints them with everything else it has to paint.
    for (const ViewAnimationRecord& record : m_records)
        record.view->Invalidate();
    ++m_steps;
    m_longestStepMs = std::max(m_longestStepMs, std::chrono::duration<double, std::milli>(now - m_previous).count());
    m_previous = now;
    if (t >= 1.0)
    {
        // Callback and figures are taken out before Stop clears the state, so the callback finds
        // the animation stopped and may call Start again.
        const Finished finished = std::move(m_finished);
        const int steps = m_steps;
        const double longest = m_longestStepMs;
        Stop();
        if (finished)
            finished(steps, longest);
        return;
    }
    // The next step on the 16 ms grid, never past the end.
    const auto end = m_start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(m_seconds));
    const auto next = std::min(m_start + stepTime * m_steps, end);
    // Rounded up so the wait does not end before the grid time: 3.2 ms becomes 4. A late step
    // waits zero.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::max(next - Clock::now(), Clock::duration::zero()));
    m_ticker->timer->Start(wait);
}

int AnimateWindowFrame(Window& window, const ViewRect& end, double seconds, double* longestStepMs)
{
    if (longestStepMs != nullptr)
        *longestStepMs = 0;
    if (g_instant.load() || seconds <= 0)
    {
        window.SetFrame(end);
        return 0;
    }
    // Read once, because each step changes the window's frame.
    const ViewRect start = window.Frame();
    return Step(seconds, longestStepMs, [&](double progress) {
        // SetFrame does not ask the delegate's WindowWillResize, but the delegate hears of each
        // changed size or position.
        window.SetFrame(MixRect(start, end, progress));
        window.ContentView().Repaint();
    });
}

} // namespace plat
