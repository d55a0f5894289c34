#include "plat/ViewAnimation.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "plat/NativeView.h"

namespace plat
{
namespace
{

std::atomic<bool> g_instant{false};

double EaseInOut(double t)
{
    return t < 0.5 ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2) / 2;
}

long Mix(long from, long to, double t)
{
    return std::lround(static_cast<double>(from) + (static_cast<double>(to) - static_cast<double>(from)) * t);
}

void Place(const std::vector<ViewAnimationRecord>& records, double t)
{
    for (const ViewAnimationRecord& record : records)
    {
        record.view->SetFrame({Mix(record.start.x, record.end.x, t), Mix(record.start.y, record.end.y, t),
                               Mix(record.start.width, record.end.width, t),
                               Mix(record.start.height, record.end.height, t)});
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
    using Clock = std::chrono::steady_clock;
    constexpr auto step = std::chrono::milliseconds(16);
    const auto duration = std::chrono::duration<double>(seconds);
    const Clock::time_point start = Clock::now();
    int steps = 0;
    Clock::time_point previous = start;
    for (;;)
    {
        const double t = std::chrono::duration<double>(Clock::now() - start) / duration;
        const double progress = t >= 1.0 ? 1.0 : EaseInOut(t);
        Place(records, progress);
        for (const ViewAnimationRecord& record : records)
            record.view->Repaint();
        ++steps;
        const Clock::time_point now = Clock::now();
        if (longestStepMs != nullptr)
            *longestStepMs = std::max(*longestStepMs, std::chrono::duration<double, std::milli>(now - previous).count());
        previous = now;
        if (t >= 1.0)
            break;
        // Sleep to the next step, never past the end.
        const auto next = start + step * steps;
        const auto end = start + std::chrono::duration_cast<Clock::duration>(duration);
        std::this_thread::sleep_until(next < end ? next : end);
    }
    return steps;
}

} // namespace plat
