#pragma once

#include "platform/Clock.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Formats one moment with a Unicode date pattern ("m H d M e") through a fresh
// formatter in the user's locale, calendar and time zone, with ASCII digits.
// Returns "" when the formatter cannot be made or the pattern is invalid.
//
// Locale: the first non-empty of LC_ALL, LC_TIME, LANG, codeset and modifier
// stripped; unset, "C", "POSIX" or "C.UTF-8" give en_US_POSIX. The calendar and
// the first day of the week are that locale's own. The time zone is the C
// library's (TZ as a zone name or a POSIX rule, else /etc/localtime), looked up
// anew on every call: the fields equal localtime_r() of the same moment.
[[nodiscard]] std::string FormatDate(std::string_view pattern, Clock::time_point when) noexcept;

// The locale name the C library would use for LC_TIME, taken from the
// environment alone (the first non-empty of LC_ALL, LC_TIME, LANG; "" for
// none): what the user's locale is made from. Installed C-library locales
// play no part.
[[nodiscard]] std::string_view EnvironmentLocaleName();

// The ICU locale id that FormatDate uses, from the environment, with its
// "numbers=latn" keyword (for example "de_DE@numbers=latn").
[[nodiscard]] std::string UserLocaleId();

// The user's locale as the user would name it: "de_DE" (codeset and
// modifier stripped), and "C" or "POSIX" for those locales, which FormatDate
// reads as en_US_POSIX. No locale at all, or a name that is no plain locale
// id, is the C locale: "C".
[[nodiscard]] std::string UserLocaleName();

// One formatter in the user's locale and calendar, made once as FormatDate
// makes one for every call, for formatting many moments cheaply. Each moment
// is formatted at the UTC offset given: with the C library's offset of that
// moment (LocalUtcOffset), the text is the one FormatDate gives.
class DateFormatter {
public:
    // None when the formatter cannot be made.
    [[nodiscard]] static std::optional<DateFormatter> make(std::string_view pattern);
    // The same in the locale the name gives ("de_DE.UTF-8", read as the
    // environment's name is) rather than the environment's.
    [[nodiscard]] static std::optional<DateFormatter> make(std::string_view pattern, std::string_view localeName);

    DateFormatter(DateFormatter&&) noexcept;
    DateFormatter& operator=(DateFormatter&&) noexcept;
    ~DateFormatter();

    // "" when the moment cannot be formatted, or the pattern is invalid.
    [[nodiscard]] std::string format(Clock::time_point when, std::int32_t utcOffsetSeconds) noexcept;
    // The same for a moment in milliseconds, which reach far beyond the
    // clock's nanoseconds (whose count ends in the year 2262).
    [[nodiscard]] std::string format(std::chrono::sys_time<std::chrono::milliseconds> when,
                                     std::int32_t utcOffsetSeconds) noexcept;

    // The day whose local day-of-week number ("e") is 1 in the formatter's
    // calendar: 0 Sunday, 1 Monday, ... 6 Saturday.
    [[nodiscard]] int firstDayOfWeek() const noexcept;

private:
    struct State;
    explicit DateFormatter(std::unique_ptr<State> state);
    std::unique_ptr<State> _state;
};

// The UTC offset in seconds of a moment (seconds since the epoch) in the
// zone named by its identifier ("Europe/Berlin"), from the zone data the
// formatters use; none for a zone that data does not hold.
[[nodiscard]] std::optional<std::int32_t> ZoneUtcOffset(std::string_view zone, std::int64_t seconds);

} // namespace platform
