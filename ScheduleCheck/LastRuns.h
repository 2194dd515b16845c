#pragma once

#include "ScheduleReport.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The last run of some jobs, learned from the helper's own lines told newest
// first: its start line (`started job "<key>" (pid <pid>)`, with whatever may
// follow) and the ending line of that pid said after it (`job "<key>" (pid
// <pid>) finished`, `... exited with status <n>`, `... was killed by signal
// <name>`, or the same without the key). An ending belongs to the nearest
// start of its pid before it, so that a pid used again by a later job never
// lends that job's ending to an earlier one.
class LastRunFinder {
public:
    // A job's last start: when it was said (microseconds since the epoch),
    // its pid, and how it ended; none when no ending was said after it.
    struct Found {
        std::int64_t said = 0;
        int pid = 0;
        std::optional<std::string> ending;
    };

    explicit LastRunFinder(const std::vector<std::string>& keys);

    // One line of the helper and when it was said, older than every line
    // told before; answers whether older lines are still wanted (some key
    // has no start yet).
    bool see(std::string_view message, std::int64_t said);

    // The last start of each key, in the order given; none for a key of
    // which no start was told.
    [[nodiscard]] const std::vector<std::optional<Found>>& found() const { return _found; }

private:
    std::unordered_map<std::string, std::size_t> _wanted; // by the key as the lines quote it
    std::vector<std::optional<Found>> _found;
    std::size_t _missing = 0;
    std::unordered_map<int, std::string> _endings; // by pid: the ending said after the lines told so far
};

// The result a start comes to: its ending as the report words it
// ("killed by signal SIGSEGV" for "was killed by signal SIGSEGV"), else
// "running" when the job still runs, else "unknown".
[[nodiscard]] std::string RunResult(const LastRunFinder::Found& found, bool stillRunning);

// The last runs of every edition's schedule whose jobs can be known, from
// the journal of the edition's helper unit (its start and ending lines), in
// the reports; a journal that cannot be read is said once among `warnings`
// and leaves the reports as they are.
void ReadLastRuns(std::vector<ScheduleReport>& reports, std::vector<std::string>& warnings);
