/*
 * Names the user's weekdays and calendar for the reports, and tells which calendars share the
 * Gregorian months.
 */
#include "WeekDays.h"

std::string WeekdayName(const platform::UserCalendar& calendar, std::int64_t value)
{
    return WeekdayName(calendar.firstDayOfWeek, value);
}

std::string CalendarName(const platform::UserCalendar& calendar)
{
    std::string name = calendar.calendarName;
    constexpr std::string_view Capital = " Calendar";
    // "Persian Calendar" becomes "Persian calendar"; a name without that ending, or with nothing
    // before it, stays as it is.
    if (name.size() > Capital.size() && name.compare(name.size() - Capital.size(), Capital.size(), Capital) == 0)
        name.replace(name.size() - Capital.size(), Capital.size(), " calendar");
    return name;
}

bool MonthsAreGregorian(const platform::UserCalendar& calendar)
{
    for (const std::string_view type : {"gregorian", "iso8601", "buddhist", "japanese", "roc"})
        if (calendar.calendar == type)
            return true;
    return false;
}
