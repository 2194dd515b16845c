#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// Reads the C library's local time zone again, as FormatDate does before
// every moment: TZ as a zone name or a POSIX rule, else /etc/localtime.
void ReloadLocalZone();

// The C library's UTC offset in seconds at a moment (seconds since the
// epoch) in the zone last read, daylight saving time as it stands at that
// moment. Reads no zone of its own after the first call, so that asking for
// many moments costs no look at the file system each. None when the C
// library cannot convert the moment.
[[nodiscard]] std::optional<std::int32_t> LocalUtcOffset(std::int64_t seconds);

} // namespace platform
