#pragma once

#include "ScheduleReport.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The reports for a person: first what the run assumed (zone, locale, week,
// calendar); then per schedule the jobs' environment, a table of key, time,
// next starts (with the locale's weekday name) and notes, each job's
// arguments under its row, then one line per warning, the locale's notes
// once. Colour only when asked for.
struct TextOutputStyle {
    bool colour = false;
    // The locale's abbreviated weekday name of a local day (days since 1970-01-01).
    std::function<std::string(std::int64_t)> weekdayName;
};
[[nodiscard]] std::string ReportsAsText(const Assumptions& assumed, const std::vector<ScheduleReport>& reports,
                                        const TextOutputStyle& style);

// An argument as a person reads it in a list: as it is when it is a plain
// word, else in double quotes with '"' and '\' escaped; control characters
// as \xNN either way.
[[nodiscard]] std::string ArgumentText(std::string_view argument);
