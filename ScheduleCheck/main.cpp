// schedule-check: what the helper will do with a schedule, before it does it.
// It reads the schedule with the helper's reader, decides every job with the
// helper's evaluator and the user's locale and time zone as the helper takes
// them, and starts nothing and creates nothing.

#include "EditionTable.h"
#include "JsonOutput.h"
#include "LastRuns.h"
#include "Options.h"
#include "ScheduleChecker.h"
#include "Locations.h"
#include "TextOutput.h"

#include "platform/DateFormatter.h"
#include "platform/FileManager.h"
#include "platform/Folders.h"
#include "platform/StandardOutput.h"
#include "platform/Terminal.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// A schedule to check; the edition is none for a file named on the command line.
struct Schedule {
    std::string path;
    std::optional<ServerType> edition;
};

void Write(std::FILE* stream, const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
}

// Writes the output whole, or says why it could not: an output lost to a
// full disk or a reader that went away is a failure, not a success.
[[nodiscard]] bool Output(const std::string& text)
{
    const platform::Status written = platform::WriteStandardOutput(text);
    if (!written)
        Write(stderr, "schedule-check: cannot write the output: " + written.description() + "\n");
    return written.ok();
}

} // namespace

// Settles the requests that need no schedule first, then gathers the paths, checks them all with
// one checker and writes the output in one go. Reports go to standard output and complaints to
// standard error, so that JSON output stays parseable. Status 2 also stands for a usage error, a
// missing data home and output that could not be written.
int main(int argc, char** argv)
{
    // With argc 0 there is no program name to step over, and the range is empty.
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const ParsedOptions parsed = ParseOptions(arguments);
    if (!parsed.options) {
        Write(stderr, "schedule-check: " + parsed.error + "\ntry \"schedule-check --help\"\n");
        return 2;
    }
    const CheckOptions& options = *parsed.options;
    // Help wins over the version, and both win over the edition table, when several are given.
    if (options.help)
        return Output(UsageText()) ? 0 : 2;
    if (options.version)
        return Output("schedule-check " SCHEDULE_HELPER_VERSION "\n") ? 0 : 2;
    if (options.editions) {
        const std::vector<EditionRow> rows = EditionTable(platform::UserDataHome());
        if (options.json)
            return Output(EditionTableAsJson(rows)) ? 0 : 2;
        const EditionTableText table = EditionTableAsText(rows);
        if (!table.text) {
            Write(stderr, "schedule-check: " + table.error + "\n");
            return 2;
        }
        return Output(*table.text) ? 0 : 2;
    }

    std::vector<Schedule> schedules;
    if (!options.files.empty()) {
        for (const std::string& file : options.files)
            schedules.push_back({file, std::nullopt});
    } else {
        const std::vector<ServerType> editions
            = options.edition ? std::vector<ServerType>{*options.edition} : EditionServerTypes();
        const std::optional<std::string> dataHome = platform::UserDataHome();
        for (ServerType edition : editions) {
            const std::optional<std::string> path = Locations{edition, dataHome, {}}.schedulePath();
            if (!path) {
                Write(stderr, "schedule-check: no data home: neither XDG_DATA_HOME nor a home folder\n");
                return 2;
            }
            // An edition asked for is kept even without a file, so its absence is reported as a
            // read error. When all editions are looked through, those without a schedule are
            // passed over.
            if (options.edition || platform::FileExistsAtPath(*path))
                schedules.push_back({*path, edition});
        }
        // Only a message, not a failure: the run goes on with no reports, and ExitStatusOf gives 0
        // for an empty list.
        if (schedules.empty())
            Write(stderr, "schedule-check: no schedule under " + Locations{0, dataHome, {}}.productsFolder().value_or("")
                              + "\n");
    }

    ScheduleChecker::Options checkOptions;
    checkOptions.fromLocal = options.fromLocal;
    checkOptions.now = std::chrono::duration_cast<std::chrono::seconds>(
                           platform::Clock::now().time_since_epoch())
                           .count();
    checkOptions.count = options.count;
    ScheduleChecker checker(checkOptions);

    std::vector<ScheduleReport> reports;
    for (const Schedule& schedule : schedules)
        reports.push_back(checker.checkFile(schedule.path, schedule.edition));

    Assumptions assumed = checker.assumptions();
    // Comes before either output is built, so that the last runs and any warning about them can
    // appear in it.
    ReadLastRuns(reports, assumed.warnings);
    std::string output;
    if (options.json) {
        output = ReportsAsJson(assumed, reports);
    } else {
        TextOutputStyle style;
        style.colour = platform::StandardOutputTakesColour();
        // Uses the checker by reference, which is still alive when ReportsAsText calls this, and
        // so shares the day fields learned during the checks.
        style.weekdayName = [&](std::int64_t day) { return checker.days().weekdayName(day); };
        output = ReportsAsText(assumed, reports, style);
    }
    // Lost output outranks what the reports say: a status of 0 or 1 would tell a script that the
    // result had arrived.
    if (!Output(output))
        return 2;
    // Repeats the read errors on standard error, where they are seen even if the output goes to a
    // file or a pipe.
    for (const ScheduleReport& report : reports)
        if (report.error)
            Write(stderr, "schedule-check: " + report.path + " cannot be read: " + *report.error + "\n");
    return ExitStatusOf(reports);
}
