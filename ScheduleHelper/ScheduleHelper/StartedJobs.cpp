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

std::size_t HashOf(int pid)
{
    return static_cast<std::size_t>(static_cast<std::uint32_t>(pid)) * 0x9E3779B97F4A7C15u >> 16;
}

constexpr std::size_t FirstCells = 16;

} // namespace

template <typename Is>
std::size_t StartedJobs::SlotTable::find(std::size_t hash, Is is) const
{
    const std::size_t mask = _cells.size() - 1;
    std::size_t cell = hash & mask;
    while (_cells[cell] != 0 && !is(_cells[cell] - 1))
        cell = (cell + 1) & mask;
    return cell;
}

template <typename HomeOf>
void StartedJobs::SlotTable::put(std::size_t hash, std::uint32_t slot, HomeOf homeOf)
{
    if (_cells.empty() || (_count + 1) * 3 > _cells.size() * 2) {
        std::vector<std::uint32_t> cells(_cells.empty() ? FirstCells : 2 * _cells.size(), 0);
        cells.swap(_cells);
        const std::size_t mask = _cells.size() - 1;
        for (const std::uint32_t held : cells) {
            if (held == 0)
                continue;
            std::size_t cell = homeOf(held - 1) & mask;
            while (_cells[cell] != 0)
                cell = (cell + 1) & mask;
            _cells[cell] = held;
        }
    }
    _cells[find(hash, [](std::uint32_t) { return false; })] = slot + 1;
    ++_count;
}

template <typename HomeOf>
void StartedJobs::SlotTable::erase(std::size_t cell, HomeOf homeOf)
{
    // Linear probing without markers of the erased: a later cell whose home
    // lies at or before the hole (going round) moves into it.
    const std::size_t mask = _cells.size() - 1;
    std::size_t hole = cell;
    for (std::size_t next = (hole + 1) & mask; _cells[next] != 0; next = (next + 1) & mask) {
        const std::size_t home = homeOf(_cells[next] - 1) & mask;
        if (((next - home) & mask) >= ((next - hole) & mask)) {
            _cells[hole] = _cells[next];
            hole = next;
        }
    }
    _cells[hole] = 0;
    --_count;
}

// Where a held slot belongs in each table, and whether it holds a key.
auto StartedJobs::pidHome() const
{
    return [this](std::uint32_t held) { return HashOf(_entries[held].pid); };
}

auto StartedJobs::keyHome() const
{
    return [this](std::uint32_t held) { return _entries[held].hash; };
}

auto StartedJobs::holdsKey(std::size_t hash, std::string_view key) const
{
    return [this, hash, key](std::uint32_t held) { return _entries[held].hash == hash && _entries[held].key == key; };
}

void StartedJobs::forget(std::size_t slot)
{
    Entry& entry = _entries[slot];
    _slotOf.erase(_slotOf.find(HashOf(entry.pid), [&](std::uint32_t held) { return held == slot; }), pidHome());
    const std::size_t latest = _latestOf.find(entry.hash, holdsKey(entry.hash, entry.key));
    if (_latestOf.at(latest) == slot + 1)
        _latestOf.erase(latest, keyHome());
    entry.pid = 0;
    --_held;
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
    const auto sameKey = holdsKey(hash, key);
    std::optional<Running> earlier;
    if (!_latestOf.empty()) {
        if (const std::uint32_t held = _latestOf.at(_latestOf.find(hash, sameKey)); held != 0)
            earlier = Running{_entries[held - 1].pid, _entries[held - 1].started};
    }
    // A process id is not handed out again before its process is reaped, so
    // an id still held belongs to a job whose ending was never seen.
    if (!_slotOf.empty()) {
        const std::size_t cell
            = _slotOf.find(HashOf(pid), [&](std::uint32_t held) { return _entries[held].pid == pid; });
        if (const std::uint32_t held = _slotOf.at(cell); held != 0)
            forget(held - 1);
    }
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
    entry.hash = hash;
    const auto slot = static_cast<std::uint32_t>(_next);
    _slotOf.put(HashOf(pid), slot, pidHome());
    const std::size_t latest = _latestOf.empty() ? 0 : _latestOf.find(hash, sameKey);
    if (!_latestOf.empty() && _latestOf.at(latest) != 0)
        _latestOf.at(latest) = slot + 1;
    else
        _latestOf.put(hash, slot, keyHome());
    ++_held;
    _next = (_next + 1) % Capacity;
    return earlier;
}

std::optional<std::string> StartedJobs::take(int pid)
{
    if (_slotOf.empty() || pid <= 0)
        return std::nullopt;
    const std::uint32_t held
        = _slotOf.at(_slotOf.find(HashOf(pid), [&](std::uint32_t slot) { return _entries[slot].pid == pid; }));
    if (held == 0)
        return std::nullopt;
    const std::size_t slot = held - 1;
    forget(slot);
    std::string key;
    key.swap(_entries[slot].key);
    if (_held == 0) {
        // No job left running: give the ring back, so that a helper at rest
        // holds nothing for the jobs it once started.
        std::vector<Entry>().swap(_entries);
        _slotOf.clear();
        _latestOf.clear();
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
