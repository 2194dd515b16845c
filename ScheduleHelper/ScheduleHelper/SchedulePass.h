#pragma once

#include "Editions.h"
#include "Locations.h"
#include "MinuteRecord.h"
#include "ScheduleRead.h"
#include "StartedJobs.h"
#include "TimeExpression.h"

#include "plist/PropertyList.h"
#include "platform/Bundle.h"
#include "platform/DateFormatter.h"
#include "platform/FileManager.h"
#include "platform/JobScopes.h"
#include "platform/Log.h"
#include "platform/Status.h"
#include "platform/Task.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

// Starts one job and returns at once with its process id; the helper keeps
// no handle to it.
platform::TaskLaunch LaunchJob(const std::string& path, const std::vector<std::string>& arguments,
                               const std::optional<platform::Environment>& environment);

// What a pass takes from the outside world. The defaults are the real
// services; the edition is bound where the helper is made (the delegate's
// construction), and tests replace the others to drive whole passes without
// sleeping or starting processes.
struct PassServices {
    std::function<ServerType()> serverType = [] { return ServerType(0); };
    std::function<std::optional<std::string>(ServerType)> productFolder
        = [](ServerType serverType) { return VelkoraApplicationSupportFolderFor(serverType); };
    // A tree of values made in memory (a Dictionary) serves as well as a file.
    std::function<plist::ReadResult<plist::PropertyListDocument>(const std::string&)> readSchedule
        = [](const std::string& path) { return plist::ReadPropertyListDocument(path); };
    // Which file the schedule's path names and in what state, to tell a
    // schedule being written from a broken one.
    std::function<std::optional<platform::FileStamp>(const std::string&)> fileStamp = platform::FileStampAtPath;
    std::function<platform::Clock::time_point()> now = platform::Clock::now;
    // Waits the given seconds before the schedule is read again.
    std::function<void(double)> pause = [](double seconds) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    };
    std::function<std::string()> bundlePath = platform::MainBundlePath;
    std::function<platform::TaskLaunch(const std::string&, const std::vector<std::string>&,
                                       const std::optional<platform::Environment>&)>
        launch = LaunchJob;
    // Where the jobs a pass started go once all of them are started: the
    // delegate binds its job scopes here, as it binds the edition.
    std::function<void(const std::vector<platform::StartedJob>&)> placeJobs
        = [](const std::vector<platform::StartedJob>&) {};
    // One sink for everything the helper logs: the pass, the lock and the
    // command files.
    platform::LogSink log = platform::Log;
};

// Remembers which job problems were logged, so that a broken job is reported
// once for the life of the process rather than every minute. It keeps a
// 64-bit hash of each (job key, reason), not the texts, so that what it holds
// between passes stays small (128 KB at most) however long the keys are.
class JobProblemLog {
public:
    // Whether this (job key, reason) is new; remembers it when it is.
    bool isNew(std::string_view key, std::string_view reason);

private:
    static constexpr std::size_t Capacity = 10000;
    static constexpr std::size_t Slots = 16384; // open addressing, under two thirds full
    std::vector<std::uint64_t> _seen;            // 0 marks a free slot
    std::size_t _count = 0;
};

// What the helper keeps from one pass to the next: the problems it has
// said, whether it said that the schedule cannot be read, the jobs it
// started that have not ended yet, the minute of the last pass that
// started jobs, and the product folder where the last pass read.
struct PassMemory {
    JobProblemLog problems;
    ScheduleReadReport scheduleRead;
    StartedJobs started;
    MinuteRecord minutes;
    // A pass reads the schedule in the folder the last one found, without
    // looking at the folders: they are looked at (and made where missing)
    // only when the schedule cannot be read there.
    std::optional<std::string> productFolder;
};

// One schedule pass. Answers the delay to the next pass, or none when the
// helper has no edition and the cycle ends. With a minute record, a pass in a
// minute whose jobs were started already starts nothing and says so, and a
// pass that starts jobs notes its minute after its starts.
std::optional<double> RunSchedulePass(const PassServices& services, PassMemory& memory);
// The same for a caller that keeps only the job problems (and perhaps a
// minute record): a schedule that cannot be read is said at every pass, and
// the jobs started are not kept.
std::optional<double> RunSchedulePass(const PassServices& services, JobProblemLog& problems,
                                      MinuteRecord* minutes = nullptr);
