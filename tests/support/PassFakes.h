#pragma once

// Fakes for the seams of a pass (SchedulePass.h), shared by the unit tests,
// the benchmarks and the fuzz check: a schedule held in memory, a clock that
// reads what it is told and never waits, a launcher and a log that record.
// They need no test framework.

#include "Editions.h"
#include "LocalTime.h"
#include "SchedulePass.h"

#include "plist/PropertyListValue.h"
#include "platform/DateFormatter.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pass_fakes {

// The local time of a zone and a locale chosen by name, as a fresh formatter
// made for them writes it: a pass's time without the environment's TZ or
// LANG.
class ZoneLocalTime final : public LocalTimeReader {
public:
    ZoneLocalTime(std::string zone, std::string locale) : _zone(std::move(zone)), _locale(std::move(locale)) {}

    TimeFields timeFields(platform::Clock::time_point now) override
    {
        return TimeFieldsOfText(format("m H d M e", now));
    }

    double nextPassDelay(std::optional<std::int64_t> passMinute, platform::Clock::time_point now) override
    {
        const std::string minuteSecond = format("m s", now);
        const std::size_t space = minuteSecond.find(' ');
        if (space == std::string::npos || TimeFieldValueOf(std::string_view(minuteSecond).substr(0, space)) != passMinute)
            return 1.0;
        return 61.0 - std::stoi(minuteSecond.substr(space + 1));
    }

    std::optional<std::int32_t> utcOffset(std::int64_t seconds) override
    {
        return platform::ZoneUtcOffset(_zone, seconds);
    }

    std::string localeName() override { return _locale; }

    int firstDayOfWeek() override
    {
        if (!_firstDayOfWeek)
            _firstDayOfWeek = formatter("e").firstDayOfWeek();
        return *_firstDayOfWeek;
    }

private:
    platform::DateFormatter formatter(std::string_view pattern) const
    {
        std::optional<platform::DateFormatter> made = platform::DateFormatter::make(pattern, _locale);
        if (!made) {
            std::fprintf(stderr, "no formatter for locale %s\n", _locale.c_str());
            std::abort();
        }
        return std::move(*made);
    }

    std::string format(std::string_view pattern, platform::Clock::time_point now) const
    {
        const auto seconds = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
        const std::optional<std::int32_t> offset = platform::ZoneUtcOffset(_zone, seconds);
        if (!offset) {
            std::fprintf(stderr, "no zone %s\n", _zone.c_str());
            std::abort();
        }
        return formatter(pattern).format(now, *offset);
    }

    std::string _zone;
    std::string _locale;
    std::optional<int> _firstDayOfWeek;
};

// A schedule in memory: a dictionary read as a file would be, or no file
// at all; or whatever `reader` answers. Counts how often the folders were
// made.
class FakeScheduleSource final : public ScheduleSource {
public:
    std::optional<plist::Value> schedule; // none, or no dictionary: no file
    std::function<Read(const std::string& path)> reader;
    std::function<std::optional<platform::FileStamp>(const std::string& path)> stamper;
    bool foldersThere = true;

    int folderCalls = 0;
    std::string lastPath;

    Read read(const std::string& path) override
    {
        lastPath = path;
        if (reader)
            return reader(path);
        if (!schedule || !schedule->dictionary())
            return {plist::ReadError("No such file or directory", ENOENT), std::nullopt};
        return {*schedule->dictionary(), std::nullopt};
    }

    std::optional<platform::FileStamp> stamp(const std::string& path) override
    {
        return stamper ? stamper(path) : std::nullopt;
    }

    bool makeFolders(const Locations&, const platform::LogSink&) override
    {
        ++folderCalls;
        return foldersThere;
    }
};

// A clock that reads `readings` in turn (the last one again and again), or
// `at` when there are none; a wait moves `at` on and goes on at once, so a
// pass always ends before it returns. The local time is the zone's and
// locale's given, or that of `reader` when one is set (a benchmark's, say,
// that must not make a formatter every pass).
class FakePassTime final : public PassTime {
public:
    explicit FakePassTime(std::string zone = "UTC", std::string locale = "en_US.UTF-8")
        : _local(std::move(zone), std::move(locale))
    {
    }

    platform::Clock::time_point at{};
    std::vector<platform::Clock::time_point> readings;
    std::size_t read = 0;
    std::vector<double> waits;
    LocalTimeReader* reader = nullptr;

    platform::Clock::time_point now() override
    {
        _last = readings.empty() ? at : readings[std::min(read++, readings.size() - 1)];
        return _last;
    }

    // The boot clock moves with the wall clock (as the wall clock last read
    // it), but for `bootBehind`: a wall clock set forward leaves the boot
    // clock behind.
    std::chrono::nanoseconds bootBehind{0};
    std::chrono::nanoseconds sinceBoot() override { return _last.time_since_epoch() - bootBehind; }

    LocalTimeReader& localTime() override { return reader ? *reader : _local; }

    void after(double seconds, std::function<void()> then) override
    {
        waits.push_back(seconds);
        at += std::chrono::duration_cast<platform::Clock::duration>(std::chrono::duration<double>(seconds));
        then();
    }

    void setLocal(std::string zone, std::string locale) { _local = ZoneLocalTime(std::move(zone), std::move(locale)); }

private:
    ZoneLocalTime _local;
    platform::Clock::time_point _last{};
};

// Records every start and every placing of the started jobs (unless told
// only to count the starts). Starts answer process ids from 1001 on, or `failure` when it
// holds one, or whatever `answer` says.
class RecordingLauncher final : public JobLauncher {
public:
    struct Launch {
        std::string key;
        std::string path;
        std::vector<std::string> arguments;
        std::optional<platform::Environment> environment;
    };

    bool record = true;
    platform::Status failure;
    std::function<platform::TaskLaunch(const Launch&)> answer;

    std::size_t count = 0;
    std::vector<Launch> launches;
    // Each placing's jobs, their keys copied: the schedule that holds them
    // is gone once the pass has ended.
    struct Placed {
        std::string name;
        pid_t pid;
    };
    std::vector<std::vector<Placed>> placed;

    void launch(std::span<const JobStart> jobs, std::vector<platform::TaskLaunch>& launched,
                const platform::LogSink&) override
    {
        for (const JobStart& job : jobs)
            launched.push_back(launchOne(job));
    }

    void place(const std::vector<platform::StartedJob>& jobs, const platform::LogSink&) override
    {
        if (!record)
            return;
        std::vector<Placed>& placing = placed.emplace_back();
        for (const platform::StartedJob& job : jobs)
            placing.push_back({std::string(job.name), job.pid});
    }

private:
    platform::TaskLaunch launchOne(const JobStart& job)
    {
        ++count;
        if (!record && !answer)
            return failure.ok() ? platform::TaskLaunch::started(1000 + static_cast<int>(count)) : failure;
        Launch made{std::string(job.key), job.path, job.arguments, job.environment};
        platform::TaskLaunch result = answer ? answer(made)
                                   : failure.ok() ? platform::TaskLaunch::started(1000 + static_cast<int>(count))
                                                  : platform::TaskLaunch(failure);
        if (record)
            launches.push_back(std::move(made));
        return result;
    }
};

// Every line said, with its priority.
struct RecordingLog {
    std::vector<std::pair<platform::LogPriority, std::string>> lines;

    platform::LogSink sink()
    {
        return [this](std::string_view line, platform::LogPriority priority) { lines.emplace_back(priority, line); };
    }
    // The lines said at other priorities than info (errors, warnings,
    // notices), and the info lines (what happened: the starts).
    std::vector<std::string> said() const { return of(false); }
    std::vector<std::string> info() const { return of(true); }
    void clear() { lines.clear(); }

private:
    std::vector<std::string> of(bool info) const
    {
        std::vector<std::string> found;
        for (const auto& [priority, line] : lines)
            if ((priority == platform::LogPriority::Info) == info)
                found.push_back(line);
        return found;
    }
};

// The MySQL edition in a bundle, its data home at /data.
inline Locations FakeLocations(ServerType edition = 1)
{
    return {edition, std::string("/data"), "/A/Main.app/Contents/Library/LoginItems/ScheduleHelper.app"};
}

// All of the above, for whole passes.
struct FakePass {
    Locations where = FakeLocations();
    FakeScheduleSource source;
    FakePassTime time;
    RecordingLauncher launcher;
    RecordingLog log;
    PassSeams seams{source, time, launcher, log.sink()};
    PassMemory memory;

    FakePass() = default;
    FakePass(const FakePass&) = delete;
    FakePass& operator=(const FakePass&) = delete;

    // Runs a pass to its end: the delay to the next pass, or none when the
    // cycle ended.
    std::optional<double> run() { return run(memory); }
    std::optional<double> run(PassMemory& with)
    {
        time.read = 0;
        bool ended = false;
        std::optional<double> delay;
        RunSchedulePass(where, seams, with, [&](std::optional<double> next) {
            ended = true;
            delay = next;
        });
        if (!ended) {
            std::fprintf(stderr, "a pass over the fakes did not end before it returned\n");
            std::abort();
        }
        return delay;
    }
};

} // namespace pass_fakes
