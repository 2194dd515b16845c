#pragma once

#include "ScheduleJob.h"

#include "plist/PropertyListDocument.h"

#include <string>
#include <string_view>
#include <vector>

// The keys of a schedule and of its jobs that the helper ignores, one
// warning each, with the key it was perhaps meant as when one differs from
// it only in case: 'key "Time" is ignored; did you mean "time"?'. The
// helper says these, and schedule-check shows them, in the same words.

// Of the schedule's top level, where the helper reads only "Jobs" and "oci".
[[nodiscard]] std::vector<std::string> ScheduleKeyWarnings(plist::PropertyListNode schedule);

// Whether the schedule's top level holds other keys than those: the warnings
// above are to be made only then, which spares every pass over a schedule
// without them the making.
[[nodiscard]] inline bool ScheduleHasOtherKeys(plist::PropertyListNode schedule)
{
    for (const plist::PropertyListEntry& entry : schedule.entries())
        if (entry.key != schedule_key::Jobs && entry.key != schedule_key::Oci)
            return true;
    return false;
}

// Of a job's entry, where the helper reads only "time", "command" and
// "runMissed", which must be true or false.
[[nodiscard]] std::vector<std::string> JobKeyWarnings(plist::PropertyListNode entry);

// A job's "runMissed" that is no boolean: the job runs, but never makes up a
// start it missed.
inline constexpr std::string_view RunMissedNotBoolean = "\"runMissed\" is not true or false; it counts as false";
