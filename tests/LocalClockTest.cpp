#include "LocalClock.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

// A zone of whole offsets that change at the given instants.
LocalClock::OffsetAt Zone(std::int32_t initial, std::map<std::int64_t, std::int32_t> changes)
{
    return [=](std::int64_t instant) -> std::optional<std::int32_t> {
        std::int32_t offset = initial;
        for (const auto& [at, after] : changes)
            if (instant >= at)
                offset = after;
        return offset;
    };
}

std::vector<std::int64_t> Instants(const LocalClock& clock, std::int64_t local)
{
    const LocalClock::Instants shown = clock.instantsOf(local);
    return std::vector<std::int64_t>(shown.at, shown.at + shown.count);
}

constexpr std::int64_t Hour = 3600;
constexpr std::int64_t Change = 1'000'000'000 + 1234; // an instant that is no multiple of a probe step

} // namespace

TEST(LocalClock, LearnsEveryChangeToTheSecondAndMapsLocalTimesBack)
{
    using V = std::vector<std::int64_t>;
    struct Case {
        const char* name;
        std::int32_t before, after;
        std::int64_t local; // relative to the change's local time before it
        V instants;         // relative to the change
    };
    const Case cases[] = {
        // Forward one hour: the hour after the change's local time is skipped.
        {"forward, just before", Hour, 2 * Hour, -60, {-60}},
        {"forward, in the gap", Hour, 2 * Hour, 0, {}},
        {"forward, last second of the gap", Hour, 2 * Hour, Hour - 1, {}},
        {"forward, first shown again", Hour, 2 * Hour, Hour, {0}},
        // Back one hour: the hour before the change's local time shows twice.
        {"back, before the repeat", 2 * Hour, Hour, -Hour - 60, {-Hour - 60}},
        {"back, in the repeat", 2 * Hour, Hour, -30 * 60, {-30 * 60, 30 * 60}},
        {"back, after the repeat", 2 * Hour, Hour, 0, {Hour}},
        // Half an hour back, as on Lord Howe Island.
        {"half hour back", 11 * Hour, 10 * Hour + 1800, -60, {-60, 1740}},
        {"half hour back, before", 11 * Hour, 10 * Hour + 1800, -1801, {-1801}},
        // West of Greenwich, forward.
        {"negative offsets", -5 * Hour, -4 * Hour, 10, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LocalClock clock
            = LocalClock::Learn(Zone(c.before, {{Change, c.after}}), Change - 100 * Hour, Change + 100 * Hour);
        EXPECT_EQ(clock.offsetAt(Change - 1), c.before);
        EXPECT_EQ(clock.offsetAt(Change), c.after);
        V expected;
        for (std::int64_t instant : c.instants)
            expected.push_back(Change + instant);
        EXPECT_EQ(Instants(clock, Change + c.before + c.local), expected);
    }
}

TEST(LocalClock, FirstInstantFromTakesTheEarlierOfTwoAndTheEndOfAGap)
{
    const LocalClock clock = LocalClock::Learn(Zone(Hour, {{Change, 2 * Hour}, {Change + 200 * Hour, Hour}}),
                                               Change - 50 * Hour, Change + 300 * Hour);
    const std::int64_t back = Change + 200 * Hour;
    struct Case {
        const char* name;
        std::int64_t local;
        std::int64_t instant;
    } cases[] = {
        {"ordinary", Change + Hour - 600, Change - 600},
        {"in the gap", Change + Hour + 600, Change},
        {"first shown after the gap", Change + 2 * Hour, Change},
        {"in the repeat", back + 2 * Hour - 600, back - 600},
        {"after the repeat", back + 2 * Hour + 600, back + Hour + 600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clock.firstInstantFrom(c.local), c.instant);
    }
    EXPECT_EQ(clock.smallestOffset(), Hour);
    EXPECT_EQ(clock.largestOffset(), 2 * Hour);
}

TEST(LocalClock, KeepsChangesOneProbeStepApart)
{
    // Two changes one probe step apart, and an offset of odd seconds.
    const std::int64_t second = Change + LocalClock::ProbeStep;
    const LocalClock clock
        = LocalClock::Learn(Zone(1172, {{Change, 3600}, {second, 7200}}), Change - 10 * Hour, Change + 10 * Hour);
    EXPECT_EQ(clock.offsetAt(Change - 1), 1172);
    EXPECT_EQ(clock.offsetAt(Change), 3600);
    EXPECT_EQ(clock.offsetAt(second - 1), 3600);
    EXPECT_EQ(clock.offsetAt(second), 7200);
    EXPECT_EQ(Instants(clock, Change - 1 + 1172), std::vector<std::int64_t>{Change - 1});
}
