#pragma once

#include "platform/Clock.h"
#include "platform/Log.h"

#include <cstdint>
#include <optional>
#include <string>

// The minutes the helper has run, kept beside the schedule's lock
// (Locations::minuteRecordPath) for the helper launched next: the minute of
// the last pass that started jobs, so that a helper launched again within
// that minute (a crash restarted by the service manager, a restart by hand,
// the login item enabled again) starts none of its jobs a second time; and
// the minute of the last pass examined, so that a helper started later
// knows which minutes no helper examined.
//
// A minute is kept as the instant it began, in seconds since the epoch, not
// as local clock fields: the second 01:30 of a night whose clocks go back is
// a new minute. The file is "<started> <examined>\n" ("-" for a started
// minute not known), or a single minute for both. It is written after a
// pass's starts and as the helper ends (keep): a helper that dies in the
// middle of a pass may start again what that pass started, and one that is
// killed leaves the minute of its last starts as its last examined one. Only
// the holder of the schedule's lock writes it.
class MinuteRecord {
public:
    // Remembers for this process only.
    MinuteRecord() = default;
    // Reads the record at path; a missing, unreadable or malformed file is no
    // record. None: for this process only (no data home).
    explicit MinuteRecord(std::optional<std::string> path);

    // Whether a pass of the minute that began at `minute` started jobs.
    [[nodiscard]] bool startedIn(platform::Clock::time_point minute) const;
    // Whether the last minute that started jobs is the record's of an
    // earlier helper, not one this process started.
    [[nodiscard]] bool startedByAnEarlierHelper() const { return _startedEarlier; }
    // The minute of the last pass examined, by this helper or, as the record
    // says, an earlier one; none when nothing is known.
    [[nodiscard]] std::optional<platform::Clock::time_point> lastExamined() const;

    // Remembers that a pass examined that minute (in memory: it is written
    // with the next starts, or as the helper ends).
    void examined(platform::Clock::time_point minute);
    // Remembers that a pass of that minute started jobs, and writes the
    // record. A failed write is logged once for the life of the process; the
    // minute is still remembered here.
    void note(platform::Clock::time_point minute, const platform::LogSink& log);
    // Writes the record as it stands, as the helper ends.
    void keep(const platform::LogSink& log);

private:
    void write(const platform::LogSink& log);

    std::optional<std::string> _path;
    std::optional<std::int64_t> _started;  // seconds since the epoch
    std::optional<std::int64_t> _examined; // the same
    bool _startedEarlier = false;
    bool _failureLogged = false;
};

// The instant at which the minute holding `when` began. Every zone in use has
// an offset of whole minutes from UTC, so this is also the local minute's
// start.
[[nodiscard]] platform::Clock::time_point MinuteOf(platform::Clock::time_point when);
