/*
 * Checks platform::RunLoop against real clocks: timers fire in order and never early, runFor ends
 * by itself, and finished children are reaped. Most timer tests share one pattern: they schedule
 * actions on the loop from RunLoop::main(), add a last one that calls stop(), and let
 * runFor(Bound) carry them out. The actions capture locals by reference, so those locals must
 * outlive the runFor call. The libfaketime test instead starts a helper process, waits for it and
 * reads the times it wrote to a file.
 */
#include "platform/RunLoop.h"
#include "platform/Task.h"

#include "ChildProcesses.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using platform::RunLoop;
using testing_support::ChildProcesses;

namespace {

// Real time is what these tests are about; they use short delays.
constexpr double Bound = 5.0; // no test should get near this

// CLOCK_BOOTTIME is not moved by setting the wall clock, so it cannot distort a measured delay,
// and it also counts time spent suspended. The seconds are widened to 64 bits before the
// multiplication, which keeps the product in range.
std::int64_t BootNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::int64_t Nanoseconds(double seconds)
{
    return static_cast<std::int64_t>(seconds * 1e9);
}

TEST(RunLoopTest, OneShotTimerFiresOnceAndNeverEarly)
{
    const double NaN = std::numeric_limits<double>::quiet_NaN();
    // A negative or NaN delay must act like zero. NaN fails the test "delay > 0" below, so
    // effective is 0 for it just as for -1.0.
    for (double delay : {0.0, 0.05, 0.2, -1.0, NaN}) {
        SCOPED_TRACE(delay);
        RunLoop& loop = RunLoop::main();
        int fired = 0;
        bool stopped = false;
        // Taken before the timer is scheduled, so the measured span includes the whole delay and a
        // punctual timer cannot look early.
        std::int64_t start = BootNanoseconds();
        std::int64_t firedAt = 0;
        loop.scheduleTimer(delay, [&] {
            ++fired;
            firedAt = BootNanoseconds();
        });
        // Keeps the loop running a while after the timer, to catch a repeat.
        double effective = delay > 0 ? delay : 0;
        loop.scheduleTimer(effective + 0.1, [&] {
            stopped = true;
            loop.stop();
        });
        loop.runFor(Bound);

        // runFor also returns when Bound runs out; this flag tells that the second timer ended the
        // run, so the 0.1 s watch for a repeat really took place.
        ASSERT_TRUE(stopped);
        EXPECT_EQ(fired, 1);
        EXPECT_GE(firedAt - start, Nanoseconds(effective));
        EXPECT_LT(firedAt - start, Nanoseconds(effective + 0.5));
    }
}

TEST(RunLoopTest, TimersFireInDeadlineOrderAndFifoForEqualDelays)
{
    RunLoop& loop = RunLoop::main();
    std::vector<double> delays = {0.06, 0.02, 0.04, 0.02, 0.0, 0.02, 0.0};
    for (int i = 0; i < 20; ++i)
        delays.push_back(0.03);
    std::vector<int> expected(delays.size());
    for (std::size_t i = 0; i < delays.size(); ++i)
        expected[i] = static_cast<int>(i);
    // A stable sort keeps equal delays in the order they were scheduled, which is the FIFO rule
    // under test. The result is 4, 6, 1, 3, 5, then 7 to 26, then 2 and 0.
    std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) { return delays[a] < delays[b]; });

    std::vector<int> order;
    // The index is captured by value because i changes while the timers wait.
    for (std::size_t i = 0; i < delays.size(); ++i)
        loop.scheduleTimer(delays[i], [&order, i] { order.push_back(static_cast<int>(i)); });
    loop.scheduleTimer(0.1, [&] { loop.stop(); });
    loop.runFor(Bound);

    EXPECT_EQ(order, expected);
}

TEST(RunLoopTest, ActionCanScheduleFurtherTimers)
{
    RunLoop& loop = RunLoop::main();
    std::int64_t start = BootNanoseconds();
    std::vector<std::string> events;
    std::int64_t innerAt = 0;
    loop.scheduleTimer(0.03, [&] {
        events.push_back("outer");
        // Its delay counts from the moment the outer action runs, so it is due at about 0.03 +
        // 0.05 = 0.08 s, after "between" at 0.06 s. The zero-delay timer is scheduled after it yet
        // must fire before it.
        loop.scheduleTimer(0.05, [&] {
            events.push_back("inner");
            innerAt = BootNanoseconds();
            loop.stop();
        });
        loop.scheduleTimer(0, [&] { events.push_back("immediate"); });
    });
    loop.scheduleTimer(0.06, [&] { events.push_back("between"); });
    loop.runFor(Bound);

    EXPECT_EQ(events, (std::vector<std::string>{"outer", "immediate", "between", "inner"}));
    EXPECT_GE(innerAt - start, Nanoseconds(0.08));
}

TEST(RunLoopTest, RunForReturnsAfterItsTimeWithNothingToDo)
{
    std::int64_t start = BootNanoseconds();
    // No timer calls stop() here, so the return can only come from the time limit.
    RunLoop::main().runFor(0.05);
    std::int64_t elapsed = BootNanoseconds() - start;
    EXPECT_GE(elapsed, Nanoseconds(0.05));
    EXPECT_LT(elapsed, Nanoseconds(1.0));
}

TEST(RunLoopTest, LoopReapsFinishedChildren)
{
    RunLoop& loop = RunLoop::main(); // blocks SIGCHLD before any child starts
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(platform::LaunchTask("/bin/true", {}, std::nullopt).ok());
    // Watches (without reaping) until no child is left, zombie or not.
    std::function<void()> watch = [&] {
        if (ChildProcesses().empty())
            loop.stop();
        else
            loop.scheduleTimer(0.01, watch);
    };
    // The action schedules itself again through a reference to this local, so the variable has to
    // live until the loop has stopped.
    loop.scheduleTimer(0.01, watch);
    loop.runFor(Bound);

    EXPECT_TRUE(ChildProcesses().empty());
    errno = 0;
    // With ECHILD the kernel says there is no child left to wait for, not even a zombie, so the
    // loop must have collected all three. WNOHANG keeps a failing run from blocking here.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

// The end-to-end tests run the helper under libfaketime with a speed factor:
// a timer must fire after its delay in faked time, which is a fraction of it
// in real time, and never before.
struct FaketimeCase {
    const char* speed;
    double factor;
    std::vector<std::string> delays; // a chain: each scheduled when the previous fires
};

TEST(RunLoopTest, TimersKeepFakedTimeUnderLibfaketime)
{
    const std::string library = FAKETIME_PRELOAD_LIBRARY;
    if (library.empty() || access(library.c_str(), R_OK) != 0)
        GTEST_SKIP() << "libfaketime is not installed";
    RunLoop::main(); // SIGCHLD blocked, so it can be waited for below
    const FaketimeCase cases[] = {
        {"x10", 10, {"3"}},
        {"x60", 60, {"3", "0.25", "6", "0.001"}},
    };
    for (const FaketimeCase& test : cases) {
        SCOPED_TRACE(test.speed);
        testing_support::TempDir folder;
        std::string output = folder / "fired";
        std::vector<std::string> arguments = {output};
        arguments.insert(arguments.end(), test.delays.begin(), test.delays.end());
        platform::Environment environment = {
            {"LD_PRELOAD", library},
            {"FAKETIME", std::string("@2026-03-29 01:59:00 ") + test.speed},
            {"FAKETIME_DONT_RESET", "1"},
            // A sanitizer build would refuse to start with a preload first.
            {"ASAN_OPTIONS", "verify_asan_link_order=0"},
        };

        auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(platform::LaunchTask(TIMER_CHAIN_PATH, arguments, environment).ok());
        // The process id comes from the list of children. The loop is not run in this test, so
        // even a helper that has already exited stays listed as a zombie, and each round must reap
        // its child to leave just one for the next.
        std::vector<testing_support::ChildProcess> children = ChildProcesses();
        ASSERT_EQ(children.size(), 1u);
        pid_t child = children[0].pid;
        int status = 0;
        sigset_t childSignal;
        sigemptyset(&childSignal);
        sigaddset(&childSignal, SIGCHLD);
        // Because SIGCHLD is blocked, an exit between waitpid and sigtimedwait leaves the signal
        // pending and the wait returns at once. Any other wake-up just leads to another waitpid.
        while (waitpid(child, &status, WNOHANG) == 0) {
            timespec patience{10, 0};
            if (sigtimedwait(&childSignal, nullptr, &patience) < 0 && errno == EAGAIN) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                FAIL() << "timer_chain hung under libfaketime";
            }
        }
        double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

        std::istringstream lines(testing_support::ReadFile(output));
        double fakedTotal = 0;
        std::size_t count = 0;
        // The helper's output is read as pairs of a delay and the nanoseconds that passed for it.
        for (std::string delay; lines >> delay; ++count) {
            std::int64_t elapsed = 0;
            ASSERT_TRUE(lines >> elapsed);
            SCOPED_TRACE(delay);
            EXPECT_GE(elapsed, Nanoseconds(std::stod(delay))); // never early, in faked time
            fakedTotal += std::stod(delay);
        }
        EXPECT_EQ(count, test.delays.size());
        // Scaled: well under the unscaled time, with room for a slow start.
        EXPECT_GE(real, fakedTotal / test.factor * 0.9);
        // For x60 the delays add up to 9.251 s, so about 0.154 s of real time is expected and
        // anything from 0.139 s up to 1.154 s passes. The steady clock is read in this process,
        // which runs without the preload.
        EXPECT_LT(real, fakedTotal / test.factor + 1.0);
    }
}

} // namespace
