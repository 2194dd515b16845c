#include "SHAppDelegate.h"

#include "CommandFile.h"
#include "LocalTime.h"
#include "ScheduleLock.h"

#include "platform/FileManager.h"
#include "platform/Folders.h"
#include "platform/JobScopes.h"
#include "platform/RunLoop.h"

#include <memory>

SHAppDelegate::SHAppDelegate(ServerType serverType)
{
    _services.serverType = [serverType] { return serverType; };
    // Each started job into a scope of its own, where a user manager answers.
    if (auto appID = AppIDByServerType(serverType)) {
        auto scopes = std::make_shared<platform::JobScopes>(HelperName, *appID);
        _services.placeJobs = [this, scopes](const std::vector<platform::StartedJob>& jobs) {
            scopes->place(jobs, _services.log);
        };
    }
}

Locations SHAppDelegate::locations() const
{
    return {_services.serverType(), platform::UserDataHome(), _services.bundlePath()};
}

void SHAppDelegate::applicationDidFinishLaunching()
{
    // One helper per schedule: a second one (the session's autostart beside
    // the service manager, or a start by hand) leaves before its first pass,
    // with status 0, so that a service manager does not start it again.
    const HelperStart start = ClaimSchedule(locations(), _services.log);
    if (start == HelperStart::Leave) {
        platform::Application::shared().terminate();
        return;
    }
    // The minute of the last pass that started jobs, kept beside the lock by
    // its holder; a helper without the lock remembers it for itself.
    if (start == HelperStart::Run)
        _memory.minutes = MinuteRecord(locations().minuteRecordPath());
    if (AppIDByServerType(_services.serverType())) {
        logLaunch();
        platform::RunLoop& loop = platform::RunLoop::main();
        loop.setChildEnded([this](int pid, int waitStatus) { jobEnded(pid, waitStatus); });
        (void)WatchHelperZone(loop);
    }
    loadSchedule();
}

void SHAppDelegate::logLaunch() const
{
    const Locations here = locations();
    const std::string executable = here.mainExecutable();
    _services.log("ScheduleHelper " SCHEDULE_HELPER_VERSION " for " + AppIDByServerType(here.edition).value_or("")
                      + ", schedule " + here.schedulePath().value_or("(none: no data home)") + ", executable "
                      + executable,
                  platform::LogPriority::Info);
    if (!platform::FileExistsAtPath(executable))
        _services.log("executable " + executable + " does not exist: due jobs cannot be started",
                      platform::LogPriority::Warning);
}

void SHAppDelegate::jobEnded(int pid, int waitStatus)
{
    const JobEnding ending = DescribeJobEnding(_memory.started.take(pid), pid, waitStatus);
    _services.log(ending.message, ending.priority);
}

void SHAppDelegate::loadSchedule()
{
    auto delay = RunSchedulePass(_services, _memory);
    if (!delay)
        return; // no edition: the cycle ends here
    platform::RunLoop::main().scheduleTimer(*delay, [this] { loadSchedule(); });
}

void SHAppDelegate::writeCmdFile(std::optional<std::string> text)
{
    WriteCommandFile(locations(), text, _services.log);
}
