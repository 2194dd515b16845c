#include "StartedJobs.h"

#include "ScheduleJob.h"

#include <csignal>
#include <cstring>

#include <sys/wait.h>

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

std::string SignalName(int signal)
{
    if (const char* name = sigabbrev_np(signal))
        return std::string("SIG") + name;
    // Real-time signals have no names of their own; they are counted from
    // SIGRTMIN, as kill -l writes them.
    if (signal > SIGRTMIN && signal <= SIGRTMAX)
        return "SIGRTMIN+" + std::to_string(signal - SIGRTMIN);
    if (signal == SIGRTMIN)
        return "SIGRTMIN";
    return std::to_string(signal);
}

JobEnding DescribeJobEnding(const std::optional<std::string>& key, int pid, int waitStatus)
{
    std::string job = key ? "job " + QuotedJobKey(*key) + " (pid " + std::to_string(pid) + ")"
                          : "job (pid " + std::to_string(pid) + ")";
    if (WIFSIGNALED(waitStatus))
        return {job + " was killed by signal " + SignalName(WTERMSIG(waitStatus)), platform::LogPriority::Warning};
    const int status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : waitStatus;
    if (status == 0)
        return {job + " finished", platform::LogPriority::Info};
    return {job + " exited with status " + std::to_string(status), platform::LogPriority::Warning};
}
