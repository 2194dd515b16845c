// Stand-in for an edition's main executable in the end-to-end tests.
//
// Each start appends one line to records.jsonl in the folder that holds the
// main bundle (three levels above this executable: MacOS, Contents, the
// bundle). The path comes from the executable's own location because the
// schedule may replace the environment entirely. The line is JSON; texts that
// came from outside (arguments, environment) are written as hex bytes so that
// any byte survives unchanged.
//
// Started with "--stay <seconds>" as its first arguments, it stays that long
// after recording (on the clock it has: faked when it shares the helper's).
// With "--exit <status>" it ends with that status after recording, with
// "--signal <number>" it is ended by that signal (and leaves no core dump).
// With "--print <out> <err>" it writes <out> and a line break on standard
// output, then <err> and a line break on standard error.
#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

extern char** environ;

namespace {

std::string Hex(const char* text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out = "\"";
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        out += digits[*p >> 4];
        out += digits[*p & 15];
    }
    return out + "\"";
}

std::string ReadLink(const std::string& path)
{
    char buffer[4096];
    ssize_t length = readlink(path.c_str(), buffer, sizeof buffer - 1);
    return length < 0 ? std::string() : std::string(buffer, static_cast<size_t>(length));
}

// Open descriptors with what they point at, leaving out the one used to list them.
std::string OpenDescriptors()
{
    std::string out = "[";
    DIR* folder = opendir("/proc/self/fd");
    if (!folder)
        return "null";
    int own = dirfd(folder);
    while (dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own)
            continue;
        if (out.size() > 1)
            out += ",";
        out += "[" + std::string(entry->d_name) + "," + Hex(ReadLink(std::string("/proc/self/fd/") + entry->d_name).c_str()) + "]";
    }
    closedir(folder);
    return out + "]";
}

// A hex mask line ("SigBlk:", "SigIgn:") of /proc/self/status.
std::string StatusMask(const char* name)
{
    std::string value;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[512];
        size_t length = std::strlen(name);
        while (std::fgets(line, sizeof line, status)) {
            if (std::strncmp(line, name, length) == 0) {
                for (const char* p = line + length; *p; ++p)
                    if (*p != ' ' && *p != '\t' && *p != '\n')
                        value += *p;
            }
        }
        std::fclose(status);
    }
    return "\"" + value + "\"";
}

} // namespace

int main(int argc, char** argv)
{
    // Listed first, before this program opens anything of its own.
    std::string descriptors = OpenDescriptors();

    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    char time[48];
    std::snprintf(time, sizeof time, "%lld.%09ld", static_cast<long long>(now.tv_sec), now.tv_nsec);

    std::string record = "{\"time\":" + std::string(time) + ",\"pid\":" + std::to_string(getpid())
        + ",\"ppid\":" + std::to_string(getppid()) + ",\"argv\":[";
    for (int i = 0; i < argc; ++i)
        record += (i ? "," : "") + Hex(argv[i]);
    record += "],\"env\":[";
    for (char** entry = environ; entry && *entry; ++entry)
        record += (entry != environ ? "," : "") + Hex(*entry);
    record += "],\"fds\":" + descriptors + ",\"cwd\":" + Hex(ReadLink("/proc/self/cwd").c_str())
        + ",\"sigblk\":" + StatusMask("SigBlk:") + ",\"sigign\":" + StatusMask("SigIgn:") + "}\n";

    std::string self = ReadLink("/proc/self/exe");
    std::string path = self.substr(0, self.rfind('/')) + "/../../../records.jsonl";
    int file = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (file < 0)
        return 2;
    // One write per record, so that records of jobs started together never mix.
    bool complete = write(file, record.data(), record.size()) == static_cast<ssize_t>(record.size());
    close(file);
    if (argc >= 3 && std::strcmp(argv[1], "--stay") == 0) {
        timespec stay { std::atoi(argv[2]), 0 };
        while (nanosleep(&stay, &stay) != 0) {
        }
    }
    if (argc >= 4 && std::strcmp(argv[1], "--print") == 0) {
        const std::string out = std::string(argv[2]) + "\n";
        const std::string err = std::string(argv[3]) + "\n";
        complete = write(STDOUT_FILENO, out.data(), out.size()) == static_cast<ssize_t>(out.size()) && complete;
        complete = write(STDERR_FILENO, err.data(), err.size()) == static_cast<ssize_t>(err.size()) && complete;
    }
    if (argc >= 3 && std::strcmp(argv[1], "--exit") == 0)
        return complete ? std::atoi(argv[2]) : 3;
    if (argc >= 3 && std::strcmp(argv[1], "--signal") == 0) {
        const int number = std::atoi(argv[2]);
        prctl(PR_SET_DUMPABLE, 0);
        std::signal(number, SIG_DFL);
        raise(number);
    }
    return complete ? 0 : 3;
}
