#include "Options.h"
#include "ScheduleChecker.h"
#include "StartSearch.h"
#include "LocalTime.h"
#include "TimeExpression.h"

#include "ScheduleCheckSupport.h"

#include "platform/LocalZone.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace schedule_check_testing;
using Texts = std::vector<std::string>;

namespace {

// The next starts of one job, as the tool finds them from a local time.
Texts NextStarts(const std::string& from, const char* expression, std::size_t count)
{
    ScheduleChecker::Options options;
    options.fromLocal = ParseLocalTime(from);
    options.count = count;
    ScheduleChecker checker(options);
    const ScheduleReport report = checker.check(Schedule(Dict({{"job", Job(expression)}})), "memory", std::nullopt);
    Texts texts;
    for (const Start& start : report.jobs.at(0).next)
        texts.push_back(StartText(start));
    return texts;
}

std::int64_t Utc(int y, unsigned m, unsigned d, int hh, int mm)
{
    using namespace std::chrono;
    return (sys_days{year{y} / month{m} / day{d}}.time_since_epoch().count() * 86400) + hh * 3600 + mm * 60;
}

} // namespace

TEST(StartSearch, NextStartsAcrossLocalesCalendarsAndClockChanges)
{
    struct Case {
        const char* lang;
        const char* tz;
        const char* from;
        const char* expression;
        std::size_t count;
        Texts next;
    };
    const Case cases[] = {
        // Berlin, autumn: 02:00-02:59 twice, first at +02:00, then at +01:00.
        {"en_US.UTF-8", "Europe/Berlin", "2026-10-25 00:00", "30 2 * * *", 3,
         {"2026-10-25T02:30+02:00", "2026-10-25T02:30+01:00", "2026-10-26T02:30+01:00"}},
        {"en_US.UTF-8", "Europe/Berlin", "2026-10-25 00:00", "*/30 2 * * *", 4,
         {"2026-10-25T02:00+02:00", "2026-10-25T02:30+02:00", "2026-10-25T02:00+01:00", "2026-10-25T02:30+01:00"}},
        {"en_US.UTF-8", "CET-1CEST,M3.5.0,M10.5.0/3", "2026-10-25 00:00", "30 2 * * *", 2,
         {"2026-10-25T02:30+02:00", "2026-10-25T02:30+01:00"}},
        // --from inside the repeated hour: its first occurrence.
        {"en_US.UTF-8", "Europe/Berlin", "2026-10-25 02:59", "* * * * *", 3,
         {"2026-10-25T02:59+02:00", "2026-10-25T02:00+01:00", "2026-10-25T02:01+01:00"}},
        // Berlin, spring: 02:00-02:59 never shows; --from inside it means 03:00.
        {"en_US.UTF-8", "Europe/Berlin", "2026-03-28 12:00", "30 2 * * *", 2,
         {"2026-03-30T02:30+02:00", "2026-03-31T02:30+02:00"}},
        {"en_US.UTF-8", "Europe/Berlin", "2026-03-29 02:30", "* * * * *", 2,
         {"2026-03-29T03:00+02:00", "2026-03-29T03:01+02:00"}},
        {"en_US.UTF-8", "Europe/Berlin", "2026-03-29 00:00", "0 3 * * *", 1, {"2026-03-29T03:00+02:00"}},
        // New York: 01:00-01:59 twice in autumn, 02:00-02:59 skipped in spring.
        {"en_US.UTF-8", "America/New_York", "2026-11-01 00:00", "59 1 * * *", 3,
         {"2026-11-01T01:59-04:00", "2026-11-01T01:59-05:00", "2026-11-02T01:59-05:00"}},
        {"en_US.UTF-8", "America/New_York", "2026-03-07 12:00", "0 2 * * *", 2,
         {"2026-03-09T02:00-04:00", "2026-03-10T02:00-04:00"}},
        // Day of week 0 is Sunday in en_US, Monday in de_DE.
        {"en_US.UTF-8", "America/New_York", "2026-10-31 12:00", "30 1 * * 0", 2,
         {"2026-11-01T01:30-04:00", "2026-11-01T01:30-05:00"}},
        {"de_DE.UTF-8", "America/New_York", "2026-10-31 12:00", "30 1 * * 0", 1, {"2026-11-02T01:30-05:00"}},
        {"de_DE.UTF-8", "America/New_York", "2026-11-01 00:00", "59 1 * * 6", 3,
         {"2026-11-01T01:59-04:00", "2026-11-01T01:59-05:00", "2026-11-08T01:59-05:00"}},
        {"de_DE.UTF-8", "Europe/Berlin", "2026-10-25 00:00", "30 2 * * 6", 2,
         {"2026-10-25T02:30+02:00", "2026-10-25T02:30+01:00"}},
        {"de_DE.UTF-8", "Europe/Berlin", "2026-03-22 00:00", "30 2 * * 6", 2,
         {"2026-03-22T02:30+01:00", "2026-04-05T02:30+02:00"}},
        // Day of month and day of week must both match: a first that is a Monday.
        {"en_US.UTF-8", "Europe/Berlin", "2026-01-01 00:00", "0 0 1 * 1", 3,
         {"2026-06-01T00:00+02:00", "2027-02-01T00:00+01:00", "2027-03-01T00:00+01:00"}},
        {"de_DE.UTF-8", "Europe/Berlin", "2026-01-01 00:00", "0 0 1 * 0", 1, {"2026-06-01T00:00+02:00"}},
        // The Persian calendar of fa_IR: 3 Aban 1405 is 2026-10-25, 17 Esfand
        // 1404 is 2026-03-08 and 17 Esfand 1405 is 2027-03-08; its week starts
        // on Saturday, so day 1 is a Sunday.
        {"fa_IR.UTF-8", "Europe/Berlin", "2026-10-01 00:00", "30 2 3 8 *", 3,
         {"2026-10-25T02:30+02:00", "2026-10-25T02:30+01:00", "2027-10-25T02:30+02:00"}},
        {"fa_IR.UTF-8", "America/New_York", "2026-03-01 00:00", "0 2 17 12 *", 1, {"2027-03-08T02:00-05:00"}},
        {"fa_IR.UTF-8", "America/New_York", "2026-03-01 00:00", "30 3 17 12 *", 1, {"2026-03-08T03:30-04:00"}},
        {"fa_IR.UTF-8", "America/New_York", "2026-10-31 12:00", "30 1 * * 1", 2,
         {"2026-11-01T01:30-04:00", "2026-11-01T01:30-05:00"}},
        // Lord Howe Island moves its clocks by half an hour.
        {"en_US.UTF-8", "Australia/Lord_Howe", "2026-04-05 00:00", "45 1 * * *", 3,
         {"2026-04-05T01:45+11:00", "2026-04-05T01:45+10:30", "2026-04-06T01:45+10:30"}},
        {"en_US.UTF-8", "Australia/Lord_Howe", "2026-10-04 00:00", "15 2 * * *", 1, {"2026-10-05T02:15+11:00"}},
        // Santiago changes at midnight: 23:00-23:59 of 4 April twice, 00:00-00:59 of 6 September never.
        {"en_US.UTF-8", "America/Santiago", "2026-04-04 12:00", "30 23 * * *", 3,
         {"2026-04-04T23:30-03:00", "2026-04-04T23:30-04:00", "2026-04-05T23:30-04:00"}},
        {"en_US.UTF-8", "America/Santiago", "2026-09-05 12:00", "* * 6 9 *", 1, {"2026-09-06T01:00-03:00"}},
        // Within 28 years or never: 29 February on a Monday comes every 28 years.
        {"en_US.UTF-8", "Europe/Berlin", "2026-01-01 00:00", "0 12 29 2 1", 2, {"2044-02-29T12:00+01:00"}},
        {"en_US.UTF-8", "Europe/Berlin", "2044-03-01 00:00", "0 12 29 2 1", 1, {"2072-02-29T12:00+01:00"}},
        {"en_US.UTF-8", "Europe/Berlin", "2072-03-01 00:00", "0 12 29 2 1", 1, {}},
        {"en_US.UTF-8", "Europe/Berlin", "2026-01-01 00:00", "0 0 31 2 *", 1, {}},
        {"en_US.UTF-8", "Europe/Berlin", "2026-01-01 00:00", "60 * * * *", 1, {}},
        // Far beyond the clock's nanoseconds (the year 2262): days of the
        // week still right, and years past 9999.
        {"en_US.UTF-8", "UTC", "2299-12-30 00:00", "0 9 * * 1", 1, {"2300-01-01T09:00+00:00"}},
        {"en_US.UTF-8", "UTC", "9999-12-28 00:00", "0 9 * * 1", 1, {"10000-01-03T09:00+00:00"}},
        // The helper's own reading of odd fields.
        {"en_US.UTF-8", "UTC", "2026-01-01 00:00", "*/0 1-5/0 */x 1-5/-2 *", 2,
         {"2026-01-01T01:00+00:00", "2027-01-01T01:00+00:00"}},
        {"en_US.UTF-8", "UTC", "2026-01-01 00:00", " 0 12 * * *", 2, {"2026-01-12T00:00+00:00", "2026-02-12T00:00+00:00"}},
        {"en_US.UTF-8", "UTC", "2026-01-04 00:00", "*,5 9 * * MON", 3,
         {"2026-01-04T09:00+00:00", "2026-01-04T09:05+00:00", "2026-01-11T09:00+00:00"}},
        {"en_US.UTF-8", "UTC", "2026-01-01 00:00", "0 0 * JAN *", 1, {}},
        {"en_US.UTF-8", "<+0545>-5:45", "2026-01-01 00:00", "0 0 1 1 *", 1, {"2026-01-01T00:00+05:45"}},
        {"en_US.UTF-8", "<+001932>-0:19:32", "2026-01-01 00:00", "0 0 1 1 *", 1, {"2026-01-01T00:00+00:19:32"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + " TZ=" + c.tz + " from " + c.from + " '" + c.expression + "'");
        UserSetting user(c.lang, c.tz);
        EXPECT_EQ(NextStarts(c.from, c.expression, c.count), c.next);
    }
}

// The days' fields as the search reads them are the helper's own: those its
// fresh date formatter gives for any minute of that day.
TEST(StartSearch, DayFieldsAreTheHelpersForEveryLocalDay)
{
    const char* const locales[] = {"en_US.UTF-8", "de_DE.UTF-8", "fa_IR.UTF-8", "ar_SA.UTF-8", "th_TH.UTF-8", "C"};
    for (const char* lang : locales) {
        UserSetting user(lang, "UTC");
        CalendarDays days;
        ASSERT_TRUE(days.usable());
        const std::int64_t first = Utc(2026, 1, 1, 0, 0) / 86400;
        for (std::int64_t day = first; day < first + 800; ++day) {
            const CalendarDays::Fields& fields = days.at(day);
            const CalendarDays::Fields copy = fields;
            for (const std::int64_t second : {std::int64_t{0}, std::int64_t{86399}}) {
                const TimeFieldValues helper = TimeFieldValuesOf(
                    CurrentTimeFields(platform::Clock::time_point(std::chrono::seconds(day * 86400 + second))));
                ASSERT_EQ(copy.dayOfMonth, helper[2]) << lang << " day " << day;
                ASSERT_EQ(copy.month, helper[3]) << lang << " day " << day;
                ASSERT_EQ(copy.dayOfWeek, helper[4]) << lang << " day " << day;
            }
        }
    }
}

// Minute by minute, the helper's own pass decides which minutes a job is due
// in; the search must find exactly those instants, across clock changes,
// midnights and the months of other calendars.
TEST(StartSearch, FindsExactlyTheMinutesTheHelpersPassSees)
{
    struct Window {
        const char* lang;
        const char* tz;
        std::int64_t start; // UTC
        int hours;
    };
    const Window windows[] = {
        {"en_US.UTF-8", "Europe/Berlin", Utc(2026, 10, 24, 21, 0), 30},
        {"de_DE.UTF-8", "Europe/Berlin", Utc(2026, 3, 28, 21, 0), 30},
        {"de_DE.UTF-8", "America/New_York", Utc(2026, 11, 1, 2, 0), 26},
        {"en_US.UTF-8", "America/New_York", Utc(2026, 3, 8, 2, 0), 26},
        {"en_US.UTF-8", "Australia/Lord_Howe", Utc(2026, 4, 4, 12, 0), 26},
        {"en_US.UTF-8", "America/Santiago", Utc(2026, 9, 5, 20, 0), 26},
        // 1 Farvardin 1405 and 1 Ramadan 1447.
        {"fa_IR.UTF-8", "Asia/Tehran", Utc(2026, 3, 19, 12, 0), 48},
        {"ar_SA.UTF-8", "Asia/Riyadh", Utc(2026, 2, 16, 12, 0), 60},
    };
    const char* const expressions[] = {
        "* * * * *",  "*/7 2 * * *", "30 2 * * *", "59 1 * * *", "* 2 * * 0", "0 0 1 * *",     "15 * 1 * *",
        "* 0 * * 6",  "0,30 * * * 1-5", "45 23 29 12 *", "0 12 30 11 *", "5 0 1 1,9 *", "10 * * 12 5", "*/20 * 29 * *",
    };
    for (const Window& w : windows) {
        UserSetting user(w.lang, w.tz);
        const std::int64_t until = w.start + w.hours * 3600;
        const LocalClock clock = LocalClock::Learn(platform::LocalUtcOffset, w.start - 2 * 86400, until + 2 * 86400);
        CalendarDays days;
        StartSearch search(clock, days, w.start, until);

        std::vector<std::vector<std::int64_t>> helper(std::size(expressions));
        for (std::int64_t minute = w.start; minute < until; minute += 60) {
            const TimeFieldValues now
                = TimeFieldValuesOf(CurrentTimeFields(platform::Clock::time_point(std::chrono::seconds(minute + 1))));
            for (std::size_t i = 0; i < std::size(expressions); ++i)
                if (TimeExpressionMatches(std::string_view(expressions[i]), now))
                    helper[i].push_back(minute);
        }
        for (std::size_t i = 0; i < std::size(expressions); ++i) {
            SCOPED_TRACE(std::string(w.lang) + " TZ=" + w.tz + " '" + expressions[i] + "'");
            std::vector<std::int64_t> found;
            for (const Start& start : search.next(*FieldSetsOf(expressions[i]), 10000)) {
                EXPECT_EQ(start.offset, *platform::LocalUtcOffset(start.instant));
                found.push_back(start.instant);
            }
            EXPECT_EQ(found, helper[i]);
        }
    }
}

// A span of starts (how many, the first, the last) is what listing every
// start finds, over days the clocks change on, stretches that begin and
// end within a day, and jobs rare and frequent.
TEST(StartSearch, SpanAgreesWithEveryStartListed)
{
    const char* expressions[] = {"* * * * *", "*/7 * * * *", "30 2 * * *", "0,59 0-3 * * 0", "15 1-2 25,26 10 *",
                                 "0 0 29 2 *", "5 4 * * 1-5", "59 23 * * *"};
    const char* zones[] = {"UTC", "Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "Asia/Kathmandu"};
    // Around Berlin's change back of 2026, New York's, Lord Howe's half
    // hour, and a stretch of 31 days; the ends fall within minutes and days.
    const struct {
        std::int64_t from, until;
    } stretches[] = {
        {Utc(2026, 10, 24, 22, 17), Utc(2026, 10, 25, 3, 41)},
        {Utc(2026, 10, 31, 23, 0), Utc(2026, 11, 2, 0, 1)},
        {Utc(2026, 4, 4, 12, 0), Utc(2026, 4, 5, 18, 30)},
        {Utc(2026, 3, 1, 0, 1), Utc(2026, 4, 1, 0, 1)},
        {Utc(2026, 3, 1, 0, 1), Utc(2026, 3, 1, 0, 1)},
    };
    for (const char* zone : zones) {
        UserSetting user("en_US.UTF-8", zone);
        for (const auto& stretch : stretches) {
            const LocalClock clock
                = LocalClock::Learn(platform::LocalUtcOffset, stretch.from - 3 * 86400, stretch.until + 3 * 86400);
            CalendarDays days;
            for (const char* expression : expressions) {
                SCOPED_TRACE(std::string(zone) + " " + expression + " from " + std::to_string(stretch.from));
                const FieldSets sets = *FieldSetsOf(expression);
                const std::vector<Start> all = StartSearch(clock, days, stretch.from, stretch.until).next(sets, 100000);
                const StartSearch::Span span = StartSearch(clock, days, stretch.from, stretch.until).span(sets);
                ASSERT_EQ(span.count, all.size());
                if (!all.empty()) {
                    EXPECT_EQ(span.first, all.front());
                    EXPECT_EQ(span.last, all.back());
                }
            }
        }
    }
}
