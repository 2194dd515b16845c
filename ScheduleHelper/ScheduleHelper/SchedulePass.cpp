#include "SchedulePass.h"

#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Strings.h"

#include <cstdio>

std::string MainExecutablePath(ServerType serverType, const std::string& helperBundlePath)
{
    std::vector<std::string> components = platform::PathComponents(helperBundlePath);
    // Three levels up from the helper's bundle is the main bundle's Contents
    // folder. A bundle too close to the root stops at the root rather than
    // turning the path into a relative one.
    for (int i = 0; i < 3 && !components.empty() && !(components.size() == 1 && components[0] == "/"); ++i)
        components.pop_back();
    components.emplace_back("MacOS");
    components.push_back(platform::ObjectText(AppNameByServerType(serverType)));
    return platform::PathWithComponents(components);
}

std::string MainExecutablePath(ServerType serverType)
{
    return MainExecutablePath(serverType, platform::MainBundlePath());
}

platform::Status LaunchJob(const std::string& path, const std::vector<std::string>& arguments,
                           const std::optional<platform::Environment>& environment)
{
    return platform::LaunchTask(path, arguments, environment);
}

double NextPassDelayAt(const std::string& passMinute, platform::Clock::time_point now)
{
    std::vector<std::string> texts = platform::Split(platform::FormatDate("m s", now), " ");
    texts.resize(2);
    if (texts[0] == passMinute)
        return static_cast<double>(61 - static_cast<std::int64_t>(platform::IntValue(texts[1])));
    return 1.0;
}

double NextPassDelay(const std::string& passMinute)
{
    return NextPassDelayAt(passMinute, platform::Clock::now());
}

bool JobProblemLog::isNew(const std::string& key, const std::string& reason)
{
    if (_seen.size() >= Capacity)
        return false;
    return _seen.emplace(key, reason).second;
}

namespace {

// A job key as it appears in a log line: control characters and quotes
// escaped, so that no key can forge or split a line.
std::string QuotedKey(std::string_view key)
{
    std::string quoted = "\"";
    for (unsigned char c : key) {
        if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            quoted += escaped;
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return quoted + "\"";
}

class Pass {
public:
    Pass(const PassServices& services, JobProblemLog& problems)
        : _services(services)
        , _problems(problems)
    {
    }

    std::optional<double> run();

private:
    void log(const std::string& message) const
    {
        if (_services.log)
            _services.log(message);
        else
            platform::Log(message);
    }

    void skip(const std::string& key, const std::string& reason)
    {
        if (_problems.isNew(key, reason))
            log("error: job " + QuotedKey(key) + " skipped: " + reason);
    }

    void examine(const std::string& key, const platform::Value& entry);
    void start(const std::string& key, const platform::Dictionary& job);
    std::optional<std::optional<platform::Environment>> environment(const std::string& key);

    const PassServices& _services;
    JobProblemLog& _problems;
    ServerType _serverType = 0;
    std::optional<platform::Dictionary> _schedule;
    TimeFields _timeFields;
};

std::optional<double> Pass::run()
{
    _serverType = _services.serverType();
    if (_serverType == 0) {
        log("error: unknown app type");
        return std::nullopt;
    }
    if (auto folder = _services.productFolder())
        _schedule = _services.readSchedule(platform::AppendPathComponent(*folder, "schedule.plist"));
    _timeFields = TimeFieldsAt(_services.now());

    if (const platform::Value* jobs = _schedule ? _schedule->find("Jobs") : nullptr) {
        if (const platform::Dictionary* entries = jobs->dictionary()) {
            for (const auto& [key, entry] : *entries)
                examine(key, entry);
        } else {
            skip("Jobs", "\"Jobs\" is not a dictionary");
        }
    }
    return NextPassDelayAt(_timeFields[0], _services.now());
}

void Pass::examine(const std::string& key, const platform::Value& entry)
{
    const platform::Dictionary* job = entry.dictionary();
    if (!job)
        return skip(key, "entry is not a dictionary");
    const platform::Value* time = job->find("time");
    if (!time)
        return; // never due
    const std::string* expression = time->string();
    if (!expression)
        return skip(key, "\"time\" is not a text");
    if (TimeExpressionFieldCount(*expression) < 5)
        return skip(key, "\"time\" has fewer than five fields");
    if (TimeExpressionMatches(*expression, _timeFields))
        start(key, *job);
}

void Pass::start(const std::string& key, const platform::Dictionary& job)
{
    const platform::Value* command = job.find("command");
    if (!command)
        return skip(key, "\"command\" is missing");
    const platform::Array* items = command->array();
    if (!items)
        return skip(key, "\"command\" is not an array of texts");
    std::vector<std::string> arguments;
    arguments.reserve(items->size());
    for (const platform::Value& item : *items) {
        const std::string* argument = item.string();
        if (!argument)
            return skip(key, "\"command\" is not an array of texts");
        arguments.push_back(*argument);
    }
    auto jobEnvironment = environment(key);
    if (!jobEnvironment)
        return;
    std::string path = MainExecutablePath(_serverType, _services.bundlePath ? _services.bundlePath()
                                                                            : platform::MainBundlePath());
    platform::Status started = _services.launch(path, arguments, *jobEnvironment);
    if (!started)
        log("error: job " + QuotedKey(key) + " could not be started: " + started.description());
}

// The schedule's "oci" as the job's environment: none when absent (the job
// inherits the helper's), or no answer at all when "oci" is unusable, since a
// job must never start with a half-built environment.
std::optional<std::optional<platform::Environment>> Pass::environment(const std::string& key)
{
    const platform::Value* oci = _schedule->find("oci");
    if (!oci)
        return std::optional<platform::Environment>();
    const platform::Dictionary* variables = oci->dictionary();
    platform::Environment environment;
    if (variables) {
        environment.reserve(variables->size());
        for (const auto& [name, value] : *variables) {
            const std::string* text = value.string();
            if (!text) {
                variables = nullptr;
                break;
            }
            environment.emplace_back(name, *text);
        }
    }
    if (!variables) {
        skip(key, "\"oci\" is not a dictionary of texts");
        return std::nullopt;
    }
    return std::optional<platform::Environment>(std::move(environment));
}

} // namespace

std::optional<double> RunSchedulePass(const PassServices& services, JobProblemLog& problems)
{
    return Pass(services, problems).run();
}
