#pragma once

#include "ScheduleReport.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The reports for a person: per schedule a table of key, time, next starts
// (with the locale's weekday name) and notes, then one line per warning, the
// locale's notes once. Colour only when asked for.
struct TextOutputStyle {
    bool colour = false;
    // The locale's abbreviated weekday name of a local day (days since 1970-01-01).
    std::function<std::string(std::int64_t)> weekdayName;
};
[[nodiscard]] std::string ReportsAsText(const std::vector<ScheduleReport>& reports, const TextOutputStyle& style);
