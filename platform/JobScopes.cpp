// Transient scopes through the user manager's D-Bus interface (sd-bus).
#include "platform/JobScopes.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

constexpr std::size_t UnitNameMax = 255;

// Gone, or ended and not yet reaped: either way nothing is left to move.
bool Ended(pid_t pid)
{
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    std::FILE* file = std::fopen(path, "re");
    if (!file)
        return true;
    char text[512];
    const std::size_t size = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[size] = 0;
    const char* end = std::strrchr(text, ')');
    return !end || end[1] != ' ' || end[2] == 'Z';
}

bool KeptInUnitName(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '_'
        || c == '.';
}

// Appends the escaped text, stopping before a piece that would pass `limit`.
void AppendEscaped(std::string& out, std::string_view text, std::size_t limit)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        char piece[5] = {static_cast<char>(c), 0};
        if (c == '/')
            piece[0] = '-';
        else if (!KeptInUnitName(c) || (c == '.' && i == 0))
            std::snprintf(piece, sizeof piece, "\\x%02x", c);
        const std::size_t length = std::strlen(piece);
        if (out.size() + length > limit)
            return;
        out.append(piece, length);
    }
}

} // namespace

std::string JobScopeName(std::string_view applicationID, std::string_view job, pid_t pid)
{
    const std::string tail = "-" + std::to_string(pid) + ".scope";
    std::string name = "app-";
    AppendEscaped(name, applicationID, UnitNameMax - tail.size() - 1);
    name += '-';
    AppendEscaped(name, job, UnitNameMax - tail.size());
    return name + tail;
}

JobScopes::~JobScopes()
{
    sd_bus_flush_close_unref(_bus);
}

bool JobScopes::connect()
{
    if (_bus)
        return true;
    // No runtime folder or no bus there: no user manager to ask. The
    // connection is tried again at the next pass that starts jobs, so a
    // manager that comes later is used.
    if (sd_bus_open_user(&_bus) < 0) {
        _bus = nullptr;
        return false;
    }
    return true;
}

void JobScopes::place(const std::vector<StartedJob>& jobs, const LogSink& log)
{
    if (jobs.empty() || !connect())
        return;
    for (const StartedJob& job : jobs) {
        const std::string unit = JobScopeName(_applicationID, job.name, job.pid);
        const std::string description = "Job " + job.name + " of ScheduleHelper (" + _applicationID + ")";
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        int code = sd_bus_call_method(_bus, "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                                      "org.freedesktop.systemd1.Manager", "StartTransientUnit", &error, &reply,
                                      "ssa(sv)a(sa(sv))", unit.c_str(), "fail", 3, "PIDs", "au", 1,
                                      static_cast<std::uint32_t>(job.pid), "Description", "s",
                                      description.c_str(), "CollectMode", "s", "inactive-or-failed", 0);
        sd_bus_message_unref(reply);
        if (code < 0) {
            // A job that has already ended (or ended and waits to be reaped)
            // has nothing left to move.
            if (!Ended(job.pid) && !_failureLogged) {
                _failureLogged = true;
                log("error: job \"" + job.name + "\" stays in the helper's unit: " + unit + ": "
                        + (error.message ? error.message : std::strerror(-code)),
                    LogPriority::Error);
            }
            if (code == -ECONNRESET || code == -ENOTCONN) {
                sd_bus_flush_close_unref(_bus);
                _bus = nullptr;
                sd_bus_error_free(&error);
                return;
            }
        }
        sd_bus_error_free(&error);
    }
}

} // namespace platform
