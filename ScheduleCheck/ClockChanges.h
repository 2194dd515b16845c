#pragma once

#include "CalendarDays.h"
#include "FieldSets.h"
#include "LocalClock.h"

#include <cstdint>
#include <string>
#include <vector>

// What the local clock's changes between two instants do to a job, one line
// per change and local day, dated: a minute the clocks show twice when they
// go back is a start twice ("starts twice on 2026-10-25 (02:30 comes twice
// when the clocks go back)"), a minute they skip when they go forward is no
// start ("does not start on 2027-03-28 (02:30 does not exist that day)").
// All the job's minutes that one change touches make one line, so a job that
// runs every minute of an hour is told about the hour once.
[[nodiscard]] std::vector<std::string> ClockChangeWarnings(const FieldSets& sets, const LocalClock& clock,
                                                           CalendarDays& days, std::int64_t from, std::int64_t until);

// The instant one year of the local calendar after `from` (the 28th of
// February for the 29th).
[[nodiscard]] std::int64_t OneYearAfter(const LocalClock& clock, std::int64_t from);
