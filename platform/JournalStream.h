#pragma once

#include "platform/Log.h"
#include "platform/Status.h"
#include "platform/Task.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Whether standard error is a journal stream: a service manager that connects
// it to the journal says so in JOURNAL_STREAM as "<device>:<inode>" of that
// stream. The variable is inherited, so it counts only while it still names
// our standard error: a helper started by hand from a service's shell writes
// plain lines.
[[nodiscard]] bool StandardErrorIsJournal();

// A child's own pair of journal streams, its standard output and its
// standard error, open in this process until the child is started with them
// (ChildStreams) and closed here when this goes. Close-on-exec: no other
// child inherits them.
class JournalStreams {
public:
    JournalStreams() = default;
    ~JournalStreams();
    JournalStreams(JournalStreams&& other) noexcept;
    JournalStreams& operator=(JournalStreams&& other) noexcept;
    JournalStreams(const JournalStreams&) = delete;
    JournalStreams& operator=(const JournalStreams&) = delete;

    explicit operator bool() const { return _output >= 0; }
    // The streams, the standard error named as a journal stream: a child
    // that inherits the environment can tell that its standard error is the
    // journal.
    [[nodiscard]] ChildStreams child() const { return {_output, _error, _errorStream}; }

private:
    friend class Journal;
    void close();

    int _output = -1;
    int _error = -1;
    std::string _errorStream; // "<device>:<inode>"
};

// The journal that this process's standard error is a stream of, which
// takes streams of its own for children: each line a child writes on one
// is an entry under the stream's identifier and priority, with level
// prefixes off, so that a child's "<2>" stays text.
class Journal {
public:
    // The journal of standard error, or none when standard error is no
    // journal stream (a plain file or terminal, an autostart session).
    [[nodiscard]] static std::optional<Journal> OfStandardError();

    // A stream each for a child's standard output and error, or why the
    // journal did not take them at once. Never waits: a journal that would
    // make a connection wait (its queue of new streams full) refuses it.
    [[nodiscard]] Status openStreams(std::string_view identifier, LogPriority outputPriority, LogPriority errorPriority,
                                     JournalStreams& streams) const;

private:
    explicit Journal(std::string socket) : _socket(std::move(socket)) {}

    std::string _socket; // the journal's stream socket: where standard error is connected
};

} // namespace platform
