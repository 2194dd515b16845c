#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// The C library's UTC offset in seconds at a moment (seconds since the
// epoch), with TZ looked up again as FormatDate does: a zone name, a POSIX
// rule or /etc/localtime, and daylight saving time as it stands at that
// moment. None when the C library cannot convert the moment.
[[nodiscard]] std::optional<std::int32_t> LocalUtcOffset(std::int64_t seconds);

} // namespace platform
