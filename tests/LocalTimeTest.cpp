#include "LocalTime.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <string>

using namespace std::chrono;

TEST(CurrentTimeFields, LocaleDecidesTheDayOfWeek)
{
    // 2026-11-16 02:30:00 UTC is a Monday; 2026-11-15 a Sunday.
    const auto monday = sys_days(year(2026) / 11 / 16) + hours(2) + minutes(30);
    const auto sunday = monday - days(1);
    testing_support::ScopedEnv tz("TZ", "UTC");
    testing_support::ScopedEnv lcAll("LC_ALL", std::nullopt);
    testing_support::ScopedEnv lcTime("LC_TIME", std::nullopt);
    tzset();
    struct Case {
        const char* lang;
        system_clock::time_point when;
        TimeFields fields;
    } cases[] = {
        {"en_US.UTF-8", monday, {"30", "2", "16", "11", "1"}},
        {"en_US.UTF-8", sunday, {"30", "2", "15", "11", "0"}},
        {"de_DE.UTF-8", monday, {"30", "2", "16", "11", "0"}},
        {"de_DE.UTF-8", sunday, {"30", "2", "15", "11", "6"}},
        {"C", monday + minutes(5), {"35", "2", "16", "11", "1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        testing_support::ScopedEnv lang("LANG", c.lang);
        EXPECT_EQ(CurrentTimeFields(c.when), c.fields);
    }
}

TEST(NextPassDelay, SecondsToTheNextMinutesSecondSecond)
{
    testing_support::ScopedEnv tz("TZ", "UTC");
    tzset();
    const auto minute = sys_days(year(2026) / 11 / 16) + hours(2) + minutes(30);
    struct Case {
        const char* passMinute;
        system_clock::time_point now;
        double delay;
    } cases[] = {
        {"30", minute, 61.0},
        {"30", minute + milliseconds(999), 61.0},
        {"30", minute + seconds(59), 2.0},
        {"29", minute + seconds(59), 1.0},
        // Only the minute is compared: an hour later counts as the same minute.
        {"30", minute + hours(1) + seconds(20), 41.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(duration_cast<milliseconds>(c.now - minute).count());
        EXPECT_EQ(NextPassDelay(c.passMinute, c.now), c.delay);
    }
}

TEST(TimeFieldsOfText, DayOfWeekCountsFromZero)
{
    EXPECT_EQ(TimeFieldsOfText("5 13 20 2 1"), (TimeFields{"5", "13", "20", "2", "0"}));
    EXPECT_EQ(TimeFieldsOfText("5 13 20 2 7"), (TimeFields{"5", "13", "20", "2", "6"}));
    // A text the formatter could not make gives no field a number matches.
    EXPECT_EQ(TimeFieldsOfText(""), (TimeFields{"", "", "", "", "-1"}));
}

// The reader's formatters live across readings, and a changed zone or locale
// is followed from the very next reading, as by a fresh formatter.
TEST(SessionLocalTime, FormattersMadeOnceAndAgainForEveryChangeOfZoneOrLocale)
{
    testing_support::TempDir dir;
    testing_support::WriteFile(dir / "localtime", "a zone");
    testing_support::ScopedEnv lcAll("LC_ALL", std::nullopt);
    testing_support::ScopedEnv lcTime("LC_TIME", std::nullopt);
    testing_support::ScopedEnv lang("LANG", "en_US.UTF-8");
    testing_support::ScopedEnv tz("TZ", "UTC");
    SessionLocalTime reader{platform::LocalZoneWatch(dir / "localtime")};
    // 2026-11-16 is a Monday.
    const auto noon = sys_days(year(2026) / 11 / 16) + hours(12);

    struct Step {
        const char* what;
        std::optional<std::string> tz, lang;
        system_clock::time_point when;
        TimeFields fields;
        int made;
    };
    const Step steps[] = {
        {"first reading", "UTC", "en_US.UTF-8", noon, {"0", "12", "16", "11", "1"}, 1},
        {"a minute on", "UTC", "en_US.UTF-8", noon + minutes(1), {"1", "12", "16", "11", "1"}, 1},
        {"a day on", "UTC", "en_US.UTF-8", noon + days(1), {"0", "12", "17", "11", "2"}, 1},
        {"zone changed", "Asia/Tokyo", "en_US.UTF-8", noon + hours(12), {"0", "9", "17", "11", "2"}, 2},
        {"same zone", "Asia/Tokyo", "en_US.UTF-8", noon + hours(13), {"0", "10", "17", "11", "2"}, 2},
        {"a POSIX rule", "<-0345>3:45", "en_US.UTF-8", noon, {"15", "8", "16", "11", "1"}, 3},
        {"locale changed", "<-0345>3:45", "de_DE.UTF-8", noon, {"15", "8", "16", "11", "0"}, 4},
        {"same locale", "<-0345>3:45", "de_DE.UTF-8", noon + minutes(2), {"17", "8", "16", "11", "0"}, 4},
        {"no TZ, the zone file's own zone", std::nullopt, "de_DE.UTF-8", noon, {}, 5},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        testing_support::ScopedEnv setTz("TZ", step.tz);
        testing_support::ScopedEnv setLang("LANG", step.lang);
        const TimeFields fields = reader.timeFields(step.when);
        if (step.tz)
            EXPECT_EQ(fields, step.fields);
        else // /etc/localtime's zone, whatever it is here: as a fresh formatter reads it.
            EXPECT_EQ(fields, TimeFieldsOfText(platform::FormatDate("m H d M e", step.when)));
        EXPECT_EQ(reader.formattersMade(), step.made);
    }
    // The zone file rewritten while TZ is unset: the delay read at a pass's
    // end keeps the zone its start found; the next pass's time fields see
    // the change.
    // (LANG is back to en_US: made once more.)
    testing_support::ScopedEnv unset("TZ", std::nullopt);
    (void)reader.timeFields(noon);
    EXPECT_EQ(reader.formattersMade(), 6);
    testing_support::WriteFile(dir / "localtime", "another zone");
    EXPECT_EQ(reader.nextPassDelay(TimeFieldValueOf(TimeFieldsOfText(platform::FormatDate("m H d M e", noon))[0]), noon),
              61.0);
    EXPECT_EQ(reader.formattersMade(), 6);
    (void)reader.timeFields(noon);
    EXPECT_EQ(reader.formattersMade(), 7);
    (void)reader.timeFields(noon + minutes(1));
    EXPECT_EQ(reader.formattersMade(), 7);
}

// The reader writes what a fresh formatter writes, for every locale's
// calendar and week, through daylight-saving changes and zones of odd
// offsets, whether time runs on or jumps back; and it formats a day's texts
// once per local date.
TEST(SessionLocalTime, ReadsAsAFreshFormatterWithOneFormattingADay)
{
    const char* zones[] = {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "Asia/Kathmandu",
                           "CET-1CEST,M3.5.0,M10.5.0/3", "<+001932>-0:19:32"};
    const char* locales[] = {"en_US.UTF-8", "de_DE.UTF-8", "ar_SA.UTF-8", "fa_IR.UTF-8", "th_TH.UTF-8", "C"};
    // Around Berlin's and New York's changes of 2026, the Islamic day that
    // turns on 2024-03-11 and Lord Howe's half-hour change.
    const system_clock::time_point centres[] = {
        sys_days(year(2026) / 3 / 29) + hours(1), sys_days(year(2026) / 11 / 1) + hours(6),
        sys_days(year(2024) / 3 / 11), sys_days(year(2026) / 4 / 4) + hours(15)};
    testing_support::ScopedEnv lcAll("LC_ALL", std::nullopt);
    testing_support::ScopedEnv lcTime("LC_TIME", std::nullopt);
    for (const char* lang : locales) {
        testing_support::ScopedEnv setLang("LANG", lang);
        for (const char* zone : zones) {
            testing_support::ScopedEnv tz("TZ", zone);
            SessionLocalTime reader;
            for (const system_clock::time_point centre : centres) {
                // 37 minutes and 13 seconds a step, over a day and a half each way,
                // then the same moments backwards.
                for (int pass = 0; pass < 2; ++pass) {
                    for (int i = -60; i <= 60; ++i) {
                        const int step = pass == 0 ? i : -i;
                        const system_clock::time_point when = centre + seconds(step * (37 * 60 + 13));
                        const TimeFields expected = TimeFieldsOfText(platform::FormatDate("m H d M e", when));
                        ASSERT_EQ(reader.timeFields(when), expected) << lang << " TZ=" << zone << " at " << step;
                        ASSERT_EQ(reader.timeFieldValues(when), TimeFieldValuesOf(expected))
                            << lang << " TZ=" << zone << " at " << step;
                        const TimeFields minuteSecond = TimeFieldsOfText(platform::FormatDate("m s", when) + " 0 0 1");
                        const double delay = 61.0 - std::stod(minuteSecond[1]);
                        ASSERT_EQ(reader.nextPassDelay(TimeFieldValueOf(expected[0]), when), delay)
                            << lang << " TZ=" << zone;
                        ASSERT_EQ(reader.nextPassDelay(TimeFieldValueOf(expected[0] + "0"), when), 1.0)
                            << lang << " TZ=" << zone;
                    }
                }
            }
            // Each centre's three days or so, once each way: no more than that
            // many days formatted, and the formatter made once.
            EXPECT_LE(reader.daysFormatted(), 4 * 4 * 2) << lang << " TZ=" << zone;
            EXPECT_EQ(reader.formattersMade(), 1) << lang << " TZ=" << zone;
        }
    }
}
