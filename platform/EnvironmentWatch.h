#pragma once

#include <cstdint>

namespace platform {

// Tells whether the process's environment may have changed since the last
// look, without reading its variables. Only the process itself changes its
// environment (setenv, putenv, unsetenv), and each of those puts a variable
// in a new place in the list, or moves the list or its end; so a copy of the
// list's entries (pointers, not texts) shows any change. What reads a few
// variables every minute asks this first, and reads them again only when it
// says so: a whole environment's texts are far more to read, with the caches
// cold after a minute's sleep, than its list. The watches of a thread share
// one copy of the list, so that a minute's watches read one; a watch is
// asked on one thread only.
class EnvironmentWatch {
public:
    // True at the first look, and after any change since the one before.
    [[nodiscard]] bool changed();

private:
    std::uint64_t _seen = 0; // the shared copy's generation at the last look; 0 before the first
};

} // namespace platform
