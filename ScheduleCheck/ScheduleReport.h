#pragma once

#include "Editions.h"
#include "StartSearch.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// A job's last run as the journal holds it: when the helper started it, and
// how it ended: "finished", "exited with status N", "killed by signal
// SIGNAME", "running" (no ending yet, and the job still runs) or "unknown"
// (the journal holds no ending, and the job runs no more).
struct LastRun {
    Start start;
    std::string result;
    bool operator==(const LastRun&) const = default;
};

// What one job of a schedule will do.
struct JobReport {
    std::string key;
    std::optional<std::string> time; // the "time" text, none when there is no text
    // In plain words; none when there is no expression the helper can read
    // (the warnings say why).
    std::optional<std::string> meaning;
    std::optional<std::string> skipped; // the reason the helper logs when it skips the job
    std::vector<std::string> warnings{};
    std::vector<Start> next;
    bool neverDue = false;
    // The arguments the main application is started with; none when the job
    // has no "command" the helper can use.
    std::optional<std::vector<std::string>> command{};
    // "runMissed": a start it missed while no pass looked is made up once.
    bool runMissed = false;
    // Its last run, where the schedule's last runs were read (journalRead);
    // none when the journal holds no start of it.
    std::optional<LastRun> last{};
};

// The environment every job of a schedule starts with.
struct JobsEnvironment {
    enum class Kind {
        Inherited, // no "oci": the helper's own
        Replaced,  // exactly the variables "oci" names
        Unusable,  // "oci" is not a dictionary of texts: due jobs are skipped
    };
    Kind kind = Kind::Inherited;
    // The variables' names, never their values (an environment often holds
    // a password); for Replaced only.
    std::vector<std::string> names;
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
    JobsEnvironment environment{};
    // What concerns the schedule as a whole: keys the helper ignores, an
    // empty environment.
    std::vector<std::string> warnings{};
    // Whether its jobs' last runs were read from the journal: only for an
    // edition's schedule (whose helper is known), where the journal can be
    // read.
    bool journalRead = false;
};

// What a run took for given, as the helper takes it: the time zone and
// where it came from, the locale, its week and its calendar, and what is
// wrong with any of them.
struct Assumptions {
    std::string zone;       // "Europe/Berlin", "CET-1CEST,M3.5.0,M10.5.0/3", "UTC"
    std::string zoneSource; // "TZ" or "/etc/localtime"
    std::string locale;     // "de_DE"
    std::string weekStart;  // "Monday"
    std::string calendar;   // "gregorian", "persian", ...
    std::string calendarName; // "Gregorian calendar"
    std::vector<std::string> warnings{};
};

// 0 when every job is usable and due within the horizon, 1 when some job is
// skipped or never due, 2 when a schedule cannot be read.
[[nodiscard]] int ExitStatusOf(const std::vector<ScheduleReport>& reports);
