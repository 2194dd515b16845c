#pragma once

#include "platform/UserCalendar.h"

#include <cstdint>
#include <string>

// The English name of the weekday whose day-of-week value is `value` in the
// user's locale (0 is the locale's first day): "Monday". "" outside 0-6.
[[nodiscard]] std::string WeekdayName(const platform::UserCalendar& calendar, std::int64_t value);

// "Persian calendar" for the user's calendar.
[[nodiscard]] std::string CalendarName(const platform::UserCalendar& calendar);

// Whether the user's calendar numbers days and months as the Gregorian one
// does (the Buddhist, Japanese and Minguo calendars count only the years
// differently), so that "month 3" is March.
[[nodiscard]] bool MonthsAreGregorian(const platform::UserCalendar& calendar);
