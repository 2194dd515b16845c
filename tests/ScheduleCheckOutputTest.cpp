/*
 * Pins the text and JSON forms of schedule reports character by character, together with the
 * helpers that quote arguments, JSON strings and shell commands. Sample() and Berlin() build the
 * shared input, and the tests change their own copies to add last runs, unreadable files or an
 * unknown zone. The same report goes through ReportsAsText and ReportsAsJson, so the expected
 * strings also show where the two forms differ, such as in the place of the locale note and in how
 * control characters are escaped.
 */
#include "JobOutputCommand.h"
#include "JsonOutput.h"
#include "TextOutput.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// 2026-10-26 02:30 and 2026-11-02 02:30 in Berlin (+01:00).
const Start Monday{1792978200, 3600};
// Exactly 604800 seconds, seven days, after Monday; the offset stays 3600, so the wall clock reads
// 02:30 both times.
const Start NextMonday{1793583000, 3600};

// One report with the three kinds of job the writers treat differently: one with starts to come,
// one that is never due and one that is skipped. It is returned by value, so a test may alter its
// copy without affecting the others.
ScheduleReport Sample()
{
    ScheduleReport report;
    report.path = "/d/schedule.plist";
    report.edition = 1;
    JobReport backup{"backup", "30 2 * * 1", "at 02:30 on Monday", std::nullopt, {}, {Monday, NextMonday}, false,
                     std::vector<std::string>{"--backup", "a b"}};
    // The true here marks the job as never due, which puts "never due:" before its meaning in the
    // table; it is not the runMissed value, which the JSON gives as false. The empty argument list
    // is a known, empty command: "arguments: none" in text and [] in JSON.
    JobReport never{"feb",
                    "0 0 31 2 *",
                    "at 00:00 on day 31 of the month in February",
                    std::nullopt,
                    {"never due: no start within 28 years, so the helper never starts it"},
                    {},
                    true,
                    std::vector<std::string>{}};
    JobReport skipped{"odd\tkey", std::nullopt, "", "\"time\" is not a text", {}, {}, false, std::nullopt};
    report.jobs = {backup, never, skipped};
    // The 0 is the index of the job the note belongs to, here "backup". JSON puts the note among
    // that job's warnings, while the text prints it once, at the end of the schedule's warnings
    // and without a key.
    report.localeNotes = {{"day of week 0 is Monday in de_DE", 0}};
    report.environment = {JobsEnvironment::Kind::Replaced, {"HOME", "PATH"}};
    report.warnings = {"key \"jobs\" is ignored; did you mean \"Jobs\"?"};
    return report;
}

// The calendar is given twice because the outputs use different forms: JSON prints "gregorian" and
// the text heading prints "Gregorian calendar". The last member holds the warnings, which tests
// fill in on their copy.
Assumptions Berlin()
{
    return {"Europe/Berlin", "TZ", "de_DE", "Monday", "gregorian", "Gregorian calendar", {}};
}

} // namespace

TEST(ScheduleCheckOutput, TableThenWarningsWithTheLocaleNoteOnce)
{
    TextOutputStyle style;
    style.weekdayName = [](std::int64_t day) { return day == 20752 || day == 20759 ? "Mo." : "??"; };
    const std::string expected = "time zone Europe/Berlin (from TZ), locale de_DE, weeks from Monday, Gregorian calendar\n"
                                 "\n"
                                 "/d/schedule.plist (edition 1)\n"
                                 "  environment: only what \"oci\" holds, in place of the helper's: HOME, PATH\n"
                                 "  KEY         TIME        NEXT START                   NOTES\n"
                                 "  backup      30 2 * * 1  Mo. 2026-10-26 02:30 +01:00  at 02:30 on Monday\n"
                                 "                          Mo. 2026-11-02 02:30 +01:00\n"
                                 "              arguments: --backup \"a b\"\n"
                                 "  feb         0 0 31 2 *  -                            never due: at 00:00 on day 31 "
                                 "of the month in February\n"
                                 "              arguments: none\n"
                                 "  odd\\x09key  -           -                            skipped: \"time\" is not a text\n"
                                 "  warnings:\n"
                                 "    feb: never due: no start within 28 years, so the helper never starts it\n"
                                 "    key \"jobs\" is ignored; did you mean \"Jobs\"?\n"
                                 "    day of week 0 is Monday in de_DE\n";
    EXPECT_EQ(ReportsAsText(Berlin(), {Sample()}, style), expected);

    // Only fragments are compared with colour on. Each must open with its colour code, 31 (red)
    // for the skipped note and 33 (yellow) for a warning, and reset right after the text.
    style.colour = true;
    const std::string coloured = ReportsAsText(Berlin(), {Sample()}, style);
    EXPECT_NE(coloured.find("\033[31mskipped: \"time\" is not a text\033[0m"), std::string::npos) << coloured;
    EXPECT_NE(coloured.find("\033[33mday of week 0 is Monday in de_DE\033[0m"), std::string::npos) << coloured;

    // An unreadable schedule prints its path and the error alone, without an edition, environment
    // or job table. A readable one without jobs still prints its environment and warnings.
    ScheduleReport unreadable;
    unreadable.path = "/x";
    unreadable.error = "No such file or directory";
    ScheduleReport empty;
    empty.path = "/y";
    empty.warnings = {"\"oci\" is empty: every job starts with an empty environment"};
    // Replaced with no names differs from an environment that is not replaced: the line must
    // appear and say "nothing".
    empty.environment.kind = JobsEnvironment::Kind::Replaced;
    Assumptions unknownZone = Berlin();
    unknownZone.zone = "Europe/berlin";
    unknownZone.warnings = {"TZ=Europe/berlin is not a known zone: the helper reads times as UTC"};
    EXPECT_EQ(ReportsAsText(unknownZone, {unreadable, empty}, {}),
              "time zone Europe/berlin (from TZ), locale de_DE, weeks from Monday, Gregorian calendar\n"
              "  warning: TZ=Europe/berlin is not a known zone: the helper reads times as UTC\n"
              "\n"
              "/x\n"
              "  cannot be read: No such file or directory\n"
              "\n"
              "/y\n"
              "  environment: only what \"oci\" holds, in place of the helper's: nothing\n"
              "  no jobs\n"
              "  warnings:\n"
              "    \"oci\" is empty: every job starts with an empty environment\n");
}

TEST(ScheduleCheckOutput, ArgumentsAsAPersonReadsThem)
{
    // Quotes appear only where the bare text could be misread, as with an empty argument or a
    // space. A real newline becomes \x0a with one backslash, while a backslash in the argument is
    // doubled, so the two stay distinct. This form is for reading: a shell would still expand
    // $HOME inside double quotes.
    const struct {
        std::string argument;
        std::string shown;
    } cases[] = {
        {"--backup", "--backup"},
        {"/a/b.plist", "/a/b.plist"},
        {"key=value,x@y%z+1:2", "key=value,x@y%z+1:2"},
        {"Grüße", "Grüße"},
        {"", "\"\""},
        {"a b", "\"a b\""},
        {"it's", "\"it's\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"$HOME;rm", "\"$HOME;rm\""},
        {"line\nbreak", "\"line\\x0abreak\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(ArgumentText(c.argument), c.shown);
    }
}

TEST(ScheduleCheckOutput, JsonCarriesTheLocaleNoteWithItsJob)
{
    ScheduleReport unreadable;
    unreadable.path = "/x";
    unreadable.error = "gone";
    Assumptions assumed = Berlin();
    assumed.warnings = {"w"};
    // The unreadable schedule keeps the same members as a readable one, with null for edition and
    // environment and empty lists for warnings and jobs.
    EXPECT_EQ(ReportsAsJson(assumed, {Sample(), unreadable}),
              "{\"assumed\": {\"zone\": \"Europe/Berlin\", \"zoneSource\": \"TZ\", \"locale\": \"de_DE\", "
              "\"weekStart\": \"Monday\", \"calendar\": \"gregorian\", \"warnings\": [\"w\"]}, "
              "\"schedules\": [{\"path\": \"/d/schedule.plist\", \"edition\": 1, \"error\": null, "
              "\"environment\": [\"HOME\", \"PATH\"], \"warnings\": [\"key \\\"jobs\\\" is ignored; did you mean \\\"Jobs\\\"?\"], "
              "\"jobs\": ["
              "{\"key\": \"backup\", \"time\": \"30 2 * * 1\", \"meaning\": \"at 02:30 on Monday\", \"skipped\": null, "
              "\"warnings\": [\"day of week 0 is Monday in de_DE\"], "
              "\"next\": [\"2026-10-26T02:30+01:00\", \"2026-11-02T02:30+01:00\"], \"command\": [\"--backup\", \"a b\"], \"runMissed\": false}, "
              "{\"key\": \"feb\", \"time\": \"0 0 31 2 *\", \"meaning\": \"at 00:00 on day 31 of the month in February\", "
              "\"skipped\": null, \"warnings\": [\"never due: no start within 28 years, so the helper never starts it\"], "
              "\"next\": [], \"command\": [], \"runMissed\": false}, "
              "{\"key\": \"odd\\u0009key\", \"time\": null, \"meaning\": \"\", \"skipped\": \"\\\"time\\\" is not a text\", "
              "\"warnings\": [], \"next\": [], \"command\": null, \"runMissed\": false}]}, "
              "{\"path\": \"/x\", \"edition\": null, \"error\": \"gone\", \"environment\": null, \"warnings\": [], "
              "\"jobs\": []}]}\n");
}

TEST(ScheduleCheckOutput, JsonStringsAreValidWhateverTheSchedule)
{
    const struct {
        std::string text;
        std::string json;
    } cases[] = {
        {"plain", "\"plain\""},
        {"quote \" backslash \\", "\"quote \\\" backslash \\\\\""},
        {std::string("nul \0 bell \a del \x7f", 18), "\"nul \\u0000 bell \\u0007 del \\u007f\""},
        {"Grüße ☃ 𝄞", "\"Grüße ☃ 𝄞\""},
        // Bytes that are not UTF-8: a stray continuation, a cut sequence, an
        // overlong form, a surrogate.
        {"a\x80z", "\"a\\ufffdz\""},
        {"a\xe2\x98", "\"a\\ufffd\\ufffd\""},
        {"\xc0\xaf", "\"\\ufffd\\ufffd\""},
        {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(JsonString(c.text), c.json);
    }
}

TEST(ScheduleCheckOutput, LastRunsAndWhereEachJobsOutputIs)
{
    ScheduleReport report = Sample();
    // This flag adds the LAST START and RESULT columns and the output line of each job. LAST START
    // shows seconds, unlike NEXT START.
    report.journalRead = true;
    // 2026-10-26 02:30:01 in Berlin, an exit status 3; "feb" never started.
    report.jobs[0].last = LastRun{{1792978201, 3600}, "exited with status 3"};
    // A job that is now skipped can still have a last run, so its row shows one next to "-" for
    // the next start.
    report.jobs[2].last = LastRun{{1792978202, 3600}, "running"};
    TextOutputStyle style;
    style.weekdayName = [](std::int64_t day) { return day == 20752 || day == 20759 ? "Mo." : "??"; };
    EXPECT_EQ(ReportsAsText(Berlin(), {report}, style),
              "time zone Europe/Berlin (from TZ), locale de_DE, weeks from Monday, Gregorian calendar\n"
              "\n"
              "/d/schedule.plist (edition 1)\n"
              "  environment: only what \"oci\" holds, in place of the helper's: HOME, PATH\n"
              "  KEY         TIME        NEXT START                   LAST START                      RESULT"
              "                NOTES\n"
              "  backup      30 2 * * 1  Mo. 2026-10-26 02:30 +01:00  Mo. 2026-10-26 02:30:01 +01:00  exited with status 3"
              "  at 02:30 on Monday\n"
              "                          Mo. 2026-11-02 02:30 +01:00\n"
              "              arguments: --backup \"a b\"\n"
              "              output: journalctl --user -t ScheduleHelper.backup\n"
              "  feb         0 0 31 2 *  -                            -                               -"
              "                     never due: at 00:00 on day 31 of the month in February\n"
              "              arguments: none\n"
              "              output: journalctl --user -t ScheduleHelper.feb\n"
              "  odd\\x09key  -           -                            Mo. 2026-10-26 02:30:02 +01:00  running"
              "               skipped: \"time\" is not a text\n"
              "              output: journalctl --user -t 'ScheduleHelper.odd\\x09key'\n"
              "  warnings:\n"
              "    feb: never due: no start within 28 years, so the helper never starts it\n"
              "    key \"jobs\" is ignored; did you mean \"Jobs\"?\n"
              "    day of week 0 is Monday in de_DE\n");

    // The fragments run across neighbouring members to pin their order as well. The backslash of
    // \x09 is doubled once more by JSON, so a reader that decodes the string gets the same command
    // as in the table.
    const std::string json = ReportsAsJson(Berlin(), {report});
    for (const char* expected :
         {"\"command\": [\"--backup\", \"a b\"], \"runMissed\": false, \"last\": {\"start\": \"2026-10-26T02:30:01+01:00\", "
          "\"result\": \"exited with status 3\"}, \"output\": \"journalctl --user -t ScheduleHelper.backup\"}",
          "\"command\": [], \"runMissed\": false, \"last\": null, \"output\": \"journalctl --user -t ScheduleHelper.feb\"}",
          "\"last\": {\"start\": \"2026-10-26T02:30:02+01:00\", \"result\": \"running\"}, "
          "\"output\": \"journalctl --user -t 'ScheduleHelper.odd\\\\x09key'\"}"}) {
        SCOPED_TRACE(expected);
        EXPECT_NE(json.find(expected), std::string::npos) << json;
    }
    // Where the last runs were not read, nothing of them is said.
    report.journalRead = false;
    // The jobs still hold their last runs here, so the flag alone must suppress them in both
    // forms.
    EXPECT_EQ(ReportsAsJson(Berlin(), {report}).find("\"last\""), std::string::npos);
    EXPECT_EQ(ReportsAsText(Berlin(), {report}, style).find("LAST START"), std::string::npos);
}

TEST(ScheduleCheckOutput, TheCommandThatShowsAJobsOutputPastesIntoAShell)
{
    // Single quotes keep the shell from expanding $HOME or splitting at ; and spaces. A quote
    // within the key closes the string, adds an escaped quote and opens it again: it's becomes
    // 'ScheduleHelper.it'\''s'. A newline is written as the four characters \x0a, which keeps the
    // command on one line.
    const struct {
        std::string key;
        std::string command;
    } cases[] = {
        {"backup", "journalctl --user -t ScheduleHelper.backup"},
        {"Grüße", "journalctl --user -t ScheduleHelper.Grüße"},
        {"nightly backup", "journalctl --user -t 'ScheduleHelper.nightly backup'"},
        {"it's", "journalctl --user -t 'ScheduleHelper.it'\\''s'"},
        {"$HOME;rm *", "journalctl --user -t 'ScheduleHelper.$HOME;rm *'"},
        {"line\nbreak", "journalctl --user -t 'ScheduleHelper.line\\x0abreak'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(JobOutputCommand(c.key), c.command);
    }
}
