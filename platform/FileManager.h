#pragma once

#include "platform/Status.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Anything at all (file, folder, link target) at the path.
bool FileExistsAtPath(const std::string& path);

// Whether a file can be read whole: it opens for reading, is a regular file
// and holds at most maxBytes. A failure says why ("open <path>: No such file
// or directory", "<path> is not a regular file", ...). Nothing is read.
Status CheckReadableFile(const std::string& path, std::uint64_t maxBytes);

// Creates the folder and any missing intermediates (mode 0777 less umask).
// A folder already there is success; anything else in the way is a failure
// whose description names the path and the reason.
Status CreateDirectoryWithIntermediates(const std::string& path);

// Writes text in place (no temporary file), creating or truncating the file.
Status WriteTextToFile(const std::string& path, std::string_view text);

} // namespace platform
