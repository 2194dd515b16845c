#pragma once

#include "platform/JobScopes.h"
#include "platform/Log.h"
#include "platform/Task.h"

#include <optional>
#include <string>
#include <vector>

// Starts one job and returns at once with its process id; the helper keeps
// no handle to it.
platform::TaskLaunch LaunchJob(const std::string& path, const std::vector<std::string>& arguments,
                               const std::optional<platform::Environment>& environment);

// How a pass starts its due jobs, and where the jobs go once all of them
// are started.
class JobLauncher {
public:
    virtual ~JobLauncher() = default;

    [[nodiscard]] virtual platform::TaskLaunch launch(const std::string& path, const std::vector<std::string>& arguments,
                                                      const std::optional<platform::Environment>& environment) = 0;
    virtual void place(const std::vector<platform::StartedJob>& jobs, const platform::LogSink& log) = 0;
};

// The helper's: LaunchJob, then each job into a scope of its own where a
// user manager answers (none for an edition without an identifier).
class SessionJobLauncher final : public JobLauncher {
public:
    explicit SessionJobLauncher(const std::optional<std::string>& applicationID);

    [[nodiscard]] platform::TaskLaunch launch(const std::string& path, const std::vector<std::string>& arguments,
                                              const std::optional<platform::Environment>& environment) override;
    void place(const std::vector<platform::StartedJob>& jobs, const platform::LogSink& log) override;

private:
    std::optional<platform::JobScopes> _scopes;
};
