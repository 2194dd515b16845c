#include "WeekdayName.h"

std::string WeekdayName(int firstDayOfWeek, std::int64_t value)
{
    static const char* const Names[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    if (value < 0 || value > 6 || firstDayOfWeek < 0 || firstDayOfWeek > 6)
        return {};
    return Names[(firstDayOfWeek + value) % 7];
}
