#pragma once

#include "platform/JobScopes.h"
#include "platform/JournalStream.h"
#include "platform/Log.h"
#include "platform/Task.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One due job to start: its key in the schedule, the executable, its
// arguments, and its environment (none: the helper's own).
struct JobStart {
    std::string_view key;
    const std::string& path;
    const std::vector<std::string>& arguments;
    const std::optional<platform::Environment>& environment;
};

// How a pass starts its due jobs, and where the jobs go once all of them
// are started.
class JobLauncher {
public:
    virtual ~JobLauncher() = default;

    // Starts the jobs one after the other and returns at once, with each
    // one's process id or failure appended to `launched` in their order; the
    // helper keeps no handle to them. A pass gives sixteen at most.
    virtual void launch(std::span<const JobStart> jobs, std::vector<platform::TaskLaunch>& launched,
                        const platform::LogSink& log) = 0;
    virtual void place(const std::vector<platform::StartedJob>& jobs, const platform::LogSink& log) = 0;
};

// The helper's: each job started with journal streams of its own where the
// helper's standard error is the journal, then moved into a scope of its
// own where a user manager answers (none for an edition without an
// identifier).
class SessionJobLauncher final : public JobLauncher {
public:
    explicit SessionJobLauncher(const std::optional<std::string>& applicationID);

    void launch(std::span<const JobStart> jobs, std::vector<platform::TaskLaunch>& launched,
                const platform::LogSink& log) override;
    void place(const std::vector<platform::StartedJob>& jobs, const platform::LogSink& log) override;

private:
    std::optional<platform::JobScopes> _scopes;
    std::optional<platform::Journal> _journal;
    bool _journalRefusalSaid = false;
};
