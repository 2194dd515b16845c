#include "MinuteRecord.h"

#include "platform/FileManager.h"
#include "platform/PendingFile.h"

#include <charconv>

namespace {

std::int64_t SecondsOf(platform::Clock::time_point minute)
{
    return std::chrono::duration_cast<std::chrono::seconds>(minute.time_since_epoch()).count();
}

std::optional<std::int64_t> ReadRecord(const std::string& path)
{
    char text[32];
    const std::optional<std::size_t> size = platform::ReadFileStart(path, text, sizeof text);
    if (!size || *size <= 1 || *size == sizeof text || text[*size - 1] != '\n')
        return std::nullopt;
    std::int64_t seconds = 0;
    auto [end, problem] = std::from_chars(text, text + *size - 1, seconds);
    if (problem != std::errc() || end != text + *size - 1)
        return std::nullopt;
    return seconds;
}

} // namespace

MinuteRecord::MinuteRecord(std::optional<std::string> path)
    : _path(std::move(path))
{
    if (_path)
        _minute = ReadRecord(*_path);
}

bool MinuteRecord::startedIn(platform::Clock::time_point minute) const
{
    return _minute == SecondsOf(minute);
}

void MinuteRecord::note(platform::Clock::time_point minute, const platform::LogSink& log)
{
    _minute = SecondsOf(minute);
    if (!_path)
        return;
    // Replaced in one step, so that a helper launched as it is written finds
    // the old minute or the new one.
    const platform::Status written = platform::ReplaceFileContents(*_path, std::to_string(*_minute) + "\n");
    if (!written && !_failureLogged) {
        _failureLogged = true;
        log("error: cannot keep the minute of the last pass (" + written.description()
                + "); a helper started again within a minute may start its jobs again",
            platform::LogPriority::Error);
    }
}

platform::Clock::time_point MinuteOf(platform::Clock::time_point when)
{
    return std::chrono::floor<std::chrono::minutes>(when);
}
