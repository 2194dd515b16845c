#pragma once

#include "Editions.h"
#include "StartSearch.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// What one job of a schedule will do.
struct JobReport {
    std::string key;
    std::optional<std::string> time; // the "time" text, none when there is no text
    std::string meaning;             // in plain words; "" for a job the helper cannot use
    std::optional<std::string> skipped; // the reason the helper logs when it skips the job
    std::vector<std::string> warnings;
    std::vector<Start> next;
    bool neverDue = false;
};

// What one schedule will do, or why it cannot be read.
struct ScheduleReport {
    std::string path;
    std::optional<ServerType> edition;
    std::optional<std::string> error;
    std::vector<JobReport> jobs; // in key order
    // What the user's locale changes, said once per schedule: each note goes
    // with the first job (by key) whose expression it concerns.
    struct LocaleNote {
        std::string text;
        std::size_t job;
    };
    std::vector<LocaleNote> localeNotes;
};

// 0 when every job is usable and due within the horizon, 1 when some job is
// skipped or never due, 2 when a schedule cannot be read.
[[nodiscard]] int ExitStatusOf(const std::vector<ScheduleReport>& reports);
