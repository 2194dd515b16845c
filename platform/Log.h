#pragma once

#include <string_view>

namespace platform {

// One log entry on standard error, written with a single write():
// "YYYY-MM-DD HH:MM:SS.mmm ScheduleHelper[pid:tid] message" in local time.
void Log(std::string_view message);

} // namespace platform
