#include "SHAppDelegate.h"

#include "CommandFile.h"
#include "ScheduleLock.h"

#include "platform/Log.h"
#include "platform/RunLoop.h"

void SHAppDelegate::applicationDidFinishLaunching()
{
    // One helper per schedule: a second one (the session's autostart beside
    // the service manager, or a start by hand) leaves before its first pass,
    // with status 0, so that a service manager does not start it again.
    auto log = [this](std::string_view line, platform::LogPriority priority) {
        if (_services.log)
            _services.log(line);
        else
            platform::Log(line, priority);
    };
    if (ClaimSchedule(_services.serverType(), log) == HelperStart::Leave) {
        platform::Application::shared().terminate();
        return;
    }
    loadSchedule();
}

void SHAppDelegate::loadSchedule()
{
    auto delay = RunSchedulePass(_services, _problems);
    if (!delay)
        return; // no edition: the cycle ends here
    platform::RunLoop::main().scheduleTimer(*delay, [this] { loadSchedule(); });
}

void SHAppDelegate::writeCmdFile(std::optional<std::string> text)
{
    WriteCommandFile(_services.serverType(), text);
}
