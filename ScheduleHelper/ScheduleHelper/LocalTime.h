#pragma once

#include "TimeExpression.h"

#include "platform/DateFormatter.h"
#include "platform/LocalZone.h"

#include <optional>
#include <string>
#include <string_view>

// The local time as the pass reads it: through a date formatter in the
// user's locale, calendar and time zone.

// The time fields of the moment `now`: formatted with the pattern
// "m H d M e", texts 0 to 3 as written, text 4 read as an integer less 1.
// Reads through the helper's one LocalTimeReader.
[[nodiscard]] TimeFields CurrentTimeFields(platform::Clock::time_point now);

// The time fields of a text that a date formatter wrote with "m H d M e".
[[nodiscard]] TimeFields TimeFieldsOfText(std::string_view formatted);

// Seconds until the next pass, the clock reading `now` as the pass ends:
// 61 - second while the minute is still passMinute (the hour is not
// compared), else 1.0 so that a new minute is examined at once. Reads
// through the helper's one LocalTimeReader.
[[nodiscard]] double NextPassDelay(std::string_view passMinute, platform::Clock::time_point now);

// Reads the local time for passes that follow each other, with the two
// formatters ("m H d M e" and "m s") and their calendar made once rather
// than every minute: they are made again only when what they depend on
// changes, the locale's name in the environment or the zone's identity. The
// time fields, read at the start of every pass, look at the zone's identity
// (a readlink and a stat, no more), so that a zone changed while the helper
// runs counts from the next pass on; the next pass's delay, read at the
// pass's end, takes the zone found then. Each moment is formatted at the C
// library's offset of that moment, so the texts are those of a fresh
// formatter.
class LocalTimeReader {
public:
    explicit LocalTimeReader(platform::LocalZoneWatch zone = platform::LocalZoneWatch()) : _zone(std::move(zone)) {}

    [[nodiscard]] TimeFields timeFields(platform::Clock::time_point now);
    [[nodiscard]] double nextPassDelay(std::string_view passMinute, platform::Clock::time_point now);

    // How many times the formatters were made: once, and once more for
    // every change of locale or zone seen.
    [[nodiscard]] int formattersMade() const { return _made; }

private:
    // Makes the formatters when there are none yet, or the locale or (when
    // looked at) the zone changed.
    void prepare(bool lookAtZone);
    // `now` written by the formatter; "" when it could not be made or the C
    // library cannot convert the moment.
    static std::string format(std::optional<platform::DateFormatter>& formatter, platform::Clock::time_point now);

    platform::LocalZoneWatch _zone;
    std::string _locale; // the locale's name the formatters were made in
    std::optional<platform::DateFormatter> _timeFields, _minuteSecond;
    bool _ready = false;
    int _made = 0;
};

// The reader the helper's passes share: one per process, on its one thread.
[[nodiscard]] LocalTimeReader& HelperLocalTime();
