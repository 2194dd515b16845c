#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr std::size_t JobOutputIdentifierMaxBytes = 255;

// The name under which a job's output is kept, the same for every run of
// the job: "ScheduleHelper.<key>" (the journal's syslog identifier, which
// `journalctl -t` selects). The key is written as it is, but for what the
// journal could not keep as one line or a person could not type: control
// characters, backslashes and bytes that are not UTF-8 become "\xNN". An
// identifier is at most JobOutputIdentifierMaxBytes long: a longer key is
// cut, never inside a character or an escape.
[[nodiscard]] std::string JobOutputIdentifier(std::string_view key);
