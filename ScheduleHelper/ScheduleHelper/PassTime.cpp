#include "PassTime.h"

#include "platform/RunLoop.h"

[[gnu::hot]] platform::Clock::time_point HelperPassTime::now()
{
    return platform::WallClockNow();
}

[[gnu::hot]] std::chrono::nanoseconds HelperPassTime::sinceBoot()
{
    return platform::SinceBoot();
}

[[gnu::hot]] LocalTimeReader& HelperPassTime::localTime()
{
    return HelperLocalTime();
}

void HelperPassTime::after(double seconds, std::function<void()> then)
{
    platform::RunLoop::main().scheduleTimer(seconds, std::move(then));
}
