#include "MissedStarts.h"

#include "FieldSets.h"

#include <chrono>
#include <cstdio>

namespace {

constexpr std::int64_t Day = 86400;

std::int64_t Seconds(platform::Clock::time_point moment)
{
    return std::chrono::floor<std::chrono::seconds>(moment.time_since_epoch()).count();
}

} // namespace

std::string DurationText(std::int64_t seconds)
{
    const std::int64_t minutes = seconds / 60;
    std::string text;
    const auto add = [&text](std::int64_t count, const char* unit) {
        if (!text.empty())
            text += ' ';
        text.append(std::to_string(count)).append(" ").append(unit);
        if (count != 1)
            text += 's';
    };
    if (minutes < 60) {
        add(minutes, "minute");
    } else if (minutes < 24 * 60) {
        add(minutes / 60, "hour");
        if (minutes % 60)
            add(minutes % 60, "minute");
    } else {
        add(minutes / (24 * 60), "day");
        if (minutes / 60 % 24)
            add(minutes / 60 % 24, "hour");
    }
    return text;
}

std::string LocalMinuteText(std::int64_t instant, std::int32_t offset)
{
    using namespace std::chrono;
    const std::int64_t local = instant + offset;
    const std::int64_t day = LocalDay(local);
    const std::int64_t second = local - day * Day;
    const year_month_day date{sys_days{days{day}}};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), static_cast<int>(second / 3600),
                  static_cast<int>(second / 60 % 60));
    return text;
}

std::string LocalTimesText::operator()(std::int64_t instant)
{
    const std::int32_t offset = _offsetAt(instant).value_or(0);
    const std::int64_t day = LocalDay(instant + offset);
    std::string text = LocalMinuteText(instant, offset);
    if (_lastDay == day)
        text.erase(0, text.size() - 5); // the time alone: "04:00"
    _lastDay = day;
    return text;
}

MissedStarts::MissedStarts(const PassGap& gap, LocalTimeReader& localTime)
    : _gap(gap)
    , _from(Seconds(gap.last) + 60)
    , _until(Seconds(gap.now))
    , _days(localTime.localeName())
{
    if (_until - _from > LookBackDays * Day) {
        _from = _until - LookBackDays * Day;
        _cut = true;
    }
    // The offsets from two days before the gap to two days after it: a local
    // time is never further than that from its instant.
    _clock = LocalClock::Learn([&localTime](std::int64_t instant) { return localTime.utcOffset(instant); },
                               std::min(_from, Seconds(gap.last)) - 2 * Day, _until + 2 * Day);
}

const StartSearch::Span& MissedStarts::of(std::string_view expression)
{
    const auto [known, added] = _spans.try_emplace(expression);
    if (added) {
        if (const std::optional<FieldSets> sets = FieldSetsOf(expression))
            known->second = StartSearch(_clock, _days, _from, _until).span(*sets);
    }
    return known->second;
}

std::string MissedStarts::missed(const StartSearch::Span& span) const
{
    LocalTimesText time = times();
    if (span.count == 1)
        return "missed its start at " + time(span.first.instant);
    const std::string first = time(span.first.instant);
    return "missed " + std::to_string(span.count) + " starts from " + first + " to " + time(span.last.instant);
}

std::string MissedStarts::cause() const
{
    LocalTimesText time = times();
    const std::int64_t last = Seconds(_gap.last);
    std::string said;
    switch (_gap.cause) {
    case PassGap::Cause::NotRunning:
        said = "the helper did not run from " + time(last);
        said += " to " + time(_until);
        break;
    case PassGap::Cause::NotScheduled:
        said = "the helper was not scheduled from " + time(last);
        said += " to " + time(_until) + ", as when the machine sleeps";
        break;
    case PassGap::Cause::ClockForward:
        said = "the clock was set forward from " + time(last);
        said += " to " + time(_until);
        break;
    case PassGap::Cause::PassOverran:
        said = "the pass of " + time(last);
        said += " ran until " + time(Seconds(_gap.lastPassEnded));
        break;
    }
    if (_cut)
        said += "; only its last " + std::to_string(LookBackDays) + " days were looked at";
    return said;
}

std::string MissedStarts::localText(std::int64_t instant) const
{
    return LocalMinuteText(instant, _clock.offsetAt(instant));
}

LocalTimesText MissedStarts::times() const
{
    return LocalTimesText([this](std::int64_t instant) { return std::optional(_clock.offsetAt(instant)); });
}
