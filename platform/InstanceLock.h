#pragma once

#include "platform/Status.h"

#include <string>
#include <sys/types.h>

namespace platform {

// The outcome of trying to become the one process that holds a lock file.
struct [[nodiscard]] InstanceLock {
    enum class State {
        Held,          // this process holds the lock until it ends
        HeldElsewhere, // another process holds it
        Unavailable,   // the file cannot be opened or locked at all
    };
    State state = State::Unavailable;
    pid_t holder = 0; // HeldElsewhere: the holder's process id, 0 when it cannot be seen from here
    Status problem;   // Unavailable: why ("open <path>: Read-only file system")
};

// Opens the file at path (created 0600 when missing) and takes a write lock
// on all of it with fcntl(F_SETLK), without waiting. A held lock stays with
// the process until it ends, however it ends: the descriptor is never closed,
// and the kernel drops the lock with the process, so nothing is left to
// clean up and the file itself stays. The descriptor is close-on-exec, and a
// child never holds its parent's record locks, so started jobs have no part
// in it.
//
// Record locks belong to the process, not to the descriptor: call this once
// per file, and never open and close that file elsewhere in the process, or
// the lock is gone.
InstanceLock AcquireInstanceLock(const std::string& path);

} // namespace platform
