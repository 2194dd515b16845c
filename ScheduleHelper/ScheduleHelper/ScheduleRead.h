#pragma once

#include "PassTime.h"
#include "ScheduleSource.h"

#include "plist/PropertyList.h"
#include "platform/FileManager.h"
#include "platform/Log.h"

#include <functional>
#include <optional>
#include <string>

// Says once that the schedule cannot be read, and once that it can again.
// A failure is said again only when its cause or the file changes (another
// file at the path, another size or modification time), so that a schedule
// that stays broken costs one line, not one a minute.
class ScheduleReadReport {
public:
    // "error: schedule <path> cannot be read: <cause>", unless this very
    // failure of this very file was said last.
    void failed(const std::string& path, const std::string& cause, const std::optional<platform::FileStamp>& stamp,
                const platform::LogSink& log);
    // "schedule <path> can be read again" (notice) after a failure was said.
    void read(const std::string& path, const platform::LogSink& log);
    // No file: nothing to say (no schedule yet is normal), nothing owed.
    void missing() { _said.reset(); }

private:
    struct Failure {
        std::string path;
        std::string cause;
        std::optional<platform::FileStamp> stamp;
        bool operator==(const Failure&) const = default;
    };
    std::optional<Failure> _said;
};

// Reads the schedule at path for a pass and hands it to `read`, at once or,
// while the file is being written (it changed during the read, in the last
// two seconds, or in the half second after the read), after reading it
// again half a second later, while the minute is in its first six seconds
// and at most eight times: a rewrite in place is waited out, and a file
// that stays broken costs half a second and a few more reads a minute. The
// waits are the time's (PassTime::after), so the run loop goes on meanwhile.
// Then reports the outcome; a failure hands on none (an empty schedule).
using ScheduleReadDone = std::function<void(std::optional<plist::PropertyListDocument> schedule)>;
void ReadSchedule(ScheduleSource& source, PassTime& time, const platform::LogSink& log, const std::string& path,
                  ScheduleReadReport& report, ScheduleReadDone read);
