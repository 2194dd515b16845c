#include "platform/Folders.h"

#include "platform/FileManager.h"
#include "platform/Paths.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

std::optional<std::string> UserHome()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home);
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir
        && *found->pw_dir)
        return std::string(found->pw_dir);
    return std::nullopt;
}

// Creates a folder with its intermediates; only the last level gets mode.
bool EnsureFolder(const std::string& path, mode_t mode)
{
    struct stat info;
    if (stat(path.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode);
    std::vector<std::string> components = PathComponents(path);
    if (components.size() > 1) {
        components.pop_back();
        if (!CreateDirectoryWithIntermediates(PathWithComponents(components)))
            return false;
    }
    return mkdir(path.c_str(), mode) == 0 || (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode));
}

} // namespace

std::optional<std::string> UserDataHome()
{
    if (const char* dataHome = std::getenv("XDG_DATA_HOME"); dataHome && dataHome[0] == '/')
        return std::string(dataHome);
    if (auto home = UserHome())
        return AppendPathComponent(AppendPathComponent(*home, ".local"), "share");
    return std::nullopt;
}

std::optional<std::string> ApplicationSupportFolder()
{
    auto folder = UserDataHome();
    if (!folder || !EnsureFolder(*folder, 0700))
        return std::nullopt;
    return folder;
}

std::optional<std::string> HomeDirectory()
{
    auto dataHome = UserDataHome();
    if (!dataHome)
        return std::nullopt;
    std::string container = AppendPathComponent(
        AppendPathComponent(AppendPathComponent(*dataHome, "Containers"), "ScheduleHelper"), "Data");
    if (!EnsureFolder(container, 0700))
        return std::nullopt;
    return container;
}

} // namespace platform
