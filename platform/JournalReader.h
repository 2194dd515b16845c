#pragma once

#include "platform/Status.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// One entry of the journal, as a reader is told of it.
struct JournalEntry {
    std::string_view message; // its MESSAGE, valid while the reader is told of it
    std::int64_t realtime = 0; // when the journal took it: microseconds since the epoch
};

// Whose lines to read: those a user service wrote under an identifier.
struct JournalSelection {
    std::string identifier; // the syslog identifier
    std::string userUnit;   // the user unit it ran in
};

// Reads the entries that this user's own processes wrote to the local
// journal's files that this user may read, newest first, keeping
// those of `selection`, and tells `visit` of each until it answers false or
// none is left. The journal library is
// loaded when first asked for, not linked, so that a program that never
// reads the journal keeps neither it nor what it needs in its memory. A
// journal that cannot be read (no local journal, none of its files
// readable by this user, no library to read it with) is a failure that
// says why.
[[nodiscard]] Status ReadOwnJournalBackwards(const JournalSelection& selection,
                                             const std::function<bool(const JournalEntry&)>& visit);

} // namespace platform
