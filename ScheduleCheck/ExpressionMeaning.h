#pragma once

#include "platform/UserCalendar.h"

#include <string>
#include <string_view>

// What an expression does, in plain words, as the helper reads it: "at 02:30
// on Monday", "every 15 minutes" is "at minutes 0, 15, 30 and 45 of every
// hour". Weekdays are named as the user's locale counts them. For an
// expression of at least five fields.
[[nodiscard]] std::string ExpressionMeaning(std::string_view expression, const platform::UserCalendar& calendar);
