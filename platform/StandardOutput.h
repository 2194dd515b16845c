#pragma once

#include "platform/Status.h"

#include <string_view>

namespace platform {

// Writes all of text to standard output, or says why it could not (the
// description is the system's reason: "No space left on device", "Broken
// pipe"). A reader that went away is such a failure too, not the end of the
// process: the first call makes SIGPIPE ignored.
[[nodiscard]] Status WriteStandardOutput(std::string_view text);

} // namespace platform
