/*
 * Checks that a lock file admits one holder at a time, across real processes. A forked child takes
 * or is refused the lock and reports through a pipe, while the test process tries the same path
 * and compares. The child must have reported before the test goes on, and must be reaped before
 * the lock is expected to be free.
 */
#include "platform/InstanceLock.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::AcquireInstanceLock;
using platform::InstanceLock;
using testing_support::TempDir;

namespace {

// What a child process saw when it tried the lock: its state and holder.
struct Attempt {
    InstanceLock::State state = InstanceLock::State::Unavailable;
    pid_t holder = -1;
};

// A child process that tries the lock, reports what it got, and then keeps
// whatever it got until it is killed.
class OtherProcess {
public:
    // The parent waits in read() until the child has tried the lock, so the attempt is over when
    // the constructor returns. If pipe() or fork() fails, pid() stays at or below 0, which the
    // tests check first.
    explicit OtherProcess(const std::string& path)
    {
        int report[2];
        if (pipe(report) != 0)
            return;
        _pid = fork();
        if (_pid == 0) {
            close(report[0]);
            InstanceLock lock = AcquireInstanceLock(path);
            Attempt attempt{lock.state, lock.holder};
            if (write(report[1], &attempt, sizeof attempt) != sizeof attempt)
                _exit(1);
            // The child must not leave this loop: it would run on into the rest of the test, and
            // its lock object would be destroyed.
            for (;;)
                pause();
        }
        // With the parent's write end closed, a child that dies without reporting ends the read()
        // instead of leaving it waiting forever. The holder then becomes -2, apart from the
        // initial -1.
        close(report[1]);
        if (_pid > 0 && read(report[0], &_attempt, sizeof _attempt) != sizeof _attempt)
            _attempt.holder = -2;
        close(report[0]);
    }
    ~OtherProcess() { kill(); }
    OtherProcess(const OtherProcess&) = delete;
    OtherProcess& operator=(const OtherProcess&) = delete;

    pid_t pid() const { return _pid; }
    const Attempt& attempt() const { return _attempt; }

    // SIGKILL: no chance to unlock or clean up anything.
    void kill()
    {
        // kill() with 0 or -1 would signal a group or many processes, so such a pid is never
        // passed on. It also lets the destructor follow an earlier kill().
        if (_pid <= 0)
            return;
        ::kill(_pid, SIGKILL);
        // Waiting until the child is gone makes its descriptors closed by the time the test tries
        // the lock again.
        waitpid(_pid, nullptr, 0);
        _pid = -1;
    }

private:
    pid_t _pid = -1;
    Attempt _attempt;
};

// The descriptor of this process that is open on path, or -1.
int DescriptorOn(const std::string& path)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // The link's target is compared as text, so path must be absolute and free of symbolic
        // links. An entry that cannot be read gives an empty path and is passed over.
        if (std::filesystem::read_symlink(entry.path(), error) == path)
            return std::stoi(entry.path().filename().string());
    }
    return -1;
}

TEST(InstanceLock, OneHolderAtATimeAndFreeAtOnceWhenItIsKilled)
{
    TempDir folder;
    const std::string path = folder / "com.dravn.Velkora12.lock";

    OtherProcess first(path);
    ASSERT_GT(first.pid(), 0);
    EXPECT_EQ(first.attempt().state, InstanceLock::State::Held);

    InstanceLock refused = AcquireInstanceLock(path);
    EXPECT_EQ(refused.state, InstanceLock::State::HeldElsewhere);
    EXPECT_EQ(refused.holder, first.pid());
    EXPECT_EQ(DescriptorOn(path), -1) << "a refused attempt keeps no descriptor";

    first.kill();
    InstanceLock taken = AcquireInstanceLock(path);
    EXPECT_EQ(taken.state, InstanceLock::State::Held) << taken.problem.description();

    OtherProcess second(path);
    ASSERT_GT(second.pid(), 0);
    EXPECT_EQ(second.attempt().state, InstanceLock::State::HeldElsewhere);
    EXPECT_EQ(second.attempt().holder, getpid());
}

TEST(InstanceLock, HeldThroughAPrivateCloseOnExecDescriptor)
{
    TempDir folder;
    const std::string path = folder / "lock";
    InstanceLock lock = AcquireInstanceLock(path);
    ASSERT_EQ(lock.state, InstanceLock::State::Held) << lock.problem.description();

    const int fd = DescriptorOn(path);
    ASSERT_GE(fd, 0);
    // Close-on-exec keeps a program started by this process from inheriting the descriptor.
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST(InstanceLock, UnavailableSaysWhy)
{
    TempDir folder;
    testing_support::WriteFile(folder / "file", "x");
    ASSERT_EQ(mkdir((folder / "folder").c_str(), 0700), 0);
    struct Case {
        std::string path, problem;
    };
    // "/" binds tighter than "+", so each path is joined before it goes into the message.
    const Case cases[] = {
        {folder / "missing/lock", "open " + folder / "missing/lock" + ": No such file or directory"},
        {folder / "file/lock", "open " + folder / "file/lock" + ": Not a directory"},
        {folder / "folder", "open " + folder / "folder" + ": Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        InstanceLock lock = AcquireInstanceLock(c.path);
        EXPECT_EQ(lock.state, InstanceLock::State::Unavailable);
        EXPECT_EQ(lock.problem.description(), c.problem);
    }
}

} // namespace
