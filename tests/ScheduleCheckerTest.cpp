/*
 * Holds the schedule-check tool to what a real pass does: the same in-memory schedule goes through
 * ScheduleChecker and through a FakePass, and both must give the same skips and warnings. Check()
 * runs the tool; PassSays() runs the pass and takes its log lines apart into (key, text) pairs for
 * comparison. Later tests look at the report alone: coming starts, exit status, locale notes,
 * unreadable files, text and JSON output. The tool takes locale and time zone from the
 * environment, so a UserSetting has to be alive when Check() is called, while the pass gets them
 * through its fake clock.
 */
#include "JsonOutput.h"
#include "ScheduleChecker.h"
#include "ScheduleJob.h"
#include "SchedulePass.h"
#include "TextOutput.h"

#include "PassFakes.h"
#include "ScheduleCheckSupport.h"

#include "plist/PropertyListValue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

using namespace schedule_check_testing;
using plist::Array;
using plist::Dictionary;
using plist::Value;
using testing_support::TempDir;

namespace {

// 2026-11-16 02:30 UTC, a Monday.
const auto PassMoment = std::chrono::sys_days(std::chrono::year(2026) / 11 / 16) + std::chrono::hours(2)
    + std::chrono::minutes(30) + std::chrono::seconds(1);

std::int64_t Seconds(platform::Clock::time_point moment)
{
    return std::chrono::duration_cast<std::chrono::seconds>(moment.time_since_epoch()).count();
}

// Runs the tool on a schedule in memory, with its clock at the start of the pass's minute. The
// caller must hold a UserSetting, since the result depends on the user's locale and zone.
ScheduleReport Check(const Dictionary& schedule, std::size_t count = 5)
{
    ScheduleChecker::Options options;
    // PassMoment is 02:30:01, so now is 02:30:00. A job due at 02:30 that Monday thus has that
    // minute as its first coming start, the same minute in which the pass finds it due.
    options.now = Seconds(PassMoment) - 1;
    options.count = count;
    ScheduleChecker checker(options);
    return checker.check(plist::PropertyListDocument(schedule), "memory", 1);
}

using KeyedTexts = std::set<std::pair<std::string, std::string>>;

// What a real pass over the schedule logs at PassMoment, but its starts: the
// (key, reason) of every "skipped" line, and the (key, warning) of every
// warning, the key "" for the schedule's own.
struct PassLines {
    KeyedTexts skips;
    KeyedTexts warnings;
};

// Runs one pass with fakes for clock, schedule file, launcher and log, then sorts each logged line
// by its priority and its opening words. The locale must be the one the test's UserSetting names,
// or weekday warnings of pass and tool would differ.
PassLines PassSays(const Dictionary& schedule, const char* locale = "en_US.UTF-8")
{
    PassLines said;
    pass_fakes::FakePass pass;
    pass.time.setLocal("UTC", locale);
    pass.source.schedule = plist::Value(schedule);
    pass.time.at = PassMoment;
    EXPECT_TRUE(pass.run());
    // Keys here are plain, so that a line splits at its quotes.
    const auto after = [](const std::string& line, std::string_view prefix) {
        return line.compare(0, prefix.size(), prefix) == 0 ? std::optional(line.substr(prefix.size())) : std::nullopt;
    };
    for (const auto& [priority, line] : pass.log.lines) {
        if (priority == platform::LogPriority::Info)
            continue; // a start
        // The second quote of the line, the one that closes the key in a line such as job "a":
        // text, where the quotes stand at 4 and 6. In a line with no quote the inner find gives
        // npos, npos + 1 wraps to 0, and the outer find gives npos again.
        const std::size_t quote = line.find("\"", line.find('"') + 1);
        if (const auto skip = after(line, "error: job \""); skip && priority == platform::LogPriority::Error) {
            // The prefix is already cut, so the key runs up to this closing quote. The searched
            // text is 11 characters long, and the reason starts right after it.
            const std::size_t middle = skip->find("\" skipped: ");
            EXPECT_NE(middle, std::string::npos) << line;
            if (middle != std::string::npos)
                said.skips.emplace(skip->substr(0, middle), skip->substr(middle + 11));
        } else if (const auto warning = after(line, "schedule: "); warning && priority == platform::LogPriority::Warning) {
            said.warnings.emplace("", *warning);
        } else if (after(line, "job \"") && quote != std::string::npos && priority == platform::LogPriority::Warning) {
            // The key starts at 5, after the word job and its opening quote, and the warning
            // starts 3 past the closing quote, after the colon and space. For job "a": text that
            // is a key of one character from 5 and a warning from 9.
            EXPECT_EQ(line.substr(quote, 3), "\": ") << line;
            said.warnings.emplace(line.substr(5, quote - 5), line.substr(quote + 3));
        } else {
            ADD_FAILURE() << "an unexpected line: " << line;
        }
    }
    return said;
}

KeyedTexts PassSkips(const Dictionary& schedule)
{
    return PassSays(schedule).skips;
}

KeyedTexts ToolSkips(const ScheduleReport& report)
{
    KeyedTexts skips;
    for (const JobReport& job : report.jobs) {
        if (job.skipped) {
            EXPECT_TRUE(job.next.empty()) << job.key;
            skips.emplace(job.key, *job.skipped);
        }
    }
    return skips;
}

Dictionary Root(Value jobs, std::initializer_list<std::pair<const char*, Value>> more = {})
{
    Dictionary root;
    root.set("Jobs", std::move(jobs));
    for (const auto& [key, value] : more)
        root.set(key, value);
    return root;
}

} // namespace

TEST(ScheduleChecker, SkipsWhatThePassSkipsInItsOwnWords)
{
    UserSetting user("en_US.UTF-8", "UTC");
    // A pass reads the command only of a due job, so the jobs with a broken command have times
    // that match Monday 02:30, such as * 2 * * 1. With a time that did not match, the pass would
    // say nothing of them and the case would test nothing.
    const Value jobs = Dict({
        {"good", Job("* * * * *")},
        {"entry", Value("* * * * *")},
        {"time number", Dict({{"time", Value(std::int64_t{5})}, {"command", Value(Array{})}})},
        {"short", Job("30 2 *")},
        {"no command", Dict({{"time", "30 2 * * *"}})},
        {"command text", Dict({{"time", "* 2 * * 1"}, {"command", "run"}})},
        {"argument number", Dict({{"time", "* * * * *"}, {"command", Value(Array{Value("a"), Value(std::int64_t{3})})}})},
        // Never due: the pass never reads its command, so never skips it.
        {"never, no command", Dict({{"time", "0 0 31 2 *"}})},
    });
    // A bad "oci" makes the pass skip even the due job "good", and a "Jobs" of the wrong type is
    // skipped under the key "Jobs"; the tool has to report both the same way.
    const struct {
        const char* name;
        Dictionary schedule;
    } cases[] = {
        {"jobs", Root(jobs)},
        {"oci not a dictionary", Root(jobs, {{"oci", Value("PATH=/bin")}})},
        {"oci with a number", Root(jobs, {{"oci", Dict({{"PATH", Value(std::int64_t{1})}})}})},
        {"Jobs not a dictionary", Root(Value(Array{Job("* * * * *")}))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto expected = PassSkips(c.schedule);
        // Two empty sets would be equal, so the pass must have skipped something for the
        // comparison to mean anything.
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(ToolSkips(Check(c.schedule)), expected);
    }
}

// The warnings of a job's expression and keys, and of the schedule's keys,
// are the pass's, word for word: the tool adds only what needs its search of
// the coming years.
TEST(ScheduleChecker, WarnsOfMistakesInThePasssWords)
{
    const Value args = Value(Array{Value("run")});
    const Dictionary schedule = Root(Dict({
        {"plain", Job("30 2 * * 1")},
        {"names", Job("0 9 * JAN MON")},
        {"reversed", Job("0 5-1 * * *")},
        {"seven", Job("0 0 * * 5-7")},
        {"steps", Job("*/0 1-5/0 * * *")},
        {"spaces", Job("0  12 * * *")},
        {"both days", Job("30 2 16 * 1")},
        {"daily", Job("@daily")},
        {"typo", Dict({{"Time", "30 2 * * *"}, {"command", args}})},
        {"skipped typo", Dict({{"time", "30 2 * * *"}, {"Command", args}, {"env", args}})},
        {"not a dictionary", Value("30 2 * * *")},
    }), {{"jobs", Dict({})}, {"version", Value("2")}});
    // Weekday numbers follow the locale's week, so MON reads as 0 (Sunday) in en_US and as 0
    // (Monday) in de_DE; both sides must change their words together.
    for (const char* lang : {"en_US.UTF-8", "de_DE.UTF-8"}) {
        SCOPED_TRACE(lang);
        UserSetting user(lang, "UTC");
        const PassLines said = PassSays(schedule, lang);
        // With one start asked for, a job has it or is never due, so the tool's own warning of too
        // few starts cannot come up here.
        const ScheduleReport report = Check(schedule, 1);
        KeyedTexts tool;
        for (const std::string& warning : report.warnings)
            tool.emplace("", warning);
        for (const JobReport& job : report.jobs)
            for (const std::string& warning : job.warnings)
                if (warning.rfind("never due: ", 0) != 0)
                    tool.emplace(job.key, warning);
        EXPECT_EQ(said.warnings, tool);
        EXPECT_GE(said.warnings.size(), 14u);
        EXPECT_EQ(said.skips, ToolSkips(report));
    }
}

TEST(ScheduleChecker, NeverDueJobsAndExitStatus)
{
    UserSetting user("en_US.UTF-8", "UTC");
    // The entries are written b, a, c but the report sorts them by key, while a pass starts jobs
    // in the order of the dictionary.
    const ScheduleReport report = Check(Root(Dict({
        {"b never", Job("0 0 31 2 *")},
        {"a good", Job("30 2 * * 1")},
        {"c no time", Dict({{"command", Value(Array{})}})},
    })));
    ASSERT_EQ(report.jobs.size(), 3u);
    // In key order.
    const JobReport& good = report.jobs[0];
    const JobReport& never = report.jobs[1];
    const JobReport& noTime = report.jobs[2];
    EXPECT_EQ(good.key, "a good");
    EXPECT_FALSE(good.neverDue);
    ASSERT_EQ(good.next.size(), 5u);
    // The minute of now itself counts, so the first start is on the same Monday and the fifth is
    // four weeks on, December 14.
    EXPECT_EQ(StartText(good.next[0]), "2026-11-16T02:30+00:00");
    EXPECT_EQ(StartText(good.next[4]), "2026-12-14T02:30+00:00");

    // February 31 can be read but matches no date: the job is never due, which is a warning and
    // not a skip.
    EXPECT_TRUE(never.neverDue);
    EXPECT_FALSE(never.skipped);
    EXPECT_EQ(never.warnings, std::vector<std::string>{"never due: no start within 28 years, so the helper never starts it"});
    EXPECT_TRUE(noTime.neverDue);
    EXPECT_FALSE(noTime.time);
    EXPECT_EQ(noTime.warnings, std::vector<std::string>{"never due: without a \"time\" the helper never starts it"});

    // Fewer starts within the horizon than asked for: said, with how many.
    const ScheduleReport leap = Check(Root(Dict({{"leap", Job("0 0 29 2 *")}})), 30);
    // From November 2026, 28 years reach to November 2054 and hold the leap days of 2028, 2032,
    // 2036, 2040, 2044, 2048 and 2052, which makes 7.
    EXPECT_EQ(leap.jobs.at(0).next.size(), 7u);
    EXPECT_EQ(leap.jobs.at(0).warnings, std::vector<std::string>{"only 7 starts within 28 years, not the 30 asked for"});

    ScheduleReport fine = report;
    fine.jobs.resize(1);
    ScheduleReport unreadable;
    unreadable.error = "x";
    // The worst report decides: 0 with nothing to say, 1 for the report with never-due jobs, 2 for
    // one with an error, even beside a report that alone gives 1. No reports at all give 0.
    EXPECT_EQ(ExitStatusOf({fine}), 0);
    EXPECT_EQ(ExitStatusOf({fine, report}), 1);
    EXPECT_EQ(ExitStatusOf({report, unreadable}), 2);
    EXPECT_EQ(ExitStatusOf({}), 0);
}

TEST(ScheduleChecker, SaysOnceWhatTheLocaleChanges)
{
    // "b skipped" restricts both kinds of day but has no command, so it may get no note, though it
    // comes before the jobs that do. "e friday" is also read differently in de_DE, yet the note on
    // weekdays is given once, at the first job it concerns, "c monday".
    const Value jobs = Dict({
        {"a every minute", Job("* * * * *")},
        {"b skipped", Dict({{"time", "0 0 1 * 1"}})},
        {"c monday", Job("0 0 * * 1")},
        {"d first", Job("0 0 1 * *")},
        {"e friday", Job("0 0 * * 5")},
    });
    struct Case {
        const char* lang;
        std::vector<std::pair<std::string, std::string>> notes; // job key, text
    };
    const Case cases[] = {
        {"en_US.UTF-8", {}},
        {"C", {}},
        {"de_DE.UTF-8", {{"c monday", "day of week 0 is Monday in de_DE"}}},
        {"fa_IR.UTF-8",
         {{"c monday", "day of week 0 is Saturday in fa_IR"},
          {"d first", "day of month and month are read in the Persian calendar of fa_IR"}}},
        // Its days and months are the Gregorian ones: nothing to say.
        {"th_TH.UTF-8", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        UserSetting user(c.lang, "UTC");
        const ScheduleReport report = Check(Root(jobs), 1);
        ASSERT_TRUE(report.jobs[1].skipped);
        std::vector<std::pair<std::string, std::string>> notes;
        // note.job is an index into report.jobs, which counts skipped jobs as well, so "c monday"
        // is 2; at() throws if a note points past the end.
        for (const ScheduleReport::LocaleNote& note : report.localeNotes)
            notes.emplace_back(report.jobs.at(note.job).key, note.text);
        EXPECT_EQ(notes, c.notes);
    }
}

TEST(ScheduleChecker, FilesItCannotReadSayWhy)
{
    UserSetting user("en_US.UTF-8", "UTC");
    TempDir dir;
    testing_support::WriteFile(dir / "garbage.plist", "not a property list");
    testing_support::WriteFile(dir / "array.plist",
                               "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>");
    testing_support::WriteFile(dir / "nojobs.plist",
                               "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>oci</key><dict/></dict></plist>");
    testing_support::WriteFile(dir / "good.plist",
                               "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Jobs</key><dict><key>j</key>"
                               "<dict><key>time</key><string>* * * * *</string><key>command</key><array/></dict>"
                               "</dict></dict></plist>");
    ASSERT_EQ(mkdir((dir / "folder.plist").c_str(), 0700), 0);
    const std::string readAsEmpty = "; the helper reads it as an empty schedule";
    struct Case {
        std::string name;
        std::optional<std::string> error;
        std::size_t jobs;
    };
    const Case cases[] = {
        {"missing.plist", "No such file or directory" + readAsEmpty, 0},
        {"folder.plist", "it is not a regular file" + readAsEmpty, 0},
        {"garbage.plist", "line 1, column 1: the text \"not a property list\" before the root element" + readAsEmpty, 0},
        {"array.plist", "its root is not a dictionary" + readAsEmpty, 0},
        {"nojobs.plist", std::nullopt, 0},
        {"good.plist", std::nullopt, 1},
    };
    // One checker reads all the files in turn, so an error from one must not show in the report of
    // the next: the two readable files come last.
    ScheduleChecker checker({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScheduleReport report = checker.checkFile(dir / c.name, 4);
        EXPECT_EQ(report.path, dir / c.name);
        EXPECT_EQ(report.edition, 4);
        EXPECT_EQ(report.error, c.error);
        EXPECT_EQ(report.jobs.size(), c.jobs);
    }
}

TEST(ScheduleChecker, SaysWhatTheSettingsDoThatSurprise)
{
    UserSetting user("en_US.UTF-8", "UTC");
    const Value args = Value(Array{Value("run")});
    struct Case {
        const char* name;
        Dictionary schedule;
        std::vector<std::string> scheduleWarnings;
        std::vector<std::string> jobWarnings; // of the job "j"
    };
    const Case cases[] = {
        {"plain", Root(Dict({{"j", Job("30 2 * * 1")}})), {}, {}},
        {"empty command", Root(Dict({{"j", Dict({{"time", "30 2 * * 1"}, {"command", Value(Array{})}})}})), {},
         {"\"command\" is empty: it starts the main application with no arguments"}},
        {"empty oci", Root(Dict({{"j", Job("30 2 * * 1")}}), {{"oci", Dict({})}}),
         {"\"oci\" is empty: every job starts with an empty environment"}, {}},
        {"misspelt Jobs", [] {
             // Built by hand because Root() puts in a "Jobs" key, and this case must have only the
             // misspelt one.
             Dictionary root;
             root.set("jobs", Dict({{"j", Job("30 2 * * 1")}}));
             return root;
         }(),
         {"key \"jobs\" is ignored; did you mean \"Jobs\"?"}, {}},
        {"other top-level keys", Root(Dict({{"j", Job("30 2 * * 1")}}), {{"OCI", Dict({})}, {"version", Value("2")}}),
         {"key \"OCI\" is ignored; did you mean \"oci\"?",
          "key \"version\" is ignored: the helper reads only \"Jobs\" and \"oci\""},
         {}},
        {"job keys", Root(Dict({{"j", Dict({{"Time", "0 0 * * *"}, {"time", "30 2 * * 1"}, {"command", args}, {"env", args}})}})),
         {},
         {"key \"Time\" is ignored; did you mean \"time\"?",
          "key \"env\" is ignored: a job has only \"time\", \"command\" and \"runMissed\""}},
        {"runMissed", Root(Dict({{"j", Dict({{"time", "30 2 * * 1"}, {"command", args}, {"runMissed", Value(true)}})}})), {},
         {}},
        {"runMissed not a boolean",
         Root(Dict({{"j", Dict({{"time", "30 2 * * 1"}, {"command", args}, {"runMissed", Value("yes")}})}})), {},
         {"\"runMissed\" is not true or false; it counts as false"}},
        {"misspelt runMissed", Root(Dict({{"j", Dict({{"time", "30 2 * * 1"}, {"command", args}, {"runmissed", Value(true)}})}})),
         {}, {"key \"runmissed\" is ignored; did you mean \"runMissed\"?"}},
        // The near miss says why a job is skipped.
        {"misspelt command", Root(Dict({{"j", Dict({{"time", "30 2 * * 1"}, {"Command", args}})}})), {},
         {"key \"Command\" is ignored; did you mean \"command\"?"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The times given under "time" are weekly and start at now itself, so no warning of a
        // never-due job or of too few starts mixes with those under test.
        const ScheduleReport report = Check(c.schedule, 1);
        EXPECT_EQ(report.warnings, c.scheduleWarnings);
        // These stay empty and false when the report has no job "j", as with the misspelt "Jobs".
        std::vector<std::string> jobWarnings;
        bool runMissed = false;
        for (const JobReport& job : report.jobs)
            if (job.key == "j")
                jobWarnings = job.warnings, runMissed = job.runMissed;
        EXPECT_EQ(jobWarnings, c.jobWarnings);
        // Only a real true under the exact key counts: the text "yes" and the key "runmissed" both
        // leave it false.
        EXPECT_EQ(runMissed, std::string_view(c.name) == "runMissed");
    }
}

TEST(ScheduleChecker, ShowsWhatWillBeStartedButNeverAnEnvironmentValue)
{
    UserSetting user("en_US.UTF-8", "UTC");
    // Put in as an environment value; the searches below look for just its last part, so they also
    // find it inside quotes or with its start cut off.
    const std::string secret = "s3cret-hunter2";
    const Dictionary withOci = Root(Dict({
                                        {"a", Dict({{"time", "30 2 * * 1"}, {"command", Value(Array{Value("--x"), Value("a b")})}})},
                                        {"b", Dict({{"time", "30 2 * * 1"}})},
                                    }),
                                    {{"oci", Dict({{"PASSWORD", Value(secret)}, {"PATH", Value("/bin")}})}});
    const ScheduleReport report = Check(withOci, 1);
    EXPECT_EQ(report.environment.kind, JobsEnvironment::Kind::Replaced);
    EXPECT_EQ(report.environment.names, (std::vector<std::string>{"PASSWORD", "PATH"}));
    EXPECT_EQ(report.jobs.at(0).command, (std::vector<std::string>{"--x", "a b"}));
    EXPECT_EQ(report.jobs.at(1).command, std::nullopt);

    Assumptions assumed;
    const std::string text = ReportsAsText(assumed, {report}, {});
    const std::string json = ReportsAsJson(assumed, {report});
    EXPECT_NE(text.find("PASSWORD, PATH"), std::string::npos) << text;
    EXPECT_NE(text.find("arguments: --x \"a b\""), std::string::npos) << text;
    EXPECT_NE(json.find("\"environment\": [\"PASSWORD\", \"PATH\"]"), std::string::npos) << json;
    EXPECT_NE(json.find("\"command\": [\"--x\", \"a b\"]"), std::string::npos) << json;
    for (const std::string& output : {text, json})
        EXPECT_EQ(output.find("hunter2"), std::string::npos) << output;

    // One value that is not a text spoils the whole "oci": no names are given, not even P, whose
    // value is a proper text.
    const struct {
        const char* name;
        Dictionary schedule;
        JobsEnvironment::Kind kind;
    } kinds[] = {
        {"no oci", Root(Dict({})), JobsEnvironment::Kind::Inherited},
        {"oci not a dictionary", Root(Dict({}), {{"oci", Value(secret)}}), JobsEnvironment::Kind::Unusable},
        {"oci with a number", Root(Dict({}), {{"oci", Dict({{"N", Value(std::int64_t{1})}, {"P", Value(secret)}})}}),
         JobsEnvironment::Kind::Unusable},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        const ScheduleReport other = Check(k.schedule, 1);
        EXPECT_EQ(other.environment.kind, k.kind);
        EXPECT_TRUE(other.environment.names.empty());
        EXPECT_EQ(ReportsAsJson(assumed, {other}).find("hunter2"), std::string::npos);
        EXPECT_EQ(ReportsAsText(assumed, {other}, {}).find("hunter2"), std::string::npos);
    }
}
