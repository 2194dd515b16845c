/*
 * Keeps one instant in memory and, when given a path, in a small file of decimal seconds and a
 * newline. The file is read once, on construction; later questions are answered from memory, and
 * each note replaces the file whole. Instants are compared for equality, so callers pass a
 * minute's start, as MinuteOf gives it, both when asking and when noting.
 */
#include "MinuteRecord.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace {

std::int64_t SecondsOf(platform::Clock::time_point minute)
{
    return std::chrono::duration_cast<std::chrono::seconds>(minute.time_since_epoch()).count();
}

std::optional<std::int64_t> ReadRecord(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char text[32];
    ssize_t size = read(fd, text, sizeof text);
    close(fd);
    // The newline marks a complete record. A failed read gives -1, and a full buffer may hold only
    // the start of a longer file.
    if (size <= 1 || size == ssize_t(sizeof text) || text[size - 1] != '\n')
        return std::nullopt;
    std::int64_t seconds = 0;
    auto [end, problem] = std::from_chars(text, text + size - 1, seconds);
    // The number must reach right up to the newline: "12x" stops at the x and is refused, as is a
    // value too large for 64 bits.
    if (problem != std::errc() || end != text + size - 1)
        return std::nullopt;
    return seconds;
}

// Writes the text under a temporary name beside the record, then renames it
// over the record, so that a reader finds the old minute or the new one.
std::string WriteRecord(const std::string& path, const std::string& text)
{
    std::string temporary = path + ".XXXXXX";
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return "create " + temporary + ": " + std::strerror(errno);
    std::string problem;
    if (write(fd, text.data(), text.size()) != ssize_t(text.size()))
        problem = "write " + temporary + ": " + std::strerror(errno);
    // The close comes first in the test, so the descriptor is given up even after a failed write,
    // whose problem is then the one kept.
    if (close(fd) != 0 && problem.empty())
        problem = "close " + temporary + ": " + std::strerror(errno);
    if (problem.empty() && rename(temporary.c_str(), path.c_str()) != 0)
        problem = "rename to " + path + ": " + std::strerror(errno);
    if (!problem.empty())
        unlink(temporary.c_str());
    return problem;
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
    // An empty record equals no number, so without one the answer is false.
    return _minute == SecondsOf(minute);
}

void MinuteRecord::note(platform::Clock::time_point minute, const platform::LogSink& log)
{
    _minute = SecondsOf(minute);
    if (!_path)
        return;
    std::string problem = WriteRecord(*_path, std::to_string(*_minute) + "\n");
    if (!problem.empty() && !_failureLogged) {
        _failureLogged = true;
        log("error: cannot keep the minute of the last pass (" + problem
                + "); a helper started again within a minute may start its jobs again",
            platform::LogPriority::Error);
    }
}

platform::Clock::time_point MinuteOf(platform::Clock::time_point when)
{
    return std::chrono::floor<std::chrono::minutes>(when);
}
