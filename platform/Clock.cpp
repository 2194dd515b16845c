/*
 * Reads two kernel clocks with clock_gettime and turns each timespec into a chrono value.
 */
#include "platform/Clock.h"

#include <ctime>

namespace platform {

[[gnu::hot]] Clock::time_point WallClockNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // The clock's tick may be coarser than a nanosecond, a conversion chrono refuses without the
    // cast.
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(now.tv_sec)
                                                                          + std::chrono::nanoseconds(now.tv_nsec)));
}

[[gnu::hot]] std::chrono::nanoseconds SinceBoot()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

} // namespace platform
