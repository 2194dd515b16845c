#include "StartedJobs.h"

#include "ScheduleJob.h"

#include "platform/Task.h"

namespace {

// A key as it is kept: its first KeyBytes bytes (never cut inside a UTF-8
// character) and "...", or the whole key.
void Keep(std::string_view key, std::string& kept)
{
    if (key.size() <= StartedJobs::KeyBytes) {
        kept.assign(key);
        return;
    }
    std::size_t cut = StartedJobs::KeyBytes;
    while (cut > 0 && (static_cast<unsigned char>(key[cut]) & 0xC0) == 0x80)
        --cut;
    kept.assign(key.substr(0, cut)).append("...");
}

std::size_t HashOf(std::string_view key)
{
    return std::hash<std::string_view>{}(key);
}

} // namespace

void StartedJobs::forget(std::size_t slot)
{
    Entry& entry = _entries[slot];
    _slotOf.erase(entry.pid);
    if (const auto latest = _latestOf.find(HashOf(entry.key)); latest != _latestOf.end() && latest->second == slot)
        _latestOf.erase(latest);
    entry.pid = 0;
}

std::optional<StartedJobs::Running> StartedJobs::add(int pid, std::string_view key, platform::Clock::time_point started)
{
    if (pid <= 0)
        return std::nullopt;
    // A key is kept whole up to KeyBytes: only a longer one is cut.
    std::string cut;
    if (key.size() > KeyBytes) {
        Keep(key, cut);
        key = cut;
    }
    const std::size_t hash = HashOf(key);
    std::optional<Running> earlier;
    if (const auto latest = _latestOf.find(hash); latest != _latestOf.end()) {
        const Entry& entry = _entries[latest->second];
        if (entry.pid != 0 && entry.key == key)
            earlier = Running{entry.pid, entry.started};
    }
    // A process id is not handed out again before its process is reaped, so
    // an id still held belongs to a job whose ending was never seen.
    if (auto held = _slotOf.find(pid); held != _slotOf.end())
        forget(held->second);
    // The ring grows as jobs start, up to Capacity slots; from then on its
    // next slot holds the oldest entry, if any is left there.
    if (_next == _entries.size())
        _entries.emplace_back();
    if (_entries[_next].pid != 0)
        forget(_next);
    Entry& entry = _entries[_next];
    entry.pid = pid;
    entry.started = started;
    entry.key.assign(key);
    _slotOf[pid] = _next;
    _latestOf[hash] = _next;
    _next = (_next + 1) % Capacity;
    return earlier;
}

std::optional<std::string> StartedJobs::take(int pid)
{
    auto held = _slotOf.find(pid);
    if (held == _slotOf.end())
        return std::nullopt;
    const std::size_t slot = held->second;
    forget(slot);
    std::string key;
    key.swap(_entries[slot].key);
    if (_slotOf.empty()) {
        // No job left running: give the ring back, so that a helper at rest
        // holds nothing for the jobs it once started.
        std::vector<Entry>().swap(_entries);
        _slotOf = {};
        _latestOf = {};
        _next = 0;
    }
    return key;
}

JobEnding DescribeJobEnding(const std::optional<std::string>& key, int pid, int waitStatus)
{
    std::string job = key ? "job " + QuotedJobKey(*key) + " (pid " + std::to_string(pid) + ")"
                          : "job (pid " + std::to_string(pid) + ")";
    const platform::ChildEnding ending = platform::ReadWaitStatus(waitStatus);
    if (ending.killed)
        return {job + " was killed by signal " + platform::SignalName(ending.code), platform::LogPriority::Warning};
    if (ending.code == 0)
        return {job + " finished", platform::LogPriority::Info};
    return {job + " exited with status " + std::to_string(ending.code), platform::LogPriority::Warning};
}
