#include "ScheduleJob.h"


JobTime ReadJobTime(platform::PropertyListNode entry)
{
    JobTime read;
    if (!entry.isDictionary()) {
        read.problem = job_problem::EntryNotDictionary;
    } else if (const platform::PropertyListNode time = entry.find("time")) {
        const std::optional<std::string_view> expression = time.string();
        if (!expression)
            read.problem = job_problem::TimeNotText;
        else if (SplitTimeExpression(*expression, read.fields) < read.fields.size())
            read.problem = job_problem::TimeTooShort;
        else
            read.expression = expression;
    }
    return read;
}

JobCommand ReadJobCommand(platform::PropertyListNode entry)
{
    const platform::PropertyListNode command = entry.find("command");
    if (!command)
        return {{}, job_problem::CommandMissing};
    if (!command.isArray())
        return {{}, job_problem::CommandNotTexts};
    JobCommand read;
    read.arguments.reserve(command.count());
    for (const platform::PropertyListNode item : command.items()) {
        const std::optional<std::string_view> argument = item.string();
        if (!argument)
            return {{}, job_problem::CommandNotTexts};
        read.arguments.emplace_back(*argument);
    }
    return read;
}

JobEnvironment ReadJobEnvironment(platform::PropertyListNode schedule)
{
    const platform::PropertyListNode oci = schedule.find("oci");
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
