#include "CommandFile.h"

#include "platform/FileManager.h"
#include "platform/PendingFile.h"
#include "platform/Strings.h"

#include <cerrno>
#include <limits>

void WriteCommandFile(const Locations& locations, const std::optional<std::string>& text, const platform::LogSink& log)
{
    // The folder lies beside the helper's container, its "home", which must
    // be there for the ".." steps to lead anywhere.
    const std::optional<std::string> folder = locations.jobFolder();
    if (!folder || !CreateContainerFolder(locations)) {
        log("error in writing file: no home directory", platform::LogPriority::Error);
        return;
    }
    // One outcome serves both steps and is looked at once, at the end.
    platform::Status outcome = platform::CreateDirectoryWithIntermediates(*folder);
    if (outcome.ok() && text) {
        // The text is written whole and flushed before it takes a number, so
        // a reader never meets a numbered file that is still being written,
        // and a write that fails or never ends leaves no command behind.
        // Taking a number fails when the name exists, so two writers never
        // share one: "already exists" moves on to the next number.
        platform::PendingFile file;
        outcome = file.write(*folder, *text);
        if (outcome.ok()) {
            std::int32_t n = 0;
            do
                outcome = file.publish(platform::FormatD(++n) + ".cmd");
            while (outcome.code() == EEXIST && n < std::numeric_limits<std::int32_t>::max());
        }
    }
    if (!outcome.ok())
        log("error in writing file: " + outcome.description(), platform::LogPriority::Error);
}
