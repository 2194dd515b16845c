#pragma once

#include <cstdint>
#include <string>

// The English name of the weekday whose day-of-week value is `value` where
// the week starts on firstDayOfWeek (0 Sunday, 1 Monday, ... 6 Saturday), as
// the locale's week counts it: value 0 is that first day. "" outside 0-6.
[[nodiscard]] std::string WeekdayName(int firstDayOfWeek, std::int64_t value);
