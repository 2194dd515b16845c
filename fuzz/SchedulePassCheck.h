#pragma once

// The schedule-pass check shared by the fuzz target and the regression test:
// one whole pass over an arbitrary schedule file. The input is the file's
// bytes, read with the property-list reader; the clock is fixed (UTC, en_GB),
// the launcher records, and the log only counts. Checks besides crashes, hangs and leaks:
// the pass always arranges a next pass of one to 61 seconds, starts only the
// edition's main executable and no more often than the schedule holds jobs,
// writes every log message as one line, a pass again within the same minute
// starts nothing, and a second pass over the same file, once the first's
// jobs have ended, starts the same jobs and reports no problem again (it
// says only its starts).
#include "Locations.h"
#include "SchedulePass.h"

#include "PassFakes.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzing {

namespace pass_check {

inline const std::string HelperBundle = "/fuzz/Main.app/Contents/Library/LoginItems/ScheduleHelper.app";
// The MySQL edition's, worked out as the pass works it out.
inline const std::string MainExecutable = MainExecutablePath(1, HelperBundle);

struct Outcome {
    std::optional<double> delay;
    std::vector<std::vector<std::string>> launches;
    std::size_t logLines = 0; // but the info lines: the starts
    std::optional<std::string> failure;
};

inline Outcome RunPass(std::string_view file, PassMemory& memory)
{
    using namespace std::chrono;
    // Monday 2026-03-30 02:30:01 UTC: a minute in which "* * * * *", "30 2 * * *"
    // and "*/15 */2 30 3 0" are all due (weeks begin on Monday in en_GB).
    pass_fakes::FakePass pass;
    pass.where.helperBundle = HelperBundle;
    pass.time.setLocal("UTC", "en_GB.UTF-8");
    pass.time.at = sys_days(year(2026) / 3 / 30) + hours(2) + minutes(30) + seconds(1);
    pass.source.reader = [file](const std::string&) -> ScheduleSource::Read {
        plist::ReadResult<plist::PropertyListDocument> read = plist::ParsePropertyListDocument(file);
        if (read && !read->root().isDictionary())
            return {plist::ReadError("its root is not a dictionary"), std::nullopt};
        return {std::move(read), std::nullopt};
    };
    Outcome outcome;
    outcome.delay = pass.run(memory);
    for (const auto& launch : pass.launcher.launches) {
        if (launch.path != MainExecutable && !outcome.failure)
            outcome.failure = "started " + launch.path + " instead of the main executable";
        outcome.launches.push_back(launch.arguments);
    }
    for (const auto& [priority, line] : pass.log.lines) {
        outcome.logLines += priority != platform::LogPriority::Info;
        if (line.find_first_of("\n\r") != std::string::npos && !outcome.failure)
            outcome.failure = "a log message spans more than one line";
    }
    return outcome;
}

inline std::size_t JobCount(std::string_view file)
{
    std::optional<plist::Value> root = plist::ParsePropertyList(file).optional();
    const plist::Dictionary* schedule = root ? root->dictionary() : nullptr;
    const plist::Value* jobs = schedule ? schedule->find("Jobs") : nullptr;
    return jobs && jobs->dictionary() ? jobs->dictionary()->size() : 0;
}

} // namespace pass_check

// None when the pass behaved; otherwise what went wrong.
inline std::optional<std::string> CheckSchedulePass(std::string_view file)
{
    using namespace pass_check;
    PassMemory memory;
    Outcome first = RunPass(file, memory);
    if (first.failure)
        return first.failure;
    if (!first.delay || *first.delay < 1.0 || *first.delay > 61.0)
        return "the pass did not arrange a next pass of one to 61 seconds";
    if (first.launches.size() > JobCount(file))
        return "more starts than jobs";

    // Again within the same minute (a helper launched anew, say): the jobs
    // of the minute were started, so none is started a second time.
    Outcome again = RunPass(file, memory);
    if (again.failure)
        return again.failure;
    if (!again.launches.empty())
        return "a pass again within the same minute started jobs";

    // A pass of a later minute that reads the same fields: forgetting the
    // noted minute stands in for the clock moving on, and forgetting the
    // started jobs for their ends (a job still running would rightly be
    // said when started again).
    memory.minutes = MinuteRecord();
    memory.started = StartedJobs();
    Outcome second = RunPass(file, memory);
    if (second.failure)
        return second.failure;
    if (second.launches != first.launches)
        return "a second pass over the same file started other jobs";
    if (second.logLines != 0)
        return "a second pass reported a problem again";
    return std::nullopt;
}

} // namespace fuzzing
