#pragma once

#include "CalendarDays.h"
#include "LocalClock.h"
#include "ScheduleJob.h"
#include "ScheduleReport.h"

#include "plist/PropertyListDocument.h"
#include "platform/LocalZoneOrigin.h"
#include "platform/UserCalendar.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Reads schedules as the helper's pass reads them and says what each job
// will do from one moment on: skipped or not (with the helper's own words),
// its meaning, warnings, and its next starts. The local clock, the user's
// calendar and the day fields are learned once and shared by every schedule.
class ScheduleChecker {
public:
    // A job with no start within this many years is never due.
    static constexpr int HorizonYears = 28;
    static constexpr std::int64_t HorizonSeconds = std::int64_t{10227} * 86400; // 28 years of 365.25 days

    struct Options {
        // The local time to look from (seconds on the local wall clock since
        // 1970-01-01 00:00), or none for `now`.
        std::optional<std::int64_t> fromLocal;
        std::int64_t now = 0; // seconds since the epoch
        std::size_t count = 5;
    };
    explicit ScheduleChecker(const Options& options);

    // The instant the starts are counted from: `now`, or the earlier instant
    // that shows fromLocal, or where the clocks jumped over it.
    [[nodiscard]] std::int64_t from() const { return _from; }
    [[nodiscard]] const platform::UserCalendar& calendar() const { return _calendar; }
    [[nodiscard]] CalendarDays& days() { return _days; }

    // The zone, locale, week and calendar every schedule is read in, and
    // what is wrong with them.
    [[nodiscard]] Assumptions assumptions() const;

    // Reads the file with the helper's reader; a file it cannot read gives a
    // report with an error and no jobs.
    [[nodiscard]] ScheduleReport checkFile(const std::string& path, std::optional<ServerType> edition);
    [[nodiscard]] ScheduleReport check(const plist::PropertyListDocument& schedule, const std::string& path,
                                       std::optional<ServerType> edition);

private:
    JobReport checkJob(std::string_view key, plist::PropertyListNode entry, JobDecider& decider);
    void addLocaleNotes(ScheduleReport& report) const;
    void addScheduleSettings(plist::PropertyListNode root, ScheduleReport& report) const;

    platform::UserCalendar _calendar;
    platform::LocalZoneOrigin _zone;
    LocalClock _clock;
    std::int64_t _from = 0;
    std::size_t _count = 5;
    CalendarDays _days;
};
