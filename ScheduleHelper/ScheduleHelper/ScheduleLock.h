#pragma once

#include "Locations.h"

#include "platform/Log.h"

// One helper per schedule. A schedule is an edition's in one data home, so
// the lock is a file in the helper's container folder under that data home,
// named after the edition's application identifier (Locations::lockPath).
// Helpers of other editions, or over other data homes, lock other files.

// Whether a helper that has just launched goes on to run its schedule.
enum class HelperStart {
    Run,         // this helper holds the schedule's lock
    RunUnlocked, // the lock cannot be had: run all the same, keeping nothing beside it
    Leave,       // another helper runs this schedule: start nothing, end with status 0
};

// Takes the schedule's lock for the life of the process. Another helper
// holding it: one notice naming it, and Leave. The lock cannot be had at all
// (no data home, a container folder that cannot be made, a file system
// without locks): one error line, and RunUnlocked, since a schedule whose jobs might
// start twice if a second helper comes is better than one that never runs.
// Server type 0 runs no schedule and takes no lock.
[[nodiscard]] HelperStart ClaimSchedule(const Locations& locations, const platform::LogSink& log);
