#pragma once

#include <chrono>

namespace platform {

// The wall clock every pass, log line and record reads.
using Clock = std::chrono::system_clock;

// The wall clock's time now, as Clock::now() answers it, read from the C
// library directly: the minute then runs no code of the C++ library's.
[[nodiscard]] Clock::time_point WallClockNow();

// The time since the machine started, time asleep included: set the wall
// clock forward and this stays; sleep, and both move on together.
[[nodiscard]] std::chrono::nanoseconds SinceBoot();

} // namespace platform
