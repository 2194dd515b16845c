#pragma once

#include "platform/Status.h"

#include <string>

namespace platform {

// Anything at all (file, folder, link target) at the path.
bool FileExistsAtPath(const std::string& path);

// Creates the folder and any missing intermediates (mode 0777 less umask).
// A folder already there is success; anything else in the way is a failure
// whose description names the path and the reason.
Status CreateDirectoryWithIntermediates(const std::string& path);

} // namespace platform
