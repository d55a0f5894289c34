#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace plat
{

// The user's date and time forms, in strftime notation, from the user's time conventions (LC_ALL,
// LC_TIME, LANG; "C" when the named locale is not installed).
enum class DateTimeForm
{
    Time,          // time of day
    ShortDateTime, // short date followed by the time
    ShortDate,     // numeric date
    LongDate,      // weekday, day, month name and year, ordered as the numeric date orders them
};

std::string UserDateTimeFormat(DateTimeForm form);

// strftime with the user's time conventions. Empty for an empty format or a text that cannot be formed.
std::string FormatDateTime(const std::string& format, const std::tm& when);

// The proleptic Gregorian date of a day counted from 1970-01-01 (day 0).
void CivilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day);

} // namespace plat
