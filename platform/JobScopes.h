#pragma once

#include "platform/Log.h"

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

struct sd_bus;

namespace platform {

// A job the helper has just started.
struct StartedJob {
    std::string_view name; // the job's key in the schedule, which outlives the placing
    pid_t pid = 0;
};

// The unit name of a job's scope: "app-<application id>-<job>-<pid>.scope",
// as desktops name the scopes of the applications they launch. The
// identifier and the job are escaped as the service manager escapes a text
// into a unit name: "/" becomes "-", every byte but ASCII letters, digits,
// ":", "_" and "." (and a leading ".") becomes "\xNN". A job name too long
// for a unit name (255 bytes at most) is cut, never inside an escape.
[[nodiscard]] std::string JobScopeName(std::string_view applicationID, std::string_view job, pid_t pid);

// The user unit the login item runs the helper in:
// "<application id>.<application's helper name>.service", as
// scripts/login-item.sh writes it.
[[nodiscard]] std::string HelperServiceName(std::string_view applicationID, std::string_view helperName);

// Moves started jobs out of the helper's own unit into a transient scope of
// their own each, through the user service manager's bus interface, so that
// stopping or restarting the helper leaves them running, and their memory
// and CPU are their own. Where no user manager answers on the user bus (no
// session, a plain shell), nothing is moved and the jobs stay in the
// helper's process tree as they were started. A job that ended before it
// could be moved needs no scope. Other failures are said once for the life
// of the process: the job then stays in the helper's unit, which does not
// stop it (KillMode=process).
class JobScopes {
public:
    // The application's name and identifier name each scope ("Job backup
    // of <name> (<identifier>)").
    JobScopes(std::string applicationName, std::string applicationID)
        : _applicationName(std::move(applicationName))
        , _applicationID(std::move(applicationID))
    {
    }
    ~JobScopes();
    JobScopes(const JobScopes&) = delete;
    JobScopes& operator=(const JobScopes&) = delete;

    void place(const std::vector<StartedJob>& jobs, const LogSink& log);

private:
    bool connect();

    std::string _applicationName;
    std::string _applicationID;
    sd_bus* _bus = nullptr;
    bool _failureLogged = false;
};

} // namespace platform
