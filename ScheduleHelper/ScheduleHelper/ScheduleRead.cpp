#include "ScheduleRead.h"

#include <cerrno>
#include <chrono>
#include <memory>

namespace {

constexpr auto RereadPause = std::chrono::milliseconds(500);
constexpr auto RecentChange = std::chrono::seconds(2); // a change this recent may be a write going on
constexpr auto RereadWindow = std::chrono::seconds(6); // re-reads happen in these first seconds of a minute
constexpr int MostRereads = 8;

bool Missing(const plist::ReadResult<plist::PropertyListDocument>& document)
{
    return !document && document.error().code == ENOENT;
}

// Whether the file looks like it is being written: another file or state
// after the read than before it, or a modification in the last seconds.
bool BeingWritten(const std::optional<platform::FileStamp>& before, const std::optional<platform::FileStamp>& after,
                  platform::Clock::time_point now)
{
    if (before != after)
        return true;
    if (!after)
        return false;
    const auto modified = platform::Clock::time_point(std::chrono::duration_cast<platform::Clock::duration>(
        std::chrono::nanoseconds(after->modified)));
    return now - modified < RecentChange;
}

bool EarlyInMinute(platform::Clock::time_point moment)
{
    return moment - std::chrono::floor<std::chrono::minutes>(moment) < RereadWindow;
}

// One pass's reading of the schedule, with its re-reads: it outlives a
// wait between them.
struct Reading {
    ScheduleSource& source;
    PassTime& time;
    const platform::LogSink& log;
    std::string path;
    ScheduleReadReport& report;
    ScheduleReadDone done;
    ScheduleSource::Read read;
    std::optional<platform::FileStamp> after{}; // the path's stamp after the last failed read
    bool writing = false;
    int rereads = 0;
};

void Finish(Reading& reading)
{
    plist::ReadResult<plist::PropertyListDocument>& document = reading.read.document;
    if (Missing(document)) {
        reading.report.missing();
        return reading.done(std::nullopt);
    }
    if (!document) {
        reading.report.failed(reading.path, document.error().text(), reading.after, reading.log);
        return reading.done(std::nullopt);
    }
    reading.report.read(reading.path, reading.log);
    reading.done(std::move(document).optional());
}

// After a read: done, or a pause and another read.
void GoOn(const std::shared_ptr<Reading>& reading)
{
    const plist::ReadResult<plist::PropertyListDocument>& document = reading->read.document;
    if (document || Missing(document))
        return Finish(*reading);
    reading->after = reading->source.stamp(reading->path);
    // The file as the reader opened it, against the path now; a read that
    // failed before it had a file (no access) compares the path with
    // itself, and only a recent change counts.
    const std::optional<platform::FileStamp> before = reading->read.opened ? reading->read.opened : reading->after;
    const platform::Clock::time_point now = reading->time.now();
    if (reading->rereads == MostRereads || !EarlyInMinute(now + RereadPause))
        return Finish(*reading);
    reading->writing = BeingWritten(before, reading->after, now);
    reading->time.after(std::chrono::duration<double>(RereadPause).count(), [reading] {
        // A writer may rest between two writes longer than the read took,
        // and a file's time may lag the clock by a timer tick: whether the
        // file changed during the pause settles it.
        if (!reading->writing && reading->source.stamp(reading->path) == reading->after)
            return Finish(*reading);
        ++reading->rereads;
        reading->read = reading->source.read(reading->path);
        GoOn(reading);
    });
}

} // namespace

void ScheduleReadReport::failed(const std::string& path, const std::string& cause,
                                const std::optional<platform::FileStamp>& stamp, const platform::LogSink& log)
{
    Failure failure{path, cause, stamp};
    if (_said == failure)
        return;
    log("error: schedule " + path + " cannot be read: " + cause, platform::LogPriority::Error);
    _said = std::move(failure);
}

void ScheduleReadReport::read(const std::string& path, const platform::LogSink& log)
{
    if (!_said)
        return;
    log("schedule " + path + " can be read again", platform::LogPriority::Notice);
    _said.reset();
}

void ReadSchedule(ScheduleSource& source, PassTime& time, const platform::LogSink& log, const std::string& path,
                  ScheduleReadReport& report, ScheduleReadDone read)
{
    GoOn(std::make_shared<Reading>(Reading{source, time, log, path, report, std::move(read), source.read(path)}));
}
