#pragma once

#include <cstdint>

#include "XpDateTime.h"
#include "XpString.h"

// A typed value of an item, asked for by property identifier: Exif/TIFF tag numbers below 0x10000,
// the browser's own identifiers from 0x10000 up. Each kind answers every conversion; the ones that make
// no sense for it give 0, an empty or invalid value, or false. Immutable once built, so a property may
// be read from any thread.
class HbPropertyBase
{
public:
    HbPropertyBase() = default;
    virtual ~HbPropertyBase();
    HbPropertyBase(const HbPropertyBase&) = delete;
    HbPropertyBase& operator=(const HbPropertyBase&) = delete;

    virtual XpStringT<char> ToString() const = 0;
    virtual long ToInt32() const = 0;
    virtual double ToDouble() const = 0;
    virtual std::int64_t ToInt64() const = 0;
    virtual XpDateTime ToDateTime() const = 0;
    // False, with the outputs untouched, for every kind but the fraction.
    virtual bool ToFraction(long& numerator, long& denominator) const = 0;
};

class HbPropertyString : public HbPropertyBase
{
public:
    explicit HbPropertyString(const XpStringT<char>& text);

    XpStringT<char> ToString() const override;
    long ToInt32() const override;
    double ToDouble() const override;
    std::int64_t ToInt64() const override;
    XpDateTime ToDateTime() const override;
    bool ToFraction(long& numerator, long& denominator) const override;

private:
    XpStringT<char> m_text;
};

class HbPropertyInt32 : public HbPropertyBase
{
public:
    explicit HbPropertyInt32(long value);

    XpStringT<char> ToString() const override;
    long ToInt32() const override;
    double ToDouble() const override;
    std::int64_t ToInt64() const override;
    XpDateTime ToDateTime() const override;
    bool ToFraction(long& numerator, long& denominator) const override;

private:
    long m_value;
};

// A camera value: its display text and its number.
class HbPropertyTiffTag : public HbPropertyBase
{
public:
    HbPropertyTiffTag(const XpStringT<char>& text, double value);

    XpStringT<char> ToString() const override;
    // The number truncated toward zero; out of range it saturates, and NaN gives 0.
    long ToInt32() const override;
    double ToDouble() const override;
    std::int64_t ToInt64() const override;
    XpDateTime ToDateTime() const override;
    bool ToFraction(long& numerator, long& denominator) const override;

private:
    XpStringT<char> m_text;
    double m_value;
};

// A camera value that is a fraction (the exposure time): the text, the quotient and both terms.
class HbPropertyTiffTagFraction : public HbPropertyTiffTag
{
public:
    HbPropertyTiffTagFraction(const XpStringT<char>& text, double value, long numerator, long denominator);

    bool ToFraction(long& numerator, long& denominator) const override;

private:
    long m_numerator;
    long m_denominator;
};

// A date and time with its localized text, made once when the property is built.
class HbPropertyDateTime : public HbPropertyBase
{
public:
    explicit HbPropertyDateTime(const XpDateTime& dateTime);

    XpStringT<char> ToString() const override;
    long ToInt32() const override;
    double ToDouble() const override;
    std::int64_t ToInt64() const override;
    XpDateTime ToDateTime() const override;
    bool ToFraction(long& numerator, long& denominator) const override;

private:
    XpDateTime m_dateTime;
    XpStringT<char> m_text;
};
