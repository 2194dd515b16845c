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

void SessionLocalTime::prepare(bool lookAtZone)
{
    const bool zoneChanged = (lookAtZone || !_ready) && _zone.refresh();
    const std::string_view locale = platform::EnvironmentLocaleName();
    if (_ready && !zoneChanged && locale == _locale)
        return;
    _locale.assign(locale);
    _day = platform::DateFormatter::make("d M e");
    _firstDayOfWeek = _day ? _day->firstDayOfWeek() : 0;
    _dayOf.reset();
    _ready = true;
    ++_made;
}

TimeFields SessionLocalTime::timeFields(platform::Clock::time_point now)
{
    prepare(true);
    const std::int64_t seconds = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
    const std::optional<std::tm> local = platform::LocalCalendarTime(seconds);
    if (!local || !_day)
        return TimeFieldsOfText("");
    const std::pair<int, int> date{local->tm_year, local->tm_yday};
    if (_dayOf != date) {
        const std::string dayText = _day->format(now, static_cast<std::int32_t>(local->tm_gmtoff));
        // The formatter could not write the moment: no fields at all.
        _dayFields = dayText.empty() ? std::nullopt : std::optional(TimeFieldsOfText("0 0 " + dayText));
        _dayOf = date;
        ++_daysFormatted;
    }
    if (!_dayFields)
        return TimeFieldsOfText("");
    TimeFields fields = *_dayFields;
    fields[0] = platform::FormatLd(local->tm_min);
    fields[1] = platform::FormatLd(local->tm_hour);
    return fields;
}

double SessionLocalTime::nextPassDelay(std::string_view passMinute, platform::Clock::time_point now)
{
    // The zone as the pass's own reading of the time found it a moment ago.
    prepare(false);
    const std::optional<std::tm> local
        = platform::LocalCalendarTime(std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count());
    // A moment the C library cannot convert has no minute text, as a
    // formatter writes none for it.
    if ((local ? platform::FormatLd(local->tm_min) : std::string()) == passMinute)
        return static_cast<double>(61 - (local ? local->tm_sec : 0));
    return 1.0;
}

int SessionLocalTime::firstDayOfWeek()
{
    if (!_ready)
        prepare(false);
    return _firstDayOfWeek;
}

SessionLocalTime& HelperLocalTime()
{
    static SessionLocalTime reader;
    return reader;
}

bool WatchHelperZone(platform::RunLoop& loop)
{
    const int zone = HelperLocalTime().zoneChangeDescriptor();
    if (zone < 0)
        return false;
    loop.watchDescriptor(zone, [] { HelperLocalTime().noteZoneChange(); });
    return true;
}

TimeFields CurrentTimeFields(platform::Clock::time_point now)
{
    return HelperLocalTime().timeFields(now);
}

double NextPassDelay(std::string_view passMinute, platform::Clock::time_point now)
{
    return HelperLocalTime().nextPassDelay(passMinute, now);
}
