#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// The local clock over a stretch of time, learned once from the C library:
// the UTC offset in force at every moment, and back from a local wall-clock
// time to the moments that show it. Times are whole seconds: instants since
// the epoch, and local times as seconds since 1970-01-01 00:00 on the local
// wall clock (instant + offset).
class LocalClock {
public:
    // The UTC offset in seconds at an instant; none when it is not known.
    using OffsetAt = std::function<std::optional<std::int32_t>(std::int64_t)>;

    // Asks offsetAt every ProbeStep seconds from first to last and narrows
    // every change down to the second. Changes closer together than a probe
    // step would go unseen; the time zones in use change twice a year at most.
    static constexpr std::int64_t ProbeStep = 3 * 3600;
    [[nodiscard]] static LocalClock Learn(const OffsetAt& offsetAt, std::int64_t first, std::int64_t last);

    // A clock with one offset for all time.
    explicit LocalClock(std::int32_t offset = 0);

    [[nodiscard]] std::int32_t offsetAt(std::int64_t instant) const;

    // The instants, in order, whose local time is `local`: none when the
    // clocks skip it, two when they show it twice (more only where the
    // clocks went back twice within that stretch).
    struct Instants {
        static constexpr int Capacity = 4;
        std::int64_t at[Capacity] = {};
        int count = 0;
    };
    [[nodiscard]] Instants instantsOf(std::int64_t local) const;

    // The first instant at or after which the local time is `local` or later:
    // the earlier of two instants that show it, or where a skipped stretch
    // ends.
    [[nodiscard]] std::int64_t firstInstantFrom(std::int64_t local) const;

    // A change of the offset: from `instant` on the clocks show `after`
    // seconds east of UTC instead of `before`.
    struct Change {
        std::int64_t instant;
        std::int32_t before;
        std::int32_t after;
    };
    // The changes at or after `from` and before `until`, in order.
    [[nodiscard]] std::vector<Change> changes(std::int64_t from, std::int64_t until) const;

    [[nodiscard]] std::int32_t smallestOffset() const { return _smallest; }
    [[nodiscard]] std::int32_t largestOffset() const { return _largest; }

private:
    // From `start` on (until the next segment's start) the offset is `offset`;
    // the first segment reaches back for ever.
    struct Segment {
        std::int64_t start;
        std::int32_t offset;
    };
    std::vector<Segment> _segments;
    std::int32_t _smallest = 0;
    std::int32_t _largest = 0;
};
