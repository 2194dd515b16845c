#pragma once

#include "LocalTime.h"

#include "platform/Clock.h"

#include <functional>

// The time a pass reads and waits by: the clock, the local time of the
// user's zone and locale, and a wait that leaves the run loop free.
class PassTime {
public:
    virtual ~PassTime() = default;

    [[nodiscard]] virtual platform::Clock::time_point now() = 0;
    // The time since the machine started, time asleep included, which
    // tells a machine that slept from a wall clock set forward.
    [[nodiscard]] virtual std::chrono::nanoseconds sinceBoot() = 0;
    [[nodiscard]] virtual LocalTimeReader& localTime() = 0;
    // Calls then once, no earlier than seconds from now, from the run loop:
    // a pass that waits for a schedule being rewritten holds up no child's
    // ending and no zone notice meanwhile.
    virtual void after(double seconds, std::function<void()> then) = 0;
};

// The helper's: the system clock, the session's local time, the main run
// loop's timers.
class HelperPassTime final : public PassTime {
public:
    [[nodiscard]] platform::Clock::time_point now() override;
    [[nodiscard]] std::chrono::nanoseconds sinceBoot() override;
    [[nodiscard]] LocalTimeReader& localTime() override;
    void after(double seconds, std::function<void()> then) override;
};
