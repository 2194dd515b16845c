#pragma once

#include "CalendarDays.h"
#include "FieldSets.h"
#include "LocalClock.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// One start of a job: the instant at which the helper's pass sees a local
// minute that the job's expression matches, and the UTC offset the local
// clock shows then.
struct Start {
    std::int64_t instant; // seconds since the epoch
    std::int32_t offset;  // seconds east of UTC
    bool operator==(const Start&) const = default;
};

// The starts of jobs between two instants. A job starts in every local minute
// whose fields its expression allows, once for every time that minute is
// shown: never in a minute the clocks skip, twice in one they show twice.
// The search goes day by day (one look at the day's fields), and within a
// matching day through the allowed hours and minutes only.
class StartSearch {
public:
    StartSearch(const LocalClock& clock, CalendarDays& days, std::int64_t from, std::int64_t until);

    // The first `count` starts at or after `from` and before `until`, in order.
    [[nodiscard]] std::vector<Start> next(const FieldSets& sets, std::size_t count);

    // All the starts at or after `from` and before `until`: how many, the
    // first and the last. A day the clocks do not change on is counted
    // hour by hour, so a long stretch of an every-minute job costs no more
    // than a rare job's.
    struct Span {
        std::size_t count = 0;
        Start first{};
        Start last{};
    };
    [[nodiscard]] Span span(const FieldSets& sets);

private:
    const LocalClock& _clock;
    CalendarDays& _days;
    std::int64_t _from;
    std::int64_t _until;
};

// "2026-10-25T02:30+02:00": the local time of a start and its UTC offset
// ("+05:45", or "+00:19:32" for an offset of odd seconds); with the
// seconds, "2026-10-25T02:30:01+02:00".
[[nodiscard]] std::string StartText(const Start& start, bool seconds = false);

// Days since 1970-01-01 and seconds into the day of a local time.
[[nodiscard]] std::int64_t LocalDay(std::int64_t local);
