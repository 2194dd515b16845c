/*
 * Runs the schedule read against a scripted file and a fake clock, checking when a failed read is
 * tried again and what reaches the log. The fixture's reader and stamper both pick the file's
 * state from the current fake time, so moving the clock is what changes the file. A table drives
 * whole passes through that fixture. Two further tests call the failure report and ReadSchedule
 * directly, the latter with a timer the test fires by hand.
 */
#include "ScheduleRead.h"

#include "PassFakes.h"
#include "TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <ctime>

using namespace std::chrono;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// A whole minute in UTC. The fixture's times count in milliseconds from here, so 1000ms means
// 02:30:01.
const system_clock::time_point Minute = sys_days(year(2026) / 11 / 16) + hours(2) + minutes(30);
const std::string Path = "/data/Kestrova/Velkora CC/Velkora for MySQL/schedule.plist";

plist::ReadError Broken()
{
    plist::ReadError error("\"</strin>\" does not close \"<string>\"");
    // CannotBeRead spells out this line, column and text, so they must change together.
    error.line = 7;
    error.column = 12;
    return error;
}

// One state of the schedule file, from a moment on.
struct FileState {
    milliseconds from; // since the minute began
    enum { Good, Broken, Missing } content;
    std::uint64_t inode;
    milliseconds modified; // since the minute began
};

platform::FileStamp Stamp(std::uint64_t inode, system_clock::time_point modified)
{
    // The first and third values stay fixed, so two stamps differ only by inode or modification
    // time.
    return {1, inode, 100, duration_cast<nanoseconds>(modified.time_since_epoch()).count()};
}

// Whole passes against a file whose states follow each other in time. A
// read takes readTakes, a wait takes what it asks: so a file may change
// during a read, and the pass's re-reads show on the clock.
class ScheduleRead : public testing::Test {
protected:
    pass_fakes::FakePass _fake;
    std::vector<FileState> _file;
    milliseconds _readTakes{0};
    // Refers to the pass's own clock, so assigning here moves the time the pass sees. It must stay
    // declared after _fake, since members are initialised in that order.
    system_clock::time_point& _now = _fake.time.at;
    std::vector<milliseconds> _reads; // when each read began

    void SetUp() override
    {
        _fake.source.reader = [this](const std::string& path) -> ScheduleSource::Read {
            EXPECT_EQ(path, Path);
            _reads.push_back(duration_cast<milliseconds>(_now - Minute));
            // Looked up before the clock moves, so a slow read returns the content and stamp from
            // its beginning, even if the file has changed by its end.
            const FileState state = stateNow();
            _now += _readTakes;
            if (state.content == FileState::Missing)
                return {plist::ReadError("No such file or directory", ENOENT), std::nullopt};
            if (state.content == FileState::Broken) // the reader names the file it opened, as it was then
                return {Broken(), Stamp(state.inode, Minute + state.modified)};
            // One job due every minute, so a successful read shows up as exactly one launch.
            plist::Dictionary job;
            job.set("time", "* * * * *");
            job.set("command", plist::Array{});
            plist::Dictionary jobs;
            jobs.set("tick", plist::Value(std::move(job)));
            plist::Dictionary root;
            root.set("Jobs", plist::Value(std::move(jobs)));
            return {root, std::nullopt};
        };
        _fake.source.stamper = [this](const std::string&) -> std::optional<platform::FileStamp> {
            // Looked up afresh at each call. After a 200 ms read begun at 1000ms it answers for
            // 1200ms, which is how a file replaced at 1100ms shows a new inode.
            const FileState& state = stateNow();
            if (state.content == FileState::Missing)
                return std::nullopt;
            return Stamp(state.inode, Minute + state.modified);
        };
    }

    // The last state whose start has been reached, or the first if none has. The list must be
    // non-empty and sorted by start: with states from Long, 600ms and 2200ms, the time 1000ms
    // gives the second.
    const FileState& stateNow() const
    {
        const FileState* state = &_file.front();
        for (const FileState& candidate : _file) {
            if (candidate.from <= _now - Minute)
                state = &candidate;
        }
        return *state;
    }

    std::optional<double> passAt(milliseconds sinceMinute)
    {
        _now = Minute + sinceMinute;
        return _fake.run();
    }
};

const std::string CannotBeRead
    = "error: schedule " + Path + " cannot be read: line 7, column 12: \"</strin>\" does not close \"<string>\"";

TEST_F(ScheduleRead, RewriteInProgressIsWaitedOutEarlyInTheMinute)
{
    // One hour before the minute. As a start it puts the state in force before any pass; as a
    // modification time it makes the write old.
    constexpr auto Long = milliseconds(-3600'000);
    struct Case {
        const char* name;
        milliseconds passStart;
        std::vector<FileState> file;
        milliseconds readTakes;
        std::vector<milliseconds> reads;
        int started;
        bool logged;
        // The delays fit whole seconds, rounded up, to one second past the next minute: a pass
        // ending at 2.5 s has 58.5 s left and gives 59, one at 30 s gives 31.
        double delay;
    } cases[] = {
        {"broken long ago: one read", 1000ms, {{Long, FileState::Broken, 1, Long}}, 0ms, {1000ms}, 0, true, 60.0},
        {"missing: one read, no word", 1000ms, {{Long, FileState::Missing, 0, Long}}, 0ms, {1000ms}, 0, false, 60.0},
        // Half written at 0.6 s, a pause of 1.6 s across the pass, the rest.
        {"rewrite in place spanning the pass", 1000ms,
         {{Long, FileState::Good, 1, Long}, {600ms, FileState::Broken, 1, 600ms}, {2200ms, FileState::Good, 1, 2200ms}},
         0ms, {1000ms, 1500ms, 2000ms, 2500ms}, 1, false, 59.0},
        // Another file put in its place while it was read, its time kept.
        {"replaced during the read", 1000ms,
         {{Long, FileState::Broken, 1, Long}, {1100ms, FileState::Good, 2, Long}}, 200ms, {1000ms, 1700ms}, 1, false,
         60.0},
        // Its time kept (or lagging the clock), written again after the read.
        {"changed just after the read", 1000ms,
         {{Long, FileState::Broken, 1, Long}, {1200ms, FileState::Good, 2, Long}}, 0ms, {1000ms, 1500ms}, 1, false,
         60.0},
        {"written to all the time: bounded", 1000ms,
         {{Long, FileState::Broken, 1, 0ms}, {1000ms, FileState::Broken, 1, 1000ms},
          {3000ms, FileState::Broken, 1, 3000ms}, {5000ms, FileState::Broken, 1, 5000ms}},
         0ms, {1000ms, 1500ms, 2000ms, 2500ms, 3000ms, 3500ms, 4000ms, 4500ms, 5000ms}, 0, true, 56.0},
        {"fresh but late in the minute: no re-read", 30000ms, {{Long, FileState::Broken, 1, 29500ms}}, 0ms,
         {30000ms}, 0, true, 31.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one fixture, so memory, reads, log and launches start afresh; otherwise
        // one case's entries would count in the next.
        _fake.memory = PassMemory();
        _file = c.file;
        _readTakes = c.readTakes;
        _reads.clear();
        _fake.log.clear();
        _fake.launcher.launches.clear();
        EXPECT_EQ(passAt(c.passStart), c.delay);
        EXPECT_EQ(_reads, c.reads);
        EXPECT_EQ(_fake.launcher.launches.size(), std::size_t(c.started));
        // The whole log is compared, so a case that ends in a good read also shows that its
        // earlier failed reads went unreported.
        EXPECT_EQ(_fake.log.said(), c.logged ? std::vector<std::string>{CannotBeRead} : std::vector<std::string>{});
    }
}

TEST(ScheduleReadReport, SaysOnceUntilTheCauseOrTheFileChanges)
{
    const platform::FileStamp first = Stamp(1, Minute);
    // Same inode with a later time, while the next stamp has that same time and another inode:
    // each difference alone must bring the message back.
    const platform::FileStamp rewritten = Stamp(1, Minute + seconds(60));
    const platform::FileStamp replaced = Stamp(2, Minute + seconds(60));
    const std::string read = "schedule /s can be read again";
    struct Step {
        const char* what; // "failed", "read" or "missing"
        std::string cause;
        std::optional<platform::FileStamp> stamp;
        std::vector<std::string> said;
    } steps[] = {
        {"failed", "at byte 8: no trailer", first, {"error: schedule /s cannot be read: at byte 8: no trailer"}},
        {"failed", "at byte 8: no trailer", first, {}},
        {"failed", "at byte 8: no trailer", rewritten, {"error: schedule /s cannot be read: at byte 8: no trailer"}},
        {"failed", "at byte 8: no trailer", replaced, {"error: schedule /s cannot be read: at byte 8: no trailer"}},
        {"failed", "empty file", replaced, {"error: schedule /s cannot be read: empty file"}},
        {"read", "", std::nullopt, {read}},
        {"read", "", std::nullopt, {}},
        {"failed", "empty file", replaced, {"error: schedule /s cannot be read: empty file"}},
        // Gone: nothing said, and nothing owed when it comes back.
        {"missing", "", std::nullopt, {}},
        {"read", "", std::nullopt, {}},
        {"failed", "empty file", replaced, {"error: schedule /s cannot be read: empty file"}},
        {"missing", "", std::nullopt, {}},
        {"failed", "empty file", replaced, {"error: schedule /s cannot be read: empty file"}},
    };
    // One report lives through all steps, so each expectation depends on the steps before it and
    // their order matters.
    ScheduleReadReport report;
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(index++);
        std::vector<std::string> said;
        const platform::LogSink log = [&](std::string_view line, platform::LogPriority priority) {
            said.emplace_back(line);
            EXPECT_EQ(priority, line.starts_with("error") ? platform::LogPriority::Error : platform::LogPriority::Notice);
        };
        if (std::string_view(step.what) == "failed")
            report.failed("/s", step.cause, step.stamp, log);
        else if (std::string_view(step.what) == "read")
            report.read("/s", log);
        else
            report.missing();
        EXPECT_EQ(said, step.said);
    }
}

} // namespace

// A re-read waits on the time's timer, not in place: the read hands on its
// schedule only once the wait is over, and the caller goes on meanwhile.
TEST(ReadSchedule, ARereadWaitsOnATimerAndHandsOnTheScheduleAfterIt)
{
    // Stores callbacks without running them or moving the clock, so the test decides when the wait
    // ends.
    class WaitingTime final : public PassTime {
    public:
        platform::Clock::time_point at = Minute + seconds(1);
        std::vector<std::pair<double, std::function<void()>>> waiting;
        pass_fakes::ZoneLocalTime local{"UTC", "en_US.UTF-8"};

        platform::Clock::time_point now() override { return at; }
        std::chrono::nanoseconds sinceBoot() override { return at.time_since_epoch(); }
        LocalTimeReader& localTime() override { return local; }
        void after(double seconds, std::function<void()> then) override { waiting.emplace_back(seconds, std::move(then)); }
    } time;
    pass_fakes::FakeScheduleSource source;
    bool written = false; // the writer finishes during the wait
    source.reader = [&](const std::string&) -> ScheduleSource::Read {
        if (written)
            return {plist::Dictionary(), std::nullopt};
        return {Broken(), Stamp(1, Minute + milliseconds(900))};
    };
    // The stamp stays the same even after the writer finishes, so the re-read here rests on the
    // file being only 100 ms old, not on a changed stamp.
    source.stamper = [&](const std::string&) { return std::optional(Stamp(1, Minute + milliseconds(900))); };
    pass_fakes::RecordingLog log;
    const platform::LogSink sink = log.sink();
    ScheduleReadReport report;
    std::vector<bool> handedOn;
    ReadSchedule(source, time, sink, Path, report,
                 [&](std::optional<plist::PropertyListDocument> schedule) { handedOn.push_back(schedule.has_value()); });
    EXPECT_THAT(handedOn, IsEmpty()) << "not before the wait";
    // Stops the test here if nothing is waiting, since the next lines index the first entry.
    ASSERT_EQ(time.waiting.size(), 1u);
    EXPECT_EQ(time.waiting[0].first, 0.5);

    written = true;
    time.at += milliseconds(500);
    // Moved out before the call, because the callback may itself ask for another wait and so
    // append to this vector while running.
    auto then = std::move(time.waiting[0].second);
    time.waiting.clear();
    then();
    EXPECT_THAT(handedOn, ElementsAre(true));
    EXPECT_THAT(time.waiting, IsEmpty());
    // The first read failed, yet nothing is logged, since the re-read succeeded.
    EXPECT_THAT(log.lines, IsEmpty());
}
