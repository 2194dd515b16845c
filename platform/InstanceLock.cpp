#include "platform/InstanceLock.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

struct flock WholeFile()
{
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 0; // to the end, however long the file grows
    return range;
}

InstanceLock Unavailable(Status problem)
{
    InstanceLock lock;
    lock.state = InstanceLock::State::Unavailable;
    lock.problem = std::move(problem);
    return lock;
}

} // namespace

InstanceLock AcquireInstanceLock(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0)
        return Unavailable(SystemFailure("open", path, errno));

    // The holder can end between a refused lock and the question who holds
    // it; then the lock is free and is tried again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        struct flock wanted = WholeFile();
        if (fcntl(fd, F_SETLK, &wanted) == 0) {
            InstanceLock lock;
            lock.state = InstanceLock::State::Held;
            return lock; // fd stays open for the life of the process
        }
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error != EACCES && error != EAGAIN) {
            close(fd);
            return Unavailable(SystemFailure("lock", path, error));
        }
        struct flock holder = WholeFile();
        if (fcntl(fd, F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK) {
            close(fd);
            InstanceLock lock;
            lock.state = InstanceLock::State::HeldElsewhere;
            lock.holder = holder.l_pid > 0 ? holder.l_pid : 0;
            return lock;
        }
    }
    // Taken and released again every time: someone holds it, if briefly.
    close(fd);
    InstanceLock lock;
    lock.state = InstanceLock::State::HeldElsewhere;
    return lock;
}

} // namespace platform
