#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace platform {

using Clock = std::chrono::system_clock;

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

// The ICU locale id that FormatDate uses, from the environment, with its
// "numbers=latn" keyword (for example "de_DE@numbers=latn").
[[nodiscard]] std::string UserLocaleId();

} // namespace platform
