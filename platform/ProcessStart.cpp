#include "platform/ProcessStart.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <unistd.h>

namespace platform {

std::optional<std::int64_t> ProcessStartTime(int pid)
{
    if (pid <= 0)
        return std::nullopt;
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    std::FILE* file = std::fopen(path, "re");
    if (!file)
        return std::nullopt;
    char text[1024];
    const std::size_t size = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[size] = 0;
    // After the name in parentheses (which may hold anything): the state,
    // and 19 fields later the start, in clock ticks since boot.
    const char* field = std::strrchr(text, ')');
    if (!field || field[1] != ' ' || field[2] == 'Z' || field[2] == 'X')
        return std::nullopt;
    for (int skipped = 0; skipped < 20 && field; ++skipped)
        field = std::strchr(field + 1, ' ');
    if (!field)
        return std::nullopt;
    const long long ticks = std::strtoll(field + 1, nullptr, 10);
    const long perSecond = sysconf(_SC_CLK_TCK);
    if (perSecond <= 0)
        return std::nullopt;
    // The start counts the time since boot, suspended time included: the
    // wall clock now less how long ago that was.
    timespec boot{};
    timespec wall{};
    clock_gettime(CLOCK_BOOTTIME, &boot);
    clock_gettime(CLOCK_REALTIME, &wall);
    const std::int64_t sinceBoot = static_cast<std::int64_t>(boot.tv_sec) * 1000000 + boot.tv_nsec / 1000;
    const std::int64_t startedAfterBoot = static_cast<std::int64_t>(ticks) * 1000000 / perSecond;
    const std::int64_t now = static_cast<std::int64_t>(wall.tv_sec) * 1000000 + wall.tv_nsec / 1000;
    return now - (sinceBoot - startedAfterBoot);
}

} // namespace platform
