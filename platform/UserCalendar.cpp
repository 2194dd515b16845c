/*
 * Builds an ICU calendar for the user's locale, reads the first weekday and type from it, then
 * looks up that type's English name.
 */
#include "platform/UserCalendar.h"

#include "platform/DateFormatter.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>

#include <cstdint>

#include <memory>

namespace platform {

UserCalendar UserCalendarOfLocale()
{
    const std::string id = UserLocaleId();
    UserCalendar result;
    result.locale = UserLocaleName();

    // If no calendar can be made, the result keeps Sunday, "gregorian" and an empty calendarName.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(id.c_str());
    const std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(locale, status));
    if (U_FAILURE(status) || !calendar)
        return result;
    // ICU counts Sunday as 1.
    const UCalendarDaysOfWeek first = calendar->getFirstDayOfWeek(status);
    // Monday, 2 in ICU, becomes 1; on failure Sunday (0) stays.
    if (U_SUCCESS(status))
        result.firstDayOfWeek = static_cast<int>(first) - 1;
    if (const char* type = calendar->getType())
        result.calendar = type;

    // ICU functions return at once on a failed status, so an earlier failure must be cleared
    // first.
    UChar name[128];
    status = U_ZERO_ERROR;
    const std::int32_t length = uloc_getDisplayKeywordValue(("und@calendar=" + result.calendar).c_str(), "calendar",
                                                            "en", name, 128, &status);
    // A name of exactly 128 units leaves no room for a terminator, which ICU only warns of; the
    // explicit length makes it readable.
    if (U_SUCCESS(status) && length > 0 && length <= 128)
        icu::UnicodeString(name, length).toUTF8String(result.calendarName);
    if (result.calendarName.empty())
        result.calendarName = result.calendar + " calendar";
    return result;
}

} // namespace platform
