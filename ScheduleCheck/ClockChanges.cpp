/*
 * Works out which local minutes a clock change repeats or skips and words the effect on one job.
 * For each change, ClockChangeWarnings walks the touched stretch of wall-clock time minute by
 * minute, keeps the minutes on which the job's fields match, groups them by local day and turns
 * each group into one dated line. Local times are seconds counted from 1970-01-01 on the wall
 * clock, so an instant plus its offset gives one. OneYearAfter moves an instant by a calendar year
 * on that same wall clock.
 */
#include "ClockChanges.h"

#include "StartSearch.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>

namespace {

constexpr std::int64_t Day = 86400;
constexpr std::int64_t Minute = 60;

// Division truncates towards zero, so a negative time with a remainder needs one more minute taken
// off to reach the floor: -90 first gives -60, then -120, and the result is -60.
std::int64_t CeilToMinute(std::int64_t local)
{
    const std::int64_t floor = local / Minute * Minute - (local % Minute < 0 ? Minute : 0);
    return floor == local ? local : floor + Minute;
}

std::string DateText(std::int64_t day)
{
    using namespace std::chrono;
    const year_month_day date{sys_days{days{day}}};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()));
    return text;
}

std::string ClockText(std::int64_t local)
{
    const std::int64_t second = local - LocalDay(local) * Day;
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(second / 3600), static_cast<int>(second / 60 % 60));
    return text;
}

// "02:30", "02:00 and 02:30", "02:00 to 02:59": runs of three minutes or
// more from their first to their last.
std::string MinutesText(const std::vector<std::int64_t>& minutes)
{
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < minutes.size();) {
        std::size_t j = i;
        while (j + 1 < minutes.size() && minutes[j + 1] == minutes[j] + Minute)
            ++j;
        if (j - i >= 2) {
            parts.push_back(ClockText(minutes[i]) + " to " + ClockText(minutes[j]));
        } else {
            for (std::size_t k = i; k <= j; ++k)
                parts.push_back(ClockText(minutes[k]));
        }
        i = j + 1;
    }
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i)
        text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    return text;
}

// Applies one job's field sets to wall-clock times. It holds references only, so the sets, the
// clock and the day table must outlive it, and its const methods can still extend the table inside
// CalendarDays.
class JobMinutes {
public:
    JobMinutes(const FieldSets& sets, const LocalClock& clock, CalendarDays& days)
        : _sets(sets)
        , _clock(clock)
        , _days(days)
    {
    }

    // Whether the pass's fields of a local minute match the expression.
    bool matches(std::int64_t local) const
    {
        const std::int64_t day = LocalDay(local);
        const std::int64_t second = local - day * Day;
        return dayMatches(day) && _sets.allows(FieldSets::Hour, second / 3600)
            && _sets.allows(FieldSets::Minute, second / 60 % 60);
    }

    // Whether the job starts on a local day at some minute the clocks show.
    bool startsOn(std::int64_t day) const
    {
        if (!dayMatches(day))
            return false;
        for (std::int64_t hour = 0; hour < 24; ++hour) {
            if (!_sets.allows(FieldSets::Hour, hour))
                continue;
            // A minute the fields allow counts only if the clock shows it at least once, so a job
            // set for 02:30 alone has no start on a day that skips 02:00 to 02:59.
            for (std::int64_t minute = 0; minute < 60; ++minute)
                if (_sets.allows(FieldSets::Minute, minute)
                    && _clock.instantsOf(day * Day + hour * 3600 + minute * Minute).count > 0)
                    return true;
        }
        return false;
    }

private:
    bool dayMatches(std::int64_t day) const
    {
        // The reference holds only until the next at() call, so all three fields are read before
        // another day is asked for.
        const CalendarDays::Fields& fields = _days.at(day);
        return _sets.allows(FieldSets::DayOfWeek, fields.dayOfWeek) && _sets.allows(FieldSets::DayOfMonth, fields.dayOfMonth)
            && _sets.allows(FieldSets::Month, fields.month);
    }

    const FieldSets& _sets;
    const LocalClock& _clock;
    CalendarDays& _days;
};

} // namespace

std::vector<std::string> ClockChangeWarnings(const FieldSets& sets, const LocalClock& clock, CalendarDays& days,
                                             std::int64_t from, std::int64_t until)
{
    std::vector<std::string> warnings;
    const JobMinutes job(sets, clock, days);
    for (const LocalClock::Change& change : clock.changes(from, until)) {
        // Back: the local times from the new offset to the old one are shown
        // twice; forward: those from the old offset to the new one never.
        const bool back = change.after < change.before;
        // A change at 01:00 UTC from offset 3600 to 7200 touches 02:00 up to, but not including,
        // 03:00. The reverse change at that hour touches the same stretch, which is why min and
        // max serve both directions.
        const std::int64_t first = change.instant + std::min(change.before, change.after);
        const std::int64_t last = change.instant + std::max(change.before, change.after);
        // The stretch can cross midnight; the ordered map then yields one line for each day,
        // earliest first.
        std::map<std::int64_t, std::vector<std::int64_t>> byDay;
        for (std::int64_t local = CeilToMinute(first); local < last; local += Minute) {
            const int shown = clock.instantsOf(local).count;
            if ((back ? shown >= 2 : shown == 0) && job.matches(local))
                byDay[LocalDay(local)].push_back(local);
        }
        for (const auto& [day, minutes] : byDay) {
            const std::string times = MinutesText(minutes);
            const bool one = minutes.size() == 1;
            // Skipped minutes cost the job the whole day only if startsOn finds no other start on
            // it; otherwise the line names just the lost times.
            if (back)
                warnings.push_back(one ? "starts twice on " + DateText(day) + " (" + times
                                             + " comes twice when the clocks go back)"
                                       : "starts twice on " + DateText(day) + " at each of " + times
                                             + " (they come twice when the clocks go back)");
            else if (!job.startsOn(day))
                warnings.push_back("does not start on " + DateText(day) + " (" + times
                                   + (one ? " does" : " do") + " not exist that day)");
            else
                warnings.push_back("does not start at " + times + " on " + DateText(day) + " ("
                                   + (one ? "it does" : "they do") + " not exist that day)");
        }
    }
    return warnings;
}

std::int64_t OneYearAfter(const LocalClock& clock, std::int64_t from)
{
    using namespace std::chrono;
    const std::int64_t local = from + clock.offsetAt(from);
    const std::int64_t day = LocalDay(local);
    year_month_day date{sys_days{days{day}}};
    date += years{1};
    // 2024-02-29 plus one year is 2025-02-29, which is no real date, so the last day of that
    // month, 2025-02-28, takes its place.
    if (!date.ok())
        date = date.year() / date.month() / last;
    return clock.firstInstantFrom(sys_days{date}.time_since_epoch().count() * Day + (local - day * Day));
}
