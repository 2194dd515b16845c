#pragma once

#include "TimeExpression.h"

#include "platform/DateFormatter.h"

#include <string_view>

// The local time as the pass reads it: through a date formatter in the
// user's locale, calendar and time zone.

// The time fields of the moment `now`: formatted with the pattern
// "m H d M e", texts 0 to 3 as written, text 4 read as an integer less 1.
[[nodiscard]] TimeFields CurrentTimeFields(platform::Clock::time_point now);

// The time fields of a text that a date formatter wrote with "m H d M e".
[[nodiscard]] TimeFields TimeFieldsOfText(std::string_view formatted);

// Seconds until the next pass, the clock reading `now` as the pass ends:
// 61 - second while the minute is still passMinute (the hour is not
// compared), else 1.0 so that a new minute is examined at once.
[[nodiscard]] double NextPassDelay(std::string_view passMinute, platform::Clock::time_point now);
