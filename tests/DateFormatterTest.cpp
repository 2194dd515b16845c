/*
 * Checks how dates are written from a pattern under the locale and time zone that the environment
 * names, and how the locale's week and calendar are reported. LocaleEnv and TimeZoneEnv set the
 * variables for one scope, and the code under test is called inside it. FormatDate takes both from
 * the environment at each call, while a DateFormatter takes its locale when made and is handed a
 * UTC offset with each moment. Expected values are either written out in tables or come from the C
 * library through CLibraryFields.
 */
#include "platform/DateFormatter.h"
#include "platform/LocalZone.h"
#include "platform/UserCalendar.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace {

using platform::Clock;
using platform::FormatDate;
using testing_support::ScopedEnv;
using namespace std::chrono;
using std::nullopt;
using std::optional;
using std::string;

// The date is Gregorian and the time UTC, whatever TZ says, so a row's local time has to be worked
// out: Utc(2024, 3, 11, 3, 30) is 23:30 on 10 March in New York, four hours behind.
Clock::time_point Utc(int y, unsigned m, unsigned d, int hh, int mm, int ss = 0)
{
    return sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss};
}

// The three locale variables of the environment, set or unset for one test.
struct LocaleEnv {
    // std::nullopt unsets a variable, while "" sets it to nothing. The tests need both, as the two
    // are different states of the environment that must lead to the same result.
    LocaleEnv(optional<string> lcAll, optional<string> lcTime, optional<string> lang)
        : _lcAll("LC_ALL", std::move(lcAll)), _lcTime("LC_TIME", std::move(lcTime)), _lang("LANG", std::move(lang))
    {
    }
    ScopedEnv _lcAll, _lcTime, _lang;
};

// TZ for one test, with the C library told about it for the test's own calls.
struct TimeZoneEnv {
    // The member is initialised before the constructor's body runs, so tzset already reads the new
    // TZ.
    explicit TimeZoneEnv(optional<string> tz) : _tz("TZ", std::move(tz)) { tzset(); }
    ~TimeZoneEnv() { tzset(); }
    ScopedEnv _tz;
};

// "s m H d M" of the C library's local time, to hold FormatDate against.
string CLibraryFields(Clock::time_point when)
{
    // localtime_r is not bound to look at TZ again by itself, so tzset comes first.
    tzset();
    // Rounding down matters for moments before 1970: half a second before the epoch belongs to
    // second -1, where a plain cast would give 0.
    const std::time_t seconds = floor<std::chrono::seconds>(when.time_since_epoch()).count();
    std::tm local{};
    EXPECT_NE(localtime_r(&seconds, &local), nullptr);
    // tm_mon counts from 0, so 1 is added to match the pattern's M. The numbers carry no leading
    // zeros, just like single pattern letters.
    return std::to_string(local.tm_sec) + " " + std::to_string(local.tm_min) + " " + std::to_string(local.tm_hour)
        + " " + std::to_string(local.tm_mday) + " " + std::to_string(local.tm_mon + 1);
}

TEST(UserLocaleIdTest, TakesTheFirstSetVariableWithoutCodesetOrModifier)
{
    // The order is LC_ALL, LC_TIME, LANG, and an empty variable is passed over like an unset one:
    // "", "ja_JP.eucJP", "" gives ja_JP. What follows the first '.' or '@' is dropped, and
    // "@numbers=latn" is added so that ICU writes ASCII digits even for ar_SA.
    struct Case {
        optional<string> lcAll, lcTime, lang;
        string expected;
    };
    const Case cases[] = {
        {nullopt, nullopt, nullopt, "en_US_POSIX@numbers=latn"},
        {nullopt, nullopt, "de_DE.UTF-8@euro", "de_DE@numbers=latn"},
        {nullopt, nullopt, "en_GB.ISO-8859-1", "en_GB@numbers=latn"},
        {nullopt, nullopt, "sr_RS@latin", "sr_RS@numbers=latn"},
        {nullopt, nullopt, "ar_SA", "ar_SA@numbers=latn"},
        {nullopt, nullopt, "fr", "fr@numbers=latn"},
        {nullopt, "fr_FR.UTF-8", "de_DE.UTF-8", "fr_FR@numbers=latn"},
        {"ar_SA.UTF-8", "fr_FR.UTF-8", "de_DE.UTF-8", "ar_SA@numbers=latn"},
        {"", "", "de_DE.UTF-8", "de_DE@numbers=latn"},
        {"", "ja_JP.eucJP", "", "ja_JP@numbers=latn"},
        // The C locale wins over anything later in the order, as in the C library.
        {"C", nullopt, "de_DE.UTF-8", "en_US_POSIX@numbers=latn"},
        {nullopt, "POSIX", "de_DE.UTF-8", "en_US_POSIX@numbers=latn"},
        {nullopt, nullopt, "C.UTF-8", "en_US_POSIX@numbers=latn"},
        {nullopt, nullopt, "C.utf8", "en_US_POSIX@numbers=latn"},
        {nullopt, nullopt, "", "en_US_POSIX@numbers=latn"},
        // Not a locale name: never handed to ICU's data lookup.
        {nullopt, nullopt, "../../tmp/x", "en_US_POSIX@numbers=latn"},
        {nullopt, nullopt, "de DE", "en_US_POSIX@numbers=latn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("LC_ALL=" + c.lcAll.value_or("(unset)") + " LC_TIME=" + c.lcTime.value_or("(unset)")
                     + " LANG=" + c.lang.value_or("(unset)"));
        LocaleEnv env(c.lcAll, c.lcTime, c.lang);
        EXPECT_EQ(platform::UserLocaleId(), c.expected);
    }
}

TEST(FormatDateTest, UsesTheLocalesCalendarWeekAndAsciiDigits)
{
    // The letter e is the weekday counted from 1 at the locale's first day. Sunday 2024-03-10 is
    // therefore 1 in en_US, 7 in de_DE, whose week starts on Monday, and 2 in fa_IR, whose week
    // starts on Saturday. In the last row a single unknown letter, I, empties the whole result,
    // not just its own field.
    struct Case {
        string lang, tz, pattern;
        Clock::time_point when;
        string expected;
    };
    // 2024-03-10 is a Sunday; in the Umm al-Qura calendar it is 29 Sha'ban 1445
    // and 2024-03-11 is 1 Ramadan; in the Persian calendar it is 20 Esfand 1402.
    const Case cases[] = {
        {"en_US.UTF-8", "UTC", "m H d M e", Utc(2024, 3, 10, 12, 0), "0 12 10 3 1"},
        {"en_US.UTF-8", "UTC", "m H d M e", Utc(2024, 3, 11, 12, 0), "0 12 11 3 2"},
        {"en_US.UTF-8", "UTC", "m H d M e", Utc(2024, 3, 16, 12, 0), "0 12 16 3 7"},
        {"C.UTF-8", "UTC", "m H d M e", Utc(2024, 3, 10, 12, 0), "0 12 10 3 1"},
        {"de_DE.UTF-8", "UTC", "m H d M e", Utc(2024, 3, 11, 12, 0), "0 12 11 3 1"},
        {"de_DE.UTF-8", "UTC", "m H d M e", Utc(2024, 3, 10, 12, 0), "0 12 10 3 7"},
        {"ar_SA.UTF-8", "UTC", "m H d M e", Utc(2024, 3, 10, 12, 0), "0 12 29 8 1"},
        {"ar_SA.UTF-8", "UTC", "m H d M e", Utc(2024, 3, 11, 12, 0), "0 12 1 9 2"},
        // The Islamic day turns at local midnight: 23:30 and 00:30 in New York.
        {"ar_SA.UTF-8", "America/New_York", "m H d M e", Utc(2024, 3, 11, 3, 30), "30 23 29 8 1"},
        {"ar_SA.UTF-8", "America/New_York", "m H d M e", Utc(2024, 3, 11, 4, 30), "30 0 1 9 2"},
        {"fa_IR.UTF-8", "UTC", "m H d M e", Utc(2024, 3, 10, 12, 0), "0 12 20 12 2"},
        {"de_DE.UTF-8", "UTC", "m s", Utc(2024, 3, 10, 12, 5, 7), "5 7"},
        {"en_US.UTF-8", "UTC", "m H I", Utc(2024, 3, 10, 12, 0), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang + " TZ=" + c.tz + " '" + c.pattern + "' expecting '" + c.expected + "'");
        // LC_ALL and LC_TIME are unset, since either one, if set where the tests run, would win
        // over LANG.
        LocaleEnv env(nullopt, nullopt, c.lang);
        TimeZoneEnv tz(c.tz);
        EXPECT_EQ(FormatDate(c.pattern, c.when), c.expected);
    }
}

TEST(FormatDateTest, FollowsTheCLibraryThroughDaylightSavingChanges)
{
    struct Case {
        string tz;
        Clock::time_point when;
        string expected; // "s m H d M"
    };
    // In Berlin 00:59:59 UTC on 29 March is 01:59:59 and the next second is 03:00:00, while 00:30
    // and 01:30 UTC on 25 October both read 02:30. In the POSIX forms the sign is the reverse of
    // the usual one: "<+0530>-5:30" is 5 hours 30 minutes ahead of UTC, so 20:00 becomes 01:30 on
    // the next day.
    const Case cases[] = {
        {"Europe/Berlin", Utc(2026, 3, 29, 0, 59, 59), "59 59 1 29 3"},
        {"Europe/Berlin", Utc(2026, 3, 29, 1, 0, 0), "0 0 3 29 3"},
        {"Europe/Berlin", Utc(2026, 10, 25, 0, 30), "0 30 2 25 10"},
        {"Europe/Berlin", Utc(2026, 10, 25, 1, 30), "0 30 2 25 10"},
        {"America/New_York", Utc(2026, 3, 8, 6, 59, 59), "59 59 1 8 3"},
        {"America/New_York", Utc(2026, 3, 8, 7, 0, 0), "0 0 3 8 3"},
        {"America/New_York", Utc(2026, 11, 1, 5, 30), "0 30 1 1 11"},
        {"America/New_York", Utc(2026, 11, 1, 6, 30), "0 30 1 1 11"},
        {"EST5EDT,M3.2.0,M11.1.0", Utc(2026, 3, 8, 7, 0, 0), "0 0 3 8 3"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", Utc(2026, 10, 25, 1, 30), "0 30 2 25 10"},
        {"<+0530>-5:30", Utc(2026, 1, 1, 20, 0), "0 30 1 2 1"},
        {"<+001932>-0:19:32", Utc(2026, 1, 1, 0, 0), "32 19 0 1 1"},
    };
    LocaleEnv env(nullopt, nullopt, "en_US.UTF-8");
    for (const Case& c : cases) {
        SCOPED_TRACE("TZ=" + c.tz + " expecting " + c.expected);
        TimeZoneEnv tz(c.tz);
        EXPECT_EQ(FormatDate("s m H d M", c.when), c.expected);
    }
}

TEST(FormatDateTest, AgreesWithLocaltimeForEveryTimeZoneForm)
{
    // Both forms of TZ are covered: names looked up in the zone database, and POSIX rules that
    // carry their own offsets, one of them with odd seconds.
    const string zones[] = {
        "Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "Asia/Kathmandu",
        "CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0", "<+0530>-5:30", "<+001932>-0:19:32",
    };
    // Windows around the DST changes of Berlin and New York in 2026, around the
    // epoch (negative instants) and around a Lord Howe half-hour change.
    const Clock::time_point centres[] = {
        Utc(2026, 3, 29, 1, 0), Utc(2026, 10, 25, 1, 0), Utc(2026, 3, 8, 7, 0),
        Utc(2026, 11, 1, 6, 0), Utc(1970, 1, 1, 0, 0), Utc(2026, 4, 4, 15, 0),
    };
    LocaleEnv env(nullopt, nullopt, "de_DE.UTF-8");
    for (const string& zone : zones) {
        TimeZoneEnv tz(zone);
        for (Clock::time_point centre : centres) {
            // Steps of 61 seconds change the seconds field along with the minutes. 150 of them
            // reach 2 hours 32 minutes 30 seconds to each side of the centre, enough to cover the
            // hours around a change.
            for (int step = -150; step <= 150; ++step) {
                const Clock::time_point when = centre + seconds{61 * step};
                const string expected = CLibraryFields(when);
                // ASSERT stops at the first mismatch. One wrong offset could otherwise fail
                // hundreds of moments in a row.
                ASSERT_EQ(FormatDate("s m H d M", when), expected) << "TZ=" << zone << " at " << step;
            }
        }
    }
}

TEST(FormatDateTest, ReadsTzAgainOnEveryCall)
{
    LocaleEnv env(nullopt, nullopt, "en_US.UTF-8");
    const Clock::time_point noon = Utc(2026, 1, 15, 12, 0);
    // Plain ScopedEnv, not TimeZoneEnv: the test itself never calls tzset, so FormatDate has to
    // notice each change of TZ by its own means.
    ScopedEnv utc("TZ", "UTC");
    EXPECT_EQ(FormatDate("H m", noon), "12 0");
    {
        ScopedEnv tokyo("TZ", "Asia/Tokyo");
        EXPECT_EQ(FormatDate("H m", noon), "21 0");
        // Set on top of Tokyo. Leaving the block undoes the two in reverse order, which brings UTC
        // back for the last check. The rule is 3 hours 45 minutes behind UTC, so noon reads 8:15.
        ScopedEnv rule("TZ", "<-0345>3:45");
        EXPECT_EQ(FormatDate("H m", noon), "8 15");
    }
    EXPECT_EQ(FormatDate("H m", noon), "12 0");
}

// A formatter made once and given each moment's C-library offset writes
// what a fresh formatter per moment writes.
TEST(DateFormatterTest, MadeOnceFormatsAsFormatDate)
{
    const string zones[] = {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "<+001932>-0:19:32"};
    const string locales[] = {"en_US.UTF-8", "de_DE.UTF-8", "fa_IR.UTF-8", "ar_SA.UTF-8"};
    const Clock::time_point centres[] = {Utc(2026, 3, 29, 1, 0), Utc(2026, 10, 25, 1, 0), Utc(2026, 4, 4, 15, 0)};
    for (const string& lang : locales) {
        LocaleEnv env(nullopt, nullopt, lang);
        // Made under the locale but before any of the zones is set, and then used for all of them.
        // The zone can thus reach the result only through the offset passed to format.
        std::optional<platform::DateFormatter> formatter = platform::DateFormatter::make("m H d M e EEE");
        ASSERT_TRUE(formatter);
        for (const string& zone : zones) {
            TimeZoneEnv tz(zone);
            for (Clock::time_point centre : centres) {
                // 40 steps of 37 minutes are 24 hours 40 minutes, so each window crosses midnight
                // on both sides of the clock change, and the day and weekday fields change too.
                for (int step = -40; step <= 40; ++step) {
                    const Clock::time_point when = centre + minutes{37 * step};
                    // The offset is asked for at each moment, as it changes inside the window. One
                    // offset kept for a whole zone would be wrong on one side of the change.
                    const auto offset = platform::LocalUtcOffset(floor<seconds>(when.time_since_epoch()).count());
                    ASSERT_TRUE(offset);
                    ASSERT_EQ(formatter->format(when, *offset), FormatDate("m H d M e EEE", when))
                        << lang << " TZ=" << zone << " at " << step;
                }
            }
        }
    }
    // A pattern letter the formatter does not know: "", as from FormatDate.
    std::optional<platform::DateFormatter> unknownLetter = platform::DateFormatter::make("m H I");
    // Making the formatter succeeds even with an unknown letter. The failure shows only in format,
    // as an empty string.
    ASSERT_TRUE(unknownLetter);
    EXPECT_EQ(unknownLetter->format(centres[0], 0), "");
}

// A named zone and a named locale, whatever the environment says.
TEST(DateFormatterTest, NamedZoneAndLocale)
{
    // These settings must have no effect below. If TZ leaked in, the offset would be Tokyo's 32400
    // and the hour 21; if LANG did, the German weekday would be 2.
    testing_support::ScopedEnv tz("TZ", "Asia/Tokyo");
    testing_support::ScopedEnv lang("LANG", "en_US.UTF-8");
    using std::chrono::sys_days, std::chrono::year, std::chrono::hours;
    const platform::Clock::time_point summer = sys_days(year(2026) / 7 / 6) + hours(12);
    const platform::Clock::time_point winter = sys_days(year(2026) / 1 / 5) + hours(12);
    const auto seconds = [](auto moment) {
        return std::chrono::duration_cast<std::chrono::seconds>(moment.time_since_epoch()).count();
    };
    // Offsets are seconds east of UTC: 7200 is two hours in summer, 3600 one hour in winter, and
    // 20700 is 5 hours 45 minutes. An unknown zone gives std::nullopt, so it cannot be mistaken
    // for UTC, whose offset is 0.
    EXPECT_EQ(platform::ZoneUtcOffset("Europe/Berlin", seconds(summer)), 7200);
    EXPECT_EQ(platform::ZoneUtcOffset("Europe/Berlin", seconds(winter)), 3600);
    EXPECT_EQ(platform::ZoneUtcOffset("Asia/Kathmandu", seconds(winter)), 20700);
    EXPECT_EQ(platform::ZoneUtcOffset("Mars/Olympus_Mons", seconds(winter)), std::nullopt);
    // 2026-07-06 is a Monday: the first day of the week in de_DE, the second
    // in en_US.
    std::optional<platform::DateFormatter> german = platform::DateFormatter::make("e H", "de_DE.UTF-8");
    ASSERT_TRUE(german);
    // 12:00 UTC plus 7200 seconds is 14:00, and Monday is day 1. The American formatter below gets
    // the same moment with four hours taken off, hence 8:00, and counts Monday as day 2.
    EXPECT_EQ(german->format(summer, 7200), "1 14");
    std::optional<platform::DateFormatter> american = platform::DateFormatter::make("e H", "en_US");
    ASSERT_TRUE(american);
    EXPECT_EQ(american->format(summer, -4 * 3600), "2 8");
}

TEST(UserCalendarTest, TheLocalesWeekAndCalendar)
{
    // firstDayOfWeek counts from 0 for Sunday, so 1 is Monday and 6 is Saturday, unlike the
    // pattern letter e, which starts at 1. calendarName is expected in English whatever the
    // locale's language.
    struct Case {
        optional<string> lang;
        string locale;
        int firstDayOfWeek;
        string calendar, calendarName;
    };
    const Case cases[] = {
        {"en_US.UTF-8", "en_US", 0, "gregorian", "Gregorian Calendar"},
        // The C and POSIX locales are named as such, whatever ICU reads them as.
        {nullopt, "C", 0, "gregorian", "Gregorian Calendar"},
        {"C.UTF-8", "C", 0, "gregorian", "Gregorian Calendar"},
        {"POSIX", "POSIX", 0, "gregorian", "Gregorian Calendar"},
        {"../../tmp/x", "C", 0, "gregorian", "Gregorian Calendar"},
        {"en_US_POSIX", "en_US_POSIX", 0, "gregorian", "Gregorian Calendar"},
        {"de_DE.UTF-8@euro", "de_DE", 1, "gregorian", "Gregorian Calendar"},
        {"fa_IR.UTF-8", "fa_IR", 6, "persian", "Persian Calendar"},
        {"ar_SA.UTF-8", "ar_SA", 0, "islamic-umalqura", "Islamic Calendar (Umm al-Qura)"},
        {"th_TH.UTF-8", "th_TH", 0, "buddhist", "Buddhist Calendar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang.value_or("(unset)"));
        // An unset LANG is a case of its own here. With the other two variables unset as well, the
        // locale is reported as "C".
        LocaleEnv env(nullopt, nullopt, c.lang);
        const platform::UserCalendar calendar = platform::UserCalendarOfLocale();
        EXPECT_EQ(calendar.locale, c.locale);
        EXPECT_EQ(calendar.firstDayOfWeek, c.firstDayOfWeek);
        EXPECT_EQ(calendar.calendar, c.calendar);
        EXPECT_EQ(calendar.calendarName, c.calendarName);
        // The week of a formatter made in the same locale, as the helper's pass reads it.
        const std::optional<platform::DateFormatter> formatter = platform::DateFormatter::make("e");
        // No locale is passed to make, so it reads the same environment as UserCalendarOfLocale,
        // and the two must agree on the first day of the week.
        ASSERT_TRUE(formatter);
        EXPECT_EQ(formatter->firstDayOfWeek(), c.firstDayOfWeek);
    }
}

} // namespace
