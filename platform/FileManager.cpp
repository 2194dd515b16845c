/*
 * Wraps stat, open, read and mkdir for callers that name files by path. The lookups and the read
 * answer false or none on failure, without a reason; folder creation reports one through its
 * Status. No state is kept between calls.
 */
#include "platform/FileManager.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool FileExistsAtPath(const std::string& path)
{
    struct stat info;
    return !path.empty() && stat(path.c_str(), &info) == 0;
}

std::optional<FileStamp> FileStampAtPath(const std::string& path)
{
    struct stat info;
    if (path.empty() || stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return FileStamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                     static_cast<std::int64_t>(info.st_size),
                     static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

std::optional<std::size_t> ReadFileStart(const std::string& path, char* buffer, std::size_t size)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    ssize_t read = ::read(fd, buffer, size);
    // A signal that arrives before any byte was read is no failure, so the read is tried again.
    while (read < 0 && errno == EINTR)
        read = ::read(fd, buffer, size);
    close(fd);
    if (read < 0)
        return std::nullopt;
    return static_cast<std::size_t>(read);
}

namespace {

bool IsDirectory(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

Status CreateDirectoryWithIntermediates(const std::string& path)
{
    if (path.empty())
        return Status::failure("mkdir: empty path", ENOENT);
    // Create each missing prefix in turn; a racing creator is fine (EEXIST).
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        // "/a/b" gives "/a", then "/a/b": the search starts at 1 to pass over the root's slash,
        // and npos takes the whole path.
        std::string prefix = path.substr(0, end);
        if (mkdir(prefix.c_str(), 0777) != 0) {
            int error = errno;
            if (error != EEXIST)
                return SystemFailure("mkdir", prefix, error);
            // EEXIST also comes when a plain file has the name: as the last component that stays
            // EEXIST, further up it becomes ENOTDIR.
            if (!IsDirectory(prefix))
                return SystemFailure("mkdir", prefix, end == std::string::npos ? EEXIST : ENOTDIR);
        }
        if (end == std::string::npos)
            return {};
    }
}

} // namespace platform
