#pragma once

#include "ExpressionAdviceTable.h"
#include "JobLauncher.h"
#include "Locations.h"
#include "MinuteRecord.h"
#include "PassTime.h"
#include "ScheduleRead.h"
#include "ScheduleSource.h"
#include "StartedJobs.h"

#include "platform/Log.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a pass takes from the outside world, each through a seam of its own:
// where the schedule comes from, the time it reads and waits by, how it
// starts jobs, and where it says what it did. The helper gives the real
// ones (SHAppDelegate); tests give fakes that record, so that whole passes
// run without sleeping or starting processes.
struct PassSeams {
    ScheduleSource& source;
    PassTime& time;
    JobLauncher& launcher;
    // One sink for everything the helper logs: the pass, the lock and the
    // command files.
    platform::LogSink log;
};

// Remembers which job problems were logged, so that a broken job is reported
// once for the life of the process rather than every minute. It keeps a
// 64-bit hash of each (job key, reason, text), not the texts, so that what it
// holds between passes stays small however long the keys are: it grows with
// what it has said, to 128 KB at most.
class JobProblemLog {
public:
    // Whether this (job key, reason) is new, said of a job whose text is
    // `text` (a warning is said again when the job's "time" changes); remembers
    // it when it is.
    bool isNew(std::string_view key, std::string_view reason, std::string_view text = {});
    // The same for a reason known by a mark of its own (a hash that no text's
    // KeyHash is likely to meet), so that its text need not be read.
    bool isNew(std::string_view key, std::uint64_t reasonMark, std::string_view text);

private:
    static constexpr std::size_t Capacity = 10000;
    static constexpr std::size_t FirstSlots = 256;  // open addressing, kept under two thirds full,
    static constexpr std::size_t MostSlots = 16384; // doubled as it fills
    std::vector<std::uint64_t> _seen;                // 0 marks a free slot
    std::size_t _count = 0;
};

// What the helper keeps from one pass to the next: the problems it has
// said, the warnings it has said and the expressions it has judged for them,
// whether it said that the schedule cannot be read, the jobs it
// started that have not ended yet, the minute of the last pass that
// started jobs, and whether the last pass found the schedule's folder.
struct PassMemory {
    JobProblemLog problems;
    JobProblemLog warnings;
    ExpressionAdviceTable advice;
    ScheduleReadReport scheduleRead;
    StartedJobs started;
    MinuteRecord minutes;
    // The schedule's path, worked out at the first pass ("" when there is
    // none: no data home, no edition).
    std::optional<std::string> schedulePath;
    // A pass reads the schedule without looking at the folders when the last
    // one found them; they are looked at (and made where missing) at the
    // first pass and whenever the schedule cannot be read.
    bool folderFound = false;
    // The last pass in this process: when it began, by the wall clock and
    // the boot clock, and when it ended; what tells a machine that slept
    // from a clock set forward or a pass that ran long.
    struct PreviousPass {
        platform::Clock::time_point began;
        std::chrono::nanoseconds bootBegan;
        platform::Clock::time_point ended;
    };
    std::optional<PreviousPass> previous;
    // The last minute run when the clock last went back, so that a step back
    // is said once.
    std::optional<platform::Clock::time_point> wentBackFrom;
};

// Told the delay to the next pass when a pass ends, or none when the helper
// has no edition and the cycle ends.
using PassEnded = std::function<void(std::optional<double> delay)>;

// One schedule pass of the edition at `where`: reads the schedule, takes the
// local time once, starts every due job, and tells `ended` the delay to the
// next pass: before it returns, or, when the schedule is being rewritten,
// once the waits for it are over (from the run loop). `where`, `seams` and
// `memory` must last until then. A pass in a minute whose jobs were started
// already starts nothing and says so; a pass that starts jobs notes its
// minute after its starts.
void RunSchedulePass(const Locations& where, const PassSeams& seams, PassMemory& memory, PassEnded ended);
