#pragma once

#include "CalendarDays.h"
#include "LocalClock.h"
#include "LocalTime.h"
#include "StartSearch.h"

#include "platform/Clock.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// Minutes that no pass examined: between the minute of the last pass and
// the minute of this one, more than a minute apart.
struct PassGap {
    // Why they went unseen, as far as the helper can tell.
    enum class Cause {
        NotRunning,   // no helper ran (the last minute comes from the record)
        NotScheduled, // the boot clock moved as much as the wall clock: asleep, stopped
        ClockForward, // only the wall clock moved: it was set forward
        PassOverran,  // the last pass itself ended after the next minute
    };
    platform::Clock::time_point last; // the minute of the last pass
    platform::Clock::time_point now;  // the minute of this pass
    Cause cause = Cause::NotRunning;
    platform::Clock::time_point lastPassEnded{}; // for PassOverran
};

// "2026-12-19 04:00": the local minute of an instant at a UTC offset.
[[nodiscard]] std::string LocalMinuteText(std::int64_t instant, std::int32_t offset);

// Local times written one after the other in a line: the first with its
// date, each later one with its date only when it falls on another day.
class LocalTimesText {
public:
    explicit LocalTimesText(LocalClock::OffsetAt offsetAt) : _offsetAt(std::move(offsetAt)) {}
    [[nodiscard]] std::string operator()(std::int64_t instant);

private:
    LocalClock::OffsetAt _offsetAt;
    std::optional<std::int64_t> _lastDay;
};

// The starts that jobs missed in a gap, found with the start search over the
// minutes between, in the local time the passes read (at most the last
// LookBackDays of them), and the words that say so.
class MissedStarts {
public:
    static constexpr std::int64_t LookBackDays = 31;

    MissedStarts(const PassGap& gap, LocalTimeReader& localTime);

    // The starts an expression had in the gap: how many, the first and the
    // last (none for an expression without five fields). Worked out once per
    // text.
    [[nodiscard]] const StartSearch::Span& of(std::string_view expression);

    // "missed its start at 2026-12-19 04:00" or "missed 130 starts from
    // 2026-12-19 04:00 to 06:09".
    [[nodiscard]] std::string missed(const StartSearch::Span& span) const;
    // "the helper did not run from 2026-12-19 03:59 to 06:10", and what was
    // not looked at of a longer gap.
    [[nodiscard]] std::string cause() const;
    // The local time of an instant as "2026-12-19 04:00".
    [[nodiscard]] std::string localText(std::int64_t instant) const;
    // Times for one line, in the gap's local time.
    [[nodiscard]] LocalTimesText times() const;

private:
    PassGap _gap;
    std::int64_t _from;  // the first minute not examined, or where the look back begins
    std::int64_t _until; // this pass's minute
    bool _cut = false;   // the gap was longer than the look back
    LocalClock _clock;
    CalendarDays _days;
    std::unordered_map<std::string_view, StartSearch::Span> _spans;
};

// "3 minutes", "1 hour 5 minutes", "2 days 3 hours": a stretch of whole minutes.
[[nodiscard]] std::string DurationText(std::int64_t seconds);
