/*
 * Builds the JSON document by joining strings, from the innermost values outwards. Every text
 * taken from the reports passes through JsonString, directly or by way of OptionalString and List,
 * so escaping is done in one place. Keys, numbers, null and the booleans are written as they are
 * and must already be valid JSON.
 */
#include "JsonOutput.h"

#include "JobOutputCommand.h"

#include "plist/Utf8.h"

#include <cstdio>

namespace {

std::string OptionalString(const std::optional<std::string>& text)
{
    return text ? JsonString(*text) : "null";
}

// `write` must return finished JSON for one item, quotes included, as nothing is escaped here. An
// empty list gives "[]".
template <typename Items, typename Write>
std::string List(const Items& items, Write write)
{
    std::string text = "[";
    bool first = true;
    for (const auto& item : items) {
        text += first ? "" : ", ";
        text += write(item);
        first = false;
    }
    return text + "]";
}

} // namespace

std::string JsonString(std::string_view text)
{
    std::string json = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            // A length of 0 means that no valid character starts here. Then a single byte is
            // replaced and reading goes on at the next one, so a good character after a stray byte
            // is kept.
            const std::size_t length = plist::ReadUtf8(text.substr(i)).length;
            json += length ? std::string(text.substr(i, length)) : "\\ufffd";
            i += length ? length : 1;
            continue;
        }
        if (c == '"' || c == '\\') {
            json += '\\';
            json += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            json += escaped;
        } else {
            json += static_cast<char>(c);
        }
        ++i;
    }
    return json + "\"";
}

std::string ReportsAsJson(const Assumptions& assumed, const std::vector<ScheduleReport>& reports)
{
    const auto last = [](const std::optional<LastRun>& run) -> std::string {
        if (!run)
            return "null";
        return "{\"start\": " + JsonString(StartText(run->start, true)) + ", \"result\": " + JsonString(run->result)
            + "}";
    };
    const auto schedule = [&last](const ScheduleReport& report) {
        // The locale notes are sorted by job first, so that each job can add its own after its
        // warnings. note.job is an index into report.jobs and has to lie within it.
        std::vector<std::vector<std::string>> notes(report.jobs.size());
        for (const ScheduleReport::LocaleNote& note : report.localeNotes)
            notes[note.job].push_back(note.text);
        std::string jobs = "[";
        for (std::size_t i = 0; i < report.jobs.size(); ++i) {
            const JobReport& job = report.jobs[i];
            std::vector<std::string> warnings = job.warnings;
            warnings.insert(warnings.end(), notes[i].begin(), notes[i].end());
            jobs += (i ? ", " : "") + std::string("{\"key\": ") + JsonString(job.key) + ", \"time\": "
                + OptionalString(job.time) + ", \"meaning\": " + OptionalString(job.meaning)
                + ", \"skipped\": " + OptionalString(job.skipped)
                + ", \"warnings\": " + List(warnings, JsonString)
                + ", \"next\": " + List(job.next, [](const Start& start) { return JsonString(StartText(start)); })
                + ", \"command\": " + (job.command ? List(*job.command, JsonString) : "null")
                + ", \"runMissed\": " + (job.runMissed ? "true" : "false");
            // The two keys are left out when the journal was not read, so a reader can tell "not
            // looked up" (no key) from "no start found" (null).
            if (report.journalRead)
                jobs += ", \"last\": " + last(job.last) + ", \"output\": " + JsonString(JobOutputCommand(job.key));
            jobs += "}";
        }
        jobs += "]";
        // Null and an empty list differ: null says the environment is not replaced, [] that it is
        // replaced and no names are listed.
        const bool replaced = report.environment.kind == JobsEnvironment::Kind::Replaced;
        return "{\"path\": " + JsonString(report.path)
            + ", \"edition\": " + (report.edition ? std::to_string(*report.edition) : "null")
            + ", \"error\": " + OptionalString(report.error)
            + ", \"environment\": " + (replaced ? List(report.environment.names, JsonString) : "null")
            + ", \"warnings\": " + List(report.warnings, JsonString) + ", \"jobs\": " + jobs + "}";
    };
    const std::string assumptions = "{\"zone\": " + JsonString(assumed.zone) + ", \"zoneSource\": "
        + JsonString(assumed.zoneSource) + ", \"locale\": " + JsonString(assumed.locale) + ", \"weekStart\": "
        + JsonString(assumed.weekStart) + ", \"calendar\": " + JsonString(assumed.calendar)
        + ", \"warnings\": " + List(assumed.warnings, JsonString) + "}";
    return "{\"assumed\": " + assumptions + ", \"schedules\": " + List(reports, schedule) + "}\n";
}
