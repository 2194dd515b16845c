#include "LocalTime.h"

#include "platform/Strings.h"

#include <vector>

TimeFields TimeFieldsOfText(std::string_view formatted)
{
    std::vector<std::string> texts = platform::Split(formatted, " ");
    texts.resize(5);
    TimeFields fields;
    for (int i = 0; i < 4; ++i)
        fields[i] = texts[i];
    fields[4] = platform::FormatLd(static_cast<std::int64_t>(platform::IntValue(texts[4])) - 1);
    return fields;
}

TimeFields CurrentTimeFields(platform::Clock::time_point now)
{
    return TimeFieldsOfText(platform::FormatDate("m H d M e", now));
}

double NextPassDelay(std::string_view passMinute, platform::Clock::time_point now)
{
    std::vector<std::string> texts = platform::Split(platform::FormatDate("m s", now), " ");
    texts.resize(2);
    if (texts[0] == passMinute)
        return static_cast<double>(61 - static_cast<std::int64_t>(platform::IntValue(texts[1])));
    return 1.0;
}
