#include "LocalTime.h"

#include "platform/Strings.h"

#include <chrono>
#include <vector>

TimeFields TimeFieldsOfText(std::string_view formatted)
{
    std::vector<std::string> texts = platform::Split(formatted, " ");
    // A shorter text is filled up with empty strings, so the indexes below exist even for "".
    texts.resize(5);
    TimeFields fields;
    for (int i = 0; i < 4; ++i)
        fields[i] = texts[i];
    fields[4] = platform::FormatLd(static_cast<std::int64_t>(platform::IntValue(texts[4])) - 1);
    return fields;
}

namespace {

constexpr std::int64_t Day = 86400;

std::int64_t SecondsOf(platform::Clock::time_point moment)
{
    return std::chrono::floor<std::chrono::seconds>(moment.time_since_epoch()).count();
}

std::int64_t FloorDiv(std::int64_t value, std::int64_t divisor)
{
    return value / divisor - (value % divisor < 0 ? 1 : 0);
}

} // namespace

[[gnu::hot]] void SessionLocalTime::prepare(bool lookAtZone)
{
    const bool zoneChanged = (lookAtZone || !_ready) && _zone.refresh();
    if (zoneChanged)
        _offsets.reset();
    // The locale's name in the environment, read again only when the
    // environment may have changed.
    if (_environment.changed())
        readLocaleName();
    if (_ready && !zoneChanged && _localeNow == _locale)
        return;
    makeFormatter();
}

[[gnu::cold, gnu::noinline]] void SessionLocalTime::readLocaleName()
{
    _localeNow.assign(platform::EnvironmentLocaleName());
}

// Rare (the first pass, a new locale or zone): laid apart from the way of
// every minute.
[[gnu::cold, gnu::noinline]] void SessionLocalTime::makeFormatter()
{
    _locale = _localeNow;
    _day = platform::DateFormatter::make("d M e");
    _firstDayOfWeek = _day ? _day->firstDayOfWeek() : 0;
    _dayOf.reset();
    _ready = true;
    ++_made;
}

[[gnu::hot]] std::optional<std::int32_t> SessionLocalTime::offsetAt(std::int64_t seconds)
{
    if (!_offsets || seconds < _offsets->from || seconds >= _offsets->until) {
        // A moment the C library cannot convert has no local time at all.
        if (!platform::LocalUtcOffset(seconds))
            return std::nullopt;
        _offsets = Offsets{LocalClock::Learn(platform::LocalUtcOffset, seconds - Day, seconds + 2 * Day),
                           seconds - Day, seconds + 2 * Day};
        ++_offsetsLearned;
    }
    return _offsets->clock.offsetAt(seconds);
}

[[gnu::hot]] std::optional<std::int64_t> SessionLocalTime::secondOfDay(platform::Clock::time_point now)
{
    prepare(true);
    const std::int64_t seconds = SecondsOf(now);
    const std::optional<std::int32_t> offset = offsetAt(seconds);
    if (!offset || !_day)
        return std::nullopt;
    const std::int64_t local = seconds + *offset;
    const std::int64_t date = FloorDiv(local, Day);
    if (_dayOf != date)
        readDay(now, *offset, date);
    if (!_dayFields)
        return std::nullopt;
    return local - date * Day;
}

[[gnu::cold, gnu::noinline]] void SessionLocalTime::readDay(platform::Clock::time_point now, std::int32_t offset,
                                                           std::int64_t date)
{
    const std::string dayText = _day->format(now, offset);
    // The formatter could not write the moment: no fields at all.
    _dayFields = dayText.empty() ? std::nullopt : std::optional(TimeFieldsOfText("0 0 " + dayText));
    if (_dayFields)
        _dayValues = TimeFieldValuesOf(*_dayFields);
    _dayOf = date;
    ++_daysFormatted;
}

TimeFields SessionLocalTime::timeFields(platform::Clock::time_point now)
{
    const std::optional<std::int64_t> second = secondOfDay(now);
    if (!second)
        return TimeFieldsOfText("");
    TimeFields fields = *_dayFields;
    fields[0] = platform::FormatLd(*second / 60 % 60);
    fields[1] = platform::FormatLd(*second / 3600);
    return fields;
}

[[gnu::hot]] TimeFieldValues SessionLocalTime::timeFieldValues(platform::Clock::time_point now)
{
    const std::optional<std::int64_t> second = secondOfDay(now);
    if (!second) {
        static const TimeFieldValues none = TimeFieldValuesOf(TimeFieldsOfText(""));
        return none;
    }
    TimeFieldValues values = _dayValues;
    values[0] = *second / 60 % 60;
    values[1] = *second / 3600;
    return values;
}

[[gnu::hot]] double SessionLocalTime::nextPassDelay(std::optional<std::int64_t> passMinute, platform::Clock::time_point now)
{
    // The zone as the pass's own reading of the time found it a moment ago.
    prepare(false);
    const std::int64_t seconds = SecondsOf(now);
    const std::optional<std::int32_t> offset = offsetAt(seconds);
    // A moment the C library cannot convert has no minute text, as a
    // formatter writes none for it.
    if (!offset)
        return passMinute ? 1.0 : 61.0;
    const std::int64_t local = seconds + *offset;
    const std::int64_t minutes = FloorDiv(local, 60);
    if (passMinute == minutes - FloorDiv(minutes, 60) * 60)
        return static_cast<double>(61 - (local - minutes * 60));
    return 1.0;
}

std::optional<std::int32_t> SessionLocalTime::utcOffset(std::int64_t seconds)
{
    // The zone as the pass's own reading of the time found it.
    prepare(false);
    return platform::LocalUtcOffset(seconds);
}

std::string SessionLocalTime::localeName()
{
    return std::string(platform::EnvironmentLocaleName());
}

[[gnu::hot]] int SessionLocalTime::firstDayOfWeek()
{
    if (!_ready)
        prepare(false);
    return _firstDayOfWeek;
}

[[gnu::hot]] SessionLocalTime& HelperLocalTime()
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
    // A text that no minute is written as never equals the minute's.
    const std::optional<std::int64_t> minute = TimeFieldValueOf(passMinute);
    if (!minute && !passMinute.empty())
        return 1.0;
    return HelperLocalTime().nextPassDelay(minute, now);
}
