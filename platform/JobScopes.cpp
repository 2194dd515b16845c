// Transient scopes through the user manager's D-Bus interface (sd-bus).
#include "platform/JobScopes.h"

#include "platform/Strings.h"
#include "platform/SystemdLibrary.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

namespace platform {

namespace {

constexpr std::size_t UnitNameMax = 255;

// The bus library's functions, loaded when a pass first has jobs to place
// rather than linked: a helper that has started no job keeps neither the
// library nor the libraries it needs in its memory.
struct BusLibrary {
    decltype(&sd_bus_open_user) openUser = nullptr;
    decltype(&sd_bus_flush_close_unref) flushCloseUnref = nullptr;
    decltype(&sd_bus_call_method_async) callMethodAsync = nullptr;
    decltype(&sd_bus_process) process = nullptr;
    decltype(&sd_bus_wait) wait = nullptr;
    decltype(&sd_bus_message_get_error) messageGetError = nullptr;
    decltype(&sd_bus_error_get_errno) errorGetErrno = nullptr;
};

// The library, or none when it cannot be had (then nothing is placed).
const BusLibrary* Bus()
{
    static const std::optional<BusLibrary> loaded
        = LoadSystemdLibrary<BusLibrary>([](BusLibrary& bus, const auto& load) {
              return load("sd_bus_open_user", bus.openUser) && load("sd_bus_flush_close_unref", bus.flushCloseUnref)
                  && load("sd_bus_call_method_async", bus.callMethodAsync) && load("sd_bus_process", bus.process)
                  && load("sd_bus_wait", bus.wait) && load("sd_bus_message_get_error", bus.messageGetError)
                  && load("sd_bus_error_get_errno", bus.errorGetErrno);
          });
    return loaded ? &*loaded : nullptr;
}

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

std::string HelperServiceName(std::string_view applicationID, std::string_view helperName)
{
    return std::string(applicationID) + "." + std::string(helperName) + ".service";
}

JobScopes::~JobScopes()
{
    if (_bus)
        Bus()->flushCloseUnref(_bus);
}

bool JobScopes::connect()
{
    if (_bus)
        return true;
    if (!Bus())
        return false;
    // No runtime folder or no bus there: no user manager to ask. The
    // connection is tried again at the next pass that starts jobs, so a
    // manager that comes later is used.
    if (Bus()->openUser(&_bus) < 0) {
        _bus = nullptr;
        return false;
    }
    return true;
}

namespace {

// One move under way: what its reply needs.
struct Move {
    const StartedJob* job;
    std::string unit;
    std::string description;
    int error = 0;            // negative errno of a failed call, 0 until then
    std::string errorMessage; // the manager's own words, when it gave any
    bool answered = false;
};

int MoveAnswered(sd_bus_message* reply, void* userdata, sd_bus_error*)
{
    Move& move = *static_cast<Move*>(userdata);
    move.answered = true;
    if (const sd_bus_error* error = Bus()->messageGetError(reply)) {
        move.error = -Bus()->errorGetErrno(error);
        if (move.error == 0)
            move.error = -EIO;
        move.errorMessage = error->message ? error->message : "";
    }
    return 0;
}

} // namespace

void JobScopes::place(const std::vector<StartedJob>& jobs, const LogSink& log)
{
    if (jobs.empty() || !connect())
        return;
    // Every call is sent before any answer is awaited: the manager works
    // through them while the bus carries the rest.
    std::vector<Move> moves;
    moves.reserve(jobs.size());
    std::size_t waiting = 0;
    bool lost = false;
    for (const StartedJob& job : jobs) {
        Move& move = moves.emplace_back();
        move.job = &job;
        move.unit = JobScopeName(_applicationID, job.name, job.pid);
        move.description = "Job " + std::string(job.name) + " of " + _applicationName + " (" + _applicationID + ")";
        int code = Bus()->callMethodAsync(_bus, nullptr, "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                                            "org.freedesktop.systemd1.Manager", "StartTransientUnit", MoveAnswered,
                                            &move, "ssa(sv)a(sa(sv))", move.unit.c_str(), "fail", 3, "PIDs", "au", 1,
                                            static_cast<std::uint32_t>(job.pid), "Description", "s",
                                            move.description.c_str(), "CollectMode", "s", "inactive-or-failed", 0);
        if (code < 0) {
            move.answered = true;
            move.error = code;
            lost = lost || code == -ECONNRESET || code == -ENOTCONN;
        } else {
            ++waiting;
        }
    }
    // The answers, for at most a few seconds: a manager that does not answer
    // leaves the jobs where they are.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (waiting > 0 && !lost) {
        int code = Bus()->process(_bus, nullptr);
        if (code < 0) {
            lost = true;
            break;
        }
        waiting = static_cast<std::size_t>(
            std::count_if(moves.begin(), moves.end(), [](const Move& move) { return !move.answered; }));
        if (code > 0 || waiting == 0)
            continue;
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            break;
        if (Bus()->wait(_bus, static_cast<std::uint64_t>(
                                  std::chrono::duration_cast<std::chrono::microseconds>(left).count()))
            < 0) {
            lost = true;
        }
    }
    for (Move& move : moves) {
        if (!move.answered) {
            move.error = -ETIMEDOUT;
        }
        // A job that has already ended (or ended and waits to be reaped) has
        // nothing left to move.
        if (move.error == 0 || Ended(move.job->pid) || _failureLogged)
            continue;
        _failureLogged = true;
        log("job " + Quoted(Escaped(move.job->name, "\"\\")) + " stays in the helper's unit: " + move.unit + ": "
                + (move.errorMessage.empty() ? std::strerror(-move.error) : move.errorMessage),
            LogPriority::Warning);
    }
    if (lost || waiting > 0) {
        // Unanswered calls still hold pointers into the moves: drop the
        // connection with them, and open a new one at the next pass.
        Bus()->flushCloseUnref(_bus);
        _bus = nullptr;
    }
}

} // namespace platform
