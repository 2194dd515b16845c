/*
 * Turns a schedule's property list into a report of what its jobs will do. The constructor fixes
 * the calendar, the zone, the learned clock and the instant to look from; check then collects the
 * settings of the schedule as a whole, decides the jobs through one shared JobDecider, and adds
 * the locale notes last. checkFile is the same path with the reading in front, where a failed read
 * ends in a report with an error. The learned day fields in _days are carried from job to job and
 * from schedule to schedule.
 */
#include "ScheduleChecker.h"

#include "ClockChanges.h"
#include "ExpressionAdvice.h"
#include "ExpressionMeaning.h"
#include "FieldSets.h"
#include "KeyAdvice.h"
#include "ScheduleJob.h"
#include "WeekDays.h"

#include "platform/FileManager.h"
#include "platform/LocalZone.h"
#include "platform/Strings.h"
#include "plist/PropertyList.h"

#include <algorithm>

namespace {

constexpr std::int64_t Day = 86400;
// Appended straight to the reader's error text, hence the leading separator.
constexpr std::string_view ReadAsEmpty = "; the helper reads it as an empty schedule";

// The field texts of a job the helper examines, or none.
std::optional<TimeExpressionFields> FieldsOf(const JobReport& job)
{
    TimeExpressionFields fields;
    // A skipped job counts as having no fields, so a locale note is never tied to a job the helper
    // does not start. An expression with too few fields is left out as well.
    if (job.skipped || !job.time || SplitTimeExpression(*job.time, fields) < fields.size())
        return std::nullopt;
    return fields;
}

} // namespace

ScheduleChecker::ScheduleChecker(const Options& options)
    : _calendar(platform::UserCalendarOfLocale())
    , _zone(platform::ReadLocalZoneOrigin())
    , _count(options.count)
{
    // The offsets from two days before the first start to two days after the
    // horizon: a local time is never further than that from its instant.
    const std::int64_t around = options.fromLocal.value_or(options.now);
    // Has to come before Learn, which takes its offsets from platform::LocalUtcOffset.
    platform::ReloadLocalZone();
    // With fromLocal, the middle of this range is a wall clock reading used as if it were an
    // instant: at +02:00 it lies 7200 seconds off, which the two days on either side absorb.
    _clock = LocalClock::Learn(platform::LocalUtcOffset, around - 2 * Day, around + HorizonSeconds + 2 * Day);
    // Set here and not in the initializer list, because fromLocal can be turned into an instant
    // only once the clock is learned.
    _from = options.fromLocal ? _clock.firstInstantFrom(*options.fromLocal) : options.now;
}

Assumptions ScheduleChecker::assumptions() const
{
    Assumptions assumed;
    assumed.zone = _zone.zone;
    assumed.zoneSource = _zone.source;
    // Only the wording differs: a bad TZ is quoted with its value, while any other source is
    // itself the subject of the sentence.
    if (!_zone.known)
        assumed.warnings.push_back(_zone.source == "TZ"
                                       ? "TZ=" + _zone.zone + " is not a known zone: the helper reads times as UTC"
                                       : _zone.source + " is not a zone that can be read: the helper reads times as UTC");
    assumed.locale = _calendar.locale;
    // Weekday values count from the locale's first day, so 0 is the day its week begins on.
    assumed.weekStart = WeekdayName(_calendar, 0);
    assumed.calendar = _calendar.calendar;
    assumed.calendarName = CalendarName(_calendar);
    return assumed;
}

ScheduleReport ScheduleChecker::checkFile(const std::string& path, std::optional<ServerType> edition)
{
    const plist::ReadResult<plist::PropertyListDocument> schedule = plist::ReadPropertyListDocument(path);
    // The edition is kept in the failed report, so the output can still tell which schedule it
    // was.
    if (!schedule)
        return {path, edition, schedule.error().text() + std::string(ReadAsEmpty), {}, {}};
    return check(*schedule, path, edition);
}

ScheduleReport ScheduleChecker::check(const plist::PropertyListDocument& schedule, const std::string& path,
                                      std::optional<ServerType> edition)
{
    ScheduleReport report{path, edition, std::nullopt, {}, {}, {}, {}};
    const plist::PropertyListNode root = schedule.root();
    // Done before the jobs are looked up, so that a schedule without jobs still reports its
    // environment and its ignored keys.
    addScheduleSettings(root, report);
    const plist::PropertyListNode jobs = root.find(schedule_key::Jobs);
    // A schedule without the jobs key is no error: it gives a report with an empty job list.
    if (!jobs)
        return report;
    if (!jobs.isDictionary()) {
        // The pass logs this under the key "Jobs".
        JobReport job;
        // This entry stands for the whole schedule. As it carries a skip reason, it shows up in
        // the table and makes ExitStatusOf return 1.
        job.key = "Jobs";
        job.skipped = std::string(job_problem::JobsNotDictionary);
        report.jobs.push_back(std::move(job));
        return report;
    }
    JobDecider decider(root);
    for (const auto& [key, entry] : jobs.entries())
        report.jobs.push_back(checkJob(key, entry, decider));
    // Must run before addLocaleNotes, which stores positions in this vector; sorting afterwards
    // would leave the notes pointing at other jobs.
    std::sort(report.jobs.begin(), report.jobs.end(),
              [](const JobReport& a, const JobReport& b) { return a.key < b.key; });
    addLocaleNotes(report);
    return report;
}

void ScheduleChecker::addScheduleSettings(plist::PropertyListNode root, ScheduleReport& report) const
{
    report.warnings = ScheduleKeyWarnings(root);
    const plist::PropertyListNode oci = root.find(schedule_key::Oci);
    if (!oci)
        return;
    // The names stay empty here, since no variable of an unusable "oci" reaches a job.
    if (ReadJobEnvironment(root).problem) {
        report.environment.kind = JobsEnvironment::Kind::Unusable;
        return;
    }
    report.environment.kind = JobsEnvironment::Kind::Replaced;
    for (const auto& [name, value] : oci.entries())
        report.environment.names.emplace_back(name);
    // An "oci" without entries is still Replaced and not Inherited, so the jobs lose the helper's
    // environment; the warning makes that visible.
    if (report.environment.names.empty())
        report.warnings.push_back("\"oci\" is empty: every job starts with an empty environment");
}

// The lambda given to the decider does two things: it answers with a verdict, and it fills in the
// job's meaning, warnings and next starts on the way. The decision that comes back then settles
// which of these stay in the report. Warnings about the expression go to the front, before those
// about the job's keys.
JobReport ScheduleChecker::checkJob(std::string_view key, plist::PropertyListNode entry, JobDecider& decider)
{
    JobReport job;
    job.key = std::string(key);
    if (const std::optional<std::string_view> text = entry.find(schedule_key::Time).string())
        job.time = std::string(*text);
    job.warnings = JobKeyWarnings(entry);
    job.runMissed = entry.find(schedule_key::RunMissed).boolean().value_or(false);
    // An unusable command only leaves this field empty; whether the job is skipped for it is up to
    // the decision below.
    if (const JobCommand command = ReadJobCommand(entry); !command.problem)
        job.command = command.arguments;

    // The job decided as the pass decides it: an expression is "due" here
    // when it has a start within the horizon.
    std::optional<FieldSets> sets;
    const JobDecision decision = decider.decide(entry, [&](std::string_view expression) {
        // What the helper says of the expression, and of one it cannot read, why.
        const std::vector<std::string> advice = ExpressionWarnings(expression, _calendar.firstDayOfWeek);
        job.warnings.insert(job.warnings.begin(), advice.begin(), advice.end());
        TimeExpressionFields fields;
        // Returns before the meaning is set, so an expression with too few fields has neither a
        // meaning nor starts.
        if (SplitTimeExpression(expression, fields) < fields.size())
            return ExpressionVerdict::TooShort;
        job.meaning = ExpressionMeaning(expression, _calendar);
        sets = FieldSetsOf(expression);
        StartSearch search(_clock, _days, _from, _from + HorizonSeconds);
        // Without sets no search is made and next stays empty, which gives the verdict NotDue.
        if (sets)
            job.next = search.next(*sets, _count);
        return job.next.empty() ? ExpressionVerdict::NotDue : ExpressionVerdict::Due;
    });
    switch (decision.kind) {
    case JobDecision::Kind::Skipped:
        // The pass reads the command and the environment of a job when it
        // is due, and skips it there when either is unusable.
        job.skipped = std::string(*decision.problem);
        // The search has already filled next by the time the command or the environment turns out
        // unusable; a skipped job must not show starts.
        job.next.clear();
        return job;
    case JobDecision::Kind::NoTime:
        // The text output puts its own "never due: " before this and drops the leading "never: ".
        job.meaning = "never: the job has no \"time\"";
        job.neverDue = true;
        job.warnings.insert(job.warnings.begin(), "never due: without a \"time\" the helper never starts it");
        return job;
    case JobDecision::Kind::NotDue:
        job.neverDue = true;
        job.warnings.insert(job.warnings.begin(), "never due: no start within " + std::to_string(HorizonYears)
                                                      + " years, so the helper never starts it");
        return job;
    case JobDecision::Kind::Due:
        break;
    }
    // With 5 asked for and 2 found, this says "only 2 starts within 28 years, not the 5 asked
    // for".
    if (job.next.size() < _count)
        job.warnings.push_back("only " + std::to_string(job.next.size()) + " start" + (job.next.size() == 1 ? "" : "s")
                               + " within " + std::to_string(HorizonYears) + " years, not the "
                               + std::to_string(_count) + " asked for");
    if (decision.arguments->empty())
        job.warnings.push_back("\"command\" is empty: it starts the main application with no arguments");
    // The sets are present here: Due needs a start in next, and only a search over the sets puts
    // one there. Clock changes are looked at for one year, not for the whole horizon.
    const std::vector<std::string> changes = ClockChangeWarnings(*sets, _clock, _days, _from, OneYearAfter(_clock, _from));
    job.warnings.insert(job.warnings.end(), changes.begin(), changes.end());
    return job;
}

void ScheduleChecker::addLocaleNotes(ScheduleReport& report) const
{
    // Gives the position of the first job whose fields meet the condition. The jobs are in key
    // order by now, so the same schedule always gets its note at the same job.
    const auto firstJobWhere = [&](auto restricts) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < report.jobs.size(); ++i)
            if (const auto fields = FieldsOf(report.jobs[i]); fields && restricts(*fields))
                return i;
        return std::nullopt;
    };
    if (_calendar.firstDayOfWeek != 0) {
        // A schedule whose expressions all leave the day of week at "*" gets no note, since the
        // numbering of the week changes nothing for it.
        if (const auto job = firstJobWhere([](const TimeExpressionFields& f) { return f[FieldSets::DayOfWeek] != "*"; }))
            report.localeNotes.push_back(
                {"day of week 0 is " + WeekdayName(_calendar, 0) + " in " + _calendar.locale, *job});
    }
    if (!MonthsAreGregorian(_calendar)) {
        // One restricted field of the two is enough, as both are numbered by the user's calendar.
        if (const auto job = firstJobWhere([](const TimeExpressionFields& f) {
                return f[FieldSets::DayOfMonth] != "*" || f[FieldSets::Month] != "*";
            }))
            report.localeNotes.push_back({"day of month and month are read in the " + CalendarName(_calendar) + " of "
                                              + _calendar.locale,
                                          *job});
    }
}
