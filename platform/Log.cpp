/*
 * Turns a message into one line on standard error. Log picks the prefix, a journal priority or
 * else time, name and ids, appends the message with its newlines escaped and hands the finished
 * line to WriteAll. The name is shared state that SetLogName overwrites without a lock.
 */
#include "platform/Log.h"

#include "platform/JournalStream.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace platform {
namespace {

std::string& LogName()
{
    static std::string name = program_invocation_short_name;
    return name;
}

// "2026-03-29 01:59:00.123 ScheduleHelper[812:812] " from the wall clock, the
// clock the passes read, so that a line's time stamp and its pass agree.
std::string EntryPrefix()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // localtime_r alone may keep the zone read earlier; with TZ unset, this makes a changed
    // /etc/localtime count from the next entry.
    tzset();
    std::tm local{};
    localtime_r(&now.tv_sec, &local);

    char stamp[32];
    const int stampLength = std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03ld ",
        local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
        static_cast<long>(now.tv_nsec / 1000000));
    char process[48];
    const int processLength = std::snprintf(process, sizeof process, "[%ld:%ld] ", static_cast<long>(getpid()),
                                            static_cast<long>(gettid()));
    if (stampLength <= 0 || processLength <= 0)
        return {};
    // snprintf returns the length the whole text needs, even when it was cut: a result of 40 is
    // limited to the 31 characters stamp can hold.
    std::string prefix(stamp, std::min<std::size_t>(static_cast<std::size_t>(stampLength), sizeof stamp - 1));
    prefix += LogName();
    prefix.append(process, std::min<std::size_t>(static_cast<std::size_t>(processLength), sizeof process - 1));
    return prefix;
}

void WriteAll(int fd, const char* data, std::size_t size)
{
    // A short write resumes at the first unwritten byte: 60 taken of 100 leaves 40 for the next
    // turn.
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

} // namespace

void SetLogName(std::string_view name)
{
    LogName().assign(name);
}

void Log(std::string_view message, LogPriority priority) noexcept
{
    // The calls below may set errno; a caller can log between a failed call and its own look at
    // errno.
    const int savedErrno = errno;
    try {
        // Under journald "<N>", the priority being one digit (3 to 6).
        const char journalPrefix[] = {'<', static_cast<char>('0' + static_cast<int>(priority)), '>'};
        std::string line = StandardErrorIsJournal() ? std::string(journalPrefix, sizeof journalPrefix) : EntryPrefix();
        line.reserve(line.size() + message.size() + 1);
        for (char c : message) {
            if (c == '\n')
                line += "\\n";
            else
                line += c;
        }
        line += '\n';
        WriteAll(STDERR_FILENO, line.data(), line.size());
    } catch (...) {
        // Out of memory: the entry is lost rather than the pass.
    }
    errno = savedErrno;
}

} // namespace platform
