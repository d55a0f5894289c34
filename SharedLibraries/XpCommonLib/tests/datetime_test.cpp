/*
 * Pins down how dates are stored as a count of days from 1899-12-30, with the time of day as the
 * fraction, and how lengths of time are stored beside them. Cases build a date from fields, text,
 * a raw count or UTC seconds, then read it back through a shared field comparison that shows the
 * differing fields. Much of the work lies around day 0, where a negative count keeps its time as
 * the magnitude of the fraction, so plain arithmetic on counts goes wrong. Validity is kept apart
 * from the count, and the cases fix which operations recompute it. Text cases depend on the locale
 * set during static initialisation, and the seconds cases set their own time zone.
 */
#include "XpDateTime.h"
#include "XpTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>

namespace
{

using S = XpStringT<char>;

// The localized texts read the user's conventions once per process: pin them before any test runs.
const bool kLocalePinned = []
{
    // LC_ALL outranks LANG and the other LC_ variables, and the last argument replaces a value
    // already set, so the expected texts don't depend on the user's environment.
    setenv("LC_ALL", "C", 1);
    return true;
}();

// Copies by the stored length instead of searching for a terminator, and gives gtest a type it can
// compare and print.
std::string Str(const S& s)
{
    return std::string(s.GetBuffer(), static_cast<size_t>(s.Length()));
}

struct Ymdhms
{
    long y, mo, d, h, mi, s;
};

::testing::AssertionResult HasFields(const XpDateTime& dt, const Ymdhms& e)
{
    // The weekday is fetched because the call needs somewhere to put it, but it isn't compared
    // here; tests check it through GetDayOfWeek.
    long y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, w = 0;
    // A date can refuse to give fields even while IsValid is true, so the failure message shows
    // the raw count.
    if (!dt.GetDateTime(y, mo, d, h, mi, s, w))
        return ::testing::AssertionFailure() << "no fields (count " << static_cast<double>(dt) << ")";
    if (y != e.y || mo != e.mo || d != e.d || h != e.h || mi != e.mi || s != e.s)
        return ::testing::AssertionFailure()
               << y << "-" << mo << "-" << d << " " << h << ":" << mi << ":" << s;
    return ::testing::AssertionSuccess();
}

// Does not check the fields, so the same helper serves the tests that need rejected dates.
XpDateTime Make(const Ymdhms& f)
{
    return XpDateTime(f.y, f.mo, f.d, f.h, f.mi, f.s);
}

TEST(DateTimeFields, CountsFromFields)
{
    // Before day 0 the whole part names the day and the fraction still runs forward from midnight:
    // 1899-12-29 06:00 is day -1 plus a quarter, stored as -1.25 and not -0.75. Weekdays count
    // from Sunday as 0.
    struct Case
    {
        Ymdhms f;
        double count;
        long dayOfWeek;
    };
    const Case cases[] = {
        {{1899, 12, 30, 0, 0, 0}, 0.0, 6},       {{1899, 12, 31, 0, 0, 0}, 1.0, 0},
        {{1900, 1, 1, 12, 0, 0}, 2.5, 1},        {{100, 1, 1, 0, 0, 0}, -657434.0, 5},
        {{1899, 12, 29, 6, 0, 0}, -1.25, 5},     {{1899, 12, 28, 18, 0, 0}, -2.75, 4},
        {{1970, 1, 1, 0, 0, 0}, 25569.0, 4},     {{2000, 2, 29, 0, 0, 0}, 36585.0, 2},
        {{9999, 12, 31, 0, 0, 0}, 2958465.0, 5},
    };
    for (const auto& c : cases)
    {
        const XpDateTime dt = Make(c.f);
        EXPECT_TRUE(dt.IsValid()) << c.f.y;
        EXPECT_DOUBLE_EQ(static_cast<double>(dt), c.count) << c.f.y << "-" << c.f.mo << "-" << c.f.d;
        EXPECT_TRUE(HasFields(dt, c.f));
        EXPECT_EQ(dt.GetDayOfWeek(), c.dayOfWeek) << c.f.y << "-" << c.f.mo << "-" << c.f.d;
    }

    // The last second of the range is inside it and reads back as itself.
    const XpDateTime last(9999, 12, 31, 23, 59, 59);
    EXPECT_TRUE(last.IsValid());
    EXPECT_TRUE(HasFields(last, {9999, 12, 31, 23, 59, 59}));
    // The fraction is 86399 / 86400, which is 23:59:59 on the last day; the next whole number is
    // already outside.
    EXPECT_TRUE(XpDateTime(2958465.999988426).IsValid());
    EXPECT_FALSE(XpDateTime(2958466.0).IsValid());
    // The range holds moments: every time of 0100-01-01 is in it, the day before is not.
    EXPECT_TRUE(XpDateTime(-657434.9999).IsValid());
    // This count lies below -657434 and is still valid, since the time adds to the magnitude. A
    // lower limit written as count >= -657434 would reject everything on the first day except
    // midnight.
    EXPECT_TRUE(HasFields(XpDateTime(100, 1, 1, 23, 59, 59), {100, 1, 1, 23, 59, 59}));
    EXPECT_FALSE(XpDateTime(-657435.0).IsValid());
    EXPECT_FALSE(XpDateTime(99, 12, 31, 23, 59, 59).IsValid());
}

TEST(DateTimeFields, InvalidFieldsAreRejected)
{
    // Each row breaks one rule: the year limits, the length of a month, or the range of a month,
    // day, hour, minute or second. 1900 is here because a century year is a leap year only when it
    // divides by 400.
    const Ymdhms bad[] = {
        {99, 12, 31, 23, 59, 59}, {10000, 1, 1, 0, 0, 0}, {1900, 2, 29, 0, 0, 0}, {2003, 2, 29, 0, 0, 0},
        {2006, 4, 31, 0, 0, 0},   {2006, 1, 1, 24, 0, 0}, {2006, 1, 1, 0, 60, 0}, {2006, 1, 1, 0, 0, 60},
        {2006, 0, 1, 0, 0, 0},    {2006, 13, 1, 0, 0, 0}, {2006, 1, 0, 0, 0, 0},  {2006, 1, 1, -1, 0, 0},
    };
    for (const auto& f : bad)
    {
        const XpDateTime dt = Make(f);
        EXPECT_FALSE(dt.IsValid()) << f.y << "-" << f.mo << "-" << f.d << " " << f.h << ":" << f.mi << ":"
                                   << f.s;
        // A date built from bad fields has count 0, the same count as 1899-12-30, so the count
        // alone can't show that it is invalid.
        EXPECT_EQ(static_cast<double>(dt), 0.0);
        EXPECT_EQ(dt.GetYear(), -1);
        EXPECT_EQ(dt.GetDayOfYear(), -1);
    }
    EXPECT_TRUE(XpDateTime(2000, 2, 29, 0, 0, 0).IsValid());
    EXPECT_TRUE(XpDateTime(2004, 2, 29, 0, 0, 0).IsValid());

    // Bad fields keep the count but clear the validity.
    XpDateTime dt(2006, 5, 17, 0, 0, 0);
    const double before = static_cast<double>(dt);
    EXPECT_FALSE(dt.SetDateTime(2006, 2, 30, 0, 0, 0));
    EXPECT_FALSE(dt.IsValid());
    EXPECT_EQ(static_cast<double>(dt), before);
    // The outputs start at 7 so that a failed call that wrote zeros or -1 to them would change the
    // sum of 49.
    long y = 7, mo = 7, d = 7, h = 7, mi = 7, s = 7, w = 7;
    EXPECT_FALSE(dt.GetDateTime(y, mo, d, h, mi, s, w));
    EXPECT_EQ(y + mo + d + h + mi + s + w, 49); // outputs untouched
}

// Every day of the range against the C library's own calendar (UTC, so no zone is involved).
TEST(DateTimeFields, CalendarAgreesWithTheCLibraryAcrossTheRange)
{
    // The ASSERT macros return from the lambda only, so a bad day is reported and the loops below
    // still go on to the next one.
    auto check = [](long day)
    {
        // Day 25569 is 1970-01-01, so subtracting it gives days since the Unix epoch. The added
        // 45296 is 12 * 3600 + 34 * 60 + 56.
        const std::time_t t = static_cast<std::time_t>(day - 25569) * 86400 + 45296; // 12:34:56
        std::tm ref{};
        ASSERT_NE(gmtime_r(&t, &ref), nullptr);
        const Ymdhms f{ref.tm_year + 1900L, ref.tm_mon + 1L, ref.tm_mday, 12, 34, 56};
        const XpDateTime dt = Make(f);
        ASSERT_TRUE(dt.IsValid()) << day;
        // Whole days count up by one; before day 0 the time is the magnitude of the fraction.
        const double expected = day >= 0 ? day + 45296.0 / 86400 : day - 45296.0 / 86400;
        ASSERT_NEAR(static_cast<double>(dt), expected, 1e-9) << day;
        ASSERT_EQ(dt.GetDayOfWeek(), ref.tm_wday) << day;
        ASSERT_EQ(dt.GetDayOfYear(), ref.tm_yday + 1L) << day;
        // Going through the raw double drops whatever the field constructor knew, so the count by
        // itself must carry the date and time.
        ASSERT_TRUE(HasFields(XpDateTime(static_cast<double>(dt)), f)) << day;
    };
    // A step of 13 shares no factor with 7, so the samples pass through all the weekdays while the
    // run stays short.
    for (long day = -657434; day <= 2958465; day += 13)
        check(day);
    // The days around day 0 are checked one by one, because that is where the sign of the count
    // changes.
    for (long day = -1000; day <= 1000; ++day)
        check(day);
    // The stepped loop ends one day short, at 2958464, so the last day needs its own call.
    check(2958465);
}

// Rounding must be done on the moment, not on the count. For a negative count the carry past
// midnight moves to the later day: about -2.999995 reads as day -1, although the nearest whole
// number is -3.
TEST(DateTimeFields, ReadingRoundsToTheNearestSecond)
{
    // A quarter of a second before noon on 1899-12-31.
    EXPECT_TRUE(HasFields(XpDateTime(1.5 - 1.0 / 345600), {1899, 12, 31, 12, 0, 0}));
    // 23:59:59.6 reads as midnight of the next day.
    const double almostMidnight = 36525.0 + (86399.6 / 86400); // 1999-12-31
    EXPECT_TRUE(HasFields(XpDateTime(almostMidnight), {2000, 1, 1, 0, 0, 0}));
    // The same before day 0: 1899-12-28 23:59:59.6.
    EXPECT_TRUE(HasFields(XpDateTime(-2.0 - 86399.6 / 86400), {1899, 12, 29, 0, 0, 0}));
}

TEST(DateTimeFields, CalendarHelpers)
{
    EXPECT_TRUE(XpDateTime::IsLeapYear(2000));
    EXPECT_TRUE(XpDateTime::IsLeapYear(2004));
    EXPECT_FALSE(XpDateTime::IsLeapYear(1900));
    EXPECT_FALSE(XpDateTime::IsLeapYear(2003));
    EXPECT_EQ(XpDateTime::GetMonthDays(2004, 2), 29);
    EXPECT_EQ(XpDateTime::GetMonthDays(2100, 2), 28);
    EXPECT_EQ(XpDateTime::GetMonthDays(2006, 4), 30);
    // A month outside 1 to 12 gives 0 here and in GetTotalDays, so callers must not take 0 for a
    // real length or day number.
    EXPECT_EQ(XpDateTime::GetMonthDays(2006, 13), 0);
    // The result is the day's number within its year, counting from 1: 31 + 29 + 1 = 61 in a leap
    // year.
    EXPECT_EQ(XpDateTime::GetTotalDays(2004, 3, 1), 61);
    EXPECT_EQ(XpDateTime::GetTotalDays(2003, 3, 1), 60);
    EXPECT_EQ(XpDateTime::GetTotalDays(2004, 12, 31), 366);
    EXPECT_EQ(XpDateTime::GetTotalDays(2004, 0, 1), 0);
}

TEST(DateTimeCompare, MomentsAcrossDayZero)
{
    const XpDateTime morning(1899, 12, 29, 6, 0, 0); // -1.25
    const XpDateTime noon(1899, 12, 29, 12, 0, 0);   // -1.5
    const XpDateTime lateBefore(1899, 12, 28, 23, 0, 0);
    EXPECT_DOUBLE_EQ(static_cast<double>(noon), -1.5);
    // Noon is the later moment but has the smaller count, -1.5 against -1.25. Comparing the
    // doubles directly would turn the order around within each day before day 0.
    EXPECT_TRUE(morning < noon);
    EXPECT_TRUE(morning > lateBefore);
    EXPECT_TRUE(noon >= morning);
    EXPECT_TRUE(lateBefore <= morning);
    EXPECT_TRUE(morning != noon);
    EXPECT_TRUE(morning == XpDateTime(-1.25));
    // The counts are about -1.958 and 0.042, nearly two apart, while the moments are only two
    // hours apart.
    EXPECT_TRUE(XpDateTime(1899, 12, 29, 23, 0, 0) < XpDateTime(1899, 12, 30, 1, 0, 0));
    // Validity plays no part in comparisons.
    EXPECT_TRUE(XpDateTime() == XpDateTime(1899, 12, 30, 0, 0, 0));
}

TEST(DateTimeArithmetic, MonthYearAndLeapEdges)
{
    // Shifts are given in a single unit that often exceeds its usual range, such as 1440 minutes
    // or 28 days of seconds, so the parts must be added up and not checked as clock fields.
    struct Case
    {
        Ymdhms start;
        long h, mi, s; // shift forward
        Ymdhms end;
    };
    const Case cases[] = {
        {{2004, 2, 28, 12, 0, 0}, 24, 0, 0, {2004, 2, 29, 12, 0, 0}},
        {{2004, 2, 28, 12, 0, 0}, 48, 0, 0, {2004, 3, 1, 12, 0, 0}},
        {{2003, 2, 28, 12, 0, 0}, 24, 0, 0, {2003, 3, 1, 12, 0, 0}},
        {{1900, 2, 28, 23, 0, 0}, 1, 0, 0, {1900, 3, 1, 0, 0, 0}},
        {{2000, 2, 28, 23, 59, 59}, 0, 0, 1, {2000, 2, 29, 0, 0, 0}},
        {{1999, 12, 31, 23, 59, 59}, 0, 0, 1, {2000, 1, 1, 0, 0, 0}},
        {{2006, 4, 30, 0, 0, 0}, 0, 1440, 0, {2006, 5, 1, 0, 0, 0}},
        {{2006, 1, 31, 0, 0, 0}, 0, 0, 86400 * 28, {2006, 2, 28, 0, 0, 0}},
        {{1899, 12, 29, 18, 0, 0}, 12, 0, 0, {1899, 12, 30, 6, 0, 0}},
        {{1899, 12, 28, 23, 0, 0}, 2, 0, 0, {1899, 12, 29, 1, 0, 0}},
        {{2004, 1, 1, 0, 0, 0}, 366 * 24, 0, 0, {2005, 1, 1, 0, 0, 0}},
    };
    for (const auto& c : cases)
    {
        XpDateTime dt = Make(c.start);
        EXPECT_TRUE(dt.ShiftToFoward(c.h, c.mi, c.s));
        EXPECT_TRUE(HasFields(dt, c.end)) << c.start.y << "-" << c.start.mo << "-" << c.start.d;
        // Works on the already shifted object, so an error in the forward move would also show
        // here. Returning to the exact start proves that the two shifts undo each other across
        // month ends and day 0.
        EXPECT_TRUE(dt.ShiftToBackward(c.h, c.mi, c.s));
        EXPECT_TRUE(HasFields(dt, c.start)) << c.start.y << "-" << c.start.mo << "-" << c.start.d;

        // The same move as a span, and the span between the two ends.
        const XpDateTime end = Make(c.end);
        const XpDateTimeSpan span(0L, c.h, c.mi, c.s);
        EXPECT_TRUE(HasFields(Make(c.start) + span, c.end));
        EXPECT_TRUE(HasFields(end - span, c.start));
        // The LL constants keep the products in 64 bits where long is narrower.
        EXPECT_EQ((end - Make(c.start)).GetTotalSeconds(), 3600LL * c.h + 60LL * c.mi + c.s);
        long long seconds = 0;
        EXPECT_TRUE(end.Span(Make(c.start), seconds));
        EXPECT_EQ(seconds, 3600LL * c.h + 60LL * c.mi + c.s);
    }

    // Adding 1 to the raw count -1.5 would give -0.5. The right answer is noon on day 0, stored as
    // 0.5, so the sum has to be made on a continuous time line and converted back.
    const XpDateTime crossed = XpDateTime(1899, 12, 29, 12, 0, 0) + XpDateTimeSpan(1.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(crossed), 0.5);
    EXPECT_TRUE(HasFields(crossed, {1899, 12, 30, 12, 0, 0}));
    XpDateTime back(1899, 12, 30, 6, 0, 0);
    // Twelve hours before 0.25 is 18:00 on day -1, stored as -1 - 0.75 = -1.75. Subtracting the
    // raw counts would give -0.25.
    back -= XpDateTimeSpan(0.5);
    EXPECT_DOUBLE_EQ(static_cast<double>(back), -1.75);
}

TEST(DateTimeArithmetic, LeavingTheRange)
{
    // Shifts recompute the validity, both ways.
    XpDateTime first(100, 1, 1, 0, 0, 0);
    // The count moves even though the result is out of range. That is why the opposite shift on
    // 916 can bring the date back and make it valid again.
    EXPECT_FALSE(first.ShiftToBackward(0, 0, 1));
    EXPECT_FALSE(first.IsValid());
    EXPECT_EQ(first.GetYear(), -1);
    EXPECT_TRUE(first.ShiftToFoward(0, 0, 1));
    EXPECT_TRUE(HasFields(first, {100, 1, 1, 0, 0, 0}));

    XpDateTime last(9999, 12, 31, 23, 59, 59);
    // The binary operators judge the range of their result, unlike the compound += below.
    EXPECT_FALSE((last + XpDateTimeSpan(0L, 0, 0, 1)).IsValid());
    EXPECT_TRUE((last - XpDateTimeSpan(0L, 0, 0, 1)).IsValid());

    // += keeps the flag, but the value no longer reads.
    last += XpDateTimeSpan(1.0);
    // After a compound assignment IsValid alone is not proof of a readable date: the getters, the
    // conversion to seconds and Span also look at the range and fail.
    EXPECT_TRUE(last.IsValid());
    EXPECT_EQ(last.GetDay(), -1);
    EXPECT_EQ(static_cast<long>(last), -1);
    // Starts at a nonzero value to show that a failed Span writes 0 to its output and doesn't
    // leave it alone, as GetDateTime does.
    long long seconds = 5;
    EXPECT_FALSE(last.Span(XpDateTime(2006, 1, 1, 0, 0, 0), seconds));
    EXPECT_EQ(seconds, 0);

    // Huge shifts neither overflow nor wrap back into the range.
    XpDateTime dt(2006, 1, 1, 0, 0, 0);
    // Three maximum values together would overflow a sum kept in long, and a wrapped sum could
    // land on a date that looks fine.
    EXPECT_FALSE(dt.ShiftToFoward(LONG_MAX, LONG_MAX, LONG_MAX));
}

TEST(DateTimeArithmetic, SpanInWholeSeconds)
{
    long long seconds = 0;
    EXPECT_TRUE(XpDateTime(2006, 5, 18, 0, 0, 0).Span(XpDateTime(2006, 5, 17, 23, 59, 59), seconds));
    EXPECT_EQ(seconds, 1);
    // One second on each side of midnight gives 2. Subtracting the raw counts, which differ by
    // almost 2, would give nearly two days.
    EXPECT_TRUE(XpDateTime(1899, 12, 30, 0, 0, 1).Span(XpDateTime(1899, 12, 29, 23, 59, 59), seconds));
    EXPECT_EQ(seconds, 2);
    EXPECT_TRUE(XpDateTime(100, 1, 1, 0, 0, 0).Span(XpDateTime(9999, 12, 31, 23, 59, 59), seconds));
    // The argument is the later moment, so the result is negative. 3615899 is 2958465 + 657434,
    // the number of days between the first and last day of the range.
    EXPECT_EQ(seconds, -(3615899LL * 86400 + 86399));
    seconds = 9;
    EXPECT_FALSE(XpDateTime().Span(XpDateTime(2006, 1, 1, 0, 0, 0), seconds));
    EXPECT_EQ(seconds, 0);
}

TEST(DateTimeText, FromStringWithTheExifForm)
{
    const S exif("%04d:%02d:%02d %02d:%02d:%02d");
    XpDateTime dt;
    EXPECT_TRUE(dt.FromString(S("2006:05:17 13:04:09"), exif));
    EXPECT_TRUE(HasFields(dt, {2006, 5, 17, 13, 4, 9}));
    // Three fields are enough. Missing time parts become 0, and the 13:04:09 left by the parse
    // before must not show through.
    EXPECT_TRUE(dt.FromString(S("2006:05:17"), exif));
    EXPECT_TRUE(HasFields(dt, {2006, 5, 17, 0, 0, 0}));
    EXPECT_TRUE(dt.FromString(S("2006:05:17 08"), exif));
    EXPECT_TRUE(HasFields(dt, {2006, 5, 17, 8, 0, 0}));

    // Too few fields: unchanged.
    const double kept = static_cast<double>(dt);
    // Each of these texts yields fewer than three numbers, which is treated as nothing read, so
    // both the count and the validity stay.
    for (const char* text : {"", "2006:05", "    :  :     :  :  ", "garbage"})
    {
        EXPECT_FALSE(dt.FromString(S(text), exif)) << text;
        EXPECT_TRUE(dt.IsValid());
        EXPECT_EQ(static_cast<double>(dt), kept);
    }

    // Enough fields, but no real date: invalid.
    EXPECT_FALSE(dt.FromString(S("2006:02:30 00:00:00"), exif));
    EXPECT_FALSE(dt.IsValid());
    EXPECT_FALSE(dt.FromString(S("0000:00:00 00:00:00"), exif));

    // A format that would write anything but ints is refused, the object unchanged.
    XpDateTime guarded(2006, 1, 1, 0, 0, 0);
    // Three kinds of format are refused: one that writes text, one with a seventh integer, and one
    // that stores a character count. The scan has places for six integers, so any of these would
    // write outside them or with the wrong type.
    EXPECT_FALSE(guarded.FromString(S("2006 01 01 abcdefgh"), S("%d %d %d %s")));
    EXPECT_FALSE(guarded.FromString(S("1 2 3 4 5 6 7"), S("%d %d %d %d %d %d %d")));
    EXPECT_FALSE(guarded.FromString(S("2006 01 01"), S("%d %d %d %n")));
    EXPECT_TRUE(HasFields(guarded, {2006, 1, 1, 0, 0, 0}));
    // Under scanf rules %*s takes the whole of 17.05.2006 and stores nothing, so the first %d gets
    // 100 and the dot after it doesn't match. One field is too few.
    EXPECT_FALSE(guarded.FromString(S("x 17.05.2006 100%"), S("x %*s %d.%d.%d 100%%")));
    EXPECT_FALSE(guarded.FromString(S("17.05.2006"), S("%*d.%d.%d"))); // only 2 assigned
    // A literal such as T in the format is allowed and must match the text; the missing seconds
    // become 0.
    EXPECT_TRUE(guarded.FromString(S("2006-05-17T13:04"), S("%d-%d-%dT%d:%d")));
    EXPECT_TRUE(HasFields(guarded, {2006, 5, 17, 13, 4, 0}));
}

TEST(DateTimeSeconds, LocalTimeRoundTripInSummerAndWinter)
{
    // Central European rules written out, so the test needs no zone database.
    xptest::ScopedEnv tz("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    struct Case
    {
        Ymdhms f;
        long utcSeconds;
    };
    // The offset must come from the date itself, not from the current season. The cases near the
    // changes stay outside the skipped hour and the repeated hour, where a local time has no
    // single matching second.
    const Case cases[] = {
        {{2006, 1, 15, 12, 0, 0}, 1137322800}, // UTC+1
        {{2006, 7, 1, 12, 0, 0}, 1151748000},  // UTC+2
        {{1970, 1, 1, 1, 0, 0}, 0},
        {{2006, 3, 26, 3, 30, 0}, 1143336600},   // just after the spring change
        {{2006, 10, 29, 1, 59, 59}, 1162079999}, // just before the autumn hour
    };
    for (const auto& c : cases)
    {
        const XpDateTime dt = Make(c.f);
        // Fields are local time and the number is UTC seconds: 12:00 on 15 January is 11:00 UTC,
        // but 12:00 on 1 July is 10:00 UTC.
        const long seconds = static_cast<long>(dt);
        EXPECT_EQ(seconds, c.utcSeconds) << c.f.y << "-" << c.f.mo << "-" << c.f.d;
        EXPECT_TRUE(HasFields(XpDateTime(seconds), c.f));
        XpDateTime assigned;
        assigned = seconds;
        EXPECT_TRUE(HasFields(assigned, c.f));
    }
    EXPECT_EQ(static_cast<long>(XpDateTime()), -1);
}

TEST(DateTimeSeconds, UnconvertibleSeconds)
{
    xptest::ScopedEnv tz("TZ", "UTC0");
    // With a 64-bit long this is a year too large for the int in the C library's tm structure, so
    // the conversion itself fails.
    const long huge = LONG_MAX;
    const XpDateTime made(huge);
    EXPECT_FALSE(made.IsValid());
    EXPECT_EQ(static_cast<double>(made), 0.0);

    XpDateTime kept(2006, 1, 1, 0, 0, 0);
    // Construction has no earlier value and ends invalid with count 0, while a failed assignment
    // leaves the old date and its validity in place.
    kept = huge;
    EXPECT_TRUE(HasFields(kept, {2006, 1, 1, 0, 0, 0}));

    // Seconds beyond the year 9999 convert, but are out of range.
    const long year10000 = 253402300800L;
    EXPECT_FALSE(XpDateTime(year10000).IsValid());
    // The zone is UTC, so one second less is exactly the last second of the range, with no offset
    // to shift it.
    EXPECT_TRUE(HasFields(XpDateTime(year10000 - 1), {9999, 12, 31, 23, 59, 59}));
}

TEST(DateTimeSeconds, NowLiesBetweenTwoReadingsOfTheClock)
{
    const XpDateTime before(static_cast<long>(std::time(nullptr)));
    const XpDateTime now = XpDateTime::GetNow();
    const XpDateTime after(static_cast<long>(std::time(nullptr)));
    EXPECT_TRUE(now.IsValid());
    // Equality is allowed on both sides because the three readings may fall within the same
    // second.
    EXPECT_TRUE(before <= now);
    EXPECT_TRUE(now <= after);
    EXPECT_EQ(XpDateTime().GmtToLocalTime(), 0);
}

TEST(DateTimeSpan, Parts)
{
    const XpDateTimeSpan s(1L, 2, 3, 4);
    EXPECT_TRUE(s.IsValid());
    EXPECT_EQ(s.GetDays(), 1);
    EXPECT_EQ(s.GetHours(), 2);
    EXPECT_EQ(s.GetMinutes(), 3);
    EXPECT_EQ(s.GetSeconds(), 4);
    // 86400 + 7200 + 180 + 4 = 93784. The other totals divide this and drop the rest: 93784 / 60
    // gives 1563 and 93784 / 3600 gives 26.
    EXPECT_EQ(s.GetTotalSeconds(), 93784);
    EXPECT_EQ(s.GetTotalMinutes(), 1563);
    EXPECT_EQ(s.GetTotalHours(), 26);
    EXPECT_EQ(s.GetTotalDays(), 1);

    const XpDateTimeSpan back(-1.5);
    EXPECT_EQ(back.GetDays(), -1);
    EXPECT_EQ(back.GetTotalHours(), -36);
    // A negative length carries its sign in each nonzero part: -129600 seconds is -36 hours, which
    // splits into -1 day and -12 hours. Unlike a date, the count here is an ordinary signed
    // number.
    EXPECT_EQ(back.GetHours(), -12);
    EXPECT_EQ(back.GetMinutes(), 0);
    EXPECT_EQ(back.GetTotalSeconds(), -129600);

    // GetDays truncates; the other getters round to the second first.
    const XpDateTimeSpan almostTwo(2.0 - 1.0 / 345600);
    EXPECT_EQ(almostTwo.GetDays(), 1);
    EXPECT_EQ(almostTwo.GetTotalDays(), 2);
    EXPECT_EQ(almostTwo.GetHours(), 0);
    EXPECT_EQ(XpDateTimeSpan(0L, 0, 0, -59).GetSeconds(), -59);
    EXPECT_EQ(XpDateTimeSpan(0L, 0, 0, -61).GetMinutes(), -1);
}

TEST(DateTimeSpan, RangeAndValidity)
{
    EXPECT_TRUE(XpDateTimeSpan().IsValid());
    EXPECT_EQ(static_cast<double>(XpDateTimeSpan()), 0.0);
    // The longest valid length is the distance from the first to the last second of the date
    // range, in either direction, so the difference of two in-range dates always fits.
    EXPECT_TRUE(XpDateTimeSpan(3615899.999988426).IsValid());
    EXPECT_TRUE(XpDateTimeSpan(-3615899.999988426).IsValid());
    EXPECT_FALSE(XpDateTimeSpan(3615900.0).IsValid());
    EXPECT_FALSE(XpDateTimeSpan(3615900L, 0, 0, 0).IsValid());

    XpDateTimeSpan s;
    s = 5000000.0;
    EXPECT_FALSE(s.IsValid());
    // Assignment judges the new value alone, so an earlier invalid state does not stick.
    s = 1.0;
    EXPECT_TRUE(s.IsValid());
    EXPECT_DOUBLE_EQ(static_cast<double>(s.SetDateTimeSpan(0, 36, 0, 0)), 1.5);
    EXPECT_TRUE(s.IsValid());

    // Arithmetic with an invalid operand gives an invalid span; unary minus checks the range afresh.
    const XpDateTimeSpan big(3000000.0);
    EXPECT_FALSE((big + big).IsValid());
    // Both operands are valid, so only the result is judged: 3000000 + 3000000 is too long, while
    // the difference is 0.
    EXPECT_TRUE((big - big).IsValid());
    const XpDateTimeSpan invalid(9e9);
    EXPECT_FALSE((invalid - big).IsValid());
    EXPECT_FALSE((XpDateTimeSpan(1.0) + invalid).IsValid());
    EXPECT_FALSE((-invalid).IsValid());
    // The raw sum would be about 9e9 and its negation still out of range. It passes because a sum
    // with an invalid operand holds an in-range count under its invalid flag, and the minus looks
    // only at that count.
    EXPECT_TRUE((-(invalid + big)).IsValid()); // an invalid operand in range gives a valid negation
    XpDateTimeSpan acc(1.0);
    acc += XpDateTimeSpan(0.5);
    acc -= XpDateTimeSpan(0.25);
    EXPECT_DOUBLE_EQ(static_cast<double>(acc), 1.25);
    EXPECT_DOUBLE_EQ(static_cast<double>(-acc), -1.25);

    // Ordering needs both valid; equality compares validity too.
    EXPECT_TRUE(XpDateTimeSpan(1.0) < XpDateTimeSpan(2.0));
    // With an invalid operand neither < nor > holds, so callers must not read a false < as meaning
    // greater or equal.
    EXPECT_FALSE(XpDateTimeSpan(1.0) < invalid);
    EXPECT_FALSE(invalid > XpDateTimeSpan(1.0));
    // Holds through equality, not ordering: both sides are invalid and have the same count.
    EXPECT_TRUE(invalid >= XpDateTimeSpan(9e9));
    EXPECT_TRUE(XpDateTimeSpan(2.0) >= XpDateTimeSpan(2.0));
    EXPECT_TRUE(XpDateTimeSpan(1.0) != XpDateTimeSpan(1.5));
    XpDateTimeSpan cleared(4e6);
    cleared = 1.0;
    EXPECT_TRUE(cleared.checkRange().IsValid());

    // Lengths no integer holds saturate instead of overflowing.
    EXPECT_EQ(XpDateTimeSpan(1e300).GetTotalSeconds(), LLONG_MAX);
    EXPECT_EQ(XpDateTimeSpan(-1e300).GetDays(), LONG_MIN);
}

TEST(DateTimeText, LocalizedFormsWithFourDigitYears)
{
    // Ties the expected texts to the pinned locale: a static in the same file is initialised
    // before its tests run.
    ASSERT_TRUE(kLocalePinned);
    const XpDateTime dt(2006, 5, 17, 13, 4, 9);
    // The C locale's own short date has a two-digit year, 05/17/06, so the four digits show that
    // the year is widened.
    EXPECT_EQ(Str(dt.GetLocalizedDateString(XpDateTime::DateFormatShort)), "05/17/2006");
    EXPECT_EQ(Str(dt.GetLocalizedDateString(XpDateTime::DateFormatLong)), "Wednesday, May 17, 2006");
    EXPECT_EQ(Str(dt.GetLocalizedDateString(XpDateTime::DateFormatFull)), "Wednesday, May 17, 2006");
    EXPECT_EQ(Str(dt.GetLocalizedTimeString(XpDateTime::TimeFormatShort, false)), "13:04:09");
    EXPECT_EQ(
        Str(dt.GetLocalizedDateTimeString(XpDateTime::DateFormatShort, XpDateTime::TimeFormatLong, true)),
        "05/17/2006 13:04:09");
    // Years before 1900 and after 2038 keep their own digits.
    EXPECT_EQ(Str(XpDateTime(1850, 1, 2, 0, 0, 0).GetLocalizedDateString(XpDateTime::DateFormatShort)),
              "01/02/1850");
    EXPECT_EQ(Str(XpDateTime(9999, 12, 31, 23, 59, 59).GetLocalizedDateString(XpDateTime::DateFormatShort)),
              "12/31/9999");

    // A default date has count 0, which would print as 1899-12-30 if the texts went by the count;
    // the validity makes them empty.
    const XpDateTime invalid;
    EXPECT_EQ(Str(invalid.GetLocalizedDateString(XpDateTime::DateFormatShort)), "");
    EXPECT_EQ(Str(invalid.GetLocalizedTimeString(XpDateTime::TimeFormatShort, false)), "");
    EXPECT_EQ(Str(invalid.GetLocalizedDateTimeString(XpDateTime::DateFormatShort, XpDateTime::TimeFormatShort,
                                                     false)),
              "");
}

TEST(DateTimeText, WeekdayAndMonthNames)
{
    ASSERT_TRUE(kLocalePinned);
    // Weekdays are numbered from 0 and months from 1, so 0 is Sunday for one call and out of range
    // for the other. An index outside its range gives an empty text.
    EXPECT_EQ(Str(XpDateTime::GetLocalizedWeekdayString(0, false)), "Sunday");
    EXPECT_EQ(Str(XpDateTime::GetLocalizedWeekdayString(6, true)), "Sat");
    EXPECT_EQ(Str(XpDateTime::GetLocalizedMonthString(1, false)), "January");
    EXPECT_EQ(Str(XpDateTime::GetLocalizedMonthString(12, true)), "Dec");
    EXPECT_EQ(Str(XpDateTime::GetLocalizedWeekdayString(7, false)), "");
    EXPECT_EQ(Str(XpDateTime::GetLocalizedWeekdayString(-1, true)), "");
    EXPECT_EQ(Str(XpDateTime::GetLocalizedMonthString(0, true)), "");
    EXPECT_EQ(Str(XpDateTime::GetLocalizedMonthString(13, false)), "");
}

} // namespace
