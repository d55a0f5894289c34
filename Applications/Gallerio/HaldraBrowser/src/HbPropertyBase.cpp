/*
 * Holds one item property as a typed value that can be read back as text, whole number,
 * floating-point number, date or fraction. A conversion that a class does not support yields 0, a
 * default XpDateTime or false instead of an error, so callers can ask a property for a form
 * without knowing its class. ToFraction writes its arguments only when it returns true. The values
 * are set in the constructors, and the conversions do not change them.
 */
#include "HbPropertyBase.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "HbPropertyTexts.h"

namespace
{

// A double to an integer, truncated toward zero; a plain cast is undefined out of range.
template <class Int>
Int truncated(double value)
{
    // Must come before the cast: NaN fails both limit tests below and would reach it.
    if (std::isnan(value))
        return 0;
    // Both limits are powers of two (or one below), exact as doubles once rounded up.
    constexpr double upper = -static_cast<double>(std::numeric_limits<Int>::min());
    // For a 64-bit type upper is 2^63, one above the maximum, so a double below it fits. In range,
    // 2.9 gives 2 and -2.9 gives -2.
    if (value >= upper)
        return std::numeric_limits<Int>::max();
    if (value <= static_cast<double>(std::numeric_limits<Int>::min()))
        return std::numeric_limits<Int>::min();
    return static_cast<Int>(value);
}

} // namespace

HbPropertyBase::~HbPropertyBase() = default;

// ---- HbPropertyString ----

HbPropertyString::HbPropertyString(const XpStringT<char>& text) : m_text(text)
{
}

XpStringT<char> HbPropertyString::ToString() const
{
    return m_text;
}

long HbPropertyString::ToInt32() const
{
    // Reads the leading number: "12 mm" gives 12, text without one gives 0, and a value outside
    // long's range gives the nearest limit.
    return std::strtol(m_text.GetBuffer(), nullptr, 10);
}

double HbPropertyString::ToDouble() const
{
    return 0.0;
}

std::int64_t HbPropertyString::ToInt64() const
{
    return static_cast<std::int64_t>(std::strtol(m_text.GetBuffer(), nullptr, 10));
}

XpDateTime HbPropertyString::ToDateTime() const
{
    return XpDateTime();
}

bool HbPropertyString::ToFraction(long&, long&) const
{
    return false;
}

// ---- HbPropertyInt32 ----

HbPropertyInt32::HbPropertyInt32(long value) : m_value(value)
{
}

XpStringT<char> HbPropertyInt32::ToString() const
{
    XpStringT<char> text;
    text.Format("%ld", m_value);
    return text;
}

long HbPropertyInt32::ToInt32() const
{
    return m_value;
}

double HbPropertyInt32::ToDouble() const
{
    return static_cast<double>(m_value);
}

std::int64_t HbPropertyInt32::ToInt64() const
{
    return static_cast<std::int64_t>(m_value);
}

XpDateTime HbPropertyInt32::ToDateTime() const
{
    return XpDateTime();
}

bool HbPropertyInt32::ToFraction(long&, long&) const
{
    return false;
}

// ---- HbPropertyTiffTag ----

HbPropertyTiffTag::HbPropertyTiffTag(const XpStringT<char>& text, double value) : m_text(text), m_value(value)
{
}

XpStringT<char> HbPropertyTiffTag::ToString() const
{
    return m_text;
}

long HbPropertyTiffTag::ToInt32() const
{
    // The number comes from m_value and not from the text: a property made with a text and 0.0
    // gives 0 here.
    return truncated<long>(m_value);
}

double HbPropertyTiffTag::ToDouble() const
{
    return m_value;
}

std::int64_t HbPropertyTiffTag::ToInt64() const
{
    return truncated<std::int64_t>(m_value);
}

XpDateTime HbPropertyTiffTag::ToDateTime() const
{
    return XpDateTime();
}

bool HbPropertyTiffTag::ToFraction(long&, long&) const
{
    return false;
}

// ---- HbPropertyTiffTagFraction ----

HbPropertyTiffTagFraction::HbPropertyTiffTagFraction(const XpStringT<char>& text, double value,
                                                     long numerator, long denominator)
    : HbPropertyTiffTag(text, value), m_numerator(numerator), m_denominator(denominator)
{
}

bool HbPropertyTiffTagFraction::ToFraction(long& numerator, long& denominator) const
{
    // The terms are handed out as the constructor got them, so a caller may receive a zero or
    // negative denominator.
    numerator = m_numerator;
    denominator = m_denominator;
    return true;
}

// ---- HbPropertyDateTime ----

HbPropertyDateTime::HbPropertyDateTime(const XpDateTime& dateTime)
    : m_dateTime(dateTime), m_text(HbDateTimeText(dateTime))
{
}

XpStringT<char> HbPropertyDateTime::ToString() const
{
    // Made once in the constructor, so the localized form is the one in force at that moment.
    return m_text;
}

long HbPropertyDateTime::ToInt32() const
{
    return 0;
}

double HbPropertyDateTime::ToDouble() const
{
    return 0.0;
}

std::int64_t HbPropertyDateTime::ToInt64() const
{
    return 0;
}

XpDateTime HbPropertyDateTime::ToDateTime() const
{
    return m_dateTime;
}

bool HbPropertyDateTime::ToFraction(long&, long&) const
{
    return false;
}
