#pragma once

#include "platform/Status.h"

#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace platform {

// A complete environment: NAME, VALUE pairs in order.
using Environment = std::vector<std::pair<std::string, std::string>>;

// Starts the executable at the absolute path with the arguments verbatim (no
// shell, no PATH search; argv[0] is the path) and returns at once. The
// environment is exactly the one given, or the helper's own when none.
// Standard streams and the working directory are inherited; descriptors 3 and
// above are not; signal dispositions and the mask are reset in the child.
// A start failure (missing, not executable, not a program) is returned as
// "spawn <path>: <reason>"; so is a relative path, and a path, argument,
// name or value holding a NUL character (nothing is started then).
// Never waits for the child: finished children are reaped by the run loop
// (or by ReapChildren).
// The started child's process id goes to `started` when one is given.
Status LaunchTask(const std::string& path, const std::vector<std::string>& arguments,
                  const std::optional<Environment>& environment, pid_t* started = nullptr);

// Reaps every finished child without blocking; answers how many were reaped.
[[nodiscard]] int ReapChildren();

} // namespace platform
