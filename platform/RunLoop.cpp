// The run loop on Linux: epoll over a timer descriptor on CLOCK_BOOTTIME, a
// signal descriptor for SIGCHLD (and, when asked, the signals that end the
// process) and the few descriptors callers watch (the zone file's change
// notice).
//
// Timers are absolute deadlines read from clock_gettime(CLOCK_BOOTTIME), kept
// in a min-heap. The timer descriptor is only ever armed with a relative
// delay (deadline minus now), and after every wake-up the clock is read again:
// a timer whose deadline has not come yet is simply re-armed. The loop thus
// rests on two things only, the clock's readings and relative delays, and a
// timer never fires before its deadline by the clock the process reads, even
// where that clock runs at another rate than the kernel's timers (a process
// whose time is scaled). Absolute timer deadlines and epoll_wait timeouts
// are not used: neither need follow the process's clock.
//
// The kernel's boot clock never goes back, but the one a process reads can
// (a faked clock set back by hand). Then every timer is moved back with it,
// by as much as the clock went back since its last reading, or, when the
// timer descriptor fired, by as much as the loop finds itself short of the
// deadline it armed for: a timer keeps the delay it had, as on a machine
// whose wall clock was set back, and the pass that follows sees the step.
#include "platform/RunLoop.h"

#include "platform/Log.h"
#include "platform/Status.h"
#include "platform/Task.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace platform {

namespace {

using Nanoseconds = std::int64_t;
constexpr Nanoseconds NanosecondsPerSecond = 1'000'000'000;

// The end of a loop that runs until it is stopped.
constexpr Nanoseconds Never = std::numeric_limits<Nanoseconds>::max();

// Longer delays are clamped to this (about 31 years), far beyond any pass.
constexpr double MaximumDelaySeconds = 1e9;

// The shortest relative delay the timer descriptor is armed with. A delay
// that comes to zero nanoseconds on the way to the kernel (a process whose
// clock runs a million times faster than the kernel's divides it by that
// much) would disarm the descriptor, and the loop would sleep for ever. One
// millisecond stays armed and can only make a timer late by that much.
constexpr Nanoseconds MinimumArmDelay = 1'000'000;

Nanoseconds Now()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<Nanoseconds>(now.tv_sec) * NanosecondsPerSecond + now.tv_nsec;
}

Nanoseconds DelayFromSeconds(double seconds)
{
    if (!(seconds > 0)) // negative, zero or NaN
        return 0;
    // Rounded up, so that rounding can never make a timer early (by hand:
    // the math library's ceil would be one more library a minute runs).
    const double delay = std::min(seconds, MaximumDelaySeconds) * 1e9;
    const auto whole = static_cast<Nanoseconds>(delay);
    return whole + (static_cast<double>(whole) < delay ? 1 : 0);
}

struct Timer {
    Nanoseconds deadline;
    std::uint64_t sequence;
    std::function<void()> action;
};

// Heap order: the std heap functions keep the "largest" element first, so
// the earliest deadline (then the earliest scheduled) must compare largest.
bool FiresLater(const Timer& a, const Timer& b)
{
    if (a.deadline != b.deadline)
        return a.deadline > b.deadline;
    return a.sequence > b.sequence;
}

void LogSystemFailure(const std::string& call, int code)
{
    Log(SystemFailure("run loop:", call, code).description());
}

} // namespace

struct RunLoop::State {
    int epoll = -1;
    int timer = -1;
    int childSignals = -1;
    bool ready = false;
    bool stopping = false;
    std::vector<Timer> timers; // a heap ordered by FiresLater
    std::uint64_t nextSequence = 0;
    Nanoseconds lastReading = 0;   // the clock when the loop last looked
    Nanoseconds armedFor = Never;  // the deadline the descriptor was last armed for
    bool timerFired = false;       // whether the last wait ended by the descriptor
    ChildEnded childEnded;
    std::function<void()> terminationRequested;
    std::vector<std::pair<int, std::function<void()>>> watched; // descriptor, what to call when readable

    bool setUp();
    void runUntil(Nanoseconds end);
    bool arm(Nanoseconds delay);
    void wait();
    [[gnu::cold]] Nanoseconds moveBack(Nanoseconds now, Nanoseconds end);
    // Moves the earliest timer to the back, the next one to the front: the
    // loop of a minute holds one timer, so this is laid apart from its way.
    [[gnu::cold, gnu::noinline]] void raiseNext() { std::pop_heap(timers.begin(), timers.end(), FiresLater); }
    void drainChildSignals() const;

    ~State()
    {
        for (int descriptor : {epoll, timer, childSignals}) {
            if (descriptor >= 0)
                close(descriptor);
        }
    }
};

bool RunLoop::State::setUp()
{
    sigset_t childSignal;
    sigemptyset(&childSignal);
    sigaddset(&childSignal, SIGCHLD);
    // Blocked, so that SIGCHLD stays pending for the signal descriptor
    // instead of being discarded by its default disposition.
    if (int code = pthread_sigmask(SIG_BLOCK, &childSignal, nullptr); code != 0) {
        LogSystemFailure("pthread_sigmask", code);
        return false;
    }
    epoll = epoll_create1(EPOLL_CLOEXEC);
    if (epoll < 0) {
        LogSystemFailure("epoll_create1", errno);
        return false;
    }
    timer = timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    if (timer < 0) {
        LogSystemFailure("timerfd_create", errno);
        return false;
    }
    childSignals = signalfd(-1, &childSignal, SFD_CLOEXEC | SFD_NONBLOCK);
    if (childSignals < 0) {
        LogSystemFailure("signalfd", errno);
        return false;
    }
    for (int descriptor : {timer, childSignals}) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = descriptor;
        if (epoll_ctl(epoll, EPOLL_CTL_ADD, descriptor, &event) != 0) {
            LogSystemFailure("epoll_ctl", errno);
            return false;
        }
    }
    return true;
}

[[gnu::hot]] void RunLoop::State::runUntil(Nanoseconds end)
{
    stopping = !ready;
    while (!stopping) {
        Nanoseconds now = Now();
        if (now < lastReading) [[unlikely]]
            end = moveBack(now, end);
        lastReading = now;
        if (now >= end)
            return;
        if (!timers.empty() && timers.front().deadline <= now) {
            if (timers.size() > 1)
                raiseNext();
            std::function<void()> action = std::move(timers.back().action);
            timers.pop_back();
            if (action)
                action(); // may schedule timers or stop the loop
            continue;
        }
        Nanoseconds wake = timers.empty() ? end : std::min(end, timers.front().deadline);
        if (!arm(wake == Never ? 0 : std::max(wake - now, MinimumArmDelay)))
            return;
        armedFor = wake;
        wait();
    }
}

// Moves every timer and the loop's end back by as much as the clock went
// back; returns the end so moved.
Nanoseconds RunLoop::State::moveBack(Nanoseconds now, Nanoseconds end)
{
    Nanoseconds back = lastReading - now;
    if (timerFired && armedFor != Never)
        back = std::max(back, armedFor - now);
    for (Timer& pending : timers)
        pending.deadline -= back; // the same for all: the heap's order holds
    return end == Never ? end : end - back;
}

// Arms the timer descriptor relative to now; a delay of zero disarms it.
[[gnu::hot]] bool RunLoop::State::arm(Nanoseconds delay)
{
    itimerspec setting{};
    setting.it_value.tv_sec = static_cast<time_t>(delay / NanosecondsPerSecond);
    setting.it_value.tv_nsec = static_cast<long>(delay % NanosecondsPerSecond);
    if (timerfd_settime(timer, 0, &setting, nullptr) != 0) {
        LogSystemFailure("timerfd_settime", errno);
        return false;
    }
    return true;
}

[[gnu::hot]] void RunLoop::State::wait()
{
    epoll_event events[8];
    timerFired = false;
    int count = epoll_wait(epoll, events, 8, -1);
    if (count < 0) {
        if (errno != EINTR) {
            LogSystemFailure("epoll_wait", errno);
            stopping = true; // cannot wait any more; do not spin
        }
        return;
    }
    // The timer's expiry is not read: arming it again, as runUntil does
    // before every wait, clears it, which spares a system call per wake-up.
    for (int i = 0; i < count; ++i) {
        const int descriptor = events[i].data.fd;
        if (descriptor == timer) {
            timerFired = true;
            continue;
        }
        if (descriptor == childSignals) {
            drainChildSignals();
            continue;
        }
        for (const auto& [watchedDescriptor, ready] : watched) {
            if (watchedDescriptor == descriptor && ready)
                ready();
        }
    }
}

void RunLoop::State::drainChildSignals() const
{
    // Several exits may share one SIGCHLD; reaping is by waitpid, not by count.
    signalfd_siginfo info{};
    bool terminate = false;
    for (;;) {
        ssize_t got = read(childSignals, &info, sizeof info);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        terminate = terminate || info.ssi_signo != SIGCHLD;
    }
    (void)ReapChildren(childEnded);
    if (terminate && terminationRequested)
        terminationRequested();
}

[[gnu::hot]] RunLoop& RunLoop::main()
{
    static RunLoop loop;
    return loop;
}

RunLoop::RunLoop()
    : _state(new State)
{
    _state->ready = _state->setUp();
}

RunLoop::~RunLoop()
{
    delete _state;
}

[[gnu::hot]] void RunLoop::scheduleTimer(double seconds, std::function<void()> action)
{
    Timer timer{Now() + DelayFromSeconds(seconds), _state->nextSequence++, std::move(action)};
    _state->timers.push_back(std::move(timer));
    std::push_heap(_state->timers.begin(), _state->timers.end(), FiresLater);
}

void RunLoop::setChildEnded(std::function<void(int pid, int waitStatus)> ended)
{
    _state->childEnded = std::move(ended);
}

void RunLoop::setTerminationRequested(std::function<void()> requested)
{
    if (!_state->ready)
        return;
    // The same signal descriptor reads them, blocked as SIGCHLD is; a
    // started job gets its signal mask cleared.
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP})
        sigaddset(&signals, signal);
    if (int code = pthread_sigmask(SIG_BLOCK, &signals, nullptr); code != 0)
        return LogSystemFailure("pthread_sigmask", code);
    if (signalfd(_state->childSignals, &signals, 0) < 0)
        return LogSystemFailure("signalfd", errno);
    _state->terminationRequested = std::move(requested);
}

void RunLoop::watchDescriptor(int descriptor, std::function<void()> ready)
{
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = descriptor;
    if (epoll_ctl(_state->epoll, EPOLL_CTL_ADD, descriptor, &event) != 0) {
        LogSystemFailure("epoll_ctl", errno);
        return;
    }
    _state->watched.emplace_back(descriptor, std::move(ready));
}

[[gnu::hot]] void RunLoop::run()
{
    _state->runUntil(Never);
}

[[gnu::hot]] void RunLoop::runFor(double timeoutSeconds)
{
    _state->runUntil(Now() + DelayFromSeconds(timeoutSeconds));
}

[[gnu::hot]] void RunLoop::stop()
{
    _state->stopping = true;
}

bool RunLoop::ready() const
{
    return _state->ready;
}

} // namespace platform
