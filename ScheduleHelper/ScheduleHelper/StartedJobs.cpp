#include "StartedJobs.h"

#include "ScheduleJob.h"

#include "platform/Task.h"

void StartedJobs::add(int pid, std::string_view key)
{
    if (pid <= 0)
        return;
    // A process id is not handed out again before its process is reaped, so
    // an id still held belongs to a job whose ending was never seen.
    if (auto held = _slotOf.find(pid); held != _slotOf.end()) {
        _entries[held->second].pid = 0;
        _slotOf.erase(held);
    }
    // The ring grows as jobs start, up to Capacity slots; from then on its
    // next slot holds the oldest entry, if any is left there.
    if (_next == _entries.size())
        _entries.emplace_back();
    Entry& entry = _entries[_next];
    if (entry.pid != 0)
        _slotOf.erase(entry.pid);
    entry.pid = pid;
    if (key.size() > KeyBytes) {
        std::size_t cut = KeyBytes;
        while (cut > 0 && (static_cast<unsigned char>(key[cut]) & 0xC0) == 0x80)
            --cut; // not inside a UTF-8 character
        entry.key.assign(key.substr(0, cut)).append("...");
    } else {
        entry.key.assign(key);
    }
    _slotOf[pid] = _next;
    _next = (_next + 1) % Capacity;
}

std::optional<std::string> StartedJobs::take(int pid)
{
    auto held = _slotOf.find(pid);
    if (held == _slotOf.end())
        return std::nullopt;
    Entry& entry = _entries[held->second];
    _slotOf.erase(held);
    entry.pid = 0;
    std::string key;
    key.swap(entry.key);
    if (_slotOf.empty()) {
        // No job left running: give the ring back, so that a helper at rest
        // holds nothing for the jobs it once started.
        std::vector<Entry>().swap(_entries);
        _slotOf = {};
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
