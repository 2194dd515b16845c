#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// When the process with this id started, in microseconds since the epoch
// (to the kernel's clock tick, a hundredth of a second as a rule); none when
// no such process runs (gone, or ended and waiting to be reaped).
[[nodiscard]] std::optional<std::int64_t> ProcessStartTime(int pid);

} // namespace platform
