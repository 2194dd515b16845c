// Test helper for TaskTest: records how it was started and exits. It writes
// to "<argv[0]>.record", so each test points a symlink of its own at this
// program and finds the record next to it. Each section is a line
// "<name> <count>" followed by count items, each "<length>\n<bytes>\n", so
// any byte (spaces, quotes, newlines) survives.
#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

void Section(std::string& out, const char* name, const std::vector<std::string>& items)
{
    out += std::string(name) + " " + std::to_string(items.size()) + "\n";
    for (const std::string& item : items)
        out += std::to_string(item.size()) + "\n" + item + "\n";
}

std::vector<std::string> OpenDescriptors()
{
    std::vector<std::string> descriptors;
    DIR* folder = opendir("/proc/self/fd");
    if (!folder)
        return {"unreadable"};
    while (dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == dirfd(folder))
            continue;
        descriptors.emplace_back(entry->d_name);
    }
    closedir(folder);
    return descriptors;
}

// The SigBlk and SigIgn masks, as the kernel shows them.
std::vector<std::string> SignalMasks()
{
    std::ifstream status("/proc/self/status");
    std::vector<std::string> masks;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigBlk:", 0) == 0 || line.rfind("SigIgn:", 0) == 0)
            masks.push_back(line);
    }
    return masks;
}

} // namespace

int main(int argc, char** argv)
{
    std::string out;
    Section(out, "descriptors", OpenDescriptors()); // before anything else opens one
    Section(out, "argv", std::vector<std::string>(argv, argv + argc));
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    Section(out, "environment", environment);
    char cwd[PATH_MAX];
    Section(out, "cwd", {getcwd(cwd, sizeof cwd) ? cwd : "unknown"});
    Section(out, "signals", SignalMasks());

    FILE* record = std::fopen((std::string(argv[0]) + ".record").c_str(), "wbe");
    if (!record)
        return 1;
    bool written = std::fwrite(out.data(), 1, out.size(), record) == out.size();
    return std::fclose(record) == 0 && written ? 0 : 1;
}
