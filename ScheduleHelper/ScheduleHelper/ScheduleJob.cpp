#include "ScheduleJob.h"

#include "platform/Strings.h"

void AppendQuotedJobKey(std::string& out, std::string_view key)
{
    out += '"';
    platform::AppendEscaped(out, key, "\"\\");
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
        if (SplitTimeExpression(*text.text, read.fields) < read.fields.size())
            read.problem = job_problem::TimeTooShort;
        else
            read.expression = text.text;
    }
    return read;
}

namespace {

JobCommand ReadCommand(plist::PropertyListNode command)
{
    if (!command)
        return {{}, job_problem::CommandMissing};
    if (!command.isArray())
        return {{}, job_problem::CommandNotTexts};
    JobCommand read;
    read.arguments.reserve(command.count());
    for (const plist::PropertyListNode item : command.items()) {
        const std::optional<std::string_view> argument = item.string();
        if (!argument)
            return {{}, job_problem::CommandNotTexts};
        read.arguments.emplace_back(*argument);
    }
    return read;
}

} // namespace

JobCommand ReadJobCommand(plist::PropertyListNode entry)
{
    return ReadCommand(entry.find(schedule_key::Command));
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
    JobCommand command = ReadCommand(commandValue);
    if (command.problem)
        return Skipped(*command.problem);
    if (!_environment)
        _environment = ReadJobEnvironment(_schedule);
    if (_environment->problem)
        return Skipped(*_environment->problem);
    JobDecision decision{JobDecision::Kind::Due};
    decision.arguments = std::move(command.arguments);
    decision.environment = &_environment->environment;
    return decision;
}
