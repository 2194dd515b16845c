#pragma once

#include "platform/Clock.h"
#include "platform/Log.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The jobs this helper started and has not yet seen end, by process id, so
// that an ending can name its job. Bounded: it holds at most Capacity jobs
// and, when full, forgets the job started longest ago that is still
// running, whose ending is then said without its key. A job that never ends
// thus costs one entry, and however many jobs start, no more than Capacity
// entries (each key kept to its first KeyBytes bytes) are ever held; when
// no job is left running, nothing is.
class StartedJobs {
public:
    static constexpr std::size_t Capacity = 4096;
    static constexpr std::size_t KeyBytes = 256;

    // A start of the job with this key that is still running (as far as
    // kept): its process id and the minute it was started in.
    struct Running {
        int pid = 0;
        platform::Clock::time_point started;
    };
    // Notes the start, and answers the latest earlier start of the same job
    // that was still running then, if any.
    std::optional<Running> add(int pid, std::string_view key, platform::Clock::time_point started = {});
    // The key of the job with this process id, forgotten as it is answered;
    // none for a process that was never added or was dropped.
    [[nodiscard]] std::optional<std::string> take(int pid);
    [[nodiscard]] std::size_t size() const { return _held; }

private:
    auto pidHome() const;
    auto keyHome() const;
    auto holdsKey(std::size_t hash, std::string_view key) const;
    // Lets go of the entry in the slot (its key is kept until overwritten).
    void forget(std::size_t slot);

    struct Entry {
        int pid = 0; // 0: free
        std::string key;
        std::size_t hash = 0; // of the key
        platform::Clock::time_point started;
    };
    // An open-addressed table of ring slots (each slot + 1; 0 marks a free
    // cell), kept under two thirds full and doubled as it fills: a start
    // or an ending costs no allocation of its own.
    class SlotTable {
    public:
        // The cell that holds a slot for which `is` answers true, or the free
        // cell where such a slot goes; the table must not be empty.
        template <typename Is>
        std::size_t find(std::size_t hash, Is is) const;
        // Puts slot in the free cell found for it, growing the table first
        // when it would be too full (homeOf gives a held slot's hash).
        template <typename HomeOf>
        void put(std::size_t hash, std::uint32_t slot, HomeOf homeOf);
        // Frees a cell, moving up the cells after it that would be lost.
        template <typename HomeOf>
        void erase(std::size_t cell, HomeOf homeOf);
        std::uint32_t& at(std::size_t cell) { return _cells[cell]; }
        bool empty() const { return _cells.empty(); }
        void clear() { std::vector<std::uint32_t>().swap(_cells), _count = 0; }

    private:
        std::vector<std::uint32_t> _cells;
        std::size_t _count = 0;
    };
    std::vector<Entry> _entries; // a ring in order of starting
    std::size_t _next = 0;
    std::size_t _held = 0;  // entries with a process
    SlotTable _slotOf;      // every held entry, by process id
    SlotTable _latestOf;    // the latest start of each key still held, by the key's hash
};

// The log line of a job's ending, from its waitpid status: status 0 is a
// plain "finished" (info); another status or a signal is a warning. A job
// whose key is not known is said without it.
struct JobEnding {
    std::string message;
    platform::LogPriority priority;
};
[[nodiscard]] JobEnding DescribeJobEnding(const std::optional<std::string>& key, int pid, int waitStatus);
