#include "LocalTime.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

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
