#include "SchedulePass.h"

#include "LocalTime.h"
#include "ScheduleJob.h"

#include "platform/Paths.h"

#include <array>
#include <functional>

platform::TaskLaunch LaunchJob(const std::string& path, const std::vector<std::string>& arguments,
                               const std::optional<platform::Environment>& environment)
{
    return platform::LaunchTask(path, arguments, environment);
}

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
    enum class Verdict { TooShort, Due, NotDue };

    explicit ExpressionVerdicts(const TimeFieldValues& now) : _now(now) {}

    Verdict of(std::string_view expression)
    {
        const std::size_t hash = std::hash<std::string_view>{}(expression);
        const std::size_t index = hash % Slots;
        Slot& slot = _slots[index];
        if (!_taken[index] || slot.hash != hash || slot.expression() != expression) {
            TimeExpressionFields fields;
            slot = {hash, expression.data(), expression.size(),
                    SplitTimeExpression(expression, fields) < fields.size() ? Verdict::TooShort
                        : TimeFieldsMatch(fields, _now)                     ? Verdict::Due
                                                                            : Verdict::NotDue};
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
        Verdict verdict;
        std::string_view expression() const { return {text, size}; }
    };
    const TimeFieldValues& _now;
    std::array<bool, Slots> _taken{};
    Slot _slots[Slots];
};

class Pass {
public:
    Pass(const PassServices& services, JobProblemLog& problems, ScheduleReadReport& scheduleRead,
         StartedJobs& started, MinuteRecord* minutes, std::optional<std::string>* knownFolder)
        : _services(services)
        , _problems(problems)
        , _scheduleRead(scheduleRead)
        , _started(started)
        , _minutes(minutes)
        , _knownFolder(knownFolder)
    {
    }

    std::optional<double> run();

private:
    void log(const std::string& message) const { _services.log(message, platform::LogPriority::Error); }

    void skip(std::string_view key, std::string_view reason)
    {
        if (_problems.isNew(key, reason))
            log("error: job " + QuotedJobKey(key) + " skipped: " + std::string(reason));
    }

    void readSchedule();
    void examine(std::string_view key, plist::PropertyListNode entry);
    void start(std::string_view key, plist::PropertyListNode job);

    const PassServices& _services;
    JobProblemLog& _problems;
    ScheduleReadReport& _scheduleRead;
    StartedJobs& _started;
    MinuteRecord* _minutes;
    std::optional<std::string>* _knownFolder; // none for a caller that keeps no folder
    std::vector<platform::StartedJob> _startedNow; // this pass's starts, for their scopes
    ServerType _serverType = 0;
    std::optional<plist::PropertyListDocument> _schedule;
    plist::PropertyListNode _root;
    TimeFields _timeFields;
    TimeFieldValues _now;
    ExpressionVerdicts _verdicts{_now};
    // What every due job of the pass shares, read at the first one: the
    // schedule stays the same for the whole pass.
    std::optional<JobEnvironment> _environment;
    std::optional<std::string> _executable;
};

std::optional<double> Pass::run()
{
    _serverType = _services.serverType();
    if (_serverType == 0) {
        log("error: unknown app type");
        return std::nullopt;
    }
    readSchedule();
    if (_schedule)
        _root = _schedule->root();
    const platform::Clock::time_point now = _services.now();
    _timeFields = CurrentTimeFields(now);
    _now = TimeFieldValuesOf(_timeFields);
    if (_minutes && _minutes->startedIn(MinuteOf(now))) {
        _services.log("this minute's jobs were started by an earlier ScheduleHelper; none is started again"
                      " before the next minute",
                      platform::LogPriority::Info);
        return NextPassDelay(_timeFields[0], _services.now());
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
        if (_minutes)
            _minutes->note(MinuteOf(now), _services.log);
        _services.placeJobs(_startedNow);
    }
    return NextPassDelay(_timeFields[0], _services.now());
}

void Pass::readSchedule()
{
    const bool known = _knownFolder && *_knownFolder;
    std::optional<std::string> folder = known ? **_knownFolder : _services.productFolder(_serverType);
    if (folder)
        _schedule = ReadSchedule(_services, platform::AppendPathComponent(*folder, ScheduleFileName), _scheduleRead);
    // Not read where the last pass read: the folders are looked at, and
    // made again when they are gone.
    if (!_schedule && known)
        folder = _services.productFolder(_serverType);
    if (_knownFolder)
        *_knownFolder = std::move(folder);
}

void Pass::examine(std::string_view key, plist::PropertyListNode entry)
{
    const JobTimeText time = ReadJobTimeText(entry);
    if (time.problem)
        return skip(key, *time.problem);
    if (!time.text)
        return; // never due
    switch (_verdicts.of(*time.text)) {
    case ExpressionVerdicts::Verdict::TooShort:
        return skip(key, job_problem::TimeTooShort);
    case ExpressionVerdicts::Verdict::Due:
        return start(key, entry);
    case ExpressionVerdicts::Verdict::NotDue:
        return;
    }
}

void Pass::start(std::string_view key, plist::PropertyListNode job)
{
    const JobCommand command = ReadJobCommand(job);
    if (command.problem)
        return skip(key, *command.problem);
    if (!_environment)
        _environment = ReadJobEnvironment(_root);
    if (_environment->problem)
        return skip(key, *_environment->problem);
    if (!_executable)
        _executable = MainExecutablePath(_serverType, _services.bundlePath());
    platform::TaskLaunch launch = _services.launch(*_executable, command.arguments, _environment->environment);
    if (!launch)
        return log("error: job " + QuotedJobKey(key) + " could not be started: " + launch.description());
    _started.add(launch.pid(), key);
    _startedNow.push_back({std::string(key), launch.pid()});
    _services.log("started job " + QuotedJobKey(key) + " (pid " + std::to_string(launch.pid()) + ")",
                  platform::LogPriority::Info);
}

} // namespace

std::optional<double> RunSchedulePass(const PassServices& services, PassMemory& memory)
{
    return Pass(services, memory.problems, memory.scheduleRead, memory.started, &memory.minutes,
                &memory.productFolder)
        .run();
}

std::optional<double> RunSchedulePass(const PassServices& services, JobProblemLog& problems, MinuteRecord* minutes)
{
    ScheduleReadReport scheduleRead;
    StartedJobs started;
    return Pass(services, problems, scheduleRead, started, minutes, nullptr).run();
}
