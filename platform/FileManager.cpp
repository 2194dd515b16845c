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

Status CheckReadableFile(const std::string& path, std::uint64_t maxBytes)
{
    // Non-blocking, so that a FIFO at the path cannot hold the caller.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return SystemFailure("open", path, errno);
    struct stat info;
    const bool known = fstat(fd, &info) == 0;
    const int error = errno;
    close(fd);
    if (!known)
        return SystemFailure("fstat", path, error);
    if (!S_ISREG(info.st_mode))
        return Status::failure(path + " is not a regular file");
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes)
        return Status::failure(path + " holds " + std::to_string(info.st_size) + " bytes, more than the "
                               + std::to_string(maxBytes) + " allowed");
    return {};
}

namespace {

bool IsDirectory(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

Status WriteAll(int fd, const std::string& path, std::string_view text)
{
    while (!text.empty()) {
        ssize_t written = write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return SystemFailure("write", path, errno);
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

Status WriteAndClose(int fd, const std::string& path, std::string_view text)
{
    Status status = WriteAll(fd, path, text);
    if (close(fd) != 0 && status.ok())
        return SystemFailure("close", path, errno);
    return status;
}

} // namespace

Status CreateDirectoryWithIntermediates(const std::string& path)
{
    if (path.empty())
        return Status::failure("mkdir: empty path", ENOENT);
    // Create each missing prefix in turn; a racing creator is fine (EEXIST).
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        std::string prefix = path.substr(0, end);
        if (mkdir(prefix.c_str(), 0777) != 0) {
            int error = errno;
            if (error != EEXIST)
                return SystemFailure("mkdir", prefix, error);
            if (!IsDirectory(prefix))
                return SystemFailure("mkdir", prefix, end == std::string::npos ? EEXIST : ENOTDIR);
        }
        if (end == std::string::npos)
            return {};
    }
}

Status WriteTextToFile(const std::string& path, std::string_view text)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return SystemFailure("open", path, errno);
    return WriteAndClose(fd, path, text);
}

} // namespace platform
