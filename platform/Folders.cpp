/*
 * Finds the user's data folder from the environment or the password database, and creates folders
 * closed to other users. ApplicationSupportFolder joins the two: it takes the path from
 * UserDataHome, has CreatePrivateFolder make it when missing, and answers none if either step
 * fails.
 */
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
    // An empty HOME counts as unset.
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

} // namespace

std::optional<std::string> UserDataHome()
{
    // A relative value is passed over, as the folder would then depend on the working directory.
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
        // Missing parents get the ordinary mode; only the last folder is made 0700.
        if (Status parents = CreateDirectoryWithIntermediates(PathWithComponents(components)); !parents)
            return parents;
    }
    if (mkdir(path.c_str(), 0700) == 0)
        return {};
    // Saved before the stat below can overwrite errno, so that the failure reports mkdir's own
    // reason.
    const int error = errno;
    // A racing creator is fine.
    if (error == EEXIST && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return {};
    return SystemFailure("mkdir", path, error);
}

} // namespace platform
