#include "MinuteRecord.h"

#include "platform/FileManager.h"
#include "platform/PendingFile.h"

#include <charconv>
#include <string_view>

namespace {

std::int64_t SecondsOf(platform::Clock::time_point minute)
{
    return std::chrono::duration_cast<std::chrono::seconds>(minute.time_since_epoch()).count();
}

std::optional<std::int64_t> Number(std::string_view text)
{
    std::int64_t value = 0;
    auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || problem != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

struct Record {
    std::optional<std::int64_t> started;
    std::optional<std::int64_t> examined;
};

// "<started> <examined>\n", "- <examined>\n" or "<minute>\n"; anything else
// is no record.
Record ReadRecord(const std::string& path)
{
    char bytes[64];
    const std::optional<std::size_t> size = platform::ReadFileStart(path, bytes, sizeof bytes);
    if (!size || *size <= 1 || *size == sizeof bytes || bytes[*size - 1] != '\n')
        return {};
    const std::string_view text(bytes, *size - 1);
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos) {
        const std::optional<std::int64_t> minute = Number(text);
        return {minute, minute};
    }
    const std::string_view started = text.substr(0, space);
    const std::optional<std::int64_t> examined = Number(text.substr(space + 1));
    if (!examined)
        return {};
    if (started == "-")
        return {std::nullopt, examined};
    const std::optional<std::int64_t> minute = Number(started);
    return minute ? Record{minute, examined} : Record{};
}

} // namespace

MinuteRecord::MinuteRecord(std::optional<std::string> path)
    : _path(std::move(path))
{
    if (_path) {
        const Record record = ReadRecord(*_path);
        _started = record.started;
        _examined = record.examined;
        _startedEarlier = _started.has_value();
    }
}

bool MinuteRecord::startedIn(platform::Clock::time_point minute) const
{
    return _started == SecondsOf(minute);
}

[[gnu::hot]] std::optional<platform::Clock::time_point> MinuteRecord::lastExamined() const
{
    if (!_examined)
        return std::nullopt;
    return platform::Clock::time_point(std::chrono::seconds(*_examined));
}

[[gnu::hot]] void MinuteRecord::examined(platform::Clock::time_point minute)
{
    _examined = SecondsOf(minute);
}

void MinuteRecord::note(platform::Clock::time_point minute, const platform::LogSink& log)
{
    _started = SecondsOf(minute);
    _examined = _started;
    _startedEarlier = false;
    write(log);
}

void MinuteRecord::keep(const platform::LogSink& log)
{
    if (_examined)
        write(log);
}

void MinuteRecord::write(const platform::LogSink& log)
{
    if (!_path)
        return;
    const std::string started = _started ? std::to_string(*_started) : "-";
    const std::string text
        = _started == _examined ? started + "\n" : started + " " + std::to_string(_examined.value_or(0)) + "\n";
    // Replaced in one step, so that a helper launched as it is written finds
    // the old minutes or the new ones.
    const platform::Status written = platform::ReplaceFileContents(*_path, text);
    if (!written && !_failureLogged) {
        _failureLogged = true;
        log("error: cannot keep the minute of the last pass (" + written.description()
                + "); a helper started again within a minute may start its jobs again",
            platform::LogPriority::Error);
    }
}

[[gnu::hot]] platform::Clock::time_point MinuteOf(platform::Clock::time_point when)
{
    return std::chrono::floor<std::chrono::minutes>(when);
}
