#pragma once

#include "TimeExpression.h"

#include "platform/DateFormatter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Day of month, month and day of week of every local day, as the helper's
// pass reads them from its date formatter: in the user's locale and calendar,
// the day of week counted from the locale's first day. They are the same for
// every minute of a local day, so each day is formatted once, through one
// formatter, and shared by every job. Days are counted from 1970-01-01 on
// the local wall clock.
class CalendarDays {
public:
    // The fields of one day, as numbers; none for a text that no "%ld" value
    // can equal, which only "*" allows.
    struct Fields {
        std::optional<std::int64_t> dayOfMonth;
        std::optional<std::int64_t> month;
        std::optional<std::int64_t> dayOfWeek;
    };

    // In the user's locale, or in the locale the name gives ("de_DE.UTF-8",
    // read as the environment's name is).
    CalendarDays();
    explicit CalendarDays(std::string_view localeName);

    // Whether the user's date formatter could be made; without it no day has
    // fields a number can match, as in the helper.
    [[nodiscard]] bool usable() const { return _formatter.has_value(); }

    // Valid until the next call.
    [[nodiscard]] const Fields& at(std::int64_t day);

    // The locale's abbreviated name of the day's weekday ("Mon", "Mo.").
    [[nodiscard]] std::string weekdayName(std::int64_t day);

private:
    Fields compute(std::int64_t day);

    std::optional<platform::DateFormatter> _formatter;
    std::optional<platform::DateFormatter> _weekday;
    std::int64_t _first = 0;
    std::vector<Fields> _days;
};
