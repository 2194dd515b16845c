#include "TextOutput.h"

#include "StartSearch.h"

#include "platform/DisplayWidth.h"
#include "platform/Strings.h"

#include <algorithm>
#include <array>

namespace {

constexpr const char* Red = "\033[31m";
constexpr const char* Yellow = "\033[33m";
constexpr const char* Bold = "\033[1m";
constexpr const char* Plain = "\033[0m";

// A text from the schedule as a terminal shows it: control characters as
// \xNN, so that no key or expression can move the cursor or split a line.
std::string Shown(std::string_view text)
{
    return platform::Escaped(text);
}

std::string ArgumentsText(const std::vector<std::string>& arguments)
{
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
    return text + std::string(width > columns ? width - columns : 0, ' ');
}

class Writer {
public:
    explicit Writer(const TextOutputStyle& style) : _style(style) {}

    std::string painted(const std::string& text, const char* colour) const
    {
        return _style.colour ? colour + text + Plain : text;
    }

    // "Mon 2026-10-26 02:30 +01:00", from "2026-10-26T02:30+01:00"; a year
    // past 9999 in full, as the JSON writes it.
    std::string startText(const Start& start) const
    {
        const std::string iso = StartText(start);
        const std::size_t t = iso.find('T');
        const std::int64_t day = LocalDay(start.instant + start.offset);
        const std::string weekday = _style.weekdayName ? _style.weekdayName(day) : std::string();
        return (weekday.empty() ? "" : weekday + " ") + iso.substr(0, t) + " " + iso.substr(t + 1, 5) + " "
            + iso.substr(t + 6);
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
            std::array<std::string, 4> cells;
            bool alarm = false;
            // Lines of their own under the job's starts: its arguments, and
            // whether it makes up a start it missed.
            std::vector<std::string> below{};
        };
        std::vector<Row> rows{{{"KEY", "TIME", "NEXT START", "NOTES"}}};
        for (const JobReport& job : report.jobs) {
            Row row{{Shown(job.key), job.time ? Shown(*job.time) : "-", "-", ""}};
            if (job.skipped)
                row.cells[3] = "skipped: " + *job.skipped, row.alarm = true;
            else if (job.neverDue)
                row.cells[3] = "never due: " + NeverDueMeaning(job.meaning.value_or("")), row.alarm = true;
            else
                row.cells[3] = job.meaning.value_or("");
            if (!job.next.empty())
                row.cells[2] = startText(job.next.front());
            rows.push_back(row);
            for (std::size_t i = 1; i < job.next.size(); ++i)
                rows.push_back({{"", "", startText(job.next[i]), ""}});
            if (job.command)
                rows.back().below.push_back("arguments: " + ArgumentsText(*job.command));
            if (job.runMissed)
                rows.back().below.push_back("runMissed: a start missed while no pass looked is made up once");
        }
        std::array<std::size_t, 3> widths{};
        for (const Row& row : rows)
            for (std::size_t column = 0; column < widths.size(); ++column)
                widths[column] = std::max(widths[column], Width(row.cells[column]));
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const Row& row = rows[r];
            std::string line = "  ";
            for (std::size_t column = 0; column < widths.size(); ++column)
                line += Padded(row.cells[column], widths[column]) + "  ";
            line += row.alarm ? painted(row.cells[3], Red) : row.cells[3];
            while (!line.empty() && line.back() == ' ')
                line.pop_back();
            out += (r == 0 ? painted(line, Bold) : line) + "\n";
            for (const std::string& below : row.below)
                out += "  " + std::string(widths[0] + 2, ' ') + below + "\n";
        }
    }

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
    const bool plain = !argument.empty() && std::all_of(argument.begin(), argument.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || std::string_view("-_./:=,+@%").find(c) != std::string_view::npos;
    });
    if (plain)
        return std::string(argument);
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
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
