#include "platform/PendingFile.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace platform {

namespace {

// Repeats a call that a signal interrupted before it did anything.
template <typename Call>
auto Uninterrupted(Call call)
{
    auto result = call();
    while (result < 0 && errno == EINTR)
        result = call();
    return result;
}

Status WriteAll(int fd, std::string_view text, const std::string& subject)
{
    while (!text.empty()) {
        const ssize_t written = Uninterrupted([&] { return ::write(fd, text.data(), text.size()); });
        if (written < 0)
            return SystemFailure("write", subject, errno);
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// A name no one else picks: this process, a count within it, and chance
// against a leftover of an earlier process that had the same id.
std::string HiddenName()
{
    static std::atomic<unsigned> count{0};
    static thread_local std::mt19937_64 chance{std::random_device{}()};
    return ".pending-" + std::to_string(getpid()) + "-" + std::to_string(count++) + "-" + std::to_string(chance());
}

// What a file system answers when it has no unnamed files.
bool RefusesUnnamed(int error)
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

} // namespace

Status PendingFile::write(const std::string& folder, std::string_view text, Start start, Flush flush)
{
    discard();
    _folder = folder;
    // Held by path only: like a plain create, this needs no read permission
    // on the folder.
    _folderFd = Uninterrupted([&] { return ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
    if (_folderFd < 0)
        return SystemFailure("open", folder, errno);
    Status status = create(start);
    if (status.ok())
        status = WriteAll(_fd, text, subject());
    if (status.ok() && flush == Flush::ToDisk && Uninterrupted([&] { return ::fsync(_fd); }) != 0)
        status = SystemFailure("fsync", subject(), errno);
    if (!status.ok())
        discard();
    return status;
}

Status PendingFile::create(Start start)
{
    if (start == Start::Unnamed) {
        _fd = Uninterrupted([&] { return ::openat(_folderFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666); });
        if (_fd >= 0)
            return {};
        if (!RefusesUnnamed(errno))
            return SystemFailure("open", subject(), errno);
    }
    // The exclusive create keeps two writers off the same hidden name.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = HiddenName();
        _fd = Uninterrupted(
            [&] { return ::openat(_folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); });
        if (_fd >= 0) {
            _hiddenName = std::move(name);
            return {};
        }
        if (errno != EEXIST)
            return SystemFailure("open", _folder + "/" + name, errno);
    }
    return SystemFailure("open", subject(), EEXIST);
}

Status PendingFile::publish(const std::string& name)
{
    if (_fd < 0)
        return SystemFailure("link", _folder + "/" + name, EBADF);
    // A link fails when the name exists, so a name is never taken twice. An
    // unnamed file is linked through its descriptor's entry in /proc, the one
    // way that needs no privilege.
    const std::string from = _hiddenName.empty() ? "/proc/self/fd/" + std::to_string(_fd) : _hiddenName;
    const int fromFolder = _hiddenName.empty() ? AT_FDCWD : _folderFd;
    const int follow = _hiddenName.empty() ? AT_SYMLINK_FOLLOW : 0;
    if (Uninterrupted([&] { return ::linkat(fromFolder, from.c_str(), _folderFd, name.c_str(), follow); }) != 0)
        return SystemFailure("link", _folder + "/" + name, errno);
    discard();
    // The new name is flushed too, so that a command once stored outlasts a
    // crash. Where the folder cannot be read this is left to the system.
    const int folder = Uninterrupted([&] { return ::open(_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (folder >= 0) {
        (void)::fsync(folder);
        ::close(folder);
    }
    return {};
}

Status PendingFile::replace(const std::string& name)
{
    if (_fd < 0)
        return SystemFailure("rename to", _folder + "/" + name, EBADF);
    // Only a file with a name can be renamed over another: an unnamed one
    // takes a hidden name first.
    if (_hiddenName.empty()) {
        const std::string from = "/proc/self/fd/" + std::to_string(_fd);
        Status linked = SystemFailure("link", subject(), EEXIST);
        for (int attempt = 0; attempt < 100 && linked.code() == EEXIST; ++attempt) {
            std::string hidden = HiddenName();
            if (Uninterrupted([&] { return ::linkat(AT_FDCWD, from.c_str(), _folderFd, hidden.c_str(), AT_SYMLINK_FOLLOW); })
                == 0) {
                _hiddenName = std::move(hidden);
                linked = {};
            } else {
                linked = SystemFailure("link", _folder + "/" + hidden, errno);
            }
        }
        if (!linked.ok())
            return linked;
    }
    if (Uninterrupted([&] { return ::renameat(_folderFd, _hiddenName.c_str(), _folderFd, name.c_str()); }) != 0)
        return SystemFailure("rename to", _folder + "/" + name, errno);
    _hiddenName.clear();
    discard();
    return {};
}

Status ReplaceFileContents(const std::string& path, std::string_view text)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    PendingFile file;
    Status status = file.write(folder, text, PendingFile::Start::HiddenName, PendingFile::Flush::No);
    if (status.ok())
        status = file.replace(path.substr(slash + 1));
    return status;
}

std::string PendingFile::subject() const
{
    return _hiddenName.empty() ? "new file in " + _folder : _folder + "/" + _hiddenName;
}

void PendingFile::discard()
{
    if (!_hiddenName.empty())
        ::unlinkat(_folderFd, _hiddenName.c_str(), 0);
    _hiddenName.clear();
    if (_fd >= 0)
        ::close(_fd);
    if (_folderFd >= 0)
        ::close(_folderFd);
    _fd = -1;
    _folderFd = -1;
}

} // namespace platform
