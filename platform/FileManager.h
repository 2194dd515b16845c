#pragma once

#include "platform/Status.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Anything at all (file, folder, link target) at the path.
bool FileExistsAtPath(const std::string& path);

// What tells one state of a file from another without reading it: which
// file the path names (device and inode), its size and when it was last
// modified (nanoseconds since the epoch, by the clock the process reads).
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of what the path names (links followed); none when nothing is there.
[[nodiscard]] std::optional<FileStamp> FileStampAtPath(const std::string& path);

// Reads at most size bytes from the start of the file at path into buffer
// (one read); answers how many it read, none when it cannot be opened or
// read.
[[nodiscard]] std::optional<std::size_t> ReadFileStart(const std::string& path, char* buffer, std::size_t size);

// Creates the folder and any missing intermediates (mode 0777 less umask).
// A folder already there is success; anything else in the way is a failure
// whose description names the path and the reason.
Status CreateDirectoryWithIntermediates(const std::string& path);

} // namespace platform
