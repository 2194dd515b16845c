#pragma once

#include "LocalClock.h"
#include "TimeExpression.h"

#include "platform/DateFormatter.h"
#include "platform/EnvironmentWatch.h"
#include "platform/LocalZone.h"
#include "platform/RunLoop.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// The local time as the pass reads it: as a date formatter in the user's
// locale, calendar and time zone writes it.

// The time fields of the moment `now` in the user's session, read through
// the helper's one reader (HelperLocalTime).
[[nodiscard]] TimeFields CurrentTimeFields(platform::Clock::time_point now);

// The time fields of a text that a date formatter wrote with "m H d M e".
[[nodiscard]] TimeFields TimeFieldsOfText(std::string_view formatted);

// The next pass's delay in the user's session, read through the helper's
// one reader.
[[nodiscard]] double NextPassDelay(std::string_view passMinute, platform::Clock::time_point now);

// What a pass reads of the local time: the time fields of the moment it
// begins, and the delay to the next pass as it ends.
class LocalTimeReader {
public:
    virtual ~LocalTimeReader() = default;

    // The texts a formatter writes with the pattern "m H d M e", texts 0 to
    // 3 as written, text 4 read as an integer less 1.
    [[nodiscard]] virtual TimeFields timeFields(platform::Clock::time_point now) = 0;
    // The values of those texts (TimeFieldValuesOf), as a pass compares
    // them: a reader that can tell them without writing the texts says so.
    [[nodiscard]] virtual TimeFieldValues timeFieldValues(platform::Clock::time_point now)
    {
        return TimeFieldValuesOf(timeFields(now));
    }
    // Seconds until the next pass, the clock reading `now` as the pass
    // ends: 61 - second while the minute is still the pass's (the hour is
    // not compared), else 1.0 so that a new minute is examined at once. The
    // pass's minute is its minute text's value (TimeFieldValueOf): two
    // minute texts are equal exactly when their values are, none (a moment
    // with no local time, whose text is empty) equal to none.
    [[nodiscard]] virtual double nextPassDelay(std::optional<std::int64_t> passMinute,
                                               platform::Clock::time_point now) = 0;

    // For a look through many minutes at once (the starts a pass missed):
    // the UTC offset at an instant (seconds since the epoch; none when it
    // cannot be had), and the name of the locale whose calendar and week
    // the day fields are read in.
    [[nodiscard]] virtual std::optional<std::int32_t> utcOffset(std::int64_t seconds) = 0;
    [[nodiscard]] virtual std::string localeName() = 0;
    // The day whose day-of-week text is "0" in the locale the time fields
    // are read in: 0 Sunday, 1 Monday, ... 6 Saturday.
    [[nodiscard]] virtual int firstDayOfWeek() = 0;
};

// The local time of the user's session (the environment's locale, the C
// library's zone) for passes that follow each other, as a fresh formatter
// in the user's locale, calendar and zone would write it, without
// making one every minute. The minute, the hour and the second are the
// wall clock's whatever the calendar (and always in ASCII digits), so they
// are taken from the C library's local time, at whose offset a formatter
// writes every moment anyway. The day of month, the month and the day of
// week are the calendar's, which turn only at local midnight: they come from
// one formatter ("d M e") kept with the local date it last wrote, so it
// formats once a day. The formatter (and its calendar) is made again only
// when what it depends on changes, the locale's name in the environment or
// the zone's identity. The time fields, read at the start of every pass,
// look at the zone's identity (one stat), so that a zone changed while the
// helper runs counts from the next pass on; the next pass's delay, read at
// the pass's end, takes the zone found then.
class SessionLocalTime final : public LocalTimeReader {
public:
    explicit SessionLocalTime(platform::LocalZoneWatch zone = platform::LocalZoneWatch()) : _zone(std::move(zone)) {}

    [[nodiscard]] TimeFields timeFields(platform::Clock::time_point now) override;
    [[nodiscard]] TimeFieldValues timeFieldValues(platform::Clock::time_point now) override;
    [[nodiscard]] double nextPassDelay(std::optional<std::int64_t> passMinute, platform::Clock::time_point now) override;
    [[nodiscard]] std::optional<std::int32_t> utcOffset(std::int64_t seconds) override;
    [[nodiscard]] std::string localeName() override;
    // The formatter's as the time fields were last read: learned when it is
    // made, so that a pass pays nothing more for it.
    [[nodiscard]] int firstDayOfWeek() override;

    // The zone's change descriptor and its reading, for the helper's run
    // loop to wait on (see platform::LocalZoneWatch): with them, a pass looks
    // at the zone file only after something happened to it.
    [[nodiscard]] int zoneChangeDescriptor() { return _zone.changeDescriptor(); }
    void noteZoneChange() { _zone.noteChange(); }

    // How many times the formatter was made: once, and once more for every
    // change of locale or zone seen.
    [[nodiscard]] int formattersMade() const { return _made; }
    // How many times it wrote a day's texts.
    [[nodiscard]] int daysFormatted() const { return _daysFormatted; }
    // How many times it learned the zone's offsets (over three days).
    [[nodiscard]] int offsetsLearned() const { return _offsetsLearned; }

private:
    // Makes the formatter when there is none yet, or the locale or (when
    // looked at) the zone changed.
    void prepare(bool lookAtZone);
    // The zone's UTC offset at a moment: from the offsets learned around an
    // earlier moment when it lies among them, so that a pass asks the C
    // library nothing (its local time walks the zone's rules every time);
    // else learned anew from a day before it to two days after. None when
    // the C library cannot convert the moment.
    [[nodiscard]] std::optional<std::int32_t> offsetAt(std::int64_t seconds);
    // The second of the local day at now, with that day's fields read;
    // none when the moment has no local time (no offset, no formatter, or
    // one that wrote nothing for its day).
    [[nodiscard]] std::optional<std::int64_t> secondOfDay(platform::Clock::time_point now);
    // Reads the fields of the local date that now falls on (once a day).
    void readDay(platform::Clock::time_point now, std::int32_t offset, std::int64_t date);
    // Makes the formatter for the locale now in the environment.
    void makeFormatter();
    // Reads the locale's name from the environment again.
    void readLocaleName();

    platform::LocalZoneWatch _zone;
    platform::EnvironmentWatch _environment;
    std::string _localeNow; // the locale's name in the environment
    std::string _locale;    // the locale's name the formatter was made in
    std::optional<platform::DateFormatter> _day;
    int _firstDayOfWeek = 0;
    bool _ready = false;
    int _made = 0;
    // The local date whose "d M e" _dayFields hold (as fields 2 to 4); none
    // after the formatter was made.
    std::optional<std::int64_t> _dayOf; // days since 1970-01-01 on the local wall clock
    // The zone's offsets over a stretch of time, learned from the C library;
    // forgotten when the zone changes.
    struct Offsets {
        LocalClock clock;
        std::int64_t from;
        std::int64_t until;
    };
    std::optional<Offsets> _offsets;
    int _offsetsLearned = 0;
    std::optional<TimeFields> _dayFields;
    TimeFieldValues _dayValues{}; // the values of _dayFields
    int _daysFormatted = 0;
};

// The reader the helper's passes share: one per process, on its one thread.
[[nodiscard]] SessionLocalTime& HelperLocalTime();

// Has the run loop wait on the zone's change notice for that reader, so
// that a zone changed while the helper rests is noticed as it happens and a
// pass need not look at the zone file every minute. False when there is
// nothing to watch (TZ set, no watch to be had): every pass then looks.
bool WatchHelperZone(platform::RunLoop& loop);
