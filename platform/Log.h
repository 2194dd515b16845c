#pragma once

#include <functional>
#include <string_view>

namespace platform {

// A log entry's syslog priority, which the journal keeps with the entry.
enum class LogPriority {
    Error = 3,   // something failed: a job lost, a schedule unread
    Warning = 4, // worth a look: a job that ended badly, an executable missing
    Notice = 5,  // normal but significant: a schedule readable again
    Info = 6,    // what happened: the launch, every start and ending
};

// The name every entry carries: the application's, which its main sets
// before anything is logged; the process's own name until then.
void SetLogName(std::string_view name);

// One log entry on standard error, written with a single write():
// "YYYY-MM-DD HH:MM:SS.mmm <name>[pid:tid] message" in local time.
// When standard error is a journal stream (JOURNAL_STREAM names its device
// and inode, as a service manager sets it), the entry is "<N>message"
// instead: the journal records time and process itself and reads the
// priority N from the prefix. A newline inside the message is written as the
// two characters "\n", so the entry stays one line. Meant for the main
// thread; never throws.
void Log(std::string_view message, LogPriority priority = LogPriority::Error) noexcept;

// Where a part of the helper sends its log entries: Log itself, or whatever
// a caller puts in its place.
using LogSink = std::function<void(std::string_view message, LogPriority priority)>;

} // namespace platform
