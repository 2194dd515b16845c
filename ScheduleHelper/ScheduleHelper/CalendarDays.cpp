#include "CalendarDays.h"

#include "LocalTime.h"

#include <chrono>

namespace {

// Noon of a local day, formatted at offset 0, shows that day's date: the
// calendars all begin their days at midnight. In milliseconds, which reach
// past the year 2262, where the clock's nanoseconds end.
std::chrono::sys_time<std::chrono::milliseconds> NoonOf(std::int64_t day)
{
    return std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::seconds(day * 86400 + 12 * 3600));
}

} // namespace

CalendarDays::CalendarDays()
    : CalendarDays(platform::EnvironmentLocaleName())
{
}

CalendarDays::CalendarDays(std::string_view localeName)
    : _formatter(platform::DateFormatter::make("m H d M e", localeName))
    , _weekday(platform::DateFormatter::make("EEE", localeName))
{
}

CalendarDays::Fields CalendarDays::compute(std::int64_t day)
{
    // The helper's own reading of the formatter's text, minute and hour aside.
    const std::string text = _formatter ? _formatter->format(NoonOf(day), 0) : std::string();
    const TimeFieldValues values = TimeFieldValuesOf(TimeFieldsOfText(text));
    return {values[2], values[3], values[4]};
}

const CalendarDays::Fields& CalendarDays::at(std::int64_t day)
{
    if (_days.empty() || day < _first) {
        // A day before the first one asked for: rarely, so the table is made afresh.
        std::vector<Fields> days;
        for (std::int64_t earlier = day; earlier < (_days.empty() ? day : _first); ++earlier)
            days.push_back(compute(earlier));
        days.insert(days.end(), _days.begin(), _days.end());
        _days = std::move(days);
        _first = day;
    }
    while (static_cast<std::int64_t>(_days.size()) <= day - _first)
        _days.push_back(compute(_first + static_cast<std::int64_t>(_days.size())));
    return _days[static_cast<std::size_t>(day - _first)];
}

std::string CalendarDays::weekdayName(std::int64_t day)
{
    return _weekday ? _weekday->format(NoonOf(day), 0) : std::string();
}
