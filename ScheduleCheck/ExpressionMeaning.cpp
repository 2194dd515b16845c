/*
 * Puts an expression into words by way of its field sets: the text is parsed once, and the phrases
 * are built from the resulting bits and star flags. ExpressionMeaning first settles an expression
 * that does not parse or can never match, then joins time of day, days, weekdays and months in
 * that order. All decides whether a field needs naming, and Values, ListText and Plural turn a
 * field's bits into a readable list.
 */
#include "ExpressionMeaning.h"

#include "FieldSets.h"
#include "WeekDays.h"

#include <bit>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

const char* const MonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                    "July",    "August",   "September", "October", "November", "December"};

// Bit n stands for the value n, and each round clears the lowest set bit, so the values come out
// ascending: bits 1, 3 and 5 give 1, 3, 5. ListText needs that order to find its runs.
std::vector<int> Values(std::uint64_t bits)
{
    std::vector<int> values;
    for (; bits; bits &= bits - 1)
        values.push_back(std::countr_zero(bits));
    return values;
}

// "1, 3 and 5 to 9": runs of three or more written as "a to b".
std::string ListText(const std::vector<int>& values, const std::function<std::string(int)>& name,
                     const char* conjunction = " and ")
{
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < values.size();) {
        std::size_t j = i;
        while (j + 1 < values.size() && values[j + 1] == values[j] + 1)
            ++j;
        // j - i is one less than the run's length: 5, 6, 7 becomes "5 to 7", while 5, 6 stays two
        // entries.
        if (j - i >= 2) {
            parts.push_back(name(values[i]) + " to " + name(values[j]));
        } else {
            for (std::size_t k = i; k <= j; ++k)
                parts.push_back(name(values[k]));
        }
        i = j + 1;
    }
    std::string text;
    // The conjunction goes before the last part, not the last value, so a single run such as "1 to
    // 5" gets none.
    for (std::size_t i = 0; i < parts.size(); ++i)
        text += (i == 0 ? "" : i + 1 == parts.size() ? conjunction : ", ") + parts[i];
    return text;
}

std::string Number(int value)
{
    return std::to_string(value);
}

std::string Plural(const std::vector<int>& values, const char* one, const char* many)
{
    return values.size() == 1 ? one : many;
}

std::string TimeText(int hour, int minute)
{
    // The remainders bound both numbers so that the text fits the eight bytes; real hours and
    // minutes pass through unchanged.
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", hour % 100, minute % 100);
    return text;
}

bool All(const FieldSets& sets, int field)
{
    const FieldBounds& b = TimeFieldBounds[field];
    return sets.star[field] || std::popcount(sets.withinBounds(field)) == b.high - b.low + 1;
}

std::string TimeOfDay(const FieldSets& sets)
{
    const std::vector<int> minutes = Values(sets.withinBounds(FieldSets::Minute));
    const std::vector<int> hours = Values(sets.withinBounds(FieldSets::Hour));
    const bool everyMinute = All(sets, FieldSets::Minute);
    const bool everyHour = All(sets, FieldSets::Hour);
    if (everyMinute && everyHour)
        return "every minute";
    if (everyMinute)
        return "every minute of " + Plural(hours, "hour ", "hours ") + ListText(hours, Number);
    if (everyHour)
        return "at " + Plural(minutes, "minute ", "minutes ") + ListText(minutes, Number) + " of every hour";
    // Few enough times are spelled out, hour by hour and so in order: minutes 0 and 30 of hours 9
    // and 17 make 2 * 2 = 4, "at 09:00, 09:30, 17:00 and 17:30". Four minutes in two hours make 8,
    // and the two lists are named instead.
    if (minutes.size() * hours.size() <= 6) {
        std::vector<std::string> times;
        for (int hour : hours)
            for (int minute : minutes)
                times.push_back(TimeText(hour, minute));
        std::string text = "at ";
        for (std::size_t i = 0; i < times.size(); ++i)
            text += (i == 0 ? "" : i + 1 == times.size() ? " and " : ", ") + times[i];
        return text;
    }
    return "at " + Plural(minutes, "minute ", "minutes ") + ListText(minutes, Number) + " of "
        + Plural(hours, "hour ", "hours ") + ListText(hours, Number);
}

} // namespace

std::string ExpressionMeaning(std::string_view expression, const platform::UserCalendar& calendar)
{
    const std::optional<FieldSets> sets = FieldSetsOf(expression);
    if (!sets)
        return "";
    // This has to come before the phrases are built, since ListText gives empty text for no values
    // and the sentence would break off.
    for (int field = 0; field < 5; ++field)
        if (!sets->star[field] && sets->withinBounds(field) == 0)
            return std::string("never: no ") + TimeFieldNames[field] + " can match";

    std::string text = TimeOfDay(*sets);
    const auto weekday = [&](int value) { return WeekdayName(calendar, value); };
    const std::vector<int> days = Values(sets->withinBounds(FieldSets::DayOfMonth));
    const std::vector<int> weekdays = Values(sets->withinBounds(FieldSets::DayOfWeek));
    const bool everyDay = All(*sets, FieldSets::DayOfMonth);
    const bool everyWeekday = All(*sets, FieldSets::DayOfWeek);
    const bool everyMonth = All(*sets, FieldSets::Month);
    if (!everyDay)
        text += " on " + Plural(days, "day ", "days ") + ListText(days, Number) + " of the month";
    // With both day fields limited, the weekday becomes a condition on the day, and its names are
    // joined with "or" because one day has only one weekday.
    if (!everyDay && !everyWeekday)
        text += " when it is a " + ListText(weekdays, weekday, " or ");
    else if (!everyWeekday)
        text += " on " + ListText(weekdays, weekday);
    if (!everyMonth) {
        const std::vector<int> months = Values(sets->withinBounds(FieldSets::Month));
        // The English names fit only Gregorian months; elsewhere the number is given with the
        // calendar's name.
        if (MonthsAreGregorian(calendar))
            text += " in " + ListText(months, [](int month) { return std::string(MonthNames[month - 1]); });
        else
            text += " in " + Plural(months, "month ", "months ") + ListText(months, Number) + " of the "
                + CalendarName(calendar);
    }
    // Said only when nothing else narrows the days and the time names certain hours, as in "at
    // 02:30 every day"; "of every hour" needs no such ending.
    if (everyDay && everyWeekday && everyMonth && !All(*sets, FieldSets::Hour))
        text += " every day";
    return text;
}
