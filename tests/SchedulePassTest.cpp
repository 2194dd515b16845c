#include "SHAppDelegate.h"
#include "SchedulePass.h"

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

Value Job(const char* time, std::initializer_list<Value> command)
{
    return Dict({{"time", time}, {"command", Arr(command)}});
}

struct Launch {
    std::string path;
    std::vector<std::string> arguments;
    std::optional<Environment> environment;
};

// 2026-11-16 is a Monday.
const system_clock::time_point Monday0230 = sys_days(year(2026) / 11 / 16) + hours(2) + minutes(30);

// Drives whole passes against fake services: a schedule in memory, a clock
// that reads the given instants in turn, a launcher and a log that record.
class SchedulePass : public testing::Test {
protected:
    testing_support::ScopedEnv _tz{"TZ", "UTC"};
    testing_support::ScopedEnv _lcAll{"LC_ALL", std::nullopt};
    testing_support::ScopedEnv _lcTime{"LC_TIME", std::nullopt};
    testing_support::ScopedEnv _lang{"LANG", "en_US.UTF-8"};

    std::optional<Value> _schedule;
    ServerType _serverType = 1;
    std::vector<system_clock::time_point> _clock{Monday0230, Monday0230 + seconds(1)};
    std::size_t _clockReads = 0;
    int _folderCalls = 0;
    std::string _readPath;
    std::vector<Launch> _launches;
    platform::Status _launchResult;
    std::vector<std::string> _log;  // errors, warnings and notices
    std::vector<std::string> _info; // what happened: the starts
    JobProblemLog _problems;

    void SetUp() override { tzset(); }

    PassServices services()
    {
        PassServices services;
        services.serverType = [this] { return _serverType; };
        services.productFolder = [this](ServerType) {
            ++_folderCalls;
            return std::optional<std::string>("/data/Kestrova/Velkora CC/Velkora for MySQL");
        };
        services.readSchedule = [this](const std::string& path) -> plist::ReadResult<plist::PropertyListDocument> {
            _readPath = path;
            if (!_schedule || !_schedule->dictionary())
                return plist::ReadError("No such file or directory", ENOENT);
            return *_schedule->dictionary();
        };
        services.now = [this] { return _clock[std::min(_clockReads++, _clock.size() - 1)]; };
        services.bundlePath = [] { return std::string("/A/Main.app/Contents/Library/LoginItems/ScheduleHelper.app"); };
        services.launch = [this](const std::string& path, const std::vector<std::string>& arguments,
                                 const std::optional<Environment>& environment) {
            _launches.push_back({path, arguments, environment});
            if (!_launchResult)
                return platform::TaskLaunch(_launchResult);
            return platform::TaskLaunch::started(int(1000 + _launches.size()));
        };
        services.fileStamp = [](const std::string&) { return std::optional<platform::FileStamp>(); };
        services.pause = [](double) { ADD_FAILURE() << "a pass paused"; };
        services.log = [this](std::string_view line, platform::LogPriority priority) {
            (priority == platform::LogPriority::Info ? _info : _log).emplace_back(line);
        };
        return services;
    }

    std::optional<double> pass()
    {
        _clockReads = 0;
        return RunSchedulePass(services(), _problems);
    }
};

} // namespace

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
    _schedule = Dict({{"Jobs", Dict({{"b", Job("30 2 * * 1", {"--run", "nightly backup"})},
                                     {"late", Job("31 2 * * 1", {"never"})},
                                     {"a", Job("* * * * *", {})},
                                     {"sunday", Job("30 2 * * 0", {"never"})}})},
                      {"other", "ignored"}});
    EXPECT_EQ(pass(), 60.0);
    EXPECT_EQ(_readPath, "/data/Kestrova/Velkora CC/Velkora for MySQL/schedule.plist");
    ASSERT_EQ(_launches.size(), 2u);
    EXPECT_EQ(_launches[0].path, "/A/Main.app/Contents/MacOS/Velkora Lumora for MySQL");
    EXPECT_THAT(_launches[0].arguments, ElementsAre("--run", "nightly backup"));
    EXPECT_EQ(_launches[0].environment, std::nullopt);
    EXPECT_THAT(_launches[1].arguments, IsEmpty());
    EXPECT_THAT(_log, IsEmpty());
    EXPECT_THAT(_info, ElementsAre("started job \"b\" (pid 1001)", "started job \"a\" (pid 1002)"));
}

TEST_F(SchedulePass, EnvironmentFromOci)
{
    struct Case {
        const char* name;
        std::optional<Value> oci;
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
        EXPECT_THAT(_log, IsEmpty());
    }
}

// A helper's passes read where the last one read; the folders are looked at
// (and made) at the first pass and again only after the schedule was not
// found there.
TEST_F(SchedulePass, FoldersLookedAtOnlyWhenTheScheduleIsNotFound)
{
    PassMemory memory;
    const Value schedule = Dict({{"Jobs", Dict({{"j", Job("* * * * *", {})}})}});
    const struct {
        bool present;
        int folderCalls;
    } passes[] = {{true, 1}, {true, 1}, {false, 2}, {false, 3}, {true, 3}, {true, 3}};
    for (const auto& step : passes) {
        _schedule = step.present ? std::optional<Value>(schedule) : std::nullopt;
        _clockReads = 0;
        _launches.clear();
        EXPECT_EQ(RunSchedulePass(services(), memory), 60.0);
        EXPECT_EQ(_folderCalls, step.folderCalls);
        EXPECT_EQ(_readPath, "/data/Kestrova/Velkora CC/Velkora for MySQL/schedule.plist");
        EXPECT_EQ(_launches.size(), step.present ? 1u : 0u);
        // Every pass here is a minute of its own.
        memory.minutes = MinuteRecord();
    }
}

TEST_F(SchedulePass, NoEditionLogsOnceAndEndsTheCycle)
{
    _serverType = 0;
    _schedule = Dict({{"Jobs", Dict({{"j", Job("* * * * *", {})}})}});
    EXPECT_EQ(pass(), std::nullopt);
    EXPECT_THAT(_log, ElementsAre("error: unknown app type"));
    EXPECT_EQ(_folderCalls, 0);
    EXPECT_THAT(_launches, IsEmpty());
}

TEST_F(SchedulePass, BrokenJobsAreSkippedAndLoggedOnce)
{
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
    EXPECT_THAT(_log, ElementsAre("error: job \"not a dict\" skipped: entry is not a dictionary",
                                  "error: job \"time number\" skipped: \"time\" is not a text",
                                  "error: job \"short time\" skipped: \"time\" has fewer than five fields",
                                  "error: job \"no command\" skipped: \"command\" is missing",
                                  "error: job \"command text\" skipped: \"command\" is not an array of texts",
                                  "error: job \"command numbers\" skipped: \"command\" is not an array of texts"));
}

TEST_F(SchedulePass, BadJobsOrOciAreSkipped)
{
    struct Case {
        const char* name;
        Value schedule;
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
        _problems = JobProblemLog();
        _log.clear();
        _schedule = c.schedule;
        EXPECT_EQ(pass(), 60.0);
        EXPECT_EQ(pass(), 60.0);
        EXPECT_THAT(_launches, IsEmpty());
        EXPECT_EQ(_log, c.log);
    }
}

TEST_F(SchedulePass, StartFailureIsLoggedEveryTimeAndThePassGoesOn)
{
    _schedule = Dict({{"Jobs", Dict({{"a", Job("* * * * *", {"1"})}, {"b", Job("* * * * *", {"2"})}})}});
    _launchResult = platform::Status::failure("spawn /A/Main.app/Contents/MacOS/x: No such file or directory");
    EXPECT_EQ(pass(), 60.0);
    EXPECT_EQ(pass(), 60.0);
    EXPECT_EQ(_launches.size(), 4u);
    const std::string reason = " could not be started: spawn /A/Main.app/Contents/MacOS/x: No such file or directory";
    EXPECT_THAT(_log, ElementsAre("error: job \"a\"" + reason, "error: job \"b\"" + reason, "error: job \"a\"" + reason,
                                  "error: job \"b\"" + reason));
    EXPECT_THAT(_info, IsEmpty());
}

TEST_F(SchedulePass, AMinuteWhoseJobsWereStartedIsNotStartedAgainByANewHelper)
{
    testing_support::TempDir dir;
    const std::string path = dir / "app.minute";
    auto passAt = [&](MinuteRecord& record, system_clock::time_point start) {
        _clock = {start, start + milliseconds(100)};
        _clockReads = 0;
        _log.clear();
        _info.clear();
        return RunSchedulePass(services(), _problems, &record);
    };
    _schedule = Dict({{"Jobs", Dict({{"tick", Job("* * * * *", {"t"})}})}});

    MinuteRecord first(path);
    EXPECT_EQ(passAt(first, Monday0230 + seconds(1)), 60.0);
    EXPECT_EQ(_launches.size(), 1u);
    EXPECT_TRUE(MinuteRecord(path).startedIn(Monday0230)) << "written after the pass's starts";

    // A helper launched again at 02:30:40 (a crash restarted, a restart by
    // hand): nothing in this minute, one line, and the next pass as usual.
    MinuteRecord relaunched(path);
    EXPECT_EQ(passAt(relaunched, Monday0230 + seconds(40)), 21.0);
    EXPECT_EQ(_launches.size(), 1u);
    EXPECT_THAT(_log, IsEmpty());
    EXPECT_THAT(_info, ElementsAre("this minute's jobs were started by an earlier ScheduleHelper; none is started"
                                   " again before the next minute"));
    EXPECT_EQ(passAt(relaunched, Monday0230 + minutes(1) + seconds(1)), 60.0);
    EXPECT_EQ(_launches.size(), 2u);
    EXPECT_THAT(_log, IsEmpty());
    EXPECT_THAT(_info, ElementsAre("started job \"tick\" (pid 1002)"));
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
        _launchResult = c.launchResult;
        MinuteRecord record(dir / "app.minute");
        _clockReads = 0;
        EXPECT_EQ(RunSchedulePass(services(), _problems, &record), 60.0);
        EXPECT_FALSE(record.startedIn(Monday0230));
        EXPECT_FALSE(MinuteRecord(dir / "app.minute").startedIn(Monday0230));
    }
}

TEST_F(SchedulePass, TheStartedJobsArePlacedOnceAllAreStarted)
{
    _schedule = Dict({{"Jobs", Dict({{"a", Job("* * * * *", {"1"})}, {"b", Job("* * * * *", {"2"})},
                                     {"c", Job("* * * * *", {"3"})}})}});
    std::vector<std::string> events;
    PassServices services = this->services();
    services.launch = [&](const std::string&, const std::vector<std::string>& arguments,
                          const std::optional<Environment>&) {
        events.push_back("start " + arguments[0]);
        return arguments[0] == "2" ? platform::TaskLaunch(platform::Status::failure("spawn: No such file or directory"))
                                   : platform::TaskLaunch::started(100 + std::stoi(arguments[0]));
    };
    services.placeJobs = [&](const std::vector<platform::StartedJob>& jobs) {
        std::string placed = "place";
        for (const auto& job : jobs)
            placed += " " + job.name + ":" + std::to_string(job.pid);
        events.push_back(placed);
    };
    EXPECT_EQ(RunSchedulePass(services, _problems), 60.0);
    EXPECT_THAT(events, ElementsAre("start 1", "start 2", "start 3", "place a:101 c:103"));

    events.clear();
    _schedule = Dict({{"Jobs", Dict({{"later", Job("0 3 * * *", {"1"})}})}});
    _clockReads = 0;
    EXPECT_EQ(RunSchedulePass(services, _problems), 60.0);
    EXPECT_THAT(events, IsEmpty()) << "a pass that starts nothing places nothing";
}

TEST(SHAppDelegate, WindowIsAPlainReference)
{
    SHAppDelegate delegate(1);
    EXPECT_EQ(delegate.window(), nullptr);
    platform::Window window;
    delegate.setWindow(&window);
    EXPECT_EQ(delegate.window(), &window);
    delegate.setWindow(nullptr);
    EXPECT_EQ(delegate.window(), nullptr);
}

TEST(SHAppDelegate, LaunchRunsTheFirstPassAtOnce)
{
    // Server type 0 takes no lock, and each of its passes logs one line.
    PassServices services;
    services.serverType = [] { return ServerType(0); };
    std::vector<std::string> log;
    services.log = [&](std::string_view line, platform::LogPriority) { log.emplace_back(line); };
    SHAppDelegate delegate(services);
    delegate.applicationDidFinishLaunching();
    EXPECT_THAT(log, ElementsAre("error: unknown app type"));
    EXPECT_FALSE(platform::Application::shared().terminating());
}
