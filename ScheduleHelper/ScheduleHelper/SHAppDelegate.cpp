#include "SHAppDelegate.h"

#include "CommandFile.h"

#include "platform/RunLoop.h"

void SHAppDelegate::applicationDidFinishLaunching()
{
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
