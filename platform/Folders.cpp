#include "platform/Folders.h"

#include "platform/FileManager.h"
#include "platform/Paths.h"

#include <cerrno>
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

// Creates a folder 0700 and its missing parents as
// CreateDirectoryWithIntermediates does; a folder already there is success.
Status CreatePrivateFolder(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return {};
        return SystemFailure("mkdir", path, EEXIST);
    }
    std::vector<std::string> components = PathComponents(path);
    if (components.size() > 1) {
        components.pop_back();
        if (Status parents = CreateDirectoryWithIntermediates(PathWithComponents(components)); !parents)
            return parents;
    }
    if (mkdir(path.c_str(), 0700) == 0)
        return {};
    const int error = errno;
    // A racing creator is fine.
    if (error == EEXIST && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return {};
    return SystemFailure("mkdir", path, error);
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
    if (!folder || !CreatePrivateFolder(*folder))
        return std::nullopt;
    return folder;
}

std::optional<std::string> ContainerFolderPath()
{
    auto dataHome = UserDataHome();
    if (!dataHome)
        return std::nullopt;
    return AppendPathComponent(AppendPathComponent(AppendPathComponent(*dataHome, "Containers"), "ScheduleHelper"),
                               "Data");
}

Status CreateContainerFolder()
{
    auto dataHome = UserDataHome();
    auto container = ContainerFolderPath();
    if (!dataHome || !container)
        return Status::failure("no data home: neither XDG_DATA_HOME nor a home folder", ENOENT);
    if (Status created = CreatePrivateFolder(*dataHome); !created)
        return created;
    return CreatePrivateFolder(*container);
}

std::optional<std::string> HomeDirectory()
{
    auto container = ContainerFolderPath();
    if (!container || !CreateContainerFolder())
        return std::nullopt;
    return container;
}

} // namespace platform
