#pragma once

#include <functional>

namespace platform {

// The main run loop: one thread, one-shot timers, callbacks on that thread.
// It also reaps every finished child process as SIGCHLD arrives, so started
// jobs never linger as zombies. SIGCHLD is blocked from the loop's creation on.
class RunLoop {
public:
    static RunLoop& main();

    // Calls action once, on the loop's thread, no earlier than seconds from now.
    void scheduleTimer(double seconds, std::function<void()> action);

    // Runs until stop() (forever for the helper).
    void run();
    // Runs until nothing is pending for timeoutSeconds or stop() (for tests).
    void runFor(double timeoutSeconds);
    void stop();

    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

private:
    RunLoop();
    ~RunLoop();
    struct State;
    State* _state;
};

} // namespace platform
