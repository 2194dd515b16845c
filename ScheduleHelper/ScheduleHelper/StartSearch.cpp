#include "StartSearch.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::int64_t Day = 86400;

std::int64_t FloorDiv(std::int64_t value, std::int64_t divisor)
{
    return value / divisor - (value % divisor < 0 ? 1 : 0);
}

// The allowed values of an hour or minute field below `limit`, in order.
template <typename Visit>
bool ForEachAllowed(std::uint64_t bits, int limit, Visit visit)
{
    bits &= limit == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << limit) - 1;
    while (bits) {
        if (!visit(std::countr_zero(bits)))
            return false;
        bits &= bits - 1;
    }
    return true;
}

} // namespace

std::int64_t LocalDay(std::int64_t local)
{
    return FloorDiv(local, Day);
}

StartSearch::StartSearch(const LocalClock& clock, CalendarDays& days, std::int64_t from, std::int64_t until)
    : _clock(clock)
    , _days(days)
    , _from(from)
    , _until(until)
{
}

std::vector<Start> StartSearch::next(const FieldSets& sets, std::size_t count)
{
    std::vector<Start> found;
    if (count == 0)
        return found;
    // No moment has a minute or hour these allow: nothing to search for.
    if ((sets.bits[FieldSets::Minute] & ((std::uint64_t{1} << 60) - 1)) == 0
        || (sets.bits[FieldSets::Hour] & ((std::uint64_t{1} << 24) - 1)) == 0)
        return found;

    // An instant t shows the local time t + offset, so local times from
    // from + smallest offset on can have starts at or after `from`, and a
    // local time beyond the last start found + largest offset cannot come
    // before it.
    const std::int64_t largest = _clock.largestOffset();
    const auto full = [&] { return found.size() == count; };
    const auto beyond = [&](std::int64_t local) { return full() && local - largest > found.back().instant; };
    const auto add = [&](std::int64_t instant) {
        if (instant < _from || instant >= _until)
            return;
        const Start start{instant, _clock.offsetAt(instant)};
        const auto place = std::upper_bound(found.begin(), found.end(), start,
                                            [](const Start& a, const Start& b) { return a.instant < b.instant; });
        if (full() && place == found.end())
            return;
        found.insert(place, start);
        if (found.size() > count)
            found.pop_back();
    };

    const std::int64_t firstDay = LocalDay(_from + _clock.smallestOffset());
    const std::int64_t lastDay = LocalDay(_until - 1 + largest);
    for (std::int64_t day = firstDay; day <= lastDay; ++day) {
        if (beyond(day * Day))
            break;
        const CalendarDays::Fields& fields = _days.at(day);
        if (!sets.allows(FieldSets::DayOfWeek, fields.dayOfWeek) || !sets.allows(FieldSets::DayOfMonth, fields.dayOfMonth)
            || !sets.allows(FieldSets::Month, fields.month))
            continue;
        ForEachAllowed(sets.bits[FieldSets::Hour], 24, [&](int hour) {
            return ForEachAllowed(sets.bits[FieldSets::Minute], 60, [&](int minute) {
                const std::int64_t local = day * Day + hour * 3600 + minute * 60;
                if (beyond(local))
                    return false;
                const LocalClock::Instants shown = _clock.instantsOf(local);
                for (int i = 0; i < shown.count; ++i)
                    add(shown.at[i]);
                return true;
            });
        });
    }
    return found;
}

StartSearch::Span StartSearch::span(const FieldSets& sets)
{
    Span found;
    if (_from >= _until)
        return found;
    const auto add = [&](std::int64_t instant) {
        if (instant < _from || instant >= _until)
            return;
        if (found.count == 0 || instant < found.first.instant)
            found.first = {instant, _clock.offsetAt(instant)};
        if (found.count == 0 || instant > found.last.instant)
            found.last = {instant, _clock.offsetAt(instant)};
        ++found.count;
    };
    const std::uint64_t hours = sets.bits[FieldSets::Hour] & ((std::uint64_t{1} << 24) - 1);
    const std::uint64_t minutes = sets.bits[FieldSets::Minute] & ((std::uint64_t{1} << 60) - 1);
    if (hours == 0 || minutes == 0)
        return found;
    const std::int64_t smallest = _clock.smallestOffset();
    const std::int64_t largest = _clock.largestOffset();
    const std::vector<LocalClock::Change> changes = _clock.changes(_from - 2 * Day, _until + 2 * Day);

    for (std::int64_t day = LocalDay(_from + smallest); day <= LocalDay(_until - 1 + largest); ++day) {
        const CalendarDays::Fields& fields = _days.at(day);
        if (!sets.allows(FieldSets::DayOfWeek, fields.dayOfWeek) || !sets.allows(FieldSets::DayOfMonth, fields.dayOfMonth)
            || !sets.allows(FieldSets::Month, fields.month))
            continue;
        const std::int64_t start = day * Day;
        const bool changesToday = std::any_of(changes.begin(), changes.end(), [&](const LocalClock::Change& change) {
            return change.instant >= start - largest && change.instant <= start + Day - smallest;
        });
        if (changesToday) {
            // Minute by minute: some local minutes show twice, some never.
            ForEachAllowed(hours, 24, [&](int hour) {
                return ForEachAllowed(minutes, 60, [&](int minute) {
                    const LocalClock::Instants shown = _clock.instantsOf(start + hour * 3600 + minute * 60);
                    for (int i = 0; i < shown.count; ++i)
                        add(shown.at[i]);
                    return true;
                });
            });
            continue;
        }
        // One offset all day: the minutes of the day whose instants lie in
        // the stretch are a range, [first, end).
        const std::int64_t offset = _clock.offsetAt(start - smallest);
        const std::int64_t first = std::max<std::int64_t>(0, (_from + offset - start + 59) / 60);
        const std::int64_t end = std::min<std::int64_t>(24 * 60, (_until + offset - start + 59) / 60);
        ForEachAllowed(hours, 24, [&](int hour) {
            const std::int64_t low = std::max<std::int64_t>(first - hour * 60, 0);
            const std::int64_t high = std::min<std::int64_t>(end - hour * 60, 60);
            if (low >= high)
                return true;
            const std::uint64_t range = ((high == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << high) - 1))
                & ~((std::uint64_t{1} << low) - 1);
            const std::uint64_t allowed = minutes & range;
            if (allowed == 0)
                return true;
            const std::int64_t hourStart = start + hour * 3600 - offset;
            const std::int64_t earliest = hourStart + std::countr_zero(allowed) * 60;
            const std::int64_t latest = hourStart + (63 - std::countl_zero(allowed)) * 60;
            if (found.count == 0 || earliest < found.first.instant)
                found.first = {earliest, static_cast<std::int32_t>(offset)};
            if (found.count == 0 || latest > found.last.instant)
                found.last = {latest, static_cast<std::int32_t>(offset)};
            found.count += static_cast<std::size_t>(std::popcount(allowed));
            return true;
        });
    }
    return found;
}

std::string StartText(const Start& start, bool seconds)
{
    using namespace std::chrono;
    const std::int64_t local = start.instant + start.offset;
    const std::int64_t day = LocalDay(local);
    const std::int64_t secondOfDay = local - day * Day;
    const year_month_day date{sys_days{days{day}}};
    const std::int32_t magnitude = std::abs(start.offset);
    char second[8] = "";
    if (seconds)
        std::snprintf(second, sizeof second, ":%02d", static_cast<int>(secondOfDay % 60));
    char text[64];
    int length = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d%s%c%02d:%02d", static_cast<int>(date.year()),
                               static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                               static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60), second,
                               start.offset < 0 ? '-' : '+', magnitude / 3600, magnitude / 60 % 60);
    if (magnitude % 60 != 0 && length > 0)
        std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), ":%02d", magnitude % 60);
    return text;
}
