#include "JobLauncher.h"

#include "Editions.h"

platform::TaskLaunch LaunchJob(const std::string& path, const std::vector<std::string>& arguments,
                               const std::optional<platform::Environment>& environment)
{
    return platform::LaunchTask(path, arguments, environment);
}

SessionJobLauncher::SessionJobLauncher(const std::optional<std::string>& applicationID)
{
    if (applicationID)
        _scopes.emplace(HelperName, *applicationID);
}

platform::TaskLaunch SessionJobLauncher::launch(const std::string& path, const std::vector<std::string>& arguments,
                                                const std::optional<platform::Environment>& environment)
{
    return LaunchJob(path, arguments, environment);
}

void SessionJobLauncher::place(const std::vector<platform::StartedJob>& jobs, const platform::LogSink& log)
{
    if (_scopes)
        _scopes->place(jobs, log);
}
