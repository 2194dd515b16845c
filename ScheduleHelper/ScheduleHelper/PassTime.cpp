#include "PassTime.h"

#include "platform/RunLoop.h"

platform::Clock::time_point HelperPassTime::now()
{
    return platform::Clock::now();
}

std::chrono::nanoseconds HelperPassTime::sinceBoot()
{
    return platform::SinceBoot();
}

LocalTimeReader& HelperPassTime::localTime()
{
    return HelperLocalTime();
}

void HelperPassTime::after(double seconds, std::function<void()> then)
{
    platform::RunLoop::main().scheduleTimer(seconds, std::move(then));
}
