#include "platform/DateFormatter.h"

#include "platform/LocalZone.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>

namespace platform {

std::string_view EnvironmentLocaleName()
{
    for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value)
            return value;
    }
    return {};
}

namespace {

constexpr const char* kPosixLocaleId = "en_US_POSIX";

// "de_DE.UTF-8@euro" -> "de_DE". Anything that is not a plain language/region
// id (and so could point ICU's data lookup elsewhere) counts as the C locale,
// as does no name at all: "C".
std::string PlainLocaleName(std::string_view name)
{
    name = name.substr(0, name.find_first_of(".@"));
    bool plain = std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
    return name.empty() || !plain ? "C" : std::string(name);
}

std::string BaseLocaleId(std::string_view name)
{
    const std::string plain = PlainLocaleName(name);
    if (plain == "C" || plain == "POSIX")
        return kPosixLocaleId;
    return plain;
}

// The locale a name gives, with ASCII digits whatever the locale writes by
// default.
icu::Locale LocaleOfName(std::string_view name)
{
    icu::Locale locale(BaseLocaleId(name).c_str());
    if (locale.isBogus())
        locale = icu::Locale(kPosixLocaleId);
    UErrorCode status = U_ZERO_ERROR;
    locale.setKeywordValue("numbers", "latn", status);
    return locale;
}

// The user's locale, from the environment.
icu::Locale UserLocale()
{
    return LocaleOfName(EnvironmentLocaleName());
}

} // namespace

std::string UserLocaleId()
{
    return UserLocale().getName();
}

std::string UserLocaleName()
{
    return PlainLocaleName(EnvironmentLocaleName());
}

struct DateFormatter::State {
    icu::SimpleDateFormat formatter;
    std::optional<std::int32_t> offset;
};

DateFormatter::DateFormatter(std::unique_ptr<State> state) : _state(std::move(state)) {}
DateFormatter::DateFormatter(DateFormatter&&) noexcept = default;
DateFormatter& DateFormatter::operator=(DateFormatter&&) noexcept = default;
DateFormatter::~DateFormatter() = default;

std::optional<DateFormatter> DateFormatter::make(std::string_view pattern)
{
    return make(pattern, EnvironmentLocaleName());
}

std::optional<DateFormatter> DateFormatter::make(std::string_view pattern, std::string_view localeName)
{
    if (pattern.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString icuPattern
        = icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<std::int32_t>(pattern.size())));
    auto state
        = std::unique_ptr<State>(new State{icu::SimpleDateFormat(icuPattern, LocaleOfName(localeName), status), {}});
    if (U_FAILURE(status))
        return std::nullopt;
    return DateFormatter(std::move(state));
}

std::string DateFormatter::format(Clock::time_point when, std::int32_t utcOffsetSeconds) noexcept
{
    return format(std::chrono::floor<std::chrono::milliseconds>(when), utcOffsetSeconds);
}

std::string DateFormatter::format(std::chrono::sys_time<std::chrono::milliseconds> when,
                                  std::int32_t utcOffsetSeconds) noexcept
{
    try {
        if (_state->offset != utcOffsetSeconds) {
            // The same fixed zone FormatDate makes for a moment at this offset.
            _state->formatter.adoptTimeZone(new icu::SimpleTimeZone(utcOffsetSeconds * 1000, icu::UnicodeString(u"Local")));
            _state->offset = utcOffsetSeconds;
        }
        const auto millis = when.time_since_epoch().count();
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString text;
        _state->formatter.format(static_cast<UDate>(millis), text, nullptr, status);
        if (U_FAILURE(status) || text.isBogus())
            return {};
        std::string result;
        text.toUTF8String(result);
        return result;
    } catch (...) {
        return {};
    }
}

int DateFormatter::firstDayOfWeek() const noexcept
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Calendar* calendar = _state->formatter.getCalendar();
    const UCalendarDaysOfWeek first = calendar ? calendar->getFirstDayOfWeek(status) : UCAL_SUNDAY;
    // ICU counts Sunday as 1.
    return U_SUCCESS(status) ? static_cast<int>(first) - 1 : 0;
}

std::optional<std::int32_t> ZoneUtcOffset(std::string_view zone, std::int64_t seconds)
{
    try {
        const icu::UnicodeString id = icu::UnicodeString::fromUTF8(
            icu::StringPiece(zone.data(), static_cast<std::int32_t>(std::min<std::size_t>(zone.size(), 256))));
        const std::unique_ptr<icu::TimeZone> found(icu::TimeZone::createTimeZone(id));
        if (!found || *found == icu::TimeZone::getUnknown())
            return std::nullopt;
        std::int32_t raw = 0;
        std::int32_t daylight = 0;
        UErrorCode status = U_ZERO_ERROR;
        found->getOffset(static_cast<UDate>(seconds) * 1000.0, false, raw, daylight, status);
        if (U_FAILURE(status))
            return std::nullopt;
        return (raw + daylight) / 1000;
    } catch (...) {
        return std::nullopt;
    }
}

std::string FormatDate(std::string_view pattern, Clock::time_point when) noexcept
{
    // A zone fixed at the C library's offset of this very moment: the
    // formatted fields then equal the C library's local time for any TZ form,
    // with the locale's own calendar on top.
    try {
        // The zone is read again for every moment, so that a zone changed
        // while the helper runs counts from the next pass on.
        ReloadLocalZone();
        const auto seconds = std::chrono::floor<std::chrono::seconds>(when.time_since_epoch()).count();
        const std::optional<std::int32_t> offset = LocalUtcOffset(seconds);
        std::optional<DateFormatter> formatter = offset ? DateFormatter::make(pattern) : std::nullopt;
        return formatter ? formatter->format(when, *offset) : std::string();
    } catch (...) {
        // Only allocation can fail here; callers read "" as no time at all.
        return {};
    }
}

} // namespace platform
