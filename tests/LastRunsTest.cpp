/*
 * Checks how the last start of each job, and its outcome, are recovered from log lines alone. The
 * lines are not typed in by hand: starts come from a pass run over fakes and endings from the code
 * that describes them, so a change of wording that the finder can't read fails here. Histories are
 * fed to the finder newest first, and the result text is then made from what it found and whether
 * the pid still runs.
 */
#include "LastRuns.h"

#include "PassFakes.h"
#include "ScheduleCheckSupport.h"
#include "StartedJobs.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

using schedule_check_testing::Dict;
using schedule_check_testing::Job;

namespace {

// The line a pass says when it starts the job with this key as process pid.
std::string StartLine(const std::string& key, int pid)
{
    // A real pass over a single job due every minute; its launcher reports the wanted pid without
    // starting a process. The start line has to be the first info message of the pass, since that
    // is the one taken.
    pass_fakes::FakePass fake;
    fake.source.schedule = Dict({{"Jobs", Dict({{key.c_str(), Job("* * * * *")}})}});
    fake.launcher.answer = [pid](const auto&) { return platform::TaskLaunch::started(pid); };
    fake.run();
    return fake.log.info().at(0);
}

// The line the helper says when a job it started ends with this wait status.
std::string EndingLine(const std::optional<std::string>& key, int pid, int waitStatus)
{
    return DescribeJobEnding(key, pid, waitStatus).message;
}

// The key an ending names when the helper has cut it short.
std::string KeyOfEnding(const std::string& key)
{
    // Sends the key through the same store that the endings take theirs from, so the test need not
    // know at what length a key is cut.
    StartedJobs started;
    started.add(1, key);
    return started.take(1).value();
}

// One line of a history, said at `said` seconds.
struct Line {
    std::string message;
    // Whole seconds for easy reading; the finder is given microseconds, so the loop multiplies by
    // 1000000.
    std::int64_t said;
};

struct Expected {
    std::optional<std::int64_t> said; // none: no start found
    std::string result;
};

} // namespace

TEST(LastRuns, EachJobsLastStartAndHowItEnded)
{
    // Holds a quote, a backslash and a line break, so the key in the log line differs from the key
    // in the schedule and has to be matched all the same.
    const std::string quotedKey = "say \"hi\"\\\n";
    const std::string longKey(300, 'k');
    struct Case {
        const char* name;
        std::vector<std::string> keys;
        std::vector<Line> history; // oldest first
        std::vector<int> running;  // the pids still running
        std::vector<Expected> expected;
    };
    // Wait statuses are built as wait() reports them: W_EXITCODE(3, 0) is 3 << 8 = 768, an exit
    // with status 3, while W_EXITCODE(0, SIGSEGV) holds only the signal number.
    const Case cases[] = {
        {"every ending, a job still running, one gone and one never started",
         {"ok", "three", "segv", "stays", "gone", "never"},
         {{StartLine("ok", 11), 100},
          {StartLine("three", 12), 100},
          {StartLine("segv", 13), 100},
          {StartLine("stays", 14), 100},
          {StartLine("gone", 15), 100},
          {EndingLine("ok", 11, W_EXITCODE(0, 0)), 101},
          {EndingLine("three", 12, W_EXITCODE(3, 0)), 101},
          {EndingLine("segv", 13, W_EXITCODE(0, SIGSEGV)), 102}},
         {14},
         {{100, "finished"},
          {100, "exited with status 3"},
          {100, "killed by signal SIGSEGV"},
          {100, "running"},
          {100, "unknown"},
          {std::nullopt, ""}}},
        {"the latest start counts, with the ending said after it",
         {"job"},
         {{StartLine("job", 21), 100},
          {EndingLine("job", 21, W_EXITCODE(0, 0)), 110},
          {StartLine("job", 22), 160},
          {EndingLine("job", 22, W_EXITCODE(4, 0)), 170}},
         {},
         {{160, "exited with status 4"}}},
        {"a pid used again lends its later ending to no earlier start",
         {"early", "late"},
         {{StartLine("early", 7), 100},
          {StartLine("late", 7), 160},
          {EndingLine("late", 7, W_EXITCODE(0, SIGKILL)), 170}},
         {},
         {{100, "unknown"}, {160, "killed by signal SIGKILL"}}},
        {"a key the lines escape",
         {quotedKey},
         {{StartLine(quotedKey, 31), 100}, {EndingLine(quotedKey, 31, W_EXITCODE(0, 0)), 101}},
         {},
         {{100, "finished"}}},
        {"an ending without the key, and one with the key cut short",
         {"unnamed", longKey},
         {{StartLine("unnamed", 41), 100},
          {StartLine(longKey, 42), 100},
          {EndingLine(std::nullopt, 41, W_EXITCODE(2, 0)), 101},
          {EndingLine(KeyOfEnding(longKey), 42, W_EXITCODE(0, 0)), 102}},
         {},
         {{100, "exited with status 2"}, {100, "finished"}}},
        {"more said after the start line, other lines and lines of other jobs",
         {"job"},
         {{StartLine("job", 51) + " for its start missed at 2026-03-29 02:30", 100},
          {StartLine("other", 52), 100},
          {"error: job \"job\" skipped: \"command\" is missing", 100},
          {"started job \"job\" (pid x)", 100},
          {"job \"job\" (pid 51) has a word of its own", 101},
          {EndingLine("other", 52, W_EXITCODE(0, 0)), 101}},
         {51},
         {{100, "running"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LastRunFinder finder(c.keys);
        // Backwards, so an ending is seen before the start it belongs to and has to be kept by pid
        // until then. With pid 7 used twice, the SIGKILL ending goes to the start at 160, the
        // first one met; the start at 100 must find nothing left and is "unknown".
        for (auto line = c.history.rbegin(); line != c.history.rend(); ++line)
            finder.see(line->message, line->said * 1000000);
        // Results stand in the order of the keys given. The size is asserted because the loop
        // below indexes both lists.
        ASSERT_EQ(finder.found().size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            SCOPED_TRACE(c.keys[i]);
            const std::optional<LastRunFinder::Found>& found = finder.found()[i];
            ASSERT_EQ(found.has_value(), c.expected[i].said.has_value());
            if (!found)
                continue;
            EXPECT_EQ(found->said, *c.expected[i].said * 1000000);
            // Matters for a start without an ending: pid 14 is in the list and gives "running",
            // pid 15 is not and gives "unknown".
            const bool running
                = std::find(c.running.begin(), c.running.end(), found->pid) != c.running.end();
            EXPECT_EQ(RunResult(*found, running), c.expected[i].result);
        }
    }
}

TEST(LastRuns, ReadingStopsOnceEveryJobHasItsStart)
{
    LastRunFinder finder({"a", "b"});
    // True asks for older lines. An ending alone settles no job, and neither does a second start
    // of "a" while "b" has none.
    EXPECT_TRUE(finder.see(EndingLine("a", 2, 0), 300));
    EXPECT_TRUE(finder.see(StartLine("a", 2), 200));
    EXPECT_TRUE(finder.see(StartLine("a", 1), 150));
    EXPECT_FALSE(finder.see(StartLine("b", 3), 100));
    // The older start at 150 has not replaced the one at 200. Times are passed straight to the
    // finder here, without the factor used above.
    EXPECT_EQ(finder.found()[0]->said, 200);
}
