#pragma once

// Test helpers that look at this process's children through /proc, without
// reaping them (a reap would hide what the code under test did).
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

struct ChildProcess {
    pid_t pid;
    char state; // 'Z' for a zombie
};

// Every child of this process, finished (zombie) or not.
inline std::vector<ChildProcess> ChildProcesses()
{
    std::vector<ChildProcess> children;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        std::string name = entry.path().filename().string();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0])))
            continue;
        // Read with read(2): a process that ends meanwhile makes the read
        // fail (ESRCH), which a file stream would throw from.
        char buffer[1024];
        int file = open((entry.path() / "stat").c_str(), O_RDONLY | O_CLOEXEC);
        if (file < 0)
            continue;
        ssize_t length = read(file, buffer, sizeof buffer);
        close(file);
        if (length <= 0)
            continue;
        std::string stat(buffer, static_cast<std::size_t>(length));
        // "pid (command) state ppid ...": the command may hold spaces and ')'.
        std::size_t commandEnd = stat.rfind(')');
        if (commandEnd == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(commandEnd + 1));
        char state = 0;
        pid_t parent = 0;
        if (rest >> state >> parent && parent == getpid())
            children.push_back({static_cast<pid_t>(std::stoi(name)), state});
    }
    return children;
}

} // namespace testing_support
