/*
 * Keeps UTC offsets as a list of segments sorted by start and answers by searching it. Learn
 * builds the list by probing and halving; after that the queries need no C library and change
 * nothing. An instant has exactly one offset, but a local time is tried against each segment that
 * could show it, since a change can skip or repeat it. Outside the learned stretch the first and
 * last offsets simply continue.
 */
#include "LocalClock.h"

#include <algorithm>
#include <limits>

// The first segment starts at the smallest int64, so every instant has a segment at or before it,
// and the searches below can step back one without a check.
LocalClock::LocalClock(std::int32_t offset)
    : _segments{{std::numeric_limits<std::int64_t>::min(), offset}}
    , _smallest(offset)
    , _largest(offset)
{
}

LocalClock LocalClock::Learn(const OffsetAt& offsetAt, std::int64_t first, std::int64_t last)
{
    // An instant the C library cannot convert keeps the offset before it.
    std::int32_t known = offsetAt(first).value_or(0);
    const auto offset = [&](std::int64_t instant) { return offsetAt(instant).value_or(known); };

    LocalClock clock(known);
    for (std::int64_t before = first; before < last;) {
        const std::int64_t after = std::min(before + ProbeStep, last);
        const std::int32_t next = offset(after);
        if (next != known) {
            // The change lies in (before, after]: find its first second.
            std::int64_t low = before;
            std::int64_t high = after;
            // Halving keeps low at the old offset and high at another, so high ends on the first
            // second of a change. A step of 10800 seconds takes 14 rounds at most.
            while (high - low > 1) {
                const std::int64_t middle = low + (high - low) / 2;
                (offset(middle) == known ? low : high) = middle;
            }
            known = offset(high);
            clock._segments.push_back({high, known});
            clock._smallest = std::min(clock._smallest, known);
            clock._largest = std::max(clock._largest, known);
            // The stretch after the change is probed again from there.
            before = high;
            continue;
        }
        before = after;
    }
    return clock;
}

[[gnu::hot]] std::int32_t LocalClock::offsetAt(std::int64_t instant) const
{
    // Finds the first segment that starts after the instant; the one before it is in force. An
    // instant equal to a start already has the new offset.
    const auto after = std::upper_bound(_segments.begin(), _segments.end(), instant,
                                        [](std::int64_t at, const Segment& segment) { return at < segment.start; });
    return std::prev(after)->offset;
}

LocalClock::Instants LocalClock::instantsOf(std::int64_t local) const
{
    Instants instants;
    // Whatever instant shows `local` lies in this window.
    const std::int64_t earliest = local - _largest;
    const std::int64_t latest = local - _smallest;
    auto segment = std::upper_bound(_segments.begin(), _segments.end(), earliest,
                                    [](std::int64_t at, const Segment& s) { return at < s.start; });
    segment = std::prev(segment);
    for (; segment != _segments.end() && segment->start <= latest; ++segment) {
        const std::int64_t instant = local - segment->offset;
        const auto next = std::next(segment);
        // A candidate counts only inside its own segment. Clocks going from +7200 back to +3600 at
        // 1000000 show 1005400 twice: at 998200 under the old offset and at 1001800 under the new.
        if (instant >= segment->start && (next == _segments.end() || instant < next->start) && instants.count < Instants::Capacity)
            instants.at[instants.count++] = instant;
    }
    return instants;
}

std::int64_t LocalClock::firstInstantFrom(std::int64_t local) const
{
    const Instants shown = instantsOf(local);
    if (shown.count > 0)
        return shown.at[0];
    // Skipped: the first instant after it is where the clocks jumped over
    // it, the start of the segment whose local times begin beyond `local`.
    for (std::size_t i = 1; i < _segments.size(); ++i) {
        const Segment& segment = _segments[i];
        const std::int64_t localBefore = segment.start + _segments[i - 1].offset;
        const std::int64_t localAfter = segment.start + segment.offset;
        // Going from +3600 to +7200 at 1000000 skips the local times 1003600 to 1007199, so
        // 1005000 gives 1000000.
        if (localBefore <= local && local < localAfter)
            return segment.start;
    }
    return local - offsetAt(local - _largest);
}

std::vector<LocalClock::Change> LocalClock::changes(std::int64_t from, std::int64_t until) const
{
    std::vector<Change> found;
    // Starts at 1, since the first segment has no offset before it and is no change.
    for (std::size_t i = 1; i < _segments.size(); ++i)
        if (_segments[i].start >= from && _segments[i].start < until)
            found.push_back({_segments[i].start, _segments[i - 1].offset, _segments[i].offset});
    return found;
}
