#pragma once

// Test helpers that look at this process's children through /proc, without
// reaping them (a reap would hide what the code under test did).
#include <sys/types.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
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
        std::ifstream statFile(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
        // "pid (command) state ppid ...": the command may hold spaces and ')'.
        std::size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        if (rest >> state >> parent && parent == getpid())
            children.push_back({static_cast<pid_t>(std::stoi(name)), state});
    }
    return children;
}

} // namespace testing_support
