#pragma once

#include <chrono>

namespace platform {

// The wall clock every pass, log line and record reads.
using Clock = std::chrono::system_clock;

} // namespace platform
