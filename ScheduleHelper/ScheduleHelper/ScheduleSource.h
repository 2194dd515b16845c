#pragma once

#include "Locations.h"

#include "plist/PropertyList.h"
#include "platform/FileManager.h"
#include "platform/Log.h"

#include <optional>
#include <string>

// Where a pass reads its schedule: the file at a path, what state that file
// is in, and the folders it lies in.
class ScheduleSource {
public:
    // One read of the schedule: the document, or why there is none and,
    // when the read opened a file, that file's stamp as the read found it,
    // which is what tells a schedule being rewritten from a broken one.
    struct Read {
        plist::ReadResult<plist::PropertyListDocument> document;
        std::optional<platform::FileStamp> opened;
    };

    virtual ~ScheduleSource() = default;

    [[nodiscard]] virtual Read read(const std::string& path) = 0;
    // Which file the path names now, and in what state; none when nothing
    // is there.
    [[nodiscard]] virtual std::optional<platform::FileStamp> stamp(const std::string& path) = 0;
    // Makes the edition's product folder and the folders above it where
    // they are missing; false when there is no such folder to read in.
    [[nodiscard]] virtual bool makeFolders(const Locations& locations, const platform::LogSink& log) = 0;
};

// The schedule files of the user's data home, read with the property-list
// library's reader.
class ScheduleFiles final : public ScheduleSource {
public:
    [[nodiscard]] Read read(const std::string& path) override;
    [[nodiscard]] std::optional<platform::FileStamp> stamp(const std::string& path) override;
    [[nodiscard]] bool makeFolders(const Locations& locations, const platform::LogSink& log) override;
};
