/*
 * Records when the program reaches a few milestones and prints the times as JSON. Nothing is
 * recorded until Enable is called, while printing works regardless and shows null for an unmarked
 * milestone. The times come from a steady clock, so they are useful for differences and not as
 * dates.
 */
#include "GaMilestones.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <optional>

namespace
{

using Clock = std::chrono::steady_clock;

// Json pairs names and marks by index, so the order must follow GaMilestone.
constexpr std::array<const char*, static_cast<std::size_t>(GaMilestone::count)> kNames{
    "mapped", "firstScreenful", "idle", "quitRequested"};

bool g_enabled = false;
std::array<std::optional<Clock::time_point>, static_cast<std::size_t>(GaMilestone::count)> g_marks;

std::optional<Clock::time_point>& slot(GaMilestone milestone)
{
    return g_marks[static_cast<std::size_t>(milestone)];
}

} // namespace

namespace GaMilestones
{

void Enable()
{
    g_enabled = true;
}

bool IsEnabled()
{
    return g_enabled;
}

void Mark(GaMilestone milestone)
{
    // The first time stays, except for idle, where the latest one wins.
    if (g_enabled && milestone < GaMilestone::count && (!slot(milestone) || milestone == GaMilestone::idle))
        slot(milestone) = Clock::now();
}

bool IsPending(GaMilestone milestone)
{
    return g_enabled && milestone < GaMilestone::count && !slot(milestone);
}

bool IsScreenful(long shownTiles, long viewTiles, long pastTiles)
{
    // An empty view does not count, and pastTiles can replace a full count but not the need for
    // one shown tile.
    return viewTiles > 0 && shownTiles > 0 && (shownTiles >= std::min(viewTiles, kScreenfulTiles) || pastTiles > 0);
}

std::string Json()
{
    std::string json = "{";
    for (std::size_t i = 0; i < kNames.size(); ++i)
    {
        json += i > 0 ? ", \"" : "\"";
        json += kNames[i];
        json += "\": ";
        if (g_marks[i])
        {
            // Microseconds shown as milliseconds with three decimals.
            const long long us = std::chrono::duration_cast<std::chrono::microseconds>(g_marks[i]->time_since_epoch()).count();
            char text[32];
            // 1234567 microseconds print as 1234.567; the zero padding turns 5 into 0.005.
            std::snprintf(text, sizeof text, "%lld.%03lld", us / 1000, us % 1000);
            json += text;
        }
        else
        {
            json += "null";
        }
    }
    return json + "}";
}

std::string JsonAtQuit()
{
    // A second call keeps the first quit time.
    Mark(GaMilestone::quitRequested);
    return Json();
}

void Reset()
{
    g_enabled = false;
    g_marks = {};
}

} // namespace GaMilestones
