#include "CommandFile.h"

#include "platform/FileManager.h"
#include "platform/Folders.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/PendingFile.h"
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
        // The text is written whole and flushed before it takes a number, so
        // a reader never meets a numbered file that is still being written,
        // and a write that fails or never ends leaves no command behind.
        // Taking a number fails when the name exists, so two writers never
        // share one: "already exists" moves on to the next number.
        platform::PendingFile file;
        outcome = file.write(folder, *text);
        if (outcome.ok()) {
            std::int32_t n = 0;
            do
                outcome = file.publish(platform::FormatD(++n) + ".cmd");
            while (outcome.code() == EEXIST && n < std::numeric_limits<std::int32_t>::max());
        }
    }
    if (!outcome.ok())
        platform::Log("error in writing file: " + outcome.description());
}
