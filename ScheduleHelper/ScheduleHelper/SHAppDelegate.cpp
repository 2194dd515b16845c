#include "SHAppDelegate.h"

#include "CommandFile.h"
#include "LocalTime.h"
#include "ScheduleLock.h"

#include "platform/FileManager.h"
#include "platform/RunLoop.h"

struct SHAppDelegate::Services {
    explicit Services(ServerType serverType) : launcher(AppIDByServerType(serverType)) {}

    ScheduleFiles files;
    HelperPassTime time;
    SessionJobLauncher launcher;
};

SHAppDelegate::SHAppDelegate(ServerType serverType)
    : _where(LocationsOf(serverType))
    , _services(std::make_unique<Services>(serverType))
    , _seams{_services->files, _services->time, _services->launcher, platform::Log}
{
}

SHAppDelegate::SHAppDelegate(Locations where, PassSeams seams)
    : _where(std::move(where))
    , _seams(std::move(seams))
{
}

SHAppDelegate::~SHAppDelegate() = default;

void SHAppDelegate::applicationDidFinishLaunching()
{
    // One helper per schedule: a second one (the session's autostart beside
    // the service manager, or a start by hand) leaves before its first pass,
    // with status 0, so that a service manager does not start it again.
    const HelperStart start = ClaimSchedule(_where, _seams.log);
    if (start == HelperStart::Leave) {
        platform::Application::shared().terminate();
        return;
    }
    // The minute of the last pass that started jobs, kept beside the lock by
    // its holder; a helper without the lock remembers it for itself.
    if (start == HelperStart::Run)
        _memory.minutes = MinuteRecord(_where.minuteRecordPath());
    if (AppIDByServerType(_where.edition)) {
        logLaunch();
        platform::RunLoop& loop = platform::RunLoop::main();
        loop.setChildEnded([this](int pid, int waitStatus) { jobEnded(pid, waitStatus); });
        (void)WatchHelperZone(loop);
    }
    loadSchedule();
}

void SHAppDelegate::applicationWillTerminate()
{
    _memory.minutes.keep(_seams.log);
}

void SHAppDelegate::logLaunch() const
{
    const std::string executable = _where.mainExecutable();
    _seams.log("ScheduleHelper " SCHEDULE_HELPER_VERSION " for " + AppIDByServerType(_where.edition).value_or("")
                   + ", schedule " + _where.schedulePath().value_or("(none: no data home)") + ", executable "
                   + executable,
               platform::LogPriority::Info);
    if (!platform::FileExistsAtPath(executable))
        _seams.log("executable " + executable + " does not exist: due jobs cannot be started",
                   platform::LogPriority::Warning);
}

void SHAppDelegate::jobEnded(int pid, int waitStatus)
{
    const JobEnding ending = DescribeJobEnding(_memory.started.take(pid), pid, waitStatus);
    _seams.log(ending.message, ending.priority);
}

[[gnu::hot]] void SHAppDelegate::loadSchedule()
{
    RunSchedulePass(_where, _seams, _memory, [this](std::optional<double> delay) {
        if (delay) // none: no edition, and the cycle ends here
            platform::RunLoop::main().scheduleTimer(*delay, [this] { loadSchedule(); });
    });
}

void SHAppDelegate::writeCmdFile(std::optional<std::string> text)
{
    WriteCommandFile(_where, text, _seams.log);
}
