#include "SchedulePass.h"

#include "ExpressionAdvice.h"
#include "KeyAdvice.h"
#include "LocalTime.h"
#include "MissedStarts.h"
#include "ScheduleJob.h"

#include "platform/HotCode.h"
#include "platform/Strings.h"
#include "plist/PropertyListKeys.h"

#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <unordered_map>

namespace {

// Where mark is in an open-addressed table of marks (a power of two long),
// or the free slot where it goes.
std::size_t SlotOf(const std::vector<std::uint64_t>& slots, std::uint64_t mark)
{
    const std::size_t mask = slots.size() - 1;
    std::size_t slot = mark & mask;
    while (slots[slot] != 0 && slots[slot] != mark)
        slot = (slot + 1) & mask;
    return slot;
}

} // namespace

bool JobProblemLog::isNew(std::string_view key, std::string_view reason, std::string_view text)
{
    return isNew(key, plist::KeyHash(reason), text);
}

[[gnu::hot]] bool JobProblemLog::isNew(std::string_view key, std::uint64_t reasonMark, std::string_view text)
{
    static_assert(Capacity * 3 < MostSlots * 2, "the table never grows past its most slots");
    if (_count >= Capacity)
        return false;
    if (_seen.empty())
        _seen.assign(FirstSlots, 0);
    std::uint64_t mark = plist::KeyHash(key) ^ (reasonMark * 0x9E3779B97F4A7C15u) ^ (plist::KeyHash(text) * 0xC2B2AE3D27D4EB4Fu);
    mark += mark == 0;
    std::size_t slot = SlotOf(_seen, mark);
    if (_seen[slot] == mark)
        return false;
    if ((_count + 1) * 3 > _seen.size() * 2) {
        std::vector<std::uint64_t> grown(_seen.size() * 2, 0);
        for (const std::uint64_t seen : _seen)
            if (seen != 0)
                grown[SlotOf(grown, seen)] = seen;
        _seen = std::move(grown);
        slot = SlotOf(_seen, mark);
    }
    _seen[slot] = mark;
    ++_count;
    return true;
}

namespace {

// What an expression means for the minute of a pass, kept for the texts seen
// last: the jobs of a schedule share a handful of expressions, and the same
// text always comes to the same. A text whose slot another has taken is
// simply worked out again. With the verdict comes the mark of the
// expression's warnings: none for a plain one, seen at a glance; for the
// others, from the advice the helper keeps across passes, so that an
// expression is judged when it is new to the helper, not at every pass. The
// warnings themselves are read only for a job not yet told them.
class ExpressionVerdicts {
public:
    struct Judged {
        ExpressionVerdict verdict;
        std::uint64_t advice; // the mark of its warnings (ExpressionAdviceTable), 0 for none
    };

    ExpressionVerdicts(const TimeFieldValues& now, ExpressionAdviceTable& advice, const int& firstDayOfWeek)
        : _now(now)
        , _advice(advice)
        , _firstDayOfWeek(firstDayOfWeek)
    {
    }

    Judged of(std::string_view expression)
    {
        // A binary schedule holds one text for all the jobs that share an
        // expression: the same text is known by where it lies, unread.
        Seen& seen = _seen[(reinterpret_cast<std::uintptr_t>(expression.data()) >> 3) % SeenSlots];
        if (seen.text == expression.data() && seen.size == expression.size())
            return seen.judged;
        const Judged judged = judge(expression);
        seen = {expression.data(), expression.size(), judged};
        return judged;
    }

private:
    Judged judge(std::string_view expression)
    {
        const std::uint32_t mark = Mark(expression);
        const std::size_t index = mark % Slots;
        Slot& slot = _slots[index];
        if (!_taken[index] || slot.mark != mark || !slot.holds(expression)) {
            TimeExpressionFields fields;
            const std::size_t count = SplitTimeExpression(expression, fields);
            const std::uint64_t advice
                = PlainTimeExpression(fields, count) ? 0 : _advice.of(expression, _firstDayOfWeek).mark;
            slot = {expression.data(), static_cast<std::uint32_t>(expression.size()), mark,
                    {count < fields.size()           ? ExpressionVerdict::TooShort
                         : TimeFieldsMatch(fields, _now) ? ExpressionVerdict::Due
                                                         : ExpressionVerdict::NotDue,
                     advice}};
            _taken[index] = true;
        }
        return slot.judged;
    }

    static constexpr std::size_t Slots = 128;
    // A quick mark of an expression for its slot, from its length and its
    // first and last eight bytes: the texts themselves are compared, so a
    // mark that two share costs a working out, never a wrong verdict.
    static std::uint32_t Mark(std::string_view text)
    {
        std::uint64_t first = text.size();
        std::uint64_t last = 0;
        if (text.size() >= 8) {
            std::memcpy(&first, text.data(), 8);
            std::memcpy(&last, text.data() + text.size() - 8, 8);
        } else {
            for (const char c : text)
                first = first << 8 | static_cast<unsigned char>(c);
        }
        const std::uint64_t mixed = (first ^ (last * 0x9E3779B97F4A7C15u) ^ text.size()) * 0xC2B2AE3D27D4EB4Fu;
        return static_cast<std::uint32_t>(mixed >> 32);
    }
    // Left as they are until taken: only the flags are cleared for a pass,
    // not the whole table.
    struct Slot {
        const char* text;
        std::uint32_t size;
        std::uint32_t mark;
        Judged judged;
        // Whether the slot's text is expression: the same text of the file
        // (a binary schedule shares one among its jobs) or the same bytes,
        // which for the usual expression of 8 to 16 bytes its first and
        // last eight tell.
        bool holds(std::string_view expression) const
        {
            if (expression.size() != size)
                return false;
            if (expression.data() == text)
                return true;
            if (size < 8 || size > 16)
                return expression == std::string_view(text, size);
            std::uint64_t a[2], b[2];
            std::memcpy(&a[0], text, 8);
            std::memcpy(&a[1], text + size - 8, 8);
            std::memcpy(&b[0], expression.data(), 8);
            std::memcpy(&b[1], expression.data() + size - 8, 8);
            return a[0] == b[0] && a[1] == b[1];
        }
    };
    const TimeFieldValues& _now;
    ExpressionAdviceTable& _advice;
    const int& _firstDayOfWeek;
    std::array<bool, Slots> _taken{};
    Slot _slots[Slots];
    // The texts met last, by where they lie.
    static constexpr std::size_t SeenSlots = 16;
    struct Seen {
        const char* text = nullptr;
        std::size_t size = 0;
        Judged judged{};
    };
    std::array<Seen, SeenSlots> _seen{};
};

std::int64_t Seconds(platform::Clock::time_point moment)
{
    return std::chrono::floor<std::chrono::seconds>(moment.time_since_epoch()).count();
}

// At most this many lines name the jobs that missed starts in one gap; one
// more says how many others did.
constexpr std::size_t MostMissedLines = 50;
// A clock set back by this much at most is a correction: the minutes it
// shows again were run, and are not run again. Set back further, the clock
// is taken as it is, so that the helper does not stay silent for days.
constexpr auto MostStepBack = std::chrono::hours(3);

// Due jobs are started this many at a time, and what the pass says while
// they wait comes after their starts: the launcher opens their journal
// streams together, and no due job waits for a line to be written. Two
// streams a job stay open meanwhile: 16 jobs keep the descriptors within
// the first 64, beyond which every start copies a larger table of them.
constexpr std::size_t StartsAtOnce = 16;

// A job whose start missed in a gap is made up in this pass.
struct MadeUp {
    std::vector<std::string> arguments;
    const std::optional<platform::Environment>* environment;
    std::string missedAt; // the local time of the last start it missed
};

// A pass over a schedule that has been read: the time taken once, the
// minutes no pass examined since the last one said, every job decided, the
// due ones started.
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

    // With the pass's own code, which every minute runs.
    [[gnu::hot]] ~Pass() = default;

    double run();

private:
    // A line of the pass, held while due jobs wait for their start.
    void say(std::string message, platform::LogPriority priority)
    {
        if (_waiting == 0)
            _seams.log(message, priority);
        else
            _held.push_back({std::move(message), priority, _waiting});
    }
    // What a pass says beyond its starts is rare: cold, so that the
    // compiler lays it apart from the pass's own way.
    [[gnu::cold]] void log(std::string message) { say(std::move(message), platform::LogPriority::Error); }
    [[gnu::cold]] void sayWarning(std::string message) { say(std::move(message), platform::LogPriority::Warning); }
    [[gnu::cold]] void sayNotice(std::string message) { say(std::move(message), platform::LogPriority::Notice); }

    [[gnu::cold]] void skip(std::string_view key, std::string_view reason)
    {
        if (_memory.problems.isNew(key, reason))
            log("error: job " + QuotedJobKey(key) + " skipped: " + std::string(reason));
    }

    // A warning of the schedule (no key) or of a job, once per job and
    // warning, and again when the job's "time" changes.
    void warn(std::optional<std::string_view> key, std::string_view time, std::string_view warning)
    {
        if (_memory.warnings.isNew(key.value_or(std::string_view()), warning, time))
            sayWarning((key ? "job " + QuotedJobKey(*key) : std::string("schedule")) + ": " + platform::Escaped(warning));
    }

    // Whether the pass's minute is one to run, and the gap before it if any.
    bool admit(platform::Clock::time_point minute, platform::Clock::time_point now, std::chrono::nanoseconds boot,
               std::optional<PassGap>& gap);
    [[gnu::cold]] void sayGap(const PassGap& gap, plist::PropertyListNode jobs);
    [[gnu::cold]] bool admitStepBack(platform::Clock::time_point minute, platform::Clock::time_point last);
    [[nodiscard]] bool runsMissed(plist::PropertyListNode entry) const;
    void examine(std::string_view key, plist::PropertyListNode entry);
    // A due job's way, which most minutes never take: calls of their own,
    // apart from the code every minute runs.
    [[gnu::noinline]] std::vector<std::string>& queueStart(std::string_view key,
                                                           const std::optional<platform::Environment>* environment,
                                                           const std::string* missedAt);
    [[gnu::noinline]] void queued();
    void startPending();
    void started(std::string_view key, const platform::TaskLaunch& launch, const std::string* missedAt);
    void warnOfJob(std::string_view key, plist::PropertyListNode entry, std::optional<std::string_view> time,
                   std::uint64_t advice, bool otherKeys);
    [[nodiscard]] std::string localText(platform::Clock::time_point moment) const;

    const Locations& _where;
    const PassSeams& _seams;
    PassMemory& _memory;
    plist::PropertyListNode _root;
    JobDecider _decider;
    platform::Clock::time_point _minute;
    std::vector<platform::StartedJob> _startedNow; // this pass's starts, for their scopes
    std::string _line;                             // the start line being written
    // The due jobs waiting for their start (the first _waiting of _pending,
    // whose room and argument lists the next batch reuses), and the lines
    // said meanwhile, each after the start lines of the jobs queued before
    // it.
    struct PendingStart {
        std::string_view key;
        std::vector<std::string> arguments;
        const std::optional<platform::Environment>* environment;
        const std::string* missedAt;
    };
    struct HeldLine {
        std::string text;
        platform::LogPriority priority;
        std::size_t startsBefore;
    };
    std::vector<PendingStart> _pending;
    std::size_t _waiting = 0;
    std::vector<HeldLine> _held;
    std::vector<JobStart> _jobs;
    std::vector<platform::TaskLaunch> _launched;
    TimeFieldValues _now;
    int _firstDayOfWeek = 0; // of the locale's week, which the warnings name weekdays by
    ExpressionVerdicts _verdicts{_now, _memory.advice, _firstDayOfWeek};
    // The executable every due job of the pass starts, formed at the first.
    std::optional<std::string> _executable;
    // After a gap: the jobs that ask for a start they missed, by key. Made
    // only then, since even an empty map's end calls into the C library.
    std::optional<std::unordered_map<std::string_view, MadeUp>> _madeUp;
};

[[gnu::hot]] double Pass::run()
{
    LocalTimeReader& localTime = _seams.time.localTime();
    const platform::Clock::time_point now = _seams.time.now();
    const std::chrono::nanoseconds boot = _seams.time.sinceBoot();
    _minute = MinuteOf(now);
    _now = localTime.timeFieldValues(now);

    std::optional<PassGap> gap;
    if (admit(_minute, now, boot, gap)) {
        _firstDayOfWeek = localTime.firstDayOfWeek();
        if (ScheduleHasOtherKeys(_root)) {
            for (const std::string& warning : ScheduleKeyWarnings(_root))
                warn(std::nullopt, {}, warning);
        }
        const plist::PropertyListNode jobs = _root.find("Jobs");
        if (jobs && !jobs.isDictionary()) {
            skip("Jobs", job_problem::JobsNotDictionary);
        } else if (jobs) {
            if (gap)
                sayGap(*gap, jobs);
            for (const auto& [key, entry] : jobs.entries())
                examine(key, entry);
            startPending();
        }
        _memory.minutes.examined(_minute);
        if (!_startedNow.empty()) {
            // The minute is noted as soon as its jobs are started, and the
            // moves come last: a due job waits for no bus call.
            _memory.minutes.note(_minute, _seams.log);
            _seams.launcher.place(_startedNow, _seams.log);
        }
    }
    const platform::Clock::time_point ended = _seams.time.now();
    _memory.previous = PassMemory::PreviousPass{now, boot, ended};
    return localTime.nextPassDelay(_now[time_field::Minute], ended);
}

[[gnu::hot]] bool Pass::admit(platform::Clock::time_point minute, platform::Clock::time_point now, std::chrono::nanoseconds boot,
                 std::optional<PassGap>& gap)
{
    const std::optional<platform::Clock::time_point> last = _memory.minutes.lastExamined();
    if (!last)
        return true;
    if (minute == *last) {
        // A helper launched again within the minute an earlier one ran (or,
        // after the clock went back, the minute this one ran last: the step
        // back was said).
        if (_memory.minutes.startedIn(minute) && _memory.minutes.startedByAnEarlierHelper())
            _seams.log("this minute's jobs were started by an earlier ScheduleHelper; none is started again"
                       " before the next minute",
                       platform::LogPriority::Info);
        return false;
    }
    if (minute < *last)
        return admitStepBack(minute, *last);
    if (minute - *last <= std::chrono::minutes(1))
        return true;
    gap = PassGap{*last, minute};
    if (const std::optional<PassMemory::PreviousPass>& previous = _memory.previous) {
        const auto wall = now - previous->began;
        const auto steady = boot - previous->bootBegan;
        if (wall - steady > std::chrono::minutes(1))
            gap->cause = PassGap::Cause::ClockForward;
        else if (previous->ended >= *last + std::chrono::minutes(2))
            gap = PassGap{*last, minute, PassGap::Cause::PassOverran, previous->ended};
        else
            gap->cause = PassGap::Cause::NotScheduled;
    }
    return true;
}

// A minute before the last one run: the clock went back. Said once; a step
// of a few hours at most runs nothing until the clock passes the last
// minute run again.
bool Pass::admitStepBack(platform::Clock::time_point minute, platform::Clock::time_point last)
{
    LocalTimesText time([this](std::int64_t instant) { return _seams.time.localTime().utcOffset(instant); });
    std::string back = "the clock went back " + DurationText((last - minute) / std::chrono::seconds(1));
    back += " (from " + time(Seconds(last));
    back += " to " + time(Seconds(minute)) + ")";
    if (last - minute <= MostStepBack) {
        if (_memory.wentBackFrom != last)
            sayNotice(back + ": minutes already run are not run again");
        _memory.wentBackFrom = last;
        return false;
    }
    sayNotice(back + ", more than " + DurationText(MostStepBack / std::chrono::seconds(1))
              + ": jobs run from the new time on");
    _memory.wentBackFrom.reset();
    return true;
}

void Pass::sayGap(const PassGap& gap, plist::PropertyListNode jobs)
{
    MissedStarts missed(gap, _seams.time.localTime());
    const std::string cause = " (" + missed.cause() + ")";
    std::size_t said = 0;
    std::size_t more = 0;
    for (const auto& [key, entry] : jobs.entries()) {
        const StartSearch::Span* span = nullptr;
        JobDecision job = _decider.decide(entry, [&](std::string_view time) {
            TimeExpressionFields fields;
            if (SplitTimeExpression(time, fields) < fields.size())
                return ExpressionVerdict::TooShort;
            span = &missed.of(time);
            return span->count > 0 ? ExpressionVerdict::Due : ExpressionVerdict::NotDue;
        });
        if (job.kind == JobDecision::Kind::Skipped)
            skip(key, *job.problem);
        if (job.kind != JobDecision::Kind::Due)
            continue;
        if (said < MostMissedLines) {
            sayWarning("job " + QuotedJobKey(key) + " " + missed.missed(*span) + cause);
            ++said;
        } else {
            ++more;
        }
        if (runsMissed(entry)) {
            if (!_madeUp)
                _madeUp.emplace();
            _madeUp->emplace(key, MadeUp{*job.arguments, job.environment, missed.localText(span->last.instant)});
        }
    }
    if (more > 0)
        sayWarning(std::to_string(more) + (more == 1 ? " more job" : " more jobs") + " missed starts" + cause);
}

bool Pass::runsMissed(plist::PropertyListNode entry) const
{
    // One that is not a boolean counts as false; the job's key warnings say so.
    return entry.find(schedule_key::RunMissed).boolean().value_or(false);
}

[[gnu::hot]] void Pass::examine(std::string_view key, plist::PropertyListNode entry)
{
    std::optional<std::string_view> time;
    std::uint64_t advice = 0;
    const JobDecision job = _decider.decide(entry, [&](std::string_view text) {
        const ExpressionVerdicts::Judged judged = _verdicts.of(text);
        time = text;
        advice = judged.advice;
        return judged.verdict;
    });
    const MadeUp* madeUp = nullptr;
    if (_madeUp) {
        if (const auto found = _madeUp->find(key); found != _madeUp->end())
            madeUp = &found->second;
    }
    if (job.kind == JobDecision::Kind::Skipped)
        skip(key, *job.problem);
    else if (job.kind == JobDecision::Kind::Due) {
        // Its start now makes up the ones it missed.
        _decider.takeArguments(queueStart(key, job.environment, nullptr));
        queued();
    } else if (madeUp) {
        queueStart(key, madeUp->environment, &madeUp->missedAt) = madeUp->arguments;
        queued();
    }
    // Said after the job's start, when it is due.
    if (advice != 0 || job.otherKeys)
        warnOfJob(key, entry, time, advice, job.otherKeys);
}

void Pass::warnOfJob(std::string_view key, plist::PropertyListNode entry, std::optional<std::string_view> time,
                     std::uint64_t advice, bool otherKeys)
{
    const std::string_view text = time.value_or(std::string_view());
    // Each warning is said once of the job and its "time"; once all of them
    // were, their mark says so every minute, and they are not read.
    if (advice != 0 && _memory.warnings.isNew(key, advice, text)) {
        for (const std::string& warning : _memory.advice.of(text, _firstDayOfWeek).warnings)
            warn(key, text, warning);
    }
    if (otherKeys) {
        for (const std::string& warning : JobKeyWarnings(entry))
            warn(key, text, warning);
    }
}

// The next waiting start, for its job; the caller writes its arguments
// into the list answered, then calls queued().
std::vector<std::string>& Pass::queueStart(std::string_view key, const std::optional<platform::Environment>* environment,
                                           const std::string* missedAt)
{
    if (_pending.size() == _waiting)
        _pending.emplace_back();
    PendingStart& job = _pending[_waiting];
    job.key = key;
    job.environment = environment;
    job.missedAt = missedAt;
    return job.arguments;
}

void Pass::queued()
{
    if (++_waiting == StartsAtOnce)
        startPending();
}

void Pass::startPending()
{
    if (_waiting == 0)
        return;
    if (!_executable)
        _executable = _where.mainExecutable();
    _jobs.clear();
    for (std::size_t i = 0; i < _waiting; ++i)
        _jobs.push_back({_pending[i].key, *_executable, _pending[i].arguments, *_pending[i].environment});
    _launched.clear();
    _seams.launcher.launch(_jobs, _launched, _seams.log);
    // From here on what the pass says is said at once.
    const std::size_t count = _waiting;
    _waiting = 0;
    std::size_t said = 0;
    auto sayStarts = [&](std::size_t until) {
        for (; said < until; ++said)
            started(_pending[said].key, _launched[said], _pending[said].missedAt);
    };
    for (const HeldLine& line : _held) {
        sayStarts(line.startsBefore);
        _seams.log(line.text, line.priority);
    }
    sayStarts(count);
    _held.clear();
}

void Pass::started(std::string_view key, const platform::TaskLaunch& launch, const std::string* missedAt)
{
    if (!launch)
        return log("error: job " + QuotedJobKey(key) + " could not be started: " + launch.description());
    const std::optional<StartedJobs::Running> earlier = _memory.started.add(launch.pid(), key, _minute);
    _startedNow.push_back({key, launch.pid()});
    // Written into the pass's one line, whose room the next start reuses.
    std::string& started = _line;
    started.assign("started job ");
    AppendQuotedJobKey(started, key);
    started += " (pid ";
    started += std::to_string(launch.pid());
    started += ')';
    if (missedAt)
        started += " for its start missed at " + *missedAt;
    _seams.log(started, platform::LogPriority::Info);
    if (earlier)
        sayNotice("job " + QuotedJobKey(key) + " started again while its start at " + localText(earlier->started)
                  + " (pid " + std::to_string(earlier->pid) + ") still runs");
}

std::string Pass::localText(platform::Clock::time_point moment) const
{
    const std::int64_t seconds = Seconds(moment);
    return LocalMinuteText(seconds, _seams.time.localTime().utcOffset(seconds).value_or(0));
}

// The pass over the schedule the read found (an empty one for none), and the
// next pass's delay: a call of its own, so that it lies with the rest of a
// minute's code.
[[gnu::hot, gnu::noinline]] double RunPassOver(const Locations& where, const PassSeams& seams, PassMemory& memory,
                                               plist::PropertyListNode root)
{
    return Pass(where, seams, memory, root).run();
}

} // namespace

[[gnu::hot]] void RunSchedulePass(const Locations& where, const PassSeams& seams, PassMemory& memory, PassEnded ended)
{
    // A pass follows a minute asleep: its code and its stack are fetched in
    // a sweep each.
    platform::FetchHotCode();
    platform::FetchPassStack();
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
        ended(RunPassOver(where, seams, memory, schedule ? schedule->root() : plist::PropertyListNode()));
    };
    if (!memory.schedulePath)
        memory.schedulePath = where.schedulePath().value_or(std::string());
    if (!there || memory.schedulePath->empty())
        return evaluate(std::nullopt);
    ReadSchedule(seams.source, seams.time, seams.log, *memory.schedulePath, memory.scheduleRead, std::move(evaluate));
}
