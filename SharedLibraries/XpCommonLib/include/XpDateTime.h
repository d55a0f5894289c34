#pragma once

#include "XpString.h"

class XpDateTimeSpan;

// A local wall-clock date and time, not tied to a time zone: a day count where day 0 is 1899-12-30
// (proleptic Gregorian) and the fraction is the time of day. Before day 0 the integer part (toward zero)
// is the day and the magnitude of the fraction the time: 1899-12-29 06:00 is -1.25.
// Valid from the first second of the year 100 to the last second of 9999.
class XpDateTime
{
public:
    enum DateFormat
    {
        DateFormatShort = 0,
        DateFormatLong = 1,
        DateFormatFull = 2,
    };
    enum TimeFormat
    {
        TimeFormatShort = 0,
        TimeFormatMedium = 1,
        TimeFormatLong = 2,
    };

    XpDateTime();
    XpDateTime(const XpDateTime& other);
    XpDateTime(long year, long month, long day, long hour, long minute, long second);
    // Seconds since 1970-01-01 00:00:00 UTC, taken to local time.
    XpDateTime(const long& seconds);
    XpDateTime(double days);
    virtual ~XpDateTime();

    XpDateTime& operator=(const XpDateTime& other);
    XpDateTime& operator=(const long& seconds);
    XpDateTime& operator=(double days);

    bool SetDateTime(long year, long month, long day, long hour, long minute, long second);
    // Scans text as sscanf does into year, month, day, hour, minute, second (ints, in this order).
    // Exif dates use "%04d:%02d:%02d %02d:%02d:%02d".
    bool FromString(const XpStringT<char>& text, const XpStringT<char>& format);
    static XpDateTime GetNow();

    bool IsValid() const;
    bool GetDateTime(long& year, long& month, long& day, long& hour, long& minute, long& second,
                     long& dayOfWeek) const;
    long GetYear() const;
    long GetMonth() const;
    long GetDay() const;
    long GetHour() const;
    long GetMinute() const;
    long GetSecond() const;
    long GetDayOfWeek() const; // 0 Sunday to 6 Saturday
    long GetDayOfYear() const;

    operator double() const;
    // Seconds since 1970 of the local wall-clock time; -1 when invalid.
    operator long() const;
    long GmtToLocalTime();

    static bool IsLeapYear(long year);
    static long GetMonthDays(long year, long month);
    static long GetTotalDays(long year, long month, long day);

    // Comparisons and arithmetic act on the stored count whatever the validity says.
    bool operator==(const XpDateTime& other) const;
    bool operator!=(const XpDateTime& other) const;
    bool operator<(const XpDateTime& other) const;
    bool operator>(const XpDateTime& other) const;
    bool operator<=(const XpDateTime& other) const;
    bool operator>=(const XpDateTime& other) const;

    XpDateTime operator+(XpDateTimeSpan span) const;
    XpDateTime operator-(XpDateTimeSpan span) const;
    XpDateTime& operator+=(XpDateTimeSpan span);
    XpDateTime& operator-=(XpDateTimeSpan span);
    bool ShiftToFoward(long hours, long minutes, long seconds);
    bool ShiftToBackward(long hours, long minutes, long seconds);
    XpDateTimeSpan operator-(const XpDateTime& other) const;
    // this minus other in whole seconds.
    bool Span(const XpDateTime& other, long long& seconds) const;

    XpStringT<char> GetLocalizedDateString(DateFormat format) const;
    XpStringT<char> GetLocalizedTimeString(TimeFormat format, bool flag) const;
    XpStringT<char> GetLocalizedDateTimeString(DateFormat dateFormat, TimeFormat timeFormat, bool flag) const;
    static XpStringT<char> GetLocalizedWeekdayString(long dayOfWeek, bool abbreviated);
    static XpStringT<char> GetLocalizedMonthString(long month, bool abbreviated);

private:
    double m_days;
    bool m_valid;
};

// A length of time in days, negative for a span backwards.
class XpDateTimeSpan
{
public:
    XpDateTimeSpan();
    XpDateTimeSpan(double days);
    XpDateTimeSpan(long days, long hours, long minutes, long seconds);
    virtual ~XpDateTimeSpan();

    XpDateTimeSpan& operator=(double days);
    XpDateTimeSpan& SetDateTimeSpan(long days, long hours, long minutes, long seconds);
    XpDateTimeSpan& checkRange();
    bool IsValid() const { return m_valid; }

    operator double() const;
    long GetDays() const;
    long GetTotalDays() const;
    long GetTotalHours() const;
    long long GetTotalMinutes() const;
    long long GetTotalSeconds() const;
    long GetHours() const;
    long long GetMinutes() const;
    long long GetSeconds() const;

    bool operator==(const XpDateTimeSpan& other) const;
    bool operator!=(const XpDateTimeSpan& other) const;
    bool operator<(const XpDateTimeSpan& other) const;
    bool operator>(const XpDateTimeSpan& other) const;
    bool operator<=(const XpDateTimeSpan& other) const;
    bool operator>=(const XpDateTimeSpan& other) const;

    XpDateTimeSpan operator-() const;
    XpDateTimeSpan operator+(const XpDateTimeSpan& other) const;
    XpDateTimeSpan operator-(const XpDateTimeSpan& other) const;
    XpDateTimeSpan& operator+=(const XpDateTimeSpan& other);
    XpDateTimeSpan& operator-=(const XpDateTimeSpan& other);

private:
    bool m_valid;
    double m_span;
};

// Platform part of the localized texts.
class _XpDateTimeSub_Mac
{
public:
    XpStringT<char> GetLocalizedDateString(const XpDateTime& date, XpDateTime::DateFormat format) const;
    XpStringT<char> GetLocalizedTimeString(const XpDateTime& date) const;
    XpStringT<char> GetLocalizedDateTimeString(const XpDateTime& date) const;
};

// A named timing scope kept for callers; it measures nothing.
class StopWatch
{
public:
    explicit StopWatch(XpStringT<char> name);

private:
    XpStringT<char> m_name;
};
