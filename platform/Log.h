#pragma once

#include <string_view>

namespace platform {

// One log entry on standard error, written with a single write():
// "YYYY-MM-DD HH:MM:SS.mmm ScheduleHelper[pid:tid] message" in local time.
// A newline inside the message is written as the two characters "\n", so
// the entry stays one line. Meant for the main thread; never throws.
void Log(std::string_view message) noexcept;

} // namespace platform
