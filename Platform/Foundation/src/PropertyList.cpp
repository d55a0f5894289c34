/*
 * Turns XML property lists into PlistValue trees or a stream of sink calls, and writes trees back
 * as XML. Reading tries StreamReader first, which goes once over the text; in the calls that build
 * a tree, what it declines goes to pugixml and Reader, which give the final value or error. Both
 * readers share the parsers for text, numbers, dates and base64, which keeps their results alike.
 * Files are read into a large private mapping whose passed pages can be given back along the way;
 * if that happened before the fallback, the file is read again.
 */
#include "plat/PropertyList.h"
#include "plat/DateFormats.h"

#include <fcntl.h>
#include <locale.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <numeric>

#include <pugixml.hpp>

namespace plat
{

// PlistValue -------------------------------------------------------------------------------------

namespace
{

// Returned by reference when a getter is asked for another kind than the value holds. They live as
// long as the program, so the reference does not dangle.
const std::string kNoString;
const PlistBytes kNoBytes;
const PlistArray kNoArray;
const PlistDictionary kNoDictionary;

} // namespace

// A fresh value is an empty dictionary, so Set() works on it directly.
PlistValue::PlistValue() : m_storage(std::in_place_index<7>)
{
}

PlistValue PlistValue::MakeBoolean(bool value)
{
    return PlistValue(std::in_place_index<0>, value);
}

// Negative values keep their two's complement bits with the flag false: -1 is stored as sixty-four
// set bits.
PlistValue PlistValue::MakeInteger(std::int64_t value)
{
    return PlistValue(std::in_place_index<1>, Integer{static_cast<std::uint64_t>(value), false});
}

// The flag is set from 2^63 up. It tells 2^64 - 1 from -1, whose bits are the same, while 5 made
// here gets the same bits and flag as 5 made by MakeInteger().
PlistValue PlistValue::MakeUnsignedInteger(std::uint64_t value)
{
    return PlistValue(
        std::in_place_index<1>,
        Integer{value, value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())});
}

PlistValue PlistValue::MakeReal(double value)
{
    return PlistValue(std::in_place_index<2>, value);
}

PlistValue PlistValue::MakeString(std::string value)
{
    return PlistValue(std::in_place_index<3>, std::move(value));
}

PlistValue PlistValue::MakeDate(double secondsSince1970)
{
    return PlistValue(std::in_place_index<4>, DateSeconds{secondsSince1970});
}

PlistValue PlistValue::MakeData(PlistBytes value)
{
    return PlistValue(std::in_place_index<5>, std::move(value));
}

PlistValue PlistValue::MakeArray(PlistArray elements)
{
    return PlistValue(std::in_place_index<6>, std::move(elements));
}

PlistValue PlistValue::MakeDictionary(PlistDictionary entries)
{
    return PlistValue(std::in_place_index<7>, std::move(entries));
}

bool PlistValue::GetBoolean() const
{
    const bool* value = std::get_if<0>(&m_storage);
    return value ? *value : false;
}

// Gives 0 for another kind and clamps what does not fit: 2^63 reads as 2^63 - 1.
// IsUnsignedInteger() tells when GetUnsignedInteger() has to be asked instead.
std::int64_t PlistValue::GetInteger() const
{
    const Integer* value = std::get_if<1>(&m_storage);
    if (value == nullptr)
    {
        return 0;
    }
    return value->m_aboveSigned ? std::numeric_limits<std::int64_t>::max()
                                : static_cast<std::int64_t>(value->m_bits);
}

bool PlistValue::IsUnsignedInteger() const
{
    const Integer* value = std::get_if<1>(&m_storage);
    return value != nullptr && value->m_aboveSigned;
}

// A negative integer comes back as its bits, so -1 reads as 2^64 - 1; GetInteger() gives its
// signed value.
std::uint64_t PlistValue::GetUnsignedInteger() const
{
    const Integer* value = std::get_if<1>(&m_storage);
    return value ? value->m_bits : 0;
}

double PlistValue::GetReal() const
{
    const double* value = std::get_if<2>(&m_storage);
    return value ? *value : 0.0;
}

const std::string& PlistValue::GetString() const
{
    const std::string* value = std::get_if<3>(&m_storage);
    return value ? *value : kNoString;
}

double PlistValue::GetDate() const
{
    const DateSeconds* value = std::get_if<4>(&m_storage);
    return value ? value->m_seconds : 0.0;
}

const PlistBytes& PlistValue::GetData() const
{
    const PlistBytes* value = std::get_if<5>(&m_storage);
    return value ? *value : kNoBytes;
}

const PlistArray& PlistValue::GetArray() const
{
    const PlistArray* value = std::get_if<6>(&m_storage);
    return value ? *value : kNoArray;
}

const PlistDictionary& PlistValue::GetDictionary() const
{
    const PlistDictionary* value = std::get_if<7>(&m_storage);
    return value ? *value : kNoDictionary;
}

// Null for another kind, unlike GetArray(): the shared empty array must not be handed out for
// changing.
PlistArray* PlistValue::MutableArray()
{
    return std::get_if<6>(&m_storage);
}

PlistDictionary* PlistValue::MutableDictionary()
{
    return std::get_if<7>(&m_storage);
}

// A linear search in stored order, giving the first match. For another kind than a dictionary the
// empty one is searched and the answer is null. The pointer is good until the dictionary is
// changed.
const PlistValue* PlistValue::Find(std::string_view key) const
{
    for (const auto& entry : GetDictionary())
    {
        if (entry.first == key)
        {
            return &entry.second;
        }
    }
    return nullptr;
}

// Replaces in place, so a key keeps its position; a new key goes to the end. A value of another
// kind is left as it is and the answer is false.
bool PlistValue::Set(std::string key, PlistValue value)
{
    PlistDictionary* entries = MutableDictionary();
    if (!entries)
    {
        return false;
    }
    for (auto& entry : *entries)
    {
        if (entry.first == key)
        {
            entry.second = std::move(value);
            return true;
        }
    }
    entries->emplace_back(std::move(key), std::move(value));
    return true;
}

bool operator==(const PlistValue& a, const PlistValue& b)
{
    return a.m_storage == b.m_storage;
}

// Text ---------------------------------------------------------------------------------------------

namespace
{

bool IsXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsXmlSpace(text.front()))
    {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsXmlSpace(text.back()))
    {
        text.remove_suffix(1);
    }
    return text;
}

// True for an empty piece too, so an empty CDATA section counts as space between elements.
bool IsAllSpace(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), IsXmlSpace);
}

// XML 1.0 leaves out most control characters, the surrogates 0xD800 to 0xDFFF, and 0xFFFE and
// 0xFFFF. A NUL is refused here as well, even when spelled as a reference.
bool IsXmlChar(std::uint32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

bool IsContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Well-formed UTF-8 (no overlong forms, no surrogates) of characters XML 1.0 allows.
bool IsXmlText(std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end)
    {
        const unsigned char c = *p;
        if (c < 0x80)
        {
            if (!IsXmlChar(c))
            {
                return false;
            }
            ++p;
            continue;
        }
        std::uint32_t code;
        int extra;
        // The second byte's range depends on the first; later bytes take the plain 0x80 to 0xBF.
        // The narrower ranges set below keep out overlong forms (E0 with less than A0, F0 with
        // less than 90), surrogates (ED above 9F) and codes above 0x10FFFF (F4 above 8F).
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        // C0 and C1 could do no more than spell ASCII the long way, so two-byte forms start at C2.
        if (c >= 0xC2 && c <= 0xDF)
        {
            code = c & 0x1F;
            extra = 1;
        }
        else if (c >= 0xE0 && c <= 0xEF)
        {
            code = c & 0x0F;
            extra = 2;
            low = c == 0xE0 ? 0xA0 : 0x80;
            high = c == 0xED ? 0x9F : 0xBF;
        }
        else if (c >= 0xF0 && c <= 0xF4)
        {
            code = c & 0x07;
            extra = 3;
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        }
        else
        {
            return false;
        }
        // The length is checked first, so p[1] is not read past the end: with extra at 2, at least
        // three bytes must be left.
        if (end - p <= extra || p[1] < low || p[1] > high)
        {
            return false;
        }
        for (int k = 1; k <= extra; ++k)
        {
            if (!IsContinuation(p[k]))
            {
                return false;
            }
            // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
            code = (code << 6) | (p[k] & 0x3F);
        }
        if (!IsXmlChar(code))
        {
            return false;
        }
        p += extra + 1;
    }
    return true;
}

// The caller has checked the code with IsXmlChar(), so it fits the four-byte form at most. 0xE9,
// for example, becomes C3 A9.
void AppendUtf8(std::uint32_t code, std::string& out)
{
    if (code < 0x80)
    {
        out += static_cast<char>(code);
    }
    else if (code < 0x800)
    {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    else if (code < 0x10000)
    {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Character data as the parser left it (references not yet replaced), decoded onto `out`.
bool AppendCharacterData(std::string_view raw, std::string& out)
{
    // Copies the stretches between references whole and replaces each reference at its place. On a
    // bad reference the answer is false and `out` keeps what was decoded before it; the callers
    // give up the element then.
    std::size_t i = 0;
    while (i < raw.size())
    {
        const std::size_t amp = raw.find('&', i);
        if (amp == std::string_view::npos)
        {
            out.append(raw.substr(i));
            break;
        }
        out.append(raw.substr(i, amp - i));
        const std::size_t semicolon = raw.find(';', amp);
        if (semicolon == std::string_view::npos)
        {
            return false;
        }
        const std::string_view name = raw.substr(amp + 1, semicolon - amp - 1);
        if (name == "lt")
        {
            out += '<';
        }
        else if (name == "gt")
        {
            out += '>';
        }
        else if (name == "amp")
        {
            out += '&';
        }
        else if (name == "quot")
        {
            out += '"';
        }
        else if (name == "apos")
        {
            out += '\'';
        }
        else if (name.size() >= 2 && name.size() <= 10 && name[0] == '#')
        {
            // At least one character follows the "#", so digits[0] exists. Ten characters leave
            // room for eight hexadecimal digits after "#x"; longer spellings are refused, even
            // with leading zeros.
            std::string_view digits = name.substr(1);
            int base = 10;
            if (digits[0] == 'x')
            {
                base = 16;
                digits.remove_prefix(1);
            }
            std::uint32_t code = 0;
            const auto [end, error] =
                std::from_chars(digits.data(), digits.data() + digits.size(), code, base);
            // An unsigned from_chars() takes no sign and reports overflow, and the end check
            // refuses trailing characters, as in "#x4g". The references "#65" and "#x41" both give
            // "A".
            if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() ||
                !IsXmlChar(code))
            {
                return false;
            }
            AppendUtf8(code, out);
        }
        else
        {
            return false;
        }
        i = semicolon + 1;
    }
    return true;
}

// Dates ----------------------------------------------------------------------------------------

constexpr std::int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day)
{
    // Counts years from March, so the leap day is the last day of its year and the month lengths
    // follow one formula. January and February belong to the year before.
    year -= month <= 2;
    // Eras are blocks of 400 years or 146097 days. Taking off 399 makes the division round down
    // for negative years, so yearOfEra stays within 0 to 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // Days since 1 March: with March as month 0, (153 * m + 2) / 5 gives 0, 31, 61 and 92 for
    // March to June.
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 719468 is the count for 1970-01-01 itself: year 1969 in era 4, yearOfEra 369, dayOfYear 306,
    // dayOfEra 135080, and 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

bool IsLeap(std::int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned DaysInMonth(std::int64_t year, unsigned month)
{
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be 1 to 12; ParseDate() tests that before it asks.
    return month == 2 && IsLeap(year) ? 29 : days[month - 1];
}

// The moments the writer can spell: 0001-01-01T00:00:00Z to 9999-12-31T23:59:59Z.
const double kFirstWritableSecond = -62135596800.0;
const double kLastWritableSecond = 253402300799.0;

// YYYY[-MM[-DD[THH[:MM[:SS[.fff]]]]]]Z
bool ParseDate(std::string_view text, double& seconds)
{
    text = Trim(text);
    std::size_t i = 0;
    // Reads exactly `width` digits at i and moves past them. The subtraction cannot wrap, since i
    // stays within the text.
    auto number = [&](std::size_t width, int& value)
    {
        if (text.size() - i < width)
        {
            return false;
        }
        value = 0;
        for (std::size_t k = 0; k < width; ++k, ++i)
        {
            if (text[i] < '0' || text[i] > '9')
            {
                return false;
            }
            value = value * 10 + (text[i] - '0');
        }
        return true;
    };
    // Fields left out keep these starting values: "2024-05Z" means 2024-05-01T00:00:00.
    int fields[6] = {0, 1, 1, 0, 0, 0};
    if (!number(4, fields[0]))
    {
        return false;
    }
    static const char separators[] = {'-', '-', 'T', ':', ':'};
    int count = 1;
    // A field is read when its own separator stands before it, so the date can stop early but not
    // skip a part. separators[count - 1] belongs to fields[count].
    while (count < 6 && i < text.size() && text[i] == separators[count - 1])
    {
        ++i;
        if (!number(2, fields[count]))
        {
            return false;
        }
        ++count;
    }
    double fraction = 0.0;
    // A fraction is taken after the seconds and nowhere else, and needs a digit after the point.
    // ".25" adds 2 * 0.1 and 5 * 0.01.
    if (count == 6 && i < text.size() && text[i] == '.')
    {
        ++i;
        double scale = 0.1;
        const std::size_t first = i;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        {
            fraction += (text[i] - '0') * scale;
            scale /= 10;
        }
        if (i == first)
        {
            return false;
        }
    }
    // Exactly one character may be left, the Z. At the end of the text the first test already
    // answers, so text[i] is not read there.
    if (i + 1 != text.size() || text[i] != 'Z')
    {
        return false;
    }
    // The pattern lets through numbers such as month 13 or 30 February; the calendar check below
    // refuses them, as well as a leap second written as 60.
    const int year = fields[0];
    const int month = fields[1];
    const int day = fields[2];
    // Year 0 has no spelling in the writer's range either.
    if (year < 1 || month < 1 || month > 12 || day < 1 ||
        static_cast<unsigned>(day) > DaysInMonth(year, month) || fields[3] > 23 || fields[4] > 59 ||
        fields[5] > 59)
    {
        return false;
    }
    // Computed in 64 bits, since seconds for far years do not fit in 32. 1970-01-02T01:00:00Z
    // gives 1 * 86400 + 3600 = 90000.
    const std::int64_t whole =
        DaysFromCivil(year, month, day) * kSecondsPerDay + fields[3] * 3600 + fields[4] * 60 + fields[5];
    seconds = static_cast<double>(whole) + fraction;
    return true;
}

bool FormatDate(double seconds, std::string& out)
{
    // Written so that NaN fails too. The upper bound admits fractions of the last second, since
    // the time is rounded down to a whole second when spelled.
    if (!(seconds >= kFirstWritableSecond && seconds < kLastWritableSecond + 1.0))
    {
        return false;
    }
    // Rounds toward the past, also before 1970, so -0.5 falls in second -1. The fraction is not
    // written: reading the text back gives the whole second.
    const auto whole = static_cast<std::int64_t>(std::floor(seconds));
    std::int64_t days = whole / kSecondsPerDay;
    std::int64_t rest = whole % kSecondsPerDay;
    // Division truncates toward zero. For second -1 it leaves day 0 and rest -1, which becomes day
    // -1 and rest 86399: 1969-12-31T23:59:59Z.
    if (rest < 0)
    {
        rest += kSecondsPerDay;
        --days;
    }
    std::int64_t year;
    unsigned month;
    unsigned day;
    CivilFromDays(days, year, month, day);
    char text[32];
    // The range check above keeps the year within four digits, so the text is 20 characters long
    // and fits.
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(year), month, day,
                  static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                  static_cast<int>(rest % 60));
    out += text;
    return true;
}

// Numbers ----------------------------------------------------------------------------------------

// Decimal or "0x" hexadecimal, with an optional sign; the value must lie in -2^63 to 2^64 - 1.
bool ParseInteger(std::string_view text, PlistValue& value)
{
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-'))
    {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // "0x" with nothing behind it stays decimal and then fails at the "x".
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    {
        base = 16;
        text.remove_prefix(2);
    }
    std::uint64_t magnitude = 0;
    // The magnitude is unsigned, so a second sign as in "--5" is refused, and a number of more
    // than 64 bits is reported as an error rather than wrapped.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size())
    {
        return false;
    }
    if (!negative)
    {
        value = PlistValue::MakeUnsignedInteger(magnitude);
        return true;
    }
    // 2^63 itself is allowed, as the magnitude of the lowest signed value. Subtracting from 0 in
    // unsigned arithmetic gives the right bits without signed overflow.
    if (magnitude > 0x8000000000000000ull)
    {
        return false;
    }
    value = PlistValue::MakeInteger(static_cast<std::int64_t>(0 - magnitude));
    return true;
}

// Made once and kept for the program's life. newlocale() may fail and give null, which ParseReal()
// answers with false.
locale_t CLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

// The program's own locale may use a decimal comma, so strtod_l() gets the "C" locale. It needs a
// terminated string, hence the copy. Besides decimals it takes "nan", "infinity" and hexadecimal
// forms, so the words FormatReal() writes read back.
bool ParseReal(std::string_view text, double& value)
{
    text = Trim(text);
    if (text.empty() || CLocale() == static_cast<locale_t>(0))
    {
        return false;
    }
    const std::string copy(text);
    char* end = nullptr;
    const double parsed = strtod_l(copy.c_str(), &end, CLocale());
    // Refuses trailing characters, and text without a number, for which `end` stays at the start.
    // A value too large for a double is no error here: "1e999" reads as infinity.
    if (end != copy.c_str() + copy.size())
    {
        return false;
    }
    value = parsed;
    return true;
}

void FormatReal(double value, std::string& out)
{
    if (std::isnan(value))
    {
        out += "nan";
        return;
    }
    if (std::isinf(value))
    {
        out += value < 0 ? "-infinity" : "+infinity";
        return;
    }
    char text[64];
    // Gives the shortest digits that read back to the same double, whatever the locale: 0.1 is
    // written as "0.1". 64 characters are more than the longest such form takes.
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

// Base64 ---------------------------------------------------------------------------------------

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of kBase64: "A" gives 0, "a" 26 and "0" 52. The answer is also -1 for "=" and
// whitespace, which Feed() handles before it asks.
int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
    {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z')
    {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9')
    {
        return c - '0' + 52;
    }
    if (c == '+')
    {
        return 62;
    }
    if (c == '/')
    {
        return 63;
    }
    return -1;
}

// Decodes onto `out`, skipping whitespace; padding is optional but only at the end. A group may
// span several pieces of text (character data and CDATA sections).
struct Base64Decoder
{
    // The bits gathered so far, six for each character, with the number of characters in m_count;
    // both start over after four. The state outlives a Feed() call, which is what lets a group
    // span pieces.
    std::uint32_t m_group = 0;
    int m_count = 0;
    int m_padding = 0;

    bool Feed(std::string_view text, PlistBytes& out)
    {
        for (const char c : text)
        {
            if (IsXmlSpace(c))
            {
                continue;
            }
            if (c == '=')
            {
                // More than two can end no group. Whether the number fits the last group is known
                // in Finish().
                if (++m_padding > 2)
                {
                    return false;
                }
                continue;
            }
            const int value = Base64Value(c);
            // Once a padding character was seen, more data is refused, also when it comes in a
            // later piece.
            if (value < 0 || m_padding > 0)
            {
                return false;
            }
            m_group = (m_group << 6) | static_cast<std::uint32_t>(value);
            // "TWFu" gives 19, 22, 5 and 46, together 0x4D616E, which are the bytes of "Man".
            if (++m_count == 4)
            {
                out.push_back(static_cast<std::uint8_t>(m_group >> 16));
                out.push_back(static_cast<std::uint8_t>(m_group >> 8));
                out.push_back(static_cast<std::uint8_t>(m_group));
                m_group = 0;
                m_count = 0;
            }
        }
        return true;
    }

    // Has to be called once after the last piece: it turns a short last group into bytes and
    // checks the padding.
    bool Finish(PlistBytes& out)
    {
        switch (m_count)
        {
        case 0:
            return m_padding == 0;
        // Two characters hold 12 bits: one byte and four bits that are dropped. "TQ==" and "TQ"
        // both give 0x4D; "TQ=" is refused.
        case 2:
            if (m_padding != 0 && m_padding != 2)
            {
                return false;
            }
            out.push_back(static_cast<std::uint8_t>(m_group >> 4));
            return true;
        // Three characters hold 18 bits: two bytes and two bits that are dropped. "TWE=" and "TWE"
        // both give 0x4D 0x61.
        case 3:
            if (m_padding > 1)
            {
                return false;
            }
            out.push_back(static_cast<std::uint8_t>(m_group >> 10));
            out.push_back(static_cast<std::uint8_t>(m_group >> 2));
            return true;
        // A single character left over holds six bits, too few for a byte.
        default:
            return false;
        }
    }
};

// Reading --------------------------------------------------------------------------------------

// A key given twice keeps its first position and takes the last value.
void MergeDuplicateKeys(PlistDictionary& entries)
{
    if (entries.size() < 2)
    {
        return;
    }
    // Keys in ascending order, as the writer leaves them, are unique: no sort and no index.
    bool ascending = true;
    for (std::size_t k = 1; ascending && k < entries.size(); ++k)
    {
        ascending = entries[k - 1].first < entries[k].first;
    }
    if (ascending)
    {
        return;
    }
    // Sorts positions rather than entries, so the original order is still there to keep. The sort
    // is stable: equal keys stay in document order, so the last of a group is the last one given.
    std::vector<std::size_t> order(entries.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return entries[a].first < entries[b].first; });
    std::vector<bool> drop(entries.size(), false);
    bool any = false;
    // The entries b=1, a=2, b=3 sort to positions 1, 0, 2. The group for b is positions 0 and 2:
    // position 0 takes the value 3, position 2 is dropped, and b=3, a=2 is left.
    for (std::size_t k = 0; k < order.size();)
    {
        std::size_t end = k + 1;
        while (end < order.size() && entries[order[end]].first == entries[order[k]].first)
        {
            ++end;
        }
        if (end - k > 1)
        {
            entries[order[k]].second = std::move(entries[order[end - 1]].second);
            for (std::size_t j = k + 1; j < end; ++j)
            {
                drop[order[j]] = true;
            }
            any = true;
        }
        k = end;
    }
    if (!any)
    {
        return;
    }
    // Moves the kept entries down over the dropped ones in one pass; the test against k avoids
    // moving an entry onto itself.
    std::size_t kept = 0;
    for (std::size_t k = 0; k < entries.size(); ++k)
    {
        if (!drop[k])
        {
            if (kept != k)
            {
                entries[kept] = std::move(entries[k]);
            }
            ++kept;
        }
    }
    entries.resize(kept);
}

// Builds values from pugixml's tree and has the last word on a document StreamReader declined. A
// node that is neither the expected element nor whitespace makes the document malformed;
// attributes are not looked at. Value() recurses through Array() and Dictionary(), which bound the
// depth.
class Reader
{
public:
    PlistStatus Document(const pugi::xml_document& document, PlistValue& root)
    {
        pugi::xml_node plist;
        // A second plist element falls into the other branch and is refused, as is text beside the
        // root. With no plist at all the node is null, the next loop has nothing to visit and the
        // missing top gives Malformed.
        for (pugi::xml_node node : document.children())
        {
            if (node.type() == pugi::node_element && !plist && std::strcmp(node.name(), "plist") == 0)
            {
                plist = node;
            }
            else if (!IsIgnorable(node))
            {
                return PlistStatus::Malformed;
            }
        }
        pugi::xml_node top;
        for (pugi::xml_node node : plist.children())
        {
            if (node.type() == pugi::node_element && !top)
            {
                top = node;
            }
            else if (!IsIgnorable(node))
            {
                return PlistStatus::Malformed;
            }
        }
        if (!top)
        {
            return PlistStatus::Malformed;
        }
        // The top value is at depth 1, the same start as in StreamReader and Writer, so the three
        // agree on what is too deep.
        return Value(top, 1, root);
    }

private:
    // Whitespace between elements.
    static bool IsIgnorable(pugi::xml_node node)
    {
        const pugi::xml_node_type type = node.type();
        return (type == pugi::node_pcdata || type == pugi::node_cdata) && IsAllSpace(node.value());
    }

    // The text of a leaf: its character data and CDATA sections; false for a child element or a bad
    // reference.
    static bool Text(pugi::xml_node element, std::string& out)
    {
        // Pieces are joined in document order. Character data still holds its references, because
        // the parser was told to leave them; a CDATA section has none and is taken as it stands.
        for (pugi::xml_node node : element.children())
        {
            if (node.type() == pugi::node_pcdata)
            {
                if (!AppendCharacterData(node.value(), out))
                {
                    return false;
                }
            }
            else if (node.type() == pugi::node_cdata)
            {
                out += node.value();
            }
            else
            {
                return false;
            }
        }
        return true;
    }

    // For strings and keys. Numbers and dates do without this check, since their parsers refuse
    // characters they do not know.
    static bool XmlText(pugi::xml_node element, std::string& out)
    {
        return Text(element, out) && IsXmlText(out);
    }

    // Picks the reading by element name; an unknown name is malformed. `out` is set on Ok and
    // untouched otherwise.
    PlistStatus Value(pugi::xml_node element, int depth, PlistValue& out)
    {
        const std::string_view name = element.name();
        if (name == "dict")
        {
            return Dictionary(element, depth, out);
        }
        if (name == "array")
        {
            return Array(element, depth, out);
        }
        if (name == "true" || name == "false")
        {
            // Whitespace inside is allowed, so a boolean written with separate start and end tags
            // also counts.
            for (pugi::xml_node node : element.children())
            {
                if (!IsIgnorable(node))
                {
                    return PlistStatus::Malformed;
                }
            }
            out = PlistValue::MakeBoolean(name == "true");
            return PlistStatus::Ok;
        }
        if (name == "data")
        {
            PlistBytes bytes;
            // One decoder for the whole element, since a group of four characters may be split
            // between nodes.
            Base64Decoder decoder;
            for (pugi::xml_node node : element.children())
            {
                // Base64 holds no references; any "&" is refused as a character outside the alphabet.
                const pugi::xml_node_type type = node.type();
                if ((type != pugi::node_pcdata && type != pugi::node_cdata) ||
                    !decoder.Feed(node.value(), bytes))
                {
                    return PlistStatus::Malformed;
                }
            }
            if (!decoder.Finish(bytes))
            {
                return PlistStatus::Malformed;
            }
            out = PlistValue::MakeData(std::move(bytes));
            return PlistStatus::Ok;
        }
        std::string text;
        if (name == "string")
        {
            if (!XmlText(element, text))
            {
                return PlistStatus::Malformed;
            }
            out = PlistValue::MakeString(std::move(text));
            return PlistStatus::Ok;
        }
        if (name == "integer")
        {
            PlistValue value;
            if (!Text(element, text) || !ParseInteger(text, value))
            {
                return PlistStatus::Malformed;
            }
            out = std::move(value);
            return PlistStatus::Ok;
        }
        if (name == "real")
        {
            double value;
            if (!Text(element, text) || !ParseReal(text, value))
            {
                return PlistStatus::Malformed;
            }
            out = PlistValue::MakeReal(value);
            return PlistStatus::Ok;
        }
        if (name == "date")
        {
            double seconds;
            if (!Text(element, text) || !ParseDate(text, seconds))
            {
                return PlistStatus::Malformed;
            }
            out = PlistValue::MakeDate(seconds);
            return PlistStatus::Ok;
        }
        return PlistStatus::Malformed;
    }

    PlistStatus Array(pugi::xml_node element, int depth, PlistValue& out)
    {
        // Containers are what is limited, which bounds the recursion: a leaf inside a container at
        // depth kPlistMaxDepth is still read.
        if (depth > kPlistMaxDepth)
        {
            return PlistStatus::TooDeep;
        }
        PlistArray elements;
        for (pugi::xml_node node : element.children())
        {
            if (node.type() != pugi::node_element)
            {
                if (!IsIgnorable(node))
                {
                    return PlistStatus::Malformed;
                }
                continue;
            }
            PlistValue value;
            if (const PlistStatus status = Value(node, depth + 1, value); status != PlistStatus::Ok)
            {
                return status;
            }
            elements.push_back(std::move(value));
        }
        out = PlistValue::MakeArray(std::move(elements));
        return PlistStatus::Ok;
    }

    PlistStatus Dictionary(pugi::xml_node element, int depth, PlistValue& out)
    {
        if (depth > kPlistMaxDepth)
        {
            return PlistStatus::TooDeep;
        }
        PlistDictionary entries;
        std::string key;
        // Says which half of a pair comes next: a key while it is false, a value while it is true.
        // Two keys in a row, a value without a key and a key left at the end are malformed.
        bool haveKey = false;
        for (pugi::xml_node node : element.children())
        {
            if (node.type() != pugi::node_element)
            {
                if (!IsIgnorable(node))
                {
                    return PlistStatus::Malformed;
                }
                continue;
            }
            const bool isKey = std::strcmp(node.name(), "key") == 0;
            if (!haveKey)
            {
                // The string was moved from when the last entry was added, and Text() appends, so
                // it has to start empty.
                key.clear();
                if (!isKey || !XmlText(node, key))
                {
                    return PlistStatus::Malformed;
                }
                haveKey = true;
                continue;
            }
            if (isKey)
            {
                return PlistStatus::Malformed;
            }
            PlistValue value;
            if (const PlistStatus status = Value(node, depth + 1, value); status != PlistStatus::Ok)
            {
                return status;
            }
            entries.emplace_back(std::move(key), std::move(value));
            haveKey = false;
        }
        if (haveKey)
        {
            return PlistStatus::Malformed;
        }
        // After the loop, so the work is done once for the whole dictionary and Find() sees one
        // entry per key.
        MergeDuplicateKeys(entries);
        out = PlistValue::MakeDictionary(std::move(entries));
        return PlistStatus::Ok;
    }
};

// Builds the values straight from the text, without the document tree, which costs several times
// the text: a large list then needs little more than its values. It takes the form the writer
// produces and what is commonly written by hand (declaration, document type, comments, processing
// instructions, CDATA sections, attributes, references, any line ends). Whatever else it meets,
// errors included, it answers false and leaves the document to the Reader, which decides those
// cases exactly as the parser and the Reader always have. So on what it accepts, it must give what
// the two give together, including the parser's text pieces: character data between markup and
// CDATA sections, each with its line ends made "\n".
class StreamReader
{
public:
    // The reader does not own the text: the buffer has to outlive it. Nothing is written through
    // these pointers, though after ReleasePassedText() pages behind the position may be let go.
    StreamReader(const char* text, std::size_t size) : m_p(text), m_end(text + size) {}

    // Lets the reader hand the pages of text it has passed back to the system as it goes, so that
    // a large list costs its values and little of its text at once. `text` must be the start of a
    // private anonymous mapping; the pages released read as zeros afterwards.
    void ReleasePassedText() { m_released = m_p; }

    // Whether any text was released: the document is then no longer whole in the buffer.
    bool HasReleased() const { return m_releasedAny; }

    // Gives the values to `sink` as they are read instead of building them.
    void SetSink(PlistSink* sink) { m_sink = sink; }

    // `root` is set only when the whole document was read.
    bool Document(PlistValue& root)
    {
        // The parser skips a byte-order mark only when more follows it.
        if (m_end - m_p < 4)
        {
            return false;
        }
        // The mark is optional; without one the position stays where it is.
        Skip("\xEF\xBB\xBF");
        PlistValue value;
        bool havePlist = false;
        while (m_p < m_end)
        {
            if (IsXmlSpace(*m_p))
            {
                ++m_p;
                continue;
            }
            if (!Skip("<"))
            {
                return false;
            }
            if (m_p < m_end && IsNameStart(*m_p))
            {
                std::string_view name;
                bool empty = false;
                // Tested in order: a second root, a tag that does not parse, another name, a root
                // without content, and content that fails. Any of them declines the document.
                if (havePlist || !StartTag(name, empty) || name != "plist" || empty || !Plist(value))
                {
                    return false;
                }
                havePlist = true;
            }
            else if (Skip("!DOCTYPE"))
            {
                if (!SkipDocumentType())
                {
                    return false;
                }
            }
            else if (!SkipCommentOrInstruction())
            {
                return false;
            }
        }
        // Moved out at the very end, so markup that fails after the root does not leave a result
        // in `root`. With a sink set, its calls were made already by then.
        if (havePlist)
        {
            root = std::move(value);
        }
        return havePlist;
    }

private:
    // ASCII names alone: a name that starts with any other character is declined.
    static bool IsNameStart(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    }

    static bool IsNameChar(char c)
    {
        return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
    }

    // Text handler for places where whitespace is all that may stand between elements; the unused
    // argument gives it the form Content() calls.
    static bool IsBlank(std::string_view piece, bool) { return IsAllSpace(piece); }

    // Element handler for leaves: a child element ends the read.
    static bool NoElement() { return false; }

    // Moves on when `text` is next and stays put when it is not, so callers can try one form after
    // another. The length is compared first, which keeps memcmp() inside the buffer.
    bool Skip(std::string_view text)
    {
        if (static_cast<std::size_t>(m_end - m_p) < text.size() ||
            std::memcmp(m_p, text.data(), text.size()) != 0)
        {
            return false;
        }
        m_p += text.size();
        return true;
    }

    void SkipSpace()
    {
        while (m_p < m_end && IsXmlSpace(*m_p))
        {
            ++m_p;
        }
    }

    void SkipName()
    {
        while (m_p < m_end && IsNameChar(*m_p))
        {
            ++m_p;
        }
    }

    // Moves past the first `text` ahead.
    bool SkipPast(std::string_view text)
    {
        const std::size_t at = std::string_view(m_p, static_cast<std::size_t>(m_end - m_p)).find(text);
        if (at == std::string_view::npos)
        {
            return false;
        }
        m_p += at + text.size();
        return true;
    }

    // After "<".
    bool SkipCommentOrInstruction()
    {
        if (Skip("!--"))
        {
            return SkipPast("-->");
        }
        // An instruction needs a name, followed by a space or by its closing mark.
        if (!Skip("?") || m_p == m_end || !IsNameStart(*m_p))
        {
            return false;
        }
        SkipName();
        return m_p < m_end && (IsXmlSpace(*m_p) || *m_p == '?') && SkipPast("?>");
    }

    // After "<!DOCTYPE"; no internal subset.
    bool SkipDocumentType()
    {
        while (m_p < m_end)
        {
            // Quoted identifiers are jumped over whole, so a ">" inside quotes does not end the
            // declaration. A bracket means an internal subset, which is declined.
            const char c = *m_p++;
            if (c == '>')
            {
                return true;
            }
            if (c == '<' || c == '[' || c == ']')
            {
                return false;
            }
            if (c == '"' || c == '\'')
            {
                const void* close = std::memchr(m_p, c, static_cast<std::size_t>(m_end - m_p));
                if (close == nullptr)
                {
                    return false;
                }
                m_p = static_cast<const char*>(close) + 1;
            }
        }
        return false;
    }

    // From the name to past the ">"; attributes are passed over. `empty` for "/>".
    bool StartTag(std::string_view& name, bool& empty)
    {
        // `name` becomes a view into the text, good as long as that text is not released.
        const char* start = m_p;
        SkipName();
        name = std::string_view(start, static_cast<std::size_t>(m_p - start));
        for (;;)
        {
            const char* before = m_p;
            SkipSpace();
            if (Skip(">"))
            {
                empty = false;
                return true;
            }
            if (Skip("/>"))
            {
                empty = true;
                return true;
            }
            // Attributes are apart from the name and from each other.
            if (m_p == before || m_p == m_end || !IsNameStart(*m_p))
            {
                return false;
            }
            SkipName();
            SkipSpace();
            if (!Skip("="))
            {
                return false;
            }
            SkipSpace();
            if (m_p == m_end || (*m_p != '"' && *m_p != '\''))
            {
                return false;
            }
            const char quote = *m_p++;
            const void* close = std::memchr(m_p, quote, static_cast<std::size_t>(m_end - m_p));
            // A raw "<" inside the quotes is not well-formed XML, so the document is declined.
            // Attribute values are otherwise not looked into.
            if (close == nullptr || std::memchr(m_p, '<', static_cast<const char*>(close) - m_p) != nullptr)
            {
                return false;
            }
            m_p = static_cast<const char*>(close) + 1;
        }
    }

    // After "</".
    bool EndTag(std::string_view name)
    {
        // Comparing a prefix is enough: for "string", an end tag named "strings" leaves an "s"
        // where the ">" has to be.
        if (!Skip(name))
        {
            return false;
        }
        SkipSpace();
        return Skip(">");
    }

    // A piece of text with its line ends as the parser leaves them: "\r\n" and "\r" become "\n".
    std::string_view Lines(std::string_view piece)
    {
        // Without a carriage return the view into the text is returned and nothing is copied.
        // Otherwise the result lies in m_lines and is overwritten by a later conversion, so
        // handlers have to use it up at once.
        if (piece.find('\r') == std::string_view::npos)
        {
            return piece;
        }
        m_lines.clear();
        for (std::size_t k = 0; k < piece.size(); ++k)
        {
            if (piece[k] != '\r')
            {
                m_lines += piece[k];
                continue;
            }
            m_lines += '\n';
            // The pair counts as one line end: "a\r\nb\rc" becomes "a\nb\nc".
            if (k + 1 < piece.size() && piece[k + 1] == '\n')
            {
                ++k;
            }
        }
        return m_lines;
    }

    // The content of the element `name` and its end tag. Each piece of text goes to
    // text(piece, isCdata); at each child element, element() reads it from its name on.
    template <typename Text, typename Element>
    bool Content(std::string_view name, Text&& text, Element&& element)
    {
        // Runs until the end tag of `name`; running out of text first is a failure. Nested
        // elements are consumed whole by element(), so an end tag met here has to be this
        // element's own.
        for (;;)
        {
            const void* found = std::memchr(m_p, '<', static_cast<std::size_t>(m_end - m_p));
            if (found == nullptr)
            {
                return false;
            }
            const char* open = static_cast<const char*>(found);
            // An empty stretch is not reported: two tags in a row make no piece of text.
            if (open != m_p &&
                !text(Lines(std::string_view(m_p, static_cast<std::size_t>(open - m_p))), false))
            {
                return false;
            }
            m_p = open + 1;
            if (Skip("/"))
            {
                return EndTag(name);
            }
            if (Skip("![CDATA["))
            {
                const char* start = m_p;
                // m_p is past the closing mark by the time the piece is cut, hence the 3 taken
                // off.
                if (!SkipPast("]]>") ||
                    !text(Lines(std::string_view(start, static_cast<std::size_t>(m_p - 3 - start))), true))
                {
                    return false;
                }
            }
            else if (m_p < m_end && IsNameStart(*m_p))
            {
                if (!element())
                {
                    return false;
                }
            }
            else if (!SkipCommentOrInstruction())
            {
                return false;
            }
        }
    }

    // Character data with its references replaced, CDATA sections as they are.
    bool Text(std::string_view name, bool empty, std::string& out)
    {
        // An element written as an empty tag has no content to read, and `out` stays as it is.
        return empty || Content(
                            name,
                            [&out](std::string_view piece, bool cdata)
                            {
                                if (cdata)
                                {
                                    out.append(piece);
                                    return true;
                                }
                                return AppendCharacterData(piece, out);
                            },
                            NoElement);
    }

    bool Plist(PlistValue& out)
    {
        // The root holds exactly one value. A second one stops the read in the handler; a missing
        // one is caught by haveTop after the end tag.
        bool haveTop = false;
        auto element = [&]
        {
            if (haveTop)
            {
                return false;
            }
            haveTop = true;
            std::string_view name;
            bool empty = false;
            return StartTag(name, empty) && Child(name, empty, 1, nullptr, out);
        };
        return Content("plist", IsBlank, element) && haveTop;
    }

    // A child element from past its start tag: read into `out`, or given to the sink under `key`
    // (null in an array and at the top).
    bool Child(std::string_view name, bool empty, int depth, const std::string* key, PlistValue& out)
    {
        if (m_sink == nullptr)
        {
            return Value(name, empty, depth, out);
        }
        // Settled before the content is read, since `name` points into text that may be released
        // meanwhile.
        const bool dictionary = name == "dict";
        if (dictionary || name == "array")
        {
            // The container is announced before its children, which come through this same
            // function. They are not collected in sink mode, so `none` ends up as an empty
            // container and memory does not grow with their number. A false from the sink stops
            // the whole read.
            if (!m_sink->Begin(key, dictionary ? PlistValue::Kind::Dictionary : PlistValue::Kind::Array))
            {
                return false;
            }
            PlistValue none;
            return (dictionary ? Dictionary(empty, depth, none) : Array(empty, depth, none)) && m_sink->End();
        }
        return Value(name, empty, depth, out) && m_sink->Leaf(key, out);
    }

    // The element `name`, from past its start tag.
    bool Value(std::string_view name, bool empty, int depth, PlistValue& out)
    {
        // Follows Reader::Value() name by name and has to stay in step with it: a document
        // accepted here is not seen by Reader.
        if (name == "dict")
        {
            return Dictionary(empty, depth, out);
        }
        if (name == "array")
        {
            return Array(empty, depth, out);
        }
        if (name == "true" || name == "false")
        {
            if (!empty && !Content(name, IsBlank, NoElement))
            {
                return false;
            }
            out = PlistValue::MakeBoolean(name == "true");
            return true;
        }
        if (name == "data")
        {
            PlistBytes bytes;
            Base64Decoder decoder;
            auto text = [&](std::string_view piece, bool) { return decoder.Feed(piece, bytes); };
            // Finish() also runs for an empty tag, where it adds no bytes and succeeds.
            if ((!empty && !Content(name, text, NoElement)) || !decoder.Finish(bytes))
            {
                return false;
            }
            out = PlistValue::MakeData(std::move(bytes));
            return true;
        }
        // Tested before Text(), so an unknown element is declined without reading its content.
        if (name != "string" && name != "integer" && name != "real" && name != "date")
        {
            return false;
        }
        std::string text;
        if (!Text(name, empty, text))
        {
            return false;
        }
        if (name == "string")
        {
            if (!IsXmlText(text))
            {
                return false;
            }
            out = PlistValue::MakeString(std::move(text));
            return true;
        }
        if (name == "integer")
        {
            return ParseInteger(text, out);
        }
        double number;
        if (name == "real")
        {
            if (!ParseReal(text, number))
            {
                return false;
            }
            out = PlistValue::MakeReal(number);
            return true;
        }
        if (!ParseDate(text, number))
        {
            return false;
        }
        out = PlistValue::MakeDate(number);
        return true;
    }

    bool Array(bool empty, int depth, PlistValue& out)
    {
        // Declined without a reason: in the calls that build a tree, Reader tests the same limit
        // and reports TooDeep.
        if (depth > kPlistMaxDepth)
        {
            return false;
        }
        PlistArray elements;
        auto element = [&]
        {
            std::string_view name;
            bool emptyChild = false;
            PlistValue value;
            if (!StartTag(name, emptyChild) || !Child(name, emptyChild, depth + 1, nullptr, value))
            {
                return false;
            }
            if (m_sink == nullptr)
            {
                // Before the push, as push_back() would otherwise grow the full vector itself.
                ReserveRest(elements, 1);
                elements.push_back(std::move(value));
            }
            Release();
            return true;
        };
        if (!empty && !Content("array", IsBlank, element))
        {
            return false;
        }
        out = PlistValue::MakeArray(std::move(elements));
        return true;
    }

    bool Dictionary(bool empty, int depth, PlistValue& out)
    {
        if (depth > kPlistMaxDepth)
        {
            return false;
        }
        PlistDictionary entries;
        // The key and its flag live outside the handler, because Content() calls it once for a key
        // and again for its value.
        std::string key;
        bool haveKey = false;
        auto element = [&]
        {
            std::string_view name;
            bool emptyChild = false;
            if (!StartTag(name, emptyChild))
            {
                return false;
            }
            if (!haveKey)
            {
                key.clear();
                haveKey = true;
                return name == "key" && Text(name, emptyChild, key) && IsXmlText(key);
            }
            PlistValue value;
            // The sink gets a pointer to `key`, which is cleared for the next pair, so it has to
            // copy what it wants to keep. Entries are not collected then, and a key given twice
            // reaches the sink twice.
            if (name == "key" || !Child(name, emptyChild, depth + 1, &key, value))
            {
                return false;
            }
            if (m_sink == nullptr)
            {
                // A key and its value each make an element.
                ReserveRest(entries, 2);
                entries.emplace_back(std::move(key), std::move(value));
            }
            haveKey = false;
            Release();
            return true;
        };
        // haveKey still set means a key without a value.
        if ((!empty && !Content("dict", IsBlank, element)) || haveKey)
        {
            return false;
        }
        MergeDuplicateKeys(entries);
        out = PlistValue::MakeDictionary(std::move(entries));
        return true;
    }

    // A large container that is full takes room for the rest of its children at once, as many as the
    // elements left in its text make (`perChild` of them each): growing step by step would hold the
    // old and the new room at each step, about twice what the container holds at the end.
    template <typename Container>
    void ReserveRest(Container& children, std::size_t perChild)
    {
        // Counting is worth its pass over the text when a large vector is full. Asking for a
        // multiple of kLargeContainer as well keeps a vector that grows in odd steps from counting
        // again at each of them.
        if (children.size() < kLargeContainer || children.size() != children.capacity() ||
            children.size() % kLargeContainer != 0)
        {
            return;
        }
        // The child being added is behind m_p already.
        const std::size_t rest = CountElementsLeft() / perChild;
        // With 10000 elements and a vector full at 4096, the count is 5903 and the room becomes
        // 4096 + 1 + 5903 = 10000. When the count gives nothing, half the size again is added,
        // 6145 here, so growth does not fall to one element at a time.
        children.reserve(children.size() + 1 + (rest > 0 ? rest : children.size() / 2));
    }

    // About how many elements the container being read still holds from m_p on. A count for
    // reserving room only: markup is not checked, and attribute values are taken to hold no '>'.
    // Large containers nested in each other count over the same text: all counts together read at
    // most twice the document, and a count cut short answers what it saw.
    std::size_t CountElementsLeft()
    {
        // Keeps to the budget left over from earlier counts; a spent budget gives an empty range
        // and a count of 0.
        const char* const end = m_p + std::min(m_countBudget, static_cast<std::size_t>(m_end - m_p));
        const char* p = m_p;
        auto find = [&](char c)
        { return static_cast<const char*>(std::memchr(p, c, static_cast<std::size_t>(end - p))); };
        auto skipPast = [&](std::string_view mark)
        {
            const char* found = std::search(p, end, mark.begin(), mark.end());
            p = found == end ? end : found + mark.size();
        };
        std::size_t count = 0;
        int depth = 0;
        while (p < end)
        {
            // A "<" as the last character ends the count, which keeps the look at *p below inside
            // the range.
            const char* open = find('<');
            if (open == nullptr || open + 1 == end)
            {
                break;
            }
            p = open + 1;
            if (*p == '/')
            {
                // Below zero means the end tag of the container itself, where the count is done.
                if (--depth < 0)
                {
                    break;
                }
                skipPast(">");
            }
            else if (static_cast<std::size_t>(end - p) >= 3 && std::memcmp(p, "!--", 3) == 0)
            {
                skipPast("-->");
            }
            else if (static_cast<std::size_t>(end - p) >= 8 && std::memcmp(p, "![CDATA[", 8) == 0)
            {
                skipPast("]]>");
            }
            else if (*p == '?' || *p == '!')
            {
                skipPast(">");
            }
            else
            {
                const char* close = find('>');
                if (close == nullptr)
                {
                    break;
                }
                // Direct children alone count. A start tag raises the depth, so what is inside is
                // passed over until its end tag lowers it again: a leaf, a dictionary with three
                // pairs and another leaf count as 3.
                count += depth == 0 ? 1 : 0;
                depth += close[-1] == '/' ? 0 : 1;
                p = close + 1;
            }
        }
        // Charges the text just passed, so large containers nested in each other cannot make the
        // work grow with their depth.
        m_countBudget -= std::min(m_countBudget, static_cast<std::size_t>(p - m_p));
        return count;
    }

    // Past this many children, a container counts the rest before it grows; smaller ones grow as
    // usual, and the count's pass over the text is made for few containers.
    static constexpr std::size_t kLargeContainer = 4096;

    // Called between the children of a container only: no name or text the reader still needs
    // lies behind m_p there (container names are compared as literals, keys are copies).
    void Release()
    {
        // A system call per child would cost more than it saves, so pages go in steps of at least
        // 1 MiB.
        if (m_released == nullptr || m_p - m_released < kReleaseStep)
        {
            return;
        }
        const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        const auto from = reinterpret_cast<std::uintptr_t>(m_released);
        // Rounded down, so the page that m_p is in stays. With 4096-byte pages and m_p 1050000
        // bytes past m_released, 256 pages or 1048576 bytes are released.
        const auto to = reinterpret_cast<std::uintptr_t>(m_p) / page * page;
        // If the call fails, m_released stays where it is and the same pages are offered again at
        // a later child.
        if (to > from && ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED) == 0)
        {
            m_released = reinterpret_cast<const char*>(to);
            m_releasedAny = true;
        }
    }

    static constexpr std::ptrdiff_t kReleaseStep = std::ptrdiff_t{1} << 20;

    const char* m_p;
    const char* m_end;
    // Reused by Lines(), so text with carriage returns need not allocate for each piece.
    std::string m_lines;
    // Page-aligned start of the text not yet released; null when nothing is to be released.
    const char* m_released = nullptr;
    bool m_releasedAny = false;
    PlistSink* m_sink = nullptr;
    // Computed from m_p and m_end, so it has to be declared after them: members are initialised in
    // the order of their declaration.
    std::size_t m_countBudget = 2 * static_cast<std::size_t>(m_end - m_p);
};

// Parses with pugixml a UTF-8 buffer free of NUL bytes, which the parser may change.
PlistStatus ReadDocumentTree(char* buffer, std::size_t size, PlistValue& root)
{
    // The tree's names and values point into `buffer`, which has to outlive it; the strings put
    // into `root` are copies.
    pugi::xml_document document;
    // References are left in the text and replaced by the reader, which refuses unknown entities.
    // As a fragment, text outside the root element stays in the tree, where the reader refuses it.
    const unsigned options =
        pugi::parse_cdata | pugi::parse_eol | pugi::parse_ws_pcdata | pugi::parse_fragment;
    const pugi::xml_parse_result result =
        document.load_buffer_inplace(buffer, size, options, pugi::encoding_utf8);
    // Kept apart from bad text, as the document itself may be fine.
    if (result.status == pugi::status_out_of_memory)
    {
        return PlistStatus::NoMemory;
    }
    if (!result)
    {
        return PlistStatus::Malformed;
    }
    PlistValue value;
    Reader reader;
    const PlistStatus status = reader.Document(document, value);
    if (status == PlistStatus::Ok)
    {
        root = std::move(value);
    }
    return status;
}

// A UTF-8 document. `writable`, when given, holds the same bytes, for the parser to change.
PlistStatus Parse(const char* text, std::size_t size, char* writable, PlistValue& root)
{
    // pugixml ends character data at a NUL byte, which XML text never holds anyway.
    if (size == 0 || std::memchr(text, 0, size) != nullptr)
    {
        return PlistStatus::Malformed;
    }
    // No text is released in this call, so `text` is still whole if the tree parser needs it. A
    // false here does not yet mean a bad document; the status comes from ReadDocumentTree().
    if (StreamReader(text, size).Document(root))
    {
        return PlistStatus::Ok;
    }
    // `writable` may be the same memory as `text`: the stream reader is done with it by now.
    if (writable != nullptr)
    {
        return ReadDocumentTree(writable, size, root);
    }
    // Copied just for the fallback, so a document the stream reader takes costs no second buffer.
    std::vector<char> copy(text, text + size);
    return ReadDocumentTree(copy.data(), size, root);
}

// Writing --------------------------------------------------------------------------------------

class Writer
{
public:
    // Appends to the given string and does not undo on failure: after a status other than Ok it
    // holds a partial document, which WritePropertyList() throws away.
    explicit Writer(std::string& out) : m_out(out) {}

    // `indent` counts tabs and `depth` counts nesting for the limit. Both grow by one per level,
    // but the root starts at 0 tabs and depth 1.
    PlistStatus Value(const PlistValue& value, int indent, int depth)
    {
        using Kind = PlistValue::Kind;
        Indent(indent);
        switch (value.GetKind())
        {
        case Kind::Boolean:
            m_out += value.GetBoolean() ? "<true/>\n" : "<false/>\n";
            break;
        case Kind::Integer:
        {
            char text[32];
            // Values from 2^63 up have to go through the unsigned form; GetInteger() would give
            // 2^63 - 1 for them. The longest text, 20 characters, fits.
            const auto result = value.IsUnsignedInteger()
                                    ? std::to_chars(text, text + sizeof text, value.GetUnsignedInteger())
                                    : std::to_chars(text, text + sizeof text, value.GetInteger());
            m_out += "<integer>";
            m_out.append(text, result.ptr);
            m_out += "</integer>\n";
            break;
        }
        case Kind::Real:
            m_out += "<real>";
            FormatReal(value.GetReal(), m_out);
            m_out += "</real>\n";
            break;
        case Kind::String:
            m_out += "<string>";
            if (!Escaped(value.GetString()))
            {
                return PlistStatus::Unrepresentable;
            }
            m_out += "</string>\n";
            break;
        case Kind::Date:
            m_out += "<date>";
            if (!FormatDate(value.GetDate(), m_out))
            {
                return PlistStatus::Unrepresentable;
            }
            m_out += "</date>\n";
            break;
        case Kind::Data:
            Data(value.GetData(), indent);
            break;
        case Kind::Array:
        {
            const PlistArray& elements = value.GetArray();
            // Tested before emptiness, so an empty array that is too deep is refused as well. The
            // readers set the same limit, so nesting written here can be read back.
            if (depth > kPlistMaxDepth)
            {
                return PlistStatus::TooDeep;
            }
            if (elements.empty())
            {
                m_out += "<array/>\n";
                break;
            }
            m_out += "<array>\n";
            for (const PlistValue& element : elements)
            {
                if (const PlistStatus status = Value(element, indent + 1, depth + 1);
                    status != PlistStatus::Ok)
                {
                    return status;
                }
            }
            Indent(indent);
            m_out += "</array>\n";
            break;
        }
        case Kind::Dictionary:
        {
            const PlistDictionary& entries = value.GetDictionary();
            if (depth > kPlistMaxDepth)
            {
                return PlistStatus::TooDeep;
            }
            if (entries.empty())
            {
                m_out += "<dict/>\n";
                break;
            }
            m_out += "<dict>\n";
            for (const auto& [key, element] : entries)
            {
                Indent(indent + 1);
                m_out += "<key>";
                // Keys go through the same check and escaping as strings. Entries are written in
                // stored order; nothing is sorted here.
                if (!Escaped(key))
                {
                    return PlistStatus::Unrepresentable;
                }
                m_out += "</key>\n";
                if (const PlistStatus status = Value(element, indent + 1, depth + 1);
                    status != PlistStatus::Ok)
                {
                    return status;
                }
            }
            Indent(indent);
            m_out += "</dict>\n";
            break;
        }
        }
        return PlistStatus::Ok;
    }

private:
    void Indent(int indent) { m_out.append(static_cast<std::size_t>(indent), '\t'); }

    bool Escaped(const std::string& text)
    {
        // The whole text is checked before a character is written. The loop can then go byte by
        // byte, since the bytes of longer UTF-8 sequences are 0x80 or more and match none of the
        // cases.
        if (!IsXmlText(text))
        {
            return false;
        }
        for (const char c : text)
        {
            switch (c)
            {
            case '&':
                m_out += "&amp;";
                break;
            case '<':
                m_out += "&lt;";
                break;
            // Escaped so that "]]>" cannot appear in character data, where XML forbids it.
            case '>':
                m_out += "&gt;";
                break;
            case '\r':
                // A raw carriage return would read back as a line feed.
                m_out += "&#13;";
                break;
            default:
                m_out += c;
            }
        }
        return true;
    }

    void Data(const PlistBytes& bytes, int indent)
    {
        if (bytes.empty())
        {
            m_out += "<data></data>\n";
            return;
        }
        // 57 is a multiple of 3, so a full line ends at the end of a group and just the very last
        // group can need padding.
        constexpr std::size_t kLineBytes = 57; // 76 characters of base64
        m_out += "<data>\n";
        for (std::size_t start = 0; start < bytes.size(); start += kLineBytes)
        {
            Indent(indent);
            const std::size_t end = std::min(bytes.size(), start + kLineBytes);
            for (std::size_t k = start; k < end; k += 3)
            {
                const std::size_t n = std::min<std::size_t>(3, end - k);
                // A single last byte 0x4D gives the group 0x4D0000, written as "TQ==", which
                // Base64Decoder::Finish() turns back into that byte.
                std::uint32_t group = static_cast<std::uint32_t>(bytes[k]) << 16;
                if (n > 1)
                {
                    group |= static_cast<std::uint32_t>(bytes[k + 1]) << 8;
                }
                if (n > 2)
                {
                    group |= bytes[k + 2];
                }
                m_out += kBase64[(group >> 18) & 0x3F];
                m_out += kBase64[(group >> 12) & 0x3F];
                m_out += n > 1 ? kBase64[(group >> 6) & 0x3F] : '=';
                m_out += n > 2 ? kBase64[group & 0x3F] : '=';
            }
            m_out += '\n';
        }
        Indent(indent);
        m_out += "</data>\n";
    }

    std::string& m_out;
};

// Room for the largest file the reader takes, reserved but not touched: only the pages the text
// fills cost memory.
class TextMapping
{
public:
    TextMapping()
    {
        // Private and anonymous, as StreamReader::ReleasePassedText() requires. Released pages can
        // be filled again by a second ReadWhole().
        void* start = ::mmap(nullptr, kCapacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        m_start = start == MAP_FAILED ? nullptr : static_cast<char*>(start);
    }
    ~TextMapping()
    {
        if (m_start != nullptr)
        {
            ::munmap(m_start, kCapacity);
        }
    }
    // The destructor unmaps the memory, so a copy would unmap it twice.
    TextMapping(const TextMapping&) = delete;
    TextMapping& operator=(const TextMapping&) = delete;

    bool IsValid() const { return m_start != nullptr; }
    char* Data() { return m_start; }

    // One byte past the bound, to tell a file at the bound from a larger one.
    static constexpr std::size_t kCapacity = kPlistMaxFileSize + 1;

private:
    char* m_start;
};

// The file from its start. It may change while it is read: read to its end, within the bound.
PlistStatus ReadWhole(int fd, TextMapping& text, std::size_t& used)
{
    used = 0;
    for (;;)
    {
        // A file of exactly kPlistMaxFileSize bytes stops one short of the capacity and then reads
        // 0. A larger one fills the extra byte and is refused here, even when it grew after its
        // size was checked.
        if (used == TextMapping::kCapacity)
        {
            return PlistStatus::TooLarge;
        }
        // pread() takes its own offset and leaves the file position alone, so a second call of
        // this function starts from the beginning again.
        const ssize_t n =
            ::pread(fd, text.Data() + used, TextMapping::kCapacity - used, static_cast<off_t>(used));
        if (n < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            return PlistStatus::ReadFailed;
        }
        if (n == 0)
        {
            return PlistStatus::Ok;
        }
        used += static_cast<std::size_t>(n);
    }
}

// A regular file opened to read, within the bound; closed with this.
class SettingsFile
{
public:
    explicit SettingsFile(const char* path)
    {
        if (path == nullptr)
        {
            return;
        }
        // Not blocking: a FIFO at the path must not hang the open.
        m_fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat st;
        // A descriptor that turns out not to be a regular file is still closed by the destructor.
        if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))
        {
            return;
        }
        // An early refusal that saves the reading; ReadWhole() checks the bound again on what it
        // gets.
        m_status = static_cast<std::uint64_t>(st.st_size) > kPlistMaxFileSize ? PlistStatus::TooLarge
                                                                              : PlistStatus::Ok;
    }
    ~SettingsFile()
    {
        if (m_fd >= 0)
        {
            ::close(m_fd);
        }
    }
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    PlistStatus Status() const { return m_status; }
    int Descriptor() const { return m_fd; }

private:
    int m_fd = -1;
    // The starting value covers a null path, a failed open and a file that is not regular.
    PlistStatus m_status = PlistStatus::ReadFailed;
};

// Reached after the file was opened, so `path` is not null here. The shift by 20 turns bytes into
// MiB.
PlistStatus TooLargeFile(const char* path)
{
    std::fprintf(stderr, "The settings file \"%s\" is larger than %zu MiB and was not read.\n", path,
                 kPlistMaxFileSize >> 20);
    return PlistStatus::TooLarge;
}

} // namespace

PlistStatus ReadPropertyList(const void* bytes, std::size_t size, PlistValue& root)
{
    try
    {
        // The caller's bytes stay unchanged: no writable buffer is passed, so the tree parser
        // works on a copy.
        return Parse(static_cast<const char*>(bytes), size, nullptr, root);
    }
    catch (const std::bad_alloc&)
    {
        return PlistStatus::NoMemory;
    }
}

PlistSink::~PlistSink() = default;

// Uses StreamReader alone, so false can also mean a form that ReadPropertyList() takes through its
// fallback. The sink may have had calls before a failure: what it gathered counts once the answer
// is true.
bool StreamPropertyList(const void* bytes, std::size_t size, PlistSink& sink)
{
    const auto* text = static_cast<const char*>(bytes);
    try
    {
        StreamReader reader(text, size);
        reader.SetSink(&sink);
        PlistValue root;
        // The size is tested first, so empty input with a null pointer is not searched.
        return size != 0 && std::memchr(text, 0, size) == nullptr && reader.Document(root);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

bool StreamPropertyListFile(const char* path, PlistSink& sink)
{
    const SettingsFile file(path);
    if (file.Status() != PlistStatus::Ok)
    {
        return false;
    }
    try
    {
        TextMapping text;
        std::size_t used = 0;
        // The order matters: the mapping has to be valid before it is read into, and `used` is set
        // by the read before the text is searched for NUL bytes.
        if (!text.IsValid() || ReadWhole(file.Descriptor(), text, used) != PlistStatus::Ok || used == 0 ||
            std::memchr(text.Data(), 0, used) != nullptr)
        {
            return false;
        }
        StreamReader reader(text.Data(), used);
        // Possible because the mapping starts at a page boundary, and the text is not needed again
        // here: there is no fallback that would read it a second time.
        reader.ReleasePassedText();
        reader.SetSink(&sink);
        PlistValue root;
        return reader.Document(root);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

PlistStatus ReadPropertyListFile(const char* path, PlistValue& root)
{
    const SettingsFile file(path);
    if (file.Status() == PlistStatus::TooLarge)
    {
        return TooLargeFile(path);
    }
    if (file.Status() != PlistStatus::Ok)
    {
        return file.Status();
    }
    // Owned by `file`, which was declared outside the try block and stays open for a possible
    // second read.
    const int fd = file.Descriptor();
    try
    {
        TextMapping text;
        if (!text.IsValid())
        {
            return PlistStatus::NoMemory;
        }
        std::size_t used = 0;
        if (const PlistStatus status = ReadWhole(fd, text, used); status != PlistStatus::Ok)
        {
            return status == PlistStatus::TooLarge ? TooLargeFile(path) : status;
        }
        if (used == 0 || std::memchr(text.Data(), 0, used) != nullptr)
        {
            return PlistStatus::Malformed;
        }
        StreamReader reader(text.Data(), used);
        reader.ReleasePassedText();
        if (reader.Document(root))
        {
            return PlistStatus::Ok;
        }
        // The stream reader does not change the text, so with no page released the mapping still
        // holds the whole file and the parser may work in place.
        if (!reader.HasReleased())
        {
            return ReadDocumentTree(text.Data(), used, root);
        }
        // What the reader passed is gone: the parser, which decides the documents the reader
        // does not take, reads the file again.
        if (const PlistStatus status = ReadWhole(fd, text, used); status != PlistStatus::Ok)
        {
            return status == PlistStatus::TooLarge ? TooLargeFile(path) : status;
        }
        // The file may have changed between the two reads, so the checks start over, for NUL bytes
        // and for forms the stream reader takes. This time nothing is released, and the mapping
        // serves as both text and writable buffer.
        return Parse(text.Data(), used, text.Data(), root);
    }
    catch (const std::bad_alloc&)
    {
        return PlistStatus::NoMemory;
    }
}

PlistStatus WritePropertyList(const PlistValue& root, std::string& xml)
{
    try
    {
        // Built in a local string and swapped in at the end, so `xml` keeps its old content on a
        // failure, running out of memory included.
        std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                          "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                          "<plist version=\"1.0\">\n";
        Writer writer(out);
        if (const PlistStatus status = writer.Value(root, 0, 1); status != PlistStatus::Ok)
        {
            return status;
        }
        out += "</plist>\n";
        xml.swap(out);
        return PlistStatus::Ok;
    }
    catch (const std::bad_alloc&)
    {
        return PlistStatus::NoMemory;
    }
}

} // namespace plat
