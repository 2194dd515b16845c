// Minutes no pass examined: a machine asleep, a clock set forward or back, a
// helper that was not running, a pass that ran long. Whole passes over the
// shared fakes, in UTC.
#include "SchedulePass.h"

#include "PassFakes.h"
#include "TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono;
using plist::Array;
using plist::Dictionary;
using plist::Value;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// The single command item serves as a label that passAt reads back from the launch. Without
// runMissed the key is absent, which differs from a false value; a value of another type can be
// given too, to see it refused.
Value Job(const char* time, const char* argument, std::optional<Value> runMissed = std::nullopt)
{
    Dictionary job;
    job.set("time", time);
    job.set("command", Value(Array{Value(argument)}));
    if (runMissed)
        job.set("runMissed", *runMissed);
    return Value(std::move(job));
}

// The order of the jobs matters to the tests: the expected log lines and starts follow it.
Value Schedule(std::initializer_list<std::pair<const char*, Value>> jobs)
{
    Dictionary table;
    for (const auto& [key, job] : jobs)
        table.set(key, job);
    Dictionary root;
    root.set("Jobs", Value(std::move(table)));
    return Value(std::move(root));
}

// 2026-12-19, a Saturday.
system_clock::time_point At(int hour, int minute, int second = 1, int day = 19)
{
    // The second is 1 unless given, so a pass normally falls just after the start of its minute,
    // as At(3, 59) does at 03:59:01 UTC.
    return sys_days(year(2026) / 12 / day) + hours(hour) + minutes(minute) + seconds(second);
}

// Holds one fake pass whose memory lasts through a test, so that one pass can learn from the one
// before it what time went by.
class TimeAway : public testing::Test {
protected:
    pass_fakes::FakePass _fake;

    void SetUp() override
    {
        // Four answers to a missed start: backup leaves runMissed out, export asks for it to be
        // made up, every is due each minute anyway, and odd gives a value that is neither true nor
        // false.
        _fake.source.schedule = Schedule({{"backup", Job("0 4 * * *", "backup")},
                                          {"export", Job("30 4 * * *", "export", Value(true))},
                                          {"every", Job("* * * * *", "every")},
                                          {"odd", Job("15 4 * * *", "odd", Value("yes"))}});
    }

    // A pass at `when`, its jobs of the pass before ended; what it started.
    std::vector<std::string> passAt(system_clock::time_point when)
    {
        _fake.time.at = when;
        // Log and launches are emptied first, so what a test reads afterwards belongs to this pass
        // alone. The minutes in memory are kept, as they are what shows a gap.
        _fake.log.clear();
        _fake.launcher.launches.clear();
        // Forgets the running jobs, or a job started in two passes would add a line about its
        // earlier start still running.
        _fake.memory.started = StartedJobs();
        EXPECT_TRUE(_fake.run());
        std::vector<std::string> started;
        for (const auto& launch : _fake.launcher.launches)
            started.push_back(launch.arguments.at(0));
        return started;
    }
};

} // namespace

TEST_F(TimeAway, MissedStartsAreSaidWithWhyAndMadeUpOnRequest)
{
    // The same gap, 03:59 to 06:10, is told in three ways. A boot clock that moved along with the
    // wall clock means sleep; one left behind by the whole jump of 2 hours 11 minutes means the
    // clock was set; a fresh memory with only the file means the helper was not running.
    struct Case {
        const char* label;
        nanoseconds bootBehind; // how far the boot clock stays behind the wall clock's jump
        bool fromRecord;        // a new helper, with the record of the last one
        std::string cause;
    } cases[] = {
        {"asleep", {}, false,
         "the helper was not scheduled from 2026-12-19 03:59 to 06:10, as when the machine sleeps"},
        {"set forward", hours(2) + minutes(11), false, "the clock was set forward from 2026-12-19 03:59 to 06:10"},
        {"not running", {}, true, "the helper did not run from 2026-12-19 03:59 to 06:10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        testing_support::TempDir dir;
        _fake.memory = PassMemory();
        _fake.memory.minutes = MinuteRecord(dir / "app.minute");
        // Undoes the lag of the case before, so that the first pass starts with the clocks in
        // step.
        _fake.time.bootBehind = {};
        const std::string oddWarning = "job \"odd\": \"runMissed\" is not true or false; it counts as false";
        EXPECT_THAT(passAt(At(3, 59, 1)), ElementsAre("every"));
        EXPECT_THAT(_fake.log.said(), ElementsAre(oddWarning)) << "said once, when the job is first seen";
        if (c.fromRecord) {
            // Drops all that was held in memory and opens the same file again, so the last minute
            // is known from the record only.
            _fake.memory = PassMemory();
            _fake.memory.minutes = MinuteRecord(dir / "app.minute");
        }
        _fake.time.bootBehind = c.bootBehind;
        // Of the jobs that missed starts only export is made up. The job "every" runs because
        // 06:10 is its own minute, not for any of the 130 before it: 120 from 04:00 to 05:59 and
        // 10 from 06:00 to 06:09.
        EXPECT_THAT(passAt(At(6, 10, 1)), ElementsAre("export", "every"));
        const std::string why = " (" + c.cause + ")";
        std::vector<std::string> said{"job \"backup\" missed its start at 2026-12-19 04:00" + why,
                                      "job \"export\" missed its start at 2026-12-19 04:30" + why,
                                      "job \"every\" missed 130 starts from 2026-12-19 04:00 to 06:09" + why,
                                      "job \"odd\" missed its start at 2026-12-19 04:15" + why};
        if (c.fromRecord) // a new helper says its warnings anew
            said.push_back(oddWarning);
        EXPECT_EQ(_fake.log.said(), said);
        // The fake launcher gives 1000 plus its running count as pid, so the last two starts have
        // count - 1 and count.
        EXPECT_THAT(_fake.log.info(), ElementsAre("started job \"export\" (pid " + std::to_string(1000 + _fake.launcher.count - 1)
                                                      + ") for its start missed at 2026-12-19 04:30",
                                                  "started job \"every\" (pid " + std::to_string(1000 + _fake.launcher.count) + ")"));
        // The next minute is an ordinary one.
        EXPECT_THAT(passAt(At(6, 11, 1)), ElementsAre("every"));
        EXPECT_THAT(_fake.log.said(), IsEmpty());
    }
}

TEST_F(TimeAway, APassThatRanLongSaysTheMinutesItCoveredAndAJobDueNowStartsOnce)
{
    // The job asks for missed starts to be made up and is also due at the next pass, so both
    // reasons to start it meet.
    _fake.source.schedule = Schedule({{"every", Job("* * * * *", "every", Value(true))}});
    _fake.time.readings = {At(3, 59, 1), At(4, 2, 30)}; // the pass ends at 04:02:30
    EXPECT_THAT(passAt(At(3, 59, 1)), ElementsAre("every"));
    _fake.time.readings.clear();
    // Comes one second after the long pass ended. Minutes 04:00 and 04:01 went by unexamined,
    // while 04:02 is due now.
    EXPECT_THAT(passAt(At(4, 2, 31)), ElementsAre("every"));
    EXPECT_THAT(_fake.log.said(), ElementsAre("job \"every\" missed 2 starts from 2026-12-19 04:00 to 04:01 (the pass of "
                                              "2026-12-19 03:59 ran until 04:02)"));
    // One line, without "for its start missed": the ordinary start also serves for the missed
    // ones.
    EXPECT_THAT(_fake.log.info(), ElementsAre(testing::MatchesRegex("started job \"every\" \\(pid [0-9]+\\)")));
}

TEST_F(TimeAway, AClockSetBackRunsNoMinuteTwiceAndSaysSoOnce)
{
    EXPECT_THAT(passAt(At(3, 1, 1)), ElementsAre("every"));
    EXPECT_THAT(passAt(At(3, 2, 1)), ElementsAre("every"));
    // 02:59 lies before the last minute run, 03:02, so nothing starts although the job is due each
    // minute.
    EXPECT_THAT(passAt(At(2, 59, 45)), IsEmpty());
    EXPECT_THAT(_fake.log.said(), ElementsAre("the clock went back 3 minutes (from 2026-12-19 03:02 to 02:59): minutes "
                                              "already run are not run again"));
    // The clock catches up through minutes already run, 03:02 among them. They pass without a
    // start and without repeating the warning.
    for (const auto when : {At(3, 0, 1), At(3, 1, 1), At(3, 2, 1)}) {
        EXPECT_THAT(passAt(when), IsEmpty());
        EXPECT_THAT(_fake.log.said(), IsEmpty());
        // The minute this helper ran last is not one an earlier helper ran.
        EXPECT_THAT(_fake.log.info(), IsEmpty());
    }
    // The first minute later than the last one run, so starts resume here.
    EXPECT_THAT(passAt(At(3, 3, 1)), ElementsAre("every"));
    EXPECT_THAT(_fake.log.said(), IsEmpty());

    // Set back further than a correction: taken as it is.
    EXPECT_THAT(passAt(At(23, 3, 1, 18)), ElementsAre("every"));
    // From 03:03 back to 23:03 is 4 hours, over the limit of 3. Holding back until the old time
    // came round would stop the jobs for all that while, so the minute just reached is run at
    // once.
    EXPECT_THAT(_fake.log.said(), ElementsAre("the clock went back 4 hours (from 2026-12-19 03:03 to 2026-12-18 23:03), "
                                              "more than 3 hours: jobs run from the new time on"));
    EXPECT_THAT(passAt(At(23, 4, 1, 18)), ElementsAre("every"));
}

TEST_F(TimeAway, ALongGapIsLookedAtForItsLastDaysAndManyJobsCostOneLineMore)
{
    Dictionary table;
    for (int i = 0; i < 53; ++i)
        table.set("job " + std::to_string(100 + i), Job("0 4 * * *", "x"));
    Dictionary root;
    root.set("Jobs", Value(std::move(table)));
    _fake.source.schedule = Value(std::move(root));
    // Both passes are at 03:59, a minute before the jobs are due, so neither starts any and only
    // the missed starts are left to see.
    EXPECT_THAT(passAt(At(3, 59, 1, 1)), IsEmpty());
    EXPECT_THAT(passAt(At(3, 59, 1, 19) + days(30)), IsEmpty()); // 2027-01-18, 47 days on
    const std::vector<std::string> said = _fake.log.said();
    // Fifty jobs get a line of their own and one more line counts the other 3 of the 53.
    ASSERT_EQ(said.size(), 51u);
    const std::string why = " (the helper was not scheduled from 2026-12-01 03:59 to 2027-01-18 03:59, as when the "
                            "machine sleeps; only its last 31 days were looked at)";
    // Looking back 31 days from 2027-01-18 03:59 reaches 2026-12-18 03:59, so the first start
    // counted is that day's 04:00 and the last 2027-01-17 04:00: 31 in all.
    EXPECT_EQ(said[0], "job \"job 100\" missed 31 starts from 2026-12-18 04:00 to 2027-01-17 04:00" + why);
    EXPECT_EQ(said[50], "3 more jobs missed starts" + why);
}

TEST_F(TimeAway, AJobStartedAgainWhileItStillRunsIsSaid)
{
    _fake.source.schedule = Schedule({{"long", Job("*/2 * * * *", "long")}});
    // Runs the pass directly, since passAt would forget the running jobs this test depends on. The
    // passes are two minutes apart, as are the job's starts, so none is missed in between.
    _fake.time.at = At(2, 30, 1);
    EXPECT_TRUE(_fake.run());
    _fake.time.at = At(2, 32, 1);
    _fake.log.clear();
    EXPECT_TRUE(_fake.run()); // the first start has not ended
    EXPECT_THAT(_fake.log.said(),
                ElementsAre("job \"long\" started again while its start at 2026-12-19 02:30 (pid 1001) still runs"));
    (void)_fake.memory.started.take(1001);
    (void)_fake.memory.started.take(1002);
    _fake.time.at = At(2, 34, 1);
    _fake.log.clear();
    EXPECT_TRUE(_fake.run());
    EXPECT_THAT(_fake.log.said(), IsEmpty());
}

TEST(MinuteRecord, KeepsTheLastMinuteExaminedForTheNextHelper)
{
    testing_support::TempDir dir;
    const std::string path = dir / "app.minute";
    std::vector<std::string> logged;
    const platform::LogSink log = [&](std::string_view line, platform::LogPriority) { logged.emplace_back(line); };
    // The lambda hides the chrono name seconds inside this test, hence the full
    // std::chrono::seconds in its body.
    const auto seconds = [](system_clock::time_point moment) {
        return std::to_string(duration_cast<std::chrono::seconds>(moment.time_since_epoch()).count());
    };
    const auto minute = [](system_clock::time_point moment) { return MinuteOf(moment); };

    MinuteRecord record(path);
    record.examined(minute(At(2, 0)));
    record.keep(log);
    // The line holds the minute of the last noted start, then the last minute examined, both in
    // seconds since the epoch. A dash stands for no start so far.
    EXPECT_EQ(testing_support::ReadFile(path), "- " + seconds(minute(At(2, 0))) + "\n");
    // A new record on the same path knows only what the file holds, as the next helper would.
    EXPECT_EQ(MinuteRecord(path).lastExamined(), minute(At(2, 0)));
    EXPECT_FALSE(MinuteRecord(path).startedIn(minute(At(2, 0))));

    record.note(minute(At(2, 1)), log);
    // Examining goes on past the last start: 02:01 had a start and 02:05 was only looked at, so
    // the two must be kept apart.
    record.examined(minute(At(2, 5)));
    record.keep(log);
    EXPECT_EQ(testing_support::ReadFile(path), seconds(minute(At(2, 1))) + " " + seconds(minute(At(2, 5))) + "\n");
    const MinuteRecord next(path);
    EXPECT_TRUE(next.startedIn(minute(At(2, 1))));
    EXPECT_EQ(next.lastExamined(), minute(At(2, 5)));
    EXPECT_THAT(logged, IsEmpty());
}
