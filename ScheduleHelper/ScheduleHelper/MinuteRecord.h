#pragma once

#include "platform/Clock.h"
#include "platform/Log.h"

#include <cstdint>
#include <optional>
#include <string>

// The minute of the last pass that started jobs, kept beside the schedule's
// lock (Locations::minuteRecordPath), so that a helper launched again within
// that minute (a crash restarted by the service manager, a restart by hand,
// the login item enabled again) starts none of its jobs a second time.
//
// The minute is kept as the instant it began, in seconds since the epoch, not
// as local clock fields: the second 01:30 of a night whose clocks go back is a
// new minute. It is written after a pass's starts, so a helper that dies in
// the middle of a pass may start again what that pass started; a completed
// pass is never repeated. Only the holder of the schedule's lock writes it.
class MinuteRecord {
public:
    // Remembers for this process only.
    MinuteRecord() = default;
    // Reads the record at path; a missing, unreadable or malformed file is no
    // record. None: for this process only (no data home).
    explicit MinuteRecord(std::optional<std::string> path);

    // Whether a pass of the minute that began at `minute` started jobs.
    [[nodiscard]] bool startedIn(platform::Clock::time_point minute) const;

    // Remembers that a pass of that minute started jobs, and writes it to the
    // file. A failed write is logged once for the life of the process; the
    // minute is still remembered here.
    void note(platform::Clock::time_point minute, const platform::LogSink& log);

private:
    std::optional<std::string> _path;
    std::optional<std::int64_t> _minute; // seconds since the epoch
    bool _failureLogged = false;
};

// The instant at which the minute holding `when` began. Every zone in use has
// an offset of whole minutes from UTC, so this is also the local minute's
// start.
[[nodiscard]] platform::Clock::time_point MinuteOf(platform::Clock::time_point when);
