/*
 * Settles whether a newly launched helper runs its schedule, by working out the lock's path,
 * making its folder and then trying the lock, which needs that folder to exist. A failure at any
 * of these steps is logged and lets the helper run unlocked; only a lock held elsewhere makes it
 * leave.
 */
#include "ScheduleLock.h"

#include "platform/InstanceLock.h"

HelperStart ClaimSchedule(const Locations& locations, const platform::LogSink& log)
{
    auto appID = AppIDByServerType(locations.edition);
    // Run without a held lock: such an edition has no minute record path either, so the caller's
    // record stays in memory.
    if (!appID)
        return HelperStart::Run; // no edition: the first pass says so and the helper idles

    const std::string noLock = "error: cannot take the lock of ScheduleHelper for " + *appID + " (";
    const std::string runningAnyway = "); running without it";
    auto path = locations.lockPath();
    if (!path) {
        log(noLock + "no data home: neither XDG_DATA_HOME nor a home folder" + runningAnyway,
            platform::LogPriority::Error);
        return HelperStart::RunUnlocked;
    }
    if (platform::Status folder = CreateContainerFolder(locations); !folder) {
        log(noLock + folder.description() + runningAnyway, platform::LogPriority::Error);
        return HelperStart::RunUnlocked;
    }
    platform::InstanceLock lock = platform::AcquireInstanceLock(*path);
    switch (lock.state) {
    case platform::InstanceLock::State::Held:
        return HelperStart::Run;
    case platform::InstanceLock::State::HeldElsewhere: {
        std::string notice = "another ScheduleHelper for " + *appID + " is running";
        // Without a positive process id the notice leaves the holder out.
        if (lock.holder > 0)
            notice += " (pid " + std::to_string(lock.holder) + ")";
        log(notice, platform::LogPriority::Notice);
        return HelperStart::Leave;
    }
    case platform::InstanceLock::State::Unavailable:
        break;
    }
    log(noLock + lock.problem.description() + runningAnyway, platform::LogPriority::Error);
    return HelperStart::RunUnlocked;
}
