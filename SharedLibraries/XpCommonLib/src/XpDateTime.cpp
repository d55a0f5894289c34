/*
 * Stores a date-time as a count of days from 1899-12-30 with the time of day as the fraction, and
 * converts it to and from calendar fields, Unix seconds and localized text. Below day 0 the
 * fraction still runs forward within the day, so counts there are not linear; comparison and
 * arithmetic first turn a count into a linear moment and turn results back. Each value carries a
 * validity flag beside its count, and field access checks both flag and range. Spans are plain
 * signed lengths in days with a flag of their own.
 */
#include "XpDateTime.h"

#include "plat/DateFormats.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

namespace
{

// The first second of the year 100 and the last second of 9999-12-31. The range holds moments: a count
// of -657434.5 (0100-01-01 12:00) lies below the first count but its moment lies inside.
constexpr double kMinDays = -657434.0;
constexpr double kMaxDays = 2958465.999988426;
// The distance between the ends of the date-time range.
constexpr double kMaxSpan = 3615899.999988426;

constexpr double kHour = 1.0 / 24.0;
constexpr double kMinute = 1.0 / 1440.0;
constexpr double kSecond = 1.0 / 86400.0;
constexpr double kHalfSecond = 1.0 / 172800.0;

// Day 0 (1899-12-30) in days since 1970-01-01.
constexpr long kDay0SinceUnixEpoch = -25569;

constexpr long kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// The continuous position of a day count: before day 0 the time runs forward from the day's start.
double MomentFromCount(double x)
{
    if (x >= 0)
        return x;
    const double day = std::trunc(x);
    return day + (day - x);
}

bool InRange(double days)
{
    const double moment = MomentFromCount(days);
    return moment >= kMinDays && moment <= kMaxDays; // false for NaN
}

// The inverse of MomentFromCount. Example: -0.75 has floor -1 and time 0.25, which gives -1.25. At
// exact midnight the day number itself is returned.
double CountFromMoment(double c)
{
    if (c >= 0)
        return c;
    const double day = std::floor(c);
    const double t = c - day;
    return t > 0 ? day - t : day;
}

// Calendar parts of one moment; dayOfWeek counts from 0 for Sunday to 6 for Saturday.
struct Fields
{
    long year, month, day, hour, minute, second, dayOfWeek;
};

bool ValidFields(long year, long month, long day, long hour, long minute, long second)
{
    if (year < 100 || year > 9999 || month < 1 || month > 12)
        return false;
    // The month has to be checked before this, since GetMonthDays returns 0 for a month outside 1
    // to 12.
    if (day < 1 || day > XpDateTime::GetMonthDays(year, month))
        return false;
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

// Fields must be valid.
double CountFromFields(long year, long month, long day, long hour, long minute, long second)
{
    // year / 4 already counts the leap day of the current year, so January and February of a leap
    // year must take it off again.
    const long leapAdjust = (month <= 2 && XpDateTime::IsLeapYear(year)) ? 1 : 0;
    // The constant makes 1899-12-30 day 0. For 2000-01-01: 730000 + 500 - 20 + 5 + 0 + 1 - 1 -
    // 693959 = 36526.
    const long days = 365 * year + year / 4 - year / 100 + year / 400 + kDaysBeforeMonth[month - 1] + day -
                      leapAdjust - 693959;
    const double t = static_cast<double>(3600 * hour + 60 * minute + second) * kSecond;
    // Before day 0 the time is subtracted, as MomentFromCount expects: 1899-12-29 12:00 is day -1
    // and becomes -1.5.
    return days >= 0 ? days + t : days - t;
}

// The day number and the whole second of the day of a count in range, rounded to the nearest second.
void SplitMoment(double count, long& dayNumber, long& secondOfDay)
{
    // Half a second is added before the floor, so a value just short of midnight moves to the next
    // day: 1.9999999 gives day 2, second 0, not day 1, second 86399.
    const double m = MomentFromCount(count) + kHalfSecond;
    const double day = std::floor(m);
    long s = static_cast<long>((m - day) * 86400.0);
    if (s > 86399)
        s = 86399; // rounding of the fraction, never a real 86400th second
    dayNumber = static_cast<long>(day);
    secondOfDay = s;
}

// Leaves f untouched and returns false when the count is out of range or NaN, so the calendar
// conversion sees only years 100 to 9999.
bool FieldsFromCount(double count, Fields& f)
{
    if (!InRange(count))
        return false;
    long dayNumber = 0;
    long s = 0;
    SplitMoment(count, dayNumber, s);

    std::int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    plat::CivilFromDays(dayNumber + kDay0SinceUnixEpoch, year, month, day);
    f.year = static_cast<long>(year);
    f.month = month;
    f.day = day;
    // 1899-12-30 was a Saturday.
    f.dayOfWeek = ((dayNumber % 7) + 7 + 6) % 7;
    f.hour = s / 3600;
    f.minute = s / 60 % 60;
    f.second = s % 60;
    return true;
}

// Seconds from the start of day 0, linear across it, so two results can be subtracted. Day 1 at
// 00:00:10 gives 86410. The count must be in range.
long long WholeSeconds(double count)
{
    long dayNumber = 0;
    long s = 0;
    SplitMoment(count, dayNumber, s);
    return static_cast<long long>(dayNumber) * 86400 + s;
}

// Only int conversions may reach sscanf: the format decides what is written through our pointers.
bool IsSafeScanFormat(const char* format)
{
    int assigned = 0;
    for (const char* p = format; *p; ++p)
    {
        if (*p != '%')
            continue;
        ++p;
        // "%%" matches a literal percent sign and takes no pointer.
        if (*p == '%')
            continue;
        // A conversion with '*' reads input but stores nothing, so it does not count towards the
        // limit below.
        const bool suppressed = *p == '*';
        if (suppressed)
            ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
        // Length modifiers fail here too: "%ld" would write a long through an int pointer. A lone
        // '%' at the end also fails, before the loop could step past the terminator.
        if (*p != 'd' && *p != 'i' && *p != 'u')
            return false;
        // FromString passes exactly six pointers, so a seventh stored value would have no
        // destination.
        if (!suppressed && ++assigned > 6)
            return false;
    }
    return true;
}

// Converting a double that does not fit into long long is undefined, so such values are clamped
// first. The limits sit slightly inside the true ones, near 9.223e18, and NaN becomes 0.
long long TruncateSaturated(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 9.2e18)
        return LLONG_MAX;
    if (v <= -9.2e18)
        return LLONG_MIN;
    return static_cast<long long>(v);
}

// Fills the C library's form of the fields, with years from 1900, months from 0 and the day of the
// year from 0. The -1 in tm_isdst leaves it to mktime to find out whether summer time applies.
std::tm WallClock(const Fields& f)
{
    std::tm t{};
    t.tm_year = static_cast<int>(f.year - 1900);
    t.tm_mon = static_cast<int>(f.month - 1);
    t.tm_mday = static_cast<int>(f.day);
    t.tm_hour = static_cast<int>(f.hour);
    t.tm_min = static_cast<int>(f.minute);
    t.tm_sec = static_cast<int>(f.second);
    t.tm_wday = static_cast<int>(f.dayOfWeek);
    t.tm_yday = static_cast<int>(XpDateTime::GetTotalDays(f.year, f.month, f.day) - 1);
    t.tm_isdst = -1;
    return t;
}

XpStringT<char> ToXpString(const std::string& s)
{
    return XpStringT<char>(s.c_str());
}

// Two-digit years become four-digit ones; "%%y" is a literal and stays.
std::string WidenYear(const std::string& format)
{
    std::string out;
    out.reserve(format.size());
    for (size_t i = 0; i < format.size(); ++i)
    {
        out += format[i];
        if (format[i] != '%' || i + 1 >= format.size())
            continue;
        // The character after '%' is consumed together with it, which keeps the second sign of
        // "%%" from starting a new conversion. "%d.%m.%y" becomes "%d.%m.%Y".
        const char next = format[++i];
        out += next == 'y' ? 'Y' : next;
    }
    return out;
}

} // namespace

// ---- XpDateTime ----

XpDateTime::XpDateTime() : m_days(0.0), m_valid(false)
{
}

XpDateTime::XpDateTime(const XpDateTime& other) = default;

XpDateTime::XpDateTime(long year, long month, long day, long hour, long minute, long second)
    : m_days(0.0), m_valid(false)
{
    SetDateTime(year, month, day, hour, minute, second);
}

// Takes Unix seconds, unlike the double constructor, which takes a day count. The value starts
// invalid and stays so if the assignment cannot convert the time.
XpDateTime::XpDateTime(const long& seconds) : m_days(0.0), m_valid(false)
{
    *this = seconds;
}

// An out-of-range count is stored as given but marked invalid.
XpDateTime::XpDateTime(double days) : m_days(days), m_valid(InRange(days))
{
}

XpDateTime::~XpDateTime() = default;

XpDateTime& XpDateTime::operator=(const XpDateTime& other) = default;

// Stores the local wall-clock time of the given Unix seconds, so the result depends on the
// process's time zone. If localtime_r fails, the previous value stays.
XpDateTime& XpDateTime::operator=(const long& seconds)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!localtime_r(&t, &local))
        return *this;
    SetDateTime(local.tm_year + 1900L, local.tm_mon + 1L, local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec);
    return *this;
}

XpDateTime& XpDateTime::operator=(double days)
{
    m_days = days;
    m_valid = InRange(days);
    return *this;
}

// On bad fields only the flag changes: the object becomes invalid and m_days keeps its former
// count.
bool XpDateTime::SetDateTime(long year, long month, long day, long hour, long minute, long second)
{
    m_valid = ValidFields(year, month, day, hour, minute, second);
    if (m_valid)
        m_days = CountFromFields(year, month, day, hour, minute, second);
    return m_valid;
}

// Reads up to six integers in the fixed order year, month, day, hour, minute, second. "2024-03-05"
// with "%d-%d-%d" gives that day at 00:00:00. A rejected format or fewer than three numbers leaves
// the value unchanged, while numbers that form no real date make it invalid.
bool XpDateTime::FromString(const XpStringT<char>& text, const XpStringT<char>& format)
{
    if (!IsSafeScanFormat(format.GetBuffer()))
        return false;
    int v[6] = {0, 0, 0, 0, 0, 0};
    const int filled =
        std::sscanf(text.GetBuffer(), format.GetBuffer(), &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    if (filled < 3)
        return false;
    for (int i = filled; i < 6; ++i)
        v[i] = 0;
    return SetDateTime(v[0], v[1], v[2], v[3], v[4], v[5]);
}

XpDateTime XpDateTime::GetNow()
{
    // The type long matters: it selects the constructor for Unix seconds, not the one for a day
    // count.
    const long now = static_cast<long>(std::time(nullptr));
    return XpDateTime(now);
}

bool XpDateTime::IsValid() const
{
    return m_valid;
}

bool XpDateTime::GetDateTime(long& year, long& month, long& day, long& hour, long& minute, long& second,
                             long& dayOfWeek) const
{
    Fields f{};
    // The flag alone is not enough, because += and -= move m_days without updating it;
    // FieldsFromCount checks the range again. On failure the output arguments are left untouched.
    if (!m_valid || !FieldsFromCount(m_days, f))
        return false;
    year = f.year;
    month = f.month;
    day = f.day;
    hour = f.hour;
    minute = f.minute;
    second = f.second;
    dayOfWeek = f.dayOfWeek;
    return true;
}

namespace
{

// Unpacks all fields and lets pick choose one, giving the single-field getters a common failure
// value of -1.
template <typename Pick>
long FieldOf(const XpDateTime& dt, Pick pick)
{
    Fields f{};
    if (!dt.GetDateTime(f.year, f.month, f.day, f.hour, f.minute, f.second, f.dayOfWeek))
        return -1;
    return pick(f);
}

} // namespace

long XpDateTime::GetYear() const
{
    return FieldOf(*this, [](const Fields& f) { return f.year; });
}

long XpDateTime::GetMonth() const
{
    return FieldOf(*this, [](const Fields& f) { return f.month; });
}

long XpDateTime::GetDay() const
{
    return FieldOf(*this, [](const Fields& f) { return f.day; });
}

long XpDateTime::GetHour() const
{
    return FieldOf(*this, [](const Fields& f) { return f.hour; });
}

long XpDateTime::GetMinute() const
{
    return FieldOf(*this, [](const Fields& f) { return f.minute; });
}

long XpDateTime::GetSecond() const
{
    return FieldOf(*this, [](const Fields& f) { return f.second; });
}

long XpDateTime::GetDayOfWeek() const
{
    return FieldOf(*this, [](const Fields& f) { return f.dayOfWeek; });
}

long XpDateTime::GetDayOfYear() const
{
    return FieldOf(*this, [](const Fields& f) { return GetTotalDays(f.year, f.month, f.day); });
}

// Hands out the raw count even when the value is invalid; check IsValid first if that matters.
XpDateTime::operator double() const
{
    return m_days;
}

// The reverse of assigning Unix seconds: the fields are taken as local wall-clock time and mktime
// applies the zone rules. An invalid value gives -1.
XpDateTime::operator long() const
{
    Fields f{};
    if (!GetDateTime(f.year, f.month, f.day, f.hour, f.minute, f.second, f.dayOfWeek))
        return -1;
    std::tm t = WallClock(f);
    return static_cast<long>(std::mktime(&t));
}

long XpDateTime::GmtToLocalTime()
{
    return 0;
}

bool XpDateTime::IsLeapYear(long year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

long XpDateTime::GetMonthDays(long year, long month)
{
    static const long days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    return (month == 2 && IsLeapYear(year)) ? 29 : days[month - 1];
}

// Day of the year counted from 1. 2024-03-01 gives 59 + 1 + 1 = 61. The day is not checked against
// the month's length.
long XpDateTime::GetTotalDays(long year, long month, long day)
{
    if (month < 1 || month > 12)
        return 0;
    return kDaysBeforeMonth[month - 1] + day + ((month > 2 && IsLeapYear(year)) ? 1 : 0);
}

// Compares moments because two counts can name the same one: -0.25 and 0.25 both mean 1899-12-30
// 06:00. The validity flags play no part in this or in the other comparisons.
bool XpDateTime::operator==(const XpDateTime& other) const
{
    return MomentFromCount(m_days) == MomentFromCount(other.m_days);
}

bool XpDateTime::operator!=(const XpDateTime& other) const
{
    return !(*this == other);
}

bool XpDateTime::operator<(const XpDateTime& other) const
{
    return MomentFromCount(m_days) < MomentFromCount(other.m_days);
}

bool XpDateTime::operator>(const XpDateTime& other) const
{
    return MomentFromCount(m_days) > MomentFromCount(other.m_days);
}

bool XpDateTime::operator<=(const XpDateTime& other) const
{
    return MomentFromCount(m_days) <= MomentFromCount(other.m_days);
}

bool XpDateTime::operator>=(const XpDateTime& other) const
{
    return MomentFromCount(m_days) >= MomentFromCount(other.m_days);
}

// The sum has to be made on moments. 1899-12-29 06:00 is -1.25; half a day later is moment -0.25,
// stored as -1.75, which is 18:00 that day. Adding 0.5 to the count itself would give -0.75, a day
// too late. The new object's flag follows from its range.
XpDateTime XpDateTime::operator+(XpDateTimeSpan span) const
{
    return XpDateTime(CountFromMoment(MomentFromCount(m_days) + static_cast<double>(span)));
}

XpDateTime XpDateTime::operator-(XpDateTimeSpan span) const
{
    return XpDateTime(CountFromMoment(MomentFromCount(m_days) - static_cast<double>(span)));
}

XpDateTime& XpDateTime::operator+=(XpDateTimeSpan span)
{
    m_days = CountFromMoment(MomentFromCount(m_days) + static_cast<double>(span));
    return *this;
}

XpDateTime& XpDateTime::operator-=(XpDateTimeSpan span)
{
    m_days = CountFromMoment(MomentFromCount(m_days) - static_cast<double>(span));
    return *this;
}

// Unlike +=, this sets the flag anew from the resulting count and returns it. Negative arguments
// shift backward.
bool XpDateTime::ShiftToFoward(long hours, long minutes, long seconds)
{
    // In doubles: huge arguments must not overflow the integer sum.
    const double shift = (3600.0 * hours + 60.0 * minutes + static_cast<double>(seconds)) / 86400.0;
    m_days = CountFromMoment(MomentFromCount(m_days) + shift);
    m_valid = InRange(m_days);
    return m_valid;
}

bool XpDateTime::ShiftToBackward(long hours, long minutes, long seconds)
{
    const double shift = (3600.0 * hours + 60.0 * minutes + static_cast<double>(seconds)) / 86400.0;
    m_days = CountFromMoment(MomentFromCount(m_days) - shift);
    m_valid = InRange(m_days);
    return m_valid;
}

// Signed length in days, negative when this date is the earlier one. Validity of the two dates is
// not looked at; Span does check it.
XpDateTimeSpan XpDateTime::operator-(const XpDateTime& other) const
{
    return XpDateTimeSpan(MomentFromCount(m_days) - MomentFromCount(other.m_days));
}

bool XpDateTime::Span(const XpDateTime& other, long long& seconds) const
{
    // A value moved out of the range by += names no real second.
    if (!m_valid || !other.m_valid || !InRange(m_days) || !InRange(other.m_days))
    {
        seconds = 0;
        return false;
    }
    // Each end is rounded to its own second before subtracting, so the difference agrees with the
    // fields GetDateTime returns for the two dates.
    seconds = WholeSeconds(m_days) - WholeSeconds(other.m_days);
    return true;
}

XpStringT<char> XpDateTime::GetLocalizedDateString(DateFormat format) const
{
    return _XpDateTimeSub_Mac().GetLocalizedDateString(*this, format);
}

XpStringT<char> XpDateTime::GetLocalizedTimeString(TimeFormat, bool) const
{
    return _XpDateTimeSub_Mac().GetLocalizedTimeString(*this);
}

XpStringT<char> XpDateTime::GetLocalizedDateTimeString(DateFormat, TimeFormat, bool) const
{
    return _XpDateTimeSub_Mac().GetLocalizedDateTimeString(*this);
}

// Counts from 0 for Sunday, as GetDayOfWeek does; a number outside 0 to 6 gives an empty string.
// The tm needs no real date because the weekday name depends on tm_wday alone.
XpStringT<char> XpDateTime::GetLocalizedWeekdayString(long dayOfWeek, bool abbreviated)
{
    if (dayOfWeek < 0 || dayOfWeek > 6)
        return XpStringT<char>();
    std::tm t{};
    t.tm_wday = static_cast<int>(dayOfWeek);
    return ToXpString(plat::FormatDateTime(abbreviated ? "%a" : "%A", t));
}

XpStringT<char> XpDateTime::GetLocalizedMonthString(long month, bool abbreviated)
{
    if (month < 1 || month > 12)
        return XpStringT<char>();
    std::tm t{};
    t.tm_mon = static_cast<int>(month - 1);
    return ToXpString(plat::FormatDateTime(abbreviated ? "%b" : "%B", t));
}

// ---- _XpDateTimeSub_Mac ----

namespace
{

// Whether a conversion of format may read the zone fields: the zone itself, the seconds since the
// epoch, and those the locale expands to formats of its own. Any letter of them counts, even outside a
// conversion: a needless look-up is only slower.
bool MayShowZone(const std::string& format)
{
    return format.find_first_of("zZsc+xXr") != std::string::npos;
}

// Shared path of the localized strings: fields, then the user's format, then the text. An invalid
// date gives an empty string.
XpStringT<char> FormatLocal(const XpDateTime& date, plat::DateTimeForm form, bool widenYear)
{
    Fields f{};
    if (!date.GetDateTime(f.year, f.month, f.day, f.hour, f.minute, f.second, f.dayOfWeek))
        return XpStringT<char>();
    std::tm t = WallClock(f);
    std::string format = plat::UserDateTimeFormat(form);
    if (widenYear)
        format = WidenYear(format);
    // The zone of that wall-clock time, for formats that show it; the fields themselves stay. Looking it
    // up reads the zone rules each time, the most of a date's cost when a grid draws a column of them.
    if (MayShowZone(format))
    {
        // mktime may normalize the fields it is given, for example an hour skipped when summer
        // time starts, so it works on a copy.
        std::tm probe = t;
        // A result of -1 from mktime can be a real time, so it cannot signal failure. A successful
        // call sets tm_wday to 0 to 6; if it is still -1, the lookup failed and no zone data is
        // copied.
        probe.tm_wday = -1;
        std::mktime(&probe);
        if (probe.tm_wday >= 0)
        {
            t.tm_isdst = probe.tm_isdst;
            t.tm_gmtoff = probe.tm_gmtoff;
            t.tm_zone = probe.tm_zone;
        }
    }
    return ToXpString(plat::FormatDateTime(format, t));
}

} // namespace

XpStringT<char> _XpDateTimeSub_Mac::GetLocalizedDateString(const XpDateTime& date,
                                                           XpDateTime::DateFormat format) const
{
    return FormatLocal(date, format == 0 ? plat::DateTimeForm::ShortDate : plat::DateTimeForm::LongDate,
                       true);
}

XpStringT<char> _XpDateTimeSub_Mac::GetLocalizedTimeString(const XpDateTime& date) const
{
    return FormatLocal(date, plat::DateTimeForm::Time, false);
}

XpStringT<char> _XpDateTimeSub_Mac::GetLocalizedDateTimeString(const XpDateTime& date) const
{
    return FormatLocal(date, plat::DateTimeForm::ShortDateTime, true);
}

// ---- XpDateTimeSpan ----

XpDateTimeSpan::XpDateTimeSpan() : m_valid(true), m_span(0.0)
{
}

XpDateTimeSpan::XpDateTimeSpan(double days) : m_valid(true), m_span(days)
{
    checkRange();
}

XpDateTimeSpan::XpDateTimeSpan(long days, long hours, long minutes, long seconds) : m_valid(true), m_span(0.0)
{
    SetDateTimeSpan(days, hours, minutes, seconds);
}

XpDateTimeSpan::~XpDateTimeSpan() = default;

XpDateTimeSpan& XpDateTimeSpan::operator=(double days)
{
    m_span = days;
    m_valid = true;
    return checkRange();
}

// Adds the parts up in days, so they may exceed their usual ranges or be negative: 0 days and 30
// hours give 1.25.
XpDateTimeSpan& XpDateTimeSpan::SetDateTimeSpan(long days, long hours, long minutes, long seconds)
{
    m_span = static_cast<double>(days) + hours * kHour + minutes * kMinute + seconds * kSecond;
    m_valid = true;
    return checkRange();
}

// Only ever clears the flag, so callers that store a fresh length set it to true first. The
// negated test also catches NaN, for which both comparisons are false.
XpDateTimeSpan& XpDateTimeSpan::checkRange()
{
    if (!(m_span >= -kMaxSpan && m_span <= kMaxSpan))
        m_valid = false;
    return *this;
}

XpDateTimeSpan::operator double() const
{
    return m_span;
}

namespace
{

// The length moved half a second away from zero, so whole seconds survive truncation.
double Rounded(double span)
{
    return span >= 0 ? span + kHalfSecond : span - kHalfSecond;
}

} // namespace

long XpDateTimeSpan::GetDays() const
{
    return static_cast<long>(TruncateSaturated(m_span));
}

long XpDateTimeSpan::GetTotalDays() const
{
    return static_cast<long>(TruncateSaturated(Rounded(m_span)));
}

long XpDateTimeSpan::GetTotalHours() const
{
    return static_cast<long>(TruncateSaturated(Rounded(m_span) * 24.0));
}

long long XpDateTimeSpan::GetTotalMinutes() const
{
    return TruncateSaturated(Rounded(m_span) * 1440.0);
}

long long XpDateTimeSpan::GetTotalSeconds() const
{
    return TruncateSaturated(Rounded(m_span) * 86400.0);
}

// The hours left over after whole days, with the sign of the span: -1.25 days is -30 hours in
// total, and -30 % 24 is -6. GetMinutes and GetSeconds work the same way with 60.
long XpDateTimeSpan::GetHours() const
{
    return static_cast<long>(TruncateSaturated(Rounded(m_span) * 24.0) % 24);
}

long long XpDateTimeSpan::GetMinutes() const
{
    return TruncateSaturated(Rounded(m_span) * 1440.0) % 60;
}

long long XpDateTimeSpan::GetSeconds() const
{
    return TruncateSaturated(Rounded(m_span) * 86400.0) % 60;
}

// The flags must agree as well, so a valid span never equals an invalid one of the same length.
bool XpDateTimeSpan::operator==(const XpDateTimeSpan& other) const
{
    return m_valid == other.m_valid && m_span == other.m_span;
}

bool XpDateTimeSpan::operator!=(const XpDateTimeSpan& other) const
{
    return !(*this == other);
}

// An invalid span is neither less nor greater than another. <= and >= also accept equality, so two
// invalid spans of the same length satisfy both.
bool XpDateTimeSpan::operator<(const XpDateTimeSpan& other) const
{
    return m_valid && other.m_valid && m_span < other.m_span;
}

bool XpDateTimeSpan::operator>(const XpDateTimeSpan& other) const
{
    return m_valid && other.m_valid && m_span > other.m_span;
}

bool XpDateTimeSpan::operator<=(const XpDateTimeSpan& other) const
{
    return *this < other || *this == other;
}

bool XpDateTimeSpan::operator>=(const XpDateTimeSpan& other) const
{
    return *this > other || *this == other;
}

XpDateTimeSpan XpDateTimeSpan::operator-() const
{
    return XpDateTimeSpan(-m_span);
}

XpDateTimeSpan XpDateTimeSpan::operator+(const XpDateTimeSpan& other) const
{
    XpDateTimeSpan result(*this);
    result += other;
    return result;
}

XpDateTimeSpan XpDateTimeSpan::operator-(const XpDateTimeSpan& other) const
{
    XpDateTimeSpan result(*this);
    result -= other;
    return result;
}

// An invalid operand makes the result invalid with length 0, so the state carries through a chain
// of sums. A sum beyond the limit is flagged but keeps its length.
XpDateTimeSpan& XpDateTimeSpan::operator+=(const XpDateTimeSpan& other)
{
    if (!m_valid || !other.m_valid)
    {
        m_valid = false;
        m_span = 0.0;
        return *this;
    }
    m_span += other.m_span;
    return checkRange();
}

XpDateTimeSpan& XpDateTimeSpan::operator-=(const XpDateTimeSpan& other)
{
    if (!m_valid || !other.m_valid)
    {
        m_valid = false;
        m_span = 0.0;
        return *this;
    }
    m_span -= other.m_span;
    return checkRange();
}

// ---- StopWatch ----

StopWatch::StopWatch(XpStringT<char>)
{
}
