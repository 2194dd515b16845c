#include "LastRuns.h"

#include "Editions.h"
#include "ScheduleJob.h"

#include "platform/JobScopes.h"
#include "platform/JournalReader.h"
#include "platform/LocalZone.h"
#include "platform/ProcessStart.h"

#include <charconv>

namespace {

constexpr std::string_view StartWords = "started job ";
constexpr std::string_view JobWord = "job ";
constexpr std::string_view PidWords = "(pid ";
constexpr std::string_view ExitedWords = "exited with status ";
constexpr std::string_view KilledWords = "was killed by signal ";

// Takes `words` from the front of text, when they are there.
bool Take(std::string_view& text, std::string_view words)
{
    if (text.substr(0, words.size()) != words)
        return false;
    text.remove_prefix(words.size());
    return true;
}

// Takes a quoted key from the front of text: the quotes and what lies
// between them, which holds no quote (QuotedJobKey escapes it).
std::optional<std::string_view> TakeQuoted(std::string_view& text)
{
    if (text.empty() || text.front() != '"')
        return std::nullopt;
    const std::size_t close = text.find('"', 1);
    if (close == std::string_view::npos)
        return std::nullopt;
    const std::string_view quoted = text.substr(0, close + 1);
    text.remove_prefix(close + 1);
    return quoted;
}

// Takes "(pid <digits>)" from the front of text.
std::optional<int> TakePid(std::string_view& text)
{
    if (!Take(text, PidWords))
        return std::nullopt;
    int pid = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
    if (error != std::errc() || end == text.data() || pid <= 0 || end == text.data() + text.size() || *end != ')')
        return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()) + 1);
    return pid;
}

// The ending a line says after "(pid <pid>) ", in the report's words.
std::optional<std::string> EndingOf(std::string_view tail)
{
    if (tail == "finished" || tail.substr(0, ExitedWords.size()) == ExitedWords)
        return std::string(tail);
    if (Take(tail, KilledWords))
        return "killed by signal " + std::string(tail);
    return std::nullopt;
}

} // namespace

LastRunFinder::LastRunFinder(const std::vector<std::string>& keys) : _found(keys.size())
{
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (_wanted.emplace(QuotedJobKey(keys[i]), i).second)
            ++_missing;
}

bool LastRunFinder::see(std::string_view message, std::int64_t said)
{
    std::string_view text = message;
    if (Take(text, StartWords)) {
        const std::optional<std::string_view> quoted = TakeQuoted(text);
        if (!quoted || !Take(text, " "))
            return _missing > 0;
        const std::optional<int> pid = TakePid(text);
        if (!pid)
            return _missing > 0;
        // The ending said after it is this start's, and no earlier one's.
        std::optional<std::string> ending;
        if (auto held = _endings.find(*pid); held != _endings.end()) {
            ending = std::move(held->second);
            _endings.erase(held);
        }
        const auto wanted = _wanted.find(std::string(*quoted));
        if (wanted != _wanted.end() && !_found[wanted->second]) {
            _found[wanted->second] = Found{said, *pid, std::move(ending)};
            --_missing;
        }
        return _missing > 0;
    }
    if (Take(text, JobWord)) {
        // The key may be missing (a job the helper no longer knew by name),
        // or cut short: the pid tells the job.
        if (!text.empty() && text.front() == '"' && (!TakeQuoted(text) || !Take(text, " ")))
            return _missing > 0;
        const std::optional<int> pid = TakePid(text);
        if (pid && Take(text, " "))
            if (std::optional<std::string> ending = EndingOf(text))
                _endings[*pid] = std::move(*ending);
    }
    return _missing > 0;
}

std::string RunResult(const LastRunFinder::Found& found, bool stillRunning)
{
    if (found.ending)
        return *found.ending;
    return stillRunning ? "running" : "unknown";
}

namespace {

// Whether the process with the pid is the job started when its start line
// was said: alive, and started then (a pid used again belongs to a process
// started later).
bool StillRunning(const LastRunFinder::Found& found)
{
    constexpr std::int64_t Second = 1000000;
    const std::optional<std::int64_t> started = platform::ProcessStartTime(found.pid);
    return started && *started <= found.said + Second && *started >= found.said - 60 * Second;
}

} // namespace

void ReadLastRuns(std::vector<ScheduleReport>& reports, std::vector<std::string>& warnings)
{
    for (ScheduleReport& report : reports) {
        const std::optional<std::string> applicationID
            = report.edition ? AppIDByServerType(*report.edition) : std::nullopt;
        if (!applicationID || report.error || report.jobs.empty())
            continue;
        std::vector<std::string> keys;
        for (const JobReport& job : report.jobs)
            keys.push_back(job.key);
        LastRunFinder finder(keys);
        // The helper's own lines in the journal, as the login item's unit
        // runs it: the edition's helper alone, whatever others run beside it.
        const platform::Status read = platform::ReadOwnJournalBackwards(
            {HelperName, platform::HelperServiceName(*applicationID, HelperName)},
            [&finder](const platform::JournalEntry& entry) { return finder.see(entry.message, entry.realtime); });
        if (!read) {
            warnings.push_back("the jobs' last runs are not shown: the journal cannot be read (" + read.description()
                               + ")");
            return;
        }
        report.journalRead = true;
        platform::ReloadLocalZone();
        for (std::size_t i = 0; i < report.jobs.size(); ++i) {
            const std::optional<LastRunFinder::Found>& found = finder.found()[i];
            if (!found)
                continue;
            const std::int64_t instant = found->said / 1000000;
            const Start start{instant, platform::LocalUtcOffset(instant).value_or(0)};
            report.jobs[i].last = LastRun{start, RunResult(*found, !found->ending && StillRunning(*found))};
        }
    }
}
