#include "ScheduleRead.h"

#include "SchedulePass.h"

#include <cerrno>
#include <chrono>

namespace {

constexpr auto RereadPause = std::chrono::milliseconds(500);
constexpr auto RecentChange = std::chrono::seconds(2); // a change this recent may be a write going on
constexpr auto RereadWindow = std::chrono::seconds(6); // re-reads happen in these first seconds of a minute
constexpr int MostRereads = 8;

bool Missing(const plist::ReadResult<plist::PropertyListDocument>& result)
{
    return !result && result.error().code == ENOENT;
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

// The stamp of the file a failed read opened, or `otherwise` when it opened none.
std::optional<platform::FileStamp> OpenedFileStamp(const plist::ReadError& error,
                                                   const std::optional<platform::FileStamp>& otherwise)
{
    if (!error.file)
        return otherwise;
    return platform::FileStamp{error.file->device, error.file->inode, error.file->size, error.file->modified};
}

bool EarlyInMinute(platform::Clock::time_point moment)
{
    return moment - std::chrono::floor<std::chrono::minutes>(moment) < RereadWindow;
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

std::optional<plist::PropertyListDocument> ReadSchedule(const PassServices& services, const std::string& path,
                                                        ScheduleReadReport& report)
{
    plist::ReadResult<plist::PropertyListDocument> result = services.readSchedule(path);
    std::optional<platform::FileStamp> after;
    for (int reread = 0; !result && !Missing(result); ++reread) {
        after = services.fileStamp(path);
        // The file as the reader opened it, against the path now; a read
        // that failed before it had a file (no access) compares the path
        // with itself, and only a recent change counts.
        const std::optional<platform::FileStamp> before = OpenedFileStamp(result.error(), after);
        const platform::Clock::time_point now = services.now();
        if (reread == MostRereads || !EarlyInMinute(now + RereadPause))
            break;
        const bool writing = BeingWritten(before, after, now);
        services.pause(std::chrono::duration<double>(RereadPause).count());
        // A writer may rest between two writes longer than the read took,
        // and a file's time may lag the clock by a timer tick: whether the
        // file changed during the pause settles it.
        if (!writing && services.fileStamp(path) == after)
            break;
        result = services.readSchedule(path);
    }
    if (Missing(result)) {
        report.missing();
        return std::nullopt;
    }
    if (!result) {
        report.failed(path, result.error().text(), after, services.log);
        return std::nullopt;
    }
    report.read(path, services.log);
    return std::move(result).optional();
}
