#pragma once

#include "WeekdayName.h"

#include "platform/UserCalendar.h"

#include <cstdint>
#include <string>

// The same in the user's locale, whose first day is day-of-week 0.
[[nodiscard]] std::string WeekdayName(const platform::UserCalendar& calendar, std::int64_t value);

// "Persian calendar" for the user's calendar.
[[nodiscard]] std::string CalendarName(const platform::UserCalendar& calendar);

// Whether the user's calendar numbers days and months as the Gregorian one
// does (the Buddhist, Japanese and Minguo calendars count only the years
// differently), so that "month 3" is March.
[[nodiscard]] bool MonthsAreGregorian(const platform::UserCalendar& calendar);
