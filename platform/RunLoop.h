#pragma once

#include <functional>

namespace platform {

// The main run loop: one thread, one-shot timers, callbacks on that thread.
// It also reaps every finished child process as SIGCHLD arrives, so started
// jobs never linger as zombies. SIGCHLD is blocked from the loop's creation
// on, so the loop must be created (RunLoop::main()) before any child is
// started and before any other thread exists.
//
// Timers keep absolute deadlines on CLOCK_BOOTTIME, so time spent suspended
// counts, and a timer never fires before its deadline by that clock. The
// loop arms its timer descriptor only with relative delays and re-checks the
// clock on every wake-up, which keeps it correct even where the process's
// clock runs at another rate than the kernel's timers (see RunLoop.cpp).
class RunLoop {
public:
    static RunLoop& main();

    // Calls action once, on the loop's thread, no earlier than seconds from
    // now. Timers fire in deadline order, timers with equal deadlines in the
    // order they were scheduled. A negative or NaN delay counts as zero.
    // May be called from a timer's action.
    void scheduleTimer(double seconds, std::function<void()> action);

    // Called on the loop's thread for every child the loop reaps, with its
    // process id and waitpid status; replaces the one set before. The loop
    // reaps every child whether or not anyone listens.
    void setChildEnded(std::function<void(int pid, int waitStatus)> ended);

    // Calls requested on the loop's thread when the process is asked to end
    // (SIGTERM, SIGINT or SIGHUP), which from then on no longer end it by
    // themselves: the caller ends it, having done what must outlast it.
    void setTerminationRequested(std::function<void()> requested);

    // Calls ready on the loop's thread whenever the descriptor is readable
    // (it must be non-blocking, and ready must read what it holds). The
    // loop does not own it; at most a few are watched.
    void watchDescriptor(int descriptor, std::function<void()> ready);

    // Runs until stop() (forever for the helper).
    void run();
    // Runs until stop() or until timeoutSeconds have passed, whichever is
    // first (for a caller that must not wait for ever).
    void runFor(double timeoutSeconds);
    // Makes run()/runFor() return once the current action has finished.
    // Meant to be called on the loop's thread, from a timer's action.
    void stop();

    // False when the loop's descriptors could not be set up (already logged);
    // such a loop returns from run() at once.
    [[nodiscard]] bool ready() const;

    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

private:
    RunLoop();
    ~RunLoop();
    struct State;
    State* _state;
};

} // namespace platform
