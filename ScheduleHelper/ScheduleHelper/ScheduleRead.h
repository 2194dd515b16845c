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
    void read(const std::string& path, const platform::LogSink& log)
    {
        if (_said)
            readAgain(path, log);
    }
    // No file: nothing to say (no schedule yet is normal), nothing owed.
    void missing() { _said.reset(); }

private:
    void readAgain(const std::string& path, const platform::LogSink& log);

    struct Failure {
        std::string path;
        std::string cause;
        std::optional<platform::FileStamp> stamp;
        bool operator==(const Failure&) const = default;
    };
    std::optional<Failure> _said;
};

// One pass's reading of the schedule at a path. A read that fails while the
// file is being written (it changed during the read, in the last two
// seconds, or in the half second after the read) is made again half a
// second later, while the minute is in its first six seconds and at most
// eight times: a rewrite in place is waited out, and a file that stays
// broken costs half a second and a few more reads a minute. The source,
// time, log, path and report must outlive it.
class ScheduleReading {
public:
    static constexpr double RereadPause = 0.5; // seconds

    // Reads the file once.
    ScheduleReading(ScheduleSource& source, PassTime& time, const platform::LogSink& log, const std::string& path,
                    ScheduleReadReport& report);

    // Whether the file is to be read again after RereadPause (it looks like
    // it is being written); false: the reading is over.
    [[nodiscard]] bool rereadDue();
    // After the pause: reads the file again and answers true, unless it
    // stood still all along (then the reading is over).
    [[nodiscard]] bool readAgain();
    // Reports the outcome; the schedule, or none (an empty schedule).
    [[nodiscard]] std::optional<plist::PropertyListDocument> finish();

    [[nodiscard]] PassTime& time() { return _time; }

private:
    ScheduleSource& _source;
    PassTime& _time;
    const platform::LogSink& _log;
    const std::string& _path;
    ScheduleReadReport& _report;
    ScheduleSource::Read _read;
    std::optional<platform::FileStamp> _after; // the path's stamp after the last failed read
    bool _writing = false;
    int _rereads = 0;
};

// Waits on the time's timers while the reading's re-reads are due, so that
// the run loop goes on meanwhile, then hands the schedule to `done`.
using ScheduleReadDone = std::function<void(std::optional<plist::PropertyListDocument> schedule)>;
void WaitForSchedule(ScheduleReading reading, ScheduleReadDone done);

// Reads the schedule at path for a pass and hands it to `done`: at once
// when the read settles it (the common case, which costs nothing but the
// read), else once the re-reads are over.
template <typename Done>
void ReadSchedule(ScheduleSource& source, PassTime& time, const platform::LogSink& log, const std::string& path,
                  ScheduleReadReport& report, Done&& done)
{
    ScheduleReading reading(source, time, log, path, report);
    if (!reading.rereadDue())
        return done(reading.finish());
    WaitForSchedule(std::move(reading), ScheduleReadDone(std::forward<Done>(done)));
}
