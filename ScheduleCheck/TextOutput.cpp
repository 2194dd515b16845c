/*
 * Builds the whole text output in one string: first the assumptions, then each schedule with its
 * heading, environment, table and warnings. ReportsAsText makes one Writer, whose methods append
 * to that string. Text from the schedule is escaped before it is painted, since escaping
 * afterwards would also turn the colour codes into visible characters. Column widths are taken
 * from unpainted text for a similar reason: the codes take no columns on the terminal.
 */
#include "TextOutput.h"

#include "JobOutputCommand.h"
#include "StartSearch.h"

#include "platform/DisplayWidth.h"
#include "platform/Strings.h"

#include <algorithm>

namespace {

constexpr const char* Red = "\033[31m";
constexpr const char* Yellow = "\033[33m";
constexpr const char* Bold = "\033[1m";
// Ends every attribute at once, so painted texts must not be nested: the inner end would also end
// the outer colour.
constexpr const char* Plain = "\033[0m";

// A text from the schedule as a terminal shows it: control characters as
// \xNN, so that no key or expression can move the cursor or split a line.
std::string Shown(std::string_view text)
{
    return platform::Escaped(text);
}

std::string ArgumentsText(const std::vector<std::string>& arguments)
{
    // An empty list gets a word of its own, so that the "arguments:" line does not end in nothing.
    if (arguments.empty())
        return "none";
    std::string text;
    for (const std::string& argument : arguments)
        text += (text.empty() ? "" : " ") + ArgumentText(argument);
    return text;
}

std::string EnvironmentText(const JobsEnvironment& environment)
{
    switch (environment.kind) {
    case JobsEnvironment::Kind::Inherited:
        return "the helper's own (no \"oci\")";
    case JobsEnvironment::Kind::Unusable:
        return "\"oci\" is not a dictionary of texts, so every due job is skipped";
    case JobsEnvironment::Kind::Replaced:
        // Only this kind carries names, so the list is built after the switch.
        break;
    }
    std::string names;
    for (const std::string& name : environment.names)
        names += (names.empty() ? "" : ", ") + Shown(name);
    return "only what \"oci\" holds, in place of the helper's: " + (names.empty() ? "nothing" : names);
}

// A never-due job's meaning without a second "never".
std::string NeverDueMeaning(const std::string& meaning)
{
    constexpr std::string_view Never = "never: ";
    // "never: the job has no "time"" becomes "the job has no "time"", to follow "never due: ". A
    // meaning shorter than the prefix compares as different and is returned whole.
    return meaning.compare(0, Never.size(), Never) == 0 ? meaning.substr(Never.size()) : meaning;
}

// Columns a text takes on a terminal: a weekday name in Japanese takes
// two a character, the joiner inside a Persian one none.
std::size_t Width(std::string_view text)
{
    return platform::DisplayWidth(text);
}

std::string Padded(const std::string& text, std::size_t width)
{
    const std::size_t columns = Width(text);
    // The widths are unsigned, so a text wider than its column would give a huge count without
    // this test; it gets no padding instead.
    return text + std::string(width > columns ? width - columns : 0, ' ');
}

// Keeps a reference to the style, which must therefore outlive the writer; ReportsAsText holds
// both for the length of one call.
class Writer {
public:
    explicit Writer(const TextOutputStyle& style) : _style(style) {}

    std::string painted(const std::string& text, const char* colour) const
    {
        return _style.colour ? colour + text + Plain : text;
    }

    // "Mon 2026-10-26 02:30 +01:00", from "2026-10-26T02:30+01:00" (with
    // the seconds, "Mon 2026-10-26 02:30:01 +01:00"); a year past 9999 in
    // full, as the JSON writes it.
    std::string startText(const Start& start, bool seconds = false) const
    {
        const std::string iso = StartText(start, seconds);
        const std::size_t t = iso.find('T');
        // Searched from the 'T' on, because the date has hyphens too. In "2026-10-26T02:30+01:00"
        // the 'T' is at 10 and the offset at 16, which leaves the five characters "02:30" between
        // them.
        const std::size_t offset = iso.find_first_of("+-", t);
        // The offset is added first, so that the weekday belongs to the local date: 23:30 UTC at
        // +01:00 is already the next day.
        const std::int64_t day = LocalDay(start.instant + start.offset);
        // An unset weekdayName would throw when called; without one the text begins with the date.
        const std::string weekday = _style.weekdayName ? _style.weekdayName(day) : std::string();
        return (weekday.empty() ? "" : weekday + " ") + iso.substr(0, t) + " " + iso.substr(t + 1, offset - t - 1)
            + " " + iso.substr(offset);
    }

    void assumptions(const Assumptions& assumed, std::string& out) const
    {
        out += "time zone " + Shown(assumed.zone) + " (from " + assumed.zoneSource + "), locale " + Shown(assumed.locale)
            + ", weeks from " + assumed.weekStart + ", " + assumed.calendarName + "\n";
        for (const std::string& warning : assumed.warnings)
            out += "  " + painted("warning: " + Shown(warning), Yellow) + "\n";
    }

    void schedule(const ScheduleReport& report, std::string& out) const
    {
        out += painted(Shown(report.path), Bold);
        if (report.edition)
            out += " (edition " + std::to_string(*report.edition) + ")";
        out += "\n";
        // Returns before the environment line: an unreadable schedule still has the default kind,
        // Inherited, which would be printed as if it had been read.
        if (report.error) {
            out += "  " + painted("cannot be read: " + Shown(*report.error), Red) + "\n";
            return;
        }
        out += "  environment: " + EnvironmentText(report.environment) + "\n";
        if (report.jobs.empty())
            out += "  no jobs\n";
        else
            table(report, out);
        warnings(report, out);
    }

private:
    void table(const ScheduleReport& report, std::string& out) const
    {
        struct Row {
            std::vector<std::string> cells;
            bool alarm = false;
            // Lines of their own under the job's starts: its arguments, and
            // whether it makes up a start it missed, and the command that shows
            // its output.
            std::vector<std::string> below{};
        };
        // With the last runs read, each job's last start and how it ended
        // come after its next starts.
        std::vector<std::string> header{"KEY", "TIME", "NEXT START"};
        if (report.journalRead)
            header.insert(header.end(), {"LAST START", "RESULT"});
        header.emplace_back("NOTES");
        // Notes are the last column: index 3 without the last runs, 5 with them.
        const std::size_t notes = header.size() - 1;
        std::vector<Row> rows{{header}};
        for (const JobReport& job : report.jobs) {
            // "-" marks a column the job has no value for. The rows for further starts below are
            // left blank instead, as they continue the job above.
            Row row{std::vector<std::string>(header.size(), "-")};
            row.cells[0] = Shown(job.key);
            if (job.time)
                row.cells[1] = Shown(*job.time);
            if (!job.next.empty())
                row.cells[2] = startText(job.next.front());
            // Columns 3 and 4 are the last run only when the journal was read; otherwise column 3
            // holds the notes.
            if (report.journalRead && job.last) {
                row.cells[3] = startText(job.last->start, true);
                row.cells[4] = job.last->result;
            }
            if (job.skipped)
                row.cells[notes] = "skipped: " + *job.skipped, row.alarm = true;
            else if (job.neverDue)
                row.cells[notes] = "never due: " + NeverDueMeaning(job.meaning.value_or("")), row.alarm = true;
            else
                row.cells[notes] = job.meaning.value_or("");
            rows.push_back(row);
            // The first start is already in the job's own row, so the further ones begin at 1.
            for (std::size_t i = 1; i < job.next.size(); ++i) {
                rows.push_back({std::vector<std::string>(header.size())});
                rows.back().cells[2] = startText(job.next[i]);
            }
            // rows.back() is now the row of the job's last listed start, so these lines come after
            // all its starts.
            if (job.command)
                rows.back().below.push_back("arguments: " + ArgumentsText(*job.command));
            if (job.runMissed)
                rows.back().below.push_back("runMissed: a start missed while no pass looked is made up once");
            if (report.journalRead)
                rows.back().below.push_back("output: " + JobOutputCommand(job.key));
        }
        // The notes get no width: nothing follows them, so they need no padding and may be
        // painted.
        std::vector<std::size_t> widths(notes);
        for (const Row& row : rows)
            for (std::size_t column = 0; column < notes; ++column)
                widths[column] = std::max(widths[column], Width(row.cells[column]));
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const Row& row = rows[r];
            std::string line = "  ";
            for (std::size_t column = 0; column < notes; ++column)
                line += Padded(row.cells[column], widths[column]) + "  ";
            line += row.alarm ? painted(row.cells[notes], Red) : row.cells[notes];
            // Rows with empty notes would otherwise end in the padding of the columns before them.
            while (!line.empty() && line.back() == ' ')
                line.pop_back();
            out += (r == 0 ? painted(line, Bold) : line) + "\n";
            // Lines up with the TIME column: with a longest key of 6 columns the indent is 2 + 6 +
            // 2 = 10.
            for (const std::string& below : row.below)
                out += "  " + std::string(widths[0] + 2, ' ') + below + "\n";
        }
    }

    // Puts the jobs' warnings first, each led by its key, then those of the schedule, then the
    // locale notes. Without any of them the heading is left out too.
    void warnings(const ScheduleReport& report, std::string& out) const
    {
        std::vector<std::string> lines;
        for (const JobReport& job : report.jobs)
            for (const std::string& warning : job.warnings)
                lines.push_back(Shown(job.key) + ": " + Shown(warning));
        for (const std::string& warning : report.warnings)
            lines.push_back(Shown(warning));
        for (const ScheduleReport::LocaleNote& note : report.localeNotes)
            lines.push_back(note.text);
        if (lines.empty())
            return;
        out += "  warnings:\n";
        for (const std::string& line : lines)
            out += "    " + painted(line, Yellow) + "\n";
    }

    const TextOutputStyle& _style;
};

} // namespace

std::string ArgumentText(std::string_view argument)
{
    if (PlainWord(argument))
        return std::string(argument);
    std::string quoted = "\"";
    // The argument say "hi" comes out as "say \"hi\"", so a quote inside it cannot be taken for
    // its end.
    for (const char c : argument) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    // Control characters are escaped last; done before the loop, the backslash of each \xNN would
    // be doubled.
    return Shown(quoted + "\"");
}

std::string ReportsAsText(const Assumptions& assumed, const std::vector<ScheduleReport>& reports,
                          const TextOutputStyle& style)
{
    const Writer writer(style);
    std::string out;
    writer.assumptions(assumed, out);
    for (const ScheduleReport& report : reports) {
        out += "\n";
        writer.schedule(report, out);
    }
    return out;
}
