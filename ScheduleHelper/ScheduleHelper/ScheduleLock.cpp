#include "ScheduleLock.h"

#include "platform/Folders.h"
#include "platform/InstanceLock.h"
#include "platform/Paths.h"

std::optional<std::string> ScheduleLockPath(ServerType serverType)
{
    auto appID = AppIDByServerType(serverType);
    auto container = platform::ContainerFolderPath();
    if (!appID || !container)
        return std::nullopt;
    return platform::AppendPathComponent(*container, *appID + ".lock");
}

HelperStart ClaimSchedule(ServerType serverType, const PriorityLog& log)
{
    auto appID = AppIDByServerType(serverType);
    if (!appID)
        return HelperStart::Run; // no edition: the first pass says so and the helper idles

    const std::string noLock = "error: cannot take the lock of ScheduleHelper for " + *appID + " (";
    const std::string runningAnyway = "); running without it";
    auto path = ScheduleLockPath(serverType);
    if (!path) {
        log(noLock + "no data home: neither XDG_DATA_HOME nor a home folder" + runningAnyway,
            platform::LogPriority::Error);
        return HelperStart::Run;
    }
    if (platform::Status folder = platform::CreateContainerFolder(); !folder) {
        log(noLock + folder.description() + runningAnyway, platform::LogPriority::Error);
        return HelperStart::Run;
    }
    platform::InstanceLock lock = platform::AcquireInstanceLock(*path);
    switch (lock.state) {
    case platform::InstanceLock::State::Held:
        return HelperStart::Run;
    case platform::InstanceLock::State::HeldElsewhere: {
        std::string notice = "another ScheduleHelper for " + *appID + " is running";
        if (lock.holder > 0)
            notice += " (pid " + std::to_string(lock.holder) + ")";
        log(notice, platform::LogPriority::Notice);
        return HelperStart::Leave;
    }
    case platform::InstanceLock::State::Unavailable:
        break;
    }
    log(noLock + lock.problem.description() + runningAnyway, platform::LogPriority::Error);
    return HelperStart::Run;
}
