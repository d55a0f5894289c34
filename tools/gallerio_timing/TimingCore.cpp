/*
 * Pulls milestones and an item count out of the browser's state text, reduces samples to median,
 * minimum and maximum, and expands CPU lists. The JSON is searched as plain text rather than
 * parsed in full: ParseMilestones fixes the bounds of its object and NumberAt looks up each key
 * between them, while ParseItems searches the whole text. Malformed input gives an empty result,
 * not an exception.
 */
#include "TimingCore.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace gallerio_timing
{

namespace
{

constexpr int kMaxCpu = 4095;

// Returns text.size() when only space is left, so callers check the result against their bound
// before using it.
std::size_t SkipSpace(const std::string& text, std::size_t at)
{
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    return at;
}

// The value after `"key":` inside [from, to): a number, or null (an engaged empty optional); nothing
// when the key is missing or its value is neither.
std::optional<std::optional<double>> NumberAt(const std::string& text, const std::string& key, std::size_t from,
                                              std::size_t to)
{
    // The quotes are part of the search, so "idle" does not match inside a longer key.
    const std::string quoted = "\"" + key + "\"";
    std::size_t at = text.find(quoted, from);
    if (at == std::string::npos || at >= to)
        return std::nullopt;
    at = SkipSpace(text, at + quoted.size());
    if (at >= to || text[at] != ':')
        return std::nullopt;
    at = SkipSpace(text, at + 1);
    if (at < to && text.compare(at, 4, "null") == 0)
        return std::optional<double>();
    // Checking the first character keeps out forms strtod would take but JSON does not, such as
    // "inf", "nan" or a leading plus.
    if (at >= to || !(std::isdigit(static_cast<unsigned char>(text[at])) || text[at] == '-'))
        return std::nullopt;
    const char* begin = text.c_str() + at;
    char* end = nullptr;
    // strtod leaves errno alone on success, so a stale value would reject a good number.
    errno = 0;
    const double value = std::strtod(begin, &end);
    if (end == begin || errno != 0 || !std::isfinite(value))
        return std::nullopt;
    return std::optional<double>(value);
}

} // namespace

std::optional<Milestones> ParseMilestones(const std::string& json)
{
    std::size_t at = json.find("\"milestones\"");
    if (at == std::string::npos)
        return std::nullopt;
    at = SkipSpace(json, at + std::strlen("\"milestones\""));
    if (at >= json.size() || json[at] != ':')
        return std::nullopt;
    at = SkipSpace(json, at + 1);
    if (at >= json.size() || json[at] != '{')
        return std::nullopt;
    // The first closing brace ends the object, so this relies on the milestones holding no nested
    // object.
    const std::size_t end = json.find('}', at);
    if (end == std::string::npos)
        return std::nullopt;
    Milestones milestones;
    const struct
    {
        const char* key;
        std::optional<double> Milestones::*field;
    } keys[] = {{"mapped", &Milestones::mapped},
                {"firstScreenful", &Milestones::firstScreenful},
                {"idle", &Milestones::idle},
                {"quitRequested", &Milestones::quitRequested}};
    for (const auto& key : keys)
    {
        const std::optional<std::optional<double>> value = NumberAt(json, key.key, at, end);
        // A missing key fails the whole parse, whereas null passes and leaves that field empty.
        if (!value)
            return std::nullopt;
        milestones.*key.field = *value;
    }
    return milestones;
}

std::optional<long> ParseItems(const std::string& json)
{
    const std::optional<std::optional<double>> value = NumberAt(json, "items", 0, json.size());
    if (!value || !*value || **value < 0 || **value != std::floor(**value))
        return std::nullopt;
    return static_cast<long>(**value);
}

std::optional<Spread> Summarise(std::vector<double> values)
{
    if (values.empty())
        return std::nullopt;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    Spread spread;
    spread.count = n;
    spread.min = values.front();
    spread.max = values.back();
    // Needs the sorted order: 1, 2, 4, 9 gives (2 + 4) / 2 = 3.
    spread.median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return spread;
}

std::vector<int> ParseCpuList(const std::string& text)
{
    std::vector<int> cpus;
    std::size_t at = 0;
    while (at < text.size())
    {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        const std::string part = text.substr(at, comma - at);
        const std::size_t dash = part.find('-');
        // Without a dash, substr takes the whole part, so "7" becomes the range 7 to 7.
        const std::string first = part.substr(0, dash);
        const std::string last = dash == std::string::npos ? first : part.substr(dash + 1);
        const auto number = [](const std::string& digits) {
            // Four digits at most keeps atoi within int.
            if (digits.empty() || digits.size() > 4 ||
                !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return -1;
            const int value = std::atoi(digits.c_str());
            return value <= kMaxCpu ? value : -1;
        };
        const int low = number(first), high = number(last);
        // Also catches a bad upper end, since -1 is below any valid low.
        if (low < 0 || high < low)
            return {};
        for (int cpu = low; cpu <= high; ++cpu)
            cpus.push_back(cpu);
        at = comma + 1;
        if (comma == text.size() - 1)
            return {}; // a trailing comma
    }
    // Overlapping parts may repeat a CPU: "0-2,1" ends as 0, 1, 2.
    std::sort(cpus.begin(), cpus.end());
    cpus.erase(std::unique(cpus.begin(), cpus.end()), cpus.end());
    return cpus;
}

} // namespace gallerio_timing
