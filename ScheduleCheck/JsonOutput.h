#pragma once

#include "ScheduleReport.h"

#include <string>
#include <vector>

// The reports as one JSON document for tools:
// {"assumed": {"zone", "zoneSource", "locale", "weekStart", "calendar", "warnings": [...]},
//  "schedules": [{"path", "edition" (number or null), "error" (text or null),
//   "environment" (null, or the names "oci" gives, never a value), "warnings": [...],
//   "jobs": [{"key", "time" (text or null), "meaning", "skipped" (text or null),
//   "warnings": [...], "next": ["2026-10-25T02:30+02:00", ...], "command" ([...] or null),
//   and where the schedule's last runs were read: "last" ({"start": "2026-10-25T02:30:01+02:00",
//   "result": "finished"} or null), "output" (the command that shows the job's output)}]}]}
// A schedule's locale notes are among the warnings of the job they go with.
[[nodiscard]] std::string ReportsAsJson(const Assumptions& assumed, const std::vector<ScheduleReport>& reports);

// A JSON string: quotes, backslashes and control characters escaped, and a
// byte that is not part of valid UTF-8 written as U+FFFD.
[[nodiscard]] std::string JsonString(std::string_view text);
