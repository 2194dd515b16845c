#include "CommandFile.h"

#include "platform/FileManager.h"
#include "platform/Folders.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Strings.h"

#include <cerrno>
#include <limits>

std::string CommandFileFolder(ServerType serverType, const std::string& home)
{
    std::string folder = "~/../../../Group Containers/XK4P9QZT61." + platform::ObjectText(AppIDByServerType(serverType))
        + ".scheduleGroup/job";
    return platform::ExpandTildeInPath(folder, home);
}

void WriteCommandFile(ServerType serverType, const std::optional<std::string>& text)
{
    auto home = platform::HomeDirectory();
    if (!home) {
        platform::Log("error in writing file: no home directory");
        return;
    }
    std::string folder = CommandFileFolder(serverType, *home);
    // One outcome serves both steps and is looked at once, at the end.
    platform::Status outcome = platform::CreateDirectoryWithIntermediates(folder);
    if (outcome.ok() && text) {
        // The number and the file are taken together: an exclusive create
        // never overwrites a file another writer made after we looked, and
        // "already exists" moves on to the next number.
        for (std::int32_t n = 1;; ++n) {
            std::string path = platform::AppendPathComponent(folder, platform::FormatD(n) + ".cmd");
            outcome = platform::WriteNewFile(path, *text);
            if (outcome.ok() || outcome.code() != EEXIST || n == std::numeric_limits<std::int32_t>::max())
                break;
        }
    }
    if (!outcome.ok())
        platform::Log("error in writing file: " + outcome.description());
}
