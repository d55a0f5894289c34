/*
 * Supplies the user's date and time patterns, formats a broken-down time with such a pattern, and
 * turns day counts into calendar dates. Patterns and formatting share one locale object, made on
 * first use, so a result of UserDateTimeFormat can go straight into FormatDateTime. The day
 * conversion is plain arithmetic and needs no locale.
 */
#include "plat/DateFormats.h"

#include <langinfo.h>
#include <locale.h>

#include <string_view>
#include <vector>

namespace plat
{

namespace
{

// Falls back from the environment's locale to C.UTF-8 and then to C. The result is kept for the
// life of the process and may be null, in which case callers use the global locale.
locale_t UserTimeLocale()
{
    static const locale_t loc = []
    {
        locale_t l = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, "", static_cast<locale_t>(0));
        if (!l)
            l = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (!l)
            l = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
        return l;
    }();
    return loc;
}

std::string LangInfo(nl_item item)
{
    const locale_t loc = UserTimeLocale();
    const char* text = loc ? nl_langinfo_l(item, loc) : nl_langinfo(item);
    return text ? std::string(text) : std::string();
}

// Position of the first conversion in `format` among `conversions`, or npos.
size_t FirstConversion(const std::string& format, const char* conversions)
{
    for (size_t i = 0; i + 1 < format.size(); ++i)
    {
        if (format[i] != '%')
            continue;
        size_t j = i + 1;
        if (format[j] == '%')
        {
            // Jumping over both signs keeps the d in "%%d" from being read as a day.
            i = j;
            continue;
        }
        // Skip glibc flags, width and the E/O modifiers.
        while (j < format.size() &&
               std::string_view("-_0^#EO123456789").find(format[j]) != std::string_view::npos)
            ++j;
        if (j < format.size() && std::string_view(conversions).find(format[j]) != std::string_view::npos)
            return i;
    }
    return std::string::npos;
}

// The locale gives no long date form; build one with its names in the order of its numeric date.
std::string LongDateFormat()
{
    std::string numeric = LangInfo(D_FMT);
    // %D and %F stand for whole dates; spelled out, they let the searches below see the order of
    // the parts.
    if (numeric.find("%D") != std::string::npos)
        numeric = "%m/%d/%y";
    if (numeric.find("%F") != std::string::npos)
        numeric = "%Y-%m-%d";
    const size_t day = FirstConversion(numeric, "de");
    const size_t month = FirstConversion(numeric, "mbBh");
    const size_t year = FirstConversion(numeric, "yYCG");
    // "%Y-%m-%d" is caught here; "%d.%m.%Y" has its day at 0 and month at 3 and takes the next
    // form; "%m/%d/%y" falls through to the last.
    if (year != std::string::npos && (day == std::string::npos || year < day) &&
        (month == std::string::npos || year < month))
        return "%A, %Y %B %-d";
    if (day != std::string::npos && month != std::string::npos && day < month)
        return "%A, %-d %B %Y";
    return "%A, %B %-d, %Y";
}

} // namespace

std::string UserDateTimeFormat(DateTimeForm form)
{
    switch (form)
    {
    case DateTimeForm::Time:
        return LangInfo(T_FMT);
    case DateTimeForm::ShortDateTime:
        return LangInfo(D_FMT) + " " + LangInfo(T_FMT);
    case DateTimeForm::ShortDate:
        return LangInfo(D_FMT);
    case DateTimeForm::LongDate:
        return LongDateFormat();
    }
    return std::string();
}

std::string FormatDateTime(const std::string& format, const std::tm& when)
{
    if (format.empty())
        return std::string();
    const locale_t loc = UserTimeLocale();
    // strftime answers 0 both for "too small" and for an empty result; stop growing at a sane bound.
    for (size_t size = 256; size <= 65536; size *= 4)
    {
        // Five sizes are tried at most: 256, 1024, 4096, 16384 and 65536.
        std::vector<char> buffer(size);
        const size_t n = loc ? strftime_l(buffer.data(), size, format.c_str(), &when, loc)
                             : strftime(buffer.data(), size, format.c_str(), &when);
        if (n > 0)
            return std::string(buffer.data(), n);
    }
    return std::string();
}

// Day 0 is 1970-01-01. Years are counted from March, which puts the leap day at the end.
void CivilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day)
{
    // Eras of 400 years, each 146097 days long, counted from 0000-03-01.
    days += 719468;
    // Division truncates toward zero, so negative counts are shifted to round down: -1 gives era
    // -1, day 146096.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months from March on repeat in groups of five with 153 days; mp 0 is March. For day 0 above,
    // dayOfEra is 135080, yearOfEra 369, dayOfYear 306 and mp 10, which gives day 1, month 1.
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the next calendar year: 369 + 1600 + 1 = 1970.
    year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2);
}

} // namespace plat
