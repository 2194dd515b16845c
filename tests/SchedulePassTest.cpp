/*
 * Runs whole schedule passes against fakes and checks what they start, what they log and how long
 * they say to wait for the next pass. The SchedulePass fixture holds one FakePass; a test sets the
 * schedule and the clock readings, calls pass() and then reads the recorded launches and log
 * lines. What a pass remembers, such as problems already said and the minute whose jobs were
 * started, lives in _fake.memory between passes, and pass() renews just the parts that would keep
 * the next pass from starting its jobs. JobProblemLog and SHAppDelegate have short tests of their
 * own.
 */
#include "SHAppDelegate.h"
#include "SchedulePass.h"

#include "PassFakes.h"
#include "TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>

#include <chrono>
#include <ctime>

using namespace std::chrono;
using plist::Array;
using plist::Dictionary;
using platform::Environment;
using plist::Value;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Keeps the entries in the order written; the pass examines and starts jobs in that order, which
// the expected lists of launches and lines below rest on.
Value Dict(std::initializer_list<std::pair<const char*, Value>> entries)
{
    Dictionary dictionary;
    for (const auto& [key, value] : entries)
        dictionary.set(key, value);
    return Value(std::move(dictionary));
}

Value Arr(std::initializer_list<Value> items)
{
    return Value(Array(items));
}

// The command is present even when the list is empty, and an empty array is a valid command
// without arguments. A job that lacks a command is built with Dict() instead.
Value Job(const char* time, std::initializer_list<Value> command)
{
    return Dict({{"time", time}, {"command", Arr(command)}});
}

// 2026-11-16 is a Monday.
const system_clock::time_point Monday0230 = sys_days(year(2026) / 11 / 16) + hours(2) + minutes(30);

// Drives whole passes against the shared fakes: a schedule in memory, a
// clock that reads the given instants in turn (UTC, en_US), a launcher and a
// log that record.
class SchedulePass : public testing::Test {
protected:
    // Declared first because the references below bind to its parts, and members are initialised
    // in the order of declaration. Assigning to a part, such as the schedule or the readings,
    // leaves the references good.
    pass_fakes::FakePass _fake;
    std::optional<Value>& _schedule = _fake.source.schedule;
    std::vector<system_clock::time_point>& _clock = _fake.time.readings;
    std::vector<pass_fakes::RecordingLauncher::Launch>& _launches = _fake.launcher.launches;

    // The pass starts at second 0 and ends at second 1 of the minute, so the delay is 61 - 1 = 60,
    // the number expected wherever a test sets no clock.
    void SetUp() override { _clock = {Monday0230, Monday0230 + seconds(1)}; }

    // A pass; each is a minute of its own, as far as the minute record goes,
    // and the jobs of the one before have ended.
    std::optional<double> pass()
    {
        // These two are renewed because the clock reads 02:30 in each pass and a minute once noted
        // is not started again. The problems and the advice in memory stay, so that a line said
        // once stays said across calls. Tests of the minute record itself call _fake.run()
        // instead.
        _fake.memory.minutes = MinuteRecord();
        _fake.memory.started = StartedJobs();
        return _fake.run();
    }
    std::vector<std::string> said() const { return _fake.log.said(); }
    std::vector<std::string> info() const { return _fake.log.info(); }
};

} // namespace

// The delay aims one second past the next full minute. Within the starting minute it is 61 less
// the second of the pass's end: 59 gives 2. If the minute has changed meanwhile it is 1, so that
// the new minute gets its pass soon: a pass from second 30 to second 95 ends in the next minute
// and gives 1, not 61 - 35 = 26.
TEST_F(SchedulePass, NextPassDelay)
{
    const auto minute = Monday0230;
    struct Case {
        system_clock::time_point passStart, passEnd;
        double delay;
    } cases[] = {
        {minute, minute, 61.0},
        {minute, minute + milliseconds(999), 61.0},
        {minute + seconds(1), minute + seconds(1), 60.0},
        {minute + seconds(59), minute + seconds(59), 2.0},
        {minute + seconds(59), minute + seconds(60), 1.0},
        {minute + seconds(30), minute + seconds(95), 1.0},
        // Only the minute is compared: an hour later at the same minute counts as unchanged.
        {minute + seconds(10), minute + hours(1) + seconds(20), 41.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(duration_cast<milliseconds>(c.passEnd - minute).count());
        _clock = {c.passStart, c.passEnd};
        EXPECT_EQ(pass(), c.delay);
    }
}

TEST_F(SchedulePass, StartsEveryDueJobWithItsArguments)
{
    // At Monday 02:30 two of the four jobs are due. "late" is a minute off, and "sunday" has
    // weekday 0, which is Sunday in en_US, where Monday is 1.
    _schedule = Dict({{"Jobs", Dict({{"b", Job("30 2 * * 1", {"--run", "nightly backup"})},
                                     {"late", Job("31 2 * * 1", {"never"})},
                                     {"a", Job("* * * * *", {})},
                                     {"sunday", Job("30 2 * * 0", {"never"})}})},
                      {"other", "ignored"}});
    EXPECT_EQ(pass(), 60.0);
    EXPECT_EQ(_fake.source.lastPath, "/data/Kestrova/Velkora CC/Velkora for MySQL/schedule.plist");
    ASSERT_EQ(_launches.size(), 2u);
    EXPECT_EQ(_launches[0].key, "b");
    EXPECT_EQ(_launches[1].key, "a");
    EXPECT_EQ(_launches[0].path, "/A/Main.app/Contents/MacOS/Velkora Lumora for MySQL");
    EXPECT_THAT(_launches[0].arguments, ElementsAre("--run", "nightly backup"));
    // nullopt stands for no replacement environment, as the schedule has no "oci".
    EXPECT_EQ(_launches[0].environment, std::nullopt);
    EXPECT_THAT(_launches[1].arguments, IsEmpty());
    EXPECT_THAT(said(), ElementsAre("schedule: key \"other\" is ignored: the helper reads only \"Jobs\" and \"oci\""));
    EXPECT_THAT(info(), ElementsAre("started job \"b\" (pid 1001)", "started job \"a\" (pid 1002)"));
}

TEST_F(SchedulePass, EnvironmentFromOci)
{
    struct Case {
        const char* name;
        std::optional<Value> oci;
        // nullopt and an empty Environment differ: without "oci" the environment is not replaced,
        // while an empty "oci" starts the job with no variables at all.
        std::optional<Environment> environment;
    } cases[] = {
        {"absent", std::nullopt, std::nullopt},
        {"empty", Dict({}), Environment{}},
        {"present", Dict({{"ORACLE_HOME", "/opt/oracle"}, {"TNS_ADMIN", "/etc/tns admin"}}),
         Environment{{"ORACLE_HOME", "/opt/oracle"}, {"TNS_ADMIN", "/etc/tns admin"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Dictionary root;
        root.set("Jobs", Dict({{"j", Job("* * * * *", {"x"})}}));
        if (c.oci)
            root.set("oci", *c.oci);
        _schedule = Value(std::move(root));
        _launches.clear();
        EXPECT_EQ(pass(), 60.0);
        ASSERT_EQ(_launches.size(), 1u);
        EXPECT_EQ(_launches[0].environment, c.environment);
    }
}

TEST_F(SchedulePass, NothingToStartStillArrangesTheNextPass)
{
    // A missing file and a job without a "time" are no errors to a pass: it says nothing and still
    // returns the delay to the next one. A nullopt delay here would end the cycle, and a schedule
    // written later would not be noticed.
    struct Case {
        const char* name;
        std::optional<Value> schedule;
    } cases[] = {
        {"missing file", std::nullopt},
        {"no Jobs", Dict({{"oci", Dict({})}})},
        {"empty Jobs", Dict({{"Jobs", Dict({})}})},
        {"job without time", Dict({{"Jobs", Dict({{"j", Dict({{"command", Arr({"x"})}})}})}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        _schedule = c.schedule;
        EXPECT_EQ(pass(), 60.0);
        EXPECT_THAT(_launches, IsEmpty());
        EXPECT_THAT(said(), IsEmpty());
    }
}

// A helper's passes read where the last one read; the folders are looked at
// (and made) at the first pass and again only after the schedule was not
// found there.
TEST_F(SchedulePass, FoldersLookedAtOnlyWhenTheScheduleIsNotFound)
{
    const Value schedule = Dict({{"Jobs", Dict({{"j", Job("* * * * *", {})}})}});
    // folderCalls is a running total over the six passes. The third pass does not find the
    // schedule and looks at the folders within that same pass, which makes 2; the fourth does so
    // again, 3. The fifth finds it at the path it already has, and the count stays.
    const struct {
        bool present;
        int folderCalls;
    } passes[] = {{true, 1}, {true, 1}, {false, 2}, {false, 3}, {true, 3}, {true, 3}};
    for (const auto& step : passes) {
        _schedule = step.present ? std::optional<Value>(schedule) : std::nullopt;
        _launches.clear();
        EXPECT_EQ(pass(), 60.0);
        EXPECT_EQ(_fake.source.folderCalls, step.folderCalls);
        EXPECT_EQ(_fake.source.lastPath, "/data/Kestrova/Velkora CC/Velkora for MySQL/schedule.plist");
        EXPECT_EQ(_launches.size(), step.present ? 1u : 0u);
    }
}

TEST_F(SchedulePass, NoEditionLogsOnceAndEndsTheCycle)
{
    // Locations of type 0 give no edition, so there is no path to read. The pass returns nullopt,
    // which stands for no further pass, without having touched a folder or started the job that
    // would be due.
    _fake.where = pass_fakes::FakeLocations(0);
    _schedule = Dict({{"Jobs", Dict({{"j", Job("* * * * *", {})}})}});
    EXPECT_EQ(pass(), std::nullopt);
    EXPECT_THAT(said(), ElementsAre("error: unknown app type"));
    EXPECT_EQ(_fake.source.folderCalls, 0);
    EXPECT_THAT(_launches, IsEmpty());
}

TEST_F(SchedulePass, BrokenJobsAreSkippedAndLoggedOnce)
{
    // Problems are logged in the order of the jobs, and "short time" gives two lines, the skip and
    // then the warning that explains it. "not due, no command" gives none: a command is looked at
    // only when its job is due, and January 1 is not today.
    _schedule = Dict({{"Jobs", Dict({
        {"not a dict", Arr({"x"})},
        {"time number", Dict({{"time", Value(std::int64_t(5))}, {"command", Arr({})}})},
        {"short time", Job("* * * *", {})},
        {"no command", Dict({{"time", "* * * * *"}})},
        {"command text", Dict({{"time", "* * * * *"}, {"command", "x"}})},
        {"command numbers", Dict({{"time", "* * * * *"}, {"command", Arr({"x", Value(std::int64_t(1))})}})},
        {"not due, no command", Dict({{"time", "0 0 1 1 *"}})},
        {"good", Job("* * * * *", {"ok"})},
    })}});
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pass(), 60.0);
    }
    ASSERT_EQ(_launches.size(), 3u);
    for (const auto& launch : _launches)
        EXPECT_THAT(launch.arguments, ElementsAre("ok"));
    EXPECT_THAT(said(), ElementsAre("error: job \"not a dict\" skipped: entry is not a dictionary",
                                  "error: job \"time number\" skipped: \"time\" is not a text",
                                  "error: job \"short time\" skipped: \"time\" has fewer than five fields",
                                  "job \"short time\": \"* * * *\" has 4 fields, not five, so it cannot be read",
                                  "error: job \"no command\" skipped: \"command\" is missing",
                                  "error: job \"command text\" skipped: \"command\" is not an array of texts",
                                  "error: job \"command numbers\" skipped: \"command\" is not an array of texts"));
}

TEST_F(SchedulePass, BadJobsOrOciAreSkipped)
{
    struct Case {
        const char* name;
        Value schedule;
        // A line break or a quote in a key is written as \x0a or \x22, so a problem stays one line
        // and its key ends at the real closing quote.
        std::vector<std::string> log;
    } cases[] = {
        {"Jobs not a dictionary", Dict({{"Jobs", Arr({Job("* * * * *", {})})}}),
         {"error: job \"Jobs\" skipped: \"Jobs\" is not a dictionary"}},
        {"oci not a dictionary", Dict({{"Jobs", Dict({{"j", Job("* * * * *", {})}})}, {"oci", "PATH=/bin"}}),
         {"error: job \"j\" skipped: \"oci\" is not a dictionary of texts"}},
        {"oci with a number", Dict({{"Jobs", Dict({{"j", Job("* * * * *", {})}})}, {"oci", Dict({{"A", "1"}, {"B", Value(2.0)}})}}),
         {"error: job \"j\" skipped: \"oci\" is not a dictionary of texts"}},
        // "oci" is only looked at for a due job.
        {"bad oci, nothing due", Dict({{"Jobs", Dict({{"j", Job("0 0 1 1 *", {})}})}, {"oci", "x"}}), {}},
        {"key with a line break", Dict({{"Jobs", Dict({{"a\n\"b", Arr({})}})}}),
         {"error: job \"a\\x0a\\x22b\" skipped: entry is not a dictionary"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two of the cases expect the very same line for "j", and a reason already said for a job
        // is not said again, so the second would log nothing with the problems of the first still
        // remembered.
        _fake.memory.problems = JobProblemLog();
        _fake.log.clear();
        _schedule = c.schedule;
        EXPECT_EQ(pass(), 60.0);
        EXPECT_EQ(pass(), 60.0);
        EXPECT_THAT(_launches, IsEmpty());
        EXPECT_EQ(said(), c.log);
    }
}

// What schedule-check warns of a job's expression or keys, or of the
// schedule's keys, the pass says too: once per job and warning, at the
// warning priority, and again when the job's "time" changes.
TEST_F(SchedulePass, MistakesAreSaidOnceAndAgainWhenTheJobsTimeChanges)
{
    struct Case {
        const char* name;
        const char* locale;
        Value schedule;
        std::vector<std::string> lines; // the first pass's, but its starts
        const char* changedKey;         // a job whose "time" then changes ...
        const char* changedTime;        // ... to this
        std::vector<std::string> again; // what the pass after the change says
    };
    const Case cases[] = {
        {"a name", "en_US.UTF-8", Dict({{"Jobs", Dict({{"report", Job("0 9 * * MON", {"r"})}})}}),
         {"job \"report\": day of week: \"MON\" is a name, not a number: it reads as 0 (Sunday)"}, "report",
         "30 9 * * MON", {"job \"report\": day of week: \"MON\" is a name, not a number: it reads as 0 (Sunday)"}},
        // Weekdays are named as the locale's week counts them.
        {"a name where weeks start on Monday", "de_DE.UTF-8",
         Dict({{"Jobs", Dict({{"report", Job("0 9 * * MON", {"r"})}})}}),
         {"job \"report\": day of week: \"MON\" is a name, not a number: it reads as 0 (Monday)"}, nullptr, nullptr, {}},
        {"a reversed range, a value out of range, a step of 0", "en_US.UTF-8",
         Dict({{"Jobs", Dict({{"night", Job("0 5-1 * * *", {"n"})},
                              {"sunday", Job("0 0 * * 7", {"s"})},
                              {"first", Job("*/0 * * * *", {"f"})}})}}),
         {"job \"night\": hour: \"5-1\" is empty: its start is above its end, so it matches nothing",
          "job \"sunday\": day of week: 7 is outside 0-6 and never matches",
          "job \"first\": minute: \"*/0\" has a step of 0: it allows its first value only, 0"},
         // A mistake mended is not said; the others are not said again.
         "night", "0 1-5 * * *", {}},
        {"a doubled space", "en_US.UTF-8", Dict({{"Jobs", Dict({{"noon", Job("0  12 * * *", {"n"})}})}}),
         {"job \"noon\": hour: the field is empty (a double or leading space) and reads as 0",
          "job \"noon\": fields beyond the fifth are ignored: \"*\""},
         nullptr, nullptr, {}},
        {"misspelt keys", "en_US.UTF-8",
         Dict({{"Jobs", Dict({{"typo", Dict({{"Time", "30 2 * * *"}, {"command", Arr({"t"})}})},
                              {"sync", Dict({{"time", "30 2 * * *"}, {"Command", Arr({"s"})}})}})},
               {"jobs", Dict({})}}),
         {"schedule: key \"jobs\" is ignored; did you mean \"Jobs\"?",
          "job \"typo\": key \"Time\" is ignored; did you mean \"time\"?",
          "error: job \"sync\" skipped: \"command\" is missing",
          "job \"sync\": key \"Command\" is ignored; did you mean \"command\"?"},
         "sync", "31 2 * * *", {"job \"sync\": key \"Command\" is ignored; did you mean \"command\"?"}},
        {"an @-form", "en_US.UTF-8", Dict({{"Jobs", Dict({{"daily", Job("@daily", {"d"})}})}}),
         {"error: job \"daily\" skipped: \"time\" has fewer than five fields",
          "job \"daily\": \"@daily\" is a name, not five fields: @-forms are not read"},
         nullptr, nullptr, {}},
        // A text from the file can neither split a line nor move a cursor.
        {"control characters", "en_US.UTF-8", Dict({{"Jobs", Dict({{"x\ny", Job("0 9\x1b * * *", {"x"})}})}}),
         {"job \"x\\x0ay\": hour: \"9\\x1b\" is not a number: it reads as 9"}, nullptr, nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh memory for each case: a job named "report" appears in two of them, and judged
        // expressions would otherwise carry over too.
        _fake.memory = PassMemory();
        _fake.time.setLocal("UTC", c.locale);
        _schedule = c.schedule;
        _fake.log.clear();
        pass();
        EXPECT_EQ(said(), c.lines);
        for (const auto& [priority, line] : _fake.log.lines) {
            if (line.rfind("error", 0) != 0 && priority != platform::LogPriority::Info) {
                EXPECT_EQ(priority, platform::LogPriority::Warning) << line;
            }
        }
        // Nothing again while the jobs stay as they are; their expressions
        // are not judged again either.
        const std::size_t judged = _fake.memory.advice.judged();
        _fake.log.clear();
        pass();
        pass();
        EXPECT_THAT(said(), IsEmpty());
        // judged() counts the expressions worked through so far; as it stays the same over two
        // more passes, these took their results from memory.
        EXPECT_EQ(_fake.memory.advice.judged(), judged);
        if (!c.changedKey)
            continue;
        // Copies from the root down to the one job, changes its "time" and puts each copy back
        // into the one above it. changedKey must name a job of the schedule that is a dictionary,
        // since the results of find() are dereferenced.
        Dictionary changed = *_schedule->dictionary();
        Dictionary jobs = *changed.find("Jobs")->dictionary();
        Dictionary job = *jobs.find(c.changedKey)->dictionary();
        job.set("time", c.changedTime);
        jobs.set(c.changedKey, Value(std::move(job)));
        changed.set("Jobs", Value(std::move(jobs)));
        _schedule = Value(std::move(changed));
        _fake.log.clear();
        pass();
        pass();
        // Two passes, yet each line once. For "sync" the key warning returns with the new time but
        // the skip does not: a skip is remembered by job and reason, a warning also by the text of
        // "time".
        EXPECT_EQ(said(), c.again);
    }
}

// A job's warnings are known said by a mark of them all; when the locale's
// week changes their words, the warning whose words changed is said again,
// and only that one.
TEST_F(SchedulePass, AWarningIsSaidAgainInItsNewWords)
{
    // In en_US this gives three warnings: MON read as 0 (Sunday), 7 outside 0-6, and the empty
    // range 5-1. In de_DE just the first has other words, 0 (Monday), so it alone may come again.
    _schedule = Dict({{"Jobs", Dict({{"report", Job("0 9 * * MON,7", {"r"})}, {"night", Job("0 5-1 * * *", {"n"})}})}});
    _fake.time.setLocal("UTC", "en_US.UTF-8");
    pass();
    const std::vector<std::string> first = said();
    ASSERT_EQ(first.size(), 3u);
    _fake.time.setLocal("UTC", "de_DE.UTF-8");
    _fake.log.clear();
    pass();
    pass();
    EXPECT_THAT(said(), ElementsAre("job \"report\": day of week: \"MON\" is a name, not a number: it reads as 0 (Monday)"));
}

// However many jobs have mistakes, each is said once: the memory of what
// was said grows with it, and the table of judged expressions starts afresh
// when full without saying anything twice.
TEST_F(SchedulePass, ManyMistakesAreEachSaidOnce)
{
    Dictionary jobs;
    for (int hour = 24; hour < 524; ++hour)
        jobs.set("job " + std::to_string(hour), Job(("0 " + std::to_string(hour) + " * * *").c_str(), {"x"}));
    _schedule = Dict({{"Jobs", Value(std::move(jobs))}});
    pass();
    const std::vector<std::string> first = said();
    ASSERT_EQ(first.size(), 500u);
    EXPECT_EQ(first.front(), "job \"job 24\": hour: 24 is outside 0-23 and never matches");
    _fake.log.clear();
    pass();
    EXPECT_THAT(said(), IsEmpty());
}

TEST(JobProblemLog, RemembersWhatItSaidUpToItsBound)
{
    JobProblemLog log;
    for (int i = 0; i < 10000; ++i)
        ASSERT_TRUE(log.isNew("job " + std::to_string(i), "reason")) << i;
    for (int i = 0; i < 10000; i += 997)
        EXPECT_FALSE(log.isNew("job " + std::to_string(i), "reason")) << i;
    // At 10000 entries the log is full: a new problem counts as already said, which bounds both
    // the memory and the number of lines.
    EXPECT_FALSE(log.isNew("one more", "reason")) << "nothing is said past the bound";
    // The same job and reason of another text is another line.
    JobProblemLog texts;
    EXPECT_TRUE(texts.isNew("j", "reason", "0 9 * * MON"));
    EXPECT_FALSE(texts.isNew("j", "reason", "0 9 * * MON"));
    EXPECT_TRUE(texts.isNew("j", "reason", "30 9 * * MON"));
}

TEST_F(SchedulePass, StartFailureIsLoggedEveryTimeAndThePassGoesOn)
{
    _schedule = Dict({{"Jobs", Dict({{"a", Job("* * * * *", {"1"})}, {"b", Job("* * * * *", {"2"})}})}});
    // Makes each launch fail. Unlike a skip, a failed start is logged in each pass, and the
    // failure of "a" does not keep "b" from being tried: two passes with two jobs give four
    // launches.
    _fake.launcher.failure = platform::Status::failure("spawn /A/Main.app/Contents/MacOS/x: No such file or directory");
    EXPECT_EQ(pass(), 60.0);
    EXPECT_EQ(pass(), 60.0);
    EXPECT_EQ(_launches.size(), 4u);
    const std::string reason = " could not be started: spawn /A/Main.app/Contents/MacOS/x: No such file or directory";
    EXPECT_THAT(said(), ElementsAre("error: job \"a\"" + reason, "error: job \"b\"" + reason, "error: job \"a\"" + reason,
                                  "error: job \"b\"" + reason));
    EXPECT_THAT(info(), IsEmpty());
}

TEST_F(SchedulePass, AMinuteWhoseJobsWereStartedIsNotStartedAgainByANewHelper)
{
    testing_support::TempDir dir;
    const std::string path = dir / "app.minute";
    // Calls _fake.run() and not pass(), which would replace the minute record under test. The end
    // is 100 ms after the start, so the delay follows from the start's second.
    auto passAt = [&](system_clock::time_point start) {
        _clock = {start, start + milliseconds(100)};
        _fake.log.clear();
        _fake.memory.started = StartedJobs(); // the jobs of the pass before have ended
        return _fake.run();
    };
    _schedule = Dict({{"Jobs", Dict({{"tick", Job("* * * * *", {"t"})}})}});

    _fake.memory.minutes = MinuteRecord(path);
    EXPECT_EQ(passAt(Monday0230 + seconds(1)), 60.0);
    EXPECT_EQ(_launches.size(), 1u);
    // A second record on the same path sees the minute, so it is in the file and not just in
    // memory.
    EXPECT_TRUE(MinuteRecord(path).startedIn(Monday0230)) << "written after the pass's starts";

    // A helper launched again at 02:30:40 (a crash restarted, a restart by
    // hand): nothing in this minute, one line, and the next pass as usual.
    _fake.memory.minutes = MinuteRecord(path);
    // 61 - 40 = 21: a pass that starts nothing still aims at second 1 of the next minute.
    EXPECT_EQ(passAt(Monday0230 + seconds(40)), 21.0);
    EXPECT_EQ(_launches.size(), 1u);
    EXPECT_THAT(said(), IsEmpty());
    EXPECT_THAT(info(), ElementsAre("this minute's jobs were started by an earlier ScheduleHelper; none is started"
                                   " again before the next minute"));
    EXPECT_EQ(passAt(Monday0230 + minutes(1) + seconds(1)), 60.0);
    EXPECT_EQ(_launches.size(), 2u);
    EXPECT_THAT(said(), IsEmpty());
    EXPECT_THAT(info(), ElementsAre("started job \"tick\" (pid 1002)"));
}

TEST_F(SchedulePass, OnlyAPassThatStartedJobsNotesItsMinute)
{
    struct Case {
        const char* label;
        std::optional<Value> schedule;
        platform::Status launchResult;
    } cases[] = {
        {"no schedule", std::nullopt, {}},
        {"no job due", Dict({{"Jobs", Dict({{"later", Job("0 3 * * *", {"x"})}})}}), {}},
        {"the due job could not be started", Dict({{"Jobs", Dict({{"a", Job("* * * * *", {"1"})}})}}),
         platform::Status::failure("spawn x: No such file or directory")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testing_support::TempDir dir;
        _schedule = c.schedule;
        _fake.launcher.failure = c.launchResult;
        _fake.memory.minutes = MinuteRecord(dir / "app.minute");
        EXPECT_EQ(_fake.run(), 60.0);
        // Neither memory nor file may hold the minute. A failed start leaves it unnoted, so a
        // helper launched again within that minute can still try the job.
        EXPECT_FALSE(_fake.memory.minutes.startedIn(Monday0230));
        EXPECT_FALSE(MinuteRecord(dir / "app.minute").startedIn(Monday0230));
    }
}

TEST_F(SchedulePass, TheStartedJobsArePlacedOnceAllAreStarted)
{
    _schedule = Dict({{"Jobs", Dict({{"a", Job("* * * * *", {"1"})}, {"b", Job("* * * * *", {"2"})},
                                     {"c", Job("* * * * *", {"3"})}})}});
    // Each start notes whether a placing came before it; the placings
    // follow once the pass has ended.
    std::vector<std::string> events;
    // Answers each launch by its first argument: "2" fails, the others get 100 plus the argument
    // as pid, so 1 gives 101 and 3 gives 103.
    _fake.launcher.answer = [&](const pass_fakes::RecordingLauncher::Launch& launch) {
        // The suffix appears if something was already placed, which the expected list below would
        // refuse; placing has to wait until the last job of the pass is started.
        events.push_back("start " + launch.arguments[0] + (_fake.launcher.placed.empty() ? "" : " after a placing"));
        return launch.arguments[0] == "2"
            ? platform::TaskLaunch(platform::Status::failure("spawn: No such file or directory"))
            : platform::TaskLaunch::started(100 + std::stoi(launch.arguments[0]));
    };
    auto placings = [&] {
        for (const auto& jobs : _fake.launcher.placed) {
            std::string placed = "place";
            for (const auto& job : jobs)
                placed += " " + job.name + ":" + std::to_string(job.pid);
            events.push_back(placed);
        }
        _fake.launcher.placed.clear();
    };
    EXPECT_EQ(pass(), 60.0);
    placings();
    EXPECT_THAT(events, ElementsAre("start 1", "start 2", "start 3", "place a:101 c:103"));

    events.clear();
    _schedule = Dict({{"Jobs", Dict({{"later", Job("0 3 * * *", {"1"})}})}});
    EXPECT_EQ(pass(), 60.0);
    placings();
    EXPECT_THAT(events, IsEmpty()) << "a pass that starts nothing places nothing";
}

TEST_F(SchedulePass, DueJobsWaitForNoLineAndTheLinesKeepTheirOrder)
{
    // A due job with a key of its own, a skipped job, then more due jobs
    // than a pass starts at once.
    Dictionary jobs;
    // Due, and with a key to warn of: its start line must be followed by its own warning and not
    // by a later job's line.
    jobs.set("a", Dict({{"time", "* * * * *"}, {"command", Arr({})}, {"colour", "red"}}));
    jobs.set("b", Job("* * *", {}));
    std::vector<std::string> expected = {"started job \"a\" (pid 1001)",
                                         "job \"a\": key \"colour\" is ignored: a job has only \"time\", \"command\""
                                         " and \"runMissed\"",
                                         "error: job \"b\" skipped: \"time\" has fewer than five fields",
                                         "job \"b\": \"* * *\" has 3 fields, not five, so it cannot be read"};
    for (int i = 0; i < 40; ++i) {
        const std::string key = "job " + std::to_string(10 + i);
        jobs.set(key, Job("* * * * *", {}));
        expected.push_back("started job \"" + key + "\" (pid " + std::to_string(1002 + i) + ")");
    }
    _schedule = Dict({{"Jobs", Value(std::move(jobs))}});
    // How many lines had been said at each start: never one of a job
    // examined after it (the line of start i, past the first, is line i + 3).
    std::vector<std::size_t> saidBefore;
    // Runs at the moment of each start and notes the number of lines logged by then; the growing
    // list also gives the pids, from 1001 on.
    _fake.launcher.answer = [&](const pass_fakes::RecordingLauncher::Launch&) {
        saidBefore.push_back(_fake.log.lines.size());
        return platform::TaskLaunch::started(1000 + static_cast<int>(saidBefore.size()));
    };
    EXPECT_EQ(pass(), 60.0);
    std::vector<std::string> lines;
    for (const auto& [priority, line] : _fake.log.lines)
        lines.push_back(line);
    EXPECT_EQ(lines, expected);
    ASSERT_EQ(saidBefore.size(), 41u);
    EXPECT_EQ(saidBefore[0], 0u);
    // "job 10" starts before even the start line of "a" is logged: lines are held back while due
    // jobs are started.
    EXPECT_EQ(saidBefore[1], 0u) << "the next due job waited for the lines of the jobs before it";
    EXPECT_GT(saidBefore.back(), 0u) << "a pass with many due jobs says nothing until its end";
    for (std::size_t i = 0; i < saidBefore.size(); ++i)
        EXPECT_LE(saidBefore[i], i == 0 ? 0 : i + 3) << "start " << i << " came after lines of later jobs";
}

TEST(SHAppDelegate, WindowIsAPlainReference)
{
    SHAppDelegate delegate(1);
    EXPECT_EQ(delegate.window(), nullptr);
    // A local, so the delegate must not delete it: setWindow(nullptr) only clears the pointer.
    platform::Window window;
    delegate.setWindow(&window);
    EXPECT_EQ(delegate.window(), &window);
    delegate.setWindow(nullptr);
    EXPECT_EQ(delegate.window(), nullptr);
}

TEST(SHAppDelegate, LaunchRunsTheFirstPassAtOnce)
{
    // Server type 0 takes no lock, and each of its passes logs one line.
    pass_fakes::FakePass fake;
    SHAppDelegate delegate(pass_fakes::FakeLocations(0), fake.seams);
    delegate.applicationDidFinishLaunching();
    // The line is there as soon as the call returns, with no timer or event loop run in between.
    EXPECT_THAT(fake.log.said(), ElementsAre("error: unknown app type"));
    // A pass without an edition ends the cycle but does not quit the application.
    EXPECT_FALSE(platform::Application::shared().terminating());
}
