#include "ScheduleJob.h"

#include "platform/Strings.h"

void AppendQuotedJobKey(std::string& out, std::string_view key)
{
    out += '"';
    platform::AppendEscaped(out, key, "\"\\"); // a plain key goes in whole
    out += '"';
}

std::string QuotedJobKey(std::string_view key)
{
    std::string quoted;
    AppendQuotedJobKey(quoted, key);
    return quoted;
}

[[gnu::hot]] JobTimeText ReadJobTimeText(plist::PropertyListNode entry)
{
    // One object answered on every way out, so that it is made where the
    // caller keeps it rather than copied there (a copy of fields just
    // written a byte at a time waits for the writes).
    JobTimeText read;
    if (!entry.isDictionary()) {
        read.problem = job_problem::EntryNotDictionary;
        return read;
    }
    plist::PropertyListNode time;
    for (const auto& [key, value] : entry.entries()) {
        if (key == schedule_key::Time)
            time = value;
        else if (key == schedule_key::Command)
            read.command = value;
        else if (key != schedule_key::RunMissed || !value.boolean())
            read.otherKeys = true;
    }
    if (time) {
        read.text = time.string();
        if (!read.text)
            read.problem = job_problem::TimeNotText;
    }
    return read;
}

JobTime ReadJobTime(plist::PropertyListNode entry)
{
    const JobTimeText text = ReadJobTimeText(entry);
    JobTime read;
    read.problem = text.problem;
    if (text.text) {
        // Four fields give 4 < 5: the problem is set and the expression stays empty, so callers
        // check the problem before using the fields.
        if (SplitTimeExpression(*text.text, read.fields) < read.fields.size())
            read.problem = job_problem::TimeTooShort;
        else
            read.expression = text.text;
    }
    return read;
}

namespace {

// The arguments of a "command" into arguments, the texts already there
// written over; the problem with it, if any.
std::optional<std::string_view> ReadCommand(plist::PropertyListNode command, std::vector<std::string>& arguments)
{
    if (!command)
        return job_problem::CommandMissing;
    if (!command.isArray())
        return job_problem::CommandNotTexts;
    arguments.resize(command.count());
    std::size_t at = 0;
    for (const plist::PropertyListNode item : command.items()) {
        const std::optional<std::string_view> argument = item.string();
        if (!argument)
            return job_problem::CommandNotTexts;
        arguments[at++].assign(*argument);
    }
    return std::nullopt;
}

} // namespace

JobCommand ReadJobCommand(plist::PropertyListNode entry)
{
    JobCommand read;
    read.problem = ReadCommand(entry.find(schedule_key::Command), read.arguments);
    if (read.problem)
        read.arguments.clear();
    return read;
}

JobEnvironment ReadJobEnvironment(plist::PropertyListNode schedule)
{
    const plist::PropertyListNode oci = schedule.find(schedule_key::Oci);
    if (!oci)
        return {};
    if (!oci.isDictionary())
        return {std::nullopt, job_problem::OciNotTexts};
    platform::Environment environment;
    environment.reserve(oci.count());
    for (const auto& [name, value] : oci.entries()) {
        const std::optional<std::string_view> text = value.string();
        if (!text)
            return {std::nullopt, job_problem::OciNotTexts};
        environment.emplace_back(name, *text);
    }
    return {std::move(environment), std::nullopt};
}

JobDecision JobDecider::due(plist::PropertyListNode commandValue)
{
    if (const std::optional<std::string_view> problem = ReadCommand(commandValue, _arguments))
        return Skipped(*problem);
    if (!_environment)
        _environment = ReadJobEnvironment(_schedule);
    if (_environment->problem)
        return Skipped(*_environment->problem);
    JobDecision decision{JobDecision::Kind::Due};
    decision.arguments = &_arguments;
    decision.environment = &_environment->environment;
    return decision;
}
