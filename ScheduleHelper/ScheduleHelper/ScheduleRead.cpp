#include "ScheduleRead.h"

#include <cerrno>
#include <chrono>
#include <memory>

namespace {

constexpr auto Pause = std::chrono::duration<double>(ScheduleReading::RereadPause);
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

// Waits for the next re-read, and the one after it while they are due.
void WaitAgain(const std::shared_ptr<std::pair<ScheduleReading, ScheduleReadDone>>& waiting)
{
    waiting->first.time().after(ScheduleReading::RereadPause, [waiting] {
        ScheduleReading& reading = waiting->first;
        if (reading.readAgain() && reading.rereadDue())
            return WaitAgain(waiting);
        waiting->second(reading.finish());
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

void ScheduleReadReport::readAgain(const std::string& path, const platform::LogSink& log)
{
    log("schedule " + path + " can be read again", platform::LogPriority::Notice);
    _said.reset();
}

[[gnu::hot]] ScheduleReading::ScheduleReading(ScheduleSource& source, PassTime& time, const platform::LogSink& log,
                                 const std::string& path, ScheduleReadReport& report)
    : _source(source)
    , _time(time)
    , _log(log)
    , _path(path)
    , _report(report)
    , _read(source.read(path))
{
}

[[gnu::hot]] bool ScheduleReading::rereadDue()
{
    const plist::ReadResult<plist::PropertyListDocument>& document = _read.document;
    if (document || Missing(document))
        return false;
    _after = _source.stamp(_path);
    // The file as the reader opened it, against the path now; a read that
    // failed before it had a file (no access) compares the path with
    // itself, and only a recent change counts.
    const std::optional<platform::FileStamp> before = _read.opened ? _read.opened : _after;
    const platform::Clock::time_point now = _time.now();
    if (_rereads == MostRereads || !EarlyInMinute(now + std::chrono::duration_cast<platform::Clock::duration>(Pause)))
        return false;
    _writing = BeingWritten(before, _after, now);
    return true;
}

bool ScheduleReading::readAgain()
{
    // A writer may rest between two writes longer than the read took, and a
    // file's time may lag the clock by a timer tick: whether the file
    // changed during the pause settles it.
    if (!_writing && _source.stamp(_path) == _after)
        return false;
    ++_rereads;
    _read = _source.read(_path);
    return true;
}

[[gnu::hot]] std::optional<plist::PropertyListDocument> ScheduleReading::finish()
{
    plist::ReadResult<plist::PropertyListDocument>& document = _read.document;
    if (Missing(document)) {
        _report.missing();
        return std::nullopt;
    }
    if (!document) {
        _report.failed(_path, document.error().text(), _after, _log);
        return std::nullopt;
    }
    _report.read(_path, _log);
    return std::move(document).optional();
}

void WaitForSchedule(ScheduleReading reading, ScheduleReadDone done)
{
    WaitAgain(std::make_shared<std::pair<ScheduleReading, ScheduleReadDone>>(std::move(reading), std::move(done)));
}
