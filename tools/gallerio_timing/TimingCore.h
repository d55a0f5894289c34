#pragma once

// The arithmetic and parsing of the timed driver of the browser's start-up, apart from the processes it
// runs.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace gallerio_timing
{

// Monotonic-clock milliseconds at which the program reached each milestone; empty for one not reached.
struct Milestones
{
    std::optional<double> mapped;
    std::optional<double> firstScreenful;
    std::optional<double> idle;
    std::optional<double> quitRequested;
};

// The "milestones" object of the browser's autotest state; empty when the state has none or it is
// malformed.
std::optional<Milestones> ParseMilestones(const std::string& json);
// The state's top-level "items" count.
std::optional<long> ParseItems(const std::string& json);

struct Spread
{
    double median = 0;
    double min = 0;
    double max = 0;
    std::size_t count = 0;
};

// Empty for no values; the median of an even count is the mean of the middle two.
std::optional<Spread> Summarise(std::vector<double> values);

// A CPU list as taskset takes it ("0-7", "0,2,4-5"); empty when malformed.
std::vector<int> ParseCpuList(const std::string& text);

} // namespace gallerio_timing
