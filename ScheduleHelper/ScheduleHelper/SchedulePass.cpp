#include "SchedulePass.h"

#include "LocalTime.h"
#include "ScheduleJob.h"

#include <array>
#include <functional>

bool JobProblemLog::isNew(std::string_view key, std::string_view reason)
{
    if (_count >= Capacity)
        return false;
    if (_seen.empty())
        _seen.assign(Slots, 0);
    const std::hash<std::string_view> hash;
    std::uint64_t mark = hash(key) ^ (hash(reason) * 0x9E3779B97F4A7C15u);
    mark += mark == 0;
    for (std::size_t slot = mark & (Slots - 1);; slot = (slot + 1) & (Slots - 1)) {
        if (_seen[slot] == mark)
            return false;
        if (_seen[slot] == 0) {
            _seen[slot] = mark;
            ++_count;
            return true;
        }
    }
}

namespace {

// What an expression means for the minute of a pass, kept for the texts seen
// last: the jobs of a schedule share a handful of expressions, and the same
// text always comes to the same. A text whose slot another has taken is
// simply worked out again.
class ExpressionVerdicts {
public:
    explicit ExpressionVerdicts(const TimeFieldValues& now) : _now(now) {}

    ExpressionVerdict of(std::string_view expression)
    {
        const std::size_t hash = std::hash<std::string_view>{}(expression);
        const std::size_t index = hash % Slots;
        Slot& slot = _slots[index];
        if (!_taken[index] || slot.hash != hash || slot.expression() != expression) {
            TimeExpressionFields fields;
            slot = {hash, expression.data(), expression.size(),
                    SplitTimeExpression(expression, fields) < fields.size() ? ExpressionVerdict::TooShort
                        : TimeFieldsMatch(fields, _now)                     ? ExpressionVerdict::Due
                                                                            : ExpressionVerdict::NotDue};
            _taken[index] = true;
        }
        return slot.verdict;
    }

private:
    static constexpr std::size_t Slots = 256;
    // Left as they are until taken: only the flags are cleared for a pass,
    // not the whole table.
    struct Slot {
        std::size_t hash;
        const char* text;
        std::size_t size;
        ExpressionVerdict verdict;
        std::string_view expression() const { return {text, size}; }
    };
    const TimeFieldValues& _now;
    std::array<bool, Slots> _taken{};
    Slot _slots[Slots];
};

// A pass over a schedule that has been read: the time taken once, every job
// decided, the due ones started.
class Pass {
public:
    Pass(const Locations& where, const PassSeams& seams, PassMemory& memory, plist::PropertyListNode root)
        : _where(where)
        , _seams(seams)
        , _memory(memory)
        , _root(root)
        , _decider(root)
    {
    }

    double run();

private:
    void log(const std::string& message) const { _seams.log(message, platform::LogPriority::Error); }

    void skip(std::string_view key, std::string_view reason)
    {
        if (_memory.problems.isNew(key, reason))
            log("error: job " + QuotedJobKey(key) + " skipped: " + std::string(reason));
    }

    void examine(std::string_view key, plist::PropertyListNode entry);
    void start(std::string_view key, const JobDecision& job);

    const Locations& _where;
    const PassSeams& _seams;
    PassMemory& _memory;
    plist::PropertyListNode _root;
    JobDecider _decider;
    std::vector<platform::StartedJob> _startedNow; // this pass's starts, for their scopes
    TimeFieldValues _now;
    ExpressionVerdicts _verdicts{_now};
    // The executable every due job of the pass starts, formed at the first.
    std::optional<std::string> _executable;
};

double Pass::run()
{
    LocalTimeReader& localTime = _seams.time.localTime();
    const platform::Clock::time_point now = _seams.time.now();
    const TimeFields timeFields = localTime.timeFields(now);
    _now = TimeFieldValuesOf(timeFields);
    if (_memory.minutes.startedIn(MinuteOf(now))) {
        _seams.log("this minute's jobs were started by an earlier ScheduleHelper; none is started again"
                   " before the next minute",
                   platform::LogPriority::Info);
        return localTime.nextPassDelay(timeFields[0], _seams.time.now());
    }

    if (const plist::PropertyListNode jobs = _root.find("Jobs")) {
        if (jobs.isDictionary()) {
            for (const auto& [key, entry] : jobs.entries())
                examine(key, entry);
        } else {
            skip("Jobs", job_problem::JobsNotDictionary);
        }
    }
    if (!_startedNow.empty()) {
        // The minute is noted as soon as its jobs are started, and the moves
        // come last: a due job waits for no bus call.
        _memory.minutes.note(MinuteOf(now), _seams.log);
        _seams.launcher.place(_startedNow, _seams.log);
    }
    return localTime.nextPassDelay(timeFields[0], _seams.time.now());
}

void Pass::examine(std::string_view key, plist::PropertyListNode entry)
{
    const JobDecision job = _decider.decide(entry, [this](std::string_view time) { return _verdicts.of(time); });
    if (job.kind == JobDecision::Kind::Skipped)
        skip(key, *job.problem);
    else if (job.kind == JobDecision::Kind::Due)
        start(key, job);
}

void Pass::start(std::string_view key, const JobDecision& job)
{
    if (!_executable)
        _executable = _where.mainExecutable();
    platform::TaskLaunch launch = _seams.launcher.launch({key, *_executable, job.arguments, *job.environment}, _seams.log);
    if (!launch)
        return log("error: job " + QuotedJobKey(key) + " could not be started: " + launch.description());
    _memory.started.add(launch.pid(), key);
    _startedNow.push_back({std::string(key), launch.pid()});
    _seams.log("started job " + QuotedJobKey(key) + " (pid " + std::to_string(launch.pid()) + ")",
               platform::LogPriority::Info);
}

} // namespace

void RunSchedulePass(const Locations& where, const PassSeams& seams, PassMemory& memory, PassEnded ended)
{
    if (where.edition == 0) {
        seams.log("error: unknown app type", platform::LogPriority::Error);
        return ended(std::nullopt);
    }
    // Read where the last pass found the schedule; at the first pass, and
    // after a pass that could not read it, the folders are looked at (and
    // made again when they are gone).
    const bool known = memory.folderFound;
    const bool there = known || seams.source.makeFolders(where, seams.log);
    auto evaluate = [&where, &seams, &memory, known, there,
                     ended = std::move(ended)](std::optional<plist::PropertyListDocument> schedule) {
        memory.folderFound = schedule || !known ? there : seams.source.makeFolders(where, seams.log);
        const plist::PropertyListNode root = schedule ? schedule->root() : plist::PropertyListNode();
        ended(Pass(where, seams, memory, root).run());
    };
    const std::optional<std::string> path = where.schedulePath();
    if (!there || !path)
        return evaluate(std::nullopt);
    ReadSchedule(seams.source, seams.time, seams.log, *path, memory.scheduleRead, std::move(evaluate));
}
