#include "LocalTime.h"

#include "platform/Strings.h"

#include <chrono>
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

void LocalTimeReader::prepare(bool lookAtZone)
{
    const bool zoneChanged = (lookAtZone || !_ready) && _zone.refresh();
    const std::string_view locale = platform::EnvironmentLocaleName();
    if (_ready && !zoneChanged && locale == _locale)
        return;
    _locale.assign(locale);
    _timeFields = platform::DateFormatter::make("m H d M e");
    _minuteSecond = platform::DateFormatter::make("m s");
    _ready = true;
    ++_made;
}

std::string LocalTimeReader::format(std::optional<platform::DateFormatter>& formatter, platform::Clock::time_point now)
{
    const std::optional<std::int32_t> offset
        = platform::LocalUtcOffset(std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count());
    if (!formatter || !offset)
        return {};
    return formatter->format(now, *offset);
}

TimeFields LocalTimeReader::timeFields(platform::Clock::time_point now)
{
    prepare(true);
    return TimeFieldsOfText(format(_timeFields, now));
}

double LocalTimeReader::nextPassDelay(std::string_view passMinute, platform::Clock::time_point now)
{
    // The zone as the pass's own reading of the time found it a moment ago.
    prepare(false);
    std::vector<std::string> texts = platform::Split(format(_minuteSecond, now), " ");
    texts.resize(2);
    if (texts[0] == passMinute)
        return static_cast<double>(61 - static_cast<std::int64_t>(platform::IntValue(texts[1])));
    return 1.0;
}

LocalTimeReader& HelperLocalTime()
{
    static LocalTimeReader reader;
    return reader;
}

TimeFields CurrentTimeFields(platform::Clock::time_point now)
{
    return HelperLocalTime().timeFields(now);
}

double NextPassDelay(std::string_view passMinute, platform::Clock::time_point now)
{
    return HelperLocalTime().nextPassDelay(passMinute, now);
}
