#pragma once

#include "TimeExpression.h"

#include "plist/PropertyListDocument.h"
#include "platform/Task.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the helper reads of one job of the schedule, and why it skips a job it
// cannot use. The pass and the tools that explain a schedule share these, so
// that they never disagree on a job or on the words for its problem.

// The keys the helper reads: "Jobs" and "oci" at the top of the schedule,
// "time" and "command" in a job. It ignores any other.
namespace schedule_key {
inline constexpr std::string_view Jobs = "Jobs";
inline constexpr std::string_view Oci = "oci";
inline constexpr std::string_view Time = "time";
inline constexpr std::string_view Command = "command";
inline constexpr std::string_view RunMissed = "runMissed";
} // namespace schedule_key

// The reasons a job is skipped, as they appear in the log.
namespace job_problem {
inline constexpr std::string_view JobsNotDictionary = "\"Jobs\" is not a dictionary";
inline constexpr std::string_view EntryNotDictionary = "entry is not a dictionary";
inline constexpr std::string_view TimeNotText = "\"time\" is not a text";
inline constexpr std::string_view TimeTooShort = "\"time\" has fewer than five fields";
inline constexpr std::string_view CommandMissing = "\"command\" is missing";
inline constexpr std::string_view CommandNotTexts = "\"command\" is not an array of texts";
inline constexpr std::string_view OciNotTexts = "\"oci\" is not a dictionary of texts";
} // namespace job_problem

// A job key as it appears in a log line: between double quotes, control
// characters, quotes and backslashes written as "\xNN", so that no key can
// forge or split a line.
[[nodiscard]] std::string QuotedJobKey(std::string_view key);
// The same, appended to out.
void AppendQuotedJobKey(std::string& out, std::string_view key);

// The text of a job's "time": none without one (the job is never due, and
// nothing is said), or the problem with the entry (not a dictionary, "time"
// not a text). Whether the text has five fields is left to the caller. The
// entry's keys are walked once, which also finds its "command" (read only
// for a due job) and whether it holds keys the helper ignores.
struct JobTimeText {
    std::optional<std::string_view> text;
    std::optional<std::string_view> problem;
    plist::PropertyListNode command{};
    // Keys worth a warning: ones the helper ignores, a "runMissed" that is
    // no boolean.
    bool otherKeys = false;
};
JobTimeText ReadJobTimeText(plist::PropertyListNode entry);

// A job's time expression and its first five fields: none without a "time"
// (the job is never due, and nothing is said), or the problem that makes the
// job unusable.
struct JobTime {
    std::optional<std::string_view> expression;
    TimeExpressionFields fields;
    std::optional<std::string_view> problem;
};
JobTime ReadJobTime(plist::PropertyListNode entry);

// A job's arguments from its "command", or the problem with it.
struct JobCommand {
    std::vector<std::string> arguments;
    std::optional<std::string_view> problem;
};
JobCommand ReadJobCommand(plist::PropertyListNode entry);

// The environment the schedule's "oci" gives every job: none when there is
// no "oci" (jobs inherit the helper's), or the problem with it, since a job
// must never start with half an environment.
struct JobEnvironment {
    std::optional<platform::Environment> environment;
    std::optional<std::string_view> problem;
};
JobEnvironment ReadJobEnvironment(plist::PropertyListNode schedule);

// How the helper decides a job, in its order: the "time" first (a job
// without one is never due; one whose "time" cannot be used is skipped),
// then whether its expression is due, and only for a due job its "command"
// and the schedule's "oci", so that a job that is not due is never skipped
// for either. The pass and the tools that explain a schedule decide every
// job through this one order.
enum class ExpressionVerdict { TooShort, Due, NotDue };

struct JobDecision {
    enum class Kind { NoTime, Skipped, NotDue, Due };
    Kind kind = Kind::NoTime;
    std::optional<std::string_view> problem{}; // why the job is skipped
    // The job's entry holds keys worth a warning: keys the helper ignores,
    // a "runMissed" that is no boolean (KeyAdvice says which).
    bool otherKeys = false;
    // A due job's arguments, held by the decider until its next decision
    // (or taken from it), and the environment it starts with (none: the helper's own).
    const std::vector<std::string>* arguments = nullptr;
    const std::optional<platform::Environment>* environment = nullptr;
};

class JobDecider {
public:
    explicit JobDecider(plist::PropertyListNode schedule) : _schedule(schedule) {}

    // verdict(expression) answers an ExpressionVerdict for the text of a
    // job's "time": too short, or whether it is due.
    template <typename Verdict>
    [[nodiscard]] JobDecision decide(plist::PropertyListNode entry, Verdict&& verdict)
    {
        const JobTimeText time = ReadJobTimeText(entry);
        JobDecision decision = decideTime(time, verdict);
        decision.otherKeys = time.otherKeys;
        return decision;
    }

    // Hands the last due job's arguments to `into`, which gives its own
    // texts' room to the decider for the next due job: a caller that keeps
    // the arguments copies none of them.
    void takeArguments(std::vector<std::string>& into) { _arguments.swap(into); }

private:
    template <typename Verdict>
    JobDecision decideTime(const JobTimeText& time, Verdict& verdict)
    {
        if (time.problem)
            return Skipped(*time.problem);
        if (!time.text)
            return {};
        switch (verdict(*time.text)) {
        case ExpressionVerdict::TooShort:
            return Skipped(job_problem::TimeTooShort);
        case ExpressionVerdict::NotDue:
            return {JobDecision::Kind::NotDue};
        case ExpressionVerdict::Due:
            break;
        }
        return due(time.command);
    }

    static JobDecision Skipped(std::string_view problem) { return {JobDecision::Kind::Skipped, problem}; }
    JobDecision due(plist::PropertyListNode command);

    plist::PropertyListNode _schedule;
    // Read at the first due job: the schedule stays the same for a pass.
    std::optional<JobEnvironment> _environment;
    // The last due job's arguments: one list whose texts are written over
    // from job to job, rather than a list made for each.
    std::vector<std::string> _arguments;
};
