// Process launch on Linux: posix_spawn of an absolute path, no shell.
#include "platform/Task.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

bool ContainsNul(std::string_view text)
{
    return text.find('\0') != std::string_view::npos;
}

// Owns the spawn attributes and file actions for one launch.
class SpawnSetup {
public:
    SpawnSetup()
    {
        _attributesCode = posix_spawnattr_init(&_attributes);
        _actionsCode = posix_spawn_file_actions_init(&_actions);
    }
    ~SpawnSetup()
    {
        if (_attributesCode == 0)
            posix_spawnattr_destroy(&_attributes);
        if (_actionsCode == 0)
            posix_spawn_file_actions_destroy(&_actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // The child starts clean: every catchable signal at its default
    // disposition (an ignored SIGPIPE of ours must not leak into a job),
    // nothing blocked (the run loop blocks SIGCHLD), and no descriptor above
    // the standard streams, which are ours or the ones given.
    [[nodiscard]] int prepare(const ChildStreams& streams)
    {
        if (_attributesCode != 0)
            return _attributesCode;
        if (_actionsCode != 0)
            return _actionsCode;
        sigset_t defaults;
        sigfillset(&defaults);
        sigdelset(&defaults, SIGKILL);
        sigdelset(&defaults, SIGSTOP);
        sigset_t mask;
        sigemptyset(&mask);
        if (int code = posix_spawnattr_setsigdefault(&_attributes, &defaults))
            return code;
        if (int code = posix_spawnattr_setsigmask(&_attributes, &mask))
            return code;
        if (int code = posix_spawnattr_setflags(&_attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK))
            return code;
        if (streams.output >= 0)
            if (int code = posix_spawn_file_actions_adddup2(&_actions, streams.output, STDOUT_FILENO))
                return code;
        if (streams.error >= 0)
            if (int code = posix_spawn_file_actions_adddup2(&_actions, streams.error, STDERR_FILENO))
                return code;
        return posix_spawn_file_actions_addclosefrom_np(&_actions, 3);
    }

    const posix_spawnattr_t* attributes() const { return &_attributes; }
    const posix_spawn_file_actions_t* actions() const { return &_actions; }

private:
    posix_spawnattr_t _attributes{};
    posix_spawn_file_actions_t _actions{};
    int _attributesCode = 0;
    int _actionsCode = 0;
};

// Why a launch request cannot be passed to the system as it is, or none.
std::optional<std::string> RequestProblem(const std::string& path, const std::vector<std::string>& arguments,
                                          const std::optional<Environment>& environment)
{
    if (ContainsNul(path))
        return "the path contains a NUL character";
    if (path.empty() || path.front() != '/')
        return "not an absolute path";
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (ContainsNul(arguments[i]))
            return "argument " + std::to_string(i + 1) + " contains a NUL character";
    }
    if (environment) {
        for (const auto& [name, value] : *environment) {
            if (ContainsNul(name))
                return "an environment variable name contains a NUL character";
            if (ContainsNul(value))
                return "the value of environment variable " + name + " contains a NUL character";
        }
    }
    return std::nullopt;
}

} // namespace

TaskLaunch LaunchTask(const std::string& path, const std::vector<std::string>& arguments,
                      const std::optional<Environment>& environment, const ChildStreams& streams)
{
    // A text with a NUL would reach the child cut short; refuse it instead.
    if (auto problem = RequestProblem(path, arguments, environment)) {
        std::string shownPath = path.substr(0, path.find('\0'));
        return Status::failure("spawn " + shownPath + ": " + *problem, EINVAL);
    }

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    std::vector<std::string> entries;
    std::vector<char*> envp;
    if (environment) {
        entries.reserve(environment->size());
        for (const auto& [name, value] : *environment)
            entries.push_back(name + "=" + value);
        for (std::string& entry : entries)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
    } else if (!streams.journalStream.empty()) {
        // This process's environment as it is, but for the one entry that
        // names the child's standard error.
        constexpr std::string_view variable = "JOURNAL_STREAM=";
        entries.push_back(std::string(variable).append(streams.journalStream));
        for (char** entry = environ; entry && *entry; ++entry) {
            if (std::string_view(*entry).substr(0, variable.size()) != variable)
                envp.push_back(*entry);
        }
        envp.push_back(entries.front().data());
        envp.push_back(nullptr);
    }

    SpawnSetup setup;
    if (int code = setup.prepare(streams))
        return SystemFailure("spawn", path, code);
    pid_t child = 0;
    // glibc reports a failed exec (missing, not executable, bad format) as
    // posix_spawn's result and reaps that child itself.
    int code = posix_spawn(&child, path.c_str(), setup.actions(), setup.attributes(), argv.data(),
                           envp.empty() ? environ : envp.data());
    if (code != 0)
        return SystemFailure("spawn", path, code);
    return TaskLaunch::started(child);
}

ChildEnding ReadWaitStatus(int waitStatus)
{
    if (WIFSIGNALED(waitStatus))
        return {true, WTERMSIG(waitStatus)};
    return {false, WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : waitStatus};
}

std::string SignalName(int signal)
{
    if (const char* name = sigabbrev_np(signal))
        return std::string("SIG") + name;
    // Real-time signals have no names of their own.
    if (signal > SIGRTMIN && signal <= SIGRTMAX)
        return "SIGRTMIN+" + std::to_string(signal - SIGRTMIN);
    if (signal == SIGRTMIN)
        return "SIGRTMIN";
    return std::to_string(signal);
}

int ReapChildren(const ChildEnded& ended)
{
    int reaped = 0;
    for (;;) {
        int status = 0;
        pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid > 0) {
            ++reaped;
            if (ended)
                ended(pid, status);
            continue;
        }
        if (pid < 0 && errno == EINTR)
            continue;
        return reaped; // 0: children remain but none has finished; -1: none at all
    }
}

} // namespace platform
