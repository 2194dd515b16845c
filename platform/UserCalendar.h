#pragma once

#include <string>

namespace platform {

// What the user's locale makes of the week and the calendar, as the date
// formatter (FormatDate) reads them.
struct UserCalendar {
    // The locale as the user would name it (UserLocaleName): "de_DE", "C"
    // or "POSIX".
    std::string locale;
    // The day whose local day-of-week number ("e") is 1: 0 Sunday, 1 Monday,
    // ... 6 Saturday.
    int firstDayOfWeek = 0;
    // The calendar's type ("gregorian", "persian", "islamic-umalqura", ...)
    // and its name in English ("Persian Calendar").
    std::string calendar = "gregorian";
    std::string calendarName;
};

[[nodiscard]] UserCalendar UserCalendarOfLocale();

} // namespace platform
