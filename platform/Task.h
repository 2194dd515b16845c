#pragma once

#include "platform/Status.h"

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace platform {

// A complete environment: NAME, VALUE pairs in order.
using Environment = std::vector<std::pair<std::string, std::string>>;

// What a launch answers: the started child's process id, or why nothing was
// started. Made from a Status, so that a launcher may answer its failure as
// it is (a Status that holds no failure counts as a start of process 0).
class [[nodiscard]] TaskLaunch {
public:
    TaskLaunch(Status status) : _status(std::move(status)) {}
    static TaskLaunch started(int pid)
    {
        TaskLaunch launch{Status()};
        launch._pid = pid;
        return launch;
    }

    bool ok() const { return _status.ok(); }
    explicit operator bool() const { return ok(); }
    const Status& status() const { return _status; }
    const std::string& description() const { return _status.description(); }
    int pid() const { return _pid; }

private:
    Status _status;
    int _pid = 0;
};

// A child's standard output and error: descriptors of this process that
// become the child's 1 and 2, or -1 for the stream this process has; and,
// when the error is a journal stream, its name ("<device>:<inode>"), which
// JOURNAL_STREAM gives a child that inherits this process's environment.
struct ChildStreams {
    int output = -1;
    int error = -1;
    std::string_view journalStream;
};

// Starts the executable at the absolute path with the arguments verbatim (no
// shell, no PATH search; argv[0] is the path) and returns at once. The
// environment is exactly the one given, or the helper's own when none (with
// JOURNAL_STREAM naming the child's standard error where `streams` names
// it as a journal stream).
// Standard input and the working directory are inherited, and so are
// standard output and error unless `streams` gives others; descriptors 3 and
// above are not; signal dispositions and the mask are reset in the child.
// A start failure (missing, not executable, not a program) is returned as
// "spawn <path>: <reason>"; so is a relative path, and a path, argument,
// name or value holding a NUL character (nothing is started then).
// Never waits for the child: finished children are reaped by the run loop
// (or by ReapChildren).
TaskLaunch LaunchTask(const std::string& path, const std::vector<std::string>& arguments,
                      const std::optional<Environment>& environment, const ChildStreams& streams = {});

// Told of each child that ReapChildren reaped: its process id and its
// status as waitpid gave it (WIFEXITED, WTERMSIG and friends read it).
using ChildEnded = std::function<void(int pid, int waitStatus)>;

// How a child ended, read from its waitpid status: killed by a signal
// (code is the signal's number) or exited (code is its exit status).
struct ChildEnding {
    bool killed = false;
    int code = 0;
};
[[nodiscard]] ChildEnding ReadWaitStatus(int waitStatus);

// "SIGSEGV" for 11; real-time signals counted from SIGRTMIN, as kill -l
// writes them ("SIGRTMIN+6"); the number for a signal without a name.
[[nodiscard]] std::string SignalName(int signal);

// Reaps every finished child without blocking, telling `ended` of each when
// given; answers how many were reaped.
[[nodiscard]] int ReapChildren(const ChildEnded& ended = nullptr);

} // namespace platform
